// The request socket server of the page servers: one listening socket on
// 127.0.0.1 and many connections. Each connection carries request blocks one
// after another; a whole block is answered with its reply frame on the same
// connection, so a reply reaches only the connection that asked for it.
// Replies leave as the peer reads them: a peer that does not read holds up
// only itself, and the unsent replies of all such peers together stay under
// a cap (a new big reply past it is refused with 503).
#pragma once
#include "base/util/lograte.h"
#include "base/web/memberfill.h"
#include "base/web/pageserver.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kivo {

class HttpdServer;

struct HttpdConnection {
  HttpdConnection* next = nullptr;
  HttpdServer* server = nullptr;
  int socket = -1;
  sockaddr_in peer{};
  socklen_t peerLength = sizeof(sockaddr_in);
  // The request block as far as it came; complete once it holds 3072 bytes
  // or the peer ended its sending.
  std::string request;
  bool complete = false;
  bool begun = false;     // the block so far begins as a request block does
  bool ended = false;     // the peer sends nothing more
  // The block must be whole by then; while the connection waits idle after
  // a reply, until its next block begins, there is none.
  std::chrono::steady_clock::time_point deadline;
  bool hasDeadline = true;
  // The reply frame on its way out and how much of it has gone.
  std::string output;
  size_t sent = 0;
  std::chrono::steady_clock::time_point lastActive;
  uint32_t watching = 0;  // what the wait reports of the socket (EPOLLIN at first)
  // The bytes of the reply that follow `output` from a file (a member too
  // big to hold in memory): sent from there as the peer takes them, while
  // `output` stays until they have gone.
  int file = -1;
  off_t fileOffset = 0;
  uint64_t fileLeft = 0;
  // A member on its way from the daemon (its file or pipe is `file` once
  // it may go): nothing of the reply leaves before, so that a failure
  // still answers with a page that says why.
  std::shared_ptr<MemberFill> fill;
  bool fillSending = false;
  bool waitingFill = false;  // the socket waits for the fill, not the peer
  uint32_t fillWatching = 0;
  bool fillWatched = false;
};

// A file whose first `length` bytes follow the text of a reply, or a
// member on its way from the daemon (fill) whose bytes do.
struct ReplyFile {
  int fd = -1;
  uint64_t length = 0;
  std::shared_ptr<MemberFill> fill;
};

// The request runner of a program: answers one request block by writing its
// reply to the stream given, which serves that request alone.
using RequestRunner = std::function<void(std::string_view block, std::FILE* reply)>;

// How long a page server waits for a whole request block, counted from the
// connection's acceptance or from the first byte of a later block.
inline constexpr std::chrono::milliseconds kRequestReadTimeout{2000};
// How long a reply may wait for its peer to read on before the connection
// is dropped.
inline constexpr std::chrono::milliseconds kReplySendTimeout{60000};
// Unsent reply bytes that a server (all workers together) keeps for peers
// that read slowly or not at all; a new reply bigger than kBigReply that
// would pass it is answered "503" instead, and small replies always pass.
inline constexpr size_t kPendingReplyCap = size_t{64} << 20;
inline constexpr size_t kBigReply = size_t{256} << 10;

// The unsent reply bytes of each worker, in memory shared by the workers
// (made before the fork): each writes its own slot and reads them all.
struct PendingShare {
  std::atomic<uint64_t>* slots = nullptr;
  size_t count = 0;
  size_t mine = 0;
  // The disk their member files hold (base/web/memberfill.h).
  std::atomic<uint64_t>* diskTotal = nullptr;
  std::atomic<uint64_t>* diskSlots = nullptr;
};

class HttpdServer {
 public:
  // Connections at once; when all are taken, the one idle longest makes
  // room for a new one.
  static constexpr size_t kMaxSockets = 256;
  static constexpr int kBacklog = 200;

  HttpdServer(RequestRunner runner, const PageServerIdentity& identity);
  ~HttpdServer();  // closeAll and stop
  HttpdServer(const HttpdServer&) = delete;
  HttpdServer& operator=(const HttpdServer&) = delete;

