// The user's browser: pages of the system opened in it, and its windows of
// them found, brought forward or closed through the window manager's list
// (none when the launcher runs headless).
#pragma once
#include <string>

#include "desktop/drivers/ewmh.h"
#include "ruvo/win.h"

// The browser-window procedures: each takes one of the browser's top-level
// windows and answers FALSE to end the walk.
using BrowserWinProc = BOOL (*)(const kivo::ui::DesktopWindow& window, LPARAM param);
void WalkBrowserWins(BrowserWinProc proc, LPARAM param);
// param: the walk's start on the clock (ms); it ends 5 s after it.
BOOL CloseBrowserWinProc(const kivo::ui::DesktopWindow& window, LPARAM param);
BOOL CloseOtherBrowserWinProc(const kivo::ui::DesktopWindow& window, LPARAM param);
// param: the std::vector<kivo::ui::DesktopWindow> that collects them.
BOOL FindDocBrowserWinProc(const kivo::ui::DesktopWindow& window, LPARAM param);
BOOL FindLibBrowserWinProc(const kivo::ui::DesktopWindow& window, LPARAM param);
// Closes every browser window of the system's pages (start and exit).
void CloseAllBrowserWins();
void RestoreBrowserWin(const kivo::ui::DesktopWindow& window);

class BrowserWindows {
 public:
  // tmpDir: the system's temp folder, which the browser is told of.
  explicit BrowserWindows(std::string tmpDir) : tmpDir_(std::move(tmpDir)) {}

  // Opens a page in the user's browser, the only one the launcher knows:
  // 1 when it was started.
  int launch(const std::string& url) const;
  // Brings an open library view forward: false when none is open.
  bool raiseLibraryView() const;
  // Closes the document pages, leaving the library view (a library change).
  void closeDocumentPages() const { WalkBrowserWins(CloseOtherBrowserWinProc, 0); }
  void closeAll() const { CloseAllBrowserWins(); }

 private:
  std::string tmpDir_;
};
