#include "base/web/httpdserver.h"

#include "base/texts/uitexts.h"
#include "base/util/logtime.h"
#include "base/util/urltext.h"
#include "base/web/cgienvblock.h"
#include "base/web/cgipages.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/pidfile.h"
#include "platform/signals.h"
#include "platform/sockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fnmatch.h>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <utility>
#include <cstring>
#include <malloc.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWaitMillis = 30000;
// A reply buffer bigger than this is not kept for the next reply: a worker
// that sent one big page does not keep its size for good.
constexpr size_t kKeptOutput = 1 << 20;
// The send buffer of a connection (the kernel doubles it); without it, the
// kernel grows it to megabytes for a peer that does not read.
constexpr int kSocketSendBuffer = 256 << 10;
// Readiness reports taken from one wait.
constexpr int kEventsAtOnce = 64;
// The most of a reply's file one send hands the kernel, so that one fast
// peer does not hold the others up.
constexpr size_t kFilePart = 1 << 20;

// What a readiness report names besides a connection.
char listenerTag, endTag, handoffTag;

void shutAndClose(int socket) {
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
}

long long millisUntil(Clock::time_point end) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
}

}  // namespace

HttpdServer::HttpdServer(RequestRunner runner, const PageServerIdentity& identity)
    : runner_(std::move(runner)), identity_(identity), port_(identity.defaultPort) {}

HttpdServer::~HttpdServer() {
  closeAll();
  freeClosed();
  stop();
  if (wait_ >= 0) ::close(wait_);
}

std::unique_ptr<HttpdServer> newHttpdServer(RequestRunner runner, const PageServerIdentity& identity) {
  return std::unique_ptr<HttpdServer>(new (std::nothrow) HttpdServer(std::move(runner), identity));
}

void HttpdServer::logBindFailure() {
  const std::string& temp = platform::tempFolder();
  if (logFolder_.empty()) logFolder_ = temp;
  std::string path = logFolder_ + "/" + identity_.logFileName;
  FILE* log = platform::openPrivateLog(path);
  if (!log) return;
  std::fprintf(log, "%s Port number %d is already in use\n", logTimestamp(), port_);
  // The quote marks around # are the Windows-1252 bytes 0x91 and 0x92.
  std::fprintf(log,
               "Try the following: Edit the file %s/kivo.conf in a text editor, change the value "
               "%s : %d to some other 4-digit number and also if \x91#\x92"
               "character is available at the beginning of the line then please remove it\n",
               temp.c_str(), identity_.portKey, port_);
  std::fputs("Then restart KIVO for Linux. If this does not help, contact support\n", log);
  std::fclose(log);
}

int HttpdServer::start() {
  // A peer that goes away while we answer must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (listening_ >= 0) stop();
  // Non-blocking: every pass takes all waiting connections, then stops.
  listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listening_ < 0) return 0;
  int one = 1;
  setsockopt(listening_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    logBindFailure();
    stop();
    return 0;
  }
  if (::listen(listening_, kBacklog) != 0) {
    stop();
    return 0;
  }
  return 1;
}

void HttpdServer::stop() {
  // Closed, not shut down: the workers' parent keeps the listener, and a
  // shutdown would end it for it too.
  if (listening_ >= 0) ::close(listening_);
  listening_ = -1;
}

int HttpdServer::accept() {
  sockaddr_in peer{};
  socklen_t peerLength = sizeof peer;
  int socket;
  do {
    socket = ::accept4(listening_, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC | SOCK_NONBLOCK);
  } while (socket < 0 && errno == EINTR);
  if (socket < 0) return errno == EWOULDBLOCK || platform::transientAcceptError(errno) ? 1 : 0;
  if (!admitPeer(socket, peer)) return 3;
  return adopt(socket, peer) ? 2 : 1;
}

