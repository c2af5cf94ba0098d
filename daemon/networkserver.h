// The daemon's network side. Seam: this frame opens the listening sockets on
// `WellKnownPort`, keeps what applyConfig hands over (masks, comment, central
// server, LDAP texts) and runs the main wait loop over the daemon's events
// with its 1 s time-out and results; sessions, command dispatch, address
// checks and datagrams grow here under the same names.
#pragma once
#include "daemon/sigevent.h"

#include <memory>
#include <string>
#include <vector>

namespace kivo::daemon {

class Daemon;

// The known-servers list and its cache file. Seam: entries, expiry and the
// file format grow here.
class KnownServers {
 public:
  bool load(const std::string& file);
  bool save(const std::string& file);
  // Address text of the first expired entry; empty when none.
  std::string findExpired() { return std::string(); }
  void remove(const std::string&) {}
};

struct IpMaskText {
  bool allow;
  std::string text;
};

class NetworkServer {
 public:
  enum Flags : unsigned {
    kNoUdp = 1, kReconfigure = 2, kTerminate = 4, kDebug = 8, kVerbose = 0x10, kUpdatePending = 0x20,
  };
  enum Result { kRunFailed = 0, kRunTerminate = 1, kRunReconfigure = 3, kRunUpdate = 4 };

  NetworkServer(Daemon* daemon, int port, unsigned flags);
  ~NetworkServer();
  NetworkServer(const NetworkServer&) = delete;
  NetworkServer& operator=(const NetworkServer&) = delete;

  int openSockets();
  void closeSockets();
  // Serves until an event asks for the end (1), a reconfiguration (3) or a
  // registry refresh (4); 0 on an internal failure.
  int run();

  bool addAllow(const std::string& text);
  bool addDeny(const std::string& text);
  void appendComment(const std::string& text);
  void setIdentity(const std::string& name, const std::string& product, const std::string& release);
  bool buildAnnouncement();
  // Sends the register or unregister datagram; 1 sent, 0 not.
  int notifyCentralServer(const std::string& address, bool unregister);

  void setSigEvent(std::unique_ptr<SigEvent> events) { events_ = std::move(events); }
  SigEvent* sigEvent() { return events_.get(); }
  KnownServers& knownServers() { return known_; }

  void setVerbose(bool on) { setFlag(kVerbose, on); }
  void setDebug(bool on) { setFlag(kDebug, on); }
  unsigned flags() const { return flags_; }
  void clearUpdatePending() { flags_ &= ~kUpdatePending; flags2_ &= ~2u; }

  int port() const { return port_; }
  const std::vector<IpMaskText>& masks() const { return masks_; }
  const std::string& comment() const { return comment_; }
  const std::string& announcement() const { return announcement_; }
  std::string centralServer, ldapServer, ldapBaseUser, ldapBaseRes;
  long ldapPort = 0;
  long parentWaitTime = 30;

 private:
  void setFlag(unsigned f, bool on) { flags_ = on ? (flags_ | f) : (flags_ & ~f); }

  Daemon* daemon_;
  unsigned flags_;
  unsigned flags2_ = 0;
  int port_;
  int tcp_ = -1;
  int udp_ = -1;
  std::unique_ptr<SigEvent> events_;
  KnownServers known_;
  std::vector<IpMaskText> masks_;
  std::string name_, product_, release_, comment_, announcement_;
};

std::unique_ptr<NetworkServer> NewNetworkServer(Daemon* daemon, int port, unsigned flags);

}  // namespace kivo::daemon
