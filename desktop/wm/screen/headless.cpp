/*
 * Turns injected mouse, wheel and key events into queued window messages, and drains the calling
 * thread's queue. An injector first records pointer or key state under wmLock, then picks a target
 * window and posts to the queue of the thread that owns it, returning that window or null when
 * nothing was posted. pumpUntilIdle dispatches what the calling thread received.
 * destroyThreadWindows clears the windows, the queue, the remembered click and the key tables, so
 * nothing carries over into later input.
 */
#include "desktop/headless.h"

#include <cstdlib>
#include <utility>

#include "desktop/controls.h"
#include "desktop/input.h"
#include "desktop/kernel/kernel.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

namespace kivo::ui {


namespace {

// The last press that did not complete a double click. Its default null hwnd matches no target, so
// a cleared record can't pair with the next press.
struct LastClick {
  HWND hwnd = nullptr;
  UINT message = 0;
  uint64_t time = 0;
  POINT pt{};
} lastClick;

// Gives 0 for moves and double-click messages, which tells injectMouse to leave the key table
// alone.
int buttonKey(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: return VK_LBUTTON;
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: return VK_RBUTTON;
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: return VK_MBUTTON;
  }
  return 0;
}

bool isDown(UINT m) { return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN; }

// A held key has 0x8000 set, which makes the short negative. injectMouse calls this after updating
// the table, so a left press carries MK_LBUTTON and its release does not.
WPARAM mouseKeys() {
  WPARAM k = 0;
  if (asyncKeys[VK_LBUTTON] < 0) k |= MK_LBUTTON;
  if (asyncKeys[VK_RBUTTON] < 0) k |= MK_RBUTTON;
  if (asyncKeys[VK_MBUTTON] < 0) k |= MK_MBUTTON;
  if (asyncKeys[VK_SHIFT] < 0) k |= MK_SHIFT;
  if (asyncKeys[VK_CONTROL] < 0) k |= MK_CONTROL;
  return k;
}

}  // namespace

HWND injectMouse(UINT message, POINT pt) {
  // Swapped before all else, so that the key state, the double-click test and the posted message
  // agree on the button: WM_LBUTTONDOWN (0x201) becomes WM_RBUTTONDOWN (0x204).
  if (buttonsSwapped()) {
    if (message >= WM_LBUTTONDOWN && message <= WM_LBUTTONDBLCLK) message += WM_RBUTTONDOWN - WM_LBUTTONDOWN;
    else if (message >= WM_RBUTTONDOWN && message <= WM_RBUTTONDBLCLK) message -= WM_RBUTTONDOWN - WM_LBUTTONDOWN;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    pointerPos = pt;
  }
  HWND target = GetCapture();
  if (!target) target = windowAt(pt, true);
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    // Recorded before the target is checked, so a release over no window or a disabled one still
    // clears the button.
    if (int vk = buttonKey(message)) asyncKeys[vk] = isDown(message) ? short(0x8000) : 0;
  }
  if (!target || !IsWindowEnabled(target)) return nullptr;
  DWORD thread = GetWindowThreadProcessId(target, nullptr);
  uint64_t now = currentClock().nowMs();
  if (isDown(message)) {
    bool dblClass = false;
    {
      std::lock_guard<std::recursive_mutex> lock(wmLock());
      Window* w = findWindow(target);
      dblClass = w && w->cls && (w->cls->wc.style & CS_DBLCLKS);
    }
    int half = GetSystemMetrics(SM_CXDOUBLECLK) / 2;
    // The message is compared while it is still the DOWN value. With a metric of 4, half is 2, and
    // the second press may lie up to 2 pixels away on each axis.
    bool isDouble = dblClass && lastClick.hwnd == target && lastClick.message == message &&
                    now - lastClick.time <= GetDoubleClickTime() && std::abs(pt.x - lastClick.pt.x) <= half &&
                    std::abs(pt.y - lastClick.pt.y) <= half;
    if (isDouble) {
      // Forgetting the pair makes a quick third press a single click again.
      lastClick = LastClick{};
      message += 2;  // ...DOWN to ...DBLCLK
    } else {
      lastClick = LastClick{target, message, now, pt};
    }
    // A click activates the top-level window it lands in, unless that
    // window never takes the activation (a dropped list).
    if (thread == GetCurrentThreadId()) {
      HWND top = target;
      while (GetWindowLongA(top, GWL_STYLE) & WS_CHILD) top = GetParent(top);
      if (GetActiveWindow() != top && !(GetWindowLongA(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) SetActiveWindow(top);
    }
  }
  // lParam takes client coordinates, while the message's pt keeps the screen position.
  POINT client = pt;
  ScreenToClient(target, &client);
  postInput(thread, MSG{target, message, mouseKeys(), MAKELPARAM(client.x, client.y), DWORD(now), pt});
  return target;
}

HWND injectWheel(int delta, bool sideways, POINT pt) {
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    pointerPos = pt;
  }
  // A turn scrolls what is under the pointer, focused or not (a capture, as
  // an open menu, keeps it); with nothing of ours there, what has the keys.
  HWND target = GetCapture();
  if (!target) target = windowAt(pt, true);
  if (!target) target = GetFocus();
  if (!target) target = GetActiveWindow();
  if (!target || !IsWindowEnabled(target)) return nullptr;
  DWORD thread = GetWindowThreadProcessId(target, nullptr);
  // The cast through short keeps the sign: a delta of -120 travels as 0xFF88 in the high word.
  // Unlike the button messages, lParam stays in screen coordinates.
  WPARAM w = MAKEWPARAM(WORD(mouseKeys()), WORD(short(delta)));
  postInput(thread, MSG{target, sideways ? UINT(WM_MOUSEHWHEEL) : UINT(WM_MOUSEWHEEL), w,
                        MAKELPARAM(WORD(short(pt.x)), WORD(short(pt.y))), GetTickCount(), pt});
  return target;
}

