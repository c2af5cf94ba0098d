// Who is at the other end of a loopback connection or datagram: the user's
// own processes are told apart from every other account's, and whatever
// cannot be told counts as a stranger.
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <linux/netlink.h>
#include <string>

#include "platform/socketrecords.h"
#include "tests/support/otheruser.h"

namespace {

using kivo::platform::checkDatagramSender;
using kivo::platform::checkPeerOwner;
using kivo::platform::checkPortHolder;
using kivo::platform::PeerCheck;
using kivo::test::OtherUser;
using kivo::test::OtherUsersListener;
using Verdict = kivo::platform::PeerCheck::Verdict;

// A socket of the family bound to the loopback address (or, for a
// dual-stack listener, to any IPv6 address); its port in *port.
int bound(int family, int type, bool dualStack, int* port) {
  int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_storage s{};
  socklen_t length;
  if (family == AF_INET) {
    auto& a = reinterpret_cast<sockaddr_in&>(s);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof a;
  } else {
    int v6only = dualStack ? 0 : 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
    auto& a = reinterpret_cast<sockaddr_in6&>(s);
    a.sin6_family = AF_INET6;
    a.sin6_addr = dualStack ? in6addr_any : in6addr_loopback;
    length = sizeof a;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&s), length) != 0 || (type == SOCK_STREAM && ::listen(fd, 8) != 0)) {
    ::close(fd);
    return -1;
  }
  length = sizeof s;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &length);
  *port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(s).sin_port
                                  : reinterpret_cast<sockaddr_in6&>(s).sin6_port);
  return fd;
}

sockaddr_storage loopback(int family, int port, socklen_t* length) {
  sockaddr_storage s{};
  if (family == AF_INET) {
    auto& a = reinterpret_cast<sockaddr_in&>(s);
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    *length = sizeof a;
  } else {
    auto& a = reinterpret_cast<sockaddr_in6&>(s);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    a.sin6_addr = in6addr_loopback;
    *length = sizeof a;
  }
  return s;
}

// kMapped: an IPv6 socket connected to ::ffff:127.0.0.1, as runtimes that
// open dual-stack sockets by default connect to an IPv4 address.
constexpr int kMapped = -1;

