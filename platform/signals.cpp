/*
 * Blocks the given signals first, so that the detached thread started next inherits the mask and
 * can collect them with sigwait, calling the handler for one at a time.
 */
#include "platform/signals.h"

#include <csignal>
#include <pthread.h>
#include <thread>

namespace kivo::platform {

bool startSignalThread(const std::vector<int>& signals, std::function<void(int)> handler) {
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  for (int s : signals) sigaddset(&set, s);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
  // The loop never ends, so whatever the handler refers to must outlive it.
  std::thread([set, handler = std::move(handler)] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) == 0) handler(sig);
    }
  }).detach();
  return true;
}

}  // namespace kivo::platform
