// Path texts (TFileStatic, TXStatic) and the scroll-bar control object.
#include <algorithm>
#include <cstring>
#include <vector>

#include "desktop/gdi/gdi.h"
#include "desktop/input.h"
#include "ruvo/control.h"
#include "ruvo/dc.h"
#include "ruvo/gdiobj.h"
#include "ruvo/util.h"

namespace {

// Word separators of paths: the other platform's and ours ('/').
const char kSeparators[] = "\\:. ()[]{}*-+/";
// strchr also finds the terminating zero, so c is tested first; otherwise the end of a path would
// count as a separator.
bool isSeparator(char c) { return c && std::strchr(kSeparators, c); }

// Steps over one UTF-8 character: after the first byte it skips continuation bytes (binary
// 10xxxxxx). From index 0 of a two-byte letter the result is 2. The result does not exceed length.
int nextChar(const char* s, int i, int length) {
  if (i >= length) return length;
  ++i;
  while (i < length && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// The counterpart of nextChar: goes back one byte, then on to the lead byte, stopping at 0.
int prevChar(const char* s, int i) {
  if (i <= 0) return 0;
  --i;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

// Shortened without a fixed buffer: a path of any length fits.
void TFileStatic::SetData() {
  if (!pszPath) return;
  TRect r;
  ClientRect(r);
  std::vector<char> out(std::strlen(pszPath) + 8);
  {
    TWinDC dc(this);
    // A fresh device context does not carry the window's font. It is selected so that ShortenPath
    // measures with the font the text is shown in, and put back before the block releases the
    // context.
    HGDIOBJ font = HGDIOBJ(SendMsg(WM_GETFONT, 0, LPARAM(0)));
    HGDIOBJ old = font ? SelectObject(dc.hDC, font) : nullptr;
    ShortenPath(out.data(), int(out.size()), pszPath, dc, r.Width());
    if (old) SelectObject(dc.hDC, old);
  }
  szShown = out.data();
  SetText(szShown.c_str());
}

// --- TXStatic ---------------------------------------------------------------------

TXStatic::~TXStatic() { delete pFont; }

// Takes byte offsets into pszPath that must lie on character boundaries. An empty or reversed
// range has width 0.
int TXStatic::TextWidth(int from, int to) {
  if (!pszPath || to <= from) return 0;
  TWinDC dc(this);
  HGDIOBJ old = pFont && (*pFont)() ? SelectObject(dc.hDC, (*pFont)()) : nullptr;
  SIZE s{0, 0};
  GetTextExtentPoint32A(dc.hDC, pszPath + from, to - from, &s);
  if (old) SelectObject(dc.hDC, old);
  return s.cx;
}

// Scrolls the text so that the caret is visible. iFirst is the first byte shown; it moves back to
// index when the caret lies before it, and forward one character at a time while the caret lies
// beyond the right edge. With r.right 100, characters 10 wide and index 12, the width falls from
// 120 to 100, so iFirst ends at 2 and the caret at x 99.
void TXStatic::PlaceCaret(int index) {
  iCaret = index;
  int first = iFirst;
  if (index < iFirst) iFirst = index;
  TRect r;
  ClientRect(r);
  int w = TextWidth(iFirst, index);
  while (w - 1 > r.right && iFirst < index) {
    iFirst = nextChar(pszPath, iFirst, iLength);
    w = TextWidth(iFirst, index);
  }
  // The text is set again only if the start moved. The caret is hidden meanwhile, so that
  // repainting does not leave its image behind.
  if (iFirst != first) {
    HideCaret(hWnd);
    SetText(pszPath + iFirst);
    ShowCaret(hWnd);
  }
  SetCaretPos(w - 1, 0);
}

// The nearest character boundary to x.
int TXStatic::IndexAt(int x) {
  // A caret before the first shown character stands at -1, so a smaller x means the character
  // before the shown part.
  if (x < -1) return std::max(prevChar(pszPath, iFirst), 0);
  // e is the caret position for index i and starts at -1 to agree with PlaceCaret. With characters
  // 10 wide and x 13, the first is passed (4 < 13, e becomes 9), the second is not (14 < 13
  // fails), so the result is 1.
  int i = iFirst, e = -1;
  while (i < iLength) {
    int next = nextChar(pszPath, i, iLength);
    int b = TextWidth(i, next);
    if (!(e + b / 2 < x)) break;
    e += b;
    i = next;
  }
  return i;
}

// Skips the rest of the word, then the separators after it: in "usr/lib" the caret goes from 0 to
// 4. At the end of the path the result is iLength.
int TXStatic::NextWord() {
  int i = iCaret;
  if (!isSeparator(pszPath[i]))
    while (i < iLength && !isSeparator(pszPath[i])) ++i;
  while (i < iLength && isSeparator(pszPath[i])) ++i;
  return i;
}

// Skips separators to the left first, then the word before them, so in "usr/lib" the caret goes
// from 7 to 4 and from 4 to 0.
int TXStatic::PrevWord() {
  int i = iCaret;
  while (i > 0 && isSeparator(pszPath[i - 1])) --i;
  if (i == 0) return 0;
  while (i > 0 && !isSeparator(pszPath[i - 1])) --i;
  return i;
}

int TXStatic::IntoFocus(TWin*) {
  // The font and the line height are fetched together on the first focus and kept for later ones.
  if (!pFont) {
    pFont = new TFont(HFONT(SendMsg(WM_GETFONT, 0, LPARAM(0))), 0);
    TWinDC dc(this);
    HGDIOBJ old = (*pFont)() ? SelectObject(dc.hDC, (*pFont)()) : nullptr;
    TEXTMETRICA tm{};
    GetTextMetricsA(dc.hDC, &tm);
    if (old) SelectObject(dc.hDC, old);
    cyLine = tm.tmHeight;
  }
  if (!pszPath) return 0;
  // The full path replaces the shortened one. iFirst must be 0 to match it, because PlaceCaret
  // sets the text only when iFirst changes.
  SetText(pszPath);
  iFirst = 0;
  iLength = int(std::strlen(pszPath));
  // The path may have become shorter since the caret was last placed.
  iCaret = std::min(iCaret, iLength);
  CreateCaret(hWnd, nullptr, 1, cyLine + 1);
  PlaceCaret(iCaret);
  ShowCaret(hWnd);
  bFocused = 1;
  return 0;
}

// The caret is a resource shared by the thread's windows, so it is given up here, and the
// shortened path comes back.
int TXStatic::OutofFocus(TWin*) {
  HideCaret(hWnd);
  DestroyCaret();
  SetText(szShown.c_str());
  bFocused = 0;
  return 0;
}

int TXStatic::Key(TMsg& msg) {
  if (msg.message != WM_KEYDOWN) return 0;
  // Keys are still reported as handled when there is no path or no focus, but they move nothing.
  if (!pszPath || !bFocused) return 1;
  // The top bit of the key state means the key is down, which makes the value negative.
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  switch (msg.wParam) {
    case VK_END: PlaceCaret(iLength); break;
    case VK_HOME: PlaceCaret(0); break;
    case VK_LEFT:
    case VK_UP:
      if (ctrl) PlaceCaret(PrevWord());
      else if (iCaret > 0) PlaceCaret(prevChar(pszPath, iCaret));
      break;
    case VK_RIGHT:
    case VK_DOWN:
      if (ctrl) PlaceCaret(NextWord());
      else if (iCaret < iLength) PlaceCaret(nextChar(pszPath, iCaret, iLength));
      break;
  }
  return 1;
}

void TXStatic::EndCapture() {
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED: Other then sees no capture and
  // leaves the cleanup to this method.
  bCaptured = 0;
  if (GetCapture() == hWnd) ReleaseCapture();
  KillTimer(1);
  iScrollDir = 0;
}

int TXStatic::Mouse(UINT message, TPoint p, UINT) {
  switch (message) {
    case WM_LBUTTONDOWN:
      if (!pszPath) return 1;
      // Without focus, iFirst and iLength may belong to an earlier path, and IndexAt depends on
      // both.
      if (!bFocused) iLength = int(std::strlen(pszPath)), iFirst = 0;
      iCaret = IndexAt(p.x);
      // Without focus, iCaret just keeps the clicked index until IntoFocus creates the caret and
      // places it.
      if (bFocused) PlaceCaret(iCaret);
      else SetFocus();
      SetCapture(hWnd);
      bCaptured = 1;
      return 1;
    case WM_MOUSEMOVE: {
      if (!bCaptured) return 1;
      TRect r;
      ClientRect(r);
      if (p.x >= r.left && p.x < r.right) {
        if (iScrollDir) KillTimer(1);
        iScrollDir = 0;
        PlaceCaret(IndexAt(p.x));
        return 1;
      }
      // Started only on leaving the text area; further moves outside must not restart the period,
      // or steady mouse movement would hold up scrolling.
      if (!iScrollDir) SetTimer(1, 20, nullptr);
      if (p.x < r.left) {
        // The caret jumps to the visible edge first, and Timer then carries it on one character
        // per tick.
        if (iFirst < iCaret) PlaceCaret(iFirst);
        iScrollDir = -1;
      } else {
        int at = IndexAt(r.right);
        if (at > iCaret) PlaceCaret(at);
        iScrollDir = 1;
      }
      return 1;
    }
    case WM_LBUTTONUP:
      if (bCaptured) EndCapture();
      return 1;
  }
  return 0;
}

// At either end of the path the timer stops itself and clears iScrollDir, so that a later mouse
// move outside can start it again.
int TXStatic::Timer(int id) {
  if (id != 1) return 0;
  if (iScrollDir < 0 && iCaret > 0) PlaceCaret(prevChar(pszPath, iCaret));
  else if (iScrollDir > 0 && iCaret < iLength) PlaceCaret(nextChar(pszPath, iCaret, iLength));
  else {
    KillTimer(1);
    iScrollDir = 0;
  }
  return 1;
}

int TXStatic::Other(TMsg& msg) {
  switch (msg.message) {
    case WM_NCHITTEST:
      if (!bCursorSet && pszPath) {
        // This changes the cursor of the window class, not just of this window, so one call per
        // object is enough.
        SetClassLongA(hWnd, GCL_HCURSOR, LONG_PTR(LoadCursorA(nullptr, IDC_IBEAM)));
        bCursorSet = 1;
      }
      // A plain static control answers HTTRANSPARENT, which would send mouse messages to the
      // window beneath.
      msg.result = HTCLIENT;
      return 1;
    // Without this answer the dialog manager would use the arrow keys to move the focus.
    case WM_GETDLGCODE: msg.result = DLGC_WANTARROWS; return 1;
    case WM_CAPTURECHANGED:
      if (!bCaptured) return 0;
      bCaptured = 0;  // the capture is gone already
      KillTimer(1);
      iScrollDir = 0;
      return 1;
  }
  return 0;
}

// --- TScrlBar -----------------------------------------------------------------------

int TScrlBar::GetData() {
  if (!pData) return 0;
  // The result tells whether the stored value changed, not whether a value was stored.
  int old = *pData;
  *pData = ScrollPos();
  return *pData != old;
}

int TScrlBar::ScrollInfo(int pos, int page, int min, int count, UINT mask) {
  return ::SetScrollInfo(hWnd, SB_CTL, pos, page, min, count, mask);
}

// A scroll bar's highest position is nMax - nPage + 1, so nMax is chosen to make that equal count.
// With page 10 and count 50, nMax is 59 and the thumb stops at 50.
int SetScrollInfo(HWND hwnd, int bar, int pos, int page, int min, int count, UINT mask) {
  SCROLLINFO si{sizeof(SCROLLINFO), mask, min, page + count - 1, UINT(page), pos, 0};
  return SetScrollInfo(hwnd, bar, &si, TRUE);
}
