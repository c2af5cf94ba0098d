// The daemon's network side: the listening TCP and UDP sockets on
// `WellKnownPort`, the main wait loop over connections, datagrams and the
// daemon's events, one thread per VEZ session (at most 32), command
// dispatch, address masks, and the barrier between sessions and registry
// refreshes.
//
// Slots: when all 32 are taken, a new client ends another session, as its
// idle time-out would: first one stalled in the middle of a command (its
// client has kept it waiting for the rest of the command's data, or has not
// taken all of its reply, for the stall time, 5 s), then one idle since its
// greeting that never sent a command, then the one idle longest. Sessions
// that work (the page servers' kept ones) go last. Only when every session
// is busy and none is stalled is the new client closed without a greeting.
//
// The refresh barrier: a refresh waits only for sessions that are in the
// middle of a command (but not for one waiting for its client's data). A
// session that sits idle between commands does not hold a refresh off; a
// command line that arrives while a refresh is pending waits until the
// refresh is done before it is dispatched.
#pragma once
#include "base/util/lograte.h"
#include "base/vez/vezprotocol.h"
#include "daemon/core/sigevent.h"
#include "daemon/net/idlist.h"
#include "daemon/net/knownservers.h"
#include "daemon/registry/ldapserv.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::daemon {

class Daemon;
class NetworkServer;
class ZipList;

struct IpMaskEntry {
  bool allow;
  uint32_t mask;     // network byte order
  std::string text;  // as configured
};

// "127.0.0.*" and "127.0.0" both give 127.0.0.255 (network byte order): up
// to four parts, '*' or a missing part 255, any other part its decimal value.
uint32_t parseIpMask(std::string_view text);

// One session slot.
class ServerSession {
 public:
  enum Flags : unsigned { kEndedWhileUpdatePending = 1, kQuit = 2 };
  enum State : int { kRunning = 0, kEnded3 = 3, kEnded4 = 4, kWaitingParent = 16, kPeerClosed = 32 };
  enum Handle : int { kFree = 0, kLive = 1, kEnded = -1 };

  NetworkServer& server() const { return *server_; }
  int socket() const { return socket_; }
  const std::string& peer() const { return peer_; }
  LDAPserv* ldap() const { return ldap_.get(); }
  IdList* profile() const { return profile_.get(); }
  std::unique_ptr<IdList>& profileSlot() { return profile_; }
  bool superuser = false;
  unsigned flags = 0;
  std::atomic<int> state{kRunning};

  // The bytes that came after the current command line (UPDFILE's data
  // begins with them) are read through this reader.
  vez::LineReader& reader() { return reader_; }

  // Queues bytes for the client; they leave with the next flush, or at once
  // with what is queued when they are many. False when a write failed.
  bool send(std::string_view bytes);
  // As send, for bytes that stay where they are while `owner` lives (a
  // kept member): queued by reference, written with what is queued around
  // them, never copied.
  bool sendKept(std::string_view bytes, std::shared_ptr<const void> owner);
  // Writes what is queued. A reply leaves in one write at the end of its
  // command, or together with the replies of commands that came with it.
  bool flush();
  // One reply line "ccc" + separator + text + "\n"; a text holding a line
  // end or too long for one line is cut so it stays one line.
  bool reply(int code, char separator, std::string_view text);
  // Bytes handed to send() on this session so far.
  uint64_t bytesSent() const { return bytesSent_; }
  // Around a wait for the client's data in the middle of a command: once
  // it has lasted the stall time, a new client may end the session. Each
  // returns false once it was ended so (the command fails then). Meanwhile
  // the command does not hold a registry refresh off; it goes on after one.
  bool beginClientWait();
  bool endClientWait();
  // Takes over a connected socket (and the peer's address text).
  void attach(int fd, const std::string& peer);

 private:
  friend class NetworkServer;
  void clear();

  NetworkServer* server_ = nullptr;
  std::unique_ptr<LDAPserv> ldap_;
  std::unique_ptr<IdList> profile_;
  std::atomic<int> handle_{kFree};
  pthread_t thread_{};
  // A session thread outlives its session: it waits for the slot's next
  // connection, which spares a thread start and end per session.
  bool hasThread_ = false;  // the main thread's view
  std::mutex parkLock_;
  std::condition_variable parkCond_;
  bool handOver_ = false;  // a new connection is attached for the thread
  bool retire_ = false;    // the thread ends instead of waiting
  int socket_ = -1;
  std::string peer_;
  // A session waits for its next command in recv itself, with the idle
  // limit as the socket's receive timeout: no poll before each command.
  vez::LineReader reader_ = timedReader();
  static vez::LineReader timedReader() {
    vez::LineReader r;
    r.useReceiveTimeout();
    return r;
  }
  bool timedOut_ = false;
  // A session waiting for its next command line is idle; the main loop may
  // end it for a new client only then (kIdle -> kEvicted), and the session
  // thread takes a line only when it was not ended (-> kBusy).
  enum Activity : int { kIdle = 0, kBusy = 1, kEvicted = 2 };
  std::atomic<int> activity_{kIdle};
  std::atomic<int64_t> idleSince_{0};  // steady clock, ns
  // The session has taken a command line since its greeting.
  std::atomic<bool> commanded_{false};
  // While a command waits for the client's data: since when (steady clock,
  // ns); 0 while it waits for none, kEndedWait once a new client took the
  // slot.
  static constexpr int64_t kEndedWait = -1;
  std::atomic<int64_t> clientWaitSince_{0};
  // The main thread's view of a busy session's reply: since when the
  // socket has held bytes its client has not taken (0: it holds none).
  int64_t outQueuedSince_ = 0;
  // false when the session was ended for a new client.
  bool claimCommand();
  void goIdle();
  std::atomic<bool> ending_{false};  // the thread is about to end
  uint64_t bytesSent_ = 0;
  std::string out_;  // queued by send()
  // Queued by sendKept: each goes out before out_'s bytes from `at` on.
  struct KeptPart {
    size_t at;
    std::string_view bytes;
    std::shared_ptr<const void> owner;
  };
  std::vector<KeptPart> kept_;
  size_t keptBytes_ = 0;
  bool flushParts();
};

