/*
 * Decodes one ZIP member at a time into memory, onto a socket, or into nothing when it is only
 * being verified. extract checks the local header against the file size, then either maps a stored
 * member and checksums it in place, or runs a decoder. The decoders pull compressed blocks through
 * readInput and pass full windows to flush, which counts, checksums and delivers them; lengths and
 * CRC are compared at the end. All of this works on the object's own fields, so one object serves
 * one extraction at a time, and its result lasts until it is released, taken over or displaced.
 */
#include "daemon/archive/unzip.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include "base/util/text.h"
#include "daemon/core/log.h"
#include "platform/mappedreads.h"

namespace kivo::daemon {

namespace {

// The fixed part of a local header; the name and the extra field follow it, and then the data.
constexpr uint64_t kLocalSize = 30;
// Versions are written in tenths, so 45 stands for 4.5.
constexpr uint8_t kZip64Version = 45;
// The code the refused older methods report, as the engine's general error.
constexpr int kMethodRefused = 2;
// A flush that could not deliver ends the decoder with this code.
constexpr int kFlushFailed = 1;

}  // namespace

std::unique_ptr<Unzip> NewUnzip(size_t size) {
  // Default-initialised: the decoder's buffers are written before they are
  // read, and clearing them cost every RETR 34 KB of stores.
  std::unique_ptr<Unzip> unzip(new (std::nothrow) Unzip);
  // The nothrow form gives null instead of throwing, so running out of memory reaches the caller
  // the same way here as from a failed buffer below.
  if (!unzip) return nullptr;
  if (size && !unzip->allocBuffer(size, true)) return nullptr;
  return unzip;
}

Unzip::~Unzip() { release(); }

void Unzip::log(int level, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = vformatText(format, ap).value_or(std::string());
  va_end(ap);
  // The text is already formatted, so it goes on as an argument to "%s": a percent sign in a
  // member's name must not be read as a format a second time. A format that fails gives an empty
  // message.
  if (logFunction_)
    logFunction_(level, text);
  else
    logMessage(level, "%s", text.c_str());
}

void Unzip::fail(int level, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  // Stored first and logged from the stored text, so the log and the caller's error text agree.
  vsetError(format, ap);
  va_end(ap);
  if (logFunction_)
    logFunction_(level, errorText());
  else
    logMessage(level, "%s", errorText());
}

// Gives up whichever of the two holders is in use and can be called repeatedly. The error text,
// the sent count and the memory limit are left alone, so they can still be read afterwards.
void Unzip::release() {
  if (view_) {
    ::munmap(view_, viewLength_);
    view_ = nullptr;
    viewLength_ = viewDataLength_ = 0;
  }
  buffer_.clear();
  // clear alone keeps the capacity, so a large member would go on occupying its memory.
  buffer_.shrink_to_fit();
  zeroed_ = false;
  data_ = nullptr;
  fill_ = 0;
}

MemberBytes::~MemberBytes() {
  if (view_) ::munmap(view_, viewLength_);
}

std::unique_ptr<MemberBytes> Unzip::takeData() {
  if (!data_) return nullptr;
  std::unique_ptr<MemberBytes> bytes(new (std::nothrow) MemberBytes());
  if (!bytes) return nullptr;
  // Must come before view_ is cleared: dataSize picks the mapped length or the fill by looking at
  // view_.
  bytes->size_ = dataSize();
  if (view_) {
    bytes->view_ = view_;
    bytes->viewLength_ = viewLength_;
    bytes->data_ = data_;
    // Ownership has passed on, so the pointer is cleared; otherwise the release below would unmap
    // the pages that the caller now reads.
    view_ = nullptr;
    viewLength_ = viewDataLength_ = 0;
  } else if (!buffer_.empty()) {
    // A reused buffer may be longer than the member, so it is cut to the bytes really written. The
    // pointer is taken only after the move, from the vector that will keep it.
    buffer_.resize(fill_);
    bytes->buffer_ = std::move(buffer_);
    bytes->data_ = bytes->buffer_.data();
  } else {
    // An empty member: no bytes to point to.
    static const unsigned char kEmpty = 0;
    bytes->data_ = &kEmpty;
  }
  release();
  return bytes;
}

int Unzip::mapData(int fd, uint64_t offset, uint64_t length, const ZipStructure& library) {
  release();
  // Only what lies inside the file as it was read may be mapped: touching a
  // page past the end of a file kills the process.
  if (offset > library.fileSize || length > library.fileSize - offset) {
    log(kWarn, "Failed to mmap ZIP data at [%lu %lu], %lu", static_cast<unsigned long>(offset),
        static_cast<unsigned long>(length), static_cast<unsigned long>(EINVAL));
    return 0;
  }
  static const unsigned char kEmpty = 0;
  // mmap refuses a length of 0, so an empty range gets a pointer to a static byte instead. With no
  // view and a fill of 0, dataSize is 0.
  if (length == 0) {
    data_ = &kEmpty;
    return 1;
  }
  uint64_t granularity = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  // mmap takes only page-aligned offsets, so the view starts at the page boundary before the data.
  // With 4096-byte pages, offset 5000 and length 100 give aligned 4096, a span of 1004 and data
  // 904 bytes into the view.
  uint64_t aligned = offset - offset % granularity;
  size_t span = static_cast<size_t>(length + (offset - aligned));
  void* view = ::mmap(nullptr, span, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(aligned));
  if (view == MAP_FAILED) {
    // Logged without setting the error text, because a failed mapping is not final: extract goes
    // on to decode into a buffer.
    log(kWarn, "Failed to mmap ZIP data at [%lu %lu], %lu", static_cast<unsigned long>(offset),
        static_cast<unsigned long>(length), static_cast<unsigned long>(errno));
    return 0;
  }
  view_ = view;
  viewLength_ = span;
  viewDataLength_ = static_cast<size_t>(length);
  data_ = static_cast<const unsigned char*>(view) + (offset - aligned);
  return 1;
}

int Unzip::allocBuffer(size_t size, bool zeroed) {
  // The old holder goes first, so the old and the new buffer are not in memory together. If the
  // allocation fails, the object is left empty.
  release();
  try {
    // A vector is always zeroed; the flag records what the caller asked.
    buffer_.assign(size, 0);
  } catch (const std::bad_alloc&) {
    log(kCrit, "No memory for %lu bytes", static_cast<unsigned long>(size));
    return 0;
  }
  zeroed_ = zeroed;
  data_ = buffer_.data();
  fill_ = 0;
  return 1;
}

int Unzip::flush(const unsigned char* bytes, size_t count) {
  // The checksum and the count take in every decoded byte, also those that are neither sent nor
  // kept, so extract can notice a surplus.
  crc_ = static_cast<uint32_t>(::crc32(crc_, bytes, static_cast<uInt>(count)));
  produced_ += count;
  if (socket_ >= 0) {
    // Never more than announced: what exceeds the length is counted, not sent.
    size_t allowed = sent_ >= expected_ ? 0 : static_cast<size_t>(std::min<uint64_t>(count, expected_ - sent_));
    size_t done = 0;
    while (done < allowed) {
      // MSG_NOSIGNAL turns a connection closed by the peer into an EPIPE error; without it SIGPIPE
      // would by default end the process. send may take only part, hence the loop.
      ssize_t n = ::send(socket_, bytes + done, allowed - done, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(kCrit, "Unzip, disk write failed, %lu", static_cast<unsigned long>(errno));
        return kFlushFailed;
      }
      done += static_cast<size_t>(n);
      sent_ += static_cast<uint64_t>(n);
    }
  }
  if (!buffer_.empty() && !view_) {
    size_t room = buffer_.size() - fill_;
    // Cut to the space left, so a member that inflates to more than it declared cannot write past
    // the buffer.
    size_t take = std::min(room, count);
    std::memcpy(buffer_.data() + fill_, bytes, take);
    fill_ += take;
  }
  return 0;
}

// Refills the input block from the member's compressed bytes; the count
// read, 0 at their end, -1 on a read error.
int Unzip::readInput() {
  // Limited by what is left of the member, so a read does not run into the next one.
  size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof input_, compressedLeft_));
  if (want == 0) return 0;
  ssize_t n;
  do {
    // pread uses its own offset and leaves the descriptor's position alone, which matters when the
    // caller passed in a descriptor of its own.
    n = ::pread(fd_, input_, want, static_cast<off_t>(inputOffset_));
  } while (n < 0 && errno == EINTR);
  // A count of 0 here means that the file ended before the member did. The stored decoder takes it
  // as the end of its data, and the length check in extract then finds the shortfall.
  if (n <= 0) return n < 0 ? -1 : 0;
  inputOffset_ += static_cast<uint64_t>(n);
  compressedLeft_ -= static_cast<uint64_t>(n);
  inputCount_ = static_cast<size_t>(n);
  return static_cast<int>(n);
}

