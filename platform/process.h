// Programs started and stopped by path: a start with an argument vector
// (never a command string), the process a pid file names, and a stop that
// asks first and forces later.
#pragma once
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kivo::platform {

struct SpawnOptions {
  std::string workingFolder;  // "": the caller's
  std::string outputFile;     // standard output and error appended here; "": /dev/null
  std::vector<std::pair<std::string, std::string>> environment;  // set or replaced in the child's
};

// Starts path with args (argv[0] is path); standard input is /dev/null.
// The pid, or -1 with errno set.
pid_t spawnProgram(const std::string& path, const std::vector<std::string>& args, const SpawnOptions& options);

// A descriptor that becomes readable when the process ends (pidfd), -1
// when there is no such process.
int openProcessDescriptor(pid_t pid);

// Reaps a child of ours that has ended; false while it runs (or when it
// is no child of ours). exitCode, when given, takes its exit code (128 +
// the signal that ended it).
bool reapChild(pid_t pid, int* exitCode = nullptr);

// SIGTERM to each, then SIGKILL to those still running after the grace
// period; children of ours are reaped. True when all have ended.
bool stopProcesses(const std::vector<pid_t>& pids, std::chrono::milliseconds grace);

// One start of a process: its pid and the time the kernel keeps for its
// start (clock ticks after boot), so that a later process that got the
// same pid is not taken for it.
struct ProcessStart {
  pid_t pid = 0;
  unsigned long long ticks = 0;
  explicit operator bool() const { return pid > 0; }
  bool operator==(const ProcessStart& o) const { return pid == o.pid && ticks == o.ticks; }
};

// The start of the live process pid; pid 0 when there is none (an ended
// one waiting to be reaped is none).
ProcessStart processStart(pid_t pid);

// True while that very start runs, as the calling user, the executable
// (the path is resolved first).
bool runsExecutable(const ProcessStart& process, const std::string& executable);

// The process that the program's pid file in the temp folder names, when
// it runs the executable and started no later than the file was written
// (one started later got the pid after the writer had ended); pid 0
// otherwise.
ProcessStart processOfPidFile(const std::string& programName, const std::string& executable);

// As stopProcesses, but each is signalled only while it is still the same
// start; one that is not has ended already.
bool stopProcesses(const std::vector<ProcessStart>& processes, std::chrono::milliseconds grace);

// The servers that the pid files of the temp folder name, as a program that
// starts and watches them sees them over time. A start it made itself is
// known from the start on; any other is taken once its pid file passes
// processOfPidFile, and is then known by its start, so that a clock set
// later does not make it a stranger. Safe to use from several threads.
class PidFileWatch {
 public:
  // The caller has just started the program of that pid file.
  void started(const std::string& programName, const ProcessStart& process);
  // The live process of the executable that the pid file names; pid 0
  // when the file is missing or names no such process.
  ProcessStart named(const std::string& programName, const std::string& executable);
  // What to stop for that program: the process its pid file names and any
  // started one still running that has not written it (yet).
  std::vector<ProcessStart> toStop(const std::string& programName, const std::string& executable);

 private:
  ProcessStart namedLocked(const std::string& programName, const std::string& executable);
  std::mutex mutex_;
  std::map<std::string, std::vector<ProcessStart>> known_;  // by program name
};

// A variable of the environment that a process of the calling user
// started with: false when that cannot be read (no such process, another
// user's); else *value holds it, or nothing when it was not set.
bool processEnvironmentValue(pid_t pid, const std::string& name, std::optional<std::string>* value);

// Runs a program and returns what it wrote to standard output, or "" when
// it could not start or did not end within the limit (it is killed then).
std::string programOutput(const std::string& path, const std::vector<std::string>& args,
                          std::chrono::milliseconds limit);

}  // namespace kivo::platform
