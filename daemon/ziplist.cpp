/*
 * Keeps the registry of library archives and of the node tree they are shown in. Writers change
 * one working copy, work_, inside a Batch; when the outermost Batch ends, publish() copies it into
 * an immutable view that readers take with view() and keep as long as they need. Libraries are
 * listed by file name, by number, by path and by ID, and these lists must change together.
 * loadSystemStructure() ties it all together: it builds the tree from a configuration file or by
 * default, lets the scanner report archives to addFoundFile(), then sorts the libraries into the
 * nodes. Archives that fail to register are remembered apart, under a mutex of their own.
 */
#include "daemon/ziplist.h"

#include "base/doc/langprefix.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "daemon/helpers.h"
#include "daemon/log.h"
#include "platform/folders.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo::daemon {

namespace {

// Longest node directory, in bytes, that addNode() accepts; it is measured after setDirPath() has
// put the path in form.
constexpr size_t kMaxNodeDir = 256;

// Plain byte ranges, independent of the locale: the letter index has places for these 52 letters
// and no others, so an accented Latin-1 letter must not pass.
bool isAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The path up to and including its last '/' or '\'.
std::string_view directoryOf(std::string_view path) {
  // Either slash counts and stays in the result: "/srv/docs/manual.kvo" gives "/srv/docs/", while
  // a bare "manual.kvo" gives an empty view. The result points into the caller's text.
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Depth first: the node, its children, in file order.
template <typename Node, typename Pred>
Node* findNode(Node& node, const Pred& pred) {
  if (pred(node)) return &node;
  for (auto& child : node.children)
    if (Node* found = findNode(child, pred)) return found;
  return nullptr;
}

// Finds the node whose directory is exactly that of the path, letter case aside. Parent
// directories do not count: "/srv/docs/a/x.kvo" does not match a node for "/srv/docs/". As the
// compared part ends in a slash, a node's directory has to end in one as well. Null when there is
// no root, no directory in the path or no such node.
template <typename Node>
Node* nodeForDirectory(Node* root, std::string_view path) {
  if (!root) return nullptr;
  std::string_view dir = directoryOf(path);
  if (dir.empty()) return nullptr;
  return findNode(*root, [dir](const MultiLevelLibrary& n) {
    return !n.directory.empty() && equalNoCase(n.directory, dir);
  });
}

// Children are logged before their parent, so the root comes last.
void logNodesRemoved(const MultiLevelLibrary& node) {
  for (const auto& child : node.children) logNodesRemoved(child);
  if (node.isServerRoot()) logMessage(kDbg, "Removed root node from MultiLevelLibrary structure");
  else logMessage(kDbg, "Removed `%s` node from MultiLevelLibrary structure", node.name.c_str());
}

void clearLibrariesOf(MultiLevelLibrary& node) {
  node.libraries.clear();
  for (auto& child : node.children) clearLibrariesOf(child);
}

}  // namespace

// The three values together tell whether a file has changed; false, with the stamp left as it was,
// when stat() fails.
bool fileStamp(const std::string& path, FileStamp& stamp) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  stamp.size = st.st_size;
  // Widened before multiplying, so the product is formed in 64 bits: 5 s and 7 ns become
  // 5000000007.
  stamp.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  stamp.inode = st.st_ino;
  return true;
}

// The stamp the file had according to its record, in the same units as fileStamp(), so that the
// two can be compared directly.
FileStamp stampOf(const ZipStructure& library) {
  FileStamp s;
  s.size = static_cast<off_t>(library.fileSize);
  s.mtimeNs = library.modificationTime;
  s.inode = library.inode;
  return s;
}

// ---------------------------------------------------------------- the view

size_t ZipListView::positionAfter(const std::vector<Library>& list, const ZipStructure* after, bool byNumber) const {
  // Gives the index at which a repeated search goes on: 0 for a new search, else the place behind
  // the last hit. The record is looked for by address first, since several libraries may share a
  // name or number.
  if (!after) return 0;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == after) return i + 1;
  // A record of an older view: continue behind its key.
  const std::string& key = byNumber ? after->libraryNumber : after->fileName;
  // Relies on the list being sorted by this key. With a, b, d in the list and a vanished c as the
  // last hit, the search goes on at index 2, with d; entries equal to the key are passed over.
  auto pos = std::upper_bound(list.begin(), list.end(), key, [byNumber](const std::string& k, const Library& l) {
    return k < (byNumber ? l->libraryNumber : l->fileName);
  });
  return static_cast<size_t>(pos - list.begin());
}

