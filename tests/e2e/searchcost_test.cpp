// What a search or a library file may cost the daemon, end to end, with its
// processor time and memory watched: searches any web page can send
// through kivoweb and VXSRCH at the daemon's port on a generated library
// (one word asked many times is walked once, words that each walk the whole
// index past a budget are refused, a library named many times is searched
// once); library files whose members inflate far past any need; and a
// German word beside its ASCII spelling on a Latin-1 system.
#include "tests/e2e/processwatch.h"
#include "tests/e2e/sharedsystem.h"
#include "tools/zipwriter.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

constexpr int kPages = 800;

// Words of five to nine letters, the same on every run.
std::vector<std::string> vocabulary(size_t count) {
  std::vector<std::string> words;
  uint32_t seed = 17;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (size_t i = 0; i < count; ++i) {
    std::string w;
    for (size_t n = 5 + next() % 5; w.size() < n;) w += static_cast<char>('a' + next() % 26);
    words.push_back(w);
  }
  return words;
}

// Deflated zeros that inflate to `mebibytes` MiB from about a KiB each: one
// block of a MiB flushed to a byte boundary, repeated, and an empty last
// block.
std::string zeroBomb(size_t mebibytes, uint32_t& crc) {
  const std::string zeros(size_t{1} << 20, '\0');
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string block(deflateBound(&z, static_cast<uLong>(zeros.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = reinterpret_cast<Bytef*>(block.data());
  z.avail_out = static_cast<uInt>(block.size());
  deflate(&z, Z_FULL_FLUSH);
  block.resize(block.size() - z.avail_out);
  deflateEnd(&z);
  std::string out;
  crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  for (size_t i = 0; i < mebibytes; ++i) {
    out += block;
    crc = static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size())));
  }
  return out + std::string("\x03\x00", 2);
}

// A library of one page and a member that inflates to `mebibytes` MiB.
bool bombLibrary(const std::string& path, const std::string& member, size_t mebibytes) {
  tools::ZipWriter w;
  w.archiveComment = "Hostile [KVO 1]";
  w.add("index.html", "<html><body>pump</body></html>");
  tools::ZipEntry bomb;
  bomb.name = member;
  uint32_t crc = 0;
  bomb.deflated = zeroBomb(mebibytes, crc);
  bomb.crc = crc;
  bomb.size = static_cast<uint32_t>(mebibytes << 20);
  w.add(std::move(bomb));
  return w.write(path);
}

class SearchCostE2E : public SharedSystemTest<SearchCostE2E> {
 public:
  // The generated library costlib.kvo with its indexes, made here: its
  // index is written after the archive.
  static std::vector<std::string> prepare(RunningSystem& system) {
    const std::vector<std::string> words = vocabulary(20000);
    std::string manifest = "archive costlib.kvo\ncomment Search cost [1553-KVO 902 01/1]\ntitle Search cost\nfolder 1 Pages\n";
    uint32_t seed = 5;
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int i = 0; i < kPages; ++i) {
      std::string body;
      for (int n = 0; n < 25; ++n) body += words[(static_cast<size_t>(i) * 25 + static_cast<size_t>(n)) % words.size()] + " ";
      for (int n = 0; n < 200; ++n) body += words[next() % words.size()] + " ";
      if (i == 7) body += "Gr\xF6\xDF" "e ";
      if (i == 8) body += "grosse ";
      const std::string name = "p" + std::to_string(i) + ".html";
      writeFile(system.temp.file(name), "<html><head><title>Page " + std::to_string(i) +
                                             "</title></head><body><p>" + body + "</p></body></html>\n");
      manifest += "file " + name + " " + name + " | TITLE: \"Page " + std::to_string(i) + "\"\n";
    }
    const std::string list = system.temp.file("costlib.txt");
    writeFile(list, manifest);
    RunResult made = run(binPath("kivomklib"), {list, system.libraries.path()}, {}, 300s);
    if (made.code == 0) made = run(binPath("kivomkvxix"), {system.libraries.path() + "/costlib.kvo"}, {}, 300s);
    if (made.code != 0) prepared_ = "costlib.kvo: " + made.err;
    if (!bombLibrary(system.libraries.path() + "/bomb.kvo", "fulltext.vxx", 512)) prepared_ = "bomb.kvo not written";
    return {};
  }

 protected:
  void SetUp() override {
    SharedSystemTest::SetUp();
    ASSERT_EQ(prepared_, "");
  }

  // The reply lines of one command at the daemon's port, to its end line.
  static std::vector<std::string> ask(const std::string& command) {
    std::vector<std::string> lines;
    int fd = connectTcp(system_->daemonPort);
    if (fd < 0) return lines;
    if (recvLine(fd).rfind("200 VEZ", 0) == 0 && sendAll(fd, command + "\n")) {
      for (std::string line; !(line = recvLine(fd, std::chrono::seconds(120))).empty();) {
        lines.push_back(line);
        if (line[0] != '3') break;
      }
    }
    ::close(fd);
    return lines;
  }
  static std::vector<std::string> vxsrch(const std::string& pattern, const std::string& libraries = "costlib.kvo") {
    return ask("VXSRCH \"" + pattern + "\" \"" + libraries + "\" fulltext.vxx");
  }
  // The daemon's processor time taken by `work`.
  template <class Work>
  static double processorTime(Work&& work) {
    const double before = processorSeconds(system_->daemon.pid());
    work();
    return processorSeconds(system_->daemon.pid()) - before;
  }
  static std::string log() { return readFile(system_->temp.file("vexadaemon.log")); }

  static inline std::string prepared_;
};

