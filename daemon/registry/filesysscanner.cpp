#include "daemon/registry/filesysscanner.h"

#include "base/util/latin1.h"
#include "daemon/core/flags.h"
#include "daemon/core/log.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kivo::daemon {

namespace {

// "/a/b/" and "/a/b" name the same folder.
std::string folderName(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Enough for every loop of a sane tree; past it, more are read once all the
// same, without a line each.
constexpr size_t kMaxNoted = 1024;

// The folder and every folder above it, by device and inode.
std::set<FilesysScanner::FolderId> foldersAbove(const std::string& dir) {
  std::set<FilesysScanner::FolderId> above;
  char resolved[PATH_MAX];
  if (!realpath(dir.c_str(), resolved)) return above;
  std::string path = resolved;
  while (true) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) above.emplace(st.st_dev, st.st_ino);
    if (path == "/") break;
    const size_t slash = path.rfind('/');
    path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  }
  return above;
}

// The name of the pseudo file system the open folder is on, or null: the
// kernel's views of processes, devices and itself hold no libraries, and
// their links lead all over the machine. /dev is known by its mount, its
// type being that of any memory file system.
const char* pseudoFileSystem(int fd, dev_t device) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return nullptr;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0: return "proc";
    case 0x62656572: return "sysfs";
    case 0x1cd1: return "devpts";
    case 0x27e0eb: return "cgroup";
    case 0x63677270: return "cgroup2";
    case 0x64626720: return "debugfs";
    case 0x74726163: return "tracefs";
    case 0x73636673: return "securityfs";
    case 0xcafe4a11: return "bpf";
    case 0x6165676c: return "pstore";
    case 0x62656570: return "configfs";
    case 0x42494e4d: return "binfmt_misc";
    case 0xde5e81e4: return "efivarfs";
    case 0x65735543: return "fusectl";
    case 0x19800202: return "mqueue";
    case 0xf97cff8c: return "selinuxfs";
    case 0x6e736673: return "nsfs";
    default: break;
  }
  static const dev_t devices = [] {
    struct stat dev, root;
    if (stat("/dev", &dev) != 0 || stat("/", &root) != 0 || dev.st_dev == root.st_dev) return dev_t{0};
    return dev.st_dev;
  }();
  return devices != 0 && device == devices ? "devtmpfs" : nullptr;
}

}  // namespace

bool FilesysScanner::Noted::first(const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (seen_.size() >= kMaxNoted) return false;
  return seen_.insert(what).second;
}

FilesysScanner::FilesysScanner(const FilesysScanner& other)
    : flags_(other.flags_),
      callback_(other.callback_),
      nonRecursive_(other.nonRecursive_),
      recursive_(other.recursive_),
      writable_(other.writable_),
      include_(other.include_),
      exclude_(other.exclude_),
      noted_(other.noted_) {}

void FilesysScanner::clear() {
  nonRecursive_.clear();
  recursive_.clear();
  writable_.clear();
  include_.clear();
  exclude_.clear();
}

bool FilesysScanner::add(std::vector<std::string>& list, const std::string& text) {
  list.push_back(text);
  return true;
}

bool FilesysScanner::addNonRecursiveDirOnce(const std::string& dir) {
  if (dir.empty()) return false;
  if (std::find(nonRecursive_.begin(), nonRecursive_.end(), dir) == nonRecursive_.end())
    nonRecursive_.push_back(dir);
  return true;
}

bool FilesysScanner::setCallback(Callback callback) {
  if (!callback) {
    logMessage(kCrit, "Invalid arguments to setCallback");
    return false;
  }
  callback_ = std::move(callback);
  return true;
}

bool FilesysScanner::includePattern(const std::string& path, bool useInclude, bool useExclude) const {
  if (useInclude && !include_.empty()) {
    int fold = (flags_ & FOLDNAMES) ? kWildNoCase : 0;
    bool taken = std::any_of(include_.begin(), include_.end(),
                             [&](const std::string& p) { return wildMatch(p.c_str(), path.c_str(), fold) != 0; });
    if (!taken) {
      if (flags_ & VERBOSE) logMessage(kDbg, "Excluded %s, not in includePattern", path.c_str());
      return false;
    }
  }
  if (useExclude) {
    for (const auto& p : exclude_) {
      if (wildMatch(p.c_str(), path.c_str(), kWildNoCase)) {
        logMessage(kDbg, "Excluded %s, due to excludePattern %s", path.c_str(), p.c_str());
        return false;
      }
    }
  }
  return true;
}

