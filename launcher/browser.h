// The user's browser: pages of the system opened in it, and its windows of
// them found and brought forward through the window manager's list (none
// when the launcher runs headless).
//
// A window's title is that of its active tab only: behind it may be tabs
// of the user's own, whoever started the browser. So the launcher never
// closes a browser window; a page of the system left open says, when it is
// next used, that the system has stopped or the library changed. A window
// is found by its title, which is safe (it is only brought forward), and
// the library view is the system's own only when its title names the
// system's library, as the daemon's server comment makes it.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/drivers/ewmh.h"
#include "ruvo/win.h"

// The browser-window procedures: each takes one of the browser's top-level
// windows and answers FALSE to end the walk.
using BrowserWinProc = BOOL (*)(const kivo::ui::DesktopWindow& window, LPARAM param);
void WalkBrowserWins(BrowserWinProc proc, LPARAM param);
// param: the std::vector<kivo::ui::DesktopWindow> that collects them.
BOOL FindDocBrowserWinProc(const kivo::ui::DesktopWindow& window, LPARAM param);
// param: the LibraryViewSearch that collects them.
BOOL FindLibBrowserWinProc(const kivo::ui::DesktopWindow& window, LPARAM param);
// The window's title begins with the page's title as the browser shows
// it. The page's bytes are the daemon's comment's (a folder's name in
// UTF-8, say) in a page of ISO-8859-1 or EUC-JP, which the browser decodes
// and shows in UTF-8, its runs of blanks made one: so a run of bytes past
// ASCII stands for any such run, and a run of blanks for any.
bool ShowsPageTitle(std::string_view windowTitle, std::string_view pageTitle);
struct LibraryViewSearch {
  std::string title;  // the system's view title (ServerSupervisor::libraryViewTitle)
  std::vector<kivo::ui::DesktopWindow> found;
};
void RestoreBrowserWin(const kivo::ui::DesktopWindow& window);

class BrowserWindows {
 public:
  // tmpDir: the system's temp folder, which the browser is told of.
  explicit BrowserWindows(std::string tmpDir) : tmpDir_(std::move(tmpDir)) {}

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
  // The title of the system's library view, by which its windows are
  // known; until it is set no window is taken for the view.
  void setViewTitle(std::string title) {
    if (title != viewTitle_) views_.clear();
    viewTitle_ = std::move(title);
  }
  // Brings an open library view of the system forward (one of a browser
  // started here first): false when none is open. Without a change, a
  // window that showed the view earlier and shows another page of the
  // system now (the launcher's help opened as a tab over it) counts; after
  // a change only one that shows the view, as it is to be reloaded.
  bool raiseLibraryView(bool afterChange = false) const;

 private:
  // Windows seen showing the library view, newest last.
  void noteViews(const std::vector<kivo::ui::DesktopWindow>& windows) const;

  std::string tmpDir_;
  std::string viewTitle_;
  HWND notify_ = nullptr;
  UINT endMsg_ = 0;
  mutable std::vector<unsigned long> views_;
  // The browsers started here that have not ended, with their start (ms).
  mutable std::vector<std::pair<pid_t, uint64_t>> started_;
};
