// The library registry: every archive the scans found, known by file name,
// path, 15-bit ID and library number, attached to a node of the multilevel
// structure; the corrupt list, the language list and the superuser names.
//
// Sharing with session threads: all lookups go through an immutable view
// (`ZipListView`). The registry changes a private working copy and publishes
// a new view when a change is complete; a handler that holds a view, a
// `Library` or a node pointer of its view keeps them alive and unchanged
// across any refresh. Look the library up again (by ID, name or number) in
// a fresh `view()` to see the refreshed record.
#pragma once
#include "base/util/record.h"
#include "daemon/archive/zipstructure.h"
#include "daemon/registry/filesysscanner.h"
#include "daemon/registry/langlist.h"
#include "daemon/registry/ldapserv.h"
#include "daemon/registry/zippools.h"

#include <array>
#include <atomic>
#include <map>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kivo::daemon {

// One registered archive; the record never changes once registered (a
// refresh replaces it by a new one).
using Library = std::shared_ptr<const ZipStructure>;

// IDs: 0 is the root node; libraries and the other nodes share 1 to 32767.
inline constexpr int kIdCount = 32768;

// What a change of an archive is judged by.
struct FileStamp {
  off_t size = 0;
  long long mtimeNs = 0;
  ino_t inode = 0;
  dev_t device = 0;
  bool operator==(const FileStamp& o) const {
    return size == o.size && mtimeNs == o.mtimeNs && inode == o.inode && device == o.device;
  }
};

// Size, mtime in nanoseconds, inode and device of a file; false when it is gone.
bool fileStamp(const std::string& path, FileStamp& stamp);
// The stamp a library was read with.
FileStamp stampOf(const ZipStructure& library);

// One node of the multilevel structure.
struct MultiLevelLibrary {
  int level = 0;
  int id = 0;
  int64_t created = 0;     // seconds since the epoch
  std::string name;        // "<!--@@servname-->" marks a root standing for the server
  std::string label;
  // With LDAP in use, the access values of the label's system entry.
  std::vector<std::string> ldapAttributes;
  std::string directory;   // ends in '/'; empty for a node without one ("-")
  std::string indexFile;   // "-" for the default
  // Libraries of the node, in archive-comment order ignoring case.
  std::vector<Library> libraries;
  std::vector<MultiLevelLibrary> children;  // in file order

  // "__" nodes are left out of listings unless a request starts at one.
  bool hidden() const { return name.compare(0, 2, "__") == 0; }
  bool isServerRoot() const { return name == "<!--@@servname-->"; }
};

struct CorruptZip {
  std::string path;
  FileStamp stamp;
};

enum class IdKind { kFree, kNode, kLibrary };

// One published state of the registry. Everything here is const and stays
// valid as long as the view is held.
class ZipListView {
 public:
  ZipListView() { letterIndex_.fill(-1); }

  size_t count() const { return byName_.size(); }
  // Every library in file-name order (byte by byte).
  const std::vector<Library>& libraries() const { return byName_; }
  // Every library in library-number order.
  const std::vector<Library>& byNumber() const { return byNumber_; }

  Library firstDatabase() const { return byName_.empty() ? nullptr : byName_.front(); }
  // The next library after `after` (or from the start) whose file name equals
  // the name regardless of case, or matches it when it holds '*', '?' or '['.
  // Without FOLDNAMES the search starts at the first-letter index entry of the
  // name's first letter.
  Library findDatabase(std::string_view name, const ZipStructure* after = nullptr) const;
  Library firstByNumber() const { return byNumber_.empty() ? nullptr : byNumber_.front(); }
  // By the library number inside the name's last square brackets
  // ("Manual [abc 123]" looks for ABC123); a '*' makes it a pattern.
  Library findByNumber(std::string_view name, const ZipStructure* after = nullptr) const;
  // Exact path as the scanner found it.
  Library findByPath(std::string_view path) const;

  // The ID table: what an ID stands for.
  IdKind idKind(int id) const;
  Library libraryById(int id) const;
  const MultiLevelLibrary* nodeById(int id) const;

