/*
 * Starts a private X server and learns its display number by reading a pipe whose write end the
 * server holds as descriptor 3; display_ stays empty if no full line arrives.
 */
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kivo::test {

Xvfb::Xvfb(int width, int height, int dpi) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  process_.passDescriptor(fds[1]);
  std::vector<std::string> args{"-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                                std::to_string(width) + "x" + std::to_string(height) + "x24"};
  if (dpi > 0) args.insert(args.end(), {"-dpi", std::to_string(dpi)});
  bool started = process_.start(kXvfb, args);
  // With this copy left open, the server's early end would not reach the loop as end of file, and
  // it would wait out the limit.
  close(fds[1]);
  std::string number;
  if (started) {
    // Bounded: the server writes its display number once it listens.
    auto end = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < end && number.find('\n') == std::string::npos) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[16];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, size_t(n));
    }
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) return;
  display_ = ":" + number.substr(0, number.find('\n'));
}

Xvfb::~Xvfb() { process_.stop(std::chrono::milliseconds(1000)); }

void Xvfb::kill() {
  // SIGKILL leaves the server no clean-up; display_ keeps its value, so ok() does not change.
  process_.signal(SIGKILL);
  process_.wait(std::chrono::milliseconds(5000));
}

}  // namespace kivo::test
