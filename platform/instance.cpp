/*
 * Lets one process at a time hold a name in a folder, and lets later starts pass it a tagged block
 * of bytes. acquire takes the lock file first and only then replaces the socket file, so both
 * belong to the same holder. The holder waits on the listening socket, takes a connection with
 * Handover::accept, calls readSome until it stops returning kMore, and replies with answer. On the
 * other side sendHandover connects, writes the head and the bytes, and waits for the 4-byte
 * answer, all under one deadline.
 */
#include "platform/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace kivo::platform {

namespace {

// The path must fit with its closing NUL: sun_path has 108 bytes on Linux, so 107 characters pass
// and 108 are refused rather than cut, which would name another file.
bool socketAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

uint32_t get32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

// Sends first and polls only when the socket buffer is full, so the deadline counts only for a
// stalled peer. MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would by
// default end the process.
bool sendAll(int fd, const unsigned char* p, size_t n, Clock::time_point end) {
  while (n) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      p += w;
      n -= size_t(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pfd{fd, POLLOUT, 0};
      int left = msLeft(end);
      if (left == 0 || ::poll(&pfd, 1, left) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::string& folder, const std::string& name,
                                                    std::string* why) {
  std::string lockPath = folder + "/" + name + ".lock", socketPath = folder + "/" + name + ".sock";
  auto fail = [&](const std::string& text) {
    if (why) *why = text;
    return nullptr;
  };
  sockaddr_un addr;
  if (!socketAddress(socketPath, &addr)) return fail("the socket path is too long: " + socketPath);
  int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return fail("cannot open " + lockPath + ": " + std::strerror(errno));
  // The kernel drops the flock when the last descriptor of this open file closes, also when the
  // process dies, so a lock file left on disk does not block the next start.
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(lock);
    return fail(error == EWOULDBLOCK ? "another instance holds " + lockPath
                                     : "cannot lock " + lockPath + ": " + std::strerror(error));
  }
  // The lock is ours: a socket file left there belongs to an ended holder.
  ::unlink(socketPath.c_str());
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // The socket file is the user's alone (bind gives it what the umask
  // leaves), before anyone can connect.
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(s, 8) != 0) {
    std::string text = "cannot listen on " + socketPath + ": " + std::strerror(errno);
    if (s >= 0) ::close(s);
    ::close(lock);
    return fail(text);
  }
  return std::unique_ptr<InstanceLock>(new InstanceLock(lock, s, socketPath));
}

InstanceLock::~InstanceLock() {
  ::close(listen_);
  ::unlink(socketPath_.c_str());
  ::close(lock_);  // the lock goes last: a new holder never finds our socket
}

std::unique_ptr<Handover> Handover::accept(int listenSocket, std::string* why) {
  for (;;) {
    int fd = ::accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR) continue;
      // An empty reason tells the caller that no connection was waiting, as opposed to a failed
      // accept.
      if (why) *why = errno == EAGAIN || errno == EWOULDBLOCK ? "" : std::strerror(errno);
      return nullptr;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
      if (why) *why = "a hand-over from another user (uid " + std::to_string(peer.uid) + ") was refused";
      ::close(fd);
      return nullptr;
    }
    return std::unique_ptr<Handover>(new Handover(fd));
  }
}

Handover::~Handover() {
  if (fd_ >= 0) ::close(fd_);
}

Handover::State Handover::drop(const char* why) {
  why_ = why;
  ::close(fd_);
  fd_ = -1;
  return kDropped;
}

Handover::State Handover::readSome() {
  if (fd_ < 0) return kDropped;
  for (;;) {
    unsigned char buf[4096];
    // Asks for no more than the head or the body still lacks. A body of 5000 bytes is read as at
    // most 4096 at a time, then the remaining 904, and then want is 0 and the loop ends.
    size_t want = headRead_ < sizeof head_ ? sizeof head_ - headRead_ : std::min(sizeof buf, length_ - data_.size());
    if (headRead_ == sizeof head_ && want == 0) break;
    ssize_t r = ::recv(fd_, headRead_ < sizeof head_ ? head_ + headRead_ : buf, want, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kMore;
    if (r <= 0) return drop("the sender closed before the whole hand-over came");
    if (headRead_ < sizeof head_) {
      headRead_ += size_t(r);
      if (headRead_ < sizeof head_) continue;
      tag_ = get32(head_);
      length_ = get32(head_ + 4);
      // Tested before the reserve, so the length a sender claims cannot make this process set
      // aside more than 64 KiB.
      if (length_ > kMaxHandover) return drop("a hand-over larger than 64 KiB was dropped");
      if (length_ == 0) return drop("an empty hand-over was dropped");
      data_.reserve(length_);
    } else {
      data_.append(reinterpret_cast<char*>(buf), size_t(r));
    }
  }
  // back() needs a non-empty string; a zero length was refused above.
  if (data_.back() != '\0') return drop("a hand-over not ending in a NUL was dropped");
  return kDone;
}

// A failed send is not reported: the connection closes, and the sender's wait for four bytes ends
// in false. Later calls of readSome return kDropped.
void Handover::answer(int32_t result) {
  if (fd_ < 0) return;
  unsigned char out[4];
  put32(out, uint32_t(result));
  sendAll(fd_, out, sizeof out, Clock::now() + std::chrono::seconds(2));
  ::close(fd_);
  fd_ = -1;
}

std::string handoverHeader(uint32_t tag, uint32_t length) {
  unsigned char head[8];
  put32(head, tag);
  put32(head + 4, length);
  return std::string(reinterpret_cast<char*>(head), sizeof head);
}

bool sendHandover(const std::string& folder, const std::string& name, uint32_t tag, const std::string& data,
                  int timeoutMs, int32_t* result) {
  sockaddr_un addr;
  if (!socketAddress(folder + "/" + name + ".sock", &addr)) return false;
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int fd = -1;
  // The holder listens right after it takes the lock; a start in the same
  // moment may find neither yet.
  for (;;) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    int error = errno;
    ::close(fd);
    fd = -1;
    // No socket file yet, a file nobody listens on, or a full queue: each may pass, so these are
    // tried again every 50 ms. Other errors end the call at once.
    if ((error != ENOENT && error != ECONNREFUSED && error != EAGAIN) || msLeft(end) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string head = handoverHeader(tag, uint32_t(data.size()));
  bool ok = sendAll(fd, reinterpret_cast<const unsigned char*>(head.data()), head.size(), end) &&
            sendAll(fd, reinterpret_cast<const unsigned char*>(data.data()), data.size(), end);
  unsigned char answer[4];
  size_t got = 0;
  // The answer may come in pieces, so got counts up to 4 bytes; a holder that closes early gives r
  // == 0 and a false return.
  while (ok && got < sizeof answer) {
    pollfd pfd{fd, POLLIN, 0};
    int left = msLeft(end);
    if (left == 0 || ::poll(&pfd, 1, left) <= 0) {
      ok = false;
      break;
    }
    ssize_t r = ::recv(fd, answer + got, sizeof answer - got, 0);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) ok = false;
    else got += size_t(r);
  }
  ::close(fd);
  if (ok && result) *result = int32_t(get32(answer));
  return ok;
}

}  // namespace kivo::platform