// Returns the first match behind `after`, so a caller walks through all matches by passing in the
// last one. Names compare without regard to case; a pattern follows the FOLDNAMES flag of each
// library it is tried on.
Library ZipListView::findDatabase(std::string_view name, const ZipStructure* after) const {
  unsigned char first = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
  size_t start = 0;
  if (after) {
    start = positionAfter(byName_, after, false);
  } else if (isAsciiLetter(first) && !(flags_ & FOLDNAMES)) {
    // byName_ is in byte order, so names starting with the same letter in the same case stand
    // together and the index gives the first of them: 'C' is at 2, 'c' at 28. A letter without an
    // entry ends the search here, which is why the index must be refilled whenever byName_
    // changes.
    int entry = letterIndex_[first <= 'Z' ? first - 'A' : 26 + first - 'a'];
    if (entry < 0) return nullptr;
    start = static_cast<size_t>(entry);
  }
  bool wild = hasWildcard(name);
  std::string pattern(name);
  for (size_t i = start; i < byName_.size(); ++i) {
    const ZipStructure& z = *byName_[i];
    if (wild) {
      // A pattern that starts with a letter or digit is tried only on names starting with the same
      // character, case aside. A pattern such as "*.kvo" has no such start and is tried on each
      // name.
      if ((isAsciiLetter(first) || isAsciiDigit(first)) &&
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

Library ZipListView::findByNumber(std::string_view name, const ZipStructure* after) const {
  // A name that bracketKey() finds no key in is no number search at all and matches nothing.
  std::optional<std::string> key = bracketKey(name);
  if (!key) return nullptr;
  // Here '*' alone makes a pattern; without it the number must be equal byte for byte, case
  // included.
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
  // The root has no entry in ids_: ID 0 is in use exactly when there is a root.
  if (id == 0) return root_ ? IdKind::kNode : IdKind::kFree;
  return ids_[static_cast<size_t>(id)].kind;
}

Library ZipListView::libraryById(int id) const {
  if (id <= 0 || id >= kIdCount) return nullptr;
  // Entries of nodes hold a null library, so the ID of a node gives null here just as a free one
  // does.
  return ids_[static_cast<size_t>(id)].library;
}

// The node belongs to this view, and the pointer is good only while the caller holds the view.
const MultiLevelLibrary* ZipListView::nodeById(int id) const {
  if (!root_ || idKind(id) != IdKind::kNode) return nullptr;
  return findNode(*root_, [id](const MultiLevelLibrary& n) { return n.id == id; });
}

const MultiLevelLibrary* ZipListView::findNodeByPath(std::string_view path) const {
  return nodeForDirectory(root(), path);
}

const MultiLevelLibrary* ZipListView::nodeOf(const ZipStructure& library) const {
  if (!root_) return nullptr;
  // Compares records by address, not by path: a record that was since replaced by a newer one for
  // the same file is not found.
  return findNode(*root_, [&library](const MultiLevelLibrary& n) {
    return std::any_of(n.libraries.begin(), n.libraries.end(), [&](const Library& l) { return l.get() == &library; });
  });
}

// ---------------------------------------------------------------- the registry

ZipList::ZipList(unsigned flags)
    : flags_(flags), scanner_(std::make_unique<FilesysScanner>(flags & 0xFF)), programDir_(platform::executableFolder()) {
  // The scanner hands each archive it finds to addFoundFile() of this very object, whose address
  // the callback keeps.
  scanner_->setCallback([this](const std::string& path, bool writable, void*) { return addFoundFile(path, writable); });
  // Publishes the empty registry, so that view() has something to return from the start.
  publish();
}

ZipList::~ZipList() = default;

std::unique_ptr<ZipList> NewZipList(unsigned flags) { return std::make_unique<ZipList>(flags); }

// Batches nest on one thread, since the mutex is recursive. addFoundFile() opens one,
// addDatabase() a second and newId() a third, yet a single view is published, when the first of
// them ends. Methods may therefore call each other freely without showing readers a half-made
// state.
ZipList::Batch::Batch(ZipList& list) : list_(list) {
  list_.writeMutex_.lock();
  ++list_.batchDepth_;
}

ZipList::Batch::~Batch() {
  // Publishes while the write lock is still held, so that no other writer can touch work_ while it
  // is being copied. A batch that changed nothing leaves dirty_ unset and the current view in
  // place.
  if (--list_.batchDepth_ == 0 && list_.dirty_) list_.publish();
  list_.writeMutex_.unlock();
}

// Readers wait only for the exchange of a pointer, not for a scan or a load. Take the view once
// and use it throughout a request: a second call may return a newer one, with other nodes and IDs.
std::shared_ptr<const ZipListView> ZipList::view() const {
  std::lock_guard<std::mutex> lock(viewMutex_);
  return current_;
}

void ZipList::publish() {
  work_.flags_ = flags_;
  // Kept current on every change, so that a library added alone (an update
  // command) is found by name at once.
  fillLetterIndex();
  // The copy is made before viewMutex_ is taken, which keeps the time readers are locked out
  // short. The former view lives on until its last holder lets go.
  auto next = std::make_shared<const ZipListView>(work_);
  std::lock_guard<std::mutex> lock(viewMutex_);
  current_ = std::move(next);
  dirty_ = false;
}

void ZipList::setFlags(unsigned flags) {
  Batch batch(*this);
  // A registry with a directory client always takes attributes from it.
  flags_ = flags | (ldap_ ? kLdapAttributes : 0u);
  // The scanner is given the low eight bits only, as in the constructor; the higher ones are the
  // registry's own.
  scanner_->setFlags(flags & 0xFF);
  dirty_ = true;
}

void ZipList::setLdap(std::unique_ptr<LDAPserv> ldap) {
  Batch batch(*this);
  ldap_ = std::move(ldap);
  if (ldap_) flags_ |= kLdapAttributes;
  else flags_ &= ~kLdapAttributes;
  dirty_ = true;
}

// Publishes nothing by itself: a view carries the new value from the next publish() on.
void ZipList::setChangeFound(bool on) {
  if (on) flags_ |= kNewLibraryFound;
  else flags_ &= ~kNewLibraryFound;
}

void ZipList::setMultiLevelConfig(const std::string& path) {
  Batch batch(*this);
  work_.multiLevelConfig_ = path;
  dirty_ = true;
}

// The copy is made under the write lock, so no setting changes halfway through it; the caller can
// then work with it without holding the lock.
FilesysScanner ZipList::scannerCopy() {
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
  if (!pools_) return 0;
  if (work_.byName_.empty()) return 1;
  // addDatabase() counted the language of each library once, so each one is taken back once before
  // the lists are emptied.
  for (const Library& l : work_.byName_) langList_.remove(l->languageCode);
  work_.byName_.clear();
  work_.byNumber_.clear();
  work_.byPath_.clear();
  for (auto& e : work_.ids_)
    if (e.kind == IdKind::kLibrary) e = {};
  dirty_ = true;
  return 1;
}

// Sums the bytes, as signed values, with weights 1, 10, 100 and so on, starting anew at 1 for the
// second text, and keeps the low 15 bits. For "ab" and "c" that is 97 + 980 + 99 = 1176. The
// unsigned sum may wrap around, which is well defined.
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

// Tries the hash first and then the numbers behind it, going from 32767 back to 0: with 1176
// taken, 1177 is next. The ID is not reserved here. The caller has to fill its slot in ids_ within
// the same Batch, or the next call could hand out the same number. Returns -1 when none is free.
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
  // The root's 0 and numbers out of range are ignored, so a library's ID can be passed in without
  // a check.
  if (id <= 0 || id >= kIdCount) return;
  work_.ids_[static_cast<size_t>(id)] = {};
  dirty_ = true;
}

// Decides by the extension, dot included: ".kvo" for "manual.kvo", empty for a name without a dot.
// An .anx file is refused whatever the scanner's patterns say. Libraries that are not indexable
// can still be registered, but get no ID and no place in a node.
bool ZipList::indexable(const ZipStructure& library) const {
  size_t dot = library.fileName.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : library.fileName.substr(dot);
  if (equalNoCase(ext, ".anx")) return false;
  return scanner_->includePattern(ext, true, false);
}

// Reads the archive and enters it in all the lists. Each return of null comes before the first
// change to them, and the ID found by newId() is not yet marked as taken then, so a failure leaves
// nothing to undo.
Library ZipList::addDatabase(const std::string& path, unsigned flags) {
  Batch batch(*this);
  std::unique_ptr<ZipStructure> zip = NewZipFile(path, flags);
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
  langList_.add(zip->languageCode);
  Library lib = std::move(zip);
  auto& byName = work_.byName_;
  // Inserting behind equal names keeps the list sorted, as the searches need, and lets the library
  // added first be found first.
  byName.insert(std::upper_bound(byName.begin(), byName.end(), lib,
                                 [](const Library& a, const Library& b) { return a->fileName < b->fileName; }),
                lib);
  auto& byNumber = work_.byNumber_;
  byNumber.insert(std::upper_bound(byNumber.begin(), byNumber.end(), lib,
                                   [](const Library& a, const Library& b) { return a->libraryNumber < b->libraryNumber; }),
                  lib);
  // The path index holds one record for a path, and a later one takes the place of an earlier;
  // addFoundFile() therefore looks here before it adds anything.
  work_.byPath_[lib->path] = lib;
  if (lib->id > 0) work_.ids_[static_cast<size_t>(lib->id)] = {IdKind::kLibrary, lib};
  dirty_ = true;
  if (lib->flags & VERBOSE) logMessage(kDbg, "File %s, created ZipStructure", path.c_str());
  return lib;
}

// Takes the record out of the name, number and path lists. Its ID and its place in a node are left
// alone: callers clear those themselves. They must also hold a Library of their own during the
// call, because the lists may have the last references and the record is still read after they are
// dropped.
void ZipList::removeDatabase(const ZipStructure& library) {
  Batch batch(*this);
  if (library.flags & VERBOSE) logMessage(kDbg, "File %s, unallocating ZipStructure", library.path.c_str());
  auto drop = [&library](std::vector<Library>& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Library& l) { return l.get() == &library; }),
               list.end());
  };
  size_t before = work_.byName_.size();
  drop(work_.byName_);
  drop(work_.byNumber_);
  auto it = work_.byPath_.find(library.path);
  // The entry may by now belong to a newer record for the same path, which must stay.
  if (it != work_.byPath_.end() && it->second.get() == &library) work_.byPath_.erase(it);
  // Counts the language down only if the record was really listed, so a second removal does not
  // take it away twice.
  if (work_.byName_.size() != before) langList_.remove(library.languageCode);
  dirty_ = true;
}

