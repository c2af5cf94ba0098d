// The suggestion server kivohint behind kivoweb, with the real daemon on the
// sample libraries; and kivohint alone against a scripted daemon.
#include "tests/e2e/system.h"
#include "tests/support/fakedaemon.h"
#include "tests/support/pageclient.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <chrono>
#include <ctime>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

// The daemon's own answer to a suggestion line: the second word of its
// first data line, without quotes.
std::string daemonSuggestions(int port, const std::string& line) {
  int fd = connectTcp(port);
  if (fd < 0) return "(no daemon)";
  // The greeting has to be read off first: it starts with 2, which would end the loop below before
  // any data line.
  recvLine(fd);
  sendAll(fd, line + "\n");
  std::string answer;
  for (std::string l = recvLine(fd); !l.empty(); l = recvLine(fd)) {
    if (l.rfind("300 ", 0) == 0 && answer.empty()) {
      // For 300 "a.kvo" "PUMP,PUMPING" the quotes stand at 4, 10, 12 and 25, so the 12 characters
      // from 13 on are taken.
      size_t q1 = l.find('"'), q2 = l.find('"', q1 + 1), q3 = l.find('"', q2 + 1), q4 = l.find('"', q3 + 1);
      if (q4 != std::string::npos) answer = l.substr(q3 + 1, q4 - q3 - 1);
    }
    // A closing line such as 200- or a refusal starting with 4 or 5 ends the answer; without this
    // the loop would go on to wait for another line.
    if (l[0] == '2' || l.rfind("4", 0) == 0 || l.rfind("5", 0) == 0) break;
  }
  sendAll(fd, "QUIT\n");
  ::close(fd);
  return answer;
}

// Gives seconds since the epoch, or 0 for a missing or malformed date, which then fails the lower
// bound in the test. timegm reads the fields as UTC; mktime would shift them by the machine's time
// zone.
std::time_t parseHttpDate(const std::string& text) {
  std::tm t{};
  if (!strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &t)) return 0;
  return timegm(&t);
}

// googletest builds a new fixture for each test, so each one gets its own set of programs, ports
// and folders, and a test may stop the daemon without harm to the others.
class Suggestions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(system.start(), "");
  }
  HttpReply hint(const std::string& query) { return system.get("/kivohint?" + query); }
  RunningSystem system;
};

TEST_F(Suggestions, AnswersTheDaemonsSuggestionsUnchanged) {
  std::string expected = daemonSuggestions(system.daemonPort, "VXSRCHSGS pu opsmanual.kvo fulltext.vxx 5");
  ASSERT_FALSE(expected.empty());
  // Without this check, two equally wrong answers, from the daemon and from kivohint, would still
  // compare equal.
  EXPECT_NE(expected.find("PUMP"), std::string::npos) << expected;

  std::time_t before = std::time(nullptr);
  HttpReply r = hint("id=opsmanual.kvo&AC=GETSS&PA=pu&CT=5&FN=fulltext.vxx&t=0.25");
  std::time_t after = std::time(nullptr);
  EXPECT_NE(r.statusLine.find(" 200"), std::string::npos) << r.statusLine;
  EXPECT_EQ(r.body, expected);
  EXPECT_EQ(header(r, "Content-length"), std::to_string(expected.size()));
  EXPECT_EQ(header(r, "Content-type"), "text/html; charset=ISO-8859-1");
  std::time_t expires = parseHttpDate(header(r, "Expires"));
  // 129600 seconds are 36 hours. The server stamps its answer somewhere between before and after,
  // so the two bounds allow for a request that runs across a change of second.
  EXPECT_GE(expires, before + 129600) << header(r, "Expires");
  EXPECT_LE(expires, after + 129600) << header(r, "Expires");

  // Accepted forms of the same request.
  for (const char* query : {"ID=opsmanual.kvo&AC=GETSS&PA=pu&CT=5&FN=FULLTEXT.VXX",
                            "ID=opsmanual.kvo&AC=getss&PA=pu&CT=5&FN=fulltext.vxx",
                            "ID=opsmanual.kvo&AC=GETSS%23x&PA=pu&CT=5&FN=fulltext.vxx",
                            "ID=opsmanual.kvo&AC=GETSS&PA=pu&CT=5&FN=fulltext.vxx&DT=vx"}) {
    // The id key, the action and the file name are taken in either case, %23 decodes to # and what
    // follows it in the action is dropped, and DT=vx changes nothing.
    EXPECT_EQ(hint(query).body, expected) << query;
  }
}

