// kivomain: runs once per user. The first start shows its splash, creates
// its main window (a tray icon, or without a tray the window with its
// buttons), starts the five servers, watches them and opens the start page
// in the browser; a second start hands its command line to the first and
// ends. Ctrl-C, SIGTERM, SIGHUP, a lost display or Close stops everything.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/appsetup.h"
#include "launcher/handover.h"
#include "launcher/kivowin.h"
#include "launcher/splash.h"
#include "base/web/pageserver.h"
#include "platform/folders.h"
#include "platform/instance.h"
#include "platform/signals.h"

namespace {

std::atomic<HWND> mainWindow{nullptr};
std::atomic<bool> endAsked{false};

// A signal is the end of the session, as a logout would be.
void EndOnSignal(int) {
  endAsked = true;
  if (HWND w = mainWindow.load()) PostMessageA(w, WM_ENDSESSION, 1, 0);
}

class TMyApp : public TApp {
 public:
  int argc;
  char** argv;
  std::unique_ptr<kivo::platform::InstanceLock> lock;
  TMyApp(int c, char** v, std::unique_ptr<kivo::platform::InstanceLock> l)
      : TApp(GetModuleHandleA(nullptr), TheWndProc), argc(c), argv(v), lock(std::move(l)) {}
  using TApp::Done;
  using TApp::Init;

  int Main() override {
    TAppSetup setup(TAppSetup::kSpinButton | TAppSetup::kHelpFilter);
    ShowSplash();
    auto* win = new TKivoWin;
    win->ParseCmdLine(std::vector<std::string>(argv, argv + argc));
    if (!win->Create()) {
      std::fputs("kivomain: cannot create its window\n", stderr);
      delete win;
      return 1;
    }
    pMainWin = win;
    mainWindow = win->hWnd;
    auto* watch = new THandoverWatch(std::move(lock));
    if (!watch->Start()) std::fputs("kivomain: hand-overs cannot be taken\n", stderr);
    if (endAsked) PostMessageA(win->hWnd, WM_ENDSESSION, 1, 0);
    // Servers left from an earlier run go first; then the start (CM_STARTUP).
    win->BeginStart();
    // The window shows where there is no tray icon to reach it by.
    int code = Run(win->TrayIcon() ? SW_HIDE : SW_SHOWNORMAL);
    mainWindow = nullptr;
    delete watch;
    CloseSplash();
    delete win;
    pMainWin = nullptr;
    return code;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // As the servers do: the version, before any window, lock or hand-over.
  if (argc > 1 && (std::strcmp(argv[1], "-ver") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    std::printf("%s\n", kivo::productVersionLine().c_str());
    return 0;
  }
  kivo::platform::startSignalThread({SIGTERM, SIGINT, SIGHUP}, EndOnSignal);
  const std::string& tmp = kivo::platform::tempFolder();
  if (!kivo::platform::makeFolders(tmp, 0700)) {
    std::fprintf(stderr, "kivomain: cannot create %s\n", tmp.c_str());
    return 1;
  }
  // One launcher per user: a later start hands its command line to the
  // window of class KIVOMAIN of the first and ends.
  std::string why;
  auto lock = kivo::platform::InstanceLock::acquire(tmp, "kivomain", &why);
  if (!lock) {
    if (kivo::platform::sendHandover(tmp, "kivomain", kHandoverTag, HandoverData(argc, argv), 30000)) return 0;
    std::fprintf(stderr, "kivomain: KIVO is running already, but took no command line (%s)\n", why.c_str());
    return 1;
  }
  TSystem system;
  mouseHook = SetWindowsHookExA(WH_MOUSE, MouseHookProc, nullptr, GetCurrentThreadId());
  TMyApp app(argc, argv, std::move(lock));
  app.Init(app.hInst, nullptr, SW_SHOWNORMAL);
  int code = app.Main();
  app.Done();
  UnhookWindowsHookEx(mouseHook);
  std::fflush(nullptr);
  return code;
}
