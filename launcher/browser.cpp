// Opening pages in the user's browser.
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "launcher/browser.h"
#include "launcher/supervisor.h"
#include "ruvo/app.h"
#include "desktop/kernel/kernel.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace {

constexpr const char* kMarker = "[KIVOwin]";      // in the title of each page of the system
constexpr const char* kLibraryView = "Libraries in";  // and of the library view's
// The help library's pages carry their own titles, without the marker:
// they are the system's all the same, and go at the start and the end.
constexpr const char* kHelpTitle = "Kivo Help";
constexpr uint64_t kCloseBudgetMs = 5000;
// How long a closed browser may take to go before a page is opened anyway.
constexpr DWORD kGoneLimitMs = 15000;
constexpr size_t kViewsKept = 16;
// A browser that ends with an error within this time after its start did
// not show the page.
constexpr uint64_t kStartFailureMs = 15000;

// The walk under way: every listed window, and the windows its procedures
// asked to close.
thread_local const std::vector<kivo::ui::DesktopWindow>* tListed = nullptr;
thread_local std::vector<kivo::ui::DesktopWindow>* tClosed = nullptr;

bool Holds(const std::string& title, const char* text) { return title.find(text) != std::string::npos; }

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return a == b;
}

// A variable of the environment of the window's process; "" when the
// window names no process, or one that cannot be read or lacks it.
std::string WindowEnvironment(const kivo::ui::DesktopWindow& window, const char* name) {
  std::optional<std::string> value;
  if (window.pid > 0 && kivo::platform::processEnvironmentValue(pid_t(window.pid), name, &value) && value)
    return *value;
  return std::string();
}

// Another system on the same display titles its pages alike. The browser
// a launcher starts carries its temp folder in KIVO_TMP: a window whose
// process names another temp folder belongs to that system and is left
// alone. Any other window may be found and brought forward.
bool OfAnotherSystem(const kivo::ui::DesktopWindow& window) {
  const std::string tmp = WindowEnvironment(window, "KIVO_TMP");
  return !tmp.empty() && !SameFolder(tmp, kivo::platform::tempFolder());
}

bool PageTitle(const std::string& title, bool withHelp) {
  return Holds(title, kMarker) || (withHelp && title.rfind(kHelpTitle, 0) == 0);
}

// A page of the system: its marker, or a help page's own title.
bool SystemPage(const kivo::ui::DesktopWindow& window, bool withHelp) {
  return PageTitle(window.title, withHelp) && !OfAnotherSystem(window);
}

// A window that holds nothing but the system's pages, as far as can be
// known: its browser is one a launcher of this system started (a browser
// the user started gets the launcher's pages as tabs beside their own),
// and no window of that browser shows another page (the user's windows
// joined it). A tab of the user's behind a page of the system in such a
// window stays unknown.
bool OnlySystems(const kivo::ui::DesktopWindow& window) {
  if (!SystemPage(window, true)) return false;
  const std::string of = WindowEnvironment(window, kBrowserOfSystem);
  if (of.empty() || !SameFolder(of, kivo::platform::tempFolder())) return false;
  if (tListed)
    for (const kivo::ui::DesktopWindow& w : *tListed)
      if (w.pid == window.pid && !PageTitle(w.title, true)) return false;
  return true;
}

void Close(const kivo::ui::DesktopWindow& window) {
  kivo::ui::closeDesktopWindow(window.id);
  if (tClosed) tClosed->push_back(window);
}

bool IsView(const kivo::ui::DesktopWindow& window) {
  return SystemPage(window, false) && Holds(window.title, kLibraryView);
}

uint64_t NowMs() { return kivo::ui::currentClock().nowMs(); }

// The windows asked to close by a walk of proc.
std::vector<kivo::ui::DesktopWindow> ClosingWalk(BrowserWinProc proc, LPARAM param) {
  std::vector<kivo::ui::DesktopWindow> closed;
  tClosed = &closed;
  WalkBrowserWins(proc, param);
  tClosed = nullptr;
  return closed;
}

}  // namespace

