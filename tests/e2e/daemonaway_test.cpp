// The page servers while the library daemon cannot serve them: killed (the
// launcher would start it again), or every session taken by other local
// clients that sit idle or stall in the middle of a command.
#include "tests/e2e/system.h"
#include "tests/support/pageclient.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A page of each page server that needs the daemon.
struct Page {
  const char* server;
  const char* target;
};
const Page kPages[] = {
    {"kivoserv", "/kivoserv?AC=LINK&DB=opsmanual.kvo&FN=1_1543-KVO11001Uen.A.html"},
    {"kivo", "/kivo?AC=VER"},
    {"kivohint", "/kivohint?id=opsmanual.kvo&AC=GETSS&PA=pu&CT=5&FN=fulltext.vxx&t=0.5"},
};

bool served(const HttpReply& r) { return r.statusLine == "HTTP/1.0 200 OK" && !has(r.body, "<!--@error-->"); }

TEST(DaemonAway, EachPageServerAnswers503UntilTheDaemonIsBack) {
  RunningSystem system;
  ASSERT_EQ(system.start(), "");
  // Each page server keeps its session to the daemon from here on.
  for (const Page& p : kPages) {
    HttpReply r = system.get(p.target);
    ASSERT_TRUE(served(r)) << p.server << "\n" << r.statusLine << "\n" << r.body.substr(0, 600);
  }

  ASSERT_TRUE(system.daemon.signal(SIGKILL));
  ASSERT_TRUE(system.daemon.wait(kWaitLimit).has_value());
  for (int round = 0; round < 2; ++round)  // the kept sessions, then new connects
    for (const Page& p : kPages) {
      SCOPED_TRACE(std::string(p.server) + " round " + std::to_string(round));
      HttpReply r = system.get(p.target);
      EXPECT_EQ(r.statusLine.substr(0, 13), "HTTP/1.0 503 ") << r.statusLine;
      EXPECT_EQ(header(r, "Retry-After"), "30");
      EXPECT_TRUE(has(r.body, "Could not connect to the document server")) << r.body;
      EXPECT_TRUE(has(r.body, "localhost:" + std::to_string(system.daemonPort)) ||
                  has(r.body, "127.0.0.1:" + std::to_string(system.daemonPort)))
          << r.body;
      // A page, never the socket's bare words: the search field drops it.
      EXPECT_TRUE(has(r.body, "<title>")) << r.body;
      EXPECT_FALSE(r.body.rfind("Connection refused", 0) == 0) << r.body;
    }

  ASSERT_EQ(system.restartDaemon(), "");
  for (const Page& p : kPages) {
    HttpReply r = system.get(p.target);
    EXPECT_TRUE(served(r)) << p.server << "\n" << r.statusLine << "\n" << r.body.substr(0, 600);
    EXPECT_EQ(header(r, "Retry-After"), "");
  }
}

TEST(DaemonAway, ANoteSavedMeanwhileComesBackWithItsText) {
  RunningSystem system;
  ASSERT_EQ(system.start(), "");
  HttpReply form = system.get("/kivoserv?AC=ANNOED&FN=1_1543-KVO11001Uen.A.html&AN=NEW&DB=opsmanual.kvo");
  const std::string field = "name=\"AK\" value=\"";
  size_t at = form.body.find(field);
  ASSERT_NE(at, std::string::npos) << form.body;
  const std::string token = form.body.substr(at + field.size(), 32);

  ASSERT_TRUE(system.daemon.signal(SIGKILL));
  ASSERT_TRUE(system.daemon.wait(kWaitLimit).has_value());
  HttpReply r = system.get("/kivoserv?AC=ANNOCR&FN=1_1543-KVO11001Uen.A.html&DB=opsmanual.kvo&AN=3&AU=Flo"
                           "&AH=Pump+check&AT=Typed+while+the+daemon+was+away&AK=" + token);
  EXPECT_TRUE(has(r.body, "Your note was not saved")) << r.body;
  EXPECT_TRUE(has(r.body, "Could not connect to the document server")) << r.body;
  EXPECT_TRUE(has(r.body, "Typed while the daemon was away</textarea>")) << r.body;
  EXPECT_TRUE(has(r.body, "value=\"Pump check\"")) << r.body;

  // Sent again once the daemon is back, it is saved.
  ASSERT_EQ(system.restartDaemon(), "");
  HttpReply again = system.get("/kivoserv?AC=ANNOCR&FN=1_1543-KVO11001Uen.A.html&DB=opsmanual.kvo&AN=3&AU=Flo"
                               "&AH=Pump+check&AT=Typed+while+the+daemon+was+away&AK=" + token);
  EXPECT_TRUE(has(again.body, "Action done")) << again.body;
}

