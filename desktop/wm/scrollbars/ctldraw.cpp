/*
 * Draws the common parts of controls with GDI and steps through UTF-8 text. Bevels, edges and
 * arrows are built from ctlLine, and ctlFrame chooses among them by window style. Pens and brushes
 * created here are deleted in the function that made them.
 */
#include "desktop/wm/scrollbars/ctldraw.h"

#include <algorithm>

#include "desktop/dialog.h"
#include "desktop/gdi/gdi.h"
#include "desktop/user.h"

namespace kivo::ui {

void ctlLine(HDC dc, COLORREF color, int x1, int y1, int x2, int y2, int style) {
  HPEN pen = CreatePen(style, 1, color);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  // The old pen goes back first, since a pen must not be deleted while selected.
  SelectObject(dc, old);
  DeleteObject(pen);
}

void ctlFill(HDC dc, const RECT& r, COLORREF color) {
  HBRUSH b = CreateSolidBrush(color);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void ctlBevel(HDC dc, RECT r, bool sunken) {
  COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_BTNSHADOW);
  if (sunken) std::swap(light, dark);
  // LineTo leaves out its end point, so the last line runs to left - 1 to cover the bottom left
  // corner.
  ctlLine(dc, light, r.left, r.bottom - 1, r.left, r.top);
  ctlLine(dc, light, r.left, r.top, r.right - 1, r.top);
  ctlLine(dc, dark, r.right - 1, r.top, r.right - 1, r.bottom - 1);
  ctlLine(dc, dark, r.right - 1, r.bottom - 1, r.left - 1, r.bottom - 1);
}

void ctlSunkenEdge(HDC dc, RECT r) {
  ctlBevel(dc, r, true);
  InflateRect(&r, -1, -1);
  COLORREF dark = GetSysColor(COLOR_WINDOWFRAME), face = GetSysColor(COLOR_BTNFACE);
  ctlLine(dc, dark, r.left, r.bottom - 1, r.left, r.top);
  ctlLine(dc, dark, r.left, r.top, r.right - 1, r.top);
  ctlLine(dc, face, r.right - 1, r.top, r.right - 1, r.bottom - 1);
  ctlLine(dc, face, r.right - 1, r.bottom - 1, r.left - 1, r.bottom - 1);
}

void ctlFrame(HWND h) {
  LONG_PTR style = GetWindowLongA(h, GWL_STYLE), ex = GetWindowLongA(h, GWL_EXSTYLE);
  if (!(style & WS_BORDER) && !(ex & WS_EX_CLIENTEDGE)) return;
  RECT w;
  GetWindowRect(h, &w);
  // A window DC has its origin at the window's corner, so the screen rectangle is moved to 0, 0.
  RECT r{0, 0, w.right - w.left, w.bottom - w.top};
  HDC dc = GetWindowDC(h);
  if (ex & WS_EX_CLIENTEDGE) {
    ctlSunkenEdge(dc, r);
    // With both styles, the border is drawn inside the two-pixel edge.
    InflateRect(&r, -2, -2);
  }
  if (style & WS_BORDER) {
    HBRUSH b = CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
    FrameRect(dc, &r, b);
    DeleteObject(b);
  }
  ReleaseDC(h, dc);
}

void ctlArrow(HDC dc, const RECT& r, int direction, COLORREF color) {
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  // In a 16 by 16 box n is 4, and the lines are 1, 3, 5 and 7 pixels long from the tip.
  int n = std::max(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
  for (int k = 0; k < n; ++k) {
    switch (direction) {
      case 0: ctlLine(dc, color, cx - k, cy - n / 2 + k, cx + k + 1, cy - n / 2 + k); break;
      case 1: ctlLine(dc, color, cx - k, cy + n / 2 - k, cx + k + 1, cy + n / 2 - k); break;
      case 2: ctlLine(dc, color, cx - n / 2 + k, cy - k, cx - n / 2 + k, cy + k + 1); break;
      default: ctlLine(dc, color, cx + n / 2 - k, cy - k, cx + n / 2 - k, cy + k + 1); break;
    }
  }
}

HBRUSH ctlColor(HWND control, HDC dc, UINT message, int fallbackColor) {
  HWND parent = GetParent(control);
  HBRUSH b = parent ? HBRUSH(SendMessageA(parent, message, WPARAM(dc), LPARAM(control))) : nullptr;
  // FillRect takes a system colour index plus one as a brush; the one keeps index 0 apart from
  // null.
  return b ? b : HBRUSH(uintptr_t(fallbackColor + 1));
}

// Skips continuation bytes (0x80 to 0xBF): in C3 A9, index 0 steps to 2. At or past the end it
// gives the size.
size_t utf8Next(const std::string& s, size_t i) {
  if (i >= s.size()) return s.size();
  ++i;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// The reverse step, from 2 back to 0 in C3 A9; an index past the end counts as the end.
size_t utf8Prev(const std::string& s, size_t i) {
  if (i == 0) return 0;
  if (i > s.size()) i = s.size();
  --i;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace kivo::ui
