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

#include "tests/support/testsupport.h"

namespace kivo::test {

// A child process of this test that runs as another local user: a uid and
// gid that no account of the machine has, so nothing of the machine's is
// touched. Only root can switch users; cannotRun() says why not otherwise.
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
