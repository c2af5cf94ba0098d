// Full-text search beside SQLite FTS5, in one run on one generated corpus:
// the index build (kivomkvxix over the library archive against the sqlite3
// shell filling an FTS5 table from the same text: wall time and peak
// memory), then VXSRCH and VXSRCHSGS through the real daemon against FTS5
// queries on the same words, for about 1, 100 and 3,000 hits; then result
// pages through kivoweb: a phrase of common words beside their AND, and the
// page of a word in every page beside that of a word in 100 pages. Times are
// medians of repeated calls.
// Run: build/bench/vxix_bench [--bin=DIR] [--ports=FIRST] [pages]
// (programs and ports: bench/support/setup.h)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/vez/vezprotocol.h"
#include "bench/support/corpus.h"
#include "bench/support/daemonsession.h"
#include "bench/support/setup.h"
#include "bench/support/system.h"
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
    sqlite3_prepare_v2(db_, "SELECT count(*) FROM docs WHERE docs MATCH ?1", -1, &count_, nullptr);
    sqlite3_prepare_v2(db_, "SELECT name FROM docs WHERE docs MATCH ?1 LIMIT 500", -1, &firstNames_, nullptr);
  }
  ~Fts5() {
    sqlite3_finalize(firstNames_);
    sqlite3_finalize(count_);
    sqlite3_finalize(search_);
    sqlite3_finalize(suggest_);
    sqlite3_close(db_);
  }
  bool ok() const { return search_ && suggest_ && count_ && firstNames_; }
  // The names of the pages a MATCH expression finds, as its rows come.
  std::vector<std::string> match(const std::string& expression) {
    sqlite3_bind_text(search_, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::string> names;
    while (sqlite3_step(search_) == SQLITE_ROW)
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(search_, 0)));
    sqlite3_reset(search_);
    return names;
  }
  // What a result page shows of a word: the count of its pages and the
  // names of the first 500.
  int page(const std::string& word) {
    const std::string quoted = "\"" + kivo::lowered(word) + "\"";
    const int all = count(quoted);
    sqlite3_bind_text(firstNames_, 1, quoted.c_str(), -1, SQLITE_TRANSIENT);
    int rows = 0;
    while (sqlite3_step(firstNames_) == SQLITE_ROW) rows += sqlite3_column_bytes(firstNames_, 0) > 0 ? 1 : 0;
    sqlite3_reset(firstNames_);
    return rows ? all : 0;
  }
  int count(const std::string& expression) {
    sqlite3_bind_text(count_, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
    int n = sqlite3_step(count_) == SQLITE_ROW ? sqlite3_column_int(count_, 0) : -1;
    sqlite3_reset(count_);
    return n;
  }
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
    const std::string low = kivo::lowered(prefix);
    std::string high = low;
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
  sqlite3_stmt* count_ = nullptr;
  sqlite3_stmt* firstNames_ = nullptr;
};

// The names of the pages in a kivoweb result page, each once, sorted.
std::set<std::string> pagesListed(const std::string& page) {
  std::set<std::string> names;
  for (size_t at = page.find("FN=p"); at != std::string::npos; at = page.find("FN=p", at + 1)) {
    const size_t end = page.find(".html", at);
    if (end != std::string::npos && end - at < 16) names.insert(page.substr(at + 3, end + 5 - at - 3));
  }
  return names;
}

// A two-word phrase of common words: the pair stands side by side in about
// `phrasePages` pages, while both words are in about `andPages`.
struct Phrase {
  std::string first, second;
  int pages = 0, both = 0;
};
Phrase commonPhrase(const kivo::bench::Corpus& corpus, int phrasePages, int andPages) {
  std::unordered_map<std::string, std::vector<int>> wordPages;
  std::unordered_map<std::string, int> pairPages;
  for (size_t p = 0; p < corpus.pages().size(); ++p) {
    const kivo::bench::Page& page = corpus.pages()[p];
    std::vector<std::string> words;
    std::string w;
    for (char c : page.title + " " + page.text + " ") {
      if (kivo::isAsciiAlnum(c)) {
        w += kivo::latin1Lower(c);
      } else if (!w.empty()) {
        words.push_back(w);
        w.clear();
      }
    }
    std::unordered_set<std::string> seen;
    for (size_t i = 0; i < words.size(); ++i) {
      if (seen.insert(words[i]).second) wordPages[words[i]].push_back(static_cast<int>(p));
      if (i + 1 < words.size() && seen.insert(words[i] + " " + words[i + 1]).second) ++pairPages[words[i] + " " + words[i + 1]];
    }
  }
  Phrase best;
  long bestDistance = -1;
  for (const auto& [pair, pages] : pairPages) {
    if (std::abs(pages - phrasePages) > phrasePages / 5) continue;
    const size_t blank = pair.find(' ');
    const std::vector<int>& a = wordPages[pair.substr(0, blank)];
    const std::vector<int>& b = wordPages[pair.substr(blank + 1)];
    if (pair.substr(0, blank) == pair.substr(blank + 1)) continue;
    std::vector<int> both;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    const long distance = std::labs(static_cast<long>(both.size()) - andPages) * 10 + std::abs(pages - phrasePages);
    if (bestDistance < 0 || distance < bestDistance || (distance == bestDistance && pair < best.first + " " + best.second)) {
      bestDistance = distance;
      best = {pair.substr(0, blank), pair.substr(blank + 1), pages, static_cast<int>(both.size())};
    }
  }
  return best;
}

