/*
 * Draws one month as a grid of seven columns and lets the user pick a day with the mouse or the
 * keyboard. SetMonth sets the first column and the number of days, from which DayRect and DayAt
 * convert between days and pixels. The selected day lives in the caller's variable behind pDay;
 * mouse and keys both change it through Select. The focus rectangle is drawn by inverting pixels,
 * so it has to be taken off at the old day before the selection moves and put back afterwards.
 */
#include "ruvo/calendar.h"

#include <cstdio>

#include "ruvo/app.h"
#include "ruvo/util.h"

namespace {

void fill(HDC dc, const RECT& r, int colorIndex) {
  HBRUSH b = CreateSolidBrush(GetSysColor(colorIndex));
  FillRect(dc, &r, b);
  DeleteObject(b);
}

// LineTo leaves out the end point, which is why callers pass coordinates one past the last pixel.
// The old pen goes back first, since a pen can't be deleted while selected.
void line(HDC dc, int colorIndex, int x1, int y1, int x2, int y2) {
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(colorIndex));
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Rows repeat every 18 pixels but a cell fills 17, which leaves one free pixel between rows.
const int kRowHeight = 18, kCellHeight = 17, kTop = 20;

}  // namespace

TCalenderCtrl::TCalenderCtrl(TWin* dialog, int id, unsigned* day)
    : TControl("RCalenderCtrl", dialog, id, WS_TABSTOP),
      font(dialog ? HFONT(dialog->SendMsg(WM_GETFONT, 0, LPARAM(0))) : nullptr, 0), iFirstCol(0), nDays(31),
      pDay(day), bFocused(0) {}

TCalenderCtrl::~TCalenderCtrl() {}

ATOM TCalenderCtrl::Register(HINSTANCE instance) {
  // Without CS_DBLCLKS the system would send two plain clicks and Mouse would get no
  // WM_LBUTTONDBLCLK.
  return RegisterRuvoClass(instance, "RCalenderCtrl", CS_GLOBALCLASS | CS_DBLCLKS, DefWindowProcA,
                           ::LoadCursorA(nullptr, IDC_ARROW), nullptr, nullptr, nullptr, 0, 0);
}

void TCalenderCtrl::SetMonth(unsigned month, unsigned year) {
  iFirstCol = int(GetDayOfWeek(year, month, 0));
  nDays = DaysInMonth(month, year);
  // Writes to the caller's variable: with the 31st selected (30), a month of 28 days makes it 27.
  if (pDay && nDays && *pDay >= nDays) *pDay = nDays - 1;
  Invalidate(1);
}

int TCalenderCtrl::CellWidth() {
  TRect c;
  ClientRect(c);
  // At least 1, because DayAt divides by it even when the window is too narrow.
  int w = (c.Width() - 3) / 7;
  return w > 0 ? w : 1;
}

TRect TCalenderCtrl::DayRect(int day) {
  // With iFirstCol 3 and cells 20 wide, day 10 is at position 13: column 6, row 1. Its cell runs
  // from x 123 to 142 and from y 39 to 56.
  int cw = CellWidth(), at = iFirstCol + day, c = at % 7, r = at / 7;
  int top = kTop + 1 + kRowHeight * r;
  return TRect(3 + c * cw, top, 2 + (c + 1) * cw, top + kCellHeight);
}

int TCalenderCtrl::DayAt(TPoint p) {
  if (p.x < 2 || p.y < kTop) return -1;
  // The reverse of DayRect: for the point (125, 40) in the same month, row 1 gives 7 and column 6
  // makes 13, less 3 is day 10. Blank cells before the first day come out negative and return -1.
  int day = (p.y - kTop) / kRowHeight * 7 + (p.x - 2) / CellWidth() - iFirstCol;
  return day >= 0 && unsigned(day) < nDays ? day : -1;
}