bool HttpdServer::admitPeer(int socket, const sockaddr_in& peer) {
  // The listener's address is known: only the kernel's record is asked for.
  platform::PeerCheck owner = port_ ? platform::checkPeerOwner(port_, peer) : platform::checkPeerOwner(socket);
  if (owner) return true;
  shutAndClose(socket);
  // A peer that closed before its check is nobody's to refuse.
  if (owner.verdict == platform::PeerCheck::Verdict::Gone) return false;
  char address[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
  const bool stranger = owner.verdict == platform::PeerCheck::Verdict::Stranger;
  logRated(stranger ? refusedPeers_ : untoldPeers_, "%s %s: connection from %s:%u refused, %s (%s)\n",
           logTimestamp(), identity_.program, address, static_cast<unsigned>(ntohs(peer.sin_port)),
           stranger ? "not the user's own" : "its owner not told", owner.why.c_str());
  return false;
}

void HttpdServer::logRated(LogRate& rate, const char* format, ...) {
  std::string due;
  bool write = rate.admit(&due);
  if (!due.empty()) std::fprintf(stderr, "%s %s: %s\n", logTimestamp(), identity_.program, due.c_str());
  if (write) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
  }
  std::fflush(stderr);
}

void HttpdServer::logCounts(bool atEnd) {
  for (LogRate* rate : {&refusedPeers_, &untoldPeers_, &notBlocks_}) {
    std::string due = atEnd ? rate->rest() : rate->due();
    if (due.empty()) continue;
    std::fprintf(stderr, "%s %s: %s\n", logTimestamp(), identity_.program, due.c_str());
    std::fflush(stderr);
  }
}

std::chrono::steady_clock::time_point HttpdServer::countsDueAt() {
  return std::min({refusedPeers_.dueAt(), untoldPeers_.dueAt(), notBlocks_.dueAt()});
}

bool HttpdServer::adopt(int socket, const sockaddr_in& peer) {
  auto* connection = new (std::nothrow) HttpdConnection;
  if (!connection) {
    shutAndClose(socket);
    if (handoff_ >= 0) (void)!::send(handoff_, "c", 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    return false;
  }
  if (count_ >= kMaxSockets) makeRoom();
  // The kernel keeps little of a reply for a slow peer: the rest waits here,
  // where the cap counts it.
  int buffer = kSocketSendBuffer;
  ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  connection->server = this;
  connection->socket = socket;
  connection->peer = peer;
  connection->lastActive = Clock::now();
  connection->deadline = connection->lastActive + requestTimeout;
  connection->watching = EPOLLIN;
  if (last_) last_->next = connection;
  else first_ = connection;
  last_ = connection;
  ++count_;
  if (wait_ >= 0) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.ptr = connection;
    ::epoll_ctl(wait_, EPOLL_CTL_ADD, socket, &e);
  }
  return true;
}

void HttpdServer::makeRoom() {
  // The connection idle longest gives way; one with a reply on its way
  // only when all have one.
  HttpdConnection* victim = first_;
  bool victimIdle = false;
  for (HttpdConnection* c = first_; c; c = c->next) {
    bool idle = c->output.empty() && !c->complete;
    if ((idle && !victimIdle) || (idle == victimIdle && c->lastActive < victim->lastActive)) {
      victim = c;
      victimIdle = idle;
    }
  }
  closeConnection(victim);
}

