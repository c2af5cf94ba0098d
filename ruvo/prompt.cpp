/*
 * Shows short help texts in a status bar or in a strip at the foot of a dialog. A string id is
 * loaded into a shared buffer and then copied into the window's own szPrompt, so the buffer is
 * free again at once. TPromptWin just stores text; the derived windows add the repainting. A
 * status bar paints either its prompt or its cells: a timed text comes first, then the ordinary
 * prompt with an optional progress bar, and the cells appear when both texts are empty.
 */
#include "ruvo/prompt.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ruvo/app.h"

namespace {

// The application's shared text buffer, or a buffer of our own when
// there is no application.
char* textBuffer(size_t& size) {
  // Static, so each new text overwrites the last; callers must copy what they want to keep.
  static char own[1024];
  if (TApp::TheApp) {
    size = sizeof TApp::TheApp->szText;
    return TApp::TheApp->szText;
  }
  size = sizeof own;
  return own;
}

int newShell() { return TSystem::GetSystem() ? TSystem::GetSystem()->bNewShell : 0; }
int largeFonts() { return TSystem::GetSystem() ? TSystem::GetSystem()->bLargeFonts : 0; }
HINSTANCE appInstance() { return TApp::TheApp ? TApp::TheApp->hInst : nullptr; }

}  // namespace

// The length of a cut of text at n bytes that splits no UTF-8 sequence.
size_t WholeCharacters(const char* text, size_t n) {
  // Ends up one past the last byte that is not a continuation byte, looking back over at most
  // three. For the bytes 61 C3 A9 cut at 2, the last character needs two bytes but has one, so the
  // result is 1; cut at 3 it is complete and the result is 3.
  size_t lead = n;
  while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80 && n - lead < 3) --lead;
  // Nothing but continuation bytes, or no bytes at all: there is no character start to cut at.
  if (lead == 0) return n;
  unsigned char c = static_cast<unsigned char>(text[lead - 1]);
  // The lead byte tells how long its sequence is.
  size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return c >= 0xC0 && n - (lead - 1) < need ? lead - 1 : n;
}

