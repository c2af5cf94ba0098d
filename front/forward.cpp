// Forwarding browser requests to the page servers: on each kept connection
// to a page server, one request block out, then its reply frame back; a
// page server with workers gets several such connections, so a request need
// not wait for another's reply. The reply becomes the HTTP reply of the
// browser that asked.
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/logtime.h"
#include "base/util/text.h"
#include "base/web/cgienvblock.h"
#include "front/errorpages.h"
#include "front/webserver.h"
#include "platform/folders.h"
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo::web {

namespace {

using Clock = std::chrono::steady_clock;

// A line the browser can take as one header: a name, a colon, and no CR or
// zero byte that could end or split it.
bool isHeaderLine(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (size_t i = 0; i < colon; ++i)
    if (!isHttpTokenChar(line[i])) return false;
  return !holdsCrOrZero(line);
}

// An error page in place of the page server's reply.
int sendErrorReply(WebConnection& c, int status, const std::string& text) {
  c.status = status;
  c.replyHeaders.clear();
  c.server->freeBody(c);
  c.server->errorPage(c, text);
  return c.server->sendReply(c);
}

int sendFaultReply(WebConnection& c, PageFault fault, size_t pageServer) {
  WebHttpdServer& server = *c.server;
  return sendErrorReply(c, faultStatus(fault),
                        faultText(c, fault, server.pageServers()[pageServer].name, server.pageServerPort(pageServer)));
}

// A reply longer than this is taken for a broken frame.
constexpr uint64_t kMaxReply = uint64_t{1} << 32;
// The most one read takes in: the first of a reply (before its length is
// known), and any later one.
constexpr size_t kFirstRead = 64 * 1024;
constexpr size_t kReceiveChunk = 256 * 1024;
// The receive buffer of a connection to a page server (the kernel doubles
// it); without it, the kernel grows it to megabytes when kivoweb stops
// reading a reply.
constexpr size_t kReceiveBuffer = 256 * 1024;

// The page server's reply (the frame from its start, all of it or the
// window that holds its head) as the browser's: header lines, status, body.
// A whole reply goes at once; a streaming one is left for the caller to
// send. False when an error page went instead. A borrowed frame (a whole
// reply as one read took it in) is sent from where it lies; only what the
// browser does not take at once is copied.
bool takeReply(WebConnection& c, std::string frame, size_t pageServer, uint16_t port, bool whole,
               std::string_view borrowed = {}) {
  WebHttpdServer& server = *c.server;
  server.freeBody(c);
  c.bodyBuffer = std::move(frame);
  c.body = (borrowed.data() ? borrowed : std::string_view(c.bodyBuffer)).substr(kReplyFrameHeaderSize);
  c.bodySize = c.body.size();
  c.flags |= kBodyPresent;
  c.status = 200;
  if (c.body.empty()) {
    server.log("%s Empty reply from the page server on port %d\n", logTimestamp(), port);
    sendFaultReply(c, PageFault::Empty, pageServer);
    return false;
  }
  ReplyFile scan = scanReplyHeader(c.body);
  if (!scan.valid) {
    server.log("%s Broken reply from the page server on port %d: %s\n", logTimestamp(), port, scan.error.c_str());
    sendFaultReply(c, PageFault::Broken, pageServer);
    return false;
  }
  c.replyHeaders = std::move(scan.headers);
  c.body = c.body.substr(scan.bodyOffset);
  // A page server's "Status: NNN text" is the reply's status, as a gateway
  // passes it on; it is no header of the reply.
  int pageStatus = takeStatusHeader(c.replyHeaders);
  // An empty body is a redirect through the page's Location header, unless
  // the page server gave its status; kivohint's empty answers are plain
  // empty replies. A streaming body is never empty.
  if (whole && c.body.empty() && (pageStatus || c.path.find("kivohint") == std::string::npos)) {
    c.flags &= static_cast<uint16_t>(~kBodyPresent);
    c.status = pageStatus ? pageStatus : 302;
  } else if (pageStatus) {
    c.status = pageStatus;
  }
  if (whole) {
    server.sendReply(c);
    if (borrowed.data() && c.phase == WebPhase::Writing && !c.body.empty()) {
      c.bodyBuffer.assign(c.body);
      c.body = c.bodyBuffer;
    }
  }
  return true;
}

// Which page server a path goes to, in order: a path that holds both words
// goes to kivoserv. Every other path goes to kivo.
struct Route {
  std::string_view word;
  PageServerId server;
};
constexpr Route kRoutes[] = {
    {"kivoserv", kKivoservServer},
    {"kivohint", kKivohintServer},
};

}  // namespace

size_t pageServerFor(std::string_view path) {
  for (const Route& route : kRoutes)
    if (path.find(route.word) != std::string_view::npos) return route.server;
  return kKivoServer;
}

uint16_t WebHttpdServer::pageServerPort(size_t pageServer) const {
  switch (pageServer) {
    case kKivoservServer: return kivoservPort;
    case kKivohintServer: return kivohintPort;
    default: return kivoPort;
  }
}

ReplyFile scanReplyHeader(std::string_view file) {
  ReplyFile r;
  // The header ends at the first empty line: LF LF, or LF CR LF.
  size_t end = std::string_view::npos;
  for (size_t lf = file.find('\n'); lf != std::string_view::npos; lf = file.find('\n', lf + 1)) {
    if (lf + 1 < file.size() && file[lf + 1] == '\n') {
      end = lf;
      r.bodyOffset = lf + 2;
      break;
    }
    if (lf + 2 < file.size() && file[lf + 1] == '\r' && file[lf + 2] == '\n') {
      end = lf;
      r.bodyOffset = lf + 3;
      break;
    }
  }
  if (end == std::string_view::npos) {
    r.error = "no empty line ends the header";
    return r;
  }
  std::string_view header = file.substr(0, end);
  r.headers.reserve(8);
  while (!header.empty()) {
    size_t lf = header.find('\n');
    std::string_view line = header.substr(0, lf);
    header = lf == std::string_view::npos ? std::string_view() : header.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.size() > kMaxReplyHeaderLine) {
      r.error = "a header line is too long";
      return r;
    }
    if (!isHeaderLine(line)) continue;
    if (r.headers.size() == kMaxReplyHeaderLines) {
      r.error = "too many header lines";
      return r;
    }
    r.headers.emplace_back(line);
  }
  r.valid = true;
  return r;
}

