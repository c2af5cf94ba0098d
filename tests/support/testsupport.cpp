/*
 * Starts programs as child processes and observes them from outside, through captured output
 * files, loopback sockets and /proc. Process spawns a child and reaps it; run wraps one in a
 * TempDir that holds its input and output files until they have been read back. The waits for
 * files, text, ports and a child's end poll through waitUntil, while the recv helpers hold one
 * deadline over all their reads. ScopedEnv changes this process's own environment, which
 * Process::start copies at the time of the call, so variables must be set before the start.
 */
#include "tests/support/testsupport.h"

#include "platform/process.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kivo::test {

using namespace std::chrono;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kivotest.XXXXXX";
  char* p = mkdtemp(tmpl.data());
  path_ = p ? std::string(p) : std::string();
}

TempDir::~TempDir() {
  if (!path_.empty() && !std::getenv("KIVO_KEEP_TEST_DIRS")) removeTree(path_);
}

static int removeEntry(const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }

void removeTree(const std::string& path) {
  // FTW_DEPTH visits a folder's content before the folder, which remove() can delete only once
  // empty; FTW_PHYS deletes a symbolic link itself and does not walk into its target. The first
  // entry that removeEntry fails on ends the walk, as a nonzero result stops nftw.
  nftw(path.c_str(), removeEntry, 32, FTW_DEPTH | FTW_PHYS);
}

namespace {

// A socket of the type bound to 127.0.0.1:port (0: a port of the system's
// choice), with the port it got; port -1 when the bind failed.
int bindLoopback(int type, int& port) {
  int fd = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  // The wanted port is already in the address, so -1 stands for failure from here until a bind
  // succeeds. The descriptor is returned even after a failed bind, and the caller has to close it.
  port = -1;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  return fd;
}

int bindFreePort(int& port) {
  port = 0;
  return bindLoopback(SOCK_STREAM, port);
}

}  // namespace

namespace {

// The lowest port the kernel hands out for outgoing connections.
int ephemeralLow() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  // Keeps the range that freePort picks from, which begins at 10000, above a thousand ports: a low
  // of 11001 leaves 10000 to 11000, while a low of 1024 or an unreadable file falls back to 32768.
  return (in >> low) && low > 11000 ? low : 32768;
}

// True when a socket of the type can be bound to 127.0.0.1:port.
bool portBindable(int type, int port) {
  int fd = bindLoopback(type, port);
  if (fd >= 0) close(fd);
  return port > 0;
}

// Test programs run side by side pick at random from one range: between a
// pick and the server's bind, another may pick the same port. A lock on a
// file named by the port, held until this process ends, makes a pick unique
// among them.
bool claimPortAcrossTests(int port) {
  const char* folder = "/tmp/kivo-test-ports";
  if (mkdir(folder, 0700) != 0 && errno != EEXIST) return true;
  const std::string path = std::string(folder) + "/" + std::to_string(port);
  // The lock belongs to the open file, which an inherited descriptor would share: without
  // O_CLOEXEC a child program could keep the port claimed after this process has ended.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;  // no claim possible: the bind check alone decides
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  return true;  // the descriptor stays open, and the lock with it
}

// Browsers refuse to load a page from a few ports; of those, 10080 is the
// one in the range picked from, and a web server started there would show
// Chromium's error page in place of the system's.
bool browserRefuses(int port) { return port == 10080; }

}  // namespace

// Picked below the ephemeral range: a port the kernel chose for us is also one
// it may give the next outgoing connection of a test running beside, and the
// server started on it would then find it taken.
int freePort() {
  static std::mutex lock;
  static std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  static std::set<int> given;
  std::lock_guard<std::mutex> hold(lock);
  const int low = 10000, high = ephemeralLow() - 1;
  std::uniform_int_distribution<int> any(low, high);
  for (int tries = 0; tries < 1000; ++tries) {
    int port = any(pick);
    // The claim comes last because it leaves a descriptor open for the rest of the process, which
    // a port failing a cheaper check should not cost. The port must be free for both TCP and UDP.
    if (given.count(port) || browserRefuses(port) || !portBindable(SOCK_STREAM, port) ||
        !portBindable(SOCK_DGRAM, port) || !claimPortAcrossTests(port))
      continue;
    given.insert(port);
    return port;
  }
  // After 1000 misses the system chooses; this port is checked for TCP alone, neither claimed nor
  // recorded in given, and is -1 if even that bind fails.
  int port;
  close(bindFreePort(port));
  return port;
}

