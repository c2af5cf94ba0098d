#include "front/webserver.h"

#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/logtime.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "front/errorpages.h"
#include "platform/folders.h"
#include "platform/sockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace kivo::embedded {
extern const std::string_view errorpage_html;
}

namespace kivo::web {

namespace {

using Clock = std::chrono::steady_clock;

// True when the line holds at least three words (method, URI and version).
bool hasVersionWord(std::string_view line) {
  int words = 0;
  bool inWord = false;
  for (char ch : line) {
    const bool blank = isSpaceOrTab(ch);
    if (!blank && !inWord) ++words;
    inWord = !blank;
  }
  return words >= 3;
}

// "HTTP/" digits "." digits as major * 1000 + minor (each capped at 999);
// -1 for anything else.
int httpVersion(std::string_view word) {
  if (word.substr(0, 5) != "HTTP/") return -1;
  word.remove_prefix(5);
  int parts[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    size_t digits = 0;
    while (digits < word.size() && isDigit(word[digits])) {
      parts[i] = std::min(999, parts[i] * 10 + (word[digits] - '0'));
      ++digits;
    }
    if (digits == 0) return -1;
    word.remove_prefix(digits);
    if (i == 0) {
      if (word.empty() || word.front() != '.') return -1;
      word.remove_prefix(1);
    }
  }
  return word.empty() ? parts[0] * 1000 + parts[1] : -1;
}

}  // namespace

const char* httpStatusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not found";
    case 413: return "Request Entity Too Large";
    case 414: return "Request-URI Too Long";
    case 500: return "Server error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Out of resources";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown code";
  }
}

WebHttpdServer::WebHttpdServer() {
  char name[64];
  std::snprintf(name, sizeof name, "%s %s %s", "testhttpd", "", "");
  name_ = name;
  pageServers_[kKivoServer].name = "kivo";
  pageServers_[kKivoservServer].name = "kivoserv";
  pageServers_[kKivohintServer].name = "kivohint";
  // kivoserv's workers answer side by side; kivo and kivohint are one
  // process each.
  pageServers_[kKivoservServer].most = std::min(pageWorkerCount(), PageServerLinks::kMostLinks);
  initHandlers();
}

std::unique_ptr<WebHttpdServer> newWebHttpdServer() {
  return std::unique_ptr<WebHttpdServer>(new (std::nothrow) WebHttpdServer);
}

std::unique_ptr<WebHttpdServer> WebHttpdServer::newLoop() {
  std::unique_ptr<WebHttpdServer> loop(new (std::nothrow) WebHttpdServer);
  if (!loop) return nullptr;
  loop->handlers_ = handlers_;
  loop->host_ = host_;
  loop->port_ = port_;
  loop->listening_ = listening_;
  loop->ownsPort_ = false;
  loop->sharedListener_ = sharedListener_ = true;
  loop->name_ = name_;
  loop->logFile_ = logFile_;
  loop->ownsLog_ = false;
  loop->share_ = share_;
  loop->kivoPort = kivoPort;
  loop->kivoservPort = kivoservPort;
  loop->kivohintPort = kivohintPort;
  loop->logFolder = logFolder;
  loop->maxLogSize = maxLogSize;
  loop->maxLogBackups = maxLogBackups;
  loop->debug = debug;
  loop->requestTimeout = requestTimeout;
  loop->backendTimeout = backendTimeout;
  loop->replyCap = replyCap;
  for (size_t i = 0; i < kPageServerCount; ++i) loop->pageServers_[i].most = pageServers_[i].most;
  return loop;
}

WebHttpdServer::~WebHttpdServer() {
  if (logFile_ && ownsLog_) std::fclose(logFile_);
  logFile_ = nullptr;
  reset();
  clearHandlers();
  if (ownsPort_) closePort();
  if (wait_ >= 0) ::close(wait_);
}

void WebHttpdServer::reset() {
  // Connections first: a streaming one still refers to its link.
  while (first_) closeConnection(first_);
  for (PageServerLinks& server : pageServers_) {
    for (PageLink& link : server.links) {
      closeLink(link);
      link.request = nullptr;
    }
    server.links.clear();
    server.queue.clear();
  }
  error_.clear();
}

void WebHttpdServer::log(const char* format, ...) {
  if (!logFile_) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(logFile_, format, args);
  va_end(args);
  std::fflush(logFile_);
}

