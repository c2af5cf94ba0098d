// The main window: its commands, the start and the exit, its shape along
// a screen edge, the tray icon and its menu, the hand-over from a second
// start, and the pages it opens in the browser.
#include "launcher/kivowin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/util/urltext.h"
#include "desktop/headless.h"
#include "desktop/input.h"
#include "desktop/menu.h"
#include "desktop/kernel/kernel.h"
#include "desktop/shell.h"
#include "launcher/appsetup.h"
#include "launcher/splash.h"
#include "platform/folders.h"
#include "ruvo/dc.h"

namespace {

int ErrorBoxText(HWND owner, const std::string& text, const char* title, UINT type = MB_OK | MB_ICONERROR) {
  return MessageBoxA(owner, text.c_str(), title, type);
}

}  // namespace

// --- TKivoWin ----------------------------------------------------------------

TKivoWin::TKivoWin() : TFileWin("KIVOMAIN", "Kivo") {
  wca.pszTitle = "Kivo";
  wca.dwStyle = WS_POPUP | WS_THICKFRAME;
  wca.x = wca.y = CW_USEDEFAULT;
  wca.cx = ScreenPixels(636);
  wca.cy = BarHeight();
  wca.wc.hIcon = ::LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1));
}

TKivoWin::~TKivoWin() {
  supervisor.stopMonitor();
  if (bTrayIcon) DeleteTrayIcon(kTrayIconId);
  kivo::ui::setWinHelpHandler(nullptr);
  // Being deleted already: the window's end must not delete it again.
  bHeapObject = 0;
  if (IsWindow(hWnd) && GetWin(hWnd) == this) DestroyWindow(hWnd);
}

int TKivoWin::Create() {
  uStartTime = kivo::ui::currentClock().nowMs();
  if (!TFileWin::Create()) return 0;
  browser.notifyEnds(hWnd, WM_BROWSER_ENDED);
  // Help of the library's dialogs and of F1 comes to the help library's pages.
  static char helpLibrary[] = "kivo_help.ahx";
  HelpFile(helpLibrary);
  kivo::ui::setWinHelpHandler([this](HWND, const char*, UINT command, UINT_PTR data) { return ShowHelp(command, data); });
  // The status bar stays hidden; the tool bar's buttons are the window's
  // content.
  pStatus = new TStatusWin(this, nullptr, 20, 0);
  pStatus->Hide();
  pBar = new TBarWin(this, TPoint(25, 22));
  pBar->SetTools(aTools, 4);
  TRect bar;
  pBar->WindowRect(bar);
  iBarHeight = bar.Height();
  TRect frame;
  WindowRect(frame);
  SetSize(frame.Width(), BarHeight());
  TRect client;
  ClientRect(client);
  Sized(client, SIZE_RESTORED);
  // Without a tray the window itself is the user's handle.
  // Icon 1 again: the creation arguments are shared by every window, and
  // the bars made above have reset them.
  HICON icon = ::LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1));
  bTrayIcon = AddTrayIcon(kTrayIconId, WM_TRAYNOTIFY, icon, "Kivo");
  if (!bTrayIcon) ShowBar(true);
  return 1;
}

// Without a tray the window shows: at its default place along the bottom
// of the work area, where the browser opened later leaves it uncovered.
void TKivoWin::ShowBar(bool activate) {
  if (preferences.settings().x == CW_USEDEFAULT || preferences.settings().y == CW_USEDEFAULT) {
    // On the primary monitor, never across the seam of two.
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoA(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &monitor)) work = monitor.rcWork;
    TRect now;
    WindowRect(now);
    MoveWin(work.left + std::max(0, int(work.right - work.left - now.Width()) / 2), work.bottom - now.Height(),
            now.Width(), now.Height(), 0);
  }
  Show(activate ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
  ClaimEdge();
}

