// Every account of the machine reaches the loopback ports. The system is
// the user's who started it: kivoweb, the page servers and the daemon close
// a connection of another account's process unanswered, say so in their
// logs, and go on serving the user. And a flood of refused connections and
// requests costs each log a few lines and a count, not a line a request.
#include "tests/e2e/system.h"
#include "tests/support/otheruser.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Connects, sends, and reads until the server closes: what came back.
std::string talk(int port, const std::string& bytes) {
  int fd = connectTcp(port, 10000ms);
  if (fd < 0) return "no connection";
  sendAll(fd, bytes);
  std::string came = recvAll(fd, 30000ms);
  ::close(fd);
  return came;
}

// What each port's own peer would send: the daemon's commands, a request
// block as kivoweb forwards it, a browser's page request.
std::string blockLines() {
  std::string block = "QUERY_STRING=AC=EMPTY\nSCRIPT_NAME=/kivoserv\nREQUEST_METHOD=GET\n";
  block.resize(3072, '\0');
  return block;
}

struct Port {
  const char* name;
  int port;
  std::string bytes;
};

std::vector<Port> portsOf(RunningSystem& s) {
  return {{"kivoweb", s.webPort,
           "GET /kivoserv?AC=EMPTY HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.webPort) + "\r\n\r\n"},
          {"kivoserv", s.servPort, blockLines()},
          {"kivo", s.viewPort, blockLines()},
          {"kivohint", s.hintPort, blockLines()},
          {"kivovexa", s.daemonPort, "VER\r\nRMFILE annot.anx x\r\n"}};
}

TEST(OtherUsers, EveryPortClosesAnotherUsersConnectionAndServesTheUser) {
  ASSERT_EQ(OtherUser::cannotRun(), "") << "this test starts a process as another user";
  RunningSystem system;
  ASSERT_EQ(system.start(), "");
  const std::string stranger = "user " + std::to_string(OtherUser::uid());
  for (const Port& p : portsOf(system)) {
    SCOPED_TRACE(p.name);
    OtherUser other;
    ASSERT_TRUE(other.start([&] { return talk(p.port, p.bytes); }));
    // Not a byte comes back, not even the daemon's greeting.
    EXPECT_EQ(other.result(), std::optional<std::string>(""));
  }
  // Each said why in its log.
  EXPECT_TRUE(waitForText(system.temp.file("kivoweb.log"), "refused, not the user's own (" + stranger + ")",
                          kWaitLimit))
      << readFile(system.temp.file("kivoweb.log"));
  EXPECT_TRUE(waitForText(system.temp.file("vexadaemon.log"), "refused, not the user's own (" + stranger + ")",
                          kWaitLimit))
      << readFile(system.temp.file("vexadaemon.log"));
  for (Process* server : {&system.view, &system.serv, &system.hint})
    EXPECT_TRUE(waitUntil([&] { return countOf(server->err(), "refused, not the user's own (" + stranger + ")") == 1; },
                          kWaitLimit))
        << server->err();

  // The user's own processes are served on every port: the daemon, and
  // each page server through kivoweb.
  EXPECT_TRUE(system.daemonKnows("VER"));
  struct Page {
    const char* target;
    const char* text;
  } pages[] = {
      {"/kivoserv?AC=EMPTY", "<body bgcolor=\"#FFFFFF\"></body></html>"},
      {"/kivo?AC=%3Cb%3Exx", "no valid action code specified on URL."},
      {"/kivohint?AC=GETSS&PA=pu&CT=5&FN=fulltext.vxx", "Could not find library identifier in the incoming URL."},
  };
  for (const Page& page : pages) {
    HttpReply r = system.get(page.target);
    EXPECT_EQ(r.statusLine, "HTTP/1.0 200 OK") << page.target;
    EXPECT_NE(r.body.find(page.text), std::string::npos) << page.target << "\n" << r.body;
  }
}

// Connections came, and not a byte on any of them.
void expectConnectedButSentNothing(const std::string& taken) {
  EXPECT_EQ(taken.find("0 connections"), std::string::npos) << taken;
  EXPECT_EQ(taken.substr(taken.find(';')), "; received: ") << taken;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The daemon ends (a crash, an out-of-memory kill) and another account takes
// its port before it is back: the page servers give it not a line, not even
// a note's text, and the pages say the daemon is not available.
TEST(OtherUsers, AnotherAccountOnTheDaemonsPortGetsNoLine) {
  ASSERT_EQ(OtherUser::cannotRun(), "") << "this test starts a process as another user";
  RunningSystem system;
  ASSERT_EQ(system.start(), "");
  const char* const pages[] = {"/kivoserv?AC=LINK&DB=opsmanual.kvo&FN=1_1543-KVO11001Uen.A.html", "/kivo?AC=VER",
                               "/kivohint?id=opsmanual.kvo&AC=GETSS&PA=pu&CT=5&FN=fulltext.vxx&t=0.5"};
  // Each page server holds its session to the daemon from here on.
  for (const char* page : pages) ASSERT_EQ(system.get(page).statusLine, "HTTP/1.0 200 OK") << page;
  HttpReply form = system.get("/kivoserv?AC=ANNOED&FN=1_1543-KVO11001Uen.A.html&AN=NEW&DB=opsmanual.kvo");
  const std::string field = "name=\"AK\" value=\"";
  ASSERT_NE(form.body.find(field), std::string::npos) << form.body;
  const std::string token = form.body.substr(form.body.find(field) + field.size(), 32);

  ASSERT_TRUE(system.daemon.signal(SIGKILL));
  ASSERT_TRUE(system.daemon.wait(kWaitLimit).has_value());
  // Another account's program takes the port, greeting as the daemon would.
  OtherUsersListener taker;
  ASSERT_TRUE(taker.start(system.daemonPort, OtherUsersListener::Mode::Accepts, "200 VEZ kivovexa ready\r\n"));
  for (int round = 0; round < 2; ++round) {  // the kept sessions, then new connects
    for (const char* page : pages) {
      SCOPED_TRACE(std::string(page) + " round " + std::to_string(round));
      HttpReply r = system.get(page);
      EXPECT_EQ(r.statusLine.substr(0, 13), "HTTP/1.0 503 ") << r.statusLine;
      EXPECT_TRUE(has(r.body, "Could not connect to the document server")) << r.body;
      if (round == 1) {
        EXPECT_TRUE(has(r.body, "another account")) << r.body;
      }
    }
  }
  HttpReply note = system.get("/kivoserv?AC=ANNOCR&FN=1_1543-KVO11001Uen.A.html&DB=opsmanual.kvo&AN=3&AU=Flo"
                              "&AH=Pump+check&AT=Secret+words+of+the+note&AK=" + token);
  EXPECT_TRUE(has(note.body, "Your note was not saved")) << note.body;
  expectConnectedButSentNothing(taker.finish());
}

// The same behind kivoweb: kivoserv ends and another account takes its
// port; the browser's request (its cookies with it) goes nowhere.
TEST(OtherUsers, AnotherAccountOnKivoservsPortGetsNoRequest) {
  ASSERT_EQ(OtherUser::cannotRun(), "") << "this test starts a process as another user";
  RunningSystem system;
  ASSERT_EQ(system.start(), "");
  ASSERT_EQ(system.get("/kivoserv?AC=EMPTY").statusLine, "HTTP/1.0 200 OK");
  system.serv.stop();
  OtherUsersListener taker;
  ASSERT_TRUE(taker.start(system.servPort, OtherUsersListener::Mode::Accepts, std::string(16, '0')));
  for (int i = 0; i < 3; ++i) {
    HttpReply r = parseHttpReply(httpExchange(
        system.webPort, "GET /kivoserv?AC=EMPTY HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(system.webPort) +
                            "\r\nCookie: kivokey=secret-of-the-user\r\n\r\n"));
    EXPECT_EQ(r.statusLine.substr(0, 13), "HTTP/1.0 503 ") << r.statusLine << "\n" << r.body;
  }
  expectConnectedButSentNothing(taker.finish());
  EXPECT_TRUE(waitForText(system.temp.file("kivoweb.log"), "held by another account's process (user " +
                                                                std::to_string(OtherUser::uid()) + ")",
                          kWaitLimit))
      << readFile(system.temp.file("kivoweb.log"));
}

// A socket of the family connected to 127.0.0.1 in IPv6 form, as runtimes
// that open dual-stack sockets by default connect.
int connectMapped(int port) {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET6, "::ffff:127.0.0.1", &a.sin6_addr);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The user's dual-stack clients are served at once, also while another
// account holds a dozen such connections to the same port open.
TEST(OtherUsers, DualStackClientsOfTheUserAreServedAtOnce) {
  ASSERT_EQ(OtherUser::cannotRun(), "") << "this test starts a process as another user";
  RunningSystem system;
  ASSERT_EQ(system.start(), "");
  int quit[2];
  ASSERT_EQ(::pipe(quit), 0);
  OtherUser other;
  ASSERT_TRUE(other.start([&] {
    ::close(quit[1]);
    std::vector<int> held;
    for (int i = 0; i < 12; ++i)
      for (int port : {system.daemonPort, system.webPort}) held.push_back(connectMapped(port));
    char c;
    (void)!::read(quit[0], &c, 1);
    for (int fd : held)
      if (fd >= 0) ::close(fd);
    return std::string("held");
  }));
  ::close(quit[0]);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto start = std::chrono::steady_clock::now();
    int fd = connectMapped(system.daemonPort);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(recvLine(fd, 10s).substr(0, 7), "200 VEZ");
    ::close(fd);
    fd = connectMapped(system.webPort);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, getRequest(system.webPort, "/kivoserv?AC=EMPTY")));
    EXPECT_EQ(parseHttpReply(recvAll(fd, 10s)).statusLine, "HTTP/1.0 200 OK");
    ::close(fd);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  }
  ::close(quit[1]);
  EXPECT_EQ(other.result(), std::optional<std::string>("held"));
}

