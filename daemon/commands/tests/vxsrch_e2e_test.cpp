// VXSRCH and VXSRCHSGS through the real kivovexa over a sample library.
#include "daemon/tests/realdaemon.h"

#include <cstdlib>
#include <unistd.h>

namespace kivo::test {
namespace {

// Fixture that starts the daemon over one copied library and keeps a single client connection for
// the test's commands.
class VxsrchServer : public RealDaemon {
 protected:
  void SetUp() override {
    RealDaemon::SetUp();
    ASSERT_TRUE(writeFile(libs + "/opsmanual.kvo", readFile(binPath("libraries/opsmanual.kvo"))));
    writeConfText("");
    start({"-d", "-c", conf()});
    ASSERT_TRUE(waitForFile(pidFile(), kWaitLimit)) << log();
    fd = connectTcp(port);
    ASSERT_GE(fd, 0);
    // The greeting is read off here; left in the stream, its 200 code would make the first ask()
    // stop before the real reply.
    ASSERT_EQ(recvLine(fd).rfind("200 VEZ", 0), 0u);
  }
  void TearDown() override {
    if (fd >= 0) ::close(fd);
    RealDaemon::TearDown();
  }
  // The reply lines of one command, up to its end line.
  std::vector<std::string> ask(const std::string& command) {
    sendAll(fd, command + "\n");
    std::vector<std::string> lines;
    while (true) {
      std::string line = recvLine(fd);
      // Lines keep their newline, so an empty string means that no line came; ask() then returns
      // what it has so far.
      if (line.empty()) break;
      lines.push_back(line);
      // Heads, data and the per-library 310/348/349 lines go on; an end
      // line (below 300) or an error line ends the reply.
      int code = std::atoi(line.substr(0, 3).c_str());
      if (code < 300 || code >= 400) break;
    }
    return lines;
  }
  // Stays -1 when an assertion ends SetUp before the connection; TearDown still runs then and
  // skips the close.
  int fd = -1;
};

TEST_F(VxsrchServer, SearchesAndSuggestions) {
  std::vector<std::string> hits = ask("VXSRCH \"strainer !horn\" opsmanual.kvo fulltext.vxx");
  // The head, two hits and the end line.
  ASSERT_EQ(hits.size(), 4u) << ::testing::PrintToString(hits);
  EXPECT_EQ(hits[0], "300-Database Filename Hash DocType Score Tokens Comment\n");
  EXPECT_NE(hits[1].find("\"opsmanual.kvo\""), std::string::npos);
  EXPECT_NE(hits[1].find("\"8_1543-KVO11001Uen.A.html\" HTML 0 [STRAINER \"!horn\"] "
                         "\"TITLE: \\\"Cleaning the Suction Strainers\\\" CAT:\\\"Maintenance\\\"\""),
            std::string::npos);
  EXPECT_NE(hits[2].find("\"12_1543-KVO11001Uen.A.html\""), std::string::npos);
  EXPECT_EQ(hits[3], "200-VXSRCH executed.\n");

  std::vector<std::string> many = ask("VXSRCH pump opsmanual.kvo fulltext.vxx 5");
  // With 5 as the last word, one 348 line stands between head and end line in place of the hits.
  ASSERT_EQ(many.size(), 3u);
  EXPECT_EQ(many[1].rfind("348 ", 0), 0u);
  EXPECT_NE(many[1].find(" 13\n"), std::string::npos);

  // The pattern is checked before the head is sent, so the 400 line is the whole reply.
  EXPECT_EQ(ask("VXSRCH ! opsmanual.kvo fulltext.vxx"),
            (std::vector<std::string>{"400 Illegal term \"!\" in pattern.\n"}));
  EXPECT_EQ(ask("VXSRCHSGS pum opsmanual.kvo fulltext.vxx 10"),
            (std::vector<std::string>{"300-Database Suggestions\n", "300 \"opsmanual.kvo\" \"PUMP,PUMPING,PUMPS\" \n",
                                      "200-VXSRCHSGS executed.\n"}));
  // The index name is tested ahead of the head too, so the 511 line comes alone.
  EXPECT_EQ(ask("VXSRCHSGS pum opsmanual.kvo title.vxx 10"),
            (std::vector<std::string>{"511 Suggestions are not supported for title.vxx file\n"}));
}

}  // namespace
}  // namespace kivo::test