void HttpdServer::closeConnection(HttpdConnection* connection) {
  if (!connection) return;
  if (connection->socket >= 0) {
    // Out of the epoll set first: closing alone does not take it out while
    // another process still holds the socket (the one that handed it over),
    // and the set would then report a freed connection.
    if (wait_ >= 0) ::epoll_ctl(wait_, EPOLL_CTL_DEL, connection->socket, nullptr);
    shutAndClose(connection->socket);
    connection->socket = -1;
    // The watching process counts its workers' connections.
    if (handoff_ >= 0) (void)!::send(handoff_, "c", 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  if (!connection->output.empty()) {
    pending_ -= connection->output.size() - connection->sent;
    publishPending();
  }
  closeFile(*connection);
  HttpdConnection* previous = nullptr;
  for (HttpdConnection* c = first_; c; previous = c, c = c->next) {
    if (c != connection) continue;
    if (previous) previous->next = c->next;
    else first_ = c->next;
    if (last_ == c) last_ = previous;
    --count_;
    break;
  }
  connection->next = nullptr;
  closed_.push_back(connection);
}

void HttpdServer::freeClosed() {
  for (HttpdConnection* c : closed_) delete c;
  closed_.clear();
}

void HttpdServer::closeAll() {
  while (first_) closeConnection(first_);
}

bool HttpdServer::nearestDeadline(Clock::time_point* when) const {
  bool any = false;
  for (HttpdConnection* c = first_; c; c = c->next) {
    if (!c->hasDeadline) continue;
    if (!any || c->deadline < *when) *when = c->deadline;
    any = true;
  }
  return any;
}

uint64_t HttpdServer::pendingTotal() const {
  if (!share_.slots) return pending_;
  uint64_t total = 0;
  for (size_t i = 0; i < share_.count; ++i)
    total += i == share_.mine ? pending_ : share_.slots[i].load(std::memory_order_relaxed);
  return total;
}

void HttpdServer::publishPending() {
  if (share_.slots) share_.slots[share_.mine].store(pending_, std::memory_order_relaxed);
}

void HttpdServer::watch(HttpdConnection& c) {
  // While the reply waits for its fill, only a broken socket is reported.
  const uint32_t want = c.waitingFill ? 0u : !c.output.empty() ? uint32_t{EPOLLOUT} : uint32_t{EPOLLIN};
  if (want == c.watching || wait_ < 0 || c.socket < 0) return;
  epoll_event e{};
  e.events = want;
  e.data.ptr = &c;
  ::epoll_ctl(wait_, EPOLL_CTL_MOD, c.socket, &e);
  c.watching = want;
}

// The fill's descriptor is reported with the connection's address and its
// lowest bit set (connections are aligned).
void HttpdServer::watchFill(HttpdConnection& c, uint32_t events) {
  if (!c.fill || wait_ < 0) return;
  const int fd = c.fill->waitFd();
  if (events == kUnwatched) {
    if (c.fillWatched && fd >= 0) ::epoll_ctl(wait_, EPOLL_CTL_DEL, fd, nullptr);
    c.fillWatched = false;
    return;
  }
  if (c.fillWatched && c.fillWatching == events) return;
  epoll_event e{};
  e.events = events;
  e.data.u64 = reinterpret_cast<uintptr_t>(&c) | 1u;
  if (::epoll_ctl(wait_, c.fillWatched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &e) == 0) {
    c.fillWatched = true;
    c.fillWatching = events;
  }
}

bool HttpdServer::blockBegins(HttpdConnection& c) {
  if (c.begun) return true;
  const CgiEnvBlock::Start start = CgiEnvBlock::startOf(c.request);
  c.begun = start == CgiEnvBlock::Start::Yes;
  if (c.begun || (start == CgiEnvBlock::Start::Unknown && !c.complete)) return true;
  // Mostly a browser's request, sent on behalf of some web page: nothing of
  // it is run, and the connection ends without an answer.
  std::string shown = c.request.substr(0, std::min<size_t>(c.request.find_first_of("\r\n"), 60));
  for (char& ch : shown)
    if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7f) ch = '?';
  char peer[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &c.peer.sin_addr, peer, sizeof peer);
  logRated(notBlocks_, "%s %s: not a request block from %s:%u, connection closed: \"%s\"\n", logTimestamp(),
           identity_.program, peer, static_cast<unsigned>(ntohs(c.peer.sin_port)), shown.c_str());
  return false;
}

bool HttpdServer::receive(HttpdConnection& c) {
  char buffer[kCgiEnvBlockSize];
  while (!c.complete && !c.ended) {
    ssize_t got = ::recv(c.socket, buffer, kCgiEnvBlockSize - c.request.size(), MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    if (got == 0) {
      // The sender is done: what came is the request, if anything came.
      c.ended = true;
      if (c.request.empty()) return false;
      c.complete = true;
      return blockBegins(c);
    }
    if (c.request.empty() && !c.hasDeadline) {
      // A kept connection begins its next block: it must be whole in time.
      c.hasDeadline = true;
      c.deadline = Clock::now() + requestTimeout;
    }
    c.request.append(buffer, static_cast<size_t>(got));
    c.complete = c.request.size() == kCgiEnvBlockSize;
    if (!blockBegins(c)) return false;
  }
  return true;
}

bool HttpdServer::serve(HttpdConnection& c) {
  c.output = std::move(spare_);
  spare_ = std::string();
  ReplyFile file;
  if (runner_) answerBlock(runner_, c.request, c.output, &file);
  else c.output = replyFrameHeader(0);
  c.file = file.fd;
  c.fileOffset = 0;
  c.fileLeft = file.length;
  c.fill = std::move(file.fill);
  c.fillSending = false;
  // While the unsent replies fill their cap, a new big one is not kept: the
  // peers that read slowly already hold as much as the server gives them.
  if (c.output.size() > kBigReply && pendingTotal() >= pendingCap) busyReplyFrame(c.output);
  pending_ += c.output.size();
  c.sent = 0;
  c.request.clear();
  c.complete = false;
  c.begun = false;
  c.hasDeadline = true;
  c.deadline = Clock::now() + sendTimeout;
  const bool keep = flush(c);
  publishPending();
  return keep;
}

void HttpdServer::closeFile(HttpdConnection& c) {
  if (c.fill) {
    // The fill owns its descriptors; one still on its way ends.
    watchFill(c, kUnwatched);
    c.fill->abandon();
    c.fill.reset();
  } else if (c.file >= 0) {
    ::close(c.file);
  }
  c.fillSending = false;
  c.waitingFill = false;
  c.file = -1;
  c.fileLeft = 0;
  c.fileOffset = 0;
}

bool HttpdServer::advanceFill(HttpdConnection& c) {
  MemberFill& fill = *c.fill;
  const MemberFill::State state = fill.state();
  if (state == MemberFill::State::kFailed) {
    // Nothing of the reply went yet: a page that says why goes instead.
    pending_ -= c.output.size() - c.sent;
    errorReplyFrame(c.output, fill.failure());
    pending_ += c.output.size();
    c.sent = 0;
    closeFile(c);
    publishPending();
  } else {
    int waiting = 0;
    const bool ready = state == MemberFill::State::kDone ||
                       (fill.throughPipe() && ::ioctl(fill.dataFd(), FIONREAD, &waiting) == 0 && waiting > 0);
    if (!ready) {
      // A file is whole at the fill's end (the hang-up); the pipe's bytes
      // may go once the daemon sent the first ones.
      watchFill(c, fill.throughPipe() ? uint32_t{EPOLLIN} : 0u);
      c.waitingFill = true;
      // The fetch has time-outs of its own.
      c.hasDeadline = false;
      watch(c);
      return true;
    }
    c.file = fill.dataFd();
    c.fillSending = true;
    // The socket is waited for first, for the reply's head.
    watchFill(c, kUnwatched);
  }
  c.waitingFill = false;
  c.hasDeadline = true;
  c.deadline = Clock::now() + sendTimeout;
  return flush(c);
}

bool HttpdServer::flush(HttpdConnection& c) {
  if (c.fill && !c.fillSending) return advanceFill(c);
  while (c.sent < c.output.size()) {
    ssize_t n = ::send(c.socket, c.output.data() + c.sent, c.output.size() - c.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        watch(c);
        return true;
      }
      return false;
    }
    c.sent += static_cast<size_t>(n);
    pending_ -= static_cast<size_t>(n);
    // A reader that takes its reply slowly keeps its time while it reads.
    c.deadline = Clock::now() + sendTimeout;
  }
  // The file's part goes from the file to the socket: none of it is held
  // here, however slowly the peer reads.
  while (c.fileLeft > 0 && c.fill && c.fill->throughPipe()) {
    // From the pipe as the daemon sends; the last byte only once the fill
    // found the member whole, so a member that fails its check is cut off,
    // never delivered complete.
    const bool done = c.fill->state() == MemberFill::State::kDone;
    size_t part = static_cast<size_t>(std::min<uint64_t>(c.fileLeft, kFilePart));
    if (!done && part == c.fileLeft) --part;
    ssize_t n = part ? ::splice(c.file, nullptr, c.socket, nullptr, part, SPLICE_F_NONBLOCK | SPLICE_F_MOVE) : -1;
    if (n > 0) {
      c.fileLeft -= static_cast<uint64_t>(n);
      c.deadline = Clock::now() + sendTimeout;
      continue;
    }
    if (n == 0) return false;  // the fill ended short: the frame cannot be completed
    if (part && errno == EINTR) continue;
    if (part && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (c.fill->state() == MemberFill::State::kFailed) return false;
    int waiting = 0;
    if (part && ::ioctl(c.file, FIONREAD, &waiting) == 0 && waiting > 0) {
      // The peer is slow: the socket is waited for.
      watchFill(c, kUnwatched);
      c.waitingFill = false;
    } else {
      // The daemon is: the pipe is, or its hang-up at the fill's end.
      watchFill(c, part ? uint32_t{EPOLLIN} : 0u);
      c.waitingFill = true;
    }
    watch(c);
    return true;
  }
  while (c.fileLeft > 0) {
    const size_t part = static_cast<size_t>(std::min<uint64_t>(c.fileLeft, kFilePart));
    ssize_t n = ::sendfile(c.socket, c.file, &c.fileOffset, part);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        watch(c);
        return true;
      }
      return false;
    }
    // A file shorter than the frame said: the frame cannot be completed.
    if (n == 0) return false;
    c.fileLeft -= static_cast<uint64_t>(n);
    c.deadline = Clock::now() + sendTimeout;
  }
  closeFile(c);
  const bool big = c.output.capacity() > kKeptOutput;
  if (!big && c.output.capacity() > spare_.capacity()) spare_ = std::move(c.output);
  // Swapped, not assigned: a string assigned an empty one keeps its buffer.
  std::string().swap(c.output);
  // A big reply's pages go back to the system now, not at some later
  // trim: a worker idles at its small size.
  if (big) ::malloc_trim(0);
  c.sent = 0;
  c.lastActive = Clock::now();
  c.hasDeadline = false;
  watch(c);
  return !c.ended;
}

