// The listening port on 127.0.0.1: opening and closing it.
#include "front/webserver.h"

#include "base/util/logtime.h"
#include "platform/folders.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo::web {

int WebHttpdServer::initWebPort() {
  std::signal(SIGPIPE, SIG_IGN);
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) {
    log("%s Failed to create http socket, %d\n", logTimestamp(), errno);
    return 0;
  }
  int one = 1;
  if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    log("%s Failed to setting Socket option SO_REUSEADDR, %d\n", logTimestamp(), errno);

  in_addr address{};
  if (inet_pton(AF_INET, host_.c_str(), &address) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host_.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
      log("%s gethostbyname failed, %d\n", logTimestamp(), rc);
      ::close(s);
      return 0;
    }
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }
  char dotted[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, dotted, sizeof dotted);
  if (std::strcmp(dotted, "127.0.0.1") != 0) {
    log("%s Unble to access from %s\n", logTimestamp(), dotted);
    ::close(s);
    return 0;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr = address;
  a.sin_port = htons(port_);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    log("%s Port number %d is already in use\n", logTimestamp(), port_);
    log("Try the following: Edit the file %s/kivo.conf in a text editor, change the value HttpdPort : %d to some "
        "other 4-digit number and also if '#' character is available at the beginning of the line then please "
        "remove it\n",
        platform::tempFolder().c_str(), port_);
    log("Then restart KIVO for Linux. If this does not help, contact support\n");
    ::close(s);
    return 0;
  }
  if (::listen(s, kBacklog) != 0) {
    log("%s Failed to listen, %d\n", logTimestamp(), errno);
    ::close(s);
    return 0;
  }
  // A browser is taken once its request has begun to come: the first read
  // then finds it, without a wait and a wake-up more per page. One that
  // sends nothing is still taken after a second.
  const int deferSeconds = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
  if (port_ == 0) {  // an ephemeral port asked for: report the real one
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  listening_ = s;
  return 1;
}

void WebHttpdServer::closePort() {
  listenerTag_.added = false;
  if (listening_ < 0) return;
  ::shutdown(listening_, SHUT_RDWR);
  if (::close(listening_) != 0) log("%s closesocket function failed with error %d\n", logTimestamp(), errno);
  listening_ = -1;
}

}  // namespace kivo::web
