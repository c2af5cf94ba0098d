/*
 * Answers the Win32 calls for drives, file searches and full paths from a Unix file system. Drives
 * come from the kernel's mount table, which is read again on each request, sorted into drive types
 * and stripped of system mounts. A file search keeps an open directory behind a numeric handle
 * from FindFirstFileA until FindClose. One mutex guards the paths the mount data is read from,
 * another the table of searches; neither is held while directories or mount data are read.
 */
#include "desktop/kernel/files.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "desktop/kernel/kernel.h"

namespace {

// Guards the three paths below. Readers copy what they need and let go before touching files.
std::mutex sourceLock;
std::string mountinfoPath = "/proc/self/mountinfo";
std::string sysRoot = "/sys";
std::string devRoot = "/dev";

// Mount points are written with octal escapes for blanks and the like.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Turns a backslash and three octal digits into one byte: \040 becomes a blank. The length
    // test makes sure that all three digits are there.
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit((unsigned char)s[i + 1])) {
      out += char(std::stoi(s.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Compares whole path components: "/dev" covers "/dev" and "/dev/shm" but not "/device".
bool under(const std::string& path, const char* top) {
  size_t n = std::strlen(top);
  return path.compare(0, n, top) == 0 && (path.size() == n || path[n] == '/');
}

// A file that is missing or doesn't hold a number counts as not set.
bool readFlag(const std::string& file) {
  std::ifstream in(file);
  int v = 0;
  return in >> v && v == 1;
}

bool removable(const std::string& source, const std::string& sys) {
  if (source.compare(0, 5, "/dev/") != 0) return false;
  std::string name = source.substr(5);
  // Names with a further slash, such as those below /dev/mapper, have no entry of that form in the
  // block class.
  if (name.find('/') != std::string::npos) return false;
  // The entry is a link into the device tree, where a partition's directory lies inside its
  // disk's. That is why ".." below leads to the disk.
  std::string dir = sys + "/class/block/" + name;
  // A partition's flag is its disk's.
  return readFlag(dir + "/removable") || readFlag(dir + "/../removable");
}

// udev writes the bytes of a label that are not plain as \xHH.
std::string unescapeLabel(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Takes four characters at a time: \x20 becomes a blank.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit((unsigned char)s[i + 2]) &&
        std::isxdigit((unsigned char)s[i + 3])) {
      out += char(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Follows links to the real file; a path that can't be resolved is returned as it is.
std::string resolved(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// The label of a device by the links under disk/by-label that lead to it.
std::string labelOf(const std::string& source, const std::string& dev) {
  if (source.compare(0, 5, "/dev/") != 0) return "";
  // Swaps "/dev" for the configured root and keeps the rest: /dev/sdb1 under /tmp/dev is
  // /tmp/dev/sdb1. Both sides of the comparison below are resolved, since either may be a link.
  std::string device = resolved(dev + source.substr(4));
  std::string dir = dev + "/disk/by-label";
  DIR* d = opendir(dir.c_str());
  if (!d) return "";
  std::string label;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (resolved(dir + "/" + e->d_name) == device) {
      label = unescapeLabel(e->d_name);
      break;
    }
  }
  closedir(d);
  return label;
}

// The order of the tests decides. System file systems and places go first, so a tmpfs on /run is
// unknown while one on /tmp is a RAM disk; discs go before the removable test, which an optical
// drive can pass too. DRIVE_UNKNOWN makes listDrives leave the mount out, except for "/".
UINT kindOf(const std::string& root, const std::string& fs, const std::string& source, const std::string& sys) {
  static const char* const kernel[] = {"proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "mqueue",
                                       "debugfs", "tracefs", "securityfs", "pstore", "bpf", "configfs",
                                       "fusectl", "hugetlbfs", "autofs", "binfmt_misc", "nsfs", "efivarfs",
                                       "rpc_pipefs", "selinuxfs"};
  for (const char* k : kernel)
    if (fs == k) return DRIVE_UNKNOWN;
  for (const char* top : {"/proc", "/sys", "/dev", "/run"})
    if (under(root, top)) return DRIVE_UNKNOWN;
  static const char* const remote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "9p",
                                       "fuse.sshfs", "ceph", "glusterfs"};
  for (const char* r : remote)
    if (fs == r) return DRIVE_REMOTE;
  if (fs == "iso9660" || fs == "udf") return DRIVE_CDROM;
  if (fs == "tmpfs" || fs == "ramfs") return DRIVE_RAMDISK;
  if (removable(source, sys)) return DRIVE_REMOVABLE;
  if (source.compare(0, 5, "/dev/") == 0 || fs == "overlay" || fs == "zfs" || fs == "btrfs") return DRIVE_FIXED;
  return DRIVE_UNKNOWN;
}

// The struct doesn't close its directory itself; whoever discards a search must call closedir
// first.
struct Search {
  DIR* dir = nullptr;
  std::string folder, pattern;
};
std::mutex searchLock;
std::map<uintptr_t, std::unique_ptr<Search>> searches;
// Handles count upwards and aren't given out again after FindClose, so an old one is simply not
// found.
uintptr_t nextSearch = 0x7000;

FILETIME toFileTime(const timespec& t) {
  // 100-nanosecond steps since 1601.
  uint64_t v = (uint64_t(t.tv_sec) + 11644473600ULL) * 10000000ULL + uint64_t(t.tv_nsec) / 100;
  return FILETIME{DWORD(v), DWORD(v >> 32)};
}

// Reads on from where the directory stream stands until an entry matches, and fills the record.
// False means the directory has been read to its end.
bool nextMatch(Search& s, WIN32_FIND_DATAA* out) {
  while (dirent* e = readdir(s.dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // "*" skips the matching and so lists names that begin with a dot as well. For other patterns
    // FNM_PERIOD hides them: "*.txt" doesn't find ".a.txt".
    if (s.pattern != "*" && fnmatch(s.pattern.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
    if (name.size() >= MAX_PATH) continue;  // cannot be handed out whole
    std::string full = s.folder + (s.folder.back() == '/' ? "" : "/") + name;
    struct stat st{};
    // A link is described by its target; lstat keeps links whose target is gone in the listing. An
    // entry that has vanished since it was read is passed over.
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) continue;
    *out = WIN32_FIND_DATAA{};
    DWORD attrs = 0;
    if (S_ISDIR(st.st_mode)) attrs |= FILE_ATTRIBUTE_DIRECTORY;
    if (name[0] == '.') attrs |= FILE_ATTRIBUTE_HIDDEN;
    if (access(full.c_str(), W_OK) != 0) attrs |= FILE_ATTRIBUTE_READONLY;
    out->dwFileAttributes = attrs ? attrs : FILE_ATTRIBUTE_NORMAL;
    out->ftLastWriteTime = toFileTime(st.st_mtim);
    out->ftLastAccessTime = toFileTime(st.st_atim);
    out->ftCreationTime = toFileTime(st.st_ctim);
    // The size is split into two halves: 5 GiB, 0x140000000, gives low 0x40000000 and high 1.
    out->nFileSizeLow = DWORD(uint64_t(st.st_size));
    out->nFileSizeHigh = DWORD(uint64_t(st.st_size) >> 32);
    std::memcpy(out->cFileName, name.c_str(), name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

namespace kivo::ui {

// An empty argument puts that path back to the system's own.
void setMountSource(const std::string& mountinfo, const std::string& sys, const std::string& dev) {
  std::lock_guard<std::mutex> lock(sourceLock);
  mountinfoPath = mountinfo.empty() ? "/proc/self/mountinfo" : mountinfo;
  sysRoot = sys.empty() ? "/sys" : sys;
  devRoot = dev.empty() ? "/dev" : dev;
}

std::vector<Drive> listDrives() {
  std::string file, sys;
  {
    std::lock_guard<std::mutex> lock(sourceLock);
    file = mountinfoPath, sys = sysRoot;
  }
  std::vector<Drive> drives;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::istringstream fields(line);
    std::string id, parent, dev, fsRoot, mountPoint, options, word;
    if (!(fields >> id >> parent >> dev >> fsRoot >> mountPoint >> options)) continue;
    // The number of optional fields varies, so they are skipped up to the lone "-" that ends them.
    // A line without it is dropped by the test below.
    while (fields >> word && word != "-") {
    }
    Drive d;
    if (word != "-" || !(fields >> d.fsType >> d.source)) continue;
    d.root = unescape(mountPoint);
    d.source = unescape(d.source);
    d.type = kindOf(d.root, d.fsType, d.source, sys);
    if (d.root.empty() || d.root[0] != '/') continue;
    // The root stays in the list whatever it is mounted from, as GetDriveTypeA needs it as a last
    // resort.
    if (d.root == "/") d.type = d.type == DRIVE_UNKNOWN ? DRIVE_FIXED : d.type;
    if (d.type == DRIVE_UNKNOWN) continue;
    // A later mount on the same point hides the earlier one.
    auto same = std::find_if(drives.begin(), drives.end(), [&](const Drive& o) { return o.root == d.root; });
    if (same != drives.end()) *same = d;
    else drives.push_back(d);
  }
  // Even with an unreadable mount table there is a root drive.
  if (std::none_of(drives.begin(), drives.end(), [](const Drive& d) { return d.root == "/"; }))
    drives.push_back(Drive{"/", "", "", DRIVE_FIXED});
  std::sort(drives.begin(), drives.end(), [](const Drive& a, const Drive& b) { return a.root < b.root; });
  return drives;
}

}  // namespace kivo::ui

UINT GetDriveTypeA(const char* path) {
  if (!path || path[0] != '/') return DRIVE_NO_ROOT_DIR;
  std::string p = path;
  // Points into the drives list, which therefore has to live until the type is returned.
  const kivo::ui::Drive* best = nullptr;
  auto drives = kivo::ui::listDrives();
  // The longest mount point that contains the path wins: /media/usb/a belongs to /media/usb rather
  // than to "/". The path is compared as written, without following links.
  for (const auto& d : drives)
    if ((d.root == "/" || under(p, d.root.c_str())) && (!best || d.root.size() > best->root.size())) best = &d;
  return best ? best->type : DRIVE_NO_ROOT_DIR;
}

BOOL GetVolumeInformationA(const char* root, char* name, DWORD nameSize, DWORD* serial, DWORD* maxComponent,
                           DWORD* flags, char* fsName, DWORD fsNameSize) {
  if (!root || root[0] != '/') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Trailing slashes go so that "/media/usb/" finds its drive; "/" itself stays. The path must be
  // a mount point, not a folder below one.
  std::string r = root;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  for (const auto& d : kivo::ui::listDrives()) {
    if (d.root != r) continue;
    // Cuts the text to the buffer and ends it with a null byte; a null or empty buffer is skipped.
    auto put = [](char* out, DWORD size, const std::string& text) {
      if (!out || !size) return;
      size_t n = std::min(text.size(), size_t(size - 1));
      std::memcpy(out, text.data(), n);
      out[n] = '\0';
    };
    std::string dev;
    {
      std::lock_guard<std::mutex> lock(sourceLock);
      dev = devRoot;
    }
    put(name, nameSize, labelOf(d.source, dev));
    put(fsName, fsNameSize, d.fsType);
    if (serial) *serial = 0;
    if (maxComponent) *maxComponent = 255;
    if (flags) *flags = 0;
    return TRUE;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return FALSE;
}

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  if (!pattern || !*pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto s = std::make_unique<Search>();
  std::string p = pattern;
  size_t slash = p.rfind('/');
  s->folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  s->pattern = slash == std::string::npos ? p : p.substr(slash + 1);
  // "*.*" has to find names without a dot too, which fnmatch would refuse.
  if (s->pattern.empty() || s->pattern == "*.*") s->pattern = "*";
  s->dir = opendir(s->folder.c_str());
  if (!s->dir) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // The search is registered after its first match, so without one there is no handle and the
  // directory must be closed here.
  if (!nextMatch(*s, data)) {
    closedir(s->dir);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::lock_guard<std::mutex> lock(searchLock);
  uintptr_t id = nextSearch++;
  searches[id] = std::move(s);
  return HANDLE(id);
}

BOOL FindNextFileA(HANDLE h, WIN32_FIND_DATAA* data) {
  // The lock covers the lookup but not the reading. A handle must therefore not be used by two
  // threads at once or closed while a search step runs.
  Search* s;
  {
    std::lock_guard<std::mutex> lock(searchLock);
    auto it = searches.find(uintptr_t(h));
    if (it == searches.end() || !data) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    s = it->second.get();
  }
  if (nextMatch(*s, data)) return TRUE;
  SetLastError(18);  // no more files
  return FALSE;
}

BOOL FindClose(HANDLE h) {
  std::lock_guard<std::mutex> lock(searchLock);
  auto it = searches.find(uintptr_t(h));
  if (it == searches.end()) return FALSE;
  // Closed before the erase, which destroys the search and with it the last pointer to the
  // directory.
  closedir(it->second->dir);
  searches.erase(it);
  return TRUE;
}

// Works on the text alone: links aren't followed and the file needn't exist. "/a/./b/../c/" gives
// "/a/c/".
DWORD GetFullPathNameA(const char* name, DWORD size, char* buffer, char** filePart) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string path = name;
  if (path[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 0;
    path = std::string(cwd) + "/" + path;
  }
  std::vector<std::string> parts;
  std::stringstream ss(path);
  std::string part;
  while (std::getline(ss, part, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root ".." has nothing to remove and is ignored.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (auto& p : parts) out += "/" + p;
  if (out.empty()) out = "/";
  if (path.back() == '/' && out != "/") out += "/";
  // If the buffer is missing or too small, the result is the size needed with the null byte. On
  // success it is the length without it, so a result below size means the path was written.
  if (out.size() + 1 > size || !buffer) return DWORD(out.size() + 1);
  std::memcpy(buffer, out.c_str(), out.size() + 1);
  // The file part points into the caller's buffer, and is null when the path ends in a slash.
  if (filePart) {
    char* last = std::strrchr(buffer, '/');
    *filePart = last && last[1] ? last + 1 : nullptr;
  }
  return DWORD(out.size());
}
