// The front server's pieces in-process: the reply header scan, the settings
// reader, the log rotation, and the wait for a page server that never answers.
#include "front/webserver.h"

#include "base/web/httpdserver.h"
#include "front/errorpages.h"
#include "front/tests/fakepageserver.h"
#include "platform/folders.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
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
      // Every token character may name a header; a zero byte drops its line.
      {"X-a!#$%&'*+-.^_`|~9: v\nY(1): v\nZ: a" + std::string(1, '\0') + "b\n\n.", true,
       {"X-a!#$%&'*+-.^_`|~9: v"}, "."},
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

TEST(RequestChange, FromTheActionsOfTheQuery) {
  const struct {
    const char* query;
    RequestChange change;
  } cases[] = {
      {"", RequestChange::None},
      {"AC=LINK&DB=bench.kvo&FN=anno.html", RequestChange::None},
      {"AC=ANNOTS&DB=a", RequestChange::None},
      {"AC=ANNOSAVE&DB=a", RequestChange::Save},
      {"ac=annosave", RequestChange::Save},
      {"AC=ANNORM&DB=a", RequestChange::Removal},
      {"AC=ANNORM&AC=ANNOSAVE", RequestChange::Save},
      // Encoded, the action is the same.
      {"AC=%41NNOSAVE", RequestChange::Save},
      {"A%43=ANN%4FRM", RequestChange::Removal},
      {"AC=%41NNOED", RequestChange::None},
  };
  for (const auto& c : cases) EXPECT_EQ(changeOf(c.query), c.change) << c.query;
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

// The newest handler of a path answers, not the one before it.
TEST(RequestHandlers, NewestHandlerAnswers) {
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
      // A long line is one line: its tail is no setting of its own.
      {std::string(4095, '#') + "HttpdPort :9107\n", 9032},
      {"KivoProgName " + std::string(4082, 'x') + "HttpdPort :9108\nKivoPort :1\n", 9032},
      {"# " + std::string(200000, 'x') + "\nHttpdPort :9109\n", 9109},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(test::writeFile(temp.file("kivo.conf"), c.conf));
    WebHttpdServer server;
    EXPECT_EQ(server.readConfig(), 1);
    EXPECT_EQ(server.port(), c.port) << c.conf.substr(0, 60);
    EXPECT_EQ(server.host(), "localhost");
    EXPECT_EQ(server.charset, "ISO-8859-1");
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

  // Its own pages name the page servers' charset.
  ASSERT_TRUE(test::writeFile(temp.file("kivo.conf"), "CharEncoding EUC-JP\n"));
  WebHttpdServer euc;
  euc.readConfig();
  EXPECT_EQ(euc.charset, "EUC-JP");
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

// The server in a thread of this process (or its loops on as many),
// ended through its pipe.
class InProcessServer : public WebTemp {
 protected:
  void start(size_t loops = 1) {
    server.setPort(0);
    ASSERT_EQ(server.initWebPort(), 1);
    for (const char* pattern : {"/kivohint", "/kivoserv", "/kivo"})
      ASSERT_NE(server.pushRequestHandler(forwardRequest, "http", pattern), nullptr);
    if (loops == 1) ASSERT_TRUE(loop.start([this](int endFd) { return httpLoop(server, endFd); }));
    else ASSERT_TRUE(loop.start([this, loops](int endFd) { return httpLoops(server, loops, endFd); }));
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

// With one loop and with several on the same listener.
class InProcessLoops : public InProcessServer, public ::testing::WithParamInterface<size_t> {};
INSTANTIATE_TEST_SUITE_P(Loops, InProcessLoops, ::testing::Values(size_t{1}, size_t{4}));

bool somethingCame(int fd) {
  char c;
  return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
}

bool closedNow(int fd) {
  char c;
  return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// The set's size holds for all loops together: past it, the connections
// that waited longest give way to a new one with a whole request. (Each
// has sent the first byte of its request: a browser that sends nothing is
// taken only after a second.)
TEST_P(InProcessLoops, FullSetMakesRoomForNewConnections) {
  test::FakePageServer page;
  page.setReply("Content-type: text/plain\n\nserved");
  server.kivoservPort = static_cast<uint16_t>(page.port());
  server.requestTimeout = 60s;
  start(GetParam());
  const int port = server.port();
  constexpr size_t kPast = 40;
  std::vector<int> silent;
  for (size_t i = 0; i < WebHttpdServer::kMaxSockets + kPast; ++i) {
    silent.push_back(test::connectTcp(port));
    ASSERT_GE(silent.back(), 0);
    ASSERT_TRUE(test::sendAll(silent.back(), "G"));
  }
  test::HttpReply r = test::parseHttpReply(test::httpExchange(port, test::getRequest(port, "/kivoserv?AC=X")));
  EXPECT_EQ(r.body, "served");
  // The request came after all of them: as many as did not fit gave way
  // for it, whichever loop they were in; the newest still wait.
  auto closedCount = [&] { return std::count_if(silent.begin(), silent.end(), closedNow); };
  EXPECT_TRUE(test::waitUntil([&] { return closedCount() > static_cast<long>(kPast); }, test::kWaitLimit))
      << closedCount();
  if (GetParam() == 1) {
    EXPECT_TRUE(closedNow(silent.front()));
  }
  EXPECT_TRUE(test::stillOpen(silent.back()));
  for (int fd : silent) ::close(fd);
}

// kivoserv's workers build pages side by side: a request for it from a loop
// goes on a
// connection of its own while the ones before are still being built, up to
// the worker count; one more waits for a reply. Each reply reaches its own
// browser, and the connections are kept for the next requests.
TEST_F(InProcessServer, KivoservPageIsServedWhileOthersAreBuilt) {
  test::FakePageServer kivo, serv;
  server.kivoPort = static_cast<uint16_t>(kivo.port());
  server.kivoservPort = static_cast<uint16_t>(serv.port());
  start();
  const int port = server.port();
  auto get = [port](const std::string& target) {
    return test::parseHttpReply(test::httpExchange(port, test::getRequest(port, target)));
  };
  const size_t most = pageWorkerCount();
  ASSERT_GE(most, 2u) << "one processor: kivoserv has a single worker";
  std::vector<int> building;
  size_t blocks = 0;  // the page server has this many
  for (size_t i = 0; i < most; ++i) {
    serv.setReply("Content-type: text/plain\n\nbuilt page " + std::to_string(i), test::FakePageServer::Mode::Hold);
    building.push_back(test::connectTcp(port));
    ASSERT_TRUE(test::sendAll(building.back(), test::getRequest(port, "/kivoserv?AC=BUILD" + std::to_string(i))));
    ++blocks;
    ASSERT_TRUE(test::waitUntil([&] { return serv.blocks().size() == blocks; }, test::kWaitLimit));
    if (i == 0) {
      // A small page passes the one being built.
      serv.setReply("Content-type: text/plain\n\nsmall page");
      EXPECT_EQ(get("/kivoserv?AC=SMALL").body, "small page");
      ASSERT_EQ(serv.blocks().size(), ++blocks);
    }
  }
  EXPECT_EQ(serv.connections(), static_cast<int>(most));
  // All connections are busy: the next request waits for one.
  serv.setReply("Content-type: text/plain\n\nwaited page");
  int waiting = test::connectTcp(port);
  ASSERT_TRUE(test::sendAll(waiting, test::getRequest(port, "/kivoserv?AC=WAIT")));
  kivo.setReply("Content-type: text/plain\n\nkivo page");
  EXPECT_EQ(get("/kivo?AC=X").body, "kivo page");
  EXPECT_EQ(serv.blocks().size(), blocks);
  serv.release();
  for (size_t i = 0; i < most; ++i) {
    test::HttpReply r = test::parseHttpReply(test::recvAll(building[i]));
    EXPECT_EQ(r.body, "built page " + std::to_string(i));
    ::close(building[i]);
  }
  EXPECT_EQ(test::parseHttpReply(test::recvAll(waiting)).body, "waited page");
  ::close(waiting);
  EXPECT_EQ(get("/kivoserv?AC=AGAIN").body, "waited page");
  EXPECT_EQ(serv.connections(), static_cast<int>(most));
  EXPECT_EQ(serv.blocks().back().substr(0, 22), "QUERY_STRING=AC=AGAIN\n");
}

// A reply that one read took in whole goes out from where the read put it;
// what a browser that reads slowly leaves is kept for it, not lost to the
// next reply read the same way.
TEST_F(InProcessServer, SlowBrowserKeepsItsReplyWhileOthersAreServed) {
  test::FakePageServer page;
  auto pageOf = [](char c) { return std::string(50000, c) + "end"; };
  page.setReply("Content-type: text/plain\n\n" + pageOf('a'));
  server.kivoservPort = static_cast<uint16_t>(page.port());
  start();
  // Browsers' connections inherit a small send buffer, so that the slow
  // one's reply cannot leave at once.
  const int sendBuffer = 4096;
  ASSERT_EQ(::setsockopt(server.listeningSocket(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer), 0);
  const int port = server.port();
  int slow = test::connectTcp(port, test::kWaitLimit, 4096);
  ASSERT_GE(slow, 0);
  ASSERT_TRUE(test::sendAll(slow, test::getRequest(port, "/kivoserv?AC=A")));
  ASSERT_TRUE(test::waitUntil([&] { return somethingCame(slow); }, test::kWaitLimit));
  page.setReply("Content-type: text/plain\n\n" + pageOf('b'));
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(test::parseHttpReply(test::httpExchange(port, test::getRequest(port, "/kivoserv?AC=B"))).body ==
                pageOf('b'));
  const std::string body = test::parseHttpReply(test::recvAll(slow)).body;
  EXPECT_TRUE(body == pageOf('a')) << body.size() << " bytes, 'a' up to " << body.find_first_not_of('a');
  ::close(slow);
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


// Big replies from a real page server loop: each streams to its browser a
// window ahead of what it read, a browser that does not read holds up
// nobody, and while the streams fill kivoweb's cap a new big reply is
// refused with 503.
TEST_P(InProcessLoops, BigRepliesStreamAndPastTheCapAreRefused) {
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
  start(GetParam());
  const int port = server.port();
  const std::string bigRequest = test::getRequest(port, "/kivoserv?AC=BIG");

  std::vector<int> holders;
  for (int i = 0; i < 2; ++i) {
    holders.push_back(test::connectTcp(port, test::kWaitLimit, 32 << 10));
    ASSERT_GE(holders.back(), 0);
    ASSERT_TRUE(test::sendAll(holders.back(), bigRequest));
    ASSERT_TRUE(test::waitUntil([&] { return somethingCame(holders.back()); }, test::kWaitLimit));
  }
  // Two streams fill the cap, in whichever loops they are: the next big
  // replies are refused (in whichever loops take them), small ones pass.
  for (int i = 0; i < 8; ++i) {
    test::HttpReply refused = test::parseHttpReply(test::httpExchange(port, bigRequest));
    EXPECT_EQ(refused.statusLine, "HTTP/1.0 503 Out of resources") << i;
    EXPECT_EQ(refused.headers,
              (std::vector<std::string>{"Content-type: text/html; charset=ISO-8859-1", "Cache-Control: no-store"}));
    EXPECT_NE(refused.body.find("The server is busy sending large pages."), std::string::npos) << refused.body;
  }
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

// A real page server loop on a thread of its own: "AC=BIG" gets a page of
// `bigSize` bytes after its query, any other request its query alone.
class EchoPageServer {
 public:
  explicit EchoPageServer(size_t bigSize) {
    for (size_t i = 0; i < bigSize; ++i) bigBody_ += static_cast<char>('a' + i % 26);
    constexpr PageServerIdentity identity{"pagetest", "KVO 1", "KivoservPort", 0, "pagetest.log", 0};
    page_ = newHttpdServer(
        [this](std::string_view block, std::FILE* reply) {
          std::string_view query = block.substr(0, block.find('\n'));
          std::fputs("Content-type: text/plain\n\n", reply);
          std::fwrite(query.data(), 1, query.size(), reply);
          if (query.find("AC=BIG") != std::string_view::npos)
            std::fwrite(bigBody_.data() + query.size(), 1, bigBody_.size() - query.size(), reply);
        },
        identity);
    page_->setPort(static_cast<uint16_t>(test::freePort()));
    started_ = page_->start() == 1 && loop_.start([this](int endFd) { return runServerLoop(*page_, endFd); });
  }
  bool started() const { return started_; }
  uint16_t port() const { return page_->port(); }
  int stop() { return loop_.stop(); }

 private:
  std::string bigBody_;
  std::unique_ptr<HttpdServer> page_;
  test::LoopThread loop_;
  bool started_ = false;
};

// Browsers at once over all loops: each gets the reply to its own request,
// small pages and streamed big ones alike.
TEST_P(InProcessLoops, ManyBrowsersAtOnceGetTheirOwnReplies) {
  constexpr size_t kBig = 3 * kReplyWindow / 2;
  EchoPageServer page(kBig);
  ASSERT_TRUE(page.started());
  server.kivoservPort = page.port();
  start(GetParam());
  const int port = server.port();
  constexpr int kBrowsers = 24, kEach = 20;
  std::atomic<int> wrong{0};
  std::vector<std::thread> browsers;
  for (int b = 0; b < kBrowsers; ++b) {
    browsers.emplace_back([&, b] {
      for (int i = 0; i < kEach; ++i) {
        const bool big = (b + i) % 7 == 0;
        const std::string query = std::string("AC=") + (big ? "BIG" : "SMALL") + "&N=" + std::to_string(b) + "-" +
                                  std::to_string(i);
        test::HttpReply r = test::parseHttpReply(test::httpExchange(port, test::getRequest(port, "/kivoserv?" + query)));
        const std::string head = "QUERY_STRING=" + query;
        const bool right = r.statusLine == "HTTP/1.0 200 OK" && r.body.compare(0, head.size(), head) == 0 &&
                           r.body.size() == (big ? kBig : head.size());
        if (!right) {
          ++wrong;
          ADD_FAILURE() << query << ": " << r.statusLine << " " << r.body.substr(0, 80) << " (" << r.body.size()
                        << " bytes)";
        }
      }
    });
  }
  for (std::thread& t : browsers) t.join();
  EXPECT_EQ(wrong, 0);
  // A browser may see its end a moment before its loop counts it.
  EXPECT_TRUE(test::waitUntil([&] { return server.connectionCount() == 0 && server.streamingBytes() == 0; },
                              test::kWaitLimit));
  EXPECT_EQ(loop.stop(), 1);
  EXPECT_EQ(page.stop(), 1);
}

// kivo serves one request at a time: from all loops together, one is on its
// way to it, the next only once that one is answered; each browser gets its
// own reply.
TEST_P(InProcessLoops, KivoHasOneRequestFromAllLoops) {
  test::FakePageServer kivo, serv;
  kivo.setReply("Content-type: text/plain\n\nheld page", test::FakePageServer::Mode::Hold);
  serv.setReply("Content-type: text/plain\n\nother page");
  server.kivoPort = static_cast<uint16_t>(kivo.port());
  server.kivoservPort = static_cast<uint16_t>(serv.port());
  start(GetParam());
  const int port = server.port();
  std::vector<int> browsers;
  for (int i = 0; i < 8; ++i) {
    browsers.push_back(test::connectTcp(port));
    ASSERT_GE(browsers.back(), 0);
    ASSERT_TRUE(test::sendAll(browsers.back(), test::getRequest(port, "/kivo?AC=N" + std::to_string(i))));
  }
  std::set<std::string> asked;
  for (size_t k = 1; k <= browsers.size(); ++k) {
    ASSERT_TRUE(test::waitUntil([&] { return kivo.blocks().size() >= k; }, test::kWaitLimit)) << k;
    // Another page server's page passes meanwhile (through any loop); kivo
    // still has only the one.
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(test::parseHttpReply(test::httpExchange(port, test::getRequest(port, "/kivoserv?AC=X"))).body,
                "other page");
    ASSERT_EQ(kivo.blocks().size(), k);
    asked.insert(kivo.blocks().back().substr(0, kivo.blocks().back().find('\n')));
    kivo.release();
  }
  EXPECT_EQ(asked.size(), browsers.size());
  for (int fd : browsers) {
    EXPECT_EQ(test::parseHttpReply(test::recvAll(fd)).body, "held page");
    ::close(fd);
  }
}

// An end request while browsers are in every phase, spread over the loops:
// every loop ends, each closes its own connections and links, and the
// streams' count is given back.
TEST_P(InProcessLoops, EndsWithConnectionsInEveryPhase) {
  EchoPageServer big(2 << 20);
  ASSERT_TRUE(big.started());
  test::FakePageServer held;
  held.setReply("Content-type: text/plain\n\nheld", test::FakePageServer::Mode::Hold);
  server.kivoservPort = big.port();
  server.kivoPort = static_cast<uint16_t>(held.port());
  server.requestTimeout = 60s;
  start(GetParam());
  const int port = server.port();
  std::vector<int> browsers;
  auto open = [&](const std::string& sent, int window = 0) {
    int fd = test::connectTcp(port, test::kWaitLimit, window);
    EXPECT_GE(fd, 0);
    if (fd >= 0 && !sent.empty()) {
      EXPECT_TRUE(test::sendAll(fd, sent));
    }
    browsers.push_back(fd);
    return fd;
  };
  for (int i = 0; i < 16; ++i) {
    open("");                                         // silent
    open("GET /kivo?AC=PART HTTP/1.0\r\n");           // its request not whole
    open(test::getRequest(port, "/kivo?AC=HELD"));    // with its page server
  }
  std::vector<int> streaming;
  for (int i = 0; i < 6; ++i) streaming.push_back(open(test::getRequest(port, "/kivoserv?AC=BIG"), 32 << 10));
  for (int fd : streaming) ASSERT_TRUE(test::waitUntil([&] { return somethingCame(fd); }, test::kWaitLimit));
  ASSERT_TRUE(test::waitUntil([&] { return held.blocks().size() >= 1; }, test::kWaitLimit));
  EXPECT_GT(server.streamingBytes(), 0u);
  // The silent ones are taken too, once the wait for their first bytes
  // (a second) is over.
  ASSERT_TRUE(test::waitUntil([&] { return server.connectionCount() == browsers.size(); }, test::kWaitLimit))
      << server.connectionCount();

  EXPECT_EQ(loop.stop(), 1);
  // The other loops closed theirs as they ended; the server's own go as it
  // is freed.
  server.reset();
  EXPECT_EQ(server.connectionCount(), 0u);
  EXPECT_EQ(server.streamingBytes(), 0u);
  // Every browser sees its connection end (the streaming ones after the
  // part of their reply that was on its way).
  for (int fd : browsers) {
    if (std::find(streaming.begin(), streaming.end(), fd) != streaming.end()) {
      test::recvAll(fd, test::kWaitLimit);
    } else {
      EXPECT_TRUE(test::closedByPeer(fd, test::kWaitLimit));
    }
    ::close(fd);
  }
  EXPECT_EQ(big.stop(), 1);
}

}  // namespace
}  // namespace kivo::web
