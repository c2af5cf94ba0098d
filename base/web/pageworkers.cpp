// A page server's life after its setup: one process that serves, or a
// watching process and the workers it forks. Workers rather than threads:
// a server's request code keeps process-wide state (its handler, caches).
#include "base/web/httpdserver.h"

#include "base/web/cgienvblock.h"
#include "platform/folders.h"
#include "platform/pidfile.h"
#include "platform/signals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kivo {

namespace {

using Clock = std::chrono::steady_clock;

// A worker that died sooner than this after its start is started again only
// this long after its start, so a worker that cannot live does not spin.
constexpr std::chrono::milliseconds kRestartPause{1000};

// Listens and clears what an earlier run left; false when it cannot listen.
bool startListening(HttpdServer& server, const std::vector<LeftoverFiles>& leftovers) {
  if (!server.start()) return false;
  // What a killed run of this server left behind is nobody's any more.
  const std::string oldReply = kOldReplyFileName;
  removeLeftovers({platform::tempFolder(), {oldReply, oldReply + ".??????"}});
  for (const LeftoverFiles& l : leftovers) removeLeftovers(l);
  return true;
}

int serveAlone(HttpdServer& server, const char* pidName, const std::vector<LeftoverFiles>& leftovers) {
  // SIGTERM and SIGINT end the loop between two requests, so the pid file
  // goes with the process.
  int endPipe[2];
  if (::pipe2(endPipe, O_CLOEXEC | O_NONBLOCK) != 0 ||
      !platform::startSignalThread({SIGTERM, SIGINT}, [fd = endPipe[1]](int) { (void)!::write(fd, "x", 1); })) {
    std::fputs("Cannot watch for the end signals\n", stderr);
    return 1;
  }
  if (!startListening(server, leftovers)) return 1;
  platform::writePidFile(pidName);
  int ended = runServerLoop(server, endPipe[0]);
  platform::removePidFile(pidName);
  return ended ? 0 : 1;
}

// A worker's end signals, and its parent's death (which sends SIGTERM),
// end its loop between two requests.
int workerEndPipe = -1;

void onWorkerEnd(int) {
  const int saved = errno;
  (void)!::write(workerEndPipe, "x", 1);
  errno = saved;
}

// The forked worker: serves on the inherited listener until told to end.
int runWorker(HttpdServer& server, pid_t parent, const sigset_t& parentMask) {
  int endPipe[2];
  if (::pipe2(endPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  workerEndPipe = endPipe[1];
  struct sigaction end {};
  end.sa_handler = onWorkerEnd;
  sigemptyset(&end.sa_mask);
  ::sigaction(SIGTERM, &end, nullptr);
  ::sigaction(SIGINT, &end, nullptr);
  std::signal(SIGCHLD, SIG_DFL);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have died before the line above.
  if (::getppid() != parent) return 0;
  ::sigprocmask(SIG_SETMASK, &parentMask, nullptr);
  server.setSharedListener(true);
  return runServerLoop(server, endPipe[0]) ? 0 : 1;
}

struct Worker {
  pid_t pid = -1;
  Clock::time_point started;
  Clock::time_point restartAt;  // while pid is -1
};

// Reaps the workers that died and sets when each starts again.
void reapWorkers(std::vector<Worker>& workers) {
  int status;
  pid_t pid;
  while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
    for (Worker& w : workers) {
      if (w.pid != pid) continue;
      w.pid = -1;
      w.restartAt = std::max(Clock::now(), w.started + kRestartPause);
    }
  }
}

void endWorkers(std::vector<Worker>& workers) {
  for (const Worker& w : workers)
    if (w.pid > 0) ::kill(w.pid, SIGTERM);
  for (Worker& w : workers) {
    if (w.pid <= 0) continue;
    while (::waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    w.pid = -1;
  }
}

int serveWithWorkers(HttpdServer& server, const char* pidName, const std::vector<LeftoverFiles>& leftovers,
                     size_t count) {
  // The signals come through a descriptor the watch loop waits on; they are
  // blocked before the pid file exists, so none ends the process before it
  // removed the file.
  sigset_t watched, parentMask;
  sigemptyset(&watched);
  sigaddset(&watched, SIGTERM);
  sigaddset(&watched, SIGINT);
  sigaddset(&watched, SIGCHLD);
  std::signal(SIGPIPE, SIG_IGN);
  if (::sigprocmask(SIG_BLOCK, &watched, &parentMask) != 0) return 1;
  const int signals = ::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0) {
    std::fputs("Cannot watch for the end signals\n", stderr);
    return 1;
  }
  if (!startListening(server, leftovers)) return 1;
  platform::writePidFile(pidName);

  const pid_t parent = ::getpid();
  std::vector<Worker> workers(count);
  for (;;) {
    Clock::time_point now = Clock::now();
    int timeout = -1;
    for (Worker& w : workers) {
      if (w.pid > 0) continue;
      if (w.restartAt > now) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(w.restartAt - now).count() + 1;
        timeout = timeout < 0 ? static_cast<int>(wait) : std::min(timeout, static_cast<int>(wait));
        continue;
      }
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(signals);
        return runWorker(server, parent, parentMask);
      }
      w.pid = pid;
      w.started = now;
      if (pid < 0) w.restartAt = now + kRestartPause;
    }
    pollfd wait{signals, POLLIN, 0};
    if (::poll(&wait, 1, timeout) < 0 && errno != EINTR) break;
    bool end = false;
    signalfd_siginfo info;
    while (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
      if (info.ssi_signo != SIGCHLD) end = true;
    reapWorkers(workers);
    if (end) {
      endWorkers(workers);
      platform::removePidFile(pidName);
      return 0;
    }
  }
  endWorkers(workers);
  platform::removePidFile(pidName);
  return 1;
}

}  // namespace

size_t pageWorkerCount() {
  return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMostPageWorkers);
}

int runPageServer(HttpdServer& server, const char* pidName, const std::vector<LeftoverFiles>& leftovers,
                  size_t workers) {
  return workers > 1 ? serveWithWorkers(server, pidName, leftovers, workers) : serveAlone(server, pidName, leftovers);
}

}  // namespace kivo