TEST_F(Suggestions, RefusalsAreErrorPagesWithTheirTexts) {
  // Each row leaves out or spoils one parameter of a request that would otherwise be answered, so
  // its text can only come from the check on that parameter.
  const struct {
    const char* query;
    const char* text;
  } cases[] = {
      {"ID=opsmanual.kvo&PA=pu&CT=5&FN=fulltext.vxx", "Could not find valid action identifier in the incoming URL."},
      {"AC=LINK&ID=opsmanual.kvo&PA=pu&CT=5&FN=fulltext.vxx",
       "Could not find valid action identifier in the incoming URL."},
      {"AC=GETSS&PA=pu&CT=5&FN=fulltext.vxx", "Could not find library identifier in the incoming URL."},
      {"AC=GETSS&ID=opsmanual.kvo&CT=5&FN=fulltext.vxx", "Could not find search pattern in the incoming URL."},
      {"AC=GETSS&ID=opsmanual.kvo&PA=pu&CT=5", "Could not find VXIX file name in the incoming URL."},
      {"AC=GETSS&ID=opsmanual.kvo&PA=pu&CT=5&FN=title.vxx",
       "Could not find valid VXIX file name in the incoming URL."},
      {"AC=GETSS&ID=opsmanual.kvo&PA=pu&FN=fulltext.vxx",
       "Could not find the number of suggestions to provide in the incoming URL."},
      {"AC=GETSS&ID=opsmanual.kvo&PA=pu&CT=0&FN=fulltext.vxx", "Suggestions are not provided for the input value '0' "},
      {"AC=GETSS&ID=opsmanual.kvo&PA=pu&CT=-3&FN=fulltext.vxx",
       "Suggestions are not provided for the input value '-3' "},
      {"AC=GETSS&ID=opsmanual.kvo&PA=pu&CT=5&FN=fulltext.vxx&DT=%3Cb%3Exx",
       "Cannot handle DT type \"&lt;b&gt;xx\".\n.<br><br> [kivoserv/7]"},
  };
  for (const auto& c : cases) {
    HttpReply r = hint(c.query);
    EXPECT_NE(r.statusLine.find(" 200"), std::string::npos) << c.query;
    EXPECT_NE(r.body.find("<title>KIVO Error Message - [KIVOwin]</title>"), std::string::npos) << c.query << "\n" << r.body;
    EXPECT_NE(r.body.find(std::string("<!--@error-->\n") + c.text), std::string::npos) << c.query << "\n" << r.body;
    EXPECT_NE(r.body.find("value=\"Close\""), std::string::npos) << c.query;
    EXPECT_EQ(r.body.find("<b>xx"), std::string::npos) << c.query;
  }
  // A line end in the library can never end the command: refused, and the
  // server goes on serving.
  HttpReply injected = hint("AC=GETSS&ID=x%0AQUIT&PA=pu&CT=5&FN=fulltext.vxx");
  EXPECT_NE(injected.body.find("<title>"), std::string::npos) << injected.body;
  EXPECT_FALSE(hint("id=opsmanual.kvo&AC=GETSS&PA=pu&CT=5&FN=fulltext.vxx").body.empty());
}

TEST_F(Suggestions, DaemonRefusalIsAnEmptyAnswer) {
  HttpReply r = hint("id=opsmanual.kvo&AC=GETSS&PA=!&CT=5&FN=fulltext.vxx");
  EXPECT_FALSE(r.empty);
  EXPECT_NE(r.statusLine.find(" 200"), std::string::npos) << r.statusLine;
  EXPECT_EQ(r.body, "");
}

TEST_F(Suggestions, ServesAgainOnceTheDaemonIsBack) {
  const std::string query = "id=opsmanual.kvo&AC=GETSS&PA=pu&CT=5&FN=fulltext.vxx";
  std::string good = hint(query).body;
  ASSERT_FALSE(good.empty());
  system.daemon.stop();
  // While it is away: an error page (which the search field drops), 503.
  HttpReply down = hint(query);
  EXPECT_NE(down.statusLine.find(" 503 "), std::string::npos) << down.statusLine;
  EXPECT_EQ(header(down, "Retry-After"), "30");
  EXPECT_NE(down.body.find("<title>KIVO Error Message - [KIVOwin]</title>"), std::string::npos) << down.body;
  // The daemon returns on its old port, the one kivo.conf names, and kivohint is not restarted: it
  // has to find the daemon again by itself.
  ASSERT_EQ(system.restartDaemon(), "");
  // restartDaemon() waits only for the pid file, so the port is waited for as well before the next
  // request.
  ASSERT_TRUE(waitForPort(system.daemonPort, kWaitLimit));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(hint(query).body, good);
}

// kivohint alone, with its own temp folder.
class HintAlone : public ::testing::Test {
 protected:
  void writeConf(int port, const std::string& daemon) {
    writeFile(temp.file("kivo.conf"),
              "KivohintPort :" + std::to_string(port) + "\nVexaDaemon " + daemon + "\n");
  }
  std::map<std::string, std::string> env() { return {{"KIVO_TMP", temp.path()}}; }
  TempDir temp, logs;
};

