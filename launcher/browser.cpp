// Opening pages in the user's browser.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "launcher/kivowin.h"
#include "platform/process.h"

int GetIEVersion() { return 0; }

// The browser is another program: its windows are not ours to find, close,
// restore or type into, so each of these finds nothing.
BOOL CloseBrowserWinProc(HWND, LPARAM) { return FALSE; }
BOOL CloseOtherBrowserWinProc(HWND, LPARAM) { return FALSE; }
BOOL FindDocBrowserWinProc(HWND, LPARAM) { return FALSE; }
BOOL FindLibBrowserWinProc(HWND, LPARAM) { return FALSE; }
BOOL CollectChildWinProc(HWND, LPARAM) { return FALSE; }
// Nothing to restore: no browser window is ever found.
void RestoreBrowserWin(HWND) {}
// No address field of another program is typed into.
int NavigateBrowserWin(HWND, const char*) { return 0; }
// Nor is Enter pressed in one.
int RefreshBrowserWin(HWND) { return 0; }

// $BROWSER, else xdg-open, with the URL as its one argument. Without a
// display and without $BROWSER no browser could show it: the URL printed
// at the start is all there is.
int TKivoWin::LaunchBrowser(const char* url) {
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
  options.outputFile = sTmpDir + "/browser.console.log";
  pid_t pid = kivo::platform::spawnProgram(program, {url}, options);
  if (pid < 0) return 0;
  auto* child = new TChildProcess(pid, kivo::platform::openProcessDescriptor(pid));
  if (!child->hObject || !TApp::TheApp || !TApp::TheApp->winThread.AddWaitObject(child)) delete child;
  return 1;
}

// No library view window can be found, so the caller opens the URL anew.
int TKivoWin::ShowLibraryView(int) {
  sStartUrl = "http://" + sHost + "/kivo";
  return 0;
}
