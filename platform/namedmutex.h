// Locks that Linux has no named form of: a process-wide timed mutex found by
// its name (the Windows named mutex), and an flock on a file awaited with a
// time-out, which is what keeps two processes apart.
#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace kivo::platform {

// A mutex shared by every object of the same name in this process. It exists
// while some object holds it open; a thread that owns it gets it again at once.
class NamedMutex {
 public:
  // create: make it when nobody has it open yet; otherwise only an existing
  // one is opened. Null when it does not exist.
  static std::unique_ptr<NamedMutex> open(const std::string& name, bool create);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // True once owned; false when the time ran out.
  bool wait(std::chrono::milliseconds timeout);
  // False when this object does not own it.
  bool release();
  const std::string& name() const { return name_; }

 private:
  NamedMutex(std::string name, std::shared_ptr<std::recursive_timed_mutex> mutex)
      : name_(std::move(name)), mutex_(std::move(mutex)) {}
  std::string name_;
  std::shared_ptr<std::recursive_timed_mutex> mutex_;
  int owned_ = 0;
};

// An exclusive flock on a file, created when missing and never removed (a
// removed lock file would let two lockers hold different files).
class FileLock {
 public:
  enum Result { kFailed = -1, kTimedOut = 0, kLocked = 1 };
  FileLock() = default;
  ~FileLock() { unlock(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // kFailed leaves errno set. The lock file is the user's alone (0600), and
  // one of ours found with wider permissions is narrowed.
  Result lock(const std::string& path, std::chrono::milliseconds timeout);
  void unlock();
  bool locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace kivo::platform
