#include "platform/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <unistd.h>

namespace kivo::platform {

bool setNoDelay(int fd) {
  int one = 1;
  return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

bool transientAcceptError(int error) {
  switch (error) {
    case EAGAIN: case EINTR: case ECONNABORTED: case EPROTO: case EPERM:
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM:
      return true;
    default:
      return false;
  }
}

namespace {

// One end of a connection in the form the diagnostics request takes: the
// family, the address as four 32-bit words (network order) and the port
// (network order). A v4-mapped IPv6 address is its IPv4 address, so that
// the lookup meets the peer's socket whatever family it has.
struct End {
  int family = AF_UNSPEC;
  __be32 address[4] = {};
  __be16 port = 0;
};

bool endOf(const sockaddr_storage& s, socklen_t length, End* end) {
  if (s.ss_family == AF_INET && length >= sizeof(sockaddr_in)) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(s);
    end->family = AF_INET;
    end->address[0] = a.sin_addr.s_addr;
    end->port = a.sin_port;
    return true;
  }
  if (s.ss_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(s);
    end->port = a.sin6_port;
    if (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr)) {
      end->family = AF_INET;
      std::memcpy(&end->address[0], &a.sin6_addr.s6_addr[12], 4);
    } else {
      end->family = AF_INET6;
      std::memcpy(end->address, &a.sin6_addr, 16);
    }
    return true;
  }
  return false;
}

// A diagnostics socket that goes away with its scope.
class DiagSocket {
 public:
  DiagSocket() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {
    if (fd_ < 0) return;
    // A kernel that does not answer must not hold an accept loop.
    timeval limit{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~DiagSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  DiagSocket(const DiagSocket&) = delete;
  DiagSocket& operator=(const DiagSocket&) = delete;
  int fd() const { return fd_; }

  bool send(const inet_diag_req_v2& request, bool dump) {
    struct {
      nlmsghdr header;
      inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0);
    message.header.nlmsg_seq = 1;
    message.request = request;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t n;
    do {
      n = ::sendto(fd_, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof message);
  }

  // Calls take(record) for each socket of the answer until it returns
  // false; false when the answer failed or did not come.
  template <class Take>
  bool receive(Take take, std::string* why) {
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
      ssize_t n;
      do {
        n = ::recv(fd_, buffer, sizeof buffer, 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        *why = "no answer from the socket diagnostics";
        return false;
      }
      size_t left = static_cast<size_t>(n);
      for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type == NLMSG_DONE) return true;
        if (h->nlmsg_type == NLMSG_ERROR) {
          auto* e = static_cast<nlmsgerr*>(NLMSG_DATA(h));
          if (h->nlmsg_len >= NLMSG_LENGTH(sizeof *e) && e->error == 0) return true;
          *why = e->error == -ENOENT ? std::string("peer socket gone")
                                     : std::string("socket diagnostics failed: ") + std::strerror(-e->error);
          return false;
        }
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
        if (!take(*static_cast<const inet_diag_msg*>(NLMSG_DATA(h)))) return true;
      }
    }
  }

 private:
  int fd_;
};

// Root may drive anyone's system; any other user only its own.
bool ownersUser(uid_t uid) { return uid == ::geteuid() || uid == 0; }

// A record of a socket some process holds: one that none holds (an orphan
// after its close, a time-wait entry) shows uid 0 and inode 0 and tells no
// owner at all.
bool held(const inet_diag_msg& m) { return m.idiag_inode != 0; }

PeerCheck judged(const inet_diag_msg& m) {
  PeerCheck result;
  if (!held(m)) {
    result.why = "peer socket held by no process";
  } else if (!ownersUser(m.idiag_uid)) {
    result.why = "user " + std::to_string(m.idiag_uid);
  } else {
    result.ownUser = true;
  }
  return result;
}

PeerCheck refused(std::string why) {
  PeerCheck result;
  result.why = std::move(why);
  return result;
}

}  // namespace

PeerCheck checkPeerOwner(int fd) {
  sockaddr_storage local{}, remote{};
  socklen_t localLength = sizeof local, remoteLength = sizeof remote;
  End here, there;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0)
    return refused(std::string("no peer address: ") + std::strerror(errno));
  if (!endOf(local, localLength, &here) || !endOf(remote, remoteLength, &there) || here.family != there.family)
    return refused("not an internet connection");
  DiagSocket diag;
  if (diag.fd() < 0) return refused(std::string("no socket diagnostics: ") + std::strerror(errno));
  // The peer's socket: its own end is our remote end, its other end ours.
  inet_diag_req_v2 request{};
  request.sdiag_family = static_cast<__u8>(here.family);
  request.sdiag_protocol = IPPROTO_TCP;
  request.idiag_states = ~0u;
  request.id.idiag_sport = there.port;
  request.id.idiag_dport = here.port;
  std::memcpy(request.id.idiag_src, there.address, sizeof there.address);
  std::memcpy(request.id.idiag_dst, here.address, sizeof here.address);
  request.id.idiag_cookie[0] = request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  if (!diag.send(request, false)) return refused(std::string("socket diagnostics failed: ") + std::strerror(errno));
  PeerCheck result = refused("peer socket gone");
  std::string why;
  bool answered = diag.receive(
      [&](const inet_diag_msg& m) {
        // Only the very connection counts: both ends must be ours reversed.
        if (m.id.idiag_sport != there.port || m.id.idiag_dport != here.port ||
            std::memcmp(m.id.idiag_src, there.address, here.family == AF_INET ? 4 : 16) != 0 ||
            std::memcmp(m.id.idiag_dst, here.address, here.family == AF_INET ? 4 : 16) != 0)
          return true;
        result = judged(m);
        return false;
      },
      &why);
  if (!answered) return refused(why);
  return result;
}

