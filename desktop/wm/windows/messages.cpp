// Taking messages: GetMessage, PeekMessage and WaitMessage, above the
// queues, the hooks, the input state and the waits they use.
#include <algorithm>

#include "desktop/kernel/kernel.h"
#include "desktop/presenter.h"
#include "desktop/user.h"
#include "desktop/wm/windows/queue.h"
#include "desktop/wm/windows/wm.h"

using namespace kivo::ui;

namespace {

bool isButtonDown(UINT m) { return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN; }

bool matches(const MSG& m, HWND filter, UINT first, UINT last) {
  if (filter && m.hwnd != filter && !IsChild(filter, m.hwnd)) return false;
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

// Takes the next message for GetMessage and PeekMessage, in the customary
// order: sent messages run first, then posted and input messages, then
// WM_QUIT, then WM_PAINT, then timers.
bool nextMessage(Queue& q, MSG* out, HWND filter, UINT first, UINT last, bool remove) {
  for (;;) {
    runSentMessages(q);
    MSG m{};
    bool found = false;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      for (auto it = q.posted.begin(); it != q.posted.end(); ++it)
        if (matches(*it, filter, first, last)) {
          m = *it;
          if (remove) q.posted.erase(it);
          found = true;
          break;
        }
      if (!found && q.quitPending) {
        m = MSG{nullptr, WM_QUIT, WPARAM(q.quitCode), 0, GetTickCount(), {}};
        if (remove) q.quitPending = false;
        found = true;
      }
    }
    if (found) {
      if (remove && isMouseMessage(m.message) && runMouseHooks(m)) continue;
      if (remove) noteInputTaken(m);
      // The window under the pointer sets its shape; a capture keeps its own.
      const bool leftPress = m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONDBLCLK;
      if (remove && m.hwnd && (m.message == WM_MOUSEMOVE || isButtonDown(m.message) || leftPress) &&
          !GetCapture()) {
        LRESULT hit = SendMessageA(m.hwnd, WM_NCHITTEST, 0, MAKELPARAM(m.pt.x, m.pt.y));
        SendMessageA(m.hwnd, WM_SETCURSOR, WPARAM(m.hwnd), MAKELPARAM(WORD(hit), m.message));
        // A press on a window's own frame or caption is the frame's: the
        // window is moved or sized from there.
        if (leftPress && (hit == HTCAPTION || (hit >= HTLEFT && hit <= HTBOTTOMRIGHT)))
          m = MSG{m.hwnd, WM_NCLBUTTONDOWN, WPARAM(hit), MAKELPARAM(m.pt.x, m.pt.y), m.time, m.pt};
      }
      *out = m;
      return true;
    }
    if (first == 0 && last == 0) {
      HWND p = paintCandidate(q.threadId);
      if (p && (!filter || p == filter || IsChild(filter, p))) {
        *out = MSG{p, WM_PAINT, 0, 0, GetTickCount(), {}};
        return true;
      }
    }
    uint64_t now = currentClock().nowMs();
    for (auto& t : q.timers)
      if (t.due <= now) {
        MSG tm{t.hwnd, WM_TIMER, WPARAM(t.id), LPARAM(t.proc), DWORD(now), {}};
        if (!matches(tm, filter, first, last)) continue;
        if (remove) t.due = now + std::max<DWORD>(t.interval, 1);
        *out = tm;
        return true;
      }
    return false;
  }
}

}  // namespace

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT first, UINT last) {
  if (!msg) return -1;
  auto q = currentQueue();
  while (!nextMessage(*q, msg, hwnd, first, last, true)) {
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT) == WAIT_FAILED) return -1;
  }
  return msg->message != WM_QUIT;
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove) {
  if (!msg) return FALSE;
  pumpPresenter();
  auto q = currentQueue();
  return nextMessage(*q, msg, hwnd, first, last, (remove & PM_REMOVE) != 0);
}

BOOL WaitMessage() {
  return MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT) != WAIT_FAILED;
}