int WebHttpdServer::initWebPort() {
  std::signal(SIGPIPE, SIG_IGN);
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) {
    log("%s Failed to create http socket, %d\n", logTimestamp(), errno);
    return 0;
  }
  int one = 1;
  if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    log("%s Failed to setting Socket option SO_REUSEADDR, %d\n", logTimestamp(), errno);

  in_addr address{};
  if (inet_pton(AF_INET, host_.c_str(), &address) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host_.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
      log("%s gethostbyname failed, %d\n", logTimestamp(), rc);
      ::close(s);
      return 0;
    }
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }
  char dotted[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, dotted, sizeof dotted);
  if (std::strcmp(dotted, "127.0.0.1") != 0) {
    log("%s Unble to access from %s\n", logTimestamp(), dotted);
    ::close(s);
    return 0;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr = address;
  a.sin_port = htons(port_);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    log("%s Port number %d is already in use\n", logTimestamp(), port_);
    log("Try the following: Edit the file %s/kivo.conf in a text editor, change the value HttpdPort : %d to some "
        "other 4-digit number and also if '#' character is available at the beginning of the line then please "
        "remove it\n",
        platform::tempFolder().c_str(), port_);
    log("Then restart KIVO for Linux. If this does not help, contact support\n");
    ::close(s);
    return 0;
  }
  if (::listen(s, kBacklog) != 0) {
    log("%s Failed to listen, %d\n", logTimestamp(), errno);
    ::close(s);
    return 0;
  }
  // A browser is taken once its request has begun to come: the first read
  // then finds it, without a wait and a wake-up more per page. One that
  // sends nothing is still taken after a second.
  const int deferSeconds = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
  if (port_ == 0) {  // an ephemeral port asked for: report the real one
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  listening_ = s;
  return 1;
}

void WebHttpdServer::closePort() {
  listenerTag_.added = false;
  if (listening_ < 0) return;
  ::shutdown(listening_, SHUT_RDWR);
  if (::close(listening_) != 0) log("%s closesocket function failed with error %d\n", logTimestamp(), errno);
  listening_ = -1;
}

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
      if (c->phase == WebPhase::Reading) log("%s Error in receiving, %d\n", logTimestamp(), ETIMEDOUT);
      else if (c->phase == WebPhase::Writing)
        log("%s send failed (%d: %s)\n", logTimestamp(), ETIMEDOUT, std::strerror(ETIMEDOUT));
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
  log("%s Too many incomplete requests: the oldest connection is closed\n", logTimestamp());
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

int WebHttpdServer::readRequest(WebConnection& c) {
  char buffer[kReceiveSize];
  while (!c.headerComplete && !c.refusal) {
    ssize_t n = ::recv(c.socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 1;
      log("%s Error in receiving, %d\n", logTimestamp(), errno);
      return 0;
    }
    if (n == 0) {
      log("%s Receiving Failed, %d\n", logTimestamp(), 0);
      return 0;
    }
    c.received.append(buffer, static_cast<size_t>(n));
    // Split what came into lines; a line may arrive in any number of pieces.
    while (!c.headerComplete && !c.refusal) {
      size_t lf = c.received.find('\n', c.scanned);
      bool firstLine = c.requestLines.first() == nullptr;
      if (lf == std::string::npos) {
        size_t pending = c.received.size() - c.scanned;
        if (firstLine && pending > kMaxRequestLine + 1) c.refusal = 414;
        else if (c.received.size() > kMaxRequestHeader) c.refusal = 413;
        break;
      }
      std::string_view line(c.received.data() + c.scanned, lf - c.scanned);
      c.scanned = lf + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (firstLine && line.empty()) continue;  // blank lines before a request are ignored
      if (firstLine && line.size() > kMaxRequestLine) c.refusal = 414;
      else if (c.scanned > kMaxRequestHeader) c.refusal = 413;
      else if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) {
        c.refusal = 400;
        c.refusalWhy = "a line of it holds a control character";
      }
      if (c.refusal && !firstLine) break;
      c.requestLines.addText(line.data(), line.size());
      // A line without a version is a whole request of its own (refused
      // later): its client sends no header lines.
      if (line.empty() || (firstLine && !c.refusal && !hasVersionWord(line))) c.headerComplete = true;
    }
  }
  return 2;
}

