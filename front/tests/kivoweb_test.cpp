// kivoweb end to end: the real program on a free loopback port with its own
// temp folder, talked to as a browser would, in front of fake page servers
// and in front of the real kivoserv.
#include "base/web/cgienvblock.h"
#include "base/web/pageserver.h"
#include "front/tests/fakepageserver.h"
#include "base/util/lograte.h"
#include "front/webserver.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <string>
#include <unistd.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

// The header lines of kivoweb's own pages.
const std::vector<std::string> kOwnPageHeaders = {"Content-type: text/html; charset=ISO-8859-1",
                                                  "Cache-Control: no-store"};

std::string header(const HttpReply& r, const std::string& name) {
  for (const std::string& h : r.headers)
    if (h.compare(0, name.size() + 1, name + ":") == 0) return h.substr(name.size() + 2);
  return std::string();
}

// The block's values by name.
std::map<std::string, std::string> blockValues(const std::string& block) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : CgiEnvBlock::parse(block)) out[name] = value;
  return out;
}

class KivowebTest : public ::testing::Test {
 protected:
  void start(const std::vector<std::string>& args = {"-d"}, const std::string& extraConf = "") {
    port = freePort();
    std::string conf = "HttpdPort :" + std::to_string(port) + "\nKivoPort :" + std::to_string(kivo.port()) +
                       "\nKivoservPort :" + std::to_string(serv.port()) +
                       "\nKivohintPort :" + std::to_string(hint.port()) + "\n" + extraConf;
    ASSERT_TRUE(writeFile(temp.file("kivo.conf"), conf));
    ASSERT_TRUE(web.start(binPath("kivoweb"), args, {{"KIVO_TMP", temp.path()}}, logs.path()));
    ASSERT_TRUE(waitForFile(temp.file("kivoweb.pid"), kWaitLimit));
  }
  HttpReply get(const std::string& target, const std::string& extraHeaders = "") {
    return parseHttpReply(httpExchange(port, getRequest(port, target, extraHeaders)));
  }
  HttpReply raw(const std::string& request, size_t pieceSize = 0) {
    return parseHttpReply(httpExchange(port, request, pieceSize));
  }
  std::string log() { return readFile(temp.file("kivoweb.log")); }

  TempDir temp, logs;
  FakePageServer kivo, serv, hint;
  Process web;
  int port = 0;
};

TEST(KivowebCommandLine, Version) {
  TempDir temp;
  RunResult r = run(binPath("kivoweb"), {"-ver"}, {{"KIVO_TMP", temp.path()}});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(std::regex_match(r.out, std::regex("Version: kivoweb \\S.* R\\d+[A-Z]\n"))) << r.out;
  EXPECT_FALSE(fileExists(temp.file("kivoweb.pid")));
}

TEST_F(KivowebTest, RoutesExactPathsToTheirPageServers) {
  start();
  serv.setReply("Content-type: text/html\nExpires: Thu, 01 Jan 1970 00:00:00 GMT\n\n<p>serv</p>");
  kivo.setReply("Content-type: text/html\n\n<p>kivo</p>");
  hint.setReply("Content-type: text/plain\n\nhint");

  HttpReply r = get("/kivoserv?AC=LINK&DB=a.kvo#frag", "Cookie: KIVO_LTA=1\r\nConnection: close\r\n");
  EXPECT_EQ(r.statusLine, "HTTP/1.0 200 OK");
  EXPECT_EQ(r.headers, (std::vector<std::string>{"Content-type: text/html",
                                                 "Expires: Thu, 01 Jan 1970 00:00:00 GMT"}));
  EXPECT_EQ(r.body, "<p>serv</p>");
  EXPECT_EQ(get("/kivo?AC=SPLASH").body, "<p>kivo</p>");
  // The bare address is the library view's main page.
  for (const char* bare : {"/kivo", "/"}) {
    HttpReply main = get(bare);
    EXPECT_EQ(main.statusLine, "HTTP/1.0 200 OK") << bare;
    EXPECT_EQ(main.body, "<p>kivo</p>") << bare;
  }
  EXPECT_EQ(get("/kivohint?AC=GETSS").body, "hint");
  // An absolute URI names the path after its host and port.
  EXPECT_EQ(raw("GET http://127.0.0.1:" + std::to_string(port) + "/kivoserv?Q=1 HTTP/1.0\r\n\r\n").body,
            "<p>serv</p>");

  ASSERT_EQ(serv.blocks().size(), 2u);
  std::string block = serv.blocks()[0];
  ASSERT_EQ(block.size(), kCgiEnvBlockSize);
  EXPECT_EQ(block.find('\0'), block.find_last_not_of('\0') + 1);
  EXPECT_EQ(block.substr(0, block.find('\0')),
            "QUERY_STRING=AC=LINK&DB=a.kvo\nHTTP_USER_AGENT=test-agent/1.0\nHTTP_CONNECTION=close\n"
            "HTTP_HOST=127.0.0.1:" + std::to_string(port) + "\nHTTP_COOKIE=KIVO_LTA=1\n");
  EXPECT_EQ(blockValues(serv.blocks()[1])["QUERY_STRING"], "Q=1");
  EXPECT_EQ(blockValues(serv.blocks()[1])["HTTP_HOST"], "");
  ASSERT_EQ(kivo.blocks().size(), 3u);
  EXPECT_EQ(blockValues(kivo.blocks()[1])["QUERY_STRING"], "");
  EXPECT_EQ(hint.blocks().size(), 1u);
  // No reply goes through a file.
  EXPECT_FALSE(fileExists(temp.file(kOldReplyFileName)));
}

