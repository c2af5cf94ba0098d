#include "launcher/supervisor.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

#include "base/util/files.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/viewtitle.h"
#include "desktop/kernel/kernel.h"
#include "base/vez/vezprotocol.h"
#include "launcher/splash.h"
#include "launcher/versions.h"
#include "platform/folders.h"
#include "platform/sockets.h"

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

constexpr const char* kDefaultAddress = "localhost:9032";

}  // namespace

const char* ServerName(int server) { return server >= 0 && server < SRV_COUNT ? kNames[server] : ""; }

// --- TChildProcess -----------------------------------------------------------

TChildProcess::TChildProcess(pid_t p, int pidfd) : THandle(kivo::ui::wrapDescriptor(pidfd, true)), pid(p) {}

TChildProcess::~TChildProcess() {
  if (hObject) CloseHandle(hObject);
}

void TChildProcess::Signaled(DWORD) {
  int code = 0;
  kivo::platform::reapChild(pid, &code);
  if (iServer >= 0 && hNotify && IsWindow(hNotify))
    PostMessageA(hNotify, WM_MONITOR_FINDING, WPARAM(1) << iServer, 0);
  else if (uEndMsg && hNotify && IsWindow(hNotify))
    PostMessageA(hNotify, uEndMsg, WPARAM(code), LPARAM(pid));
  if (TApp::TheApp) TApp::TheApp->winThread.DelWaitObject(this);
  delete this;
}

void TChildProcess::Watch(pid_t pid, HWND notify, int server, UINT endMsg) {
  auto* child = new TChildProcess(pid, kivo::platform::openProcessDescriptor(pid));
  child->hNotify = notify;
  child->iServer = server;
  child->uEndMsg = endMsg;
  if (!child->hObject || !TApp::TheApp || !TApp::TheApp->winThread.AddWaitObject(child)) delete child;
}

// --- ServerSupervisor ----------------------------------------------------------

ServerSupervisor::ServerSupervisor(SupervisorHost& host) : host_(host) {
  setInstallDir(kivo::platform::installFolder());
  tmpDir_ = kivo::platform::tempFolder();
}

ServerSupervisor::~ServerSupervisor() {
  stopMonitor();
  // Children still listed (the loop ended before it served their end)
  // go with the supervision.
  if (TApp::TheApp) {
    TThread& thread = TApp::TheApp->winThread;
    for (int i = thread.nWaitObjects; i-- > 0;)
      if (auto* child = dynamic_cast<TChildProcess*>(thread.ppWaitObjects[i])) {
        kivo::platform::reapChild(child->pid);
        thread.DelWaitObject(child);
        delete child;
      }
  }
  if (readyHandle_) CloseHandle(readyHandle_);
}

void ServerSupervisor::setInstallDir(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  installDir_ = std::move(folder);
}

void ServerSupervisor::setModes(bool cdMode, bool debug) {
  cdMode_ = cdMode;
  debug_ = debug;
}

void ServerSupervisor::errorBox(const std::string& text, const char* title, UINT type) const {
  MessageBoxA(host_.ownerWindow(), text.c_str(), title, type);
}

std::string ServerSupervisor::pidFile(int server) const { return tmpDir_ + "/" + kNames[server] + ".pid"; }

void ServerSupervisor::removePidFile(int server) { std::remove(pidFile(server).c_str()); }

// --- Start-up ------------------------------------------------------------------

// The temp folder and its configuration files: the servers read them at
// their start, and an existing copy keeps the user's changes.
void ServerSupervisor::copyInstalledConf() {
  if (!kivo::platform::makeFolders(tmpDir_, 0700))
    errorBox("Unable to create KIVO_TMP directory", "KIVO Error", MB_OK | MB_ICONERROR);
  for (const char* name : {"vexadaemon.conf", "kivo.conf"}) {
    std::string target = tmpDir_ + "/" + name;
    std::string source = installDir_ + name;
    if (FileThere(target)) continue;
    if (!kivo::copyFile(target, source)) {
      char text[1024];
      std::snprintf(text, sizeof text, "Failed to copy file \n%s to\n%s, %d", source.c_str(), target.c_str(), errno);
      errorBox(text, "KIVO installation", MB_OK | MB_ICONERROR);
    }
  }
}