int WebHttpdServer::parseRequest(WebConnection& c) {
  const StringList::Node* node = c.requestLines.first();
  if (node) {
    c.requestLine = StringList::nodeText(node);
  } else if (c.refusal) {
    // The request line itself was too long: its start still tells the method.
    c.requestLine = c.received.substr(0, std::min(c.received.size(), kMaxRequestLine));
  } else {
    return 0;
  }
  if (node) {
    for (node = node->next(); node; node = node->next()) {
      std::string_view line = StringList::nodeText(node);
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view name = line.substr(0, colon);
      std::string_view value = trimmedView(line.substr(colon + 1), isSpaceOrTab);
      if (equalNoCase(name, "Referer")) {
        c.referer = value;
      } else if (equalNoCase(name, "User-Agent")) {
        c.userAgent = value;
      } else if (equalNoCase(name, "Host")) {
        c.host = value;
        ++c.hostCount;
      } else if (equalNoCase(name, "Connection")) {
        c.connection = value;
      } else if (equalNoCase(name, "Cookie")) {
        if (!c.cookie.empty()) c.cookie += "; ";
        c.cookie += value;
      }
    }
  }

  std::string words = c.requestLine;
  char* cursor = words.data();
  const char* method = nextToken(&cursor);
  const char* uri = nextToken(&cursor);
  const char* version = nextToken(&cursor);
  if (!method || std::strcmp(method, "GET") != 0) {
    log("%s %s Method is Not supported method \n", logTimestamp(), method ? method : "");
    return 0;
  }
  c.method = 1;
  if (c.refusal) return 1;  // refused for its size: the version may be cut off
  if (!uri || !*uri) return 0;
  if (!version) {
    // Its client would expect a bare body: nothing of ours fits that.
    log("%s Request without an HTTP version refused\n", logTimestamp());
    return 0;
  }

  // Walk the URI: [scheme ":"] ["//" host] [":" port] ["/" path] ["?" query] ["#" fragment].
  c.proto = "http";
  c.path = "/";
  c.query.clear();
  std::string_view u(uri);
  size_t pos = 0;
  while (pos < u.size() && isAsciiLetter(u[pos])) ++pos;
  if (pos > 0 && pos < 7 && pos < u.size() && u[pos] == ':') {
    c.proto = std::string(u.substr(0, pos));
    ++pos;
  } else {
    pos = 0;
  }
  const size_t authority = pos;
  bool named = false;
  if (u.substr(pos, 2) == "//") {
    pos += 2;
    named = true;
    while (pos < u.size() && (isAsciiLetter(u[pos]) || isDigit(u[pos]) || u[pos] == '-' || u[pos] == '.')) ++pos;
  }
  if (pos < u.size() && u[pos] == ':') {
    ++pos;
    while (pos < u.size() && isDigit(u[pos])) ++pos;
  }
  // The host an absolute target names is checked as a Host header is.
  if (named) c.targetHost = std::string(u.substr(authority + 2, pos - authority - 2));
  if (pos < u.size() && u[pos] == '/') {
    size_t end = u.find_first_of("?#", pos);
    if (end == std::string_view::npos) end = u.size();
    c.path = std::string(u.substr(pos, end - pos));
    pos = end;
  } else if (named && pos < u.size() && u[pos] != '?' && u[pos] != '#') {
    // A host that goes on with other characters (a user part, say) is no
    // host of ours.
    c.targetHost = std::string(u.substr(authority + 2));
  }
  if (c.path.empty() || c.path == "/") c.path = "/kivo";
  if (pos < u.size() && u[pos] == '?') {
    size_t end = u.find('#', pos);
    if (end == std::string_view::npos) end = u.size();
    c.query = std::string(u.substr(pos + 1, end - pos - 1));
  }

  int v = httpVersion(version);
  c.version = std::max(v, 0);
  if (v < 0) {
    c.refusal = 400;
    c.refusalWhy = "its HTTP version is malformed";
  } else if (v / 1000 != 1) {
    c.refusal = 505;
  } else if (c.path.size() > kMaxPath || c.query.size() > kMaxQuery) {
    c.refusal = 414;
  } else if (c.path.find("%00") != std::string::npos || c.query.find("%00") != std::string::npos) {
    // A page server would take the value as ending there, without a word.
    c.refusal = 400;
    c.refusalWhy = "the address holds an encoded zero byte (%00)";
  }
  return 1;
}

// One rule: what the request names must be this server; what it leaves out
// is not checked. A Host must name this machine, and a port in it must be
// ours; a request without Host (HTTP/1.0) or a Host without port passes, since
// a page loaded under another name always sends that name. The host of an
// absolute target is held to the same rule.
bool WebHttpdServer::hostAllowed(const WebConnection& c) const {
  if (c.hostCount > 1) return false;
  if (c.hostCount == 1 && !authorityAllowed(c.host)) return false;
  return c.targetHost.empty() || authorityAllowed(c.targetHost);
}

