/*
 * Carries out the rectangle operations that need the system or more than a line of code. Most
 * change the rectangle in place and return it, so calls can be chained; the assignments fill it
 * from a window or a text.
 */
#include "ruvo/geometry.h"

#include <utility>

#include "desktop/user.h"
#include "ruvo/win.h"

TRect::TRect(HWND window, HWND other) {
  GetClientRect(window, this);
  // Follows the client origin through screen coordinates: a 100 by 50 client area at screen (300,
  // 200), seen from a window whose client origin is (250, 180), becomes (50, 20, 150, 70).
  POINT p{0, 0};
  ClientToScreen(window, &p);
  ScreenToClient(other, &p);
  OffsetRect(this, p.x, p.y);
}

TRect& TRect::operator=(HWND window) {
  // A null window, or one whose client area cannot be read, gives the whole screen.
  if (!window || !GetClientRect(window, this)) Set(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  return *this;
}

TRect& TRect::operator=(TWin* win) { return *this = win ? win->hWnd : HWND(nullptr); }

// The extent in characters: the longest line and the number of lines.
TRect& TRect::operator=(const char* text) {
  Clear();
  if (!text || !*text) return *this;
  int lines = 1, width = 0, current = 0;
  for (const char* p = text; *p; ++p) {
    // A final newline still opens a line: "ab\ncde" gives 3 by 2, and "ab\n" gives 2 by 2.
    if (*p == '\n') {
      ++lines;
      current = 0;
    } else if (++current > width) {
      width = current;
    }
  }
  right = width;
  bottom = lines;
  return *this;
}

int TRect::IsEmpty() const { return IsRectEmpty(this); }
int TRect::Contains(TPoint p) const { return PtInRect(this, p); }
int TRect::operator==(const TRect& r) const { return EqualRect(this, &r); }

TRect& TRect::Inflate(int dx, int dy) {
  InflateRect(this, dx, dy);
  return *this;
}

TRect& TRect::AdjustWinRect(DWORD style, int hasMenu, DWORD exStyle) {
  AdjustWindowRectEx(this, style, hasMenu, exStyle);
  return *this;
}

TRect& TRect::Normalize() {
  // Each axis is swapped on its own, so a rectangle dragged up or to the left becomes usable.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  return *this;
}

// The lower bound first: in a rectangle narrower than one unit the point
// ends on right - 1.
TPoint& TRect::Capture(TPoint& p) const {
  if (p.x < left) p.x = left;
  if (p.x > right - 1) p.x = right - 1;
  if (p.y < top) p.y = top;
  if (p.y > bottom - 1) p.y = bottom - 1;
  return p;
}

TRect& TRect::operator*=(const TEXTMETRICA& tm) {
  left *= tm.tmAveCharWidth;
  right *= tm.tmAveCharWidth;
  top *= tm.tmHeight;
  bottom *= tm.tmHeight;
  return *this;
}

TRect& TRect::operator&=(const TRect& r) {
  IntersectRect(this, this, &r);
  return *this;
}

TRect& TRect::operator|=(const TRect& r) {
  UnionRect(this, this, &r);
  return *this;
}
