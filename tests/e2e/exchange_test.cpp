// The exchange between kivoweb and the page servers under load and faults:
// local clients send request blocks straight to each page server, hold their
// connections or read nothing, while the browser side fetches pages through
// kivoweb; a page server stopped and started again under kivoweb. Every reply
// must be whole and the asker's own, and nobody waits on another.
#include "tests/e2e/sharedsystem.h"
#include "tests/support/pageclient.h"
#include "base/web/cgienvblock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <csignal>
#include <string>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

#include <unistd.h>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

constexpr int kPages = 4;
constexpr size_t kLargeSize = 20u << 20;
constexpr size_t kSixSize = 6u << 20;

std::string pageMark(int n) { return "RACEPAGEMARK" + std::to_string(n) + "X"; }
const char* kHammerMark = "HAMMERPAGEMARK";

// A page that names its mark, with enough text to take a few writes.
std::string pageText(const std::string& mark) {
  std::string page = "<html><head><title>" + mark + "</title></head><body>\n<h1>" + mark + "</h1>\n";
  for (int i = 0; i < 400; ++i) page += "<p>Line " + std::to_string(i) + " of the pump maintenance notes.</p>\n";
  return page + "<p>" + mark + " ends here.</p>\n</body></html>\n";
}

// Bytes that differ from place to place, so a cut or a shift shows.
std::string largeMember(size_t size = kLargeSize) {
  std::string data(size, '\0');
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
                           "folder 1 Pages\nfile large.qqq large.qqq stored\nfile six.qqq six.qqq stored\n"
                           "file hammer.html hammer.html\n";
    writeFile(system.temp.file("large.qqq"), largeMember());
    writeFile(system.temp.file("six.qqq"), largeMember(kSixSize));
    writeFile(system.temp.file("hammer.html"), pageText(kHammerMark));
    for (int n = 0; n < kPages; ++n) {
      std::string name = "page" + std::to_string(n) + ".html";
      writeFile(system.temp.file(name), pageText(pageMark(n)));
      manifest += "file " + name + " " + name + "\n";
    }
    return {manifest};
  }
};

// A page through kivoweb, waited for at most this long; an empty reply when
// kivoweb takes no connection.
HttpReply getWithin(const RunningSystem& system, const std::string& target, std::chrono::milliseconds wait) {
  int fd = connectTcp(system.webPort);
  if (fd < 0) return HttpReply{};
  sendAll(fd, getRequest(system.webPort, target));
  std::string raw = recvAll(fd, wait);
  ::close(fd);
  return parseHttpReply(raw);
}

TEST_F(ReplyRace, EveryReplyIsWholeAndItsOwn) {
  RunningSystem& system = *system_;
  const std::string large = largeMember();
  std::atomic<bool> done{false};
  // A local client sends blocks to each page server; each of its replies
  // must be its own as well.
  struct Hammer {
    int port;
    std::string query;
    const char* mark;  // what its own reply holds
  };
  const Hammer hammers[] = {
      {system.servPort, "AC=LINK&DB=race.kvo&FN=hammer.html", kHammerMark},
      {system.viewPort, "AC=VER", "Version"},
      {system.hintPort, "ID=race.kvo&AC=GETSS&PA=pu&CT=5&FN=fulltext.vxx", nullptr},
  };
  std::atomic<int> hammered{0}, hammerWrong{0};
  std::mutex wrongLock;
  std::string firstWrong;
  std::vector<std::thread> threads;
  for (const Hammer& h : hammers) {
    threads.emplace_back([&, h] {
      for (int i = 0; i < 20000 && !done; ++i) {
        PageReply r = requestQuery(h.port, system.temp.path(), h.query);
        if (!r.ok) continue;
        ++hammered;
        bool own = r.complete && foreignMark(r.body, h.mark ? h.mark : "").empty() &&
                   (!h.mark || r.body.find(h.mark) != std::string::npos);
        if (!own && hammerWrong++ == 0) {
          std::lock_guard<std::mutex> g(wrongLock);
          firstWrong = h.query + ": " + r.raw.substr(0, 300);
        }
      }
    });
  }

  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The large member's first byte comes only after kivoserv has fetched
    // and written all of it: on a loaded machine that takes longer than the
    // usual wait for a reply.
    HttpReply member = getWithin(system, "/kivoserv?AC=IMAGE&DB=race.kvo&FN=large.qqq", 120s);
    EXPECT_EQ(member.statusLine, "HTTP/1.0 200 OK");
    EXPECT_EQ(member.body.size(), large.size());
    EXPECT_TRUE(member.body == large);
    for (int n = 0; n < kPages; ++n) {
      HttpReply page = system.get("/kivoserv?AC=LINK&DB=race.kvo&FN=page" + std::to_string(n) + ".html");
      EXPECT_EQ(page.statusLine, "HTTP/1.0 200 OK") << n;
      EXPECT_NE(page.body.find(pageMark(n) + " ends here."), std::string::npos) << n << page.body.substr(0, 300);
      EXPECT_EQ(foreignMark(page.body, pageMark(n)), "") << n;
      // The library view's page is its own too, never a reply of the others.
      HttpReply view = system.get("/kivo?AC=VER");
      EXPECT_EQ(view.statusLine, "HTTP/1.0 200 OK");
      EXPECT_NE(view.body.find("Version"), std::string::npos) << view.body.substr(0, 300);
      EXPECT_EQ(foreignMark(view.body, ""), "");
    }
  }
  done = true;
  for (std::thread& t : threads) t.join();
  EXPECT_GT(hammered.load(), 0);
  EXPECT_EQ(hammerWrong.load(), 0) << firstWrong;
  EXPECT_TRUE(system.web.running());
  EXPECT_TRUE(system.serv.running());
}

