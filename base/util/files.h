// Whole files: read-only mappings, writing, copying, moving, appending and
// temporary files. Failures are told by the result and errno; nothing here
// writes a message.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kivo {

// Maps the whole file read-only: true with *view and *size set. The view is
// not zero-terminated. "-" (when no file of that name exists) maps what
// standard input brings, copied into an anonymous memory file first.
// On failure *view is null and errno is EINVAL for an empty file, EACCES
// when the file cannot be opened, ENOMEM or EFAULT when it cannot be mapped,
// or what the status query set (ENOENT, ...).
bool mapFile(const std::string& path, const char** view, size_t* size);
// Releases a view of mapFile: 0 with both values cleared, else the system
// error code (values unchanged). A null view is fine.
int unmapFile(const char** view, size_t* size);

// A mapping released at the end of its scope.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile() { close(); }
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool open(const std::string& path) {
    close();
    return mapFile(path, &data_, &size_);
  }
  void close() { unmapFile(&data_, &size_); }
  bool isOpen() const { return data_ != nullptr; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
};

// Writes the data as the whole new content of path ("-": standard output).
// The data goes to a new file beside it that is flushed and renamed over
// path, so a reader (or a mapping) of the old file never sees a partial
// one, and a failed write leaves the old file as it was. A new file gets
// mode 0666 less the umask; a replaced one keeps its mode.
bool writeFile(const std::string& path, const void* data, size_t length);
inline bool writeFile(const std::string& path, std::string_view data) {
  return writeFile(path, data.data(), data.size());
}

// writeFile for a file that is the user's alone: mode 0600, whatever the
// file it replaces had.
bool writePrivateFile(const std::string& path, std::string_view data);

// Appends the data to path, creating it when missing ("-": standard output).
// A failed append cuts the file back to its earlier content (and removes a
// file it created).
bool appendToFile(const std::string& path, const void* data, size_t length);
inline bool appendToFile(const std::string& path, std::string_view data) {
  return appendToFile(path, data.data(), data.size());
}

// Copies source over destination as writeFile does; an empty source gives an
// empty destination.
bool copyFile(const std::string& destination, const std::string& source);

// Renames source to destination. Across file systems: copies (flushed, with
// the source's mode), replaces the destination only when the copy is
// complete, then removes the source; a failed copy leaves both as they were.
bool moveFile(const std::string& source, const std::string& destination);

// Creates a new empty file (mode 0600, by mkstemp) and returns its name; ""
// on failure (errno set). Its folder is $TMPDIR when that names a folder,
// else directory when it names one, else the temp folder of the platform
// layer. The name is folder + prefix (default "tmp.") + six random
// characters + suffix.
std::string tempFileName(std::string_view directory = {}, std::string_view prefix = {},
                         std::string_view suffix = ".tmp");

// True for a name from outside that may name a file or member to write or
// remove: not empty, no '/', '\\', "..", wildcard ('*', '?', '[') or control
// character, and not ".".
bool isPlainName(std::string_view name);

}  // namespace kivo