TEST_F(KivowebTest, HttpVersions) {
  start();
  const std::string p = std::to_string(port);
  kivo.setReply("Content-type: text/html\n\n<p>kivo</p>");
  const std::string ok = "HTTP/1.0 200 OK", badRequest = "HTTP/1.0 400 Bad Request",
                    unsupported = "HTTP/1.0 505 HTTP Version Not Supported";
  struct Case {
    std::string version;
    std::string status;
  } cases[] = {
      {"HTTP/1.0", ok},
      {"HTTP/1.1", ok},
      {"HTTP/1.9", ok},
      {"HTTP/0.9", unsupported},
      {"HTTP/2.0", unsupported},
      {"HTTP/99999999999999.9", unsupported},
      {"HTTP/-1.-1", badRequest},
      {"HTTP/1", badRequest},
      {"HTTP/1.", badRequest},
      {"HTTP/.1", badRequest},
      {"HTTP/1.0x", badRequest},
      {"http/1.0", badRequest},
      {"FTP/1.0", badRequest},
  };
  size_t forwarded = 0;
  for (const Case& c : cases) {
    HttpReply r = raw("GET /kivo?AC=X " + c.version + "\r\nHost: 127.0.0.1:" + p + "\r\n\r\n");
    EXPECT_EQ(r.statusLine, c.status) << c.version;
    if (c.status == ok) {
      ++forwarded;
      EXPECT_EQ(r.body, "<p>kivo</p>") << c.version;
    }
  }
  // Only the HTTP/1.x requests reached the page server.
  EXPECT_EQ(kivo.blocks().size(), forwarded);

  // A request line without a version is a request of its own, which is
  // closed without a reply at once, not after header lines that never come.
  int fd = connectTcp(port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendAll(fd, "GET /kivo\r\n"));
  EXPECT_TRUE(closedByPeer(fd, kWaitLimit));
  ::close(fd);
  EXPECT_EQ(kivo.blocks().size(), forwarded);
  EXPECT_NE(log().find("] Request without an HTTP version refused\n"), std::string::npos) << log();
}

TEST_F(KivowebTest, EmptyBodyIsARedirectExceptFromKivohint) {
  start();
  serv.setReply("Location: http://localhost:9032/kivo?DB=x\n\n");
  HttpReply r = get("/kivoserv?AC=GOTO");
  EXPECT_EQ(r.statusLine, "HTTP/1.0 302 Found");
  EXPECT_EQ(header(r, "Location"), "http://localhost:9032/kivo?DB=x");
  EXPECT_EQ(r.body, "");

  hint.setReply("Content-type: text/plain\n\n");
  r = get("/kivohint?AC=GETSS");
  EXPECT_EQ(r.statusLine, "HTTP/1.0 200 OK");
  EXPECT_EQ(r.body, "");
}

// A page server's Status line is the reply's status and no header of it.
TEST_F(KivowebTest, PageServerStatusIsTheReplyStatus) {
  start();
  struct Case {
    const char* file;
    const char* statusLine;
    std::vector<std::string> headers;
    const char* body;
  };
  const Case cases[] = {
      {"Status: 204 No response\n\n", "HTTP/1.0 204 No Content", {}, ""},  // NORESP
      {"Content-type: text/Plain\nStatus: 404 Not found\n\n", "HTTP/1.0 404 Not found", {"Content-type: text/Plain"}, ""},
      {"Content-type: text/Plain\nStatus: 200 OK\n\n200", "HTTP/1.0 200 OK", {"Content-type: text/Plain"}, "200"},
      {"status:   503 Busy\nContent-type: text/html\n\n<p>x</p>", "HTTP/1.0 503 Out of resources",
       {"Content-type: text/html"}, "<p>x</p>"},
      // Not a status: dropped, the reply goes on as without it.
      {"Status: abc\nLocation: /kivoserv\n\n", "HTTP/1.0 302 Found", {"Location: /kivoserv"}, ""},
      {"Status: 99\nContent-type: text/html\n\nok", "HTTP/1.0 200 OK", {"Content-type: text/html"}, "ok"},
  };
  for (const Case& c : cases) {
    serv.setReply(c.file);
    HttpReply r = get("/kivoserv?AC=X");
    EXPECT_EQ(r.statusLine, c.statusLine) << c.file;
    EXPECT_EQ(r.headers, c.headers) << c.file;
    EXPECT_EQ(r.body, c.body) << c.file;
  }
  // kivohint's status counts too.
  hint.setReply("Status: 204\n\n");
  EXPECT_EQ(get("/kivohint?AC=GETSS").statusLine, "HTTP/1.0 204 No Content");
}

