// Every account of the machine reaches the loopback ports. The system is
// the user's who started it: kivoweb, the page servers and the daemon close
// a connection of another account's process unanswered, say so in their
// logs, and go on serving the user. And a flood of refused connections and
// requests costs each log a few lines and a count, not a line a request.
#include "tests/e2e/system.h"
#include "tests/support/otheruser.h"

#include <gtest/gtest.h>

#include <string>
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
  if (std::string why = OtherUser::cannotRun(); !why.empty())
    GTEST_SKIP() << "cannot run: this test " << why;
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
