/*
 * Forks a child that gives up root for an unused uid, runs a function there and brings the
 * returned string back through a pipe. The listener is such a function with two more pipes: the
 * child writes its port to one, and the parent closes the other to end the child's loop. So
 * start() comes first, and finish() both stops the child and collects its report. Two helpers for
 * log counts and for the shim's environment stand apart from this.
 */
#include "tests/support/otheruser.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kivo::test {

using std::chrono::milliseconds;

std::string OtherUser::cannotRun() {
  if (::geteuid() != 0)
    return "runs as uid " + std::to_string(::geteuid()) + ", and only root can start a process as another user";
  return std::string();
}

uid_t OtherUser::uid() {
  // The first of a high range that no account has: the test makes no entry
  // in the machine's account files.
  static const uid_t chosen = [] {
    // The number must be free as a user and as a group, since the child takes it for both. The
    // static keeps one choice for the whole process.
    for (uid_t u = 47000; u < 48000; ++u)
      if (!::getpwuid(u) && !::getgrgid(u)) return u;
    return static_cast<uid_t>(47999);
  }();
  return chosen;
}

OtherUser::~OtherUser() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (pipe_ >= 0) ::close(pipe_);
}

// Returns in the parent only; the child runs the body and leaves through _exit, so the exit
// handlers copied from the test program do not run twice.
bool OtherUser::start(std::function<std::string()> body) {
  if (!cannotRun().empty()) return false;
  const uid_t id = uid();
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(p[0]);
    ::close(p[1]);
    return false;
  }
  if (pid_ == 0) {
    ::close(p[0]);
    // Groups go first and the uid last: once root is given up, the groups could no longer be
    // changed. Setting the real, effective and saved ids leaves no way back to root.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 || ::setresuid(id, id, id) != 0) ::_exit(3);
    std::string out = body();
    const char* at = out.data();
    size_t left = out.size();
    // A pipe may take only part of a long text, so the rest is written again from where it
    // stopped.
    while (left > 0) {
      ssize_t n = ::write(p[1], at, left);
      if (n <= 0) ::_exit(4);
      at += n;
      left -= static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(p[1]);
  pipe_ = p[0];
  return true;
}

// Reads to the end of the pipe before waiting for the child; the other way round, a child with
// more text than the pipe holds would block forever. After a timeout pid_ is kept, so the
// destructor can still kill and reap the child. Once the child is reaped, a further call gives
// nullopt.
std::optional<std::string> OtherUser::result(milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  std::string out;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{pipe_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    char buffer[4096];
    ssize_t n = ::read(pipe_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // The exit codes 3 and 4 of start() end here too, as does a child killed by a signal: text that
  // came before is dropped.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

namespace {

// The listener of OtherUsersListener, in the child: its port, or 0.
int listenAsOther(const OtherUsersListener::Setup& setup, int* port) {
  const bool v6 = setup.address == OtherUsersListener::Address::IPv6OnlyWildcard;
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Without this the wildcard socket could take IPv4 connections as well, depending on the
  // system's setting.
  if (v6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  sockaddr_storage s{};
  socklen_t length;
  if (v6) {
    auto& a = reinterpret_cast<sockaddr_in6&>(s);
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    a.sin6_port = htons(static_cast<uint16_t>(setup.port));
    length = sizeof a;
  } else {
    auto& a = reinterpret_cast<sockaddr_in&>(s);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(setup.port));
    length = sizeof a;
  }
  // The program that had the port may still be ending.
  const bool bound =
      waitUntil([&] { return ::bind(fd, reinterpret_cast<sockaddr*>(&s), length) == 0; }, kWaitLimit, milliseconds(50));
  if (!bound || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  // The bind used the size of one address family; getsockname gets the whole storage. For port 0
  // this is where the kernel's choice becomes known.
  length = sizeof s;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &length);
  *port = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(s).sin6_port : reinterpret_cast<sockaddr_in&>(s).sin_port);
  return fd;
}

}  // namespace

OtherUsersListener::~OtherUsersListener() { finish(); }

bool OtherUsersListener::start(const Setup& setup) {
  // Close-on-exec: a program the test starts holds no end, so the child
  // ends with the test too.
  if (::pipe2(ready_, O_CLOEXEC) != 0 || ::pipe2(quit_, O_CLOEXEC) != 0) return false;
  // The references captured stay good, since the child has a copy of the parent's memory. Changes
  // made in there do not reach the parent, which is why the port travels by pipe.
  const bool started = other_.start([&] {
    ::close(ready_[0]);
    ::close(quit_[1]);
    int port = 0;
    // On failure port stays 0 and the loop below is skipped; the parent reads the 0 and start()
    // returns false.
    int listener = listenAsOther(setup, &port);
    (void)!::write(ready_[1], &port, sizeof port);
    int connections = 0;
    std::string got;
    // With no events asked for the listener, a waiting connection does not wake the poll and stays
    // in the queue.
    std::vector<pollfd> fds = {{quit_[0], POLLIN, 0}, {listener, static_cast<short>(setup.mode == Mode::Accepts ? POLLIN : 0), 0}};
    // Bounded, should the test never say when.
    const auto end = std::chrono::steady_clock::now() + 5 * kWaitLimit;
    while (listener >= 0 && std::chrono::steady_clock::now() < end) {
      if (::poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) break;
      // Nothing is written to this pipe: the event is the hang-up when the parent closes its end.
      if (fds[0].revents) break;
      if (fds[1].revents & POLLIN) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          ++connections;
          (void)!::send(fd, setup.greeting.data(), setup.greeting.size(), MSG_NOSIGNAL);
          fds.push_back({fd, POLLIN, 0});
        }
      }
      // The first two entries are the quit pipe and the listener; clients start at index 2.
      for (size_t i = 2; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        char buffer[4096];
        ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        if (n > 0) {
          got.append(buffer, static_cast<size_t>(n));
        } else {
          ::close(fds[i].fd);
          // Erasing moves the next client into this place, so i steps back: at i = 2 it becomes 1,
          // and the loop's ++i visits 2 again.
          fds.erase(fds.begin() + static_cast<long>(i--));
        }
      }
    }
    return std::to_string(connections) + " connections; received: " + got;
  });
  ::close(ready_[1]);
  ::close(quit_[0]);
  ready_[1] = quit_[0] = -1;
  port_ = 0;
  // Blocks until the child has written its port or ended. The second case shows as end of file
  // only because the parent has closed its own copy of the write end above.
  return started && ::read(ready_[0], &port_, sizeof port_) == static_cast<ssize_t>(sizeof port_) && port_ > 0;
}

// Closing the quit pipe has to come before result(), which waits for the child to end. The text is
// kept, so a second call, such as the destructor's, gives the same answer.
std::string OtherUsersListener::finish() {
  if (quit_[1] >= 0) ::close(quit_[1]);
  if (ready_[0] >= 0) ::close(ready_[0]);
  quit_[1] = ready_[0] = -1;
  if (!result_) result_ = other_.result().value_or("no result");
  return *result_;
}

size_t countedInLog(const std::string& log, const std::string& counted) {
  size_t sum = 0;
  const std::string tail = " more " + counted + " in the last ";
  // The match begins at the space after the number, so the digits are found by walking left from
  // it. "3 more x in the last minute" and a later "14 more x in the last minute" add up to 17 for
  // "x"; a match with no digit before it adds nothing.
  for (size_t at = log.find(tail); at != std::string::npos; at = log.find(tail, at + 1)) {
    size_t digits = at;
    while (digits > 0 && log[digits - 1] >= '0' && log[digits - 1] <= '9') --digits;
    if (digits < at) sum += std::stoul(log.substr(digits, at - digits));
  }
  return sum;
}

std::map<std::string, std::string> withoutSocketDiagnostics(bool noProcNet) {
  // A sanitizer's runtime would insist on coming first.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options already set are kept in front of the added one.
  std::map<std::string, std::string> env = {
      {"LD_PRELOAD", KIVO_NODIAG_SHIM},
      {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
  if (noProcNet) env["KIVO_SHIM_NO_PROC_NET"] = "1";
  return env;
}

}  // namespace kivo::test
