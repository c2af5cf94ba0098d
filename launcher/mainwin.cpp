// The main window's own part: its command line, the install folder, its
// shape, the tray icon and its menu, and the hand-over from a second start.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/util/ascii.h"
#include "base/util/urltext.h"
#include "desktop/input.h"
#include "desktop/menu.h"
#include "desktop/shell.h"
#include "launcher/confwriter.h"
#include "launcher/kivowin.h"
#include "launcher/prefs.h"
#include "launcher/splash.h"
#include "ruvo/dc.h"
#include "platform/folders.h"

namespace {

// Matched without regard to case, and only as a whole extension: the short "z" does not match in
// "a.zip", since the "i" after it is a letter. The order of the list therefore does not matter.
const char* const kLibraryExtensions[] = {"kvo", "zip", "zdf", "zsw", "zgp", "z"};

// The end of the last library extension in a name ("a.kvo.lnk" ends after
// ".kvo"); npos when it has none.
size_t LibraryExtensionEnd(const std::string& name) {
  // Dots are tried from the right. In "a.kvo.lnk" the dot at 5 gives "lnk", which is not listed;
  // the dot at 1 gives "kvo", ending at 5 before another dot, so 5 is returned.
  for (size_t dot = name.rfind('.'); dot != std::string::npos; dot = dot ? name.rfind('.', dot - 1) : std::string::npos) {
    for (const char* ext : kLibraryExtensions) {
      size_t n = std::strlen(ext), end = dot + 1 + n;
      if (end <= name.size() && strncasecmp(name.c_str() + dot + 1, ext, n) == 0 &&
          (end == name.size() || !kivo::isAsciiAlnum(name[end])))
        return end;
    }
    if (dot == 0) break;
  }
  return std::string::npos;
}

// Falls back to the root when the current folder cannot be read, so callers get an absolute path
// in either case.
std::string CurrentFolder() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? buf : "/";
}

// The mount point that holds a folder: what a drive was.
std::string MountOf(std::string folder) {
  // Climbs while the parent lies on the same device and stops below the first one that does not.
  // With a disc mounted at /mnt/cd, the folder /mnt/cd/a/b gives /mnt/cd. A folder that cannot be
  // read gives "/".
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return "/";
  while (folder.size() > 1) {
    std::string parent = folder.substr(0, folder.rfind('/'));
    if (parent.empty()) parent = "/";
    struct stat up;
    if (stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
    folder = parent;
  }
  return folder;
}

}  // namespace

// Options are read first, because they decide whether a file word counts at all: -c takes the
// folder from the current mount, -d leaves folder and file alone, and only without both is a file
// looked for. OpenHandedOver calls this again for a second start's file.
int TKivoWin::ParseCmdLine(const std::vector<std::string>& words) {
  const std::string before = sLibraryFolder;
  const int givenBefore = bLibFileGiven;
  for (size_t i = 1; i < words.size(); ++i) {
    // Only the letter after the dash is looked at, so any word beginning with "-c" or "-d" sets
    // the mode. A lone "-" is skipped.
    if (words[i].size() < 2 || words[i][0] != '-') continue;
    if (words[i][1] == 'c') {
      bCdMode = 1;
      supervisor.setCdDaemon(true);
    }
    else if (words[i][1] == 'd') bDebug = 1;
  }
  // This mode wins over -d and over a file word, which is then not read.
  if (bCdMode) {
    supervisor.setInstallDir(kivo::platform::executableFolder());
    sLibraryFolder = MountOf(CurrentFolder());
    return sLibraryFolder != before ? 1 : 0;
  }
  if (bDebug) return 0;
  // The first word that is not an option counts; later ones are ignored.
  std::string text;
  for (size_t i = 1; i < words.size() && text.empty(); ++i)
    if (!words[i].empty() && words[i][0] != '-') text = words[i];
  if (text.empty()) return 0;
  bLibFileGiven = 1;
  char full[PATH_MAX];
  // realpath follows links and makes the path absolute, but fails for a file that does not exist.
  // The text then stays as typed, which is why a relative folder still has to be completed below.
  std::string path = realpath(text.c_str(), full) ? std::string(full) : text;
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  // Whatever follows the library extension is cut off: "a.kvo.lnk" becomes "a.kvo". A name without
  // such an extension stays whole.
  if (size_t end = LibraryExtensionEnd(name); end != std::string::npos) name.resize(end);
  if (folder.empty()) folder = CurrentFolder();
  else if (folder[0] != '/') folder = CurrentFolder() + "/" + folder;
  folder = kivo::launcher::WithoutTrailingSlashes(folder);
  sLibraryFolder = folder;
  // kivosyst.kvo leaves the file empty while its folder still counts; OpenHandedOver then opens
  // the general page instead of a document. For the root folder the prefix is dropped, giving
  // "/a.kvo" and not "//a.kvo".
  sLibraryFile = strcasecmp(name.c_str(), "kivosyst.kvo") == 0 ? "" : (folder == "/" ? "" : folder) + "/" + name;
  return sLibraryFolder != before || bLibFileGiven != givenBefore ? 1 : 0;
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
  // The bar is 9 pixels taller than iBarHeight and starts 3 above the client area, so on a 96-dpi
  // screen it ends at iBarHeight + 6.
  if (pBar && pBar->hWnd) pBar->MoveWin(0, -ScreenPixels(3), client.Width(), iBarHeight + ScreenPixels(9), 1);
  return 0;
}

