// A page server's life after its setup: one process that serves, or a
// watching process and the workers it forks. Workers rather than threads:
// a server's request code keeps process-wide state (its handler, caches).
// The watching process accepts and hands each connection to the worker that
// holds the fewest, so that the front server's kept connections spread over
// the workers.
#include "base/web/httpdserver.h"

#include "base/web/cgienvblock.h"
#include "platform/folders.h"
#include "platform/pidfile.h"
#include "platform/signals.h"
#include "platform/sockets.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <cstring>
#include <malloc.h>
#include <new>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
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
  server.closeAll();
  MemberFill::waitForAll(2000);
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

// The forked worker: serves the connections its parent hands it until told
// to end.
int runWorker(HttpdServer& server, pid_t parent, const sigset_t& parentMask, int handoff, const PendingShare& share) {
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
  // Only the parent accepts; it hands each connection to one worker.
  server.stop();
  server.setHandoff(handoff);
  server.setPendingShare(share);
  setMemberDiskShare({share.diskTotal, share.diskSlots, share.mine});
  const int ended = runServerLoop(server, endPipe[0]);
  // Member fetches end with their connections, before the process does.
  server.closeAll();
  MemberFill::waitForAll(2000);
  return ended ? 0 : 1;
}

struct Worker {
  pid_t pid = -1;
  Clock::time_point started;
  Clock::time_point restartAt;  // while pid is -1
  int handoff = -1;             // the parent's end of the worker's socket pair
  size_t connections = 0;       // handed over and not yet reported closed
};

void forgetWorker(Worker& w, const PendingShare& share, size_t index) {
  w.pid = -1;
  if (w.handoff >= 0) ::close(w.handoff);
  w.handoff = -1;
  w.connections = 0;
  // A dead worker's unsent replies and member files went with it.
  share.slots[index].store(0, std::memory_order_relaxed);
  if (share.diskTotal) forgetMemberDisk({share.diskTotal, share.diskSlots, index}, index);
}

// Reaps the workers that died and sets when each starts again; the files a
// dead one left in the temp folder go with it (those a live worker still
// holds stay).
void reapWorkers(std::vector<Worker>& workers, const PendingShare& share, const std::vector<LeftoverFiles>& leftovers) {
  int status;
  pid_t pid;
  bool died = false;
  while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
    for (size_t i = 0; i < workers.size(); ++i) {
      Worker& w = workers[i];
      if (w.pid != pid) continue;
      forgetWorker(w, share, i);
      w.restartAt = std::max(Clock::now(), w.started + kRestartPause);
      died = true;
    }
  }
  if (died)
    for (const LeftoverFiles& l : leftovers) removeLeftovers(l, true);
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

