// The registry proper: libraries registered and removed, their lookups by
// name, number, path and ID, the ID allocation and the published views.
#include "daemon/registry/ziplist.h"

#include "base/doc/langprefix.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "daemon/core/helpers.h"
#include "daemon/core/log.h"
#include "platform/folders.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo::daemon {

// Follows symbolic links, as stat() does. The time is folded into nanoseconds, so 2 s and 5 ns
// become 2000000005. On failure the caller's stamp is left as it was.
bool fileStamp(const std::string& path, FileStamp& stamp) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  stamp.size = st.st_size;
  stamp.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  stamp.inode = st.st_ino;
  stamp.device = st.st_dev;
  return true;
}

// Builds the stamp from what the record stored, without touching the disk, so that it can be
// compared with a fresh fileStamp() of the same path.
FileStamp stampOf(const ZipStructure& library) {
  FileStamp s;
  s.size = static_cast<off_t>(library.fileSize);
  s.mtimeNs = library.modificationTime;
  s.inode = library.inode;
  s.device = library.device;
  return s;
}

// ---------------------------------------------------------------- the view

size_t ZipListView::positionAfter(const std::vector<Library>& list, const ZipStructure* after, bool byNumber) const {
  // Without a previous result the walk starts at the front.
  if (!after) return 0;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == after) return i + 1;
  // A record of an older view: continue behind its key.
  const std::string& key = byNumber ? after->libraryNumber : after->fileName;
  // Needs the list sorted by the same key. If "manual.kvo" was removed meanwhile, this lands on
  // the next greater name, such as "nav.kvo". Entries with an equal key are passed over.
  auto pos = std::upper_bound(list.begin(), list.end(), key, [byNumber](const std::string& k, const Library& l) {
    return k < (byNumber ? l->libraryNumber : l->fileName);
  });
  return static_cast<size_t>(pos - list.begin());
}

// Returns the next match behind `after`, or the first one when it is null. Callers walk through
// all matches by passing back the previous result until null comes back.
Library ZipListView::findDatabase(std::string_view name, const ZipStructure* after) const {
  unsigned char first = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
  size_t start = 0;
  if (after) {
    start = positionAfter(byName_, after, false);
  } else if (isAsciiLetter(first) && !(flags_ & FOLDNAMES)) {
    // Slots 0 to 25 stand for A to Z and 26 to 51 for a to z, so 'b' is slot 27. An entry of -1
    // means that no name starts with that exact letter, which ends the search even though the
    // comparison below ignores case.
    int entry = letterIndex_[first <= 'Z' ? first - 'A' : 26 + first - 'a'];
    if (entry < 0) return nullptr;
    start = static_cast<size_t>(entry);
  }
  bool wild = hasWildcard(name);
  std::string pattern(name);
  for (size_t i = start; i < byName_.size(); ++i) {
    const ZipStructure& z = *byName_[i];
    if (wild) {
      // A cheap test before the full match: a pattern that starts with a letter or digit can only
      // fit names that start with it in either case. It skips rather than stops, because "Axe.kvo"
      // and "alpha.kvo" may have other names between them in byte order.
      if ((isAsciiAlnum(first)) &&
          (z.fileName.empty() || latin1Upper(z.fileName[0]) != latin1Upper(static_cast<char>(first))))
        continue;
      if (wildMatch(pattern.c_str(), z.fileName.c_str(), (z.flags & FOLDNAMES) ? kWildNoCase : 0))
        return byName_[i];
    } else if (equalNoCase(z.fileName, name)) {
      return byName_[i];
    }
  }
  return nullptr;
}

