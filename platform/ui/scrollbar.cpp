// Scroll information of a window's bars and the "ScrollBar" control: two
// arrow buttons, the track and a thumb sized by the page. Clicks and keys
// become WM_HSCROLL or WM_VSCROLL to the parent, whose answer moves the
// thumb (the control never moves it by itself, the customary contract).
#include <algorithm>
#include <map>

#include "platform/ui/controls.h"
#include "platform/ui/ctldraw.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/user.h"
#include "platform/ui/wm.h"

using namespace kivo::ui;

// Copies only the fields named in fMask and returns the position after clamping, which can differ
// from the one asked for.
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
    // Runs whatever the mask says, so a new range or page also pulls an old position back within
    // limits.
    s->pos = std::clamp(s->pos, std::min(s->min, s->max), scrollLimit(*s));
    pos = s->pos;
  }
  // Outside the lock, and only for the control; the window's own bars are not repainted here.
  if (redraw && bar == SB_CTL) InvalidateRect(hwnd, nullptr, TRUE);
  return pos;
}

// Fields whose mask bit is clear keep the caller's values.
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
  // Any bar value other than SB_HORZ or SB_VERT selects both bars.
  LONG_PTR bits = bar == SB_HORZ ? WS_HSCROLL : bar == SB_VERT ? WS_VSCROLL : (WS_HSCROLL | WS_VSCROLL);
  SetWindowLongA(hwnd, GWL_STYLE, show ? (style | bits) : (style & ~bits));
  // The style bits alone don't change the frame; SWP_FRAMECHANGED has the non-client area worked
  // out again.
  return SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

namespace {

struct Track {
  bool dragging = false;
  int grab = 0;  // pixels from the thumb's start to the pointer
};
// Drags in progress by control, guarded by wmLock(). Entries go on button release and on
// WM_NCDESTROY.
std::map<HWND, Track> tracks;

bool vertical(HWND h) { return GetWindowLongA(h, GWL_STYLE) & SBS_VERT; }

struct Layout {
  int length, breadth;  // along and across the bar
  int arrow;            // each arrow button's length
  int thumbStart, thumbLength;
  bool thumb;           // a range to scroll in
};

// Turns the scroll state into pixels. A vertical bar 16 wide and 200 long with range 0 to 99, page
// 10 and position 45 has 16-pixel arrows, a track of 168 and a thumb of 168 * 10 / 100 = 16. The
// thumb starts at 16 + 152 * 45 / 90 = 92.
Layout layoutOf(HWND h) {
  RECT r;
  GetClientRect(h, &r);
  bool v = vertical(h);
  Layout l{};
  l.length = v ? r.bottom : r.right;
  l.breadth = v ? r.right : r.bottom;
  // On a short bar the two buttons split the length, leaving almost no track.
  l.arrow = std::min(l.breadth, l.length / 2);
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(h, SB_CTL, &si);
  int track = l.length - 2 * l.arrow;
  int range = si.nMax - si.nMin + 1;
  // No thumb if the page covers the range, the track is 8 pixels or less, or the control is
  // disabled. Its start and length then stay zero.
  l.thumb = range > 1 && track > 8 && (si.nPage == 0 || int(si.nPage) < range) && IsWindowEnabled(h);
  if (!l.thumb) return l;
  // The thumb never gets shorter than 8 pixels; without a page it is as long as the bar is broad,
  // if the track allows. The 64-bit product keeps large ranges from overflowing.
  l.thumbLength = si.nPage ? std::max(8, int(int64_t(track) * si.nPage / range)) : std::min(l.breadth, track);
  // The number of steps the thumb can travel. Page 0 counts as 1, so the last position puts the
  // thumb against the far arrow.
  int span = std::max(1, range - std::max(1, int(si.nPage)));
  int room = track - l.thumbLength;
  l.thumbStart = l.arrow + int(int64_t(room) * (si.nPos - si.nMin) / span);
  return l;
}

RECT along(HWND h, int from, int to) {
  RECT r;
  GetClientRect(h, &r);
  return vertical(h) ? RECT{0, from, r.right, to} : RECT{from, 0, to, r.bottom};
}

// Sends synchronously, so the parent's handler has finished when this returns. Only the low 16
// bits of pos fit: 70000 arrives as 4464.
void notify(HWND h, int code, int pos) {
  HWND parent = GetParent(h);
  if (parent)
    SendMessageA(parent, vertical(h) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, WORD(pos)), LPARAM(h));
}

