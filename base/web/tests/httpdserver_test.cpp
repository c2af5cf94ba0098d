// The page servers' request loop in-process: whole request blocks are served
// past silent, slow and non-reading connections, each reply goes back on the
// connection that asked for it, a full set makes room, and a server's start
// removes only the left-overs it names.
#include "base/web/httpdserver.h"

#include "base/web/cgienvblock.h"
#include "base/web/tests/testidentity.h"
#include "tests/support/pageclient.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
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

// The loop on a thread of its own; its runner answers the block's text and a
// line end (or a big reply for a block that asks for one), after the test's
// hook.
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
  void run(std::string_view request, std::FILE* reply) {
    if (beforeAnswer) beforeAnswer(request);
    std::string text(request.substr(0, request.find('\0')));
    const bool big = text == "QUERY_STRING=big";
    if (big) text += std::string(kBigReply, 'b');
    std::fputs((text + "\n").c_str(), reply);
    if (big) bigWritten = Clock::now().time_since_epoch().count();
    if (text == "QUERY_STRING=file") {
      // The file's bytes follow the text.
      std::FILE* file = std::tmpfile();
      ASSERT_NE(file, nullptr);
      ASSERT_EQ(std::fwrite(fileBytes.data(), 1, fileBytes.size(), file), fileBytes.size());
      std::fflush(file);
      const int fd = ::dup(fileno(file));
      std::fclose(file);
      EXPECT_TRUE(ReplyStream::followWithFile(reply, fd, fileBytes.size()));
    }
  }
  int connect() {
    int fd = test::connectTcp(port);
    EXPECT_GE(fd, 0);
    clients.push_back(fd);
    return fd;
  }
  // The reply; then the connection is closed, unless it is to be kept.
  static std::string answer(int fd, bool hold = false) {
    test::PageReply r = test::readReplyFrame(fd, 20s);
    if (!hold) ::shutdown(fd, SHUT_RDWR);
    return r.ok ? r.raw : "no reply";
  }
  // A whole block on a new connection, and its answer.
  std::string ask(const std::string& text, int* held = nullptr) {
    int s = connect();
    if (held) *held = s;
    test::sendAll(s, block(text));
    return answer(s, held != nullptr);
  }

  static constexpr size_t kBigReply = 16u << 20;
  const std::string fileBytes = [] {
    std::string bytes;
    for (int i = 0; bytes.size() < (3u << 20); ++i) bytes += "KVO-" + std::to_string(i) + ";";
    return bytes;
  }();
  std::unique_ptr<HttpdServer> server =
      newHttpdServer([this](std::string_view request, std::FILE* reply) { run(request, reply); }, test::kTestServer);
  std::function<void(std::string_view)> beforeAnswer;
  // When the runner had written the big reply (0: not yet).
  std::atomic<Clock::rep> bigWritten{0};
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
  EXPECT_EQ(ask("QUERY_STRING=whole"), "QUERY_STRING=whole\n");
  // Each partial block is served with its own text once it is whole.
  for (size_t i = partial.size(); i-- > 0;) {
    std::string text = "QUERY_STRING=P" + std::to_string(i);
    ASSERT_TRUE(test::sendAll(partial[i], block(text).substr(1000)));
    EXPECT_EQ(answer(partial[i]), text + "\n");
  }
  // A sender that ends its block early is served with what it sent.
  int early = connect();
  ASSERT_TRUE(test::sendAll(early, "QUERY_STRING=short\n"));
  ::shutdown(early, SHUT_WR);
  EXPECT_EQ(answer(early), "QUERY_STRING=short\n\n");
  for (int fd : silent) EXPECT_TRUE(test::stillOpen(fd));
}

TEST_F(PageServerLoop, FullSetMakesRoomForNewConnections) {
  server->requestTimeout = 60s;
  start();
  std::vector<int> silent;
  for (size_t i = 0; i < HttpdServer::kMaxSockets + 40; ++i) silent.push_back(connect());
  EXPECT_EQ(ask("QUERY_STRING=late"), "QUERY_STRING=late\n");
  // The connections that waited longest gave way; the newest still wait.
  EXPECT_TRUE(test::closedByPeer(silent.front(), test::kWaitLimit));
  EXPECT_TRUE(test::stillOpen(silent.back()));
}

TEST_F(PageServerLoop, SilentConnectionIsDroppedAfterItsTime) {
  server->requestTimeout = 200ms;
  start();
  int silent = connect();
  EXPECT_TRUE(test::closedByPeer(silent, test::kWaitLimit));
  EXPECT_EQ(ask("QUERY_STRING=next"), "QUERY_STRING=next\n");
}

