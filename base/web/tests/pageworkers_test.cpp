// A page server with workers, forked from the test: a request held in one
// worker leaves the others answering, connections opened together land on
// different workers, a killed worker is replaced, the end signals end every
// worker and remove the pid file, and workers do not outlive a killed parent.
#include "base/web/httpdserver.h"

#include "base/web/cgienvblock.h"
#include "base/web/tests/testidentity.h"
#include "platform/folders.h"
#include "tests/support/pageclient.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <string>
#include <vector>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kivo {
namespace {

using namespace std::chrono_literals;

constexpr size_t kWorkers = 3;

// The server in a child process of the test. Its runner answers the
// block's text (after "T=") and the worker's pid; a block "hold" first tells the test
// through a pipe and then waits until the test releases it.
class PageWorkers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(heldPipe, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(releasePipe, O_CLOEXEC), 0);
    port = test::freePort();
    server = ::fork();
    ASSERT_GE(server, 0);
    if (server == 0) serve();
    ASSERT_TRUE(test::waitForFile(temp.file("pagetest.pid"), 20s));
    ASSERT_TRUE(test::waitUntil([&] { return test::childProcesses(server).size() == kWorkers; }, 20s));
  }
  void TearDown() override {
    if (server > 0 && !ended) {
      ::kill(server, SIGKILL);
      ::waitpid(server, nullptr, 0);
    }
    for (int fd : {heldPipe[0], heldPipe[1], releasePipe[0], releasePipe[1]}) ::close(fd);
  }

  [[noreturn]] void serve() {
    ::setenv("KIVO_TMP", temp.path().c_str(), 1);
    platform::resetTempFolder();
    auto http = newHttpdServer(
        [this](std::string_view request, std::FILE* reply) {
          std::string text(request.substr(0, request.find('\0')));
          if (text.rfind("T=", 0) == 0) text.erase(0, 2);
          if (text == "hold") {
            (void)!::write(heldPipe[1], "h", 1);
            char c;
            (void)!::read(releasePipe[0], &c, 1);
          }
          std::fprintf(reply, "%s %d\n", text.c_str(), static_cast<int>(::getpid()));
        },
        test::kTestServer);
    http->setPort(static_cast<uint16_t>(port));
    ::_exit(runPageServer(*http, "pagetest", {{temp.path(), {"ascA??????.sgml", "ascB??????.sgml"}}}, workers));
  }

  // Sends the block on the connection; the reply's text and worker pid.
  static std::string ask(int fd, const std::string& text) {
    std::string b = "T=" + text;
    b.resize(kCgiEnvBlockSize, '\0');
    if (!test::sendAll(fd, b)) return "not sent";
    test::PageReply r = test::readReplyFrame(fd, 20s);
    return r.ok ? r.raw : "no reply";
  }
  std::string askNew(const std::string& text) {
    int fd = test::connectTcp(port);
    std::string reply = ask(fd, text);
    ::close(fd);
    return reply;
  }
  static std::string textOf(const std::string& reply) { return reply.substr(0, reply.find(' ')); }
  bool waitForHold() {
    pollfd p{heldPipe[0], POLLIN, 0};
    char c;
    return ::poll(&p, 1, 20000) == 1 && ::read(heldPipe[0], &c, 1) == 1;
  }
  // The server's exit code once it ended, nullopt when it did not in time.
  std::optional<int> waitForEnd() {
    int status = 0;
    if (!test::waitUntil([&] { return ::waitpid(server, &status, WNOHANG) == server; }, 30s)) return std::nullopt;
    ended = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  test::TempDir temp;
  int heldPipe[2] = {-1, -1};
  int releasePipe[2] = {-1, -1};
  int port = 0;
  pid_t server = -1;
  bool ended = false;
  size_t workers = kWorkers;
};

TEST_F(PageWorkers, OthersAnswerWhileOneRequestIsHeld) {
  int held = test::connectTcp(port);
  std::string b = "T=hold";
  b.resize(kCgiEnvBlockSize, '\0');
  ASSERT_TRUE(test::sendAll(held, b));
  ASSERT_TRUE(waitForHold());
  // Two more connections, each answered while the first is still held.
  int kept = test::connectTcp(port);
  EXPECT_EQ(textOf(ask(kept, "first")), "first");
  EXPECT_EQ(textOf(askNew("second")), "second");
  EXPECT_EQ(textOf(ask(kept, "third")), "third");
  ASSERT_EQ(::write(releasePipe[1], "r", 1), 1);
  test::PageReply r = test::readReplyFrame(held, 20s);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(textOf(r.raw), "hold");
  ::close(held);
  ::close(kept);
  // The pid file is the watching process's, which serves nothing itself.
  EXPECT_EQ(test::readFile(temp.file("pagetest.pid")), std::to_string(server) + "\n");
  EXPECT_EQ(r.raw.find(" " + std::to_string(server) + "\n"), std::string::npos);
}

