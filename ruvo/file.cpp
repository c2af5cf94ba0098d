/*
 * Wraps file access at three levels: unbuffered descriptor calls, a stdio stream read and written
 * by lines, and a buffered reader of whole records on top of the first. The descriptor class keeps
 * its last failure in iError, while the text stream reports through return values alone. The
 * buffered reader refills itself from its own descriptor object, so moving that object directly
 * would put its buffer and position out of step.
 */
#include "ruvo/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

// --- TFile ------------------------------------------------------------------------

int TFile::Open(const char* name, int mode) {
  bReadOnly = (mode & 3) == 0;
  hFile = name ? ::open(name, O_RDONLY | O_CLOEXEC) : -1;
  return iError = hFile < 0 ? 2 : 0;
}

int TFile::Create(const char* name, int attributes) {
  bReadOnly = 0;
  // The read-only mode binds later opens; the descriptor made here can still write.
  mode_t perms = (attributes & 1) ? 0444 : 0666;
  hFile = name ? ::open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, perms) : -1;
  return iError = hFile < 0 ? 14 : 0;
}

int TFile::Close() {
  int ok = ::close(hFile) == 0;
  // Cleared even when close fails, so the destructor doesn't close the same number again.
  hFile = -1;
  if (!ok) iError = bReadOnly ? 12 : 13;
  return ok;
}

// Loops over short reads, so a count below n means the file ended. A result of 0 with n above 0 is
// either the end (iError 0) or a failure (iError 12), even if some bytes had already arrived.
UINT TFile::Read(void* buffer, UINT n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::read(hFile, static_cast<char*>(buffer) + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      iError = 12;
      return 0;
    }
    if (r == 0) break;
    done += size_t(r);
  }
  iError = 0;
  return UINT(done);
}

UINT TFile::Write(const void* buffer, UINT n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::write(hFile, static_cast<const char*>(buffer) + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      iError = 13;
      return 0;
    }
    done += size_t(r);
  }
  iError = 0;
  return UINT(done);
}

long TFile::Length() {
  struct stat st;
  if (::fstat(hFile, &st) != 0) {
    iError = 12;
    return 0;
  }
  return long(st.st_size);
}

long TFile::Position() {
  off_t p = ::lseek(hFile, 0, SEEK_CUR);
  return p < 0 ? 0 : long(p);
}

long TFile::Seek(long distance, int method) {
  int whence = method == 1 ? SEEK_CUR : method == 2 ? SEEK_END : SEEK_SET;
  off_t p = ::lseek(hFile, off_t(distance), whence);
  if (p < 0) {
    iError = 12;
    return 0;
  }
  iError = 0;
  return long(p);
}

// --- TTextFile --------------------------------------------------------------------

TTextFile::~TTextFile() {
  if (pStream) Close();
}

int TTextFile::OpenAs(const char* name, const char* mode) {
  if (pStream) return 1;
  std::string m = std::string(mode) + (bRawMode ? "b" : "");
  pStream = name ? std::fopen(name, m.c_str()) : nullptr;
  return pStream ? 0 : 2;
}

int TTextFile::Close() {
  if (!pStream) return 0;
  int ok = std::fclose(pStream) == 0;
  pStream = nullptr;
  return ok;
}

UINT TTextFile::Read(void* buffer, UINT n) {
  if (!pStream) return 1;
  return UINT(std::fread(buffer, 1, n, pStream));
}

// Returns the length without the line end, or -1 when nothing could be read; an empty line gives
// 0. With size 5, "abcdef" comes as "abcd" with bOverFlow set, then as "ef" with it clear.
int TTextFile::ReadLn(char* buffer, UINT size) {
  if (!pStream || !buffer || size < 2 || size > 0x7FFFFFFF || !std::fgets(buffer, int(size), pStream)) return -1;
  size_t n = std::strlen(buffer), full = n;
  while (n && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) --n;
  // Tested before trimming, which would also make n smaller than full. A last line without a line
  // end isn't an overflow, hence the feof test.
  bOverFlow = n == full && !std::feof(pStream);
  if (bTrim)
    while (n && (buffer[n - 1] == ' ' || buffer[n - 1] == '\t')) --n;
  buffer[n] = 0;
  return int(n);
}

int TTextFile::WriteLn(const char* text) {
  if (!pStream) return -1;
  return std::fprintf(pStream, bRawMode ? "%s\n\r" : "%s\n", text ? text : "");
}

int TTextFile::Write(const char* text) {
  if (!pStream || !text || std::fputs(text, pStream) < 0) return -1;
  return int(std::strlen(text));
}

int TTextFile::WriteFrm(const char* format, ...) {
  if (!pStream || !format) return -1;
  va_list args;
  va_start(args, format);
  int n = std::vfprintf(pStream, format, args);
  va_end(args);
  return n;
}

int TTextFile::Eof() { return pStream ? std::feof(pStream) != 0 : 0; }

int TTextFile::Flush() { return pStream ? std::fflush(pStream) == 0 : 0; }

long TTextFile::Length() {
  if (!pStream) return -1;
  // Measuring moves the stream to its end, so the old position is kept and restored.
  long old = std::ftell(pStream);
  if (old < 0 || std::fseek(pStream, 0, SEEK_END) != 0) return -1;
  long end = std::ftell(pStream);
  std::fseek(pStream, old, SEEK_SET);
  return end;
}

long TTextFile::Position() { return pStream ? std::ftell(pStream) : -1; }

long TTextFile::Seek(long offset, int origin) { return pStream ? std::fseek(pStream, offset, origin) : -1; }

// --- TBufFile ---------------------------------------------------------------------

TBufFile::TBufFile(UINT bufferSize)
    : uBufSize(bufferSize), uEnd(0), uPos(0), pBuffer(static_cast<BYTE*>(std::malloc(bufferSize ? bufferSize : 1))),
      lBase(0) {
  // With no buffer, a size of 0 makes Read refuse every request for a byte or more.
  if (!pBuffer) uBufSize = 0;
}

TBufFile::~TBufFile() { std::free(pBuffer); }

int TBufFile::Open(const char* name, int mode) {
  uEnd = uPos = 0;
  lBase = 0;
  return file.Open(name, mode);
}

// Serves the request from the buffer, refilling until n bytes are there; a request larger than the
// buffer is refused at once. At the end of the file a partial record is not delivered, but stays
// buffered with Position still at its start.
UINT TBufFile::Read(void* destination, UINT n) {
  if (n > uBufSize) return 0;
  while (uEnd - uPos < n) {
    UINT kept = uEnd - uPos;
    // Unread bytes slide to the front and lBase grows by what uPos loses, so Position doesn't
    // change. With an 8-byte buffer, uPos 6 and n 4, 2 bytes are kept, lBase grows by 6 and up to
    // 6 more are read.
    lBase += long(uPos);
    std::memmove(pBuffer, pBuffer + uPos, kept);
    uPos = 0;
    uEnd = kept;
    UINT got = file.Read(pBuffer + kept, uBufSize - kept);
    // There is room here, since kept is below n and n is at most uBufSize; 0 therefore means end
    // of file or a failed read.
    if (!got) return 0;
    uEnd = kept + got;
  }
  std::memcpy(destination, pBuffer + uPos, n);
  uPos += n;
  return n;
}