int TKivoWin::Command(int id, UINT code) {
  switch (id) {
    case CM_STARTUP:
      EnterWork();
      StartStartup();
      LeaveWork();
      if (bExitPending) Exit();
      return 1;
    case CM_PREFERENCES:
    case CM_PREFERENCES_LIBRARY:
    case CM_ABOUT:
      // The sheet is open already (the tray's double click, its menu, a
      // button of the window): it comes forward instead of waiting for
      // its own end to open again.
      if (preferences.raise()) return 1;
      if (Defer(id)) return 1;
      Preferences(id == CM_ABOUT ? 1 : 0);
      if (bExitPending) Exit();
      return 1;
    case CM_EXIT:
      Exit();
      return 1;
    case CM_LIBRARYFILE:
      if (Defer(id)) return 1;
      EnterWork();
      OpenHandedOver();
      LeaveWork();
      if (bExitPending) Exit();
      return 1;
    case CM_TRAYMENU:
      TrayMenu();
      return 1;
    case CM_HELP:
      // The help key: the topic of the dialog that runs, else the window's own.
      Help(HelpID() ? 0 : HELP_KIVO_WINDOW, HELP_CONTEXT, nullptr);
      return 1;
    case TOOL_LIBRARYVIEW: return Command(CM_LIBRARYVIEW, 0);
    case TOOL_PREFERENCES: return Command(CM_PREFERENCES, 0);
    case TOOL_ABOUT: return Command(CM_ABOUT, 0);
    case TOOL_CLOSE: return Command(CM_EXIT, 0);
    case CM_LIBRARYVIEW:
      if (Defer(id)) return 1;
      if (CheckServers() != 0) {
        PostCmd(CM_EXIT, 0);
        return 1;
      }
      if (!ShowLibraryView(0) && !LaunchBrowser(("http://" + sHost + "/kivo").c_str()))
        ErrorBoxText(hWnd, "Launching URL not successful", "KIVO Error");
      return 1;
  }
  return TFileWin::Command(id, code);
}

int TKivoWin::Other(TMsg& msg) {
  static const UINT taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
  static const UINT trayGone = RegisterWindowMessageA(kTrayGoneMessage);
  if (msg.message == taskbarCreated && taskbarCreated) {
    TrayCame();
    return 1;
  }
  if (msg.message == trayGone && trayGone && msg.wParam == kTrayIconId) {
    TrayGone();
    return 1;
  }
  if (msg.message == WM_SETTINGCHANGE && msg.wParam == SPI_SETWORKAREA) {
    // The work area others leave changed (a panel came or went, another
    // bar closed): the bar docks again along its edge.
    SnapToEdge();
    ClaimEdge();
    return 1;
  }
  if (msg.message == WM_MONITOR_FINDING) {
    if (bExiting || bExitPending) return 1;
    // A start or check that runs already deals with the servers itself;
    // one that stopped meanwhile is looked at again once it is over.
    if (supervisor.busy() || iDepth > 0) {
      uStopsPending |= msg.wParam;
      SetTimer(kRecheckTimer, 250, nullptr);
      return 1;
    }
    EnterWork();
    if (CheckServers() != 0) Fail();
    LeaveWork();
    if (bExitPending) Exit();
    return 1;
  }
  if (msg.message == WM_BROWSER_ENDED) {
    // The page never came: said as a browser that could not be started is.
    if (browser.startFailed(pid_t(msg.lParam), int(msg.wParam)) && !bExiting && !bExitPending)
      ErrorBoxText(hWnd, "Launching URL not successful", "KIVO Error");
    return 1;
  }
  switch (msg.message) {
    case WM_ENDSESSION:
      PostCmd(CM_EXIT, 0);
      // The session ends from any loop: modal ones that are open (a folder
      // picker inside the preferences, a message box during the start) end
      // with the quit message, and the exit follows as they unwind.
      if (iDepth > 0) {
        bExitPending = 1;
        PostQuitMessage(iExitCode);
      }
      return 1;
    case WM_GETMINMAXINFO: {
      auto* mmi = reinterpret_cast<MINMAXINFO*>(msg.lParam);
      mmi->ptMinTrackSize.x = ScreenPixels(350);
      mmi->ptMinTrackSize.y = mmi->ptMaxTrackSize.y = BarHeight();
      return 1;
    }
    case WM_COPYDATA: {
      auto* data = reinterpret_cast<const COPYDATASTRUCT*>(msg.lParam);
      if (!data || data->dwData != kHandoverTag || !data->lpData || !data->cbData) return 0;
      // The words of the command line, each ending in a NUL.
      const char* p = static_cast<const char*>(data->lpData);
      asCopyData.clear();
      for (const char* end = p + data->cbData; p < end; p += std::strlen(p) + 1) asCopyData.emplace_back(p);
      PostCmd(CM_LIBRARYFILE, 0);
      msg.result = 1;
      return 1;
    }
    case WM_NCHITTEST: {
      LRESULT hit = DefWindowProcA(hWnd, msg.message, msg.wParam, msg.lParam);
      // The top and bottom borders move the window: its height is fixed.
      if (hit == HTTOP || hit == HTBOTTOM) hit = HTCAPTION;
      msg.result = hit;
      return 1;
    }
    case WM_TRAYNOTIFY:
      if (msg.wParam != kTrayIconId) return 0;
      TrayNotify(UINT(msg.lParam));
      return 1;
  }
  return 0;
}