// Each server's "-ver" line: the text after the program's name is its
// product number and release, which must be the one this launcher expects.
void ServerSupervisor::checkVersions() {
  if (versionsChecked_) return;
  versionsChecked_ = true;
  static const int kOrder[SRV_COUNT] = {SRV_KIVO, SRV_KIVOSERV, SRV_KIVOHINT, SRV_KIVOVEXA, SRV_KIVOWEB};
  // The five run at once: one after another they take as long as
  // starting the servers.
  std::future<std::string> outputs[SRV_COUNT];
  for (int i = 0; i < SRV_COUNT; ++i)
    outputs[i] = std::async(std::launch::async, kivo::platform::programOutput, installDir_ + kNames[kOrder[i]],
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
    versions_[i].clear();
    size_t at = out.find("Version: ");
    if (at == std::string::npos) continue;
    std::string line = out.substr(at + 9, out.find('\n', at) - at - 9);
    size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    versions_[i] = line.substr(blank + 1, 99);
    std::string expected = ExpectedVersion(kNames[server]);
    if (strncasecmp(versions_[i].c_str(), expected.c_str(), 19) == 0) continue;
    std::string text = kFirstLines[i];
    text += "Expected:  " + expected.substr(expected.rfind(' ') + 1) + "\n\n";
    text += "Installed:    " + versions_[i].substr(versions_[i].rfind(' ') + 1) + "\n";
    errorBox(text, "KIVO Warning", MB_OK | MB_ICONWARNING);
  }
}

// --- Configuration -------------------------------------------------------------

int ServerSupervisor::readKivoConf() {
  std::string port = ":9032";
  std::string logFile;
  bool read = ReadConfLines(tmpDir_ + "/kivo.conf", [&](std::string_view key, const std::string& value) {
    if (KeyStarts(key, "HttpdPort")) port = value.substr(0, 15);
    else if (KeyStarts(key, "LogFile")) logFile = ConfPath(value.substr(0, 63));
  });
  address_ = read ? "localhost" + port : kDefaultAddress;
  logFolder_ = logFile;
  return read ? 1 : 0;
}

int ServerSupervisor::readVexaConf() {
  std::string library = kivo::platform::defaultLibraryFolder();
  std::string logFile;
  serverComment_.clear();
  commentGiven_ = false;
  // Variables in the values are the daemon's to expand, and so are ours.
  bool read = ReadConfLines(tmpDir_ + "/" + vexaConfName(), [&](std::string_view key, const std::string& value) {
    if (KeyIs(key, "LibraryPath")) library = ConfPath(kivo::expandEnvVars(value).substr(0, 255));
    else if (KeyIs(key, "LogFile")) logFile = ConfPath(kivo::expandEnvVars(value).substr(0, 63));
    else if (KeyIs(key, "ServerComment")) {
      // Each line adds to the comment, as the daemon takes them.
      serverComment_ += value;
      commentGiven_ = true;
    }
  });
  libraryPath_ = library;
  vexaLogFile_ = logFile;
  return read ? 1 : 0;
}

std::string ServerSupervisor::libraryViewTitle() const {
  if (commentGiven_) return kivo::libraryViewTitle(serverComment_, address_);
  // The daemon names its folder without a closing slash.
  std::string folder = libraryPath_;
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  return kivo::libraryViewTitle("#Libraries in " + folder, address_);
}

