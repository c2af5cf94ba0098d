/*
 * Turns the words of a start into the two modes and a library file with its folder. Options are
 * read first: CD mode then takes the mount point of the current folder, debug mode stops there,
 * and otherwise the first word that is no option is made an absolute path and split. A file handed
 * over later runs through the same parsing with the modes set aside.
 */
#include "launcher/commandline.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "base/util/ascii.h"
#include "launcher/confwriter.h"

namespace {

const char* const kLibraryExtensions[] = {"kvo", "zip", "zdf", "zsw", "zgp", "z"};

std::string CurrentFolder() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? buf : "/";
}

// The mount point that holds a folder: what a drive was.
std::string MountOf(std::string folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return "/";
  // Climbs while the parent is on the same device: with a disc mounted at /media/disc,
  // /media/disc/kivo gives /media/disc.
  while (folder.size() > 1) {
    const size_t slash = folder.rfind('/');
    std::string parent = slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
    struct stat up;
    if (stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
    folder = parent;
  }
  return folder;
}

}  // namespace

size_t LibraryExtensionEnd(const std::string& name) {
  for (size_t dot = name.rfind('.'); dot != std::string::npos; dot = dot ? name.rfind('.', dot - 1) : std::string::npos) {
    for (const char* ext : kLibraryExtensions) {
      size_t n = std::strlen(ext), end = dot + 1 + n;
      // A letter or digit after the extension rules it out: "a.zipper" matches neither "zip" nor
      // "z".
      if (end <= name.size() && strncasecmp(name.c_str() + dot + 1, ext, n) == 0 &&
          (end == name.size() || !kivo::isAsciiAlnum(name[end])))
        return end;
    }
    if (dot == 0) break;
  }
  return std::string::npos;
}

int CommandLine::parse(const std::vector<std::string>& words) {
  const std::string before = libraryFolder_;
  const bool givenBefore = libraryFileGiven_;
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i].size() < 2 || words[i][0] != '-') continue;
    if (words[i][1] == 'c') cdMode_ = true;
    else if (words[i][1] == 'd') debug_ = true;
  }
  if (cdMode_) {
    libraryFolder_ = MountOf(CurrentFolder());
    return libraryFolder_ != before ? 1 : 0;
  }
  if (debug_) return 0;
  std::string text;
  for (size_t i = 1; i < words.size() && text.empty(); ++i)
    if (!words[i].empty() && words[i][0] != '-') text = words[i];
  if (text.empty()) return 0;
  libraryFileGiven_ = true;
  char full[PATH_MAX];
  // realpath fails for a file that does not exist; the word is then used as given and its folder
  // made absolute below.
  std::string path = realpath(text.c_str(), full) ? std::string(full) : text;
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  if (size_t end = LibraryExtensionEnd(name); end != std::string::npos) name.resize(end);
  if (folder.empty()) folder = CurrentFolder();
  else if (folder[0] != '/') folder = CurrentFolder() + "/" + folder;
  folder = kivo::launcher::WithoutTrailingSlashes(folder);
  libraryFolder_ = folder;
  // kivosyst.kvo, in any case of letters, leaves the file empty though its folder still counts.
  // The root adds no second slash: "/" and "a.kvo" give "/a.kvo".
  libraryFile_ = strcasecmp(name.c_str(), "kivosyst.kvo") == 0 ? "" : (folder == "/" ? "" : folder) + "/" + name;
  return libraryFolder_ != before || libraryFileGiven_ != givenBefore ? 1 : 0;
}

int CommandLine::takeFile(const std::string& program, const std::string& file) {
  const bool wasCd = cdMode_, wasDebug = debug_;
  // Either mode left set would make parse return before it reaches the file.
  cdMode_ = debug_ = false;
  int changed = parse({program, file});
  cdMode_ = wasCd;
  debug_ = wasDebug;
  return changed;
}

