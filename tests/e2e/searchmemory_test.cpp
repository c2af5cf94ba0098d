// What a full-text search may cost the daemon: searches of many one-letter
// prefixes, in every shape, sent through kivoweb as any web page could and
// at the daemon's port, each answered while the daemon's memory stays
// within a bound (a watch kills it past a hard limit, so that a search that
// grows cannot take the machine); one past the bounds is answered with its
// message.
#include "docserver/search/searchfunctions.h"
#include "tests/e2e/processwatch.h"
#include "tests/e2e/sharedsystem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace kivo::test {
namespace {

std::string formValue(const std::string& text) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '*') out += static_cast<char>(c);
    else out += std::string("%") + hex[c >> 4] + hex[c & 15];
  }
  return out;
}

std::string prefixes(int n, const std::string& join) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? join : "") + std::string(1, static_cast<char>('a' + i % 26)) + "*";
  return out;
}

std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + std::string(1, static_cast<char>('a' + i % 26));
  return out;
}

class SearchMemoryE2E : public SharedSystemTest<SearchMemoryE2E> {
 public:
  static std::vector<std::string> prepare(RunningSystem&) { return {}; }

 protected:
  // The reply lines of one VXSRCH at the daemon's port, to its end line.
  static std::vector<std::string> vxsrch(const std::string& pattern) {
    std::vector<std::string> lines;
    int fd = connectTcp(system_->daemonPort);
    if (fd < 0) return lines;
    if (recvLine(fd).rfind("200 VEZ", 0) == 0 &&
        sendAll(fd, "VXSRCH \"" + pattern + "\" opsmanual.kvo fulltext.vxx\n")) {
      for (std::string line; !(line = recvLine(fd, std::chrono::seconds(120))).empty();) {
        lines.push_back(line);
        if (line[0] != '3') break;
      }
    }
    ::close(fd);
    return lines;
  }

  // Sanitizer builds keep freed memory for a while: a bound with room for
  // that, far below what the combinations of the prefixes would take.
  static constexpr long kBoundKb = 400L * 1024;
};

TEST_F(SearchMemoryE2E, ManyPrefixesInEveryShapeAtThePortAndThroughTheForms) {
  const std::string tooMany = "The search matches too many words; make it narrower.";
  struct Case {
    const char* shape;
    std::string pattern;
    bool answered;  // else refused with the message
    bool form = true;  // also through the search form (which refuses a text too long once prepared)
    const char* formRefusal = nullptr;  // the form's refusal, when not the daemon's
  } cases[] = {
      {"AND", prefixes(26, " "), true},
      {"AND with &", prefixes(26, " & "), true},
      {"OR", prefixes(26, " | "), true},
      {"AND NOT", prefixes(20, " ") + " !x* !y*", true},
      {"NOT of a group", "p* !(" + prefixes(16, " ") + ")", true},
      {"groups", "(" + prefixes(8, " | ") + ") (" + prefixes(8, " ") + ") " + prefixes(10, " "), true},
      {"phrase and prefixes", "\"the pump\" " + prefixes(20, " "), true},
      {"two-letter prefixes", "pu* se* st* re* co* pr* ch* in* de* ma* op* sy*", true},
      {"many words", words(200), false, false},
      // Short enough for the search form once it has its wildcards, which
      // refuses more words than the daemon takes before it asks.
      {"many prefixes", prefixes(150, "&"), false, true, kSearchTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    std::vector<std::string> reply;
    const long port = peakGrowthKb(system_->daemon, [&] { reply = vxsrch(c.pattern); });
    ASSERT_TRUE(system_->daemon.running()) << "the daemon was killed past its memory limit";
    EXPECT_LT(port, kBoundKb);
    ASSERT_FALSE(reply.empty());
    if (c.answered) EXPECT_EQ(reply.back(), "200-VXSRCH executed.\n");
    else EXPECT_EQ(reply.back(), "500 " + tooMany + "\n");

    if (!c.form) continue;
    HttpReply page;
    const std::string query = "/kivoserv?AC=SEARCH&ST=FULLTEXT&DB=opsmanual.kvo&PA=" + formValue(c.pattern);
    const long web = peakGrowthKb(system_->daemon, [&] { page = system_->get(query); });
    ASSERT_TRUE(system_->daemon.running()) << "the daemon was killed past its memory limit";
    EXPECT_LT(web, kBoundKb);
    EXPECT_NE(page.statusLine.find("200"), std::string::npos) << page.statusLine;
    if (c.answered) {
      EXPECT_TRUE(page.body.find("Search Results") != std::string::npos ||
                  page.body.find("No documents matching") != std::string::npos)
          << page.body.substr(0, 2000);
      EXPECT_EQ(page.body.find(tooMany), std::string::npos);
    } else {
      EXPECT_NE(page.body.find(c.formRefusal ? c.formRefusal : tooMany), std::string::npos)
          << page.body.substr(page.body.size() > 3000 ? page.body.size() - 3000 : 0);
    }
  }
  // The daemon serves on as before.
  const HttpReply after = system_->get("/kivoserv?AC=SEARCH&DB=opsmanual.kvo&ST=FULLTEXT&PA=pump");
  EXPECT_NE(after.body.find("FN=3_1543-KVO11001Uen.A.html"), std::string::npos);
}

}  // namespace
}  // namespace kivo::test