int TKivoWin::RecheckTimer() {
  if (!bExiting && !bExitPending && (supervisor.busy() || iDepth > 0)) return 1;  // the timer comes again
  KillTimer(kRecheckTimer);
  WPARAM stops = uStopsPending;
  uStopsPending = 0;
  if (!bExiting && !bExitPending) PostMessageA(hWnd, WM_MONITOR_FINDING, stops, 0);
  return 1;
}

// Ends the program after a failure; an exit asked for already (SIGTERM
// during a start) keeps its code.
void TKivoWin::Fail() {
  if (bExitPending || bExiting) return;
  iExitCode = 1;
  bExitPending = 1;
  PostCmd(CM_EXIT, 0);
}

// --- Start-up ------------------------------------------------------------------

void TKivoWin::BeginStart() {
  supervisor.stopLeftovers();
  PostCmd(CM_STARTUP, 0);
}

void TKivoWin::addressKnown(const std::string& address) {
  sHost = address;
  NameSystem();
  const std::string& libraryFile = commandLine.libraryFile();
  if (!libraryFile.empty()) {
    std::string name = libraryFile.substr(libraryFile.rfind('/') + 1);
    sStartUrl = "http://" + sHost + "/kivoserv?db=" + kivo::encodeUrlComponent(name);
  } else {
    sStartUrl = "http://" + sHost + "/kivo";
  }
}

int TKivoWin::StartStartup() {
  // The servers, each once the one before is ready.
  supervisor.setModes(commandLine.cdMode(), commandLine.debug());
  int started = supervisor.startServers(commandLine.libraryFile(), commandLine.libraryFolder());
  // A server of another release is only warned about: it may still work.
  // The check comes once the servers are up (or before the dialog of one
  // that is not), so that the first page need not wait for it.
  supervisor.checkVersions();
  if (!started || bExitPending) {
    Fail();
    return 0;
  }
  // The watch, so that a server that stops later is offered a restart.
  supervisor.startMonitor();
  // An unusable library path waits for the preferences.
  if (!supervisor.libraryPathUsable()) return 1;
  // The start page only once all five answer.
  if (CheckServers() != 0 || bExitPending) {
    Fail();
    return 0;
  }
  uint64_t since = kivo::ui::currentClock().nowMs() - uStartTime;
  if (since < 5000) supervisor.pause(DWORD(5000 - since));
  if (bExitPending || bExiting) return 0;
  AnnounceRunning(sStartUrl);
  // An open view of the system comes forward, as Show Library View brings
  // it, rather than one more tab each start.
  const bool viewOpen = commandLine.libraryFile().empty() && ShowLibraryView(0);
  if (!viewOpen && !LaunchBrowser(sStartUrl.c_str())) {
    ErrorBoxText(hWnd, "Launching URL not successful", "KIVO Error");
    Fail();
    return 0;
  }
  return 1;
}

// --- Exit ------------------------------------------------------------------------

void TKivoWin::Exit() {
  if (bExiting) return;
  // Inside a start or check (a pause serves messages) the exit waits until
  // that has unwound.
  if (iDepth > 0) {
    bExitPending = 1;
    // An open preferences sheet is closed; its run then ends the exit.
    preferences.close();
    return;
  }
  bExiting = 1;
  supervisor.stopMonitor();
  supervisor.stopAll();
  PostQuitMessage(iExitCode);
}

void TKivoWin::AnnounceRunning(const std::string& url) {
  CloseSplash();
  if (bAnnounced) return;
  bAnnounced = 1;
  std::printf("Kivo is running. Open %s in a browser. Ctrl-C stops it.\n", url.c_str());
  std::fflush(stdout);
}

// --- Pages in the browser --------------------------------------------------------

