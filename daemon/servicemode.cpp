/*
 * Runs the daemon on a worker thread and translates signals into service controls, reporting each
 * change of state to the service manager. runService opens the log and enters serviceMain, which
 * starts the signal thread, then the worker, and blocks on gControlEvent. A stop reaches the
 * worker through the shared run state and the named TERM event. The worker answers with
 * gWorkerEnded, and gControlEvent then lets serviceMain report the stopped state and join.
 */
#include "daemon/servicemode.h"

#include "daemon/core/sigevent.h"
#include "daemon/startup.h"
#include "platform/folders.h"
#include "platform/service.h"
#include "platform/signals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace kivo::daemon {

namespace {

constexpr const char* kServiceName = "vexadaemon";
constexpr int kStopWaitMs = 30000;

FILE* gServiceLog = nullptr;
bool gHandlerRegistered = false;
std::shared_ptr<Event> gControlEvent;
// Set when the worker has ended; the stop handler waits on it.
std::shared_ptr<Event> gWorkerEnded;

// The format must hold exactly one %d, filled from errno as it stands at the call, so nothing that
// may change errno belongs between the failure and this call. The exit code is 0, which leaves the
// log line as the trace of the failure.
[[noreturn]] void failService(const char* format) {
  char buf[160];
  std::snprintf(buf, sizeof buf, format, errno);
  serviceLog(buf);
  std::_Exit(0);
}

// SIGHUP and SIGUSR1 have no service control of their own: they take the foreground daemon's path
// through signalToEvent and become RECONF and SCANFS.
void serviceSignal(int sig) {
  switch (sig) {
    case SIGTERM: serviceCtrlHandler(kControlStop); break;
    case SIGINT: serviceCtrlHandler(kControlShutdown); break;
    case SIGUSR2: serviceCtrlHandler(kControlPause); break;
    case SIGCONT: serviceCtrlHandler(kControlContinue); break;
    default: signalToEvent(sig); break;
  }
}

void setNamedEvent(const char* word, const char* openFailure, const char* setFailure) {
  // Made when the worker has not made it yet: the daemon finds it set.
  std::shared_ptr<Event> ev = createNamedEvent(eventName(word), false);
  if (!ev) failService(openFailure);
  ev->set();
  (void)setFailure;  // setting an event of ours cannot fail
}

}  // namespace

void serviceLog(const std::string& text) {
  if (!gServiceLog) return;
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  std::fprintf(gServiceLog, "[%d] %04d-%02d-%02d %02d:%02d:%02d %s\n", static_cast<int>(getpid()),
               tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, text.c_str());
  // Flushed line by line because the _Exit calls in this code drop whatever stdio still buffers.
  std::fflush(gServiceLog);
}

// A failed report is logged and returned, but the callers here go on regardless, so a missed
// status does not hold up a start or a stop.
bool setServiceState(int state, int exitCode, int checkPoint) {
  bool ok = platform::reportServiceStatus(state, exitCode, checkPoint, 3000);
  if (!ok) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "Failed to set service status, %d", errno);
    serviceLog(buf);
  }
  return ok;
}

void serviceCtrlHandler(int control) {
  switch (control) {
    case kControlStop:
    case kControlShutdown:
      if (control == kControlStop) setServiceState(platform::kServiceStopPending, 0, 1);
      // Set before the event: a start-up that comes to nothing while a stop is pending then ends
      // in runDaemon with 0 instead of 1.
      programState().stopRequested = true;
      setServiceState(platform::kServiceStopPending, 0, 2);
      setNamedEvent("TERM", "Failed to open termination event, %d", "Failed to set termination event, %d");
      platform::serviceResume();  // a paused worker must reach its end
      setServiceState(platform::kServiceStopPending, 0, 3);
      if (!gWorkerEnded->wait(std::chrono::milliseconds(kStopWaitMs))) {
        // A thread cannot be killed alone: the process ends instead.
        serviceLog("Terminating main thread");
        setServiceState(platform::kServiceStopped, 1, 0);
        std::_Exit(1);
      }
      gControlEvent->set();
      break;
    case kControlPause:
      setServiceState(platform::kServicePausePending, 0, 0);
      platform::servicePause();
      setServiceState(platform::kServicePaused, 0, 0);
      break;
    case kControlContinue:
      platform::serviceResume();
      setServiceState(platform::kServiceContinuePending, 0, 0);
      setNamedEvent("SCANFS", "Failed to open SCANFS event, %d", "Failed to set SCANFS event, %d");
      setServiceState(platform::kServiceRunning, 0, 0);
      break;
    default:
      break;
  }
}

void serviceMain(int argc, char** argv) {
  gHandlerRegistered = platform::startSignalThread({SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGCONT}, serviceSignal);
  if (!gHandlerRegistered) failService("Register failed, %d");
  setServiceState(platform::kServiceStartPending, 0, 1);
  gControlEvent = std::make_shared<Event>(false);
  gWorkerEnded = std::make_shared<Event>(true);
  setServiceState(platform::kServiceStartPending, 0, 2);
  std::thread worker;
  try {
    worker = std::thread([argc, argv] {
      int code = runDaemon(argc, argv);
      // This path bypasses both events, so no stopped state is reported. The streams are flushed
      // by hand since _Exit would not do it.
      if (code != 0) {
        std::fflush(nullptr);
        std::_Exit(code);
      }  // a failed daemon ends the process, as in the foreground
      // A daemon that ended by itself stops the service too.
      gWorkerEnded->set();
      gControlEvent->set();
    });
  } catch (const std::system_error&) {
    failService("Failed to create thread, %d");
  }
  setServiceState(platform::kServiceRunning, 0, 0);
  // About a hundred years, in effect a wait without end.
  gControlEvent->wait(std::chrono::hours(24 * 365 * 100));
  setServiceState(platform::kServiceStopped, 0, 0);
  // Both ways of setting gControlEvent come after runDaemon has returned, so the join is short.
  // Without it the destructor of a joinable std::thread would call std::terminate.
  worker.join();
}

int runService(int argc, char** argv) {
  std::string path;
  try {
    path = platform::serviceLogPath();
  } catch (...) {
    // Goes to standard output because service.log is not open yet and serviceLog would drop the
    // line.
    std::printf("Failed to determine system directory, %d\n", errno);
    return 0;
  }
  gServiceLog = std::fopen(path.c_str(), "a");
  if (!gServiceLog) {
    std::printf("Failed to open file, %lu\n", static_cast<unsigned long>(errno));
    return 0;
  }
  serviceMain(argc, argv);
  std::fclose(gServiceLog);
  gServiceLog = nullptr;
  return 0;
}

}  // namespace kivo::daemon
