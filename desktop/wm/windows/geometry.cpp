// Where windows are, asked without a message: client and window
// rectangles, points mapped between windows, visibility and the minimized
// and maximized states; the metrics of our frames, the screen's size and
// the work area.
#include <algorithm>

#include "desktop/headless.h"
#include "desktop/input.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

using namespace kivo::ui;

namespace {

// Frame thickness of a style, shared by the client area and AdjustWindowRectEx.
RECT frameOf(DWORD style, DWORD exStyle, bool menu) {
  // The frame is measured, not computed: a 1000 by 1000 window is laid out by clientArea, and what
  // the client area leaves on each side is the thickness. A client area of {4, 24, 996, 996} would
  // give {4, 24, 4, 4}.
  Window probe;
  probe.style = style;
  probe.exStyle = exStyle;
  probe.menu = menu ? HMENU(1) : nullptr;
  probe.rect = RECT{0, 0, 1000, 1000};
  RECT c = clientArea(probe);
  return RECT{c.left, c.top, 1000 - c.right, 1000 - c.bottom};
}

}  // namespace

// The result is in client coordinates, so left and top are 0 and right and bottom are the width
// and height.
BOOL GetClientRect(HWND hwnd, RECT* rect) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = findWindow(hwnd);
  if (!w || !rect) return FALSE;
  if (w == desktop()) {
    *rect = RECT{0, 0, screen().cx, screen().cy};
    return TRUE;
  }
  RECT c = clientArea(*w);
  *rect = RECT{0, 0, c.right - c.left, c.bottom - c.top};
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = findWindow(hwnd);
  if (!w || !rect) return FALSE;
  // The desktop is handled before parent is dereferenced below. GetClientRect takes wmLock again,
  // which works because the mutex is recursive.
  if (w == desktop()) return GetClientRect(hwnd, rect);
  POINT p = clientOrigin(*w->parent);
  *rect = w->rect;
  // rect is stored relative to the parent's client origin. With that origin at (100, 50), {10, 10,
  // 60, 40} becomes {110, 60, 160, 90}.
  OffsetRect(rect, p.x, p.y);
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = findWindow(hwnd);
  if (!w || !point) return FALSE;
  POINT o = clientOrigin(*w);
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = findWindow(hwnd);
  if (!w || !point) return FALSE;
  POINT o = clientOrigin(*w);
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

// A null window means the desktop, so its points are screen coordinates. With client origins (100,
// 50) and (30, 70) the shift is (70, -20), and (5, 5) becomes (75, -15).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* a = from ? findWindow(from) : desktop();
  Window* b = to ? findWindow(to) : desktop();
  if (!a || !b) return 0;
  POINT oa = clientOrigin(*a), ob = clientOrigin(*b);
  int dx = oa.x - ob.x, dy = oa.y - ob.y;
  for (UINT i = 0; i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // The shift is packed with dx in the low word and dy in the high one. A result of 0 can mean
  // failure or two windows with the same origin.
  return MAKELONG(dx, dy);
}

BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = findWindow(hwnd);
  if (!w) return FALSE;
  // One ancestor without WS_VISIBLE hides everything below it. The walk stops at the desktop,
  // whose own style is not tested.
  for (; w && w != desktop(); w = w->parent)
    if (!(w->style & WS_VISIBLE)) return FALSE;
  return TRUE;
}

BOOL IsIconic(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = findWindow(hwnd);
  return w && w->minimized;
}

BOOL IsZoomed(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = findWindow(hwnd);
  return w && w->maximized;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) return FALSE;
  // A child window has no menu bar, so the menu flag is ignored for WS_CHILD.
  RECT f = frameOf(style, exStyle, menu != 0 && !(style & WS_CHILD));
  rect->left -= f.left;
  rect->top -= f.top;
  rect->right += f.right;
  rect->bottom += f.bottom;
  return TRUE;
}

// Border and frame widths are fixed pixel counts, while icon sizes and the double-click area grow
// with the screen's resolution. An index not listed gives 0.
int GetSystemMetrics(int index) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  switch (index) {
    case SM_CXSCREEN: return screen().cx;
    case SM_MOUSEPRESENT: return 1;
    case SM_SWAPBUTTON: return buttonsSwapped();
    case SM_CYSCREEN: return screen().cy;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return scrollBarSide();
    case SM_CYCAPTION: return captionHeight();
    case SM_CYMENU: return menuBarHeight();
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXICON:
    case SM_CYICON: return atScreenDpi(32);
    case SM_CXSMICON:
    case SM_CYSMICON: return atScreenDpi(16);
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return atScreenDpi(4);
  }
  return 0;
}

// Only the work area can be asked for; any other action fails.
BOOL SystemParametersInfoA(UINT action, UINT, void* value, UINT) {
  if (action == SPI_GETWORKAREA && value) {
    *static_cast<RECT*>(value) = workArea();
    return TRUE;
  }
  return FALSE;
}

