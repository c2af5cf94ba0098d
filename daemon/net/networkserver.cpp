#include "daemon/net/networkserver.h"

#include "platform/sockets.h"

#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/version.h"
#include "daemon/core/log.h"
#include "daemon/core/version.h"
#include "daemon/daemon.h"
#include "daemon/net/httplines.h"
#include "daemon/search/hitcontext.h"
#include "platform/service.h"

#include <arpa/inet.h>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kivo::daemon {

namespace {

constexpr size_t kSessionStack = 1048576;
// A client that stops reading must not hold a session thread for good.
constexpr int kSendTimeoutS = 60;
constexpr size_t kVerboseLineCut = 88;
// Blocks from this size on are not copied into the queue; the queue is
// written out when it grows past its limit.
constexpr size_t kDirectSend = 65536;
constexpr size_t kQueueLimit = 262144;
// The longest the main loop waits for a stalled session it ended.
constexpr int kStalledEndWaitMs = 2000;

int boundSocket(int type, int port) {
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -2;
  }
  return fd;
}

unsigned long err() { return static_cast<unsigned long>(errno); }

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// ---- Address masks ---------------------------------------------------------

uint32_t parseIpMask(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  unsigned char parts[4] = {255, 255, 255, 255};
  for (int n = 0; n < 4 && i < text.size() && !isBlank(text[i]); ++n) {
    if (text[i] == '*') {
      ++i;
    } else {
      unsigned value = 0;
      while (i < text.size() && isDigit(text[i])) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > 255) value = 255;
        ++i;
      }
      parts[n] = static_cast<unsigned char>(value);
    }
    // Anything up to the next point belongs to this part.
    while (i < text.size() && text[i] != '.' && !isBlank(text[i])) ++i;
    if (i < text.size() && text[i] == '.') ++i;
  }
  uint32_t mask;
  std::memcpy(&mask, parts, 4);
  return mask;
}

int NetworkServer::checkAddress(uint32_t address) const {
  if (masks_.empty()) return 1;
  for (const IpMaskEntry& m : masks_)
    if ((address & m.mask) == address) return m.allow ? 1 : 0;
  bool enforce = daemon_ ? daemon_->enforceIPMask() : true;
  return enforce ? 0 : 1;
}

bool NetworkServer::addAllow(const std::string& text) {
  masks_.push_back({true, parseIpMask(text), text});
  return true;
}

bool NetworkServer::addDeny(const std::string& text) {
  masks_.push_back({false, parseIpMask(text), text});
  return true;
}

// ---- Session slots -----------------------------------------------------------

bool ServerSession::send(std::string_view bytes) {
  bytesSent_ += bytes.size();
  // Small replies are gathered; a large block (a member, a part of an
  // archive) leaves at once behind what is queued, without a copy.
  if (bytes.size() < kDirectSend) {
    out_.append(bytes);
    return out_.size() + keptBytes_ < kQueueLimit || flush();
  }
  if (!kept_.empty() && !flushParts()) return false;
  bool ok = vez::sendAll(socket_, out_, bytes) == vez::Io::Ok;
  out_.clear();
  return ok;
}

bool ServerSession::sendKept(std::string_view bytes, std::shared_ptr<const void> owner) {
  if (bytes.size() >= kDirectSend) return send(bytes);
  bytesSent_ += bytes.size();
  kept_.push_back({out_.size(), bytes, std::move(owner)});
  keptBytes_ += bytes.size();
  return out_.size() + keptBytes_ < kQueueLimit || flush();
}

bool ServerSession::flush() {
  if (!kept_.empty()) return flushParts();
  if (out_.empty()) return true;
  bool ok = vez::sendAll(socket_, out_) == vez::Io::Ok;
  out_.clear();
  return ok;
}

