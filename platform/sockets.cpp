#include "platform/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <memory>
#include <mutex>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "platform/socketrecords.h"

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

constexpr int kEstablished = 1, kSynReceived = 3, kListening = 10;

enum class Asked { Answered, NotFound, Failed };

// The thread's socket-diagnostics socket, opened at its first use and kept:
// opening and closing one for every check cost as much as the rest of it.
class DiagChannel {
 public:
  static DiagChannel& mine();
  ~DiagChannel() { reset(); }

  // Asks for one socket (the kernel answers with one record or an error)
  // or for a dump (records until the end of the answer); take(record) for
  // each, until it returns false. The kernel answers while the request is
  // sent, so the reads do not wait; a short bound covers one that does not.
  template <class Take>
  Asked ask(const inet_diag_req_v2& request, bool dump, Take take, std::string* why) {
    if (!open(why)) return Asked::Failed;
    struct {
      nlmsghdr header;
      inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0);
    message.header.nlmsg_seq = ++sequence_;
    message.request = request;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t n;
    do {
      n = ::sendto(fd_, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof message)) return failed(std::string("socket diagnostics failed: ") +
                                                                 std::strerror(n < 0 ? errno : EIO), why);
    bool taking = true, any = false;
    std::chrono::steady_clock::time_point deadline{};
    for (;;) {
      do {
        n = ::recv(fd_, buffer_, sizeof buffer_, MSG_DONTWAIT);
      } while (n < 0 && errno == EINTR);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        auto now = std::chrono::steady_clock::now();
        if (deadline == std::chrono::steady_clock::time_point{}) deadline = now + kAnswerBound;
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
        pollfd p{fd_, POLLIN, 0};
        if (left > 0 && ::poll(&p, 1, left) >= 0) continue;
        return failed("no answer from the socket diagnostics", why);
      }
      if (n <= 0) return failed(std::string("socket diagnostics failed: ") + std::strerror(n < 0 ? errno : EIO), why);
      size_t left = static_cast<size_t>(n);
      for (auto* h = reinterpret_cast<nlmsghdr*>(buffer_); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_seq != sequence_) continue;  // the rest of an answer given up on
        if (h->nlmsg_type == NLMSG_DONE) return any || dump ? Asked::Answered : Asked::NotFound;
        if (h->nlmsg_type == NLMSG_ERROR) {
          auto* e = static_cast<nlmsgerr*>(NLMSG_DATA(h));
          if (h->nlmsg_len < NLMSG_LENGTH(sizeof *e)) return failed("socket diagnostics failed", why);
          if (e->error == 0) return Asked::Answered;
          if (e->error == -ENOENT) return Asked::NotFound;
          return failed(std::string("socket diagnostics failed: ") + std::strerror(-e->error), why);
        }
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
        any = true;
        if (taking) taking = take(recordOf(*static_cast<const inet_diag_msg*>(NLMSG_DATA(h))));
        // One socket asked for: its record is the whole answer.
        if (!dump) return Asked::Answered;
      }
    }
  }

  // A forked child has its parent's socket: answers to the one would go
  // to whichever reads first.
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  static constexpr std::chrono::milliseconds kAnswerBound{100};

  bool open(std::string* why) {
    if (fd_ >= 0) return true;
    if (!missing_.empty()) {
      *why = missing_;
      return false;
    }
    fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd_ >= 0) return true;
    const int error = errno;
    *why = std::string("no socket diagnostics: ") + std::strerror(error);
    // Out of descriptors or memory passes; anything else is a kernel or
    // sandbox without the interface, which stays so.
    if (error != EMFILE && error != ENFILE && error != ENOBUFS && error != ENOMEM) missing_ = *why;
    return false;
  }

  Asked failed(std::string text, std::string* why) {
    *why = std::move(text);
    reset();  // what is left of the answer goes with the socket
    return Asked::Failed;
  }

  static SocketRecord recordOf(const inet_diag_msg& m) {
    SocketRecord r;
    r.local = socketEnd(m.idiag_family, m.id.idiag_src, m.id.idiag_sport);
    r.remote = socketEnd(m.idiag_family, m.id.idiag_dst, m.id.idiag_dport);
    r.state = m.idiag_state;
    r.uid = m.idiag_uid;
    r.inode = m.idiag_inode;
    return r;
  }

  int fd_ = -1;
  std::string missing_;
  uint32_t sequence_ = 0;
  alignas(nlmsghdr) char buffer_[16384];
};