namespace {

// Never empty: with no monitors set, the whole screen counts as one.
std::vector<RECT> monitorList() {
  const ScreenState& s = screen();
  if (s.monitors.empty()) return {RECT{0, 0, s.cx, s.cy}};
  return s.monitors;
}

// Shifted by one so that the first monitor's handle is not null; GetMonitorInfoA shifts it back.
HMONITOR monitorHandle(size_t index) { return reinterpret_cast<HMONITOR>(uintptr_t(index + 1)); }

// The monitor with the most of the rectangle on it; off all of them, none,
// the primary or the one nearest its middle.
HMONITOR monitorOf(const RECT& r, DWORD flags) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  std::vector<RECT> all = monitorList();
  long best = 0;
  // One past the end means no monitor found yet.
  size_t found = all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    RECT in;
    if (!IntersectRect(&in, &all[i], &r)) continue;
    long area = long(in.right - in.left) * (in.bottom - in.top);
    // The strict comparison lets the earlier monitor win when two hold equal areas.
    if (area > best) best = area, found = i;
  }
  if (found < all.size()) return monitorHandle(found);
  if (flags == MONITOR_DEFAULTTOPRIMARY) return monitorHandle(screen().monitors.empty() ? 0 : screen().primary);
  if (flags != MONITOR_DEFAULTTONEAREST) return nullptr;
  const long mx = (long(r.left) + r.right) / 2, my = (long(r.top) + r.bottom) / 2;
  long nearest = -1;
  for (size_t i = 0; i < all.size(); ++i) {
    // The distance on each axis is 0 inside the monitor's span. The right edge is exclusive, hence
    // the + 1: for a span of 0 to 1920, mx = 1920 is 1 pixel off.
    long dx = mx < all[i].left ? all[i].left - mx : mx >= all[i].right ? mx - all[i].right + 1 : 0;
    long dy = my < all[i].top ? all[i].top - my : my >= all[i].bottom ? my - all[i].bottom + 1 : 0;
    // The squared distance orders the monitors just as the distance would, without a root.
    long d = dx * dx + dy * dy;
    if (nearest < 0 || d < nearest) nearest = d, found = i;
  }
  return monitorHandle(found);
}

}  // namespace

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) { return rect ? monitorOf(*rect, flags) : nullptr; }

// The point becomes a 1 by 1 rectangle, since an empty one intersects nothing.
HMONITOR MonitorFromPoint(POINT p, DWORD flags) { return monitorOf(RECT{p.x, p.y, p.x + 1, p.y + 1}, flags); }

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r;
  // Without a usable window the empty rectangle misses every monitor, so the primary one is
  // returned even when the nearest was asked for.
  if (!hwnd || !GetWindowRect(hwnd, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : monitorOf(RECT{-1, -1, -1, -1}, MONITOR_DEFAULTTOPRIMARY);
  // A window without size counts where it is.
  if (r.right <= r.left) r.right = r.left + 1;
  if (r.bottom <= r.top) r.bottom = r.top + 1;
  return monitorOf(r, flags);
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
  // The caller must fill in cbSize beforehand.
  if (!info || info->cbSize < sizeof(MONITORINFO)) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  std::vector<RECT> all = monitorList();
  size_t index = size_t(reinterpret_cast<uintptr_t>(monitor));
  if (index == 0 || index > all.size()) return FALSE;
  --index;
  info->rcMonitor = all[index];
  // The work area is the screen's: each monitor keeps its part of it.
  if (!IntersectRect(&info->rcWork, &all[index], &screen().work)) info->rcWork = all[index];
  info->dwFlags = index == (screen().monitors.empty() ? 0 : screen().primary) ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}

namespace kivo::ui {
// The screen's size and the work area that maximized and placed windows
// keep within (the headless screen sets them; a display reports its own).
void setScreenSize(int cx, int cy) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  screen().cx = cx;
  screen().cy = cy;
  screen().work = RECT{0, 0, cx, cy};
  screen().monitors.clear();
  screen().primary = 0;
}

void setMonitors(const std::vector<RECT>& monitors, size_t primary) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  screen().monitors.clear();
  for (const RECT& m : monitors)
    if (m.right > m.left && m.bottom > m.top) screen().monitors.push_back(m);
  // Empty rectangles were dropped above, and an index outside the kept list falls back to the
  // first monitor.
  screen().primary = primary < screen().monitors.size() ? primary : 0;
}

void setWorkArea(const RECT& area) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  screen().work = area;
}

RECT workArea() {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  return screen().work;
}

// The resolution is held between 48 and 960, so 20 becomes 48 and 2000 becomes 960.
void setScreenDpi(int dpi) { setScreenResolution(std::clamp(dpi, 48, 960)); }

int screenDpi() { return screen().dpi; }

}  // namespace kivo::ui