TEST_F(PageServerLoop, BlockThatCameWhileAnotherWasServedIsNotOutOfTime) {
  server->requestTimeout = 300ms;
  std::atomic<bool> firstServing{false}, secondSent{false};
  beforeAnswer = [&](std::string_view request) {
    if (request.rfind("QUERY_STRING=first", 0) != 0) return;
    // The first request is served past the second connection's deadline,
    // while the second block waits unread.
    HttpdConnection* other = nullptr;
    for (HttpdConnection* o = server->firstConnection(); o; o = o->next)
      if (o->request.empty()) other = o;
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
  EXPECT_EQ(answer(first), "QUERY_STRING=first\n");
  EXPECT_EQ(answer(second), "QUERY_STRING=second\n");
}

TEST_F(PageServerLoop, KeptConnectionCarriesItsRequestsInOrder) {
  server->requestTimeout = 200ms;
  start();
  int kept = connect();
  // Blocks sent at once are answered one after the other, each with its own.
  ASSERT_TRUE(test::sendAll(kept, block("QUERY_STRING=one") + block("QUERY_STRING=two")));
  EXPECT_EQ(answer(kept, true), "QUERY_STRING=one\n");
  EXPECT_EQ(answer(kept, true), "QUERY_STRING=two\n");
  // Waiting idle between requests is no fault, however long.
  Clock::time_point idleEnd = Clock::now() + 3 * server->requestTimeout;
  while (Clock::now() < idleEnd) EXPECT_EQ(ask("QUERY_STRING=other"), "QUERY_STRING=other\n");
  ASSERT_TRUE(test::sendAll(kept, block("QUERY_STRING=three")));
  EXPECT_EQ(answer(kept, true), "QUERY_STRING=three\n");
  // But a block begun must be whole in time.
  ASSERT_TRUE(test::sendAll(kept, block("QUERY_STRING=four").substr(0, 100)));
  EXPECT_TRUE(test::closedByPeer(kept, test::kWaitLimit));
}

// A browser's request, sent on behalf of some web page, is no request block:
// nothing of it is run and its connection ends without an answer, also when
// its body holds block lines. The server goes on serving its peer.
TEST_F(PageServerLoop, WhatNoBlockBeginsWithIsClosedUnanswered) {
  std::atomic<int> served{0};
  beforeAnswer = [&](std::string_view) { ++served; };
  start();
  std::string lines;
  while (lines.size() < 3000) lines += "QUERY_STRING=AC=RMNOTE&DB=annot.anx\n";
  auto browser = [&](const std::string& method, const std::string& body, const char* end) {
    std::string head = method + " / HTTP/1.1" + end + "Host: 127.0.0.1:" + std::to_string(port) + end +
                       "Origin: http://pages.example" + end;
    if (!body.empty())
      head += std::string("Content-Type: text/plain;charset=UTF-8") + end + "Content-Length: " +
              std::to_string(body.size()) + end;
    return head + end + body;
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool endSending;  // the peer ends its sending after them
  } cases[] = {
      {"GET", browser("GET", "", "\r\n"), false},
      {"GET without CR", browser("GET", "", "\n"), false},
      {"POST of block lines", browser("POST", lines, "\r\n"), false},
      {"POST without CR", browser("POST", lines, "\n"), false},
      {"OPTIONS", browser("OPTIONS", "", "\r\n"), false},
      {"a zero block", std::string(kCgiEnvBlockSize, '\0'), false},
      {"an empty name", block("=AC=LIST"), false},
      {"a name without its value, ended", "QUERY_STRING", true},
      {"a whole block of one name", std::string(kCgiEnvBlockSize, 'Q'), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    int fd = connect();
    ASSERT_TRUE(test::sendAll(fd, k.bytes));
    if (k.endSending) ::shutdown(fd, SHUT_WR);
    EXPECT_EQ(test::recvAll(fd, 20s), "");
    EXPECT_EQ(ask("QUERY_STRING=next"), "QUERY_STRING=next\n");
  }
  EXPECT_EQ(served.load(), static_cast<int>(std::size(cases)));  // the "next" requests only

  // On a kept connection, a block is answered and what follows it is not.
  int kept = connect();
  ASSERT_TRUE(test::sendAll(kept, block("QUERY_STRING=first") + browser("POST", lines, "\r\n")));
  EXPECT_EQ(answer(kept, true), "QUERY_STRING=first\n");
  EXPECT_TRUE(test::closedByPeer(kept, test::kWaitLimit));
}

TEST_F(PageServerLoop, PeerThatDoesNotReadHoldsUpOnlyItself) {
  start();
  // Peers ask for a big reply and read nothing of it.
  std::vector<int> holders;
  for (int i = 0; i < 3; ++i) {
    holders.push_back(connect());
    ASSERT_TRUE(test::sendAll(holders.back(), block("QUERY_STRING=big")));
  }
  for (int i = 0; i < 5; ++i) {
    const std::string text = "QUERY_STRING=next" + std::to_string(i);
    EXPECT_EQ(ask(text), text + "\n");
  }
  // Each holder still gets all of its own reply when it reads.
  test::PageReply big = test::readReplyFrame(holders.front(), 20s);
  EXPECT_TRUE(big.ok);
  EXPECT_EQ(big.raw.size(), std::string("QUERY_STRING=big\n").size() + kBigReply);
}


// While the replies that peers do not read fill the cap, a new big reply is
// refused with 503; small replies pass, and once the holder read its reply
// a big one is served again.
TEST_F(PageServerLoop, BigReplyPastTheCapIsRefused) {
  server->pendingCap = 1 << 20;
  start();
  int holder = test::connectTcp(port, test::kWaitLimit, 64 << 10);
  ASSERT_GE(holder, 0);
  clients.push_back(holder);
  ASSERT_TRUE(test::sendAll(holder, block("QUERY_STRING=big")));
  ASSERT_TRUE(test::waitUntil([&] { return bigWritten.load() != 0; }, 20s));
  EXPECT_EQ(ask("QUERY_STRING=small"), "QUERY_STRING=small\n");

  test::PageReply refused = test::parseReplyFile(ask("QUERY_STRING=big"));
  EXPECT_EQ(refused.header("Status"), "503 Service Unavailable");
  EXPECT_EQ(refused.header("Content-type"), "text/html; charset=ISO-8859-1");
  EXPECT_NE(refused.body.find("The server is busy sending large pages."), std::string::npos) << refused.body;
  EXPECT_EQ(ask("QUERY_STRING=small"), "QUERY_STRING=small\n");

  test::PageReply whole = test::readReplyFrame(holder, 20s);
  ASSERT_TRUE(whole.ok);
  EXPECT_EQ(whole.raw.size(), std::string("QUERY_STRING=big\n").size() + kBigReply);
  EXPECT_EQ(ask("QUERY_STRING=big").size(), std::string("QUERY_STRING=big\n").size() + kBigReply);
}

// A reply whose bytes follow from a file: the frame counts them, they come
// after the text whole, and a peer that does not read them holds nothing of
// them in memory, so the cap refuses no big reply for it.
TEST_F(PageServerLoop, FileBytesFollowTheTextOutsideTheCap) {
  server->pendingCap = 1 << 20;
  start();
  int holder = test::connectTcp(port, test::kWaitLimit, 64 << 10);
  ASSERT_GE(holder, 0);
  clients.push_back(holder);
  ASSERT_TRUE(test::sendAll(holder, block("QUERY_STRING=file")));
  EXPECT_EQ(ask("QUERY_STRING=small"), "QUERY_STRING=small\n");
  EXPECT_EQ(ask("QUERY_STRING=big").size(), std::string("QUERY_STRING=big\n").size() + kBigReply);
  EXPECT_EQ(ask("QUERY_STRING=file"), "QUERY_STRING=file\n" + fileBytes);
  test::PageReply held = test::readReplyFrame(holder, 20s);
  ASSERT_TRUE(held.ok);
  EXPECT_TRUE(held.raw == "QUERY_STRING=file\n" + fileBytes) << held.raw.size();
}

// answerBlock without a place for a file closes it: the reply is the text.
TEST(ReplyStream, FileWithoutAPlaceLeavesTheTextAlone) {
  std::string frame;
  int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  answerBlock([fd](std::string_view, std::FILE* reply) {
    std::fputs("text\n", reply);
    EXPECT_TRUE(ReplyStream::followWithFile(reply, fd, 100));
    EXPECT_FALSE(ReplyStream::followWithFile(reply, fd, 100));  // one file a reply
  }, "x", frame);
  EXPECT_EQ(frame, replyFrameHeader(5) + "text\n");
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed
  EXPECT_FALSE(ReplyStream::followWithFile(stdout, 0, 1));  // no reply stream
}

TEST_F(PageServerLoop, ReaderThatStopsIsDroppedAfterItsTime) {
  server->sendTimeout = 200ms;
  start();
  // A small receive window, so that the kernel's buffers cannot take the
  // whole reply for the reader (autotuning may grow them past its size).
  int holder = test::connectTcp(port, test::kWaitLimit, 64 << 10);
  ASSERT_GE(holder, 0);
  clients.push_back(holder);
  ASSERT_TRUE(test::sendAll(holder, block("QUERY_STRING=big")));
  // Others are served meanwhile, until the server has let go of the holder.
  const Clock::time_point limit = Clock::now() + test::kWaitLimit;
  while (test::serverSideOpen(holder)) {
    EXPECT_EQ(ask("QUERY_STRING=next"), "QUERY_STRING=next\n");
    ASSERT_LT(Clock::now(), limit) << "the holder was never dropped";
  }
  EXPECT_NE(bigWritten.load(), 0);
  // The holder was dropped: what it reads now ends before its reply does.
  std::string got = test::recvAll(holder, 20s);
  EXPECT_LT(got.size(), kReplyFrameHeaderSize + std::string("QUERY_STRING=big\n").size() + kBigReply);
}

TEST(ReplyStream, HoldsTheRequestsReplyAndNothingElse) {
  std::FILE* before = stdout;
  std::string frame = "an earlier reply, longer than the next one";
  answerBlock(
      [before](std::string_view request, std::FILE* reply) {
        EXPECT_NE(reply, before);
        EXPECT_EQ(stdout, before);  // the process's output is left alone
        std::fprintf(reply, "Content-type: text/plain\n\n%.*s", 3, request.data());
      },
      "abcdef", frame);
  EXPECT_EQ(stdout, before);
  EXPECT_EQ(parseReplyFrameHeader(frame), std::optional<uint64_t>(frame.size() - kReplyFrameHeaderSize));
  EXPECT_EQ(frame.substr(kReplyFrameHeaderSize), "Content-type: text/plain\n\nabc");
  // A runner that writes nothing gets an empty reply, not another's.
  answerBlock([](std::string_view, std::FILE*) {}, "x", frame);
  EXPECT_EQ(frame, replyFrameHeader(0));
}

// The page of a request whose own page failed goes into that request's
// reply, not to the process's output.
TEST(ReplyStream, TakesTheFallbackErrorPage) {
  std::string frame;
  answerBlock([](std::string_view, std::FILE* reply) { printFallbackErrorPage(reply, "No page for %s", "<ABC>"); },
              "x", frame);
  std::string page = frame.substr(kReplyFrameHeaderSize);
  EXPECT_EQ(page.rfind("Content-type: text/html", 0), 0u) << page;
  EXPECT_NE(page.find("No page for <ABC>"), std::string::npos) << page;
  EXPECT_NE(page.find("</html>"), std::string::npos) << page;
}

TEST(ReplyFrame, HeaderRoundTripsAndRefusesOtherBytes) {
  for (uint64_t length : {uint64_t{0}, uint64_t{1}, uint64_t{255}, uint64_t{256}, uint64_t{20} << 20, ~uint64_t{0}}) {
    std::string header = replyFrameHeader(length);
    EXPECT_EQ(header.size(), kReplyFrameHeaderSize);
    EXPECT_EQ(parseReplyFrameHeader(header), std::optional<uint64_t>(length));
  }
  EXPECT_EQ(parseReplyFrameHeader("ok"), std::nullopt);
  EXPECT_EQ(parseReplyFrameHeader(std::string("no") + std::string(8, '\0')), std::nullopt);
}

TEST(Leftovers, OnlyTheNamedPatternsGo) {
  test::TempDir temp;
  for (const char* name : {"kivocont.txt", "kivocont.txt.a1B2c3", "kivocont.txt.toolong", "ascAx1y2z3.sgml",
                           "ascA.sgml", "kivo.conf", "kivoserv.pid"})
    ASSERT_TRUE(test::writeFile(temp.file(name), "x"));
  removeLeftovers({temp.path(), {"kivocont.txt", "kivocont.txt.??????", "ascA??????.sgml"}});
  EXPECT_EQ(test::folderEntries(temp.path()),
            (std::set<std::string>{"kivocont.txt.toolong", "ascA.sgml", "kivo.conf", "kivoserv.pid"}));
}

}  // namespace
}  // namespace kivo