PeerCheck checkDatagramSender(const sockaddr_storage& from, socklen_t fromLength) {
  End sender;
  if (!endOf(from, fromLength, &sender)) return refused("not an internet sender");
  // Several sockets may share a port (SO_REUSEADDR lets any user's do so),
  // and which of them sent is not told: all of them must be the user's.
  bool anyHeld = false;
  PeerCheck stranger;
  for (int family : {AF_INET, AF_INET6}) {
    DiagSocket diag;
    if (diag.fd() < 0) return refused(std::string("no socket diagnostics: ") + std::strerror(errno));
    inet_diag_req_v2 request{};
    request.sdiag_family = static_cast<__u8>(family);
    request.sdiag_protocol = IPPROTO_UDP;
    request.idiag_states = ~0u;
    if (!diag.send(request, true)) return refused(std::string("socket diagnostics failed: ") + std::strerror(errno));
    std::string why;
    bool answered = diag.receive(
        [&](const inet_diag_msg& m) {
          if (m.id.idiag_sport != sender.port) return true;
          // Bound to the sender's address, to any address, or (IPv6) to
          // the sender's IPv4 address mapped.
          static const __be32 none[4] = {};
          bool match;
          if (family == sender.family) {
            match = std::memcmp(m.id.idiag_src, sender.address, family == AF_INET ? 4 : 16) == 0 ||
                    std::memcmp(m.id.idiag_src, none, family == AF_INET ? 4 : 16) == 0;
          } else if (family == AF_INET6) {
            const __be32 mapped[4] = {0, 0, htonl(0xffff), sender.address[0]};
            match = std::memcmp(m.id.idiag_src, none, 16) == 0 || std::memcmp(m.id.idiag_src, mapped, 16) == 0;
          } else {
            match = false;  // an IPv4 socket sends no IPv6 datagram
          }
          if (!match) return true;
          PeerCheck one = judged(m);
          if (held(m)) anyHeld = true;
          if (!one && held(m) && stranger.why.empty()) stranger = one;
          return true;
        },
        &why);
    if (!answered) return refused(why);
  }
  if (!stranger.why.empty()) return stranger;
  if (!anyHeld) return refused("sending socket gone");
  PeerCheck ok;
  ok.ownUser = true;
  return ok;
}

}  // namespace kivo::platform
