// The one reply file under load from two sides: a local client sends request
// blocks straight to kivoserv while the browser side fetches a large member
// and pages through kivoweb. Every reply must be whole and the asker's own.
#include "tests/e2e/sharedsystem.h"
#include "tests/support/pageclient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <unistd.h>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

constexpr int kPages = 4;
constexpr size_t kLargeSize = 20u << 20;

std::string pageMark(int n) { return "RACEPAGEMARK" + std::to_string(n) + "X"; }
const char* kHammerMark = "HAMMERPAGEMARK";

// A page that names its mark, with enough text to take a few writes.
std::string pageText(const std::string& mark) {
  std::string page = "<html><head><title>" + mark + "</title></head><body>\n<h1>" + mark + "</h1>\n";
  for (int i = 0; i < 400; ++i) page += "<p>Line " + std::to_string(i) + " of the pump maintenance notes.</p>\n";
  return page + "<p>" + mark + " ends here.</p>\n</body></html>\n";
}

// Bytes that differ from place to place, so a cut or a shift shows.
std::string largeMember() {
  std::string data(kLargeSize, '\0');
  uint32_t x = 12345;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return data;
}

// Nothing but its own mark among the marks of the test.
std::string foreignMark(const std::string& body, const std::string& own) {
  for (int n = 0; n < kPages; ++n)
    if (pageMark(n) != own && body.find(pageMark(n)) != std::string::npos) return pageMark(n);
  if (own != kHammerMark && body.find(kHammerMark) != std::string::npos) return kHammerMark;
  return std::string();
}

class ReplyRace : public SharedSystemTest<ReplyRace> {
 public:
  static std::vector<std::string> prepare(RunningSystem& system) {
    std::string manifest = "archive race.kvo\ncomment Race Pages [1553-KVX 900 02/1]\ntitle Race Pages\n"
                           "folder 1 Pages\nfile large.qqq large.qqq stored\nfile hammer.html hammer.html\n";
    writeFile(system.temp.file("large.qqq"), largeMember());
    writeFile(system.temp.file("hammer.html"), pageText(kHammerMark));
    for (int n = 0; n < kPages; ++n) {
      std::string name = "page" + std::to_string(n) + ".html";
      writeFile(system.temp.file(name), pageText(pageMark(n)));
      manifest += "file " + name + " " + name + "\n";
    }
    return {manifest};
  }
};

// The large member's first byte comes only after kivoserv has fetched and
// written all of it: on a loaded machine that takes longer than the usual
// wait for a reply.
HttpReply getLarge(const RunningSystem& system, const std::string& target) {
  int fd = connectTcp(system.webPort);
  if (fd < 0) return HttpReply{};
  sendAll(fd, getRequest(system.webPort, target));
  std::string raw = recvAll(fd, 120s);
  ::close(fd);
  return parseHttpReply(raw);
}

TEST_F(ReplyRace, EveryReplyIsWholeAndItsOwn) {
  RunningSystem& system = *system_;
  const std::string large = largeMember();
  std::atomic<bool> done{false};
  std::atomic<int> hammered{0}, hammerWrong{0};
  std::string firstWrong;
  std::thread hammer([&] {
    for (int i = 0; i < 20000 && !done; ++i) {
      PageReply r = requestQuery(system.servPort, system.temp.path(), "AC=LINK&DB=race.kvo&FN=hammer.html");
      if (!r.ok) continue;
      ++hammered;
      if (r.body.find(kHammerMark) == std::string::npos || !foreignMark(r.body, kHammerMark).empty() ||
          r.body.find("</html>") == std::string::npos) {
        if (hammerWrong++ == 0) firstWrong = r.raw.substr(0, 300);
      }
    }
  });

  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    HttpReply member = getLarge(system, "/kivoserv?AC=IMAGE&DB=race.kvo&FN=large.qqq");
    EXPECT_EQ(member.statusLine, "HTTP/1.0 200 OK");
    EXPECT_EQ(member.body.size(), large.size());
    EXPECT_TRUE(member.body == large);
    for (int n = 0; n < kPages; ++n) {
      HttpReply page = system.get("/kivoserv?AC=LINK&DB=race.kvo&FN=page" + std::to_string(n) + ".html");
      EXPECT_EQ(page.statusLine, "HTTP/1.0 200 OK") << n;
      EXPECT_NE(page.body.find(pageMark(n) + " ends here."), std::string::npos) << n << page.body.substr(0, 300);
      EXPECT_EQ(foreignMark(page.body, pageMark(n)), "") << n;
    }
  }
  done = true;
  hammer.join();
  EXPECT_GT(hammered.load(), 0);
  EXPECT_EQ(hammerWrong.load(), 0) << firstWrong;
  EXPECT_TRUE(system.web.running());
  EXPECT_TRUE(system.serv.running());
}

}  // namespace
}  // namespace kivo::test
