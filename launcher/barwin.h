// The main window's tool bar: its four buttons are the user's handle on
// the launcher where the desktop has no tray.
#pragma once
#include "ruvo/toolbar.h"

// The buttons: each keeps its bitmaps and texts at its id (prompt N, tip
// N + 2, bitmaps N to N + 2), so the ids lie three apart.
enum {
  TOOL_LIBRARYVIEW = 1300,
  TOOL_PREFERENCES = 1303,
  TOOL_ABOUT = 1306,
  TOOL_CLOSE = 1309,
};

class TBarWin : public TToolBar {
 public:
  // The button the keyboard is on (its place in the row), or -1 before the
  // first key that moves it.
  int iFocus = -1;

  TBarWin(TWin* parent, TPoint buttonSize) : TToolBar(parent, buttonSize, 0) {}
  ~TBarWin() override;
  // Not moved to another side of the window: its menu and drag are off.
  // The pointer's leaving takes the name's tip away.
  int Other(TMsg& msg) override;

  // A key that went to the window: Tab, Shift+Tab and the arrows move
  // among the buttons, Return and Space press the one the keyboard is on.
  // 1 when the bar used it.
  int KeyDown(UINT key, int shift);
  // The focus mark shows while the window has the keyboard.
  void ShowFocus(int shown);
  // The tip of the bar itself (between and beside its buttons): it names
  // the system, so that two bars on one screen are told apart.
  void SetNameTip(const char* text);

 protected:
  // A double click is swallowed.
  int Mouse(UINT message, TPoint p, UINT keys) override;

 private:
  void MoveFocus(int step);
  TToolCtrl* FocusedTool() const;
  int bFocusShown = 0;
  TToolTip* pNameTip = nullptr;
  HWND hNameTip = nullptr;
};