void CopyPromptText(char* buffer, size_t size, const char* text) {
  if (!buffer || !size) return;
  // Looks at no more than size bytes. A count equal to size means there is no room for the
  // terminator, so with size 8 a longer text is cut at 7 bytes or slightly before. Null text gives
  // an empty string.
  size_t n = text ? strnlen(text, size) : 0;
  if (n == size) n = WholeCharacters(text, size - 1);
  if (n) std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

// --- TPromptWin --------------------------------------------------------------

TPromptWin::TPromptWin(const char* className, TWin* parent)
    : TWin(className, parent, 0), hFocusWin(nullptr), idFocus(0) {
  szPrompt[0] = '\0';
}

void TPromptWin::Prompt(const char* text, int) { CopyPromptText(szPrompt, sizeof szPrompt, text); }

// how decides what happens without a usable string: 4 and 8 fall back to a blank, other values
// above 2 leave the prompt alone, and id 0 there passes null text. The result is the id as given,
// even if nothing was loaded.
int TPromptWin::Prompt(HINSTANCE instance, int id, UINT how, int update) {
  size_t size;
  char* buffer = textBuffer(size);
  switch (how) {
    case 0:
    case 1: Prompt("", update); break;
    // A blank is not the same as empty text here: in a status bar it still counts as a prompt and
    // covers the cells, whereas empty text brings them back.
    case 2: Prompt(" ", update); break;
    case 4:
    case 8:
      if (!LoadStringA(instance, UINT(id), buffer, int(size))) std::strcpy(buffer, " ");
      Prompt(buffer, update);
      break;
    default:
      if (!id) Prompt(nullptr, update);
      else if (LoadStringA(instance, UINT(id), buffer, int(size))) Prompt(buffer, update);
      // a missing string leaves the prompt as it is
  }
  return id;
}

// Clears the stored text without repainting.
void TPromptWin::Restore(int) { szPrompt[0] = '\0'; }

void TPromptWin::SetFocusCtrl(HINSTANCE instance, HWND control, int id) {
  hFocusWin = control;
  if (!control) {
    idFocus = 0;
    Prompt(nullptr, 0);
    return;
  }
  // Takes the low 16 bits of the control's id as a signed number, so 65535 becomes -1.
  if (!id) id = short(GetDlgCtrlID(control));
  idFocus = id;
  // The value 6 takes the default branch of Prompt, so a control without a help string keeps the
  // previous text on show.
  if (id) Prompt(instance, id, 6, 0);
}

// --- TStatItem, TStatText -----------------------------------------------------

// The cell comes as x, y, width and height.
TStatItem::TStatItem(TRect cell, int helpId)
    : rcItem(cell.left, cell.top, cell.left + cell.right, cell.top + cell.bottom), idHelp(helpId) {}

// Moves the cell sideways and returns where the next one starts, so that calls can be chained.
// Position 10 and width 50 return 60, or 62 in the new look, which leaves a gap.
int TStatItem::SetPos(int x, int width) {
  rcItem.left = x;
  rcItem.right = x + width;
  return x + width + (newShell() ? 2 : 0);
}

void TStatText::Paint(TDC& dc, TRect& rect) {
  // Changes the caller's rectangle, so pass a copy, as TStatusWin::Paint does.
  if (!bCentered) rect.left += TStatusWin::xTextOffs;
  // Reads the text through pointers at paint time, so a changed index shows on the next repaint.
  // The index must lie within the array; without an index the first text is used.
  const char* text = ppszTexts ? ppszTexts[piIndex ? *piIndex : 0] : nullptr;
  if (text) dc.DrawTextA(rect, text, bCentered ? DT_CENTER : DT_LEFT, -1);
}

// --- TStatusWin -----------------------------------------------------------------

int TStatusWin::xTextOffs = 6;
// The how value of the latest prompt loaded by id, shared by all status bars.
UINT TStatusWin::uHowPrompt = 0;

// bitmapId names the mask and bitmapId + 1 the image; zero means no picture. The window settings
// in wca must be complete before Create reads them.
TStatusWin::TStatusWin(TWin* parent, TFont* font, int height, int bitmapId)
    : TPromptWin("RStatusWin", parent), bNewShell(newShell()), ppItems(nullptr), nItems(0), pFont(font), xText(0),
      cyTopMargin(2), cxRightMargin(2), cyBottomMargin(1), lBarTotal(0), lBarPos(0), bBitmap(bitmapId != 0),
      bmMask(bitmapId ? LoadBitmapA(appInstance(), MAKEINTRESOURCEA(bitmapId)) : nullptr, 1),
      bmImage(bitmapId ? LoadBitmapA(appInstance(), MAKEINTRESOURCEA(bitmapId + 1)) : nullptr, 1),
      uTimedPromptMs(2000) {
  szTimedPrompt[0] = '\0';
  wca.cy = height;
  wca.dwStyle = WS_CHILD | WS_VISIBLE;
  wca.wc.style = CS_HREDRAW | CS_DBLCLKS;
  wca.wc.hbrBackground = HBRUSH(uintptr_t(COLOR_BTNFACE + 1));
  Create();
  if (bBitmap) {
    BITMAP bm{};
    // Text and cells start to the right of the picture: a width of 16 gives 19.
    if (bmMask.GetObjectA(bm)) xText = bm.bmWidth + 3;
  }
}

// The members go in reverse order: bmImage, then bmMask.
TStatusWin::~TStatusWin() {}

void TStatusWin::Prompt(const char* text, int update) {
  // Null text also ends a progress bar, while an empty string leaves it running.
  if (!text) lBarTotal = 0;
  TPromptWin::Prompt(text, update);
  Clear(1, update);
}

int TStatusWin::Prompt(HINSTANCE instance, int id, UINT how, int update) {
  uHowPrompt = how;
  return TPromptWin::Prompt(instance, id, how, update);
}

// The text is formatted into the application's text buffer, cut at its end.
void TStatusWin::PromptFrm(const char* format, ...) {
  size_t size;
  char* buffer = textBuffer(size);
  va_list args;
  va_start(args, format);
  // The result is the length the whole text would have had, which shows whether it was cut.
  // Arguments must not point into the shared buffer, since it is being overwritten.
  int n = std::vsnprintf(buffer, size, format ? format : "", args);
  va_end(args);
  if (n < 0) buffer[0] = '\0';
  else if (size_t(n) >= size) buffer[WholeCharacters(buffer, size - 1)] = '\0';
  Prompt(buffer, 1);
}

// Zero ms means the default time. szPrompt is left untouched, so the ordinary prompt or the cells
// come back when the time is up.
void TStatusWin::TimePrompt(const char* text, int ms) {
  if (!ms) ms = int(uTimedPromptMs);
  CopyPromptText(szTimedPrompt, sizeof szTimedPrompt, text);
  Clear(1, 1);
  // Drops a timer still running for an earlier text, so the new one gets its full time.
  KillTimer(1);
  SetTimer(1, UINT(ms), nullptr);
}

int TStatusWin::Timer(int id) {
  if (id != 1) return 0;
  // Window timers repeat, so it is stopped on the first tick.
  KillTimer(1);
  szTimedPrompt[0] = '\0';
  Clear(1, 1);
  return 1;
}

// DrawBar and Paint both measure with this rectangle, so strips drawn at different times join up.
// In the old look, a 300 by 20 client area with xText 19 gives left 21, top 2, right 298 and
// bottom 19.
TRect TStatusWin::BarRect() {
  TRect b;
  ClientRect(b);
  b.left += xText + 2;
  b.top += cyTopMargin;
  b.right -= cxRightMargin;
  b.bottom -= cyBottomMargin;
  if (bNewShell) b.left -= 1, b.top += 1;
  return b;
}

// Inverts just the strip between the old and the new position. With a width of 400 and a total of
// 100, going from 25 to 40 inverts 100 to 160. Inverting twice restores the pixels, so lBarPos
// must match what is on the screen.
void TStatusWin::DrawBar(long position) {
  if (!lBarTotal) return;
  TRect b = BarRect();
  // The wide type keeps width times position from overflowing.
  long long width = b.right - b.left;
  TRect part(b.left + int(width * lBarPos / lBarTotal), b.top, b.left + int(width * position / lBarTotal), b.bottom);
  TWinDC dc(this);
  dc.Invert(part);
  lBarPos = position;
}

// With a zero total, neither DrawBar nor Paint draws a bar; the repaint removes what is left of
// it.
void TStatusWin::CloseBar() {
  lBarTotal = 0;
  Invalidate(1);
}

void TStatusWin::Clear(int erase, int update) {
  TRect r;
  ClientRect(r);
  // The picture to the left of the text does not change, so it is not repainted.
  r.left = xText;
  Clear(&r, erase, update);
}

// Null stands for the whole window.
void TStatusWin::Clear(TRect* rect, int erase, int update) {
  if (rect) Invalidate(*rect, erase);
  else Invalidate(erase);
  if (update) Update();
}

void TStatusWin::RepaintItem(int index, int update) {
  if (index >= nItems || !ppItems || !ppItems[index]) return;
  TRect r = ppItems[index]->rcItem;
  r.Normalize();
  Invalidate(r, 1);
  if (update) Update();
}

// Returns the first cell that contains the point, or -1. The right and bottom edges do not belong
// to a cell.
int TStatusWin::GetStatItem(TPoint point) {
  for (int i = 0; i < nItems; ++i)
    if (ppItems && ppItems[i] && PtInRect(&ppItems[i]->rcItem, point)) return i;
  return -1;
}

int TStatusWin::Mouse(UINT message, TPoint point, UINT keys) {
  int index = GetStatItem(point);
  return index < 0 ? 0 : MouseItem(index, message, point, keys);
}

// Needs an index from GetStatItem, which has checked that the cell exists.
int TStatusWin::MouseItem(int index, UINT message, TPoint point, UINT keys) {
  return ppItems[index]->Mouse(message, point, keys);
}

int TStatusWin::Paint() {
  TPaintDC dc(this);
  return Paint(dc);
}

int TStatusWin::NeedPaintText() { return szPrompt[0] || szTimedPrompt[0]; }

void TStatusWin::SunkenBox(TDC& dc, const TRect& r, TPen& highlight, TPen& shadow) {
  // Draws left and top in the shadow colour, then right and bottom in the highlight. Each LineTo
  // starts where the last one ended, so the order of the calls matters.
  dc.Select(shadow);
  dc.MoveTo(r.left, r.bottom - 1);
  dc.LineTo(r.left, r.top);
  dc.LineTo(r.right - 1, r.top);
  dc.Select(highlight);
  dc.LineTo(r.right - 1, r.bottom - 1);
  dc.LineTo(r.left, r.bottom - 1);
}

// Two neighbouring columns, dark then light, look like a groove.
void TStatusWin::EtchedLine(TDC& dc, int x, int top, int bottom, TPen& highlight, TPen& shadow) {
  dc.Select(shadow);
  dc.MoveTo(x, top);
  dc.LineTo(x, bottom);
  dc.Select(highlight);
  dc.MoveTo(x + 1, top);
  dc.LineTo(x + 1, bottom);
}

void TStatusWin::Paint3D(TDC& dc, TRect& rect, TPen& highlight, TPen& shadow) {
  if (bNewShell) SunkenBox(dc, rect, highlight, shadow);
  else EtchedLine(dc, rect.left, rect.top, rect.bottom, highlight, shadow);
}

// Shrinks a cell to the part inside the frame that Paint3D drew: one pixel on each side for the
// box, or past the two columns of the groove.
void TStatusWin::GetPaintRect(TRect& rect) {
  if (bNewShell) {
    rect.left += 1, rect.top += 1, rect.right -= 1, rect.bottom -= 1;
  } else {
    rect.left += 2, rect.top += 1;
  }
}

void TStatusWin::PaintText(TDC& dc, int x, int y) {
  if (szTimedPrompt[0]) {
    TRect area;
    ClientRect(area);
    // In the new look the fill keeps one pixel off the left and top, so that it does not cover the
    // sunken frame.
    area.left = bNewShell ? xText + 1 : xText + 2;
    area.top = bNewShell ? cyTopMargin + 1 : cyTopMargin;
    area.right -= cxRightMargin;
    area.bottom -= cyBottomMargin;
    TBrush fill(GetSysColor(COLOR_HIGHLIGHT));
    dc.Fill(area, fill);
    COLORREF old = dc.TextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
    ::TextOutA(dc.hDC, x, y, szTimedPrompt, int(std::strlen(szTimedPrompt)));
    dc.TextColor(old);
  } else {
    ::TextOutA(dc.hDC, x, y, szPrompt, int(std::strlen(szPrompt)));
  }
}

int TStatusWin::Paint(TDC& dc) {
  TRect r;
  ClientRect(r);
  int lastGrowth = 0;
  if (bNewShell) {
    // The bar stops short of the parent's right edge: widen it and the
    // last cell.
    TRect outer(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    HWND parent = ::GetParent(hWnd);
    // If the parent is not one of the library's windows, the screen size stands in for its client
    // area.
    if (parent && TWin::GetWin(parent)) GetClientRect(parent, &outer);
    if (r.left + r.right < outer.right) {
      r.right += 1;
      lastGrowth = 2;
    }
  }
  TPen highlight(GetSysColor(COLOR_BTNHIGHLIGHT), PS_SOLID, 1);
  TPen shadow(GetSysColor(COLOR_BTNSHADOW), PS_SOLID, 1);
  if (pFont) dc.Select(pFont);
  dc.BkMode(TRANSPARENT);
  dc.BkColor(GetSysColor(COLOR_BTNFACE));
  dc.TextColor(GetSysColor(COLOR_BTNTEXT));
  TPen frame(GetSysColor(COLOR_WINDOWFRAME), PS_SOLID, 1);
  if (!bNewShell) {
    dc.Select(frame);
    dc.MoveTo(r.left, r.bottom);
    dc.LineTo(r.left, r.top);
    dc.LineTo(r.right, r.top);
    dc.Select(highlight);
    dc.MoveTo(r.left, r.bottom);
    dc.LineTo(r.left, r.top + 1);
    dc.LineTo(r.right - 1, r.top + 1);
    dc.Select(shadow);
    dc.LineTo(r.right - 1, r.bottom - 1);
    dc.LineTo(r.left, r.bottom - 1);
  }
  if (bBitmap) {
    // The mask goes first and blackens the shape while keeping the background; the image is then
    // combined by exclusive or. The other order would spoil the colours.
    int y = largeFonts() + bNewShell + 2;
    dc.DrawBitMap(2, y, &bmMask, SRCAND, 0, 0);
    dc.DrawBitMap(2, y, &bmImage, SRCINVERT, 0, 0);
  }
  if (NeedPaintText()) {
    TRect f(xText, cyTopMargin, r.right + 1 - cxRightMargin, r.bottom + 1 - cyBottomMargin);
    int row;
    if (bNewShell) {
      f.right += 1;
      SunkenBox(dc, f, highlight, shadow);
      row = 3;
    } else {
      EtchedLine(dc, f.left, f.top - 1, f.bottom + 1, highlight, shadow);
      row = 2;
    }
    PaintText(dc, xText + xTextOffs, row);
    // The text has just been redrawn without the bar, so everything up to lBarPos is inverted
    // again and DrawBar can carry on from there.
    if (lBarTotal) {
      TRect b = BarRect();
      long long width = b.right - b.left;
      b.right = b.left + int(width * lBarPos / lBarTotal);
      dc.Invert(b);
    }
  } else {
    for (int i = 0; i < nItems && ppItems; ++i) {
      if (!ppItems[i]) continue;
      TRect cell = ppItems[i]->rcItem;
      // Lets the last cell reach the widened edge; its stored rectangle is unchanged.
      if (i == nItems - 1) cell.right += lastGrowth;
      Paint3D(dc, cell, highlight, shadow);
      GetPaintRect(cell);
      ppItems[i]->Paint(dc, cell);
    }
  }
  // The pens and the font go back before they are destroyed.
  dc.Select(static_cast<TPen*>(nullptr));
  if (pFont) dc.Select(static_cast<TFont*>(nullptr));
  return 1;
}

// --- TDlgPromptWin ------------------------------------------------------------------

TDlgPromptWin::TDlgPromptWin(TWin* dialog, HFONT dialogFont, int height)
    : TPromptWin("RDlgPromptWin", dialog), font(dialogFont, 0) {
  // Without a given height the strip is as tall as an X in the dialog's device context.
  if (!height && dialog) {
    TWinDC dc(dialog);
    TPoint size;
    dc.TextExtent("X", 1, &size);
    height = size.y;
  }
  TRect client;
  if (dialog) dialog->ClientRect(client);
  // The strip keeps one pixel off the dialog's edges. In a client area of 200 by 100 with height
  // 16 it starts at 1, 83 and is 198 wide.
  wca.x = client.left + 1;
  wca.y = client.bottom - height - 1;
  wca.cx = client.Width() - 2;
  wca.cy = height;
  wca.dwStyle = WS_CHILD | WS_VISIBLE;
  wca.wc.hbrBackground = HBRUSH(uintptr_t(COLOR_BTNFACE + 1));
  Create();
}

// The dialog's font is not ours: it is only unselected.
TDlgPromptWin::~TDlgPromptWin() {}

void TDlgPromptWin::Prompt(const char* text, int update) {
  TPromptWin::Prompt(text, update);
  Invalidate(1);
  if (update) Update();
}

int TDlgPromptWin::Prompt(HINSTANCE instance, int id, UINT how, int update) {
  // In the base class an id of 0 can clear the text; here it leaves the present one standing.
  if (!id) return 0;
  return TPromptWin::Prompt(instance, id, how, update);
}

int TDlgPromptWin::Paint() {
  TPaintDC dc(this);
  TRect r;
  ClientRect(r);
  // The frame lines run along right and bottom themselves, which would otherwise lie just outside
  // the client area.
  r.right -= 1, r.bottom -= 1;
  if (font.GetHandle()) dc.Select(font);
  dc.BkMode(TRANSPARENT);
  dc.TextColor(RGB(0, 0, 0));
  TPen highlight(GetSysColor(COLOR_BTNHIGHLIGHT), PS_SOLID, 1);
  TPen shadow(GetSysColor(COLOR_BTNSHADOW), PS_SOLID, 1);
  dc.Select(shadow);
  dc.MoveTo(r.left, r.bottom);
  dc.LineTo(r.left, r.top);
  dc.LineTo(r.right, r.top);
  dc.Select(highlight);
  dc.LineTo(r.right, r.bottom);
  dc.LineTo(r.left, r.bottom);
  dc.TextOutA(4, 1, szPrompt, int(std::strlen(szPrompt)));
  // Both pens end with this function, and a pen must not be destroyed while it is selected.
  dc.Select(static_cast<TPen*>(nullptr));
  if (font.GetHandle()) dc.Select(static_cast<TFont*>(nullptr));
  return 1;
}
