// Memory after searching 20 libraries: kivovexa after one VXSRCH in each,
// beside SQLite FTS5 with the same 20 databases open after one MATCH in
// each (in the benchmark's own process), in one run on one generated
// corpus. The growth of anonymous resident memory from before the searches;
// kivovexa once with the indexes stored, as kivomkvxix writes them (mapped
// from the archive), once with them deflated by another tool (inflated and
// kept within the daemon's budget of 64 MiB).
// Run: build/bench/searchmem_bench [--bin=DIR] [--ports=FIRST] [pages per library]
// (programs and ports: bench/support/setup.h; both daemons take the same port)
#include <sqlite3.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "bench/support/corpus.h"
#include "bench/support/daemonsession.h"
#include "bench/support/setup.h"
#include "tests/support/testsupport.h"

namespace {

using namespace std::chrono_literals;

constexpr int kLibraries = 20;

// One field of /proc/<pid>/status in kB ("RssAnon:", "RssFile:"); -1 when missing.
long statusKb(int pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// The archive's index members deflated instead of stored.
bool deflateIndexes(const std::string& archive) {
  int error = 0;
  zip_t* z = zip_open(archive.c_str(), 0, &error);
  if (!z) return false;
  bool ok = true;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    const size_t length = name ? std::strlen(name) : 0;
    if (length > 4 && std::strcmp(name + length - 4, ".vxx") == 0)
      ok = ok && zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 9) == 0;
  }
  if (!ok) {
    zip_discard(z);
    return false;
  }
  return zip_close(z) == 0;
}

struct Growth {
  long anonKb = 0, fileKb = 0, idleAnonKb = 0;
  int hits = 0;
};

// kivovexa on the folder: its memory before and after one search in each library.
Growth searchDaemon(const std::string& root, const std::string& libs, const std::string& word) {
  Growth g;
  static const int port = kivo::bench::takePort();
  const std::string conf = root + "/vexadaemon.conf";
  kivo::bench::writeDaemonConfig(root, libs, port, "LogLevel Error\n");
  kivo::test::run("/bin/rm", {"-rf", root + "/tmp"});
  kivo::test::run("/bin/mkdir", {"-p", root + "/tmp"});
  kivo::test::Process daemon;
  daemon.start(kivo::bench::program("kivovexa"), {"-d", "-c", conf}, {{"KIVO_TMP", root + "/tmp"}, {"HOME", root}},
               root);
  if (!kivo::test::waitForFile(root + "/tmp/kivovexa.pid", 60s) || !kivo::test::waitForPort(port, 60s)) return g;
  const int pid = std::atoi(kivo::test::readFile(root + "/tmp/kivovexa.pid").c_str());
  {
    kivo::bench::DaemonSession session(port);
    session.command("INFO", "300 ");
    g.idleAnonKb = statusKb(pid, "RssAnon:");
    const long file = statusKb(pid, "RssFile:");
    char name[32];
    for (int l = 0; l < kLibraries; ++l) {
      std::snprintf(name, sizeof name, "lib%02d.kvo", l);
      g.hits += session.command("VXSRCH " + word + " " + name + " fulltext.vxx", "300 ");
    }
    g.anonKb = statusKb(pid, "RssAnon:") - g.idleAnonKb;
    g.fileKb = statusKb(pid, "RssFile:") - file;
  }
  daemon.stop();
  return g;
}

