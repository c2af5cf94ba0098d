// The "Button" and "Static" system controls.
#include <strings.h>

#include <cstring>
#include <map>
#include <string>

#include "desktop/wm/scrollbars/ctldraw.h"
#include "desktop/dialog.h"
#include "desktop/gdi/gdi.h"
#include "desktop/input.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

using namespace kivo::ui;

namespace {

// What a button or static control remembers between messages, beyond its window style and text.
// The window procedures write it and then invalidate the window; the paint functions read it back
// on WM_PAINT. Both classes share the struct, though icon is used by statics and the check, push
// and focus fields by buttons.
struct ControlState {
  UINT check = 0;
  // pushed is how the button looks, tracking that a mouse press began on it. They are separate
  // because the space bar and BM_SETSTATE also set pushed, and a mouse release must not count as a
  // click after those.
  bool pushed = false, focused = false, tracking = false;
  // The font and icon belong to whoever sent them: the code here stores and returns the handles
  // but does not delete them.
  HFONT font = nullptr;
  HICON icon = nullptr;
};

std::map<HWND, ControlState> states;

// Creates a default entry at the first use, so no message has to come first. A std::map does not
// move its entries, so the reference stays good while other controls are added, until WM_NCDESTROY
// erases this one.
ControlState& stateOf(HWND h) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  return states[h];
}

// Callers pass 0xF or SS_TYPEMASK to get the type as a number, or a single bit such as SS_NOTIFY
// to test it.
LONG_PTR kind(HWND h, LONG_PTR mask) { return GetWindowLongA(h, GWL_STYLE) & mask; }

void notifyParent(HWND h, UINT code) {
  HWND parent = GetParent(h);
  // Sent, not posted: the parent's handler has finished when this returns. The id goes in the low
  // word and the code in the high word, so id 5 with code 1 arrives as 0x10005.
  if (parent) SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), code), LPARAM(h));
}

// The window text without its '&' marks.
std::string plainText(HWND h, int* underline) {
  // Text beyond what fits in the buffer, marks and closing zero included, is neither drawn nor
  // measured.
  char buf[512];
  GetWindowTextA(h, buf, sizeof buf);
  return withoutMnemonic(buf, underline);
}

// The shared drawing of the controls under the names used here.
void line(HDC dc, COLORREF color, int x1, int y1, int x2, int y2) { ctlLine(dc, color, x1, y1, x2, y2); }
const auto fill = &ctlFill;
const auto bevel = &ctlBevel;

// Returns where the text went.
RECT drawText(HWND h, HDC dc, RECT r, UINT format, COLORREF color) {
  ControlState& st = stateOf(h);
  HGDIOBJ oldFont = st.font ? SelectObject(dc, st.font) : nullptr;
  int underline;
  std::string text = plainText(h, &underline);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, color);
  SIZE s{0, 0};
  GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &s);
  // Centring wins over right alignment if both are given, and left is the fallback. In a rectangle
  // from 0 to 100, a text 40 wide starts at 30 centred, at 60 right-aligned and at 0 otherwise.
  int x = format & DT_CENTER ? (r.left + r.right - s.cx) / 2 : format & DT_RIGHT ? r.right - s.cx : r.left;
  int y = format & DT_VCENTER ? (r.top + r.bottom - s.cy) / 2 : r.top;
  TextOutA(dc, x, y, text.c_str(), int(text.size()));
  // A negative index means the text has no marked letter. Otherwise the width of the text before
  // the letter gives the start of the underline and the letter's own width its length, one pixel
  // below the baseline.
  if (underline >= 0) {
    SIZE before, ch;
    GetTextExtentPoint32A(dc, text.c_str(), underline, &before);
    GetTextExtentPoint32A(dc, text.c_str() + underline, 1, &ch);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    line(dc, color, x + before.cx, y + tm.tmAscent + 1, x + before.cx + ch.cx, y + tm.tmAscent + 1);
  }
  // The font goes back before the caller continues, so the device context does not keep a font
  // that its owner may delete.
  if (oldFont) SelectObject(dc, oldFont);
  return RECT{x, y, x + s.cx, y + s.cy};
}

// The focus of a box shows as a dotted frame round its text.
void focusFrame(HDC dc, RECT text) {
  InflateRect(&text, 1, 0);
  DrawFocusRect(dc, &text);
}

