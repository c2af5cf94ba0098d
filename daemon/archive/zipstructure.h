// One library archive as the daemon reads it: the end record, the central
// directory with its members, the library number, language, code and
// categories from the comments, and the folder of every page member.
#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "daemon/archive/keptmembers.h"
#include "daemon/core/flags.h"

namespace kivo::daemon {

// A library keeps the low byte of the run flags (daemon/core/flags.h) and its own
// writable mark.
inline constexpr unsigned kZipWritable = 0x10;

// Where a library's messages go (the registry's log); empty: logMessage.
using ZipLog = std::function<void(int level, const std::string& text)>;

// One member, from its central directory record.
struct CentralHeader {
  size_t index = 0;             // position in central directory order
  std::string name;
  std::string comment;          // empty when none
  int folder = 0;               // 0 until known
  std::string category;         // empty when absent
  // 64 bits: a ZIP64 extra field may carry the offset and the sizes.
  uint64_t localHeaderOffset = 0;
  uint32_t variableLength = 0;  // name, extra field and comment
  // Taken for members whose local header leaves them to a data descriptor
  // or to a ZIP64 extra field.
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
};

// One member's local header. For a member with a data descriptor (flag
// bit 3) the CRC and sizes are the central directory's, and so are the
// sizes of a member whose local header leaves them to a ZIP64 extra field.
struct LocalHeader {
  uint8_t versionNeeded = 0;
  uint8_t hostSystem = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t crc32 = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint16_t nameLength = 0;
  uint16_t extraLength = 0;
};

class ZipStructure {
 public:
  ZipStructure() = default;
  ~ZipStructure();
  ZipStructure(const ZipStructure&) = delete;
  ZipStructure& operator=(const ZipStructure&) = delete;

  // From the member after `after` (or the first): a name with '*', '?' or
  // '[' is a pattern; FOLDNAMES compares without regard to case. A plain
  // name is looked up by hash, so the library's size does not count.
  const CentralHeader* findMember(const std::string& name, const CentralHeader* after = nullptr) const;
  const CentralHeader* firstMember() const;
  const CentralHeader* nextMember(const CentralHeader* member) const;

  // Parses one record at the descriptor's position (at most 1023 bytes) and
  // moves the position behind it.
  CentralHeader* readCentralAt(int fd);
  CentralHeader* parseCentral(const unsigned char* bytes, size_t length);

  // The archive's descriptor, read-only; -1 on failure or when the file on
  // disk is no longer the one that was read (size, modification time,
  // inode). The first one opened is kept for the record's life (while few
  // are kept), so a page costs no open and close; close leaves it open.
  int open() const;
  void close(int fd) const;
  // The change check on the kept descriptor: 1 when the file is still the
  // one that was read, 0 when it changed or its name now names another file
  // (or none), -1 when no descriptor is kept (the path must tell).
  int checkKept() const;
  // The file under the path is still the one that was read: the kept
  // descriptor's check, or without one the path's. For reads of mapped
  // bytes, which a change under them may have spoiled.
  bool unchanged() const;

  // fd -1: the archive is opened and closed here.
  std::unique_ptr<LocalHeader> readLocalHeader(const CentralHeader* member, int fd) const;

  void createFolderIndex(const std::vector<std::string>* pageNames);
  int addIndexFile(const std::string& indexFilePath);
  void readFolderIndex(const CentralHeader* member);

  void log(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));

  // What the searches prepare from a member (an index) is kept for the
  // searches that follow, within the daemon's budget (keptmembers.h): a
  // changed archive gets a new record, so what is kept never goes stale.
  // Any thread; null when nothing is kept.
  std::shared_ptr<KeptMember> keptMember(const CentralHeader* member) const;
  // Keeps the object; when another thread kept one first, that one.
  std::shared_ptr<KeptMember> keepMember(const CentralHeader* member, std::shared_ptr<KeptMember> object) const;

  bool hidden() const { return libraryNumber.compare(0, 2, "//") == 0; }

  unsigned flags = 0;
  uint64_t fileSize = 0;
  int64_t modificationTime = 0;  // nanoseconds since the epoch
  ino_t inode = 0;
  dev_t device = 0;
  ZipLog logFunction;
  std::deque<CentralHeader> members;  // central directory order
  std::string path;
  std::string fileName;
  int id = 0;  // given by the registry
  std::string code = "00";
  std::string comment;  // archive comment without leading blanks
  // From the end record, or from the ZIP64 end record where the archive
  // has one (more than 65,535 members, or offsets past 4 GiB).
  uint32_t diskNumber = 0;
  uint32_t centralDisk = 0;
  uint64_t entriesOnDisk = 0;
  uint64_t totalEntries = 0;
  uint64_t centralSize = 0;
  uint64_t centralOffset = 0;
  uint16_t commentLength = 0;
  bool zip64 = false;
  std::string libraryNumber;
  std::string languageCode = "EN";
  // With LDAP in use, from the library's directory entry when it was
  // registered: its access values and its published mark (1 "true").
  std::vector<std::string> ldapAttributes;
  int published = 0;

 private:
  friend std::unique_ptr<ZipStructure> NewZipFile(const std::string&, unsigned, ZipLog, bool*);
  CentralHeader* memberToChange(const std::string& name, const CentralHeader* after = nullptr);
  int findEndRecord(int fd);
  int readZip64End(int fd, uint64_t endRecord);
  int readCentralDirectory(int fd);
  int countedWhole(int fd, uint64_t next);
  int membersApart();
  bool takeZip64Extra(CentralHeader& member, const unsigned char* extra, size_t length);
  // Where the central directory must end: the (ZIP64) end record.
  uint64_t centralEnd_ = 0;
  void takeLibraryNumber();
  void indexName(const CentralHeader& member);
  // After the daemon's own update: stamp, end record and members anew.
  int rereadCentralDirectory();

  // Member name (lower case with FOLDNAMES, as stored) -> its first and
  // last member; the keys view the members' own names, which a deque never
  // moves.
  std::unordered_map<std::string_view, std::pair<size_t, size_t>> byName_;
  // Per member: the next member of the same name, or kNoMember.
  static constexpr size_t kNoMember = static_cast<size_t>(-1);
  std::vector<size_t> sameName_;

  // This record's key among the kept objects: never one of another record.
  const uint64_t serial_ = nextSerial();
  static uint64_t nextSerial();

  // Whether the descriptor still shows the file that was read.
  bool sameFile(int fd) const;
  void dropKeptDescriptor();
  // Every page's check reads the kept descriptor, from every session at
  // once: readers share it, only keeping or dropping one is exclusive.
  mutable std::shared_mutex descriptorMutex_;
  mutable int keptFd_ = -1;
  // When a check last found the file unchanged (steady clock, ns): open
  // within a few milliseconds of it needs no check of its own.
  mutable std::atomic<int64_t> checkedAt_{0};
};

// Reads the archive; null (with a log line) when it is no readable library.
// With `notZip`, a file that does not begin as an archive is no library
// either, but without a log line: *notZip tells it apart from a broken one.
std::unique_ptr<ZipStructure> NewZipFile(const std::string& path, unsigned flags, ZipLog log = {},
                                         bool* notZip = nullptr);

}  // namespace kivo::daemon