// The servers' logs: kivo.conf's LogFile folder, else the temp folder; the
// daemon's LogFile (a relative one lies in the temp folder, its working
// folder), else vexadaemon.log there.
void ServerSupervisor::applyLogPaths() {
  std::string folder = !logFolder_.empty() && logFolder_[0] == '/' ? logFolder_ : tmpDir_;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  kivowebLog_ = folder + "/kivoweb.log";
  kivoLog_ = folder + "/kivocgi.log";
  kivoservLog_ = folder + "/kivoservcgi.log";
  kivohintLog_ = folder + "/kivohintcgi.log";
  if (vexaLogFile_.empty()) vexaLog_ = tmpDir_ + "/vexadaemon.log";
  else vexaLog_ = vexaLogFile_[0] == '/' ? vexaLogFile_ : tmpDir_ + "/" + vexaLogFile_;
}

int ServerSupervisor::checkLibraryPath(const std::string& path) {
  struct stat st;
  std::string text;
  char buf[2048];
  const int statError = stat(path.c_str(), &st) != 0 ? errno : 0;
  if (statError == ENOENT) {
    std::snprintf(buf, sizeof buf,
                  path.find(".conf") != std::string::npos
                      ? "%s was not found. \n\n Please specify a correct file path in the Preferences window."
                      : "%s was not found. \n\n Please specify a correct directory path in the Preferences window.",
                  path.c_str());
    text = buf;
  } else if (statError == ELOOP) {
    // Mapping a drive is no help here: the link itself must change.
    std::snprintf(buf, sizeof buf,
                  "%s is a symbolic link that leads back to itself (a link loop), so the KIVO library scanner "
                  "cannot reach a folder there.\n\nPoint the link at an existing folder, or specify another "
                  "directory path in the Preferences window.",
                  path.c_str());
    text = buf;
  } else if (statError != 0 || access(path.c_str(), S_ISDIR(st.st_mode) ? (R_OK | X_OK) : R_OK) != 0) {
    std::snprintf(buf, sizeof buf,
                  " The KIVO library scanner was not able to scan the libraries in the %s folder.\n\nTry mapping "
                  "this folder to a local drive letter (for example X: ) and use this as Library directory.",
                  path.c_str());
    text = buf;
  }
  if (!text.empty()) {
    // The start stops to ask for another path: its splash goes.
    CloseSplash();
    errorBox(text, "KIVO Error", MB_OK | MB_ICONERROR);
    libraryPathUsable_ = false;
    host_.askForLibraryPath();
    return 0;
  }
  libraryPathUsable_ = true;
  return 1;
}

// --- Starting ------------------------------------------------------------------

