// Scroll information of a window's bars and the "ScrollBar" control: two
// arrow buttons, the track and a thumb sized by the page. Clicks and keys
// become WM_HSCROLL or WM_VSCROLL to the parent, whose answer moves the
// thumb (the control never moves it by itself, the customary contract).
#include <algorithm>
#include <cstdlib>
#include <map>

#include "desktop/controls.h"
#include "desktop/wm/scrollbars/ctldraw.h"
#include "desktop/dialog.h"
#include "desktop/gdi/gdi.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

using namespace kivo::ui;

namespace {
void paintOwnBars(HWND h);
void redrawScrollBar(HWND h, int which);
}  // namespace

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) {
  if (!info) return 0;
  int pos;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    ScrollBarState* s = scrollBarOf(ownWindow(hwnd, "SetScrollInfo"), bar);
    if (!s) return 0;
    if (info->fMask & SIF_RANGE) s->min = info->nMin, s->max = info->nMax;
    if (info->fMask & SIF_PAGE) s->page = info->nPage;
    if (info->fMask & SIF_POS) s->pos = info->nPos;
    s->pos = std::clamp(s->pos, std::min(s->min, s->max), scrollLimit(*s));
    pos = s->pos;
  }
  if (redraw) redrawScrollBar(hwnd, bar);
  return pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
  if (!info) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  ScrollBarState* s = scrollBarOf(ownWindow(hwnd, "GetScrollInfo"), bar);
  if (!s) return FALSE;
  if (info->fMask & SIF_RANGE) info->nMin = s->min, info->nMax = s->max;
  if (info->fMask & SIF_PAGE) info->nPage = s->page;
  if (info->fMask & SIF_POS) info->nPos = s->pos;
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s->trackPos;
  return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  if (bar == SB_CTL) return ShowWindow(hwnd, show ? SW_SHOWNA : SW_HIDE), TRUE;
  LONG_PTR style = GetWindowLongA(hwnd, GWL_STYLE);
  LONG_PTR bits = bar == SB_HORZ ? WS_HSCROLL : bar == SB_VERT ? WS_VSCROLL : (WS_HSCROLL | WS_VSCROLL);
  if ((style & bits) == (show ? bits : 0)) return TRUE;
  SetWindowLongA(hwnd, GWL_STYLE, show ? (style | bits) : (style & ~bits));
  return SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

