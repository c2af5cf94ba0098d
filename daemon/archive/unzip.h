// Extraction of one library member at a time: into memory (stored members
// are mapped read-only from the archive, never copied) or straight onto a
// socket, with the length and CRC-32 checked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/util/record.h"
#include "daemon/archive/zipstructure.h"

namespace kivo::daemon {

// What a list or metadata member (folderindex.txt, a page read for its
// folder lines) may take in memory: far more than any library's needs.
inline constexpr uint64_t kListMemberBytes = uint64_t{8} << 20;
// What a member read whole for a search of its text (a page for SRCH, a
// product list for PUSRCH) may take in memory.
inline constexpr uint64_t kSearchedMemberBytes = uint64_t{64} << 20;

// A member's bytes taken over from an Unzip: a read-only view of the archive
// (a stored member, which costs no memory of the daemon's own) or the buffer
// it was decoded into. The view stays valid when the archive is replaced by
// a new file renamed over it.
class MemberBytes {
 public:
  ~MemberBytes();
  MemberBytes(const MemberBytes&) = delete;
  MemberBytes& operator=(const MemberBytes&) = delete;

  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }
  bool mapped() const { return view_ != nullptr; }

 private:
  friend class Unzip;
  MemberBytes() = default;
  void* view_ = nullptr;
  size_t viewLength_ = 0;
  std::vector<unsigned char> buffer_;
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

class Unzip : public ErrorRecord {
 public:
  Unzip() = default;
  ~Unzip();
  Unzip(const Unzip&) = delete;
  Unzip& operator=(const Unzip&) = delete;

  // Unmaps a view or frees the buffer.
  void release();
  // Maps [offset, offset + length) of the open archive read-only.
  int mapData(int fd, uint64_t offset, uint64_t length, const ZipStructure& library);
  int allocBuffer(size_t size, bool zeroed);
  // fd -1: the archive is opened here; sock -1: into memory. On success the
  // bytes were sent, or lie at data() with dataSize() as their count. A
  // socket never gets more than the member's announced length.
  int extract(const ZipStructure* library, const CentralHeader* member, int fd, int sock);
  // Decodes the member and checks its length and CRC-32, keeping none of
  // its bytes (the decoder's window is all the memory it takes); 1 when it
  // is whole, else 0 with the error text set.
  int verify(const ZipStructure* library, const CentralHeader* member, int fd);

  // After an extraction into memory: its bytes, which then belong to the
  // caller (this is left released); null when there are none.
  std::unique_ptr<MemberBytes> takeData();

  void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void setLogFunction(ZipLog log) { logFunction_ = std::move(log); }
  // Extractions into memory take at most this many bytes: a member that
  // declares more is refused before any memory is taken for it (a stored
  // member, mapped from the archive, takes none). Unbounded by default.
  void setMemoryLimit(uint64_t bytes) { memoryLimit_ = bytes; }
  // The last extraction was refused so.
  bool overLimit() const { return overLimit_; }

  const unsigned char* data() const { return data_; }
  size_t dataSize() const { return view_ ? viewDataLength_ : fill_; }
  bool mapped() const { return view_ != nullptr; }
  uint64_t sentCount() const { return sent_; }

 private:
  // Logs the failure and keeps it as the error text.
  void fail(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  int flush(const unsigned char* bytes, size_t count);
  int readInput();
  int decodeStored();
  int decodeDeflated();

  ZipLog logFunction_;
  bool zeroed_ = false;
  bool discard_ = false;  // verify: the bytes are counted, not kept
  uint64_t memoryLimit_ = UINT64_MAX;
  bool overLimit_ = false;
  int socket_ = -1;
  void* view_ = nullptr;
  size_t viewLength_ = 0;
  size_t viewDataLength_ = 0;
  std::vector<unsigned char> buffer_;
  const unsigned char* data_ = nullptr;
  size_t fill_ = 0;
  uint64_t sent_ = 0;

  // Decoder state of one extraction.
  int fd_ = -1;
  uint64_t inputOffset_ = 0;
  uint64_t compressedLeft_ = 0;
  unsigned char input_[2048];
  size_t inputCount_ = 0;
  unsigned char window_[32768];
  uint32_t crc_ = 0;
  uint64_t expected_ = 0;
  uint64_t produced_ = 0;
};

// With a size, also a zeroed buffer of that size; null on failure.
std::unique_ptr<Unzip> NewUnzip(size_t size = 0);

}  // namespace kivo::daemon