void paint(HWND h, HDC dc) {
  Layout l = layoutOf(h);
  RECT all;
  GetClientRect(h, &all);
  FillRect(dc, &all, ctlColor(h, dc, WM_CTLCOLORSCROLLBAR, COLOR_SCROLLBAR));
  bool v = vertical(h);
  COLORREF ink = GetSysColor(l.thumb ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  for (int end = 0; end < 2; ++end) {
    RECT b = end == 0 ? along(h, 0, l.arrow) : along(h, l.length - l.arrow, l.length);
    ctlFill(dc, b, GetSysColor(COLOR_BTNFACE));
    ctlBevel(dc, b, false);
    // Arrow codes are 0 and 1 on a vertical bar, 2 and 3 on a horizontal one.
    ctlArrow(dc, b, v ? end : 2 + end, ink);
  }
  if (l.thumb) {
    RECT t = along(h, l.thumbStart, l.thumbStart + l.thumbLength);
    ctlFill(dc, t, GetSysColor(COLOR_BTNFACE));
    ctlBevel(dc, t, false);
  }
}

// The inverse of layoutOf: takes the pixel where the thumb would start and gives the position.
// With the numbers there, 92 gives (92 - 16) * 90 / 152 = 45. Pixels beyond the track are clamped
// to the ends, and a thumb with no room to move gives nMin.
int posAt(HWND h, int at, const Layout& l) {
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(h, SB_CTL, &si);
  int room = l.length - 2 * l.arrow - l.thumbLength;
  int span = std::max(1, si.nMax - si.nMin + 1 - std::max(1, int(si.nPage)));
  int p = si.nMin + (room > 0 ? int(int64_t(at - l.arrow) * span / room) : 0);
  return std::clamp(p, si.nMin, si.nMin + span);
}

LRESULT scrollBarProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Keeps a dialog from using the arrow keys to move the focus.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case SBM_SETPOS: return SetScrollPos(h, SB_CTL, int(wParam), BOOL(lParam));
    case SBM_GETPOS: return GetScrollPos(h, SB_CTL);
    case SBM_SETRANGE: return SetScrollRange(h, SB_CTL, int(wParam), int(lParam), FALSE);
    case SBM_GETRANGE: return GetScrollRange(h, SB_CTL, reinterpret_cast<int*>(wParam), reinterpret_cast<int*>(lParam));
    case SBM_SETSCROLLINFO: return SetScrollInfo(h, SB_CTL, reinterpret_cast<SCROLLINFO*>(lParam), BOOL(wParam));
    case SBM_GETSCROLLINFO: return GetScrollInfo(h, SB_CTL, reinterpret_cast<SCROLLINFO*>(lParam));
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click; handling it alike makes rapid
    // clicks all scroll.
    case WM_LBUTTONDBLCLK: {
      Layout l = layoutOf(h);
      int at = vertical(h) ? short(HIWORD(lParam)) : short(LOWORD(lParam));
      if (GetWindowLongA(h, GWL_STYLE) & WS_TABSTOP) SetFocus(h);
      // Arrows are tested before the thumb, so they still notify the parent when there is nothing
      // to drag.
      if (at < l.arrow) notify(h, SB_LINEUP, 0);
      else if (at >= l.length - l.arrow) notify(h, SB_LINEDOWN, 0);
      else if (!l.thumb) return 0;
      else if (at < l.thumbStart) notify(h, SB_PAGEUP, 0);
      else if (at >= l.thumbStart + l.thumbLength) notify(h, SB_PAGEDOWN, 0);
      else {
        std::lock_guard<std::recursive_mutex> lock(wmLock());
        // Pressing at 100 on a thumb that starts at 92 stores a grab of 8, so the thumb doesn't
        // jump to the pointer. Moving to 110 then asks posAt for 102.
        tracks[h] = Track{true, at - l.thumbStart};
      }
      // Capture keeps moves and the release coming here after the pointer leaves the control.
      SetCapture(h);
      return 0;
    }
    case WM_MOUSEMOVE: {
      Track t;
      {
        std::lock_guard<std::recursive_mutex> lock(wmLock());
        // Copied so the lock is free before the parent is called. A control without an entry gets
        // a default one, which reads as not dragging.
        t = tracks[h];
      }
      if (!t.dragging) return 0;
      Layout l = layoutOf(h);
      // The cast to short keeps the sign: under capture the pointer can lie above or left of the
      // control.
      int at = vertical(h) ? short(HIWORD(lParam)) : short(LOWORD(lParam));
      int p = posAt(h, at - t.grab, l);
      {
        std::lock_guard<std::recursive_mutex> lock(wmLock());
        // Stored before the parent is told, so its handler can read the full position with
        // SIF_TRACKPOS, beyond the 16 bits in the message.
        if (ScrollBarState* s = scrollBarOf(findWindow(h), SB_CTL)) s->trackPos = p;
      }
      notify(h, SB_THUMBTRACK, p);
      return 0;
    }
    case WM_LBUTTONUP: {
      Track t;
      {
        std::lock_guard<std::recursive_mutex> lock(wmLock());
        t = tracks[h];
        // The drag ends before capture is released and the parent is called, so neither can find
        // it still active.
        tracks.erase(h);
      }
      if (GetCapture() == h) ReleaseCapture();
      if (t.dragging) {
        Layout l = layoutOf(h);
        int at = vertical(h) ? short(HIWORD(lParam)) : short(LOWORD(lParam));
        // The final position is worked out from the release point and sent ahead of SB_ENDSCROLL.
        notify(h, SB_THUMBPOSITION, posAt(h, at - t.grab, l));
      }
      notify(h, SB_ENDSCROLL, 0);
      return 0;
    }
    case WM_KEYDOWN: {
      // SB_LINEUP is 0, so -1 marks a key the bar doesn't use; that key goes on to DefWindowProcA.
      int code = -1;
      switch (wParam) {
        // Both arrow pairs work whichever way the bar lies.
        case VK_UP: case VK_LEFT: code = SB_LINEUP; break;
        case VK_DOWN: case VK_RIGHT: code = SB_LINEDOWN; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
      }
      if (code < 0) break;
      notify(h, code, 0);
      notify(h, SB_ENDSCROLL, 0);
      return 0;
    }
    // The enabled state decides whether there is a thumb and how the arrows are coloured.
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      paint(h, dc);
      EndPaint(h, &ps);
      return 0;
    }
    // paint fills the whole client area, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_NCDESTROY: {
      std::lock_guard<std::recursive_mutex> lock(wmLock());
      // Drops a drag cut short by destruction, so a later window with the same handle can't
      // inherit it.
      tracks.erase(h);
      break;
    }
  }
  return DefWindowProcA(h, message, wParam, lParam);
}

}  // namespace

namespace kivo::ui {
WNDPROC scrollBarClassProc() { return scrollBarProc; }
}  // namespace kivo::ui
