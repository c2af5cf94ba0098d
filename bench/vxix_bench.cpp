// Full-text search beside SQLite FTS5, in one run on one generated corpus:
// the index build (kivomkvxix over the library archive against the sqlite3
// shell filling an FTS5 table from the same text: wall time and peak
// memory), then VXSRCH and VXSRCHSGS through the real daemon against FTS5
// queries on the same words, for about 1, 100 and 3,000 hits. Times are
// medians of repeated calls. Run: build/bench/vxix_bench [pages]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/vez/vezprotocol.h"
#include "bench/support/corpus.h"
#include "bench/support/daemonsession.h"
#include "daemon/search/vxix.h"
#include "tests/support/testsupport.h"

namespace {

using namespace std::chrono_literals;
using kivo::bench::DaemonSession;
using kivo::bench::medianMs;
using kivo::bench::printRow;

class Fts5 {
 public:
  explicit Fts5(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(db_, "SELECT name FROM docs WHERE docs MATCH ?1", -1, &search_, nullptr);
    sqlite3_prepare_v2(db_, "SELECT term FROM vocab WHERE term >= ?1 AND term < ?2 ORDER BY term LIMIT ?3", -1,
                       &suggest_, nullptr);
  }
  ~Fts5() {
    sqlite3_finalize(search_);
    sqlite3_finalize(suggest_);
    sqlite3_close(db_);
  }
  bool ok() const { return search_ && suggest_; }
  int search(const std::string& word) {
    std::string quoted = "\"" + word + "\"";
    sqlite3_bind_text(search_, 1, quoted.c_str(), -1, SQLITE_TRANSIENT);
    int rows = 0;
    size_t bytes = 0;
    while (sqlite3_step(search_) == SQLITE_ROW) {
      bytes += std::string(reinterpret_cast<const char*>(sqlite3_column_text(search_, 0))).size();
      ++rows;
    }
    sqlite3_reset(search_);
    return bytes ? rows : 0;
  }
  int suggest(const std::string& prefix, int maximum) {
    std::string low = prefix, high = prefix;
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    high = low;
    high.back() = static_cast<char>(high.back() + 1);
    sqlite3_bind_text(suggest_, 1, low.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(suggest_, 2, high.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(suggest_, 3, maximum + 1);  // one more tells whether more follow
    int rows = 0;
    while (sqlite3_step(suggest_) == SQLITE_ROW) ++rows;
    sqlite3_reset(suggest_);
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* search_ = nullptr;
  sqlite3_stmt* suggest_ = nullptr;
};

int fail(const char* what) {
  std::fprintf(stderr, "vxix_bench: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 10000;
  kivo::test::TempDir dir;
  const std::string root = dir.path();
  kivo::test::run("/bin/mkdir", {"-p", root + "/libs", root + "/tmp"});

  // Setup: the corpus as pages, as a library archive and as a TSV file.
  kivo::bench::Corpus corpus(pages, 250, 7);
  if (!kivo::bench::writeCorpusFiles(corpus, root)) return fail("cannot write the corpus");
  const std::string archive = root + "/libs/bench.kvo";
  if (kivo::bench::runMeasured("zip", {"-q", "-r", "-D", "-X", archive, "."}, root + "/pages").code != 0)
    return fail("zip failed");
  std::printf("corpus: %d pages, %.1f MB of text, %zu distinct words\n", pages, corpus.bytes() / 1e6,
              corpus.vocabulary());

  // Index builds, each a program run to its end.
  kivo::test::writeFile(root + "/build.sql",
                        "CREATE VIRTUAL TABLE docs USING fts5(name UNINDEXED, body);\n"
                        ".mode tabs\n.import corpus.tsv docs\n"
                        "CREATE VIRTUAL TABLE vocab USING fts5vocab(docs, 'row');\n");
  kivo::bench::RunCost ours = kivo::bench::runMeasured(kivo::test::binPath("kivomkvxix"), {archive}, root);
  kivo::bench::RunCost peer = kivo::bench::runMeasured("sqlite3", {"fts.db"}, root, root + "/build.sql");
  if (ours.code != 0) return fail("kivomkvxix failed");
  if (peer.code != 0) return fail("sqlite3 failed");
  kivo::bench::printHeader("Index build (kivomkvxix / sqlite3 FTS5)");
  printRow("build time", ours.seconds * 1000, peer.seconds * 1000, "ms");
  printRow("build peak memory", ours.maxRssKb / 1024.0, peer.maxRssKb / 1024.0, "MB");

  Fts5 fts(root + "/fts.db");
  if (!fts.ok()) return fail("cannot open the FTS5 database");

  // The daemon on the indexed library.
  const int port = kivo::test::freePort();
  kivo::test::writeFile(root + "/vexadaemon.conf", "WellKnownPort " + std::to_string(port) + "\nLibraryPath " +
                                                       root + "/libs\nLogLevel Error\n");
  kivo::test::Process daemon;
  daemon.start(kivo::test::binPath("kivovexa"), {"-d", "-c", root + "/vexadaemon.conf"},
               {{"KIVO_TMP", root + "/tmp"}, {"HOME", root}}, root);
  if (!kivo::test::waitForFile(root + "/tmp/kivovexa.pid", 60s) || !kivo::test::waitForPort(port, 60s))
    return fail("kivovexa did not start");
  DaemonSession session(port);

  const std::string index = kivo::test::unzipMember(archive, "fulltext.vxx");
  std::unique_ptr<kivo::daemon::Vxix> reader = kivo::daemon::Vxix::NewVxix(index.data(), index.size(), "fulltext.vxx");
  if (!reader) return fail("cannot read fulltext.vxx");

  kivo::bench::printHeader("VXSRCH through the daemon / FTS5 MATCH (median ms)");
  bool first = true;
  for (int target : {1, 100, 3000}) {
    const auto [word, expected] = corpus.wordWithHits(target);
    const std::string command = "VXSRCH " + word + " bench.kvo fulltext.vxx";
    if (first) {
      auto start = std::chrono::steady_clock::now();
      session.command(command, "300 ");
      double cold = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      std::printf("  first search after start (index read once): %.2f ms\n", cold);
      first = false;
    }
    int ourHits = session.command(command, "300 "), peerHits = fts.search(word);
    const int runs = target >= 1000 ? 30 : 200;
    double ourMs = medianMs(runs, [&] { session.command(command, "300 "); });
    double peerMs = medianMs(runs, [&] { fts.search(word); });
    double readerMs = medianMs(runs, [&] { reader->evaluate(word.c_str(), 0); });
    char label[96];
    std::snprintf(label, sizeof label, "%s: %d / %d hits", word.c_str(), ourHits, peerHits);
    printRow(label, ourMs, peerMs, "ms");
    printRow("  the index reader alone, in process", readerMs, peerMs, "ms");
    if (ourHits != peerHits || ourHits != expected) std::printf("  (hit counts differ; the corpus says %d)\n", expected);
  }

  kivo::bench::printHeader("VXSRCHSGS through the daemon / FTS5 vocabulary (median ms)");
  for (size_t length : {1, 2, 3}) {
    const std::string prefix = corpus.busyPrefix(length);
    const std::string command = "VXSRCHSGS " + prefix + " bench.kvo fulltext.vxx 10";
    session.command(command, "300 ");
    double ourMs = medianMs(200, [&] { session.command(command, "300 "); });
    double peerMs = medianMs(200, [&] { fts.suggest(prefix, 10); });
    printRow("prefix " + prefix + ", 10 words", ourMs, peerMs, "ms");
  }
  daemon.stop();
  return 0;
}