// A kernel or sandbox without socket diagnostics: the owners come from
// /proc/net. The user is served through every program, each port still
// refuses another account, and a refusal is told as what it is.
TEST(OtherUsers, WithoutSocketDiagnosticsTheUserIsServedAndOthersRefused) {
  ASSERT_EQ(OtherUser::cannotRun(), "") << "this test starts a process as another user";
  RunningSystem system;
  system.allEnv = withoutSocketDiagnostics();
  ASSERT_EQ(system.start(), "");
  HttpReply page = system.get("/kivoserv?AC=LINK&DB=opsmanual.kvo&FN=1_1543-KVO11001Uen.A.html");
  EXPECT_EQ(page.statusLine, "HTTP/1.0 200 OK") << page.body.substr(0, 800);
  EXPECT_EQ(system.get("/kivo?AC=VER").statusLine, "HTTP/1.0 200 OK");
  EXPECT_TRUE(system.daemonKnows("VER"));
  for (const Port& p : portsOf(system)) {
    SCOPED_TRACE(p.name);
    OtherUser other;
    ASSERT_TRUE(other.start([&] { return talk(p.port, p.bytes); }));
    EXPECT_EQ(other.result(), std::optional<std::string>(""));
  }
  const std::string stranger = "refused, not the user's own (user " + std::to_string(OtherUser::uid()) + ")";
  EXPECT_TRUE(waitForText(system.temp.file("kivoweb.log"), stranger, kWaitLimit))
      << readFile(system.temp.file("kivoweb.log"));
  EXPECT_TRUE(waitForText(system.temp.file("vexadaemon.log"), stranger, kWaitLimit))
      << readFile(system.temp.file("vexadaemon.log"));
  EXPECT_FALSE(has(readFile(system.temp.file("kivoweb.log")), "owner not told"));
}

