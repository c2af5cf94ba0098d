// The page servers' request loop in-process: whole request blocks are served
// past silent and slow connections, a full set makes room, an answered
// reply stands until its peer closes, and the reply file is replaced whole.
#include "base/web/httpdserver.h"

#include "base/web/cgienvblock.h"
#include "base/web/tests/testidentity.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kivo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string block(const std::string& text) {
  std::string b = text;
  b.resize(kCgiEnvBlockSize, '\0');
  return b;
}

// The loop on a thread of its own; its runner answers "ok", the block's text
// and a line end, after the test's hook.
class PageServerLoop : public ::testing::Test {
 protected:
  void start() {
    port = test::freePort();
    server->setPort(static_cast<uint16_t>(port));
    ASSERT_EQ(server->start(), 1);
    ASSERT_TRUE(loop.start([this](int endFd) { return runServerLoop(*server, endFd); }));
  }
  void TearDown() override {
    if (loop.running()) {
      EXPECT_EQ(loop.stop(), 1);
    }
    for (int fd : clients) ::close(fd);
  }
  int run(HttpdConnection& c) {
    if (beforeAnswer) beforeAnswer(c);
    std::string answer = kCgiOkAnswer + c.request.substr(0, c.request.find('\0')) + "\n";
    return test::sendAll(c.socket, answer) ? 1 : 0;
  }
  int connect() {
    int fd = test::connectTcp(port);
    EXPECT_GE(fd, 0);
    clients.push_back(fd);
    return fd;
  }
  // The answer line; then the connection is closed, unless it is to be held.
  static std::string answer(int fd, bool hold = false) {
    std::string line = test::recvLine(fd, 20s);
    if (!hold) ::shutdown(fd, SHUT_RDWR);
    return line;
  }
  // A whole block on a new connection, and its answer.
  std::string ask(const std::string& text, int* held = nullptr) {
    int s = connect();
    if (held) *held = s;
    test::sendAll(s, block(text));
    return answer(s, held != nullptr);
  }

  std::unique_ptr<HttpdServer> server =
      newHttpdServer([this](HttpdConnection& c) { return run(c); }, test::kTestServer);
  std::function<void(HttpdConnection&)> beforeAnswer;
  std::vector<int> clients;
  int port = 0;
  test::LoopThread loop;
};

TEST_F(PageServerLoop, WholeRequestsPassSilentAndPartialOnes) {
  server->requestTimeout = 60s;  // nobody is dropped for time during the test
  start();
  std::vector<int> silent, partial;
  for (int i = 0; i < 150; ++i) silent.push_back(connect());
  for (int i = 0; i < 20; ++i) {
    partial.push_back(connect());
    ASSERT_TRUE(test::sendAll(partial.back(), block("QUERY_STRING=P" + std::to_string(i)).substr(0, 1000)));
  }
  EXPECT_EQ(ask("QUERY_STRING=whole"), "okQUERY_STRING=whole\n");
  // Each partial block is served with its own text once it is whole.
  for (size_t i = partial.size(); i-- > 0;) {
    std::string text = "QUERY_STRING=P" + std::to_string(i);
    ASSERT_TRUE(test::sendAll(partial[i], block(text).substr(1000)));
    EXPECT_EQ(answer(partial[i]), "ok" + text + "\n");
  }
  // A sender that ends its block early is served with what it sent.
  int early = connect();
  ASSERT_TRUE(test::sendAll(early, "QUERY_STRING=short\n"));
  ::shutdown(early, SHUT_WR);
  EXPECT_EQ(answer(early), "okQUERY_STRING=short\n");
  for (int fd : silent) EXPECT_TRUE(test::stillOpen(fd));
}

TEST_F(PageServerLoop, FullSetMakesRoomForNewConnections) {
  server->requestTimeout = 60s;
  start();
  std::vector<int> silent;
  for (size_t i = 0; i < HttpdServer::kMaxSockets + 40; ++i) silent.push_back(connect());
  EXPECT_EQ(ask("QUERY_STRING=late"), "okQUERY_STRING=late\n");
  // The connections that waited longest gave way; the newest still wait.
  EXPECT_TRUE(test::closedByPeer(silent.front(), test::kWaitLimit));
  EXPECT_TRUE(test::stillOpen(silent.back()));
}

TEST_F(PageServerLoop, SilentConnectionIsDroppedAfterItsTime) {
  server->requestTimeout = 200ms;
  start();
  int silent = connect();
  EXPECT_TRUE(test::closedByPeer(silent, test::kWaitLimit));
  EXPECT_EQ(ask("QUERY_STRING=next"), "okQUERY_STRING=next\n");
}