void WalkBrowserWins(BrowserWinProc proc, LPARAM param) {
  // Without a display of its own the launcher leaves any desktop alone.
  if (RunsHeadless()) return;
  const std::vector<kivo::ui::DesktopWindow> listed = kivo::ui::desktopWindows();
  const auto* outer = tListed;
  tListed = &listed;
  for (const kivo::ui::DesktopWindow& w : listed)
    if (!proc(w, param)) break;
  tListed = outer;
}

BOOL CloseBrowserWinProc(const kivo::ui::DesktopWindow& window, LPARAM param) {
  if (NowMs() - uint64_t(param) > kCloseBudgetMs) return FALSE;
  if (OnlySystems(window)) Close(window);
  return TRUE;
}

BOOL CloseOtherBrowserWinProc(const kivo::ui::DesktopWindow& window, LPARAM) {
  if (SystemPage(window, false) && !Holds(window.title, kLibraryView) && OnlySystems(window)) Close(window);
  return TRUE;
}

BOOL FindDocBrowserWinProc(const kivo::ui::DesktopWindow& window, LPARAM param) {
  if (SystemPage(window, false) && !Holds(window.title, kLibraryView))
    reinterpret_cast<std::vector<kivo::ui::DesktopWindow>*>(param)->push_back(window);
  return TRUE;
}

BOOL FindLibBrowserWinProc(const kivo::ui::DesktopWindow& window, LPARAM param) {
  if (IsView(window)) reinterpret_cast<std::vector<kivo::ui::DesktopWindow>*>(param)->push_back(window);
  return TRUE;
}

std::vector<kivo::ui::DesktopWindow> CloseAllBrowserWins() { return ClosingWalk(CloseBrowserWinProc, LPARAM(NowMs())); }

// The manager restores a minimised window as it brings it forward.
void RestoreBrowserWin(const kivo::ui::DesktopWindow& window) { kivo::ui::activateDesktopWindow(window.id); }

// $BROWSER, else xdg-open, with the URL as its one argument. Without a
// display and without $BROWSER no browser could show it: the URL printed
// at the start is all there is.
int BrowserWindows::launch(const std::string& url) const {
  // The page may open as a tab over the library view: the window that
  // shows the view now is remembered as holding it.
  if (!RunsHeadless()) noteViews(kivo::ui::desktopWindows());
  const char* browser = std::getenv("BROWSER");
  std::string program = browser && *browser ? browser : "";
  if (program.empty()) {
    if (RunsHeadless()) return 1;
    program = "xdg-open";
  }
  if (program.find('/') == std::string::npos) {
    // A bare name is looked up along PATH.
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::string found;
    for (size_t start = 0; start <= dirs.size();) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string candidate = dirs.substr(start, end - start) + "/" + program;
      if (end > start && access(candidate.c_str(), X_OK) == 0) {
        found = candidate;
        break;
      }
      start = end + 1;
    }
    if (found.empty()) return 0;
    program = found;
  }
  kivo::platform::SpawnOptions options;
  options.outputFile = tmpDir_ + "/browser.console.log";
  // Its windows say by this which system's they are, and that a launcher
  // started it (a browser already running takes the page over instead,
  // and its windows stay the user's).
  options.environment = {{"KIVO_TMP", tmpDir_}, {kBrowserOfSystem, tmpDir_}};
  pid_t pid = kivo::platform::spawnProgram(program, {url}, options);
  if (pid < 0) return 0;
  started_.emplace_back(pid, NowMs());
  TChildProcess::Watch(pid, notify_, -1, endMsg_);
  return 1;
}

