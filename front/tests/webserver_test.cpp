// The front server's pieces in-process: the reply header scan, the settings
// reader, the log rotation, and the wait for a page server that never answers.
#include "front/webserver.h"

#include "base/web/httpdserver.h"
#include "front/tests/fakepageserver.h"
#include "platform/folders.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kivo::web {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

TEST(ReplyHeaderScan, Cases) {
  struct Case {
    std::string file;
    bool valid;
    std::vector<std::string> headers;
    std::string body;
  };
  const std::string cookie(400, 'c');
  std::vector<std::string> cookies;
  std::string manyCookies;
  for (int i = 0; i < 20; ++i) {
    cookies.push_back("Set-Cookie: K" + std::to_string(i) + "=" + cookie);
    manyCookies += cookies.back() + "\n";
  }
  const Case cases[] = {
      {"Content-type: text/html\n\nabc", true, {"Content-type: text/html"}, "abc"},
      {"Location: http://x/\n\n", true, {"Location: http://x/"}, ""},
      {"\n\nabc", true, {}, "abc"},
      // CR LF line ends are line ends; the body keeps its bytes.
      {"Content-type: text/plain\r\nExpires: 0\r\n\r\nbody\r\n", true,
       {"Content-type: text/plain", "Expires: 0"}, "body\r\n"},
      // A bare CR, a line without a name, a name with a blank: dropped.
      {"A: 1\nB: x\ry\nno colon here\n: empty name\nBad Name: v\nC: 3\n\n.", true, {"A: 1", "C: 3"}, "."},
      // Set-Cookie lines far past ten lines of 300 bytes pass whole.
      {manyCookies + "\nok", true, cookies, "ok"},
      {"Content-type: text/html\nabc", false, {}, ""},
      {"", false, {}, ""},
      {"X: " + std::string(kMaxReplyHeaderLine, 'x') + "\n\n", false, {}, ""},
  };
  for (const Case& c : cases) {
    ReplyFile r = scanReplyHeader(c.file);
    EXPECT_EQ(r.valid, c.valid) << c.file.substr(0, 80);
    if (!r.valid) {
      EXPECT_FALSE(r.error.empty());
      continue;
    }
    EXPECT_EQ(r.headers, c.headers) << c.file.substr(0, 80);
    EXPECT_EQ(c.file.substr(r.bodyOffset), c.body) << c.file.substr(0, 80);
  }
  std::string tooMany;
  for (size_t i = 0; i <= kMaxReplyHeaderLines; ++i) tooMany += "X-" + std::to_string(i) + ": v\n";
  EXPECT_FALSE(scanReplyHeader(tooMany + "\n").valid);
}

TEST(HttpStatusText, KnownAndUnknown) {
  EXPECT_STREQ(httpStatusText(200), "OK");
  EXPECT_STREQ(httpStatusText(302), "Found");
  EXPECT_STREQ(httpStatusText(404), "Not found");
  EXPECT_STREQ(httpStatusText(503), "Out of resources");
  EXPECT_STREQ(httpStatusText(999), "Unknown code");
}

TEST(SplitPath, Cases) {
  struct Case { const char* path; const char* folder; const char* name; const char* extension; };
  const Case cases[] = {
      {"/tmp/x/kivoweb.log", "/tmp/x/", "kivoweb", ".log"},
      {"/tmp/a.b/kivoweb", "/tmp/a.b/", "kivoweb", ""},
      {"c:\\tmp\\kivoweb.log", "c:\\tmp\\", "kivoweb", ".log"},
      {"kivoweb.log", "kivoweb.log", "", ""},
  };
  for (const Case& c : cases) {
    std::string folder, name, extension;
    WebHttpdServer::splitPath(c.path, &folder, &name, &extension);
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(extension, c.extension) << c.path;
  }
}

// The page server of a path: "kivoserv" before "kivohint", kivo for the rest.
TEST(PageServerRoutes, ChosenByTheWordInThePath) {
  struct Case {
    const char* path;
    size_t server;
  };
  const Case cases[] = {
      {"/kivo", kKivoServer},
      {"/kivoserv", kKivoservServer},
      {"/kivohint", kKivohintServer},
      {"/kivohint/kivoserv", kKivoservServer},  // kivoserv wins wherever it stands
      {"/kivoservkivohint", kKivoservServer},
      {"/x/kivohint.html", kKivohintServer},
      {"/kivo_serv", kKivoServer},
      {"/other", kKivoServer},
      {"", kKivoServer},
  };
  for (const Case& c : cases) EXPECT_EQ(pageServerFor(c.path), c.server) << c.path;

  WebHttpdServer server;
  server.kivoPort = 1001;
  server.kivoservPort = 1002;
  server.kivohintPort = 1003;
  EXPECT_EQ(server.pageServerPort(kKivoServer), 1001);
  EXPECT_EQ(server.pageServerPort(kKivoservServer), 1002);
  EXPECT_EQ(server.pageServerPort(kKivohintServer), 1003);
  EXPECT_STREQ(server.pageServers()[kKivoservServer].name, "kivoserv");
  EXPECT_STREQ(server.pageServers()[kKivohintServer].name, "kivohint");
}

