// VEZ datagrams: the daemon's own announcement, register and unregister
// datagrams to a central daemon, and the answers to datagrams that arrive on
// the UDP socket.
#include "base/util/address.h"
#include "base/util/text.h"
#include "daemon/core/log.h"
#include "daemon/daemon.h"
#include "daemon/net/networkserver.h"
#include "platform/sockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo::daemon {

namespace {

// An empty field would shift the ones after it when the receiver splits the line, so a word stands
// in for it.
std::string orUnknown(const std::string& s) { return s.empty() ? "unknown" : s; }

// "<peer-ID> a.b.c.d:port name \"product\" release \"comment\"\n".
std::string datagramText(const char* peerId, uint32_t address, int port, const vez::ServerIdentity& id) {
  // The order matters to parseDatagram, which takes the peer-ID up to the first blank and the
  // address up to the next colon. Only the comment goes in without the "unknown" substitute.
  return std::string(peerId) + " " + dottedAddress(address, port) + " " + orUnknown(id.program) + " " +
         vez::quotedField(orUnknown(id.product)) + " " + orUnknown(id.release) + " " + vez::quotedField(id.comment) +
         "\n";
}

// True only if the whole text went out in one call. The result of sendto is left in *sent and,
// after a failure, its error in errno, which callers log. An interrupted call is repeated.
bool sendDatagram(int fd, std::string_view text, const sockaddr_in& to, ssize_t* sent) {
  ssize_t n;
  do {
    n = sendto(fd, text.data(), text.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  } while (n < 0 && errno == EINTR);
  *sent = n;
  return n == static_cast<ssize_t>(text.size());
}

}  // namespace

// Needs a peer-ID, an address and a port; the four fields after them are optional. A refusal puts
// its reason in *why, which may be null. The peer-ID itself is not judged here: handleDatagram
// does that.
std::optional<VezDatagram> parseDatagram(std::string_view text, const char** why) {
  // nextArgument works through a pointer to writable characters, so the text is parsed in a copy.
  // Each word is copied into d before that copy goes away.
  std::string copy(text);
  VezDatagram d;
  auto refuse = [why](const char* reason) {
    if (why) *why = reason;
    return std::nullopt;
  };
  size_t blank = copy.find(' ');
  if (blank == std::string::npos) {
    return refuse("Missing peer-ID in broadcast message");
  }
  d.peerId = copy.substr(0, blank);
  size_t colon = copy.find(':', blank + 1);
  if (colon == std::string::npos) {
    return refuse("No inet addr in broadcast message");
  }
  in_addr a{};
  if (inet_pton(AF_INET, copy.substr(blank + 1, colon - blank - 1).c_str(), &a) != 1) {
    return refuse("Invalid inet addr in broadcast message");
  }
  // The address stays in network order, as inet_pton gives it, while the port is kept in host
  // order.
  d.address = a.s_addr;
  size_t portEnd = copy.find_first_of(" \t\r\n", colon + 1);
  if (portEnd == std::string::npos) portEnd = copy.size();
  std::string port = copy.substr(colon + 1, portEnd - colon - 1);
  if (port.empty()) {
    return refuse("Missing port number in broadcast message");
  }
  // The length and digit tests come first, so std::stoi can neither throw nor overflow: "99999"
  // still converts and then fails the range test, "100000" is stopped by its length.
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) == 0 ||
      std::stoi(port) > 65535) {
    return refuse("Invalid port number in broadcast message");
  }
  d.port = std::stoi(port);
  char* cursor = copy.data() + portEnd;
  std::string* fields[] = {&d.program, &d.product, &d.release};
  for (std::string* field : fields) {
    char* word = nextArgument(&cursor);
    if (!word) return d;
    *field = word;
  }
  if (char* word = nextArgument(&cursor)) d.comment = std::string(word);
  return d;
}