int connectTo(int family, int port) {
  int fd = ::socket(family == kMapped ? AF_INET6 : family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t length;
  sockaddr_storage to = loopback(family == kMapped ? AF_INET6 : family, port, &length);
  if (family == kMapped)
    inet_pton(AF_INET6, "::ffff:127.0.0.1", &reinterpret_cast<sockaddr_in6&>(to).sin6_addr);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), length) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int acceptOne(int listener) {
  pollfd p{listener, POLLIN, 0};
  if (::poll(&p, 1, 60000) != 1) return -1;
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

bool ipv6Loopback() {
  int port = 0;
  int fd = bound(AF_INET6, SOCK_STREAM, false, &port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

struct Family {
  const char* name;
  int listenFamily;
  bool dualStack;
  int clientFamily;
};

// Told promptly: far below the second an answer the kernel never completes
// would hold, also on a loaded machine reading /proc/net.
constexpr std::chrono::milliseconds kPromptly{500};

// IPv4, IPv6, an IPv4 client of a dual-stack listener (its address comes
// v4-mapped), and a dual-stack client of an IPv4 listener (the kernel tells
// its socket with the address in its IPv6 form).
const Family kFamilies[] = {
    {"IPv4", AF_INET, false, AF_INET},
    {"IPv6", AF_INET6, false, AF_INET6},
    {"IPv4 on a dual-stack listener", AF_INET6, true, AF_INET},
    {"dual-stack client of an IPv4 listener", AF_INET, false, kMapped},
    {"dual-stack client of a dual-stack listener", AF_INET6, true, kMapped},
};

// Under the preloaded shim the diagnostics socket must really fail, or the
// run would test nothing new. Run only there (platform/CMakeLists.txt).
TEST(UnderNoDiagnosticsShim, DiagnosticsSocketFails) {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  EXPECT_LT(fd, 0);
  if (fd >= 0) ::close(fd);
}

TEST(PeerOwner, OwnUsersConnectionIsLetIn) {
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    if (f.listenFamily == AF_INET6 && !ipv6Loopback()) {
      ADD_FAILURE() << "no IPv6 loopback on this machine";
      continue;
    }
    int port = 0;
    int listener = bound(f.listenFamily, SOCK_STREAM, f.dualStack, &port);
    ASSERT_GE(listener, 0);
    int client = connectTo(f.clientFamily, port);
    ASSERT_GE(client, 0);
    // The connecting side asks before its peer took the connection: it
    // is the listener's.
    PeerCheck early = checkPeerOwner(client);
    EXPECT_TRUE(early) << early.why;
    int served = acceptOne(listener);
    ASSERT_GE(served, 0);
    const auto start = std::chrono::steady_clock::now();
    PeerCheck check = checkPeerOwner(served);
    EXPECT_TRUE(check) << check.why;
    if (f.listenFamily == AF_INET && f.clientFamily == AF_INET) {
      // As a server that knows its listener's address asks.
      sockaddr_in peer{};
      socklen_t length = sizeof peer;
      ASSERT_EQ(::getpeername(served, reinterpret_cast<sockaddr*>(&peer), &length), 0);
      PeerCheck accepted = checkPeerOwner(static_cast<uint16_t>(port), peer);
      EXPECT_TRUE(accepted) << accepted.why;
    }
    PeerCheck back = checkPeerOwner(client);
    EXPECT_TRUE(back) << back.why;
    // Told at once: no wait for more of an answer than the kernel gives.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);
    ::close(served);
    ::close(client);
    ::close(listener);
  }
}

// A peer that sends and closes before the accept leaves a socket no process
// holds: the kernel tells no owner for it (it shows root's uid), so it must
// not pass as root.
TEST(PeerOwner, PeerThatClosedBeforeTheAcceptIsRefused) {
  int port = 0;
  int listener = bound(AF_INET, SOCK_STREAM, false, &port);
  ASSERT_GE(listener, 0);
  int client = connectTo(AF_INET, port);
  ASSERT_GE(client, 0);
  ASSERT_EQ(::send(client, "RMFILE a b\r\n", 12, MSG_NOSIGNAL), 12);
  ::close(client);
  int served = acceptOne(listener);
  ASSERT_GE(served, 0);
  PeerCheck check = checkPeerOwner(served);
  EXPECT_FALSE(check);
  // No stranger: nobody is there to be one.
  EXPECT_EQ(check.verdict, Verdict::Gone) << check.why;
  EXPECT_FALSE(check.why.empty());
  ::close(served);
  ::close(listener);
}

TEST(PeerOwner, NoConnectionIsRefused) {
  int port = 0;
  int listener = bound(AF_INET, SOCK_STREAM, false, &port);
  ASSERT_GE(listener, 0);
  EXPECT_FALSE(checkPeerOwner(listener));  // no peer at all
  EXPECT_FALSE(checkPeerOwner(-1));
  ::close(listener);
}

TEST(PeerOwner, ThisSystemCanTellOwners) { EXPECT_EQ(kivo::platform::peerOwnersUntellable(), ""); }

// A port another account took: the connecting side is refused whether the
// stranger took the connection or lets it wait in its queue, and so is the
// port's holder.
TEST(PeerOwner, AnotherUsersListenerIsRefusedToItsClient) {
  ASSERT_EQ(OtherUser::cannotRun(), "") << "this test starts a process as another user";
  for (bool accepts : {false, true}) {
    SCOPED_TRACE(accepts ? "accepted" : "waiting in the queue");
    OtherUsersListener other;
    ASSERT_TRUE(other.start(0, accepts ? OtherUsersListener::Mode::Accepts : OtherUsersListener::Mode::Queues));
    const int port = other.port();
    PeerCheck holder = checkPortHolder(static_cast<uint16_t>(port));
    EXPECT_EQ(holder.verdict, Verdict::Stranger) << holder.why;
    EXPECT_EQ(holder.why, "user " + std::to_string(OtherUser::uid()));
    for (int family : {AF_INET, kMapped}) {
      int client = connectTo(family, port);
      ASSERT_GE(client, 0);
      // Taken by the stranger or not yet: the same answer.
      PeerCheck check = checkPeerOwner(client);
      EXPECT_EQ(check.verdict, Verdict::Stranger) << check.why;
      EXPECT_EQ(check.why, "user " + std::to_string(OtherUser::uid()));
      ::close(client);
    }
    EXPECT_EQ(other.finish().find("no result"), std::string::npos);
  }
}

TEST(PortHolder, OwnListenerIsTheUsersNoneIsNobodys) {
  int port = 0;
  int listener = bound(AF_INET, SOCK_STREAM, false, &port);
  ASSERT_GE(listener, 0);
  PeerCheck mine = checkPortHolder(static_cast<uint16_t>(port));
  EXPECT_TRUE(mine) << mine.why;
  ::close(listener);
  EXPECT_EQ(checkPortHolder(static_cast<uint16_t>(port)).verdict, Verdict::Gone);
  // A dual-stack listener takes IPv4 connections too.
  listener = bound(AF_INET6, SOCK_STREAM, true, &port);
  ASSERT_GE(listener, 0);
  mine = checkPortHolder(static_cast<uint16_t>(port));
  EXPECT_TRUE(mine) << mine.why;
  ::close(listener);
}

// Another account's listener on [::] for IPv6 alone may share the port of
// the user's listener on 127.0.0.1, and takes no IPv4 connection: the
// port and the connections to it stay the user's, also where /proc/net,
// which names no such listener, tells the owners.
TEST(PeerOwner, AnotherUsersIPv6OnlyListenerBesideTheUsersTakesNothing) {
  ASSERT_EQ(OtherUser::cannotRun(), "") << "this test starts a process as another user";
  ASSERT_TRUE(ipv6Loopback()) << "no IPv6 loopback on this machine";
  int port = 0;
  int listener = bound(AF_INET, SOCK_STREAM, false, &port);
  ASSERT_GE(listener, 0);
  OtherUsersListener other;
  ASSERT_TRUE(other.start(port, OtherUsersListener::Mode::Queues, "", OtherUsersListener::Address::IPv6OnlyWildcard));
  PeerCheck holder = checkPortHolder(static_cast<uint16_t>(port));
  EXPECT_TRUE(holder) << holder.why;
  for (int family : {AF_INET, kMapped}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "dual-stack");
    int client = connectTo(family, port);
    ASSERT_GE(client, 0);
    // Not yet accepted: the listener's, the user's.
    PeerCheck early = checkPeerOwner(client);
    EXPECT_TRUE(early) << early.why;
    int served = acceptOne(listener);
    ASSERT_GE(served, 0);
    PeerCheck check = checkPeerOwner(served);
    EXPECT_TRUE(check) << check.why;
    ::close(served);
    ::close(client);
  }
  ::close(listener);
  EXPECT_EQ(other.finish(), "0 connections; received: ");
}

// Alone on the port, it holds no IPv4 port either, as the kernel tells;
// /proc/net does not say that it takes IPv6 alone, and there it counts.
TEST(PortHolder, AnotherUsersIPv6OnlyListenerHoldsNoIPv4Port) {
  ASSERT_EQ(OtherUser::cannotRun(), "") << "this test starts a process as another user";
  ASSERT_TRUE(ipv6Loopback()) << "no IPv6 loopback on this machine";
  OtherUsersListener other;
  ASSERT_TRUE(other.start(0, OtherUsersListener::Mode::Queues, "", OtherUsersListener::Address::IPv6OnlyWildcard));
  int diagnostics = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diagnostics >= 0) ::close(diagnostics);
  PeerCheck holder = checkPortHolder(static_cast<uint16_t>(other.port()));
  EXPECT_EQ(holder.verdict, diagnostics >= 0 ? Verdict::Gone : Verdict::Stranger) << holder.why;
  EXPECT_EQ(other.finish(), "0 connections; received: ");
}