void FilesysScanner::beginScan() {
  read_.clear();
  configured_.clear();
  for (const auto* list : {&recursive_, &nonRecursive_, &writable_}) {
    for (const std::string& dir : *list) {
      struct stat st;
      if (!dir.empty() && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        configured_.emplace(FolderId{st.st_dev, st.st_ino}, folderName(dir));
    }
  }
}

int FilesysScanner::scanDir(const std::string& dir, void* user, bool recurse) {
  beginScan();
  return walk(dir, user, recurse, false, true);
}

int FilesysScanner::walk(const std::string& dir, void* user, bool recurse, bool viaLink, bool top) {
  if (flags_ & VERBOSE) logMessage(kDbg, "scanDir %s", dir.c_str());
  if (dir.empty()) return 0;
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return 0;
  }
  const FolderId id{st.st_dev, st.st_ino};
  if (top) {
    // The folder itself is known as every folder read is (below).
    above_ = foldersAbove(dir);
    above_.erase(id);
    topName_ = folderName(dir);
  } else if (above_.count(id)) {
    // Reading it would read the configured folder again, and with "/" the
    // whole machine.
    close(fd);
    if (noted_->first("loop " + dir)) {
      char resolved[PATH_MAX];
      logMessage(kWarn, "Folder %s leads back to %s, above %s: a loop, not followed", dir.c_str(),
                 realpath(dir.c_str(), resolved) ? resolved : "?", topName_.c_str());
    }
    return 0;
  }
  if (const char* pseudo = pseudoFileSystem(fd, st.st_dev)) {
    close(fd);
    if (noted_->first("pseudo " + dir))
      logMessage(kWarn, "Folder %s is on the pseudo file system %s, which holds no libraries: not read", dir.c_str(),
                 pseudo);
    return 0;
  }
  // A folder is read once per scan however many ways lead to it: a link
  // back up the tree would otherwise be followed until the paths grow too
  // long, listing every library once per round.
  auto [known, fresh] = read_.emplace(id, folderName(dir));
  if (!fresh) {
    close(fd);
    // A folder configured twice is read once without a word.
    if (!top && noted_->first("folder " + dir))
      logMessage(kWarn, "Folder %s leads back to %s, read once", dir.c_str(), known->second.c_str());
    return 0;
  }
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return 0;
  }
  std::string prefix = dir.back() == '/' ? dir : dir + "/";
  // Sorted, so that registration order (and with it the IDs) does not depend
  // on the file system's directory order.
  std::vector<std::string> names;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(d);
  std::sort(names.begin(), names.end());

  int count = 0;
  for (const std::string& name : names) {
    if (stop_) break;
    if (prefix.size() + name.size() > kMaxScanPath) {
      if (noted_->first("long " + prefix + name))
        logMessage(kWarn, "Path too long, skipped: %s%s", prefix.c_str(), name.c_str());
      continue;
    }
    std::string path = prefix + name;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!recurse || !includePattern(path, false, true)) continue;
      struct stat link;
      bool linked = viaLink || (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode));
      // A configured folder that a link leads to is read under its own
      // name, so that its libraries keep their paths and their nodes.
      FolderId sub{st.st_dev, st.st_ino};
      if (linked && !read_.count(sub)) {
        auto claimed = configured_.find(sub);
        if (claimed != configured_.end() && claimed->second != path) continue;
      }
      count += walk(path, user, true, linked, false);
    } else if (S_ISREG(st.st_mode)) {
      if (!includePattern(path)) continue;
      callback_(path, phase_ == 3, user);
      ++count;
    } else if (includePattern(path) && noted_->first("special " + path)) {
      logMessage(kWarn, "File %s is not a regular file, left out of the libraries", path.c_str());
    }
  }
  return count;
}

int FilesysScanner::scan(void* user) {
  if (!callback_) {
    logMessage(kCrit, "Invalid arguments to scan");
    return -1;
  }
  stop_ = false;
  beginScan();
  int count = 0;
  phase_ = 1;
  for (size_t i = 0; i < recursive_.size() && !stop_; ++i) count += walk(recursive_[i], user, true, false, true);
  phase_ = 2;
  for (size_t i = 0; i < nonRecursive_.size() && !stop_; ++i) count += walk(nonRecursive_[i], user, false, false, true);
  phase_ = 3;
  for (size_t i = 0; i < writable_.size() && !stop_; ++i) count += walk(writable_[i], user, false, false, true);
  phase_ = 2;
  return count;
}

}  // namespace kivo::daemon
