// Moving, sizing, showing and stacking windows, scrolling a window's
// contents, and the values of its own scroll bars.
#include <algorithm>
#include <map>
#include <vector>

#include "desktop/headless.h"
#include "desktop/input.h"
#include "desktop/kernel/kernel.h"
#include "desktop/presenter.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

using namespace kivo::ui;

namespace {

// Changes where windows are, how large, how visible and how stacked, and keeps the values of their
// scroll bars. Moving, showing, hiding, scrolling and deferred batches all end in SetWindowPos,
// which asks the window first, applies the result under wmLock, then repaints and notifies. State
// is read or changed in short locked blocks, and messages go out between them, since a handler may
// call back in or destroy the window. ShowWindow adds the minimized and maximized states on top.
// Scroll bar values live in the Window and are clamped on each change made here.
struct DeferredMove {
  HWND hwnd, after;
  int x, y, cx, cy;
  UINT flags;
};
std::map<uintptr_t, std::vector<DeferredMove>> deferred;
// Handles are plain counter values used as map keys, not pointers, so a stale one is just not
// found.
uintptr_t nextDefer = 0x7000;

// Repaints the part of the parent that the window covers. It reads w->rect, so a move must call it
// before the new rectangle is stored. Top-level windows have nothing to repaint behind them here.
void invalidateParentArea(Window* w) {
  if (!w->parent || w->parent == desktop()) return;
  RECT r = w->rect;
  InvalidateRect(w->parent->handle, &r, TRUE);
}

}  // namespace

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  WINDOWPOS wp{hwnd, insertAfter, x, y, cx, cy, flags};
  bool wasVisible;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    Window* w = ownWindow(hwnd, "SetWindowPos");
    if (!w) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    // Fills in the current values, so the WM_WINDOWPOSCHANGING handler sees a real position and
    // size even for the parts the caller left alone.
    if (flags & SWP_NOMOVE) wp.x = w->rect.left, wp.y = w->rect.top;
    if (flags & SWP_NOSIZE) wp.cx = w->rect.right - w->rect.left, wp.cy = w->rect.bottom - w->rect.top;
  }
  // The handler may edit wp, and the second half works mostly from the edited copy.
  SendMessageA(hwnd, WM_WINDOWPOSCHANGING, 0, LPARAM(&wp));
  bool moved = false, sized = false, shown = false, hidden = false, redrawAll = false, raised = false;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    // Looked up again, because the handler ran without the lock and may have destroyed the window.
    Window* w = ownWindow(hwnd, "SetWindowPos");
    if (!w) return FALSE;
    // A negative size would give a rectangle whose right edge lies left of its left edge.
    wp.cx = std::max(wp.cx, 0);
    wp.cy = std::max(wp.cy, 0);
    RECT old = w->rect;
    RECT now{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
    moved = now.left != old.left || now.top != old.top;
    sized = (now.right - now.left) != (old.right - old.left) || (now.bottom - now.top) != (old.bottom - old.top);
    if ((moved || sized) && wasVisible && !(wp.flags & SWP_NOREDRAW)) invalidateParentArea(w);
    w->rect = now;
    // A shown top-level window put on top comes above other programs' too.
    raised = !(wp.flags & SWP_NOZORDER) && wp.hwndInsertAfter == HWND_TOP && w->parent == desktop() && wasVisible;
    if (!(wp.flags & SWP_NOZORDER) && w->parent) {
      auto& sib = w->parent->children;
      // The list runs from top to bottom, so the window is taken out first and put back at its new
      // place; the position is computed after the removal because erasing invalidates iterators.
      sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
      auto pos = sib.begin();
      if (wp.hwndInsertAfter == HWND_BOTTOM) pos = sib.end();
      else if (wp.hwndInsertAfter != HWND_TOP && wp.hwndInsertAfter != HWND_TOPMOST &&
               wp.hwndInsertAfter != HWND_NOTOPMOST) {
        Window* after = findWindow(wp.hwndInsertAfter);
        auto it = std::find(sib.begin(), sib.end(), after);
        // With siblings A, B, C, placing C after A gives A, C, B. An insertAfter that is not a
        // sibling puts the window on top.
        pos = it == sib.end() ? sib.begin() : it + 1;
      }
      sib.insert(pos, w);
    }
    if ((wp.flags & SWP_SHOWWINDOW) && !wasVisible) {
      w->style |= WS_VISIBLE;
      shown = true;
    }
    if ((wp.flags & SWP_HIDEWINDOW) && wasVisible) {
      w->style &= ~WS_VISIBLE;
      hidden = true;
      invalidateParentArea(w);
    }
    DWORD cs = w->cls ? w->cls->wc.style : 0;
    redrawAll = shown || (wp.flags & SWP_FRAMECHANGED) || (sized && ((cs & (CS_HREDRAW | CS_VREDRAW)) != 0));
    // From here the flags say what really happened, not what was asked: a move to the same spot is
    // reported as SWP_NOMOVE in WM_WINDOWPOSCHANGED.
    if (!moved) wp.flags |= SWP_NOMOVE;
    else wp.flags &= ~SWP_NOMOVE;
    // A frame change counts as a size change, since the client area may differ even when the outer
    // size does not.
    if (!sized && !(wp.flags & SWP_FRAMECHANGED)) wp.flags |= SWP_NOSIZE;
    else wp.flags &= ~SWP_NOSIZE;
  }
  // Without the redraw class styles a size change still repaints the whole
  // client area: the headless screen keeps no old pixels to reuse.
  if ((redrawAll || sized) && !(flags & SWP_NOREDRAW)) InvalidateRect(hwnd, nullptr, TRUE);
  // A hidden window must not keep the keyboard, nor may a child inside it.
  if (hidden) {
    HWND f = GetFocus();
    if (f && (f == hwnd || IsChild(hwnd, f))) SetFocus(nullptr);
  }
  SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, LPARAM(&wp));
  if (raised) presenter().raise(hwnd);
  // Activation comes last, after the window has been told of its new position. It happens just for
  // a window that this call made visible.
  if (shown && !(flags & SWP_NOACTIVATE) && !(GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD)) SetActiveWindow(hwnd);
  return TRUE;
}

