// The five servers under the launcher: their start in order, each once the
// one before is ready; the checks that find one stopped and offer Restart
// or Exit; the configuration files of the temp folder that they read; and
// their stop at the end.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/pidfile.h"
#include "platform/process.h"
#include "ruvo/app.h"

// The five servers, in the order of their start.
enum Server { SRV_KIVOVEXA, SRV_KIVO, SRV_KIVOSERV, SRV_KIVOHINT, SRV_KIVOWEB, SRV_COUNT };

// The executable name of a server.
const char* ServerName(int server);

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
  DLG_VEXA_PORT = 1290,  // the scanning dialog, for a daemon that cannot use its port
  IDC_VIEWLOG = 643,
  IDC_MONITOR_EXIT = 644,  // Exit; closing the dialog (IDCANCEL) is Restart or Continue
  IDC_MONITOR_TEXT1 = 101,
  IDC_MONITOR_TEXT2 = 102,
  IDC_LOG_TEXT = 101,
};

// What the monitor thread, or the end of a server started here, posts to
// the window thread: wParam holds a bit per server that no longer runs.
constexpr UINT WM_MONITOR_FINDING = WM_USER + 61;

// A child process as a wait object of the window thread: when it ends it is
// reaped and taken off the list. A server's end is posted to hNotify at
// once (WM_MONITOR_FINDING), so that its restart need not wait for the
// monitor's next round.
class TChildProcess final : public THandle {
 public:
  pid_t pid;
  HWND hNotify = nullptr;
  int iServer = -1;  // the server it runs; -1: none (the browser)
  UINT uEndMsg = 0;  // not a server: posted at its end, with its exit code and pid
  TChildProcess(pid_t pid, int pidfd);
  ~TChildProcess();
  void Signaled(DWORD) override;
  // Lists a child just spawned with the window thread (or lets it go when
  // it cannot be watched).
  static void Watch(pid_t pid, HWND notify, int server, UINT endMsg = 0);
};

// What the supervision needs of the window that runs it.
class SupervisorHost {
 public:
  // The owner of message boxes and dialogs, to which findings are posted.
  virtual HWND ownerWindow() const = 0;
  // An exit asked for during a start or check: it waits for their end.
  virtual bool exitPending() const = 0;
  // The exit is under way.
  virtual bool exiting() const = 0;
  // Ends the program after a failure.
  virtual void fail() = 0;
  // kivo.conf named the address the system answers at (the start reads it).
  virtual void addressKnown(const std::string& address) = 0;
  // The library path cannot be used: the preferences are to choose another.
  virtual void askForLibraryPath() = 0;
  // All five servers run: every start path ends here.
  virtual void announceRunning(const std::string& url) = 0;

 protected:
  ~SupervisorHost() = default;
};

class ServerSupervisor {
 public:
  explicit ServerSupervisor(SupervisorHost& host);
  ~ServerSupervisor();
  ServerSupervisor(const ServerSupervisor&) = delete;
  ServerSupervisor& operator=(const ServerSupervisor&) = delete;

  // The programs' folder, with a trailing '/'.
  const std::string& installDir() const { return installDir_; }
  void setInstallDir(std::string folder);
  const std::string& tmpDir() const { return tmpDir_; }
  // Options of the command line: kivoweb's -c and -d, and the daemon's
  // configuration of its own for the medium's folder (CD mode).
  void setModes(bool cdMode, bool debug);
  bool cdDaemon() const { return cdDaemon_; }
  void setCdDaemon(bool on) { cdDaemon_ = on; }

  // The whole start: the configuration of the temp folder, the address,
  // the command line's library folder, then the servers in order. 0 on a
  // failure (told to the user); 1 when they run or the start waits for a
  // usable library path (pending()).
  int startServers(const std::string& libraryFile, const std::string& libraryFolder);
  // Restarts every server that is not running, after its dialog: 0 when
  // all run, 1 when the user chose Exit or a start failed.
  int checkServers();
  // Stops what an earlier run left in this temp folder and takes its pid
  // files.
  void stopLeftovers();
  // Stops the servers and takes their pid files (the exit).
  void stopAll();
  // Moves the daemon to another library path (a folder or a configuration
  // file); completes a first start that waited for one. 0 when done.
  int applyLibraryPath(const std::string& path);
  // Starts those of kivo, kivoserv, kivohint and kivoweb that do not run;
  // one that cannot be started is told of.
  void restartStoppedPageServers();
  // Starts one server and waits for it to be ready, with its dialog when it
  // is not: 1 when the start failed outright.
  int startServer(int server);
  int isRunning(int server);
  // Only the server of this temp folder (named by its pid file, or started
  // here and not ready yet).
  void killServer(int server);
  void removePidFile(int server);

  // The configuration files: read into the state below, or written for a
  // library path or an encoding (0 when nothing was written).
  int readKivoConf();
  int readVexaConf();
  int writeVexaConf(const std::string& libraryPath, const char* name = "vexadaemon.conf");
  int writeKivoConf(bool japanese);
  // Refuses a path (or its configuration file's name) that a configuration
  // line cannot hold, with a message: 1 when it can be written.
  int libraryPathWritable(const std::string& path, std::string* comment);
  // Tells the user of an unusable path and asks for another: 0 then.
  int checkLibraryPath(const std::string& path);

