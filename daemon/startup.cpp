/*
 * Takes the daemon from its command line to its exit code. runDaemon parses the options into the
 * shared ProgramState, initDaemon builds a Daemon from that state, and runMainLoop serves until a
 * result ends the daemon or has initDaemon build a new one. Ownership travels with the unique_ptr
 * through these calls, and the process-wide log target is switched along with it. Signals arrive
 * as named events, while stopRequested lets a start-up cut short by a stop count as an orderly
 * end.
 */
#include "daemon/startup.h"

#include "base/util/options.h"
#include "base/util/version.h"
#include "daemon/core/flags.h"
#include "daemon/core/version.h"
#include "platform/pidfile.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kivo::daemon {

namespace {

// The whole value must be a number of zero or more: "250" gives 250, while "250ms", "-5" and an
// empty value give the fallback.
long envNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  return (*end == '\0' && n >= 0) ? n : fallback;
}

// Log target follows the current daemon; cleared while none exists.
void makeCurrent(Daemon* d) {
  if (d) setLogTarget(d->sink(), d->logLevel());
  else clearLogTarget();
}

// The log target is cleared first because the sink belongs to the daemon: a line logged during its
// destruction must not reach a sink that is going away.
void destroyDaemon(std::unique_ptr<Daemon>& d) {
  makeCurrent(nullptr);
  d.reset();
}

// An empty name means this daemon wrote no pid file, so there is nothing to remove; clearing it
// makes a second call harmless.
void removeDaemonPidFile(Daemon& d) {
  if (!d.pidFileName.empty()) platform::removePidFile(d.pidFileName);
  d.pidFileName.clear();
}

// The flag true means unregister, false announces. The result is ignored, so an unreachable
// central server does not stop the daemon from ending.
void sendUnregister(Daemon& d) {
  if (d.centralServer()) d.networkServer()->notifyCentralServer(*d.centralServer(), true);
}

// endDaemon does not save. The terminate and reconfigure cases of the main loop call this first,
// while the server list still exists.
void saveCache(Daemon& d) {
  if (d.cacheFile()) d.networkServer()->knownServers().save(*d.cacheFile());
}

// The orderly end of a daemon.
int endDaemon(std::unique_ptr<Daemon> d) {
  removeDaemonPidFile(*d);
  sendUnregister(*d);
  // Must come before destroyDaemon, which takes the log target away.
  logMessage(kNote, "%s about to terminate", kProgramName);
  destroyDaemon(d);
  return 0;
}

int usage(const char* argv0) {
  std::fputs(versionLine().c_str(), stderr);
  std::fprintf(stderr, "Usage: %s [-c ConfigFile] [-d][-u][-v]\n", argv0);
  return 1;
}

}  // namespace

ProgramState& programState() {
  static ProgramState state;
  return state;
}

std::string versionLine() {
  return std::string("Version: ") + kProgramName + " " + kVexadaemonProductNumber + " " + kVexadaemonReleaseCode + "\n";
}

void signalToEvent(int sig) {
  const char* word = nullptr;
  switch (sig) {
    case SIGTERM:
    case SIGINT:
      // Set before the event, so that a thread woken by TERM already finds it.
      programState().stopRequested = true;
      word = "TERM";
      break;
    case SIGHUP: word = "RECONF"; break;
    case SIGUSR1: word = "SCANFS"; break;
    default: return;
  }
  // Made here when the daemon has not made it yet: it will find it set.
  createNamedEvent(eventName(word), false)->set();
}

