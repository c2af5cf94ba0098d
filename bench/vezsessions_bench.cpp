// Sessions per second of kivovexa: connect, greeting, VER, QUIT, the fixed
// cost of every page request, from several client threads at once. The
// daemon runs as its own process with the default log level.
// Run: build/bench/vezsessions_bench [--bin=DIR] [--ports=FIRST] [benchmark options]
// (programs and ports: bench/support/setup.h)
#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "bench/support/gbench.h"
#include "tests/support/testsupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace std::chrono_literals;
using kivo::test::TempDir;

struct Daemon {
  Daemon() {
    std::string tmp = dir.path() + "/tmp", libs = dir.path() + "/libs";
    kivo::test::run("/bin/mkdir", {"-p", tmp, libs});
    port = kivo::bench::takePort();
    std::string conf = dir.file("vexadaemon.conf");
    kivo::bench::writeDaemonConfig(dir.path(), libs, port, "LogLevel Notice\nServerComment \"#bench\"\n");
    process.start(kivo::bench::program("kivovexa"), {"-d", "-c", conf}, {{"KIVO_TMP", tmp}, {"HOME", dir.path()}},
                  dir.path());
    if (!kivo::test::waitForFile(tmp + "/kivovexa.pid", 10s)) {
      std::fprintf(stderr, "kivovexa did not start\n");
      std::exit(1);
    }
  }
  TempDir dir;
  kivo::test::Process process;
  int port = 0;
};

Daemon& daemon() {
  static Daemon d;
  return d;
}

void BM_Session(benchmark::State& state) {
  int port = daemon().port;
  auto client = kivo::newUzClient("bench", "1", "R11A", kivo::UzClient::kNoReuse);
  long failures = 0;
  for (auto _ : state) {
    std::unique_ptr<kivo::UzSession> s = client->newSession(nullptr, 0x7F000001, port);
    kivo::UzReplyPtr greeting = s->connect();
    kivo::UzReplyPtr version = greeting && greeting->status == 200 ? s->ver() : nullptr;
    kivo::UzReplyPtr bye = version ? s->quit() : nullptr;
    if (!bye) ++failures;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["failures"] = static_cast<double>(failures);
  state.counters["sessions/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Session)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!kivo::bench::startBenchmarks(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  return kivo::bench::endBenchmarks();
}