void HttpdServer::handle(HttpdConnection& c) {
  // Writable: the reply goes on; readable: the block comes, and a whole one
  // is served at once.
  bool keep = !c.output.empty() ? flush(c) : c.complete || receive(c);
  if (keep && c.complete && c.output.empty()) keep = serve(c);
  if (!keep) closeConnection(&c);
}

void HttpdServer::takeHandoffs() {
  for (;;) {
    char byte;
    iovec part{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(handoff_, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (!header || header->cmsg_type != SCM_RIGHTS) continue;
    int socket;
    std::memcpy(&socket, CMSG_DATA(header), sizeof socket);
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length);
    // A new connection mostly brings its block along: read it at once.
    if (adopt(socket, peer)) handle(*last_);
  }
}

bool HttpdServer::openWait(int endLoopFd) {
  if (wait_ >= 0 && waitEnd_ == endLoopFd) return true;
  if (wait_ >= 0) ::close(wait_);
  wait_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (wait_ < 0) return false;
  waitEnd_ = endLoopFd;
  auto add = [this](int fd, void* tag) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.ptr = tag;
    return ::epoll_ctl(wait_, EPOLL_CTL_ADD, fd, &e) == 0;
  };
  if (listening_ >= 0 && !add(listening_, &listenerTag)) return false;
  if (handoff_ >= 0 && !add(handoff_, &handoffTag)) return false;
  if (endLoopFd >= 0 && !add(endLoopFd, &endTag)) return false;
  for (HttpdConnection* c = first_; c; c = c->next) {
    c->watching = EPOLLIN;
    add(c->socket, c);
    watch(*c);
    if (c->fill && c->fillWatched) {
      c->fillWatched = false;
      watchFill(*c, c->fillWatching);
    }
  }
  return true;
}

