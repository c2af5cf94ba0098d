// Start-up of the library daemon: the command line, the building of a daemon
// in its fixed order (first scan, sockets, registration, pid file last), the
// main loop with its results, and the process-wide run state.
#pragma once
#include "daemon/daemon.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace kivo::daemon {

// Process-wide state of the running program.
struct ProgramState {
  std::string programPath;                 // argv[0]
  std::optional<std::string> configPath;   // -c, else findConfigFile
  int restartCount = 0;                    // -F
  std::atomic<unsigned> flags{0};          // DaemonFlags
  std::atomic<bool> stopRequested{false};  // TERM seen
  long socketRetries = 15;
  long socketRetryDelayMs = 60000;
  long scanIntervalMs = 60000;
  long idleTimeoutMs = 300000;  // a session's idle end
  long stallMs = 5000;          // a command's wait on its client that a new client may end
  long stableWaitMs = 10000;
};
ProgramState& programState();

// "Version: vexadaemon <product> <release>\n".
std::string versionLine();

// Parses the command line, builds the daemon and runs the main loop; the
// process's exit code (0 after an orderly end, 1 on a failure).
int runDaemon(int argc, char** argv);

// Builds a new daemon (replacing the previous one, which is destroyed first)
// and brings it up to serving; null on failure.
std::unique_ptr<Daemon> initDaemon(std::unique_ptr<Daemon> previous);

// Runs the network server, refreshing and rebuilding as its results ask;
// returns the exit code once the daemon has ended.
int runMainLoop(std::unique_ptr<Daemon> daemon);

// Signals of the foreground daemon: SIGTERM and SIGINT set TERM, SIGHUP
// RECONF, SIGUSR1 SCANFS.
void signalToEvent(int sig);

}  // namespace kivo::daemon