// Copies the 2048-byte input blocks into the 32768-byte window, so flush runs once per 16 full
// blocks. Returns 3 for a read error and kFlushFailed when delivery fails.
int Unzip::decodeStored() {
  size_t windowFill = 0;
  for (;;) {
    int n = readInput();
    if (n < 0) return 3;
    if (n == 0) break;
    size_t pos = 0;
    while (pos < inputCount_) {
      size_t take = std::min(sizeof window_ - windowFill, inputCount_ - pos);
      std::memcpy(window_ + windowFill, input_ + pos, take);
      windowFill += take;
      pos += take;
      if (windowFill == sizeof window_) {
        if (flush(window_, windowFill)) return kFlushFailed;
        windowFill = 0;
      }
    }
  }
  // The rest that did not fill a window; without this a member shorter than 32768 bytes would
  // deliver nothing.
  if (windowFill && flush(window_, windowFill)) return kFlushFailed;
  return 0;
}

int Unzip::decodeDeflated() {
  z_stream z{};
  // Negative window bits select raw deflate: ZIP stores the stream without zlib's header and
  // trailer, and keeps its checksum in its own headers.
  int rc = ::inflateInit2(&z, -MAX_WBITS);
  if (rc != Z_OK) return rc;
  // Failures in the loop set this and break instead of returning, so that inflateEnd still frees
  // zlib's state.
  int result = 0;
  bool done = false;
  while (!done) {
    if (z.avail_in == 0) {
      int n = readInput();
      if (n < 0) {
        result = Z_ERRNO;
        break;
      }
      if (n == 0) {
        // The compressed bytes ended before the deflate stream did.
        result = Z_BUF_ERROR;
        break;
      }
      z.next_in = input_;
      z.avail_in = static_cast<uInt>(n);
    }
    z.next_out = window_;
    z.avail_out = sizeof window_;
    rc = ::inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      // Z_NEED_DICT is a positive code meant for streams with a preset dictionary, which raw
      // deflate has no way to announce; it is reported as damaged data.
      result = rc == Z_NEED_DICT ? Z_DATA_ERROR : rc;
      break;
    }
    size_t out = sizeof window_ - z.avail_out;
    // Delivered before the end is tested, because the call that returns Z_STREAM_END can also hand
    // out the last bytes.
    if (out && flush(window_, out)) {
      result = kFlushFailed;
      break;
    }
    done = rc == Z_STREAM_END;
  }
  ::inflateEnd(&z);
  return result;
}

