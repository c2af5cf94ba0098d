// A stand-in page server for the front server's tests: accepts on a loopback
// port, reads the 3072-byte request block, writes the scripted reply file
// into the temp folder and answers "ok" (or misbehaves as told).
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivo::test {

class FakePageServer {
 public:
  enum class Mode { Ok, CloseWithoutOk, Silent };

  explicit FakePageServer(std::string tempFolder);
  ~FakePageServer();
  FakePageServer(const FakePageServer&) = delete;
  FakePageServer& operator=(const FakePageServer&) = delete;

  int port() const { return port_; }
  // What the next requests get: the whole reply file, and how to answer.
  void setReply(const std::string& file, Mode mode = Mode::Ok);
  // The blocks received so far, each as it came (3072 bytes when complete).
  std::vector<std::string> blocks();

 private:
  void run();
  void serve(int socket);

  std::string replyPath_;
  int listening_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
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
