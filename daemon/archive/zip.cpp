/*
 * Changes zip archives through libzip and provides the locks an update runs under. An update opens
 * the archive, collects additions and deletions in memory, and reaches the disk only when it is
 * closed; discarding it before that leaves the file as it was. Added bytes stay in the object
 * until then, because libzip reads them only while writing. The archive code takes no lock itself:
 * the caller first waits for the mutex and the lock file, and gaining both also clears copies left
 * by a killed update.
 */
#include "daemon/archive/zip.h"

#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/util/ascii.h"
#include "base/util/text.h"
#include "daemon/archive/zipstructure.h"
#include "daemon/core/config.h"
#include "daemon/core/log.h"

#include <dirent.h>

namespace kivo::daemon {

namespace {

constexpr double kDefaultWaitSeconds = 15;
constexpr int kDefaultPort = 9239;

// The result can be opened as a folder as it stands: "a.zip" gives ".", "/a.zip" gives "/" and
// "/var/a.zip" gives "/var".
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Flushes a file and then its folder, so that a renamed archive survives a
// crash of the machine as well.
bool syncPath(const std::string& path) {
  bool ok = true;
  for (const std::string& p : {path, folderOf(path)}) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // fsync stands left of the && so that the folder is still flushed after the file's own flush
    // failed.
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
  }
  return ok;
}

bool readWholeFile(const std::string& path, std::string& data) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  data.clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is repeated; it is no error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// Low byte first, as zip records want it: 300 (0x012C) becomes 2C 01. Bits above the sixteenth are
// dropped.
void putLe16(std::string& out, size_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

}  // namespace

double zupdWaitSeconds() {
  if (const char* text = std::getenv("KIVO_ZUPD_WAIT")) {
    char* end = nullptr;
    double seconds = std::strtod(text, &end);
    // Text without a leading number, zero and negative values fall back to the default; "2.5s"
    // counts as 2.5, since strtod stops at the letter.
    if (end != text && seconds > 0) return seconds;
  }
  return kDefaultWaitSeconds;
}

std::string zupdMutexName(const Config* config) {
  long port = config ? config->number("WellKnownPort", kDefaultPort) : kDefaultPort;
  // A port of zero or less gives the same name as no configuration at all, KIVO_ZUPD_MUTEX9239, so
  // both sides still meet on one mutex.
  if (port <= 0) port = kDefaultPort;
  return "KIVO_ZUPD_MUTEX" + std::to_string(port);
}

std::string zupdLockFile(const std::string& archive) { return archive + ".lock"; }

// Both libzip and the empty-archive writer below make their copy with
// mkstemp's pattern: the archive's name, a point and six letters or digits.
int removeStaleCopies(const std::string& archive) {
  std::string folder = folderOf(archive);
  std::string prefix = baseName(archive) + ".";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    // For "a.zip" the prefix is "a.zip." and a match has exactly 12 characters. The lock file
    // "a.zip.lock" has 10, so it is never taken for a copy.
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
    bool random = true;
    for (char c : name.substr(prefix.size()))
      random = random && isAsciiAlnum(c);
    if (!random) continue;
    std::string path = folder + "/" + std::string(name);
    struct stat st;
    // lstat does not follow links, so a symbolic link or folder with a fitting name is left alone.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(path.c_str()) == 0) {
      logMessage(kNote, "Removed stale temporary copy %s", path.c_str());
      ++removed;
    }
  }
  ::closedir(dir);
  return removed;
}

std::unique_ptr<ZupdMutex> NewZupdMutex(const Config* config, bool create) {
  auto mutex = platform::NamedMutex::open(zupdMutexName(config), create);
  if (!mutex) return nullptr;
  // The constructor is private and open to this friend only, so std::make_unique could not call
  // it.
  return std::unique_ptr<ZupdMutex>(new ZupdMutex(std::move(mutex)));
}

ZupdMutex::Result ZupdMutex::wait(double seconds, const std::string& archive) {
  // One archive lock per object: a second one would wait for itself.
  if (file_.locked()) return kFailed;
  using namespace std::chrono;
  auto total = duration_cast<milliseconds>(duration<double>(seconds > 0 ? seconds : 0));
  auto start = steady_clock::now();
  if (!mutex_->wait(total)) return kTimedOut;
  if (archive.empty()) return kOwned;
  // Both waits share one limit: of 15 s, 4 s spent on the mutex leave 11 s for the lock file, and
  // never less than zero.
  auto left = std::max(milliseconds(0), total - duration_cast<milliseconds>(steady_clock::now() - start));
  lockFileError_ = 0;
  platform::FileLock::Result r = file_.lock(zupdLockFile(archive), left);
  if (r == platform::FileLock::kLocked) {
    removeStaleCopies(archive);
    return kOwned;
  }
  // Saved first, because releasing the mutex may overwrite errno.
  int why = errno;
  // A caller that gets anything but kOwned holds nothing and must not have to release.
  mutex_->release();
  if (r == platform::FileLock::kTimedOut) return kTimedOut;
  lockFileError_ = why;
  return kNoLockFile;
}