int takeStatusHeader(std::vector<std::string>& headers) {
  int status = 0;
  for (auto it = headers.begin(); it != headers.end();) {
    const std::string& h = *it;
    if (h.size() < 7 || !equalNoCase(std::string_view(h).substr(0, 7), "Status:")) {
      ++it;
      continue;
    }
    size_t at = h.find_first_not_of(" \t", 7);
    int code = 0;
    size_t digits = 0;
    while (at != std::string::npos && at + digits < h.size() && digits < 3 &&
           isDigit(static_cast<unsigned char>(h[at + digits])))
      code = code * 10 + (h[at + digits++] - '0');
    if (digits == 3 && code >= 100 && code <= 599) status = code;
    it = headers.erase(it);
  }
  return status;
}

int forwardRequest(WebConnection& c, void*) {
  WebHttpdServer& server = *c.server;
  CgiEnvFields fields{c.query, c.userAgent, c.connection, c.host, c.cookie};
  std::optional<CgiEnvBlock::Bytes> block = CgiEnvBlock::build(fields);
  if (!block) {
    server.log("%s Request too large for the page server, path \"%s\"\n", logTimestamp(),
               peerValue(c.path).c_str());
    sendErrorReply(c, 413, refusalText(c, 413, server.port()));
    return 1;
  }
  c.pageBlock.assign(block->data(), block->size());
  c.change = changeOf(c.query);
  server.forward(c, pageServerFor(c.path));
  return 1;
}

void WebHttpdServer::forward(WebConnection& c, size_t index) {
  PageServerLinks& server = pageServers_[index];
  c.phase = WebPhase::Waiting;
  c.wokeWaiting = false;
  server.queue.push_back(&c);
  sendWaiting(server);
}

PageServerLinks& WebHttpdServer::serverOf(PageLink& link) { return pageServers_[link.server]; }

