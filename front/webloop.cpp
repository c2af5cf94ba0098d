// The serving loops: one wait over the port, the browsers and the page
// server links; a request handled as it completes; several loops on threads.
#include "front/webserver.h"

#include "base/util/logtime.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace kivo::web {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

void WebHttpdServer::handleRequest(WebConnection& c) {
  if (!parseRequest(c)) {
    c.phase = WebPhase::Done;
    return;
  }
  if (c.refusal) {
    refuse(c, c.refusal);
  } else if (!hostAllowed(c)) {
    c.refusedHost = c.targetHost.empty() || (c.hostCount == 1 && !authorityAllowed(c.host)) ? c.host : c.targetHost;
    logRated(share_->refusedHosts, "%s Request for host \"%s\" refused, path \"%s\"\n", logTimestamp(),
             peerValue(c.refusedHost).c_str(), peerValue(c.path).c_str());
    refuse(c, 403);
  } else {
    dispatch(c);
  }
  // A handler that neither answered nor forwarded leaves the browser
  // without a reply.
  if (c.phase == WebPhase::Reading) {
    if (debug) logAccess(c);
    c.phase = WebPhase::Done;
  }
}

void WebHttpdServer::serveConnection(WebConnection& c, short revents) {
  // A browser that is not asked about anything is reported only when its
  // connection broke: it is gone.
  if ((revents & (POLLERR | POLLHUP)) && (c.interest == 0 || c.phase == WebPhase::Waiting)) {
    c.phase = WebPhase::Done;
    return;
  }
  switch (c.phase) {
    case WebPhase::Reading: {
      int state = readRequest(c);
      if (state == 0) c.phase = WebPhase::Done;
      else if (state == 2) handleRequest(c);
      break;
    }
    case WebPhase::Writing:
      if (revents & (POLLOUT | POLLERR | POLLHUP)) flushReply(c);
      break;
    case WebPhase::Draining: {
      char sink[4096];
      ssize_t n = ::recv(c.socket, sink, sizeof sink, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) c.phase = WebPhase::Done;
      break;
    }
    case WebPhase::Waiting:
      c.wokeWaiting = true;
      break;
    case WebPhase::Done:
      break;
  }
}

namespace {

// Asks the wait about the object's socket for these events (none: it stays
// in the set, silent).
void setInterest(int wait, int socket, Watched& w, uint32_t interest) {
  if (w.added && w.interest == interest) return;
  // A connection asked about nothing (a request with its page server) is
  // added only once there is something to wait for.
  if (!w.added && interest == 0) return;
  epoll_event e{};
  e.events = interest;
  e.data.ptr = &w;
  if (!w.added) {
    if (::epoll_ctl(wait, EPOLL_CTL_ADD, socket, &e) != 0) return;
    w.added = true;
  } else {
    ::epoll_ctl(wait, EPOLL_CTL_MOD, socket, &e);
  }
  w.interest = interest;
}

}  // namespace

void WebHttpdServer::watchListener(bool room) {
  if (!sharedListener_) {
    setInterest(wait_, listening_, listenerTag_, room ? uint32_t{EPOLLIN} : 0);
    return;
  }
  // An exclusive wait cannot be changed, only added and removed.
  if (room == listenerTag_.added) return;
  if (!room) {
    ::epoll_ctl(wait_, EPOLL_CTL_DEL, listening_, nullptr);
    listenerTag_.added = false;
    return;
  }
  epoll_event e{};
  e.events = EPOLLIN | EPOLLEXCLUSIVE;
  e.data.ptr = &listenerTag_;
  if (::epoll_ctl(wait_, EPOLL_CTL_ADD, listening_, &e) != 0) {
    e.events = EPOLLIN;  // a kernel without exclusive waits wakes every loop
    if (::epoll_ctl(wait_, EPOLL_CTL_ADD, listening_, &e) != 0) return;
  }
  listenerTag_.added = true;
  listenerTag_.interest = e.events;
}

int WebHttpdServer::syncInterest(int endLoopFd) {
  if (wait_ < 0 || waitEnd_ != endLoopFd) {
    if (wait_ >= 0) ::close(wait_);
    wait_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (wait_ < 0) return 0;
    waitEnd_ = endLoopFd;
    listenerTag_.added = endTag_.added = false;
    for (WebConnection* c = first_; c; c = c->next) c->added = false;
    for (PageServerLinks& server : pageServers_)
      for (PageLink& link : server.links) link.added = false;
    if (endLoopFd >= 0) setInterest(wait_, endLoopFd, endTag_, uint32_t{EPOLLIN});
    nudgeTag_.added = false;
    if (nudge_ >= 0) setInterest(wait_, nudge_, nudgeTag_, uint32_t{EPOLLIN});
  }
  // A full set takes no new connection until one ends or may give way.
  watchListener(roomFor(Clock::now()));
  for (WebConnection* c = first_; c; c = c->next) {
    uint32_t events = 0;
    if (c->phase == WebPhase::Reading || c->phase == WebPhase::Draining) events = EPOLLIN;
    // A streaming reply with nothing to send waits for its link instead.
    else if (c->phase == WebPhase::Writing && (c->outSent < c->outHeader.size() || !c->body.empty()))
      events = EPOLLOUT;
    // A browser whose request is with its page server keeps the interest
    // it had: it sends nothing more as a rule, and asking the wait about
    // nothing would cost a system call a page.
    else if (c->phase == WebPhase::Waiting && !c->wokeWaiting)
      events = c->interest;
    setInterest(wait_, c->socket, *c, events);
  }
  for (PageServerLinks& server : pageServers_) {
    for (PageLink& link : server.links) {
      if (link.socket < 0) continue;
      uint32_t events = EPOLLIN;
      if (link.state == PageLink::State::Connecting || link.state == PageLink::State::Sending) events = EPOLLOUT;
      // A stream reads on only while its browser's window has room.
      if (link.state == PageLink::State::Streaming && link.request && link.request->body.size() >= kReplyWindow)
        events = 0;
      setInterest(wait_, link.socket, link, events);
    }
  }
  return 1;
}

