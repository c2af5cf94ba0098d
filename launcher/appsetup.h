// What the GUI library leaves to the program: the window procedure
// (TheWndProc, declared with TWin), the help-key filter, the mouse hook
// that tells library windows the pointer has left them, the application
// fonts, and the set-up object that the main routine keeps for its run.
#pragma once
#include <optional>
#include <string>

#include "ruvo/dc.h"
#include "ruvo/gdiobj.h"
#include "ruvo/toolbar.h"
#include "ruvo/win.h"

// The help command posted to the main window.
constexpr int CM_HELP = 9;
// The key that asks for help.
constexpr int kHelpKey = VK_F1;

// The WH_MSGFILTER hook of the application thread: F1 in a dialog or menu
// of a library window posts the help command to the main window.
LRESULT FilterF1(int code, WPARAM wParam, LPARAM message);
void InstallHelpHook();
// The WH_MOUSE hook of the application thread: the window the pointer
// has left gets kMsgPointerLeft (WPARAM the new window, LPARAM the
// position, y high and x low).
LRESULT MouseHookProc(int code, WPARAM wParam, LPARAM mouse);
extern HHOOK helpHook;
extern HHOOK mouseHook;

// The application fonts: made with the splash window, deleted with the
// set-up object.
struct AppFonts {
  TFont* system = nullptr;
  TFont* normal = nullptr;
  TFont* bold = nullptr;
  TFont* app = nullptr;  // the normal font or the bold one
  int charWidth = 0, charHeight = 0;  // of the application font
  int normalCharWidth = 0, normalCharHeight = 0, boldCharWidth = 0, boldCharHeight = 0;
};
extern AppFonts appFonts;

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
