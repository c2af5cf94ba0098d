/*
 * Plays a TCP server on the loopback address that follows a script, so tests can check what a
 * client sends and choose what it gets back. The builder calls append steps to the last script,
 * and nextConnection begins another one; start then works through the scripts on one thread, one
 * connection after the other. Build all scripts before start, as the thread reads them without a
 * lock. Recorded input, failures and the done flag are shared with the test under mutex_. A failed
 * expectation ends its connection, but later scripts still run.
 */
#include "tests/support/fakedaemon.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo::test {

namespace {
// Applies to each wait for more input, not to a whole line or block.
constexpr int kLineWaitMs = static_cast<int>(kWaitLimit.count());

bool sendBytes(int fd, const char* p, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could end
    // the whole test program.
    ssize_t s = ::send(fd, p, n, MSG_NOSIGNAL);
    if (s < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += s;
    n -= static_cast<size_t>(s);
  }
  return true;
}

// Waits for input on the socket or the stop flag.
int waitInput(int fd, int ms, const std::atomic<bool>& stop) {
  // Waits in slices of at most 50 ms so that a stop is noticed soon: 120 ms is split into 50, 50
  // and 20. Returns 1 for input, 0 for timeout or stop, and -1 for a poll error.
  while (ms > 0 && !stop) {
    pollfd p{fd, POLLIN, 0};
    int slice = ms < 50 ? ms : 50;
    int r = poll(&p, 1, slice);
    // A hangup also counts as input; the recv that follows then reports it.
    if (r > 0) return 1;
    if (r < 0 && errno != EINTR) return -1;
    ms -= slice;
  }
  return 0;
}
}  // namespace

FakeDaemon::FakeDaemon() {
  listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The zeroed address leaves the port at 0, so the system picks a free one, and getsockname reads
  // it back for port_.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listenFd_, 16) == 0) {
    socklen_t len = sizeof a;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
}

// The order matters: the thread uses the listening socket until it has been joined, so the socket
// is closed last.
FakeDaemon::~FakeDaemon() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

// A step's number depends on its kind: a byte count, a piece size or milliseconds.
FakeDaemon& FakeDaemon::add(Step s) {
  scripts_.back().push_back(std::move(s));
  return *this;
}

FakeDaemon& FakeDaemon::expect(const std::string& line) { return add({Step::Expect, line}); }
FakeDaemon& FakeDaemon::expectAnyLine() { return add({Step::ExpectAny, {}}); }
FakeDaemon& FakeDaemon::expectBytes(size_t count) { return add({Step::ExpectBytes, {}, count}); }
FakeDaemon& FakeDaemon::send(const std::string& bytes) { return add({Step::Send, bytes}); }
FakeDaemon& FakeDaemon::sendSplit(const std::string& bytes, size_t chunk) {
  // A piece size of 0 would keep the loop in serve from ever advancing, so it becomes 1.
  return add({Step::SendSplit, bytes, chunk ? chunk : 1});
}
FakeDaemon& FakeDaemon::delay(std::chrono::milliseconds ms) {
  return add({Step::Delay, {}, static_cast<size_t>(ms.count())});
}
FakeDaemon& FakeDaemon::reset() { return add({Step::Reset, {}}); }
FakeDaemon& FakeDaemon::close() { return add({Step::Close, {}}); }
FakeDaemon& FakeDaemon::waitClose(std::chrono::milliseconds limit) {
  return add({Step::WaitClose, {}, static_cast<size_t>(limit.count())});
}
FakeDaemon& FakeDaemon::nextConnection() {
  scripts_.emplace_back();
  return *this;
}

// Call it once: assigning over a thread that is still joinable terminates the program.
void FakeDaemon::start() { thread_ = std::thread([this] { run(); }); }

void FakeDaemon::fail(const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_.push_back(what);
}

// True only says that the scripts have ended; whether they went well is for failures() to tell.
// The predicate also covers a thread that finished before the wait began.
bool FakeDaemon::waitDone(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return doneCv_.wait_for(lock, limit, [this] { return done_; });
}

std::vector<std::string> FakeDaemon::failures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failures_;
}
std::vector<std::string> FakeDaemon::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}
std::vector<std::string> FakeDaemon::receivedBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return receivedBytes_;
}

