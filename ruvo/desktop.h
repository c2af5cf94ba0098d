// A small settings file: a 16-byte header (tag, name, version, block size)
// and a block of keyed items, each a 16-bit key and size before its data,
// the block ending with key 0. Numbers are little-endian.
#pragma once
#include "desktop/kernel/wintypes.h"

struct TDeskTopHdr {
  char szTag[3];  // no terminating zero when all three are used
  BYTE cbName;    // 0 to 8
  char szName[8];
  WORD wVersion;
  WORD cbData;  // the block, its 2-byte end mark included
};

// An item as it lies in the block (read through the accessors: the block
// has no alignment).
struct TDeskTopItem {
  WORD wKey;
  WORD cbItem;  // with these 4 bytes
};

class TDeskTop {
 public:
  TDeskTopHdr hdr;
  BYTE* pData;  // the item block, owned; null after a failed read

  TDeskTop(const char* tag, const char* name, UINT version);
  ~TDeskTop();
  TDeskTop(const TDeskTop&) = delete;
  TDeskTop& operator=(const TDeskTop&) = delete;

  // size 0 or data null removes the item. 0 without block, for key 0 and
  // when the block would outgrow its 16-bit size.
  int Put(int key, const void* data, UINT size);
  // buffer null: the data length. size 0 copies the whole item.
  UINT Get(int key, void* buffer, UINT size);
  // 0 success, 2 open, 8 memory or empty block, 11 other file, 12 short
  // read or damaged block.
  int Read(const char* fileName, UINT minVersion);
  // 0 success, 1 no block, 13 write, 14 create.
  int Write(const char* fileName);

 private:
  int Matches(const TDeskTopHdr& file, UINT minVersion) const;
  int AllocData(UINT size, int clear);
  void FreeData();
  UINT Find(int key) const;  // offset of the item or of the end mark
};
