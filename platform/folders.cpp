/*
 * Finds the folders the programs work with, from environment variables, registry files of
 * name=value lines and built-in fallbacks. The temp folder is worked out and made on first use,
 * then kept under a lock until resetTempFolder; the others are looked up anew at each call. An
 * empty setting counts as a missing one.
 */
#include "platform/folders.h"

#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo::platform {

namespace {
std::mutex g_tempLock;
std::string g_temp;
bool g_tempSet = false;

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The first setting that is not empty wins. Slashes at the end are dropped, but a lone "/" is
// kept.
std::string computeTemp() {
  std::string t = envOr("KIVO_TMP");
  if (t.empty()) {
    std::string up = envOr("USERPROFILE");
    if (!up.empty()) t = up + "/KIVO_TMP";
  }
  if (t.empty()) {
    std::string home = envOr("HOME");
    if (home.empty()) home = "/";
    t = home + "/KIVO_TMP";
  }
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  return t;
}
}  // namespace

bool makeFolders(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  std::string cur;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Starting one past the last slash skips the leading one, so "/a/b" makes "/a" and then
    // "/a/b".
    pos = path.find('/', pos + 1);
    cur = path.substr(0, pos);
    if (cur.empty()) continue;
    if (mkdir(cur.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  // mkdir reports EEXIST for a plain file too, so only this check proves that the path is a
  // folder.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const std::string& tempFolder() {
  std::lock_guard<std::mutex> lock(g_tempLock);
  if (!g_tempSet) {
    g_temp = computeTemp();
    makeFolders(g_temp, 0700);
    g_tempSet = true;
    // One made by someone else is kept as it is: the user decides, once told.
    if (unsigned mode = openToOthers(g_temp)) {
      std::fprintf(stderr,
                   "%s: the temp folder %s is open to other users (mode %03o): they can read its logs and "
                   "notes. Make it private with: chmod 700 %s\n",
                   program_invocation_short_name, g_temp.c_str(), mode, g_temp.c_str());
      std::fflush(stderr);
    }
  }
  return g_temp;
}

// The next tempFolder call works the path out again and assigns it to the same string, so
// references handed out earlier then show the new path.
void resetTempFolder() {
  std::lock_guard<std::mutex> lock(g_tempLock);
  g_tempSet = false;
}

std::string executableFolder() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  // readlink adds no closing zero, so the length has to come from its result.
  std::string p(buf, static_cast<size_t>(n));
  size_t slash = p.rfind('/');
  // For a program directly under the root, cutting at the slash would leave an empty string.
  return slash == 0 ? "/" : p.substr(0, slash);
}

// The first line with the name decides, even if its value is empty. Blanks are trimmed around the
// value and after the name but not before it, so an indented name does not match. A file that
// cannot be opened gives "".
std::string registryValue(const std::string& file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    if (key != name) continue;
    std::string value = line.substr(eq + 1);
    size_t b = value.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    value = value.substr(b);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
      value.pop_back();
    return value;
  }
  return std::string();
}

// The user's registry comes before the system's, so one user can point to another installation.
std::string installFolder() {
  std::string v = envOr("KIVO_HOME");
  if (!v.empty()) return v;
  std::string home = envOr("HOME");
  if (!home.empty()) {
    v = registryValue(home + "/.config/kivo/registry", "AppPaths");
    if (!v.empty()) return v;
  }
  v = registryValue("/etc/kivo/registry", "AppPaths");
  if (!v.empty()) return v;
  return executableFolder();
}

std::string defaultLibraryFolder() {
  std::string home = envOr("HOME");
  if (home.empty()) home = "";
  return home + "/libraries";
}

}  // namespace kivo::platform