// Browsers and benchmarks close connections before a word: no refusal of
// anyone is logged for them.
TEST(OtherUsers, ClientsThatCloseAtOnceAreNoStrangers) {
  RunningSystem system;
  ASSERT_EQ(system.start(), "");
  for (int i = 0; i < 50; ++i)
    for (int port : {system.webPort, system.daemonPort, system.servPort}) {
      int fd = connectTcp(port);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
  EXPECT_EQ(system.get("/kivoserv?AC=EMPTY").statusLine, "HTTP/1.0 200 OK");
  EXPECT_TRUE(system.daemonKnows("VER"));
  for (const std::string& log : {readFile(system.temp.file("kivoweb.log")),
                                 readFile(system.temp.file("vexadaemon.log")), system.serv.err()}) {
    EXPECT_FALSE(has(log, "refused, not the user's own")) << log;
    EXPECT_FALSE(has(log, "owner not told")) << log;
  }
}

TEST(OtherUsers, AFloodOfRefusedRequestsLeavesEachLogSmallAndCounted) {
  // A count is told a second after its first line, not a minute.
  ScopedEnv env;
  env.set("KIVO_LOG_INTERVAL_MS", "1000");
  RunningSystem system;
  // Session lines are written at Info.
  system.daemonConf = "LogLevel Info\n";
  ASSERT_EQ(system.start(), "");
  const std::string daemonLog = system.temp.file("vexadaemon.log");
  const std::string webLog = system.temp.file("kivoweb.log");
  const size_t daemonBefore = readFile(daemonLog).size();
  const size_t webBefore = readFile(webLog).size();

  // What any web page can make the browser send, again and again.
  constexpr int kRequests = 400;
  auto post = [](int port) {
    return "POST /notes HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nOrigin: http://pages.example\r\nSec-Fetch-Mode: no-cors\r\nContent-Type: text/plain\r\n"
           "Content-Length: 5\r\n\r\nVER\r\n";
  };
  for (int i = 0; i < kRequests; ++i) {
    for (int port : {system.webPort, system.servPort, system.viewPort, system.hintPort, system.daemonPort})
      ASSERT_NE(talk(port, post(port)), "no connection") << port;
  }

  // Each log tells the whole flood: the lines written whole and the counts.
  struct Log {
    const char* name;
    std::function<std::string()> text;
    std::string line;     // the refusal's own line
    std::string counted;  // as its count line names it
    size_t before;
  };
  std::vector<Log> logs = {
      {"kivovexa", [&] { return readFile(daemonLog); }, "HTTP request from 127.0.0.1 refused", "HTTP requests refused",
       daemonBefore},
      {"kivoweb", [&] { return readFile(webLog); }, "POST Method is Not supported method",
       "requests of another method refused", webBefore},
  };
  for (Process* server : {&system.view, &system.serv, &system.hint})
    logs.push_back({"page server", [server] { return server->err(); }, ": not a request block from 127.0.0.1:",
                    "connections without a request block closed", 0});
  for (const Log& log : logs) {
    SCOPED_TRACE(log.name);
    EXPECT_TRUE(waitUntil(
        [&] {
          std::string text = log.text();
          return countOf(text, log.line) + countedInLog(text, log.counted) == static_cast<size_t>(kRequests);
        },
        kWaitLimit))
        << log.text();
    std::string text = log.text();
    EXPECT_GE(countedInLog(text, log.counted), 1u);
    // A few lines a second at most, not a line (or three) a request.
    EXPECT_LT(text.size() - log.before, 40000u) << text;
  }
  // The daemon's session lines are counted the same way.
  std::string daemonText = readFile(daemonLog);
  EXPECT_LT(countOf(daemonText, "New tcp session from"), static_cast<size_t>(kRequests / 4)) << daemonText;
  EXPECT_GE(countedInLog(daemonText, "tcp sessions started"), 1u);

  // And every program still serves its user.
  EXPECT_TRUE(system.daemonKnows("VER"));
  EXPECT_EQ(system.get("/kivoserv?AC=EMPTY").statusLine, "HTTP/1.0 200 OK");
}

}  // namespace
}  // namespace kivo::test
