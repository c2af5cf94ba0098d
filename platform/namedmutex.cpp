/*
 * Offers two locks: one between threads, found by name in a process-wide map, and one between
 * processes, an flock on a file. Objects opened under the same name share one recursive mutex, and
 * each counts its own successful waits so that its destructor can give them back. FileLock keeps
 * the descriptor that carries its lock.
 */
#include "platform/namedmutex.h"

#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kivo::platform {

namespace {

std::mutex registryMutex;
// Weak pointers: the map alone keeps no mutex alive, so one whose last object is gone counts as
// absent in open.
std::map<std::string, std::weak_ptr<std::recursive_timed_mutex>>& registry() {
  static std::map<std::string, std::weak_ptr<std::recursive_timed_mutex>> names;
  return names;
}

}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::open(const std::string& name, bool create) {
  std::lock_guard<std::mutex> guard(registryMutex);
  auto& names = registry();
  auto it = names.find(name);
  std::shared_ptr<std::recursive_timed_mutex> mutex;
  if (it != names.end()) mutex = it->second.lock();
  if (!mutex) {
    if (!create) {
      if (it != names.end()) names.erase(it);
      return nullptr;
    }
    mutex = std::make_shared<std::recursive_timed_mutex>();
    names[name] = mutex;
  }
  return std::unique_ptr<NamedMutex>(new NamedMutex(name, std::move(mutex)));
}

// While waits are outstanding this must run on the thread that made them: only the owner may
// unlock.
NamedMutex::~NamedMutex() {
  while (owned_ > 0) release();
}

bool NamedMutex::wait(std::chrono::milliseconds timeout) {
  if (!mutex_->try_lock_for(timeout)) return false;
  ++owned_;
  return true;
}

bool NamedMutex::release() {
  if (owned_ <= 0) return false;
  --owned_;
  mutex_->unlock();
  return true;
}

FileLock::Result FileLock::lock(const std::string& path, std::chrono::milliseconds timeout) {
  unlock();
  // The user's alone, as every file the programs keep beside their data.
  int fd = openPrivate(path, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return kFailed;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return kLocked;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      int saved = errno;
      ::close(fd);
      errno = saved;
      return kFailed;
    }
    // The lock is tried before the clock is read, so a zero time-out still makes one attempt.
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      ::close(fd);
      return kTimedOut;
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

void FileLock::unlock() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace kivo::platform