// Searches by the key taken from the brackets of the name, and a name without one finds nothing.
// Only a '*' makes it a pattern: "[ABC 12*]" finds both ABC123456 and ABC12R1, while "[ABC12]"
// finds neither.
Library ZipListView::findByNumber(std::string_view name, const ZipStructure* after) const {
  std::optional<std::string> key = bracketKey(name);
  if (!key) return nullptr;
  bool wild = key->find('*') != std::string::npos;
  for (size_t i = positionAfter(byNumber_, after, true); i < byNumber_.size(); ++i) {
    const std::string& number = byNumber_[i]->libraryNumber;
    if (wild ? wildMatch(key->c_str(), number.c_str(), 0) != 0 : number == *key) return byNumber_[i];
  }
  return nullptr;
}

Library ZipListView::findByPath(std::string_view path) const {
  auto it = byPath_.find(path);
  return it == byPath_.end() ? nullptr : it->second;
}

IdKind ZipListView::idKind(int id) const {
  if (id < 0 || id >= kIdCount) return IdKind::kFree;
  // ID 0 is the root's and is answered from root_, not from the table.
  if (id == 0) return root_ ? IdKind::kNode : IdKind::kFree;
  return ids_[static_cast<size_t>(id)].kind;
}

Library ZipListView::libraryById(int id) const {
  // Records without an ID carry 0, as annotation archives do, so 0 never leads to a library.
  if (id <= 0 || id >= kIdCount) return nullptr;
  return ids_[static_cast<size_t>(id)].library;
}

// ---------------------------------------------------------------- the registry

ZipList::ZipList(unsigned flags)
    : flags_(flags), scanner_(std::make_unique<FilesysScanner>(flags & 0xFF)), programDir_(platform::executableFolder()) {
  // Each file the scanner finds goes to addFoundFile(). The callback holds `this`, so the scanner
  // must not outlive the registry.
  scanner_->setCallback([this](const std::string& path, bool writable, void*) { return addFoundFile(path, writable); });
  publish();
}

ZipList::~ZipList() = default;

std::unique_ptr<ZipList> NewZipList(unsigned flags) { return std::make_unique<ZipList>(flags); }

// Changes made during a batch become visible together. The mutex is recursive and the depth is
// counted, so a method that opens its own batch may be called inside another, and only the
// outermost one publishes.
ZipList::Batch::Batch(ZipList& list) : list_(list) {
  list_.writeMutex_.lock();
  ++list_.batchDepth_;
}

ZipList::Batch::~Batch() {
  // Publishing happens before the unlock, so no other writer can alter work_ while it is copied.
  if (--list_.batchDepth_ == 0 && list_.dirty_) list_.publish();
  list_.writeMutex_.unlock();
}

std::shared_ptr<const ZipListView> ZipList::view() const {
  std::lock_guard<std::mutex> lock(viewMutex_);
  return current_;
}

void ZipList::publish() {
  work_.flags_ = flags_;
  // Kept current on every change, so that a library added alone (an update
  // command) is found by name at once.
  fillLetterIndex();
  // The lists are copied but the records are shared, so views handed out earlier stay as they
  // were. The copy is made before viewMutex_ is taken, and readers wait only for the pointer swap.
  // Its cost grows with the registry, which is why many changes belong in one Batch.
  auto next = std::make_shared<const ZipListView>(work_);
  std::lock_guard<std::mutex> lock(viewMutex_);
  current_ = std::move(next);
  dirty_ = false;
}

void ZipList::setFlags(unsigned flags) {
  Batch batch(*this);
  // A registry with a directory client always takes attributes from it.
  flags_ = flags | (ldap_ ? kLdapAttributes : 0u);
  scanner_->setFlags(flags & 0xFF);
  dirty_ = true;
}

// Libraries already registered keep the attributes they have, since these are read only in
// addDatabase().
void ZipList::setLdap(std::unique_ptr<LDAPserv> ldap) {
  Batch batch(*this);
  ldap_ = std::move(ldap);
  if (ldap_) flags_ |= kLdapAttributes;
  else flags_ &= ~kLdapAttributes;
  dirty_ = true;
}

void ZipList::setChangeFound(bool on) {
  if (on) flags_ |= kNewLibraryFound;
  else flags_ &= ~kNewLibraryFound;
}

