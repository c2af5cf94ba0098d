#include "platform/logfiles.h"

#include "platform/files.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo::platform {

std::string logBackupName(const std::string& path, long n) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
    return path + "." + std::to_string(n);
  return path.substr(0, dot) + "." + std::to_string(n) + path.substr(dot);
}

bool rotateLogFile(const std::string& path, unsigned long long limit, long backups) {
  if (limit == 0 || path.empty()) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || static_cast<unsigned long long>(st.st_size) < limit) return false;
  const long count = backups <= 0 ? 1 : std::min(backups, 1000L);
  for (long n = count; n >= 1; --n) {
    std::string target = logBackupName(path, n);
    std::string source = n == 1 ? path : logBackupName(path, n - 1);
    std::remove(target.c_str());
    std::rename(source.c_str(), target.c_str());
  }
  return true;
}

void RunningLog::configure(std::string path, unsigned long long limit, long backups) {
  std::lock_guard<std::mutex> lock(mutex_);
  path_ = std::move(path);
  limit_ = limit;
  backups_ = backups;
}

void RunningLog::setDescriptors(std::vector<int> fds) {
  std::lock_guard<std::mutex> lock(mutex_);
  fds_ = std::move(fds);
}

bool RunningLog::keepWithinSize() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (limit_ == 0 || fds_.empty()) return false;
  // The size of what the descriptors write, not of whatever the path names
  // now: the log is the open file.
  struct stat st;
  if (::fstat(fds_.front(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_size) < limit_)
    return false;
  if (!rotateLogFile(path_, limit_, backups_)) return false;
  int fresh = openPrivate(path_, O_WRONLY | O_APPEND);
  if (fresh < 0) return false;  // the full log stays in place; the next line tries again
  for (int fd : fds_) {
    // dup2 drops the close-on-exec flag; a log descriptor keeps the one it had.
    int flags = ::fcntl(fd, F_GETFD);
    if (::dup2(fresh, fd) >= 0 && flags >= 0) ::fcntl(fd, F_SETFD, flags);
  }
  ::close(fresh);
  return true;
}

}  // namespace kivo::platform