void WebHttpdServer::closeLink(PageLink& link) {
  if (link.socket >= 0) ::close(link.socket);
  link.socket = -1;
  link.added = false;
  if (link.state == PageLink::State::Streaming) endStream(link);
  link.state = PageLink::State::Idle;
  link.reused = false;
  link.reply.clear();
}

void WebHttpdServer::sweepLinks() {
  for (PageServerLinks& server : pageServers_) {
    if (server.links.size() <= server.most) continue;
    server.links.remove_if(
        [](const PageLink& l) { return l.socket < 0 && l.state == PageLink::State::Idle && !l.request; });
  }
}

void WebHttpdServer::linkFree(PageLink& link) {
  PageServerLinks& server = serverOf(link);
  size_t open = 0;
  for (const PageLink& l : server.links)
    if (l.socket >= 0 && l.state != PageLink::State::Streaming) ++open;
  // One opened beside a stream is not kept past the most.
  if (open > server.most) closeLink(link);
}

void WebHttpdServer::sendWaiting(PageServerLinks& server) {
  while (!server.queue.empty()) {
    if (!server.queue.front()) {  // its browser went away before it was sent
      server.queue.pop_front();
      continue;
    }
    // A kept connection that is free first; else a new one while fewer
    // than the most carry requests (those that stream to their browsers do
    // not count); else the request waits for a reply.
    PageLink* idle = nullptr;
    PageLink* closed = nullptr;
    size_t busy = 0;
    for (PageLink& l : server.links) {
      if (l.state == PageLink::State::Idle) {
        if (l.socket >= 0 && !idle) idle = &l;
        else if (l.socket < 0 && !closed && !l.request) closed = &l;
      } else if (l.state != PageLink::State::Streaming) {
        ++busy;
      }
    }
    PageLink* link = idle;
    const size_t index = static_cast<size_t>(&server - pageServers_.data());
    if ((link || busy < server.most) && !haveTurn(index)) return;
    if (!link && busy < server.most) {
      if (!closed) {
        closed = &server.links.emplace_back();
        closed->server = index;
      }
      link = closed;
    }
    if (!link) return;
    WebConnection* c = server.queue.front();
    server.queue.pop_front();
    startRequest(*link, c);
  }
}

void WebHttpdServer::takeTurns(int index, int nudge) {
  loopIndex_ = index;
  nudge_ = nudge;
}

bool WebHttpdServer::haveTurn(size_t index) {
  // kivoserv's workers take several connections from each loop.
  if (loopIndex_ < 0 || pageServers_[index].most > 1) return true;
  std::atomic<int>& turn = share_->turn[index];
  std::atomic<uint32_t>& wanted = share_->wanted[index];
  const uint32_t me = uint32_t{1} << loopIndex_;
  int holder = turn.load();
  if (holder == loopIndex_) {
    if ((wanted.load() & ~me) == 0) return true;
    // Held between two requests while others wait: they are woken, and so
    // is this loop, to try again beside them.
    wanted.fetch_or(me);
    giveTurn(index);
    return false;
  }
  holder = -1;
  if (turn.compare_exchange_strong(holder, loopIndex_)) return true;
  wanted.fetch_or(me);
  // The holder may have given the turn back before it saw the wish.
  holder = -1;
  if (!turn.compare_exchange_strong(holder, loopIndex_)) return false;
  wanted.fetch_and(~me);
  return true;
}

void WebHttpdServer::giveTurn(size_t index) {
  share_->turn[index].store(-1);
  uint32_t waiting = share_->wanted[index].exchange(0);
  const uint64_t one = 1;
  for (size_t loop = 0; waiting; ++loop, waiting >>= 1)
    if ((waiting & 1) && loop < share_->nudges.size()) (void)!::write(share_->nudges[loop], &one, sizeof one);
}

void WebHttpdServer::giveBackTurns() {
  if (loopIndex_ < 0) return;
  for (size_t index = 0; index < kPageServerCount; ++index) {
    if (share_->turn[index].load(std::memory_order_relaxed) != loopIndex_) continue;
    bool busy = false;
    for (const PageLink& l : pageServers_[index].links)
      busy = busy || (l.state != PageLink::State::Idle && l.state != PageLink::State::Streaming);
    if (!busy) giveTurn(index);
  }
}