TEST_F(KivowebTest, OtherPathsGetTheNotFoundPage) {
  start();
  for (const char* path : {"/kivox", "/kivoservx", "/x/kivoserv", "/favicon.icox"}) {
    HttpReply r = get(path);
    EXPECT_EQ(r.statusLine, "HTTP/1.0 404 Not found") << path;
    EXPECT_EQ(r.headers, kOwnPageHeaders) << path;
    EXPECT_NE(r.body.find("<title>testhttpd   Error Message</title>"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("The URL \"" + std::string(path) + "\", could not be retrieved, Not found"),
              std::string::npos)
        << r.body;
  }
  // The path is HTML text in the page.
  HttpReply r = get("/<b>x");
  EXPECT_NE(r.body.find("&lt;b&gt;x"), std::string::npos) << r.body;
  // The browser's own icon request gets an empty answer, not an error page.
  r = get("/favicon.ico");
  EXPECT_EQ(r.statusLine, "HTTP/1.0 204 No Content");
  EXPECT_EQ(r.body, "");
  EXPECT_TRUE(serv.blocks().empty());
  EXPECT_TRUE(kivo.blocks().empty());
}

// kivoweb's own error pages: each with its status and charset, the address
// it was asked for, what happened and what to do, under the one heading.
TEST_F(KivowebTest, OwnErrorPagesSayWhatHappenedAndWhatToDo) {
  const int downPort = freePort();
  start({"-d"}, "KivohintPort :" + std::to_string(downPort) + "\n");
  serv.setReply("", FakePageServer::Mode::CloseWithoutOk);
  const std::string p = std::to_string(port);
  const std::string longTarget = "/kivo?Q=" + std::string(5000, 'q');
  struct Case {
    std::string request;
    std::string status;   // the status line after "HTTP/1.0 "
    std::string address;  // as the page names it
    std::string says;     // what happened
    std::string advice;   // what to do
  };
  const Case cases[] = {
      {"GET /elsewhere HTTP/1.0\r\n\r\n", "404 Not found", "/elsewhere", "There is no page at this address.",
       "Open the <a href=\"/kivo\">library view</a> and go on from there."},
      {"GET /kivo HTTP/1.1\r\nHost: evil.example\r\n\r\n", "403 Forbidden", "/kivo",
       "this one was addressed to \"evil.example\".", "Open the library at http://localhost:" + p + "/kivo"},
      {"GET http://evil.example:" + p + "/kivoserv HTTP/1.0\r\n\r\n", "403 Forbidden", "/kivoserv",
       "this one was addressed to \"evil.example:" + p + "\".", "Open the library at http://localhost:" + p + "/kivo"},
      {"GET /kivo HTTP/2.0\r\n\r\n", "505 HTTP Version Not Supported", "/kivo",
       "answers HTTP/1.x requests only.", "Open the library with a web browser."},
      {"GET /kivo?A=1 HTTP/x\r\n\r\n", "400 Bad Request", "/kivo", "its HTTP version is malformed.",
       "Open the page again from the <a href=\"/kivo\">library view</a>"},
      {"GET /kivoserv?AC=LINK&FN=a%00.html HTTP/1.0\r\n\r\n", "400 Bad Request", "/kivoserv",
       "the address holds an encoded zero byte (%00).", "if you typed the address, check it."},
      {"GET /kivo HTTP/1.0\r\nUser-Agent: a\rb\r\n\r\n", "400 Bad Request", "/kivo",
       "a line of it holds a control character.", "Open the page again"},
      {"GET /kivo HTTP/1.0\r\nUser-Agent: a" + std::string(1, '\0') + "b\r\n\r\n", "400 Bad Request", "/kivo",
       "a line of it holds a control character.", "Open the page again"},
      {"GET /kivo?Q=" + std::string(2100, 'q') + " HTTP/1.0\r\n\r\n", "414 Request-URI Too Long", "/kivo",
       "the search text is too long, at most 2047 characters", "Shorten the search text and try again."},
      {"GET " + longTarget + " HTTP/1.0\r\n\r\n", "414 Request-URI Too Long", longTarget.substr(0, 120) + "...",
       "the search text is too long", "Shorten the search text"},
      {"GET /kivo HTTP/1.0\r\nCookie: K=" + std::string(5000, 'b') + "\r\n\r\n", "413 Request Entity Too Large",
       "/kivo", "The request is too large", "Delete this site's cookies in the browser"},
      {"GET /kivoserv HTTP/1.0\r\nCookie: K=" + std::string(20000, 'b') + "\r\n\r\n",
       "413 Request Entity Too Large", "/kivoserv", "The request is too large", "Delete this site's cookies"},
      {"GET /kivoserv HTTP/1.0\r\n\r\n", "502 Bad Gateway", "/kivoserv",
       "The page server kivoserv ended the request without an answer.", "try again in a minute"},
      {"GET /kivohint HTTP/1.0\r\n\r\n", "503 Out of resources", "/kivohint",
       "The page server kivohint (port " + std::to_string(downPort) + ") is not answering.",
       "The server is restarting: try again in a minute."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 70));
    HttpReply r = raw(c.request);
    EXPECT_EQ(r.statusLine, "HTTP/1.0 " + c.status);
    EXPECT_EQ(r.headers, kOwnPageHeaders);
    EXPECT_NE(r.body.find("<title>testhttpd   Error Message</title>"), std::string::npos) << r.body;
    const std::string statusText = c.status.substr(4);
    EXPECT_NE(r.body.find("The URL \"" + c.address + "\", could not be retrieved, " + statusText + "</p>"),
              std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find(c.says), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(c.advice), std::string::npos) << r.body;
  }
  EXPECT_TRUE(kivo.blocks().empty());
  EXPECT_EQ(serv.blocks().size(), 1u);  // the 502's only
}