int HttpdServer::servePass(int endLoopFd) {
  freeClosed();
  if (!openWait(endLoopFd)) return 0;
  logCounts(false);
  long long timeout = kWaitMillis;
  Clock::time_point deadline;
  if (nearestDeadline(&deadline)) timeout = std::max(0LL, std::min(timeout, millisUntil(deadline) + 1));
  if (Clock::time_point due = countsDueAt(); due != Clock::time_point::max())
    timeout = std::max(0LL, std::min(timeout, millisUntil(due) + 1));
  epoll_event events[kEventsAtOnce];
  int n = ::epoll_wait(wait_, events, kEventsAtOnce, static_cast<int>(timeout));
  if (n < 0) return errno == EINTR ? 1 : 0;
  bool listenerReady = false;
  for (int i = 0; i < n; ++i) {
    void* tag = events[i].data.ptr;
    if (tag == &endTag) return 2;
    if (tag == &listenerTag) {
      if (events[i].events & EPOLLERR) return 0;
      listenerReady = true;
    } else if (tag == &handoffTag) {
      takeHandoffs();
    } else if (events[i].data.u64 & 1u) {
      // A reply's fill moved on.
      auto* c = reinterpret_cast<HttpdConnection*>(events[i].data.u64 & ~uint64_t{1});
      if (c->socket >= 0 && c->fill && !flush(*c)) closeConnection(c);
    } else {
      auto* c = static_cast<HttpdConnection*>(tag);
      if (c->socket < 0) continue;  // closed earlier in this pass
      // A socket that waits for its fill reports only a break.
      if (c->waitingFill && (events[i].events & (EPOLLERR | EPOLLHUP))) closeConnection(c);
      else if (!c->waitingFill) handle(*c);
    }
  }
  if (listenerReady) {
    // A new connection mostly brings its block along: read it at once.
    for (int i = 0; i < kBacklog; ++i) {
      int taken = accept();
      if (taken == 0) return 0;
      if (taken == 1) break;
      if (taken == 2) handle(*last_);
    }
  }
  // A block may have become whole while others were served: it is read
  // before its connection counts as out of time.
  Clock::time_point now = Clock::now();
  HttpdConnection* next;
  for (HttpdConnection* c = first_; c; c = next) {
    next = c->next;
    if (!c->hasDeadline || c->deadline > now) continue;
    bool keep = c->output.empty() && receive(*c) && c->complete && serve(*c);
    if (!keep) closeConnection(c);
  }
  return 1;
}