size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::string repeated(const std::string& word, size_t n, const char* join) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i ? join : "") + word;
  return out;
}

// A word asked 128 times (the most a search may hold) answers as it does
// once, for about the processor time of once; patterns that each walk the
// whole index are refused once they pass the budget; at the port and
// through kivoweb.
TEST_F(SearchCostE2E, WordsAskedAgainAreWalkedOnceAndWalksPastTheBudgetRefused) {
  const std::string tooMany = "500 The search matches too many words; make it narrower.\n";
  for (const std::string word : {"?*", "s*"}) {
    SCOPED_TRACE(word);
    std::vector<std::string> once;
    const double single = processorTime([&] { once = vxsrch(word); });
    ASSERT_FALSE(once.empty());
    EXPECT_EQ(once.back(), "200-VXSRCH executed.\n");
    EXPECT_GT(once.size(), 100u);
    // (The AND's hit lines name the word each time: long lines to read.)
    for (const char* join : {" ", " | "}) {
      std::vector<std::string> many;
      const double all = processorTime([&] { many = vxsrch(repeated(word, 128, join)); });
      ASSERT_FALSE(many.empty()) << join;
      EXPECT_EQ(many.back(), "200-VXSRCH executed.\n") << join;
      if (std::string(join) != " | ") {
        EXPECT_EQ(many.size(), once.size()) << join;
      }
      // Walked 128 times, it took about 128 times the processor. (Under a
      // sanitizer the answer's long lines cost more than the walks; there
      // "?*" answered, where 128 walks of it pass the walk budget, shows it
      // was walked once.)
      if (kProcessorMeasurable) {
        EXPECT_LT(all, 4 * single + 0.5) << join << ": " << all << " s beside " << single << " s once";
      }
    }
  }
  // Patterns unlike as texts, each matching most words: a few are answered,
  // many are refused before they walk the index again and again.
  const std::vector<std::string> everyWord = {"?*", "??*", "???*", "????*", "*?", "*??", "*???", "*????",
                                              "?*?", "??*?", "*?*?", "?????*", "*?????", "??*??"};
  EXPECT_EQ(vxsrch("?* ??* *?").back(), "200-VXSRCH executed.\n");
  std::string all;
  for (const std::string& w : everyWord) all += w + " ";
  std::vector<std::string> refused;
  const double spent = processorTime([&] { refused = vxsrch(all); });
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(refused.back(), tooMany);
  EXPECT_LT(spent, 10.0);

  // Through kivoweb: the form refuses words of wildcards alone, the rest
  // answers as at the port.
  HttpReply page;
  const double web = processorTime([&] {
    page = system_->get("/kivoserv?AC=SEARCH&ST=FULLTEXT&DB=costlib.kvo&PA=" + repeated("%3F*", 128, "+"));
  });
  EXPECT_NE(page.body.find("may not contain only wildcard"), std::string::npos) << page.body.substr(0, 2000);
  EXPECT_LT(web, 1.0);
  // (kivoserv's passes add words of their own to the 128 a search may hold.)
  page = system_->get("/kivoserv?AC=SEARCH&ST=FULLTEXT&DB=costlib.kvo&MT=1&PA=" + repeated("a*", 100, "+"));
  EXPECT_NE(page.body.find("documents matching"), std::string::npos) << page.body.substr(0, 2000);
  EXPECT_EQ(page.body.find("too many words"), std::string::npos);
}

