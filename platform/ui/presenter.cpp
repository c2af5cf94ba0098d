/*
 * Keeps the one presenter that display work in this process goes through and forwards pumping,
 * descriptor queries and beeps to it. It is created on first use from the environment, or swapped
 * by setPresenter. One mutex guards the pointer and the owner thread; calls into the presenter run
 * after it is released.
 */
#include "platform/ui/presenter.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/ui/headless.h"
#include "platform/ui/kernel.h"
#include "platform/ui/user.h"

namespace kivo::ui {
namespace {

// The screen in memory: drawing lands in the surfaces and stays there.
class HeadlessPresenter : public Presenter {
 public:
  const char* name() const override { return "headless"; }
};

std::mutex presenterMutex;
std::unique_ptr<Presenter> current;
DWORD ownerThread = 0;  // the window thread: the first that pumps

Presenter& chosen() {
  std::lock_guard<std::mutex> lock(presenterMutex);
  if (!current) {
    const char* headless = std::getenv("KIVO_HEADLESS");
    const char* display = std::getenv("DISPLAY");
    // KIVO_HEADLESS counts only when it is exactly "1"; with "0" a non-empty DISPLAY is still
    // tried. A null result falls through to the headless presenter.
    if (!(headless && std::strcmp(headless, "1") == 0) && display && *display) current = openXPresenter(nullptr);
    if (!current) current = std::make_unique<HeadlessPresenter>();
  }
  return *current;
}

}  // namespace

Presenter& presenter() { return chosen(); }

void setPresenter(std::unique_ptr<Presenter> p) {
  // Declared before the lock, so the replaced presenter is destroyed after the mutex is released.
  std::unique_ptr<Presenter> old;
  std::lock_guard<std::mutex> lock(presenterMutex);
  old = std::move(current);
  current = p ? std::move(p) : std::make_unique<HeadlessPresenter>();
  // The next thread to pump becomes the owner.
  ownerThread = 0;
}

void pumpPresenter() {
  Presenter& p = chosen();
  DWORD me = GetCurrentThreadId();
  {
    std::lock_guard<std::mutex> lock(presenterMutex);
    if (!ownerThread) ownerThread = me;
    if (ownerThread != me) return;  // only the window thread talks to the display
  }
  p.pump();
}

int presenterDescriptor() {
  {
    std::lock_guard<std::mutex> lock(presenterMutex);
    // Until some thread has pumped, any thread gets the descriptor.
    if (ownerThread && ownerThread != GetCurrentThreadId()) return -1;
  }
  return chosen().descriptor();
}

}  // namespace kivo::ui

using namespace kivo::ui;

namespace {
std::atomic<int> bellsRung{0};
}  // namespace

int kivo::ui::bellCount() { return bellsRung; }

BOOL MessageBeep(UINT) {
  ++bellsRung;
  presenter().bell();
  return TRUE;
}
