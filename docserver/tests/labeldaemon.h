// A daemon stand-in that answers by command rather than by script: VER, the
// MLLIST label of any library it knows (by identifier or by "[identity]"),
// a LIST with the help archive, and QUIT. Result pages ask it in whatever
// order their libraries come.
#pragma once
#include "tests/support/testsupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivo::test {

// A listening socket on 127.0.0.1 at a port of the system's choice.
inline int loopbackListener(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  ::listen(fd, 16);
  return fd;
}

class LabelDaemon {
 public:
  // library identifier -> label ("Title [ID 1]")
  explicit LabelDaemon(std::map<std::string, std::string> labels, bool helpArchive = true)
      : labels_(std::move(labels)), help_(helpArchive) {
    listen_ = loopbackListener(port_);
    thread_ = std::thread([this] { run(); });
  }
  // A client that keeps its session open past the fake's life (a handler
  // keeps it for its next request) must not hold the end up.
  ~LabelDaemon() {
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    {
      std::lock_guard<std::mutex> g(lock_);
      if (serving_ >= 0) ::shutdown(serving_, SHUT_RDWR);
    }
    ::close(listen_);
    thread_.join();
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> commands() {
    std::lock_guard<std::mutex> g(lock_);
    return commands_;
  }

 private:
  void run() {
    while (!stop_) {
      int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      {
        std::lock_guard<std::mutex> g(lock_);
        if (stop_) {
          ::close(fd);
          return;
        }
        serving_ = fd;
      }
      serve(fd);
      {
        std::lock_guard<std::mutex> g(lock_);
        serving_ = -1;
      }
      ::close(fd);
    }
  }
  static void put(int fd, const std::string& s) { sendAll(fd, s); }
  void serve(int fd) {
    put(fd, "200 VEZ vexadaemon \"4711\" R11A \"Fake daemon\"\n");
    while (true) {
      std::string line = recvLine(fd);
      if (line.empty()) return;
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      {
        std::lock_guard<std::mutex> g(lock_);
        commands_.push_back(line);
      }
      if (line == "QUIT") {
        put(fd, "200 Bye\n");
        return;
      }
      if (line == "VER") {
        put(fd, "200 Version: vexadaemon \"4711\" R11A \"Fake daemon\"\n");
      } else if (line.rfind("MLLIST ", 0) == 0) {
        std::string name = line.substr(7);
        if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
        std::string reply = "300-Type Level Name         ID  Size\t\tEntries CTime    \"Comment\"\n";
        for (const auto& [id, label] : labels_) {
          std::string bracket = label.find('[') != std::string::npos ? label.substr(label.find('[')) : "";
          std::string plain;
          for (char c : bracket)
            if (c != ' ') plain += c;
          if (id == name || (!plain.empty() && plain == name))
            reply += "300   DB 0 \"" + id + "\"  \"kv|7|" + id + "|\" \t 1234 12 1700000000 \"" + label + "\" FALSE\n";
        }
        put(fd, reply + "200-MLLIST executed.\n");
      } else if (line.rfind("LIST", 0) == 0) {
        std::string reply = "300-Database     Size    Entries CTime \"Comment\"\n";
        for (const auto& [id, label] : labels_) reply += listLine(id, label);
        if (help_) reply += listLine("kivo_help.ahx", "Help");
        put(fd, reply + "200-LIST executed.\n");
      } else {
        put(fd, "500 Unknown command\n");
      }
    }
  }
  static std::string listLine(const std::string& name, const std::string& comment) {
    char line[512];
    std::snprintf(line, sizeof line, "300 \"%13s\" %8lu %5u %10lu \"%s\"\n", name.c_str(), 1000ul, 10u, 1700000000ul,
                  comment.c_str());
    return line;
  }

  std::map<std::string, std::string> labels_;
  bool help_;
  int listen_ = -1;
  int port_ = 0;
  int serving_ = -1;  // the connection being served, under lock_
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> commands_;
  std::thread thread_;
};

}  // namespace kivo::test
