// The user's browser: pages of the system opened in it, and its windows of
// them found, brought forward or closed through the window manager's list
// (none when the launcher runs headless).
//
// A window's title is that of its active tab only: behind it may be tabs
// of the user's own. So a window is found by its title, which is safe (it
// is only brought forward), but closed only when its browser is one a
// launcher of this system started (its environment says so), and every
// window of that browser shows a page of the system. A browser the user
// started, which took the launcher's page as one tab among theirs, is
// never closed.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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
// Closes every browser window of the system's pages (start and exit) that
// holds nothing else: the windows asked to close.
std::vector<kivo::ui::DesktopWindow> CloseAllBrowserWins();
void RestoreBrowserWin(const kivo::ui::DesktopWindow& window);

// The variable of the environment by which a browser the launcher starts
// names the temp folder of its system.
inline constexpr const char* kBrowserOfSystem = "KIVOMAIN_BROWSER";

class BrowserWindows {
 public:
  // Waits up to ms while serving messages until done() holds: 1 then.
  using Wait = std::function<int(DWORD ms, const std::function<bool()>& done)>;

  // tmpDir: the system's temp folder, which the browser is told of.
  explicit BrowserWindows(std::string tmpDir, Wait wait = nullptr)
      : tmpDir_(std::move(tmpDir)), wait_(std::move(wait)) {}

  // Opens a page in the user's browser, the only one the launcher knows:
  // 1 when it was started. Its end is posted to the window given here.
  int launch(const std::string& url) const;
  void notifyEnds(HWND window, UINT message) {
    notify_ = window;
    endMsg_ = message;
  }
  // A browser started here ended (the message's exit code and pid): true
  // when it failed soon after its start, so that the page it was to show
  // never came (a browser still ending refuses a new start).
  bool startFailed(pid_t pid, int exitCode) const;
  // Brings an open library view forward: false when none is open. Without
  // a change, a window that showed the view earlier and shows another page
  // of the system now (the launcher's help opened as a tab over it) counts;
  // after a change only one that shows the view, as it is to be reloaded.
  bool raiseLibraryView(bool afterChange = false) const;
  // Closes the document pages, leaving the library view (a library change),
  // and waits until the browsers that ended with them have gone, so that a
  // page opened next finds a browser to take it.
  void closeDocumentPages() const;
  // The start closes the pages of an earlier session and waits as above;
  // the exit only asks.
  void closeAll(bool waitGone) const;

 private:
  void waitGone(const std::vector<kivo::ui::DesktopWindow>& closed) const;
  // Windows seen showing the library view, newest last.
  void noteViews(const std::vector<kivo::ui::DesktopWindow>& windows) const;

  std::string tmpDir_;
  Wait wait_;
  HWND notify_ = nullptr;
  UINT endMsg_ = 0;
  mutable std::vector<unsigned long> views_;
  // The browsers started here that have not ended, with their start (ms).
  mutable std::vector<std::pair<pid_t, uint64_t>> started_;
};