TEST_F(KivowebTest, OnlyGetIsServed) {
  start();
  for (const char* request : {"POST /kivoserv HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc",
                              "get /kivoserv HTTP/1.0\r\n\r\n", "HEAD /kivo HTTP/1.0\r\n\r\n"}) {
    EXPECT_TRUE(raw(request).empty) << request;
  }
  EXPECT_TRUE(serv.blocks().empty());
  EXPECT_NE(log().find(" POST Method is Not supported method \n"), std::string::npos) << log();
  // The server is still there.
  EXPECT_EQ(get("/kivoserv").statusLine, "HTTP/1.0 200 OK");
}

TEST_F(KivowebTest, IdleConnectionDoesNotDelayOthers) {
  start();
  int idle = connectTcp(port);
  ASSERT_GE(idle, 0);
  int partial = connectTcp(port);
  ASSERT_GE(partial, 0);
  ASSERT_TRUE(sendAll(partial, "GET /kivo?AC=X HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n"));
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(get("/kivoserv").statusLine, "HTTP/1.0 200 OK");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);  // the idle one would hold it 30 s
  // The partial request completes later and is answered as well.
  ASSERT_TRUE(sendAll(partial, "\r\n"));
  EXPECT_EQ(parseHttpReply(recvAll(partial)).statusLine, "HTTP/1.0 200 OK");
  ::close(partial);
  ::close(idle);
}

// A page server that does not answer holds up only the requests for it:
// another page server's pages pass meanwhile, and the next request for the
// silent one waits its turn.
TEST_F(KivowebTest, SilentPageServerHoldsOnlyItsOwnRequests) {
  start();
  kivo.setReply("", FakePageServer::Mode::Silent);
  std::vector<int> waiting;
  for (const char* target : {"/kivo?AC=FIRST", "/kivo?AC=SECOND"}) {
    waiting.push_back(connectTcp(port));
    ASSERT_GE(waiting.back(), 0);
    ASSERT_TRUE(sendAll(waiting.back(), getRequest(port, target)));
  }
  ASSERT_TRUE(waitUntil([&] { return kivo.blocks().size() == 1; }, kWaitLimit));
  serv.setReply("Content-type: text/plain\n\nother server");
  EXPECT_EQ(get("/kivoserv?AC=X").body, "other server");
  // The second request for kivo is not sent before the first is answered.
  EXPECT_EQ(kivo.blocks().size(), 1u);
  for (int fd : waiting) ::close(fd);
}

// While its page is built a browser is not asked about its connection, yet
// what it does then is noticed: bytes after its request or a half close
// leave its reply on its way; a browser that left ends its connection, and
// neither stalls the others.
TEST_F(KivowebTest, BrowserActingWhileItsPageIsBuilt) {
  start();
  serv.setReply("Content-type: text/plain\n\nheld page", FakePageServer::Mode::Hold);
  int extra = connectTcp(port), halfClosed = connectTcp(port), gone = connectTcp(port);
  ASSERT_TRUE(extra >= 0 && halfClosed >= 0 && gone >= 0);
  size_t blocks = 0;
  for (int fd : {extra, halfClosed, gone}) {
    ASSERT_TRUE(sendAll(fd, getRequest(port, "/kivoserv?AC=HELD")));
    ++blocks;
    ASSERT_TRUE(waitUntil([&] { return serv.blocks().size() == blocks; }, kWaitLimit));
  }
  ASSERT_TRUE(sendAll(extra, "GET /kivoserv?AC=MORE HTTP/1.0\r\n\r\n"));
  ::shutdown(halfClosed, SHUT_WR);
  ::close(gone);
  kivo.setReply("Content-type: text/plain\n\nkivo page");
  EXPECT_EQ(get("/kivo?AC=X").body, "kivo page");
  serv.release();
  for (int fd : {extra, halfClosed}) {
    EXPECT_EQ(parseHttpReply(recvAll(fd)).body, "held page");
    ::close(fd);
  }
  EXPECT_EQ(get("/kivo?AC=Y").body, "kivo page");
}

