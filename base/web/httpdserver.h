// The request socket server of the page servers: one listening socket on
// 127.0.0.1, connections handed one at a time to the program's request runner
// and closed in the pass that accepted them. Also the pieces of the exchange
// with the front server that every request runner shares: reading the request
// block and directing standard output into the reply file.
#pragma once
#include "base/web/pageserver.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

class HttpdServer;

struct HttpdConnection {
  HttpdConnection* next = nullptr;
  HttpdServer* server = nullptr;
  int socket = -1;
  sockaddr_in peer{};
  socklen_t peerLength = sizeof(sockaddr_in);
};

// The request runner of a program: reads the request from the connection's
// socket and answers on it. Its result is not looked at.
using RequestRunner = std::function<int(HttpdConnection&)>;

class HttpdServer {
 public:
  static constexpr size_t kMaxSockets = 64;
  static constexpr int kBacklog = 200;

  HttpdServer(RequestRunner runner, const PageServerIdentity& identity);
  ~HttpdServer();  // closeAll and stop
  HttpdServer(const HttpdServer&) = delete;
  HttpdServer& operator=(const HttpdServer&) = delete;

  void closeAll();
  int start();
  void stop();
  // Handles one readiness report: the sockets that the wait found readable.
  int serveReady(const std::vector<int>& ready);
  int accept();
  void closeConnection(HttpdConnection* connection);

  uint16_t port() const { return port_; }
  void setPort(uint16_t port) { port_ = port; }
  // Folder of the bind-failure log (the LogFile setting); empty means the temp folder.
  const std::string& logFolder() const { return logFolder_; }
  void setLogFolder(const std::string& folder) { logFolder_ = folder; }
  const PageServerIdentity& identity() const { return identity_; }
  int listeningSocket() const { return listening_; }
  const std::vector<int>& socketSet() const { return sockets_; }
  HttpdConnection* firstConnection() const { return first_; }

 private:
  void removeFromSet(int socket);
  void logBindFailure();

  RequestRunner runner_;
  PageServerIdentity identity_;
  HttpdConnection* first_ = nullptr;
  HttpdConnection* last_ = nullptr;
  uint16_t port_;
  std::vector<int> sockets_;
  int listening_ = -1;
  std::string logFolder_;
};

// A server with the default port of its identity and no socket; null when
// memory is short.
std::unique_ptr<HttpdServer> newHttpdServer(RequestRunner runner, const PageServerIdentity& identity);

// Waits for connections (30 s at a time) and serves them; returns 0 when
// accepting or waiting fails, 1 once endLoopFd (when given) turns readable,
// which a signal handler uses to ask for an orderly end between requests.
int runServerLoop(HttpdServer& server, int endLoopFd = -1);

// 1 when the peer has closed the connection (or it failed), else 0.
int connectionClosed(int socket);

// A complete HTML error page on standard output, for places where no
// CgiHandler page can be written.
void printFallbackErrorPage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// How long a page server waits for the rest of a request block.
inline constexpr std::chrono::milliseconds kRequestReadTimeout{2000};

// Reads the front server's request block: until 3072 bytes have come or the
// peer ends its sending. nullopt when the time runs out first or the
// connection fails (the request is then dropped).
std::optional<std::string> receiveRequestBlock(int socket,
                                               std::chrono::milliseconds timeout = kRequestReadTimeout);

// Standard output directed into the reply file for one request: made by
// open, given back to the console (and the file closed) by close or at the end.
class ResponseFile {
 public:
  ResponseFile() = default;
  ~ResponseFile() { close(); }
  ResponseFile(const ResponseFile&) = delete;
  ResponseFile& operator=(const ResponseFile&) = delete;
  // Creates or truncates the file and makes it standard output; false on failure.
  bool open(const std::string& path);
  void close();
 private:
  int savedStdout_ = -1;
};

// Sends the answer "ok"; false when the peer is gone.
bool sendOkAnswer(int socket);

}  // namespace kivo
