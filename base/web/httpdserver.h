// The request socket server of the page servers: one listening socket on
// 127.0.0.1, many connections waiting for their request blocks, served one
// at a time in the order their blocks became whole. Also the pieces of the
// exchange with the front server that every request runner shares: the
// reply file and the answer.
#pragma once
#include "base/web/pageserver.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <netinet/in.h>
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
  std::chrono::steady_clock::time_point deadline;  // the block must be whole by then
};

// The request runner of a program: answers the connection's request block.
// 1 when it answered "ok": the reply file then stays the peer's until the
// peer closes the connection (or the hold time passes).
using RequestRunner = std::function<int(HttpdConnection&)>;

// How long a page server waits for a whole request block, counted from the
// connection's acceptance.
inline constexpr std::chrono::milliseconds kRequestReadTimeout{2000};
// How long the reply file of an answered request stays its peer's: the next
// request is taken once the peer has closed, or after this time. A loaded
// machine can keep the peer from its read for seconds, and a reply taken
// over by the next request would reach the wrong asker.
inline constexpr std::chrono::milliseconds kReplyHoldTimeout{10000};

class HttpdServer {
 public:
  // Connections waiting for their blocks; when all are taken, the one
  // waiting longest makes room for a new one.
  static constexpr size_t kMaxSockets = 256;
  static constexpr int kBacklog = 200;

  HttpdServer(RequestRunner runner, const PageServerIdentity& identity);
  ~HttpdServer();  // closeAll and stop
  HttpdServer(const HttpdServer&) = delete;
  HttpdServer& operator=(const HttpdServer&) = delete;

  void closeAll();
  int start();
  void stop();
  // Handles one readiness report (the sockets the wait found readable):
  // takes new connections, reads what came, serves every whole request and
  // drops the connections whose time ran out. 0 when the listener failed.
  int serveReady(const std::vector<int>& ready);
  // 2 when a connection was taken, 1 when none was waiting or the failure
  // passes, 0 when the listening socket failed.
  int accept();
  void closeConnection(HttpdConnection* connection);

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

  std::chrono::milliseconds requestTimeout = kRequestReadTimeout;
  std::chrono::milliseconds replyHoldTimeout = kReplyHoldTimeout;

 private:
  void logBindFailure();
  // Reads what is waiting on the connection; false when it failed or ended
  // without a byte (it is then to be closed).
  bool receive(HttpdConnection& connection);
  void serve(HttpdConnection* connection);
  void makeRoom();

  RequestRunner runner_;
  PageServerIdentity identity_;
  HttpdConnection* first_ = nullptr;
  HttpdConnection* last_ = nullptr;
  size_t count_ = 0;
  uint16_t port_;
  int listening_ = -1;
  std::string logFolder_;
};

// A server with the default port of its identity and no socket; null when
// memory is short.
std::unique_ptr<HttpdServer> newHttpdServer(RequestRunner runner, const PageServerIdentity& identity);

// Waits for connections and request blocks and serves them; returns 0 when
// accepting or waiting fails, 1 when endLoopFd became readable.
int runServerLoop(HttpdServer& server, int endLoopFd = -1);

// A complete HTML error page on standard output, for places where no
// CgiHandler page can be written.
void printFallbackErrorPage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The reply file of one request, written through standard output. It is
// written as a new file beside the reply file's name and put in place by
// commit, so a reader never sees one cut or changing under it.
class ResponseFile {
 public:
  ResponseFile() = default;
  ~ResponseFile() { close(); }
  ResponseFile(const ResponseFile&) = delete;
  ResponseFile& operator=(const ResponseFile&) = delete;
  // Makes a new file and directs standard output into it; false (and no
  // reply file at the path) on failure.
  bool open(const std::string& path);
  // Gives standard output back and renames the file over the path; false
  // (and no reply file at the path) when the reply could not be written
  // whole.
  bool commit();
  // Gives standard output back; a file not committed is removed.
  void close();
 private:
  bool restoreStdout();  // false when the output could not be written whole
  int savedStdout_ = -1;
  std::string path_, newPath_;
};

// Sends the answer "ok"; false when the peer is gone.
bool sendOkAnswer(int socket);

// The request runners' frame: opens the reply file (standard output into
// it), has `answer` write the reply to the request block, puts the reply in
// place and sends "ok". Without a reply file the front server answers that
// none was left. 1 when "ok" went out.
int answerRequest(HttpdConnection& connection, const std::string& replyPath,
                  const std::function<void(std::string_view block)>& answer);

}  // namespace kivo