bool ServerSession::flushParts() {
  // The queued text cut at each kept part, the kept bytes between.
  std::vector<std::string_view> parts;
  parts.reserve(2 * kept_.size() + 1);
  size_t from = 0;
  for (const KeptPart& k : kept_) {
    parts.push_back(std::string_view(out_).substr(from, k.at - from));
    parts.push_back(k.bytes);
    from = k.at;
  }
  parts.push_back(std::string_view(out_).substr(from));
  bool ok = sockWrite(socket_, parts) >= 0;
  out_.clear();
  kept_.clear();
  keptBytes_ = 0;
  return ok;
}

void ServerSession::attach(int fd, const std::string& peer) {
  socket_ = fd;
  peer_ = peer;
}

bool ServerSession::reply(int code, char separator, std::string_view text) {
  if (auto line = vez::formatReplyLine(code, separator, text)) return send(*line);
  std::string flat(text.substr(0, vez::kReplyLineLimit - 5));
  for (char& c : flat)
    if (c == '\r' || c == '\n') c = ' ';
  auto line = vez::formatReplyLine(code, separator == '-' ? '-' : ' ', flat);
  return line && send(*line);
}

bool ServerSession::claimCommand() {
  int expected = kIdle;
  if (!activity_.compare_exchange_strong(expected, kBusy) && expected != kBusy) return false;
  commanded_ = true;
  return true;
}

bool ServerSession::beginClientWait() {
  int64_t expected = 0;
  if (!clientWaitSince_.compare_exchange_strong(expected, nowNs())) return false;
  // Nothing of the registry is in use while the data comes.
  server_->endCommand();
  return true;
}

bool ServerSession::endClientWait() {
  bool resumed = server_->resumeCommand();
  int64_t seen = clientWaitSince_.load();
  while (seen != kEndedWait)
    if (clientWaitSince_.compare_exchange_weak(seen, 0)) return resumed;
  return false;
}

void ServerSession::goIdle() {
  // A new session is idle since its accept, not since its thread got round
  // to its first read: else a client greeted later could count as idle
  // longer. Only this thread leaves kBusy, so the check holds.
  if (activity_ != kBusy) return;
  int expected = kBusy;
  idleSince_ = nowNs();
  // An ended session stays ended.
  activity_.compare_exchange_strong(expected, kIdle);
}

void ServerSession::clear() {
  ldap_.reset();
  profile_.reset();
  superuser = false;
  flags = 0;
  state = kRunning;
  socket_ = -1;
  peer_.clear();
  reader_.reset();
  timedOut_ = false;
  activity_ = kIdle;
  idleSince_ = nowNs();
  commanded_ = false;
  clientWaitSince_ = 0;
  outQueuedSince_ = 0;
  ending_ = false;
  bytesSent_ = 0;
  out_.clear();
  kept_.clear();
  keptBytes_ = 0;
}

// ---- The server --------------------------------------------------------------

NetworkServer::NetworkServer(Daemon* daemon, int port, unsigned flags)
    : daemon_(daemon),
      flags_(flags),
      port_(port ? port : vez::kDefaultPort),
      ownAddress_(htonl(INADDR_LOOPBACK)),
      name_(kProgramName),
      product_(kVexadaemonProductNumber),
      release_(kVexadaemonReleaseCode) {
  for (ServerSession& s : slots_) s.server_ = this;
}

NetworkServer::~NetworkServer() {
  endSessions();
  closeSockets();
}

std::unique_ptr<NetworkServer> NewNetworkServer(Daemon* daemon, int port, unsigned flags) {
  return std::make_unique<NetworkServer>(daemon, port, flags);
}

ZipList* NetworkServer::zipList() const { return daemon_ ? daemon_->zipList() : nullptr; }

void NetworkServer::closeSockets() {
  if (tcp_ >= 0) {
    shutdown(tcp_, SHUT_RDWR);
    if (close(tcp_) != 0) logMessage(kWarn, "Close tcp failed, error %lu", err());
  }
  if (udp_ >= 0 && close(udp_) != 0) logMessage(kWarn, "Close udp failed, error %lu", err());
  tcp_ = udp_ = -1;
}

