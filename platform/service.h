// Stand-in for a service control manager: a daemon in service mode runs in
// the foreground under systemd; stop and shutdown arrive as SIGTERM/SIGINT,
// pause and continue as SIGUSR2/SIGCONT. Status reports go to systemd's
// notify socket when there is one.
#pragma once
#include <string>

namespace kivo::platform {

enum ServiceState {
  kServiceStopped = 1,
  kServiceStartPending = 2,
  kServiceStopPending = 3,
  kServiceRunning = 4,
  kServiceContinuePending = 5,
  kServicePausePending = 6,
  kServicePaused = 7,
};

// Sends the state to $NOTIFY_SOCKET ("READY=1", "STOPPING=1", "STATUS=...");
// true when sent or when no service manager listens.
bool reportServiceStatus(int state, int exitCode, int checkPoint, int waitHintMs);

// A paused service holds its main loop here until it is continued or stopped.
void servicePause();
void serviceResume();
void serviceWaitWhilePaused();

// Path of service.log (in the temp folder).
std::string serviceLogPath();

}  // namespace kivo::platform