void WebHttpdServer::takeNudge() {
  uint64_t count;
  (void)!::read(nudge_, &count, sizeof count);
  for (PageServerLinks& server : pageServers_) sendWaiting(server);
}

void WebHttpdServer::startRequest(PageLink& link, WebConnection* c) {
  link.request = c;
  // A request whose browser went away keeps its link's mark.
  if (c) link.changes = c->change != RequestChange::None;
  link.reply = std::move(spareReply_);
  spareReply_ = std::string();
  link.reply.clear();
  // The block moves to the link (a retry hands it back first).
  if (c) link.block.swap(c->pageBlock);
  link.blockSent = 0;
  link.deadline = Clock::now() + backendTimeout;
  if (link.socket >= 0) {
    link.state = PageLink::State::Sending;
    sendBlock(link);
    return;
  }
  const uint16_t port = pageServerPort(link.server);
  link.port = port;
  link.reused = false;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    log("%s Failed to create http socket, %d\n", logTimestamp(), errno);
    failLink(link, PageFault::NotAnswering);
    return;
  }
  // The kernel holds little of a reply that its browser does not read: the
  // page server keeps the rest, under its cap.
  int window = static_cast<int>(kReceiveBuffer);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  link.socket = fd;
  if (rc == 0) {
    linkConnected(link);
    return;
  }
  if (errno == EINPROGRESS) {
    link.state = PageLink::State::Connecting;
    return;
  }
  log("%s Connect to page server port %d failed, %d\n", logTimestamp(), port, errno);
  failLink(link, PageFault::NotAnswering);
}

bool WebHttpdServer::linkConnected(PageLink& link) {
  // Any account may take the port a page server left: the browser's
  // request (its cookies, a note's text) goes to the user's own alone. A
  // peer that already closed reads nothing more.
  if (platform::PeerCheck owner = platform::checkPeerOwner(link.socket);
      !owner && owner.verdict != platform::PeerCheck::Verdict::Gone) {
    logRated(share_->foreignServers, "%s Page server port %d given up, nothing sent: %s\n", logTimestamp(), link.port,
             platform::refusalText(owner).c_str());
    failLink(link, PageFault::NotAnswering);
    return false;
  }
  link.state = PageLink::State::Sending;
  sendBlock(link);
  return true;
}

void WebHttpdServer::failLink(PageLink& link, PageFault fault) {
  closeLink(link);
  WebConnection* c = link.request;
  link.request = nullptr;
  link.retried = false;
  link.changes = false;
  if (c) {
    c->phase = WebPhase::Reading;  // answered here, not by the page server
    sendFaultReply(*c, fault, link.server);
  }
}

void WebHttpdServer::linkBroke(PageLink& link, const char* what) {
  // A request that changes stored data may have been done by the page
  // server before it went away: it is never sent again.
  bool retry = link.reused && link.reply.empty() && !link.retried && !link.changes;
  uint16_t port = link.port;
  closeLink(link);
  if (retry) {
    // The page server closed the kept connection (a restart, or room for
    // others) before it took this request: it goes once more on a new one.
    link.retried = true;
    if (link.request) link.request->pageBlock.swap(link.block);
    startRequest(link, link.request);
    if (link.state == PageLink::State::Idle) sendWaiting(serverOf(link));
    return;
  }
  log("%s Page server on port %d %s\n", logTimestamp(), port, what);
  failLink(link, PageFault::NoAnswer);
  sendWaiting(serverOf(link));
}

void WebHttpdServer::sendBlock(PageLink& link) {
  // The block goes whole even when its browser went away meanwhile: the
  // page server's answer is read and dropped.
  const std::string& block = link.block;
  while (link.blockSent < block.size()) {
    ssize_t n = ::send(link.socket, block.data() + link.blockSent, block.size() - link.blockSent,
                       MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      linkBroke(link, "closed without an answer");
      return;
    }
    link.blockSent += static_cast<size_t>(n);
  }
  link.state = PageLink::State::Receiving;
  // Mostly the reply is not there yet; the wait reports it.
}