// What a command handler gets: the session, the command word (upper case),
// the words after it (quotes removed) and the text after the word as sent.
struct Command {
  ServerSession& session;
  std::string name;
  std::vector<std::string> args;
  std::string_view rest;

  NetworkServer& server() const { return session.server(); }
  // The argument at `i`, or null when the line has fewer words.
  const char* arg(size_t i) const { return i < args.size() ? args[i].c_str() : nullptr; }
};

// A handler returns 1 to go on with the session, 0 when writing to the
// client failed (the session ends).
using CommandHandler = int (*)(Command& command);

struct CommandEntry {
  const char* name;
  CommandHandler handler;
};

// Runs a handler. One that ends without sending a single byte (a failure
// the handler did not answer) still gets a 500 line, so that no client
// waits out its time-out.
int runCommand(CommandHandler handler, Command& command);

// The dispatch table (daemon/commands/commands.cpp).
const std::vector<CommandEntry>& commandTable();
CommandHandler findCommand(std::string_view upperName);

class NetworkServer {
 public:
  enum Flags : unsigned {
    kNoUdp = 1, kReconfigure = 2, kTerminate = 4, kDebug = 8, kVerbose = 0x10, kUpdatePending = 0x20,
  };
  enum Result { kRunFailed = 0, kRunTerminate = 1, kRunReconfigure = 3, kRunUpdate = 4 };
  static constexpr int kSlots = 32;
  static constexpr int kIdleTimeoutS = 300;
  static constexpr int kParentWaitMs = 120000;

  NetworkServer(Daemon* daemon, int port, unsigned flags);
  // Ends every session (their sockets are shut for reading, so an idle one
  // ends at once and a busy one after its command) and closes the sockets.
  ~NetworkServer();
  NetworkServer(const NetworkServer&) = delete;
  NetworkServer& operator=(const NetworkServer&) = delete;

  int openSockets();
  void closeSockets();
  // Serves until an event asks for the end (1), a reconfiguration (3) or a
  // registry refresh (4); 0 on an internal failure.
  int run();
  // Serves one connection; 1 when it ended by QUIT.
  int serveSession(ServerSession& slot);
  // Runs one command line; 1 to go on, 0 when writing to the client failed.
  int dispatchCommand(ServerSession& slot, std::string_view line);
  // Asks the main loop for a registry refresh and waits for it; 1 refreshed.
  int waitParentUpdate(ServerSession& slot);
  // Address in network byte order; 1 allowed, 0 denied.
  int checkAddress(uint32_t address) const;

  bool addAllow(const std::string& text);
  bool addDeny(const std::string& text);
  void appendComment(const std::string& text);
  void setIdentity(const std::string& name, const std::string& product, const std::string& release);
  vez::ServerIdentity identity() const { return {name_, product_, release_, comment_}; }

  // Datagrams and the known servers (daemon/net/datagrams.cpp).
  bool buildAnnouncement();
  // Sends the register or unregister datagram; 1 sent, 0 not.
  int notifyCentralServer(const std::string& address, bool unregister);
  int handleDatagram();

  void setSigEvent(std::unique_ptr<SigEvent> events) { events_ = std::move(events); }
  SigEvent* sigEvent() { return events_.get(); }
  KnownServers& knownServers() { return known_; }
  Daemon* daemon() const { return daemon_; }
  ZipList* zipList() const;

  void setVerbose(bool on) { setFlag(kVerbose, on); }
  void setDebug(bool on) { setFlag(kDebug, on); }
  unsigned flags() const { return flags_; }
  // After a refresh: lets the commands that waited for it go on.
  void clearUpdatePending();
  // Tests shorten the 300 s idle end.
  void setIdleTimeoutMs(int64_t ms) { idleTimeoutMs_ = ms > 0 ? ms : int64_t{kIdleTimeoutS} * 1000; }
  // How long a command may wait on its client before a new client may
  // take its slot; tests shorten it.
  static constexpr int kStallS = 5;
  void setStallMs(int64_t ms) { stallMs_ = ms > 0 ? ms : int64_t{kStallS} * 1000; }