namespace {

// One bar: a "ScrollBar" control (SB_CTL, drawn in its client area, telling
// its parent) or a window's own (SB_VERT, SB_HORZ, drawn in the frame area
// beside the client area, telling the window itself).
struct Bar {
  HWND h;
  int which;
  RECT rect;  // client coordinates for a control, window coordinates for a window's own
  bool vertical;
};

struct Track {
  int which = SB_CTL;
  bool dragging = false;
  int grab = 0;        // pixels from the thumb's start to the pointer
  bool held = false;   // the window had the pointer before (a dropped list): it keeps it
};
std::map<HWND, Track> tracks;

bool vertical(HWND h) { return GetWindowLongA(h, GWL_STYLE) & SBS_VERT; }

Bar controlBar(HWND h) {
  RECT r;
  GetClientRect(h, &r);
  return Bar{h, SB_CTL, r, vertical(h)};
}

// The client area's offset inside the window rectangle.
POINT clientOffset(HWND h) {
  RECT w;
  GetWindowRect(h, &w);
  POINT o{0, 0};
  ClientToScreen(h, &o);
  return POINT{o.x - w.left, o.y - w.top};
}

// The frame areas that WS_VSCROLL and WS_HSCROLL reserve.
Bar ownBar(HWND h, int which) {
  RECT c;
  GetClientRect(h, &c);
  POINT o = clientOffset(h);
  OffsetRect(&c, o.x, o.y);
  if (which == SB_VERT) return Bar{h, SB_VERT, RECT{c.right, c.top, c.right + GetSystemMetrics(SM_CXVSCROLL), c.bottom}, true};
  return Bar{h, SB_HORZ, RECT{c.left, c.bottom, c.right, c.bottom + GetSystemMetrics(SM_CYHSCROLL)}, false};
}

struct Layout {
  int length, breadth;  // along and across the bar
  int arrow;            // each arrow button's length
  int thumbStart, thumbLength;
  bool thumb;           // a range to scroll in
};

Layout layoutOf(const Bar& b) {
  int width = b.rect.right - b.rect.left, height = b.rect.bottom - b.rect.top;
  Layout l{};
  l.length = b.vertical ? height : width;
  l.breadth = b.vertical ? width : height;
  l.arrow = std::min(l.breadth, l.length / 2);
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(b.h, b.which, &si);
  int track = l.length - 2 * l.arrow;
  int range = si.nMax - si.nMin + 1;
  l.thumb = range > 1 && track > 8 && (si.nPage == 0 || int(si.nPage) < range) && IsWindowEnabled(b.h);
  if (!l.thumb) return l;
  l.thumbLength = si.nPage ? std::max(8, int(int64_t(track) * si.nPage / range)) : std::min(l.breadth, track);
  int span = std::max(1, range - std::max(1, int(si.nPage)));
  int room = track - l.thumbLength;
  l.thumbStart = l.arrow + int(int64_t(room) * (si.nPos - si.nMin) / span);
  return l;
}

RECT along(const Bar& b, int from, int to) {
  const RECT& r = b.rect;
  return b.vertical ? RECT{r.left, r.top + from, r.right, r.top + to} : RECT{r.left + from, r.top, r.left + to, r.bottom};
}

// Where a point lies along the bar; -1 when it is off the bar.
int alongAt(const Bar& b, POINT p) {
  if (!PtInRect(&b.rect, p)) return -1;
  return b.vertical ? p.y - b.rect.top : p.x - b.rect.left;
}

void notify(const Bar& b, int code, int pos) {
  WPARAM w = MAKEWPARAM(code, WORD(pos));
  if (b.which == SB_CTL) {
    if (HWND parent = GetParent(b.h)) SendMessageA(parent, b.vertical ? WM_VSCROLL : WM_HSCROLL, w, LPARAM(b.h));
  } else {
    SendMessageA(b.h, b.which == SB_VERT ? WM_VSCROLL : WM_HSCROLL, w, 0);
  }
}

void paint(HDC dc, const Bar& b, HBRUSH track) {
  Layout l = layoutOf(b);
  FillRect(dc, &b.rect, track);
  COLORREF ink = GetSysColor(l.thumb ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  for (int end = 0; end < 2; ++end) {
    RECT r = end == 0 ? along(b, 0, l.arrow) : along(b, l.length - l.arrow, l.length);
    ctlFill(dc, r, GetSysColor(COLOR_BTNFACE));
    ctlBevel(dc, r, false);
    ctlArrow(dc, r, b.vertical ? end : 2 + end, ink);
  }
  if (l.thumb) {
    RECT t = along(b, l.thumbStart, l.thumbStart + l.thumbLength);
    ctlFill(dc, t, GetSysColor(COLOR_BTNFACE));
    ctlBevel(dc, t, false);
  }
}

int posAt(const Bar& b, int at, const Layout& l) {
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(b.h, b.which, &si);
  int room = l.length - 2 * l.arrow - l.thumbLength;
  int span = std::max(1, si.nMax - si.nMin + 1 - std::max(1, int(si.nPage)));
  int p = si.nMin + (room > 0 ? int(int64_t(at - l.arrow) * span / room) : 0);
  return std::clamp(p, si.nMin, si.nMin + span);
}

// A press at a place along the bar: arrows step a line, the track a page,
// the thumb starts a drag. The pointer is captured until the release.
void press(const Bar& b, int at) {
  Layout l = layoutOf(b);
  if (at < l.arrow) notify(b, SB_LINEUP, 0);
  else if (at >= l.length - l.arrow) notify(b, SB_LINEDOWN, 0);
  else if (!l.thumb) return;
  else if (at < l.thumbStart) notify(b, SB_PAGEUP, 0);
  else if (at >= l.thumbStart + l.thumbLength) notify(b, SB_PAGEDOWN, 0);
  bool held = GetCapture() == b.h;
  bool onThumb = l.thumb && at >= l.thumbStart && at < l.thumbStart + l.thumbLength && at >= l.arrow &&
                 at < l.length - l.arrow;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    std::erase_if(tracks, [](const auto& e) { return !IsWindow(e.first); });  // presses of windows gone meanwhile
    tracks[b.h] = Track{b.which, onThumb, onThumb ? at - l.thumbStart : 0, held};
  }
  if (!held) SetCapture(b.h);
}

Track trackOf(HWND h) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  auto it = tracks.find(h);
  return it == tracks.end() ? Track{} : it->second;
}

