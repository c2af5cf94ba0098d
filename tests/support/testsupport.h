// Helpers for tests that run the real programs: a private temp folder, free
// loopback ports, child processes with their own environment, and sockets.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace kivo::test {

// How long a test waits for what must come (a server's start, a reply, a
// log line, a page): a loaded machine running the sanitizers can take many
// seconds for what takes milliseconds alone. It only bounds a hang, so
// waiting for a thing that comes costs nothing.
inline constexpr std::chrono::milliseconds kWaitLimit{60000};

// Whether a process's memory can be held to a bound: a sanitizer keeps
// freed blocks in quarantine and adds its shadow, so under one a size says
// nothing of the program's; what such tests check besides sizes still runs.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kMemoryMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kMemoryMeasurable = false;
#else
inline constexpr bool kMemoryMeasurable = true;
#endif
#else
inline constexpr bool kMemoryMeasurable = true;
#endif

// Whether a process's processor time tells what a request's work costs:
// under a sanitizer every allocation is checked, so an answer's size costs
// many times more than the work a test means to bound, and a loaded
// machine multiplies it again.
inline constexpr bool kProcessorMeasurable = kMemoryMeasurable;

// A fresh folder under $TMPDIR (or /tmp), removed with its content at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
 private:
  std::string path_;
};

// A TCP port on 127.0.0.1 that nothing listens on right now.
int freePort();

// A socket listening on 127.0.0.1 at a port of the system's choice, so that
// the port is taken until it is closed; -1 on failure.
int holdFreePort(int& port);

std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& data);
bool fileExists(const std::string& path);
void removeTree(const std::string& path);
// The names in a folder (without "." and "..").
std::set<std::string> folderEntries(const std::string& dir);
// The member names of a zip archive as zipinfo lists them.
std::set<std::string> zipMembers(const std::string& archive);
// True when `unzip -t` finds the archive sound.
bool zipTests(const std::string& archive);
// One member's bytes as unzip extracts them.
std::string unzipMember(const std::string& archive, const std::string& name);

// The one wait of the tests: polls the condition every `step` until it
// holds or the time limit passes; true when it held. Tests wait on a
// condition (a file, a log line, a reply), never for a fixed time.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds step = std::chrono::milliseconds(20));

// Polls until the file exists (or the time runs out).
bool waitForFile(const std::string& path, std::chrono::milliseconds timeout);
// Polls until the file holds the given text.
bool waitForText(const std::string& path, const std::string& text, std::chrono::milliseconds timeout);

// Environment variables changed for a scope: each one set or removed
// through the guard gets back, when it ends, the value it had before (or
// none). afterRestore runs then, for what was read from them (the temp
// folder, say).
class ScopedEnv {
 public:
  explicit ScopedEnv(std::function<void()> afterRestore = {}) : afterRestore_(std::move(afterRestore)) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);
 private:
  void keep(const std::string& name);
  std::function<void()> afterRestore_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;  // in the order first changed
};

// The live processes of ours that run this executable (the path is
// resolved first); ended but unreaped children do not count. For tests
// that look for the servers a program under test started.
std::vector<pid_t> processesOfExecutable(const std::string& executable);

// A child program started with an argument vector (no shell). Its standard
// output and error go to files in the given folder (or /dev/null).
class Process {
 public:
  Process() = default;
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // env entries replace or add variables of the current environment.
  bool start(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env = {},
             const std::string& outputDir = "");
  pid_t pid() const { return pid_; }
  bool running();
  // Sends a signal; returns false when not running.
  bool signal(int sig);
  // SIGSTOP, then waits until every thread has stopped: kill() returns
  // before that, and a thread may go on with a command it already has.
  bool pause();
  // Waits for the end; the exit code, 128+signal, or nullopt on time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // SIGTERM, then SIGKILL after the grace period (a sanitized program's
  // end, with its leak check, can take long on a loaded machine).
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(30000));
  std::string out() const;  // captured standard output
  std::string err() const;  // captured standard error
  // Standard input of the next start comes from this file (else /dev/null).
  void setInputFile(const std::string& path) { inPath_ = path; }
  // The program of the next start gets this descriptor as its descriptor 3
  // (no other of this process reaches it).
  void passDescriptor(int fd) { passed_ = fd; }
 private:
  pid_t pid_ = -1;
  int passed_ = -1;
  std::string inPath_ = "/dev/null";
  std::optional<int> status_;
  std::string outPath_, errPath_;
};

// Runs a program to its end; returns the exit code (or -1) and its output.
struct RunResult { int code = -1; std::string out; std::string err; };
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {},
              std::chrono::milliseconds timeout = kWaitLimit);

// As run, with the given bytes on the program's standard input.
RunResult runWithInput(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                       std::chrono::milliseconds timeout = kWaitLimit);

// Blocking client sockets with a receive time-out. A receive window (bytes)
// keeps the kernel from taking much of a big reply for a peer that does
// not read; 0 leaves the kernel's own.
int connectTcp(int port, std::chrono::milliseconds timeout = kWaitLimit, int receiveWindow = 0);
bool sendAll(int fd, const std::string& data);
// Reads until the peer closes or the time-out passes.
std::string recvAll(int fd, std::chrono::milliseconds timeout = kWaitLimit);
// Reads until count bytes came, the peer closes or the time-out passes.
std::string recvBytes(int fd, size_t count, std::chrono::milliseconds timeout = kWaitLimit);
// Reads one line ending in LF (LF included), or what came before the time-out.
std::string recvLine(int fd, std::chrono::milliseconds timeout = kWaitLimit);
// True while the peer has sent nothing (more) and not closed.
bool stillOpen(int fd);
// True when the peer closes the connection within the time, having sent nothing.
bool closedByPeer(int fd, std::chrono::milliseconds timeout);
// True while the server's side of our connection fd (to a server on
// 127.0.0.1) is still open, from /proc/net/tcp: a server that let go of a
// peer which reads nothing shows it there, though the peer cannot see it yet.
bool serverSideOpen(int fd);

// The live processes whose parent is `parent` (from /proc): a server's workers.
std::set<pid_t> childProcesses(pid_t parent);
// True when the process ended (one that only waits to be reaped has ended).
bool processGone(pid_t pid);

// A serving loop on a thread of this process, ended through a pipe it waits on.
class LoopThread {
 public:
  LoopThread() = default;
  ~LoopThread() { stop(); }
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;
  // Runs loop(endFd) on a new thread; false when the pipe cannot be made.
  bool start(std::function<int(int endFd)> loop);
  // Asks the loop to end and waits for it: its result, -1 when none ran.
  int stop();
  bool running() const { return thread_.joinable(); }
 private:
  std::thread thread_;
  int pipe_[2] = {-1, -1};
  int result_ = -1;
};

// Waits until a port on 127.0.0.1 accepts connections.
bool waitForPort(int port, std::chrono::milliseconds timeout);

// Path of a built program (bin folder of the build).
std::string binPath(const std::string& name);

// Bytes of a hand-written binary fixture: hex byte groups ("0A0B"), a group
// repeated N times ("FF*4"), "quoted" ASCII text, '#' comments to the line
// end. Throws std::runtime_error on anything else.
std::string readHexFixture(const std::string& path);

}  // namespace kivo::test