TEST_F(PageServerLoop, BlockThatCameWhileAnotherWasServedIsNotOutOfTime) {
  server->requestTimeout = 300ms;
  std::atomic<bool> firstServing{false}, secondSent{false};
  beforeAnswer = [&](HttpdConnection& c) {
    if (c.request.rfind("QUERY_STRING=first", 0) != 0) return;
    // The first request is served past the second connection's deadline,
    // while the second block waits unread.
    HttpdConnection* other = nullptr;
    for (HttpdConnection* o = server->firstConnection(); o; o = o->next)
      if (o != &c) other = o;
    ASSERT_NE(other, nullptr);
    firstServing = true;
    Clock::time_point end = Clock::now() + test::kWaitLimit;
    while (Clock::now() < end && !(secondSent && Clock::now() > other->deadline))
      std::this_thread::sleep_for(10ms);
  };
  start();
  int second = connect();
  int first = connect();
  ASSERT_TRUE(test::sendAll(first, block("QUERY_STRING=first")));
  Clock::time_point end = Clock::now() + test::kWaitLimit;
  while (!firstServing && Clock::now() < end) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(firstServing);
  ASSERT_TRUE(test::sendAll(second, block("QUERY_STRING=second")));
  secondSent = true;
  EXPECT_EQ(answer(first), "okQUERY_STRING=first\n");
  EXPECT_EQ(answer(second), "okQUERY_STRING=second\n");
}

TEST_F(PageServerLoop, AnsweredReplyStandsUntilItsPeerCloses) {
  server->replyHoldTimeout = 60s;
  start();
  int first = -1;
  EXPECT_EQ(ask("QUERY_STRING=first", &first), "okQUERY_STRING=first\n");
  int second = connect();
  ASSERT_TRUE(test::sendAll(second, block("QUERY_STRING=second")));
  EXPECT_EQ(test::recvLine(second, 300ms), "");
  ::shutdown(first, SHUT_RDWR);
  EXPECT_EQ(answer(second), "okQUERY_STRING=second\n");
}

TEST_F(PageServerLoop, HeldReplyGivesWayAfterItsTime) {
  server->replyHoldTimeout = 200ms;
  start();
  int holder = -1;
  EXPECT_EQ(ask("QUERY_STRING=holder", &holder), "okQUERY_STRING=holder\n");
  EXPECT_EQ(ask("QUERY_STRING=next"), "okQUERY_STRING=next\n");
}

std::string readAll(int fd) {
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  return out;
}

TEST(ResponseFile, ReplacesTheReplyWholeAndLeavesNothingElse) {
  test::TempDir temp;
  const std::string path = temp.file(kReplyFileName);
  ASSERT_TRUE(test::writeFile(path, "earlier reply, whole"));
  int reader = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);

  ResponseFile reply;
  ASSERT_TRUE(reply.open(path));
  std::fputs("new reply", stdout);
  // Nothing stands under the name before the commit but the earlier reply.
  EXPECT_EQ(test::readFile(path), "earlier reply, whole");
  EXPECT_TRUE(reply.commit());
  EXPECT_EQ(test::readFile(path), "new reply");
  // A reader of the earlier reply still reads all of it.
  EXPECT_EQ(readAll(reader), "earlier reply, whole");
  ::close(reader);

  {
    ResponseFile dropped;
    ASSERT_TRUE(dropped.open(path));
    std::fputs("never committed", stdout);
  }
  EXPECT_EQ(test::readFile(path), "new reply");
  EXPECT_EQ(test::folderEntries(temp.path()), std::set<std::string>{kReplyFileName});
}

TEST(ResponseFile, ReplyThatCannotBeWrittenWholeLeavesNoReply) {
  test::TempDir temp;
  const std::string path = temp.file(kReplyFileName);
  ASSERT_TRUE(test::writeFile(path, "earlier reply"));
  // A file size limit makes the write fail as a full disk would.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  ResponseFile reply;
  bool opened = reply.open(path);
  if (opened) std::fputs(std::string(100000, 'x').c_str(), stdout);
  bool committed = reply.commit();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(opened);
  EXPECT_FALSE(committed);
  EXPECT_FALSE(test::fileExists(path));
  EXPECT_EQ(test::folderEntries(temp.path()), std::set<std::string>{});
}

}  // namespace
}  // namespace kivo
