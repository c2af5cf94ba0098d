#include "launcher/kivowin.h"
#include "launcher/appsetup.h"
#include "launcher/prefs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>

#include "base/util/files.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "platform/folders.h"
#include "platform/pidfile.h"
#include "platform/process.h"
#include "desktop/headless.h"
#include "desktop/kernel/kernel.h"
#include "desktop/shell.h"
#include "launcher/splash.h"
#include "launcher/versions.h"
#include "ruvo/dc.h"

namespace {

const char* const kNames[SRV_COUNT] = {"kivovexa", "kivo", "kivoserv", "kivohint", "kivoweb"};

bool FileThere(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Backslashes of a configuration value are read as '/'.
std::string ConfPath(std::string value) {
  for (char& c : value)
    if (c == '\\') c = '/';
  return value;
}

// Reads "Key value" lines; calls take(key, value) for each.
template <typename Take>
bool ReadConfLines(const std::string& path, Take take) {
  std::FILE* f = std::fopen(path.c_str(), "re");
  if (!f) return false;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    char* cursor = line;
    const char* key = kivo::nextToken(&cursor);
    if (!key || key[0] == '#') continue;
    const char* value = kivo::nextToken(&cursor);
    take(std::string_view(key), std::string(value ? value : ""));
  }
  std::fclose(f);
  return true;
}

bool KeyIs(std::string_view word, std::string_view key) {
  return word.size() == key.size() && kivo::compareNoCase(word, key) == 0;
}

// kivo.conf keys match by their length, as the page servers read them.
bool KeyStarts(std::string_view word, std::string_view key) {
  return word.size() >= key.size() && kivo::compareNoCase(word.substr(0, key.size()), key) == 0;
}

int ErrorBoxText(HWND owner, const std::string& text, const char* title, UINT type = MB_OK | MB_ICONERROR) {
  return MessageBoxA(owner, text.c_str(), title, type);
}

}  // namespace

const char* ServerName(int server) { return server >= 0 && server < SRV_COUNT ? kNames[server] : ""; }

// --- TChildProcess -----------------------------------------------------------

TChildProcess::TChildProcess(pid_t p, int pidfd) : THandle(kivo::ui::wrapDescriptor(pidfd, true)), pid(p) {}

TChildProcess::~TChildProcess() {
  if (hObject) CloseHandle(hObject);
}

void TChildProcess::Signaled(DWORD) {
  kivo::platform::reapChild(pid);
  if (iServer >= 0 && hNotify && IsWindow(hNotify))
    PostMessageA(hNotify, WM_MONITOR_FINDING, WPARAM(1) << iServer, 0);
  if (TApp::TheApp) TApp::TheApp->winThread.DelWaitObject(this);
  delete this;
}

// --- TKivoWin ----------------------------------------------------------------

TKivoWin::TKivoWin() : TFileWin("KIVOMAIN", "Kivo") {
  sInstallDir = kivo::platform::installFolder();
  if (sInstallDir.empty() || sInstallDir.back() != '/') sInstallDir += '/';
  sTmpDir = kivo::platform::tempFolder();
  wca.pszTitle = "Kivo";
  wca.dwStyle = WS_POPUP | WS_THICKFRAME;
  wca.x = wca.y = CW_USEDEFAULT;
  wca.cx = ScreenPixels(636);
  wca.cy = BarHeight();
  wca.wc.hIcon = ::LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1));
}

TKivoWin::~TKivoWin() {
  StopMonitor();
  // Children still listed (the loop ended before it served their end)
  // go with the window.
  if (TApp::TheApp) {
    TThread& thread = TApp::TheApp->winThread;
    for (int i = thread.nWaitObjects; i-- > 0;)
      if (auto* child = dynamic_cast<TChildProcess*>(thread.ppWaitObjects[i])) {
        kivo::platform::reapChild(child->pid);
        thread.DelWaitObject(child);
        delete child;
      }
  }
  if (bTrayIcon) DeleteTrayIcon(kTrayIconId);
  if (hReadyWatch) CloseHandle(hReadyWatch);
  kivo::ui::setWinHelpHandler(nullptr);
  // Being deleted already: the window's end must not delete it again.
  bHeapObject = 0;
  if (IsWindow(hWnd) && GetWin(hWnd) == this) DestroyWindow(hWnd);
}

