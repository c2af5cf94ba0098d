// One program instance per user and temp folder: an flock on a lock file,
// held for the process's life, and a Unix socket beside it on which the
// holder takes hand-overs from later starts. A hand-over is a tag and a
// block of bytes, length-prefixed; the receiver takes it only from a peer
// of its own uid and only up to a size limit.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace kivo::platform {

class InstanceLock {
 public:
  // Takes <folder>/<name>.lock and listens on <folder>/<name>.sock. Null
  // when another process holds the lock (or the files cannot be made;
  // *why says which).
  static std::unique_ptr<InstanceLock> acquire(const std::string& folder, const std::string& name,
                                               std::string* why = nullptr);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // The listening socket (non-blocking): readable when a hand-over comes.
  int descriptor() const { return listen_; }

 private:
  InstanceLock(int lock, int listen, std::string socketPath)
      : lock_(lock), listen_(listen), socketPath_(std::move(socketPath)) {}
  int lock_, listen_;
  std::string socketPath_;
};

// The largest hand-over a receiver takes.
constexpr uint32_t kMaxHandover = 64 * 1024;

// One hand-over arriving on an accepted connection. Its bytes are read as
// they come, so a slow sender never holds up the receiver's thread.
class Handover {
 public:
  enum State { kMore, kDone, kDropped };

  // Accepts the next connection of a listening socket; null when there is
  // none or its peer is not of this process's uid (*why says so).
  static std::unique_ptr<Handover> accept(int listenSocket, std::string* why = nullptr);
  ~Handover();
  Handover(const Handover&) = delete;
  Handover& operator=(const Handover&) = delete;

  int descriptor() const { return fd_; }
  // Reads what has arrived: kDone once the whole hand-over is there,
  // kDropped for one too large, cut short or not ending in a NUL (why()
  // says which).
  State readSome();
  // Answers the sender (the receiver's result) and closes the connection.
  void answer(int32_t result);

  uint32_t tag() const { return tag_; }
  const std::string& data() const { return data_; }
  const std::string& why() const { return why_; }

 private:
  explicit Handover(int fd) : fd_(fd) {}
  State drop(const char* why);
  int fd_;
  unsigned char head_[8] = {};
  size_t headRead_ = 0;
  uint32_t tag_ = 0, length_ = 0;
  std::string data_;
  std::string why_;
};

// The head of a hand-over on the wire: the tag and the length, 4 bytes
// each, least significant first.
std::string handoverHeader(uint32_t tag, uint32_t length);

// Sends a hand-over to the holder of <folder>/<name>: the tag, the length
// and the bytes (a NUL is not added). Waits up to timeoutMs for the
// socket to come up and for the answer. True when the holder answered;
// *result is its answer then.
bool sendHandover(const std::string& folder, const std::string& name, uint32_t tag, const std::string& data,
                  int timeoutMs, int32_t* result = nullptr);

}  // namespace kivo::platform
