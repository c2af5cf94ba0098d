/*
 * Keeps spilled bytes in a nameless temporary file and reads them back one extent at a time.
 * Appends go to the end that size_ records, and reads name their own offset, so many readers can
 * take turns on one descriptor without disturbing each other. A reader refills its buffer only
 * when the last byte of it is used up.
 */
#include "daemon/search/vxixspill.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace kivo::daemon {

std::unique_ptr<VxixSpillFile> VxixSpillFile::Create() {
  const char* dir = std::getenv("TMPDIR");
  std::string base = dir && *dir ? dir : "/tmp";
  // Unnamed where the file system allows it, else named and unlinked at once.
  int fd = ::open(base.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name = base + "/kivovxix.XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    ::unlink(name.c_str());
  }
  return std::unique_ptr<VxixSpillFile>(new VxixSpillFile(fd));
}

VxixSpillFile::~VxixSpillFile() { ::close(fd_); }

bool VxixSpillFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take only part of the bytes; size_ moves with each part, so the next one lands
    // right behind it.
    ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(size_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    size_ += static_cast<uint64_t>(n);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool VxixSpillFile::read(uint64_t offset, size_t size, char* out) const {
  while (size) {
    ssize_t n = ::pread(fd_, out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool VxixSpillReader::fill() {
  if (failed_ || next_ == end_) return false;
  // Stops at the extent's end so that the next run's bytes are not read as this one's: 20000 bytes
  // come as 8192, 8192 and 3616.
  const size_t size = static_cast<size_t>(std::min<uint64_t>(kBuffer, end_ - next_));
  buffer_.resize(size);
  if (!file_.read(next_, size, buffer_.data())) {
    failed_ = true;
    return false;
  }
  next_ += size;
  at_ = 0;
  return true;
}

bool VxixSpillReader::byte(uint8_t& out) {
  if (at_ == buffer_.size() && !fill()) return false;
  out = static_cast<uint8_t>(buffer_[at_++]);
  return true;
}

bool VxixSpillReader::varint(uint64_t& out) {
  out = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    uint8_t b;
    if (!byte(b)) return false;
    out |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  // Ten groups cover 64 bits; a tenth byte that still announces more is no valid number.
  failed_ = true;
  return false;
}

bool VxixSpillReader::bytes(size_t size, std::string& out) {
  while (size) {
    if (at_ == buffer_.size() && !fill()) {
      // Unlike in byte(), running out here is a failure, because the caller was promised this many
      // bytes.
      failed_ = true;
      return false;
    }
    const size_t n = std::min(size, buffer_.size() - at_);
    out.append(buffer_, at_, n);
    at_ += n;
    size -= n;
  }
  return true;
}

}  // namespace kivo::daemon
