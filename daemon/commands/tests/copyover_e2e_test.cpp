// A library archive copied over in place (as cp does: cut to nothing, then
// written) while sessions search it by name, by ID and by node through the
// real kivovexa, whose kept index maps the old file: the daemon lives, and
// every reply is either the whole answer of one version of the library or
// "being updated" (577), never a crash, a mix or a silent empty answer; and
// one reply has one end line.
#include "daemon/search/vxix.h"
#include "daemon/search/vxixwriter.h"
#include "daemon/tests/realdaemon.h"
#include "tools/zipwriter.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <unistd.h>

namespace kivo::test {
namespace {

// One version of the library: its pages holding PUMP are named after its
// letter, and its own word PUMP<letter> tells its suggestions apart.
struct Version {
  char letter;
  int pumpPages;
  int fillers;  // other words, which give the index its size
  std::string bytes;
  std::set<std::string> pages() const {
    std::set<std::string> names;
    for (int p = 0; p < pumpPages; ++p) names.insert(std::string(1, letter) + std::to_string(p) + ".html");
    return names;
  }
  std::string suggestions() const { return std::string("PUMP,PUMP") + static_cast<char>(letter - 32); }
};

std::string buildLibrary(const Version& v, const std::string& comment) {
  daemon::VxixWriter index(daemon::kVxixFulltext, 2);
  tools::ZipWriter zip;
  zip.archiveComment = comment;
  for (const std::string& page : v.pages()) {
    index.addDocument(page, 4, 0);
    zip.add(page, "<p>pump</p>");
  }
  index.addDocument("fill.html", 4, 0);
  zip.add("fill.html", "<p>fill</p>");
  for (uint32_t d = 0; d < static_cast<uint32_t>(v.pumpPages); ++d) index.addWord("PUMP", d);
  index.addWord(std::string("PUMP") + static_cast<char>(v.letter - 32), 0);
  char word[32];
  for (int f = 0; f < v.fillers; ++f) {
    std::snprintf(word, sizeof word, "FILLER%06d", f);
    index.addWord(word, static_cast<uint32_t>(v.pumpPages));
  }
  zip.add("fulltext.vxx", index.build(), 0);  // stored: mapped by the daemon
  return zip.build().bytes;
}

// In place, as cp writes: the same file cut to nothing, then written in pieces.
bool copyOver(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size(); at += 65536) {
    size_t n = std::min<size_t>(65536, bytes.size() - at);
    ok = ::write(fd, bytes.data() + at, n) == static_cast<ssize_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

class CopyOver : public RealDaemon {
 protected:
  // No hits and no 577: the library is not in the registry. A refresh that
  // met the file cut to nothing or half written leaves it out until the file
  // is whole again (named while the file still changes, it is "being
  // updated"; a search by node says so too, never answering without it).
  static constexpr const char* kAbsent = "absent";

  // The reply lines of a VX command, up to its end line: "200-", or a line
  // of code 400 or above. Then nothing more may follow: a line of the same
  // reply read before the next command's would be out of step.
  static std::vector<std::string> ask(int fd, const std::string& command) {
    std::vector<std::string> lines;
    if (!sendAll(fd, command + "\n")) return lines;
    for (std::string line; !(line = recvLine(fd)).empty();) {
      lines.push_back(line);
      if (line.rfind("200-", 0) == 0 || (line[0] != '2' && line[0] != '3')) break;
    }
    if (!lines.empty() && !recvLine(fd, std::chrono::milliseconds(1)).empty()) lines.push_back("(more after the end)");
    return lines;
  }

  // Hit pages of one library in a VXSRCH reply, and its ID from them.
  static std::set<std::string> hitsOf(const std::vector<std::string>& reply, const std::string& library,
                                      std::string* id = nullptr) {
    static const std::regex hit("^300 \"([^\"]+)\" (\\d+) \"([^\"]+)\"");
    std::set<std::string> pages;
    std::smatch m;
    for (const std::string& line : reply)
      if (std::regex_search(line, m, hit) && m[1] == library) {
        pages.insert(m[3]);
        if (id) *id = m[2];
      }
    return pages;
  }

  static bool has(const std::vector<std::string>& reply, const std::string& start) {
    for (const std::string& line : reply)
      if (line.rfind(start, 0) == 0) return true;
    return false;
  }

  // What is wrong with a reply; empty when it is the whole answer of one
  // version, or "being updated".
  std::string fault(const std::string& command, const std::vector<std::string>& reply, bool suggesting,
                    bool byNode, bool mayBeStale) const {
    const std::string text = command + " -> " + ::testing::PrintToString(reply);
    const bool busy = has(reply, "577 Library \"docset.kvo\" is being updated.");
    if (reply.empty()) return "no end line: " + text;
    if (has(reply, "(more after the end)")) return "lines after the end line: " + text;
    // A 577 line is the reply's end, in place of the "200-" line.
    if (reply.back().rfind("200-", 0) != 0 && !(busy && reply.back().rfind("577 ", 0) == 0) &&
        !(mayBeStale && reply.back().rfind("511 Invalid ID", 0) == 0))
      return "no end line: " + text;
    if (has(reply, "577 ") && !busy) return "577 of another library: " + text;
    if (suggesting) {
      if (reply.size() == 2 && !busy) return kAbsent;
      for (const Version& v : versions)
        if (reply.size() == 3 && reply[1] == "300 \"docset.kvo\" \"" + v.suggestions() + "\" \n") return "";
      return busy && reply.size() == 2 ? "" : "suggestions of no version: " + text;
    }
    const std::set<std::string> pages = hitsOf(reply, "docset.kvo");
    if (pages.empty()) {
      if (byNode && !busy) return "the node answered without the library: " + text;
      // A stale ID (the library was read afresh under another) is told so.
      if (!busy && !(mayBeStale && has(reply, "511 Invalid ID"))) return kAbsent;
    } else {
      bool whole = false;
      for (const Version& v : versions) whole = whole || pages == v.pages();
      if (!whole || busy) return "hits of no version: " + text;
    }
    if (byNode && !busy && hitsOf(reply, "other.kvo") != std::set<std::string>{"o0.html"})
      return "the node's other library missing: " + text;
    return "";
  }

  std::vector<Version> versions = {{'a', 8, 20000, {}}, {'b', 3, 4000, {}}, {'c', 5, 20000, {}}, {'d', 10, 50000, {}}};
};

TEST_F(CopyOver, SearchersByNameIdAndNodeWhileTheLibraryIsCopiedOver) {
  const std::string comment = "Alpha docset [KVO 1]";
  for (Version& v : versions) v.bytes = buildLibrary(v, comment);
  // c the same length as a: its comment padded to a's size.
  const size_t shortBy = versions[0].bytes.size() - versions[2].bytes.size();
  ASSERT_LT(shortBy, 900u);
  versions[2].bytes = buildLibrary(versions[2], comment + std::string(shortBy, '.'));
  ASSERT_EQ(versions[2].bytes.size(), versions[0].bytes.size());
  ASSERT_LT(versions[1].bytes.size(), versions[0].bytes.size());
  ASSERT_GT(versions[3].bytes.size(), versions[0].bytes.size());

  const std::string path = libs + "/docset.kvo";
  ASSERT_TRUE(tools::ZipWriter::writeBytes(path, versions[0].bytes));
  Version other{'o', 1, 10, {}};
  ASSERT_TRUE(tools::ZipWriter::writeBytes(libs + "/other.kvo", buildLibrary(other, "Beta other [KVO 2]")));
  writeConfText("");
  start({"-d", "-c", conf()});
  ASSERT_TRUE(waitForFile(pidFile(), kWaitLimit)) << log();

  int main = connectTcp(port);
  ASSERT_GE(main, 0);
  ASSERT_EQ(recvLine(main).rfind("200 VEZ", 0), 0u);
  // Serves `v`, read afresh after its copy.
  auto serves = [&](const Version& v) {
    return waitUntil([&] { return hitsOf(ask(main, "VXSRCH pump docset.kvo fulltext.vxx"), "docset.kvo") == v.pages(); },
                     kWaitLimit);
  };
  ASSERT_TRUE(serves(versions[0])) << log();

  std::atomic<bool> stop{false};
  std::mutex faultsMutex;
  std::vector<std::string> faults;
  std::atomic<int> replies{0}, busy{0}, absent{0};
  enum Kind { kByName, kWildcard, kById, kByNode, kSuggest };
  std::vector<std::thread> searchers;
  for (Kind kind : {kByName, kWildcard, kById, kByNode, kSuggest, kByName, kById, kByNode}) {
    searchers.emplace_back([&, kind] {
      int fd = connectTcp(port);
      if (fd < 0 || recvLine(fd).rfind("200 VEZ", 0) != 0) {
        std::lock_guard<std::mutex> lock(faultsMutex);
        faults.push_back("no session");
        return;
      }
      std::string id;
      while (!stop) {
        if (id.empty()) {  // from a hit line; none while the library is being updated
          hitsOf(ask(fd, "VXSRCH pump docset.kvo fulltext.vxx"), "docset.kvo", &id);
          continue;
        }
        std::string command;
        switch (kind) {
          case kByName: command = "VXSRCH pump docset.kvo fulltext.vxx"; break;
          case kWildcard: command = "VXSRCH pum* docset.kvo fulltext.vxx"; break;
          case kById: command = "VXSRCH pump " + id + " fulltext.vxx"; break;
          case kByNode: command = "VXSRCH pump 0 fulltext.vxx"; break;
          case kSuggest: command = "VXSRCHSGS pump docset.kvo fulltext.vxx 10"; break;
        }
        std::vector<std::string> reply = ask(fd, command);
        std::string wrong = fault(command, reply, kind == kSuggest, kind == kByNode, kind == kById);
        ++replies;
        if (has(reply, "577 ")) ++busy;
        if (kind == kById && has(reply, "511 Invalid ID")) id.clear();
        if (wrong == kAbsent) {
          ++absent;
        } else if (!wrong.empty()) {
          std::lock_guard<std::mutex> lock(faultsMutex);
          faults.push_back(wrong);
          if (reply.empty()) break;  // the session is gone
        }
      }
      ::close(fd);
    });
  }

  // Shorter, the same length, longer, and back: each copy served after it.
  for (int round = 0; round < 3; ++round) {
    for (int v : {1, 2, 3, 0}) {
      ASSERT_TRUE(copyOver(path, versions[v].bytes));
      EXPECT_TRUE(serves(versions[v])) << "version " << versions[v].letter << "\n" << log();
      ASSERT_TRUE(daemon.running()) << log();
    }
  }
  stop = true;
  for (std::thread& t : searchers) t.join();
  ::close(main);
  ASSERT_TRUE(daemon.running()) << log();
  EXPECT_TRUE(faults.empty()) << faults.size() << " wrong replies, the first: " << faults.front();
  EXPECT_GT(replies.load(), 100);
  if (absent > 0) {
    EXPECT_NE(log().find("Failed to refresh \"" + path + "\""), std::string::npos) << absent.load();
  }
  std::printf("%d replies: %d of them 577, %d without the library\n", replies.load(), busy.load(), absent.load());
}

}  // namespace
}  // namespace kivo::test
