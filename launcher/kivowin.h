// The launcher's main window: it starts the five servers in order, watches
// them, offers Restart or Exit when one stops, opens the browser, and stops
// everything again at the end.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher/settings.h"
#include "platform/pidfile.h"
#include "platform/process.h"
#include "ruvo/app.h"
#include "ruvo/win.h"
#include "ruvo/filewin.h"
#include "ruvo/prompt.h"
#include "launcher/barwin.h"
#include "desktop/drivers/ewmh.h"

class TKivoPrefDlg;

// Commands of the main window.
enum {
  CM_STARTUP = 512,
  CM_LIBRARYFILE = 517,  // a library file from a second start
  CM_TRAYMENU = 527,
  CM_PREFERENCES = 544,
  CM_ABOUT = 545,
  CM_LIBRARYVIEW = 546,
  CM_EXIT = 548,
  CM_PREFERENCES_LIBRARY = 550,
};

// The tray icon: its identifier, the message its clicks come as, and the
// message posted once its menu is done.
constexpr UINT kTrayIconId = 549;
constexpr UINT WM_TRAYNOTIFY = 1025;
constexpr UINT WM_TRAYMENUDONE = 1026;
// The WM_COPYDATA tag of a second start's command line.
constexpr ULONG_PTR kHandoverTag = 517;

// The monitor dialogs and their buttons.
enum {
  DLG_VEXA_SCANNING = 1281,
  DLG_KIVOWEB_STOPPED = 1282,
  DLG_VEXA_STOPPED = 1283,
  DLG_KIVO_STOPPED = 1284,
  DLG_KIVOSERV_STOPPED = 1285,
  DLG_KIVOHINT_STOPPED = 1286,
  DLG_KIVO_PLAIN = 1287,
  DLG_KIVOSERV_PLAIN = 1288,
  DLG_KIVOHINT_PLAIN = 1289,
  IDC_VIEWLOG = 643,
  IDC_MONITOR_EXIT = 644,  // Exit; closing the dialog (IDCANCEL) is Restart or Continue
  IDC_MONITOR_TEXT1 = 101,
  IDC_MONITOR_TEXT2 = 102,
  IDC_LOG_TEXT = 101,
};

// What the monitor thread, or the end of a server started here, posts to
// the window thread: wParam holds a bit per server that no longer runs.
constexpr UINT WM_MONITOR_FINDING = WM_USER + 61;
// The window's timer that brings findings back once it is no longer busy.
constexpr int kRecheckTimer = 3;

// The five servers, in the order of their start.
enum Server { SRV_KIVOVEXA, SRV_KIVO, SRV_KIVOSERV, SRV_KIVOHINT, SRV_KIVOWEB, SRV_COUNT };

// The executable name of a server.
const char* ServerName(int server);

// A child process as a wait object of the window thread: when it ends it is
// reaped and taken off the list. A server's end is posted to hNotify at
// once (WM_MONITOR_FINDING), so that its restart need not wait for the
// monitor's next round.
class TChildProcess final : public THandle {
 public:
  pid_t pid;
  HWND hNotify = nullptr;
  int iServer = -1;  // the server it runs; -1: none (the browser)
  TChildProcess(pid_t pid, int pidfd);
  ~TChildProcess();
  void Signaled(DWORD) override;
};

class TKivoWin : public TFileWin {
 public:
  std::string sInstallDir;  // with a trailing '/'
  std::string sTmpDir;
  int bDebug = 0;
  int bCdMode = 0;
  int bCdDaemon = 0;
  std::atomic<int> bBusy{0};
  int bServersPending = 0;
  int bAnnounced = 0;  // "Kivo is running" was printed
  std::string sFirstHost;
  std::string sHost;
  std::string sStartUrl;
  std::string sLibraryFile;    // a library named on the command line
  std::string sLibraryFolder;  // the library folder of the command line
  int bLibFileGiven = 0;
  std::vector<std::string> asCopyData;  // a second start's command line, word by word
  int bTrayIcon = 0;  // the icon docked in a tray; else the window shows
  UINT uEdge = ~0u;   // the screen edge the shown window keeps (ABE_TOP, ABE_BOTTOM), or none
  TBarWin* pBar = nullptr;
  TStatusWin* pStatus = nullptr;  // kept hidden
  int iBarHeight = 0;
  TToolMap aTools[4] = {{kToolPush, TOOL_LIBRARYVIEW, 0, 0, nullptr},
                        {kToolPush, TOOL_PREFERENCES, 0, 0, nullptr},
                        {kToolPush, TOOL_ABOUT, 0, 0, nullptr},
                        {kToolPush, TOOL_CLOSE, 0, 0, nullptr}};
  std::string sLogFolder;    // kivo.conf's LogFile
  std::string sKivowebLog, sKivoLog, sKivoservLog, sKivohintLog, sVexaLog;
  std::string sLibraryPath;
  std::string sVexaLogFile;  // vexadaemon.conf's LogFile
  std::string asVersions[SRV_COUNT];  // in the order kivo, kivoserv, kivohint, kivovexa, kivoweb
  int iLibraryPathUsable = 1;
  int iMonitorAnswer = 0;
  int iShownDialog = 0;  // the monitor dialog on the screen
  int iExitCode = 0;
  int bExiting = 0;
  int bExitPending = 0;
  int bPortChanged = 0;
  int iDepth = 0;  // starts and checks under way
  // Servers found stopped while a start, check or the preferences ran:
  // they are checked again once that is over (kRecheckTimer).
  WPARAM uStopsPending = 0;
  uint64_t uStartTime = 0;
  int nStarts[SRV_COUNT] = {};
  int nHeadlessAnswers[SRV_COUNT] = {};
  int iKillGraceMs = 5000;
  // The servers of this temp folder: those its pid files name and those
  // this launcher started. Only they are watched and stopped; a server of
  // another temp folder, even of the same install folder, is not ours.
  kivo::platform::PidFileWatch servers;

