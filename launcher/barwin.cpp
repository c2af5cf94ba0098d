#include "launcher/barwin.h"

#include "desktop/input.h"

// The tip is owned by the frame's window, which may have destroyed it (and
// its object) before the bar: only its handle is asked about.
TBarWin::~TBarWin() {
  if (hNameTip && IsWindow(hNameTip) && GetWin(hNameTip) == pNameTip) DestroyWindow(hNameTip);
}

int TBarWin::Mouse(UINT message, TPoint p, UINT keys) {
  if (message == WM_LBUTTONDBLCLK) return 1;
  // Resting on the bar shows the name; a press puts it away.
  if (pNameTip && message == WM_MOUSEMOVE && TToolTip::VisibleToolTip != pNameTip && pNameTip->iDelay == 0)
    pNameTip->Show();
  else if (pNameTip && message == WM_LBUTTONDOWN)
    pNameTip->Hide();
  return TToolBar::Mouse(message, p, keys);
}

int TBarWin::Other(TMsg& msg) {
  if (msg.message == kMsgPointerLeft && pNameTip) pNameTip->Hide();
  return 0;
}

void TBarWin::SetNameTip(const char* text) {
  if (!hWnd) return;
  if (!pNameTip) {
    pNameTip = new TToolTip(this, text, GetToolTipFont());
    hNameTip = pNameTip->hWnd;
  } else {
    pNameTip->SetName(text);
  }
}

TToolCtrl* TBarWin::FocusedTool() const {
  if (iFocus < 0 || iFocus >= iTools || !pTools) return nullptr;
  return pTools[iFocus].ctrl;
}

// The next enabled button in the row, round the ends; the first key goes
// to the first (or, backwards, the last) button.
void TBarWin::MoveFocus(int step) {
  if (iTools <= 0 || !pTools) return;
  int at = iFocus < 0 ? (step > 0 ? iTools - 1 : 0) : iFocus;
  for (int tries = 0; tries < iTools; ++tries) {
    at = (at + step + iTools) % iTools;
    TToolMap& row = pTools[at];
    if (row.ctrl && row.ctrl->hWnd && row.ctrl->IsEnabled() && row.type != kToolGap && row.type != kToolLabel) break;
  }
  TToolCtrl* before = FocusedTool();
  iFocus = at;
  bFocusShown = 1;
  if (before) before->ShowFocusMark(0);
  if (TToolCtrl* now = FocusedTool()) now->ShowFocusMark(1);
}

void TBarWin::ShowFocus(int shown) {
  bFocusShown = shown;
  if (TToolCtrl* tool = FocusedTool()) tool->ShowFocusMark(shown);
}

int TBarWin::KeyDown(UINT key, int shift) {
  switch (key) {
    case VK_TAB: MoveFocus(shift ? -1 : 1); return 1;
    case VK_LEFT:
    case VK_UP: MoveFocus(-1); return 1;
    case VK_RIGHT:
    case VK_DOWN: MoveFocus(1); return 1;
    case VK_RETURN:
    case VK_SPACE: {
      TToolCtrl* tool = FocusedTool();
      if (!tool || !bFocusShown || !tool->IsEnabled()) return 0;
      // As a click on it: its command, which may run a dialog.
      tool->Tell(1, 0);
      return 1;
    }
  }
  return 0;
}