  void closeAll();
  // Whether the accepted connection comes from a process of the user's own
  // (or root's); a stranger's is closed, and logged once an interval.
  bool admitPeer(int socket, const sockaddr_in& peer);
  // The count lines of the peer-caused log lines that are due (a pass of a
  // loop), or with `atEnd` all that were counted; and when the next is due.
  void logCounts(bool atEnd);
  std::chrono::steady_clock::time_point countsDueAt();
  int start();
  void stop();
  // 2 when a connection was taken, 3 when one was refused (another user's),
  // 1 when none was waiting or the failure passes, 0 when the listening
  // socket failed.
  int accept();
  // A connection accepted elsewhere (the watching process hands them to
  // its workers) joins this server's; false when there is no memory for it.
  bool adopt(int socket, const sockaddr_in& peer);
  void closeConnection(HttpdConnection* connection);

  // One pass of the serving loop: waits at most until the nearest deadline
  // for what is ready, takes new connections, reads what came, serves every
  // whole request at once, sends what waits to go and drops the connections
  // whose time ran out. 0 when the listener or the wait failed, 1 to go on,
  // 2 when endLoopFd became readable.
  int servePass(int endLoopFd);

  // The runner, once what it needs is made (after readConfig, say).
  void setRunner(RequestRunner runner) { runner_ = std::move(runner); }
  uint16_t port() const { return port_; }
  void setPort(uint16_t port) { port_ = port; }
  // Folder of the bind-failure log (the LogFile setting); empty means the temp folder.
  const std::string& logFolder() const { return logFolder_; }
  void setLogFolder(const std::string& folder) { logFolder_ = folder; }
  const PageServerIdentity& identity() const { return identity_; }
  int listeningSocket() const { return listening_; }
  HttpdConnection* firstConnection() const { return first_; }
  size_t connectionCount() const { return count_; }
  // The nearest connection deadline, if any.
  bool nearestDeadline(std::chrono::steady_clock::time_point* when) const;
  // A worker takes its connections from the watching process on this
  // socket (one descriptor a message) instead of a listener, and tells it
  // of each connection it closed with one byte.
  void setHandoff(int socket) { handoff_ = socket; }
  // The workers' shared count of unsent reply bytes.
  void setPendingShare(const PendingShare& share) { share_ = share; }
  // Unsent reply bytes of this server (all workers with a share).
  uint64_t pendingTotal() const;

  std::chrono::milliseconds requestTimeout = kRequestReadTimeout;
  std::chrono::milliseconds sendTimeout = kReplySendTimeout;
  size_t pendingCap = kPendingReplyCap;

 private:
  void logBindFailure();
  // Reads what is waiting on the connection; false when it failed, ended
  // without a byte of a block, or sent what no request block begins with
  // (it is then to be closed).
  bool receive(HttpdConnection& connection);
  // False, with a log line, when what came of the block cannot begin one.
  bool blockBegins(HttpdConnection& connection);
  // Runs the request and starts its reply; false when the connection is to
  // be closed.
  bool serve(HttpdConnection& connection);
  // Sends what the peer takes now; false when the connection is to be closed.
  bool flush(HttpdConnection& connection);
  // The reply's fill moved on (or may have): its bytes begin to go, or a
  // page says why it failed; false when the connection is to be closed.
  bool advanceFill(HttpdConnection& connection);
  // What the wait reports of the fill's descriptor; kUnwatched takes it out.
  void watchFill(HttpdConnection& connection, uint32_t events);
  static constexpr uint32_t kUnwatched = ~0u;
  void closeFile(HttpdConnection& connection);
  void makeRoom();
  // The wait's interest in the connection: readable, or writable while a
  // reply is on its way.
  void watch(HttpdConnection& connection);
  bool openWait(int endLoopFd);
  void takeHandoffs();
  void handle(HttpdConnection& connection);
  void freeClosed();
  void publishPending();

  // A line any peer can cause at will goes to standard error once an
  // interval, then it is counted.
  void logRated(LogRate& rate, const char* format, ...) __attribute__((format(printf, 3, 4)));
  LogRate refusedPeers_{"connections of other users refused"};
  LogRate untoldPeers_{"connections refused, their owner not told"};
  LogRate notBlocks_{"connections without a request block closed"};

