// The library registry. Seam: this holds only what the daemon's frame needs
// (the scanner, the flags, the registered archives with their file stamps,
// the settings applyConfig hands over); the ID space, nodes, name and number
// lists, pools and LDAP attributes grow here under the same names.
#pragma once
#include "daemon/filesysscanner.h"
#include "daemon/zippools.h"

#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kivo::daemon {

// What a change of an archive is judged by.
struct FileStamp {
  off_t size = 0;
  long long mtimeNs = 0;
  ino_t inode = 0;
  bool writable = false;
  bool operator==(const FileStamp& o) const {
    return size == o.size && mtimeNs == o.mtimeNs && inode == o.inode;
  }
};

class ZipList {
 public:
  // Registry flag beside the run flags' low byte: watch the multilevel
  // configuration file's time stamp.
  static constexpr unsigned kDetectStructChange = 0x10;

  explicit ZipList(unsigned flags);

  FilesysScanner* scanner() { return scanner_.get(); }
  unsigned flags() const { return flags_; }
  void setFlags(unsigned flags);

  // The full load: every configured directory scanned; the number of
  // archives found, or -1.
  int loadSystemStructure();
  // The archives a full scan would find now, without registering them.
  std::map<std::string, FileStamp> snapshot();

  size_t count() const { return libraries_.size(); }
  std::map<std::string, FileStamp>& libraries() { return libraries_; }

  // Makes the pool group anew (zeros choose the default sizes); 1 or 0.
  int createPools(size_t maxLibraries, size_t maxHeaders, size_t namePoolBytes);
  ZipPools* pools() { return pools_.get(); }
  bool addSuperuser(const std::string& name);
  void setMultiLevelConfig(const std::string& path) { multiLevelConfig_ = path; }
  const std::string& multiLevelConfig() const { return multiLevelConfig_; }
  const std::vector<std::string>& superusers() const { return superusers_; }

 private:
  unsigned flags_;
  std::unique_ptr<FilesysScanner> scanner_;
  std::map<std::string, FileStamp> libraries_;
  std::string multiLevelConfig_;
  std::vector<std::string> superusers_;
  std::unique_ptr<ZipPools> pools_;
};

std::unique_ptr<ZipList> NewZipList(unsigned flags);

// Size, mtime in nanoseconds and inode of a file; false when it is gone.
bool fileStamp(const std::string& path, FileStamp& stamp);

}  // namespace kivo::daemon
