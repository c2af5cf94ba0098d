/*
 * Loads an uncompressed bitmap into two buffers, one for the header with its colour table and one
 * for the pixels. The headers are read first and their fields checked before a size or offset
 * taken from them is used. The first failed check ends the load with a reason, by which time the
 * output may already be partly filled.
 */
#include "desktop/kernel/bmpfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kivo::ui {
namespace {

// Reads exactly count bytes at offset; false on an error or a short file.
bool readAt(int fd, off_t offset, void* out, size_t count) {
  auto* p = static_cast<unsigned char*>(out);
  while (count > 0) {
    // pread may deliver fewer bytes than asked, so the loop goes on from where it stopped. A
    // result of 0 is the end of the file.
    ssize_t n = pread(fd, p, count, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n, offset += n, count -= size_t(n);
  }
  return true;
}

// Closes the descriptor on every way out of the reader. Don't copy it, or the descriptor is closed
// twice.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

}  // namespace

bool readBitmapFile(const std::string& path, BitmapFile* out, std::string* error) {
  Fd f{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return fail(error, "cannot open " + path + ": " + std::strerror(errno));
  struct stat st;
  if (fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail(error, path + " is not a regular file");
  const uint64_t fileSize = uint64_t(st.st_size);
  BITMAPFILEHEADER fh;
  BITMAPINFOHEADER ih;
  if (!readAt(f.fd, 0, &fh, sizeof fh)) return fail(error, "truncated file header");
  // 19778 is 0x4D42, the letters "BM" read as a little-endian word.
  if (fh.bfType != 19778) return fail(error, "not a bitmap file");
  if (!readAt(f.fd, sizeof fh, &ih, sizeof ih)) return fail(error, "truncated information header");
  if (ih.biSize != 40) return fail(error, "unknown information header");
  int bits = ih.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return fail(error, "unsupported bit count");
  if (ih.biCompression != BI_RGB) return fail(error, "compressed bitmaps are not supported");
  // A negative height means rows stored from the top down. These limits also keep the row
  // arithmetic below far from overflowing 64 bits.
  if (ih.biWidth <= 0 || ih.biWidth > 32768 || ih.biHeight == 0 || ih.biHeight > 32768 || ih.biHeight < -32768)
    return fail(error, "bad bitmap size");
  size_t table = bits <= 8 ? (size_t(1) << bits) * sizeof(RGBQUAD) : 0;
  // Room for at least one colour is kept even without a table, so the buffer covers a whole
  // BITMAPINFO.
  out->info.assign(sizeof ih + std::max<size_t>(table, sizeof(RGBQUAD)), 0);
  std::memcpy(out->info.data(), &ih, sizeof ih);
  if (table && !readAt(f.fd, sizeof fh + sizeof ih, out->info.data() + sizeof ih, table))
    return fail(error, "truncated colour table");
  // Rows are padded to 4 bytes: 10 pixels of 24 bits take 30 bytes and are stored in 32.
  uint64_t stride = ((uint64_t(ih.biWidth) * bits + 31) / 32) * 4;
  uint64_t need = stride * uint64_t(ih.biHeight < 0 ? -int64_t(ih.biHeight) : ih.biHeight);
  // This also makes sure that the subtraction for count below can't wrap around.
  if (fh.bfOffBits < sizeof fh + sizeof ih + table || fh.bfOffBits >= fh.bfSize)
    return fail(error, "pixel offset outside the file");
  if (fh.bfSize > fileSize) return fail(error, "file shorter than its header says");
  uint64_t count = fh.bfSize - fh.bfOffBits;
  if (count < need) return fail(error, "too few pixel bytes for the bitmap size");
  out->bits.assign(size_t(count), 0);
  if (!readAt(f.fd, off_t(fh.bfOffBits), out->bits.data(), size_t(count))) return fail(error, "truncated pixels");
  return true;
}

}  // namespace kivo::ui