bool isRadio(LONG_PTR type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }
bool isCheck(LONG_PTR type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

// A round, sunken mark: the upper left edge in shadow, the lower right in
// light, and a dot when chosen.
void paintRadioMark(HDC dc, RECT b, bool checked) {
  HBRUSH white = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
  HPEN none = CreatePen(PS_NULL, 0, 0);
  HGDIOBJ oldBrush = SelectObject(dc, white), oldPen = SelectObject(dc, none);
  // One pixel is added on the right and below because an ellipse drawn without a pen comes out
  // that much smaller.
  Ellipse(dc, b.left, b.top, b.right + 1, b.bottom + 1);
  SelectObject(dc, oldPen);
  DeleteObject(none);
  for (bool dark : {true, false}) {
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(dark ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT));
    oldPen = SelectObject(dc, pen);
    // Arcs run anticlockwise from the first point to the second. From upper right to lower left
    // this passes the top and left edges; the other call swaps the points and takes the bottom and
    // right.
    if (dark) Arc(dc, b.left, b.top, b.right, b.bottom, b.right, b.top, b.left, b.bottom);
    else Arc(dc, b.left, b.top, b.right, b.bottom, b.left, b.bottom, b.right, b.top);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
  }
  if (checked) {
    HBRUSH ink = CreateSolidBrush(GetSysColor(COLOR_BTNTEXT));
    SelectObject(dc, ink);
    HPEN edge = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
    oldPen = SelectObject(dc, edge);
    // The dot grows with the mark: its radius is 2 for a width of 12 and 4 for a width of 24.
    int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2, dot = 2 * (b.right - b.left) / 12;
    Ellipse(dc, cx - dot, cy - dot, cx + dot, cy + dot);
    SelectObject(dc, oldPen);
    DeleteObject(edge);
    // White is selected again so that ink is no longer in use when it is deleted; the caller's
    // brush returns further down.
    SelectObject(dc, white);
    DeleteObject(ink);
  }
  SelectObject(dc, oldBrush);
  DeleteObject(white);
}

