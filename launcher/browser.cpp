// Opening pages in the user's browser.
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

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

bool Holds(const std::string& title, const char* text) { return title.find(text) != std::string::npos; }

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return a == b;
}

// Another system on the same display titles its pages alike. The browser
// a launcher starts carries its temp folder in KIVO_TMP: a window whose
// process names another temp folder belongs to that system. A browser no
// launcher started (or one that does not say which process it is) is
// shared, and its pages count as this system's, as they always did.
bool OfThisSystem(const kivo::ui::DesktopWindow& window) {
  if (window.pid <= 0) return true;
  std::optional<std::string> tmp;
  if (!kivo::platform::processEnvironmentValue(pid_t(window.pid), "KIVO_TMP", &tmp) || !tmp) return true;
  return SameFolder(*tmp, kivo::platform::tempFolder());
}

// A page of the system: its marker, or a help page's own title.
bool SystemPage(const kivo::ui::DesktopWindow& window, bool withHelp) {
  bool page = Holds(window.title, kMarker) || (withHelp && window.title.rfind(kHelpTitle, 0) == 0);
  return page && OfThisSystem(window);
}

uint64_t NowMs() { return kivo::ui::currentClock().nowMs(); }

}  // namespace

void WalkBrowserWins(BrowserWinProc proc, LPARAM param) {
  // Without a display of its own the launcher leaves any desktop alone.
  if (RunsHeadless()) return;
  for (const kivo::ui::DesktopWindow& w : kivo::ui::desktopWindows())
    if (!proc(w, param)) return;
}

BOOL CloseBrowserWinProc(const kivo::ui::DesktopWindow& window, LPARAM param) {
  if (NowMs() - uint64_t(param) > kCloseBudgetMs) return FALSE;
  if (SystemPage(window, true)) kivo::ui::closeDesktopWindow(window.id);
  return TRUE;
}

BOOL CloseOtherBrowserWinProc(const kivo::ui::DesktopWindow& window, LPARAM) {
  if (SystemPage(window, false) && !Holds(window.title, kLibraryView)) kivo::ui::closeDesktopWindow(window.id);
  return TRUE;
}

BOOL FindDocBrowserWinProc(const kivo::ui::DesktopWindow& window, LPARAM param) {
  if (SystemPage(window, false) && !Holds(window.title, kLibraryView))
    reinterpret_cast<std::vector<kivo::ui::DesktopWindow>*>(param)->push_back(window);
  return TRUE;
}

BOOL FindLibBrowserWinProc(const kivo::ui::DesktopWindow& window, LPARAM param) {
  if (SystemPage(window, false) && Holds(window.title, kLibraryView))
    reinterpret_cast<std::vector<kivo::ui::DesktopWindow>*>(param)->push_back(window);
  return TRUE;
}

void CloseAllBrowserWins() { WalkBrowserWins(CloseBrowserWinProc, LPARAM(NowMs())); }

// The manager restores a minimised window as it brings it forward.
void RestoreBrowserWin(const kivo::ui::DesktopWindow& window) { kivo::ui::activateDesktopWindow(window.id); }

// $BROWSER, else xdg-open, with the URL as its one argument. Without a
// display and without $BROWSER no browser could show it: the URL printed
// at the start is all there is.
int BrowserWindows::launch(const std::string& url) const {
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
  // Its windows say by this which system's they are.
  options.environment = {{"KIVO_TMP", tmpDir_}};
  pid_t pid = kivo::platform::spawnProgram(program, {url}, options);
  if (pid < 0) return 0;
  TChildProcess::Watch(pid, nullptr, -1);
  return 1;
}

bool BrowserWindows::raiseLibraryView() const {
  std::vector<kivo::ui::DesktopWindow> found;
  WalkBrowserWins(FindLibBrowserWinProc, LPARAM(&found));
  if (found.empty()) return false;
  RestoreBrowserWin(found.front());
  return true;
}