int TKivoWin::Create() {
  uStartTime = kivo::ui::currentClock().nowMs();
  if (!TFileWin::Create()) return 0;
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
  if (!bTrayIcon) {
    // At its default place it sits along the bottom of the work area,
    // where the browser opened later leaves it uncovered.
    if (settings.x == CW_USEDEFAULT || settings.y == CW_USEDEFAULT) {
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
    Show(SW_SHOWNORMAL);
    ClaimEdge();
  }
  return 1;
}

std::string TKivoWin::PidFile(int server) const { return sTmpDir + "/" + kNames[server] + ".pid"; }

int TKivoWin::Command(int id, UINT code) {
  switch (id) {
    case CM_STARTUP:
      ++iDepth;
      StartStartup();
      --iDepth;
      if (bExitPending) Exit();
      return 1;
    case CM_PREFERENCES:
    case CM_PREFERENCES_LIBRARY:
    case CM_ABOUT:
      // The sheet is open already (the tray's double click, its menu, a
      // button of the window): it comes forward instead of waiting for
      // its own end to open again.
      if (RaisePreferences()) return 1;
      if (Defer(id)) return 1;
      Preferences(id == CM_ABOUT ? 1 : 0);
      if (bExitPending) Exit();
      return 1;
    case CM_EXIT:
      Exit();
      return 1;
    case CM_LIBRARYFILE:
      if (Defer(id)) return 1;
      ++iDepth;
      OpenHandedOver();
      --iDepth;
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
      if (CheckServers(1) != 0) {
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
  if (msg.message == WM_MONITOR_FINDING) {
    if (bExiting || bExitPending) return 1;
    // A start or check that runs already deals with the servers itself;
    // one that stopped meanwhile is looked at again once it is over.
    if (bBusy || iDepth > 0) {
      uStopsPending |= msg.wParam;
      SetTimer(kRecheckTimer, 250, nullptr);
      return 1;
    }
    ++iDepth;
    if (CheckServers(1) != 0) Fail();
    --iDepth;
    if (bExitPending) Exit();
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
  if (!bExiting && !bExitPending && (bBusy || iDepth > 0)) return 1;  // the timer comes again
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

int TKivoWin::StartStartup() {
  // The temp folder and its configuration files: the servers read them at
  // their start, and an existing copy keeps the user's changes.
  if (!kivo::platform::makeFolders(sTmpDir, 0700))
    ErrorBoxText(hWnd, "Unable to create KIVO_TMP directory", "KIVO Error");
  for (const char* name : {"vexadaemon.conf", "kivo.conf"}) {
    std::string target = sTmpDir + "/" + name;
    std::string source = sInstallDir + name;
    if (FileThere(target)) continue;
    if (!kivo::copyFile(target, source)) {
      char text[1024];
      std::snprintf(text, sizeof text, "Failed to copy file \n%s to\n%s, %d", source.c_str(), target.c_str(), errno);
      ErrorBoxText(hWnd, text, "KIVO installation");
    }
  }
  // The servers, each once the one before is ready.
  int started = StartServers();
  // A server of another release is only warned about: it may still work.
  // The check comes once the servers are up (or before the dialog of one
  // that is not), so that the first page need not wait for it.
  CheckVersions();
  if (!started || bExitPending) {
    Fail();
    return 0;
  }
  // Pages of an earlier session go, so that no stale Kivo window lingers.
  CloseAllBrowserWins();
  // The watch, so that a server that stops later is offered a restart.
  if (!monitor.joinable()) {
    hMonitorStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    MonitorState state{hWnd, sInstallDir, &servers, &bBusy, &nMonitorChecks, hMonitorStop};
    monitor = std::thread(MonitorThread, state);
  }
  // An unusable library path waits for the preferences.
  if (!iLibraryPathUsable) return 1;
  // The start page only once all five answer.
  if (CheckServers(1) != 0 || bExitPending) {
    Fail();
    return 0;
  }
  uint64_t since = kivo::ui::currentClock().nowMs() - uStartTime;
  if (since < 5000) Pause(DWORD(5000 - since));
  if (bExitPending || bExiting) return 0;
  AnnounceRunning(sStartUrl);
  if (!LaunchBrowser(sStartUrl.c_str())) {
    ErrorBoxText(hWnd, "Launching URL not successful", "KIVO Error");
    Fail();
    return 0;
  }
  return 1;
}

// Each server's "-ver" line: the text after the program's name is its
// product number and release, which must be the one this launcher expects.
void TKivoWin::CheckVersions() {
  if (bVersionsChecked) return;
  bVersionsChecked = 1;
  static const int kOrder[SRV_COUNT] = {SRV_KIVO, SRV_KIVOSERV, SRV_KIVOHINT, SRV_KIVOVEXA, SRV_KIVOWEB};
  // The five run at once: one after another they take as long as
  // starting the servers.
  std::future<std::string> outputs[SRV_COUNT];
  for (int i = 0; i < SRV_COUNT; ++i)
    outputs[i] = std::async(std::launch::async, kivo::platform::programOutput, sInstallDir + kNames[kOrder[i]],
                            std::vector<std::string>{"-ver"}, std::chrono::milliseconds(5000));
  static const char* const kFirstLines[SRV_COUNT] = {
      "Version mismatch for kivo component                  \n\n",
      "Version mismatch for kivoserv component              \n\n",
      "Version mismatch for kivohint component              \n\n",
      "Version mismatch for kivovexa component              \n\n",
      "Version mismatch for kivoweb component              \n\n",
  };
  for (int i = 0; i < SRV_COUNT; ++i) {
    int server = kOrder[i];
    std::string out = outputs[i].get();
    asVersions[i].clear();
    size_t at = out.find("Version: ");
    if (at == std::string::npos) continue;
    std::string line = out.substr(at + 9, out.find('\n', at) - at - 9);
    size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    asVersions[i] = line.substr(blank + 1, 99);
    std::string expected = ExpectedVersion(kNames[server]);
    if (strncasecmp(asVersions[i].c_str(), expected.c_str(), 19) == 0) continue;
    std::string text = kFirstLines[i];
    text += "Expected:  " + expected.substr(expected.rfind(' ') + 1) + "\n\n";
    text += "Installed:    " + asVersions[i].substr(asVersions[i].rfind(' ') + 1) + "\n";
    ErrorBoxText(hWnd, text, "KIVO Warning", MB_OK | MB_ICONWARNING);
  }
}

// --- Configuration -------------------------------------------------------------

int TKivoWin::ReadKivoConf() {
  std::string port = ":9032";
  std::string logFile;
  bool read = ReadConfLines(sTmpDir + "/kivo.conf", [&](std::string_view key, const std::string& value) {
    if (KeyStarts(key, "HttpdPort")) port = value.substr(0, 15);
    else if (KeyStarts(key, "LogFile")) logFile = ConfPath(value.substr(0, 63));
  });
  sHost = "localhost" + port;
  sLogFolder = logFile;
  return read ? 1 : 0;
}

int TKivoWin::ReadVexaConf() {
  std::string library = kivo::platform::defaultLibraryFolder();
  std::string logFile;
  // Variables in the values are the daemon's to expand, and so are ours.
  bool read = ReadConfLines(sTmpDir + "/" + VexaConfName(), [&](std::string_view key, const std::string& value) {
    if (KeyIs(key, "LibraryPath")) library = ConfPath(kivo::expandEnvVars(value).substr(0, 255));
    else if (KeyIs(key, "LogFile")) logFile = ConfPath(kivo::expandEnvVars(value).substr(0, 63));
  });
  sLibraryPath = library;
  sVexaLogFile = logFile;
  return read ? 1 : 0;
}

// The servers' logs: kivo.conf's LogFile folder, else the temp folder; the
// daemon's LogFile (a relative one lies in the temp folder, its working
// folder), else vexadaemon.log there.
void TKivoWin::ApplyLogPaths() {
  std::string folder = !sLogFolder.empty() && sLogFolder[0] == '/' ? sLogFolder : sTmpDir;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  sKivowebLog = folder + "/kivoweb.log";
  sKivoLog = folder + "/kivocgi.log";
  sKivoservLog = folder + "/kivoservcgi.log";
  sKivohintLog = folder + "/kivohintcgi.log";
  if (sVexaLogFile.empty()) sVexaLog = sTmpDir + "/vexadaemon.log";
  else sVexaLog = sVexaLogFile[0] == '/' ? sVexaLogFile : sTmpDir + "/" + sVexaLogFile;
}

int TKivoWin::CheckLibraryPath(const char* path) {
  struct stat st;
  std::string text;
  char buf[2048];
  if (stat(path, &st) != 0 && errno == ENOENT) {
    std::snprintf(buf, sizeof buf,
                  std::strstr(path, ".conf")
                      ? "%s was not found. \n\n Please specify a correct file path in the Preferences window."
                      : "%s was not found. \n\n Please specify a correct directory path in the Preferences window.",
                  path);
    text = buf;
  } else if (stat(path, &st) != 0 || access(path, S_ISDIR(st.st_mode) ? (R_OK | X_OK) : R_OK) != 0) {
    std::snprintf(buf, sizeof buf,
                  " The KIVO library scanner was not able to scan the libraries in the %s folder.\n\nTry mapping "
                  "this folder to a local drive letter (for example X: ) and use this as Library directory.",
                  path);
    text = buf;
  }
  if (!text.empty()) {
    ErrorBoxText(hWnd, text, "KIVO Error");
    iLibraryPathUsable = 0;
    PostCmd(CM_PREFERENCES, 0);
    return 0;
  }
  iLibraryPathUsable = 1;
  return 1;
}

// --- Starting ------------------------------------------------------------------

int TKivoWin::StartServers() {
  if (!ReadKivoConf()) sHost = "localhost:9032";
  sFirstHost = sHost;
  NameSystem();
  ReadVexaConf();
  RewriteForCommandLine();
  ApplyLogPaths();
  if (!sLibraryFile.empty()) {
    std::string name = sLibraryFile.substr(sLibraryFile.rfind('/') + 1);
    sStartUrl = "http://" + sHost + "/kivoserv?db=" + kivo::encodeUrlComponent(name);
  } else {
    sStartUrl = "http://" + sHost + "/kivo";
  }
  bBusy = 1;
  if (!CheckLibraryPath(sLibraryPath.c_str())) {
    bServersPending = 1;
    return 1;
  }
  char text[1024];
  if (StartKivovexa() == 1) {
    std::snprintf(text, sizeof text, "Unable to start kivovexa, for more details see the vexadaemon.log at\n\n%s",
                  sVexaLog.substr(0, sVexaLog.rfind('/')).c_str());
    ErrorBoxText(hWnd, text, "KIVO Error");
    return 0;
  }
  if (bExitPending) return 0;
  for (int server : {SRV_KIVO, SRV_KIVOSERV, SRV_KIVOHINT}) {
    int result = server == SRV_KIVO ? StartKivo() : server == SRV_KIVOSERV ? StartKivoserv() : StartKivohint();
    if (result == 1) {
      ErrorBoxText(hWnd, std::string("Unable to start ") + kNames[server], "KIVO Error");
      return 0;
    }
    if (bExitPending) return 0;
  }
  if (StartKivoweb() == 1) {
    std::snprintf(text, sizeof text, "Unable to start kivoweb, for more details see the kivoweb.log at\n\n%s",
                  sKivowebLog.substr(0, sKivowebLog.rfind('/')).c_str());
    ErrorBoxText(hWnd, text, "KIVO Error");
    return 0;
  }
  if (bExitPending || bPortChanged) return 0;
  ReadKivoConf();
  if (sHost != sFirstHost) {
    ErrorBoxText(hWnd, "Port number is modified properly, please restart KIVO for Linux", "KIVO Info",
                 MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  bBusy = 0;
  return 1;
}

// Starts one server's process: 1 when it started.
int TKivoWin::StartServer(int server) {
  std::vector<std::string> args;
  if (server == SRV_KIVOVEXA) {
    args = {"-d", "-c", sTmpDir + "/" + VexaConfName()};
  } else if (server == SRV_KIVOWEB) {
    if (bCdMode) args.push_back("-c");
    if (bDebug) args.push_back("-d");
  }
  kivo::platform::SpawnOptions options;
  options.workingFolder = sTmpDir;
  options.outputFile = sTmpDir + "/" + kNames[server] + ".console.log";
  options.environment = {{"KIVO_TMP", sTmpDir}};
  pid_t pid = kivo::platform::spawnProgram(sInstallDir + kNames[server], args, options);
  if (pid < 0) return 0;
  // A child not yet reaped keeps its pid: its start is read safely here.
  servers.started(kNames[server], kivo::platform::processStart(pid));
  ++nStarts[server];
  auto* child = new TChildProcess(pid, kivo::platform::openProcessDescriptor(pid));
  child->hNotify = hWnd;
  child->iServer = server;
  if (!child->hObject || !TApp::TheApp || !TApp::TheApp->winThread.AddWaitObject(child)) delete child;
  return 1;
}

int TKivoWin::WaitReady(int server, DWORD ms) {
  // Watched from before the first look, so that no appearance is missed;
  // only while waiting, as the servers make files there all the time.
  if (!hReadyWatch) hReadyWatch = kivo::ui::wrapDescriptor(readyWatch.descriptor(), false);
  HANDLE wake = readyWatch.start(sTmpDir) ? hReadyWatch : nullptr;
  const std::string pidFile = PidFile(server);
  PauseUntil(ms, [&] { return bExitPending || bExiting || FileThere(pidFile); }, wake);
  readyWatch.stop();
  return !bExitPending && !bExiting && FileThere(pidFile) ? 1 : 0;
}

int TKivoWin::StartKivovexa() {
  // A pid file left from an earlier run would count as ready at once.
  std::remove(PidFile(SRV_KIVOVEXA).c_str());
  if (!StartServer(SRV_KIVOVEXA)) return 1;
  // The first scan may take long: after a minute the user is asked, and
  // again 61 s after each Continue.
  DWORD limit = 60000;
  while (!WaitReady(SRV_KIVOVEXA, limit)) {
    if (bExitPending || bExiting) return 0;
    CheckVersions();
    if (!MonitorDialog(DLG_VEXA_SCANNING)) {
      Fail();
      return 0;
    }
    limit = 61000;
  }
  return 0;
}

int TKivoWin::StartKivo() { return StartPageServer(SRV_KIVO); }
int TKivoWin::StartKivoserv() { return StartPageServer(SRV_KIVOSERV); }
int TKivoWin::StartKivohint() { return StartPageServer(SRV_KIVOHINT); }
int TKivoWin::StartKivoweb() { return StartPageServer(SRV_KIVOWEB); }

// A page server's dialog offers View Log only when its log exists.
int TKivoWin::StoppedDialog(int server) const {
  switch (server) {
    case SRV_KIVO: return FileThere(sKivoLog) ? DLG_KIVO_STOPPED : DLG_KIVO_PLAIN;
    case SRV_KIVOSERV: return FileThere(sKivoservLog) ? DLG_KIVOSERV_STOPPED : DLG_KIVOSERV_PLAIN;
    case SRV_KIVOHINT: return FileThere(sKivohintLog) ? DLG_KIVOHINT_STOPPED : DLG_KIVOHINT_PLAIN;
    case SRV_KIVOWEB: return DLG_KIVOWEB_STOPPED;
  }
  return DLG_VEXA_STOPPED;
}

int TKivoWin::StartPageServer(int server) {
  for (;;) {
    std::remove(PidFile(server).c_str());
    if (server == SRV_KIVOWEB) {
      if (!ReadKivoConf()) sHost = "localhost:9032";
      if (sHost != sFirstHost) {
        ErrorBoxText(hWnd, "Port number is modified properly, please restart KIVO for Linux", "KIVO Info",
                     MB_OK | MB_ICONINFORMATION);
        bPortChanged = 1;
        Fail();
        return 0;
      }
    }
    if (!StartServer(server)) return 1;
    if (WaitReady(server, 5000) || bExitPending || bExiting) return 0;
    CheckVersions();
    if (!MonitorDialog(StoppedDialog(server))) {
      Fail();
      return 0;
    }
    // The process that did not get ready still holds what the new one
    // needs (its port): it goes first.
    KillProcess(kNames[server]);
  }
}

// --- Checking and stopping -------------------------------------------------------

int TKivoWin::IsRunning(int server) { return servers.named(kNames[server], sInstallDir + kNames[server]) ? 1 : 0; }

// Only the server of this temp folder (named by its pid file, or started
// here and not ready yet): the same program serving another temp folder,
// or of the same name elsewhere, is none of ours.
int TKivoWin::KillProcess(const char* name) {
  std::vector<kivo::platform::ProcessStart> ours = servers.toStop(name, sInstallDir + name);
  if (!ours.empty()) kivo::platform::stopProcesses(ours, std::chrono::milliseconds(iKillGraceMs));
  return 1;
}

int TKivoWin::CheckServers(int mode) {
  if (mode == 0) {
    for (int server : {SRV_KIVOVEXA, SRV_KIVOWEB, SRV_KIVO, SRV_KIVOSERV, SRV_KIVOHINT})
      if (IsRunning(server)) {
        KillProcess(kNames[server]);
        std::remove(PidFile(server).c_str());
      }
    for (int server = 0; server < SRV_COUNT; ++server) std::remove(PidFile(server).c_str());
    PostCmd(CM_STARTUP, 0);
    return 0;
  }
  if (mode == 3) return ApplyLibraryPath();
  if (mode != 1) return 1;
  if (HWND open = FindWindowA(nullptr, "KIVO Process Monitor")) {
    SetForegroundWindow(open);
    Pause(2000);
  }
  bBusy = 1;
  for (int server = 0; server < SRV_COUNT; ++server) {
    if (IsRunning(server)) continue;
    if (!MonitorDialog(StoppedDialog(server))) return 1;
    int result;
    switch (server) {
      case SRV_KIVOVEXA: result = StartKivovexa(); break;
      case SRV_KIVO: result = StartKivo(); break;
      case SRV_KIVOSERV: result = StartKivoserv(); break;
      case SRV_KIVOHINT: result = StartKivohint(); break;
      default: result = StartKivoweb(); break;
    }
    if (result == 1 || bExitPending) return 1;
  }
  bBusy = 0;
  return 0;
}

// --- Exit ------------------------------------------------------------------------

void TKivoWin::Exit() {
  if (bExiting) return;
  // Inside a start or check (a pause serves messages) the exit waits until
  // that has unwound.
  if (iDepth > 0) {
    bExitPending = 1;
    // An open preferences sheet is closed; its run then ends the exit.
    if (pPrefDlg && pPrefDlg->hWnd) PostMessageA(pPrefDlg->hWnd, WM_CLOSE, 0, 0);
    return;
  }
  bExiting = 1;
  CloseAllBrowserWins();
  StopMonitor();
  // The pid files name what to stop: they go after the servers.
  for (int server : {SRV_KIVOVEXA, SRV_KIVOWEB, SRV_KIVO, SRV_KIVOSERV, SRV_KIVOHINT}) KillProcess(kNames[server]);
  // A server that ended in order took its pid file along; one that was
  // forced could not.
  for (int server = 0; server < SRV_COUNT; ++server) std::remove(PidFile(server).c_str());
  PostQuitMessage(iExitCode);
}

void TKivoWin::AnnounceRunning(const std::string& url) {
  CloseSplash();
  if (bAnnounced) return;
  bAnnounced = 1;
  std::printf("Kivo is running. Open %s in a browser. Ctrl-C stops it.\n", url.c_str());
  std::fflush(stdout);
}

void TKivoWin::StopMonitor() {
  if (!monitor.joinable()) return;
  SetEvent(hMonitorStop);
  monitor.join();
  CloseHandle(hMonitorStop);
  hMonitorStop = nullptr;
}

// --- Waiting -----------------------------------------------------------------------

void TKivoWin::Pause(DWORD ms) { PauseUntil(ms, nullptr); }

int TKivoWin::PauseUntil(DWORD ms, const std::function<bool()>& done, HANDLE wake) {
  kivo::ui::Clock& clock = kivo::ui::currentClock();
  const uint64_t end = clock.nowMs() + ms;
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(int(msg.wParam));
        return 0;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (done && done()) return 1;
    uint64_t now = clock.nowMs();
    if (now >= end) return 0;
    TThread* thread = TApp::TheApp ? &TApp::TheApp->winThread : nullptr;
    DWORD n = thread ? DWORD(thread->nWaitObjects) : 0;
    if (clock.isFake()) {
      // A fake clock moves only when slept on; ended children are served
      // before it does.
      for (DWORD i = n; i-- > 0;)
        if (WaitForSingleObject(thread->phWaitHandles[i], 0) == WAIT_OBJECT_0) thread->ppWaitObjects[i]->Signaled(0);
      clock.sleepMs(DWORD(done ? std::min<uint64_t>(end - now, 1000) : end - now));
      continue;
    }
    // The children, and the wake-up of the condition: without one the
    // condition is looked at every few milliseconds.
    HANDLE handles[TThread::kMaxWaitObjects + 1];
    for (DWORD i = 0; i < n; ++i) handles[i] = thread->phWaitHandles[i];
    DWORD count = n;
    if (done && wake) handles[count++] = wake;
    DWORD wait = DWORD(end - now);
    if (done && !wake) wait = std::min<DWORD>(wait, 5);
    DWORD r = MsgWaitForMultipleObjects(count, count ? handles : nullptr, FALSE, wait, QS_ALLINPUT);
    if (r < n) thread->ppWaitObjects[r]->Signaled(0);
    else if (r < count) readyWatch.drain();
  }
}