int runDaemon(int argc, char** argv) {
  ProgramState& ps = programState();
  ps.programPath = argc > 0 ? argv[0] : kExecutableName;
  if (argc > 1) {
    // These words count only as the first argument; further on, the option parser gets them.
    if (!std::strcmp(argv[1], "-ver") || !std::strcmp(argv[1], "--version")) {
      std::fputs(versionLine().c_str(), stdout);
      return 0;
    }
    if (!std::strcmp(argv[1], "--install")) return 0;
  }
  // Collected in a local copy, so a usage error leaves the shared flags as they were.
  unsigned flags = ps.flags;
  resetGetopt();
  for (int c; (c = kivo::getopt(argc, argv, "?F:c:dfuvi")) != -1;) {
    const char* arg = getoptState().argument;
    switch (c) {
      // Text that is no number gives 0, which initDaemon logs as an ordinary start; from 1 on it
      // logs a restart.
      case 'F': ps.restartCount = std::atoi(arg); break;
      case 'c': ps.configPath = arg; break;
      case 'd': flags |= DEBUG; break;
      case 'f': flags |= FOLDNAMES; break;
      case 'i': flags |= INDEXONLY | VERBOSE; break;
      case 'u': flags |= UNREGISTER; break;
      case 'v': flags |= VERBOSE; break;
      default: return usage(ps.programPath.c_str());
    }
  }
  ps.flags = flags;
  // Settled once per process: a later reconfigure reads the same path again.
  if (!ps.configPath) ps.configPath = findConfigFile("vexadaemon.conf");
  ps.socketRetries = envNumber("VEXA_SOCKET_RETRIES", ps.socketRetries);
  ps.socketRetryDelayMs = envNumber("VEXA_SOCKET_RETRY_MS", ps.socketRetryDelayMs);
  ps.scanIntervalMs = envNumber("VEXA_SCAN_INTERVAL_MS", ps.scanIntervalMs);
  ps.idleTimeoutMs = envNumber("VEXA_IDLE_TIMEOUT_MS", ps.idleTimeoutMs);
  ps.stallMs = envNumber("VEXA_STALL_MS", ps.stallMs);
  ps.stableWaitMs = envNumber("VEXA_STABLE_WAIT_MS", ps.stableWaitMs);

  // For "-d -i" this prints "Flags: VERBOSE DEBUG": -i switches VERBOSE on, and INDEXONLY itself
  // gets the second line instead of a word.
  if (flags & VERBOSE) {
    std::string line = "Flags: ";
    if (flags & FOLDNAMES) line += "FOLDNAMES ";
    if (flags & VERBOSE) line += "VERBOSE ";
    if (flags & DEBUG) line += "DEBUG ";
    std::printf("%s\n", line.c_str());
    if (flags & INDEXONLY) std::printf("Indexing is in progress..., refer log file for more details.\n");
    std::fflush(stdout);
  }
  std::unique_ptr<Daemon> d = initDaemon(nullptr);
  if (!d) {
    if (ps.stopRequested) {
      logMessage(kNote, "%s about to terminate", kProgramName);
      return 0;
    }
    return 1;
  }
  // The full start has already happened, with sockets, registration and pid file, so all of it is
  // undone here without entering the main loop.
  if (flags & INDEXONLY) {
    logMessage(kNote, "Indexing completed, %s about to terminate", kProgramName);
    removeDaemonPidFile(*d);
    sendUnregister(*d);
    destroyDaemon(d);
    return 0;
  }
  return runMainLoop(std::move(d));
}

// On each null return the daemon built here is destroyed and the log target cleared, so the caller
// has nothing left to end. The previous daemon goes first because the new one may want the same
// port and log file. With UNREGISTER the function does not return at all.
std::unique_ptr<Daemon> initDaemon(std::unique_ptr<Daemon> previous) {
  ProgramState& ps = programState();
  if (previous) {
    removeDaemonPidFile(*previous);
    destroyDaemon(previous);
  }
  unsigned flags = ps.flags;
  std::unique_ptr<Daemon> d = NewDaemon(kProgramName, ps.configPath, daemonKeywords(), flags);
  if (!d) {
    logMessage(kErr, "Initialization failed, aborting.");
    return nullptr;
  }
  // Copied from the run state at each build, so the environment's settings survive a reconfigure.
  d->scanIntervalMs = ps.scanIntervalMs;
  d->stableWaitMs = ps.stableWaitMs;
  makeCurrent(d.get());
  NetworkServer* net = d->networkServer();
  net->setIdentity(kProgramName, kVexadaemonProductNumber, kVexadaemonReleaseCode);
  net->setIdleTimeoutMs(ps.idleTimeoutMs);
  net->setStallMs(ps.stallMs);
  net->buildAnnouncement();

  std::unique_ptr<SigEvent> events = NewSigEvent(flags, net->port());
  if (!events) {
    logMessage(kErr, "NewSigEvent failed, %lu", 0UL);
    destroyDaemon(d);
    return nullptr;
  }
  // Kept apart because the events move into the network server on the next line, and the socket
  // retries below still wait on TERM.
  std::shared_ptr<Event> term = events->term;
  net->setSigEvent(std::move(events));

  if (ps.restartCount >= 1) logMessage(kWarn, "Restart %d after SEGV/BUS error", ps.restartCount);
  else logMessage(kNote, "%s %s initializing", kProgramName, kVexadaemonReleaseCode);

  if (flags & UNREGISTER) {
    int code = 1;
    if (!d->centralServer()) {
      std::fprintf(stderr, "No CentralServer defined, cannot unregister. Ending.\n");
    } else if (net->notifyCentralServer(*d->centralServer(), true)) {
      std::fprintf(stderr, "Unregister message sent to CentralServer \"%s\", ending.\n", d->centralServer()->c_str());
      code = 0;
    } else {
      std::fprintf(stderr, "Failed to unregister from CentralServer \"%s\". Ending.\n", d->centralServer()->c_str());
    }
    // Explicit because std::exit does not run the destructors of local objects.
    destroyDaemon(d);
    std::exit(code);
  }

  logMessage(kInfo, "Starting filesystem scan");
  int found = d->zipList()->loadSystemStructure();
  // Only a negative result is a failure; a daemon without any databases still starts, with a
  // warning.
  if (found < 0) {
    logMessage(kErr, "Failed to scan file system, aborting");
    destroyDaemon(d);
    return nullptr;
  }
  if (found == 0) logMessage(kWarn, "Found no ZIP databases");
  else logMessage(kNote, "Filesystem scan finished, found %lu databases", static_cast<unsigned long>(d->zipList()->count()));

  long retries = 0;
  // With socketRetries at 2 there are three attempts and two waits; the defaults, 15 and 60000 ms,
  // give up after about 15 minutes.
  while (!net->openSockets()) {
    if (retries >= ps.socketRetries) {
      logMessage(kErr, "Failed to initialize server sockets, aborting");
      // Nothing was registered in this call, but a reconfigure drops the old daemon without
      // unregistering it, so the central server may still list it.
      sendUnregister(*d);
      destroyDaemon(d);
      return nullptr;
    }
    logMessage(kWarn, "Failed to initialize server sockets, retrying in %ld sec.", ps.socketRetryDelayMs / 1000);
    ++retries;
    // TERM cuts the wait short: a stop never waits out the retries.
    if (term->wait(std::chrono::milliseconds(ps.socketRetryDelayMs)) || ps.stopRequested) {
      // TERM may have been seen through the event alone; the flag tells the callers to return 0
      // rather than 1.
      ps.stopRequested = true;
      destroyDaemon(d);
      return nullptr;
    }
  }
  if (retries > 0) logMessage(kInfo, "Server sockets initialized after %ld retries", retries);

  if (d->cacheFile()) {
    net->knownServers().load(*d->cacheFile());
    // Each expired entry must be removed before the next search, or findExpired could return the
    // same name again and the loop would not end.
    for (std::string expired; !(expired = net->knownServers().findExpired()).empty();) {
      logMessage(kNote, "Expiring known server \"%s\"", expired.c_str());
      net->notifyCentralServer(expired, false);
      net->knownServers().remove(expired);
    }
  }
  if (d->centralServer()) net->notifyCentralServer(*d->centralServer(), false);

  // Last: the launcher takes the pid file as the sign that the daemon is ready.
  if (platform::writePidFile(kExecutableName)) d->pidFileName = kExecutableName;
  return d;
}

