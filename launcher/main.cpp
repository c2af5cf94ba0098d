// kivomain: starts the five servers, watches them and opens the start page
// in the browser; Ctrl-C, SIGTERM or an Exit answer stops them all again.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/kivowin.h"
#include "platform/folders.h"
#include "platform/signals.h"

namespace {

std::atomic<HWND> mainWindow{nullptr};
std::atomic<bool> endAsked{false};

void EndOnSignal(int) {
  endAsked = true;
  if (HWND w = mainWindow.load()) PostMessageA(w, WM_ENDSESSION, 1, 0);
}

class TMyApp : public TApp {
 public:
  int argc;
  char** argv;
  TMyApp(int c, char** v) : TApp(GetModuleHandleA(nullptr), TheWndProc), argc(c), argv(v) {}

  int Main() override {
    Init(hInst, nullptr, SW_HIDE);
    auto* win = new TKivoWin;
    for (int i = 1; i < argc; ++i) {
      if (!std::strcmp(argv[i], "-d")) win->bDebug = 1;
      else if (!std::strcmp(argv[i], "-c")) win->bCdMode = win->bCdDaemon = 1;
      else if (argv[i][0] != '-') {
        char full[PATH_MAX];
        win->sLibraryFile = realpath(argv[i], full) ? full : argv[i];
      }
    }
    if (!win->Create()) {
      std::fputs("kivomain: cannot create its window\n", stderr);
      delete win;
      return 1;
    }
    pMainWin = win;
    mainWindow = win->hWnd;
    if (endAsked) PostMessageA(win->hWnd, WM_ENDSESSION, 1, 0);
    // Servers left from an earlier run go first; then the start (512).
    win->CheckServers(0);
    int code = Run(SW_HIDE);
    mainWindow = nullptr;
    delete win;
    return code;
  }
};

}  // namespace

int main(int argc, char** argv) {
  kivo::platform::startSignalThread({SIGTERM, SIGINT, SIGHUP}, EndOnSignal);
  const std::string& tmp = kivo::platform::tempFolder();
  if (!kivo::platform::makeFolders(tmp, 0700)) {
    std::fprintf(stderr, "kivomain: cannot create %s\n", tmp.c_str());
    return 1;
  }
  // One launcher per temp folder: a second one would stop the servers of
  // the first.
  int lock = open((tmp + "/kivomain.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
    std::fprintf(stderr, "KIVO is running already (temp folder %s). Nothing was started.\n", tmp.c_str());
    return 1;
  }
  TSystem system;
  TMyApp app(argc, argv);
  int code = app.Main();
  std::fflush(nullptr);
  return code;
}