// Clients that send a whole block and then hold their connection without
// reading keep no page server from others: a browser's page comes at once.
TEST_F(ReplyRace, HeldConnectionsDelayNobody) {
  RunningSystem& system = *system_;
  std::vector<int> held;
  // A page each: what is measured is the hold, not the cost of big replies
  // (a reader that does not read has a test of its own).
  auto block = CgiEnvBlock::build({"AC=LINK&DB=race.kvo&FN=page0.html", "Mozilla/5.0", "close", "127.0.0.1", ""});
  ASSERT_TRUE(block);
  for (int port : {system.servPort, system.viewPort}) {
    for (int i = 0; i < 10; ++i) {
      int fd = connectTcp(port);
      ASSERT_GE(fd, 0);
      ASSERT_TRUE(sendAll(fd, std::string(block->data(), block->size())));
      held.push_back(fd);
    }
  }
  for (int n = 0; n < kPages; ++n) {
    // A held connection once cost 10 s each; the limit stays well below one
    // such hold, with room for a slow (sanitized) build under load.
    HttpReply page = getWithin(system, "/kivoserv?AC=LINK&DB=race.kvo&FN=page" + std::to_string(n) + ".html", 5000ms);
    EXPECT_EQ(page.statusLine, "HTTP/1.0 200 OK") << n;
    EXPECT_NE(page.body.find(pageMark(n) + " ends here."), std::string::npos) << n;
  }
  for (int fd : held) ::close(fd);
}

// A browser that asks for a large member and reads nothing stalls only
// itself (a stall would last kivoweb's 30 s send time; a page is given 5 s,
// room for a loaded machine); when it reads at last, it gets all of its
// reply.
TEST_F(ReplyRace, BrowserThatDoesNotReadStallsOnlyItself) {
  RunningSystem& system = *system_;
  int idle = connectTcp(system.webPort);
  ASSERT_GE(idle, 0);
  ASSERT_TRUE(sendAll(idle, getRequest(system.webPort, "/kivoserv?AC=IMAGE&DB=race.kvo&FN=large.qqq")));
  for (int round = 0; round < 3; ++round) {
    for (int n = 0; n < kPages; ++n) {
      HttpReply page =
          getWithin(system, "/kivoserv?AC=LINK&DB=race.kvo&FN=page" + std::to_string(n) + ".html", 5000ms);
      EXPECT_EQ(page.statusLine, "HTTP/1.0 200 OK") << n;
      EXPECT_NE(page.body.find(pageMark(n) + " ends here."), std::string::npos) << n;
    }
  }
  HttpReply member = parseHttpReply(recvAll(idle, 120s));
  ::close(idle);
  EXPECT_EQ(member.statusLine, "HTTP/1.0 200 OK");
  EXPECT_TRUE(member.body == largeMember());
}


// The resident size of a process in bytes (VmRSS), 0 when it is gone.
size_t residentBytes(pid_t pid) {
  std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("VmRSS:");
  return at == std::string::npos ? 0 : std::stoull(status.substr(at + 6)) * 1024;
}