// On the heap: every thread of every program would otherwise carry the
// buffer in its thread-local block.
std::unique_ptr<DiagChannel>& threadsChannel() {
  thread_local std::unique_ptr<DiagChannel> channel;
  return channel;
}

DiagChannel& DiagChannel::mine() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    ::pthread_atfork(nullptr, nullptr, [] {
      if (std::unique_ptr<DiagChannel>& channel = threadsChannel()) channel->reset();
    });
  });
  std::unique_ptr<DiagChannel>& channel = threadsChannel();
  if (!channel) channel = std::make_unique<DiagChannel>();
  return *channel;
}

inet_diag_req_v2 requestFor(int protocol, const SocketEnd& local, const SocketEnd& remote) {
  inet_diag_req_v2 request{};
  request.sdiag_family = static_cast<__u8>(local.family);
  request.sdiag_protocol = static_cast<__u8>(protocol);
  request.idiag_states = ~0u;
  request.id.idiag_sport = local.port;
  request.id.idiag_dport = remote.port;
  std::memcpy(request.id.idiag_src, local.address, sizeof local.address);
  std::memcpy(request.id.idiag_dst, remote.address, sizeof remote.address);
  request.id.idiag_cookie[0] = request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return request;
}

// Root may drive anyone's system; any other user only its own.
bool ownersUser(uid_t uid) { return uid == ::geteuid() || uid == 0; }

PeerCheck verdict(PeerCheck::Verdict v, std::string why = {}) {
  PeerCheck result;
  result.verdict = v;
  result.why = std::move(why);
  return result;
}

PeerCheck judged(const SocketRecord& r) {
  if (!r.held()) return verdict(PeerCheck::Verdict::Gone, "peer socket held by no process");
  if (!ownersUser(r.uid)) return verdict(PeerCheck::Verdict::Stranger, "user " + std::to_string(r.uid));
  return verdict(PeerCheck::Verdict::Own);
}

// Of the listeners that take what is sent to `end`, the kernel gives a
// connection to one bound to its very address before a wildcard, and to an
// IPv4 wildcard before an IPv6 one (which may take IPv6 alone).
int listenerRank(const SocketEnd& local, const SocketEnd& end) {
  if (!local.wildcard()) return 2;
  return local.family == end.family ? 1 : 0;
}

// What is known of the sockets at one end of a connection: the socket
// itself, and the listeners that take connections there.
struct EndSockets {
  std::optional<SocketRecord> socket;
  // The listeners of the first rank found: another account's, the user's.
  std::optional<SocketRecord> stranger;
  std::optional<SocketRecord> listener;
  int rank = -1;
  bool allListeners = false;  // every listener there was looked at
  PeerCheck listeners() const {
    if (stranger) return judged(*stranger);
    if (listener) return judged(*listener);
    return verdict(PeerCheck::Verdict::Gone, "no process listens there");
  }
  void takeListener(const SocketRecord& r, const SocketEnd& end) {
    if (!r.held()) return;
    const int k = listenerRank(r.local, end);
    if (k < rank) return;
    if (k > rank) {
      rank = k;
      stranger.reset();
      listener.reset();
    }
    if (!ownersUser(r.uid)) stranger = r;
    else listener = r;
  }
};

// A socket found that tells its owner (or that it has none) alone.
bool decisive(const EndSockets& found) {
  return found.socket &&
         (found.socket->held() || (found.socket->state != kEstablished && found.socket->state != kSynReceived));
}

// The sockets at `end` whose other end is `other` (other.port 0: only the
// listeners), from /proc/net. Both tables: an IPv4 end may be an IPv6
// socket's, mapped. The kernel walks all its sockets for each table, so
// the reading ends once the socket is found.
bool procSockets(const SocketEnd& end, const SocketEnd& other, EndSockets* found, std::string* why) {
  for (const char* table : {"tcp", "tcp6"}) {
    if (end.family == AF_INET6 && table[3] == 0) continue;
    bool read = scanProcNet(
        table,
        [&](const SocketRecord& r) {
          if (r.state == kListening && r.local.takes(end)) found->takeListener(r, end);
          else if (other.port != 0 && r.local == end && r.remote == other) found->socket = r;
          return !decisive(*found);
        },
        why);
    if (!read) return false;
    if (decisive(*found)) return true;
  }
  found->allListeners = true;
  return true;
}

