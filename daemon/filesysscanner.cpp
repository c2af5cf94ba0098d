/*
 * Walks the configured directories and hands each regular file whose path passes the patterns to
 * one callback, summing what the callback returns. scan runs the three directory lists through
 * scanDir, which asks includePattern about files only, so patterns do not stop the descent into a
 * subdirectory. A callback must be set before scanDir is called directly, since only scan checks
 * for one.
 */
#include "daemon/filesysscanner.h"

#include "daemon/flags.h"
#include "daemon/log.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace kivo::daemon {

// Keeps the callback and the flags, so the lists can be refilled without setting them again.
void FilesysScanner::clear() {
  nonRecursive_.clear();
  recursive_.clear();
  writable_.clear();
  include_.clear();
  exclude_.clear();
}

bool FilesysScanner::setCallback(Callback callback) {
  if (!callback) {
    logMessage(kCrit, "Invalid arguments to setCallback");
    return false;
  }
  callback_ = std::move(callback);
  return true;
}

// An empty include list admits every path, and an exclude match overrides an include match.
// Without FNM_PATHNAME '*' also crosses '/', so "*.zip" matches "/a/b/x.zip".
bool FilesysScanner::includePattern(const std::string& path) const {
  if (!include_.empty()) {
    int fold = (flags_ & FOLDNAMES) ? FNM_CASEFOLD : 0;
    bool taken = false;
    for (const auto& p : include_)
      if (fnmatch(p.c_str(), path.c_str(), fold) == 0) taken = true;
    if (!taken) {
      if (flags_ & VERBOSE) logMessage(kDbg, "Excluded %s, not in includePattern", path.c_str());
      return false;
    }
  }
  // Excludes ignore case whatever FOLDNAMES says.
  for (const auto& p : exclude_) {
    if (fnmatch(p.c_str(), path.c_str(), FNM_CASEFOLD) == 0) {
      logMessage(kDbg, "Excluded %s, due to excludePattern %s", path.c_str(), p.c_str());
      return false;
    }
  }
  return true;
}

int FilesysScanner::scanDir(const std::string& dir, void* user, bool recurse, bool writable) {
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  int count = 0;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
    struct stat st;
    // stat follows symbolic links, so a linked archive counts as a regular file; a dangling link
    // is skipped.
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (recurse) count += scanDir(path, user, true, writable);
    } else if (S_ISREG(st.st_mode) && includePattern(path)) {
      count += callback_(path, writable, user);
    }
  }
  closedir(d);
  return count;
}

int FilesysScanner::scan(void* user) {
  if (!callback_) {
    logMessage(kCrit, "Invalid arguments to scan");
    return -1;
  }
  int count = 0;
  // A file reachable through two lists is handed over twice.
  for (const auto& dir : recursive_) count += scanDir(dir, user, true, false);
  for (const auto& dir : nonRecursive_) count += scanDir(dir, user, false, false);
  for (const auto& dir : writable_) count += scanDir(dir, user, false, true);
  return count;
}

}  // namespace kivo::daemon