void WebHttpdServer::receiveReply(PageLink& link) {
  for (;;) {
    // Until the length is known, a read takes what came; the page server
    // sends nothing after a reply before it has the next block, so more
    // than the frame is a broken frame. A reply bigger than the window is
    // read a window's worth, then streams.
    size_t need = kFirstRead;
    if (link.reply.size() >= kReplyFrameHeaderSize) {
      const uint64_t total = kReplyFrameHeaderSize + *parseReplyFrameHeader(link.reply);
      if (link.reply.size() >= total) {
        if (link.reply.size() == total) {
          deliverReply(link);
        } else {
          log("%s Broken reply from the page server on port %d: %s\n", logTimestamp(), link.port,
              "more than its frame");
          failLink(link, PageFault::Broken);
          sendWaiting(serverOf(link));
        }
        return;
      }
      if (total > kReplyWindow && link.reply.size() >= kReplyWindow) {
        startStream(link, total);
        return;
      }
      need = std::min<uint64_t>(std::min<uint64_t>(total, kReplyWindow) - link.reply.size(), kReceiveChunk);
    }
    const size_t have = link.reply.size();
    ssize_t n;
    if (have < kReplyFrameHeaderSize) {
      // Until the length is known a read lands here, not in a zeroed
      // stretch of the reply: its room is taken once, at its size.
      char first[kFirstRead];
      n = ::recv(link.socket, first, sizeof first, MSG_DONTWAIT);
      if (n > 0) {
        const std::string_view came(first, static_cast<size_t>(n));
        if (have + came.size() >= kReplyFrameHeaderSize) {
          std::string head = link.reply;
          head.append(came.substr(0, kReplyFrameHeaderSize - have));
          std::optional<uint64_t> length = parseReplyFrameHeader(head);
          if (!length || *length > kMaxReply) {
            log("%s Broken reply from the page server on port %d: %s\n", logTimestamp(), link.port,
                "no reply frame");
            failLink(link, PageFault::Broken);
            sendWaiting(serverOf(link));
            return;
          }
          // Mostly the whole reply came in this one read: it goes on to
          // its browser from here.
          if (have == 0 && came.size() == kReplyFrameHeaderSize + *length) {
            deliverReply(link, came);
            return;
          }
          link.reply.reserve(std::max<uint64_t>(std::min<uint64_t>(kReplyFrameHeaderSize + *length, kReplyWindow),
                                                have + came.size()));
        }
        link.reply.append(came);
      }
    } else {
      link.reply.resize(have + need);
      n = ::recv(link.socket, link.reply.data() + have, need, MSG_DONTWAIT);
      link.reply.resize(have + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      linkBroke(link, "closed without an answer");
      return;
    }
  }
}

void WebHttpdServer::startStream(PageLink& link, uint64_t total) {
  WebConnection* c = link.request;
  // Nobody waits for it, or the streams fill their cap: the link closes,
  // and the page server drops the rest.
  if (!c) {
    closeLink(link);
    sendWaiting(serverOf(link));
    return;
  }
  // The cap holds for all loops together: a window is taken only while
  // there is room for it.
  size_t streams = share_->streams.load(std::memory_order_relaxed);
  do {
    if ((streams + 1) * kReplyWindow > replyCap) {
      log("%s Too many large replies on their way: one from port %d refused\n", logTimestamp(), link.port);
      failLink(link, PageFault::Busy);
      sendWaiting(serverOf(link));
      return;
    }
  } while (!share_->streams.compare_exchange_weak(streams, streams + 1, std::memory_order_relaxed));
  link.state = PageLink::State::Streaming;
  link.left = total - link.reply.size();
  // The kernel keeps little of it for the browser either (it would grow the
  // send buffer to megabytes): the window here is what a stream holds.
  int buffer = static_cast<int>(kReceiveBuffer);
  ::setsockopt(c->socket, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  std::string window = std::move(link.reply);
  link.reply = std::string();
  c->phase = WebPhase::Reading;
  if (takeReply(*c, std::move(window), link.server, link.port, false)) {
    c->bodySize = static_cast<size_t>(total - kReplyFrameHeaderSize);
    c->source = &link;
    sendReply(*c);
  } else {
    link.request = nullptr;
    closeLink(link);
  }
  // The request left the link's count: the next one may take another.
  sendWaiting(serverOf(link));
}

bool WebHttpdServer::pumpStream(PageLink& link) {
  WebConnection* c = link.request;
  if (!c) return false;
  while (link.left > 0 && c->body.size() < kReplyWindow) {
    // The window's sent part makes room: the rest moves to its front.
    std::string& buffer = c->bodyBuffer;
    const size_t unsent = c->body.size();
    if (unsent == 0) {
      buffer.clear();
    } else if (c->body.data() != buffer.data()) {
      std::memmove(buffer.data(), c->body.data(), unsent);
      buffer.resize(unsent);
    }
    // A read at a time takes what a socket holds at most, not the window:
    // the room is zeroed before it is read into.
    const size_t need =
        static_cast<size_t>(std::min<uint64_t>(std::min<uint64_t>(link.left, kReplyWindow - unsent), kReceiveChunk));
    buffer.resize(unsent + need);
    ssize_t n = ::recv(link.socket, buffer.data() + unsent, need, MSG_DONTWAIT);
    buffer.resize(unsent + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    c->body = buffer;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) {
      // The page server ended the reply early: the browser's reply is cut
      // short, which it sees as a closed connection.
      log("%s Page server on port %d ended a reply before its end\n", logTimestamp(), link.port);
      c->source = nullptr;
      c->phase = WebPhase::Done;
      link.request = nullptr;
      closeLink(link);
      sendWaiting(serverOf(link));
      return false;
    }
    link.left -= static_cast<uint64_t>(n);
  }
  if (link.left == 0) {
    c->source = nullptr;
    link.request = nullptr;
    endStream(link);
    link.state = PageLink::State::Idle;
    link.reused = true;
    link.retried = false;
    linkFree(link);
    sendWaiting(serverOf(link));
  }
  return true;
}

void WebHttpdServer::endStream(PageLink& link) {
  if (link.state != PageLink::State::Streaming) return;
  link.state = PageLink::State::Idle;
  link.left = 0;
  share_->streams.fetch_sub(1, std::memory_order_relaxed);
}

void WebHttpdServer::deliverReply(PageLink& link, std::string_view borrowed) {
  WebConnection* c = link.request;
  link.request = nullptr;
  link.state = PageLink::State::Idle;
  link.reused = true;
  link.retried = false;
  std::string reply = std::move(link.reply);
  link.reply = std::string();
  if (c) {
    c->phase = WebPhase::Reading;
    takeReply(*c, std::move(reply), link.server, link.port, true, borrowed);
  }
  linkFree(link);
  sendWaiting(serverOf(link));
}

void WebHttpdServer::serveLink(PageLink& link, short revents) {
  switch (link.state) {
    case PageLink::State::Idle:
      // A kept connection has nothing to say between requests: its page
      // server ended or broke it.
      closeLink(link);
      break;
    case PageLink::State::Connecting: {
      int error = 0;
      socklen_t length = sizeof error;
      if (::getsockopt(link.socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      if (error) {
        log("%s Connect to page server port %d failed, %d\n", logTimestamp(), link.port, error);
        failLink(link, PageFault::NotAnswering);
        sendWaiting(serverOf(link));
        break;
      }
      if (!linkConnected(link)) sendWaiting(serverOf(link));
      break;
    }
    case PageLink::State::Sending:
      sendBlock(link);
      break;
    case PageLink::State::Receiving:
      receiveReply(link);
      break;
    case PageLink::State::Streaming: {
      // What came goes on to the browser at once.
      WebConnection* c = link.request;
      if ((revents & (POLLERR | POLLHUP)) && link.interest == 0) {
        // Broken while the window is full: the browser's reply cannot be
        // whole, and its connection ends.
        log("%s Page server on port %d ended a reply before its end\n", logTimestamp(), link.port);
        if (c) {
          c->source = nullptr;
          c->phase = WebPhase::Done;
        }
        link.request = nullptr;
        closeLink(link);
        break;
      }
      if (pumpStream(link) && c) flushReply(*c);
      break;
    }
  }
}

}  // namespace kivo::web