// kivoserv's workers build pages side by side, from each of kivoweb's
// loops: pages held at the page server (fewer than the workers, so that
// whichever loop took them has a connection left) do not hold up a small
// one, every
// reply reaches its own browser, and the connections are kept for the next
// requests: at most the worker count from each loop.
TEST_F(KivowebTest, KivoservPagesAreServedWhileOthersAreBuilt) {
  start();
  const size_t most = pageWorkerCount();
  ASSERT_GE(most, 2u) << "one processor: kivoserv has a single worker";
  std::vector<int> building;
  for (size_t i = 0; i + 1 < most; ++i) {
    serv.setReply("Content-type: text/plain\n\nbuilt page " + std::to_string(i), FakePageServer::Mode::Hold);
    building.push_back(connectTcp(port));
    ASSERT_TRUE(sendAll(building.back(), getRequest(port, "/kivoserv?AC=BUILD" + std::to_string(i))));
    ASSERT_TRUE(waitUntil([&] { return serv.blocks().size() == i + 1; }, kWaitLimit));
  }
  serv.setReply("Content-type: text/plain\n\nsmall page");
  EXPECT_EQ(get("/kivoserv?AC=SMALL").body, "small page");
  serv.release();
  for (size_t i = 0; i < building.size(); ++i) {
    EXPECT_EQ(parseHttpReply(recvAll(building[i])).body, "built page " + std::to_string(i));
    ::close(building[i]);
  }
  for (int i = 0; i < 40; ++i) ASSERT_EQ(get("/kivoserv?AC=AGAIN").body, "small page") << i;
  EXPECT_LE(serv.connections(), static_cast<int>(most * web::loopCount()));
}

TEST_F(KivowebTest, RequestInManySmallWrites) {
  start();
  std::string request = getRequest(port, "/kivoserv?AC=LINK&DB=lib.kvo&FN=member.sgml",
                                   "Cookie: KIVO_LTA=abc; KIVO_LTD=def\r\n");
  HttpReply r = raw(request, 3);
  EXPECT_EQ(r.statusLine, "HTTP/1.0 200 OK");
  ASSERT_EQ(serv.blocks().size(), 1u);
  auto values = blockValues(serv.blocks()[0]);
  EXPECT_EQ(values["QUERY_STRING"], "AC=LINK&DB=lib.kvo&FN=member.sgml");
  EXPECT_EQ(values["HTTP_COOKIE"], "KIVO_LTA=abc; KIVO_LTD=def");
  EXPECT_EQ(values["HTTP_USER_AGENT"], "test-agent/1.0");
}

TEST_F(KivowebTest, LongValuesAreForwardedWholeOrRefused) {
  start();
  // A cookie far past the old 511-byte field still fits the block: whole.
  std::string cookie = "KIVO_LTA=" + std::string(2000, 'a');
  EXPECT_EQ(get("/kivoserv", "Cookie: " + cookie + "\r\n").statusLine, "HTTP/1.0 200 OK");
  ASSERT_EQ(serv.blocks().size(), 1u);
  EXPECT_EQ(blockValues(serv.blocks()[0])["HTTP_COOKIE"], cookie);

  // Too large for the block: an error page, nothing forwarded.
  HttpReply r = get("/kivoserv", "Cookie: KIVO_LTA=" + std::string(5000, 'b') + "\r\n");
  EXPECT_EQ(r.statusLine, "HTTP/1.0 413 Request Entity Too Large");
  EXPECT_NE(r.body.find("The request is too large"), std::string::npos) << r.body;
  // Past the header limit.
  r = get("/kivoserv", "Cookie: KIVO_LTA=" + std::string(20000, 'c') + "\r\n");
  EXPECT_EQ(r.statusLine, "HTTP/1.0 413 Request Entity Too Large");
  // A path or query longer than they may be.
  EXPECT_EQ(get("/kivoserv" + std::string(300, 'p')).statusLine, "HTTP/1.0 414 Request-URI Too Long");
  EXPECT_EQ(get("/kivoserv?Q=" + std::string(2100, 'q')).statusLine, "HTTP/1.0 414 Request-URI Too Long");
  EXPECT_EQ(get("/kivoserv?Q=" + std::string(5000, 'q')).statusLine, "HTTP/1.0 414 Request-URI Too Long");
  EXPECT_EQ(serv.blocks().size(), 1u);
}

