/*
 * Moves text between an edit control and a buffer the application owns, filters typed characters
 * and adjusts the selection. SetDataLink stores the buffer and limits typing to its length;
 * SetData then fills the control, and GetData copies the text back and reports whether it
 * differed. The buffer is borrowed, so it must outlive the link.
 */
#include "ruvo/edit.h"

#include <cstring>
#include <vector>

#include "desktop/input.h"
#include "ruvo/app.h"
#include "ruvo/dc.h"
#include "ruvo/util.h"

int TEdit::bSpinAltOnly = 0;

TEdit::TEdit(TWin* parent, int id, long style)
    : TControl("Edit", parent, id, style), pszBuffer(nullptr), nMaxLen(0), pszLegal(nullptr) {}

// The buffer needs maxLen + 1 bytes: with maxLen 8, GetData may write 8 characters and the closing
// zero.
void TEdit::SetDataLink(char* buffer, int maxLen) {
  pszBuffer = buffer;
  nMaxLen = maxLen;
  SetMaxLen(maxLen);
}

void TEdit::SetData() {
  if (pszBuffer) SetText(pszBuffer);
}

int TEdit::GetData() {
  if (!pszBuffer || nMaxLen < 1) return 0;
  std::vector<char> now(size_t(nMaxLen) + 1, '\0');
  GetText(now.data(), nMaxLen + 1);
  int changed = !StrEqual(now.data(), pszBuffer);
  std::memcpy(pszBuffer, now.data(), std::strlen(now.data()) + 1);
  return changed;
}

// Printable characters outside the legal set are refused with a beep;
// control characters and the upper half pass.
int TEdit::Key(TMsg& msg) {
  if (msg.message != WM_CHAR || !pszLegal) return 0;
  signed char c = static_cast<signed char>(msg.wParam);
  if (c < 32 || std::strchr(pszLegal, c)) return 0;
  MessageBeep(MB_OK);
  return 1;
}

int TEdit::IntoFocus(TWin*) {
  SetSel(0, -1);
  return 0;
}

int TEdit::Paint() {
  Paint3D();
  return 0;
}

// The legacy look's sunken frame, drawn in the parent around the edit.
void TEdit::Paint3D() {
  TApp* app = TApp::TheApp;
  TSystem* sys = TSystem::GetSystem();
  if (!app || !app->b3DLook || !sys || sys->bNewShell) return;
  HWND parent = ::GetParent(hWnd);
  if (!parent) return;
  TRect r;
  WindowRect(r);
  ScreenToClient(parent, &r.Org());
  ScreenToClient(parent, &r.End());
  r.left -= 1, r.top -= 1;
  TWinDC dc(parent);
  dc.PaintShadow(r, 1);
}

int TEdit::NotifyCtrl(int, UINT code) {
  if (code == EN_CHANGE) Changed();
  return 0;
}

int TEdit::GetSel(int& start, int& end) {
  DWORD a = 0, b = 0;
  SendMsg(EM_GETSEL, WPARAM(&a), LPARAM(&b));
  start = int(a), end = int(b);
  return start != end;
}

void TEdit::Paste(int emptyClipboard) {
  int start = 0, end = 0;
  GetSel(start, end);
  SendMsg(WM_PASTE, 0, LPARAM(0));
  if (emptyClipboard && OpenClipboard(hWnd)) {
    EmptyClipboard();
    CloseClipboard();
  }
  // The paste replaces the old selection, so its text runs from the old start to the new caret:
  // pasting "abcd" over 3..5 leaves the caret at 7, and 3..7 is selected.
  int from = 0, caret = 0;
  GetSel(from, caret);
  SetSel(start, caret);
}

int TMultiEdit::GetLine(int line, char* buffer, int size) {
  if (!buffer || size < 2) return 0;
  // EM_GETLINE takes the buffer's size from its first WORD, hence the minimum of 2 bytes and the
  // cap at 0xFFFF.
  WORD n = WORD(size > 0xFFFF ? 0xFFFF : size);
  std::memcpy(buffer, &n, sizeof n);
  return int(SendMsg(EM_GETLINE, WPARAM(line), buffer));
}