// Takes the library out of the first node that has it, depth first, and stops there. The name is
// set only on success, and is left empty for the root.
bool ZipList::removeFromNodes(MultiLevelLibrary& node, const ZipStructure* library, std::string& nodeName) {
  auto& libs = node.libraries;
  auto it = std::find_if(libs.begin(), libs.end(), [library](const Library& l) { return l.get() == library; });
  if (it != libs.end()) {
    libs.erase(it);
    nodeName = node.isServerRoot() ? std::string() : node.name;
    return true;
  }
  for (auto& child : node.children)
    if (removeFromNodes(child, library, nodeName)) return true;
  return false;
}

// Removes a single library completely: first its ID, then its place in the tree, then the lists. A
// library without a node, such as one without a comment, is removed all the same.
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

// Called by the scanner for each file it finds; returns 1 when a library was added and 0
// otherwise. The calls to the corrupt list take corruptMutex_ while the write lock is held, so
// code holding corruptMutex_ must not go on to open a Batch.
int ZipList::addFoundFile(const std::string& path, bool writable) {
  if (!isZipFile(path)) return 0;
  Batch batch(*this);
  // A directory configured twice must not register its archives twice.
  if (work_.findByPath(path)) return 0;
  unsigned libFlags = (flags_ & 0xFF) | (writable ? kZipWritable : 0u);
  if (addDatabase(path, libFlags)) {
    repairedZip(path);
    return 1;
  }
  FileStamp stamp;
  // A file that has vanished in the meantime has no stamp and is not recorded.
  if (fileStamp(path, stamp)) registerCorruptZip(path, stamp);
  return 0;
}

