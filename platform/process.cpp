/*
 * Starts, identifies and stops programs, using posix_spawn, /proc and pid descriptors. A pid may
 * be given to a new process once the old one is gone, so ProcessStart pairs it with the start time
 * in clock ticks, which processStart reads. PidFileWatch combines pid files with the processes
 * reported through started, and toStop yields a list that stopProcesses takes. Stopping opens a
 * descriptor, sends SIGTERM, waits, and sends SIGKILL to what is left. programOutput runs a
 * program and returns what it printed.
 */
#include "platform/process.h"

#include "platform/pidfile.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <sstream>
#include <string_view>

extern char** environ;

namespace kivo::platform {

namespace {

using Clock = std::chrono::steady_clock;

int pidfdOpen(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }

bool pidfdSignal(int fd, int sig) { return syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) == 0; }

std::string resolved(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

bool ownedByMe(pid_t pid) {
  struct stat st;
  return stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == getuid();
}

// The /proc/<pid>/stat line; "" when there is no such process. Read with
// read(): a process that ends while it is read fails the read (ESRCH),
// which a stream buffer throws as an exception.
std::string statOf(pid_t pid) {
  int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[1024];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      text.clear();
      break;
    }
    text.append(buffer, size_t(n));
  }
  ::close(fd);
  return text;
}

// The whole of a /proc file, read as statOf reads; false when it cannot be.
bool readProcFile(const std::string& path, std::string* text) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text->clear();
  char buffer[4096];
  ssize_t n;
  bool ok = true;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    text->append(buffer, size_t(n));
  }
  ::close(fd);
  return ok;
}

std::string executableOf(pid_t pid) {
  char link[PATH_MAX];
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), link, sizeof link - 1);
  return n > 0 ? std::string(link, size_t(n)) : std::string();
}

// Seconds of the wall clock at the machine's boot, to the nanosecond the
// clocks give now.
double bootWallTime() {
  timespec real{}, boot{};
  clock_gettime(CLOCK_REALTIME, &real);
  clock_gettime(CLOCK_BOOTTIME, &boot);
  // Wall time less time since boot, sleep included: 1000 s and 400 s give a boot at 600.
  return double(real.tv_sec - boot.tv_sec) + double(real.tv_nsec - boot.tv_nsec) / 1e9;
}

// How much later than its pid file's time a writer's start may seem: the
// start is kept in clock ticks, a file's time in the kernel's coarse clock.
constexpr double kStartSlackSeconds = 1.0;

// Polls the descriptors until every one is readable or the time is up;
// returns the indexes still not readable.
std::vector<size_t> waitEnded(const std::vector<int>& fds, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  std::vector<size_t> open;
  // Entries below 0 are left out, so a process that could not be opened counts as ended.
  for (size_t i = 0; i < fds.size(); ++i)
    if (fds[i] >= 0) open.push_back(i);
  while (!open.empty()) {
    std::vector<pollfd> p;
    for (size_t i : open) p.push_back({fds[i], POLLIN, 0});
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // With no time left poll still looks once, so a zero limit reports what has already ended. A
    // signal leaves revents at 0 and the loop goes round again.
    int r = poll(p.data(), p.size(), left > 0 ? int(left) : 0);
    if (r < 0 && errno != EINTR) break;
    std::vector<size_t> still;
    for (size_t k = 0; k < open.size(); ++k)
      if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) still.push_back(open[k]);
    open.swap(still);
    if (left <= 0) break;
  }
  return open;
}

}  // namespace

// False means the environment could not be read; true with no value means the name is not in it.
// /proc shows the block the process was given at exec, so its own later changes may be missing.
bool processEnvironmentValue(pid_t pid, const std::string& name, std::optional<std::string>* value) {
  value->reset();
  std::string text;
  if (pid <= 0 || !ownedByMe(pid) || !readProcFile("/proc/" + std::to_string(pid) + "/environ", &text)) return false;
  // NUL-separated NAME=value entries.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    std::string_view entry(text.data() + start, end - start);
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
      *value = std::string(entry.substr(name.size() + 1));
      return true;
    }
    start = end + 1;
  }
  return true;
}