int TKivoWin::LaunchBrowser(const char* url) {
  browser.setViewTitle(supervisor.libraryViewTitle());
  return browser.launch(url);
}

void TKivoWin::showLibrary(bool afterChange) {
  if (!ShowLibraryView(afterChange ? 1 : 0)) LaunchBrowser(("http://" + sHost + "/kivo").c_str());
}

// Brings an open library view forward. Today's browsers take no typing
// into their address field from another program, so after a library
// change the user is asked to reload the page (as with any default
// browser) rather than the page being reloaded for them.
int TKivoWin::ShowLibraryView(int afterChange) {
  sStartUrl = "http://" + sHost + "/kivo";
  browser.setViewTitle(supervisor.libraryViewTitle());
  if (!browser.raiseLibraryView(afterChange != 0)) return 0;
  if (!afterChange) return 1;
  char text[512];
  std::snprintf(text, sizeof text,
                "The library directory selection is saved. Please refresh the Library\nView page ( \"http://%s/kivo\" ) "
                "to see the change.",
                sHost.c_str());
  return MessageBoxA(hWnd, text, "KIVO Message", MB_OK);
}

BOOL TKivoWin::ShowHelp(UINT command, UINT_PTR context) {
  // The page stays in the browser: there is no help window to close.
  if (command == HELP_QUIT) return TRUE;
  // The page server finds the installed help library itself.
  std::string url = "http://" + sHost + "/kivoserv?AC=HELP";
  if ((command == HELP_CONTEXT || command == HELP_CONTEXTPOPUP) && context)
    url += "&CH=" + std::to_string(context);
  return LaunchBrowser(url.c_str()) ? TRUE : FALSE;
}

// --- Command line, shape, tray and hand-over -------------------------------------

int TKivoWin::ParseCmdLine(const std::vector<std::string>& words) {
  int changed = commandLine.parse(words);
  if (commandLine.cdMode()) {
    supervisor.setCdDaemon(true);
    supervisor.setInstallDir(kivo::platform::executableFolder());
  }
  return changed;
}

// The frame around the tool bar, in pixels of a 96-dpi screen.
int TKivoWin::BarHeight() const { return pBar ? iBarHeight + ScreenPixels(13) : ScreenPixels(35); }

// The frame first; then the hidden status bar along the bottom and the tool
// bar along the top, 3 pixels up.
int TKivoWin::Sized(TRect& r, UINT how) {
  TFileWin::Sized(r, how);
  TRect client;
  ClientRect(client);
  if (pStatus && pStatus->hWnd) {
    TRect s;
    pStatus->WindowRect(s);
    pStatus->MoveWin(0, client.bottom - s.Height(), client.Width(), s.Height(), 0);
    pStatus->Hide();
  }
  if (pBar && pBar->hWnd) pBar->MoveWin(0, -ScreenPixels(3), client.Width(), iBarHeight + ScreenPixels(9), 1);
  return 0;
}

namespace {
constexpr int kDeferTimer = 1;
// A moved window docks once it has rested this long: the drop of a drag.
constexpr int kSnapTimer = 2;
constexpr UINT kSnapDelayMs = 300;
}

int TKivoWin::Defer(int command) {
  if (iDepth == 0 || bExiting) return 0;
  if (std::find(aDeferred.begin(), aDeferred.end(), command) == aDeferred.end()) aDeferred.push_back(command);
  SetTimer(kDeferTimer, 500, nullptr);
  return 1;
}

int TKivoWin::Timer(int id) {
  if (id == kSnapTimer) {
    // The button still held: the drag only paused.
    if (GetAsyncKeyState(VK_LBUTTON) < 0) return 1;
    KillTimer(kSnapTimer);
    SnapToEdge();
    return 1;
  }
  if (id == kRecheckTimer) return RecheckTimer();
  if (id != kDeferTimer) return 0;
  if (iDepth > 0) return 1;  // the timer comes again
  KillTimer(kDeferTimer);
  for (int command : aDeferred) PostCmd(command, 0);
  aDeferred.clear();
  return 1;
}

int TKivoWin::Closed() {
  PostCmd(CM_EXIT, 0);
  return 1;
}

int TKivoWin::AddTrayIcon(UINT id, UINT message, HICON icon, const char* tip) {
  NOTIFYICONDATAA data{};
  data.cbSize = sizeof data;
  data.hWnd = hWnd;
  data.uID = id;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = message;
  data.hIcon = icon;
  std::snprintf(data.szTip, sizeof data.szTip, "%s", tip);
  return Shell_NotifyIconA(NIM_ADD, &data) ? 1 : 0;
}

