// kivoserv end to end: the real program on a free loopback port with its own
// temp folder, driven as the front server drives it.
#include "tests/support/pageclient.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

class KivoservTest : public ::testing::Test {
 protected:
  // Starts kivoserv with a kivo.conf that names a free port.
  void startServer(const std::map<std::string, std::string>& extraEnv = {}, const std::string& extraConf = "") {
    port = freePort();
    ASSERT_TRUE(writeFile(temp.file("kivo.conf"), "KivoservPort :" + std::to_string(port) + "\n" + extraConf));
    std::map<std::string, std::string> env = {{"KIVO_TMP", temp.path()}};
    env.insert(extraEnv.begin(), extraEnv.end());
    ASSERT_TRUE(server.start(binPath("kivoserv"), {}, env, logs.path()));
    ASSERT_TRUE(waitForFile(temp.file("kivoserv.pid"), kWaitLimit));
  }

  PageReply get(const std::string& query) { return requestQuery(port, temp.path(), query); }

  // The text between the error marks of an error page.
  static std::string errorText(const PageReply& r) {
    size_t a = r.body.find("<!--@error-->");
    size_t b = r.body.find("<!--@/error-->");
    if (a == std::string::npos || b == std::string::npos || b < a) return std::string();
    return r.body.substr(a + 13, b - a - 13);
  }

  TempDir temp, logs;
  Process server;
  int port = 0;
};

TEST(KivoservCommandLine, VersionInstallAndUsage) {
  TempDir temp;
  std::map<std::string, std::string> env = {{"KIVO_TMP", temp.path()}};
  RunResult ver = run(binPath("kivoserv"), {"-ver"}, env);
  EXPECT_EQ(ver.code, 0);
  EXPECT_EQ(ver.out.rfind("Version: kivoserv ", 0), 0u) << ver.out;
  EXPECT_NE(ver.out.find("\nKIVO for Linux version: "), std::string::npos) << ver.out;

  RunResult install = run(binPath("kivoserv"), {"--install"}, env);
  EXPECT_EQ(install.code, 0);
  EXPECT_EQ(install.out, "");

  RunResult bad = run(binPath("kivoserv"), {"-x"}, env);
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("Version: kivoserv "), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("Usage: kivoserv [-dv] [file...]\n"), std::string::npos) << bad.err;
  EXPECT_FALSE(fileExists(temp.file("kivoserv.pid")));
}

TEST_F(KivoservTest, PidFileOnlyOnceListening) {
  startServer();
  // The pid file is written after listen: the port answers at once.
  int fd = connectTcp(port);
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
  EXPECT_EQ(readFile(temp.file("kivoserv.pid")), std::to_string(server.pid()) + "\n");
}

// A stop from the terminal or from the start script is an orderly end: exit
// code 0 and no pid file left behind to fool the next start.
TEST_F(KivoservTest, EndsCleanlyOnTermAndInt) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    startServer();
    ASSERT_TRUE(get("AC=EMPTY").ok);
    ASSERT_TRUE(server.signal(sig));
    EXPECT_EQ(server.wait(kWaitLimit), std::optional<int>(0));
    EXPECT_FALSE(fileExists(temp.file("kivoserv.pid")));
  }
}

TEST_F(KivoservTest, EmptyPage) {
  startServer();
  PageReply r = get("AC=EMPTY");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.headers, std::vector<std::string>{"Content-type: text/html; charset=ISO-8859-1"});
  EXPECT_NE(r.body.find("<body bgcolor=\"#FFFFFF\"></body></html>\n"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.rfind("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"", 0), 0u);
}

TEST_F(KivoservTest, NoResponseRedirectsWithoutGatewayInterface) {
  startServer();
  PageReply r = get("AC=noresp");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.headers, std::vector<std::string>{"Location: http://localhost:9032/kivoserv"});
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.body, "");
}