bool NetworkServer::buildAnnouncement() {
  // Every daemon binds the loopback interface only: that is the address
  // where peers reach it, so it is the one announced.
  ownAddress_ = htonl(INADDR_LOOPBACK);
  // port_ must already hold the port to announce, since it goes into the text and into known_,
  // which from then on refuses this daemon's own address and port.
  announcement_ = datagramText("VEZ", ownAddress_, port_, identity());
  known_.setSelf(ownAddress_, port_);
  return true;
}

// Returns 1 once the whole text has been handed to the system, which does not prove that it
// arrived, and 0 after a logged failure. The text carries ownAddress_, so buildAnnouncement has to
// run first.
int NetworkServer::notifyCentralServer(const std::string& address, bool unregister) {
  uint32_t host = 0;
  int port = 0;
  if (!parseAddress(address, host, port)) {
    logMessage(kWarn, "Could not interpret CentralServer address %s", address.c_str());
    return 0;
  }
  if (port == 0) port = vez::kDefaultPort;
  // From the daemon's own UDP socket when it has one, so that an answer
  // comes back to it.
  int fd = udp_;
  // Without a UDP socket a temporary one serves for this one datagram. Its local port stays 0, so
  // the system picks a free one.
  if (fd < 0) {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      logMessage(kWarn, "Cannot create socket, error %lu", static_cast<unsigned long>(errno));
      return 0;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      logMessage(kWarn, "Cannot bind udp socket, error %lu", static_cast<unsigned long>(errno));
      close(fd);
      return 0;
    }
  }
  std::string text = datagramText(unregister ? "UZR" : "VEZ", ownAddress_, port_, identity());
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ssize_t sent = 0;
  bool ok = sendDatagram(fd, text, to, &sent);
  // Saved now because close may overwrite errno before the warning prints it.
  int saved = errno;
  // Only the temporary socket is closed; udp_ must stay open for later datagrams.
  if (fd != udp_) close(fd);
  if (!ok) {
    logMessage(kWarn, "Cannot send UDP message to server \"%s\", %lu", address.c_str(),
               static_cast<unsigned long>(saved));
    return 0;
  }
  logMessage(kDbg, "Sent: %s", text.c_str());
  return 1;
}