bool WebHttpdServer::authorityAllowed(std::string_view h) const {
  std::string_view name = h;
  std::string_view portText;
  size_t colon = h.rfind(':');
  if (colon != std::string_view::npos) {
    name = h.substr(0, colon);
    portText = h.substr(colon + 1);
  }
  if (!equalNoCase(name, "localhost") && name != "127.0.0.1" && !equalNoCase(name, host_)) return false;
  if (colon == std::string_view::npos) return true;
  if (portText.empty() || portText.size() > 5) return false;
  unsigned long value = 0;
  for (char ch : portText) {
    if (!isDigit(ch)) return false;
    value = value * 10 + static_cast<unsigned long>(ch - '0');
  }
  return value == port_;
}

void WebHttpdServer::logAccess(const WebConnection& c) {
  log("%s %s \"%s\" %d %d \"%s\" \"%s\"\n", c.host.c_str(), logTimestamp(), c.requestLine.c_str(),
      c.status ? c.status : 200, static_cast<int>(c.bodySize), c.referer.c_str(), c.userAgent.c_str());
}

RequestHandler* WebHttpdServer::pushRequestHandler(RequestHandlerFunction handler, const std::string& proto,
                                                   const std::string& pattern) {
  RequestHandler entry;
  entry.handler = handler;
  entry.proto = proto.substr(0, 7);
  entry.pattern = pattern.substr(0, 255);
  handlers_.push_front(std::move(entry));
  return &handlers_.front();
}

int WebHttpdServer::initHandlers() {
  clearHandlers();
  return pushRequestHandler(&WebHttpdServer::defaultHandler, "http", "*") != nullptr;
}

void WebHttpdServer::clearHandlers() { handlers_.clear(); }

void WebHttpdServer::removeHandler(RequestHandler* entry) {
  handlers_.remove_if([entry](const RequestHandler& h) { return &h == entry; });
}

int WebHttpdServer::dispatch(WebConnection& c) {
  for (RequestHandler& h : handlers_) {
    if (!(h.proto == c.proto || h.proto.empty() || c.proto.empty())) continue;
    if (wildMatch(h.pattern.c_str(), c.path.c_str(), 0) && h.handler) {
      if (h.handler(c, h.argument)) return 1;
      log("%s Handler failed for proto \"%s\", path \"%s\"\n", logTimestamp(), c.proto.c_str(), c.path.c_str());
      return 0;
    }
    if (c.path.compare(0, 5, "/kivo") != 0)
      log("%s Not an kivo request \"%s\", path \"%s\"\n", logTimestamp(), c.proto.c_str(), c.path.c_str());
  }
  log("%s No matching handler for proto \"%s\", path \"%s\"\n", logTimestamp(), c.proto.c_str(), c.path.c_str());
  return 0;
}

int WebHttpdServer::defaultHandler(WebConnection& c, void*) {
  c.status = 404;
  c.server->errorPage(c, refusalText(c, 404, c.server->port()));
  return c.server->sendReply(c);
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
  char line[128];
  std::snprintf(line, sizeof line, "HTTP/1.0 %3u %s\r\n", static_cast<unsigned>(status), httpStatusText(status));
  c.outHeader = line;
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
        log("%s send failed (%d: %s)\n", logTimestamp(), errno, std::strerror(errno));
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
  } while (accepted == 2 && !sharedListener_);
  if (accepted) return 1;
  log("%s Create Connection Failed\n", logTimestamp());
  return 0;
}

void WebHttpdServer::handleRequest(WebConnection& c) {
  if (!parseRequest(c)) {
    c.phase = WebPhase::Done;
    return;
  }
  if (c.refusal) {
    refuse(c, c.refusal);
  } else if (!hostAllowed(c)) {
    c.refusedHost = c.targetHost.empty() || (c.hostCount == 1 && !authorityAllowed(c.host)) ? c.host : c.targetHost;
    log("%s Request for host \"%s\" refused, path \"%s\"\n", logTimestamp(), c.refusedHost.c_str(),
        c.path.c_str());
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

void WebHttpdServer::sweep() {
  WebConnection* c = first_;
  while (c) {
    WebConnection* next = c->next;
    if (c->phase == WebPhase::Done) closeConnection(c);
    c = next;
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
      if (server.isEndTag(w)) return 1;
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

}  // namespace kivo::web

namespace kivo::web {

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
