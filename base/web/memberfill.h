// A member sent as it is, too big for the page buffers, fetched from the
// daemon on a thread and a daemon connection of its own, so that the worker
// goes on serving while the daemon checks and sends it. It goes into a file
// of no name in the temp folder while the disk that such files of all
// workers hold together stays under a bound and the folder keeps its room;
// past that it goes through a pipe, straight as the peer reads, with no
// file at all.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace kivo {

// A file of no name in the folder for one member (a named one, removed at
// once, where the file system has none); -1 on failure.
int openMemberFile(const std::string& folder, const std::string& program);

class UzClient;

// The disk held by member files of all of a server's workers together, in
// memory shared by them (made before the fork): the total, and each
// worker's part, which the watching process takes off the total when the
// worker dies.
struct MemberDiskShare {
  std::atomic<uint64_t>* total = nullptr;
  std::atomic<uint64_t>* slots = nullptr;
  size_t mine = 0;
};
// This process's share; without one, a count of its own.
void setMemberDiskShare(const MemberDiskShare& share);
// Takes a dead worker's part off the total.
void forgetMemberDisk(const MemberDiskShare& share, size_t worker);

// The most all member files hold together, and the room each leaves free in
// the temp folder. KIVOSERV_MEMBER_DISK (bytes) sets the first, for tests.
inline constexpr uint64_t kMemberDiskCap = uint64_t{256} << 20;
inline constexpr uint64_t kMemberFileRoom = uint64_t{256} << 20;
uint64_t memberDiskCap();
// Member file bytes this process holds now.
uint64_t memberDiskHeld();

class MemberFill {
 public:
  struct Source {
    std::string program, product, release;  // of the asking server, as the daemon sees it
    std::string daemonText;                  // "host:port"
    uint32_t address = 0;
    int port = 0;
    int64_t commandTimeout = 20;
    std::string telnetProxy, telnetProxyCommand;
    std::string database, member;
    uint64_t length = 0;  // as CONTV listed it: the reply's head says so
    std::string tempFolder;
  };
  enum class State { kRunning, kDone, kFailed };

  // Starts the fetch; null with *why set when it cannot start.
  static std::shared_ptr<MemberFill> start(const Source& source, std::string* why);
  ~MemberFill();
  MemberFill(const MemberFill&) = delete;
  MemberFill& operator=(const MemberFill&) = delete;

  bool throughPipe() const { return throughPipe_; }
  uint64_t length() const { return length_; }
  // Readable once bytes of the pipe wait, and at hang-up once the fetch
  // ended (with a file: at hang-up only).
  int waitFd() const { return readEnd_; }
  // The member's bytes: the file, or the pipe's read end (non-blocking).
  int dataFd() const { return throughPipe_ ? readEnd_ : file_; }
  State state() const { return state_.load(std::memory_order_acquire); }
  // Why it failed, as the page says it (HTML).
  std::string failure() const;
  // The reader gives up: a fetch through the pipe ends at its next write.
  void abandon();
  // Waits at most `millis` until no fetch runs (a server that ends, once it
  // abandoned its fills, so that none outlives what it uses).
  static void waitForAll(int millis);


 private:
  MemberFill() = default;
  void run(Source source);
  void finish(State state, std::string why);

  bool throughPipe_ = false;
  uint64_t length_ = 0;
  uint64_t reserved_ = 0;  // disk counted for the file
  int file_ = -1;
  int readEnd_ = -1;
  int writeEnd_ = -1;
  std::atomic<State> state_{State::kRunning};
  mutable std::mutex mutex_;
  std::string failure_;
};

}  // namespace kivo