int countCall(WebConnection&, void* argument) {
  ++*static_cast<int*>(argument);
  return 1;
}

// The newest handler of a path answers; once removed, the one before it
// does again.
TEST(RequestHandlers, RemovedHandlerNoLongerAnswers) {
  WebHttpdServer server;
  int older = 0, newer = 0;
  RequestHandler* first = server.pushRequestHandler(countCall, "http", "/kivo*");
  ASSERT_NE(first, nullptr);
  first->argument = &older;
  RequestHandler* second = server.pushRequestHandler(countCall, "http", "/kivo*");
  ASSERT_NE(second, nullptr);
  second->argument = &newer;
  WebConnection c;
  c.server = &server;
  c.proto = "http";
  c.path = "/kivoserv";
  EXPECT_EQ(server.dispatch(c), 1);
  EXPECT_EQ(newer, 1);
  EXPECT_EQ(older, 0);
  server.removeHandler(second);
  EXPECT_EQ(server.dispatch(c), 1);
  EXPECT_EQ(newer, 1);
  EXPECT_EQ(older, 1);
  // An entry that is not listed changes nothing.
  server.removeHandler(nullptr);
  EXPECT_EQ(server.dispatch(c), 1);
  EXPECT_EQ(older, 2);
}

// A private temp folder for the process's platform helper.
class WebTemp : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KIVO_TMP", temp.path().c_str(), 1);
    platform::resetTempFolder();
  }
  void TearDown() override {
    unsetenv("KIVO_TMP");
    platform::resetTempFolder();
  }
  TempDir temp;
};

TEST_F(WebTemp, ReadConfigPortsAndKeys) {
  struct Case {
    std::string conf;
    uint16_t port;
  };
  const Case cases[] = {
      {"", 9032},
      {"HttpdPort :9100\n", 9100},
      {"HttpdPort 9100\n", 9032},
      {"HttpdPort :x9100\n", 9032},
      {"HttpdPort localhost:9100\n", 9100},
      {"httpdport :9101\n", 9101},
      {"HttpdPortX :9102\n", 9102},
      {"# HttpdPort :9103\n", 9032},
      {"HttpdPort :9104 # a remark\n", 9104},
      {"HttpdPort\n", 9032},
      {"HttpdPort :9105\nHttpdPort :9106\n", 9106},
      {"HttpdPort :70000\n", 9032},
      {"HttpdPort :0\n", 9032},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(test::writeFile(temp.file("kivo.conf"), c.conf));
    WebHttpdServer server;
    EXPECT_EQ(server.readConfig(), 1);
    EXPECT_EQ(server.port(), c.port) << c.conf;
    EXPECT_EQ(server.host(), "localhost");
  }

  ASSERT_TRUE(test::writeFile(temp.file("kivo.conf"),
                              "KivoPort :1001\nKivoservPort :1002\nKivohintPort :1003\nHttpdHost 127.0.0.1\n"
                              "LogFile c:\\logs\\here\nMaxLogSize 5\nMaxLogBackups 3\n"));
  WebHttpdServer server;
  server.readConfig();
  EXPECT_EQ(server.kivoPort, 1001);
  EXPECT_EQ(server.kivoservPort, 1002);
  EXPECT_EQ(server.kivohintPort, 1003);
  EXPECT_EQ(server.host(), "127.0.0.1");
  EXPECT_EQ(server.logFolder, "c:/logs/here");
  EXPECT_EQ(server.maxLogSize, 5);
  EXPECT_EQ(server.maxLogBackups, 3);
}

