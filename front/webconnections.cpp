// Browser connections: taking them from the port, making room when the set
// is full, their deadlines, and closing them.
#include "front/webserver.h"

#include "base/util/logtime.h"
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo::web {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

bool WebHttpdServer::nearestDeadline(Clock::time_point* when) const {
  bool any = false;
  auto consider = [&](Clock::time_point t) {
    if (!any || t < *when) *when = t;
    any = true;
  };
  for (WebConnection* c = first_; c; c = c->next)
    if (c->phase != WebPhase::Waiting) consider(c->deadline);
  // A streaming reply keeps the time of its browser.
  for (const PageServerLinks& server : pageServers_)
    for (const PageLink& link : server.links)
      if (link.state != PageLink::State::Idle && link.state != PageLink::State::Streaming) consider(link.deadline);
  return any;
}

void WebHttpdServer::expireConnections(Clock::time_point now) {
  for (PageServerLinks& server : pageServers_) {
    for (PageLink& link : server.links) {
      if (link.state == PageLink::State::Idle || link.state == PageLink::State::Streaming || link.deadline > now)
        continue;
      log("%s Page server on port %d did not answer in time\n", logTimestamp(), link.port);
      failLink(link, PageFault::Late);
    }
    sendWaiting(server);
  }
  WebConnection* c = first_;
  while (c) {
    WebConnection* next = c->next;
    if (c->phase != WebPhase::Waiting && c->deadline <= now) {
      if (c->phase == WebPhase::Reading)
        logRated(share_->failedReceives, "%s Error in receiving, %d\n", logTimestamp(), ETIMEDOUT);
      else if (c->phase == WebPhase::Writing)
        logRated(share_->failedSends, "%s send failed (%d: %s)\n", logTimestamp(), ETIMEDOUT, std::strerror(ETIMEDOUT));
      closeConnection(c);
    }
    c = next;
  }
}

WebConnection* WebHttpdServer::roomVictim(Clock::time_point now) const {
  // The victim is this loop's: with several loops, the oldest of the loop
  // that takes the new browser. Connections are listed in the order they
  // came: the oldest one still sending its request gives way, else the one
  // whose browser has read nothing of its reply longest; each only after a
  // while, so that a burst of browsers waits in the listen queue rather
  // than losing connections.
  constexpr std::chrono::milliseconds kGrace{1000};
  WebConnection* stalled = nullptr;
  for (WebConnection* c = first_; c; c = c->next) {
    if (now - (c->deadline - requestTimeout) < kGrace) continue;
    if (c->phase == WebPhase::Reading) return c;
    if (c->phase == WebPhase::Writing && (!stalled || c->deadline < stalled->deadline)) stalled = c;
  }
  return stalled;
}

bool WebHttpdServer::roomFor(Clock::time_point now) const {
  return connectionCount() < kMaxSockets - 1 || roomVictim(now) != nullptr;
}

bool WebHttpdServer::makeRoom() {
  if (connectionCount() < kMaxSockets - 1) return false;
  WebConnection* victim = roomVictim(Clock::now());
  if (!victim) return false;
  logRated(share_->closedForRoom, "%s Too many incomplete requests: the oldest connection is closed\n", logTimestamp());
  closeConnection(victim);
  return true;
}

bool WebHttpdServer::takePlace() {
  size_t open = share_->connections.load(std::memory_order_relaxed);
  do {
    if (open >= kMaxSockets - 1) return false;
  } while (!share_->connections.compare_exchange_weak(open, open + 1, std::memory_order_relaxed));
  return true;
}

int WebHttpdServer::acceptConnection() {
  if (!takePlace()) return 1;
  auto* c = new (std::nothrow) WebConnection;
  if (!c) {
    share_->connections.fetch_sub(1, std::memory_order_relaxed);
    log("%s Out of memory to create httpd connection\n", logTimestamp());
    return 0;
  }
  c->server = this;
  c->socket =
      ::accept4(listening_, reinterpret_cast<sockaddr*>(&c->peer), &c->peerLength, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (c->socket < 0) {
    int error = errno;
    delete c;
    share_->connections.fetch_sub(1, std::memory_order_relaxed);
    if (error == EAGAIN || error == EWOULDBLOCK) return 1;  // none waiting (any more)
    log("%s Failed to accept, %d\n", logTimestamp(), error);
    return platform::transientAcceptError(error) ? 1 : 0;
  }
  // Every account of the machine reaches the loopback port: only the
  // user's own processes (the browser) are served.
  if (platform::PeerCheck owner = platform::checkPeerOwner(port(), c->peer); !owner) {
    char address[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &c->peer.sin_addr, address, sizeof address);
    const unsigned port = ntohs(c->peer.sin_port);
    ::close(c->socket);
    delete c;
    share_->connections.fetch_sub(1, std::memory_order_relaxed);
    // A browser that closed before its check is nobody's to refuse.
    if (owner.verdict == platform::PeerCheck::Verdict::Stranger)
      logRated(share_->refusedPeers, "%s Connection from %s:%u refused, not the user's own (%s)\n", logTimestamp(),
               address, port, owner.why.c_str());
    else if (owner.verdict == platform::PeerCheck::Verdict::Unknown)
      logRated(share_->untoldPeers, "%s Connection from %s:%u refused, its owner not told (%s)\n", logTimestamp(),
               address, port, owner.why.c_str());
    return 3;
  }
  c->deadline = Clock::now() + requestTimeout;
  if (last_) last_->next = c;
  else first_ = c;
  last_ = c;
  return 2;
}

void WebHttpdServer::closeConnection(WebConnection* connection) {
  if (!connection) return;
  if (connection->socket >= 0) {
    ::close(connection->socket);
    connection->socket = -1;
  }
  // The rest of its reply is nobody's: its page server drops it when the
  // link closes.
  if (PageLink* link = connection->source) {
    connection->source = nullptr;
    link->request = nullptr;
    endStream(*link);
    closeLink(*link);
  }
  freeBody(*connection);
  // A request a page server still has: its reply is read and dropped.
  if (connection->phase == WebPhase::Waiting)
    for (PageServerLinks& server : pageServers_) {
      for (WebConnection*& waiting : server.queue)
        if (waiting == connection) waiting = nullptr;
      for (PageLink& link : server.links)
        if (link.request == connection) link.request = nullptr;
    }
  WebConnection* prev = nullptr;
  for (WebConnection* c = first_; c; prev = c, c = c->next) {
    if (c != connection) continue;
    if (prev) prev->next = c->next;
    else first_ = c->next;
    if (last_ == c) last_ = prev;
    share_->connections.fetch_sub(1, std::memory_order_relaxed);
    break;
  }
  delete connection;
}

int WebHttpdServer::acceptWaiting() {
  // A loop that shares the listener takes one at a time, so that a burst
  // spreads over the loops rather than landing on the one that woke first
  // (the listener still reports the rest); this also spares the call that
  // finds none waiting.
  int accepted;
  do {
    accepted = acceptConnection();
    // A new connection mostly brings its request along: read it at once.
    if (accepted == 2) serveConnection(*last_, POLLIN);
  } while ((accepted == 2 || accepted == 3) && !sharedListener_);
  if (accepted) return 1;
  log("%s Create Connection Failed\n", logTimestamp());
  return 0;
}

void WebHttpdServer::sweep() {
  WebConnection* c = first_;
  while (c) {
    WebConnection* next = c->next;
    if (c->phase == WebPhase::Done) closeConnection(c);
    c = next;
  }
}

}  // namespace kivo::web