void TKivoWin::NameSystem() {
  const std::string name = "Kivo - " + sHost;
  SetWindowTextA(hWnd, name.c_str());
  if (pBar) pBar->SetNameTip(name.c_str());
  if (!bTrayIcon) return;
  NOTIFYICONDATAA data{};
  data.cbSize = sizeof data;
  data.hWnd = hWnd;
  data.uID = kTrayIconId;
  data.uFlags = NIF_TIP;
  std::snprintf(data.szTip, sizeof data.szTip, "%s", name.c_str());
  Shell_NotifyIconA(NIM_MODIFY, &data);
}

// A tray started after the launcher (a panel late at login) is used as one
// there at the start: the icon docks in it and the window goes, with its
// strip of the screen. A tray that came back takes the icon again.
void TKivoWin::TrayCame() {
  HICON icon = ::LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1));
  if (bTrayIcon) {
    DeleteTrayIcon(kTrayIconId);
    bTrayIcon = AddTrayIcon(kTrayIconId, WM_TRAYNOTIFY, icon, "Kivo");
  } else if (AddTrayIcon(kTrayIconId, WM_TRAYNOTIFY, icon, "Kivo")) {
    KillTimer(kSnapTimer);
    Show(SW_HIDE);
    ClaimEdge();  // hidden: the strip goes
    bTrayIcon = 1;
  }
  if (bTrayIcon && !sHost.empty()) NameSystem();
}

// The tray ended with the icon: the window shows again, as without a tray
// at the start, until a tray comes back.
void TKivoWin::TrayGone() {
  if (!bTrayIcon || bExiting) return;
  bTrayIcon = 0;
  ShowBar(false);
}

int TKivoWin::DeleteTrayIcon(UINT id) {
  NOTIFYICONDATAA data{};
  data.cbSize = sizeof data;
  data.hWnd = hWnd;
  data.uID = id;
  return Shell_NotifyIconA(NIM_DELETE, &data) ? 1 : 0;
}

int TKivoWin::ApplyLibraryPath(const std::string& path) {
  return supervisor.applyLibraryPath(path.empty() ? commandLine.libraryFolder() : path);
}

int TKivoWin::Moved(int x, int y) {
  TFileWin::Moved(x, y);
  ClaimEdge();
  // Each move of a drag comes here: the snap waits for the drop.
  if (!bTrayIcon && hWnd && IsWindowVisible(hWnd)) SetTimer(kSnapTimer, kSnapDelayMs, nullptr);
  return 0;
}

RECT TKivoWin::MonitorWorkArea() const {
  RECT work;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (hWnd && GetMonitorInfoA(MonitorFromWindow(hWnd, MONITOR_DEFAULTTONEAREST), &monitor)) work = monitor.rcWork;
  return work;
}

