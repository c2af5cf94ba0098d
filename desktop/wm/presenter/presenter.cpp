/*
 * Keeps the one current presenter, built through the registered chooser on first use, and forwards
 * pumping, descriptor and queue queries, and bells to it. One mutex guards the presenter, chooser
 * and owner thread. A chooser must be set before a presenter has to be built, or the process
 * aborts.
 */
#include "desktop/presenter.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "desktop/headless.h"
#include "desktop/kernel/kernel.h"
#include "desktop/user.h"

namespace kivo::ui {
namespace {

std::mutex presenterMutex;
std::unique_ptr<Presenter> current;
PresenterChooser chooser = nullptr;
DWORD ownerThread = 0;  // the window thread: the first that pumps

std::unique_ptr<Presenter> make(bool headless) {
  if (!chooser) {
    std::fputs("desktop: no presenter driver is linked\n", stderr);
    std::abort();
  }
  return chooser(headless);
}

Presenter& chosen() {
  std::lock_guard<std::mutex> lock(presenterMutex);
  if (!current) current = make(false);
  return *current;
}

}  // namespace

Presenter& presenter() { return chosen(); }

void setPresenter(std::unique_ptr<Presenter> p) {
  // Declared before the lock, so it is destroyed after the unlock and the old presenter's
  // destructor runs without the mutex held.
  std::unique_ptr<Presenter> old;
  std::lock_guard<std::mutex> lock(presenterMutex);
  old = std::move(current);
  current = p ? std::move(p) : make(true);
  ownerThread = 0;
}

void setPresenterChooser(PresenterChooser choose) {
  std::lock_guard<std::mutex> lock(presenterMutex);
  chooser = choose;
}

void pumpPresenter() {
  Presenter& p = chosen();
  DWORD me = GetCurrentThreadId();
  {
    std::lock_guard<std::mutex> lock(presenterMutex);
    // Zero means unclaimed: the first pump after startup or a swap takes ownership.
    if (!ownerThread) ownerThread = me;
    if (ownerThread != me) return;  // only the window thread talks to the display
  }
  p.pump();
}

int presenterDescriptor() {
  {
    std::lock_guard<std::mutex> lock(presenterMutex);
    // Until a thread has pumped, any caller gets through; afterwards other threads get -1.
    if (ownerThread && ownerThread != GetCurrentThreadId()) return -1;
  }
  return chosen().descriptor();
}

bool presenterQueued() {
  {
    std::lock_guard<std::mutex> lock(presenterMutex);
    if (ownerThread && ownerThread != GetCurrentThreadId()) return false;
  }
  return chosen().queued();
}

}  // namespace kivo::ui

using namespace kivo::ui;

namespace {
// Atomic because MessageBeep has no owner-thread check.
std::atomic<int> bellsRung{0};
}  // namespace

int kivo::ui::bellCount() { return bellsRung; }

BOOL MessageBeep(UINT) {
  ++bellsRung;
  presenter().bell();
  return TRUE;
}