void paintButton(HWND h, HDC dc) {
  ControlState& st = stateOf(h);
  RECT r;
  GetClientRect(h, &r);
  LONG_PTR type = kind(h, 0xF);
  bool enabled = IsWindowEnabled(h);
  COLORREF text = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  // The boxes, marks and margins grow with the screen's resolution as the
  // text does.
  if (type == BS_GROUPBOX) {
    int mid = atScreenDpi(7);  // the frame's top runs through the title
    line(dc, GetSysColor(COLOR_BTNSHADOW), r.left, mid, r.left, r.bottom - 2);
    line(dc, GetSysColor(COLOR_BTNSHADOW), r.left, mid, r.right - 2, mid);
    line(dc, GetSysColor(COLOR_BTNSHADOW), r.right - 2, mid, r.right - 2, r.bottom - 2);
    line(dc, GetSysColor(COLOR_BTNSHADOW), r.left, r.bottom - 2, r.right - 1, r.bottom - 2);
    line(dc, GetSysColor(COLOR_BTNHIGHLIGHT), r.left + 1, r.bottom - 1, r.right, r.bottom - 1);
    int underline;
    std::string t = plainText(h, &underline);
    if (!t.empty()) {
      SIZE s;
      GetTextExtentPoint32A(dc, t.c_str(), int(t.size()), &s);
      int left = atScreenDpi(8);
      // The frame's top line already runs through here, so a patch in the face colour covers it
      // before the title is drawn. An empty title skips this and leaves the line whole.
      fill(dc, RECT{left, 0, left + s.cx + atScreenDpi(4), s.cy}, GetSysColor(COLOR_BTNFACE));
      drawText(h, dc, RECT{atScreenDpi(10), 0, r.right, r.bottom}, DT_LEFT, text);
    }
    return;
  }
  // The group box has returned before this point, so the area inside its frame is not filled and
  // the controls standing there are not painted over.
  fill(dc, r, GetSysColor(COLOR_BTNFACE));
  if (isRadio(type)) {
    int box = atScreenDpi(12), top = (r.top + r.bottom - box) / 2;
    paintRadioMark(dc, RECT{r.left, top, r.left + box, top + box}, st.check == BST_CHECKED);
    RECT t = drawText(h, dc, RECT{r.left + box + atScreenDpi(5), r.top, r.right, r.bottom}, DT_LEFT | DT_VCENTER, text);
    if (st.focused) focusFrame(dc, t);
    return;
  }
  if (isCheck(type)) {
    int box = atScreenDpi(13), top = (r.top + r.bottom - box) / 2;
    // Integer division rounds down: with a box of 26, at(3) is 6 and at(5) is 10; with a box of
    // 16, at(3) is 48 / 13 = 3.
    auto at = [&](int v) { return v * box / 13; };  // a point of the 13-pixel box
    RECT b{r.left, top, r.left + box, top + box};
    fill(dc, b, GetSysColor(COLOR_WINDOW));
    bevel(dc, b, true);
    if (st.check == BST_CHECKED) {
      // The V is drawn several times, each one pixel lower, to give it thickness. In a 13-pixel
      // box that is three strokes from (3,5) through (5,7) to (10,2).
      for (int k = 0; k < at(3); ++k) {  // the mark: a small V
        line(dc, RGB(0, 0, 0), b.left + at(3), b.top + at(5) + k, b.left + at(5), b.top + at(7) + k);
        line(dc, RGB(0, 0, 0), b.left + at(5), b.top + at(7) + k, b.left + at(10), b.top + at(2) + k);
      }
    } else if (st.check == BST_INDETERMINATE) {
      fill(dc, RECT{b.left + at(3), b.top + at(3), b.right - at(3), b.bottom - at(3)}, GetSysColor(COLOR_BTNSHADOW));
    }
    RECT t = drawText(h, dc, RECT{r.left + box + atScreenDpi(4), r.top, r.right, r.bottom}, DT_LEFT | DT_VCENTER, text);
    if (st.focused) focusFrame(dc, t);
    return;
  }
  bool pushed = st.pushed || (st.check & BST_PUSHED);
  if (type == BS_DEFPUSHBUTTON) {
    HBRUSH black = CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
    FrameRect(dc, &r, black);
    DeleteObject(black);
    // The black frame takes the outermost pixel, so the bevel, the text and the focus frame that
    // follow all work with the smaller rectangle.
    InflateRect(&r, -1, -1);
  }
  bevel(dc, r, pushed);
  RECT t = r;
  // Moves a copy: the text shifts by one pixel when pressed while the focus frame, taken from r,
  // stays in place.
  if (pushed) OffsetRect(&t, 1, 1);
  drawText(h, dc, t, DT_CENTER | DT_VCENTER, text);
  if (st.focused) {
    RECT f = r;
    InflateRect(&f, -3, -3);
    DrawFocusRect(dc, &f);
  }
}

// A click: automatic boxes change their state, then the parent hears.
void click(HWND h) {
  ControlState& st = stateOf(h);
  LONG_PTR type = kind(h, 0xF);
  // Anything but checked becomes checked, the indeterminate state included. The three-state box
  // below goes round 0, 1, 2 and back to 0. Types without AUTO keep their state, and the parent
  // has to change it on BN_CLICKED.
  if (type == BS_AUTOCHECKBOX) st.check = st.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  else if (type == BS_AUTO3STATE) st.check = (st.check + 1) % 3;
  else if (type == BS_AUTORADIOBUTTON) {
    // The automatic radio buttons of the group are cleared, this one set.
    HWND parent = GetParent(h);
    // Walks the group from this button until it comes round to it again or finds nothing more.
    // Clearing is done by message, not in the state directly, so that BM_SETCHECK also takes the
    // tab stop from the others.
    for (HWND s = GetNextDlgGroupItem(parent, h, FALSE); s && s != h; s = GetNextDlgGroupItem(parent, s, FALSE)) {
      if (kind(s, 0xF) == BS_AUTORADIOBUTTON) SendMessageA(s, BM_SETCHECK, BST_UNCHECKED, 0);
    }
    SendMessageA(h, BM_SETCHECK, BST_CHECKED, 0);
  }
  InvalidateRect(h, nullptr, TRUE);
  // Has to stay last: the parent may destroy the button while handling this, and neither this
  // function nor its callers touch the button's state afterwards.
  notifyParent(h, BN_CLICKED);
}