pid_t spawnProgram(const std::string& path, const std::vector<std::string>& args, const SpawnOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    // An inherited entry whose name the options set is left out, since a second entry of one name
    // would leave it to the child which one counts.
    for (auto& [name, value] : options.environment)
      if (std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=') replaced = true;
    if (!replaced) env.emplace_back(*e);
  }
  for (auto& [name, value] : options.environment) env.push_back(name + "=" + value);
  std::vector<char*> envp, argv;
  // Pointers are taken only after env is complete: a later push_back could move the strings and
  // leave them dangling. argStore follows the same order.
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStore{path};
  argStore.insert(argStore.end(), args.begin(), args.end());
  for (auto& s : argStore) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child runs these actions in the order they are added. Output is opened before the change
  // of folder, so a relative outputFile is taken from this process's folder, while a relative
  // program path is looked up in the new one.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  const char* out = options.outputFile.empty() ? "/dev/null" : options.outputFile.c_str();
  posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  if (!options.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.workingFolder.c_str());
  // A server outlives this process: it takes none of the descriptors this
  // process was given or left open (a pipe its starter reads to the end, a
  // terminal, a lock).
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  // The child starts with default signal handling and nothing blocked,
  // whatever this process does with its signals.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

int openProcessDescriptor(pid_t pid) { return pid > 0 ? pidfdOpen(pid) : -1; }

// Does not wait: false while the child still runs, and also when pid is no child of this process
// or was reaped before. A normal exit gives its own code; an end by signal 9 gives 128 + 9 = 137.
bool reapChild(pid_t pid, int* exitCode) {
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != pid) return false;
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

namespace {

// ticks 0: any process of that pid.
bool stopStarts(const std::vector<ProcessStart>& processes, std::chrono::milliseconds grace) {
  std::vector<int> fds;
  for (const ProcessStart& p : processes) {
    int fd = pidfdOpen(p.pid);
    // The descriptor holds on to the process it was opened for: once the
    // start is checked after it, a signal cannot reach a later process.
    if (fd >= 0 && p.ticks && processStart(p.pid).ticks != p.ticks) {
      close(fd);
      fd = -1;
    }
    if (fd >= 0) pidfdSignal(fd, SIGTERM);
    // Pushed even when -1, so that fds[i] stays the descriptor of processes[i].
    fds.push_back(fd);
  }
  std::vector<size_t> left = waitEnded(fds, grace);
  for (size_t i : left) pidfdSignal(fds[i], SIGKILL);
  left = waitEnded(fds, std::chrono::seconds(10));
  for (size_t i = 0; i < processes.size(); ++i) {
    if (fds[i] < 0) continue;
    reapChild(processes[i].pid);
    close(fds[i]);
  }
  return left.empty();
}

}  // namespace

bool stopProcesses(const std::vector<pid_t>& pids, std::chrono::milliseconds grace) {
  std::vector<ProcessStart> all;
  // Ticks 0 turns off the start check, so the caller must know that the pid is still the process
  // it means, such as an unreaped child.
  for (pid_t pid : pids) all.push_back({pid, 0});
  return stopStarts(all, grace);
}

bool stopProcesses(const std::vector<ProcessStart>& processes, std::chrono::milliseconds grace) {
  std::vector<ProcessStart> checked;
  for (const ProcessStart& p : processes)
    if (p && p.ticks) checked.push_back(p);
  return stopStarts(checked, grace);
}

ProcessStart processStart(pid_t pid) {
  if (pid <= 0) return {};
  const std::string stat = statOf(pid);
  // The name in parentheses may hold blanks and parentheses: the fields
  // count from the last ')'.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  fields >> state;
  // A zombie or dead process counts as gone, though its pid may still be listed.
  if (state.empty() || state == "Z" || state == "X") return {};
  std::string skip;
  // State was field 3; this skips fields 4 to 21, 18 in all, and leaves field 22, the start in
  // clock ticks after boot.
  for (int field = 4; field < 22 && fields >> skip; ++field) {
  }
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return {};
  return {pid, ticks};
}

// The /proc link of a running program whose file was deleted or replaced by a rename ends in "
// (deleted)", so such a process does not match.
bool runsExecutable(const ProcessStart& process, const std::string& executable) {
  if (!process || !ownedByMe(process.pid) || executableOf(process.pid) != resolved(executable)) return false;
  // Read after the link: a pid taken over in between shows another start.
  return processStart(process.pid) == process;
}

ProcessStart processOfPidFile(const std::string& programName, const std::string& executable) {
  struct stat st;
  if (stat(pidFilePath(programName).c_str(), &st) != 0) return {};
  ProcessStart p = processStart(readPidFile(programName));
  if (!runsExecutable(p, executable)) return {};
  // A pid taken over by a later run of the same program passes the checks above, so the start must
  // not lie after the file. Boot at 1000 s and 25000 ticks at 100 a second give 1250: a file
  // written at 1249.5 is accepted, one of 1248 is not.
  double started = bootWallTime() + double(p.ticks) / double(sysconf(_SC_CLK_TCK));
  double written = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
  return started <= written + kStartSlackSeconds ? p : ProcessStart{};
}

void PidFileWatch::started(const std::string& programName, const ProcessStart& process) {
  if (!process) return;
  std::lock_guard<std::mutex> lock(mutex_);
  known_[programName].push_back(process);
}

// The caller holds mutex_. Processes that ended or no longer run the executable are dropped first,
// then the pid in the file is looked up among the rest; a match there needs no comparison with the
// file's time. A process found only through the file is remembered for later calls.
ProcessStart PidFileWatch::namedLocked(const std::string& programName, const std::string& executable) {
  std::vector<ProcessStart>& known = known_[programName];
  std::vector<ProcessStart> live;
  for (const ProcessStart& p : known)
    if (runsExecutable(p, executable)) live.push_back(p);
  known.swap(live);
  pid_t pid = readPidFile(programName);
  if (pid <= 0) return {};
  for (const ProcessStart& p : known)
    if (p.pid == pid) return p;
  ProcessStart p = processOfPidFile(programName, executable);
  if (p) known.push_back(p);
  return p;
}

ProcessStart PidFileWatch::named(const std::string& programName, const std::string& executable) {
  std::lock_guard<std::mutex> lock(mutex_);
  return namedLocked(programName, executable);
}

// Gives more than named: also the running processes reported through started that the pid file
// does not name, as when a start has not written it yet.
std::vector<ProcessStart> PidFileWatch::toStop(const std::string& programName, const std::string& executable) {
  std::lock_guard<std::mutex> lock(mutex_);
  namedLocked(programName, executable);
  return known_[programName];
}

std::string programOutput(const std::string& path, const std::vector<std::string>& args,
                          std::chrono::milliseconds limit) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return "";
  std::vector<std::string> argStore{path};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStore) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // While this process held the writing end open, read would not report the end of the output.
  close(p[1]);
  if (rc != 0) {
    close(p[0]);
    return "";
  }
  std::string out;
  bool complete = false;
  auto deadline = Clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd pf{p[0], POLLIN, 0};
    int r = poll(&pf, 1, int(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[4096];
    ssize_t n = read(p[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      complete = n == 0;
      break;
    }
    // Past 64 KiB the output is read and dropped, since a full pipe would block the child. The
    // size is tested before the append, so up to 65535 + 4096 = 69631 bytes may be kept.
    if (out.size() < 65536) out.append(buf, size_t(n));
  }
  close(p[0]);
  if (!complete) {
    // Partial output is not returned. Zero grace sends SIGKILL right after SIGTERM unless the
    // program has ended by then, and the child is reaped there.
    stopProcesses(std::vector<pid_t>{pid}, std::chrono::milliseconds(0));
    return "";
  }
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return out;
}

}  // namespace kivo::platform
