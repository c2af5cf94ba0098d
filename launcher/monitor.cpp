// The monitor dialogs and the watch thread.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "desktop/dialog.h"
#include "desktop/presenter.h"
#include "launcher/supervisor.h"
#include "platform/process.h"

namespace {

// One row per dialog: dialog is the key TextOf looks up, and server is the index under which
// monitorDialog counts the unattended answers.
struct MonitorText {
  int dialog;
  int server;
  const char* line1;
  const char* line2;
};

const char* const kRestartQuestion = "Do you want to restart it, or exit from KIVO?";

// monitorDialog answers 0, which stands for Exit, for a dialog that has no row here, so a new
// dialog needs one before it can be shown.
const MonitorText kTexts[] = {
    {DLG_VEXA_SCANNING, SRV_KIVOVEXA, "KIVO is still scanning the libraries...",
     "Do you want to continue waiting, or exit?"},
    {DLG_VEXA_PORT, SRV_KIVOVEXA, "The KIVO library scanner cannot use its port.",
     "Another program holds it. Continue, or exit?"},
    {DLG_KIVOWEB_STOPPED, SRV_KIVOWEB, "The KIVO web component has stopped working.", kRestartQuestion},
    {DLG_VEXA_STOPPED, SRV_KIVOVEXA, "The KIVO library scanner has stopped working.", kRestartQuestion},
    {DLG_KIVO_STOPPED, SRV_KIVO, "The kivo component has stopped working.", kRestartQuestion},
    {DLG_KIVOSERV_STOPPED, SRV_KIVOSERV, "The kivoserv component has stopped working.", kRestartQuestion},
    {DLG_KIVOHINT_STOPPED, SRV_KIVOHINT, "The kivohint component has stopped working.", kRestartQuestion},
    {DLG_KIVO_PLAIN, SRV_KIVO, "The kivo component has stopped working.", kRestartQuestion},
    {DLG_KIVOSERV_PLAIN, SRV_KIVOSERV, "The kivoserv component has stopped working.", kRestartQuestion},
    {DLG_KIVOHINT_PLAIN, SRV_KIVOHINT, "The kivohint component has stopped working.", kRestartQuestion},
};

const MonitorText* TextOf(int dialog) {
  for (const MonitorText& t : kTexts)
    if (t.dialog == dialog) return &t;
  return nullptr;
}

// The end of a log, at most this many bytes, for the viewer.
constexpr long kViewedBytes = 16384;

LONG_PTR LogViewDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetDlgItemTextA(hwnd, IDC_LOG_TEXT, reinterpret_cast<const char*>(lParam));
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(hwnd, 0);
    return TRUE;
  }
  return FALSE;
}

// View Log: the log in a read-only viewer of ours, never handed to
// whatever program the desktop would open it with.
void ViewLog(HWND owner, const std::string& path, bool daemon) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    MessageBoxA(owner, daemon ? "LogFile Does Not Exist!" : "LogFile Does Not Exist", "KIVO Error",
                MB_OK | MB_ICONERROR);
    return;
  }
  in.seekg(0, std::ios::end);
  long size = long(in.tellg());
  // Only the tail is read: a log of 20000 bytes is entered at 20000 - 16384 = 3616, a shorter one
  // at 0. Binary mode keeps these positions plain byte offsets.
  in.seekg(size > kViewedBytes ? size - kViewedBytes : 0);
  std::stringstream text;
  text << in.rdbuf();
  std::string shown = text.str();
  DialogBoxParamA(GetModuleHandleA(nullptr), "LOGVIEW", owner, LogViewDlgProc, LPARAM(shown.c_str()));
}