// The front server opens its kept connections together, as many as there
// are workers: each lands on a worker of its own, at every start.
TEST_F(PageWorkers, ConnectionsOpenedTogetherLandOnDistinctWorkers) {
  for (int start = 0; start < 10; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    if (start > 0) {
      ::kill(server, SIGTERM);
      ASSERT_EQ(waitForEnd(), 0);
      ended = false;
      workers = kMostPageWorkers;
      server = ::fork();
      ASSERT_GE(server, 0);
      if (server == 0) serve();
      ASSERT_TRUE(test::waitForFile(temp.file("pagetest.pid"), 20s));
      ASSERT_TRUE(test::waitUntil([&] { return test::childProcesses(server).size() == workers; }, 20s));
    }
    std::vector<int> kept;
    for (size_t i = 0; i < workers; ++i) kept.push_back(test::connectTcp(port));
    std::set<std::string> pids;
    for (int round = 0; round < 2; ++round)
      for (int fd : kept) {
        std::string reply = ask(fd, "which");
        ASSERT_EQ(textOf(reply), "which");
        pids.insert(reply.substr(reply.find(' ') + 1));
      }
    EXPECT_EQ(pids.size(), workers);
    for (int fd : kept) ::close(fd);
  }
}

TEST_F(PageWorkers, KilledWorkerIsReplaced) {
  const std::set<pid_t> before = test::childProcesses(server);
  const pid_t victim = *before.begin();
  ASSERT_EQ(::kill(victim, SIGKILL), 0);
  ASSERT_TRUE(test::waitUntil(
      [&] {
        std::set<pid_t> now = test::childProcesses(server);
        return now.size() == kWorkers && !now.count(victim);
      },
      20s));
  for (int i = 0; i < 2 * static_cast<int>(kWorkers); ++i)
    EXPECT_EQ(textOf(askNew("after" + std::to_string(i))), "after" + std::to_string(i));
}

// A killed worker's files in the temp folder go when it is replaced; those
// a live worker holds (an flock while it uses them) stay.
TEST_F(PageWorkers, KilledWorkersFilesGoWithIt) {
  const std::string left = temp.file("ascA000001.sgml"), held = temp.file("ascB000002.sgml");
  test::writeFile(left, "left by a killed worker");
  test::writeFile(held, "in use");
  int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  const pid_t victim = *test::childProcesses(server).begin();
  ASSERT_EQ(::kill(victim, SIGKILL), 0);
  EXPECT_TRUE(test::waitUntil([&] { return !test::fileExists(left); }, 20s));
  ASSERT_TRUE(test::waitUntil([&] { return test::childProcesses(server).size() == kWorkers; }, 20s));
  EXPECT_TRUE(test::fileExists(held));
  ::close(holder);
}

TEST_F(PageWorkers, EndSignalsEndEveryWorkerAndRemoveThePidFile) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    if (signal == SIGINT) {
      // A second server for the second signal.
      ended = false;
      server = ::fork();
      ASSERT_GE(server, 0);
      if (server == 0) serve();
      ASSERT_TRUE(test::waitForFile(temp.file("pagetest.pid"), 20s));
      ASSERT_TRUE(test::waitUntil([&] { return test::childProcesses(server).size() == kWorkers; }, 20s));
    }
    // A worker in the middle of a request ends too.
    int held = test::connectTcp(port);
    std::string b = "T=hold";
    b.resize(kCgiEnvBlockSize, '\0');
    ASSERT_TRUE(test::sendAll(held, b));
    ASSERT_TRUE(waitForHold());
    const std::set<pid_t> workers = test::childProcesses(server);
    ASSERT_EQ(workers.size(), kWorkers);
    ASSERT_EQ(::kill(server, signal), 0);
    ASSERT_EQ(::write(releasePipe[1], "r", 1), 1);
    EXPECT_EQ(waitForEnd(), 0);
    EXPECT_FALSE(test::fileExists(temp.file("pagetest.pid")));
    for (pid_t w : workers) EXPECT_TRUE(test::processGone(w)) << w;
    ::close(held);
  }
}

TEST_F(PageWorkers, KilledParentLeavesNoWorker) {
  const std::set<pid_t> workers = test::childProcesses(server);
  ASSERT_EQ(::kill(server, SIGKILL), 0);
  EXPECT_TRUE(waitForEnd());
  EXPECT_TRUE(test::waitUntil(
      [&] {
        for (pid_t w : workers)
          if (!test::processGone(w)) return false;
        return true;
      },
      20s));
}

}  // namespace
}  // namespace kivo
