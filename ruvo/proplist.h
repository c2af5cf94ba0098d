// The second settings file: a 34-byte header (tag, version, count and a
// CRC-32 of all data) and one record per property, keyed by a GUID and an
// id. Numbers are little-endian.
#pragma once
#include "desktop/kernel/wintypes.h"

#ifndef RUVO_GUID_DEFINED
#define RUVO_GUID_DEFINED
struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
#endif

// Per byte crc = (crc >> 8) ^ T[(crc ^ b) & 0xFF] of the reflected CRC-32,
// without a final complement.
DWORD CalcCRC(const void* data, UINT size, DWORD crc);

// A record's head in the file: the GUID in its 16-byte layout, the id and
// the data size.
struct TPropHdr {
  GUID guid;
  DWORD uID;
  DWORD uSize;
};

class TProperty {
 public:
  GUID guid;
  UINT uID;
  UINT uSize;
  BYTE* pData;  // owned copy, null when empty
  TProperty* pNext;

  TProperty(TProperty* next, const GUID* guid, UINT id, const void* data, UINT size);
  ~TProperty();
  TProperty(const TProperty&) = delete;
  TProperty& operator=(const TProperty&) = delete;

  int Set(const void* data, UINT size);
  // buffer null or no data: the size; size 0 copies all.
  UINT Get(void* buffer, UINT size) const;
  int Match(const GUID* g, UINT id) const;
  // The record (head and data) to a descriptor; 1 when all was written.
  int Write(int fd) const;
  DWORD CalcCRC(DWORD crc) const { return ::CalcCRC(pData, pData ? uSize : 0, crc); }
  const GUID* GetGUID() const { return &guid; }
  UINT GetSize() const { return uSize; }
  const BYTE* GetData() const { return pData; }
  TProperty* Next() const { return pNext; }
};

class TPropList {
 public:
  TProperty* pFirst;
  char szTag[4];
  UINT uVersion;

  TPropList(const char* tag, UINT version);
  ~TPropList() { Clear(); }
  TPropList(const TPropList&) = delete;
  TPropList& operator=(const TPropList&) = delete;

  void Clear();
  UINT Get(const GUID* guid, UINT id, void* buffer, UINT size);
  int Set(const GUID* guid, UINT id, const void* data, UINT size);
  // 1 or 0; a failed read leaves the list empty, a failed write no file.
  int Read(const char* fileName, UINT minVersion);
  int Write(const char* fileName, WORD userWord);

 private:
  int ReadIDAndSizeFromFile(int fd, TPropHdr* head, DWORD* read);
  int ReadDataFromFile(int fd, UINT size, BYTE* data, DWORD* read);
};