// A library named again and again in one list (by name, by its ID, as the
// collection search's list sends it) is searched once, and its hits come
// once.
TEST_F(SearchCostE2E, ALibraryNamedManyTimesIsSearchedOnce) {
  const std::vector<std::string> once = vxsrch("pump | a*");
  ASSERT_FALSE(once.empty());
  ASSERT_EQ(once.back(), "200-VXSRCH executed.\n");
  const struct {
    const char* shape;
    std::string libraries;
  } cases[] = {
      {"by name", repeated("costlib.kvo", 60, " ")},
      {"by a pattern and names", "costlib* " + repeated("costlib.kvo", 20, " ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const std::vector<std::string> many = vxsrch("pump | a*", c.libraries);
    EXPECT_EQ(many, once);
  }
}

// A library whose index inflates to 512 MiB of zeros from half a MiB: the
// search of it is answered without the index, the daemon's memory stays
// far below, the refusal is logged once over many searches, and the daemon
// serves on.
TEST_F(SearchCostE2E, AnIndexInflatingPastTheBudgetIsRefusedOnce) {
  constexpr long kBoundKb = 160L * 1024;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> reply;
    const long port = peakGrowthKb(system_->daemon, [&] { reply = vxsrch("pump", "bomb.kvo"); });
    ASSERT_TRUE(system_->daemon.running()) << "the daemon was killed past its memory limit";
    EXPECT_LT(port, kBoundKb);
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply.back(), "200-VXSRCH executed.\n");
    HttpReply page;
    const long web = peakGrowthKb(system_->daemon, [&] {
      page = system_->get("/kivoserv?AC=SEARCH&ST=FULLTEXT&DB=bomb.kvo&PA=pump");
    });
    ASSERT_TRUE(system_->daemon.running()) << "the daemon was killed past its memory limit";
    EXPECT_LT(web, kBoundKb);
    EXPECT_NE(page.statusLine.find("200"), std::string::npos) << page.statusLine;
  }
  EXPECT_EQ(countOf(log(), "fulltext.vxx of " + system_->libraries.path() + "/bomb.kvo inflates to 536870912 bytes"),
            1u)
      << log().substr(0, 4000);
  EXPECT_EQ(vxsrch("pump").back(), "200-VXSRCH executed.\n");
}

// A folder list that inflates to 256 MiB, merely lying in the library
// folder: the refresh that meets it refuses it before it takes the memory,
// and the library serves without it.
TEST_F(SearchCostE2E, AFolderListInflatingPastItsBoundIsRefused) {
  const std::string path = system_->libraries.path() + "/folders.kvo";
  ASSERT_TRUE(bombLibrary(path, "folderindex.txt", 256));
  const std::string refused = "folderindex.txt of " + path + " inflates to 268435456 bytes";
  const long grown = peakGrowthKb(system_->daemon, [&] {
    ASSERT_TRUE(system_->daemon.signal(SIGUSR1));
    EXPECT_TRUE(waitUntil([&] { return countOf(log(), refused) > 0; }, kWaitLimit, 20ms)) << log().substr(0, 4000);
  });
  ASSERT_TRUE(system_->daemon.running()) << "the daemon was killed past its memory limit";
  EXPECT_LT(grown, 64L * 1024);
  EXPECT_TRUE(waitUntil([&] { return ask("LIST folders.kvo").size() > 1; }, kWaitLimit, 20ms));
}

// "größe" as a Latin-1 page sends it, beside its ASCII spelling: on a system
// not set to EUC-JP its two letters are no Japanese character, and the
// search finds the page that holds it, alone, with others, and with
// prefixes that match many words.
TEST_F(SearchCostE2E, AGermanWordIsSearchedLikeItsAsciiSpelling) {
  const struct {
    const char* pattern;
    const char* page;
  } cases[] = {
      {"gr%F6%DFe", "FN=p7.html"},
      {"grosse", "FN=p8.html"},
      {"gr%F6%DFe+a*", "FN=p7.html"},
      {"grosse+a*", "FN=p8.html"},
      {"gr%F6%DFe+%7C+s*+%7C+p*+%7C+c*", "FN=p7.html"},
      {"grosse+%7C+s*+%7C+p*+%7C+c*", "FN=p8.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    HttpReply page = system_->get(std::string("/kivoserv?AC=SEARCH&ST=FULLTEXT&DB=costlib.kvo&MT=1&PA=") + c.pattern);
    EXPECT_NE(page.body.find(" matching "), std::string::npos) << page.body.substr(0, 2000);
    EXPECT_EQ(page.body.find("No documents"), std::string::npos);
    EXPECT_EQ(page.body.find("too many words"), std::string::npos);
  }
  for (const auto& c : {cases[0], cases[1], cases[2], cases[3]}) {
    HttpReply page = system_->get(std::string("/kivoserv?AC=SEARCH&ST=FULLTEXT&DB=costlib.kvo&MT=1&PA=") + c.pattern);
    EXPECT_NE(page.body.find(c.page), std::string::npos) << c.pattern << "\n" << page.body.substr(0, 2000);
  }
}

}  // namespace
}  // namespace kivo::test
