#include "base/web/httpdserver.h"

#include "base/texts/uitexts.h"
#include "base/util/logtime.h"
#include "base/util/urltext.h"
#include "base/web/cgienvblock.h"
#include "base/web/cgipages.h"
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
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWaitMillis = 30000;
// A worker sharing the listener leaves new connections to the others this
// long after it began a reply; a reader slower than that does not keep it
// from taking connections.
constexpr std::chrono::milliseconds kReplyAcceptPause{20};
// A reply buffer bigger than this is not kept for the next reply.
constexpr size_t kKeptOutput = 16 << 20;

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
  stop();
}

std::unique_ptr<HttpdServer> newHttpdServer(RequestRunner runner, const PageServerIdentity& identity) {
  return std::unique_ptr<HttpdServer>(new (std::nothrow) HttpdServer(std::move(runner), identity));
}

void HttpdServer::logBindFailure() {
  const std::string& temp = platform::tempFolder();
  if (logFolder_.empty()) logFolder_ = temp;
  std::string path = logFolder_ + "/" + identity_.logFileName;
  FILE* log = std::fopen(path.c_str(), "a+");
  if (!log) return;
  std::fprintf(log, "%s Port number %d is already in use\n", logTimestamp(), port_);
  // The quote marks around # are the Windows-1252 bytes 0x91 and 0x92.
  std::fprintf(log,
               "Try the following: Edit the file %s/kivo.conf in a text editor, change the value "
               "%s : %d to some other 4-digit number and also if \x91#\x92"
               "character is available at the beginning of the line then please remove it\n",
               temp.c_str(), identity_.portKey, port_);
  std::fputs("Then restart KIVO for Windows. If this does not help, contact support\n", log);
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
  // Closed, not shut down: workers share the listener, and a shutdown would
  // end it for all of them.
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
  auto* connection = new (std::nothrow) HttpdConnection;
  if (!connection) {
    shutAndClose(socket);
    return 1;
  }
  if (count_ >= kMaxSockets) makeRoom();
  connection->server = this;
  connection->socket = socket;
  connection->peer = peer;
  connection->peerLength = peerLength;
  connection->lastActive = Clock::now();
  connection->deadline = connection->lastActive + requestTimeout;
  if (last_) last_->next = connection;
  else first_ = connection;
  last_ = connection;
  ++count_;
  return 2;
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
    shutAndClose(connection->socket);
    connection->socket = -1;
  }
  HttpdConnection* previous = nullptr;
  for (HttpdConnection* c = first_; c; previous = c, c = c->next) {
    if (c != connection) continue;
    if (previous) previous->next = c->next;
    else first_ = c->next;
    if (last_ == c) last_ = previous;
    --count_;
    break;
  }
  delete connection;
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

bool HttpdServer::takesConnections(Clock::time_point now, Clock::time_point* retry) const {
  if (!sharedListener_) return true;
  bool takes = true;
  for (HttpdConnection* c = first_; c; c = c->next) {
    if (c->output.empty() || c->replyStarted + kReplyAcceptPause <= now) continue;
    if (takes || c->replyStarted + kReplyAcceptPause < *retry) *retry = c->replyStarted + kReplyAcceptPause;
    takes = false;
  }
  return takes;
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
      break;
    }
    if (c.request.empty() && !c.hasDeadline) {
      // A kept connection begins its next block: it must be whole in time.
      c.hasDeadline = true;
      c.deadline = Clock::now() + requestTimeout;
    }
    c.request.append(buffer, static_cast<size_t>(got));
    c.complete = c.request.size() == kCgiEnvBlockSize;
  }
  return true;
}

bool HttpdServer::serve(HttpdConnection& c) {
  c.output = std::move(spare_);
  spare_ = std::string();
  if (runner_) answerBlock(runner_, c.request, c.output);
  else c.output = replyFrameHeader(0);
  c.sent = 0;
  c.request.clear();
  c.complete = false;
  c.hasDeadline = true;
  c.replyStarted = Clock::now();
  c.deadline = c.replyStarted + sendTimeout;
  return flush(c);
}

bool HttpdServer::flush(HttpdConnection& c) {
  while (c.sent < c.output.size()) {
    ssize_t n = ::send(c.socket, c.output.data() + c.sent, c.output.size() - c.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      return false;
    }
    c.sent += static_cast<size_t>(n);
    // A reader that takes its reply slowly keeps its time while it reads.
    c.deadline = Clock::now() + sendTimeout;
  }
  if (c.output.capacity() <= kKeptOutput && c.output.capacity() > spare_.capacity()) spare_ = std::move(c.output);
  c.output = std::string();
  c.sent = 0;
  c.lastActive = Clock::now();
  c.hasDeadline = false;
  return !c.ended;
}

