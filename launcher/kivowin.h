// The launcher's main window: a tray icon, or without a tray the bar with
// its buttons. It runs the supervision of the servers (their start, watch
// and stop), opens the browser, and ends the program.
#pragma once
#include <string>
#include <vector>

#include "launcher/browser.h"
#include "launcher/commandline.h"
#include "launcher/prefs.h"
#include "launcher/settings.h"
#include "launcher/supervisor.h"
#include "ruvo/app.h"
#include "ruvo/win.h"
#include "ruvo/filewin.h"
#include "ruvo/prompt.h"
#include "launcher/barwin.h"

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

// A browser started here ended: wParam its exit code, lParam its pid.
constexpr UINT WM_BROWSER_ENDED = WM_USER + 62;

// The window's timer that brings findings back once it is no longer busy.
constexpr int kRecheckTimer = 3;

class TKivoWin : public TFileWin, private SupervisorHost, private PreferencesHost {
 public:
  // The address the system answers at (kivo.conf's HttpdPort) and the page
  // the start opens.
  const std::string& Host() const { return sHost; }
  void SetHost(const std::string& host) { sHost = host; }
  const std::string& StartUrl() const { return sStartUrl; }
  // The icon docked in a tray; else the window shows.
  bool TrayIcon() const { return bTrayIcon != 0; }
  TBarWin* Bar() const { return pBar; }

  // The servers' start, watch and stop.
  ServerSupervisor& Supervisor() { return supervisor; }
  LauncherPreferences& Prefs() { return preferences; }
  TStatusWin* StatusBar() const { return pStatus; }
  // A second start's command line, word by word.
  const std::vector<std::string>& HandedOver() const { return asCopyData; }
  int ExitCode() const { return iExitCode; }
  bool Exiting() const { return bExiting != 0; }
  // A start, check or the preferences run: hand-overs wait for their end,
  // and servers found stopped meanwhile (StopsPending) are looked at then.
  void EnterWork() { ++iDepth; }
  void LeaveWork() { --iDepth; }
  WPARAM StopsPending() const { return uStopsPending; }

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
  // While a box or the preferences hold the window, its buttons show that
  // they take no click.
  int Enabled(int enable) override;

  // The command line's words (the program first): 1 when the library
  // folder or whether a library file is given changed.
  int ParseCmdLine(const std::vector<std::string>& words);
  CommandLine& Options() { return commandLine; }
  int AddTrayIcon(UINT id, UINT message, HICON icon, const char* tip);
  // The window's title and the tray icon's tip name the system by its
  // address, so that two systems on one display are told apart.
  void NameSystem();
  int DeleteTrayIcon(UINT id);
  // A tray came after the start ("TaskbarCreated"), or the one that held
  // the icon ended.
  void TrayCame();
  void TrayGone();
  // The window shown where there is no tray (activate: with the keyboard).
  void ShowBar(bool activate);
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

  // The start: what an earlier run left goes, then CM_STARTUP starts the
  // servers.
  void BeginStart();
  // Restarts the servers that do not run, after their dialogs: 0 when all
  // run.
  int CheckServers() { return supervisor.checkServers(); }
  // Moves the daemon to another library path (when empty: the command
  // line's library folder): 0 when done.
  int ApplyLibraryPath(const std::string& path = std::string());

  // Opens the preferences on a page (0 Library, 1 About, -1 the last one).
  int Preferences(int page) { return preferences.run(page); }

  // Pages open in the user's browser, the only one the launcher knows:
  // 1 when it was started.
  int LaunchBrowser(const char* url);
  int ShowLibraryView(int afterChange);
  // WinHelp's requests: the help library's page in the browser, through
  // the front server, at the topic (the help context) asked for.
  BOOL ShowHelp(UINT command, UINT_PTR context);

  // All five servers run: the splash goes and, once per session, the line
  // naming the address is printed. Every start path ends here.
  void AnnounceRunning(const std::string& url);

 private:
  std::string sHost;
  std::string sStartUrl;
  int bTrayIcon = 0;
  TBarWin* pBar = nullptr;
  int bAnnounced = 0;  // "Kivo is running" was printed
  std::vector<std::string> asCopyData;
  UINT uEdge = ~0u;  // the screen edge the shown window keeps (ABE_TOP, ABE_BOTTOM), or none
  TStatusWin* pStatus = nullptr;  // kept hidden
  int iBarHeight = 0;
  TToolMap aTools[4] = {{kToolPush, TOOL_LIBRARYVIEW, 0, 0, nullptr},
                        {kToolPush, TOOL_PREFERENCES, 0, 0, nullptr},
                        {kToolPush, TOOL_ABOUT, 0, 0, nullptr},
                        {kToolPush, TOOL_CLOSE, 0, 0, nullptr}};
  int iExitCode = 0;
  int bExiting = 0;
  int bExitPending = 0;
  int iDepth = 0;  // starts, checks and the preferences under way
  // Servers found stopped meanwhile: they are checked again once that is
  // over (kRecheckTimer).
  WPARAM uStopsPending = 0;
  uint64_t uStartTime = 0;

  // SupervisorHost
  HWND ownerWindow() const override { return hWnd; }
  bool exitPending() const override { return bExitPending != 0; }
  bool exiting() const override { return bExiting != 0; }
  void fail() override { Fail(); }
  void addressKnown(const std::string& address) override;
  void askForLibraryPath() override { PostCmd(CM_PREFERENCES, 0); }
  void announceRunning(const std::string& url) override { AnnounceRunning(url); }
  // PreferencesHost
  TWin& sheetOwner() override { return *this; }
  void beginWork() override { EnterWork(); }
  void endWork() override { LeaveWork(); }
  int moveLibrary(const std::string& path) override { return ApplyLibraryPath(path); }
  void showLibrary(bool afterChange) override;

  int StartStartup();
  void OpenHandedOver();
  // A hand-over during a start or check waits for its end: 1 when deferred.
  int Defer(int command);
  std::vector<int> aDeferred;
  void Exit();
  void Fail();

  CommandLine commandLine;
  ServerSupervisor supervisor{*this};
  BrowserWindows browser{supervisor.tmpDir()};
  LauncherPreferences preferences{*this, supervisor};
};