int Unzip::verify(const ZipStructure* library, const CentralHeader* member, int fd) {
  // With the buffer gone and no socket, flush has nowhere to put bytes and only counts and
  // checksums them. discard_ makes extract skip mapping and allocation, and is reset so that the
  // next extraction keeps its data.
  release();
  discard_ = true;
  int result = extract(library, member, fd, -1);
  discard_ = false;
  return result;
}

int Unzip::extract(const ZipStructure* library, const CentralHeader* member, int fd, int sock) {
  if (!library || !member) {
    fail(kErr, "Invalid arguments given to unzip");
    return 0;
  }
  setError(nullptr);
  overLimit_ = false;
  sent_ = 0;
  socket_ = sock;
  // Stays -1 when the caller supplied the descriptor, so only one opened here is closed at the
  // end.
  int own = -1;
  if (fd < 0) {
    own = fd = library->open();
    if (fd < 0) {
      fail(kErr, "Unzip, failed to open ZIP file '%s'", member->name.c_str());
      return 0;
    }
  }
  int result = 0;
  std::unique_ptr<LocalHeader> local = library->readLocalHeader(member, fd);
  // A single-pass loop: each break leads to the shared cleanup below, with result still 0 unless
  // it was set.
  do {
    if (!local) {
      fail(kErr, "Unzip, failed to read LocalHeader of %s", member->name.c_str());
      break;
    }
    // Beyond 2.0 only the ZIP64 extensions (4.5) are read: their sizes and
    // offset came from the central directory.
    if (local->versionNeeded >= 21 && local->versionNeeded != kZip64Version) {
      fail(kErr, "Unzip, version needed %d.%d, supported %d.%d, %s", local->versionNeeded / 10,
           local->versionNeeded % 10, 2, 0, member->name.c_str());
      break;
    }
    if (local->flags & 0x01) {
      fail(kErr, "Unzip, encrypted file '%s'", member->name.c_str());
      break;
    }
    // Uses the lengths from the local header, since its extra field may differ from the central
    // one. An offset of 1000, a 5-byte name and 28 extra bytes put the data at 1063.
    uint64_t dataStart = member->localHeaderOffset + kLocalSize + local->nameLength + local->extraLength;
    if (dataStart > library->fileSize || local->compressedSize > library->fileSize - dataStart) {
      fail(kErr, "Unzip, data of %s passes the end of %s", member->name.c_str(), library->path.c_str());
      break;
    }
    // A damaged header must not size a buffer of up to 4 GiB: stored data
    // is as long as it is, and no method gives more than deflate's 1032
    // bytes per byte.
    if (local->method == 0 ? local->uncompressedSize != local->compressedSize
                           : local->uncompressedSize > uint64_t{local->compressedSize} * 1032 + 1032) {
      fail(kErr, "Unzip, %s declares %lu bytes that its data cannot give", member->name.c_str(),
           static_cast<unsigned long>(local->uncompressedSize));
      break;
    }
    if (sock < 0 && !discard_) {
      // If the mapping fails, control falls through to the buffer below and the stored member is
      // copied instead.
      if (local->method == 0 && local->compressedSize == local->uncompressedSize &&
          mapData(fd, dataStart, local->uncompressedSize, *library)) {
        // Mapped bytes are checked as decoded ones are: a stored member
        // whose CRC is wrong is refused before anyone sends or reads it.
        uint32_t crc = static_cast<uint32_t>(::crc32(0, nullptr, 0));
        bool faulted;
        {
          platform::GuardedReads reads;
          for (size_t at = 0; at < viewDataLength_;) {
            // zlib's length argument is a 32-bit uInt on common platforms, so a large view is
            // checksummed in pieces of at most 1 GiB.
            size_t n = std::min<size_t>(viewDataLength_ - at, size_t{1} << 30);
            crc = static_cast<uint32_t>(::crc32(crc, data_ + at, static_cast<uInt>(n)));
            at += n;
          }
          faulted = reads.faulted();
        }
        // Asked before the CRC is compared, because a checksum over pages that could not be read
        // says nothing about the member. The view is released on both failures, so data() offers
        // no unchecked bytes.
        if (faulted) {
          release();
          fail(kErr, "Unzip, %s changed while it was read, %s", library->path.c_str(), member->name.c_str());
          break;
        }
        if (crc != local->crc32) {
          release();
          fail(kErr, "Unzip, CRC mismatch, calculated 0x%lx, expected 0x%lx, %s", static_cast<unsigned long>(crc),
               static_cast<unsigned long>(local->crc32), member->name.c_str());
          break;
        }
        result = 1;
        break;
      }
      // Reached by compressed members and by stored ones that could not be mapped. It comes before
      // the allocation, so the declared size alone decides.
      if (local->uncompressedSize > memoryLimit_) {
        // What an earlier member left is given back too.
        release();
        overLimit_ = true;
        fail(kErr, "Unzip, %s of %s inflates to %llu bytes, more than the %llu bytes such a member may take: refused",
             member->name.c_str(), library->path.c_str(), static_cast<unsigned long long>(local->uncompressedSize),
             static_cast<unsigned long long>(memoryLimit_));
        break;
      }
      // A buffer that is large enough is used again, which saves an allocation when members are
      // read in turn. Old bytes may remain behind the new ones; dataSize goes by fill_, which
      // restarts at 0.
      if (!view_ && buffer_.size() >= local->uncompressedSize && !buffer_.empty()) {
        fill_ = 0;
        data_ = buffer_.data();
      } else if (!allocBuffer(local->uncompressedSize, true)) {
        fail(kErr, "No memory for %lu bytes buffer for file %s", static_cast<unsigned long>(local->uncompressedSize),
             member->name.c_str());
        break;
      }
    }
    fd_ = fd;
    inputOffset_ = dataStart;
    compressedLeft_ = local->compressedSize;
    inputCount_ = 0;
    // crc32 with a null pointer returns the starting value that flush then builds on.
    crc_ = static_cast<uint32_t>(::crc32(0, nullptr, 0));
    expected_ = local->uncompressedSize;
    produced_ = 0;
    int code;
    bool decoded = false;
    switch (local->method) {
      case 0:
        if ((code = decodeStored()) != 0)
          fail(kErr, "Unzip, store failed with code %d", code);
        else
          decoded = true;
        break;
      // Methods 1 to 6 get a message of their own but no decoder, so decoded stays false and the
      // checks below are skipped.
      case 1:
        fail(kErr, "Unzip, unshrink failed with code %d", kMethodRefused);
        break;
      case 2:
      case 3:
      case 4:
      case 5:
        fail(kErr, "Unzip, unreduce failed with code %d", kMethodRefused);
        break;
      case 6:
        fail(kErr, "Unzip, explode failed with code %d", kMethodRefused);
        break;
      case 8:
        if ((code = decodeDeflated()) != 0)
          fail(kErr, "Unzip, inflate failed with code %d", code);
        else
          decoded = true;
        break;
      default:
        fail(kErr, "Unzip, unknown compression method %d in %s", local->method, library->path.c_str());
        break;
    }
    if (!decoded) break;
    // What counts as delivered depends on the target: bytes sent, bytes merely decoded for verify,
    // or bytes in the buffer.
    uint64_t written = sock >= 0 ? sent_ : discard_ ? produced_ : fill_;
    if (produced_ < expected_ || written < expected_) {
      fail(kCrit, "Unzip, wrote only %ld bytes of %ld, %s", static_cast<long>(written), static_cast<long>(expected_),
           member->name.c_str());
      break;
    }
    // Neither the socket nor the declared size shows a surplus, since flush holds back what
    // exceeds the length when sending; only the full count reveals it.
    if (produced_ > expected_) {
      fail(kCrit, "Unzip, %s holds more than its %ld bytes", member->name.c_str(), static_cast<long>(expected_));
      break;
    }
    // On a socket the bytes have already left by now, so a mismatch can only be reported by
    // returning 0; the receiver has to be told by the caller.
    if (crc_ != local->crc32) {
      fail(kErr, "Unzip, CRC mismatch, calculated 0x%lx, expected 0x%lx, %s", static_cast<unsigned long>(crc_),
           static_cast<unsigned long>(local->crc32), member->name.c_str());
      break;
    }
    if (library->flags & VERBOSE)
      log(kDbg, "Uncompressed %s in %s", member->name.c_str(), library->path.c_str());
    result = 1;
  } while (false);
  // The descriptors are forgotten but the data is kept, since a result in memory is read after
  // this returns.
  fd_ = -1;
  socket_ = -1;
  library->close(own);
  return result;
}

}  // namespace kivo::daemon
