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
// they are the system's all the same, opened as a tab over the view.
constexpr const char* kHelpTitle = "Kivo Help";
constexpr size_t kViewsKept = 16;
// A browser that ends with an error within this time after its start did
// not show the page.
constexpr uint64_t kStartFailureMs = 15000;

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

// A browser a launcher of this system started: it carries the system's
// temp folder.
bool OfThisSystem(const kivo::ui::DesktopWindow& window) {
  const std::string tmp = WindowEnvironment(window, "KIVO_TMP");
  return !tmp.empty() && SameFolder(tmp, kivo::platform::tempFolder());
}

// A page of the system: its marker, or a help page's own title. Another
// system on the display titles its pages alike: only the view says whose
// it is.
bool SystemPage(const kivo::ui::DesktopWindow& window, bool withHelp) {
  return Holds(window.title, kMarker) || (withHelp && window.title.rfind(kHelpTitle, 0) == 0);
}

bool High(char c) { return static_cast<unsigned char>(c) >= 0x80; }
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The system's library view: the browser shows the page's title first.
bool IsView(const kivo::ui::DesktopWindow& window, const std::string& viewTitle) {
  return !viewTitle.empty() && Holds(viewTitle, kLibraryView) && ShowsPageTitle(window.title, viewTitle);
}

uint64_t NowMs() { return kivo::ui::currentClock().nowMs(); }

}  // namespace

bool ShowsPageTitle(std::string_view windowTitle, std::string_view pageTitle) {
  size_t at = 0;
  for (size_t i = 0; i < pageTitle.size();) {
    bool (*run)(char) = High(pageTitle[i]) ? High : Blank(pageTitle[i]) ? Blank : nullptr;
    if (!run) {
      if (at >= windowTitle.size() || windowTitle[at] != pageTitle[i]) return false;
      ++at, ++i;
      continue;
    }
    while (i < pageTitle.size() && run(pageTitle[i])) ++i;
    if (at >= windowTitle.size() || !run(windowTitle[at])) return false;
    while (at < windowTitle.size() && run(windowTitle[at])) ++at;
  }
  return true;
}

void WalkBrowserWins(BrowserWinProc proc, LPARAM param) {
  // Without a display of its own the launcher leaves any desktop alone.
  if (RunsHeadless()) return;
  for (const kivo::ui::DesktopWindow& w : kivo::ui::desktopWindows())
    if (!proc(w, param)) break;
}

BOOL FindDocBrowserWinProc(const kivo::ui::DesktopWindow& window, LPARAM param) {
  if (SystemPage(window, false) && !Holds(window.title, kLibraryView))
    reinterpret_cast<std::vector<kivo::ui::DesktopWindow>*>(param)->push_back(window);
  return TRUE;
}

BOOL FindLibBrowserWinProc(const kivo::ui::DesktopWindow& window, LPARAM param) {
  auto* search = reinterpret_cast<LibraryViewSearch*>(param);
  if (IsView(window, search->title)) search->found.push_back(window);
  return TRUE;
}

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
  // Its windows say by this which system started it (a browser already
  // running takes the page over instead).
  options.environment = {{"KIVO_TMP", tmpDir_}};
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
    if (!IsView(w, viewTitle_)) continue;
    views_.erase(std::remove(views_.begin(), views_.end(), w.id), views_.end());
    views_.push_back(w.id);
  }
  if (views_.size() > kViewsKept) views_.erase(views_.begin(), views_.end() - kViewsKept);
}

bool BrowserWindows::raiseLibraryView(bool afterChange) const {
  if (RunsHeadless()) return false;
  const std::vector<kivo::ui::DesktopWindow> listed = kivo::ui::desktopWindows();
  noteViews(listed);
  LibraryViewSearch search{viewTitle_, {}};
  WalkBrowserWins(FindLibBrowserWinProc, LPARAM(&search));
  // Two systems on one library folder show views of the same title: the
  // one in a browser started here is this system's, any other may be.
  std::stable_partition(search.found.begin(), search.found.end(), OfThisSystem);
  if (!search.found.empty()) {
    RestoreBrowserWin(search.found.front());
    return true;
  }
  if (afterChange) return false;
  // No title shows the view: a window that showed it and now shows the
  // help or a document holds it in a tab behind. A page of the user's
  // there may mean the view was left, and another view is another
  // system's: a new one opens then.
  for (auto id = views_.rbegin(); id != views_.rend(); ++id)
    for (const kivo::ui::DesktopWindow& w : listed)
      if (w.id == *id && SystemPage(w, true) && !Holds(w.title, kLibraryView)) {
        RestoreBrowserWin(w);
        return true;
      }
  return false;
}
