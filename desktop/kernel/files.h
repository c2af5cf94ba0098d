// Files and drives for the library's file and folder pickers: the mount
// table read as the computer's drives, directory listings in the form the
// library's callers expect, and full paths.
#pragma once
#include <string>
#include <vector>

#include "desktop/kernel/wintypes.h"

#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

#define FILE_ATTRIBUTE_READONLY 0x0001
#define FILE_ATTRIBUTE_HIDDEN 0x0002
#define FILE_ATTRIBUTE_DIRECTORY 0x0010
#define FILE_ATTRIBUTE_NORMAL 0x0080

#define MAX_PATH 260

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[MAX_PATH];
  char cAlternateFileName[14];  // always empty: there are no short names
};

namespace kivo::ui {

// A mounted file system as a drive: its mount point, the device or share it
// comes from, its file-system type and its kind (DRIVE_*).
struct Drive {
  std::string root;
  std::string source;
  std::string fsType;
  UINT type = DRIVE_UNKNOWN;
};

// "/" first, then the mount points of real file systems in path order;
// kernel and runtime file systems (/proc, /sys, /dev, /run, cgroups...)
// are left out. Read anew on every call.
std::vector<Drive> listDrives();
// Tests read a mount table, a sysfs tree and a device folder (for the
// labels under disk/by-label) of their own; empty texts restore
// /proc/self/mountinfo, /sys and /dev.
void setMountSource(const std::string& mountinfo, const std::string& sysRoot, const std::string& devRoot = "");

}  // namespace kivo::ui

// The kind of the drive a path lies on (the mount that holds it).
UINT GetDriveTypeA(const char* path);
// The volume label and file-system type of the drive mounted at root (a
// mount point, not any path below it). FALSE when root is no mount point;
// a file system without a label gives an empty name. Serial number, name
// length and flags are 0, 255 and 0.
BOOL GetVolumeInformationA(const char* root, char* name, DWORD nameSize, DWORD* serial, DWORD* maxComponent,
                           DWORD* flags, char* fsName, DWORD fsNameSize);
// Names in a folder matching the last part of the pattern ("*" and "?";
// "*.*" is every name). "." and ".." are not listed; other names starting
// with a dot carry FILE_ATTRIBUTE_HIDDEN.
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);
// The absolute, normalised form of a path (relative to the working
// directory). Returns its length, or the size needed (with the NUL) when
// buffer is too small; 0 on error. filePart points at the last name.
DWORD GetFullPathNameA(const char* name, DWORD size, char* buffer, char** filePart);
