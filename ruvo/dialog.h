// Modeless dialogs as far as the message loop sees them: a chain the loop
// walks, offering each message to every dialog that has a window.
#pragma once
#include "ruvo/win.h"

class TModelessDlg : public TWin {
 public:
  TModelessDlg* pNextDlg = nullptr;

  TModelessDlg(const char* className, TWin* parent, int id) : TWin(className, parent, id) {}
  // Nonzero when the dialog took the message as its own keyboard input.
  virtual int DialogMessage(MSG& msg, int) { return IsDialogMessageA(hWnd, &msg); }
};