  // The multilevel structure; null before the first load.
  const MultiLevelLibrary* root() const { return root_ ? &*root_ : nullptr; }
  // The node whose directory is the path's directory, ignoring case; the
  // root for a configured folder that no node claims.
  const MultiLevelLibrary* findNodeByPath(std::string_view path) const;
  // The node a library is listed under, or null.
  const MultiLevelLibrary* nodeOf(const ZipStructure& library) const;
  // "default" for the default structure, else the configuration file.
  const std::string& multiLevelConfig() const { return multiLevelConfig_; }
  unsigned flags() const { return flags_; }

 private:
  friend class ZipList;
  struct IdEntry {
    IdKind kind = IdKind::kFree;
    Library library;
  };
  size_t positionAfter(const std::vector<Library>& list, const ZipStructure* after, bool byNumber) const;

  unsigned flags_ = 0;
  std::vector<Library> byName_, byNumber_;
  std::map<std::string, Library, std::less<>> byPath_;
  std::vector<IdEntry> ids_ = std::vector<IdEntry>(kIdCount);
  // Positions in byName_ of A-Z then a-z; -1 when empty.
  std::array<int, 52> letterIndex_;
  std::optional<MultiLevelLibrary> root_;
  std::string multiLevelConfig_;
  // The scanner's own folders (directory form): a library in one of them, or
  // below one of the recursive ones, that no node claims is the root's.
  std::vector<std::string> rootFolders_, rootTrees_;
};

class ZipList : public ErrorRecord {
 public:
  // Registry flags beside the run flags' low byte.
  static constexpr unsigned kLdapAttributes = 0x100;
  static constexpr unsigned kNewLibraryFound = 0x200;
  static constexpr unsigned kDetectStructChange = 0x400;

  explicit ZipList(unsigned flags);
  ~ZipList();
  ZipList(const ZipList&) = delete;
  ZipList& operator=(const ZipList&) = delete;

  // ---- Lookups (any thread) ----
  // The current published state; hold it while walking nodes or lists.
  std::shared_ptr<const ZipListView> view() const;
  size_t count() const { return view()->count(); }
  Library firstDatabase() const { return view()->firstDatabase(); }
  Library findDatabase(std::string_view name, const ZipStructure* after = nullptr) const {
    return view()->findDatabase(name, after);
  }
  Library firstByNumber() const { return view()->firstByNumber(); }
  Library findByNumber(std::string_view name, const ZipStructure* after = nullptr) const {
    return view()->findByNumber(name, after);
  }
  Library libraryById(int id) const { return view()->libraryById(id); }
  LangList& langList() { return langList_; }
  const std::vector<std::string>& superusers() const { return superusers_; }
  std::vector<CorruptZip> corruptList() const;
  // True when the path is listed with this very stamp.
  bool isCorrupt(const std::string& path, const FileStamp& stamp) const;
  // True when an archive of the corrupt list is there with another stamp
  // than it was listed with, so may be whole again: one whose file name is
  // the name (ignoring case), or any for an empty name or a pattern.
  bool corruptChanged(std::string_view name) const;
  // Logs the nodes and libraries with their IDs at debug level.
  void dump() const;

  // ---- Changes (the daemon's thread, or an update command) ----
  // Holds the registry for a series of changes; the new state is published
  // once when the outermost batch ends.
  class Batch {
   public:
    explicit Batch(ZipList& list);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    ZipList& list_;
  };

  // The state being changed; read it only while holding a Batch.
  const ZipListView& working() const { return work_; }
  FilesysScanner* scanner() { return scanner_.get(); }
  unsigned flags() const { return flags_; }
  void setFlags(unsigned flags);
  void setChangeFound(bool on);
  // The registry's own directory client: library and node attributes then
  // come from LDAP (kLdapAttributes), fetched at every load and refresh.
  void setLdap(std::unique_ptr<LDAPserv> ldap);

