// A stand-in page server for the front server's tests: accepts on a loopback
// port, reads 3072-byte request blocks and answers each with the scripted
// reply in its frame on the same connection (or misbehaves as told).
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivo::test {

class FakePageServer {
 public:
  // Hold: the reply set now is kept until release() sends it. BreakOnce:
  // the next block's connection is closed without an answer, then the
  // server answers again.
  enum class Mode { Ok, CloseWithoutOk, Silent, Hold, BreakOnce };

  FakePageServer();
  ~FakePageServer();
  FakePageServer(const FakePageServer&) = delete;
  FakePageServer& operator=(const FakePageServer&) = delete;

  int port() const { return port_; }
  // What the next requests get: the whole reply, and how to answer.
  void setReply(const std::string& file, Mode mode = Mode::Ok);
  // The blocks received so far, each as it came (3072 bytes when complete).
  std::vector<std::string> blocks();
  // Sends the replies held so far, each on the connection that asked.
  void release() { release_ = true; }
  // Connections taken so far.
  int connections() const { return connections_; }
  // Whether the last connection BreakOnce closed had answered a block before.
  bool lastBreakWasReused() const { return lastBreakReused_; }

 private:
  void run();
  // False when the connection is to be closed.
  bool answer(int socket, const std::string& block);
  Mode mode();

  int listening_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> release_{false};
  std::atomic<int> connections_{0};
  std::atomic<bool> lastBreakReused_{false};
  std::mutex lock_;
  std::string reply_ = "Content-type: text/html\n\nfake page";
  Mode mode_ = Mode::Ok;
  std::vector<std::string> blocks_;
  std::thread thread_;
};

// One HTTP exchange: sends the raw request (optionally in pieces of the given
// size, each its own TCP segment) and reads until the server closes.
std::string httpExchange(int port, const std::string& request, size_t pieceSize = 0);

// A reply split into its status line, header lines (without CR LF) and body.
struct HttpReply {
  std::string statusLine;
  std::vector<std::string> headers;
  std::string body;
  bool empty = true;  // nothing came back at all
};
HttpReply parseHttpReply(const std::string& raw);

// "GET <target> HTTP/1.1" with Host 127.0.0.1:<port> and the extra header lines.
std::string getRequest(int port, const std::string& target, const std::string& extraHeaders = "");

}  // namespace kivo::test
