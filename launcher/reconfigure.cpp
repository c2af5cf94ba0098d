// Changing the library or the encoding of a running system: the
// configuration files in the temp folder are rewritten and only the server
// that reads the changed file is restarted.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/util/files.h"
#include "launcher/confwriter.h"
#include "launcher/supervisor.h"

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

std::string ServerSupervisor::readSubsystemName(const std::string& confFile) {
  std::string text;
  bool missing;
  if (!ReadWholeFile(confFile, &text, &missing)) return "";
  return kivo::launcher::SubsystemName(text);
}

int ServerSupervisor::writeVexaConf(const std::string& libraryPath, const char* name) {
  std::string old;
  bool missing = false;
  bool haveOld = ReadWholeFile(tmpDir_ + "/vexadaemon.conf", &old, &missing);
  // An old file that exists but cannot be read would lose its settings.
  if (!haveOld && !missing) return 0;
  std::string comment;
  if (!libraryPathWritable(libraryPath, &comment)) return 0;
  std::string text = kivo::launcher::VexaConfText(haveOld ? &old : nullptr, comment, libraryPath);
  return kivo::writeFile(tmpDir_ + "/" + name, text) ? 1 : 0;
}

int ServerSupervisor::writeKivoConf(bool japanese) {
  std::string old;
  bool missing = false;
  bool haveOld = ReadWholeFile(tmpDir_ + "/kivo.conf", &old, &missing);
  if (!haveOld && !missing) return 0;
  std::string text = kivo::launcher::KivoConfText(haveOld ? &old : nullptr, japanese);
  return kivo::writeFile(tmpDir_ + "/kivo.conf", text) ? 1 : 0;
}

// The comment names the library: the first name of a configuration file
// for multiple directories, else the folder itself.
int ServerSupervisor::libraryPathWritable(const std::string& path, std::string* comment) {
  std::string name = path.find(".conf") != std::string::npos ? readSubsystemName(path) : std::string();
  *comment = name.empty() ? path : name;
  if (ConfValueSafe(path) && ConfValueSafe(*comment)) return 1;
  const std::string& bad = ConfValueSafe(path) ? *comment : path;
  std::string text = "vexadaemon.conf cannot hold\n\n" + Shown(bad) +
                     "\n\nA library path, and the name in its configuration file, must not contain a double quote, "
                     "a backslash, a dollar sign or a line break. Nothing was changed.";
  errorBox(text, "KIVO Error", MB_OK | MB_ICONERROR);
  return 0;
}

// --- Applying a library change -------------------------------------------------

// The preferences name the new path; a library file handed over names its
// folder.
int ServerSupervisor::applyLibraryPath(const std::string& newPath) {
  std::string path = WithoutTrailingSlashes(newPath);
  std::string comment;
  if (!libraryPathWritable(path, &comment)) return 1;
  if (!checkLibraryPath(path)) return 1;
  busy_ = 1;
  killServer(SRV_KIVOVEXA);
  removePidFile(SRV_KIVOVEXA);
  // A failed write leaves the old file: the daemon comes back as it was.
  if (!writeVexaConf(path, vexaConfName()))
    errorBox("Unable to update vexadaemon.conf file", "KIVO Error", MB_OK | MB_ICONERROR);
  readVexaConf();
  if (startDaemon() == 1) {
    char text[1024];
    std::snprintf(text, sizeof text, "Unable to restart kivovexa, for more details see the vexadaemon.log at\n\n%s",
                  vexaLog_.substr(0, vexaLog_.rfind('/')).c_str());
    errorBox(text, "KIVO Error", MB_OK | MB_ICONERROR);
    host_.fail();
    return 1;
  }
  if (host_.exitPending()) return 1;
  // A first start that waited for a usable library path completes here.
  const bool firstStart = pending_;
  if (pending_) {
    if (!startPageServers()) {
      host_.fail();
      return 1;
    }
    if (host_.exitPending()) return 1;
    pending_ = false;
    readKivoConf();
    if (address_ != firstAddress_) {
      errorBox(kPortChanged, "KIVO Info", MB_OK | MB_ICONINFORMATION);
      host_.fail();
      return 1;
    }
  }
  if (checkServers() != 0) {
    host_.fail();
    return 1;
  }
  if (firstStart) host_.announceRunning("http://" + address_ + "/kivo");
  return 0;
}

// In CD mode the daemon reads a configuration of its own, for the folder of
// the medium; a library file named on the command line brings its folder.
void ServerSupervisor::rewriteForCommandLine(const std::string& libraryFile, const std::string& libraryFolder) {
  std::string folder;
  if (cdDaemon_) {
    // Its first form is the ordinary one.
    std::string own = tmpDir_ + "/" + vexaConfName();
    if (!FileThere(own) && kivo::copyFile(own, tmpDir_ + "/vexadaemon.conf")) readVexaConf();
    if (libraryFolder.empty()) return;
    folder = WithoutTrailingSlashes(libraryFolder);
    if (WithoutTrailingSlashes(libraryPath_) == folder) return;
  } else {
    if (libraryFile.empty()) return;
    folder = FolderOf(libraryFile);
    if (WithoutTrailingSlashes(libraryPath_) == folder) return;
  }
  std::string comment;
  if (!libraryPathWritable(folder, &comment)) return;
  if (!writeVexaConf(folder, vexaConfName()))
    errorBox("Unable to update vexadaemon.conf file", "KIVO Error", MB_OK | MB_ICONERROR);
  readVexaConf();
}
