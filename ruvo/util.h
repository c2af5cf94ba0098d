// The library's free helpers: paths shortened for display, small string
// and file functions, regional time and date texts, calendar arithmetic,
// command-line options and document file-type registration.
//
// Path functions take the separator: '/' on Linux, '\\' (with drive
// letters) for paths written the other platform's way.
#pragma once
#include <cstddef>

#include "desktop/kernel/wintypes.h"

class TDC;
class TWin;

// Fits a path into maxWidth pixels with "..." for what is left out; writes
// at most size bytes (size for a whole path: 4096). Returns out.
char* ShortenPath(char* out, int size, const char* path, TDC& dc, int maxWidth, char sep = '/');
char* ShortenPath(char* out, int size, const char* path, TWin* win, int maxWidth, char sep = '/');
int StrEqual(const char* a, const char* b);
int FileEqual(const char* a, const char* b);
const char* SaveStrnCpy(char* dst, const char* src, int n);
int HasWriteAccess(const char* path);
int DirExists(const char* path);
int FileExists(const char* path);
char* FileExpand(char* out, int size, const char* name, const char* dir, char sep = '/');
char* DirPlusFile(char* out, int size, const char* dir, const char* file, char sep = '/');
char* GetFilePart(char* path, char sep = '/');
int GetFileTime(const char* name, FILETIME* lastWrite);
// out holds 32 bytes.
int FormatTime(char* out, UINT hour, UINT minute, UINT second);
// out holds 128 bytes.
int FormatDate(char* out, UINT year, UINT month, UINT day, UINT);
// A value of the user's regional settings ("sDecimal", "sTime", ...): our
// key file first, else the locale. Cut to size - 1 characters; returns the
// length, 0 when there is none.
int RegionalSetting(const char* name, char* out, int size);
int IsLeapYear(UINT year);
UINT DaysInMonth(UINT month, UINT year);
UINT GetDayOfWeek(UINT year, UINT month, UINT day);
// The value is cut to size - 1 characters; out may be null to test for the
// option alone.
int GetCmdLinePrm(const char* cmdLine, const char* option, char* out, int size);
int RegisterFileType(const char* ext, const char* description, const char* iconFile, int iconId, const char* command);
int FileTypeRegistered(const char* ext, char* description, int size);
