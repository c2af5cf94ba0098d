/*
 * Turns service states into systemd notification text and holds a paused main loop. Each report is
 * sent as one datagram to the socket named by NOTIFY_SOCKET; with that variable unset or empty, a
 * report counts as delivered. Pausing sets a flag under gPauseLock, and a loop that calls
 * serviceWaitWhilePaused sleeps until serviceResume clears it.
 */
#include "platform/service.h"

#include "platform/folders.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kivo::platform {

namespace {

std::mutex gPauseLock;
std::condition_variable gPauseCond;
bool gPaused = false;

bool notifySystemd(const std::string& message) {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (!path || !*path) return true;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  size_t len = std::strlen(path);
  if (len >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path, len);
  if (addr.sun_path[0] == '@') addr.sun_path[0] = '\0';  // abstract socket
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The length ends at the last byte of the name: in an abstract name trailing zeros count, so
  // passing the whole structure would address another socket.
  socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + len);
  bool ok = sendto(fd, message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), size) ==
            static_cast<ssize_t>(message.size());
  close(fd);
  return ok;
}

const char* stateWord(int state) {
  switch (state) {
    case kServiceStopped: return "stopped";
    case kServiceStartPending: return "start pending";
    case kServiceStopPending: return "stop pending";
    case kServiceRunning: return "running";
    case kServiceContinuePending: return "continue pending";
    case kServicePausePending: return "pause pending";
    case kServicePaused: return "paused";
    default: return "unknown";
  }
}

}  // namespace

bool reportServiceStatus(int state, int exitCode, int checkPoint, int waitHintMs) {
  std::string msg = "STATUS=" + std::string(stateWord(state));
  if (checkPoint) msg += " (check point " + std::to_string(checkPoint) + ")";
  msg += "\n";
  if (state == kServiceRunning) msg += "READY=1\n";
  // The hint becomes microseconds, so 3000 ms gives EXTEND_TIMEOUT_USEC=3000000.
  if (state == kServiceStopPending) msg += "STOPPING=1\nEXTEND_TIMEOUT_USEC=" + std::to_string(waitHintMs * 1000L) + "\n";
  if (state == kServiceStopped) msg += "STOPPING=1\nEXIT_STATUS=" + std::to_string(exitCode) + "\n";
  return notifySystemd(msg);
}

void servicePause() {
  std::lock_guard<std::mutex> lock(gPauseLock);
  gPaused = true;
}

void serviceResume() {
  {
    std::lock_guard<std::mutex> lock(gPauseLock);
    // Cleared under the lock, so a waiter cannot miss the change between testing the flag and
    // falling asleep; the lock is released before the wake-up so that woken threads can take it.
    gPaused = false;
  }
  gPauseCond.notify_all();
}

void serviceWaitWhilePaused() {
  std::unique_lock<std::mutex> lock(gPauseLock);
  gPauseCond.wait(lock, [] { return !gPaused; });
}

std::string serviceLogPath() { return tempFolder() + "/service.log"; }

}  // namespace kivo::platform