int holdFreePort(int& port) {
  int fd = bindFreePort(port);
  if (port < 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as empty, which lets waitForText poll for one not yet
  // created. Reading to the end rather than by size also suits /proc files, whose reported size is
  // 0.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool writeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  return static_cast<bool>(out);
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::set<std::string> folderEntries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

std::set<std::string> zipMembers(const std::string& archive) {
  std::set<std::string> names;
  std::string out = run("/usr/bin/zipinfo", {"-1", archive}).out;
  size_t start = 0;
  for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
    names.insert(out.substr(start, nl - start));
  return names;
}

bool zipTests(const std::string& archive) { return run("/usr/bin/unzip", {"-tq", archive}).code == 0; }

std::string unzipMember(const std::string& archive, const std::string& name) {
  return run("/usr/bin/unzip", {"-p", archive, name}).out;
}

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
    else unsetenv(it->first.c_str());
  }
  if (afterRestore_) afterRestore_();
}

void ScopedEnv::keep(const std::string& name) {
  // Only the value before the first change counts: with A at 0, set to 1 and then to 2, the second
  // call must not save 1, or the destructor would restore that.
  for (const auto& kept : saved_)
    if (kept.first == name) return;
  const char* value = std::getenv(name.c_str());
  saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  keep(name);
  setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
  keep(name);
  unsetenv(name.c_str());
}

std::vector<pid_t> processesOfExecutable(const std::string& executable) {
  std::vector<pid_t> found;
  DIR* d = opendir("/proc");
  if (!d) return found;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end) continue;
    if (platform::runsExecutable(platform::processStart(pid_t(pid)), executable)) found.push_back(pid_t(pid));
  }
  closedir(d);
  return found;
}

bool waitUntil(const std::function<bool()>& condition, milliseconds limit, milliseconds step) {
  auto end = steady_clock::now() + limit;
  // The condition is tested before the clock, so it runs at least once even with a limit of 0, and
  // once more after the last sleep. With a limit of 50 ms, a step of 20 and a quick condition, the
  // tests fall near 0, 20, 40 and 60 ms, so the wait can overrun by about a step.
  while (!condition()) {
    if (steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

bool waitForFile(const std::string& path, milliseconds timeout) {
  return waitUntil([&] { return fileExists(path); }, timeout);
}

bool waitForText(const std::string& path, const std::string& text, milliseconds timeout) {
  return waitUntil([&] { return readFile(path).find(text) != std::string::npos; }, timeout);
}

Process::~Process() {
  if (pid_ > 0 && !status_) stop();
}

bool Process::start(const std::string& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, const std::string& outputDir) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) all[std::string(*e, static_cast<size_t>(eq - *e))] = std::string(eq + 1);
  }
  for (auto& [k, v] : env) all[k] = v;
  std::vector<std::string> envStrings;
  for (auto& [k, v] : all) envStrings.push_back(k + "=" + v);
  // These pointers lead into envStrings, so they are taken only once it is complete, and it has to
  // outlive the spawn; the same holds for argv and argStrings.
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  static int counter = 0;
  ++counter;
  if (!outputDir.empty()) {
    outPath_ = outputDir + "/proc" + std::to_string(counter) + ".out";
    errPath_ = outputDir + "/proc" + std::to_string(counter) + ".err";
  } else {
    outPath_ = errPath_ = "/dev/null";
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, inPath_.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Nothing else of ours or of the test runner's reaches the program: a
  // server that kept the runner's output pipe would hold up its end.
  if (passed_ >= 0) posix_spawn_file_actions_adddup2(&fa, passed_, 3);
  // The file actions run in the child in the order added: the passed descriptor has to be copied
  // to 3 before this closes the numbers above, where the original may lie.
  posix_spawn_file_actions_addclosefrom_np(&fa, passed_ >= 0 ? 4 : 3);
  int rc = posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The descriptor goes to one start only and stays open here for the caller to close; inPath_ is
  // kept for later starts.
  passed_ = -1;
  // A status left from an earlier child would make running() report the new one as ended.
  status_.reset();
  if (rc != 0) pid_ = -1;
  return rc == 0;
}

bool Process::running() {
  if (pid_ <= 0 || status_) return false;
  int st = 0;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    // waitpid reaps the child and gives its status just once, so it is stored for later calls. An
    // exit with 3 becomes 3, an end by SIGKILL (9) becomes 137.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  return true;
}

bool Process::signal(int sig) {
  if (!running()) return false;
  return ::kill(pid_, sig) == 0;
}

bool Process::pause() {
  if (!signal(SIGSTOP)) return false;
  const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
  return waitUntil(
      [&] {
        DIR* dir = ::opendir(tasks.c_str());
        if (!dir) return false;
        bool all = true;
        while (dirent* e = ::readdir(dir)) {
          if (e->d_name[0] == '.') continue;
          const std::string stat = readFile(tasks + "/" + e->d_name + "/stat");
          // The thread name may itself hold blanks or ')', so the last ')' is taken: in "12 (a b)
          // T 1" the state is two characters after it.
          const size_t close = stat.rfind(')');
          // T: stopped by a signal; a thread already gone does not count.
          if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'T') all = false;
        }
        ::closedir(dir);
        return all;
      },
      std::chrono::seconds(10), milliseconds(1));
}

