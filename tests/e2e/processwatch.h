// What a running program takes: its memory as /proc tells it, the growth
// of its peak while some work runs (with a watch that kills it past a hard
// limit, so that a fault cannot take the machine), and its processor time.
#pragma once
#include "tests/support/testsupport.h"

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace kivo::test {

// A line of /proc/<pid>/status in kB; -1 when it cannot be read.
inline long statusKb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  return -1;
}

// Runs `work` while a watch reads the process's resident memory; past the
// hard limit the process is killed. The growth of its peak while it ran.
template <class Work>
long peakGrowthKb(Process& process, Work&& work, long hardLimitKb = 1536L * 1024) {
  const pid_t pid = process.pid();
  const long before = statusKb(pid, "VmHWM");
  std::atomic<bool> done{false};
  std::thread watch([&] {
    while (!done) {
      const long rss = statusKb(pid, "VmRSS");
      if (rss > before + hardLimitKb) {
        process.signal(SIGKILL);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  work();
  done = true;
  watch.join();
  return statusKb(pid, "VmHWM") - before;
}

// The processor time (user and system) the process has taken, in seconds.
inline double processorSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command name, which is in parentheses.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) user = std::stoull(field);
    if (n == 15) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace kivo::test