namespace {
// These numbers share one range with kRecheckTimer (3); Timer tells them apart by value, so each
// must stay distinct.
constexpr int kDeferTimer = 1;
// A moved window docks once it has rested this long: the drop of a drag.
constexpr int kSnapTimer = 2;
constexpr UINT kSnapDelayMs = 300;
}

int TKivoWin::Defer(int command) {
  // Once the program is exiting nothing is put off.
  if (iDepth == 0 || bExiting) return 0;
  // A command asked for several times during one piece of work is kept once.
  if (std::find(aDeferred.begin(), aDeferred.end(), command) == aDeferred.end()) aDeferred.push_back(command);
  SetTimer(kDeferTimer, 500, nullptr);
  return 1;
}

int TKivoWin::Timer(int id) {
  if (id == kSnapTimer) {
    // The button still held: the drag only paused.
    if (GetAsyncKeyState(VK_LBUTTON) < 0) return 1;
    // Stopped before the snap, because the snap itself moves the window and Moved may then set
    // this timer anew.
    KillTimer(kSnapTimer);
    SnapToEdge();
    return 1;
  }
  if (id == kRecheckTimer) return RecheckTimer();
  if (id != kDeferTimer) return 0;
  if (iDepth > 0) return 1;  // the timer comes again
  KillTimer(kDeferTimer);
  // Posted in the order they came, and only after iDepth has fallen to 0.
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
  // Without an icon the title alone carries the name.
  if (!bTrayIcon) return;
  NOTIFYICONDATAA data{};
  data.cbSize = sizeof data;
  data.hWnd = hWnd;
  data.uID = kTrayIconId;
  // Only the tip is flagged as valid, so the icon and its callback message stay as AddTrayIcon set
  // them.
  data.uFlags = NIF_TIP;
  std::snprintf(data.szTip, sizeof data.szTip, "%s", name.c_str());
  Shell_NotifyIconA(NIM_MODIFY, &data);
}

// The shell finds the icon by window and id together, so the id must be the one given to
// AddTrayIcon.
int TKivoWin::DeleteTrayIcon(UINT id) {
  NOTIFYICONDATAA data{};
  data.cbSize = sizeof data;
  data.hWnd = hWnd;
  data.uID = id;
  return Shell_NotifyIconA(NIM_DELETE, &data) ? 1 : 0;
}

int TKivoWin::ApplyLibraryPath() {
  std::string path = sNewLibraryPath.empty() ? sLibraryFolder : sNewLibraryPath;
  // The new path serves one call only; the next one falls back to sLibraryFolder.
  sNewLibraryPath.clear();
  return supervisor.applyLibraryPath(path);
}