void TKivoWin::SnapToEdge() {
  if (bTrayIcon || !hWnd || !IsWindowVisible(hWnd) || ::IsIconic(hWnd)) return;
  RECT work = MonitorWorkArea(), r;
  GetWindowRect(hWnd, &r);
  const int w = r.right - r.left, h = r.bottom - r.top, near = h;
  int x = r.left, y = r.top;
  if (r.bottom >= work.bottom - near) y = work.bottom - h;
  else if (r.top <= work.top + near) y = work.top;
  if (w <= work.right - work.left) x = std::clamp(x, int(work.left), int(work.right - w));
  // Moved, it comes above what covers its new place (a panel or another
  // bar there before it), and leaves the keyboard where it is.
  if (x != r.left || y != r.top) SetWindowPos(hWnd, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

int TKivoWin::Key(TMsg& msg) {
  if (msg.message != WM_KEYDOWN || !pBar || GetKeyState(VK_MENU) < 0 || GetKeyState(VK_CONTROL) < 0) return 0;
  return pBar->KeyDown(UINT(msg.wParam), GetKeyState(VK_SHIFT) < 0);
}

int TKivoWin::IntoFocus(TWin* from) {
  TFileWin::IntoFocus(from);
  if (pBar) pBar->ShowFocus(1);
  return 0;
}

int TKivoWin::Enabled(int enable) {
  if (pBar)
    for (const TToolMap& tool : aTools) pBar->Enable(tool.id, enable);
  return 0;
}

int TKivoWin::OutofFocus(TWin* to) {
  TFileWin::OutofFocus(to);
  if (pBar) pBar->ShowFocus(0);
  return 0;
}

void TKivoWin::ClaimEdge() {
  if (bTrayIcon || !hWnd) return;
  UINT edge = ~0u;
  if (IsWindowVisible(hWnd)) {
    RECT work = MonitorWorkArea(), r;
    GetWindowRect(hWnd, &r);
    if (r.bottom == work.bottom) edge = ABE_BOTTOM;
    else if (r.top == work.top) edge = ABE_TOP;
  }
  if (edge == uEdge) return;
  APPBARDATA bar{};
  bar.cbSize = sizeof bar;
  bar.hWnd = hWnd;
  bar.uEdge = edge;
  GetWindowRect(hWnd, &bar.rc);
  if (uEdge == ~0u) SHAppBarMessage(ABM_NEW, &bar);
  SHAppBarMessage(edge == ~0u ? ABM_REMOVE : ABM_SETPOS, &bar);
  uEdge = edge;
}

void TKivoWin::TrayNotify(UINT mouseMessage) {
  switch (mouseMessage) {
    case WM_LBUTTONDOWN:
      // The preferences sheet, when open, comes to the front.
      preferences.raise();
      break;
    case WM_LBUTTONDBLCLK: PostCmd(CM_PREFERENCES, 0); break;
    case WM_RBUTTONDOWN: PostCmd(CM_TRAYMENU, 0); break;
  }
}

void TKivoWin::TrayMenu() {
  HINSTANCE module = TApp::TheApp ? TApp::TheApp->hInst : nullptr;
  HMENU menu = CreatePopupMenu();
  for (int id : {int(CM_PREFERENCES), int(CM_LIBRARYVIEW), int(CM_ABOUT), 0, int(CM_EXIT)}) {
    if (!id) {
      AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    char text[64] = "";
    LoadStringA(module, UINT(id), text, sizeof text);
    AppendMenuA(menu, MF_STRING, UINT_PTR(id), text);
  }
  SetMenuDefaultItem(menu, CM_PREFERENCES, FALSE);
  SetForegroundWindow(hWnd);
  POINT at{};
  GetCursorPos(&at);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, hWnd, nullptr);
  DestroyMenu(menu);
  PostMsg(WM_TRAYMENUDONE, 0, 0);
}

// CM_LIBRARYFILE: a second start's command line.
void TKivoWin::OpenHandedOver() {
  std::string file;
  for (size_t i = 1; i < asCopyData.size() && file.empty(); ++i)
    if (asCopyData[i].empty() || asCopyData[i][0] != '-')
      if (LibraryExtensionEnd(asCopyData[i]) != std::string::npos) file = asCopyData[i];
  if (file.empty()) {
    if (asCopyData.size() <= 1) {
      // A plain second start: the library view comes forward.
      PostCmd(CM_LIBRARYVIEW, 0);
      return;
    }
    LaunchBrowser(("http://" + sHost + "/kivo").c_str());
    return;
  }
  commandLine.takeFile(asCopyData.empty() ? "kivomain" : asCopyData[0], file);
  const std::string& libraryFile = commandLine.libraryFile();
  if (libraryFile.empty()) {
    LaunchBrowser(("http://" + sHost + "/kivo").c_str());
    return;
  }
  std::string name = libraryFile.substr(libraryFile.rfind('/') + 1);
  std::string url = "http://" + sHost + "/kivoserv?db=" + kivo::encodeUrlComponent(name);
  supervisor.readVexaConf();
  bool otherFolder = supervisor.libraryPath() != commandLine.libraryFolder();
  if (otherFolder) {
    // Another library folder: the daemon moves there first.
    if (ApplyLibraryPath() != 0) return;
    supervisor.setBusy(false);
  } else if (CheckServers() != 0) {
    PostCmd(CM_EXIT, 0);
    return;
  }
  // An open document page is not reused: the browser opens the URL itself.
  if (!LaunchBrowser(url.c_str())) MessageBoxA(hWnd, "Launching URL not successful", "KIVO Error", MB_OK | MB_ICONERROR);
  if (otherFolder) ShowLibraryView(0);
}