int ZupdMutex::release() {
  // Given back in the reverse order of wait, so the next owner of the mutex does not find the lock
  // file still held here.
  file_.unlock();
  return mutex_->release() ? 1 : 0;
}

std::unique_ptr<Zip> NewZip(unsigned flags) { return std::make_unique<Zip>(flags); }

Zip::~Zip() { discard(); }

void Zip::reset() {
  discard();
  setError(nullptr);
}

// Reads its text and errno from the open archive, so it must run before discard. It returns 0 for
// callers to pass on.
int Zip::fail(const char* what) {
  systemError_ = 0;
  if (archive_) {
    zip_error_t* e = zip_get_error(archive_);
    if (zip_error_system_type(e) == ZIP_ET_SYS) systemError_ = zip_error_code_system(e);
  }
  setError("%s %s: %s", what, path_.c_str(), archive_ ? zip_strerror(archive_) : "no archive open");
  return 0;
}

int Zip::open(const std::string& archive, unsigned openFlags) {
  discard();
  systemError_ = 0;
  path_ = archive;
  struct stat st;
  existed_ = ::stat(archive.c_str(), &st) == 0;
  // The one stat failure that may go on is a missing file with kMayCreate; a folder without
  // access, for example, still fails.
  if (!existed_ && (errno != ENOENT || !(openFlags & kMayCreate))) {
    systemError_ = errno;
    setError("Cannot open %s: %s", archive.c_str(), std::strerror(errno));
    return 0;
  }
  if (existed_ && !S_ISREG(st.st_mode)) {
    setError("Cannot open %s: not a file", archive.c_str());
    return 0;
  }
  // Without ZIP_TRUNCATE a file that is no archive is refused, never
  // replaced; the consistency check refuses a damaged one as well.
  int error = 0;
  // ZIP_EXCL makes the open fail if a file has appeared under this name since the stat above.
  int zipFlags = ZIP_CHECKCONS | (existed_ ? 0 : ZIP_CREATE | ZIP_EXCL);
  archive_ = zip_open(archive.c_str(), zipFlags, &error);
  if (!archive_) {
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    setError("Cannot open %s: %s", archive.c_str(), zip_error_strerror(&e));
    zip_error_fini(&e);
    return 0;
  }
  return 1;
}

// libzip's own lookup compares names converted from CP437; member names
// here are 8-bit bytes and are compared as such.
long long Zip::locate(const std::string& name) const {
  if (!archive_) return -1;
  zip_int64_t count = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* have = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    // A member deleted in this update has no name any more (null) but keeps its index, so it is
    // passed over.
    if (have && name == have) return i;
  }
  return -1;
}

bool Zip::hasMember(const std::string& name) const { return locate(name) >= 0; }

int Zip::putMember(const std::string& name, std::string data) {
  if (!archive_) return fail("Cannot add to");
  // libzip takes the name as a C string, which would end at an embedded zero byte.
  if (name.empty() || name.find('\0') != std::string::npos) {
    setError("Invalid member name for %s", path_.c_str());
    return 0;
  }
  // libzip does not copy the buffer (last argument 0), so the bytes must stay in place until the
  // archive is written. A list never moves its elements as it grows; a vector could.
  buffers_.push_back(std::move(data));
  const std::string& bytes = buffers_.back();
  zip_source_t* source = zip_source_buffer(archive_, bytes.data(), bytes.size(), 0);
  if (!source) return fail("Cannot add to");
  long long index = locate(name);
  bool ok = index >= 0 ? zip_file_replace(archive_, static_cast<zip_uint64_t>(index), source, 0) == 0
                       : zip_file_add(archive_, name.c_str(), source, 0) >= 0;
  if (!ok) {
    // libzip takes over the source only on success; after a failure it is still ours to free.
    zip_source_free(source);
    return fail("Cannot add to");
  }
  return 1;
}

int Zip::deleteMember(const std::string& name) {
  if (!archive_) return fail("Cannot delete from");
  long long index = locate(name);
  if (index < 0) {
    setError("No member %s in %s", name.c_str(), path_.c_str());
    return 0;
  }
  if (zip_delete(archive_, static_cast<zip_uint64_t>(index)) != 0) return fail("Cannot delete from");
  return 1;
}

