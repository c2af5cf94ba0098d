#include "daemon/ziplist.h"

#include "daemon/helpers.h"
#include "daemon/log.h"

#include <sys/stat.h>

namespace kivo::daemon {

bool fileStamp(const std::string& path, FileStamp& stamp) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  stamp.size = st.st_size;
  stamp.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  stamp.inode = st.st_ino;
  return true;
}

ZipList::ZipList(unsigned flags) : flags_(flags), scanner_(std::make_unique<FilesysScanner>(flags)) {}

std::unique_ptr<ZipList> NewZipList(unsigned flags) { return std::make_unique<ZipList>(flags); }

void ZipList::setFlags(unsigned flags) {
  flags_ = flags;
  scanner_->setFlags(flags);
}

std::map<std::string, FileStamp> ZipList::snapshot() {
  std::map<std::string, FileStamp> found;
  scanner_->setCallback([&found](const std::string& path, bool writable, void*) {
    FileStamp stamp;
    if (!isZipFile(path) || !fileStamp(path, stamp)) return 0;
    stamp.writable = writable;
    found[path] = stamp;
    return 1;
  });
  scanner_->scan(nullptr);
  return found;
}

int ZipList::loadSystemStructure() {
  std::map<std::string, FileStamp> found = snapshot();
  for (auto& [path, stamp] : found) libraries_.emplace(path, stamp);
  return static_cast<int>(found.size());
}

int ZipList::createPools(size_t maxLibraries, size_t maxHeaders, size_t namePoolBytes) {
  pools_.reset();
  pools_ = NewZipPools(maxLibraries, maxHeaders, namePoolBytes);
  return pools_ ? 1 : 0;
}

bool ZipList::addSuperuser(const std::string& name) {
  if (name.empty()) {
    logMessage(kErr, "Null to addSuperuser ");
    return false;
  }
  superusers_.push_back(name);
  return true;
}

}  // namespace kivo::daemon
