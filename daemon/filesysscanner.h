// The library-directory scanner: directory and pattern lists filled by
// `Daemon::applyConfig`, and a scan that hands every matching archive to a
// callback. Seam: the registry work (three phases, the multilevel structure,
// change detection by size, mtime and inode) grows here; the lists, the
// operation names and `scan`'s contract stay.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kivo::daemon {

class FilesysScanner {
 public:
  // path, writable directory, user data -> files taken (0 or 1)
  using Callback = std::function<int(const std::string& path, bool writable, void* user)>;

  explicit FilesysScanner(unsigned flags) : flags_(flags) {}

  void clear();
  void addNonRecursiveDir(const std::string& dir) { nonRecursive_.push_back(dir); }
  void addRecursiveDir(const std::string& dir) { recursive_.push_back(dir); }
  void addWritableNonRecursiveDir(const std::string& dir) { writable_.push_back(dir); }
  void addIncludePattern(const std::string& pattern) { include_.push_back(pattern); }
  void addExcludePattern(const std::string& pattern) { exclude_.push_back(pattern); }
  bool setCallback(Callback callback);
  // Phase 1 recursive, 2 non-recursive, 3 writable directories; the number of
  // files handed to the callback.
  int scan(void* user);
  int scanDir(const std::string& dir, void* user, bool recurse, bool writable);
  // True when the whole path passes the include and exclude patterns.
  bool includePattern(const std::string& path) const;
  void setFlags(unsigned flags) { flags_ = flags; }

  const std::vector<std::string>& nonRecursiveDirs() const { return nonRecursive_; }
  const std::vector<std::string>& recursiveDirs() const { return recursive_; }
  const std::vector<std::string>& writableDirs() const { return writable_; }
  const std::vector<std::string>& includePatterns() const { return include_; }
  const std::vector<std::string>& excludePatterns() const { return exclude_; }

 private:
  unsigned flags_;
  Callback callback_;
  std::vector<std::string> nonRecursive_, recursive_, writable_, include_, exclude_;
};

}  // namespace kivo::daemon
