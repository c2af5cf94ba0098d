// The splash window shown while the servers start, and the same window as
// the logo window of the About page, with an OK button.
#pragma once
#include <string>

#include "ruvo/control.h"
#include "ruvo/gdiobj.h"
#include "ruvo/win.h"

constexpr int kSplashBitmap = 772;

class TInitWin : public TWin {
 public:
  int bSplash;
  TBitMap bitmap;
  std::string sText;
  LOGFONTA lf{};
  int bPressed = 0;
  int bFontsMade = 0;  // the splash makes them at its first paint

  TInitWin(TWin* parent, int splash);
  ~TInitWin() override;

  int Create() override;
  int Closed() override;
  int Key(TMsg& msg) override;
  int IntoFocus(TWin* previous) override;
  int Mouse(UINT message, TPoint point, UINT keys) override;
  int Other(TMsg& msg) override;
  int Command(int id, UINT code) override;
  int Paint() override;

 private:
  TPoint Picture() const;
};

// The logo window's OK button: Esc or Enter closes the parent.
class TAboutButton : public TButton {
 public:
  TAboutButton(TWin* parent, int id) : TButton(parent, id, BS_DEFPUSHBUTTON | WS_TABSTOP) {}
  ~TAboutButton() override;
  int Key(TMsg& msg) override;
};

// The window's text: splash mode starts with "Loading libraries..." and
// two empty lines.
std::string VersionText(int splash);
void ShowSplash();
// From the About page: one logo window at a time.
void ShowLogoWin(TWin* aboutPage);
// Closes the splash window if it is still there.
void CloseSplash();
// The splash window while it shows, else null.
TInitWin* SplashWindow();
