// Tests of who may reach the system and of what its logs say: a child
// process that runs as another local user, and the counts of log lines that
// were counted rather than written.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>

#include "tests/support/testsupport.h"

namespace kivo::test {

// A child process of this test that runs as another local user: a uid and
// gid that no account of the machine has, so nothing of the machine's is
// touched. Only root can switch users; cannotRun() says why not otherwise,
// and a test that needs another user fails with it (CI runs as root).
// The body runs in the child; what it returns comes back through result().
class OtherUser {
 public:
  OtherUser() = default;
  ~OtherUser();
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;
  // "" when a test can run as another user here, else the reason.
  static std::string cannotRun();
  // The uid the child runs as.
  static uid_t uid();
  bool start(std::function<std::string()> body);
  // The body's result, or nullopt when the child failed or took too long.
  std::optional<std::string> result(std::chrono::milliseconds timeout = kWaitLimit);
 private:
  pid_t pid_ = -1;
  int pipe_ = -1;
};

// Another account's program listening on a loopback port, as one that took
// a port the system left would: it takes each connection, sends it the
// greeting and keeps what comes, until finish(); or, not accepting, lets
// connections wait in its queue. Every test of who holds a port sets its
// stranger up with this.
class OtherUsersListener {
 public:
  // Whether it takes connections or lets them wait in its queue.
  enum class Mode { Accepts, Queues };
  // 127.0.0.1, or [::] for IPv6 alone (which takes no IPv4 connection).
  enum class Address { Loopback, IPv6OnlyWildcard };
  struct Setup {
    int port = 0;  // 0: one the kernel picks
    Mode mode = Mode::Accepts;
    std::string greeting;  // sent to each connection taken
    Address address = Address::Loopback;
  };
  OtherUsersListener() = default;
  ~OtherUsersListener();
  OtherUsersListener(const OtherUsersListener&) = delete;
  OtherUsersListener& operator=(const OtherUsersListener&) = delete;
  // True once it listens. A port whose program is still ending is waited
  // for (kWaitLimit).
  bool start(const Setup& setup);
  bool start(int port, Mode mode = Mode::Accepts, std::string greeting = {}, Address address = Address::Loopback) {
    return start(Setup{port, mode, std::move(greeting), address});
  }
  int port() const { return port_; }
  // "N connections; received: <bytes>" once it ended, "no result" when it
  // failed.
  std::string finish();

 private:
  OtherUser other_;
  int ready_[2] = {-1, -1}, quit_[2] = {-1, -1};
  int port_ = 0;
  std::optional<std::string> result_;
};

// The environment that makes a program run as on a kernel or in a sandbox
// without socket diagnostics (a preloaded shim makes the netlink socket
// fail); with noProcNet the tables of /proc/net cannot be read either.
std::map<std::string, std::string> withoutSocketDiagnostics(bool noProcNet = false);

// The sum of the counts that a log's count lines give for what they count:
// "12 more HTTP requests refused in the last minute" counts 12 for "HTTP
// requests refused". A refusal is in a log either as its own line or in a
// count.
size_t countedInLog(const std::string& log, const std::string& counted);

}  // namespace kivo::test