int runMainLoop(std::unique_ptr<Daemon> d) {
  ProgramState& ps = programState();
  // The zip-update lock is created here once archives can be updated.
  for (;;) {
    if (!d->startScanThread()) {
      logMessage(kErr, "Filesystem scan process failed to start, aborting");
      return endDaemon(std::move(d));
    }
    int result = d->networkServer()->run();
    // Stopped before the result is acted on, so no case below refreshes or replaces the daemon
    // beside a running scan. The next turn of the loop starts it again.
    d->stopScanThread();
    switch (result) {
      case NetworkServer::kRunTerminate:
        saveCache(*d);
        return endDaemon(std::move(d));
      case NetworkServer::kRunReconfigure: {
        logMessage(kNote, "Reconfigure starting");
        saveCache(*d);
        // Set while the new daemon is built, since initDaemon passes the flags on to NewDaemon,
        // and cleared once that has succeeded.
        ps.flags |= RECONFIGURING;
        // Lines of the old daemon's end and the new one's start wait for
        // the new log; without a new daemon they go where the old one's went.
        holdLinesWithoutSink(true);
        d = initDaemon(std::move(d));
        holdLinesWithoutSink(false);
        // The old daemon is already destroyed here, so there is none to hand to endDaemon.
        if (!d) return ps.stopRequested ? 0 : 1;
        ps.flags &= ~RECONFIGURING;
        logMessage(kNote, "Reconfigure finished.");
        break;
      }
      case NetworkServer::kRunUpdate: {
        // Requests until now are this refresh's; one that comes while it
        // runs (a signal, a save) may postdate what it reads and asks again.
        SigEvent* ev = d->networkServer()->sigEvent();
        ev->scanfs->reset();
        if (!d->refreshAll()) {
          logMessage(kNote, "Cache refresh failed, aborting.");
          return endDaemon(std::move(d));
        }
        if (d->centralServer()) d->networkServer()->notifyCentralServer(*d->centralServer(), false);
        // Signalled only after a successful refresh, so a waiter wakes to the refreshed data.
        ev->updready->pulse();
        d->networkServer()->clearUpdatePending();
        break;
      }
      default:
        logMessage(kErr, "Invalid return value %d from networkServer", result);
        return endDaemon(std::move(d));
    }
  }
}

}  // namespace kivo::daemon
