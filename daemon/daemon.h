// The one top-level object of the library daemon: it owns the log sink, the
// configuration, the library registry with its scanner and the network
// server, keeps the log file and the pid file, and runs the filesystem scan
// thread while the network server serves.
#pragma once
#include "daemon/core/config.h"
#include "daemon/core/log.h"
#include "daemon/net/networkserver.h"
#include "daemon/archive/zip.h"
#include "daemon/registry/ziplist.h"

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace kivo::daemon {

class Daemon {
 public:
  Daemon();
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // Hands every keyword's values to the objects that use them; 1 or 0.
  int applyConfig(unsigned flags);
  void setFlags(unsigned flags);
  // 1 when the library directories or the multilevel file changed since the
  // registry was loaded (run by the scan thread).
  int checkSystemStructure();
  // Scan callback of the change check: 1 for a new archive that has stopped
  // growing.
  int detectNewDatabase(const std::string& path);
  // Re-reads changed archives and drops removed ones; the number re-read.
  int refreshZip();
  // refreshZip, then the full load; 1 or 0.
  int refreshAll();
  // Reads the archive that an update command has just rewritten (under its
  // lock) into the registry at once, so that other sessions do not meet it
  // as "being updated" until the next refresh; a new one is registered when
  // mayRegister is set. 1 when the registry holds the file as it is now.
  int refreshArchive(const std::string& path, bool mayRegister);
  // For a registered archive whose file changed since it was read: when the
  // file has held still for settleMs (no write, no rename, no change of any
  // kind), reads it afresh like refreshArchive and returns 1; 0 while it
  // still changes (or when it cannot be read).
  int refreshSettled(const std::string& path);
  // True when nothing has touched the file for settleMs.
  bool heldStill(const std::string& path) const;
  // Scan callback of refreshAll: registers archives not known yet.
  int indexNewDatabase(const std::string& path, bool writable);
  int startScanThread();
  int stopScanThread();
  void openLogFile(ConfigKeyword* keyword, unsigned flags);
  void rotateLog();
  // "/a/b/name.log" -> "/a/b/", "name", ".log".
  static void splitPath(const std::string& path, std::string& dir, std::string& base, std::string& ext);
  void defaultAnnotationDb(ConfigKeyword* keyword);
  // The folder of the annotation archives (no trailing '/'); "" when none.
  const std::string& annotationDb() const { return annotationDb_; }
  void defaultLibraryPath(ConfigKeyword* keyword);

  ZipList* zipList() { return zipList_.get(); }
  NetworkServer* networkServer() { return networkServer_.get(); }
  Config* config() { return config_.get(); }
  VezError* sink() { return sink_.get(); }
  int logLevel() const { return logLevel_; }
  const std::string& logPath() const { return logPath_; }
  bool enforceIPMask() const { return enforceIPMask_; }
  const std::optional<std::string>& cacheFile() const { return cacheFile_; }
  const std::optional<std::string>& centralServer() const { return centralServer_; }
  time_t created() const { return created_; }

  // Set by the start-up; tests shorten them.
  std::string pidFileName;          // program whose pid file this daemon wrote ("" = none)
  long scanIntervalMs = 60000;      // the scan thread's rhythm
  long stableWaitMs = 10000;        // a new archive must keep its stamp this long
  int stableWaitRounds = 60;        // then it is left to a later check
  long settleMs = 500;              // a changed archive is read afresh once still this long
  bool redirectStdStreams = true;   // standard output and error go to the log file

 private:
  friend std::unique_ptr<Daemon> NewDaemon(const std::string&, const std::optional<std::string>&,
                                           const std::vector<ConfigRow>&, unsigned, bool);
  void scanThread();
  // Reads a changed archive afresh in place of its record; false when it
  // cannot be read (then it is listed as corrupt with the stamp it failed with).
  bool rereadDatabase(const Library& lib, const FileStamp& now);
  // isZipFile, with one log line for a file of a library folder that is
  // none (again after it was one), not one per scan.
  bool zipOrNoted(const std::string& path);
  // The same for a file whose kind is known already; returns `zip`.
  bool zipOrNoted(const std::string& path, bool zip);

  std::string annotationDb_;
  std::unique_ptr<ZupdMutex> zupdMutex_;

  std::unique_ptr<ZipList> zipList_;
  std::unique_ptr<NetworkServer> networkServer_;
  std::unique_ptr<Config> config_;
  std::unique_ptr<VezError> sink_;
  time_t created_ = 0;
  int logLevel_ = 6;
  int logFd_ = -1;
  std::string logPath_;
  std::optional<std::string> cacheFile_, centralServer_, libStatusPath_;
  long maxLogSize_ = 0;
  long maxLogBackups_ = 1;
  std::thread scanThread_;
  std::atomic<bool> scanStop_{false};
  bool enforceIPMask_ = true;
  std::mutex notZipMutex_;
  std::set<std::string> notZipNoted_;
};

// Builds the daemon: sink, configuration read through the keyword table,
// registry, network server, applyConfig. Null on failure. Without
// redirectStdStreams (tests) the log file is written directly and standard
// output and error stay as they are.
std::unique_ptr<Daemon> NewDaemon(const std::string& programName, const std::optional<std::string>& configPath,
                                  const std::vector<ConfigRow>& keywords, unsigned flags,
                                  bool redirectStdStreams = true);

}  // namespace kivo::daemon