// Brings the index of work_ itself up to date in the middle of a longer batch, where insertions
// have shifted the positions it holds; publish() would do so only at the end.
void ZipList::buildLetterIndex() {
  Batch batch(*this);
  fillLetterIndex();
  dirty_ = true;
}

void ZipList::fillLetterIndex() {
  // Must start from -1 throughout, or letters whose last library is gone would keep an old
  // position. With Alpha, Beta and beta in the list, places 0, 1 and 27 get 0, 1 and 2, and the
  // others stay at -1.
  work_.letterIndex_.fill(-1);
  for (size_t i = 0; i < work_.byName_.size(); ++i) {
    const std::string& name = work_.byName_[i]->fileName;
    unsigned char c = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
    if (!isAsciiLetter(c)) continue;
    int& entry = work_.letterIndex_[c <= 'Z' ? c - 'A' : 26 + c - 'a'];
    if (entry < 0) entry = static_cast<int>(i);
  }
}

// ---------------------------------------------------------------- nodes

void ZipList::freeNodes() {
  // The IDs of the nodes stay taken; a caller that builds a new tree follows this with
  // clearNodeIds().
  Batch batch(*this);
  if (!work_.root_) return;
  if (flags_ & VERBOSE) logNodesRemoved(*work_.root_);
  work_.root_.reset();
  dirty_ = true;
}