int NetworkServer::openSockets() {
  closeSockets();
  tcp_ = boundSocket(SOCK_STREAM, port_);
  if (tcp_ == -1) {
    logMessage(kErr, "Cannot create tcp socket, error %lu", err());
    return 0;
  }
  if (tcp_ == -2 || listen(tcp_, 16) != 0) {
    logMessage(kErr, "Cannot bind tcp socket, error %lu", err());
    if (tcp_ == -2) tcp_ = -1;
    closeSockets();
    return 0;
  }
  if (flags_ & kNoUdp) return 1;
  udp_ = boundSocket(SOCK_DGRAM, port_);
  if (udp_ < 0) {
    logMessage(kErr, udp_ == -1 ? "Cannot create udp socket, error %lu" : "Cannot bind udp socket, error %lu",
               err());
    udp_ = -1;
    return 0;
  }
  return 1;
}

void NetworkServer::appendComment(const std::string& text) {
  comment_ += text;
  buildAnnouncement();
}

void NetworkServer::setIdentity(const std::string& name, const std::string& product, const std::string& release) {
  name_ = name;
  product_ = product;
  release_ = release;
}

// ---- The refresh barrier -------------------------------------------------------

void NetworkServer::markUpdatePending() {
  flags_ |= kUpdatePending;
  flags2_ |= 2;
  std::lock_guard<std::mutex> lock(barrier_);
  refreshPending_ = true;
}

void NetworkServer::clearUpdatePending() {
  flags_ &= ~kUpdatePending;
  flags2_ &= ~2u;
  {
    std::lock_guard<std::mutex> lock(barrier_);
    refreshPending_ = false;
    ++refreshes_;
  }
  barrierCond_.notify_all();
}

bool NetworkServer::beginCommand() {
  std::unique_lock<std::mutex> lock(barrier_);
  barrierCond_.wait(lock, [this] { return !refreshPending_ || stopping_; });
  if (stopping_) return false;
  ++busy_;
  return true;
}

bool NetworkServer::resumeCommand() {
  std::unique_lock<std::mutex> lock(barrier_);
  barrierCond_.wait(lock, [this] { return !refreshPending_ || stopping_; });
  // Counted in any case: the command's end takes it off again.
  ++busy_;
  return !stopping_;
}

void NetworkServer::endCommand() {
  {
    std::lock_guard<std::mutex> lock(barrier_);
    --busy_;
  }
  barrierCond_.notify_all();
}

int NetworkServer::waitParentUpdate(ServerSession& slot) {
  int previous = slot.state.exchange(ServerSession::kWaitingParent);
  logMessage(kWarn, "Win32 version ordering parent update");
  uint64_t seen;
  {
    std::lock_guard<std::mutex> lock(barrier_);
    ++waiting_;
    seen = refreshes_;
  }
  barrierCond_.notify_all();
  if (!events_ || !events_->scanfs) {
    logMessage(kWarn, "Failed to set SCANFS event, %lu", 0UL);
    std::lock_guard<std::mutex> lock(barrier_);
    --waiting_;
    return 0;
  }
  events_->scanfs->set();
  bool refreshed;
  {
    std::unique_lock<std::mutex> lock(barrier_);
    barrierCond_.wait_for(lock, std::chrono::milliseconds(kParentWaitMs),
                          [&] { return refreshes_ != seen || stopping_; });
    refreshed = refreshes_ != seen;
    --waiting_;
  }
  slot.state = previous;
  if (!refreshed) {
    logMessage(kNote, "Parent failed to update cache in time");
    return 0;
  }
  logMessage(kNote, "Parent updated cache successfully");
  return 1;
}

// ---- The main loop -------------------------------------------------------------