int runServerLoop(HttpdServer& server, int endLoopFd) {
  for (;;) {
    int pass = server.servePass(endLoopFd);
    if (pass == 1) continue;
    server.logCounts(true);
    return pass == 2 ? 1 : 0;
  }
}

void removeLeftovers(const LeftoverFiles& leftovers, bool unheldOnly) {
  DIR* dir = ::opendir(leftovers.folder.c_str());
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    for (const std::string& pattern : leftovers.patterns) {
      if (::fnmatch(pattern.c_str(), entry->d_name, FNM_PERIOD) != 0) continue;
      if (!unheldOnly) {
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
        break;
      }
      // The lock is held until the name is gone, so its holder cannot take
      // it back in between.
      int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (fd < 0) break;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlinkat(::dirfd(dir), entry->d_name, 0);
      ::close(fd);
      break;
    }
  }
  ::closedir(dir);
}

namespace {

void writeFallbackErrorPage(std::FILE* out, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
void writeFallbackErrorPage(std::FILE* out, const char* format, va_list args) {
  char message[512];
  std::vsnprintf(message, sizeof message, format, args);
  const char* title = lookupUiText(2);
  // The table head is a format without conversions (its width is "100%%").
  char tableHead[1024];
  std::snprintf(tableHead, sizeof tableHead, tableHeadHtml(title).c_str());
  std::string page = fillTemplate(pages::fallbackErrorPage(), {{"DOCTYPE", pages::doctype()},
                                                              {"HTML", pages::htmlElement()},
                                                              {"TITLE", title},
                                                              {"TABLEHEAD", tableHead},
                                                              {"MESSAGE", message}});
  std::fwrite(page.data(), 1, page.size(), out);
  std::fflush(out);
}

}  // namespace

std::string kivoConfPath() {
  std::string path = platform::tempFolder() + "/kivo.conf";
  return ::access(path.c_str(), R_OK) == 0 ? path : std::string();
}

void printFallbackErrorPage(std::FILE* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeFallbackErrorPage(out, format, args);
  va_end(args);
}

void printFallbackErrorPage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeFallbackErrorPage(stdout, format, args);
  va_end(args);
}