TEST_F(KivoservTest, NoResponseAnswers204UnderCgi11) {
  startServer({{"GATEWAY_INTERFACE", "CGI/1.1"}});
  PageReply r = get("AC=NORESP");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.raw, "Status: 204 No response\n\n");
}

TEST_F(KivoservTest, ToolbarImageLowerNumberWins) {
  startServer();
  PageReply r = get("AC=TBIMG&IM=15,14");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.header("Content-type"), "image/gif");
  ASSERT_EQ(r.header("Content-length"), std::to_string(r.body.size()));
  ASSERT_GE(r.body.size(), 13u);
  EXPECT_EQ(r.body.substr(0, 6), "GIF89a");
  EXPECT_EQ(static_cast<unsigned char>(r.body[6]), 23);  // image 14, annot_new: 23x22
  EXPECT_EQ(static_cast<unsigned char>(r.body[8]), 22);
  // Expires three years ahead.
  std::time_t later = std::time(nullptr) + 94608000;
  std::tm t{};
  gmtime_r(&later, &t);
  std::string expires = r.header("Expires");
  EXPECT_NE(expires.find(" " + std::to_string(t.tm_year + 1900) + " "), std::string::npos) << expires;
  EXPECT_EQ(expires.substr(expires.size() - 4), " GMT");
}

TEST_F(KivoservTest, ToolbarImageErrors) {
  startServer();
  struct Case {
    const char* query;
    const char* key;
  } cases[] = {{"AC=TBIMG&IM=200", "cgihandler/10"}, {"AC=TBIMG&IM=abc", "cgihandler/34"}, {"AC=TBIMG", "cgihandler/34"}};
  for (const Case& c : cases) {
    PageReply r = get(c.query);
    ASSERT_TRUE(r.ok) << c.query;
    EXPECT_EQ(r.header("Content-type"), "text/html; charset=ISO-8859-1") << c.query;
    std::string text = errorText(r);
    EXPECT_NE(text.find("Toolbar image failure: "), std::string::npos) << c.query << text;
    EXPECT_NE(text.find(c.key), std::string::npos) << c.query << text;
    EXPECT_NE(r.body.find("</html>"), std::string::npos) << c.query;
  }
}

TEST_F(KivoservTest, RequestErrorsAreEscapedErrorPages) {
  // No daemon listens there.
  startServer({{"VEXA_ADDR", "127.0.0.1:" + std::to_string(freePort())}});
  struct Case {
    const char* query;
    const char* expected;  // in the error text
    const char* absent;    // never in the page
  } cases[] = {
      {"AC=F%3Cb%3EOO", "Unknown action \"F&lt;B&gt;OO\" specified.", "<B>OO"},
      {"DT=xx", "Cannot handle DT type \"xx\"", nullptr},
      {"DT=%3Cscript%3E", "Cannot handle DT type \"&lt;script&gt;\"", "<script>"},
      {"LI=//abcdefgh*x", "\"//abcdefgh*x\" is not a valid pattern for the library identity", nullptr},
      {"LI=//abcdefghi*", "is not a valid pattern for the library identity", nullptr},
      {"AC=link&LI=//abcdefghij*", "Could not connect", nullptr},
      {"AC=FOO#top", "Unknown action \"FOO\"", nullptr},
      {"", "Could not find library identifiers in the incoming URL.", nullptr},
  };
  for (const Case& c : cases) {
    PageReply r = get(c.query);
    ASSERT_TRUE(r.ok) << c.query;
    // The daemon that does not answer is no error of the request: 503.
    const bool away = std::string(c.expected) == "Could not connect";
    const std::string contentType = "Content-type: text/html; charset=ISO-8859-1";
    const std::vector<std::string> headers =
        away ? std::vector<std::string>{"Status: 503 Service Unavailable", contentType, "Retry-After: 30"}
             : std::vector<std::string>{contentType};
    EXPECT_EQ(r.headers, headers) << c.query;
    EXPECT_NE(errorText(r).find(c.expected), std::string::npos) << c.query << "\n" << r.body;
    if (c.absent) {
      EXPECT_EQ(r.body.find(c.absent), std::string::npos) << c.query;
    }
  }
}

