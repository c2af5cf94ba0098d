// Cursors and the mouse settings: the shown cursor, its display count,
// the pointer position and its clip rectangle, the double-click time and
// swapped buttons.
#include <algorithm>

#include "desktop/input.h"
#include "desktop/kernel/kernel.h"
#include "desktop/presenter.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

using namespace kivo::ui;

namespace {
HCURSOR current = nullptr;
int displayCount = 0;
bool clipped = false;
RECT clipRect{};
UINT doubleClickTime = 500;
bool swapped = false;

RECT screenRect() { return RECT{0, 0, screen().cx, screen().cy}; }

POINT clamp(POINT p) {
  RECT r = clipped ? clipRect : screenRect();
  p.x = std::max<LONG>(r.left, std::min<LONG>(p.x, r.right - 1));
  p.y = std::max<LONG>(r.top, std::min<LONG>(p.y, r.bottom - 1));
  return p;
}
}  // namespace

namespace kivo::ui {
POINT pointerPos{0, 0};
bool buttonsSwapped() { return swapped; }
}  // namespace kivo::ui

// The display shows the shape; the pointer's position and any clip stay
// in the layer's books (SetCursorPos and ClipCursor never move or hold the
// user's pointer).
HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old;
  bool shown;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    old = current;
    current = cursor;
    shown = displayCount >= 0;
  }
  presenter().setCursor(cursor, shown);
  return old;
}

HCURSOR GetCursor() {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  return current;
}

int ShowCursor(BOOL show) {
  int count;
  HCURSOR shape;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    count = show ? ++displayCount : --displayCount;
    shape = current;
  }
  presenter().setCursor(shape, count >= 0);
  return count;
}

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  *point = pointerPos;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  pointerPos = clamp(POINT{x, y});
  return TRUE;
}

BOOL ClipCursor(const RECT* rect) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  clipped = rect != nullptr;
  if (rect) {
    clipRect = *rect;
    pointerPos = clamp(pointerPos);
  }
  return TRUE;
}

BOOL GetClipCursor(RECT* rect) {
  if (!rect) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  *rect = clipped ? clipRect : screenRect();
  return TRUE;
}

UINT GetDoubleClickTime() {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  return doubleClickTime;
}

BOOL SetDoubleClickTime(UINT ms) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  doubleClickTime = ms ? ms : 500;
  return TRUE;
}

BOOL SwapMouseButton(BOOL swap) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  bool old = swapped;
  swapped = swap != 0;
  return old;
}