  int port() const { return port_; }
  uint32_t ownAddress() const { return ownAddress_; }
  const std::vector<IpMaskEntry>& masks() const { return masks_; }
  const std::string& comment() const { return comment_; }
  const std::string& announcement() const { return announcement_; }
  unsigned long sessionsAccepted() const { return accepted_; }
  unsigned long sessionsActive() const { return active_; }

  std::string centralServer, ldapServer, ldapBaseUser, ldapBaseRes;
  long ldapPort = 0;
  long parentWaitTime = 30;

 private:
  int serveUntilDone();
  static void* sessionThread(void* slot);
  void runSession(ServerSession& slot);
  // Hands the attached slot to its waiting thread, or starts one; 0 failed.
  int startSession(ServerSession& slot);
  void sweep();
  void freeSlot(ServerSession& slot);
  // Frees the slots whose sessions are ending (once their threads wait).
  void reclaimEnding();
  // -1 to go on serving, else the result run() returns.
  int acceptClient();
  // A free slot, after reclaiming ending sessions or, when all are taken,
  // ending a stalled or idle session (see Slots above); null when every
  // session is busy and none is stalled.
  ServerSession* freeSlotForClient();
  // The session a new client ends first, or null.
  ServerSession* sessionToEnd(int64_t now);
  // Ends the session for a new client; false when it got busy (or on with
  // its command) meanwhile, or did not end in time.
  bool endForNewClient(ServerSession& slot, int64_t now);
  // Notes since when each busy session's socket has held reply bytes that
  // its client has not taken.
  void watchReplies(int64_t now);
  void endSessions();
  void setFlag(unsigned f, bool on) { flags_ = on ? (flags_ | f) : (flags_ & ~f); }
  void markUpdatePending();
  // Blocks a command while a refresh is pending; false when the server ends.
  bool beginCommand();
  void endCommand();
  // A command that waited on its client takes its part in the barrier
  // again (after a pending refresh); false when the server ends.
  bool resumeCommand();
  friend class ServerSession;
  enum class LineResult { Line, TooLong, Ended };
  LineResult readLine(ServerSession& slot);

  Daemon* daemon_;
  // Written by the main thread, read by sessions.
  std::atomic<unsigned> flags_;
  unsigned flags2_ = 0;
  int port_;
  int tcp_ = -1;
  int udp_ = -1;
  int64_t idleTimeoutMs_ = int64_t{kIdleTimeoutS} * 1000;
  int64_t stallMs_ = int64_t{kStallS} * 1000;
  uint32_t ownAddress_;
  std::unique_ptr<SigEvent> events_;
  KnownServers known_;
  std::vector<IpMaskEntry> masks_;
  std::string name_, product_, release_, comment_, announcement_;
  ServerSession slots_[kSlots];
  std::atomic<unsigned long> accepted_{0};
  std::atomic<unsigned long> active_{0};

  // Lines any peer can cause at will: each kind is written once an
  // interval and then counted (the main loop tells the counts).
  LogRate refusedPeers_{"connections of other users refused"};
  LogRate refusedSenders_{"datagrams of other users refused"};
  LogRate untold_{"connections and datagrams refused, their owner not told"};
  LogRate malformedDatagrams_{"malformed datagrams"};
  LogRate unknownDatagrams_{"datagrams of unknown kinds"};
  LogRate sessionsStarted_{"tcp sessions started"};
  LogRate sessionsEnded_{"tcp sessions ended"};
  LogRate httpRefused_{"HTTP requests refused"};
  LogRate longLines_{"over-long command lines refused"};
  LogRate unknownCommands_{"unknown commands"};
  LogRate timeouts_{"client timeouts"};
  LogRate deniedAddresses_{"clients denied based on address"};
  LogRate noRoom_{"clients refused for want of a session"};
  LogRate sessionsTaken_{"sessions ended for a new client"};
  void logCounts(bool atEnd);

  // The refresh barrier.
  std::mutex barrier_;
  std::condition_variable barrierCond_;
  bool refreshPending_ = false;
  bool stopping_ = false;
  int busy_ = 0;      // sessions inside a command
  int waiting_ = 0;   // of those, waiting in waitParentUpdate
  uint64_t refreshes_ = 0;
};

std::unique_ptr<NetworkServer> NewNetworkServer(Daemon* daemon, int port, unsigned flags);

// Parsed VEZ datagram.
struct VezDatagram {
  std::string peerId;    // "VEZ", "VEz", "UZR", "UZC"
  uint32_t address = 0;  // network byte order
  int port = 0;
  std::string program, product, release;
  std::optional<std::string> comment;
};
// nullopt when the text is no datagram, with the reason in *why.
std::optional<VezDatagram> parseDatagram(std::string_view text, const char** why = nullptr);

}  // namespace kivo::daemon