void ZipList::clearNodeLibraries() {
  Batch batch(*this);
  if (work_.root_) clearLibrariesOf(*work_.root_);
  dirty_ = true;
}

// Neither locks nor marks a change: it is meant to be called inside a Batch that has already set
// dirty_. Entries of libraries are kept.
void ZipList::clearNodeIds() {
  for (auto& e : work_.ids_)
    if (e.kind == IdKind::kNode) e = {};
}

// Succeeds at once when there is no directory client. On failure the node is still usable, without
// attributes, and the caller decides whether that matters.
bool ZipList::fetchNodeAttributes(MultiLevelLibrary& node) {
  if (!ldap_) return true;
  LdapValues values = ldap_->systemAttributes(node.label);
  if (!values) {
    logMessage(kErr, "Failed to get LDAP attributes for '%s', %s", node.label.c_str(), ldap_->errorText().c_str());
    return false;
  }
  node.ldapAttributes = std::move(*values);
  return true;
}

// Adds one node behind those added before. True does not always mean added: a node with an
// unusable path is logged and skipped so that reading can go on, while false tells
// readMultiLevelConfig() to give up.
bool ZipList::addNode(int level, const std::string& name, const std::string& path, const std::string& indexFile,
                      const std::string& label, bool doNotScan, bool attributesRequired) {
  Batch batch(*this);
  const std::string& config = work_.multiLevelConfig_;
  // A path of "-" stands for a node without a directory, which is neither checked nor scanned.
  std::string dir = path == "-" ? path : slashes(path);
  if (dir != "-" && access(dir.c_str(), R_OK) != 0) {
    logMessage(kErr, "Path '%s' specified in '%s' does not exist", path.c_str(), config.c_str());
    return true;
  }
  if (level == 0 && work_.root_) {
    logMessage(kErr, "Node '%s' wrongly defined as root", name.c_str());
    return false;
  }
  MultiLevelLibrary node;
  node.name = name;
  node.label = label;
  node.created = static_cast<int64_t>(time(nullptr));
  if (dir != "-") {
    node.directory = setDirPath(dir);
    if (node.directory.empty() || node.directory.size() > kMaxNodeDir) {
      logMessage(kErr, "Invalid path '%s' specified in system structure configuration file", path.c_str());
      return true;
    }
  }
  node.indexFile = indexFile.empty() ? std::string("-") : slashes(indexFile);
  if (node.indexFile != "-" && access(node.indexFile.c_str(), R_OK) != 0) {
    logMessage(kErr, "Invalid IndexFile '%s' specified in '%s', using default", indexFile.c_str(), config.c_str());
    node.indexFile = "-";
  }
  if (!fetchNodeAttributes(node) && attributesRequired) return false;
  dirty_ = true;
  // The first node accepted becomes the root with ID 0, whatever level it states.
  if (!work_.root_) {
    node.level = level;
    node.id = 0;
    lastNodeLevel_ = level;
    if (!doNotScan && !node.directory.empty()) scanner_->addNonRecursiveDirOnce(node.directory);
    work_.root_ = std::move(node);
    return true;
  }
  // Done before the scanner and the tree are touched, so that running out of IDs leaves both as
  // they were.
  int id = newId(name, path);
  if (id < 0) return false;
  node.id = id;
  // A node can be at most one level below the one before it: level 5 after level 1 becomes 2. The
  // walk below uses the stated level but stops at the first node without children, and so ends at
  // the same parent.
  node.level = std::min(level, lastNodeLevel_ + 1);
  lastNodeLevel_ = node.level;
  if (!node.directory.empty()) scanner_->addNonRecursiveDirOnce(node.directory);
  work_.ids_[static_cast<size_t>(id)] = {IdKind::kNode, nullptr};
  // Down the last sibling of each level; where it has no child yet, the
  // node becomes that child.
  MultiLevelLibrary* parent = &*work_.root_;
  for (int step = 1; step < level; ++step) {
    if (parent->children.empty()) break;
    parent = &parent->children.back();
  }
  parent->children.push_back(std::move(node));
  return true;
}