void drag(const Bar& b, int at) {
  Track t = trackOf(b.h);
  if (!t.dragging) return;
  int p = posAt(b, at - t.grab, layoutOf(b));
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    if (ScrollBarState* s = scrollBarOf(findWindow(b.h), b.which)) s->trackPos = p;
  }
  notify(b, SB_THUMBTRACK, p);
}

void release(const Bar& b, int at) {
  Track t = trackOf(b.h);
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    tracks.erase(b.h);
  }
  if (!t.held && GetCapture() == b.h) ReleaseCapture();
  if (t.dragging) notify(b, SB_THUMBPOSITION, posAt(b, at - t.grab, layoutOf(b)));
  notify(b, SB_ENDSCROLL, 0);
}

int alongOf(const Bar& b, LPARAM lParam) {
  POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
  return b.vertical ? p.y - b.rect.top : p.x - b.rect.left;
}

LRESULT scrollBarProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case SBM_SETPOS: return SetScrollPos(h, SB_CTL, int(wParam), BOOL(lParam));
    case SBM_GETPOS: return GetScrollPos(h, SB_CTL);
    case SBM_SETRANGE: return SetScrollRange(h, SB_CTL, int(wParam), int(lParam), FALSE);
    case SBM_GETRANGE: return GetScrollRange(h, SB_CTL, reinterpret_cast<int*>(wParam), reinterpret_cast<int*>(lParam));
    case SBM_SETSCROLLINFO: return SetScrollInfo(h, SB_CTL, reinterpret_cast<SCROLLINFO*>(lParam), BOOL(wParam));
    case SBM_GETSCROLLINFO: return GetScrollInfo(h, SB_CTL, reinterpret_cast<SCROLLINFO*>(lParam));
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (GetWindowLongA(h, GWL_STYLE) & WS_TABSTOP) SetFocus(h);
      Bar b = controlBar(h);
      press(b, alongOf(b, lParam));
      return 0;
    }
    case WM_MOUSEMOVE: {
      Bar b = controlBar(h);
      drag(b, alongOf(b, lParam));
      return 0;
    }
    case WM_LBUTTONUP: {
      Bar b = controlBar(h);
      release(b, alongOf(b, lParam));
      return 0;
    }
    case WM_KEYDOWN: {
      int code = -1;
      switch (wParam) {
        case VK_UP: case VK_LEFT: code = SB_LINEUP; break;
        case VK_DOWN: case VK_RIGHT: code = SB_LINEDOWN; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
      }
      if (code < 0) break;
      Bar b = controlBar(h);
      notify(b, code, 0);
      notify(b, SB_ENDSCROLL, 0);
      return 0;
    }
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      paint(dc, controlBar(h), ctlColor(h, dc, WM_CTLCOLORSCROLLBAR, COLOR_SCROLLBAR));
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_NCDESTROY: {
      std::lock_guard<std::recursive_mutex> lock(wmLock());
      tracks.erase(h);
      break;
    }
  }
  return DefWindowProcA(h, message, wParam, lParam);
}

// A window's own bars, which the window manager asks for through the
// answers installed below.
void paintOwnBars(HWND h) {
  LONG_PTR style = GetWindowLongA(h, GWL_STYLE);
  if (!(style & (WS_VSCROLL | WS_HSCROLL)) || !IsWindowVisible(h)) return;
  HDC dc = GetWindowDC(h);
  HBRUSH track = HBRUSH(uintptr_t(COLOR_SCROLLBAR + 1));
  if (style & WS_VSCROLL) paint(dc, ownBar(h, SB_VERT), track);
  if (style & WS_HSCROLL) paint(dc, ownBar(h, SB_HORZ), track);
  if ((style & WS_VSCROLL) && (style & WS_HSCROLL)) {
    RECT v = ownBar(h, SB_VERT).rect, hz = ownBar(h, SB_HORZ).rect;
    ctlFill(dc, RECT{v.left, hz.top, v.right, hz.bottom}, GetSysColor(COLOR_BTNFACE));
  }
  ReleaseDC(h, dc);
}