// Returns 1 while the preferences are open, even if their window does not exist yet.
int TKivoWin::RaisePreferences() {
  if (!bInPreferences) return 0;
  if (pPrefDlg && pPrefDlg->hWnd) SetForegroundWindow(pPrefDlg->hWnd);
  return 1;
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
  // The primary monitor's area is the fallback for when there is no window yet or its monitor
  // cannot be queried.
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
  // The reach of an edge is the window's own height. With a work area from 0 to 1040 and a height
  // of 48, a bottom at 992 or lower moves the top to 992; otherwise a top at 48 or higher moves it
  // to 0.
  const int w = r.right - r.left, h = r.bottom - r.top, near = h;
  int x = r.left, y = r.top;
  if (r.bottom >= work.bottom - near) y = work.bottom - h;
  else if (r.top <= work.top + near) y = work.top;
  // std::clamp needs its lower bound not above the upper one, so a window wider than the work area
  // keeps its x.
  if (w <= work.right - work.left) x = std::clamp(x, int(work.left), int(work.right - w));
  if (x != r.left || y != r.top) SetWindowPos(hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int TKivoWin::Key(TMsg& msg) {
  // Keys pressed with Alt or Ctrl are not the bar's; a negative GetKeyState means the key is held.
  if (msg.message != WM_KEYDOWN || !pBar || GetKeyState(VK_MENU) < 0 || GetKeyState(VK_CONTROL) < 0) return 0;
  return pBar->KeyDown(UINT(msg.wParam), GetKeyState(VK_SHIFT) < 0);
}

int TKivoWin::IntoFocus(TWin* from) {
  TFileWin::IntoFocus(from);
  if (pBar) pBar->ShowFocus(1);
  return 0;
}

int TKivoWin::OutofFocus(TWin* to) {
  TFileWin::OutofFocus(to);
  if (pBar) pBar->ShowFocus(0);
  return 0;
}

void TKivoWin::ClaimEdge() {
  if (bTrayIcon || !hWnd) return;
  // The value ~0u stands for no edge. A hidden window keeps it and so gives up its strip.
  UINT edge = ~0u;
  if (IsWindowVisible(hWnd)) {
    RECT work = MonitorWorkArea(), r;
    GetWindowRect(hWnd, &r);
    if (r.bottom == work.bottom) edge = ABE_BOTTOM;
    else if (r.top == work.top) edge = ABE_TOP;
  }
  // Moved calls this for each step of a drag; the shell hears of it only when the edge changes.
  if (edge == uEdge) return;
  APPBARDATA bar{};
  bar.cbSize = sizeof bar;
  bar.hWnd = hWnd;
  bar.uEdge = edge;
  GetWindowRect(hWnd, &bar.rc);
  // The window must be registered before it can set a position. A change from top to bottom finds
  // it registered already and only sets the new place.
  if (uEdge == ~0u) SHAppBarMessage(ABM_NEW, &bar);
  SHAppBarMessage(edge == ~0u ? ABM_REMOVE : ABM_SETPOS, &bar);
  uEdge = edge;
}

void TKivoWin::TrayNotify(UINT mouseMessage) {
  switch (mouseMessage) {
    case WM_LBUTTONDOWN:
      // The preferences sheet, when open, comes to the front.
      RaisePreferences();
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
    // Each command's number is also the id of its menu text among the string resources.
    LoadStringA(module, UINT(id), text, sizeof text);
    AppendMenuA(menu, MF_STRING, UINT_PTR(id), text);
  }
  SetMenuDefaultItem(menu, CM_PREFERENCES, FALSE);
  // Without the foreground, the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(hWnd);
  POINT at{};
  GetCursorPos(&at);
  // Returns when the menu has closed; the choice arrives at this window as an ordinary command.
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
    // Words were given but none names a library file, such as options alone.
    LaunchBrowser(("http://" + sHost + "/kivo").c_str());
    return;
  }
  std::string program = asCopyData.empty() ? "kivomain" : asCopyData[0];
  int wasDebug = bDebug, wasCd = bCdMode;
  // With either mode set, ParseCmdLine would return before it reads the file.
  bDebug = bCdMode = 0;  // the options of the first start stay; the file is read as a plain tail
  ParseCmdLine({program, file});
  bDebug = wasDebug;
  bCdMode = wasCd;
  if (sLibraryFile.empty()) {
    LaunchBrowser(("http://" + sHost + "/kivo").c_str());
    return;
  }
  std::string name = sLibraryFile.substr(sLibraryFile.rfind('/') + 1);
  std::string url = "http://" + sHost + "/kivoserv?db=" + kivo::encodeUrlComponent(name);
  // Read afresh, so that the comparison uses the folder now configured.
  supervisor.readVexaConf();
  bool otherFolder = supervisor.libraryPath() != sLibraryFolder;
  if (otherFolder) {
    // Another library folder: the daemon moves there first, and the pages
    // of the old folder's documents go.
    if (ApplyLibraryPath() != 0) return;
    // Reached only after a successful move; after a failed one the old pages stay open and no
    // document is opened.
    supervisor.setBusy(false);
    browser.closeDocumentPages();
  } else if (CheckServers() != 0) {
    PostCmd(CM_EXIT, 0);
    return;
  }
  // An open document page is not reused: the browser opens the URL itself.
  if (!LaunchBrowser(url.c_str())) MessageBoxA(hWnd, "Launching URL not successful", "KIVO Error", MB_OK | MB_ICONERROR);
  if (otherFolder) ShowLibraryView(0);
}