int HttpdServer::serveReady(const std::vector<int>& ready) {
  auto isReady = [&ready](int socket) { return std::find(ready.begin(), ready.end(), socket) != ready.end(); };
  HttpdConnection* next;
  for (HttpdConnection* c = first_; c; c = next) {
    next = c->next;
    if (!isReady(c->socket)) continue;
    bool keep = !c->output.empty() ? flush(*c) : c->complete || receive(*c);
    if (!keep) closeConnection(c);
  }
  if (listening_ >= 0 && isReady(listening_)) {
    // A new connection mostly brings its block along: read it at once. A
    // worker sharing the listener takes one and serves it; the others are
    // for workers that are free.
    const int most = sharedListener_ ? 1 : kBacklog;
    for (int i = 0; i < most; ++i) {
      int taken = accept();
      if (taken == 0) return 0;
      if (taken == 1) break;
      if (!receive(*last_)) closeConnection(last_);
    }
  }
  // Whole requests one at a time, in the order the connections came; each
  // reply starts at once and goes on as its peer reads.
  for (HttpdConnection* c = first_; c; c = next) {
    next = c->next;
    if (c->complete && c->output.empty() && !serve(*c)) closeConnection(c);
  }
  // A block may have become whole while others were served: it is read
  // before its connection counts as out of time.
  Clock::time_point now = Clock::now();
  for (HttpdConnection* c = first_; c; c = next) {
    next = c->next;
    if (!c->hasDeadline || c->deadline > now) continue;
    bool keep = c->output.empty() && receive(*c) && c->complete && serve(*c);
    if (!keep) closeConnection(c);
  }
  return 1;
}

int runServerLoop(HttpdServer& server, int endLoopFd) {
  std::vector<pollfd> fds;
  std::vector<int> ready;
  for (;;) {
    Clock::time_point retry;
    const bool takes = server.takesConnections(Clock::now(), &retry);
    fds.assign(1, pollfd{server.listeningSocket(), static_cast<short>(takes ? POLLIN : 0), 0});
    if (endLoopFd >= 0) fds.push_back({endLoopFd, POLLIN, 0});
    for (HttpdConnection* c = server.firstConnection(); c; c = c->next)
      fds.push_back({c->socket, static_cast<short>(c->output.empty() ? POLLIN : POLLOUT), 0});
    long long timeout = kWaitMillis;
    Clock::time_point deadline;
    if (server.nearestDeadline(&deadline)) timeout = std::max(0LL, std::min(timeout, millisUntil(deadline) + 1));
    if (!takes) timeout = std::max(0LL, std::min(timeout, millisUntil(retry) + 1));
    int n = ::poll(fds.data(), fds.size(), static_cast<int>(timeout));
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (fds[0].revents & (POLLERR | POLLNVAL)) return 0;
    if (endLoopFd >= 0 && fds[1].revents) return 1;
    ready.clear();
    for (const pollfd& p : fds)
      if (p.revents) ready.push_back(p.fd);
    if (!server.serveReady(ready)) return 0;
  }
}

void removeLeftovers(const LeftoverFiles& leftovers) {
  DIR* dir = ::opendir(leftovers.folder.c_str());
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    for (const std::string& pattern : leftovers.patterns) {
      if (::fnmatch(pattern.c_str(), entry->d_name, FNM_PERIOD) != 0) continue;
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
      break;
    }
  }
  ::closedir(dir);
}

void printFallbackErrorPage(const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  const char* title = lookupUiText(2);
  // The table head is a format without conversions (its width is "100%%").
  char tableHead[1024];
  std::snprintf(tableHead, sizeof tableHead, tableHeadHtml(title).c_str());
  std::string page = fillTemplate(pages::fallbackErrorPage(), {{"DOCTYPE", pages::doctype()},
                                                              {"HTML", pages::htmlElement()},
                                                              {"TITLE", title},
                                                              {"TABLEHEAD", tableHead},
                                                              {"MESSAGE", message}});
  std::fwrite(page.data(), 1, page.size(), stdout);
  std::fflush(stdout);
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

ReplyCapture::ReplyCapture(std::string& target) {
  std::fflush(stdout);
  stream_ = ::fopencookie(&target, "w", cookie_io_functions_t{nullptr, appendToString, nullptr, nullptr});
  if (!stream_) return;
  // Whole pages leave the stream's buffer in few appends.
  std::setvbuf(stream_, nullptr, _IOFBF, 65536);
  saved_ = stdout;
  stdout = stream_;
}

ReplyCapture::~ReplyCapture() { finish(); }

bool ReplyCapture::finish() {
  if (!stream_) return false;
  stdout = saved_;
  bool whole = !std::ferror(stream_);
  whole = std::fclose(stream_) == 0 && whole;
  stream_ = nullptr;
  return whole;
}

void answerBlock(const RequestRunner& runner, std::string_view block, std::string& frame) {
  // The frame header's room comes first, so the reply is not copied again
  // behind it.
  frame.assign(kReplyFrameHeaderSize, '\0');
  bool whole = false;
  {
    ReplyCapture capture(frame);
    if (capture.open()) runner(block);
    whole = capture.finish();
  }
  // A reply that could not be kept whole is none: the front server says so.
  if (!whole) frame.resize(kReplyFrameHeaderSize);
  frame.replace(0, kReplyFrameHeaderSize, replyFrameHeader(frame.size() - kReplyFrameHeaderSize));
}

}  // namespace kivo
