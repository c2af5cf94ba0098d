// Update regions and WM_PAINT. A window's update region is kept as one
// rectangle, the union of what was invalidated.
#include <functional>

#include "desktop/gdi/gdi.h"
#include "desktop/gdi/gdistate.h"
#include "desktop/kernel/kernel.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

using namespace kivo::ui;

namespace {

// Tracks which part of a window needs repainting and runs the calls a window procedure makes
// around painting. Invalidation grows the rectangle in Window::update and passes it down to the
// children, validation shrinks it, and BeginPaint takes it over and clears it. That state and its
// two pending flags are guarded by wmLock, which is released before a message is sent, so handlers
// run without it and windows are looked up again afterwards.
RECT clientRectOf(const Window& w) {
  RECT c = clientArea(w);
  return RECT{0, 0, c.right - c.left, c.bottom - c.top};
}

// Adds a client rectangle to the window's update region and to its
// children's, which share the area.
void invalidate(Window* w, RECT r, bool erase) {
  RECT area = clientRectOf(*w), cut;
  if (!IntersectRect(&cut, &r, &area)) return;
  // The union may cover area nobody asked for: (0,0)-(10,10) joined with (50,50)-(60,60) gives
  // (0,0)-(60,60).
  if (w->updatePending) UnionRect(&w->update, &w->update, &cut);
  else w->update = cut;
  w->updatePending = true;
  // An erase request sticks: a later invalidation without erase must not cancel it.
  w->erasePending = w->erasePending || erase;
  for (Window* c : w->children) {
    RECT inChild = cut;
    RECT ca = clientArea(*c);
    // Parent client coordinates become the child's own. With the child's rect.left at 10 and its
    // client area starting 2 further in, x 30 in the parent is x 18 in the child.
    OffsetRect(&inChild, -(c->rect.left + ca.left), -(c->rect.top + ca.top));
    invalidate(c, inChild, erase);
  }
}

}  // namespace

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  if (!hwnd) {
    for (Window* w : desktop()->children)
      if (w->thread == GetCurrentThreadId()) invalidate(w, clientRectOf(*w), erase);
    return TRUE;
  }
  Window* w = ownWindow(hwnd, "InvalidateRect");
  if (!w) return FALSE;
  invalidate(w, rect ? *rect : clientRectOf(*w), erase != 0);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = ownWindow(hwnd, "ValidateRect");
  if (!w) return FALSE;
  if (!w->updatePending) return TRUE;
  RECT& u = w->update;
  if (!rect || (rect->left <= u.left && rect->top <= u.top && rect->right >= u.right && rect->bottom >= u.bottom)) {
    w->updatePending = false;
    w->erasePending = false;
    u = RECT{0, 0, 0, 0};
    return TRUE;
  }
  // The remainder of a rectangle is a rectangle only when a whole band is
  // taken off one side; otherwise the update region stays as it was.
  bool fullWidth = rect->left <= u.left && rect->right >= u.right;
  bool fullHeight = rect->top <= u.top && rect->bottom >= u.bottom;
  // With the update at (0,0)-(100,100), validating (0,0)-(100,40) leaves (0,40)-(100,100). The
  // test against u.top matters: a band wholly above the region would otherwise move the edge up
  // and enlarge it.
  if (fullWidth && rect->top <= u.top && rect->bottom > u.top) u.top = rect->bottom;
  else if (fullWidth && rect->bottom >= u.bottom && rect->top < u.bottom) u.bottom = rect->top;
  else if (fullHeight && rect->left <= u.left && rect->right > u.left) u.left = rect->right;
  else if (fullHeight && rect->right >= u.right && rect->left < u.right) u.right = rect->left;
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase) {
  bool pending, needErase;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    Window* w = ownWindow(hwnd, "GetUpdateRect");
    if (!w) return FALSE;
    pending = w->updatePending;
    needErase = w->erasePending;
    if (rect) *rect = pending ? w->update : RECT{0, 0, 0, 0};
  }
  if (pending && erase && needErase) {
    HDC dc = GetDC(hwnd);
    SendMessageA(hwnd, WM_ERASEBKGND, WPARAM(dc), 0);
    ReleaseDC(hwnd, dc);
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    // The erase handler ran unlocked and may have destroyed the window, so it is looked up afresh.
    if (Window* w = findWindow(hwnd)) w->erasePending = false;
  }
  return pending;
}

// The update region is a rectangle (the union of what was invalidated).
int ExcludeUpdateRgn(HDC h, HWND hwnd) {
  RECT u;
  bool pending = GetUpdateRect(hwnd, &u, FALSE);
  // GetUpdateRect has already let go of wmLock here, so the two locks are not nested. If it
  // failed, u is unset, but pending is then false and u is not read.
  std::lock_guard<std::recursive_mutex> lock(gdi::gdiMutex);
  gdi::DeviceContext* dc = gdi::dcOf(h);
  if (!dc) return ERROR_REGION;
  return pending ? gdi::combineClip(*dc, Region(u), RGN_DIFF) : gdi::regionKind(*dc);
}

BOOL UpdateWindow(HWND hwnd) {
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    Window* w = ownWindow(hwnd, "UpdateWindow");
    if (!w) return FALSE;
    if (!w->updatePending || !w->redraw) return TRUE;
  }
  // Sent straight to the window procedure, so it does not wait behind posted messages.
  if (IsWindowVisible(hwnd)) SendMessageA(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  if (!ps) return nullptr;
  *ps = PAINTSTRUCT{};
  bool erase;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    Window* w = ownWindow(hwnd, "BeginPaint");
    if (!w) return nullptr;
    ps->rcPaint = w->updatePending ? w->update : RECT{0, 0, 0, 0};
    erase = w->updatePending && w->erasePending;
    // Cleared before any handler runs, so whatever is invalidated during erasing or painting
    // starts a new region instead of being lost.
    w->updatePending = false;
    w->erasePending = false;
    w->update = RECT{0, 0, 0, 0};
  }
  caretBeforePaint(hwnd);
  ps->hdc = makePaintDC(hwnd, ps->rcPaint);
  // fErase tells the program to erase by itself: it is TRUE when an erase was due and the handler
  // answered 0.
  ps->fErase = erase ? !SendMessageA(hwnd, WM_ERASEBKGND, WPARAM(ps->hdc), 0) : FALSE;
  return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  ReleaseDC(hwnd, ps->hdc);
  if (ownScrollBars().paint) ownScrollBars().paint(hwnd);
  caretAfterPaint(hwnd);
  return TRUE;
}