TEST_F(KivowebTest, ForeignHostIsRefused) {
  start();
  const std::string p = std::to_string(port);
  struct Case { std::string host; bool allowed; };
  const Case cases[] = {
      {"127.0.0.1:" + p, true},
      {"localhost:" + p, true},
      {"LocalHost:" + p, true},
      {"evil.example:" + p, false},
      // A name without port is taken as ours; a port must be ours.
      {"127.0.0.1", true},
      {"localhost", true},
      {"evil.example", false},
      {"localhost:", false},
      {"localhost:1" + p, false},
      {"127.0.0.1.evil.example:" + p, false},
      {"", false},
  };
  for (const Case& c : cases) {
    HttpReply r = raw("GET /kivoserv HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n");
    EXPECT_EQ(r.statusLine, c.allowed ? "HTTP/1.0 200 OK" : "HTTP/1.0 403 Forbidden") << c.host;
  }
  // Two Host headers, one of them foreign.
  HttpReply r = raw("GET /kivoserv HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nHost: evil.example\r\n\r\n");
  EXPECT_EQ(r.statusLine, "HTTP/1.0 403 Forbidden");
  // Without Host nothing is named, so nothing is refused.
  EXPECT_EQ(raw("GET /kivoserv HTTP/1.0\r\n\r\n").statusLine, "HTTP/1.0 200 OK");
  EXPECT_EQ(serv.blocks().size(), 6u);

  // An absolute target names its host as Host does, and is held to the
  // same rule.
  const Case targets[] = {
      {"http://127.0.0.1:" + p, true},
      {"http://LOCALHOST:" + p, true},
      {"http://localhost", true},
      {"//localhost:" + p, true},
      {"http://evil.example", false},
      {"http://evil.example:" + p, false},
      {"http://127.0.0.1:1" + p, false},
      {"//evil.example", false},
      {"http://evil.example@127.0.0.1:" + p, false},
  };
  for (const Case& c : targets) {
    r = raw("GET " + c.host + "/kivoserv?AC=T HTTP/1.0\r\n\r\n");
    EXPECT_EQ(r.statusLine, c.allowed ? "HTTP/1.0 200 OK" : "HTTP/1.0 403 Forbidden") << c.host;
  }
  // Both must be ours.
  r = raw("GET http://evil.example/kivoserv HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n");
  EXPECT_EQ(r.statusLine, "HTTP/1.0 403 Forbidden");
  EXPECT_EQ(serv.blocks().size(), 10u);
  // Any page can make the browser send such requests again and again: the
  // first is logged whole, the rest of the minute only counted.
  const std::string text = log();
  EXPECT_NE(text.find("Request for host \"evil.example:" + p + "\" refused, path \"/kivoserv\""), std::string::npos)
      << text;
  EXPECT_EQ(text.find("Request for host"), text.rfind("Request for host")) << text;
}