void FakeDaemon::run() {
  for (size_t i = 0; i < scripts_.size() && !stop_; ++i) {
    // An empty script left by a trailing nextConnection expects no client. A lone empty script
    // still accepts one connection and closes it.
    if (scripts_[i].empty() && i + 1 == scripts_.size() && i > 0) break;
    int fd = -1;
    // There is no time limit on a client's arrival; only stop_ ends this wait.
    while (!stop_) {
      if (waitInput(listenFd_, 50, stop_) > 0) {
        fd = accept(listenFd_, nullptr, nullptr);
        if (fd >= 0) break;
      }
    }
    if (fd < 0) break;
    ++accepted_;
    int one = 1;
    // Without this, small sends could be held back and merged, which would undo the pieces of
    // sendSplit.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    serve(fd, scripts_[i]);
  }
  // Reached after a stop as well, so a waiting waitDone is released.
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = true;
  doneCv_.notify_all();
}

// Returns the line without its newline. Bytes beyond it stay in pending, which serve keeps for the
// whole connection, so the next step finds them.
bool FakeDaemon::readLine(int fd, std::string& pending, std::string& line) {
  for (;;) {
    size_t end = pending.find('\n');
    if (end != std::string::npos) {
      line = pending.substr(0, end);
      pending.erase(0, end + 1);
      return true;
    }
    if (waitInput(fd, kLineWaitMs, stop_) <= 0) return false;
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending.append(buf, static_cast<size_t>(n));
  }
}

void FakeDaemon::serve(int fd, const std::vector<Step>& steps) {
  std::string pending;
  bool open = true;
  for (const Step& s : steps) {
    if (!open || stop_) break;
    switch (s.kind) {
      case Step::Expect:
      case Step::ExpectAny: {
        std::string line;
        if (!readLine(fd, pending, line)) {
          fail("expected line \"" + s.data.substr(0, 200) + "\", got none");
          open = false;
          break;
        }
        {
          // Recorded before the comparison, so a line that does not match also shows up in
          // received().
          std::lock_guard<std::mutex> lock(mutex_);
          received_.push_back(line);
        }
        if (s.kind == Step::Expect && line != s.data) {
          fail("expected \"" + s.data.substr(0, 200) + "\", got \"" + line.substr(0, 200) + "\"");
          open = false;
        }
        break;
      }
      case Step::ExpectBytes: {
        // Bytes left over from earlier reads count first, and any surplus stays for the next step.
        while (pending.size() < s.number) {
          if (waitInput(fd, kLineWaitMs, stop_) <= 0) break;
          char buf[65536];
          ssize_t n = recv(fd, buf, sizeof buf, 0);
          if (n <= 0) break;
          pending.append(buf, static_cast<size_t>(n));
        }
        if (pending.size() < s.number) {
          fail("expected " + std::to_string(s.number) + " bytes, got " + std::to_string(pending.size()));
          open = false;
          break;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        receivedBytes_.push_back(pending.substr(0, s.number));
        pending.erase(0, s.number);
        break;
      }
      case Step::Send:
        if (!sendBytes(fd, s.data.data(), s.data.size())) open = false;
        break;
      case Step::SendSplit:
        for (size_t at = 0; at < s.data.size() && open; at += s.number) {
          size_t n = std::min(s.number, s.data.size() - at);
          if (!sendBytes(fd, s.data.data() + at, n)) open = false;
          // The pause gives the client a chance to read each piece separately.
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        break;
      case Step::Delay: {
        // By the clock: on a loaded machine each short sleep lasts longer.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.number);
        while (std::chrono::steady_clock::now() < end && !stop_)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        break;
      }
      case Step::Reset: {
        // Linger switched on with a time of zero makes the close at the end send a reset instead
        // of an orderly end.
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        open = false;
        break;
      }
      case Step::Close:
        open = false;
        break;
      case Step::WaitClose: {
        // Drops what comes until the client closes; a QUIT is answered as
        // the daemon does.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.number);
        // Running out of time here is not recorded as a failure; the connection is simply closed.
        while (std::chrono::steady_clock::now() < end && !stop_) {
          size_t end = pending.find('\n');
          if (end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.size() >= 4 && strncasecmp(line.c_str(), "QUIT", 4) == 0) {
              // 19 is the length of the reply including its newline. The break below leaves the
              // waiting loop, after which the connection closes.
              sendBytes(fd, "200-See you later.\n", 19);
              break;
            }
            continue;
          }
          int r = waitInput(fd, 50, stop_);
          if (r < 0) break;
          if (r == 0) continue;
          char buf[4096];
          ssize_t n = recv(fd, buf, sizeof buf, 0);
          if (n <= 0) break;
          pending.append(buf, static_cast<size_t>(n));
        }
        open = false;
        break;
      }
    }
  }
  ::close(fd);
}

}  // namespace kivo::test
