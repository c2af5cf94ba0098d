// RETR throughput of the real kivovexa against `unzip -p` of the same
// members from the same archive, side by side in one run: one large
// deflated member, one large stored member, and many small members through
// one session (and one unzip run). Compare the bytes_per_second columns.
// Run: build/bench/retr_bench [--bin=DIR] [--ports=FIRST] [benchmark options]
// (programs and ports: bench/support/setup.h)
#include <benchmark/benchmark.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/support/daemonsession.h"
#include "bench/support/gbench.h"
#include "base/vez/vezprotocol.h"
#include "tests/support/testsupport.h"
#include "tools/zipwriter.h"

// Packs generated text into one archive and reads the same members back in two ways: through a
// session with the daemon and through the output pipe of an unzip process. The shared Fixture
// writes the archive and starts the daemon when a benchmark first asks for it, and stops the
// daemon at program exit. The benchmarks come in pairs over the same member or pattern, and each
// adds up the bytes that retr() or unzipP() returns, which gives the throughput.
extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr int kSmallCount = 500;

// Text that deflates like documentation pages (about 4:1).
std::string pageText(size_t size, unsigned seed) {
  static const char* const words[] = {"pump", "valve", "the", "check", "pressure", "<p>", "</p>", "station",
                                      "install", "<h2>", "motor", "seal", "and", "of", "before", "\n"};
  std::string s;
  s.reserve(size + 16);
  // The multiplier is odd, so different seeds give different starting values and each page gets
  // its own sequence.
  unsigned x = seed * 2654435761u + 1;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s += words[(x >> 16) % 16];
    // Bit 8 decides whether a space or a letter from a to z follows the word. The letters break up
    // the repetition, which keeps the text from deflating too well.
    s += (x & 0x100) ? ' ' : static_cast<char>('a' + (x >> 24) % 26);
  }
  // The last word may run past the size by a few bytes, which the 16 spare bytes reserved above
  // take in; the surplus is cut off here.
  s.resize(size);
  return s;
}

struct Fixture {
  kivo::test::TempDir dir;
  std::string archive;
  int port = 0;
  kivo::test::Process daemon;
  uint64_t largeSize = 0, smallBytes = 0;

  Fixture() {
    std::string libs = dir.path() + "/libs", tmp = dir.path() + "/tmp";
    kivo::test::run("/bin/mkdir", {"-p", libs, tmp});
    kivo::tools::ZipWriter w;
    w.archiveComment = "Bench [BE 1]";
    std::string large = pageText(32 << 20, 1);
    largeSize = large.size();
    // The same 32 MiB go in twice, by method 8 (deflate) and method 0 (stored), so the two large
    // members differ only in how they are packed.
    w.add("large.html", large, 8);
    w.add("stored.bin", large, 0);
    for (int i = 0; i < kSmallCount; ++i) {
      // Sizes lie between 2000 and 7999 bytes: page 200 gets 2000 + 7400 % 6000 = 3400. The seeds
      // start at 7, so no page shares the large member's seed 1.
      std::string page = pageText(2000 + (i * 37) % 6000, i + 7);
      smallBytes += page.size();
      w.add("small/p" + std::to_string(i) + ".html", page, 8);
    }
    archive = libs + "/bench.kvo";
    w.write(archive);
    port = kivo::bench::takePort();
    std::string conf = dir.path() + "/vexadaemon.conf";
    kivo::bench::writeDaemonConfig(dir.path(), libs, port, "LogLevel Error\n");
    daemon.start(kivo::bench::program("kivovexa"), {"-d", "-c", conf}, {{"KIVO_TMP", tmp}, {"HOME", dir.path()}}, dir.path());
    kivo::test::waitForFile(tmp + "/kivovexa.pid", 30s);
  }
  // Runs before the members are destroyed, so the daemon stops while its folder is still there.
  ~Fixture() { daemon.stop(); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// RETR of the pattern: every member read and CRC-checked.
uint64_t retr(kivo::bench::DaemonSession& s, const std::string& pattern, benchmark::State& state) {
  long bytes = s.retr("bench.kvo \"" + pattern + "\"");
  if (bytes < 0) {
    state.SkipWithError("broken reply");
    return 0;
  }
  return static_cast<uint64_t>(bytes);
}

// `unzip -p archive pattern`, its output read through a pipe as a client
// reads the socket.
uint64_t unzipP(const std::string& pattern) {
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe. The child has no use for the
  // read end, which is closed next.
  posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
  std::string archive = fixture().archive;
  const char* argv[] = {"unzip", "-p", archive.c_str(), pattern.c_str(), nullptr};
  pid_t pid;
  int rc = posix_spawn(&pid, "/usr/bin/unzip", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFd[1]);
  uint64_t total = 0;
  static char buffer[1 << 16];
  uint32_t crc = 0;
  // The read returns 0 at the end only because the parent has closed its own write end above; with
  // that still open the loop would wait for ever. If the spawn failed, nothing is read and the
  // total stays 0.
  for (ssize_t n; rc == 0 && (n = ::read(pipeFd[0], buffer, sizeof buffer)) > 0;) {
    // The checksum gives this side work like the CRC check on the daemon's replies. DoNotOptimize
    // below keeps the compiler from dropping it.
    crc = kivo::vez::crc32Of(buffer, static_cast<size_t>(n), crc);
    total += static_cast<uint64_t>(n);
  }
  ::close(pipeFd[0]);
  int status = 0;
  // Collects the finished child, so that repeated calls leave no zombie processes behind.
  if (rc == 0) waitpid(pid, &status, 0);
  benchmark::DoNotOptimize(crc);
  return total;
}

void BM_RetrLargeDeflated(benchmark::State& state) {
  kivo::bench::DaemonSession s(fixture().port);
  // Setting the byte count replaces the old value, so each pass adds its bytes to the count so
  // far.
  for (auto _ : state) state.SetBytesProcessed(state.bytes_processed() + retr(s, "large.html", state));
}
void BM_UnzipLargeDeflated(benchmark::State& state) {
  // Builds the archive before the timed loop, also when a filter leaves out the daemon's
  // benchmarks.
  fixture();
  for (auto _ : state) state.SetBytesProcessed(state.bytes_processed() + unzipP("large.html"));
}
void BM_RetrLargeStored(benchmark::State& state) {
  kivo::bench::DaemonSession s(fixture().port);
  for (auto _ : state) state.SetBytesProcessed(state.bytes_processed() + retr(s, "stored.bin", state));
}
void BM_UnzipLargeStored(benchmark::State& state) {
  fixture();
  for (auto _ : state) state.SetBytesProcessed(state.bytes_processed() + unzipP("stored.bin"));
}
void BM_RetrSmallMembers(benchmark::State& state) {
  kivo::bench::DaemonSession s(fixture().port);
  for (auto _ : state) state.SetBytesProcessed(state.bytes_processed() + retr(s, "small/*", state));
  state.counters["members"] = kSmallCount;
}
void BM_UnzipSmallMembers(benchmark::State& state) {
  fixture();
  for (auto _ : state) state.SetBytesProcessed(state.bytes_processed() + unzipP("small/*"));
  state.counters["members"] = kSmallCount;
}

// Real time is needed because the daemon and unzip work in other processes, whose CPU time this
// process's clock would miss.
BENCHMARK(BM_RetrLargeDeflated)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipLargeDeflated)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RetrLargeStored)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipLargeStored)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RetrSmallMembers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipSmallMembers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!kivo::bench::startBenchmarks(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  return kivo::bench::endBenchmarks();
}
