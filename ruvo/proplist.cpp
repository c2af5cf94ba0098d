/*
 * Keeps a linked list of byte blocks keyed by GUID and id, and saves it to or loads it from a
 * small checksummed file. Set refills a matching property or links a new one at the front. Write
 * runs the CRC over all data first, since the header that holds it goes out before the records.
 * Read chains the same CRC in file order and keeps the list only if it matches the header's.
 * Because Read also links at the front, a loaded list runs in the reverse order of the file.
 */
#include "ruvo/proplist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const UINT kHeaderSize = 34, kRecordHead = 24;

// Byte by byte, so that the file does not depend on the machine's own order: 0x1234 is stored as
// 34 12.
void put16(BYTE* p, UINT v) { p[0] = BYTE(v), p[1] = BYTE(v >> 8); }
void put32(BYTE* p, DWORD v) { put16(p, v & 0xFFFF), put16(p + 2, v >> 16); }
WORD get16(const BYTE* p) { return WORD(p[0] | (p[1] << 8)); }
DWORD get32(const BYTE* p) { return DWORD(get16(p)) | (DWORD(get16(p + 2)) << 16); }

void encodeGuid(const GUID& g, BYTE* out) {
  put32(out, g.Data1);
  put16(out + 4, g.Data2);
  put16(out + 6, g.Data3);
  std::memcpy(out + 8, g.Data4, 8);
}

void decodeGuid(const BYTE* in, GUID& g) {
  g.Data1 = get32(in);
  g.Data2 = get16(in + 4);
  g.Data3 = get16(in + 6);
  std::memcpy(g.Data4, in + 8, 8);
}

// Reads up to n bytes; the number read, or -1 on an error.
long readSome(int fd, void* buffer, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::read(fd, static_cast<char*>(buffer) + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += size_t(r);
  }
  return long(done);
}

bool writeAll(int fd, const void* buffer, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::write(fd, static_cast<const char*>(buffer) + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, as retrying it could loop forever.
    if (r <= 0) return false;
    done += size_t(r);
  }
  return true;
}

}  // namespace

DWORD CalcCRC(const void* data, UINT size, DWORD crc) {
  // zlib complements before and after; the file keeps the running value.
  if (!data || !size) return crc;
  // The two complements cancel zlib's own, so a result can be passed in again as the next crc. A
  // start of 0xFFFFFFFF reaches zlib as 0, its initial value.
  return ~DWORD(crc32(~crc & 0xFFFFFFFFu, static_cast<const Bytef*>(data), size)) & 0xFFFFFFFFu;
}

// --- TProperty --------------------------------------------------------------------

TProperty::TProperty(TProperty* next, const GUID* g, UINT id, const void* data, UINT size)
    : uID(id), uSize(0), pData(nullptr), pNext(next) {
  if (g) guid = *g;
  else std::memset(&guid, 0, sizeof guid);
  Set(data, size);
}

TProperty::~TProperty() { std::free(pData); }

// The copy is made before the old data is freed, so a failed allocation changes nothing and data
// may point into the present block. Null data or size 0 empties the property and still returns 1.
int TProperty::Set(const void* data, UINT size) {
  BYTE* copy = nullptr;
  if (data && size) {
    copy = static_cast<BYTE*>(std::malloc(size));
    if (!copy) return 0;
    std::memcpy(copy, data, size);
  }
  std::free(pData);
  pData = copy;
  uSize = copy ? size : 0;
  return 1;
}

// For a 10-byte property, size 4 copies and returns 4, while size 20 or 0 copies 10; with 0 the
// buffer must have room for all of uSize.
UINT TProperty::Get(void* buffer, UINT size) const {
  if (!buffer || !pData) return uSize;
  UINT n = size && size < uSize ? size : uSize;
  std::memcpy(buffer, pData, n);
  return n;
}

int TProperty::Match(const GUID* g, UINT id) const {
  return g && id == uID && std::memcmp(&guid.Data1, &g->Data1, sizeof guid.Data1) == 0 && guid.Data2 == g->Data2 &&
         guid.Data3 == g->Data3 && std::memcmp(guid.Data4, g->Data4, 8) == 0;
}

int TProperty::Write(int fd) const {
  BYTE head[kRecordHead];
  encodeGuid(guid, head);
  put32(head + 16, uID);
  put32(head + 20, uSize);
  return writeAll(fd, head, sizeof head) && writeAll(fd, pData, uSize);
}

// --- TPropList --------------------------------------------------------------------

TPropList::TPropList(const char* tag, UINT version) : pFirst(nullptr), uVersion(version) {
  std::memset(szTag, 0, sizeof szTag);
  if (tag) std::strncpy(szTag, tag, 3);
}

