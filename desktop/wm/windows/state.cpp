// Focus, activation, enabling, mouse capture and the key state.
#include <algorithm>

#include "desktop/kernel/kernel.h"
#include "desktop/presenter.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

using namespace kivo::ui;

namespace {

// One desktop, one set of input states: the GUI runs on one thread.
HWND focusWnd = nullptr, activeWnd = nullptr, captureWnd = nullptr;

// Climbs until it meets a window without WS_CHILD, so a popup counts as top-level even when it has
// a parent.
Window* topLevelOf(Window* w) {
  while (w && (w->style & WS_CHILD) && w->parent) w = w->parent;
  return w;
}

// The window counts as within itself.
bool within(Window* w, HWND ancestor) {
  for (; w; w = w->parent)
    if (w->handle == ancestor) return true;
  return false;
}

}  // namespace

namespace kivo::ui {

// Indexed by virtual key and guarded by wmLock. 0x8000 means down; as a short that is negative, so
// callers can test for a value below zero.
short keyStates[256];
short asyncKeys[256];

// The key state follows the messages as the program takes them, so an
// accelerator sees the modifiers that were down when its key went down.
void noteInputTaken(const MSG& msg) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  auto set = [](int vk, bool down) { keyStates[vk] = down ? short(0x8000) : 0; };
  switch (msg.message) {
    // The mask keeps the index inside the 256 entries.
    case WM_KEYDOWN: case WM_SYSKEYDOWN: set(int(msg.wParam & 0xFF), true); break;
    case WM_KEYUP: case WM_SYSKEYUP: set(int(msg.wParam & 0xFF), false); break;
    // The second press of a double click arrives as this message instead of a button-down, so it
    // must count as a press too.
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: set(VK_LBUTTON, true); break;
    case WM_LBUTTONUP: set(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: set(VK_RBUTTON, true); break;
    case WM_RBUTTONUP: set(VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: set(VK_MBUTTON, true); break;
    case WM_MBUTTONUP: set(VK_MBUTTON, false); break;
  }
}

// Drops the references to a window that is going away. It sends no messages and takes no lock
// itself.
void forgetWindow(Window* w) {
  if (focusWnd == w->handle) focusWnd = nullptr;
  if (captureWnd == w->handle) captureWnd = nullptr;
  if (activeWnd == w->handle) {
    activeWnd = nullptr;
    // The owner, else the next visible top-level window of the thread.
    Window* next = nullptr;
    if (w->owner && !w->owner->destroying && (w->owner->style & WS_VISIBLE)) next = w->owner;
    if (!next)
      for (Window* t : desktop()->children)
        if (t != w && !t->destroying && (t->style & WS_VISIBLE) && t->thread == w->thread) {
          // SetActiveWindow keeps the active window at the front of this list, so the first match
          // is the topmost candidate.
          next = t;
          break;
        }
    if (next) activeWnd = next->handle;  // told by the next activation change
  }
}

}  // namespace kivo::ui

HWND GetFocus() {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  return focusWnd;
}

HWND SetFocus(HWND hwnd) {
  HWND old;
  HWND top = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    old = focusWnd;
    if (hwnd) {
      Window* w = ownWindow(hwnd, "SetFocus");
      if (!w || (w->style & WS_DISABLED)) return nullptr;
      // A disabled ancestor blocks the focus as much as the window's own style does.
      for (Window* x = w; x && x != desktop(); x = x->parent)
        if (x->style & WS_DISABLED) return nullptr;
      top = topLevelOf(w)->handle;
    }
    if (old == hwnd) return old;
  }
  // Activation comes first, because it takes the focus away from the window that was active.
  if (top && GetActiveWindow() != top) SetActiveWindow(top);
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    // Handlers run by the activation may have set the focus already; then there is nothing left to
    // announce.
    if (focusWnd == hwnd) return old;
    // Read again for the same reason, so WM_KILLFOCUS goes to the window that holds the focus now.
    old = focusWnd;
    focusWnd = hwnd;
  }
  if (old && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, WPARAM(hwnd), 0);
  // The WM_KILLFOCUS handler may have moved the focus elsewhere; telling this window it has the
  // focus would then be wrong.
  if (hwnd && GetFocus() == hwnd) SendMessageA(hwnd, WM_SETFOCUS, WPARAM(old), 0);
  return old;
}