void TCalenderCtrl::DrawDay(HDC dc, int day, int selected) {
  TRect r = DayRect(day);
  fill(dc, r, selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  char text[12];
  std::snprintf(text, sizeof text, "%d", day + 1);
  HGDIOBJ old = font() ? SelectObject(dc, font()) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawTextA(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (old) SelectObject(dc, old);
}

// One pixel larger than the cell at the left and top; drawn twice it goes.
void TCalenderCtrl::ToggleFocus() {
  if (!pDay || *pDay >= nDays) return;
  TRect r = DayRect(int(*pDay));
  r.left -= 1, r.top -= 1;
  HDC dc = GetDC(hWnd);
  DrawFocusRect(dc, &r);
  ReleaseDC(hWnd, dc);
}

int TCalenderCtrl::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hWnd, &ps);
  TRect c;
  ClientRect(c);
  int w = c.Width(), h = c.Height();
  // A sunken border, then the band of weekday heads and the days.
  line(dc, COLOR_BTNSHADOW, 0, h - 1, 0, 0);
  line(dc, COLOR_BTNSHADOW, 0, 0, w, 0);
  line(dc, COLOR_BTNHIGHLIGHT, 0, h - 1, w, h - 1);
  line(dc, COLOR_BTNHIGHLIGHT, w - 1, 0, w - 1, h);
  line(dc, COLOR_WINDOWFRAME, 1, h - 2, 1, 1);
  line(dc, COLOR_WINDOWFRAME, 1, 1, w - 1, 1);
  line(dc, COLOR_BTNFACE, 1, h - 2, w - 1, h - 2);
  line(dc, COLOR_BTNFACE, w - 2, 1, w - 2, h - 1);
  fill(dc, RECT{2, 2, w - 2, 17}, COLOR_BTNSHADOW);
  fill(dc, RECT{2, 17, w - 2, h - 2}, COLOR_WINDOW);
  HGDIOBJ old = font() ? SelectObject(dc, font()) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOW));
  const char heads[] = "SMTWTFS";
  int cw = CellWidth();
  for (int col = 0; col < 7; ++col) {
    RECT r{3 + col * cw, 0, 2 + (col + 1) * cw, 19};
    DrawTextA(dc, heads + col, 1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  if (old) SelectObject(dc, old);
  for (unsigned d = 0; d < nDays; ++d) DrawDay(dc, int(d), pDay && *pDay == d);
  EndPaint(hWnd, &ps);
  if (bFocused) ToggleFocus();
  return 1;
}

void TCalenderCtrl::Select(int day) {
  // DayAt's -1 ends here, so a click beside the days changes nothing.
  if (day < 0 || !pDay || unsigned(day) == *pDay || unsigned(day) >= nDays) return;
  // ToggleFocus finds its cell through *pDay, so it must erase the rectangle before *pDay changes.
  if (bFocused) ToggleFocus();
  HDC dc = GetDC(hWnd);
  if (*pDay < nDays) DrawDay(dc, int(*pDay), 0);
  *pDay = unsigned(day);
  DrawDay(dc, day, 1);
  ReleaseDC(hWnd, dc);
  if (bFocused) ToggleFocus();
}

int TCalenderCtrl::Mouse(UINT message, TPoint p, UINT) {
  if (message == WM_LBUTTONDOWN) {
    if (GetFocus() != hWnd) SetFocus();
    Select(DayAt(p));
  } else if (message == WM_LBUTTONDBLCLK && DayAt(p) >= 0) {
    // The first click of the pair has already selected the day; this only tells the parent, with
    // the control's id in the low word and 2 as the notification code.
    if (HWND parent = ::GetParent(hWnd)) SendMessageA(parent, WM_COMMAND, MAKEWPARAM(idCtrl, 2), LPARAM(hWnd));
  }
  return 0;
}

int TCalenderCtrl::Key(TMsg& msg) {
  if (msg.message != WM_KEYDOWN || !pDay || !nDays) return 0;
  int day = int(*pDay), last = int(nDays) - 1;
  switch (msg.wParam) {
    case VK_END: Select(last); break;
    case VK_HOME: Select(0); break;
    case VK_LEFT: if (day > 0) Select(day - 1); break;
    case VK_RIGHT: if (day < last) Select(day + 1); break;
    // Up and down move a whole week or not at all: in a month of 31 days, day 23 goes down to 30,
    // but 24 stays.
    case VK_UP: if (day > 6) Select(day - 7); break;
    case VK_DOWN: if (day + 7 <= last) Select(day + 7); break;
  }
  return 0;
}

int TCalenderCtrl::Other(TMsg& msg) {
  if (msg.message != WM_GETDLGCODE) return 0;
  // Without this answer the dialog would use the arrow keys to move between controls and Key would
  // not see them.
  msg.result = DLGC_WANTARROWS;
  return 1;
}

int TCalenderCtrl::IntoFocus(TWin*) {
  // bFocused keeps the toggles in pairs; a second one on repeated focus would erase the rectangle.
  if (!bFocused) {
    bFocused = 1;
    ToggleFocus();
  }
  return 0;
}

int TCalenderCtrl::OutofFocus(TWin*) {
  if (bFocused) {
    ToggleFocus();
    bFocused = 0;
  }
  return 0;
}