  // Makes the pool group anew (zeros choose the default sizes); 1 or 0.
  int createPools(size_t maxLibraries, size_t maxHeaders, size_t namePoolBytes);
  // Reads the archive and registers it; null when it cannot be read (or no
  // ID is free).
  Library addDatabase(const std::string& path, unsigned flags, bool* notZip = nullptr);
  // Unlinks it from the name and number lists; the ID entry is the caller's.
  void removeDatabase(const ZipStructure& library);
  // Clears its ID entry, unlinks it from its node (with the log lines of a
  // removed archive) and removes it.
  void forgetDatabase(const ZipStructure& library);
  void clearId(int id);
  // The registry's scan callback: a "PK\3\4" file is added, or put into the
  // corrupt list when it cannot be read. 1 when added; `notZip` tells a
  // file that is no archive (or cannot be opened) from the others.
  int addFoundFile(const std::string& path, bool writable, bool* notZip = nullptr);
  int loadSystemStructure();
  void buildLetterIndex();
  int readMultiLevelConfig();
  // Adds a node below the working root; false when the structure must be
  // refused (a second root, no free ID, or with LDAP a label without system
  // attributes while they are required). The help node is kept without.
  bool addNode(int level, const std::string& name, const std::string& path, const std::string& indexFile,
               const std::string& label, bool doNotScan, bool attributesRequired = true);
  // Puts the record read afresh in the place of the old one in its node's
  // list (kept in comment order); none when the old one is in no node.
  void replaceInNodes(const ZipStructure& old, const Library& fresh);
  void freeNodes();
  void clearNodeLibraries();
  // The ID of a new entry from two texts; -1 (with a log line) when all are taken.
  int newId(std::string_view a, std::string_view b);
  int assignLibraries();
  int removeUnassigned();
  int repairedZip(const std::string& path);
  int registerCorruptZip(const std::string& path, const FileStamp& stamp);
  // The pool group that INFO reports on.
  ZipPools* pools() { return pools_.get(); }
  bool addSuperuser(const std::string& name);

  void setMultiLevelConfig(const std::string& path);
  const std::string& multiLevelConfig() const { return work_.multiLevelConfig_; }
  // Modification time (ns) of the multilevel file at its last read.
  long long structureTime() const { return structureTime_; }
  // The help node's directory (the program's own folder by default).
  void setProgramDir(const std::string& dir) { programDir_ = dir; }
  const std::string& programDir() const { return programDir_; }
  // A copy of the scanner's lists for a scan on another thread.
  FilesysScanner scannerCopy();

  // Pure hash of newId before probing (for tests and diagnosis).
  static int hashId(std::string_view a, std::string_view b);

 private:
  void publish();
  void fillLetterIndex();
  static void dumpView(const ZipListView& view);
  bool indexable(const ZipStructure& library) const;
  void clearNodeIds();
  void buildDefaultStructure();
  bool removeFromNodes(MultiLevelLibrary& node, const ZipStructure* library, std::string& nodeName);
  int loadStructure();
  void noteRootFolders();
  // A fault of the structure or of a library's place in it: logged unless
  // the load before logged the same text.
  void fault(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The label's system attributes into the node; false (logged) without.
  bool fetchNodeAttributes(MultiLevelLibrary& node);

  std::atomic<unsigned> flags_;
  std::unique_ptr<FilesysScanner> scanner_;
  // Used only under the write lock (a Batch).
  std::unique_ptr<LDAPserv> ldap_;
  LangList langList_;
  std::vector<std::string> superusers_;
  std::string programDir_;
  std::atomic<long long> structureTime_{0};
  int lastNodeLevel_ = 0;
  std::vector<std::string> baseDirs_;  // the scanner's own directories before any node was added
  bool baseDirsKept_ = false;
  // Fault texts of the load in progress and of the one before it.
  std::set<std::string> faultsNow_, faultsBefore_;
  size_t faultsLogged_ = 0;

  std::recursive_mutex writeMutex_;
  int batchDepth_ = 0;
  bool dirty_ = false;
  ZipListView work_;

  mutable std::mutex viewMutex_;
  std::shared_ptr<const ZipListView> current_;

  mutable std::mutex corruptMutex_;
  std::vector<CorruptZip> corrupt_;
  std::unique_ptr<ZipPools> pools_;
};

std::unique_ptr<ZipList> NewZipList(unsigned flags);

}  // namespace kivo::daemon