bool ownBarMouse(const MSG& m) {
  if (m.message != WM_LBUTTONDOWN && m.message != WM_LBUTTONDBLCLK && m.message != WM_MOUSEMOVE &&
      m.message != WM_LBUTTONUP)
    return false;
  HWND h = m.hwnd;
  POINT o = clientOffset(h);
  POINT p{short(LOWORD(m.lParam)) + o.x, short(HIWORD(m.lParam)) + o.y};
  Track t;
  bool pressed;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    auto it = tracks.find(h);
    // A press whose window lost the pointer (a menu took it) is over.
    if (it != tracks.end() && it->second.which != SB_CTL && GetCapture() != h) {
      tracks.erase(it);
      it = tracks.end();
    }
    pressed = it != tracks.end() && it->second.which != SB_CTL;
    if (pressed) t = it->second;
  }
  if (pressed) {  // the bar keeps the pointer until the button comes up
    Bar b = ownBar(h, t.which);
    int at = b.vertical ? p.y - b.rect.top : p.x - b.rect.left;
    if (m.message == WM_MOUSEMOVE) drag(b, at);
    else if (m.message == WM_LBUTTONUP) release(b, at);
    return true;
  }
  if (m.message != WM_LBUTTONDOWN && m.message != WM_LBUTTONDBLCLK) return false;
  LONG_PTR style = GetWindowLongA(h, GWL_STYLE);
  for (int which : {SB_VERT, SB_HORZ}) {
    if (!(style & (which == SB_VERT ? WS_VSCROLL : WS_HSCROLL))) continue;
    Bar b = ownBar(h, which);
    if (int at = alongAt(b, p); at >= 0) {
      press(b, at);
      return true;
    }
  }
  return false;
}

// WM_MOUSEWHEEL and WM_MOUSEHWHEEL: lines scrolled through the window's
// own bar, or passed to the parent of a window without one.
constexpr int kWheelLines = 3;

LRESULT wheelScroll(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  bool sideways = message == WM_MOUSEHWHEEL;
  LONG_PTR style = GetWindowLongA(h, GWL_STYLE);
  if (!(style & (sideways ? WS_HSCROLL : WS_VSCROLL))) {
    // A window without that bar lets its parent scroll.
    HWND parent = (style & WS_CHILD) ? GetParent(h) : nullptr;
    return parent ? SendMessageA(parent, message, wParam, lParam) : 0;
  }
  int delta = short(HIWORD(wParam));
  // Up and to the left step back: a positive vertical turn, a negative sideways one.
  bool back = sideways ? delta < 0 : delta > 0;
  int lines = std::max(1, std::abs(delta) / WHEEL_DELTA) * kWheelLines;
  UINT scroll = sideways ? WM_HSCROLL : WM_VSCROLL;
  for (int k = 0; k < lines; ++k) SendMessageA(h, scroll, back ? SB_LINEUP : SB_LINEDOWN, 0);
  SendMessageA(h, scroll, SB_ENDSCROLL, 0);
  return 0;
}

void redrawScrollBar(HWND h, int which) {
  if (which == SB_CTL) InvalidateRect(h, nullptr, TRUE);
  else paintOwnBars(h);
}

struct InstallOwnBars {
  InstallOwnBars() { setOwnScrollBars(OwnScrollBars{&paintOwnBars, &redrawScrollBar, &ownBarMouse, &wheelScroll}); }
} installOwnBars;

}  // namespace

namespace kivo::ui {

WNDPROC scrollBarClassProc() { return scrollBarProc; }

void setScrollShown(HWND h, int which, int count, int page, int pos) {
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, count - 1), UINT(std::max(0, page)), pos, 0};
  SetScrollInfo(h, which, &si, FALSE);
  // Showing a bar narrows the client area, and the size change asks again:
  // inside that, a bar may come but not go, so that two bars that each
  // need the other settle instead of flickering.
  static thread_local int depth = 0;
  bool need = count > page;
  LONG_PTR bit = which == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
  bool shown = GetWindowLongA(h, GWL_STYLE) & bit;
  if (shown != need && (need || depth == 0)) {
    ++depth;
    ShowScrollBar(h, which, need);
    --depth;
  } else {
    paintOwnBars(h);
  }
}

}  // namespace kivo::ui