  RequestRunner runner_;
  // A reply's buffer, kept for the next reply once its connection sent it.
  std::string spare_;
  PageServerIdentity identity_;
  HttpdConnection* first_ = nullptr;
  HttpdConnection* last_ = nullptr;
  size_t count_ = 0;
  uint16_t port_;
  int listening_ = -1;
  std::string logFolder_;
  int handoff_ = -1;
  int wait_ = -1;  // the epoll set
  int waitEnd_ = -1;  // the end descriptor it watches
  // Closed connections are freed after the pass, when no readiness report
  // of the pass can name them any more.
  std::vector<HttpdConnection*> closed_;
  uint64_t pending_ = 0;  // unsent reply bytes of this process
  PendingShare share_;
};

// A server with the default port of its identity and no socket; null when
// memory is short.
std::unique_ptr<HttpdServer> newHttpdServer(RequestRunner runner, const PageServerIdentity& identity);

// Waits for connections and request blocks and serves them; returns 0 when
// accepting or waiting fails, 1 when endLoopFd became readable.
int runServerLoop(HttpdServer& server, int endLoopFd = -1);

// A page server's life once it is set up: listens, removes what an earlier
// run left in the temp folder (the files matching the patterns in their
// folders), writes the pid file, serves until SIGTERM or SIGINT and removes
// the pid file. The exit code: 0 after a signal, 1 when it could not start or
// the loop failed.
//
// With more than one worker, the process that wrote the pid file serves
// nothing: it forks the workers, accepts the connections and hands each to
// the worker that holds the fewest, starts a worker again when one died, and
// on SIGTERM or SIGINT ends them and waits for them before it removes the pid
// file. A worker ends with it.
struct LeftoverFiles {
  std::string folder;
  std::vector<std::string> patterns;  // fnmatch patterns of names
};
int runPageServer(HttpdServer& server, const char* pidName, const std::vector<LeftoverFiles>& leftovers = {},
                  size_t workers = 1);

// The temp folder's kivo.conf, where every page server reads its settings;
// empty when it cannot be read (the defaults hold then).
std::string kivoConfPath();

// Removes the files of the folder whose names match one of the patterns;
// with unheldOnly, only those no process holds an flock on (a live
// worker's files, while a dead one's are removed).
void removeLeftovers(const LeftoverFiles& leftovers, bool unheldOnly = false);

// A complete HTML error page, for places where no CgiHandler page can be
// written: into a request's reply stream, or at start on standard output.
void printFallbackErrorPage(std::FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void printFallbackErrorPage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The reply stream of one request: what is written to it is appended to the
// target in memory. Nothing else writes there, and the process's standard
// output stays as it is.
class ReplyStream {
 public:
  explicit ReplyStream(std::string& target);
  ~ReplyStream();
  ReplyStream(const ReplyStream&) = delete;
  ReplyStream& operator=(const ReplyStream&) = delete;
  bool open() const { return stream_ != nullptr; }
  std::FILE* stream() const { return stream_; }
  // Closes the stream; false when the text could not be kept whole.
  bool finish();
  // The open file's first `length` bytes follow what is written to the
  // reply stream `stream` (a member too big to hold in memory): the reply
  // takes the descriptor. False, the descriptor still the caller's, when
  // `stream` is no open reply stream or already has a file.
  static bool followWithFile(std::FILE* stream, int fd, uint64_t length);
  // The same for a member on its way from the daemon.
  static bool followWithFill(std::FILE* stream, const std::shared_ptr<MemberFill>& fill);
  // True for an open reply stream that no file follows yet.
  static bool isReplyStream(std::FILE* stream);
  // The file that follows, now the caller's (fd -1: none).
  ReplyFile takeFile();

 private:
  std::FILE* stream_ = nullptr;
  ReplyFile file_;
};

// The reply frame of one request block into `frame` (its buffer is reused):
// the runner's output, or when it could not be kept, an empty reply.
// A file the runner had follow its text (ReplyStream::followWithFile) goes
// to `file`, and the frame's length counts it; without `file`, or when the
// text could not be kept, such a file is closed and the reply is the text.
void answerBlock(const RequestRunner& runner, std::string_view block, std::string& frame, ReplyFile* file = nullptr);

// The frame of the reply that refuses a big page while the unsent replies
// fill their cap: "503", to be asked again later.
void busyReplyFrame(std::string& frame);
// The frame of an error page that says what failed (HTML).
void errorReplyFrame(std::string& frame, const std::string& message);

}  // namespace kivo