HWND GetActiveWindow() {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  return activeWnd;
}

HWND SetActiveWindow(HWND hwnd) {
  HWND old;
  bool minimized = false;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    if (hwnd) {
      Window* w = ownWindow(hwnd, "SetActiveWindow");
      if (!w) return nullptr;
      // A child cannot be active, so its top-level window stands in for it.
      w = topLevelOf(w);
      hwnd = w->handle;
      minimized = w->minimized;
      // The newly active window goes to the top of the z-order.
      auto& sib = desktop()->children;
      // Done before the check for an unchanged window, so activating the active window again still
      // raises it.
      sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
      sib.insert(sib.begin(), w);
    }
    old = activeWnd;
    if (old == hwnd) return old;
    // Stored before the messages go out, so handlers calling GetActiveWindow see the new window.
    // Null is allowed and leaves no window active.
    activeWnd = hwnd;
  }
  if (old && IsWindow(old)) {
    SendMessageA(old, WM_NCACTIVATE, FALSE, 0);
    SendMessageA(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old)), LPARAM(hwnd));
    HWND f = GetFocus();
    std::unique_lock<std::recursive_mutex> lock(wmLock());
    Window* fw = findWindow(f);
    bool inOld = fw && within(fw, old);
    // Released before the messages below, whose handlers may belong to other code that needs the
    // lock.
    lock.unlock();
    if (inOld) {
      { std::lock_guard<std::recursive_mutex> l2(wmLock()); focusWnd = nullptr; }
      // The focus is cleared, not handed to the new window; this function sets no new focus
      // itself.
      SendMessageA(f, WM_KILLFOCUS, 0, 0);
    }
  }
  if (hwnd) {
    SendMessageA(hwnd, WM_NCACTIVATE, TRUE, 0);
    SendMessageA(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, minimized), LPARAM(old));
  }
  return old;
}

// The desktop is asked as well: the window may lie under another
// program's, which only the window manager can change.
BOOL SetForegroundWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  SetActiveWindow(hwnd);
  // Asks for the active window rather than using hwnd, which may be a child or may have been
  // replaced by an activation handler.
  if (HWND top = GetActiveWindow(); top && IsWindowVisible(top)) presenter().foreground(top);
  return TRUE;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    Window* w = ownWindow(hwnd, "EnableWindow");
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // Nothing changes when the state is already as wanted: disabling a disabled window compares
    // true with true and returns TRUE without sending WM_ENABLE.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable) w->style &= ~WS_DISABLED;
    else w->style |= WS_DISABLED;
  }
  if (!enable) {
    HWND f = GetFocus();
    // A disabled window must not go on receiving keys, directly or through a child.
    if (f && (f == hwnd || IsChild(hwnd, f))) SetFocus(nullptr);
    if (GetCapture() == hwnd) ReleaseCapture();
  }
  SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = findWindow(hwnd);
  // Looks at the window's own style alone; a disabled parent is not considered, unlike in
  // SetFocus.
  return w && !(w->style & WS_DISABLED);
}

HWND SetCapture(HWND hwnd) {
  HWND old;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    if (!ownWindow(hwnd, "SetCapture")) return nullptr;
    old = captureWnd;
    captureWnd = hwnd;
  }
  // The loser learns who took the capture. Setting it again on the same window stays silent.
  if (old && old != hwnd) SendMessageA(old, WM_CAPTURECHANGED, 0, LPARAM(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    old = captureWnd;
    // Cleared before the message, so a handler calling GetCapture finds none.
    captureWnd = nullptr;
  }
  if (old) SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  return captureWnd;
}

short GetKeyState(int vk) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  // A key code outside the table reads as not pressed.
  return vk >= 0 && vk < 256 ? keyStates[vk] : 0;
}