void Zip::discard() {
  // The archive goes before the buffers, as its sources point into them.
  if (archive_) zip_discard(archive_);
  archive_ = nullptr;
  buffers_.clear();
}

int Zip::close() {
  if (!archive_) return fail("Cannot write");
  zip_int64_t count = zip_get_num_entries(archive_, 0);
  // The count includes members deleted in this update: three entries with two deleted give count 3
  // and live 1.
  zip_int64_t live = 0;
  for (zip_int64_t i = 0; i < count; ++i)
    if (zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)) ++live;

  struct stat before;
  // Taken before writing, since the rename puts a new file with its own mode in place.
  bool haveMode = existed_ && ::stat(path_.c_str(), &before) == 0;
  int ok = 1;
  if (live == 0) {
    // libzip would remove the file; an archive whose last member goes stays
    // as an empty archive (end record and comment only).
    int length = 0;
    // The comment belongs to the open archive, so it is copied into the record before discard.
    const char* comment = zip_get_archive_comment(archive_, &length, ZIP_FL_ENC_RAW);
    std::string end("PK\x05\x06", 4);
    end.append(6, '\0');  // disk numbers, entries on this disk
    end.append(10, '\0');  // total entries, directory size and offset
    putLe16(end, comment && length > 0 ? static_cast<size_t>(length) : 0);
    if (comment && length > 0) end.append(comment, static_cast<size_t>(length));
    discard();
    // No file existed and no member was added, so none is created and the update counts as done.
    if (!existed_) return 1;
    // In the same folder, so that rename can replace the archive in one step, and in the pattern
    // removeStaleCopies looks for.
    std::string temp = path_ + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
      systemError_ = errno;
      setError("Cannot write %s: %s", path_.c_str(), std::strerror(errno));
      return 0;
    }
    bool written = ::write(fd, end.data(), end.size()) == static_cast<ssize_t>(end.size());
    if (haveMode) ::fchmod(fd, before.st_mode & 07777);
    // Flushed before the rename, so that the archive's name does not come to stand for data not
    // yet on disk. fsync and close run even if the write failed.
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temp.c_str(), path_.c_str()) != 0) {
      systemError_ = errno;
      setError("Cannot write %s: %s", path_.c_str(), std::strerror(errno));
      ::unlink(temp.c_str());
      return 0;
    }
  } else if (zip_close(archive_) != 0) {
    ok = fail("Cannot write");
    discard();
    return ok;
  }
  // zip_close has already freed the archive, so only the pointer is cleared; discarding it again
  // would free it twice.
  archive_ = nullptr;
  buffers_.clear();
  // The archive stays readable and writable for its owner; one made here
  // (the notes' archive among them) is the owner's alone.
  struct stat after;
  if (::stat(path_.c_str(), &after) == 0) {
    // An old mode of 0440 becomes 0640, 0644 stays as it is, and a new archive gets 0600.
    mode_t mode = haveMode ? (before.st_mode & 07777) | S_IRUSR | S_IWUSR : S_IRUSR | S_IWUSR;
    if ((after.st_mode & 07777) != mode) ::chmod(path_.c_str(), mode);
  }
  if (!syncPath(path_)) {
    systemError_ = errno;
    setError("Cannot flush %s: %s", path_.c_str(), std::strerror(errno));
    return 0;
  }
  return ok;
}

int Zip::run(int action, const std::vector<std::string>& vector) {
  if (vector.empty()) {
    setError("zip requires an archive");
    return 0;
  }
  if (action != kDelete && action != kAdd && action != kUpdate) {
    setError("Unknown zip action %d", action);
    return 0;
  }
  // Deleting from a missing archive is an error, while kAdd and kUpdate, which act alike here, may
  // start a new one.
  if (!open(vector[0], action == kDelete ? 0u : unsigned{kMayCreate})) return 0;
  for (size_t i = 1; i < vector.size(); ++i) {
    const std::string& item = vector[i];
    int done;
    if (action == kDelete) {
      done = deleteMember(item);
    } else {
      std::string data;
      if (!readWholeFile(item, data)) {
        setError("Could not open %s for reading", item.c_str());
        done = 0;
      } else {
        // With kJunkPaths "/tmp/x/a.txt" is stored as "a.txt", otherwise under the path as given.
        // Of two files with the same stored name the later replaces the earlier.
        done = putMember((flags_ & kJunkPaths) ? baseName(item) : item, std::move(data));
      }
    }
    if (!done) {
      // One failed item drops the whole update, including the items already done.
      discard();
      return 0;
    }
  }
  return close();
}

}  // namespace kivo::daemon