// Reads records of five lines, whose keywords must come in the order of kKeywords. Returns -1 if
// the file cannot be opened, 0 after an error, and otherwise the number of records plus one for
// the help node, so success is never less than 1. Nodes added before an error stay in work_;
// loadSystemStructure() clears them away.
int ZipList::readMultiLevelConfig() {
  Batch batch(*this);
  const std::string file = work_.multiLevelConfig_;
  lastNodeLevel_ = 0;
  std::ifstream in(file);
  bool error = false;
  int nodes = 0;
  if (!in) {
    logMessage(kErr, "Failed to open multilevel library config file '%s'", file.c_str());
    return -1;
  }
  static const char* const kKeywords[5] = {"Name:", "Label:", "Level:", "Path:", "IndexFile:"};
  std::string values[5];
  int expect = 0;
  int lineNo = 0;
  std::string line;
  while (std::getline(in, line)) {
    ++lineNo;
    // nextToken() works through a char pointer, so it gets a writable copy of the line, ended by
    // NUL.
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back('\0');
    char* cursor = buf.data();
    char* keyword = nextToken(&cursor);
    if (!keyword || keyword[0] == '#') {
      // Between records a blank or comment line is skipped; inside one it
      // drops the record.
      expect = 0;
      continue;
    }
    if (strcasecmp(keyword, kKeywords[expect]) != 0) {
      logMessage(kErr, "Unexpected keyword \"%s\" on line %d in '%s', expected \"%s\"", keyword, lineNo, file.c_str(),
                 kKeywords[expect]);
      error = true;
      break;
    }
    char* value = nextToken(&cursor);
    if (!value) {
      logMessage(kErr, "Value for keyword \"%s\" missing in '%s'", keyword, file.c_str());
      error = true;
      break;
    }
    values[expect] = value;
    if (expect == 3) {
      // Cuts the path at its last quote: /srv/docs" becomes /srv/docs.
      size_t quote = values[3].rfind('"');
      if (quote != std::string::npos) values[3].resize(quote);
    }
    // The record is complete only after its fifth value; until then the next line is read.
    if (++expect < 5) continue;
    expect = 0;
    // Text that is no number gives 0, the level of a root, which addNode() refuses once there is
    // one.
    int level = std::atoi(values[2].c_str());
    if (!addNode(level, values[0], values[3], values[4], values[1], false)) {
      error = true;
      break;
    }
    ++nodes;
    if (flags_ & VERBOSE) logMessage(kDbg, "Node '%s' added to multilevel configuration", values[0].c_str());
  }
  // The loop also ends at the normal end of the file; bad() singles out a real read error.
  if (!error && in.bad()) {
    logMessage(kErr, "Failed to read from multilevel config file '%s' %s", file.c_str(), std::strerror(errno));
    error = true;
  } else if (!error && expect != 0) {
    logMessage(kErr, "Failed to read from multilevel config file '%s'", file.c_str());
  }
  addNode(1, "kivo_help.ahx", programDir_, "-", "-", false, false);
  FileStamp stamp;
  if (fileStamp(file, stamp)) structureTime_ = stamp.mtimeNs;
  return error ? 0 : nodes + 1;
}

int ZipList::addLibraryToNode(const Library& library, const std::string& path) {
  Batch batch(*this);
  MultiLevelLibrary* node = nodeForDirectory(work_.root_ ? &*work_.root_ : nullptr, path);
  if (!node) return 0;
  node->libraries.push_back(library);
  dirty_ = true;
  return 1;
}

// Puts each indexable library into the node for its directory. Nothing here checks for a library
// already present, so clearNodeLibraries() has to come first. Libraries without a comment are left
// out of the tree, though they can still be found by name. Returns 0 if there are no libraries at
// all.
int ZipList::assignLibraries() {
  Batch batch(*this);
  if (work_.byName_.empty()) return 0;
  MultiLevelLibrary* root = work_.root_ ? &*work_.root_ : nullptr;
  for (const Library& lib : work_.byName_) {
    if (!indexable(*lib)) continue;
    MultiLevelLibrary* node = nodeForDirectory(root, lib->path);
    if (!node) {
      logMessage(kErr, "Failed to add '%s' to multilevel configuration", lib->path.c_str());
      continue;
    }
    if (lib->comment.empty()) continue;
    auto& libs = node->libraries;
    // Keeps a node's libraries sorted by comment, case aside; those with equal comments stay in
    // the order of their file names.
    libs.insert(std::upper_bound(libs.begin(), libs.end(), lib,
                                 [](const Library& a, const Library& b) {
                                   return compareNoCase(a->comment, b->comment) < 0;
                                 }),
                lib);
  }
  dirty_ = true;
  return 1;
}

