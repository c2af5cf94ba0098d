// kivoserv and kivoweb in front of a running daemon, for the benchmarks that
// measure a request as a browser makes it (kivoweb > kivoserv > kivovexa).
#pragma once
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>

#include "tests/support/testsupport.h"

namespace kivo::bench {

class PageServers {
 public:
  // `tmp`: the temp folder the daemon was started with (kivo.conf goes there).
  bool start(const std::string& tmp, const std::string& workDir, int daemonPort) {
    using namespace std::chrono_literals;
    webPort_ = kivo::test::freePort();
    kivo::test::writeFile(tmp + "/kivo.conf", "HttpdPort :" + std::to_string(webPort_) + "\nKivoservPort :" +
                                                  std::to_string(kivo::test::freePort()) + "\nKivoPort :" +
                                                  std::to_string(kivo::test::freePort()) +
                                                  "\nVexaDaemon localhost:" + std::to_string(daemonPort) + "\n");
    const std::map<std::string, std::string> env = {{"KIVO_TMP", tmp}, {"HOME", workDir}};
    serv_.start(kivo::test::binPath("kivoserv"), {}, env, workDir);
    web_.start(kivo::test::binPath("kivoweb"), {}, env, workDir);
    return kivo::test::waitForFile(tmp + "/kivoserv.pid", 60s) && kivo::test::waitForFile(tmp + "/kivoweb.pid", 60s) &&
           kivo::test::waitForPort(webPort_, 60s);
  }
  ~PageServers() {
    web_.stop();
    serv_.stop();
  }

  // The whole reply to a GET of `target`, empty when kivoweb cannot be reached.
  std::string get(const std::string& target) const {
    using namespace std::chrono_literals;
    int fd = kivo::test::connectTcp(webPort_, 60s);
    if (fd < 0) return std::string();
    kivo::test::sendAll(fd, "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(webPort_) +
                                "\r\nConnection: close\r\n\r\n");
    std::string reply = kivo::test::recvAll(fd, 120s);
    ::close(fd);
    return reply;
  }

 private:
  int webPort_ = 0;
  kivo::test::Process serv_, web_;
};

}  // namespace kivo::bench
