#include "front/tests/fakepageserver.h"

#include "base/web/cgienvblock.h"
#include "tests/support/testsupport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kivo::test {

FakePageServer::FakePageServer(std::string tempFolder) : replyPath_(tempFolder + "/" + kReplyFileName) {
  listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listening_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listening_, 16) == 0) {
    socklen_t len = sizeof a;
    getsockname(listening_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  thread_ = std::thread([this] { run(); });
}

FakePageServer::~FakePageServer() {
  stop_ = true;
  thread_.join();
  ::close(listening_);
}

void FakePageServer::setReply(const std::string& file, Mode mode) {
  std::lock_guard<std::mutex> g(lock_);
  reply_ = file;
  mode_ = mode;
}

std::vector<std::string> FakePageServer::blocks() {
  std::lock_guard<std::mutex> g(lock_);
  return blocks_;
}

void FakePageServer::run() {
  while (!stop_) {
    pollfd p{listening_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int s = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) continue;
    serve(s);
    ::close(s);
  }
}

void FakePageServer::serve(int s) {
  std::string block;
  auto end = std::chrono::steady_clock::now() + kWaitLimit;
  char buffer[4096];
  while (block.size() < kCgiEnvBlockSize && std::chrono::steady_clock::now() < end && !stop_) {
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::recv(s, buffer, std::min(sizeof buffer, kCgiEnvBlockSize - block.size()), 0);
    if (n <= 0) break;
    block.append(buffer, static_cast<size_t>(n));
  }
  std::string reply;
  Mode mode;
  {
    std::lock_guard<std::mutex> g(lock_);
    blocks_.push_back(block);
    reply = reply_;
    mode = mode_;
  }
  if (mode == Mode::CloseWithoutOk) return;
  if (mode == Mode::Silent) {
    // Holds the connection until the front server gives up on it.
    while (!stop_) {
      pollfd p{s, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0 && ::recv(s, buffer, sizeof buffer, 0) <= 0) return;
    }
    return;
  }
  writeFile(replyPath_, reply);
  ::send(s, "ok", 2, MSG_NOSIGNAL);
}

std::string httpExchange(int port, const std::string& request, size_t pieceSize) {
  int fd = connectTcp(port);
  if (fd < 0) return std::string();
  if (pieceSize == 0) {
    sendAll(fd, request);
  } else {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (size_t at = 0; at < request.size(); at += pieceSize) {
      sendAll(fd, request.substr(at, pieceSize));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::string reply = recvAll(fd);
  ::close(fd);
  return reply;
}

HttpReply parseHttpReply(const std::string& raw) {
  HttpReply r;
  r.empty = raw.empty();
  size_t end = raw.find("\r\n\r\n");
  std::string head = raw.substr(0, end);
  r.body = end == std::string::npos ? std::string() : raw.substr(end + 4);
  size_t pos = 0;
  bool first = true;
  while (pos <= head.size() && !head.empty()) {
    size_t crlf = head.find("\r\n", pos);
    std::string line = head.substr(pos, crlf == std::string::npos ? std::string::npos : crlf - pos);
    if (first) r.statusLine = line;
    else r.headers.push_back(line);
    first = false;
    if (crlf == std::string::npos) break;
    pos = crlf + 2;
  }
  return r;
}

std::string getRequest(int port, const std::string& target, const std::string& extraHeaders) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nUser-Agent: test-agent/1.0\r\n" + extraHeaders + "\r\n";
}

}  // namespace kivo::test