// What the procedures share: the texts, the buttons and the answer.
LONG_PTR MonitorDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool daemonLog) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* supervisor = reinterpret_cast<const ServerSupervisor*>(lParam);
      // WM_COMMAND messages do not carry the supervisor, so it is stored in the window for them.
      SetWindowLongA(hwnd, DWL_USER, LONG_PTR(supervisor));
      // The text goes by shownDialog() and not by the template, since the port question borrows
      // the scanning dialog's template.
      if (const MonitorText* text = supervisor ? TextOf(supervisor->shownDialog()) : nullptr) {
        SetDlgItemTextA(hwnd, IDC_MONITOR_TEXT1, text->line1);
        SetDlgItemTextA(hwnd, IDC_MONITOR_TEXT2, text->line2);
      }
      return TRUE;
    }
    case WM_COMMAND: {
      auto* supervisor = reinterpret_cast<const ServerSupervisor*>(GetWindowLongA(hwnd, DWL_USER));
      switch (LOWORD(wParam)) {
        // Esc and the window manager's close box come as IDCANCEL: a box
        // put away is no order to stop everything, so it restarts (or
        // waits on). Only the Exit button ends the system.
        case IDOK:
        case IDCANCEL:
          EndDialog(hwnd, 1);
          return TRUE;
        case IDC_MONITOR_EXIT:
          EndDialog(hwnd, 0);
          return TRUE;
        case IDC_VIEWLOG:
          if (supervisor) ViewLog(hwnd, supervisor->monitorLog(supervisor->shownDialog()), daemonLog);
          return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

LONG_PTR VexaMonitorDlgProc(HWND h, UINT m, WPARAM w, LPARAM l) { return MonitorDlgProc(h, m, w, l, true); }
LONG_PTR KivowebMonitorDlgProc(HWND h, UINT m, WPARAM w, LPARAM l) { return MonitorDlgProc(h, m, w, l, false); }
LONG_PTR KivoMonitorDlgProc(HWND h, UINT m, WPARAM w, LPARAM l) { return MonitorDlgProc(h, m, w, l, false); }
LONG_PTR KivoservMonitorDlgProc(HWND h, UINT m, WPARAM w, LPARAM l) { return MonitorDlgProc(h, m, w, l, false); }
LONG_PTR KivohintMonitorDlgProc(HWND h, UINT m, WPARAM w, LPARAM l) { return MonitorDlgProc(h, m, w, l, false); }
LONG_PTR PlainMonitorDlgProc(HWND h, UINT m, WPARAM w, LPARAM l) { return MonitorDlgProc(h, m, w, l, false); }

}  // namespace

bool RunsHeadless() { return std::strcmp(kivo::ui::presenter().name(), "headless") == 0; }

std::string ServerSupervisor::monitorLog(int dialog) const {
  switch (dialog) {
    case DLG_VEXA_SCANNING:
    case DLG_VEXA_PORT:
    case DLG_VEXA_STOPPED: return vexaLog_;
    case DLG_KIVOWEB_STOPPED: return kivowebLog_;
    case DLG_KIVO_STOPPED: return kivoLog_;
    case DLG_KIVOSERV_STOPPED: return kivoservLog_;
    case DLG_KIVOHINT_STOPPED: return kivohintLog_;
  }
  return "";
}

// Gives 1 to restart or go on waiting and 0 to exit. An installed monitorAnswer_ comes first, then
// the headless count, then a real dialog. The headless count is kept by server, not by dialog: a
// scanning question and a later stop both raise kivovexa's count, so the first gets 1 and the
// second 0.
int ServerSupervisor::monitorDialog(int dialog) {
  const MonitorText* text = TextOf(dialog);
  if (!text) return 0;
  int answer;
  if (monitorAnswer_) {
    answer = monitorAnswer_(dialog);
  } else if (RunsHeadless()) {
    // Nobody can click: the first stop of a server is restarted, a second
    // one ends the system.
    answer = headlessAnswers_[text->server]++ == 0 ? 1 : 0;
    std::fprintf(stderr, "KIVO Process Monitor: %s %s %s\n", text->line1, text->line2,
                 answer ? (dialog == DLG_VEXA_SCANNING || dialog == DLG_VEXA_PORT ? "Continue." : "Restart.") : "Exit.");
  } else {
    DLGPROC proc = dialog == DLG_VEXA_SCANNING || dialog == DLG_VEXA_PORT || dialog == DLG_VEXA_STOPPED
                       ? VexaMonitorDlgProc
                   : dialog == DLG_KIVOWEB_STOPPED                           ? KivowebMonitorDlgProc
                   : dialog == DLG_KIVO_STOPPED                              ? KivoMonitorDlgProc
                   : dialog == DLG_KIVOSERV_STOPPED                          ? KivoservMonitorDlgProc
                   : dialog == DLG_KIVOHINT_STOPPED                          ? KivohintMonitorDlgProc
                                                                             : PlainMonitorDlgProc;
    // Set before the dialog opens, because WM_INITDIALOG already reads it to find its texts, and
    // View Log reads it later.
    shownDialog_ = dialog;
    answer = int(
        // The port's question is the scanning dialog with its own text.
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(dialog == DLG_VEXA_PORT ? DLG_VEXA_SCANNING : dialog),
                        host_.ownerWindow(), proc, LPARAM(this)));
    // DialogBoxParamA gives -1 when the dialog cannot be created; without this line the return
    // below would turn that into 1, a restart nobody chose.
    if (answer < 0) answer = 0;
  }
  return answer ? 1 : 0;
}

// Checks once a minute whether each server is still there, until monitorStop_ is signalled.
// Nothing is restarted here: findings go to the owner window.
void ServerSupervisor::monitorLoop(HWND owner) {
  kivo::ui::Clock& clock = kivo::ui::currentClock();
  uint64_t due = clock.nowMs() + 60000;
  for (;;) {
    uint64_t now = clock.nowMs();
    if (now < due) {
      // Waiting on the event lets a stop end the thread at once. After a timeout the clock is read
      // again, so a wait that ends early is simply continued.
      if (WaitForSingleObject(monitorStop_, DWORD(due - now)) == WAIT_OBJECT_0) return;
      continue;
    }
    // Counted from now and not from the old due time, so a late round is not followed by a burst
    // of catch-up rounds. It stands before the busy_ test, because a skipped round would otherwise
    // loop without waiting.
    due = now + 60000;
    // applyLibraryPath sets busy_ before it kills and restarts the daemon; a check in that time
    // would report a server that was stopped on purpose.
    if (busy_) continue;
    WPARAM stopped = 0;
    for (int server = 0; server < SRV_COUNT; ++server)
      if (!servers_.named(ServerName(server), installDir_ + ServerName(server))) stopped |= WPARAM(1) << server;
    // One bit per server: servers 0 and 2 missing give 1 | 4 = 5. The message is posted, so this
    // thread does not wait for the window to handle it.
    if (stopped) PostMessageA(owner, WM_MONITOR_FINDING, stopped, 0);
    ++monitorChecks_;
  }
}
