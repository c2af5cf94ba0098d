#include "base/web/httpdserver.h"

#include "base/texts/uitexts.h"
#include "base/util/logtime.h"
#include "base/util/urltext.h"
#include "base/web/cgienvblock.h"
#include "base/web/cgipages.h"
#include "platform/folders.h"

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

constexpr int kWaitMillis = 30000;

void shutAndClose(int socket) {
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
}

}  // namespace

HttpdServer::HttpdServer(RequestRunner runner, const PageServerIdentity& identity)
    : runner_(std::move(runner)), identity_(identity), port_(identity.defaultPort) {
  sockets_.reserve(kMaxSockets);
}

HttpdServer::~HttpdServer() {
  closeAll();
  stop();
}

std::unique_ptr<HttpdServer> newHttpdServer(RequestRunner runner, const PageServerIdentity& identity) {
  return std::unique_ptr<HttpdServer>(new (std::nothrow) HttpdServer(std::move(runner), identity));
}

void HttpdServer::removeFromSet(int socket) {
  for (auto it = sockets_.begin(); it != sockets_.end(); ++it) {
    if (*it == socket) {
      sockets_.erase(it);
      return;
    }
  }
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
  listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
  sockets_.assign(1, listening_);
  return 1;
}

void HttpdServer::stop() {
  if (listening_ >= 0) {
    shutAndClose(listening_);
    removeFromSet(listening_);
  }
  listening_ = -1;
}

int HttpdServer::accept() {
  auto* connection = new (std::nothrow) HttpdConnection;
  if (!connection) return 0;
  connection->server = this;
  connection->peerLength = sizeof connection->peer;
  int socket;
  do {
    socket = ::accept4(listening_, reinterpret_cast<sockaddr*>(&connection->peer), &connection->peerLength,
                       SOCK_CLOEXEC);
  } while (socket < 0 && errno == EINTR);
  if (socket < 0) {
    delete connection;
    return 0;
  }
  connection->socket = socket;
  if (last_) last_->next = connection;
  else first_ = connection;
  last_ = connection;
  bool listed = false;
  for (int s : sockets_) listed = listed || s == socket;
  if (!listed && sockets_.size() < kMaxSockets) sockets_.push_back(socket);
  return 1;
}

void HttpdServer::closeConnection(HttpdConnection* connection) {
  if (!connection) return;
  if (connection->socket >= 0) {
    shutAndClose(connection->socket);
    removeFromSet(connection->socket);
    connection->socket = -1;
  }
  HttpdConnection* previous = nullptr;
  for (HttpdConnection* c = first_; c; previous = c, c = c->next) {
    if (c != connection) continue;
    if (previous) previous->next = c->next;
    else first_ = c->next;
    if (last_ == c) last_ = previous;
    break;
  }
  delete connection;
}

void HttpdServer::closeAll() {
  while (first_) closeConnection(first_);
  sockets_.clear();
}

int HttpdServer::serveReady(const std::vector<int>& ready) {
  bool listenerReady = false;
  for (int s : ready) listenerReady = listenerReady || (s == listening_ && s >= 0);
  if (listenerReady && !accept()) return 0;
  HttpdConnection* connection = first_;
  while (connection) {
    HttpdConnection* next = connection->next;
    bool inSet = false;
    for (int s : sockets_) inSet = inSet || (s == connection->socket);
    if (connection->socket >= 0 && inSet && !connectionClosed(connection->socket) && runner_) {
      runner_(*connection);
    }
    closeConnection(connection);
    connection = next;
  }
  return 1;
}

int runServerLoop(HttpdServer& server, int endLoopFd) {
  while (true) {
    pollfd wait[2] = {{server.listeningSocket(), POLLIN, 0}, {endLoopFd, POLLIN, 0}};
    int n = ::poll(wait, endLoopFd >= 0 ? 2 : 1, kWaitMillis);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (endLoopFd >= 0 && wait[1].revents) return 1;
    if (n == 0) continue;
    if (wait[0].revents & (POLLERR | POLLNVAL)) return 0;
    if (!server.serveReady({server.listeningSocket()})) return 0;
  }
}

int connectionClosed(int socket) {
  pollfd p{socket, POLLIN, 0};
  int n = ::poll(&p, 1, 0);
  if (n <= 0) return n < 0 ? 1 : 0;
  char buffer[255];
  ssize_t got = ::recv(socket, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  return got <= 0 ? 1 : 0;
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

std::optional<std::string> receiveRequestBlock(int socket, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  std::string block(kCgiEnvBlockSize, '\0');
  size_t have = 0;
  auto end = Clock::now() + timeout;
  while (have < block.size()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{socket, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    ssize_t got = ::recv(socket, block.data() + have, block.size() - have, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;  // the sender is done: take what came
    have += static_cast<size_t>(got);
  }
  block.resize(have);
  return block;
}

bool ResponseFile::open(const std::string& path) {
  close();
  std::fflush(stdout);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  savedStdout_ = ::dup(STDOUT_FILENO);
  if (savedStdout_ < 0 || ::dup2(fd, STDOUT_FILENO) < 0) {
    if (savedStdout_ >= 0) ::close(savedStdout_);
    savedStdout_ = -1;
    ::close(fd);
    return false;
  }
  ::close(fd);
  std::clearerr(stdout);
  return true;
}

void ResponseFile::close() {
  if (savedStdout_ < 0) return;
  std::fflush(stdout);
  ::dup2(savedStdout_, STDOUT_FILENO);
  ::close(savedStdout_);
  savedStdout_ = -1;
  std::clearerr(stdout);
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

}  // namespace kivo