int httpLoop(WebHttpdServer& server, int endLoopFd) {
  constexpr int kEventsAtOnce = 64;
  epoll_event events[kEventsAtOnce];
  for (;;) {
    if (!server.syncInterest(endLoopFd)) {
      server.log("%s select Failed %d: %s\n", logTimestamp(), errno, std::strerror(errno));
      return 0;
    }
    int timeout = 5000;
    Clock::time_point deadline;
    if (server.nearestDeadline(&deadline)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count() + 1;
      timeout = static_cast<int>(std::max<long long>(0, std::min<long long>(timeout, left)));
    }
    if (!server.roomFor(Clock::now())) timeout = std::min(timeout, 100);
    server.logCounts(false);
    if (Clock::time_point due = server.countsDueAt(); due != Clock::time_point::max()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count() + 1;
      timeout = static_cast<int>(std::max<long long>(0, std::min<long long>(timeout, left)));
    }
    int n = ::epoll_wait(server.waitSet(), events, kEventsAtOnce, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      server.log("%s select Failed %d: %s\n", logTimestamp(), errno, std::strerror(errno));
      return 0;
    }
    bool listenerReady = false;
    // Browsers and page servers as the wait found them: a reply that
    // completes hands its browser connection over to writing. Connections
    // are closed only after the pass (sweep), so every report names a live
    // one.
    for (int i = 0; i < n; ++i) {
      auto* w = static_cast<Watched*>(events[i].data.ptr);
      const short revents = static_cast<short>(events[i].events);
      if (server.isEndTag(w)) {
        server.logCounts(true);
        return 1;
      }
      if (server.isListenerTag(w)) listenerReady = true;
      else if (server.isNudgeTag(w)) server.takeNudge();
      else if (w->kind == Watched::Kind::Browser) server.serveConnection(*static_cast<WebConnection*>(w), revents);
      else if (static_cast<PageLink*>(w)->socket >= 0) server.serveLink(*static_cast<PageLink*>(w), revents);
    }
    server.sweep();
    // A new connection waits while the set is full: the oldest waiting
    // one makes room for it.
    if (listenerReady) {
      server.makeRoom();
      if (!server.acceptWaiting()) return 0;
    }
    server.expireConnections(Clock::now());
    server.sweep();
    server.sweepLinks();
    server.giveBackTurns();
  }
}

// kivoweb does about a third of a page's work; kivoserv's workers and the
// daemon's sessions do the rest on the same processors. A loop beyond that
// share is mostly asleep, and each page it takes then costs a wake-up more.
size_t loopCount() {
  return std::clamp<size_t>(std::thread::hardware_concurrency() / kProcessorsPerLoop, 1, kMostLoops);
}

int httpLoops(WebHttpdServer& server, size_t loops, int endLoopFd) {
  if (loops <= 1) return httpLoop(server, endLoopFd);
  // The loops wait on one end of their own: an end request, or a loop that
  // failed, ends them all.
  const int end = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (end < 0) {
    server.log("%s select Failed %d: %s\n", logTimestamp(), errno, std::strerror(errno));
    return 0;
  }
  auto endAll = [end] {
    const uint64_t one = 1;
    (void)!::write(end, &one, sizeof one);
  };
  std::vector<std::unique_ptr<WebHttpdServer>> others;
  loops = std::min(loops, size_t{32});  // a bit each in the turns' wishes
  for (size_t i = 1; i < loops; ++i) {
    std::unique_ptr<WebHttpdServer> loop = server.newLoop();
    if (!loop) break;
    others.push_back(std::move(loop));
  }
  // Each loop's nudge, for the turns of the page servers of one connection.
  std::vector<WebHttpdServer*> all{&server};
  for (auto& loop : others) all.push_back(loop.get());
  std::shared_ptr<FrontShare> share = server.share();
  for (size_t i = 0; i < all.size(); ++i) {
    const int nudge = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (nudge < 0) break;
    share->nudges.push_back(nudge);
  }
  if (share->nudges.size() < all.size()) {
    server.log("%s select Failed %d: %s\n", logTimestamp(), errno, std::strerror(errno));
    for (int fd : share->nudges) ::close(fd);
    share->nudges.clear();
    ::close(end);
    return 0;
  }
  for (size_t i = 0; i < all.size(); ++i) all[i]->takeTurns(static_cast<int>(i), share->nudges[i]);
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  auto run = [&](WebHttpdServer* loop) {
    if (httpLoop(*loop, end) != 1) failed = true;
    endAll();
  };
  try {
    threads.emplace_back(run, &server);
    for (auto& loop : others) threads.emplace_back(run, loop.get());
  } catch (const std::system_error& e) {
    server.log("%s Cannot start a serving loop: %s\n", logTimestamp(), e.what());
    failed = true;
    endAll();
  }
  pollfd waits[2] = {{end, POLLIN, 0}, {endLoopFd, POLLIN, 0}};
  while (::poll(waits, endLoopFd >= 0 ? 2 : 1, -1) < 0 && errno == EINTR) {
  }
  endAll();
  for (std::thread& t : threads) t.join();
  // Each loop closes its own connections; the listener stays with the server.
  others.clear();
  server.takeTurns(-1, -1);
  for (int fd : share->nudges) ::close(fd);
  share->nudges.clear();
  ::close(end);
  return failed ? 0 : 1;
}

}  // namespace kivo::web