HWND injectKey(int vk, bool down, const std::string& text) {
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    if (vk >= 0 && vk < 256) asyncKeys[vk] = down ? short(0x8000) : 0;
  }
  HWND target = GetFocus();
  if (!target) target = GetActiveWindow();
  if (!target) return nullptr;
  bool alt = asyncKeys[VK_MENU] < 0 && vk != VK_MENU;
  UINT message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
  // The scan code and the extended-key flag, as GetKeyNameText reads them.
  bool extended = (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE;
  // Repeat count 1, and on release bits 30 and 31 as well. Pressing Up, scan code 72, gives
  // 0x01480001.
  LPARAM lParam = 1 | (LPARAM(MapVirtualKeyA(UINT(vk), 0)) << 16) | (extended ? LPARAM(1) << 24 : 0) |
                  (down ? 0 : (LPARAM(3) << 30));
  // Text goes only with a plain press; while Alt is held it is dropped. It is posted byte by byte
  // as WM_CHAR, behind the key message and without the flag.
  bool withText = down && !text.empty() && message == WM_KEYDOWN;
  if (withText) lParam |= kKeyHasText;
  DWORD thread = GetWindowThreadProcessId(target, nullptr);
  DWORD now = GetTickCount();
  postInput(thread, MSG{target, message, WPARAM(vk), lParam, now, {}});
  if (withText)
    for (unsigned char c : text) postInput(thread, MSG{target, WM_CHAR, WPARAM(c), lParam & ~kKeyHasText, now, {}});
  return target;
}

// The state is set, no key message made: a lone Alt's release would work a
// menu.
void setModifierKeys(bool shift, bool control, bool alt) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  // Both tables change together, and only for keys whose state differs, so a key already as asked
  // keeps its value.
  for (auto [vk, down] : {std::pair{VK_SHIFT, shift}, std::pair{VK_CONTROL, control}, std::pair{VK_MENU, alt}})
    if ((asyncKeys[vk] < 0) != down) asyncKeys[vk] = keyStates[vk] = down ? short(0x8000) : 0;
}

int pumpUntilIdle() {
  int served = 0;
  MSG msg;
  // Looks without removing first, so a WM_QUIT at the head stays queued for whoever runs the outer
  // loop.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    if (msg.message == WM_QUIT) break;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) continue;  // a mouse hook ate it
    // The removing call may fetch another message than the one seen. A quit taken that way is
    // posted again with its exit code.
    if (msg.message == WM_QUIT) {
      PostQuitMessage(int(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    ++served;
  }
  return served;
}

void destroyThreadWindows() {
  std::vector<HWND> tops;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    for (Window* w : desktop()->children)
      if (w->thread == GetCurrentThreadId()) tops.push_back(w->handle);
  }
  // Destroyed from a copied list and outside the lock; destroying one window may take others on
  // the list with it, hence the IsWindow test.
  for (HWND h : tops)
    if (IsWindow(h)) DestroyWindow(h);
  // Emptied after the windows are gone, so that anything their destruction posted goes too.
  auto q = currentQueue();
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    q->posted.clear();
    q->quitPending = false;
  }
  q->timers.clear();
  lastClick = LastClick{};
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  for (auto& k : keyStates) k = 0;
  for (auto& k : asyncKeys) k = 0;
}

}  // namespace kivo::ui