// Takes at most one datagram per call. Returns 1 when its peer-ID was acted on, even if the reply
// failed or the server to remove was not listed, and 0 when nothing was waiting or the datagram
// was refused, empty, malformed or of unknown peer-ID. The sender is checked before any of the
// text is parsed or logged.
int NetworkServer::handleDatagram() {
  std::string buffer(vez::kLineLimit, '\0');
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  ssize_t n;
  do {
    // MSG_DONTWAIT keeps the caller from blocking when no datagram is waiting; that case returns 0
    // below without a log line.
    n = recvfrom(udp_, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    logMessage(kErr, "Recvfrom failed on UDP socket, error %lu", static_cast<unsigned long>(errno));
    return 0;
  }
  // A datagram of another account's process is dropped unread: it would
  // add or remove known servers, or make this daemon answer someone.
  sockaddr_storage sender{};
  std::memcpy(&sender, &from, std::min<size_t>(fromLength, sizeof sender));
  if (platform::PeerCheck owner = platform::checkDatagramSender(sender, fromLength); !owner) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    if (owner.verdict == platform::PeerCheck::Verdict::Stranger)
      logRated(refusedSenders_, kWarn, "Datagram from %s:%u refused, not the user's own (%s)", text,
               static_cast<unsigned>(ntohs(from.sin_port)), owner.why.c_str());
    else if (owner.verdict == platform::PeerCheck::Verdict::Unknown)
      logRated(untold_, kWarn, "Datagram from %s:%u refused, its owner not told (%s)", text,
               static_cast<unsigned>(ntohs(from.sin_port)), owner.why.c_str());
    return 0;
  }
  if (n == 0) return 0;
  buffer.resize(static_cast<size_t>(n));
  // One line: a line end (or a zero byte) ends the datagram's text.
  size_t end = buffer.find_first_of(std::string_view("\r\n\0", 3));
  if (end != std::string::npos) buffer.resize(end);
  if (flags_ & kVerbose) {
    // This is the size received, which can exceed the text logged next, since that was cut at its
    // first line end.
    logMessage(kDbg, "Read %d bytes on UDP socket", static_cast<int>(n));
    logMessage(kDbg, "Read: %s", buffer.c_str());
  }
  // Malformed ones, which a process of the user's own can send at will,
  // are rated as other lines a peer causes, their text cut.
  const char* why = "";
  std::optional<VezDatagram> d = parseDatagram(buffer, &why);
  if (!d) {
    logRated(malformedDatagrams_, kWarn, "Invalid iaddr/port specification received <%s>: %s",
             peerValue(buffer).c_str(), why);
    return 0;
  }
  char source[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &from.sin_addr, source, sizeof source);
  std::string sourceText = std::string(source) + ":" + std::to_string(ntohs(from.sin_port));
  // Answers go to where the datagram came from, once: a datagram cannot
  // turn this daemon into a sender towards a third party.
  auto answer = [&](std::string text, const char* what, int level) {
    // The announcement is empty until buildAnnouncement has run, and then there is nothing to
    // reply with.
    if (announcement_.empty()) {
      logMessage(level, "Broadcast response not defined");
      return;
    }
    ssize_t sent = 0;
    if (!sendDatagram(udp_, text, from, &sent)) {
      logMessage(level, "Broadcast reply send failed to %s, s=%d, n=%d, %lu", sourceText.c_str(), udp_,
                 static_cast<int>(sent), static_cast<unsigned long>(errno));
      return;
    }
    logMessage(kDbg, "Replied %u bytes to %s broadcast from %s.", static_cast<unsigned>(sent), what,
               sourceText.c_str());
    logMessage(kDbg, "Sent: %s", text.c_str());
  };

  // "VEZ" announces and wants a reply, "VEz" is that reply. Both record the server, but only the
  // first is answered, or two daemons would reply to each other forever: A sends "VEZ", B records
  // A and sends "VEz", A records B and stops.
  if (d->peerId == "VEZ" || d->peerId == "VEz") {
    bool added = false;
    // The address recorded is the one named in the text, not the one the datagram came from. The
    // result is false for this daemon's own address or a full list, and then the cache is not
    // written.
    if (known_.addOrRefresh(d->address, d->port, d->comment, &added)) {
      std::string who = dottedAddress(d->address, d->port);
      if (added)
        logMessage(kInfo, "Added server %s, \"%s\"", who.c_str(), d->comment ? d->comment->c_str() : "?");
      else
        logMessage(kInfo, "Updated server timestamp for %s", who.c_str());
      const std::optional<std::string>* cache = daemon_ ? &daemon_->cacheFile() : nullptr;
      if (cache && *cache) {
        // A mere refresh is saved as well, since the file holds each server's timestamp.
        if (known_.save(**cache))
          logMessage(kInfo, "Wrote known server list to \"%s\"", (*cache)->c_str());
        else
          logMessage(kWarn, "Known server list writed failed to \"%s\"", (*cache)->c_str());
      }
    }
    if (d->peerId == "VEZ") {
      std::string reply = announcement_;
      if (reply.size() > 2) reply[2] = 'z';
      answer(reply, "VEZ", kWarn);
    }
  } else if (d->peerId == "UZR") {
    std::string who = dottedAddress(d->address, d->port);
    logMessage(kInfo, "Asked to remove known server %s", who.c_str());
    if (known_.remove(d->address, d->port)) logMessage(kInfo, "Removed server %s", who.c_str());
  } else if (d->peerId == "UZC") {
    // Sent with its capital "VEZ", so a receiver running this same code records this daemon and
    // replies with "VEz".
    answer(announcement_, "UZC", kErr);
  } else {
    logRated(unknownDatagrams_, kWarn, "Invalid peer-ID <%s> received in UDP message", peerValue(d->peerId).c_str());
    return 0;
  }
  return 1;
}

}  // namespace kivo::daemon