void ZipList::setMultiLevelConfig(const std::string& path) {
  Batch batch(*this);
  work_.multiLevelConfig_ = path;
  dirty_ = true;
}

FilesysScanner ZipList::scannerCopy() {
  // A plain lock instead of a Batch, as nothing changes. The caller can work with the copy after
  // the lock is released.
  std::lock_guard<std::recursive_mutex> lock(writeMutex_);
  return FilesysScanner(*scanner_);
}

int ZipList::createPools(size_t maxLibraries, size_t maxHeaders, size_t namePoolBytes) {
  // Library records are reference counted (sessions may hold them across a
  // refresh), not taken from the pools; making the pools anew still empties
  // the registry.
  Batch batch(*this);
  pools_.reset();
  pools_ = NewZipPools(maxLibraries, maxHeaders, namePoolBytes);
  // On failure the libraries stay registered, because they are cleared only further down.
  if (!pools_) return 0;
  if (work_.byName_.empty()) return 1;
  // Must run before byName_ is cleared: each removal here balances the add() made when that
  // library was registered.
  for (const Library& l : work_.byName_) langList_.remove(l->languageCode);
  work_.byName_.clear();
  work_.byNumber_.clear();
  work_.byPath_.clear();
  // Only library slots are freed. The nodes keep their IDs.
  for (auto& e : work_.ids_)
    if (e.kind == IdKind::kLibrary) e = {};
  dirty_ = true;
  return 1;
}

// "ab" gives 97 + 10 * 98 = 1077, and the second text adds to the sum starting again at power 1.
// From the 16th character on, the power is a multiple of 2^15 and the mask drops the character's
// share. Paths with a long common folder therefore often get the same hash, and newId() has to
// separate them.
int ZipList::hashId(std::string_view a, std::string_view b) {
  uint32_t sum = 0;
  for (std::string_view text : {a, b}) {
    uint32_t power = 1;
    for (char c : text) {
      sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))) * power;
      power *= 10;
    }
  }
  return static_cast<int>(sum & 0x7FFF);
}

// Probes upwards from the hash, wrapping from 32767 to 0, which is skipped, and on to 1. Colliding
// libraries thus get consecutive IDs in the order they are added. The ID is not reserved here: the
// caller must fill the slot within the same Batch, or the next call may return it again.
int ZipList::newId(std::string_view a, std::string_view b) {
  Batch batch(*this);
  int id = hashId(a, b);
  // 0 belongs to the root; every other ID is probed once at most.
  for (int tries = 0; tries < kIdCount; ++tries, id = (id + 1) & 0x7FFF)
    if (id != 0 && work_.ids_[static_cast<size_t>(id)].kind == IdKind::kFree) return id;
  logMessage(kErr, "No free ID left for '%.*s'", static_cast<int>(a.size()), a.data());
  return -1;
}

void ZipList::clearId(int id) {
  Batch batch(*this);
  // Zero and out-of-range IDs are ignored, so forgetDatabase() can pass the ID of a record that
  // has none.
  if (id <= 0 || id >= kIdCount) return;
  work_.ids_[static_cast<size_t>(id)] = {};
  dirty_ = true;
}

// Decides by the extension alone whether a library gets an ID. The annotation extension is refused
// first, because the include patterns may accept it as well.
bool ZipList::indexable(const ZipStructure& library) const {
  size_t dot = library.fileName.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : library.fileName.substr(dot);
  if (equalNoCase(ext, ".anx")) return false;
  return scanner_->includePattern(ext, true, false);
}