// The peer's run: the 20 databases opened and searched, kept open; prints
// the growth of its anonymous memory (kB) and the hits.
int peerRun(const std::string& folder, const std::string& word) {
  const long before = statusKb(::getpid(), "RssAnon:");
  std::vector<sqlite3*> dbs(kLibraries, nullptr);
  int hits = 0;
  const std::string match = "\"" + word + "\"";
  char name[32];
  for (int l = 0; l < kLibraries; ++l) {
    std::snprintf(name, sizeof name, "/fts%02d.db", l);
    sqlite3_open_v2((folder + name).c_str(), &dbs[static_cast<size_t>(l)], SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(dbs[static_cast<size_t>(l)], "SELECT name FROM docs WHERE docs MATCH ?1", -1, &q, nullptr);
    sqlite3_bind_text(q, 1, match.c_str(), -1, SQLITE_TRANSIENT);
    while (q && sqlite3_step(q) == SQLITE_ROW) ++hits;
    sqlite3_finalize(q);
  }
  std::printf("%ld %d\n", statusKb(::getpid(), "RssAnon:") - before, hits);
  for (sqlite3* db : dbs) sqlite3_close(db);
  return 0;
}

int fail(const char* what) {
  std::fprintf(stderr, "searchmem_bench: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--peer") == 0) return peerRun(argv[2], argv[3]);
  kivo::bench::takeSetupOptions(argc, argv);
  std::printf("%s\n", kivo::bench::setupText().c_str());
  const int pages = argc > 1 ? std::atoi(argv[1]) : 5000;
  kivo::test::TempDir dir;
  const std::string root = dir.path();
  kivo::test::run("/bin/mkdir", {"-p", root + "/stored", root + "/deflated", root + "/fts"});

  // One library and one FTS5 database of the corpus, copied 20 times each.
  kivo::bench::Corpus corpus(pages, 250, 7);
  if (!kivo::bench::writeCorpusFiles(corpus, root)) return fail("cannot write the corpus");
  const std::string archive = root + "/lib.kvo";
  if (kivo::bench::runMeasured("zip", {"-q", "-r", "-D", "-X", archive, "."}, root + "/pages").code != 0)
    return fail("zip failed");
  if (kivo::bench::runMeasured(kivo::bench::program("kivomkvxix"), {archive}, root).code != 0)
    return fail("kivomkvxix failed");
  kivo::test::writeFile(root + "/build.sql",
                        "CREATE VIRTUAL TABLE docs USING fts5(name UNINDEXED, body);\n"
                        ".mode tabs\n.import corpus.tsv docs\n");
  if (kivo::bench::runMeasured("sqlite3", {"fts.db"}, root, root + "/build.sql").code != 0)
    return fail("sqlite3 failed");
  const std::string storedBytes = kivo::test::readFile(archive);
  if (!deflateIndexes(archive)) return fail("cannot deflate the indexes");
  const std::string deflatedBytes = kivo::test::readFile(archive);
  const std::string ftsBytes = kivo::test::readFile(root + "/fts.db");
  char name[32];
  for (int l = 0; l < kLibraries; ++l) {
    std::snprintf(name, sizeof name, "/lib%02d.kvo", l);
    kivo::test::writeFile(root + "/stored" + name, storedBytes);
    kivo::test::writeFile(root + "/deflated" + name, deflatedBytes);
    std::snprintf(name, sizeof name, "/fts%02d.db", l);
    kivo::test::writeFile(root + "/fts" + name, ftsBytes);
  }
  const size_t indexBytes = kivo::test::unzipMember(root + "/stored/lib00.kvo", "fulltext.vxx").size();
  std::printf("corpus: %d pages a library, %.1f MB of text, fulltext.vxx %.1f MB, FTS5 database %.1f MB\n", pages,
              corpus.bytes() / 1e6, indexBytes / 1e6, ftsBytes.size() / 1e6);

  const auto [word, expected] = corpus.wordWithHits(100);
  const Growth stored = searchDaemon(root, root + "/stored", word);
  const Growth deflated = searchDaemon(root, root + "/deflated", word);
  if (stored.hits != expected * kLibraries || deflated.hits != expected * kLibraries)
    return fail("kivovexa did not find the hits");

  // The peer in a process of its own, whose heap holds nothing else.
  char self[4096];
  const ssize_t selfLength = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (selfLength <= 0) return fail("cannot find this program");
  const kivo::test::RunResult peer =
      kivo::test::run(std::string(self, static_cast<size_t>(selfLength)), {"--peer", root + "/fts", word});
  long peerKb = 0;
  int peerHits = 0;
  if (peer.code != 0 || std::sscanf(peer.out.c_str(), "%ld %d", &peerKb, &peerHits) != 2)
    return fail("the peer failed");
  if (peerHits != stored.hits) std::printf("  (hit counts differ: %d against FTS5's %d)\n", stored.hits, peerHits);

  kivo::bench::printHeader("Anonymous memory grown by one search in each of 20 libraries (kivovexa / FTS5)");
  std::printf("  %s: %d hits a library\n", word.c_str(), expected);
  kivo::bench::printRow("stored indexes (mapped)", stored.anonKb / 1024.0, peerKb / 1024.0, "MB");
  kivo::bench::printRow("deflated indexes (inflated, kept within 64 MiB)", deflated.anonKb / 1024.0, peerKb / 1024.0,
                        "MB");
  std::printf("  kivovexa idle before the searches: %.1f MB anonymous; file pages mapped by the stored searches: "
              "%.1f MB\n",
              stored.idleAnonKb / 1024.0, stored.fileKb / 1024.0);
  std::printf("%s\n", kivo::bench::whenText().c_str());
  return 0;
}