int ZipList::removeUnassigned() {
  Batch batch(*this);
  MultiLevelLibrary* root = work_.root_ ? &*work_.root_ : nullptr;
  // A copy, because removeDatabase() erases from byName_ during the loop, and because it keeps
  // each record alive until the loop is done with it.
  std::vector<Library> all = work_.byName_;
  for (const Library& lib : all) {
    // Files that are not indexable never belong to a node, so having none is no reason to drop
    // them.
    if (!indexable(*lib) || nodeForDirectory(root, lib->path)) continue;
    clearId(lib->id);
    removeDatabase(*lib);
  }
  return 1;
}

void ZipList::buildDefaultStructure() {
  // The library directory is the scanner's first own directory, not one a
  // node added on an earlier load.
  if (!baseDirsKept_) {
    baseDirs_ = scanner_->nonRecursiveDirs();
    baseDirsKept_ = true;
  } else {
    // Drops the directories that nodes of an earlier structure added to the scanner.
    scanner_->setNonRecursiveDirs(baseDirs_);
  }
  MultiLevelLibrary root;
  root.created = static_cast<int64_t>(time(nullptr));
  root.indexFile = "-";
  if (!baseDirs_.empty()) {
    root.name = baseDirs_.front();
    root.directory = setDirPath(baseDirs_.front());
  }
  // A failed lookup is logged but does not stop the load: the root then stands without attributes.
  fetchNodeAttributes(root);
  work_.root_ = std::move(root);
  lastNodeLevel_ = 0;
  if (flags_ & VERBOSE) logMessage(kDbg, "Root node added to multilevel configuration");
  addNode(1, "kivo_help.ahx", programDir_, "-", "-", false, false);
}

// Builds the tree anew, scans and assigns the libraries, all in one Batch, so readers keep the
// former structure until it ends. Returns what the scan returns, or -1 on failure; a failed
// directory connection is noticed before anything is changed.
int ZipList::loadSystemStructure() {
  Batch batch(*this);
  dirty_ = true;
  const std::string config = work_.multiLevelConfig_;
  if (ldap_) {
    ldap_->disconnect();
    if (!ldap_->connect()) {
      logMessage(kErr, "Failed to connect to LDAP server %s", ldap_->errorText().c_str());
      return -1;
    }
    logMessage(kDbg, "Connection to LDAP server OK");
  }
  // An empty name, or one that starts with "default", selects the built-in structure; the branch
  // for it sets the name to "default", so later loads take the same way.
  if (!config.empty() && config.rfind("default", 0) != 0) {
    struct Backup {
      std::optional<MultiLevelLibrary> root;
      std::vector<ZipListView::IdEntry> ids;
      std::vector<std::string> dirs;
    };
    std::optional<Backup> backup;
    if (work_.root_) {
      // The whole ID table is kept, libraries included, since the new nodes may take other
      // numbers. Tree, IDs and scanner directories belong together and are restored together.
      backup = Backup{std::move(work_.root_), work_.ids_, scanner_->nonRecursiveDirs()};
      // An optional that was moved from still counts as filled. Without the reset, addNode() would
      // see a root and refuse the new one.
      work_.root_.reset();
      clearNodeIds();
      scanner_->setNonRecursiveDirs({});
    }
    // Catches both 0 for a faulty file and -1 for one that cannot be opened.
    if (readMultiLevelConfig() < 1) {
      logMessage(kErr, "Error in system structure configuration");
      if (!backup) {
        // There is nothing to go back to, so the half-built tree and its IDs are dropped.
        work_.root_.reset();
        clearNodeIds();
        return -1;
      }
      logMessage(kWarn, "Attempting to proceed with last known good configuration");
      work_.root_ = std::move(backup->root);
      clearLibrariesOf(*work_.root_);
      work_.ids_ = std::move(backup->ids);
      scanner_->setNonRecursiveDirs(std::move(backup->dirs));
    } else if (backup) {
      logMessage(kDbg, "Releasing backup copies of multi-level structures");
    }
    // Runs once the tree is settled, new or restored: libraries whose directory no longer has a
    // node leave the registry before the scan.
    if (!removeUnassigned()) {
      logMessage(kErr, "Failed to check removed system structure");
      return -1;
    }
  } else {
    freeNodes();
    clearNodeIds();
    buildDefaultStructure();
    work_.multiLevelConfig_ = "default";
  }
  // The scan must follow the building of the tree, because addNode() is what gives the scanner the
  // nodes' directories. Assignment comes last, when all libraries are known, and starts from
  // emptied nodes so that none is listed twice.
  int found = scanner_->scan(this);
  buildLetterIndex();
  clearNodeLibraries();
  assignLibraries();
  // Dumps work_ itself, as view() still returns the former structure until the Batch ends.
  dumpView(work_);
  return found;
}

