// Member look-ups against library size, in one run: RETR and CONTV of the
// last member of a library of 100 and of 10,000 pages through the real
// daemon, each beside `unzip -p` (RETR) and `unzip -Zl` (CONTV) of the same
// member, and the 10,000-member figure beside the 100-member one (flat is
// 1.0x). Times are medians of repeated calls.
// Run: build/bench/member_bench [--bin=DIR] [--ports=FIRST]
// (programs and ports: bench/support/setup.h)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/vez/vezprotocol.h"
#include "bench/support/corpus.h"
#include "bench/support/daemonsession.h"
#include "bench/support/setup.h"
#include "tests/support/testsupport.h"
#include "tools/zipwriter.h"

namespace {

using namespace std::chrono_literals;
using kivo::bench::DaemonSession;
using kivo::bench::medianMs;
using kivo::bench::printRow;

}  // namespace

// Writes a small and a large archive from one generated corpus, starts the daemon on their folder
// and times the same look-ups through one open session and through unzip. The loop over the two
// libraries prints each figure beside unzip's and keeps the daemon's medians in retrMs and
// contvMs. These are then set against each other to show how the cost grows with the number of
// members. A listing of the whole large library comes last, before the daemon is stopped.
int main(int argc, char** argv) {
  kivo::bench::takeSetupOptions(argc, argv);
  std::printf("%s\n", kivo::bench::setupText().c_str());
  kivo::test::TempDir dir;
  const std::string root = dir.path();
  kivo::test::run("/bin/mkdir", {"-p", root + "/libs", root + "/tmp"});
  kivo::bench::Corpus corpus(10000, 200, 11);
  struct Library {
    std::string file;
    size_t members;
  };
  const Library libraries[] = {{"small.kvo", 100}, {"large.kvo", 10000}};
  for (const Library& l : libraries) {
    kivo::tools::ZipWriter w;
    w.archiveComment = "Bench " + std::to_string(l.members) + " [KVX " + std::to_string(l.members) + "]";
    // Both libraries take their pages from the start of the same corpus, so the small one holds
    // the first 100 pages of the large one.
    for (size_t i = 0; i < l.members; ++i) {
      const kivo::bench::Page& page = corpus.pages()[i];
      w.add(page.name, kivo::bench::Corpus::html(page));
    }
    w.write(root + "/libs/" + l.file);
  }
  const int port = kivo::bench::takePort();
  kivo::bench::writeDaemonConfig(root, root + "/libs", port, "LogLevel Error\n");
  kivo::test::Process daemon;
  daemon.start(kivo::bench::program("kivovexa"), {"-d", "-c", root + "/vexadaemon.conf"},
               {{"KIVO_TMP", root + "/tmp"}, {"HOME", root}}, root);
  // The session below needs a daemon that accepts connections, so both the pid file and the port
  // are awaited first.
  if (!kivo::test::waitForFile(root + "/tmp/kivovexa.pid", 60s) || !kivo::test::waitForPort(port, 60s)) {
    std::fprintf(stderr, "member_bench: kivovexa did not start\n");
    return 1;
  }
  DaemonSession session(port);
  // Index 0 is the library of 100 members, index 1 the one of 10,000, in the order of libraries.
  double retrMs[2], contvMs[2];
  kivo::bench::printHeader("Last member of a library through the daemon / unzip (median ms)");
  for (int k = 0; k < 2; ++k) {
    const Library& l = libraries[k];
    // The member added last: page 99 of the small library, page 9999 of the large one.
    const std::string member = corpus.pages()[l.members - 1].name;
    const std::string archive = root + "/libs/" + l.file;
    // One unmeasured call of each kind comes first, so that a missing member or a failed reply
    // ends the run instead of being timed as a quick answer.
    if (session.retr(l.file + " " + member) <= 0 || session.command("CONTV " + l.file + " " + member, "") != 2) {
      std::fprintf(stderr, "member_bench: no reply for %s in %s\n", member.c_str(), l.file.c_str());
      return 1;
    }
    // The daemon's calls reuse the open session, while each unzip call below starts a new process,
    // and that start is part of its time.
    retrMs[k] = medianMs(300, [&] { session.retr(l.file + " " + member); });
    double unzipMs = medianMs(30, [&] { kivo::test::run("/usr/bin/unzip", {"-p", archive, member}); });
    printRow("RETR / unzip -p, " + std::to_string(l.members) + " members", retrMs[k], unzipMs, "ms");
    contvMs[k] = medianMs(300, [&] { session.command("CONTV " + l.file + " " + member, ""); });
    double zipinfoMs = medianMs(30, [&] { kivo::test::run("/usr/bin/unzip", {"-Zl", archive, member}); });
    printRow("CONTV / unzip -Zl, " + std::to_string(l.members) + " members", contvMs[k], zipinfoMs, "ms");
  }
  kivo::bench::printHeader("Flat in library size: 10,000 members / 100 members (median ms)");
  // The large library goes first and the small one serves as the reference: 0.30 ms against 0.20
  // ms would mean 1.5 times the cost for 100 times the members.
  printRow("RETR of the last member", retrMs[1], retrMs[0], "ms");
  printRow("CONTV of the last member", contvMs[1], contvMs[0], "ms");
  kivo::bench::printHeader("Listing every member (median ms)");
  double listMs = medianMs(20, [&] { session.command("CONTV large.kvo *", ""); });
  double zipinfoMs = medianMs(5, [&] { kivo::test::run("/usr/bin/unzip", {"-Zl", root + "/libs/large.kvo"}); });
  printRow("CONTV / unzip -Zl, 10,000 members", listMs, zipinfoMs, "ms");
  std::printf("%s\n", kivo::bench::whenText().c_str());
  daemon.stop();
  return 0;
}
