// Scratch space of the index writer: a temporary file that takes blocks of
// bytes and gives them back, so that a large index is built in bounded
// memory. The file is gone when the object (or the process) is.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace kivo::daemon {

class VxixSpillFile {
 public:
  struct Extent {
    uint64_t at = 0, size = 0;
  };

  // Null when no temporary file can be made.
  static std::unique_ptr<VxixSpillFile> Create();
  ~VxixSpillFile();
  VxixSpillFile(const VxixSpillFile&) = delete;
  VxixSpillFile& operator=(const VxixSpillFile&) = delete;

  // Appends; false when the write failed (the file's end is then unknown
  // and nothing more should be appended).
  bool append(std::string_view bytes);
  uint64_t size() const { return size_; }
  // Reads size bytes at offset into out; false on a short read.
  bool read(uint64_t offset, size_t size, char* out) const;

 private:
  explicit VxixSpillFile(int fd) : fd_(fd) {}
  int fd_;
  uint64_t size_ = 0;
};

// Reads an extent of the spill file from its start, in buffered steps.
class VxixSpillReader {
 public:
  VxixSpillReader(const VxixSpillFile& file, VxixSpillFile::Extent extent) : file_(file), next_(extent.at), end_(extent.at + extent.size) {}

  bool atEnd() const { return at_ == buffer_.size() && next_ == end_; }
  // False at the end or after a failed read (see failed()).
  bool byte(uint8_t& out);
  bool varint(uint64_t& out);
  // Appends size bytes to out.
  bool bytes(size_t size, std::string& out);
  bool failed() const { return failed_; }

 private:
  bool fill();

  static constexpr size_t kBuffer = 8 * 1024;
  const VxixSpillFile& file_;
  uint64_t next_, end_;
  std::string buffer_;
  size_t at_ = 0;
  bool failed_ = false;
};

}  // namespace kivo::daemon