// 64 browsers ask for a 6 MB member and never read. kivoweb reads each reply
// only a window ahead of its browser, and kivoserv's workers send such a
// member from a file, holding none of it, so every browser gets its member
// (none is refused), kivoweb stays under 64 MB and each worker under 128 MB
// (without the bounds, kivoweb alone held all 64 replies, 400 MB) while
// other browsers are served.
TEST_F(ReplyRace, BrowsersThatNeverReadKeepMemoryBounded) {
  RunningSystem& system = *system_;
  constexpr size_t kKivowebBound = size_t{64} << 20, kWorkerBound = size_t{128} << 20;
  // A system just started may not have forked its workers yet.
  std::set<pid_t> workers;
  ASSERT_TRUE(waitUntil([&] { return !(workers = childProcesses(system.serv.pid())).empty(); }, kWaitLimit));
  auto checkMemory = [&](const char* when) {
    if (!kMemoryMeasurable) return;
    EXPECT_LT(residentBytes(system.web.pid()), kKivowebBound) << when;
    for (pid_t w : workers) EXPECT_LT(residentBytes(w), kWorkerBound) << when << " worker " << w;
  };
  std::vector<int> holders;
  for (int i = 0; i < 64; ++i) {
    holders.push_back(connectTcp(system.webPort, kWaitLimit, 32 << 10));
    ASSERT_GE(holders.back(), 0);
    ASSERT_TRUE(sendAll(holders.back(), getRequest(system.webPort, "/kivoserv?AC=IMAGE&DB=race.kvo&FN=six.qqq")));
    // Others are served meanwhile: a page waits its turn behind the members
    // being built (on a loaded machine, seconds), never for a holder to read.
    if (i % 16 == 15) {
      HttpReply page = getWithin(system, "/kivoserv?AC=LINK&DB=race.kvo&FN=page0.html", 60s);
      EXPECT_EQ(page.statusLine, "HTTP/1.0 200 OK") << i;
      checkMemory("while they come");
    }
  }
  // Every holder has the start of its answer: its stream, or the refusal.
  auto answered = [](int fd) {
    char c;
    return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
  };
  ASSERT_TRUE(waitUntil([&] { return std::all_of(holders.begin(), holders.end(), answered); }, 120s));
  checkMemory("all answered");
  for (int n = 0; n < kPages; ++n) {
    HttpReply page = getWithin(system, "/kivoserv?AC=LINK&DB=race.kvo&FN=page" + std::to_string(n) + ".html", 5000ms);
    EXPECT_EQ(page.statusLine, "HTTP/1.0 200 OK") << n;
    EXPECT_NE(page.body.find(pageMark(n) + " ends here."), std::string::npos) << n;
  }
  // Every holder streams (64 windows stay under kivoweb's cap), and gets all
  // of its member when it reads.
  int streaming = 0;
  for (int fd : holders) {
    char start[13] = {};
    if (::recv(fd, start, 12, MSG_PEEK) == 12 && std::string(start) == "HTTP/1.0 200") ++streaming;
  }
  EXPECT_EQ(streaming, 64);
  for (int fd : {holders.front(), holders.back()}) {
    HttpReply member = parseHttpReply(recvAll(fd, 120s));
    EXPECT_EQ(member.statusLine, "HTTP/1.0 200 OK");
    EXPECT_TRUE(member.body == largeMember(kSixSize)) << member.body.size();
  }
  for (int fd : holders) ::close(fd);
  checkMemory("after");
}

// Page servers stopped and started again under a running kivoweb.
class PageServerRestart : public SharedSystemTest<PageServerRestart> {
 public:
  static std::vector<std::string> prepare(RunningSystem& system) {
    writeFile(system.temp.file("page.html"), pageText(pageMark(0)));
    return {"archive restart.kvo\ncomment Restart Pages [1553-KVX 900 02/2]\ntitle Restart Pages\n"
            "folder 1 Pages\nfile page.html page.html\n"};
  }
};