// The headless screen keeps no pixels between paints: scrolling moves the
// children and repaints the area.
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip) {
  // New positions are collected under the lock and applied after it, because SetWindowPos sends
  // messages whose handlers could change the child list during the loop.
  std::vector<std::pair<HWND, RECT>> moves;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    Window* w = ownWindow(hwnd, "ScrollWindow");
    if (!w) return FALSE;
    // Children move only when the whole client area scrolls; with a scroll rectangle they stay
    // where they are.
    if (!scroll)
      for (Window* c : w->children) {
        RECT r = c->rect;
        OffsetRect(&r, dx, dy);
        moves.push_back({c->handle, r});
      }
  }
  for (auto& [h, r] : moves)
    SetWindowPos(h, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT area;
  if (scroll) area = *scroll;
  else GetClientRect(hwnd, &area);
  // If the two do not overlap, area becomes empty and the invalidation below adds nothing.
  if (clip) IntersectRect(&area, &area, clip);
  return InvalidateRect(hwnd, &area, TRUE);
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // SWP_NOZORDER makes the null insertAfter, which equals HWND_TOP, irrelevant.
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

HDWP BeginDeferWindowPos(int count) {
  if (count < 0) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  uintptr_t id = nextDefer++;
  // The count is a hint for memory; a batch may grow past it.
  deferred[id].reserve(size_t(count));
  return HDWP(id);
}

HDWP DeferWindowPos(HDWP info, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  auto it = deferred.find(uintptr_t(info));
  if (it == deferred.end() || !ownWindow(hwnd, "DeferWindowPos")) return nullptr;
  for (auto& m : it->second)
    if (m.hwnd == hwnd) {
      // A second request for the same window replaces the first but keeps its place in the batch.
      m = DeferredMove{hwnd, insertAfter, x, y, cx, cy, flags};
      return info;
    }
  it->second.push_back(DeferredMove{hwnd, insertAfter, x, y, cx, cy, flags});
  return info;
}

BOOL EndDeferWindowPos(HDWP info) {
  std::vector<DeferredMove> moves;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    auto it = deferred.find(uintptr_t(info));
    if (it == deferred.end()) return FALSE;
    // The batch leaves the map before any window moves, so the handle is spent and handlers may
    // start batches of their own. The moves then run one after another in the order they were
    // added, and one that fails does not stop the rest.
    moves = std::move(it->second);
    deferred.erase(it);
  }
  for (auto& m : moves) SetWindowPos(m.hwnd, m.after, m.x, m.y, m.cx, m.cy, m.flags);
  return TRUE;
}