// Through the diagnostics: the socket at `end` connected to `other`, else
// the listener there (the kernel's lookup of one socket falls back to the
// listener a new connection would reach, as other.port 0 asks for).
Asked diagSockets(const SocketEnd& end, const SocketEnd& other, EndSockets* found, std::string* why) {
  return DiagChannel::mine().ask(
      requestFor(IPPROTO_TCP, end, other), false,
      [&](const SocketRecord& r) {
        if (r.state == kListening && r.local.takes(end)) found->takeListener(r, end);
        else if (r.local == end && r.remote == other) found->socket = r;
        return false;
      },
      why);
}

// Whether the kernel has the TCP part of the interface: it answers a dump
// of the listeners at the end's port (a kernel without it says "not
// found", as to a lookup).
bool tcpDiagnostics(const SocketEnd& end) {
  inet_diag_req_v2 request{};
  request.sdiag_family = static_cast<__u8>(end.family);
  request.sdiag_protocol = IPPROTO_TCP;
  request.idiag_states = 1u << kListening;
  request.id.idiag_sport = end.port;
  request.id.idiag_cookie[0] = request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  std::string why;
  return DiagChannel::mine().ask(request, true, [](const SocketRecord&) { return false; }, &why) == Asked::Answered;
}

// The listeners at `end`: through the diagnostics, else /proc/net.
PeerCheck listenersAt(const SocketEnd& end, const SocketEnd& from) {
  SocketEnd probe = from;
  probe.port = 0;
  EndSockets found;
  std::string why;
  Asked asked = diagSockets(end, probe, &found, &why);
  if (asked == Asked::Answered && (found.listener || found.stranger)) return found.listeners();
  // Not found is the kernel's own lookup, which /proc/net cannot match (it
  // does not tell an IPv6-only listener, which takes no IPv4), unless the
  // kernel lacks the TCP part of the interface.
  if (asked == Asked::NotFound && tcpDiagnostics(end))
    return verdict(PeerCheck::Verdict::Gone, "no process listens there");
  found = EndSockets();
  if (!procSockets(end, probe, &found, &why)) return verdict(PeerCheck::Verdict::Unknown, why);
  return found.listeners();
}

// The other end's socket as known, judged: one no process holds yet that
// is still connecting or established waits in its listener's queue, and is
// the listener's.
PeerCheck judgedPeer(const EndSockets& found, const SocketEnd& there, const SocketEnd& here) {
  if (!found.socket) {
    if (found.listener || found.stranger) return found.listeners();
    return verdict(PeerCheck::Verdict::Gone, "peer socket gone");
  }
  const SocketRecord& peer = *found.socket;
  if (!peer.held() && (peer.state == kEstablished || peer.state == kSynReceived))
    return found.allListeners ? found.listeners() : listenersAt(there, here);
  return judged(peer);
}

// Judges the other end of the connection between the two ends.
PeerCheck checkEnds(const SocketEnd& here, const SocketEnd& there) {
  // The peer's socket: its own end is our remote end, its other end ours.
  EndSockets found;
  std::string why;
  Asked asked = diagSockets(there, here, &found, &why);
  if (asked == Asked::Answered) return judgedPeer(found, there, here);
  if (asked == Asked::NotFound) {
    // Gone, unless the kernel does not tell TCP sockets this way at all:
    // then this very socket is not found either.
    EndSockets self;
    std::string selfWhy;
    if (diagSockets(here, there, &self, &selfWhy) == Asked::Answered && self.socket)
      return verdict(PeerCheck::Verdict::Gone, "peer socket gone");
  }
  found = EndSockets();
  if (!procSockets(there, here, &found, &why)) return verdict(PeerCheck::Verdict::Unknown, why);
  return judgedPeer(found, there, here);
}

}  // namespace