TEST_F(PageServerRestart, DownGetsAnErrorPageAndTheNextRequestReconnects) {
  RunningSystem& system = *system_;
  const std::string target = "/kivoserv?AC=LINK&DB=restart.kvo&FN=page.html";
  ASSERT_EQ(system.get(target).statusLine, "HTTP/1.0 200 OK");

  // Down: the browser is told which server does not answer, and the log says so.
  system.serv.stop();
  EXPECT_FALSE(fileExists(system.temp.file("kivoserv.pid")));
  HttpReply down = system.get(target);
  EXPECT_EQ(down.statusLine, "HTTP/1.0 503 Out of resources");
  EXPECT_NE(down.body.find("The page server kivoserv (port " + std::to_string(system.servPort) + ") is not answering."),
            std::string::npos)
      << down.body;
  const std::string webLog = readFile(system.temp.file("kivoweb.log"));
  EXPECT_NE(webLog.find("Connect to page server port " + std::to_string(system.servPort)), std::string::npos);

  // What a killed run left is removed at the next start; nothing else is.
  for (const char* name : {"kivocont.txt", "kivocont.txt.Ab12Cd", "ascAq1w2e3.sgml", "ascBq1w2e3.sgml", "keep.txt"})
    ASSERT_TRUE(writeFile(system.temp.file(name), "left"));
  ASSERT_TRUE(system.serv.start(binPath("kivoserv"), {}, {{"KIVO_TMP", system.temp.path()}}, system.logs.path()));
  ASSERT_TRUE(waitForFile(system.temp.file("kivoserv.pid"), kWaitLimit));
  for (const char* name : {"kivocont.txt", "kivocont.txt.Ab12Cd", "ascAq1w2e3.sgml", "ascBq1w2e3.sgml"})
    EXPECT_FALSE(fileExists(system.temp.file(name))) << name;
  EXPECT_TRUE(fileExists(system.temp.file("keep.txt")));

  HttpReply again = system.get(target);
  EXPECT_EQ(again.statusLine, "HTTP/1.0 200 OK");
  EXPECT_NE(again.body.find(pageMark(0) + " ends here."), std::string::npos);

  // Killed between requests: kivoweb's kept connection is dead, and the next
  // request goes on a new one to the new server. The killed server's workers
  // end with it and free the port.
  const std::set<pid_t> workers = childProcesses(system.serv.pid());
  EXPECT_FALSE(workers.empty());
  system.serv.signal(SIGKILL);
  system.serv.wait(kWaitLimit);
  ASSERT_TRUE(waitUntil(
      [&] { return std::all_of(workers.begin(), workers.end(), [](pid_t w) { return processGone(w); }); },
      kWaitLimit));
  ASSERT_TRUE(system.serv.start(binPath("kivoserv"), {}, {{"KIVO_TMP", system.temp.path()}}, system.logs.path()));
  ASSERT_TRUE(waitForPort(system.servPort, kWaitLimit));
  EXPECT_EQ(system.get(target).statusLine, "HTTP/1.0 200 OK");
}

// A kivoserv worker killed under kivoweb: the server starts another, and
// the requests after it are answered, also those kivoweb sends on its kept
// connection to the killed one.
TEST_F(PageServerRestart, KilledWorkerIsReplaced) {
  RunningSystem& system = *system_;
  const std::string target = "/kivoserv?AC=LINK&DB=restart.kvo&FN=page.html";
  ASSERT_EQ(system.get(target).statusLine, "HTTP/1.0 200 OK");
  const std::set<pid_t> before = childProcesses(system.serv.pid());
  ASSERT_FALSE(before.empty());
  for (pid_t w : before) ASSERT_EQ(::kill(w, SIGKILL), 0);
  ASSERT_TRUE(waitUntil(
      [&] {
        std::set<pid_t> now = childProcesses(system.serv.pid());
        return now.size() == before.size() &&
               std::none_of(now.begin(), now.end(), [&](pid_t w) { return before.count(w) > 0; });
      },
      kWaitLimit));
  for (int i = 0; i < 8; ++i) {
    HttpReply page = system.get(target);
    EXPECT_EQ(page.statusLine, "HTTP/1.0 200 OK") << i;
    EXPECT_NE(page.body.find(pageMark(0) + " ends here."), std::string::npos) << i;
  }
  EXPECT_TRUE(fileExists(system.temp.file("kivoserv.pid")));
}

// Each page server ends on SIGTERM and SIGINT and takes its pid file along;
// kivoserv's workers end with it.
TEST_F(PageServerRestart, EndSignalsRemoveThePidFiles) {
  RunningSystem& system = *system_;
  struct Server {
    const char* name;
    Process& process;
    int signal;
  };
  Server servers[] = {{"kivo", system.view, SIGTERM}, {"kivohint", system.hint, SIGTERM},
                      {"kivoserv", system.serv, SIGINT}};
  for (Server& s : servers) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(fileExists(system.temp.file(std::string(s.name) + ".pid")));
    const std::set<pid_t> workers = childProcesses(s.process.pid());
    ASSERT_TRUE(s.process.signal(s.signal));
    EXPECT_EQ(s.process.wait(kWaitLimit), std::optional<int>(0));
    EXPECT_FALSE(fileExists(system.temp.file(std::string(s.name) + ".pid")));
    for (pid_t w : workers) EXPECT_TRUE(processGone(w)) << w;
  }
}

}  // namespace
}  // namespace kivo::test