void NetworkServer::sweep() {
  watchReplies(nowNs());
  for (ServerSession& slot : slots_) {
    int handle = slot.handle_.load();
    if (handle == ServerSession::kFree) continue;
    if (handle == ServerSession::kEnded) {
      --active_;
      freeSlot(slot);
      continue;
    }
    // A command still running for a client that has gone.
    if (slot.activity_ == ServerSession::kBusy && slot.state == ServerSession::kRunning) {
      pollfd p{slot.socket_, POLLIN, 0};
      char peek[255];
      // Only an end of stream or a broken connection: the session's own
      // thread may take the client's next command between the poll and
      // the peek (EAGAIN), and that client has not gone.
      ssize_t n = -1;
      if (poll(&p, 1, 0) > 0 && ((n = recv(slot.socket_, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT)) == 0 ||
                                 (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))) {
        int expected = ServerSession::kRunning;
        if (slot.state.compare_exchange_strong(expected, ServerSession::kPeerClosed))
          logMessage(kDbg, "Thread %li socket was determined as closed. Network address %s, socket %d",
                     static_cast<long>(&slot - slots_), slot.peer_.c_str(), slot.socket_);
      }
    }
  }
}

void NetworkServer::watchReplies(int64_t now) {
  for (ServerSession& slot : slots_) {
    int queued = 0;
    // Loopback takes what the client's buffer has room for at once: bytes
    // that stay queued are bytes the client does not read.
    if (slot.handle_ != ServerSession::kLive || slot.activity_ != ServerSession::kBusy ||
        ::ioctl(slot.socket_, SIOCOUTQ, &queued) != 0)
      queued = 0;
    if (queued == 0) slot.outQueuedSince_ = 0;
    else if (slot.outQueuedSince_ == 0) slot.outQueuedSince_ = now;
  }
}

void NetworkServer::reclaimEnding() {
  for (ServerSession& slot : slots_) {
    int handle = slot.handle_;
    if (handle == ServerSession::kFree || (handle == ServerSession::kLive && !slot.ending_)) continue;
    // The thread is past its session's last use of the slot once it says so.
    slot.handle_.wait(ServerSession::kLive);
    --active_;
    freeSlot(slot);
  }
}

void NetworkServer::freeSlot(ServerSession& slot) {
  if (slot.socket_ >= 0) close(slot.socket_);
  slot.clear();
  slot.handle_ = ServerSession::kFree;
}

void NetworkServer::endSessions() {
  {
    std::lock_guard<std::mutex> lock(barrier_);
    stopping_ = true;
  }
  barrierCond_.notify_all();
  // Reading ends at once; a command in progress still writes its reply.
  for (ServerSession& slot : slots_)
    if (slot.handle_ != ServerSession::kFree && slot.socket_ >= 0) shutdown(slot.socket_, SHUT_RD);
  for (ServerSession& slot : slots_) {
    if (slot.hasThread_) {
      {
        std::lock_guard<std::mutex> lock(slot.parkLock_);
        slot.retire_ = true;
      }
      slot.parkCond_.notify_one();
      pthread_join(slot.thread_, nullptr);
      slot.hasThread_ = false;
      slot.retire_ = false;
    }
    if (slot.handle_ == ServerSession::kFree) continue;
    --active_;
    freeSlot(slot);
  }
}

int NetworkServer::run() {
  int result = serveUntilDone();
  // What was counted and not yet told goes out before the server ends or
  // is rebuilt.
  logCounts(true);
  return result;
}

