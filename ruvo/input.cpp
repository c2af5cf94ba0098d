/*
 * Implements the input calls that need the application's instance or a window's handle. Each
 * TTempCursor constructor loads a cursor and ends in Start, which the destructor undoes. The
 * caret, clipboard and mouse calls turn TWin pointers into handles, and the capture calls turn
 * handles back.
 */
#include "ruvo/input.h"

#include "ruvo/app.h"
#include "ruvo/win.h"

namespace {
// Null until TApp::TheApp is set; LoadCursorA then looks among the system cursors.
HINSTANCE appInstance() { return TApp::TheApp ? TApp::TheApp->hInst : nullptr; }
}  // namespace

HCURSOR TCursor::Set(const char* name) { return SetCursor(::LoadCursorA(appInstance(), name)); }

BOOL TCursor::Clip(TWin* win) {
  if (!win) return FALSE;
  TRect r;
  win->ClientRect(r);
  win->Client2Screen(r);
  return ClipCursor(&r);
}

TTempCursor::TTempCursor(int id) { Start(::LoadCursorA(appInstance(), MAKEINTRESOURCEA(id))); }
TTempCursor::TTempCursor(const char* name) { Start(::LoadCursorA(appInstance(), name)); }
TTempCursor::TTempCursor(const char* systemName, int) { Start(::LoadCursorA(nullptr, systemName)); }

void TTempCursor::Start(HCURSOR cursor) {
  hOldCursor = SetCursor(cursor);
  // Raises the display count, e.g. from -1 to 0, so a hidden cursor appears; the destructor lowers
  // it again.
  ShowCursor(TRUE);
}

TTempCursor::~TTempCursor() {
  ShowCursor(FALSE);
  SetCursor(hOldCursor);
}

// A bitmap of its own shape; a gray or solid one of the given size.
BOOL TCaret::Create(TWin* win, TBitMap& shape) { return win && CreateCaret(win->hWnd, shape.GetHandle(), 0, 0); }

BOOL TCaret::Create(TWin* win, int width, int height, int gray) {
  // Bitmap handle 1 asks CreateCaret for a gray caret, null for a solid one; a gray of 2 also
  // gives solid.
  return win && CreateCaret(win->hWnd, gray == 1 ? HBITMAP(uintptr_t(1)) : nullptr, width, height);
}

BOOL TCaret::Hide(TWin* win) { return HideCaret(win ? win->hWnd : nullptr); }
BOOL TCaret::Show(TWin* win) { return ShowCaret(win ? win->hWnd : nullptr); }

BOOL TClipBoard::Open(TWin* owner) { return OpenClipboard(owner ? owner->hWnd : nullptr); }

TWin* TMouse::Capture() { return TWin::GetWin(GetCapture()); }

TWin* TMouse::Capture(TWin* win) { return TWin::GetWin(SetCapture(win ? win->hWnd : nullptr)); }
