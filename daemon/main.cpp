// kivovexa: the library daemon "vexadaemon". "-d" runs it in the foreground
// (as the launcher starts it); without it, it runs in service mode.
#include "daemon/servicemode.h"
#include "daemon/startup.h"
#include "platform/signals.h"

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  using namespace kivo::daemon;
  if (argc > 1) {
    if (!std::strcmp(argv[1], "-ver")) {
      std::fputs(versionLine().c_str(), stdout);
      return 0;
    }
    if (!std::strcmp(argv[1], "--install")) return 0;
    if (!std::strcmp(argv[1], "-d")) {
      kivo::platform::startSignalThread({SIGTERM, SIGINT, SIGHUP, SIGUSR1}, signalToEvent);
      int code = runDaemon(argc, argv);
      // Ends at once: the signal thread and any session still running go too.
      std::fflush(nullptr);
      std::_Exit(code);
    }
  }
  int code = runService(argc, argv);
  std::fflush(nullptr);
  std::_Exit(code);
}
