/*
 * Opens a loopback TCP socket, and a UDP one unless kNoUdp is set, then runs a loop that waits on
 * the daemon's events and returns a code telling why it ended. openSockets and setSigEvent must
 * come before run, which otherwise returns kRunFailed at once. The events are turned into bits in
 * flags_, and those bits decide how the loop ends. Identity and comment texts are stored and
 * joined into one announcement line.
 */
#include "daemon/networkserver.h"

#include "daemon/log.h"
#include "platform/service.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo::daemon {

namespace {

// Gives -1 when the socket cannot be made and -2 when it cannot be bound, so that openSockets can
// log which step failed.
int boundSocket(int type, int port) {
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // The caller logs errno, which close may overwrite.
    int saved = errno;
    close(fd);
    errno = saved;
    return -2;
  }
  return fd;
}

}  // namespace

bool KnownServers::load(const std::string&) { return true; }
bool KnownServers::save(const std::string&) { return true; }

NetworkServer::NetworkServer(Daemon* daemon, int port, unsigned flags)
    : daemon_(daemon), flags_(flags), port_(port ? port : 9239) {}

NetworkServer::~NetworkServer() { closeSockets(); }

std::unique_ptr<NetworkServer> NewNetworkServer(Daemon* daemon, int port, unsigned flags) {
  return std::make_unique<NetworkServer>(daemon, port, flags);
}

void NetworkServer::closeSockets() {
  if (tcp_ >= 0) close(tcp_);
  if (udp_ >= 0) close(udp_);
  tcp_ = udp_ = -1;
}

int NetworkServer::openSockets() {
  // Drops the descriptors of an earlier call, which would otherwise be overwritten and still hold
  // the port.
  closeSockets();
  tcp_ = boundSocket(SOCK_STREAM, port_);
  if (tcp_ == -1) {
    logMessage(kErr, "Cannot create tcp socket, error %lu", static_cast<unsigned long>(errno));
    return 0;
  }
  if (tcp_ == -2 || listen(tcp_, 16) != 0) {
    logMessage(kErr, "Cannot bind tcp socket, error %lu", static_cast<unsigned long>(errno));
    tcp_ = -1;
    closeSockets();
    return 0;
  }
  if (flags_ & kNoUdp) return 1;
  udp_ = boundSocket(SOCK_DGRAM, port_);
  if (udp_ < 0) {
    logMessage(kErr, udp_ == -1 ? "Cannot create udp socket, error %lu" : "Cannot bind udp socket, error %lu",
               static_cast<unsigned long>(errno));
    udp_ = -1;
    return 0;
  }
  return 1;
}

int NetworkServer::run() {
  if (tcp_ < 0) {
    logMessage(kErr, "Internal, tcp socket not open");
    return kRunFailed;
  }
  if (!(flags_ & kNoUdp) && udp_ < 0) {
    logMessage(kErr, "Internal, udp socket not open");
    return kRunFailed;
  }
  if (!events_) {
    logMessage(kErr, "Failed to check events, %lu", 0UL);
    return kRunFailed;
  }
  // A kTerminate left from an earlier run would skip the loop and end this one at once.
  flags_ &= ~(kReconfigure | kTerminate | kUpdatePending);
  while (!(flags_ & kTerminate)) {
    platform::serviceWaitWhilePaused();
    if ((flags_ & kUpdatePending) && (flags2_ & 2)) {
      // No sessions yet: nobody to wait for.
      logMessage(kDbg, "Only waiting for parent update session are active. Starting restart procedure.");
      return kRunUpdate;
    }
    if (events_->term->test()) flags_ |= kTerminate;
    if (events_->reconf->test()) flags_ |= kReconfigure;
    if (events_->scanfs->test()) {
      // The result is decided on the next pass: with both bits set it returns kRunUpdate, unless a
      // terminate seen in this pass ends the loop first.
      flags_ |= kUpdatePending;
      flags2_ |= 2;
      continue;
    }
    if (flags_ & kTerminate) break;
    if (flags_ & kReconfigure) {
      logMessage(kDbg, "NetworkServer returning due to reconfiguration");
      return kRunReconfigure;
    }
    struct pollfd pfd{eventWakeFd(), POLLIN, 0};
    // The time-out has the events tested about once a second even without a wake; an interrupting
    // signal just leads to the next pass.
    int r = poll(&pfd, 1, 1000);
    if (r < 0 && errno != EINTR) {
      logMessage(kErr, "select failed, error %lu", static_cast<unsigned long>(errno));
      return kRunReconfigure;
    }
    drainEventWake();
  }
  return kRunTerminate;
}

bool NetworkServer::addAllow(const std::string& text) {
  masks_.push_back({true, text});
  return true;
}

bool NetworkServer::addDeny(const std::string& text) {
  masks_.push_back({false, text});
  return true;
}

void NetworkServer::appendComment(const std::string& text) {
  comment_ += text;
  buildAnnouncement();
}

// The announcement keeps its old text until buildAnnouncement or appendComment runs.
void NetworkServer::setIdentity(const std::string& name, const std::string& product, const std::string& release) {
  name_ = name;
  product_ = product;
  release_ = release;
}

bool NetworkServer::buildAnnouncement() {
  announcement_ = name_ + " " + product_ + " " + release_ + " " + comment_;
  return true;
}

int NetworkServer::notifyCentralServer(const std::string&, bool) { return 0; }

}  // namespace kivo::daemon
