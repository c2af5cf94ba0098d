// Changing the library or the encoding of a running system: the
// configuration files in the temp folder are rewritten and only the server
// that reads the changed file is restarted.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/util/files.h"
#include "launcher/confwriter.h"
#include "launcher/kivowin.h"

using kivo::launcher::ConfValueSafe;
using kivo::launcher::ReadWholeFile;

namespace {

bool FileThere(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

using kivo::launcher::WithoutTrailingSlashes;

std::string FolderOf(const std::string& file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) {
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? cwd : ".";
  }
  return slash == 0 ? "/" : WithoutTrailingSlashes(file.substr(0, slash));
}

// Control characters of a refused path are shown as '?', so the message
// shows it on one line.
std::string Shown(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return text;
}

}  // namespace

// --- The configuration writers -------------------------------------------------

std::string TKivoWin::ReadSubsystemName(const std::string& confFile) {
  std::string text;
  bool missing;
  if (!ReadWholeFile(confFile, &text, &missing)) return "";
  return kivo::launcher::SubsystemName(text);
}

int TKivoWin::WriteVexaConf(const std::string& libraryPath, const char* name) {
  std::string old;
  bool missing = false;
  bool haveOld = ReadWholeFile(sTmpDir + "/vexadaemon.conf", &old, &missing);
  // An old file that exists but cannot be read would lose its settings.
  if (!haveOld && !missing) return 0;
  std::string comment;
  if (!LibraryPathWritable(libraryPath, &comment)) return 0;
  std::string text = kivo::launcher::VexaConfText(haveOld ? &old : nullptr, comment, libraryPath);
  return kivo::writeFile(sTmpDir + "/" + name, text) ? 1 : 0;
}

int TKivoWin::WriteKivoConf() {
  std::string old;
  bool missing = false;
  bool haveOld = ReadWholeFile(sTmpDir + "/kivo.conf", &old, &missing);
  if (!haveOld && !missing) return 0;
  std::string text = kivo::launcher::KivoConfText(haveOld ? &old : nullptr, settings.bJapanese != 0);
  return kivo::writeFile(sTmpDir + "/kivo.conf", text) ? 1 : 0;
}

// The comment names the library: the first name of a configuration file
// for multiple directories, else the folder itself.
int TKivoWin::LibraryPathWritable(const std::string& path, std::string* comment) {
  std::string name = path.find(".conf") != std::string::npos ? ReadSubsystemName(path) : std::string();
  *comment = name.empty() ? path : name;
  if (ConfValueSafe(path) && ConfValueSafe(*comment)) return 1;
  const std::string& bad = ConfValueSafe(path) ? *comment : path;
  std::string text = "vexadaemon.conf cannot hold\n\n" + Shown(bad) +
                     "\n\nA library path, and the name in its configuration file, must not contain a double quote, "
                     "a backslash, a dollar sign or a line break. Nothing was changed.";
  MessageBoxA(hWnd, text.c_str(), "KIVO Error", MB_OK | MB_ICONERROR);
  return 0;
}

// --- Applying a library change -------------------------------------------------

// The preferences name the new path; a library file handed over names its
// folder.
int TKivoWin::ApplyLibraryPath() {
  std::string path = WithoutTrailingSlashes(sNewLibraryPath.empty() ? sLibraryFolder : sNewLibraryPath);
  sNewLibraryPath.clear();
  std::string comment;
  if (!LibraryPathWritable(path, &comment)) return 1;
  if (!CheckLibraryPath(path.c_str())) return 1;
  bBusy = 1;
  KillProcess("kivovexa");
  std::remove(PidFile(SRV_KIVOVEXA).c_str());
  // A failed write leaves the old file: the daemon comes back as it was.
  if (!WriteVexaConf(path, VexaConfName()))
    MessageBoxA(hWnd, "Unable to update vexadaemon.conf file", "KIVO Error", MB_OK | MB_ICONERROR);
  ReadVexaConf();
  char text[1024];
  if (StartKivovexa() == 1) {
    std::snprintf(text, sizeof text, "Unable to restart kivovexa, for more details see the vexadaemon.log at\n\n%s",
                  sVexaLog.substr(0, sVexaLog.rfind('/')).c_str());
    MessageBoxA(hWnd, text, "KIVO Error", MB_OK | MB_ICONERROR);
    Fail();
    return 1;
  }
  if (bExitPending) return 1;
  // A first start that waited for a usable library path completes here.
  const bool firstStart = bServersPending != 0;
  if (bServersPending) {
    for (int server : {SRV_KIVO, SRV_KIVOSERV, SRV_KIVOHINT}) {
      int result = server == SRV_KIVO ? StartKivo() : server == SRV_KIVOSERV ? StartKivoserv() : StartKivohint();
      if (result == 1) {
        MessageBoxA(hWnd, (std::string("Unable to start ") + ServerName(server)).c_str(), "KIVO Error",
                    MB_OK | MB_ICONERROR);
        Fail();
        return 1;
      }
      if (bExitPending) return 1;
    }
    if (StartKivoweb() == 1) {
      std::snprintf(text, sizeof text, "Unable to start kivoweb, for more details see the kivoweb.log at\n\n%s",
                    sKivowebLog.substr(0, sKivowebLog.rfind('/')).c_str());
      MessageBoxA(hWnd, text, "KIVO Error", MB_OK | MB_ICONERROR);
      Fail();
      return 1;
    }
    if (bExitPending) return 1;
    bServersPending = 0;
    if (!ReadKivoConf()) sHost = "localhost:9032";
    if (sHost != sFirstHost) {
      MessageBoxA(hWnd, "Port number is modified properly, please restart KIVO for Linux", "KIVO Info",
                  MB_OK | MB_ICONINFORMATION);
      Fail();
      return 1;
    }
  }
  if (CheckServers(1) != 0) {
    Fail();
    return 1;
  }
  if (firstStart) AnnounceRunning("http://" + sHost + "/kivo");
  return 0;
}

// In CD mode the daemon reads a configuration of its own, for the folder of
// the medium; a library file named on the command line brings its folder.
void TKivoWin::RewriteForCommandLine() {
  std::string folder;
  if (bCdDaemon) {
    // Its first form is the ordinary one.
    std::string own = sTmpDir + "/" + VexaConfName();
    if (!FileThere(own) && kivo::copyFile(own, sTmpDir + "/vexadaemon.conf")) ReadVexaConf();
    if (sLibraryFolder.empty()) return;
    folder = WithoutTrailingSlashes(sLibraryFolder);
    if (WithoutTrailingSlashes(sLibraryPath) == folder) return;
  } else {
    if (sLibraryFile.empty()) return;
    folder = FolderOf(sLibraryFile);
    if (WithoutTrailingSlashes(sLibraryPath) == folder) return;
  }
  std::string comment;
  if (!LibraryPathWritable(folder, &comment)) return;
  if (!WriteVexaConf(folder, VexaConfName()))
    MessageBoxA(hWnd, "Unable to update vexadaemon.conf file", "KIVO Error", MB_OK | MB_ICONERROR);
  ReadVexaConf();
}
