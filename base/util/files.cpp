/*
 * Reads files by mapping them and replaces them by writing a temporary file and renaming it into
 * place, so a reader sees the old content or the new, not a mixture. Writing, copying and moving
 * across file systems all end in replaceFile; appending works on the file itself and undoes a
 * partial write. Failures come back as a result with the cause in errno, which is why cleanup
 * saves and restores it. The path "-" stands for standard output when writing and, if no file has
 * that name, for standard input when mapping.
 */
#include "base/util/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/util/text.h"
#include "platform/folders.h"

namespace kivo {

namespace {

// A write may take only part of the data, so the loop goes on from where it stopped; an
// interrupted call is repeated.
bool writeAll(int fd, const void* data, size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t n = ::write(fd, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Closes fd without touching errno (the caller reports an earlier error).
void closeQuietly(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
}

// Standard input copied into an anonymous memory file; -1 on failure.
int copyStandardInput() {
  int fd = ::memfd_create("mapf", MFD_CLOEXEC);
  if (fd < 0) return -1;
  char block[65536];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
    if (n == 0) return fd;
    if (n < 0) {
      if (errno == EINTR) continue;
      closeQuietly(fd);
      return -1;
    }
    if (!writeAll(fd, block, static_cast<size_t>(n))) {
      closeQuietly(fd);
      return -1;
    }
  }
}

// Read from /proc because umask() reports the mask only by setting a new one, which other threads
// would feel. 022 applies when the line cannot be read. The value is kept, so later changes of the
// mask go unnoticed.
mode_t currentUmask() {
  static const mode_t mask = [] {
    mode_t m = 022;
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
      char line[256];
      unsigned value;
      while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "Umask: %o", &value) == 1) m = static_cast<mode_t>(value);
      std::fclose(f);
    }
    return m;
  }();
  return mask;
}

// A hidden mkstemp pattern beside path: "folder/.name.XXXXXX".
std::string siblingPattern(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "./." + path + ".XXXXXX";
  return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
}

// Writes the data to a new file beside path and renames it over path. The
// mode is the given one, else that of the file it replaces, else 0666 less
// the umask.
bool replaceFile(const std::string& path, const void* data, size_t length, std::optional<mode_t> mode) {
  if (path == "-") return writeAll(STDOUT_FILENO, data, length);
  struct stat st;
  // With a mask of 022 a new file gets 0666 & ~022 = 0644. It has to be set explicitly, as
  // mkostemp creates files with 0600.
  if (!mode) mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~currentUmask());
  std::string temp = siblingPattern(path);
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  auto fail = [&] {
    int saved = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    errno = saved;
    return false;
  };
  // fsync comes before the rename: otherwise a crash could leave the new name on data that never
  // reached the disk.
  if (!writeAll(fd, data, length) || ::fchmod(fd, *mode) != 0 || ::fsync(fd) != 0) return fail();
  int closed = ::close(fd);
  // Keeps fail from closing the descriptor a second time.
  fd = -1;
  // The rename replaces the name, not the content behind it: a symbolic link at path gives way to
  // a regular file, and existing mappings keep the old data.
  if (closed != 0 || ::rename(temp.c_str(), path.c_str()) != 0) return fail();
  return true;
}

// Copies source over destination through replaceFile; an empty source gives
// an empty file (it cannot be mapped).
bool copyInto(const std::string& destination, const std::string& source, std::optional<mode_t> mode) {
  struct stat st;
  if (::stat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
    return replaceFile(destination, "", 0, mode);
  MappedFile in;
  return in.open(source) && replaceFile(destination, in.data(), in.size(), mode);
}

bool isFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// On failure the view is null, but size may already hold the file's length, so callers must go by
// the result.
bool mapFile(const std::string& path, const char** view, size_t* size) {
  *view = nullptr;
  *size = 0;
  struct stat st;
  int fd;
  if (::stat(path.c_str(), &st) != 0) {
    if (path != "-") return false;
    fd = copyStandardInput();
    if (fd < 0) return false;
  } else {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      // Any failure to open an existing file is reported as EACCES, whatever the real cause.
      errno = EACCES;
      return false;
    }
  }
  // The size of what was opened, not of what the name showed before.
  if (::fstat(fd, &st) != 0) {
    closeQuietly(fd);
    return false;
  }
  *size = static_cast<size_t>(st.st_size);
  if (st.st_size == 0) {
    ::close(fd);
    // mmap refuses a length of 0, so an empty file is a failure with a code of its own; copyInto
    // deals with that case beforehand.
    errno = EINVAL;
    return false;
  }
  void* p = ::mmap(nullptr, *size, PROT_READ, MAP_PRIVATE, fd, 0);
  int mapError = errno;
  ::close(fd);
  if (p == MAP_FAILED) {
    errno = mapError == ENOMEM ? ENOMEM : EFAULT;
    return false;
  }
  *view = static_cast<const char*>(p);
  return true;
}

