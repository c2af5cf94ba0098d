#include "tests/support/otheruser.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
    if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 || ::setresuid(id, id, id) != 0) ::_exit(3);
    std::string out = body();
    const char* at = out.data();
    size_t left = out.size();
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
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

size_t countedInLog(const std::string& log, const std::string& counted) {
  size_t sum = 0;
  const std::string tail = " more " + counted + " in the last ";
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
  std::map<std::string, std::string> env = {
      {"LD_PRELOAD", KIVO_NODIAG_SHIM},
      {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
  if (noProcNet) env["KIVO_SHIM_NO_PROC_NET"] = "1";
  return env;
}

}  // namespace kivo::test
