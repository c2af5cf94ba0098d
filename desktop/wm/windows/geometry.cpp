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
  Window probe;
  probe.style = style;
  probe.exStyle = exStyle;
  probe.menu = menu ? HMENU(1) : nullptr;
  probe.rect = RECT{0, 0, 1000, 1000};
  RECT c = clientArea(probe);
  return RECT{c.left, c.top, 1000 - c.right, 1000 - c.bottom};
}

}  // namespace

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
  if (w == desktop()) return GetClientRect(hwnd, rect);
  POINT p = clientOrigin(*w->parent);
  *rect = w->rect;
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
  return MAKELONG(dx, dy);
}

BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = findWindow(hwnd);
  if (!w) return FALSE;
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
  RECT f = frameOf(style, exStyle, menu != 0 && !(style & WS_CHILD));
  rect->left -= f.left;
  rect->top -= f.top;
  rect->right += f.right;
  rect->bottom += f.bottom;
  return TRUE;
}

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

BOOL SystemParametersInfoA(UINT action, UINT, void* value, UINT) {
  if (action == SPI_GETWORKAREA && value) {
    *static_cast<RECT*>(value) = workArea();
    return TRUE;
  }
  return FALSE;
}

namespace kivo::ui {
// The screen's size and the work area that maximized and placed windows
// keep within (the headless screen sets them; a display reports its own).
void setScreenSize(int cx, int cy) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  screen().cx = cx;
  screen().cy = cy;
  screen().work = RECT{0, 0, cx, cy};
}

void setWorkArea(const RECT& area) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  screen().work = area;
}

RECT workArea() {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  return screen().work;
}

void setScreenDpi(int dpi) { setScreenResolution(std::clamp(dpi, 48, 960)); }

int screenDpi() { return screen().dpi; }

}  // namespace kivo::ui