TEST(PeerOwner, AnotherUsersConnectionIsRefused) {
  ASSERT_EQ(OtherUser::cannotRun(), "") << "this test starts a process as another user";
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    if (f.listenFamily == AF_INET6 && !ipv6Loopback()) {
      ADD_FAILURE() << "no IPv6 loopback on this machine";
      continue;
    }
    int port = 0;
    int listener = bound(f.listenFamily, SOCK_STREAM, f.dualStack, &port);
    ASSERT_GE(listener, 0);
    OtherUser other;
    // The stranger holds its connection open until this side closes it.
    ASSERT_TRUE(other.start([&] {
      int fd = connectTo(f.clientFamily, port);
      if (fd < 0) return std::string("no connection");
      std::string got = kivo::test::recvAll(fd);
      ::close(fd);
      return "closed:" + got;
    }));
    int served = acceptOne(listener);
    ASSERT_GE(served, 0);
    const auto start = std::chrono::steady_clock::now();
    PeerCheck check = checkPeerOwner(served);
    EXPECT_EQ(check.verdict, Verdict::Stranger) << check.why;
    EXPECT_EQ(check.why, "user " + std::to_string(OtherUser::uid()));
    if (f.listenFamily == AF_INET && f.clientFamily == AF_INET) {
      sockaddr_in peer{};
      socklen_t length = sizeof peer;
      ASSERT_EQ(::getpeername(served, reinterpret_cast<sockaddr*>(&peer), &length), 0);
      EXPECT_EQ(checkPeerOwner(static_cast<uint16_t>(port), peer).verdict, Verdict::Stranger);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);
    ::close(served);
    EXPECT_EQ(other.result(), std::optional<std::string>("closed:"));
    ::close(listener);
  }
}