// One raw VEZ session, greeted.
struct RawSession {
  explicit RawSession(int port) : fd(connectTcp(port)) {
    if (fd >= 0) greeted = recvLine(fd, 5s).rfind("200 VEZ", 0) == 0;
  }
  ~RawSession() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
  bool greeted = false;
};

TEST(DaemonAway, PagesGoOnWhileLocalSessionsIdleOrStallInTheDaemon) {
  RunningSystem system;
  // A command may keep the daemon waiting on its client half a second
  // before a page server's session takes its slot.
  constexpr std::chrono::milliseconds kStall = 500ms;
  system.daemonEnv["VEXA_STALL_MS"] = std::to_string(kStall.count());
  ASSERT_EQ(system.start(), "");
  std::string unserved;  // the last page not served, for a failure's message
  auto allServed = [&] {
    for (const Page& p : kPages) {
      HttpReply r = system.get(p.target);
      if (!served(r)) {
        const size_t body = r.body.find("<body");
        unserved = std::string(p.server) + "\n" + r.statusLine + "\n" +
                   r.body.substr(body == std::string::npos ? 0 : body, 1500);
        return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(allServed()) << unserved;

  {
    // More idle sessions than the daemon has room for: they end one
    // another, not the page servers' sessions.
    std::vector<std::unique_ptr<RawSession>> idle;
    for (int i = 0; i < 34; ++i) {
      idle.push_back(std::make_unique<RawSession>(system.daemonPort));
      ASSERT_TRUE(idle.back()->greeted) << i;
    }
    for (const Page& p : kPages) {
      HttpReply r = system.get(p.target);
      EXPECT_TRUE(served(r)) << p.server << "\n" << r.statusLine << "\n" << r.body.substr(0, 600);
    }
  }

  // Sessions that each stop in the middle of an update's data.
  std::vector<std::unique_ptr<RawSession>> stalled;
  for (int i = 0; i < 32; ++i) {
    auto s = std::make_unique<RawSession>(system.daemonPort);
    if (!s->greeted) continue;  // no room just now
    ASSERT_TRUE(sendAll(s->fd, "UPDFILE annot.anx 9_1543-KVO11001Uen.A." + std::to_string(i) + " 10\n12345"));
    stalled.push_back(std::move(s));
  }
  const auto lastStalled = std::chrono::steady_clock::now();
  ASSERT_GE(stalled.size(), 26u);
  // The page servers get their sessions back from stalled ones once those
  // have kept the daemon waiting too long. Before that a page server's new
  // session can only take another's idle one, and while that one is busy
  // there is no room for it at all.
  EXPECT_TRUE(waitUntil([&] { return std::chrono::steady_clock::now() - lastStalled >= kStall && allServed(); },
                        kWaitLimit, 100ms))
      << unserved;
  for (int round = 0; round < 3; ++round) EXPECT_TRUE(allServed()) << round << ": " << unserved;
  // Not because the stalled sessions ran out of time: the newest of them
  // still waits for its data, and takes the rest. (One whose command line
  // the daemon had not yet taken when a page server came counted as never
  // commanded and may have given its slot: the daemon closed it.)
  RawSession* newest = nullptr;
  for (auto it = stalled.rbegin(); it != stalled.rend() && !newest; ++it) {
    pollfd p{(*it)->fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) == 0) newest = it->get();
  }
  ASSERT_NE(newest, nullptr) << "every stalled session was ended";
  ASSERT_TRUE(sendAll(newest->fd, "67890200-UPDFILE END\n"));
  const std::string answer = recvLine(newest->fd);
  EXPECT_EQ(answer.rfind("200-UPDFILE executed.", 0), 0u) << answer;
}

}  // namespace
}  // namespace kivo::test
