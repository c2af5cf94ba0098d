#include "base/web/httpdserver.h"

#include "base/texts/uitexts.h"
#include "base/util/logtime.h"
#include "base/util/urltext.h"
#include "base/web/cgienvblock.h"
#include "base/web/cgipages.h"
#include "platform/folders.h"
#include "platform/sockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdio>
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

void shutAndClose(int socket) {
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
}

long long millisUntil(Clock::time_point end) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
}

// Waits until the peer has closed the connection or the time has passed;
// whatever it still sends is read away.
void awaitPeerClose(int socket, std::chrono::milliseconds timeout) {
  Clock::time_point end = Clock::now() + timeout;
  char sink[4096];
  for (;;) {
    long long left = millisUntil(end);
    if (left <= 0) return;
    pollfd p{socket, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    ssize_t got = ::recv(socket, sink, sizeof sink, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got <= 0) return;
  }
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
  if (listening_ >= 0) shutAndClose(listening_);
  listening_ = -1;
}

int HttpdServer::accept() {
  sockaddr_in peer{};
  socklen_t peerLength = sizeof peer;
  int socket;
  do {
    socket = ::accept4(listening_, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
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
  connection->deadline = Clock::now() + requestTimeout;
  if (last_) last_->next = connection;
  else first_ = connection;
  last_ = connection;
  ++count_;
  return 2;
}

void HttpdServer::makeRoom() {
  // The list is in the order of arrival: the first incomplete connection
  // has waited longest.
  HttpdConnection* victim = first_;
  for (HttpdConnection* c = first_; c; c = c->next) {
    if (!c->complete) {
      victim = c;
      break;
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
  for (HttpdConnection* c = first_; c; c = c->next)
    if (c == first_ || c->deadline < *when) *when = c->deadline;
  return first_ != nullptr;
}

bool HttpdServer::receive(HttpdConnection& c) {
  char buffer[kCgiEnvBlockSize];
  while (!c.complete) {
    ssize_t got = ::recv(c.socket, buffer, kCgiEnvBlockSize - c.request.size(), MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    if (got == 0) {
      // The sender is done: what came is the request, if anything came.
      if (c.request.empty()) return false;
      c.complete = true;
      break;
    }
    c.request.append(buffer, static_cast<size_t>(got));
    c.complete = c.request.size() == kCgiEnvBlockSize;
  }
  return true;
}

void HttpdServer::serve(HttpdConnection* connection) {
  // The reply file stands under its one name until the peer has read it:
  // no other request may replace it before.
  if (runner_ && runner_(*connection) == 1) awaitPeerClose(connection->socket, replyHoldTimeout);
  closeConnection(connection);
}

int HttpdServer::serveReady(const std::vector<int>& ready) {
  auto isReady = [&ready](int socket) { return std::find(ready.begin(), ready.end(), socket) != ready.end(); };
  HttpdConnection* next;
  for (HttpdConnection* c = first_; c; c = next) {
    next = c->next;
    if (!c->complete && isReady(c->socket) && !receive(*c)) closeConnection(c);
  }
  if (listening_ >= 0 && isReady(listening_)) {
    // A new connection mostly brings its block along: read it at once.
    for (int i = 0; i < kBacklog; ++i) {
      int taken = accept();
      if (taken == 0) return 0;
      if (taken == 1) break;
      if (!receive(*last_)) closeConnection(last_);
    }
  }
  // Whole requests one at a time, in the order the connections came.
  for (HttpdConnection* c = first_; c; c = next) {
    next = c->next;
    if (c->complete) serve(c);
  }
  // A block may have become whole while others were served: it is read
  // before its connection counts as out of time.
  Clock::time_point now = Clock::now();
  for (HttpdConnection* c = first_; c; c = next) {
    next = c->next;
    if (c->deadline > now) continue;
    if (receive(*c) && c->complete) serve(c);
    else closeConnection(c);
  }
  return 1;
}

int runServerLoop(HttpdServer& server, int endLoopFd) {
  std::vector<pollfd> fds;
  std::vector<int> ready;
  for (;;) {
    fds.assign(1, pollfd{server.listeningSocket(), POLLIN, 0});
    if (endLoopFd >= 0) fds.push_back({endLoopFd, POLLIN, 0});
    for (HttpdConnection* c = server.firstConnection(); c; c = c->next) fds.push_back({c->socket, POLLIN, 0});
    long long timeout = kWaitMillis;
    Clock::time_point deadline;
    if (server.nearestDeadline(&deadline)) timeout = std::max(0LL, std::min(timeout, millisUntil(deadline) + 1));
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

bool ResponseFile::open(const std::string& path) {
  close();
  std::fflush(stdout);
  path_ = path;
  std::string name = path + ".XXXXXX";
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) {
    newPath_ = name;
    savedStdout_ = ::dup(STDOUT_FILENO);
    if (savedStdout_ >= 0 && ::dup2(fd, STDOUT_FILENO) >= 0) {
      ::close(fd);
      std::clearerr(stdout);
      return true;
    }
    if (savedStdout_ >= 0) ::close(savedStdout_);
    savedStdout_ = -1;
    ::close(fd);
    ::unlink(newPath_.c_str());
    newPath_.clear();
  }
  // No reply of an earlier request may pass for this one's.
  ::unlink(path.c_str());
  return false;
}

bool ResponseFile::restoreStdout() {
  bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  ::dup2(savedStdout_, STDOUT_FILENO);
  ::close(savedStdout_);
  savedStdout_ = -1;
  std::clearerr(stdout);
  return written;
}

bool ResponseFile::commit() {
  if (savedStdout_ < 0) return false;
  bool written = restoreStdout();
  if (written && ::rename(newPath_.c_str(), path_.c_str()) == 0) {
    newPath_.clear();
    return true;
  }
  ::unlink(newPath_.c_str());
  newPath_.clear();
  // A cut reply is no reply.
  ::unlink(path_.c_str());
  return false;
}

void ResponseFile::close() {
  if (savedStdout_ >= 0) restoreStdout();
  if (!newPath_.empty()) ::unlink(newPath_.c_str());
  newPath_.clear();
}

bool sendOkAnswer(int socket) {
  const char* ok = kCgiOkAnswer;
  size_t sent = 0;
  while (sent < 2) {
    ssize_t n = ::send(socket, ok + sent, 2 - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

int answerRequest(HttpdConnection& connection, const std::string& replyPath,
                  const std::function<void(std::string_view block)>& answer) {
  ResponseFile reply;
  if (reply.open(replyPath)) {
    answer(connection.request);
    reply.commit();
  }
  return sendOkAnswer(connection.socket) ? 1 : 0;
}

}  // namespace kivo