LRESULT buttonProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // The answer tells the dialog code how to treat the window. The default and plain push-button
    // codes let it move the default frame from one button to another as the focus moves.
    case WM_GETDLGCODE: {
      LONG_PTR type = kind(h, 0xF);
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (isRadio(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (type == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    }
    case BM_GETCHECK: return stateOf(h).check & 3;
    case BM_SETCHECK: {
      // Replaces the low two bits, which hold the check value 0, 1 or 2, and keeps the rest.
      // Unlike a click, this does not notify the parent, so a parent may set checks from its own
      // BN_CLICKED handler without a loop.
      stateOf(h).check = (stateOf(h).check & ~3u) | (UINT(wParam) & 3);
      // Tab reaches a group of radio buttons at its chosen one.
      if (isRadio(kind(h, 0xF))) {
        LONG_PTR style = GetWindowLongA(h, GWL_STYLE);
        SetWindowLongA(h, GWL_STYLE, wParam ? style | WS_TABSTOP : style & ~LONG_PTR(WS_TABSTOP));
      }
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case BM_GETSTATE: {
      ControlState& st = stateOf(h);
      // Puts the separate fields together in one number: a checked button that is pressed and has
      // the focus gives 1 + 4 + 8 = 13.
      return (st.check & 3) | (st.pushed ? BST_PUSHED : 0) | (st.focused ? BST_FOCUS : 0);
    }
    case BM_SETSTATE:
      stateOf(h).pushed = wParam != 0;
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case BM_SETSTYLE: {
      LONG_PTR style = GetWindowLongA(h, GWL_STYLE);
      // Exchanges the low word, where the button's own styles are, and keeps the general ones
      // above. Changing a default button to a plain one turns 0x50010001 into 0x50010000;
      // visibility and tab stop remain.
      SetWindowLongA(h, GWL_STYLE, (style & ~LONG_PTR(0xFFFF)) | LONG_PTR(wParam & 0xFFFF));
      if (lParam) InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case BM_CLICK:
      click(h);
      return 0;
    case WM_SETFONT:
      stateOf(h).font = HFONT(wParam);
      return 0;
    case WM_GETFONT: return LRESULT(stateOf(h).font);
    case WM_SETFOCUS:
      stateOf(h).focused = true;
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_KILLFOCUS:
      stateOf(h).focused = false;
      // Without this a space bar pressed here and released after the focus has gone and come back
      // would still count as a click.
      stateOf(h).pushed = false;
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // A group box takes neither focus nor capture, so it cannot be clicked.
      if (kind(h, 0xF) == BS_GROUPBOX) return 0;
      SetFocus(h);
      // Capture brings the release to this window even if the pointer has left it; otherwise the
      // button could stay pressed.
      SetCapture(h);
      stateOf(h).pushed = stateOf(h).tracking = true;
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_LBUTTONUP: {
      ControlState& st = stateOf(h);
      // A release without a press on this button, as when the mouse was pressed elsewhere and
      // dragged here, is ignored.
      if (!st.tracking) return 0;
      st.tracking = st.pushed = false;
      if (GetCapture() == h) ReleaseCapture();
      RECT r;
      GetClientRect(h, &r);
      // With capture the point can lie left of or above the window. The cast to short restores the
      // sign: 0xFFFB becomes -5, not 65531.
      POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
      InvalidateRect(h, nullptr, TRUE);
      // A release outside the button cancels the click; the button has already been drawn up again
      // by then.
      if (PtInRect(&r, p)) click(h);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) {
        // The space bar presses now and clicks on release, as the mouse does. Repeated key
        // messages while it is held just set the same state again.
        stateOf(h).pushed = true;
        InvalidateRect(h, nullptr, TRUE);
        return 0;
      }
      break;
    case WM_KEYUP:
      if (wParam == VK_SPACE && stateOf(h).pushed) {
        stateOf(h).pushed = false;
        click(h);
        return 0;
      }
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      paintButton(h, dc);
      EndPaint(h, &ps);
      return 0;
    }
    // Claims the background as erased, so the default handling does not paint it first and cause
    // flicker; paintButton does its own filling.
    case WM_ERASEBKGND: return 1;
    case WM_NCDESTROY: {
      std::lock_guard<std::recursive_mutex> lock(wmLock());
      // Drops the state with the window. Left in the map, it would be taken over by a later window
      // that received the same handle. The message still goes on to the default procedure.
      states.erase(h);
      break;
    }
  }
  return DefWindowProcA(h, message, wParam, lParam);
}

void paintStatic(HWND h, HDC dc) {
  RECT r;
  GetClientRect(h, &r);
  LONG_PTR type = kind(h, SS_TYPEMASK);
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  switch (type) {
    case SS_ICON:
      // Until an icon has been set nothing is drawn, not even the background.
      if (HICON icon = stateOf(h).icon) DrawIcon(dc, 0, 0, icon);
      return;
    case SS_BLACKRECT: fill(dc, r, RGB(0, 0, 0)); return;
    case SS_GRAYRECT: fill(dc, r, GetSysColor(COLOR_BTNSHADOW)); return;
    case SS_WHITERECT: fill(dc, r, RGB(255, 255, 255)); return;
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME: {
      COLORREF c = type == SS_BLACKFRAME ? RGB(0, 0, 0)
                   : type == SS_GRAYFRAME ? GetSysColor(COLOR_BTNSHADOW)
                                          : RGB(255, 255, 255);
      HBRUSH b = CreateSolidBrush(c);
      FrameRect(dc, &r, b);
      DeleteObject(b);
      return;
    }
    case SS_ETCHEDFRAME: {
      // A sunken bevel with a raised one a pixel further in looks like a groove.
      bevel(dc, r, true);
      RECT inner = r;
      InflateRect(&inner, -1, -1);
      bevel(dc, inner, false);
      return;
    }
  }
  // Reached by the types not handled above, which are treated as text; those without a centre or
  // right style are drawn from the left.
  fill(dc, r, face);
  UINT format = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
  drawText(h, dc, r, format, GetSysColor(IsWindowEnabled(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
}

LRESULT staticProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_SETFONT:
      stateOf(h).font = HFONT(wParam);
      return 0;
    case WM_GETFONT: return LRESULT(stateOf(h).font);
    case STM_SETICON: {
      // The previous icon is returned so that the sender can free it or put it back; it is not
      // destroyed here.
      HICON old = stateOf(h).icon;
      stateOf(h).icon = HICON(wParam);
      InvalidateRect(h, nullptr, TRUE);
      return LRESULT(old);
    }
    case STM_GETICON: return LRESULT(stateOf(h).icon);
    case WM_SETTEXT: {
      // The default procedure stores the text first, so the repaint asked for next shows the new
      // one.
      LRESULT r = DefWindowProcA(h, message, wParam, lParam);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // Without SS_NOTIFY the parent hears nothing of clicks on a static.
      if (kind(h, SS_NOTIFY)) notifyParent(h, message == WM_LBUTTONDOWN ? STN_CLICKED : STN_DBLCLK);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      paintStatic(h, dc);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_NCDESTROY: {
      std::lock_guard<std::recursive_mutex> lock(wmLock());
      states.erase(h);
      break;
    }
  }
  return DefWindowProcA(h, message, wParam, lParam);
}

}  // namespace

namespace kivo::ui {
// Finds the procedure of a built-in class by name, without regard to case, so "Button" and
// "BUTTON" are the same. A name it does not know gets DefWindowProcA, not null, so the caller
// cannot tell an unknown class by the result.
WNDPROC systemClassProc(const char* name) {
  if (strcasecmp(name, "BUTTON") == 0) return buttonProc;
  if (strcasecmp(name, "STATIC") == 0) return staticProc;
  if (strcasecmp(name, "SCROLLBAR") == 0) return scrollBarClassProc();
  if (strcasecmp(name, "EDIT") == 0) return editClassProc();
  if (strcasecmp(name, "LISTBOX") == 0) return listBoxClassProc();
  if (strcasecmp(name, "COMBOBOX") == 0) return comboBoxClassProc();
  if (strcasecmp(name, "COMBOLBOX") == 0) return comboListClassProc();
  if (strcasecmp(name, "#32770") == 0) return DefDlgProcA;
  return DefWindowProcA;
}

namespace {
struct InstallClasses {
  // Runs when the static object is constructed, before main, so no start-up call is needed. C++
  // fixes no order between the static objects of different source files, so setBuiltinClasses must
  // not count on another file's objects being ready.
  InstallClasses() { setBuiltinClasses(BuiltinClasses{&systemClassProc, &commonControlClasses}); }
} installClasses;
}  // namespace
}  // namespace kivo::ui