// Returns null if the archive cannot be read, no ID is free or the directory gives no attributes.
// All these exits come before the first change to the lists, so there is nothing to undo.
Library ZipList::addDatabase(const std::string& path, unsigned flags, bool* notZip) {
  Batch batch(*this);
  std::unique_ptr<ZipStructure> zip = NewZipFile(path, flags, {}, notZip);
  if (!zip) return nullptr;
  // Registered, the mark means "found in a writable directory", which is
  // what lets the update commands change it; write access to the file alone
  // does not.
  zip->flags = (zip->flags & ~kZipWritable) | (flags & kZipWritable);
  if (indexable(*zip)) {
    int id = newId(path, zip->comment);
    if (id < 0) return nullptr;
    zip->id = id;
    if (ldap_) {
      LdapValues values = ldap_->libraryAttributes(path);
      if (!values) {
        logMessage(kErr, "Failed to get LDAP attributes for '%s', %s", path.c_str(), ldap_->errorText().c_str());
        return nullptr;
      }
      zip->ldapAttributes = std::move(*values);
      zip->published = ldap_->publishedInExtranet(path);
    }
  }
  // Has to come before the move below, which leaves `zip` empty.
  langList_.add(zip->languageCode);
  Library lib = std::move(zip);
  auto& byName = work_.byName_;
  // upper_bound puts a library behind those of the same name, so the one registered first stays in
  // front and is the one findDatabase() meets first.
  byName.insert(std::upper_bound(byName.begin(), byName.end(), lib,
                                 [](const Library& a, const Library& b) { return a->fileName < b->fileName; }),
                lib);
  auto& byNumber = work_.byNumber_;
  byNumber.insert(std::upper_bound(byNumber.begin(), byNumber.end(), lib,
                                   [](const Library& a, const Library& b) { return a->libraryNumber < b->libraryNumber; }),
                  lib);
  work_.byPath_[lib->path] = lib;
  if (lib->id > 0) work_.ids_[static_cast<size_t>(lib->id)] = {IdKind::kLibrary, lib};
  dirty_ = true;
  if (lib->flags & VERBOSE) logMessage(kDbg, "File %s, created ZipStructure", path.c_str());
  return lib;
}

// Leaves the ID slot and the nodes alone, which forgetDatabase() clears first. The record is still
// read after it has left the lists, so the caller must keep it alive.
void ZipList::removeDatabase(const ZipStructure& library) {
  Batch batch(*this);
  if (library.flags & VERBOSE) logMessage(kDbg, "File %s, unallocating ZipStructure", library.path.c_str());
  // Compares by address, because other libraries may share the name or number.
  auto drop = [&library](std::vector<Library>& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Library& l) { return l.get() == &library; }),
               list.end());
  };
  size_t before = work_.byName_.size();
  drop(work_.byName_);
  drop(work_.byNumber_);
  auto it = work_.byPath_.find(library.path);
  if (it != work_.byPath_.end() && it->second.get() == &library) work_.byPath_.erase(it);
  // The language is given back only if the record really was in the list, which keeps the adds and
  // removals in balance.
  if (work_.byName_.size() != before) langList_.remove(library.languageCode);
  dirty_ = true;
}

void ZipList::forgetDatabase(const ZipStructure& library) {
  Batch batch(*this);
  Library keep = work_.findByPath(library.path);  // the record outlives its removal here
  clearId(library.id);
  std::string nodeName;
  if (work_.root_ && removeFromNodes(*work_.root_, &library, nodeName)) {
    if (nodeName.empty() && work_.root_->isServerRoot())
      logMessage(kWarn, "%s removed from root node", library.path.c_str());
    else
      logMessage(kWarn, "%s removed from %s node", library.path.c_str(), nodeName.c_str());
  } else {
    logMessage(kDbg, "Zip structure without node assigned to it! No additional actions performed");
  }
  removeDatabase(library);
}

