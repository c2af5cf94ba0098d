// Files: a thin owner of a file descriptor, a line-oriented text stream
// and a buffered reader.
#pragma once
#include <cstdio>

#include "desktop/kernel/wintypes.h"

// Open modes of TFile::Open: bit 0 lets others write while we read.
class TFile {
 public:
  int hFile;      // the descriptor, -1 while closed
  int iError;     // 2 open, 12 read or position, 13 write, 14 create; 0 after a success
  int bReadOnly;  // opened for reading only

  TFile() { Init(); }
  ~TFile() { Done(); }
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  int Open(const char* name, int mode);
  // attributes: bit 0 read-only, bits 1 and 2 (hidden, system) have no
  // meaning here.
  int Create(const char* name, int attributes);
  int Close();
  UINT Read(void* buffer, UINT n);
  UINT Write(const void* buffer, UINT n);
  long Length();
  long Position();
  long Seek(long distance, int method);
  int operator()() const { return hFile; }

 private:
  void Init() { hFile = -1, iError = 0, bReadOnly = 1; }
  void Done() {
    if (hFile >= 0) Close();
  }
};

class TTextFile {
 public:
  FILE* pStream;
  int bRawMode;   // no line-end translation; WriteLn ends lines "\n\r"
  int bTrim;      // ReadLn drops trailing blanks and tabs
  int bOverFlow;  // the last ReadLn stopped before the end of its line

  TTextFile(int trim = 1, int rawMode = 0) { Init(trim, rawMode); }
  virtual ~TTextFile();
  TTextFile(const TTextFile&) = delete;
  TTextFile& operator=(const TTextFile&) = delete;

  // The share flag has no meaning here. 0 on success, 2 on failure, 1 when
  // a stream is already open (it is kept).
  int Open(const char* name, int = 0) { return OpenAs(name, "r"); }
  int Append(const char* name, int = 0) { return OpenAs(name, "a"); }
  int Create(const char* name, int = 0) { return OpenAs(name, "w"); }
  int Opened() const { return pStream != nullptr; }
  int Close();
  UINT Read(void* buffer, UINT n);
  int ReadLn(char* buffer, UINT size);
  int WriteLn(const char* text);
  int Write(const char* text);
  int WriteFrm(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int Eof();
  int Flush();
  long Length();
  long Position();
  long Seek(long offset, int origin);
  int OverFlow() const { return bOverFlow; }

 private:
  void Init(int trim, int rawMode) { pStream = nullptr, bRawMode = rawMode, bTrim = trim, bOverFlow = 0; }
  int OpenAs(const char* name, const char* mode);
};

// Reads whole records through a buffer: a read delivers all bytes asked
// for or none.
class TBufFile {
 public:
  TFile file;
  UINT uBufSize;
  UINT uEnd;   // valid bytes in the buffer
  UINT uPos;   // next byte to deliver
  BYTE* pBuffer;
  long lBase;  // file offset of the buffer's first byte

  explicit TBufFile(UINT bufferSize);
  ~TBufFile();
  TBufFile(const TBufFile&) = delete;
  TBufFile& operator=(const TBufFile&) = delete;

  int Open(const char* name, int mode);
  UINT Read(void* destination, UINT n);
  long Position() const { return lBase + long(uPos); }
};
