// A small file system for tests of full disks: a tmpfs limited in bytes and
// inodes, mounted in a mount namespace of the calling thread's own. Nothing
// of it reaches the machine's mounts or outlives the test process; programs
// the thread starts see it as well.
#pragma once
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>

namespace kivo::test {

class SmallFs {
 public:
  SmallFs(const std::string& at, size_t bytes, size_t inodes) : at_(at) {
    static thread_local bool ownNamespace = false;
    if (!ownNamespace) {
      if (::unshare(CLONE_NEWNS) != 0) {
        error_ = std::string("unshare: ") + std::strerror(errno);
        return;
      }
      // Mounts made here must not show through to the machine's.
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        error_ = std::string("private mounts: ") + std::strerror(errno);
        return;
      }
      ownNamespace = true;
    }
    ::mkdir(at.c_str(), 0700);
    std::string options = "size=" + std::to_string(bytes) + ",nr_inodes=" + std::to_string(inodes) + ",mode=0700";
    if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      error_ = std::string("mount tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallFs() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFs(const SmallFs&) = delete;
  SmallFs& operator=(const SmallFs&) = delete;

  bool ok() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string at_;
  std::string error_;
  bool mounted_ = false;
};

}  // namespace kivo::test
