// Archive updates: `Zip` adds, replaces and deletes members of a zip archive
// through libzip, which writes the new archive to a temporary file beside
// the old one and renames it into place, so a reader or a killed daemon
// never sees half an archive. `ZupdMutex` is the zip-update lock every
// update holds: the daemon's named mutex plus an flock on a lock file beside
// the archive, which keeps two daemons apart as well.
#pragma once
#include "base/util/record.h"
#include <cstdarg>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/namedmutex.h"

struct zip;

namespace kivo::daemon {

class Config;

// How long an update waits for the lock: 15 s, or the seconds in
// KIVO_ZUPD_WAIT (tests shorten it).
double zupdWaitSeconds();

// "KIVO_ZUPD_MUTEX" and the WellKnownPort value (9239 without one).
std::string zupdMutexName(const Config* config);

// The lock file of an archive: its path with ".lock" appended.
std::string zupdLockFile(const std::string& archive);

// Removes the temporary copies `<archive>.XXXXXX` that an update killed in
// the middle left beside the archive; only while holding its lock, when no
// other update of it can be writing one. Returns how many went.
int removeStaleCopies(const std::string& archive);

class ZupdMutex {
 public:
  enum Result { kNoLockFile = -2, kFailed = -1, kTimedOut = 0, kOwned = 1 };

  // Waits up to `seconds` for the daemon's lock and, within the same time,
  // for the lock file of `archive` (none: the daemon's lock alone).
  // kNoLockFile when the lock file cannot be made or opened (its errno in
  // lockFileError()), kFailed when locking fails otherwise. Owning an
  // archive's lock removes its stale copies.
  Result wait(double seconds, const std::string& archive = {});
  int lockFileError() const { return lockFileError_; }
  // Gives back both; 1, or 0 when nothing was owned.
  int release();
  const std::string& name() const { return mutex_->name(); }

 private:
  friend std::unique_ptr<ZupdMutex> NewZupdMutex(const Config*, bool);
  explicit ZupdMutex(std::unique_ptr<platform::NamedMutex> mutex) : mutex_(std::move(mutex)) {}
  std::unique_ptr<platform::NamedMutex> mutex_;
  platform::FileLock file_;
  int lockFileError_ = 0;
};

// create: make the named mutex (the daemon's own at start-up, the index
// writer); otherwise only open it. Null when it does not exist.
std::unique_ptr<ZupdMutex> NewZupdMutex(const Config* config, bool create);

class Zip : public ErrorRecord {
 public:
  enum Action { kDelete = 0, kAdd = 1, kUpdate = 2 };
  enum Flags : unsigned { kJunkPaths = 1 };
  enum OpenFlags : unsigned { kMayCreate = 1 };

  explicit Zip(unsigned flags) : ErrorRecord(511), flags_(flags) {}
  ~Zip();
  Zip(const Zip&) = delete;
  Zip& operator=(const Zip&) = delete;

  void reset();
  // Error texts are cut at 511 bytes, like the replies that carry them.
  const std::string& errorText() const { return errorString(); }
  // The system's errno behind the last failure, 0 when it had none (such
  // as a file that is no archive).
  int systemError() const { return systemError_; }

  // vector[0] is the archive; the others are files to add (kAdd, kUpdate:
  // stored under their base names, an existing member replaced) or member
  // names to delete (kDelete). 1 when the archive was written, else 0 with
  // the error text set and the archive as it was.
  int run(int action, const std::vector<std::string>& vector);

  // The steps of one update. open never truncates: a file that is no
  // readable archive fails; a missing one is created only with kMayCreate.
  int open(const std::string& archive, unsigned openFlags);
  // Adds the member or replaces the one of that name (exact bytes).
  int putMember(const std::string& name, std::string data);
  // Deletes the member of exactly that name.
  int deleteMember(const std::string& name);
  bool hasMember(const std::string& name) const;
  // Writes the archive (temporary file, rename, flush to disk); an archive
  // left without members stays as an empty archive. On failure nothing
  // changes. Either way the archive is closed.
  int close();
  // Drops every change.
  void discard();

 private:
  int fail(const char* what);
  long long locate(const std::string& name) const;

  unsigned flags_;
  int systemError_ = 0;
  std::string path_;
  bool existed_ = false;
  ::zip* archive_ = nullptr;
  std::list<std::string> buffers_;  // member data until the archive is written
};

std::unique_ptr<Zip> NewZip(unsigned flags);

}  // namespace kivo::daemon