// Returns whether the window was visible before the call, not whether the command worked.
BOOL ShowWindow(HWND hwnd, int command) {
  bool wasVisible, minimized, maximized, child;
  RECT restore{};
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    Window* w = ownWindow(hwnd, "ShowWindow");
    if (!w) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    minimized = w->minimized;
    maximized = w->maximized;
    child = (w->style & WS_CHILD) != 0;
    // Copied now, since setState may overwrite the stored rectangle.
    restore = w->restoreRect;
  }
  const UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER;
  if (command == SW_SHOWDEFAULT) command = SW_SHOWNORMAL;
  if (command == SW_HIDE) {
    if (!wasVisible) return FALSE;
    SendMessageA(hwnd, WM_SHOWWINDOW, FALSE, 0);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, keep | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    return TRUE;
  }
  // Sent just when visibility is about to change, not for a window already on screen.
  if (!wasVisible) SendMessageA(hwnd, WM_SHOWWINDOW, TRUE, 0);
  bool activate = !child && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
                  command != SW_SHOWMINNOACTIVE && command != SW_MINIMIZE;
  UINT act = activate ? 0 : SWP_NOACTIVATE;
  auto setState = [&](bool mini, bool maxi) {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    if (Window* w = findWindow(hwnd)) {
      // The rectangle is saved only when leaving the normal state. A window at (100,100)-(500,400)
      // that is maximized and then minimized still restores to that, not to the maximized size.
      if (!w->minimized && !w->maximized && (mini || maxi)) w->restoreRect = w->rect;
      w->minimized = mini;
      w->maximized = maxi;
      w->style = (w->style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | (mini ? WS_MINIMIZE : 0) | (maxi ? WS_MAXIMIZE : 0);
    }
  };
  switch (command) {
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      if (!minimized) {
        setState(true, false);
        SendMessageA(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
      }
      // Minimizing leaves the window's rectangle as it is; just the state and the style bits
      // change.
      SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, keep | SWP_SHOWWINDOW | SWP_NOACTIVATE);
      if (command == SW_MINIMIZE && GetActiveWindow() == hwnd) SetActiveWindow(nullptr);
      break;
    case SW_SHOWMAXIMIZED:
      if (!maximized && !child) {
        setState(false, true);
        // Over the work area of the monitor it is on.
        MONITORINFO monitor{};
        // GetMonitorInfoA requires the size to be set beforehand.
        monitor.cbSize = sizeof monitor;
        RECT wa = GetMonitorInfoA(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor) ? monitor.rcWork
                                                                                               : workArea();
        SetWindowPos(hwnd, nullptr, wa.left, wa.top, wa.right - wa.left, wa.bottom - wa.top,
                     SWP_NOZORDER | SWP_SHOWWINDOW | act);
      } else {
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, keep | SWP_SHOWWINDOW | act);
      }
      break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
      if (minimized || maximized) {
        setState(false, false);
        // Otherwise this is SW_SHOWNORMAL on a minimized window, whose rectangle minimizing did
        // not touch, so there is nothing to move back.
        if (maximized || command == SW_RESTORE)
          SetWindowPos(hwnd, nullptr, restore.left, restore.top, restore.right - restore.left,
                       restore.bottom - restore.top, SWP_NOZORDER | SWP_SHOWWINDOW | act | SWP_FRAMECHANGED);
        else
          SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, keep | SWP_SHOWWINDOW | act | SWP_FRAMECHANGED);
        break;
      }
      [[fallthrough]];
    default:
      SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, keep | SWP_SHOWWINDOW | act);
      break;
  }
  // SetWindowPos activates only a window it has just made visible; one that was visible already is
  // activated here.
  if (activate && wasVisible && GetActiveWindow() != hwnd) SetActiveWindow(hwnd);
  return wasVisible;
}