TEST_F(WebTemp, RotateLog) {
  const std::string twoMegabytes(2 << 20, 'x');
  struct Case {
    long long size, backups;
    std::vector<std::string> before;  // contents of kivoweb.log, .1, .2, ...
    std::vector<std::string> after;   // "" for a file that must not exist
  };
  const Case cases[] = {
      {0, 1, {twoMegabytes}, {twoMegabytes, ""}},
      {1, 0, {twoMegabytes, "one"}, {"", twoMegabytes}},
      {3, 1, {twoMegabytes}, {twoMegabytes, ""}},
      {1, 3, {twoMegabytes, "one", "two", "three"}, {"", twoMegabytes, "one", "two"}},
      // Far past 32 bits of bytes: no overflow into a small limit.
      {4096, 1, {twoMegabytes}, {twoMegabytes, ""}},
      {1LL << 50, 1, {twoMegabytes}, {twoMegabytes, ""}},
  };
  auto name = [&](size_t i) { return i == 0 ? temp.file("kivoweb.log") : temp.file("kivoweb." + std::to_string(i) + ".log"); };
  for (const Case& c : cases) {
    for (size_t i = 0; i < 5; ++i) ::unlink(name(i).c_str());
    for (size_t i = 0; i < c.before.size(); ++i) ASSERT_TRUE(test::writeFile(name(i), c.before[i]));
    WebHttpdServer server;
    server.maxLogSize = c.size;
    server.maxLogBackups = c.backups;
    server.rotateLog();
    for (size_t i = 0; i < c.after.size(); ++i) {
      if (c.after[i].empty()) EXPECT_FALSE(test::fileExists(name(i))) << c.size << " " << i;
      else EXPECT_EQ(test::readFile(name(i)), c.after[i]) << c.size << " " << i;
    }
  }
}

// The server in a thread of this process, ended through its pipe.
class InProcessServer : public WebTemp {
 protected:
  void start() {
    server.setPort(0);
    ASSERT_EQ(server.initWebPort(), 1);
    for (const char* pattern : {"/kivohint", "/kivoserv", "/kivo"})
      ASSERT_NE(server.pushRequestHandler(forwardRequest, "http", pattern), nullptr);
    ASSERT_TRUE(loop.start([this](int endFd) { return httpLoop(server, endFd); }));
  }
  void TearDown() override {
    if (loop.running()) {
      EXPECT_EQ(loop.stop(), 1);
    }
    WebTemp::TearDown();
  }
  WebHttpdServer server;
  test::LoopThread loop;
};

TEST_F(InProcessServer, SilentPageServerTimesOutWithErrorPage) {
  test::FakePageServer page;
  page.setReply("", test::FakePageServer::Mode::Silent);
  server.kivoservPort = static_cast<uint16_t>(page.port());
  server.backendTimeout = 300ms;
  start();
  const int port = server.port();
  auto begin = std::chrono::steady_clock::now();
  test::HttpReply r = test::parseHttpReply(test::httpExchange(port, test::getRequest(port, "/kivoserv?AC=X")));
  EXPECT_EQ(r.statusLine, "HTTP/1.0 502 Bad Gateway");
  EXPECT_NE(r.body.find("did not answer in time"), std::string::npos) << r.body;
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s);  // not the default 300 s

  // The server goes on serving.
  page.setReply("Content-type: text/plain\n\nagain");
  r = test::parseHttpReply(test::httpExchange(port, test::getRequest(port, "/kivoserv?AC=Y")));
  EXPECT_EQ(r.statusLine, "HTTP/1.0 200 OK");
  EXPECT_EQ(r.body, "again");
}

TEST_F(InProcessServer, WholeRequestPassesTricklingAndSilentBrowsers) {
  test::FakePageServer page;
  page.setReply("Content-type: text/plain\n\nserved");
  server.kivoservPort = static_cast<uint16_t>(page.port());
  server.requestTimeout = 60s;  // nobody is dropped for time during the test
  start();
  const int port = server.port();
  const std::string request = test::getRequest(port, "/kivoserv?AC=X");
  std::vector<int> trickling, silent;
  for (int i = 0; i < 80; ++i) {
    trickling.push_back(test::connectTcp(port));
    ASSERT_GE(trickling.back(), 0);
    ASSERT_TRUE(test::sendAll(trickling.back(), request.substr(0, 1)));
  }
  for (int i = 0; i < 100; ++i) {
    silent.push_back(test::connectTcp(port));
    ASSERT_GE(silent.back(), 0);
  }
  for (int fd : trickling) ASSERT_TRUE(test::sendAll(fd, request.substr(1, 1)));

  test::HttpReply r = test::parseHttpReply(test::httpExchange(port, request));
  EXPECT_EQ(r.statusLine, "HTTP/1.0 200 OK");
  EXPECT_EQ(r.body, "served");
  // The slow ones were kept waiting, and a request that becomes whole is served.
  for (int fd : silent) EXPECT_TRUE(test::stillOpen(fd));
  for (int fd : trickling) EXPECT_TRUE(test::stillOpen(fd));
  ASSERT_TRUE(test::sendAll(trickling[0], request.substr(2)));
  EXPECT_EQ(test::parseHttpReply(test::recvAll(trickling[0])).body, "served");
  for (int fd : trickling) ::close(fd);
  for (int fd : silent) ::close(fd);
}

