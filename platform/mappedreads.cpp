#include "platform/mappedreads.h"

#include <csignal>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace kivo::platform {

namespace {

// The handler runs on the thread whose read faulted; the guard has touched
// these before any read it guards.
thread_local volatile sig_atomic_t tDepth = 0;
thread_local volatile sig_atomic_t tFaulted = 0;

uintptr_t gPageMask = 0;
struct sigaction gPrevious {};

void onBusError(int sig, siginfo_t* info, void* context) {
  if (tDepth > 0 && info && info->si_code == BUS_ADRERR) {
    // A zero page in place of the one the file no longer has: the read
    // that faulted runs again and reads zeros.
    void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(info->si_addr) & gPageMask);
    if (::mmap(page, ~gPageMask + 1, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      tFaulted = 1;
      return;
    }
  }
  if ((gPrevious.sa_flags & SA_SIGINFO) && gPrevious.sa_sigaction) {
    gPrevious.sa_sigaction(sig, info, context);
    return;
  }
  if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
    gPrevious.sa_handler(sig);
    return;
  }
  // Not a guarded read: the fault repeats on return and ends the process
  // as it would have without this handler.
  ::signal(SIGBUS, SIG_DFL);
}

void installHandler() {
  gPageMask = ~(static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE)) - 1);
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  ::sigaction(SIGBUS, &action, &gPrevious);
}

}  // namespace

GuardedReads::GuardedReads() {
  static std::once_flag installed;
  std::call_once(installed, installHandler);
  if (tDepth == 0) tFaulted = 0;
  tDepth = tDepth + 1;
}

GuardedReads::~GuardedReads() { tDepth = tDepth - 1; }

bool GuardedReads::faulted() const { return tFaulted != 0; }

}  // namespace kivo::platform
