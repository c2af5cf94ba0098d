// What the GUI library leaves to the program: the window procedure
// (TheWndProc, declared with TWin), the help-key filter, the mouse hook
// that tells library windows the pointer has left them, the application
// fonts, and the set-up object that the main routine keeps for its run.
#pragma once
#include <optional>
#include <string>

#include "ruvo/dc.h"
#include "ruvo/gdiobj.h"
#include "ruvo/win.h"

// The message a library window gets when the pointer has moved on to
// another window: WPARAM that window, LPARAM the position (y high, x low).
constexpr UINT WM_MOUSELEFT = 511;
// The help command posted to the main window.
constexpr int CM_HELP = 9;
// The key that asks for help.
constexpr int kHelpKey = VK_F1;

// The WH_MSGFILTER hook of the application thread: F1 in a dialog or menu
// of a library window posts the help command to the main window.
LRESULT FilterF1(int code, WPARAM wParam, LPARAM message);
void InstallHelpHook();
// The WH_MOUSE hook of the application thread.
LRESULT MouseHookProc(int code, WPARAM wParam, LPARAM mouse);
extern HHOOK hHelpHook;
extern HHOOK hMouseHook;

// The application fonts: made with the splash window, deleted with the
// set-up object.
extern TFont* pSystemFont;
extern TFont* pNormalFont;
extern TFont* pBoldFont;
extern TFont* pAppFont;  // the normal font or the bold one
extern int iCharWidth, iCharHeight, iNormalCharWidth, iNormalCharHeight, iBoldCharWidth, iBoldCharHeight;

class TAppFont {
 public:
  // The face of the pinned fonts that stands for lf's face (by its name,
  // else by its pitch and family); 0 when there is none.
  static int Resolve(HDC dc, LOGFONTA& lf);

 private:
  // The enumeration callback: copies the first font found into the target
  // (a LOGFONTA*) and ends the enumeration.
  static int FindFont(const LOGFONTA* found, const TEXTMETRICA* metrics, DWORD fontType, LPARAM target);
};

// Flags: 0x800 the stock system font as the system font, 0x400 the normal
// font, 0x200 the bold one. lf is the description they were made from.
void CreateAppFonts(TDC& dc, int flags, LOGFONTA& lf);
void DeleteAppFonts();

class TAppSetup {
 public:
  enum { kLook3D = 1, kSpinButton = 2, kHelpFilter = 8 };
  explicit TAppSetup(int flags);
  ~TAppSetup();
  TAppSetup(const TAppSetup&) = delete;
  TAppSetup& operator=(const TAppSetup&) = delete;
};

// "%VAR%rest" with VAR set: its value and the rest, backslashes made
// slashes. None for any other text: the caller keeps its text then.
std::optional<std::string> ExpandEnvPath(const char* text);
