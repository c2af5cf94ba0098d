// The session's connection and line transport: connect with the greeting
// check and the proxy fallback, sending whole commands, reading lines and raw
// bytes with their time-outs. The commands are in uzcommands.cpp.
#include "base/vez/uzsession.h"

#include "platform/sockets.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/texts/messages.h"
#include "base/util/address.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzclient.h"
#include "base/vez/uzparsers.h"

namespace kivo {

UzSession::~UzSession() {
  if (connected()) {
    quit();
    disconnect();
  }
}

UzReplyPtr UzSession::newReply(int type) {
  return client_ ? client_->newReply(type) : std::make_unique<UzReply>(type);
}

void UzSession::failReply(UzReply& r, const std::string& message) {
  r.status = 500;
  r.text = message;
}

UzSession* UzSession::nextSession() const { return client_ ? client_->sessionAfter(this) : nullptr; }

std::string UzSession::addressText() const {
  if (address_ == 0 || port_ == 0) return "Unknown";
  return kivo::addressText(address_, port_);
}

// ---- Transport -------------------------------------------------------------

bool UzSession::openSocket(uint32_t address, int port, bool& mayFallBack) {
  mayFallBack = false;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    setError("%s", formatMessage(380, "uzsession/1", std::strerror(errno)).c_str());
    return false;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(static_cast<uint16_t>(port));
  platform::setNoDelay(fd);
  int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int err = rc == 0 ? 0 : errno;
  if (rc != 0 && err == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int r;
    do {
      r = poll(&p, 1, vez::kConnectTimeout * 1000);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) {
      ::close(fd);
      setError("%s", formatMessage(382, "uzsession/3", addressText().c_str()).c_str());
      mayFallBack = true;
      lost_ = true;
      return false;
    }
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
  }
  if (err != 0) {
    ::close(fd);
    setError("%s", std::strerror(err));
    lost_ = true;
    mayFallBack = err == ECONNREFUSED || err == ENETUNREACH || err == EHOSTUNREACH;
    return false;
  }
  // Any account may have taken the port the daemon left: nothing goes to
  // what answers there unless it is the user's. A peer that already closed
  // reads nothing more (a daemon with no room greets and closes at once).
  if (platform::PeerCheck owner = platform::checkPeerOwner(fd);
      !owner && owner.verdict != platform::PeerCheck::Verdict::Gone) {
    ::close(fd);
    setError("Port %d refused: %s", port, platform::refusalText(owner).c_str());
    lost_ = true;
    return false;
  }
  fcntl(fd, F_SETFL, flags);
  fd_ = fd;
  // A blocking socket of ours alone: its reads wait in the kernel.
  reader_.useReceiveTimeout();
  return true;
}

// Fills the first "%s" with the host and the second with the port; "%%"
// gives one per-cent sign. The configured text is never a printf format.
static std::string fillProxyCommand(const std::string& command, const std::string& host, const std::string& port) {
  std::string out;
  int filled = 0;
  for (size_t i = 0; i < command.size(); ++i) {
    if (command[i] == '%' && i + 1 < command.size()) {
      if (command[i + 1] == 's') {
        out += filled == 0 ? host : filled == 1 ? port : std::string();
        ++filled;
        ++i;
        continue;
      }
      if (command[i + 1] == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
    }
    out.push_back(command[i]);
  }
  return out;
}

UzReplyPtr UzSession::connect() {
  if (connected()) disconnect();
  bool viaProxy = false;
  uint32_t target = address_;
  int port = port_;
  for (;;) {
    reader_.reset();
    bool fallBack = false;
    bool proxyPossible = (flags_ & kProxyAllowed) && !viaProxy && proxyAddress_ != 0;
    if (!openSocket(target, port, fallBack)) {
      if (fallBack && proxyPossible) {
        viaProxy = true;
        target = proxyAddress_;
        port = proxyPort_;
        continue;
      }
      return nullptr;
    }
    flags_ |= kConnected;
    vez::LineReader::Result res = reader_.readLine(fd_, vez::toMillis(replyTimeout));
    if (res == vez::LineReader::Result::Line || res == vez::LineReader::Result::Full) break;
    int err = reader_.error();
    disconnect();
    if (proxyPossible && (res == vez::LineReader::Result::Reset || err == ECONNREFUSED || err == ENETUNREACH ||
                          err == EHOSTUNREACH)) {
      viaProxy = true;
      target = proxyAddress_;
      port = proxyPort_;
      continue;
    }
    if (res == vez::LineReader::Result::Timeout)
      setError("%s", formatMessage(454, "uzsession/63", addressText().c_str()).c_str());
    else
      setError("%s", formatMessage(455, "uzsession/64", std::strerror(err ? err : ECONNRESET)).c_str());
    // No greeting: the daemon is not there, or has no room for a session.
    lost_ = true;
    return nullptr;
  }

  UzReplyPtr r = newReply(kUzGreeting);
  std::string line = reader_.line();
  if (viaProxy && !proxyCmd_.empty()) {
    std::string addr = addressText();
    size_t colon = addr.rfind(':');
    std::string host = colon == std::string::npos ? addr : addr.substr(0, colon);
    std::string portText = colon == std::string::npos ? std::string() : addr.substr(colon + 1);
    if (!sendBuffer(fillProxyCommand(proxyCmd_, host, portText))) {
      disconnect();
      return nullptr;
    }
    for (;;) {
      size_t at = line.find("200 VEZ");
      if (at != std::string::npos) {
        line = line.substr(at);
        break;
      }
      if (readFor(0) < 1) {
        disconnect();
        return nullptr;
      }
      line = reader_.line();
    }
  }
  if (line.size() >= 3) r->status = static_cast<int>(vez::leadingNumber(line));
  if (line.size() < 4) {
    r->text = formatMessage(383, "uzsession/4");
    disconnect();
    return r;
  }
  r->text = line.substr(4);
  if (r->status != 200) {
    // A refusing daemon may be reachable through the proxy next time,
    // when one is configured.
    if (r->status == 500 && proxyAddress_ != 0) flags_ |= kProxyAllowed;
    disconnect();
    return r;
  }
  flags_ &= static_cast<uint16_t>(~kProxyAllowed);
  std::vector<std::string> w = vez::splitWords(r->text);
  if (w.empty() || w[0] != "VEZ") {
    disconnect();
    r->text = formatMessage(384, "uzsession/5");
    r->status = 500;
    return r;
  }
  static std::atomic<uint64_t> serials{0};
  connectionSerial_ = ++serials;
  lost_ = false;
  r->identity = uzparse::identityOf(w);
  return r;
}

void UzSession::disconnect() {
  if (fd_ >= 0) {
    shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }
  fd_ = -1;
  openChecked_ = false;
  flags_ &= static_cast<uint16_t>(~kConnected);
  reader_.reset();
  userSent_ = false;
  ahead_.reset();
}

bool UzSession::stillConnected() {
  if (!connected()) return false;
  // A reply still due for a RETR sent ahead is no sign of an end.
  if (ahead_ && ahead_->sent) return true;
  // Asked again before a command went, in the same request: the answer
  // stands.
  if (openChecked_ && reader_.pending().empty()) return true;
  // Between commands nothing is due from the daemon: anything readable is
  // its end of the connection, or bytes no reply of ours accounts for.
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  int r;
  do {
    r = poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  if (r == 0 && reader_.pending().empty()) {
    openChecked_ = true;
    return true;
  }
  disconnect();
  return false;
}

int UzSession::sendBuffer(std::string_view bytes) {
  updateUnanswered_ = false;
  // The reply of a RETR sent ahead comes before this command's: read away.
  dropAhead();
  if (!stillConnected() && !UzAnswer(connect(), *this)) return 0;
  // After this command, the connection is looked at anew.
  openChecked_ = false;
  // A RETR waiting to go ahead leaves behind this command, in the same write.
  std::string withAhead;
  auto send = [&](size_t* sent) {
    if (!ahead_ || ahead_->sent) return vez::sendAll(fd_, bytes, sent);
    withAhead.reserve(bytes.size() + ahead_->line.size());
    withAhead.assign(bytes);
    withAhead += ahead_->line;
    vez::Io io = vez::sendAll(fd_, withAhead, sent);
    if (io == vez::Io::Ok) ahead_->sent = true;
    return io;
  };
  size_t sent = 0;
  vez::Io io = send(&sent);
  if (io == vez::Io::Reset && sent == 0) {
    // The daemon dropped an idle connection: nothing of this command went
    // out, so it may go whole on a new one.
    std::optional<Ahead> keep = std::move(ahead_);
    disconnect();
    if (!UzAnswer(connect(), *this)) return 0;
    ahead_ = std::move(keep);
    io = send(&sent);
  }
  if (io != vez::Io::Ok) {
    // Never finish a half-sent command on another connection.
    setError("%s", formatMessage(457, "uzsession/66", std::strerror(errno)).c_str());
    lost_ = true;
    disconnect();
    return 0;
  }
  return 1;
}

int UzSession::sendCommand(std::string_view command, const std::vector<std::string>& args) {
  vez::BuildError why = vez::BuildError::None;
  std::string error;
  auto line = vez::buildCommandLine(command, args, &why, &error);
  if (!line) {
    if (why == vez::BuildError::TooLong)
      setError("%s", formatMessage(456, "uzsession/65").c_str());
    else
      setError("%.*s: %s", static_cast<int>(command.size()), command.data(), error.c_str());
    return 0;
  }
  return sendBuffer(*line);
}

bool UzSession::sendArgs(std::string_view command, std::vector<std::string> args) {
  return sendCommand(command, args) != 0;
}

long UzSession::readFor(int64_t seconds) {
  if (!connected()) {
    setError("%s", formatMessage(453, "uzsession/62").c_str());
    return -1;
  }
  int64_t ms = seconds == 0 ? vez::toMillis(replyTimeout) : seconds < 0 ? -1 : vez::toMillis(seconds);
  switch (reader_.readLine(fd_, ms)) {
    case vez::LineReader::Result::Line:
    case vez::LineReader::Result::Full:
      return static_cast<long>(reader_.line().size());
    case vez::LineReader::Result::Closed:
      lost_ = true;
      disconnect();
      return 0;
    case vez::LineReader::Result::Timeout:
      // A late reply must never be taken for the answer to the next command.
      setError("%s", formatMessage(454, "uzsession/63", addressText().c_str()).c_str());
      lost_ = true;
      disconnect();
      return kTimedOut;
    case vez::LineReader::Result::Reset:
    case vez::LineReader::Result::Error: {
      int err = reader_.error() ? reader_.error() : ECONNRESET;
      setError("%s", formatMessage(455, "uzsession/64", std::strerror(err)).c_str());
      lost_ = true;
      disconnect();
      return -1;
    }
  }
  return -1;
}

long UzSession::readLine(int64_t seconds) { return readFor(seconds); }

}  // namespace kivo