  // The preferences: what the sheet shows, the path that CheckServers(3)
  // applies (when empty: sLibraryFolder), the configuration file proposed
  // for multiple directories, and the sheet while it runs.
  TKivoSettings settings;
  std::string sNewLibraryPath;
  std::string sConfProposal;
  int bCmdLineChanged = 0;  // the command line named another library folder
  TKivoPrefDlg* pPrefDlg = nullptr;
  int bInPreferences = 0;

  // Answers a monitor dialog (1 Continue/Restart, 0 Exit). Unset: the
  // dialog on a display; headless the first dialog of a server answers
  // Restart, every later one Exit.
  std::function<int(int dialog)> pfnMonitorAnswer;

  // The monitor thread's count of checks done (tests wait on it).
  std::atomic<int> nMonitorChecks{0};

  TKivoWin();
  ~TKivoWin() override;

  int Create() override;
  int Command(int id, UINT code) override;
  int Other(TMsg& msg) override;
  int Sized(TRect& r, UINT how) override;
  // Closing the shown window is Close (CM_EXIT): the servers go with it.
  int Closed() override;
  int Timer(int id) override;
  // kRecheckTimer: posts the pending findings once the window is free.
  int RecheckTimer();
  // A move may put the window along another edge, or away from it; once
  // the window rests, one dropped near an edge docks there.
  int Moved(int x, int y) override;
  // The keys of the bar's buttons, and its focus mark while the window has
  // the keyboard.
  int Key(TMsg& msg) override;
  int IntoFocus(TWin* from) override;
  int OutofFocus(TWin* to) override;

  // The command line's words (the program first): 1 when the library
  // folder or whether a library file is given changed.
  int ParseCmdLine(const std::vector<std::string>& words);
  void ReadInstallDir();
  int AddTrayIcon(UINT id, UINT message, HICON icon, const char* tip);
  // The window's title and the tray icon's tip name the system by its
  // address, so that two systems on one display are told apart.
  void NameSystem();
  int DeleteTrayIcon(UINT id);
  void TrayNotify(UINT mouseMessage);
  void TrayMenu();
  int BarHeight() const;
  // The shown window along the top or bottom edge of the work area keeps
  // that strip of the screen for itself, so that no window placed or
  // maximised there covers it; elsewhere it keeps none.
  void ClaimEdge();
  // A window left within a bar's height of the top or bottom of its
  // monitor's work area (or partly off it) goes flush with that edge, and
  // within the monitor's sides.
  void SnapToEdge();
  // The work area of the monitor the window is on.
  RECT MonitorWorkArea() const;
  // Brings the running preferences sheet forward: 1 when one runs.
  int RaisePreferences();

  int StartServers();
  int StartKivovexa();
  int StartKivo();
  int StartKivoserv();
  int StartKivohint();
  int StartKivoweb();
  int CheckServers(int mode);

  int KillProcess(const char* name);

  int ReadKivoConf();
  int ReadVexaConf();
  int CheckLibraryPath(const char* path);

  // Writes vexadaemon.conf (or name) in the temp folder for another library
  // path, from the old vexadaemon.conf: 0 when nothing was written.
  int WriteVexaConf(const std::string& libraryPath, const char* name = "vexadaemon.conf");
  // The first "Name:" of a configuration file for multiple directories.
  std::string ReadSubsystemName(const std::string& confFile);
  // Writes kivo.conf in the temp folder for the encoding of the settings:
  // 0 when nothing was written.
  int WriteKivoConf();
  // Opens the preferences on a page (0 Library, 1 About, -1 the last one).
  int Preferences(int page);
  int RunPreferences(int page);

  // Pages open in the user's browser, the only one the launcher knows:
  // 1 when it was started.
  int LaunchBrowser(const char* url);
  int ShowLibraryView(int afterChange);
  // WinHelp's requests: the help library's page in the browser, through
  // the front server, at the topic (the help context) asked for.
  BOOL ShowHelp(UINT command, UINT_PTR context);

