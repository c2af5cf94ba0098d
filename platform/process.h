// Programs started and stopped by path: a start with an argument vector
// (never a command string), the processes of one executable of ours, and a
// stop that asks first and forces later.
#pragma once
#include <chrono>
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

// The live processes of the calling user whose /proc/<pid>/exe is this
// executable (the path is resolved first). Ended but unreaped children do
// not count.
std::vector<pid_t> processesOfExecutable(const std::string& executable);

// A descriptor that becomes readable when the process ends (pidfd), -1
// when there is no such process.
int openProcessDescriptor(pid_t pid);

// Reaps a child of ours that has ended; false while it runs (or when it
// is no child of ours).
bool reapChild(pid_t pid);

// SIGTERM to each, then SIGKILL to those still running after the grace
// period; children of ours are reaped. True when all have ended.
bool stopProcesses(const std::vector<pid_t>& pids, std::chrono::milliseconds grace);

// Runs a program and returns what it wrote to standard output, or "" when
// it could not start or did not end within the limit (it is killed then).
std::string programOutput(const std::string& path, const std::vector<std::string>& args,
                          std::chrono::milliseconds limit);

}  // namespace kivo::platform