std::optional<int> Process::wait(milliseconds timeout) {
  // running() reaps the child and sets status_ as the condition is polled. A time-out leaves the
  // child running, to be waited for again; with no child started the result is nullopt at once.
  if (!waitUntil([this] { return !running(); }, timeout, milliseconds(10))) return std::nullopt;
  return status_;
}

void Process::stop(milliseconds grace) {
  if (!running()) return;
  ::kill(pid_, SIGTERM);
  // This tests whether a status came, not its value, so an exit code of 0 counts as ended. A child
  // held by pause() does not act on SIGTERM until continued, so it lasts the whole grace and ends
  // by SIGKILL.
  if (!wait(grace)) {
    ::kill(pid_, SIGKILL);
    wait(milliseconds(5000));
  }
}

std::string Process::out() const { return outPath_ == "/dev/null" ? "" : readFile(outPath_); }
std::string Process::err() const { return errPath_ == "/dev/null" ? "" : readFile(errPath_); }

static RunResult runFrom(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, milliseconds timeout,
                         const std::string* input) {
  TempDir dir;
  Process p;
  RunResult r;
  if (input) {
    if (!writeFile(dir.file("stdin"), *input)) return r;
    p.setInputFile(dir.file("stdin"));
  }
  if (!p.start(program, args, env, dir.path())) return r;
  auto code = p.wait(timeout);
  if (!code) {
    // The output is read after this, so it holds what the program wrote up to its end; the code is
    // -1 for a time-out, whatever signal ended it.
    p.stop();
    code = -1;
  }
  r.code = *code;
  r.out = p.out();
  r.err = p.err();
  return r;
}

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, milliseconds timeout) {
  return runFrom(program, args, env, timeout, nullptr);
}

RunResult runWithInput(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                       milliseconds timeout) {
  return runFrom(program, args, {}, timeout, &input);
}

static void setRecvTimeout(int fd, milliseconds t) {
  timeval tv{};
  tv.tv_sec = t.count() / 1000;
  tv.tv_usec = (t.count() % 1000) * 1000;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

int connectTcp(int port, milliseconds timeout, int receiveWindow) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  // Before the connect, so that the window offered is already this small.
  if (receiveWindow > 0 && setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveWindow, sizeof receiveWindow) != 0) {
    close(fd);
    return -1;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  setRecvTimeout(fd, timeout);
  return fd;
}

