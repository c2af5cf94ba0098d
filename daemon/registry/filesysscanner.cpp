#include "daemon/registry/filesysscanner.h"

#include "base/util/latin1.h"
#include "daemon/core/flags.h"
#include "daemon/core/log.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace kivo::daemon {

FilesysScanner::FilesysScanner(const FilesysScanner& other)
    : flags_(other.flags_),
      callback_(other.callback_),
      nonRecursive_(other.nonRecursive_),
      recursive_(other.recursive_),
      writable_(other.writable_),
      include_(other.include_),
      exclude_(other.exclude_) {}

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

int FilesysScanner::scanDir(const std::string& dir, void* user, bool recurse) {
  if (flags_ & VERBOSE) logMessage(kDbg, "scanDir %s", dir.c_str());
  struct stat st;
  if (dir.empty() || stat((dir + (dir.back() == '/' ? "." : "/.")).c_str(), &st) != 0) return 0;
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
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
      logMessage(kWarn, "Path too long, skipped: %s%s", prefix.c_str(), name.c_str());
      continue;
    }
    std::string path = prefix + name;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (recurse && includePattern(path, false, true)) count += scanDir(path, user, true);
    } else if (S_ISREG(st.st_mode) && includePattern(path)) {
      callback_(path, phase_ == 3, user);
      ++count;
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
  int count = 0;
  phase_ = 1;
  for (size_t i = 0; i < recursive_.size() && !stop_; ++i) count += scanDir(recursive_[i], user, true);
  phase_ = 2;
  for (size_t i = 0; i < nonRecursive_.size() && !stop_; ++i) count += scanDir(nonRecursive_[i], user, false);
  phase_ = 3;
  for (size_t i = 0; i < writable_.size() && !stop_; ++i) count += scanDir(writable_[i], user, false);
  phase_ = 2;
  return count;
}

}  // namespace kivo::daemon