TEST_F(KivoservTest, EmptyBlocksAreRefusedAndShortOnesAnswered) {
  startServer();
  // A block of zeros is none of the front server's: no reply, the
  // connection ends.
  PageReply zeros = requestRaw(port, temp.path(), std::string(3072, '\0'), false);
  EXPECT_FALSE(zeros.ok);
  EXPECT_EQ(zeros.raw, "");

  // A sender that ends its block early is served with what it sent.
  PageReply shortBlock = requestRaw(port, temp.path(), "QUERY_STRING=AC=EMPTY\n", true);
  EXPECT_TRUE(shortBlock.ok);
  EXPECT_NE(shortBlock.body.find("bgcolor=\"#FFFFFF\""), std::string::npos);
}

TEST_F(KivoservTest, NothingOfARequestReachesTheNext) {
  startServer();
  // The first request ends early with an error page; its DT must not stay.
  PageReply first = get("DT=xx&IM=14");
  ASSERT_TRUE(first.ok);
  PageReply second = get("AC=TBIMG&IM=200,14");
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(second.header("Content-type"), "image/gif");
  PageReply third = get("AC=TBIMG");
  EXPECT_NE(errorText(third).find("cgihandler/34"), std::string::npos);
}

TEST_F(KivoservTest, SilentClientsDoNotStopTheServer) {
  startServer();
  // One client says nothing, one sends part of a block and stalls: both are
  // dropped after the read time-out, and the next request is served.
  int silent = connectTcp(port);
  ASSERT_GE(silent, 0);
  int partial = connectTcp(port);
  ASSERT_GE(partial, 0);
  ASSERT_TRUE(sendAll(partial, "QUERY_STRING=AC=TBIMG&IM=1"));
  PageReply next = get("AC=TBIMG&IM=1");
  EXPECT_TRUE(next.ok);
  EXPECT_EQ(next.header("Content-type"), "image/gif");
  EXPECT_EQ(recvAll(silent, 100ms), "");
  ::close(silent);
  ::close(partial);
}

TEST_F(KivoservTest, HostOfGeneratedUrls) {
  startServer();
  CgiEnvFields f;
  f.query = "AC=NORESP";
  f.host = "127.0.0.1:9032";
  PageReply numeric = requestPage(port, temp.path(), f);
  EXPECT_EQ(numeric.header("Location"), "http://127.0.0.1:9032/kivoserv");
  f.host = "";
  PageReply none = requestPage(port, temp.path(), f);
  EXPECT_EQ(none.header("Location"), "http://localhost:9032/kivoserv");
}

TEST_F(KivoservTest, SecondServerOnThePortLogsAndExits) {
  startServer();
  TempDir otherTemp;
  ASSERT_TRUE(writeFile(otherTemp.file("kivo.conf"), "kivoservport localhost:" + std::to_string(port) + "\n"));
  RunResult second = run(binPath("kivoserv"), {}, {{"KIVO_TMP", otherTemp.path()}});
  EXPECT_EQ(second.code, 1);
  EXPECT_FALSE(fileExists(otherTemp.file("kivoserv.pid")));
  std::string log = readFile(otherTemp.file("kivoservcgi.log"));
  std::string p = std::to_string(port);
  EXPECT_NE(log.find("] Port number " + p + " is already in use\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Try the following: Edit the file " + otherTemp.path() +
                     "/kivo.conf in a text editor, change the value KivoservPort : " + p +
                     " to some other 4-digit number and also if \x91#\x92"
                     "character is available at the beginning of the line then please remove it\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\nThen restart KIVO for Linux. If this does not help, contact support\n"), std::string::npos);
  EXPECT_EQ(log[0], '[');
  // The first server still serves.
  EXPECT_TRUE(get("AC=EMPTY").ok);
}

}  // namespace
}  // namespace kivo::test
