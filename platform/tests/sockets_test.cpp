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

#include <cstring>
#include <string>

#include "tests/support/otheruser.h"

namespace {

using kivo::platform::checkDatagramSender;
using kivo::platform::checkPeerOwner;
using kivo::test::OtherUser;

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

int connectTo(int family, int port) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t length;
  sockaddr_storage to = loopback(family, port, &length);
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

// IPv4, IPv6, and an IPv4 client of a dual-stack listener (its address
// comes v4-mapped).
const Family kFamilies[] = {
    {"IPv4", AF_INET, false, AF_INET},
    {"IPv6", AF_INET6, false, AF_INET6},
    {"IPv4 on a dual-stack listener", AF_INET6, true, AF_INET},
};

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
    int served = acceptOne(listener);
    ASSERT_GE(served, 0);
    kivo::platform::PeerCheck check = checkPeerOwner(served);
    EXPECT_TRUE(check) << check.why;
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
  kivo::platform::PeerCheck check = checkPeerOwner(served);
  EXPECT_FALSE(check);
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

TEST(PeerOwner, AnotherUsersConnectionIsRefused) {
  if (std::string why = OtherUser::cannotRun(); !why.empty()) GTEST_SKIP() << "cannot run: this test " << why;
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
    kivo::platform::PeerCheck check = checkPeerOwner(served);
    EXPECT_FALSE(check);
    EXPECT_EQ(check.why, "user " + std::to_string(OtherUser::uid()));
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
    kivo::platform::PeerCheck check = checkDatagramSender(from, length);
    EXPECT_TRUE(check) << check.why;
    ::close(sender);
    EXPECT_FALSE(checkDatagramSender(from, length)) << "the sender is gone";
  }
}

TEST(DatagramSender, AnotherUsersSocketIsRefused) {
  if (std::string why = OtherUser::cannotRun(); !why.empty()) GTEST_SKIP() << "cannot run: this test " << why;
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
  kivo::platform::PeerCheck check = checkDatagramSender(from, length);
  EXPECT_FALSE(check);
  EXPECT_EQ(check.why, "user " + std::to_string(OtherUser::uid()));
  ::close(quit[1]);
  EXPECT_EQ(other.result(), std::optional<std::string>("sent"));
}

}  // namespace
