// The library-directory scanner: directory and pattern lists filled by
// `Daemon::applyConfig` and the multilevel structure, and a scan in three
// phases (recursive, non-recursive, writable directories) that hands every
// matching regular file to a callback.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kivo::daemon {

// Longest path the scanner hands on; a longer entry is skipped.
inline constexpr size_t kMaxScanPath = 254;

class FilesysScanner {
 public:
  // path, writable directory, user data -> 1 when the file was taken
  using Callback = std::function<int(const std::string& path, bool writable, void* user)>;

  explicit FilesysScanner(unsigned flags) : flags_(flags) {}
  // A copy has the lists, flags and callback, a fresh stop flag and phase.
  FilesysScanner(const FilesysScanner& other);
  FilesysScanner& operator=(const FilesysScanner&) = delete;

  void clear();
  bool addNonRecursiveDir(const std::string& dir) { return add(nonRecursive_, dir); }
  bool addRecursiveDir(const std::string& dir) { return add(recursive_, dir); }
  bool addWritableNonRecursiveDir(const std::string& dir) { return add(writable_, dir); }
  bool addIncludePattern(const std::string& pattern) { return add(include_, pattern); }
  bool addExcludePattern(const std::string& pattern) { return add(exclude_, pattern); }
  bool setCallback(Callback callback);
  const Callback& callback() const { return callback_; }
  // Phase 1 recursive, 2 non-recursive, 3 writable directories; the number of
  // files handed to the callback, -1 without a callback. Each folder is read
  // once, known by device and inode whatever way a link leads to it, and a
  // configured folder under its configured name. A folder leading back to
  // the configured folder or one above it (a link to "/") is a loop, and a
  // pseudo file system (/proc, /sys, /dev) holds no libraries: neither is
  // read, each said once in the log.
  int scan(void* user);
  int scanDir(const std::string& dir, void* user, bool recurse);
  // True when the whole path passes the include patterns (when useInclude)
  // and the exclude patterns (when useExclude).
  bool includePattern(const std::string& path, bool useInclude = true, bool useExclude = true) const;
  void setFlags(unsigned flags) { flags_ = flags; }
  int phase() const { return phase_; }
  // Ends the running scan after the current file (any thread).
  void stop() { stop_ = true; }
  bool stopped() const { return stop_; }

  const std::vector<std::string>& nonRecursiveDirs() const { return nonRecursive_; }
  const std::vector<std::string>& recursiveDirs() const { return recursive_; }
  const std::vector<std::string>& writableDirs() const { return writable_; }
  const std::vector<std::string>& includePatterns() const { return include_; }
  const std::vector<std::string>& excludePatterns() const { return exclude_; }
  // The multilevel structure replaces the non-recursive list on every read.
  void setNonRecursiveDirs(std::vector<std::string> dirs) { nonRecursive_ = std::move(dirs); }
  // Adds the directory unless it is listed already; false for an empty one.
  bool addNonRecursiveDirOnce(const std::string& dir);

  // Folders known by device and inode.
  using FolderId = std::pair<dev_t, ino_t>;

 private:
  // What is logged once for the life of the scanner and its copies (a link
  // loop, a special file), not at every scan.
  class Noted {
   public:
    bool first(const std::string& what);

   private:
    std::mutex mutex_;
    std::set<std::string> seen_;
  };

  bool add(std::vector<std::string>& list, const std::string& text);
  // The folders read in this scan, and the configured ones with their names.
  void beginScan();
  // `viaLink`: a link was followed on the way down; `top`: a configured folder.
  int walk(const std::string& dir, void* user, bool recurse, bool viaLink, bool top);

  unsigned flags_;
  int phase_ = 2;
  std::atomic<bool> stop_{false};
  Callback callback_;
  std::vector<std::string> nonRecursive_, recursive_, writable_, include_, exclude_;
  std::map<FolderId, std::string> read_, configured_;
  // The configured folder being walked and the folders above it.
  std::set<FolderId> above_;
  std::string topName_;
  std::shared_ptr<Noted> noted_ = std::make_shared<Noted>();
};

}  // namespace kivo::daemon
