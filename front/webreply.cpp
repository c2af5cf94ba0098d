// Replies: the body buffer, error pages, refusals, and sending header and
// body as the browser takes them.
#include "front/webserver.h"

#include "base/util/logtime.h"
#include "base/util/urltext.h"
#include "front/errorpages.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>

namespace kivo::embedded {
extern const std::string_view errorpage_html;
}

namespace kivo::web {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

void WebHttpdServer::logAccess(const WebConnection& c) {
  log("%s %s \"%s\" %d %d \"%s\" \"%s\"\n", peerValue(c.host).c_str(), logTimestamp(),
      peerValue(c.requestLine).c_str(), c.status ? c.status : 200, static_cast<int>(c.bodySize),
      peerValue(c.referer).c_str(), peerValue(c.userAgent).c_str());
}

void WebHttpdServer::refuse(WebConnection& c, int status) {
  c.status = status;
  freeBody(c);
  errorPage(c, refusalText(c, status, port_));
  // The browser may still be sending the rest of what was refused: it is
  // read away for a moment after the reply, so that closing does not reset
  // the connection before the browser has read the error page.
  c.drainAfterReply = true;
  sendReply(c);
}

int WebHttpdServer::sendReply(WebConnection& c) {
  int status = c.status ? c.status : 200;
  // Every request that gets a reply is HTTP/1.x, or refused in HTTP/1.0.
  // The status is three digits: the page server's are checked, ours are.
  const unsigned code = static_cast<unsigned>(status) % 1000;
  const char digits[3] = {static_cast<char>('0' + code / 100), static_cast<char>('0' + code / 10 % 10),
                          static_cast<char>('0' + code % 10)};
  size_t size = 64;
  for (const std::string& h : c.replyHeaders) size += h.size() + 2;
  c.outHeader.reserve(size);
  c.outHeader.assign("HTTP/1.0 ");
  c.outHeader.append(digits, 3);
  c.outHeader += ' ';
  c.outHeader += httpStatusText(status);
  c.outHeader += "\r\n";
  for (const std::string& h : c.replyHeaders) {
    if (h.empty()) continue;
    c.outHeader += h;
    c.outHeader += "\r\n";
  }
  c.outHeader += "\r\n";
  if (!(c.flags & kBodyPresent)) c.body = std::string_view();
  c.outSent = 0;
  c.sendFailed = false;
  c.phase = WebPhase::Writing;
  if (debug) logAccess(c);
  flushReply(c);
  return c.sendFailed ? 0 : 1;
}

void WebHttpdServer::flushReply(WebConnection& c) {
  // Header and body leave together, in full segments.
  for (;;) {
    while (c.outSent < c.outHeader.size() || !c.body.empty()) {
      iovec parts[2];
      int count = 0;
      if (c.outSent < c.outHeader.size()) parts[count++] = {c.outHeader.data() + c.outSent, c.outHeader.size() - c.outSent};
      if (!c.body.empty()) parts[count++] = {const_cast<char*>(c.body.data()), c.body.size()};
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = static_cast<size_t>(count);
      ssize_t n = ::sendmsg(c.socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;  // the rest when the browser reads on
        logRated(share_->failedSends, "%s send failed (%d: %s)\n", logTimestamp(), errno, std::strerror(errno));
        c.sendFailed = true;
        c.phase = WebPhase::Done;
        return;
      }
      size_t gone = static_cast<size_t>(n);
      const size_t fromHeader = std::min(gone, c.outHeader.size() - c.outSent);
      c.outSent += fromHeader;
      c.body.remove_prefix(gone - fromHeader);
      // A browser that reads slowly keeps its time while it reads.
      c.deadline = Clock::now() + requestTimeout;
    }
    // A streaming reply goes on with what its page server sent meanwhile;
    // when nothing is there yet, its link's wait brings the rest.
    if (!c.source) break;
    PageLink& link = *c.source;
    if (!pumpStream(link)) return;
    if (c.body.empty()) return;
  }
  constexpr size_t kKeptReply = 1 << 20;
  if (c.bodyBuffer.capacity() <= kKeptReply && c.bodyBuffer.capacity() > spareReply_.capacity())
    spareReply_ = std::move(c.bodyBuffer);
  freeBody(c);
  c.outHeader.clear();
  if (!c.drainAfterReply) {
    c.phase = WebPhase::Done;
    return;
  }
  ::shutdown(c.socket, SHUT_WR);
  c.phase = WebPhase::Draining;
  c.deadline = Clock::now() + std::chrono::milliseconds(200);
}

int WebHttpdServer::allocBody(WebConnection& c, size_t size) {
  freeBody(c);
  c.bodySize = size ? size + 16 : 65016;
  c.bodyBuffer.clear();
  c.bodyBuffer.reserve(c.bodySize);
  c.body = std::string_view();
  c.flags |= kBodyAllocated;
  return 1;
}

void WebHttpdServer::freeBody(WebConnection& c) {
  c.bodyBuffer.clear();
  c.body = std::string_view();
  c.bodySize = 0;
  c.flags &= static_cast<uint16_t>(~(kBodyPresent | kBodyAllocated));
}

int WebHttpdServer::printBody(WebConnection& c, std::string_view text) {
  if (!(c.flags & kBodyAllocated) && !allocBody(c, 0)) return 0;
  if (c.bodyBuffer.size() + text.size() > c.bodySize) {
    log("%s HTML buffer (size %lu) full\n", logTimestamp(), static_cast<unsigned long>(c.bodySize));
    return 0;
  }
  c.bodyBuffer.append(text);
  c.body = c.bodyBuffer;
  c.flags |= kBodyPresent;
  return 1;
}

int WebHttpdServer::errorPage(WebConnection& c, std::string_view text) {
  int status = c.status ? c.status : 200;
  std::string page = fillTemplate(embedded::errorpage_html, {{"NAME", name_},
                                                             {"URL", escapeHtml(shownAddress(c))},
                                                             {"STATUS", httpStatusText(status)},
                                                             {"TEXT", text}});
  c.replyHeaders.assign(1, "Content-type: text/html; charset=" + charset);
  // Never kept: the next try may find the page server back.
  c.replyHeaders.push_back("Cache-Control: no-store");
  return printBody(c, page);
}

}  // namespace kivo::web
