// A scripted stand-in for the library daemon: a thread on a free loopback
// port that serves connections one after another, each by its own script of
// steps (expect a command line, send canned bytes whole or in pieces, wait,
// reset or close). Tests use it to force any answer the real daemon could
// give, and a few it never would.
#pragma once
#include "tests/support/testsupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivo::test {

class FakeDaemon {
 public:
  // The greeting of a current daemon.
  static constexpr const char* kGreeting = "200 VEZ vexadaemon \"4711\" R11A \"Fake daemon\"\n";

  // Listens on 127.0.0.1 at a port of the system's choice.
  FakeDaemon();
  ~FakeDaemon();
  FakeDaemon(const FakeDaemon&) = delete;
  FakeDaemon& operator=(const FakeDaemon&) = delete;

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Script of the current connection (the first one until nextConnection).
  FakeDaemon& greet(const std::string& line = kGreeting) { return send(line); }
  // The next command line (without its line feed) must be exactly this.
  FakeDaemon& expect(const std::string& line);
  // The next command line, whatever it is (recorded).
  FakeDaemon& expectAnyLine();
  // Exactly this many raw bytes (UPDFILE data), recorded.
  FakeDaemon& expectBytes(size_t count);
  // Bytes in one send.
  FakeDaemon& send(const std::string& bytes);
  // Bytes in pieces of `chunk` bytes, each sent apart after a short pause.
  FakeDaemon& sendSplit(const std::string& bytes, size_t chunk);
  FakeDaemon& delay(std::chrono::milliseconds ms);
  // Aborts the connection with a TCP reset.
  FakeDaemon& reset();
  // Closes the connection in order.
  FakeDaemon& close();
  // Waits until the client closes (or the time runs out).
  FakeDaemon& waitClose(std::chrono::milliseconds limit = kWaitLimit);
  // Steps after this belong to the next accepted connection.
  FakeDaemon& nextConnection();

  // Starts serving the scripts (steps may not be added afterwards).
  void start();
  // Waits until every scripted connection has run its steps.
  bool waitDone(std::chrono::milliseconds limit = kWaitLimit);

  // What went wrong (a mismatched line, a missing one); empty when all fit.
  std::vector<std::string> failures() const;
  // Every command line received, in order, over all connections.
  std::vector<std::string> received() const;
  // Raw bytes taken by expectBytes, in order.
  std::vector<std::string> receivedBytes() const;
  int connections() const { return accepted_.load(); }

 private:
  struct Step {
    enum Kind { Expect, ExpectAny, ExpectBytes, Send, SendSplit, Delay, Reset, Close, WaitClose } kind;
    std::string data;
    size_t number = 0;
  };
  void run();
  void serve(int fd, const std::vector<Step>& steps);
  bool readLine(int fd, std::string& pending, std::string& line);
  void fail(const std::string& what);
  FakeDaemon& add(Step s);

  int listenFd_ = -1;
  int port_ = 0;
  std::vector<std::vector<Step>> scripts_{1};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  mutable std::mutex mutex_;
  std::condition_variable doneCv_;
  bool done_ = false;
  std::vector<std::string> failures_;
  std::vector<std::string> received_;
  std::vector<std::string> receivedBytes_;
};

}  // namespace kivo::test
