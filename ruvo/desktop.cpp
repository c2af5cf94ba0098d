/*
 * Keeps keyed items in one packed memory block and moves that block to and from a file behind a
 * fixed header. The constructor starts with a block holding just the end mark. Put and Get locate
 * items through Find, which trusts the stored sizes, so Read checks a loaded block before
 * accepting it. Put rebuilds the block when an item changes size and keeps hdr.cbData in step,
 * since Write takes the length from there.
 */
#include "ruvo/desktop.h"

#include <cstdlib>
#include <cstring>

#include "ruvo/file.h"

namespace {

WORD get16(const BYTE* p) { return WORD(p[0] | (p[1] << 8)); }
void put16(BYTE* p, UINT v) { p[0] = BYTE(v), p[1] = BYTE(v >> 8); }

const UINT kHeaderSize = 16;

// Field by field, so that the file does not depend on the struct's padding or the machine's byte
// order: 3 + 1 + 8 + 2 + 2 = 16 bytes.
void encodeHeader(const TDeskTopHdr& h, BYTE* out) {
  std::memcpy(out, h.szTag, 3);
  out[3] = h.cbName;
  std::memcpy(out + 4, h.szName, 8);
  put16(out + 12, h.wVersion);
  put16(out + 14, h.cbData);
}

void decodeHeader(const BYTE* in, TDeskTopHdr& h) {
  std::memcpy(h.szTag, in, 3);
  h.cbName = in[3];
  std::memcpy(h.szName, in + 4, 8);
  h.wVersion = get16(in + 12);
  h.cbData = get16(in + 14);
}

// Every item at least its own 4 bytes and inside the block, the end mark
// the block's last two bytes: Find walks by the sizes.
bool wellFormed(const BYTE* block, UINT size) {
  if (size < 2) return false;
  UINT pos = 0;
  while (pos + 2 <= size) {
    if (get16(block + pos) == 0) return pos + 2 == size;
    if (pos + 4 > size) return false;
    UINT item = get16(block + pos + 2);
    // size - 2 keeps the last item off the end mark: in a 10-byte block an item of 8 passes and
    // leaves offset 8 for the mark.
    if (item < 4 || pos + item > size - 2) return false;
    pos += item;
  }
  return false;
}

}  // namespace

TDeskTop::TDeskTop(const char* tag, const char* name, UINT version) : pData(nullptr) {
  std::memset(&hdr, 0, sizeof hdr);
  if (tag) std::strncpy(hdr.szTag, tag, 3);
  size_t n = name ? std::strlen(name) : 0;
  hdr.cbName = BYTE(n > 8 ? 8 : n);
  if (n) std::memcpy(hdr.szName, name, hdr.cbName);
  hdr.wVersion = WORD(version);
  if (AllocData(2, 1)) hdr.cbData = 2;
}

TDeskTop::~TDeskTop() { FreeData(); }

int TDeskTop::AllocData(UINT size, int clear) {
  FreeData();
  if (!size) return 0;
  pData = static_cast<BYTE*>(clear ? std::calloc(size + 2, 1) : std::malloc(size + 2));
  return pData != nullptr;
}

void TDeskTop::FreeData() {
  std::free(pData);
  pData = nullptr;
}

UINT TDeskTop::Find(int key) const {
  UINT pos = 0;
  while (get16(pData + pos) != 0 && get16(pData + pos) != WORD(key)) pos += get16(pData + pos + 2);
  return pos;
}

int TDeskTop::Put(int key, const void* data, UINT size) {
  if (!pData || key <= 0 || key > 0xFFFF) return 0;
  UINT newSize = data && size ? size + 4 : 0;
  UINT at = Find(key);
  // Size 0 stands for no item, before or after, so removing a missing key falls into the equal
  // case below and succeeds.
  UINT oldSize = get16(pData + at) ? get16(pData + at + 2) : 0;
  if (newSize == oldSize) {
    if (newSize) std::memcpy(pData + at + 4, data, size);
    return 1;
  }
  UINT total = UINT(hdr.cbData) + newSize - oldSize;
  if (newSize > 0xFFFF || total > 0xFFFF) return 0;
  BYTE* block = static_cast<BYTE*>(std::malloc(total + 2));
  if (!block) return 0;
  std::memcpy(block, pData, at);
  if (newSize) {
    put16(block + at, UINT(key));
    put16(block + at + 2, newSize);
    std::memcpy(block + at + 4, data, size);
  }
  // Moves the tail, end mark included. A first item of 6 data bytes turns a block of 2 into 2 + 10
  // - 0 = 12, and just the mark is copied here.
  std::memcpy(block + at + newSize, pData + at + oldSize, hdr.cbData - at - oldSize);
  std::free(pData);
  pData = block;
  hdr.cbData = WORD(total);
  return 1;
}

UINT TDeskTop::Get(int key, void* buffer, UINT size) {
  if (!pData || key <= 0 || key > 0xFFFF) return 0;
  UINT at = Find(key);
  if (!get16(pData + at)) return 0;
  UINT length = get16(pData + at + 2) - 4;
  if (!buffer) return length;
  if (size && size < length) length = size;
  std::memcpy(buffer, pData + at + 4, length);
  return length;
}

int TDeskTop::Matches(const TDeskTopHdr& file, UINT minVersion) const {
  // Tag, name length and name byte for byte: both are zero-padded.
  if (file.cbName > 8 || std::memcmp(file.szTag, hdr.szTag, 3) != 0 || file.cbName != hdr.cbName ||
      std::memcmp(file.szName, hdr.szName, file.cbName) != 0)
    return 0;
  // With version 3 here, a minimum of 2 accepts files of 2 and 3, while 0 accepts only 3.
  UINT least = minVersion ? minVersion : hdr.wVersion;
  return file.wVersion <= hdr.wVersion && file.wVersion >= least;
}

int TDeskTop::Read(const char* fileName, UINT minVersion) {
  TFile f;
  if (f.Open(fileName, 0)) return 2;
  BYTE raw[kHeaderSize];
  if (f.Read(raw, kHeaderSize) != kHeaderSize) return 12;
  TDeskTopHdr file;
  decodeHeader(raw, file);
  if (!Matches(file, minVersion)) return 11;
  // The old block is given up here; the earlier returns leave it in place.
  if (!AllocData(file.cbData, 0)) return 8;
  if (f.Read(pData, file.cbData) != file.cbData || !wellFormed(pData, file.cbData)) {
    FreeData();
    return 12;
  }
  hdr.cbData = file.cbData;
  return 0;
}

int TDeskTop::Write(const char* fileName) {
  if (!pData) return 1;
  TFile f;
  if (f.Create(fileName, 0)) return 14;
  BYTE raw[kHeaderSize];
  encodeHeader(hdr, raw);
  if (f.Write(raw, kHeaderSize) != kHeaderSize || f.Write(pData, hdr.cbData) != hdr.cbData) return 13;
  return f.Close() ? 0 : 13;
}