void TPropList::Clear() {
  while (pFirst) {
    TProperty* next = pFirst->pNext;
    delete pFirst;
    pFirst = next;
  }
}

UINT TPropList::Get(const GUID* guid, UINT id, void* buffer, UINT size) {
  for (TProperty* p = pFirst; p; p = p->pNext)
    if (p->Match(guid, id)) return p->Get(buffer, size);
  return 0;
}

int TPropList::Set(const GUID* guid, UINT id, const void* data, UINT size) {
  if (!guid) return 0;
  for (TProperty* p = pFirst; p; p = p->pNext)
    if (p->Match(guid, id)) return p->Set(data, size);
  // Created empty and then filled by Set, whose result can be checked, while the constructor drops
  // it. It is linked only once it holds its data.
  auto* p = new (std::nothrow) TProperty(pFirst, guid, id, nullptr, 0);
  if (!p) return 0;
  if (!p->Set(data, size)) {
    delete p;
    return 0;
  }
  pFirst = p;
  return 1;
}

int TPropList::Write(const char* fileName, WORD userWord) {
  DWORD crc = 0xFFFFFFFF, count = 0;
  // The CRC runs in list order, the order in which the records are written and read back.
  for (TProperty* p = pFirst; p; p = p->pNext) {
    crc = p->CalcCRC(crc);
    ++count;
  }
  BYTE head[kHeaderSize] = {};
  std::memcpy(head, szTag, 3);
  put16(head + 4, kHeaderSize);
  put16(head + 6, userWord);
  put16(head + 8, uVersion);
  put32(head + 10, count);
  put32(head + 14, crc);
  int fd = fileName ? ::open(fileName, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : -1;
  if (fd < 0) return 0;
  bool ok = writeAll(fd, head, sizeof head);
  // Empty properties get no record, because Read takes a record of size 0 as the end.
  for (TProperty* p = pFirst; ok && p; p = p->pNext)
    if (p->pData) ok = p->Write(fd);
  if (ok) ok = ::ftruncate(fd, ::lseek(fd, 0, SEEK_CUR)) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok) ::unlink(fileName);
  return ok;
}

int TPropList::ReadIDAndSizeFromFile(int fd, TPropHdr* head, DWORD* read) {
  BYTE raw[kRecordHead];
  long n = readSome(fd, raw, sizeof raw);
  *read = n < 0 ? 0 : DWORD(n);
  if (n != long(sizeof raw)) return 0;
  decodeGuid(raw, head->guid);
  head->uID = get32(raw + 16);
  head->uSize = get32(raw + 20);
  return 1;
}

int TPropList::ReadDataFromFile(int fd, UINT size, BYTE* data, DWORD* read) {
  long n = readSome(fd, data, size);
  *read = n < 0 ? 0 : DWORD(n);
  return n == long(size);
}

int TPropList::Read(const char* fileName, UINT minVersion) {
  Clear();
  int fd = fileName ? ::open(fileName, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return 0;
  struct stat st;
  BYTE head[kHeaderSize];
  bool ok = ::fstat(fd, &st) == 0 && readSome(fd, head, sizeof head) == long(sizeof head) &&
            std::strncmp(reinterpret_cast<const char*>(head), szTag, 3) == 0 && get16(head + 4) == kHeaderSize &&
            get16(head + 8) >= minVersion && get16(head + 8) <= uVersion;
  // What is left to read bounds every record's size before its data is
  // allocated.
  unsigned long long left = ok ? (unsigned long long)st.st_size - kHeaderSize : 0;
  DWORD crc = 0xFFFFFFFF, got = 0;
  TPropHdr rec;
  while (ok && ReadIDAndSizeFromFile(fd, &rec, &got) && rec.uSize) {
    left -= kRecordHead;
    // A 63-byte file leaves 29 bytes after the header and 5 after the record head: a size of 5
    // passes, 6 fails.
    if (rec.uSize > left) {
      ok = false;
      break;
    }
    BYTE* data = static_cast<BYTE*>(std::malloc(rec.uSize));
    if (!data || !ReadDataFromFile(fd, rec.uSize, data, &got)) {
      std::free(data);
      ok = false;
      break;
    }
    left -= rec.uSize;
    auto* p = new (std::nothrow) TProperty(pFirst, &rec.guid, rec.uID, nullptr, 0);
    if (!p) {
      std::free(data);
      ok = false;
      break;
    }
    // The property takes over the malloc'd block without a second copy; its destructor releases it
    // with free.
    p->pData = data;
    p->uSize = rec.uSize;
    pFirst = p;
    crc = ::CalcCRC(data, rec.uSize, crc);
  }
  ::close(fd);
  // A file without records passes when its header holds the start value 0xFFFFFFFF.
  if (ok && crc == get32(head + 14)) return 1;
  Clear();
  return 0;
}