TEST_F(HintAlone, AsksTheDaemonForAtMostAHundred) {
  FakeDaemon daemon;
  daemon.greet().expectAnyLine().send(
      "300-Database Suggestions\n300 \"a.kvo\" \"PUMP,PUMPING\"\n200-VXSRCHSGS executed.\n");
  daemon.start();
  int port = freePort();
  writeConf(port, daemon.address());
  Process hint;
  ASSERT_TRUE(hint.start(binPath("kivohint"), {}, env(), logs.path()));
  // The pid file is the sign that kivohint is up; a request sent earlier could find no one on the
  // port.
  ASSERT_TRUE(waitForFile(temp.file("kivohint.pid"), kWaitLimit));
  PageReply r = requestQuery(port, temp.path(), "AC=GETSS&ID=a.kvo&PA=pu&CT=250&FN=fulltext.vxx");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.body, "PUMP,PUMPING");
  daemon.waitDone();
  std::vector<std::string> lines = daemon.received();
  ASSERT_FALSE(lines.empty());
  // CT=250 goes out as 100, while the prefix stays as typed and the library and file names are
  // quoted.
  EXPECT_EQ(lines[0], "VXSRCHSGS pu \"a.kvo\" \"fulltext.vxx\" 100");
}

// The search field sends UTF-8; a Latin-1 library's words are asked for in
// Latin-1, keyed as the index keys them, and answered with that charset. A
// system set to EUC-JP passes the prefix on as it came.
TEST_F(HintAlone, AccentedPrefixesOfTheBrowser) {
  // C3 B6 is UTF-8 for o with diaeresis: it becomes the one Latin-1 byte F6 and, in capitals, D6.
  // F6 DF is not valid UTF-8 and is taken as Latin-1 already: F6 turns into D6, while DF, the
  // sharp s, has no capital there and stays. Under EUC-JP, A5 DD goes out untouched, but still in
  // quotes.
  const struct {
    const char* conf;
    const char* query;
    const char* sent;
    const char* charset;
  } cases[] = {
      {"", "PA=st%C3%B6", "VXSRCHSGS \"ST\xD6\" \"a.kvo\" \"fulltext.vxx\" 10", "ISO-8859-1"},
      {"", "PA=gr%F6%DF", "VXSRCHSGS \"GR\xD6\xDF\" \"a.kvo\" \"fulltext.vxx\" 10", "ISO-8859-1"},
      {"CharEncoding EUC-JP\n", "PA=%A5%DD", "VXSRCHSGS \"\xA5\xDD\" \"a.kvo\" \"fulltext.vxx\" 10", "EUC-JP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    FakeDaemon daemon;
    daemon.greet().expectAnyLine().send("300-Database Suggestions\n300 \"a.kvo\" \"ST\xD6RUNG\"\n200-VXSRCHSGS executed.\n");
    daemon.start();
    int port = freePort();
    writeFile(temp.file("kivo.conf"),
              "KivohintPort :" + std::to_string(port) + "\nVexaDaemon " + daemon.address() + "\n" + c.conf);
    Process hint;
    ASSERT_TRUE(hint.start(binPath("kivohint"), {}, env(), logs.path()));
    ASSERT_TRUE(waitForFile(temp.file("kivohint.pid"), kWaitLimit));
    PageReply r = requestQuery(port, temp.path(), std::string("AC=GETSS&ID=a.kvo&") + c.query + "&CT=10&FN=fulltext.vxx");
    EXPECT_TRUE(r.ok);
    // The same bytes come back in every row, so the answer is passed on without conversion; only
    // the charset named in the header differs.
    EXPECT_EQ(r.body, "ST\xD6RUNG");
    EXPECT_EQ(r.header("Content-type"), std::string("text/html; charset=") + c.charset);
    daemon.waitDone();
    std::vector<std::string> lines = daemon.received();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.sent);
    hint.stop();
    // A pid file left from this round would satisfy the next round's wait at once, before the new
    // server is up.
    std::remove(temp.file("kivohint.pid").c_str());
  }
}

TEST_F(HintAlone, CommandLine) {
  for (const char* flag : {"-ver", "--version"}) {
    RunResult r = run(binPath("kivohint"), {flag}, env());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("Version: kivohint ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nKIVO for Linux version: "), std::string::npos) << r.out;
  }
  EXPECT_EQ(run(binPath("kivohint"), {"--install"}, env()).code, 0);

  // As the second argument they are ignored: the program goes on to its
  // port, which is taken here, and ends with 1 and the log.
  int port = 0;
  int holder = holdFreePort(port);
  ASSERT_GE(holder, 0);
  writeConf(port, "localhost:1");
  for (const char* flag : {"-ver", "--install"}) {
    RunResult r = run(binPath("kivohint"), {"x", flag}, env());
    EXPECT_EQ(r.code, 1) << flag;
    EXPECT_EQ(r.out, "") << flag;
  }
  ::close(holder);
  std::string log = readFile(temp.file("kivohintcgi.log"));
  EXPECT_NE(log.find(" Port number " + std::to_string(port) + " is already in use\n"), std::string::npos) << log;
  // \x91 and \x92 are the curly quotes of Windows-1252. The literal is split after \x92 because
  // the c of character is a hex digit and would be read as part of the escape.
  EXPECT_NE(log.find("change the value KivohintPort : " + std::to_string(port) +
                     " to some other 4-digit number and also if \x91#\x92" "character is available"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Then restart KIVO for Linux. If this does not help, contact support\n"), std::string::npos);
  // A program that never got its port must leave no pid file, since the tests take that file as
  // the sign that it is up.
  EXPECT_FALSE(fileExists(temp.file("kivohint.pid")));
}

}  // namespace
}  // namespace kivo::test
