/*
 * Plays a scripted page server on a thread of its own and offers the client side of an HTTP
 * exchange for the tests. One poll loop serves all connections: it gathers bytes into request
 * blocks, records each full block and then answers, holds or closes as the current mode says. The
 * test thread changes the script while the loop runs, so reply, mode and recorded blocks are
 * shared under lock_, and the simple flags are atomic.
 */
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

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back; port_ stays 0
// if bind or listen fails.
FakePageServer::FakePageServer() {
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
  // The loop sees this within one poll timeout, about 50 ms; joining before the close keeps it
  // from polling a closed descriptor.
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
  struct Peer {
    int socket;
    std::string block;
    bool held;  // told to stay silent: nothing more is read
    std::string heldReply;  // the frame that waits for release()
    int answered = 0;
  };
  std::vector<Peer> peers;
  char buffer[4096];
  while (!stop_) {
    // Rebuilt each round so that fds[i] belongs to peers[i - 1]. Newly accepted peers go to the
    // end and closed ones are only marked -1 until the round is over, which keeps that pairing
    // intact.
    std::vector<pollfd> fds{{listening_, POLLIN, 0}};
    for (const Peer& p : peers) fds.push_back({p.socket, static_cast<short>(p.held ? 0 : POLLIN), 0});
    // exchange reads and clears in one step, so a release() arriving just after it counts for the
    // next round.
    if (release_.exchange(false)) {
      for (Peer& p : peers) {
        if (p.heldReply.empty()) continue;
        sendAll(p.socket, p.heldReply);
        p.heldReply.clear();
      }
    }
    if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
    if (fds[0].revents) {
      int s = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
      if (s >= 0) {
        peers.push_back({s, std::string(), false, std::string(), 0});
        ++connections_;
      }
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      Peer& p = peers[i - 1];
      // Never reads past the current block: with 1000 bytes gathered, at most 2072 more are taken,
      // and a following block stays in the socket.
      ssize_t n = ::recv(p.socket, buffer, std::min(sizeof buffer, kCgiEnvBlockSize - p.block.size()), 0);
      if (n <= 0) {
        ::close(p.socket);
        p.socket = -1;
        continue;
      }
      p.block.append(buffer, static_cast<size_t>(n));
      if (p.block.size() < kCgiEnvBlockSize) continue;
      if (mode() == Mode::BreakOnce) {
        // mode() has already given the lock back; taking it twice at once would deadlock.
        std::lock_guard<std::mutex> g(lock_);
        blocks_.push_back(p.block);
        lastBreakReused_ = p.answered > 0;
        mode_ = Mode::Ok;
        ::close(p.socket);
        p.socket = -1;
      } else if (mode() == Mode::Hold) {
        std::lock_guard<std::mutex> g(lock_);
        blocks_.push_back(p.block);
        // The frame is built now, so a later setReply() does not alter what this connection gets.
        p.heldReply = replyFrameHeader(reply_.size()) + reply_;
      } else if (!answer(p.socket, p.block)) {
        ::close(p.socket);
        p.socket = -1;
      } else if (mode() == Mode::Silent) {
        p.held = true;
      } else {
        ++p.answered;
      }
      p.block.clear();
    }
    std::erase_if(peers, [](const Peer& p) { return p.socket < 0; });
  }
  for (const Peer& p : peers) ::close(p.socket);
}

FakePageServer::Mode FakePageServer::mode() {
  std::lock_guard<std::mutex> g(lock_);
  return mode_;
}

bool FakePageServer::answer(int s, const std::string& block) {
  std::string reply;
  Mode mode;
  {
    std::lock_guard<std::mutex> g(lock_);
    blocks_.push_back(block);
    reply = reply_;
    mode = mode_;
  }
  // Sending happens outside the lock, so a slow peer cannot block setReply() or blocks().
  if (mode == Mode::CloseWithoutOk) return false;
  if (mode == Mode::Silent) return true;  // holds the connection until the front server gives up on it
  return sendAll(s, replyFrameHeader(reply.size()) + reply);
}

std::string httpExchange(int port, const std::string& request, size_t pieceSize) {
  int fd = connectTcp(port);
  if (fd < 0) return std::string();
  if (pieceSize == 0) {
    sendAll(fd, request);
  } else {
    int one = 1;
    // Without this, TCP could merge the small pieces into one segment.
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

// For "HTTP/1.0 200 OK\r\nA: b\r\n\r\nhi" the first line ends at 15, the next starts at 17 and the
// body is "hi". Without an empty line everything counts as head.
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

// Each extra header line must bring its own CR LF, because the last one added here forms the empty
// line that ends the header.
std::string getRequest(int port, const std::string& target, const std::string& extraHeaders) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nUser-Agent: test-agent/1.0\r\n" + extraHeaders + "\r\n";
}

}  // namespace kivo::test
