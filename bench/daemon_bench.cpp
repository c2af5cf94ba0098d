// Daemon start-up and idle size with 1,000 libraries beside the same daemon
// holding none, in one run: the time from start until INFO counts every
// library, and the resident size once it does. Medians of five starts.
// Run: build/bench/daemon_bench [--bin=DIR] [--ports=FIRST]
// (programs and ports: bench/support/setup.h; every start takes the same port)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/corpus.h"
#include "bench/support/setup.h"
#include "tests/support/testsupport.h"
#include "tools/zipwriter.h"

namespace {

using namespace std::chrono_literals;

struct Start {
  double ms = 0;
  long rssKb = 0;
};

// Starts the daemon on the folder and waits until INFO reports `libraries`.
Start startDaemon(const std::string& root, const std::string& libs, size_t libraries) {
  static const int port = kivo::bench::takePort();
  const std::string conf = root + "/vexadaemon.conf";
  kivo::bench::writeDaemonConfig(root, libs, port, "LogLevel Error\n");
  kivo::test::run("/bin/rm", {"-rf", root + "/tmp"});
  kivo::test::run("/bin/mkdir", {"-p", root + "/tmp"});
  const std::string wanted = "300 Number of databases: " + std::to_string(libraries) + "\n";
  Start s;
  auto start = std::chrono::steady_clock::now();
  kivo::test::Process daemon;
  daemon.start(kivo::bench::program("kivovexa"), {"-d", "-c", conf}, {{"KIVO_TMP", root + "/tmp"}, {"HOME", root}},
               root);
  for (auto until = start + 60s; std::chrono::steady_clock::now() < until;) {
    int fd = kivo::test::connectTcp(port, 100ms);
    if (fd < 0) continue;
    kivo::test::recvLine(fd);
    kivo::test::sendAll(fd, "INFO\n");
    bool counted = false;
    for (std::string line; !(line = kivo::test::recvLine(fd)).empty() && line.rfind("200", 0) != 0;)
      counted = counted || line == wanted;
    ::close(fd);
    if (counted) {
      s.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      break;
    }
  }
  // The daemon's own pid: the started process may be a wrapper.
  std::string pid = kivo::test::readFile(root + "/tmp/kivovexa.pid");
  s.rssKb = kivo::bench::residentKb(pid.empty() ? daemon.pid() : std::stoi(pid));
  daemon.stop();
  return s;
}

Start median(const std::string& root, const std::string& libs, size_t libraries) {
  std::vector<Start> runs;
  for (int i = 0; i < 5; ++i) runs.push_back(startDaemon(root, libs, libraries));
  std::sort(runs.begin(), runs.end(), [](const Start& a, const Start& b) { return a.ms < b.ms; });
  Start m = runs[runs.size() / 2];
  std::sort(runs.begin(), runs.end(), [](const Start& a, const Start& b) { return a.rssKb < b.rssKb; });
  m.rssKb = runs[runs.size() / 2].rssKb;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  kivo::bench::takeSetupOptions(argc, argv);
  std::printf("%s\n", kivo::bench::setupText().c_str());
  kivo::test::TempDir dir;
  const std::string root = dir.path();
  kivo::test::run("/bin/mkdir", {"-p", root + "/none", root + "/many"});
  // 1,000 libraries of a few pages each, every one with its own number.
  kivo::bench::Corpus corpus(5000, 120, 5);
  for (int l = 0; l < 1000; ++l) {
    kivo::tools::ZipWriter w;
    w.archiveComment = "Library " + std::to_string(l) + " [KVX " + std::to_string(1000 + l) + "]";
    for (int p = 0; p < 5; ++p) {
      const kivo::bench::Page& page = corpus.pages()[static_cast<size_t>(l * 5 + p)];
      w.add(page.name, kivo::bench::Corpus::html(page));
    }
    char name[32];
    std::snprintf(name, sizeof name, "/many/lib%04d.kvo", l);
    w.write(root + name);
  }
  Start empty = median(root, root + "/none", 0);
  Start full = median(root, root + "/many", 1000);
  if (empty.ms <= 0 || full.ms <= 0) {
    std::fprintf(stderr, "daemon_bench: kivovexa did not come up with its libraries\n");
    return 1;
  }
  kivo::bench::printHeader("kivovexa with 1,000 libraries / with none (median of 5 starts)");
  kivo::bench::printRow("start until INFO counts every library", full.ms, empty.ms, "ms");
  kivo::bench::printRow("resident size when idle", full.rssKb / 1024.0, empty.rssKb / 1024.0, "MB");
  std::printf("%s\n", kivo::bench::whenText().c_str());
  return 0;
}
