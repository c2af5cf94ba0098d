// The request socket server of the page servers: one listening socket on
// 127.0.0.1 and many connections. Each connection carries request blocks one
// after another; a whole block is answered with its reply frame on the same
// connection, so a reply reaches only the connection that asked for it.
// Replies leave as the peer reads them: a peer that does not read holds up
// only itself.
#pragma once
#include "base/web/pageserver.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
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
  bool ended = false;     // the peer sends nothing more
  // The block must be whole by then; while the connection waits idle after
  // a reply, until its next block begins, there is none.
  std::chrono::steady_clock::time_point deadline;
  bool hasDeadline = true;
  // The reply frame on its way out and how much of it has gone.
  std::string output;
  size_t sent = 0;
  std::chrono::steady_clock::time_point replyStarted;
  std::chrono::steady_clock::time_point lastActive;
};

// The request runner of a program: answers one request block; what it writes
// to standard output meanwhile is the reply.
using RequestRunner = std::function<void(std::string_view block)>;

// How long a page server waits for a whole request block, counted from the
// connection's acceptance or from the first byte of a later block.
inline constexpr std::chrono::milliseconds kRequestReadTimeout{2000};
// How long a reply may wait for its peer to read on before the connection
// is dropped.
inline constexpr std::chrono::milliseconds kReplySendTimeout{60000};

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
  int start();
  void stop();
  // Handles one readiness report (the sockets the wait found readable or
  // writable): takes new connections, reads what came, serves every whole
  // request, sends what waits to go and drops the connections whose time
  // ran out. 0 when the listener failed.
  int serveReady(const std::vector<int>& ready);
  // 2 when a connection was taken, 1 when none was waiting or the failure
  // passes, 0 when the listening socket failed.
  int accept();
  void closeConnection(HttpdConnection* connection);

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
  // Several workers accept on this listener: each takes one connection at a
  // time, and none while a reply it just began is on its way, so that a new
  // connection goes to a worker that is free rather than joining a busy one's.
  void setSharedListener(bool shared) { sharedListener_ = shared; }
  // Whether the listener is to be watched now; when not, *retry is when to
  // ask again.
  bool takesConnections(std::chrono::steady_clock::time_point now,
                        std::chrono::steady_clock::time_point* retry) const;

  std::chrono::milliseconds requestTimeout = kRequestReadTimeout;
  std::chrono::milliseconds sendTimeout = kReplySendTimeout;

 private:
  void logBindFailure();
  // Reads what is waiting on the connection; false when it failed or ended
  // without a byte of a block (it is then to be closed).
  bool receive(HttpdConnection& connection);
  // Runs the request and starts its reply; false when the connection is to
  // be closed.
  bool serve(HttpdConnection& connection);
  // Sends what the peer takes now; false when the connection is to be closed.
  bool flush(HttpdConnection& connection);
  void makeRoom();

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
  bool sharedListener_ = false;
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
// nothing: it forks the workers, which all accept on its listening socket,
// starts a worker again when one died, and on SIGTERM or SIGINT ends them
// and waits for them before it removes the pid file. A worker ends with it.
struct LeftoverFiles {
  std::string folder;
  std::vector<std::string> patterns;  // fnmatch patterns of names
};
int runPageServer(HttpdServer& server, const char* pidName, const std::vector<LeftoverFiles>& leftovers = {},
                  size_t workers = 1);

// Removes the files of the folder whose names match one of the patterns.
void removeLeftovers(const LeftoverFiles& leftovers);

// A complete HTML error page on standard output, for places where no
// CgiHandler page can be written.
void printFallbackErrorPage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What a request writes to standard output, caught in memory: while it is
// open, standard output is a stream that appends to the target.
class ReplyCapture {
 public:
  explicit ReplyCapture(std::string& target);
  ~ReplyCapture();  // gives standard output back
  ReplyCapture(const ReplyCapture&) = delete;
  ReplyCapture& operator=(const ReplyCapture&) = delete;
  bool open() const { return stream_ != nullptr; }
  // Gives standard output back; false when the text could not be kept whole.
  bool finish();
 private:
  std::FILE* saved_ = nullptr;
  std::FILE* stream_ = nullptr;
};

// The reply frame of one request block into `frame` (its buffer is reused):
// the runner's output, or when it could not be kept, an empty reply.
void answerBlock(const RequestRunner& runner, std::string_view block, std::string& frame);

}  // namespace kivo