// What a peer sends goes into the log short: a Host of 15,000 bytes is
// logged cut.
TEST_F(KivowebTest, PeerValuesAreCutInTheLog) {
  start();
  const std::string host = std::string(15000, 'h') + ".example";
  HttpReply r = raw("GET /kivoserv HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
  EXPECT_EQ(r.statusLine, "HTTP/1.0 403 Forbidden");
  const std::string text = log();
  EXPECT_NE(text.find("Request for host \"" + std::string(kLogValueLength, 'h') + "...\" refused"), std::string::npos)
      << text.substr(0, 400);
  EXPECT_EQ(text.find(std::string(kLogValueLength + 1, 'h')), std::string::npos);
}

TEST_F(KivowebTest, PageServerFailures) {
  start();
  // Closed without a reply: an error page at once.
  serv.setReply("", FakePageServer::Mode::CloseWithoutOk);
  HttpReply r = get("/kivoserv");
  EXPECT_EQ(r.statusLine, "HTTP/1.0 502 Bad Gateway");
  EXPECT_NE(log().find("closed without an answer"), std::string::npos) << log();

  // A reply without the empty line that ends its header.
  serv.setReply("Content-type: text/html\n<p>no header end</p>");
  EXPECT_EQ(get("/kivoserv").statusLine, "HTTP/1.0 502 Bad Gateway");

  // A reply whose header holds a bare CR: that line is dropped.
  serv.setReply("Content-type: text/html\r\nX-Split: a\rInjected: b\r\n\r\nbody");
  r = get("/kivoserv");
  EXPECT_EQ(r.headers, std::vector<std::string>{"Content-type: text/html"});
  EXPECT_EQ(r.body, "body");
}

// A kept connection to kivoserv that breaks before a byte of the reply (a
// worker that ended): a request that only reads goes once more on a new
// connection; one that changes stored data is never sent twice, and its
// page says what is not known and gives back what was typed.
TEST_F(KivowebTest, OnlyRequestsThatChangeNothingAreSentAgain) {
  start();
  serv.setReply("Content-type: text/plain\n\npage");
  struct Case {
    std::string query;
    bool sentAgain;
    std::vector<std::string> says;
  };
  const std::string unknown = "The save may or may not have been stored; reload the notes to see.";
  const Case cases[] = {
      {"AC=LINK&DB=a.kvo&FN=x.html", true, {}},
      {"AC=ANNOTS&FN=x.html", true, {}},
      {"AC=ANNOED&FN=x.html&AN=NEW", true, {}},
      {"AC=ANNOCR&FN=x.html&AK=k&AU=Ann+Smith&AH=Torque+ABC+123&AT=Use+%3Cb%3E12+Nm%3C%2Fb%3E%0D%0Athen+check",
       false,
       {unknown, "<td>Ann Smith</td>", "<td>Torque ABC 123</td>", "Use &lt;b&gt;12 Nm&lt;/b&gt;\r\nthen check</textarea>"}},
      {"AC=annoup&FN=x.html&AN=2&AU=A&AH=H&AT=T", false, {unknown, "<td>H</td>"}},
      {"AC=ANNORM&FN=x.html&AN=2", false, {"The note may or may not have been removed; reload the notes to see."}},
      {"AC=ANNOIMP&FN=x.html", false, {unknown}},
      {"AC=%41NNOCR&FN=x.html&AT=t", false, {unknown}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // Only a kept connection is tried again, and each serving loop keeps
    // its own: the case is tried until the break came on a kept one.
    bool onKept = false;
    for (int attempt = 0; attempt < 40 && !onKept; ++attempt) {
      ASSERT_EQ(get("/kivoserv?AC=KEEP").body, "page");
      const size_t before = serv.blocks().size();
      serv.setReply("Content-type: text/plain\n\npage", FakePageServer::Mode::BreakOnce);
      HttpReply r = get("/kivoserv?" + c.query);
      std::vector<std::string> blocks = serv.blocks();
      size_t sent = 0;
      for (size_t i = before; i < blocks.size(); ++i) sent += blockValues(blocks[i])["QUERY_STRING"] == c.query;
      onKept = serv.lastBreakWasReused();
      if (c.sentAgain && !onKept) continue;  // a new connection that broke: not tried again
      EXPECT_EQ(sent, c.sentAgain ? 2u : 1u);
      if (c.sentAgain) {
        EXPECT_EQ(r.statusLine, "HTTP/1.0 200 OK");
        EXPECT_EQ(r.body, "page");
        continue;
      }
      EXPECT_EQ(r.statusLine, "HTTP/1.0 502 Bad Gateway");
      EXPECT_EQ(r.headers, kOwnPageHeaders);
      EXPECT_NE(r.body.find("The page server kivoserv ended the request without an answer."), std::string::npos)
          << r.body;
      for (const std::string& text : c.says) EXPECT_NE(r.body.find(text), std::string::npos) << text << "\n" << r.body;
    }
    EXPECT_TRUE(onKept) << "the break never came on a kept connection";
  }
}

// A page server that is down: the browser gets an error page that names it,
// and the log says which port refused.
TEST_F(KivowebTest, PageServerNotListening) {
  const int downPort = freePort();
  start({"-d"}, "KivoservPort :" + std::to_string(downPort) + "\n");
  HttpReply r = get("/kivoserv?AC=X");
  EXPECT_EQ(r.statusLine, "HTTP/1.0 503 Out of resources");
  EXPECT_NE(r.body.find("The page server kivoserv (port " + std::to_string(downPort) + ") is not answering."),
            std::string::npos)
      << r.body;
  EXPECT_NE(log().find("Connect to page server port " + std::to_string(downPort) + " failed"), std::string::npos)
      << log();
  EXPECT_EQ(get("/kivo?AC=X").statusLine, "HTTP/1.0 200 OK");
  // A note that never reached it comes back to be copied.
  r = get("/kivoserv?AC=ANNOCR&FN=x.html&AU=Ann&AH=H&AT=Torque+%E9+12+Nm");
  EXPECT_EQ(r.statusLine, "HTTP/1.0 503 Out of resources");
  EXPECT_NE(r.body.find("<p>Your note was not saved. Your text, to copy:</p>"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("\nTorque \xE9 12 Nm</textarea>"), std::string::npos) << r.body;
}

TEST_F(KivowebTest, LogLinesAndPidFile) {
  start({"-debug", "-cdrom", "other"});  // options are told by their second character
  EXPECT_EQ(readFile(temp.file("kivoweb.pid")), std::to_string(web.pid()) + "\n");
  // The log names the pages asked for: it and the pid file are the user's alone.
  for (const char* name : {"kivoweb.pid", "kivoweb.log"}) {
    struct stat st;
    ASSERT_EQ(::stat(temp.file(name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  serv.setReply("Content-type: text/html\n\n12345");
  get("/kivoserv?AC=EMPTY", "Referer: http://127.0.0.1/x\r\n");
  get("/nothing");
  const std::string ts = R"(\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\])";
  const std::string p = std::to_string(port);
  std::string text = log();
  EXPECT_TRUE(std::regex_search(text, std::regex("^" + ts + " kivowebR\\d+[A-Z] has started on port : " + p +
                                                 " in debug mode\n")))
      << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\n127\\.0\\.0\\.1:" + p + " " + ts +
                                                 " \"GET /kivoserv\\?AC=EMPTY HTTP/1\\.1\" 200 30 "
                                                 "\"http://127\\.0\\.0\\.1/x\" \"test-agent/1\\.0\"\n")))
      << text;
  EXPECT_TRUE(std::regex_search(text, std::regex(" " + ts + " \"GET /nothing HTTP/1\\.1\" 404 ")))
      << text;
  EXPECT_TRUE(std::regex_search(text, std::regex(ts + " Not an kivo request \"http\", path \"/nothing\"\n")))
      << text;

  // An orderly end removes the pid file.
  web.signal(SIGTERM);
  EXPECT_EQ(web.wait(kWaitLimit), 0);
  EXPECT_FALSE(fileExists(temp.file("kivoweb.pid")));
}

TEST_F(KivowebTest, NoAccessLinesWithoutDebug) {
  start({});
  get("/kivoserv");
  std::string text = log();
  EXPECT_NE(text.find("has started on port : " + std::to_string(port) + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("GET /kivoserv"), std::string::npos) << text;
}

TEST_F(KivowebTest, LogRotatedAtStart) {
  ASSERT_TRUE(writeFile(temp.file("kivoweb.log"), std::string(2 << 20, 'x')));
  ASSERT_TRUE(writeFile(temp.file("kivoweb.1.log"), "older"));
  start({"-d"}, "MaxLogSize 1\nMaxLogBackups 2\n");
  EXPECT_EQ(readFile(temp.file("kivoweb.1.log")).size(), size_t(2 << 20));
  EXPECT_EQ(readFile(temp.file("kivoweb.2.log")), "older");
  // The new log begins with this start.
  EXPECT_EQ(log().find("[20"), 0u) << log();
  EXPECT_NE(log().find("has started"), std::string::npos) << log();
  EXPECT_LT(log().size(), 200u);
}

TEST_F(KivowebTest, LogFileFolderAndPortInUse) {
  TempDir folder;
  int busy = freePort();
  Process first;
  ASSERT_TRUE(writeFile(temp.file("kivo.conf"), "HttpdPort :" + std::to_string(busy) + "\nLogFile " + folder.path() + "\n"));
  ASSERT_TRUE(first.start(binPath("kivoweb"), {}, {{"KIVO_TMP", temp.path()}}, logs.path()));
  ASSERT_TRUE(waitForFile(temp.file("kivoweb.pid"), kWaitLimit));
  RunResult second = run(binPath("kivoweb"), {}, {{"KIVO_TMP", temp.path()}});
  EXPECT_EQ(second.code, 1);
  std::string text = readFile(folder.file("kivoweb.log"));
  EXPECT_NE(text.find("Port number " + std::to_string(busy) + " is already in use\n"), std::string::npos) << text;
  EXPECT_NE(text.find("initWebPort failed"), std::string::npos) << text;
  EXPECT_FALSE(fileExists(temp.file("kivoweb.log")));
  // The first one, with all its loops, keeps the port to itself.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(parseHttpReply(httpExchange(busy, getRequest(busy, "/none"))).statusLine, "HTTP/1.0 404 Not found");
}

// In front of the real document server.
class KivowebWithKivoserv : public ::testing::Test {
 protected:
  void SetUp() override {
    webPort = freePort();
    servPort = freePort();
    ASSERT_TRUE(writeFile(temp.file("kivo.conf"), "HttpdPort :" + std::to_string(webPort) +
                                                      "\nKivoservPort :" + std::to_string(servPort) + "\n"));
    std::map<std::string, std::string> env = {{"KIVO_TMP", temp.path()}};
    ASSERT_TRUE(serv.start(binPath("kivoserv"), {}, env, logs.path()));
    ASSERT_TRUE(web.start(binPath("kivoweb"), {"-d"}, env, logs.path()));
    ASSERT_TRUE(waitForFile(temp.file("kivoserv.pid"), kWaitLimit));
    ASSERT_TRUE(waitForFile(temp.file("kivoweb.pid"), kWaitLimit));
  }
  HttpReply get(const std::string& target) {
    return parseHttpReply(httpExchange(webPort, getRequest(webPort, target)));
  }
  TempDir temp, logs;
  Process serv, web;
  int webPort = 0, servPort = 0;
};

TEST_F(KivowebWithKivoserv, EmptyPage) {
  HttpReply r = get("/kivoserv?AC=EMPTY");
  EXPECT_EQ(r.statusLine, "HTTP/1.0 200 OK");
  EXPECT_EQ(r.headers, std::vector<std::string>{"Content-type: text/html; charset=ISO-8859-1"});
  EXPECT_NE(r.body.find("<body bgcolor=\"#FFFFFF\"></body></html>"), std::string::npos) << r.body;
  EXPECT_FALSE(fileExists(temp.file(kOldReplyFileName)));
}

// Without a gateway interface of CGI/1.1 (which the block does not carry)
// the document server answers NORESP with a redirect to itself, not 204.
TEST_F(KivowebWithKivoserv, NoResponseRedirects) {
  HttpReply r = get("/kivoserv?AC=NORESP");
  EXPECT_EQ(r.statusLine, "HTTP/1.0 302 Found");
  EXPECT_EQ(header(r, "Location"), "http://127.0.0.1:" + std::to_string(webPort) + "/kivoserv");
  EXPECT_EQ(r.body, "");
}

TEST_F(KivowebWithKivoserv, ManyRequestsInARow) {
  for (int i = 0; i < 50; ++i) ASSERT_EQ(get("/kivoserv?AC=EMPTY").statusLine, "HTTP/1.0 200 OK") << i;
}

}  // namespace
}  // namespace kivo::test