int ServerSupervisor::startServers(const std::string& libraryFile, const std::string& libraryFolder) {
  // Each server serves only what it can tell to be the user's: where the
  // system tells no connection's owner, none would serve anything.
  if (std::string why = kivo::platform::peerOwnersUntellable(); !why.empty()) {
    errorBox("KIVO cannot start: this computer does not tell which user a connection comes from, so KIVO could "
             "not keep the other users of this computer away from your libraries and notes, and would refuse your "
             "own browser as well.\n\nThe system says: " + why,
             "KIVO Error", MB_OK | MB_ICONERROR);
    return 0;
  }
  copyInstalledConf();
  readKivoConf();
  firstAddress_ = address_;
  host_.addressKnown(address_);
  readVexaConf();
  rewriteForCommandLine(libraryFile, libraryFolder);
  applyLogPaths();
  busy_ = 1;
  if (!checkLibraryPath(libraryPath_)) {
    pending_ = true;
    return 1;
  }
  char text[1024];
  if (startDaemon() == 1) {
    std::snprintf(text, sizeof text, "Unable to start kivovexa, for more details see the vexadaemon.log at\n\n%s",
                  vexaLog_.substr(0, vexaLog_.rfind('/')).c_str());
    errorBox(text, "KIVO Error", MB_OK | MB_ICONERROR);
    return 0;
  }
  if (host_.exitPending()) return 0;
  if (!startPageServers() || host_.exitPending() || portChanged_) return 0;
  readKivoConf();
  if (address_ != firstAddress_) {
    errorBox(kPortChanged, "KIVO Info", MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  busy_ = 0;
  return 1;
}

// kivo, kivoserv, kivohint and kivoweb in turn: 0 when one could not be
// started (told to the user) or an exit was asked for.
int ServerSupervisor::startPageServers() {
  for (int server : {SRV_KIVO, SRV_KIVOSERV, SRV_KIVOHINT}) {
    if (startPageServer(server) == 1) {
      errorBox(std::string("Unable to start ") + kNames[server], "KIVO Error", MB_OK | MB_ICONERROR);
      return 0;
    }
    if (host_.exitPending()) return 0;
  }
  if (startPageServer(SRV_KIVOWEB) == 1) {
    char text[1024];
    std::snprintf(text, sizeof text, "Unable to start kivoweb, for more details see the kivoweb.log at\n\n%s",
                  kivowebLog_.substr(0, kivowebLog_.rfind('/')).c_str());
    errorBox(text, "KIVO Error", MB_OK | MB_ICONERROR);
    return 0;
  }
  return 1;
}

void ServerSupervisor::restartStoppedPageServers() {
  for (int server : {SRV_KIVO, SRV_KIVOSERV, SRV_KIVOHINT}) {
    if (isRunning(server)) continue;
    if (startPageServer(server) == 1)
      errorBox(std::string("Unable to start ") + kNames[server], "KIVO Error", MB_OK | MB_ICONERROR);
  }
  if (!host_.exitPending() && !isRunning(SRV_KIVOWEB) && startPageServer(SRV_KIVOWEB) == 1) {
    char text[1024];
    std::snprintf(text, sizeof text, "Unable to start kivoweb, for more details see the kivoweb.log at\n\n%s",
                  kivowebLog_.substr(0, kivowebLog_.rfind('/')).c_str());
    errorBox(text, "KIVO Error", MB_OK | MB_ICONERROR);
  }
}

// Starts one server's process: 1 when it started.
int ServerSupervisor::spawn(int server) {
  std::vector<std::string> args;
  if (server == SRV_KIVOVEXA) {
    args = {"-d", "-c", tmpDir_ + "/" + vexaConfName()};
  } else if (server == SRV_KIVOWEB) {
    if (cdMode_) args.push_back("-c");
    if (debug_) args.push_back("-d");
  }
  kivo::platform::SpawnOptions options;
  options.workingFolder = tmpDir_;
  options.outputFile = tmpDir_ + "/" + kNames[server] + ".console.log";
  options.environment = {{"KIVO_TMP", tmpDir_}};
  pid_t pid = kivo::platform::spawnProgram(installDir_ + kNames[server], args, options);
  if (pid < 0) return 0;
  // A child not yet reaped keeps its pid: its start is read safely here.
  servers_.started(kNames[server], kivo::platform::processStart(pid));
  ++starts_[server];
  TChildProcess::Watch(pid, host_.ownerWindow(), server);
  return 1;
}

int ServerSupervisor::waitReady(int server, DWORD ms) {
  // Watched from before the first look, so that no appearance is missed;
  // only while waiting, as the servers make files there all the time.
  if (!readyHandle_) readyHandle_ = kivo::ui::wrapDescriptor(readyWatch_.descriptor(), false);
  HANDLE wake = readyWatch_.start(tmpDir_) ? readyHandle_ : nullptr;
  const std::string file = pidFile(server);
  pauseUntil(ms, [&] { return ending() || FileThere(file); }, wake);
  readyWatch_.stop();
  return !ending() && FileThere(file) ? 1 : 0;
}

int ServerSupervisor::startServer(int server) {
  return server == SRV_KIVOVEXA ? startDaemon() : startPageServer(server);
}

int ServerSupervisor::startDaemon() {
  // A pid file left from an earlier run would count as ready at once.
  removePidFile(SRV_KIVOVEXA);
  struct stat st;
  const long logFrom = stat(vexaLog_.c_str(), &st) == 0 ? long(st.st_size) : 0;
  tellForeignPort(SRV_KIVOVEXA);
  if (!spawn(SRV_KIVOVEXA)) return 1;
  // The first scan may take long: after a minute the user is asked, and
  // again 61 s after each Continue. A daemon that waits for its port
  // (another program holds it) is not said to be scanning.
  DWORD limit = 60000;
  while (!waitReady(SRV_KIVOVEXA, limit)) {
    if (ending()) return 0;
    checkVersions();
    if (!monitorDialog(daemonPortHeld(logFrom) ? DLG_VEXA_PORT : DLG_VEXA_SCANNING)) {
      host_.fail();
      return 0;
    }
    limit = 61000;
  }
  return 0;
}

bool ServerSupervisor::daemonPortHeld(long logFrom) const {
  std::FILE* f = std::fopen(vexaLog_.c_str(), "re");
  if (!f) return false;
  // A log that shrank was begun anew: all of it is this start's. Only its
  // last part is read, which holds the daemon's latest retry.
  constexpr long kRead = 65536;
  long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : 0;
  long from = size < logFrom ? 0 : logFrom;
  if (size - from > kRead) from = size - kRead;
  std::string text(size_t(std::max(0L, size - from)), '\0');
  bool read = std::fseek(f, from, SEEK_SET) == 0 && std::fread(text.data(), 1, text.size(), f) == text.size();
  std::fclose(f);
  return read && text.find("Failed to initialize server sockets") != std::string::npos;
}

uint16_t ServerSupervisor::serverPort(int server) const {
  long port = 0;
  if (server == SRV_KIVOVEXA) {
    port = kivo::vez::kDefaultPort;
    ReadConfLines(tmpDir_ + "/" + vexaConfName(), [&](std::string_view key, const std::string& value) {
      if (KeyIs(key, "WellKnownPort")) port = std::strtol(value.c_str(), nullptr, 10);
    });
  } else {
    static const char* const kKeys[SRV_COUNT] = {"", "KivoPort", "KivoservPort", "KivohintPort", "HttpdPort"};
    ReadConfLines(tmpDir_ + "/kivo.conf", [&](std::string_view key, const std::string& value) {
      // ":9034", as the servers write it after a colon.
      if (KeyStarts(key, kKeys[server]) && value.find(':') != std::string::npos)
        port = std::strtol(value.c_str() + value.rfind(':') + 1, nullptr, 10);
    });
  }
  return port > 0 && port < 65536 ? uint16_t(port) : 0;
}

void ServerSupervisor::tellForeignPort(int server) const {
  const uint16_t port = serverPort(server);
  if (port == 0) return;
  kivo::platform::PeerCheck holder = kivo::platform::checkPortHolder(port);
  if (holder.verdict != kivo::platform::PeerCheck::Verdict::Stranger) return;
  static const char* const kWhat[SRV_COUNT] = {"the KIVO library scanner (kivovexa)", "the kivo component",
                                               "the kivoserv component", "the kivohint component",
                                               "the KIVO web component (kivoweb)"};
  char text[1024];
  std::snprintf(text, sizeof text,
                "Port %u, the port of %s, is held by a program of another user of this computer (%s).\n\n"
                "KIVO sends nothing to that program. End it, or give KIVO other ports in %s.",
                unsigned(port), kWhat[server], holder.why.c_str(),
                server == SRV_KIVOVEXA ? "vexadaemon.conf and kivo.conf" : "kivo.conf");
  errorBox(text, "KIVO Error", MB_OK | MB_ICONERROR);
}

// A page server's dialog offers View Log only when its log exists.
int ServerSupervisor::stoppedDialog(int server) const {
  switch (server) {
    case SRV_KIVO: return FileThere(kivoLog_) ? DLG_KIVO_STOPPED : DLG_KIVO_PLAIN;
    case SRV_KIVOSERV: return FileThere(kivoservLog_) ? DLG_KIVOSERV_STOPPED : DLG_KIVOSERV_PLAIN;
    case SRV_KIVOHINT: return FileThere(kivohintLog_) ? DLG_KIVOHINT_STOPPED : DLG_KIVOHINT_PLAIN;
    case SRV_KIVOWEB: return DLG_KIVOWEB_STOPPED;
  }
  return DLG_VEXA_STOPPED;
}

int ServerSupervisor::startPageServer(int server) {
  for (;;) {
    removePidFile(server);
    if (server == SRV_KIVOWEB) {
      readKivoConf();
      if (address_ != firstAddress_) {
        errorBox(kPortChanged, "KIVO Info", MB_OK | MB_ICONINFORMATION);
        portChanged_ = true;
        host_.fail();
        return 0;
      }
    }
    tellForeignPort(server);
    if (!spawn(server)) return 1;
    if (waitReady(server, 5000) || ending()) return 0;
    checkVersions();
    if (!monitorDialog(stoppedDialog(server))) {
      host_.fail();
      return 0;
    }
    // The process that did not get ready still holds what the new one
    // needs (its port): it goes first.
    killServer(server);
  }
}

// --- Checking and stopping -------------------------------------------------------

int ServerSupervisor::isRunning(int server) {
  return servers_.named(kNames[server], installDir_ + kNames[server]) ? 1 : 0;
}

void ServerSupervisor::killServer(int server) {
  std::vector<kivo::platform::ProcessStart> ours = servers_.toStop(kNames[server], installDir_ + kNames[server]);
  if (!ours.empty()) kivo::platform::stopProcesses(ours, std::chrono::milliseconds(killGraceMs_));
}

void ServerSupervisor::stopLeftovers() {
  for (int server : {SRV_KIVOVEXA, SRV_KIVOWEB, SRV_KIVO, SRV_KIVOSERV, SRV_KIVOHINT})
    if (isRunning(server)) {
      killServer(server);
      removePidFile(server);
    }
  for (int server = 0; server < SRV_COUNT; ++server) removePidFile(server);
}

int ServerSupervisor::checkServers() {
  if (HWND open = FindWindowA(nullptr, "KIVO Process Monitor")) {
    SetForegroundWindow(open);
    pause(2000);
  }
  busy_ = 1;
  for (int server = 0; server < SRV_COUNT; ++server) {
    if (isRunning(server)) continue;
    if (!monitorDialog(stoppedDialog(server))) return 1;
    if (startServer(server) == 1 || host_.exitPending()) return 1;
  }
  busy_ = 0;
  return 0;
}

void ServerSupervisor::stopAll() {
  // The pid files name what to stop: they go after the servers.
  for (int server : {SRV_KIVOVEXA, SRV_KIVOWEB, SRV_KIVO, SRV_KIVOSERV, SRV_KIVOHINT}) killServer(server);
  // A server that ended in order took its pid file along; one that was
  // forced could not.
  for (int server = 0; server < SRV_COUNT; ++server) removePidFile(server);
}

void ServerSupervisor::startMonitor() {
  if (monitor_.joinable()) return;
  monitorStop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The window's handle is taken here, on the window's thread.
  HWND owner = host_.ownerWindow();
  monitor_ = std::thread([this, owner] { monitorLoop(owner); });
}

void ServerSupervisor::stopMonitor() {
  if (!monitor_.joinable()) return;
  SetEvent(monitorStop_);
  monitor_.join();
  CloseHandle(monitorStop_);
  monitorStop_ = nullptr;
}

// --- Waiting -----------------------------------------------------------------------

void ServerSupervisor::pause(DWORD ms) { pauseUntil(ms, nullptr); }

int ServerSupervisor::pauseUntil(DWORD ms, const std::function<bool()>& done, HANDLE wake) {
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
    else if (r < count) readyWatch_.drain();
  }
}