TEST_F(InProcessServer, FullSetMakesRoomForNewConnections) {
  test::FakePageServer page;
  page.setReply("Content-type: text/plain\n\nserved");
  server.kivoservPort = static_cast<uint16_t>(page.port());
  server.requestTimeout = 60s;
  start();
  const int port = server.port();
  std::vector<int> silent;
  for (size_t i = 0; i < WebHttpdServer::kMaxSockets + 40; ++i) {
    silent.push_back(test::connectTcp(port));
    ASSERT_GE(silent.back(), 0);
  }
  test::HttpReply r = test::parseHttpReply(test::httpExchange(port, test::getRequest(port, "/kivoserv?AC=X")));
  EXPECT_EQ(r.body, "served");
  // The connections that waited longest gave way; the newest still wait.
  EXPECT_TRUE(test::closedByPeer(silent.front(), test::kWaitLimit));
  EXPECT_TRUE(test::stillOpen(silent.back()));
  for (int fd : silent) ::close(fd);
}

TEST_F(InProcessServer, SlowBrowserIsDroppedAfterItsTime) {
  server.requestTimeout = 200ms;
  start();
  int fd = test::connectTcp(server.port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(test::sendAll(fd, "GET /kivo?AC=X HTTP/1.0\r\n"));
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(test::recvAll(fd, 30s), "");  // closed without a reply
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);  // not the default 30 s
  ::close(fd);
}

}  // namespace
}  // namespace kivo::web

namespace kivo::web {
namespace {

using namespace std::chrono_literals;


bool somethingCame(int fd) {
  char c;
  return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
}

// Big replies from a real page server loop: each streams to its browser a
// window ahead of what it read, a browser that does not read holds up
// nobody, and while the streams fill kivoweb's cap a new big reply is
// refused with 503.
TEST_F(InProcessServer, BigRepliesStreamAndPastTheCapAreRefused) {
  std::string big;
  for (int i = 0; big.size() < (3u << 20); ++i) big += "line " + std::to_string(i) + " of the big page\n";
  constexpr PageServerIdentity identity{"pagetest", "KVO 1", "KivoservPort", 0, "pagetest.log", 0};
  auto page = newHttpdServer(
      [&big](std::string_view block, std::FILE* reply) {
        const bool wantsBig = block.substr(0, 200).find("AC=BIG") != std::string_view::npos;
        std::fputs("Content-type: text/plain\n\n", reply);
        if (wantsBig) std::fwrite(big.data(), 1, big.size(), reply);
        else std::fputs("small page", reply);
      },
      identity);
  page->setPort(static_cast<uint16_t>(test::freePort()));
  ASSERT_EQ(page->start(), 1);
  test::LoopThread pageLoop;
  ASSERT_TRUE(pageLoop.start([&page](int endFd) { return runServerLoop(*page, endFd); }));
  server.kivoservPort = page->port();
  server.replyCap = 2 * kReplyWindow;
  start();
  const int port = server.port();
  const std::string bigRequest = test::getRequest(port, "/kivoserv?AC=BIG");

  std::vector<int> holders;
  for (int i = 0; i < 2; ++i) {
    holders.push_back(test::connectTcp(port, test::kWaitLimit, 32 << 10));
    ASSERT_GE(holders.back(), 0);
    ASSERT_TRUE(test::sendAll(holders.back(), bigRequest));
    ASSERT_TRUE(test::waitUntil([&] { return somethingCame(holders.back()); }, test::kWaitLimit));
  }
  // Two streams fill the cap: the next big reply is refused, small ones pass.
  test::HttpReply refused = test::parseHttpReply(test::httpExchange(port, bigRequest));
  EXPECT_EQ(refused.statusLine, "HTTP/1.0 503 Out of resources");
  EXPECT_EQ(refused.headers, std::vector<std::string>{"Content-type: text/html"});
  EXPECT_NE(refused.body.find("The server is busy sending large pages."), std::string::npos) << refused.body;
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(test::parseHttpReply(test::httpExchange(port, test::getRequest(port, "/kivoserv?AC=S"))).body,
              "small page");

  // A holder that reads at last gets all of its reply; then big replies
  // stream again.
  test::HttpReply first = test::parseHttpReply(test::recvAll(holders[0], 30s));
  EXPECT_EQ(first.statusLine, "HTTP/1.0 200 OK");
  EXPECT_TRUE(first.body == big) << first.body.size();
  test::HttpReply again = test::parseHttpReply(test::httpExchange(port, bigRequest));
  EXPECT_EQ(again.statusLine, "HTTP/1.0 200 OK");
  EXPECT_TRUE(again.body == big) << again.body.size();
  for (int fd : holders) ::close(fd);
  EXPECT_EQ(loop.stop(), 1);
  EXPECT_EQ(pageLoop.stop(), 1);
}

}  // namespace
}  // namespace kivo::web
