/*
 * Opens files meant for their owner alone, the log opener building on the plain one, and reports
 * folders that let others in.
 */
#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo::platform {

int openPrivate(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st;
  // The mode given to open counts only for a new file, so an existing one is narrowed here: 0644
  // becomes 0600.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077))
    ::fchmod(fd, st.st_mode & 0700);
  return fd;
}

std::FILE* openPrivateLog(const std::string& path) {
  int fd = openPrivate(path, O_RDWR | O_APPEND);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "a+");
  if (!f) {
    // close may change errno, and the caller needs the value fdopen left.
    int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return f;
}

unsigned openToOthers(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  return (st.st_mode & 077) ? static_cast<unsigned>(st.st_mode & 0777) : 0;
}

}  // namespace kivo::platform