  // Shows a server's monitor dialog and keeps the answer.
  int MonitorDialog(int dialog);
  // The log that View Log shows for a dialog.
  std::string MonitorLog(int dialog) const;
  // Pauses for ms on the clock while serving messages and ended children.
  void Pause(DWORD ms);
  // The same, but ends as soon as done() holds: 1 then, 0 when the time
  // is up (or the loop ends). done() is looked at whenever a message, an
  // ended child or the temp folder's watch (wake: hReadyWatch) comes;
  // without a wake every few milliseconds. A fake clock moves a second at
  // a time.
  int PauseUntil(DWORD ms, const std::function<bool()>& done, HANDLE wake = nullptr);
  // Stops the monitor thread (at exit).
  void StopMonitor();
  // All five servers run: the splash goes and, once per session, the line
  // naming the address is printed. Every start path ends here.
  void AnnounceRunning(const std::string& url);

 private:
  int StartStartup();
  void OpenHandedOver();
  // A hand-over during a start or check waits for its end: 1 when deferred.
  int Defer(int command);
  std::vector<int> aDeferred;
  void Exit();
  void Fail();
  int StartServer(int server);
  // Waits up to ms for the server's pid file, waking when a file appears
  // in the temp folder: 1 once it is there. An exit asked for meanwhile
  // ends the wait (0).
  int WaitReady(int server, DWORD ms);
  kivo::platform::FolderWatch readyWatch;
  HANDLE hReadyWatch = nullptr;  // readyWatch's descriptor as a wait handle
  int StartPageServer(int server);
  int StoppedDialog(int server) const;
  int IsRunning(int server);
  // Warns of a server of a release other than this launcher's: once, at
  // the first call.
  void CheckVersions();
  int bVersionsChecked = 0;
  void ApplyLogPaths();
  std::string PidFile(int server) const;
  // The daemon's configuration file in the temp folder.
  const char* VexaConfName() const { return bCdDaemon ? "vexadaemon_cdp.conf" : "vexadaemon.conf"; }
  // CheckServers mode 3: applies sNewLibraryPath.
  int ApplyLibraryPath();
  // StartServers: a library folder of the command line goes into the
  // daemon's configuration before it starts.
  void RewriteForCommandLine();
  // Refuses a path (or its configuration file's name) that a configuration
  // line cannot hold, with a message: 1 when it can be written.
  int LibraryPathWritable(const std::string& path, std::string* comment);

  HANDLE hMonitorStop = nullptr;
  std::thread monitor;
};

// The watch thread: checks the servers about once a minute unless a start
// is under way, and posts what it finds to the main window. (A server
// started here is seen to end at once through its child process; this
// round catches what that cannot.)
struct MonitorState {
  HWND hMainWnd;
  std::string sInstallDir;
  kivo::platform::PidFileWatch* pServers;
  std::atomic<int>* pBusy;
  std::atomic<int>* pChecks;
  HANDLE hStop;
};
void MonitorThread(MonitorState state);

// The monitor dialogs' procedures.
LONG_PTR VexaMonitorDlgProc(HWND, UINT, WPARAM, LPARAM);
LONG_PTR KivowebMonitorDlgProc(HWND, UINT, WPARAM, LPARAM);
LONG_PTR KivoMonitorDlgProc(HWND, UINT, WPARAM, LPARAM);
LONG_PTR KivoservMonitorDlgProc(HWND, UINT, WPARAM, LPARAM);
LONG_PTR KivohintMonitorDlgProc(HWND, UINT, WPARAM, LPARAM);
LONG_PTR PlainMonitorDlgProc(HWND, UINT, WPARAM, LPARAM);

// True when no display shows the windows: dialogs are answered without one.
bool RunsHeadless();

// The browser-window procedures: the browser's top-level windows come from
// the window manager's list (none when the launcher runs headless); each
// procedure takes one and answers FALSE to end the walk.
using BrowserWinProc = BOOL (*)(const kivo::ui::DesktopWindow& window, LPARAM param);
void WalkBrowserWins(BrowserWinProc proc, LPARAM param);
// param: the walk's start on the clock (ms); it ends 5 s after it.
BOOL CloseBrowserWinProc(const kivo::ui::DesktopWindow& window, LPARAM param);
BOOL CloseOtherBrowserWinProc(const kivo::ui::DesktopWindow& window, LPARAM param);
// param: the std::vector<kivo::ui::DesktopWindow> that collects them.
BOOL FindDocBrowserWinProc(const kivo::ui::DesktopWindow& window, LPARAM param);
BOOL FindLibBrowserWinProc(const kivo::ui::DesktopWindow& window, LPARAM param);
// Closes every browser window of the system's pages (start and exit).
void CloseAllBrowserWins();
void RestoreBrowserWin(const kivo::ui::DesktopWindow& window);