BOOL ShowOwnedPopups(HWND owner, BOOL show) {
  std::vector<HWND> owned;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    Window* o = ownWindow(owner, "ShowOwnedPopups");
    if (!o) return FALSE;
    for (Window* w : desktop()->children)
      if (w->owner == o && (w->style & WS_POPUP)) owned.push_back(w->handle);
  }
  // SW_SHOWNA brings the popups back without taking activation from the current window.
  for (HWND h : owned) ShowWindow(h, show ? SW_SHOWNA : SW_HIDE);
  return TRUE;
}

// The comma discards ShowWindow's answer, which tells of earlier visibility, so the result is TRUE
// for an existing window.
BOOL CloseWindow(HWND hwnd) { return IsWindow(hwnd) && (ShowWindow(hwnd, SW_MINIMIZE), TRUE); }
BOOL OpenIcon(HWND hwnd) { return IsWindow(hwnd) && (ShowWindow(hwnd, SW_RESTORE), TRUE); }

BOOL BringWindowToTop(HWND hwnd) {
  if (!SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE)) return FALSE;
  if (!(GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD) && IsWindowVisible(hwnd)) SetActiveWindow(hwnd);
  return TRUE;
}

// Nothing blinks on a headless screen; the answer is the window's state
// before the call, which for us is always "not inverted".
// The presenter shows it (on X, the urgency hint); no state is kept.
BOOL FlashWindow(HWND hwnd, BOOL invert) {
  if (IsWindow(hwnd)) presenter().flash(hwnd, invert != 0);
  return FALSE;
}

namespace kivo::ui {

// The pointer leads into the Window itself, so use it only while wmLock is held. A null window is
// accepted, which lets callers pass on a failed ownWindow lookup.
ScrollBarState* scrollBarOf(Window* w, int bar) {
  if (!w) return nullptr;
  switch (bar) {
    case SB_HORZ: return &w->hscroll;
    case SB_VERT:
    case SB_CTL: return &w->vscroll;
  }
  return nullptr;
}

// The highest position that still shows a full page. For a range of 0 to 100 and a page of 10 it
// is 91; a page of 200 would give -99 and is held at 0. It does not fall below the lower end of
// the range, which std::clamp relies on.
int scrollLimit(const ScrollBarState& s) {
  int hi = std::max(s.min, s.max);
  if (s.page > 0) hi = std::max(std::min(s.min, s.max), hi - int(s.page) + 1);
  return hi;
}
}  // namespace kivo::ui

namespace {
// A control's bar shows a change at once when asked to.
void redrawBar(HWND hwnd, int bar, BOOL redraw) {
  if (redraw && ownScrollBars().redraw) ownScrollBars().redraw(hwnd, bar);
}
}  // namespace

int SetScrollPos(HWND hwnd, int bar, int position, BOOL redraw) {
  int old;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    ScrollBarState* s = scrollBarOf(ownWindow(hwnd, "SetScrollPos"), bar);
    if (!s) return 0;
    old = s->pos;
    // With a range of 0 to 100 and a page of 10, asking for 95 stores 91.
    s->pos = std::clamp(position, std::min(s->min, s->max), scrollLimit(*s));
  }
  // Called after the lock is released, as the redraw hook is outside code.
  redrawBar(hwnd, bar, redraw);
  return old;
}

int GetScrollPos(HWND hwnd, int bar) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  ScrollBarState* s = scrollBarOf(ownWindow(hwnd, "GetScrollPos"), bar);
  return s ? s->pos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    ScrollBarState* s = scrollBarOf(ownWindow(hwnd, "SetScrollRange"), bar);
    if (!s) return FALSE;
    s->min = minPos;
    s->max = maxPos;
    // A narrower range pulls the position in: 80 becomes 50 when the range shrinks to 0 to 50 with
    // no page set.
    s->pos = std::clamp(s->pos, std::min(minPos, maxPos), scrollLimit(*s));
  }
  redrawBar(hwnd, bar, redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  ScrollBarState* s = scrollBarOf(ownWindow(hwnd, "GetScrollRange"), bar);
  if (!s || !minPos || !maxPos) return FALSE;
  *minPos = s->min;
  *maxPos = s->max;
  return TRUE;
}