PeerCheck checkPeerOwner(int fd) {
  sockaddr_storage local{}, remote{};
  socklen_t localLength = sizeof local, remoteLength = sizeof remote;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0)
    return verdict(PeerCheck::Verdict::Gone, std::string("no peer address: ") + std::strerror(errno));
  std::optional<SocketEnd> here = socketEnd(local, localLength), there = socketEnd(remote, remoteLength);
  if (!here || !there || here->family != there->family)
    return verdict(PeerCheck::Verdict::Unknown, "not an internet connection");
  return checkEnds(*here, *there);
}

PeerCheck checkPeerOwner(uint16_t loopbackPort, const sockaddr_in& peer) {
  const uint32_t loopback = htonl(INADDR_LOOPBACK), address = peer.sin_addr.s_addr;
  if (peer.sin_family != AF_INET) return verdict(PeerCheck::Verdict::Unknown, "not an internet connection");
  return checkEnds(socketEnd(AF_INET, &loopback, htons(loopbackPort)), socketEnd(AF_INET, &address, peer.sin_port));
}

std::string refusalText(const PeerCheck& check) {
  switch (check.verdict) {
    case PeerCheck::Verdict::Own: return "";
    case PeerCheck::Verdict::Stranger: return "held by another account's process (" + check.why + ")";
    case PeerCheck::Verdict::Gone: return "closed by the other end at once (" + check.why + ")";
    case PeerCheck::Verdict::Unknown: break;
  }
  return "its owner could not be told (" + check.why + ")";
}

PeerCheck checkDatagramSender(const sockaddr_storage& from, socklen_t fromLength) {
  std::optional<SocketEnd> sender = socketEnd(from, fromLength);
  if (!sender) return verdict(PeerCheck::Verdict::Unknown, "not an internet sender");
  // Several sockets may share a port (SO_REUSEADDR lets any user's do so),
  // and which of them sent is not told: all of them must be the user's.
  // Only the sockets of the sender's port are asked for; an IPv4 sender
  // may be an IPv6 socket's.
  bool anyHeld = false;
  std::optional<SocketRecord> stranger;
  auto take = [&](const SocketRecord& r) {
    if (!r.local.takes(*sender) || !r.held()) return true;
    anyHeld = true;
    if (!ownersUser(r.uid) && !stranger) stranger = r;
    return true;
  };
  std::string why;
  bool asked = true;
  for (int family : {AF_INET, AF_INET6}) {
    if (sender->family == AF_INET6 && family == AF_INET) continue;
    inet_diag_req_v2 request{};
    request.sdiag_family = static_cast<__u8>(family);
    request.sdiag_protocol = IPPROTO_UDP;
    request.idiag_states = ~0u;
    request.id.idiag_sport = sender->port;
    request.id.idiag_cookie[0] = request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (DiagChannel::mine().ask(request, true, take, &why) != Asked::Answered) {
      asked = false;
      break;
    }
  }
  if (!asked) {
    anyHeld = false;
    stranger.reset();
    for (const char* table : {"udp", "udp6"}) {
      if (sender->family == AF_INET6 && table[3] == 0) continue;
      if (!scanProcNet(table, take, &why)) return verdict(PeerCheck::Verdict::Unknown, why);
    }
  }
  if (stranger) return judged(*stranger);
  if (!anyHeld) return verdict(PeerCheck::Verdict::Gone, "sending socket gone");
  return verdict(PeerCheck::Verdict::Own);
}

PeerCheck checkPortHolder(uint16_t port) {
  const uint32_t loopback = htonl(INADDR_LOOPBACK);
  return listenersAt(socketEnd(AF_INET, &loopback, htons(port)), socketEnd(AF_INET, &loopback, 0));
}

std::string peerOwnersUntellable() {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int served = -1;
  std::string why;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (listener < 0 || client < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0 ||
      ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (served = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) < 0) {
    why = std::string("no loopback connection: ") + std::strerror(errno);
  } else {
    for (int end : {served, client}) {
      PeerCheck check = checkPeerOwner(end);
      if (!check) {
        why = check.why;
        break;
      }
    }
  }
  for (int fd : {served, client, listener})
    if (fd >= 0) ::close(fd);
  return why;
}

}  // namespace kivo::platform
