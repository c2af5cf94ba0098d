/*
 * Runs both ends of the single-instance lock and of the hand-over sent through its Unix socket.
 * receiveOne() plays the holder of the lock, while sendHandover() or the cruder rawSend() plays
 * the later instance. A good sender waits for the holder's answer, so the holder's side runs in
 * another thread, or the sender in a forked process. What the holder saw comes back as a Received,
 * which the tests compare with what was sent.
 */
#include "platform/instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>

#include "tests/support/otheruser.h"
#include "tests/support/testsupport.h"

namespace {

using namespace std::chrono_literals;
using kivo::platform::Handover;
using kivo::platform::InstanceLock;
using kivo::test::OtherUser;

// One hand-over as the holder saw it. A state still at kMore means that a wait ran out before the
// hand-over was whole or dropped.
struct Received {
  Handover::State state = Handover::kMore;
  uint32_t tag = 0;
  std::string data, why;
};

// Serves one connection of the lock's socket the way the launcher's loop
// does: accept, read as bytes come, answer 7 when the hand-over is whole.
Received receiveOne(const InstanceLock& lock) {
  Received out;
  pollfd p{lock.descriptor(), POLLIN, 0};
  // The wait is bounded, so a client that never connects ends in a failed expectation and not in a
  // hanging test.
  if (::poll(&p, 1, int(kivo::test::kWaitLimit.count())) <= 0) return out;
  std::unique_ptr<Handover> h = Handover::accept(lock.descriptor(), &out.why);
  // A peer can be turned away at accept, before a byte is read; the reason is then already in
  // out.why.
  if (!h) {
    out.state = Handover::kDropped;
    return out;
  }
  while (out.state == Handover::kMore) {
    pollfd q{h->descriptor(), POLLIN, 0};
    if (::poll(&q, 1, int(kivo::test::kWaitLimit.count())) <= 0) break;
    out.state = h->readSome();
  }
  // Copied out because the Handover, and the connection with it, ends with this function.
  out.tag = h->tag();
  out.data = h->data();
  out.why = h->why();
  if (out.state == Handover::kDone) h->answer(7);
  return out;
}

// A raw client: writes the bytes as they are and closes its sending side.
// A large write may go out in parts, and the receiver may drop the client
// before the last: what it refuses, it refuses from what it has read.
void rawSend(const std::string& socketPath, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socketPath.c_str());
  // A fatal assertion leaves only this function, and needs it to return void; the calling test
  // goes on.
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  for (size_t sent = 0; sent < bytes.size();) {
    // Without MSG_NOSIGNAL, writing to a receiver that has already dropped the connection would
    // raise SIGPIPE and end the whole test program.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

TEST(Instance, OneHolderAtATimeAndTheNextTakesOverAfterItsEnd) {
  kivo::test::TempDir dir;
  std::string why;
  auto first = InstanceLock::acquire(dir.path(), "kivomain", &why);
  ASSERT_TRUE(first) << why;
  // Both holders are in one process here, so the lock must also keep out a second acquire from the
  // same process.
  EXPECT_FALSE(InstanceLock::acquire(dir.path(), "kivomain", &why));
  EXPECT_NE(why.find("another instance"), std::string::npos) << why;
  first.reset();
  EXPECT_FALSE(kivo::test::fileExists(dir.file("kivomain.sock")));
  EXPECT_TRUE(InstanceLock::acquire(dir.path(), "kivomain"));
}

// The socket and the lock are the user's alone, whatever the umask lets
// through.
TEST(Instance, TheSocketAndTheLockAreTheUsersAlone) {
  kivo::test::TempDir dir;
  // Under this umask a socket made by a plain bind() would come out as 0755, so 0600 shows that
  // the mode is set on purpose.
  mode_t old = ::umask(022);
  auto lock = InstanceLock::acquire(dir.path(), "kivomain");
  ::umask(old);
  ASSERT_TRUE(lock);
  for (const char* name : {"kivomain.sock", "kivomain.lock"}) {
    struct stat st{};
    ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

TEST(Instance, HandoverArrivesWholeAndTheSenderGetsTheAnswer) {
  kivo::test::TempDir dir;
  auto lock = InstanceLock::acquire(dir.path(), "kivomain");
  ASSERT_TRUE(lock);
  auto received = std::async(std::launch::async, [&] { return receiveOne(*lock); });
  // More than one read's worth, with a NUL at the end.
  std::string line = "kivomain \"/data/my libs/a.kvo\"" + std::string(9000, ' ') + '\0';
  // Starts at a value other than the 7 receiveOne() answers, so that a 7 below can only have come
  // over the socket.
  int32_t answer = 0;
  ASSERT_TRUE(kivo::platform::sendHandover(dir.path(), "kivomain", 517, line, 60000, &answer));
  Received r = received.get();
  EXPECT_EQ(r.state, Handover::kDone) << r.why;
  EXPECT_EQ(r.tag, 517u);
  EXPECT_EQ(r.data, line);
  EXPECT_EQ(answer, 7);
}

TEST(Instance, BadHandoversAreDropped) {
  // Each case is the raw bytes of one hand-over and a part of the reason expected for its refusal.
  // The limit is 65536 bytes, so the first announces 65537; the one cut short announces 100 and
  // brings 5. The short header gives its length of 3 because the literal holds a NUL.
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"too large", kivo::platform::handoverHeader(517, 64 * 1024 + 1) + std::string(64 * 1024 + 1, 'x'), "larger than 64 KiB"},
      {"no final NUL", kivo::platform::handoverHeader(517, 5) + "a.kvo", "not ending in a NUL"},
      {"cut short", kivo::platform::handoverHeader(517, 100) + "a.kvo", "closed before"},
      {"header cut short", std::string("\x05\x02\0", 3), "closed before"},
      {"empty", kivo::platform::handoverHeader(517, 0), "empty"},
  };
  kivo::test::TempDir dir;
  auto lock = InstanceLock::acquire(dir.path(), "kivomain");
  ASSERT_TRUE(lock);
  // All cases go through one lock: a dropped hand-over must leave the socket ready for the next
  // client.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto received = std::async(std::launch::async, [&] { return receiveOne(*lock); });
    rawSend(dir.file("kivomain.sock"), c.bytes);
    Received r = received.get();
    EXPECT_EQ(r.state, Handover::kDropped);
    EXPECT_NE(r.why.find(c.why), std::string::npos) << r.why;
  }
  // The largest allowed one still arrives.
  std::string largest(64 * 1024 - 1, 'y');
  // 65535 letters and the NUL make exactly 65536 bytes, so the final NUL counts towards the limit.
  largest += '\0';
  auto received = std::async(std::launch::async, [&] { return receiveOne(*lock); });
  EXPECT_TRUE(kivo::platform::sendHandover(dir.path(), "kivomain", 517, largest, 60000));
  EXPECT_EQ(received.get().state, Handover::kDone);
}

TEST(Instance, NoHolderMeansTheSendFails) {
  kivo::test::TempDir dir;
  EXPECT_FALSE(kivo::platform::sendHandover(dir.path(), "kivomain", 517, std::string("x\0", 2), 200));
}

TEST(Instance, APeerOfAnotherUserIsRefused) {
  ASSERT_EQ(OtherUser::cannotRun(), "") << "this test connects as another user";
  // The folder and later the socket are opened to everybody, so file modes do not stop the other
  // user and the refusal has to come from the check of the peer.
  kivo::test::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  auto lock = InstanceLock::acquire(dir.path(), "kivomain");
  ASSERT_TRUE(lock);
  ::chmod(dir.file("kivomain.sock").c_str(), 0777);
  // The child forks before any thread of the test runs.
  pid_t child = ::fork();
  if (child == 0) {
    // The group goes first: once the user id is given up, the process may no longer change its
    // group. Exit code 3 keeps a failure here apart from a refused send, which gives 1.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
    bool sent = kivo::platform::sendHandover(dir.path(), "kivomain", 517, std::string("x\0", 2), 10000);
    // _exit skips the exit handlers and the buffered output that the child inherited from the test
    // program.
    _exit(sent ? 0 : 1);
  }
  Received r = receiveOne(*lock);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(r.state, Handover::kDropped);
  EXPECT_NE(r.why.find("another user"), std::string::npos) << r.why;
}

}  // namespace