// Sends the connection to the worker; false when it could not take it.
bool handTo(Worker& w, int socket) {
  char byte = 'h';
  iovec part{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &socket, sizeof socket);
  ssize_t n;
  do {
    n = ::sendmsg(w.handoff, &message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == 1;
}

// Takes the waiting connections and hands each to the live worker that
// holds the fewest (the first of them on a tie), so that the front server's
// kept connections land on different workers and each worker serves its
// share. False when the listener failed.
bool handOutConnections(HttpdServer& server, std::vector<Worker>& workers) {
  for (;;) {
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    int socket = ::accept4(server.listeningSocket(), reinterpret_cast<sockaddr*>(&peer), &peerLength,
                           SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (socket < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK || platform::transientAcceptError(errno);
    }
    // A stranger's connection reaches no worker.
    if (!server.admitPeer(socket, peer)) continue;
    bool handed = false;
    for (size_t tries = 0; tries < workers.size() && !handed; ++tries) {
      Worker* least = nullptr;
      for (Worker& w : workers)
        if (w.pid > 0 && w.handoff >= 0 && (!least || w.connections < least->connections)) least = &w;
      if (!least) break;
      handed = handTo(*least, socket);
      if (handed) ++least->connections;
      else ::close(least->handoff), least->handoff = -1;  // it is dying: the reap forgets it
    }
    ::close(socket);
  }
}

// Reads the worker's reports of closed connections.
void readReports(Worker& w) {
  char bytes[256];
  for (;;) {
    ssize_t n = ::recv(w.handoff, bytes, sizeof bytes, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    w.connections -= std::min(w.connections, static_cast<size_t>(n));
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
  // The workers' counts of unsent reply bytes, one slot each; then the
  // disk their member files hold, all together and each worker's part.
  const size_t counters = 2 * count + 1;
  void* shared = ::mmap(nullptr, sizeof(std::atomic<uint64_t>) * counters, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return 1;
  auto* slots = static_cast<std::atomic<uint64_t>*>(shared);
  for (size_t i = 0; i < counters; ++i) new (&slots[i]) std::atomic<uint64_t>(0);
  PendingShare share{slots, count, 0, slots + count, slots + count + 1};
  if (!startListening(server, leftovers)) return 1;
  platform::writePidFile(pidName);

  const pid_t parent = ::getpid();
  std::vector<Worker> workers(count);
  std::vector<pollfd> waits;
  for (;;) {
    Clock::time_point now = Clock::now();
    int timeout = -1;
    for (size_t i = 0; i < count; ++i) {
      Worker& w = workers[i];
      if (w.pid > 0) continue;
      if (w.restartAt > now) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(w.restartAt - now).count() + 1;
        timeout = timeout < 0 ? static_cast<int>(wait) : std::min(timeout, static_cast<int>(wait));
        continue;
      }
      int pair[2];
      if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
        w.restartAt = now + kRestartPause;
        continue;
      }
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(signals);
        ::close(pair[0]);
        for (Worker& other : workers)
          if (other.handoff >= 0) ::close(other.handoff);
        share.mine = i;
        return runWorker(server, parent, parentMask, pair[1], share);
      }
      ::close(pair[1]);
      w.pid = pid;
      w.started = now;
      w.handoff = pair[0];
      w.connections = 0;
      if (pid < 0) {
        forgetWorker(w, share, i);
        w.restartAt = now + kRestartPause;
      }
    }
    // New connections wait in the listen queue while no worker lives.
    bool anyWorker = false;
    waits.assign(1, pollfd{signals, POLLIN, 0});
    for (const Worker& w : workers) {
      if (w.handoff < 0) continue;
      anyWorker = true;
      waits.push_back({w.handoff, POLLIN, 0});
    }
    waits.push_back({server.listeningSocket(), static_cast<short>(anyWorker ? POLLIN : 0), 0});
    // A count of refused peers is told when it is due.
    server.logCounts(false);
    if (Clock::time_point due = server.countsDueAt(); due != Clock::time_point::max()) {
      auto wait = std::max<long long>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count() + 1);
      timeout = timeout < 0 ? static_cast<int>(wait) : std::min(timeout, static_cast<int>(wait));
    }
    if (::poll(waits.data(), waits.size(), timeout) < 0 && errno != EINTR) break;
    for (Worker& w : workers)
      for (const pollfd& p : waits)
        if (p.fd == w.handoff && w.handoff >= 0 && p.revents) readReports(w);
    if ((waits.back().revents & POLLIN) && !handOutConnections(server, workers)) break;
    bool end = false;
    signalfd_siginfo info;
    while (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
      if (info.ssi_signo != SIGCHLD) end = true;
    reapWorkers(workers, share, leftovers);
    if (end) {
      endWorkers(workers);
      server.logCounts(true);
      platform::removePidFile(pidName);
      return 0;
    }
  }
  endWorkers(workers);
  server.logCounts(true);
  platform::removePidFile(pidName);
  return 1;
}

}  // namespace

size_t pageWorkerCount() {
  return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMostPageWorkers);
}

int runPageServer(HttpdServer& server, const char* pidName, const std::vector<LeftoverFiles>& leftovers,
                  size_t workers) {
  // A big reply's buffer goes back to the system when it is freed, rather
  // than raising the threshold and staying in the heap of an idle server;
  // the page's own buffers (half a megabyte and more) stay in the heap from
  // page to page instead of growing and trimming it each time.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 4 << 20);
  return workers > 1 ? serveWithWorkers(server, pidName, leftovers, workers) : serveAlone(server, pidName, leftovers);
}

}  // namespace kivo