// A datagram's sender is judged by the sockets bound where it came from.
struct Datagram {
  int port = 0;
  int fd = -1;
  Datagram() { fd = bound(AF_INET, SOCK_DGRAM, false, &port); }
  ~Datagram() {
    if (fd >= 0) ::close(fd);
  }
  // Waits for one datagram; its sender's address.
  bool receive(sockaddr_storage* from, socklen_t* length) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 60000) != 1) return false;
    char buffer[64];
    *length = sizeof *from;
    return ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(from), length) > 0;
  }
};

bool sendFrom(int sender, int port) {
  socklen_t length;
  sockaddr_storage to = loopback(AF_INET, port, &length);
  return ::sendto(sender, "UZC x", 5, 0, reinterpret_cast<sockaddr*>(&to), length) == 5;
}

TEST(DatagramSender, OwnUsersOpenSocketIsLetInAClosedOneIsNot) {
  Datagram d;
  ASSERT_GE(d.fd, 0);
  // Unbound (the kernel picks its port and any address), bound to the
  // loopback address, and an IPv6 dual-stack socket sending to IPv4.
  int kinds[][2] = {{AF_INET, 0}, {AF_INET, 1}, {AF_INET6, 0}};
  for (auto& kind : kinds) {
    SCOPED_TRACE(std::to_string(kind[0]) + "/" + std::to_string(kind[1]));
    int sender;
    if (kind[1]) {
      int port = 0;
      sender = bound(AF_INET, SOCK_DGRAM, false, &port);
    } else {
      sender = ::socket(kind[0], SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    ASSERT_GE(sender, 0);
    if (kind[0] == AF_INET6) {
      sockaddr_in6 to{};
      to.sin6_family = AF_INET6;
      to.sin6_port = htons(static_cast<uint16_t>(d.port));
      inet_pton(AF_INET6, "::ffff:127.0.0.1", &to.sin6_addr);
      ASSERT_EQ(::sendto(sender, "UZC x", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 5);
    } else {
      ASSERT_TRUE(sendFrom(sender, d.port));
    }
    sockaddr_storage from{};
    socklen_t length = 0;
    ASSERT_TRUE(d.receive(&from, &length));
    PeerCheck check = checkDatagramSender(from, length);
    EXPECT_TRUE(check) << check.why;
    ::close(sender);
    EXPECT_EQ(checkDatagramSender(from, length).verdict, Verdict::Gone) << "the sender is gone";
  }
}

TEST(DatagramSender, AnotherUsersSocketIsRefused) {
  ASSERT_EQ(OtherUser::cannotRun(), "") << "this test starts a process as another user";
  Datagram d;
  ASSERT_GE(d.fd, 0);
  int quit[2];
  ASSERT_EQ(::pipe(quit), 0);
  OtherUser other;
  // The stranger keeps its socket until told to go.
  ASSERT_TRUE(other.start([&] {
    ::close(quit[1]);
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || !sendFrom(fd, d.port)) return std::string("not sent");
    char c;
    (void)!::read(quit[0], &c, 1);
    return std::string("sent");
  }));
  ::close(quit[0]);
  sockaddr_storage from{};
  socklen_t length = 0;
  ASSERT_TRUE(d.receive(&from, &length));
  PeerCheck check = checkDatagramSender(from, length);
  EXPECT_EQ(check.verdict, Verdict::Stranger);
  EXPECT_EQ(check.why, "user " + std::to_string(OtherUser::uid()));
  ::close(quit[1]);
  EXPECT_EQ(other.result(), std::optional<std::string>("sent"));
}

// The tables of /proc/net as the kernel writes them: each word of an
// address is the number its bytes make in memory, the port in host order.
TEST(ProcNet, LinesGiveTheirSockets) {
  using kivo::platform::parseProcNetLine;
  struct Case {
    const char* name;
    const char* line;
    bool parsed;
    const char* local;  // address as text, "" for none
    int localPort;
    const char* remote;
    int remotePort;
    int state;
    uid_t uid;
    uint64_t inode;
  };
  const Case cases[] = {
      {"IPv4 established", "   3: 0100007F:1F90 0100007F:A2C4 01 00000000:00000000 00:00000000 00000000  1001        0 91823 1 0000000000000000 20 4 30 10 -1",
       true, "127.0.0.1", 8080, "127.0.0.1", 41668, 1, 1001, 91823},
      {"IPv4 listener on any address", "   0: 00000000:13E5 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 2231 1 0000000000000000 100 0 0 10 0",
       true, "0.0.0.0", 5093, "0.0.0.0", 0, 10, 0, 2231},
      {"IPv4 closed, held by no process", "  12: 0100007F:C350 0100007F:1F90 06 00000000:00000000 03:00001046 00000000     0        0 0 3 0000000000000000",
       true, "127.0.0.1", 50000, "127.0.0.1", 8080, 6, 0, 0},
      {"IPv6 loopback", "   1: 00000000000000000000000001000000:1F90 00000000000000000000000001000000:D431 01 00000000:00000000 00:00000000 00000000  1000        0 5521 1 0000000000000000 20 4 29 10 -1",
       true, "::1", 8080, "::1", 54321, 1, 1000, 5521},
      {"IPv6 socket of a v4-mapped connection", "   2: 0000000000000000FFFF00000100007F:D431 0000000000000000FFFF00000100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 5522 1 0000000000000000 20 4 29 10 -1",
       true, "127.0.0.1", 54321, "127.0.0.1", 8080, 1, 1000, 5522},
      {"UDP, unconnected", " 1043: 0100007F:14DF 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 7711 2 0000000000000000 0",
       true, "127.0.0.1", 5343, "0.0.0.0", 0, 7, 1000, 7711},
      {"header", "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode", false, "", 0, "", 0, 0, 0, 0},
      {"cut short", "   3: 0100007F:1F90 0100007F:A2C4 01 00000000:00000000 00:00000000 00000000  1001", false, "", 0, "", 0, 0, 0, 0},
      {"address of seven digits", "   3: 100007F:1F90 0100007F:A2C4 01 00000000:00000000 00:00000000 00000000  1001  0 9 1", false, "", 0, "", 0, 0, 0, 0},
      {"port beyond 16 bits", "   3: 0100007F:11F90 0100007F:A2C4 01 00000000:00000000 00:00000000 00000000  1001  0 9 1", false, "", 0, "", 0, 0, 0, 0},
      {"uid not a number", "   3: 0100007F:1F90 0100007F:A2C4 01 00000000:00000000 00:00000000 00000000  10x1  0 9 1", false, "", 0, "", 0, 0, 0, 0},
      {"empty", "", false, "", 0, "", 0, 0, 0, 0},
  };
  auto text = [](const kivo::platform::SocketEnd& end) {
    char out[INET6_ADDRSTRLEN] = "";
    inet_ntop(end.family, end.address, out, sizeof out);
    return std::string(out);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<kivo::platform::SocketRecord> r = parseProcNetLine(c.line);
    ASSERT_EQ(r.has_value(), c.parsed);
    if (!r) continue;
    EXPECT_EQ(text(r->local), c.local);
    EXPECT_EQ(ntohs(r->local.port), c.localPort);
    EXPECT_EQ(text(r->remote), c.remote);
    EXPECT_EQ(ntohs(r->remote.port), c.remotePort);
    EXPECT_EQ(r->state, c.state);
    EXPECT_EQ(r->uid, c.uid);
    EXPECT_EQ(r->inode, c.inode);
  }
}

// Which bound socket takes what is sent to an end: the same address, or a
// wildcard of a family that takes it (IPv6's takes IPv4 too).
TEST(ProcNet, BoundEndsTakeTheirAddresses) {
  using kivo::platform::socketEnd;
  const uint32_t loopback = htonl(INADDR_LOOPBACK), other = htonl(0x7f000002), any = 0;
  const uint32_t any6[4] = {}, loopback6[4] = {0, 0, 0, htonl(1)}, mapped[4] = {0, 0, htonl(0xffff), loopback};
  const auto to = socketEnd(AF_INET, &loopback, htons(80));
  EXPECT_TRUE(socketEnd(AF_INET, &loopback, htons(80)).takes(to));
  EXPECT_TRUE(socketEnd(AF_INET, &any, htons(80)).takes(to));
  EXPECT_TRUE(socketEnd(AF_INET6, any6, htons(80)).takes(to));
  EXPECT_TRUE(socketEnd(AF_INET6, mapped, htons(80)).takes(to));
  EXPECT_FALSE(socketEnd(AF_INET, &other, htons(80)).takes(to));
  EXPECT_FALSE(socketEnd(AF_INET, &loopback, htons(81)).takes(to));
  EXPECT_FALSE(socketEnd(AF_INET6, loopback6, htons(80)).takes(to));
  const auto to6 = socketEnd(AF_INET6, loopback6, htons(80));
  EXPECT_FALSE(socketEnd(AF_INET, &any, htons(80)).takes(to6));
  EXPECT_TRUE(socketEnd(AF_INET6, any6, htons(80)).takes(to6));
}

}  // namespace
