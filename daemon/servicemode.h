// Service mode: the daemon under a service manager (systemd; see
// kivovexa.service). The worker thread runs runDaemon; stop and shutdown set
// TERM and wait up to 30 s for the worker, pause holds the main loop,
// continue releases it and asks for a rescan. Failures of the wrapper go to
// service.log in the temp folder.
#pragma once
#include <string>

namespace kivo::daemon {

enum ServiceControl { kControlStop = 1, kControlPause = 2, kControlContinue = 3, kControlShutdown = 5 };

// main's service branch: opens service.log and runs serviceMain; 0.
int runService(int argc, char** argv);
void serviceMain(int argc, char** argv);
void serviceCtrlHandler(int control);
bool setServiceState(int state, int exitCode, int checkPoint);
// Appends "[pid] date time text" to service.log.
void serviceLog(const std::string& text);

}  // namespace kivo::daemon
