// The page servers' access to library daemons: the settings every
// connection needs and the list of sessions, one per daemon address and port.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/util/record.h"
#include "base/vez/uzreply.h"

namespace kivo {

class UzSession;

class UzClient : public ErrorRecord {
 public:
  // Flag 1 is copied into every new session; flag 2 makes addSession make a
  // new session even when one for the same address and port exists.
  enum : uint16_t { kCopiedFlag = 1, kNoReuse = 2 };

  UzClient(const char* program, const char* product, const char* release, uint16_t flags);
  ~UzClient();  // destroy: drops every session
  UzClient(const UzClient&) = delete;
  UzClient& operator=(const UzClient&) = delete;

  // QUIT on every connected session, then destroys them; clears the error.
  void dropSessions();
  // The servers reachable by SLIST from the listed sessions (type 14).
  UzReplyPtr walkServers();

  // A session (not connected) for a host text ("name", "name:port",
  // "1.2.3.4:port") or, when that gives nothing, the address (host order).
  // Null with the error text set when the address is 0.
  std::unique_ptr<UzSession> newSession(const char* host, uint32_t address, int port);
  // As newSession, but returns the listed session of the same address and
  // port (unless kNoReuse is set); the client keeps the session.
  UzSession* addSession(const char* host, uint32_t address, int port);
  // Unlinks and destroys the session.
  void removeSession(UzSession* session);

  void setPort(int port) { port_ = port ? port : 9239; }
  void setWaitTimeout(int64_t seconds) { waitTimeout_ = seconds ? seconds : 4; }
  void setCommandTimeout(int64_t seconds) { commandTimeout_ = seconds ? seconds : 20; }
  int setTelnetProxy(const char* text);
  void setTelnetProxyCmd(const char* text);

  int sessionCount() const { return static_cast<int>(sessions_.size()); }
  UzSession* firstSession() const { return sessions_.empty() ? nullptr : sessions_.front().get(); }
  UzSession* sessionAfter(const UzSession* s) const;

  UzReplyPtr newReply(int type) { return std::make_unique<UzReply>(type); }
  void freeReply(UzReplyPtr reply) { reply.reset(); }

  // kivo.conf settings that USER reads with UseAUTH.
  std::string libstate;
  std::string superusername;

  uint16_t flags() const { return flags_; }
  void setFlags(uint16_t flags) { flags_ = flags; }
  int port() const { return port_; }
  int64_t waitTimeout() const { return waitTimeout_; }
  int64_t commandTimeout() const { return commandTimeout_; }
  const std::string& program() const { return program_; }
  const std::string& product() const { return product_; }
  const std::string& release() const { return release_; }
  const std::string& telnetProxy() const { return telnetProxy_; }
  const std::string& telnetProxyCmd() const { return telnetProxyCmd_; }

 private:
  uint16_t flags_ = 0;
  int port_ = 9239;
  int64_t waitTimeout_ = 4;
  int64_t commandTimeout_ = 20;
  std::vector<std::unique_ptr<UzSession>> sessions_;
  std::string program_, product_, release_;
  std::string telnetProxy_;
  std::string telnetProxyCmd_;
};

// The oldest daemon release the page servers work with.
inline constexpr const char* kMinimumDaemonRelease = "R10C";
// True when the daemon's release reads as one (R or P, number, letter) and
// is older than kMinimumDaemonRelease; a release of another form passes.
bool daemonTooOld(std::string_view release);

// Null when memory runs out.
std::unique_ptr<UzClient> newUzClient(const char* program, const char* product, const char* release,
                                      uint16_t flags);

}  // namespace kivo