  const std::string& address() const { return address_; }
  const std::string& libraryPath() const { return libraryPath_; }
  // The title of the library view of the configured daemon (its server
  // comment, else the one it makes of its library path) at the system's
  // address.
  std::string libraryViewTitle() const;
  bool libraryPathUsable() const { return libraryPathUsable_; }
  // The first start waits for a usable library path.
  bool pending() const { return pending_; }
  // A start or check runs: the monitor thread leaves the servers alone.
  bool busy() const { return busy_ != 0; }
  void setBusy(bool on) { busy_ = on ? 1 : 0; }
  // Each server's "-ver" line after its program's name, in the order kivo,
  // kivoserv, kivohint, kivovexa, kivoweb.
  const std::string& version(int i) const { return versions_[i]; }
  // Warns of a server of a release other than this launcher's: once, at
  // the first call.
  void checkVersions();

  // Shows a server's monitor dialog: 1 Continue/Restart, 0 Exit.
  int monitorDialog(int dialog);
  // The log that View Log shows for a dialog.
  std::string monitorLog(int dialog) const;
  // Answers the monitor dialogs instead of the user (1 Continue/Restart,
  // 0 Exit). Unset: the dialog on a display; headless the first dialog of
  // a server answers Restart, every later one Exit.
  void setMonitorAnswer(std::function<int(int dialog)> answer) { monitorAnswer_ = std::move(answer); }
  int shownDialog() const { return shownDialog_; }

  // The watch thread: started once the servers first run, stopped at exit.
  void startMonitor();
  void stopMonitor();
  int monitorChecks() const { return monitorChecks_; }

  // Pauses for ms on the clock while serving messages and ended children.
  void pause(DWORD ms);
  // The same, but ends as soon as done() holds: 1 then, 0 when the time
  // is up (or the loop ends). done() is looked at whenever a message, an
  // ended child or the temp folder's watch (wake) comes; without a wake
  // every few milliseconds. A fake clock moves a second at a time.
  int pauseUntil(DWORD ms, const std::function<bool()>& done, HANDLE wake = nullptr);

  // Starts of each server by this launcher, and the grace a stopped
  // server has before it is killed.
  int starts(int server) const { return starts_[server]; }
  void setKillGrace(int ms) { killGraceMs_ = ms; }

 private:
  bool ending() const { return host_.exitPending() || host_.exiting(); }
  // The watch thread: checks the servers about once a minute unless a
  // start is under way, and posts what it finds to the window. (A server
  // started here is seen to end at once through its child process; this
  // round catches what that cannot.)
  void monitorLoop(HWND owner);
  int spawn(int server);
  int startDaemon();
  // The daemon's log since that offset tells that it cannot open its port.
  bool daemonPortHeld(long logFrom) const;
  // The loopback port the server listens on, as the temp folder's
  // configuration names it (0 when none is named).
  uint16_t serverPort(int server) const;
  // Tells at once of a server's port that another account's program holds:
  // the server cannot have it, and nothing of the user's goes there.
  void tellForeignPort(int server) const;
  int startPageServer(int server);
  // Waits up to ms for the server's pid file, waking when a file appears
  // in the temp folder: 1 once it is there. An exit asked for meanwhile
  // ends the wait (0).
  int waitReady(int server, DWORD ms);
  int stoppedDialog(int server) const;
  int startPageServers();
  void applyLogPaths();
  std::string pidFile(int server) const;
  const char* vexaConfName() const { return cdDaemon_ ? "vexadaemon_cdp.conf" : "vexadaemon.conf"; }
  void copyInstalledConf();
  // A library folder of the command line goes into the daemon's
  // configuration before it starts.
  void rewriteForCommandLine(const std::string& libraryFile, const std::string& libraryFolder);
  // The first "Name:" of a configuration file for multiple directories.
  std::string readSubsystemName(const std::string& confFile);
  void errorBox(const std::string& text, const char* title, UINT type) const;

  static constexpr const char* kPortChanged = "Port number is modified properly, please restart KIVO for Linux";

  SupervisorHost& host_;
  std::string installDir_;
  std::string tmpDir_;
  bool cdMode_ = false, debug_ = false, cdDaemon_ = false;
  std::string address_, firstAddress_;
  std::string logFolder_;  // kivo.conf's LogFile
  std::string kivowebLog_, kivoLog_, kivoservLog_, kivohintLog_, vexaLog_;
  std::string libraryPath_;
  std::string vexaLogFile_;  // vexadaemon.conf's LogFile
  std::string serverComment_;  // vexadaemon.conf's ServerComment lines, run together
  bool commentGiven_ = false;
  bool libraryPathUsable_ = true;
  bool pending_ = false;
  bool portChanged_ = false;
  std::atomic<int> busy_{0};
  std::string versions_[SRV_COUNT];
  bool versionsChecked_ = false;
  std::function<int(int dialog)> monitorAnswer_;
  int shownDialog_ = 0;
  int starts_[SRV_COUNT] = {};
  int headlessAnswers_[SRV_COUNT] = {};
  int killGraceMs_ = 5000;
  // The servers of this temp folder: those its pid files name and those
  // this launcher started. Only they are watched and stopped; a server of
  // another temp folder, even of the same install folder, is not ours.
  kivo::platform::PidFileWatch servers_;
  kivo::platform::FolderWatch readyWatch_;
  HANDLE readyHandle_ = nullptr;  // readyWatch_'s descriptor as a wait handle
  HANDLE monitorStop_ = nullptr;
  std::thread monitor_;
  std::atomic<int> monitorChecks_{0};
};

// True when no display shows the windows: dialogs are answered without one.
bool RunsHeadless();