// Returns 0 or the errno value. After a failure view and size are kept; after success a second
// call does nothing.
int unmapFile(const char** view, size_t* size) {
  if (*view && ::munmap(const_cast<char*>(*view), *size) != 0) return errno;
  *view = nullptr;
  *size = 0;
  return 0;
}

MappedFile::MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  // Without this test a self-assignment would close the mapping and then clear its only record.
  if (this != &other) {
    close();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

bool writeFile(const std::string& path, const void* data, size_t length) {
  return replaceFile(path, data, length, std::nullopt);
}

// 0600 applies even when the replaced file had a wider mode.
bool writePrivateFile(const std::string& path, std::string_view data) {
  return replaceFile(path, data.data(), data.size(), mode_t{0600});
}

bool appendToFile(const std::string& path, const void* data, size_t length) {
  if (path == "-") return writeAll(STDOUT_FILENO, data, length);
  struct stat st;
  // Asked before the open, which creates a missing file and would hide the difference.
  const bool existed = ::stat(path.c_str(), &st) == 0;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (::fstat(fd, &st) != 0) {
    closeQuietly(fd);
    return false;
  }
  if (writeAll(fd, data, length) && ::close(fd) == 0) return true;
  int saved = errno;
  // If a 100-byte file gained 30 of 50 bytes before the write failed, it is cut back to 100; a
  // file this call created is removed. This presumes that nobody else appends meanwhile.
  if (existed) {
    int rc = ::ftruncate(fd, st.st_size);  // drop the partial append
    (void)rc;
  } else {
    ::unlink(path.c_str());
  }
  ::close(fd);
  errno = saved;
  return false;
}

// An existing destination keeps its own mode; the source's is not carried over, unlike in
// moveFile.
bool copyFile(const std::string& destination, const std::string& source) {
  return copyInto(destination, source, std::nullopt);
}

bool moveFile(const std::string& source, const std::string& destination) {
  if (::rename(source.c_str(), destination.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  struct stat st;
  if (::stat(source.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {  // a folder is never copied piecemeal
    errno = EXDEV;
    return false;
  }
  // The source is removed only once the copy is complete. If that removal fails, the result is
  // false and both files exist.
  return copyInto(destination, source, st.st_mode & 07777) && ::unlink(source.c_str()) == 0;
}

// The folder is TMPDIR if it names one, else the given directory, else the platform's. The file is
// created empty and left in place, so the name is taken and the caller has to delete it; an empty
// result means failure.
std::string tempFileName(std::string_view directory, std::string_view prefix, std::string_view suffix) {
  std::string folder;
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir && isFolder(tmpdir)) folder = tmpdir;
  else if (isFolder(std::string(directory))) folder = directory;
  else folder = platform::tempFolder();
  std::string name = setDirPath(folder);
  name += prefix.empty() ? std::string_view("tmp.") : prefix;
  name += "XXXXXX";
  name += suffix;
  // mkostemps needs the suffix length to find the X's: an empty prefix with ".html" ends in
  // "tmp.XXXXXX.html".
  int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return {};
  ::close(fd);
  return name;
}

// Accepts a name that stays one path component and holds no wildcard. ".." is refused anywhere, so
// "a..b" fails too, while a leading dot and bytes from 0x80 up pass.
bool isPlainName(std::string_view name) {
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == '*' || c == '?' || c == '[') return false;
  }
  return true;
}

}  // namespace kivo
