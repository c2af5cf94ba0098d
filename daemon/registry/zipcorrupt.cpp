// The corrupt list: archives the scan found but could not read, with the
// stamp they had, so that an unchanged one is not read again.
#include "daemon/registry/ziplist.h"

#include "base/util/latin1.h"
#include "daemon/core/log.h"

#include <algorithm>

namespace kivo::daemon {


// addFoundFile() calls this after each successful registration, so a path that is not listed is
// normal and returns 0 without a log line.
int ZipList::repairedZip(const std::string& path) {
  std::lock_guard<std::mutex> lock(corruptMutex_);
  auto it = std::find_if(corrupt_.begin(), corrupt_.end(), [&](const CorruptZip& c) { return c.path == path; });
  if (it == corrupt_.end()) return 0;
  corrupt_.erase(it);
  logMessage(kInfo, "Corrupt ZIP has been repaired '%s'", path.c_str());
  return 1;
}

// Keeps one entry per path: a repeat with the same stamp only logs, and another stamp replaces the
// stored one. The result is 1 in all three cases.
int ZipList::registerCorruptZip(const std::string& path, const FileStamp& stamp) {
  std::lock_guard<std::mutex> lock(corruptMutex_);
  auto it = std::find_if(corrupt_.begin(), corrupt_.end(), [&](const CorruptZip& c) { return c.path == path; });
  if (it == corrupt_.end()) {
    corrupt_.push_back({path, stamp});
    logMessage(kInfo, "Registered a corrupt ZIP file '%s'", path.c_str());
  } else if (it->stamp == stamp) {
    logMessage(kInfo, "ZIP file is still corrupt '%s'", path.c_str());
  } else {
    it->stamp = stamp;
    logMessage(kInfo, "Updated a corrupt ZIP file '%s' size %lu mtime %lu", path.c_str(),
               static_cast<unsigned long>(stamp.size), static_cast<unsigned long>(stamp.mtimeNs / 1000000000LL));
  }
  return 1;
}

std::vector<CorruptZip> ZipList::corruptList() const {
  std::lock_guard<std::mutex> lock(corruptMutex_);
  return corrupt_;
}

// Path and stamp must both match, so a file replaced since it was listed gives false.
bool ZipList::isCorrupt(const std::string& path, const FileStamp& stamp) const {
  std::lock_guard<std::mutex> lock(corruptMutex_);
  return std::any_of(corrupt_.begin(), corrupt_.end(),
                     [&](const CorruptZip& c) { return c.path == path && c.stamp == stamp; });
}

bool ZipList::corruptChanged(std::string_view name) const {
  // An empty name or a pattern can mean several libraries, so every entry is then checked.
  const bool any = name.empty() || name.find_first_of("*?[") != std::string_view::npos;
  std::lock_guard<std::mutex> lock(corruptMutex_);
  for (const CorruptZip& c : corrupt_) {
    std::string_view fileName(c.path);
    // "/libs/broken.kvo" leaves "broken.kvo". Without a slash, npos + 1 wraps to 0 and nothing is
    // cut.
    fileName.remove_prefix(fileName.rfind('/') + 1);
    FileStamp now;
    // The name test comes first and spares a stat() for other entries. A file that has vanished
    // does not count as changed.
    if ((any || equalNoCase(fileName, name)) && fileStamp(c.path, now) && !(now == c.stamp)) return true;
  }
  return false;
}

}  // namespace kivo::daemon