bool sendAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// One receive of at most size bytes that waits until end at the latest: the
// count, or 0 or less on time-out, close or error.
ssize_t recvBefore(int fd, steady_clock::time_point end, void* buffer, size_t size) {
  while (true) {
    // Worked out anew on each round, so that interruptions do not extend the deadline; less than a
    // whole millisecond left counts as time-out.
    auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
    if (left <= 0) return 0;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 0;
    ssize_t n = ::recv(fd, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

}  // namespace

std::string recvAll(int fd, milliseconds timeout) {
  std::string out;
  auto end = steady_clock::now() + timeout;
  char buf[65536];
  for (ssize_t n; (n = recvBefore(fd, end, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

std::string recvBytes(int fd, size_t count, milliseconds timeout) {
  std::string out(count, '\0');
  size_t have = 0;
  auto end = steady_clock::now() + timeout;
  for (ssize_t n; have < count && (n = recvBefore(fd, end, out.data() + have, count - have)) > 0;)
    have += static_cast<size_t>(n);
  out.resize(have);
  return out;
}

std::string recvLine(int fd, milliseconds timeout) {
  std::string out;
  auto end = steady_clock::now() + timeout;
  char c;
  // One byte at a time, so that nothing after the LF is taken from the socket and the next receive
  // finds it.
  while (recvBefore(fd, end, &c, 1) > 0) {
    out.push_back(c);
    if (c == '\n') break;
  }
  return out;
}

bool stillOpen(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

bool serverSideOpen(int fd) {
  sockaddr_in ours{}, theirs{};
  socklen_t len = sizeof ours;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &len) != 0) return false;
  len = sizeof theirs;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &len) != 0) return false;
  // The server's row: its address local, ours remote; "01" is ESTABLISHED.
  char local[32], remote[32];
  std::snprintf(local, sizeof local, "%08X:%04X", theirs.sin_addr.s_addr, ntohs(theirs.sin_port));
  std::snprintf(remote, sizeof remote, "%08X:%04X", ours.sin_addr.s_addr, ntohs(ours.sin_port));
  std::istringstream table(readFile("/proc/net/tcp"));
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream row(line);
    std::string slot, l, r, state;
    if (row >> slot >> l >> r >> state && l == local && r == remote) return state == "01";
  }
  return false;
}

namespace {

// The state letter and parent of a process from /proc/<pid>/stat, which
// reads "pid (name) state ppid ...": the name may hold blanks, the last ')'
// ends it. False when there is no such process.
bool processState(pid_t pid, char* state, int* parent) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %c %d", state, parent) == 2;
}

}  // namespace

std::set<pid_t> childProcesses(pid_t parent) {
  std::set<pid_t> children;
  DIR* proc = ::opendir("/proc");
  if (!proc) return children;
  while (dirent* e = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    char state = 0;
    int ppid = 0;
    if (pid > 0 && processState(pid, &state, &ppid) && ppid == parent && state != 'Z') children.insert(pid);
  }
  ::closedir(proc);
  return children;
}

bool processGone(pid_t pid) {
  char state = 0;
  int ppid = 0;
  return !processState(pid, &state, &ppid) || state == 'Z';
}

bool closedByPeer(int fd, milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char c;
  // poll reports data and a close alike; the receive tells them apart: 0 or an error is the close,
  // while 1 means the peer sent something, and that byte is consumed.
  return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

bool LoopThread::start(std::function<int(int endFd)> loop) {
  // Assigning to a std::thread that is still joinable ends the whole program, so an earlier loop
  // is stopped first.
  stop();
  if (::pipe(pipe_) != 0) return false;
  thread_ = std::thread([this, loop = std::move(loop)] { result_ = loop(pipe_[0]); });
  return true;
}

int LoopThread::stop() {
  if (!thread_.joinable()) return -1;
  (void)!::write(pipe_[1], "x", 1);
  // Returns only if the loop watches endFd and ends when it turns readable. The pipe is closed
  // after the join so that the loop cannot meet a closed or reused descriptor, and the join also
  // makes result_ readable without a lock.
  thread_.join();
  ::close(pipe_[0]);
  ::close(pipe_[1]);
  pipe_[0] = pipe_[1] = -1;
  return result_;
}

bool waitForPort(int port, milliseconds timeout) {
  return waitUntil([port] {
    // Each successful try is a real connection, so the server sees one that closes without sending
    // anything.
    int fd = connectTcp(port);
    if (fd < 0) return false;
    close(fd);
    return true;
  }, timeout);
}

std::string binPath(const std::string& name) {
#ifdef KIVO_BIN_DIR
  return std::string(KIVO_BIN_DIR) + "/" + name;
#else
  return name;
#endif
}

}  // namespace kivo::test