namespace {

ssize_t appendToString(void* cookie, const char* data, size_t size) {
  try {
    static_cast<std::string*>(cookie)->append(data, size);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -1;
  }
  return static_cast<ssize_t>(size);
}

}  // namespace

// The reply streams open on this thread (one per request in progress).
static thread_local std::vector<ReplyStream*> openReplyStreams;

ReplyStream::ReplyStream(std::string& target) {
  stream_ = ::fopencookie(&target, "w", cookie_io_functions_t{nullptr, appendToString, nullptr, nullptr});
  // Unbuffered: each write is one append to the frame, a page's body goes
  // there straight from its buffer. A stream buffer (glibc makes it 8 KB
  // whatever size is asked without one's own) cost an allocation a request
  // and a second copy of most of the body.
  if (stream_) std::setvbuf(stream_, nullptr, _IONBF, 0);
  if (stream_) openReplyStreams.push_back(this);
}

ReplyStream::~ReplyStream() {
  finish();
  if (file_.fd >= 0) ::close(file_.fd);
  if (file_.fill) file_.fill->abandon();
}

bool ReplyStream::finish() {
  if (!stream_) return false;
  std::erase(openReplyStreams, this);
  bool whole = !std::ferror(stream_);
  whole = std::fclose(stream_) == 0 && whole;
  stream_ = nullptr;
  return whole;
}

bool ReplyStream::followWithFile(std::FILE* stream, int fd, uint64_t length) {
  for (ReplyStream* open : openReplyStreams)
    if (open->stream_ == stream && stream && open->file_.fd < 0 && !open->file_.fill) {
      open->file_ = ReplyFile{fd, length, nullptr};
      return true;
    }
  return false;
}

bool ReplyStream::followWithFill(std::FILE* stream, const std::shared_ptr<MemberFill>& fill) {
  for (ReplyStream* open : openReplyStreams)
    if (open->stream_ == stream && stream && open->file_.fd < 0 && !open->file_.fill) {
      open->file_ = ReplyFile{-1, fill->length(), fill};
      return true;
    }
  return false;
}

bool ReplyStream::isReplyStream(std::FILE* stream) {
  for (ReplyStream* open : openReplyStreams)
    if (open->stream_ == stream && stream && open->file_.fd < 0 && !open->file_.fill) return true;
  return false;
}

ReplyFile ReplyStream::takeFile() { return std::exchange(file_, ReplyFile{}); }

void answerBlock(const RequestRunner& runner, std::string_view block, std::string& frame, ReplyFile* file) {
  // The frame header's room comes first, so the reply is not copied again
  // behind it.
  frame.assign(kReplyFrameHeaderSize, '\0');
  bool whole = false;
  ReplyFile follows;
  {
    ReplyStream reply(frame);
    if (reply.open()) runner(block, reply.stream());
    whole = reply.finish();
    follows = reply.takeFile();
  }
  if ((follows.fd >= 0 || follows.fill) && (!whole || !file)) {
    if (follows.fd >= 0) ::close(follows.fd);
    if (follows.fill) follows.fill->abandon();
    follows = ReplyFile{};
  }
  // A reply that could not be kept whole is none: the front server says so.
  if (!whole) frame.resize(kReplyFrameHeaderSize);
  frame.replace(0, kReplyFrameHeaderSize,
                replyFrameHeader(frame.size() - kReplyFrameHeaderSize + follows.length));
  if (file) *file = follows;
}

void errorReplyFrame(std::string& frame, const std::string& message) {
  ErrorPage page;
  page.title = lookupUiText(2);
  page.message = message;
  PageReply reply = errorPageReply(page);
  reply.noStore = true;
  std::string text = reply.head();
  text += reply.body();
  frame = replyFrameHeader(text.size());
  frame += text;
}

void busyReplyFrame(std::string& frame) {
  ErrorPage page;
  page.title = lookupUiText(2);
  page.message = "The server is busy sending large pages. Please try again in a moment.";
  PageReply reply = errorPageReply(page);
  reply.status = "503 Service Unavailable";
  reply.noStore = true;
  std::string text = reply.head();
  text += reply.body();
  frame = replyFrameHeader(text.size());
  frame += text;
}

}  // namespace kivo