bool BrowserWindows::startFailed(pid_t pid, int exitCode) const {
  auto it = std::find_if(started_.begin(), started_.end(), [&](const auto& s) { return s.first == pid; });
  if (it == started_.end()) return false;
  const uint64_t startedAt = it->second;
  started_.erase(it);
  // A browser that hands the page to one already running ends at once
  // with 0; one the user ends much later says nothing of the page.
  return exitCode != 0 && NowMs() - startedAt < kStartFailureMs;
}

void BrowserWindows::noteViews(const std::vector<kivo::ui::DesktopWindow>& windows) const {
  // Windows gone are forgotten: the server may give their ids out again.
  views_.erase(std::remove_if(views_.begin(), views_.end(),
                              [&](unsigned long id) {
                                return std::none_of(windows.begin(), windows.end(),
                                                    [&](const kivo::ui::DesktopWindow& w) { return w.id == id; });
                              }),
               views_.end());
  for (const kivo::ui::DesktopWindow& w : windows) {
    if (!IsView(w)) continue;
    views_.erase(std::remove(views_.begin(), views_.end(), w.id), views_.end());
    views_.push_back(w.id);
  }
  if (views_.size() > kViewsKept) views_.erase(views_.begin(), views_.end() - kViewsKept);
}

bool BrowserWindows::raiseLibraryView(bool afterChange) const {
  if (RunsHeadless()) return false;
  const std::vector<kivo::ui::DesktopWindow> listed = kivo::ui::desktopWindows();
  noteViews(listed);
  std::vector<kivo::ui::DesktopWindow> found;
  WalkBrowserWins(FindLibBrowserWinProc, LPARAM(&found));
  if (!found.empty()) {
    RestoreBrowserWin(found.front());
    return true;
  }
  if (afterChange) return false;
  // No title shows the view: a window that showed it and now shows the
  // help or a document of the system holds it in a tab behind (another
  // page of the user's there may mean the view was left, so a new one
  // opens then).
  for (auto id = views_.rbegin(); id != views_.rend(); ++id)
    for (const kivo::ui::DesktopWindow& w : listed)
      if (w.id == *id && SystemPage(w, true)) {
        RestoreBrowserWin(w);
        return true;
      }
  return false;
}

void BrowserWindows::closeDocumentPages() const { waitGone(ClosingWalk(CloseOtherBrowserWinProc, 0)); }

void BrowserWindows::closeAll(bool waitUntilGone) const {
  std::vector<kivo::ui::DesktopWindow> closed = CloseAllBrowserWins();
  if (waitUntilGone) waitGone(closed);
}

// A browser whose last window closed may take a while to end, and a start
// of it meanwhile can be refused (its profile still taken) and show
// nothing: the closed windows go first, then each browser left without a
// window.
void BrowserWindows::waitGone(const std::vector<kivo::ui::DesktopWindow>& closed) const {
  if (closed.empty() || !wait_) return;
  std::vector<kivo::platform::ProcessStart> browsers;
  for (const kivo::ui::DesktopWindow& w : closed) {
    kivo::platform::ProcessStart p = kivo::platform::processStart(pid_t(w.pid));
    if (p && std::find(browsers.begin(), browsers.end(), p) == browsers.end()) browsers.push_back(p);
  }
  uint64_t nextLook = 0;
  wait_(kGoneLimitMs, [&] {
    // Each look asks the display and /proc: a few a second will do.
    if (NowMs() < nextLook) return false;
    nextLook = NowMs() + 50;
    const std::vector<kivo::ui::DesktopWindow> listed = kivo::ui::desktopWindows();
    for (const kivo::ui::DesktopWindow& c : closed)
      for (const kivo::ui::DesktopWindow& w : listed)
        if (w.id == c.id) return false;
    for (const kivo::platform::ProcessStart& p : browsers) {
      const bool hasWindow = std::any_of(listed.begin(), listed.end(),
                                         [&](const kivo::ui::DesktopWindow& w) { return w.pid == p.pid; });
      if (!hasWindow && kivo::platform::processStart(p.pid) == p) return false;
    }
    return true;
  });
}