// ---------------------------------------------------------------- corrupt list

void ZipList::clearCorrupt() {
  std::lock_guard<std::mutex> lock(corruptMutex_);
  corrupt_.clear();
}

// Returns 1 if the path was on the list and has been taken off, 0 if it was not there;
// addFoundFile() calls it after each success.
int ZipList::repairedZip(const std::string& path) {
  std::lock_guard<std::mutex> lock(corruptMutex_);
  auto it = std::find_if(corrupt_.begin(), corrupt_.end(), [&](const CorruptZip& c) { return c.path == path; });
  if (it == corrupt_.end()) return 0;
  corrupt_.erase(it);
  logMessage(kInfo, "Corrupt ZIP has been repaired '%s'", path.c_str());
  return 1;
}

// Keeps one entry for a path. A new path is added, the same stamp is merely logged again, and a
// different stamp replaces the old one, as the file has changed but still cannot be used.
int ZipList::registerCorruptZip(const std::string& path, const FileStamp& stamp) {
  std::lock_guard<std::mutex> lock(corruptMutex_);
  auto it = std::find_if(corrupt_.begin(), corrupt_.end(), [&](const CorruptZip& c) { return c.path == path; });
  if (it == corrupt_.end()) {
    corrupt_.push_back({path, stamp});
    logMessage(kInfo, "Registered a corrupt ZIP file '%s'", path.c_str());
  } else if (it->stamp == stamp) {
    logMessage(kInfo, "ZIP file is still corrupt '%s'", path.c_str());
  } else {
    it->stamp = stamp;
    logMessage(kInfo, "Updated a corrupt ZIP file '%s' size %lu mtime %lu", path.c_str(),
               static_cast<unsigned long>(stamp.size), static_cast<unsigned long>(stamp.mtimeNs / 1000000000LL));
  }
  return 1;
}

std::vector<CorruptZip> ZipList::corruptList() const {
  std::lock_guard<std::mutex> lock(corruptMutex_);
  return corrupt_;
}

bool ZipList::isCorrupt(const std::string& path, const FileStamp& stamp) const {
  std::lock_guard<std::mutex> lock(corruptMutex_);
  // Both path and stamp must agree: a file that was changed since it failed no longer counts as
  // corrupt and can be tried again.
  return std::any_of(corrupt_.begin(), corrupt_.end(),
                     [&](const CorruptZip& c) { return c.path == path && c.stamp == stamp; });
}

// ---------------------------------------------------------------- the rest

bool ZipList::addSuperuser(const std::string& name) {
  // Only an empty name is refused; a name given twice is stored twice.
  if (name.empty()) {
    logMessage(kErr, "Null to addSuperuser ");
    return false;
  }
  superusers_.push_back(name);
  return true;
}

void ZipList::dump() const { dumpView(*view()); }

void ZipList::dumpView(const ZipListView& view) {
  bool ldap = view.flags() & kLdapAttributes;
  // Joins the values with bars, so that a and b give " ldap 'a|b'"; without a directory client the
  // text is empty and the log lines stay short.
  auto attributes = [ldap](const std::vector<std::string>& values) {
    if (!ldap) return std::string();
    std::string text = " ldap '";
    for (size_t i = 0; i < values.size(); ++i) text += (i ? "|" : "") + values[i];
    return text + "'";
  };
  // A local struct with a static function, because the walk has to call itself; it cannot capture
  // anything, so the formatter is passed along.
  struct Walk {
    static void node(const MultiLevelLibrary& n, const decltype(attributes)& attrs) {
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