int fail(const char* what) {
  std::fprintf(stderr, "vxix_bench: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  kivo::bench::takeSetupOptions(argc, argv);
  const int pages = argc > 1 ? std::atoi(argv[1]) : 10000;
  std::printf("%s\n", kivo::bench::setupText().c_str());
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
  kivo::bench::RunCost ours = kivo::bench::runMeasured(kivo::bench::program("kivomkvxix"), {archive}, root);
  kivo::bench::RunCost peer = kivo::bench::runMeasured("sqlite3", {"fts.db"}, root, root + "/build.sql");
  if (ours.code != 0) return fail("kivomkvxix failed");
  if (peer.code != 0) return fail("sqlite3 failed");
  kivo::bench::printHeader("Index build (kivomkvxix / sqlite3 FTS5)");
  printRow("build time", ours.seconds * 1000, peer.seconds * 1000, "ms");
  printRow("build peak memory", ours.maxRssKb / 1024.0, peer.maxRssKb / 1024.0, "MB");

  Fts5 fts(root + "/fts.db");
  if (!fts.ok()) return fail("cannot open the FTS5 database");

  // The daemon on the indexed library, kivoserv and kivoweb in front.
  kivo::bench::System system(root + "/tmp", root);
  if (const std::string failed = system.start(root + "/libs"); !failed.empty()) return fail(failed.c_str());
  DaemonSession session(system.ports.daemon);

  const std::string index = kivo::test::unzipMember(archive, "fulltext.vxx");
  std::unique_ptr<kivo::daemon::Vxix> reader = kivo::daemon::Vxix::NewVxix(index.data(), index.size(), "fulltext.vxx");
  if (!reader) return fail("cannot read fulltext.vxx");
  printRow("fulltext.vxx / the FTS5 database", index.size() / 1e6,
           static_cast<double>(kivo::test::readFile(root + "/fts.db").size()) / 1e6, "MB");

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

  kivo::bench::printHeader("Prefix search, all hits and with a maximum of 25 (median ms)");
  // The same prefixes at every corpus size: of product codes, which begin
  // a thousand words, and of made-up terms.
  for (const std::string prefix : {"KVX0", "KATO"}) {
    const std::string all = "VXSRCH " + prefix + "* bench.kvo fulltext.vxx";
    const std::string capped = all + " 25";
    const std::string match = kivo::lowered(prefix) + "*";
    session.command(all, "300 ");
    const int ourHits = session.command(all, "300 ");
    const int peerHits = static_cast<int>(fts.match(match).size());
    double ourMs = medianMs(50, [&] { session.command(all, "300 "); });
    double peerMs = medianMs(50, [&] { fts.match(match); });
    char label[96];
    std::snprintf(label, sizeof label, "%s* all hits: %d / %d", prefix.c_str(), ourHits, peerHits);
    printRow(label, ourMs, peerMs, "ms");
    std::printf("  %-42s %9.3f us\n", "per hit, ours", ourHits ? ourMs * 1000 / ourHits : 0.0);
    const std::string pattern = prefix + "*";
    const double aloneMs = medianMs(50, [&] { reader->evaluate(pattern.c_str(), 0); });
    printRow("  the index reader alone, in process", aloneMs, peerMs, "ms");
    std::printf("  %-42s %9.3f us\n", "per hit, the index reader alone", ourHits ? aloneMs * 1000 / ourHits : 0.0);
    ourMs = medianMs(50, [&] { session.command(capped, "348 "); });
    peerMs = medianMs(50, [&] { fts.count(match); });
    printRow(prefix + "* maximum 25 / FTS5 count(*)", ourMs, peerMs, "ms");
    if (ourHits != peerHits) std::printf("  (hit counts differ)\n");
  }

  kivo::bench::printHeader("Count past a maximum of 25 / FTS5 count(*) (median ms)");
  for (int target : {1000, 3400}) {
    const auto [word, expected] = corpus.wordWithHits(target);
    const std::string command = "VXSRCH " + word + " bench.kvo fulltext.vxx 25";
    const std::string match = "\"" + kivo::lowered(word) + "\"";
    const int peerCount = fts.count(match);
    double ourMs = medianMs(100, [&] { session.command(command, "348 "); });
    double peerMs = medianMs(100, [&] { fts.count(match); });
    char label[96];
    std::snprintf(label, sizeof label, "%s: %d / %d hits", word.c_str(), expected, peerCount);
    printRow(label, ourMs, peerMs, "ms");
    printRow("  the index reader alone, in process", medianMs(100, [&] { reader->evaluate(word.c_str(), 25); }),
             peerMs, "ms");
  }

  // The shapes a search form or any web page sends, beside FTS5 asked the
  // same: ordinary ones, which the bounds on a search's cost must leave as
  // fast as they were (run with --bin of the build before and after), and a
  // word asked the most times a search may hold, which is walked once.
  kivo::bench::printHeader("Search shapes through the daemon / FTS5 MATCH (median ms)");
  {
    const std::string rare = corpus.wordWithHits(100).first, common = corpus.wordWithHits(3000).first;
    const std::string other = corpus.wordWithHits(1000).first;
    auto fts5 = [](const std::string& w) { return kivo::lowered(w); };
    auto times = [](const std::string& w, const char* join, int n) {
      std::string out;
      for (int i = 0; i < n; ++i) out += (i ? join : "") + w;
      return out;
    };
    const struct {
      std::string label, ours, peer;
    } shapes[] = {
        {"two words, AND", rare + " " + common, fts5(rare) + " AND " + fts5(common)},
        {"three words, OR", rare + " | " + other + " | " + common,
         fts5(rare) + " OR " + fts5(other) + " OR " + fts5(common)},
        {"a prefix AND a word", "KVX0* " + common, "kvx0* AND " + fts5(common)},
        {"NOT a word", common + " !" + rare, fts5(common) + " NOT " + fts5(rare)},
        {"a word 128 times", times(common, " ", 128), times(fts5(common), " AND ", 128)},
        {"a prefix 128 times", times("KVX0*", " ", 128), times("kvx0*", " AND ", 128)},
    };
    for (const auto& shape : shapes) {
      const std::string command = "VXSRCH \"" + shape.ours + "\" bench.kvo fulltext.vxx";
      const int ourHits = session.command(command, "300 ");
      const int peerHits = static_cast<int>(fts.match(shape.peer).size());
      const double ourMs = medianMs(30, [&] { session.command(command, "300 "); });
      const double peerMs = medianMs(30, [&] { fts.match(shape.peer); });
      char label[96];
      std::snprintf(label, sizeof label, "%s: %d / %d hits", shape.label.c_str(), ourHits, peerHits);
      printRow(label, ourMs, peerMs, "ms");
    }
    // Patterns unlike as texts that each match every word: refused once
    // their walks pass the budget (FTS5 has no such pattern).
    const std::string everyWord = "VXSRCH \"?* ??* ???* ????* *? *?? *??? *???? ?*? ??*? *?*? ?????* *????? ??*??\" "
                                  "bench.kvo fulltext.vxx";
    const double refusedMs = medianMs(5, [&] { session.command(everyWord, "300 "); });
    std::printf("  %-42s %9.2f ms (refused: %s)\n", "14 patterns matching every word", refusedMs,
                session.lastLine().c_str());
  }

  // A phrase of common words through kivoweb beside the same words' AND,
  // and its hits beside FTS5's phrase matches.
  const Phrase phrase = commonPhrase(corpus, pages * 13 / 1000, pages / 4);
  const kivo::bench::System& front = system;
  if (phrase.first.empty()) return fail("no phrase");
  const std::string words = phrase.first + "+" + phrase.second;
  auto searchPage = [&](const std::string& pattern, const char* context = "0") {
    return "/kivoserv?AC=SEARCH&ST=FULLTEXT&DB=bench.kvo&PA=" + pattern + "&SP=" + context + "&MT=1&OD=0&BA=TITLE";
  };
  const std::string phraseTarget = searchPage("%22" + words + "%22"), andTarget = searchPage(words);
  const std::set<std::string> listed = pagesListed(front.get(phraseTarget));
  const std::vector<std::string> peerNames = fts.match("\"" + phrase.first + " " + phrase.second + "\"");
  const std::set<std::string> peerPages(peerNames.begin(), peerNames.end());
  kivo::bench::printHeader("Phrase search (median ms)");
  std::printf("  \"%s %s\": side by side in %d pages, both words in %d\n", phrase.first.c_str(), phrase.second.c_str(),
              phrase.pages, phrase.both);
  if (peerPages.size() > 500)
    std::printf("  FTS5 matches %zu pages: more than a result page's 500, which gives the count\n", peerPages.size());
  else
    std::printf("  kivoweb lists %zu pages, FTS5 matches %zu: %s\n", listed.size(), peerPages.size(),
                listed == peerPages ? "the same pages" : "THE PAGES DIFFER");
  // The pages in turn, and the searches in turn: each pair's sides see the
  // same load.
  const std::string contextTarget = searchPage("%22" + words + "%22", "1");
  const std::vector<double> pageMs =
      kivo::bench::medianMsInTurn(60, {[&] { front.get(phraseTarget); }, [&] { front.get(andTarget); },
                                       [&] { front.get(contextTarget); }});
  printRow("through kivoweb: phrase / the words' AND", pageMs[0], pageMs[1], "ms");
  printRow("  with context lines (a fetch per hit) / AND", pageMs[2], pageMs[1], "ms");
  const std::string vxPhrase = "VXSRCH \"\\\"" + phrase.first + " " + phrase.second + "\\\"\" bench.kvo fulltext.vxx";
  const std::string peerPhrase = "\"" + phrase.first + " " + phrase.second + "\"";
  const int ourPhraseHits = session.command(vxPhrase, "300 ");
  const std::vector<double> searchMs = kivo::bench::medianMsInTurn(
      200, {[&] { session.command(vxPhrase, "300 "); }, [&] { fts.match(peerPhrase); }});
  const double ourMs = searchMs[0], peerMs = searchMs[1];
  char label[96];
  std::snprintf(label, sizeof label, "VXSRCH phrase / FTS5 phrase: %d / %zu hits", ourPhraseHits, peerPages.size());
  printRow(label, ourMs, peerMs, "ms");

  // The result page of a word in every page beside that of a word in 100:
  // each lists its title hits and counts its body hits, which the daemon
  // counts for it; the page should cost about the same. Beside them, FTS5
  // giving the same (the count and the first 500 names).
  const std::string everywhere = corpus.wordWithHits(pages).first, hundred = corpus.wordWithHits(100).first;
  const std::string wideTarget = searchPage(everywhere), narrowTarget = searchPage(hundred);
  const std::string widePage = front.get(wideTarget), narrowPage = front.get(narrowTarget);
  auto counted = [](const std::string& page) {
    const size_t at = page.find(" documents matching ");
    const size_t start = at == std::string::npos ? at : page.rfind("<b>", at);
    return start == std::string::npos ? std::string("no count") : page.substr(start + 3, page.find('<', start + 3) - start - 3);
  };
  kivo::bench::printHeader("Result page of a word in every page / in 100 pages (median ms)");
  std::printf("  %s: %s documents, %zu listed, %zu bytes; %s: %s documents, %zu listed, %zu bytes\n",
              everywhere.c_str(), counted(widePage).c_str(), pagesListed(widePage).size(), widePage.size(),
              hundred.c_str(), counted(narrowPage).c_str(), pagesListed(narrowPage).size(), narrowPage.size());
  const double loadBefore = std::atof(kivo::test::readFile("/proc/loadavg").c_str());
  const std::vector<pid_t> serving = system.pids();
  double cpu[2] = {0, 0};
  auto timedPage = [&](const std::string& target, double& used) {
    const double before = kivo::bench::System::cpuMs(serving);
    front.get(target);
    used += kivo::bench::System::cpuMs(serving) - before;
  };
  const int rounds = 60;
  const std::vector<double> wordMs = kivo::bench::medianMsInTurn(
      rounds, {[&] { timedPage(wideTarget, cpu[0]); }, [&] { timedPage(narrowTarget, cpu[1]); },
               [&] { fts.page(everywhere); }, [&] { fts.page(hundred); }});
  printRow("through kivoweb: " + everywhere + " / " + hundred, wordMs[0], wordMs[1], "ms");
  printRow("  processor time a page, the three servers", cpu[0] / rounds, cpu[1] / rounds, "ms");
  printRow("FTS5 count and 500 names: " + everywhere + " / " + hundred, wordMs[2], wordMs[3], "ms");
  std::printf("  target: the page of %s at most 4x the page of %s: %s (%.2fx)\n", everywhere.c_str(), hundred.c_str(),
              wordMs[0] <= 4 * wordMs[1] ? "met" : "MISSED", wordMs[1] > 0 ? wordMs[0] / wordMs[1] : 0.0);
  std::printf("  load average %.1f before the pages\n%s\n", loadBefore, kivo::bench::whenText().c_str());
  return 0;
}