int NetworkServer::serveUntilDone() {
  if (tcp_ < 0) {
    logMessage(kErr, "Internal, tcp socket not open");
    return kRunFailed;
  }
  if (!(flags_ & kNoUdp) && udp_ < 0) {
    logMessage(kErr, "Internal, udp socket not open");
    return kRunFailed;
  }
  if (!events_) {
    logMessage(kErr, "Failed to check events, %lu", 0UL);
    return kRunFailed;
  }
  flags_ &= ~(kReconfigure | kTerminate | kUpdatePending);
  while (!(flags_ & kTerminate)) {
    platform::serviceWaitWhilePaused();
    if (active_ > 0) sweep();
    if ((flags_ & kUpdatePending) && (flags2_ & 2)) {
      // New commands wait at the barrier; only those already running count.
      std::unique_lock<std::mutex> lock(barrier_);
      if (busy_ <= waiting_) {
        logMessage(kDbg, "Only waiting for parent update session are active. Starting restart procedure.");
        return kRunUpdate;
      }
      logMessage(kDbg, "Postponing restart process. Active sessions: %i. Waiting sessions %i", busy_, waiting_);
      barrierCond_.wait_for(lock, std::chrono::milliseconds(1000));
      continue;
    }
    if (events_->term->test()) flags_ |= kTerminate;
    if (events_->reconf->test()) flags_ |= kReconfigure;
    if (events_->scanfs->test()) {
      markUpdatePending();
      continue;
    }
    if (events_->updready->isSet()) logMessage(kNote, "Childs informed about update");
    if (flags_ & kTerminate) break;
    if (flags_ & kReconfigure) {
      logMessage(kDbg, "NetworkServer returning due to reconfiguration");
      return kRunReconfigure;
    }
    pollfd fds[3] = {{eventWakeFd(), POLLIN, 0}, {tcp_, POLLIN, 0}, {udp_, POLLIN, 0}};
    int count = (flags_ & kNoUdp) ? 2 : 3;
    int r = poll(fds, static_cast<nfds_t>(count), 1000);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (flags_ & kUpdatePending) {
        logMessage(kNote, "Update ordered by child or external program");
        return kRunUpdate;
      }
      logMessage(kErr, "select failed, error %lu", err());
      return kRunReconfigure;
    }
    if (fds[0].revents) drainEventWake();
    logCounts(false);
    if (count == 3 && (fds[2].revents & POLLIN)) handleDatagram();
    if (fds[1].revents & POLLIN) {
      int result = acceptClient();
      if (result >= 0) return result;
    }
  }
  return kRunTerminate;
}

void NetworkServer::logCounts(bool atEnd) {
  const std::pair<LogRate*, int> rated[] = {
      {&refusedPeers_, kWarn}, {&refusedSenders_, kWarn}, {&untold_, kWarn}, {&sessionsStarted_, kInfo}, {&sessionsEnded_, kInfo},
      {&httpRefused_, kWarn},  {&longLines_, kWarn},      {&unknownCommands_, kNote}, {&timeouts_, kInfo},
      {&deniedAddresses_, kWarn}, {&noRoom_, kErr},       {&sessionsTaken_, kInfo},
      {&malformedDatagrams_, kWarn}, {&unknownDatagrams_, kWarn}};
  for (const auto& [rate, level] : rated) logCount(*rate, level, atEnd);
}