// Returns 1 only for a library newly registered. A path already known, a file that is no archive
// and a corrupt archive all return 0.
int ZipList::addFoundFile(const std::string& path, bool writable, bool* notZip) {
  Batch batch(*this);
  bool none = false;
  if (!notZip) notZip = &none;
  *notZip = false;
  // A directory configured twice must not register its archives twice.
  if (work_.findByPath(path)) return 0;
  unsigned libFlags = (flags_ & 0xFF) | (writable ? kZipWritable : 0u);
  // A file that is no archive at all is passed over, not counted as broken.
  if (Library added = addDatabase(path, libFlags, notZip)) {
    repairedZip(path);
    // Requests name a library by its file name: of two in different
    // folders only the one registered first opens that way.
    const auto& byName = work_.byName_;
    // The new library is in the list already, so the range is never empty. If its first entry is
    // another record, that one was registered earlier and wins requests by name.
    auto same = std::equal_range(byName.begin(), byName.end(), added,
                                 [](const Library& a, const Library& b) { return a->fileName < b->fileName; });
    if (same.first != same.second && *same.first != added)
      logMessage(kWarn, "Library %s is not opened by name: %s has the same file name", path.c_str(),
                 (*same.first)->path.c_str());
    return 1;
  }
  if (*notZip) return 0;
  FileStamp stamp;
  // A file that has vanished since has no stamp and is not listed as corrupt.
  if (fileStamp(path, stamp)) registerCorruptZip(path, stamp);
  return 0;
}

// publish() must call fillLetterIndex() and not this method: the Batch here would end at depth
// zero with dirty_ set and publish again without end.
void ZipList::buildLetterIndex() {
  Batch batch(*this);
  fillLetterIndex();
  dirty_ = true;
}

// Relies on byName_ being sorted by bytes. For 1x.kvo, ABC.KVO, Axe.kvo, alpha.kvo and beta.kvo,
// slot A gets 1, slot a gets 3, slot b gets 4, and the others stay -1. Names that start with no
// ASCII letter are not indexed.
void ZipList::fillLetterIndex() {
  work_.letterIndex_.fill(-1);
  for (size_t i = 0; i < work_.byName_.size(); ++i) {
    const std::string& name = work_.byName_[i]->fileName;
    unsigned char c = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
    if (!isAsciiLetter(c)) continue;
    int& entry = work_.letterIndex_[c <= 'Z' ? c - 'A' : 26 + c - 'a'];
    if (entry < 0) entry = static_cast<int>(i);
  }
}

// ---------------------------------------------------------------- the rest

bool ZipList::addSuperuser(const std::string& name) {
  if (name.empty()) {
    logMessage(kErr, "Null to addSuperuser ");
    return false;
  }
  superusers_.push_back(name);
  return true;
}

// Works on a published view, so changes made meanwhile neither wait for the dump nor show up in
// it.
void ZipList::dump() const { dumpView(*view()); }

void ZipList::dumpView(const ZipListView& view) {
  bool ldap = view.flags() & kLdapAttributes;
  // Two values a and b become " ldap 'a|b'". Without directory attributes the text is empty and
  // the lines end earlier.
  auto attributes = [ldap](const std::vector<std::string>& values) {
    if (!ldap) return std::string();
    std::string text = " ldap '";
    for (size_t i = 0; i < values.size(); ++i) text += (i ? "|" : "") + values[i];
    return text + "'";
  };
  struct Walk {
    static void node(const MultiLevelLibrary& n, const decltype(attributes)& attrs) {
      // The end-to-end test picks the ID and the quoted name out of these lines and the library
      // lines below with a regular expression, so their wording and order have to stay in step
      // with it.
      logMessage(kDbg, "Registry node %d level %d '%s' dir '%s' libraries %zu%s", n.id, n.level, n.name.c_str(),
                 n.directory.c_str(), n.libraries.size(), attrs(n.ldapAttributes).c_str());
      for (const auto& child : n.children) node(child, attrs);
    }
  };
  if (view.root()) Walk::node(*view.root(), attributes);
  for (const Library& l : view.libraries()) {
    std::string extra = attributes(l->ldapAttributes);
    if (ldap) extra += " published " + std::to_string(l->published);
    logMessage(kDbg, "Registry library %d '%s' number '%s' path '%s'%s", l->id, l->fileName.c_str(),
               l->libraryNumber.c_str(), l->path.c_str(), extra.c_str());
  }
}

}  // namespace kivo::daemon