int NetworkServer::acceptClient() {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  int fd;
  do {
    fd = accept4(tcp_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EAGAIN || errno == ECONNABORTED) return -1;
    logMessage(kErr, "accept failed, error %lu", err());
    closeSockets();
    return kRunReconfigure;
  }
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  // Every account of the machine reaches the loopback port: only the
  // user's own processes (and root's) drive this daemon. Nothing is sent
  // to a stranger.
  if (platform::PeerCheck owner = platform::checkPeerOwner(fd); !owner) {
    close(fd);
    // A client that closed before its check is nobody's to refuse.
    if (owner.verdict == platform::PeerCheck::Verdict::Stranger)
      logRated(refusedPeers_, kWarn, "Connection from %s:%u refused, not the user's own (%s)", text,
               static_cast<unsigned>(ntohs(peer.sin_port)), owner.why.c_str());
    else if (owner.verdict == platform::PeerCheck::Verdict::Unknown)
      logRated(untold_, kWarn, "Connection from %s:%u refused, its owner not told (%s)", text,
               static_cast<unsigned>(ntohs(peer.sin_port)), owner.why.c_str());
    return -1;
  }
  platform::setNoDelay(fd);
  if (!masks_.empty() && !checkAddress(peer.sin_addr.s_addr)) {
    vez::sendAll(fd, vez::kAccessDenied);
    close(fd);
    logRated(deniedAddresses_, kWarn, "Client denied based on address, %s", text);
    return -1;
  }
  ServerSession* slot = freeSlotForClient();
  if (!slot) {
    logRated(noRoom_, kErr, "Cannot accept more clients");
    close(fd);
    return -1;
  }
  timeval sendLimit{kSendTimeoutS, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
  slot->clear();
  slot->attach(fd, text);
  slot->handle_ = ServerSession::kLive;
  if (!startSession(*slot)) {
    freeSlot(*slot);
    return kRunFailed;
  }
  ++accepted_;
  ++active_;
  return -1;
}

ServerSession* NetworkServer::freeSlotForClient() {
  auto firstFree = [this]() -> ServerSession* {
    for (ServerSession& s : slots_)
      if (s.handle_ == ServerSession::kFree) return &s;
    return nullptr;
  };
  if (ServerSession* s = firstFree()) return s;
  reclaimEnding();
  if (ServerSession* s = firstFree()) return s;

  // Every slot holds a session: one makes room, as if its idle time had
  // run out. A session that changed meanwhile is looked at again.
  const int64_t now = nowNs();
  watchReplies(now);
  while (ServerSession* s = sessionToEnd(now))
    if (endForNewClient(*s, now)) return s;
  return nullptr;
}

namespace {

// What a new client ends first: lower first, then the one waiting longest.
enum EndRank { kStalled = 0, kNeverCommanded = 1, kIdleLongest = 2, kKept = 3 };

}  // namespace

ServerSession* NetworkServer::sessionToEnd(int64_t now) {
  const int64_t stallNs = stallMs_ * 1000000;
  ServerSession* chosen = nullptr;
  int chosenRank = kKept;
  int64_t chosenSince = 0;
  for (ServerSession& s : slots_) {
    if (s.handle_ != ServerSession::kLive || s.ending_) continue;
    int rank = kKept;
    int64_t since = 0;
    const int activity = s.activity_;
    if (activity == ServerSession::kIdle) {
      rank = s.commanded_ ? kIdleLongest : kNeverCommanded;
      since = s.idleSince_;
    } else if (activity == ServerSession::kBusy && s.state == ServerSession::kRunning) {
      const int64_t waiting = s.clientWaitSince_;
      if (waiting > 0 && now - waiting >= stallNs) {
        rank = kStalled;
        since = waiting;
      } else if (s.outQueuedSince_ > 0 && now - s.outQueuedSince_ >= stallNs) {
        rank = kStalled;
        since = s.outQueuedSince_;
      }
    }
    if (rank == kKept) continue;
    if (!chosen || rank < chosenRank || (rank == chosenRank && since < chosenSince)) {
      chosen = &s;
      chosenRank = rank;
      chosenSince = since;
    }
  }
  return chosen;
}

bool NetworkServer::endForNewClient(ServerSession& s, int64_t now) {
  int expected = ServerSession::kIdle;
  if (s.activity_.compare_exchange_strong(expected, ServerSession::kEvicted)) {
    logRated(sessionsTaken_, kInfo, "All sessions taken, ending the session idle longest, %s, socket %d",
             s.peer_.c_str(), s.socket_);
    // Its read ends at once; the thread then gives the slot back.
    shutdown(s.socket_, SHUT_RD);
    s.handle_.wait(ServerSession::kLive);
    --active_;
    freeSlot(s);
    return true;
  }
  if (expected != ServerSession::kBusy) return false;
  // Stalled in the middle of a command: its wait for data is taken from it
  // (one whose data came meanwhile keeps its slot), or its reply has not
  // left the socket.
  const int64_t stallNs = stallMs_ * 1000000;
  int64_t waiting = s.clientWaitSince_;
  if (waiting > 0) {
    if (now - waiting < stallNs || !s.clientWaitSince_.compare_exchange_strong(waiting, ServerSession::kEndedWait))
      return false;
  } else if (waiting == ServerSession::kEndedWait || s.outQueuedSince_ == 0 || now - s.outQueuedSince_ < stallNs) {
    return false;
  }
  s.activity_ = ServerSession::kEvicted;
  logRated(sessionsTaken_, kInfo,
           "All sessions taken, ending a session stalled in the middle of a command, %s, socket %d", s.peer_.c_str(),
           s.socket_);
  // Reading and writing end at once, so the command gives up without a
  // word to its client. The wait is bounded: a command that has moved on
  // to the daemon's own work ends later, and the sweep frees its slot.
  shutdown(s.socket_, SHUT_RDWR);
  for (int waited = 0; s.handle_ == ServerSession::kLive; ++waited) {
    if (waited >= kStalledEndWaitMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  --active_;
  freeSlot(s);
  return true;
}

int NetworkServer::startSession(ServerSession& slot) {
  if (slot.hasThread_) {
    {
      std::lock_guard<std::mutex> lock(slot.parkLock_);
      slot.handOver_ = true;
    }
    slot.parkCond_.notify_one();
    return 1;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kSessionStack);
  int rc = pthread_create(&slot.thread_, &attr, &NetworkServer::sessionThread, &slot);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    logMessage(kErr, "CreateThread failed, %s", std::strerror(rc));
    return 0;
  }
  slot.hasThread_ = true;
  return 1;
}

void NetworkServer::runSession(ServerSession& slot) {
  resetHitContext();
  if (!ldapServer.empty())
    slot.ldap_ = newLDAPserv(ldapServer, ldapPort, ldapBaseUser, ldapBaseRes, 0);
  slot.flags &= ~(ServerSession::kEndedWhileUpdatePending | ServerSession::kQuit | 4u);
  try {
    serveSession(slot);
  } catch (...) {
    logMessage(kErr, "Exception occured in user session thread. Thread was terminated");
    shutdown(slot.socket_, SHUT_RDWR);
  }
}

void* NetworkServer::sessionThread(void* arg) {
  auto& slot = *static_cast<ServerSession*>(arg);
  for (;;) {
    slot.server().runSession(slot);
    slot.handle_ = ServerSession::kEnded;
    slot.handle_.notify_all();
    // The sweep frees the slot at once rather than at the loop's next second.
    wakeMainLoop();
    std::unique_lock<std::mutex> lock(slot.parkLock_);
    slot.parkCond_.wait(lock, [&] { return slot.handOver_ || slot.retire_; });
    if (!slot.handOver_) break;
    slot.handOver_ = false;
  }
  return nullptr;
}

// ---- One session -----------------------------------------------------------------

NetworkServer::LineResult NetworkServer::readLine(ServerSession& slot) {
  using R = vez::LineReader::Result;
  switch (slot.reader_.readLine(slot.socket_, idleTimeoutMs_)) {
    case R::Line: return LineResult::Line;
    case R::Full: return LineResult::TooLong;
    case R::Timeout:
      logRated(timeouts_, kInfo, "Client timeout, closing connection");
      slot.timedOut_ = true;
      return LineResult::Ended;
    case R::Closed:
      logMessage(kDbg, "Client closed connection, %s", slot.peer_.c_str());
      return LineResult::Ended;
    case R::Reset:
    case R::Error:
      logMessage(kDbg, "Socket %d read failed from %s, error %lu", slot.socket_, slot.peer_.c_str(),
                 static_cast<unsigned long>(slot.reader_.error()));
      return LineResult::Ended;
  }
  return LineResult::Ended;
}

int NetworkServer::serveSession(ServerSession& slot) {
  if (!slot.send(vez::formatGreeting(identity())) || !slot.flush()) {
    logMessage(kErr, "Write error when presenting ourselves, %s, %d", slot.peer_.c_str(), slot.socket_);
    shutdown(slot.socket_, SHUT_RDWR);
    return 0;
  }
  logRated(sessionsStarted_, kInfo, "New tcp session from %s, socket %d", slot.peer_.c_str(), slot.socket_);
  bool verbose = flags_ & kVerbose;
  int result = 0;
  bool afterCr = false;
  for (;;) {
    // Waiting for a line makes a session idle; one with a line here already
    // goes on as busy.
    if (!slot.reader_.hasLine()) {
      if (!slot.flush()) {
        logMessage(kErr, "Write error on client socket, error %lu", err());
        break;
      }
      slot.goIdle();
    }
    LineResult got = readLine(slot);
    if (got == LineResult::Ended) break;
    // CR LF ends one line, however the two bytes arrive.
    char end = slot.reader_.lineEnd();
    if (afterCr && end == '\n' && slot.reader_.line().empty()) {
      afterCr = false;
      continue;
    }
    afterCr = end == '\r';
    // Ended for a new client while idle: the line is not taken.
    if (!slot.claimCommand()) break;
    if (got == LineResult::TooLong) {
      // The rest of such a line is never read as a command of its own.
      logRated(longLines_, kWarn, "Command line longer than %zu bytes from %s, closing connection", vez::kLineLimit,
               slot.peer_.c_str());
      slot.reply(400, ' ', "Command line too long.");
      break;
    }
    const std::string& line = slot.reader_.line();
    if (isHttpLine(line)) {
      // A browser's request, sent on behalf of whatever page it shows: not
      // a line of it, nor of its body, is run, and it gets no answer.
      logRated(httpRefused_, kWarn, "HTTP request from %s refused, closing connection", slot.peer_.c_str());
      break;
    }
    std::string shown;
    if (verbose) {
      shown = line.size() >= kVerboseLineCut ? line.substr(0, kVerboseLineCut) + "..." : line;
      logMessage(kDbg, "\"%s\" from %s, socket=%d", shown.c_str(), slot.peer_.c_str(), slot.socket_);
    }
    if (!beginCommand()) break;
    // Lines that came with this one are the next commands, answered in
    // order.
    int ok = dispatchCommand(slot, line);
    endCommand();
    if (!ok) break;
    if (verbose) logMessage(kDbg, "\"%s\" handled. socket=%d", shown.c_str(), slot.socket_);
    if (slot.flags & ServerSession::kQuit) {
      result = 1;
      break;
    }
  }
  if (!slot.timedOut_)
    logRated(sessionsEnded_, kInfo, "Ending tcp session from %s, socket %d", slot.peer_.c_str(), slot.socket_);
  slot.ldap_.reset();
  slot.profile_.reset();
  // From here on the thread only ends: a client that sees the close and
  // connects again at once finds the slot reclaimable.
  slot.ending_ = true;
  slot.flush();  // the last answer (a QUIT's, a refusal) still goes out
  // The sweep closes the descriptor once this thread is gone.
  shutdown(slot.socket_, SHUT_RDWR);
  return result;
}

int NetworkServer::dispatchCommand(ServerSession& slot, std::string_view line) {
  std::string copy(line);
  char* cursor = copy.data();
  char* word = nextArgument(&cursor);
  if (!word) {
    if (!slot.send("400 Missing command. Try HELP\n")) {
      logMessage(kErr, "Write error on client socket, error %lu", err());
      return 0;
    }
    return 1;
  }
  Command command{slot, word, {}, line.substr(static_cast<size_t>(cursor - copy.data()))};
  upperCase(command.name);
  while (char* a = nextArgument(&cursor)) command.args.emplace_back(a);
  CommandHandler handler = findCommand(command.name);
  if (!handler) {
    logRated(unknownCommands_, kNote, "Invalid command <%s> received from %s", command.name.c_str(),
             slot.peer_.c_str());
    return slot.reply(400, ' ', "Unknown command <" + command.name + ">. Try HELP.") ? 1 : 0;
  }
  if (runCommand(handler, command) == 1) return 1;
  logMessage(kErr, "Write error on client socket, error %lu", err());
  return 0;
}

int runCommand(CommandHandler handler, Command& command) {
  uint64_t before = command.session.bytesSent();
  std::string logged = VezError::lastText();
  int result = handler(command);
  if (result != 1) return 0;
  if (command.session.bytesSent() == before) {
    // The handler's own last log text says why, when it logged one.
    std::string why = VezError::lastText() != logged ? VezError::lastText() : std::string();
    logMessage(kErr, "%s sent no reply", command.name.c_str());
    if (!command.session.reply(500, '-', "Failed, " + (why.empty() ? command.name + " failed" : why))) return 0;
  }
  // A command that came with this one answers in the same write.
  if (command.session.reader().hasLine()) return 1;
  return command.session.flush() ? 1 : 0;
}

}  // namespace kivo::daemon
