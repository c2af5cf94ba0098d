// The registry's node tree: the multilevel structure read from its
// configuration file (or the default one), the libraries attached to its
// nodes, and the node lookups of a view.
#include "daemon/registry/ziplist.h"

#include "base/util/latin1.h"
#include "base/util/text.h"
#include "daemon/core/helpers.h"
#include "daemon/core/log.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <fstream>
#include <strings.h>
#include <unistd.h>

namespace kivo::daemon {

namespace {

// Limit on the directory form that setDirPath returns, trailing slash included. addNode tests with
// `>`, so exactly 256 characters still pass.
constexpr size_t kMaxNodeDir = 256;

// The path up to and including its last '/' or '\'.
std::string_view directoryOf(std::string_view path) {
  // Either kind of slash ends the directory: "/srv/lib/a.zip" gives "/srv/lib/", and a bare
  // "a.zip" gives an empty view. The result points into the caller's text and must not outlive it.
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
  // The node is tested before its children and the search stops at the first hit, so when two
  // nodes satisfy the predicate, the parent or the one earlier in the file wins.
  if (pred(node)) return &node;
  for (auto& child : node.children)
    if (Node* found = findNode(child, pred)) return found;
  return nullptr;
}

// The node of the path's folder; else the root when the folder is one of the
// scanner's own (or lies below a recursive one).
template <typename Node>
Node* nodeForDirectory(Node* root, const std::vector<std::string>& folders, const std::vector<std::string>& trees,
                       std::string_view path) {
  // A null root, or a path without a directory part, belongs to no node.
  if (!root) return nullptr;
  std::string_view dir = directoryOf(path);
  if (dir.empty()) return nullptr;
  // Nodes are asked before the scanner's own folders, so a node that names a subfolder of a
  // recursive tree gets that folder's archives instead of the root. Nodes without a directory are
  // passed over.
  if (Node* node = findNode(*root, [dir](const MultiLevelLibrary& n) {
        return !n.directory.empty() && equalNoCase(n.directory, dir);
      }))
    return node;
  bool own = std::any_of(folders.begin(), folders.end(), [dir](const std::string& f) { return equalNoCase(f, dir); }) ||
             std::any_of(trees.begin(), trees.end(), [dir](const std::string& t) {
               // A plain prefix test is enough because the tree paths end in a slash: "/srv/lib/"
               // covers "/srv/lib/old/" but not "/srv/library/".
               return dir.size() >= t.size() && equalNoCase(dir.substr(0, t.size()), t);
             });
  return own ? root : nullptr;
}

// Children are logged before their parent, so the root's line comes last.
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

// The ID table is asked first, so an ID that is free or stands for a library is turned down
// without walking the tree.
const MultiLevelLibrary* ZipListView::nodeById(int id) const {
  if (!root_ || idKind(id) != IdKind::kNode) return nullptr;
  return findNode(*root_, [id](const MultiLevelLibrary& n) { return n.id == id; });
}

const MultiLevelLibrary* ZipListView::findNodeByPath(std::string_view path) const {
  return nodeForDirectory(root(), rootFolders_, rootTrees_, path);
}

// Records are compared by address, not by path or ID. A library record that a refresh has since
// replaced is therefore not found in a newer view.
const MultiLevelLibrary* ZipListView::nodeOf(const ZipStructure& library) const {
  if (!root_) return nullptr;
  return findNode(*root_, [&library](const MultiLevelLibrary& n) {
    return std::any_of(n.libraries.begin(), n.libraries.end(), [&](const Library& l) { return l.get() == &library; });
  });
}

// Takes the library out of the first node that lists it and stops there. `nodeName` is set just on
// success, and is left empty for the server root, whose name is a marker and not a readable name.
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

// Swaps a refreshed record in where the old one was listed. The node is looked up through the old
// record, not through the path of the new one, so the lookup has to come before the removal.
void ZipList::replaceInNodes(const ZipStructure& old, const Library& fresh) {
  Batch batch(*this);
  if (!work_.root_) return;
  std::string nodeName;
  MultiLevelLibrary* node = findNode(*work_.root_, [&old](const MultiLevelLibrary& n) {
    return std::any_of(n.libraries.begin(), n.libraries.end(), [&](const Library& l) { return l.get() == &old; });
  });
  if (!node) return;
  removeFromNodes(*node, &old, nodeName);
  // As assignLibraries places it: a library without a comment is listed in no node.
  if (fresh && !fresh->comment.empty()) {
    auto& libs = node->libraries;
    // upper_bound puts the record behind those with an equal comment: in "Alpha", "beta", "Gamma"
    // a fresh "Beta" lands between "beta" and "Gamma". The list has to be sorted by the same
    // comparison already.
    libs.insert(std::upper_bound(libs.begin(), libs.end(), fresh,
                                 [](const Library& a, const Library& b) {
                                   return compareNoCase(a->comment, b->comment) < 0;
                                 }),
                fresh);
  }
  dirty_ = true;
}

// Drops the tree but leaves the node entries of the ID table in place; loadStructure calls
// clearNodeIds right after it for that reason.
void ZipList::freeNodes() {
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

// Library entries stay, so registered archives keep their IDs while the structure around them is
// rebuilt.
void ZipList::clearNodeIds() {
  for (auto& e : work_.ids_)
    if (e.kind == IdKind::kNode) e = {};
}

// Without a directory client this succeeds and leaves the node's attributes empty, so callers need
// not ask whether LDAP is in use.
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

// The result tells the reader whether to go on, not whether a node was added: a record with a
// missing or invalid path is logged, skipped and answered with true, while false makes
// readMultiLevelConfig give up the whole file.
bool ZipList::addNode(int level, const std::string& name, const std::string& path, const std::string& indexFile,
                      const std::string& label, bool doNotScan, bool attributesRequired) {
  Batch batch(*this);
  const std::string& config = work_.multiLevelConfig_;
  // "-" stands for a node without a directory, so it skips the slash conversion, the access test
  // and the scanner registration.
  std::string dir = path == "-" ? path : slashes(path);
  if (dir != "-" && access(dir.c_str(), R_OK) != 0) {
    fault(kErr, "Path '%s' specified in '%s' does not exist", path.c_str(), config.c_str());
    return true;
  }
  if (level == 0 && work_.root_) {
    fault(kErr, "Node '%s' wrongly defined as root", name.c_str());
    return false;
  }
  MultiLevelLibrary node;
  node.name = name;
  node.label = label;
  node.created = static_cast<int64_t>(time(nullptr));
  if (dir != "-") {
    node.directory = setDirPath(dir);
    if (node.directory.empty() || node.directory.size() > kMaxNodeDir) {
      fault(kErr, "Invalid path '%s' specified in system structure configuration file", path.c_str());
      return true;
    }
  }
  node.indexFile = indexFile.empty() ? std::string("-") : slashes(indexFile);
  // An unreadable index file does not cost the node its place; it falls back to "-", the default.
  if (node.indexFile != "-" && access(node.indexFile.c_str(), R_OK) != 0) {
    fault(kErr, "Invalid IndexFile '%s' specified in '%s', using default", indexFile.c_str(), config.c_str());
    node.indexFile = "-";
  }
  // Nothing in the working state has been touched up to here, so a refusal leaves the tree as it
  // was.
  if (!fetchNodeAttributes(node) && attributesRequired) return false;
  dirty_ = true;
  // The first node to get this far becomes the root, whatever level it was given. It takes the
  // fixed ID 0 and draws none from newId.
  if (!work_.root_) {
    node.level = level;
    node.id = 0;
    lastNodeLevel_ = level;
    if (!doNotScan && !node.directory.empty()) scanner_->addNonRecursiveDirOnce(node.directory);
    work_.root_ = std::move(node);
    return true;
  }
  int id = newId(name, path);
  if (id < 0) return false;
  node.id = id;
  // A node can be at most one level below the node added before it: level 5 straight after a level
  // 1 node is stored as level 2.
  node.level = std::min(level, lastNodeLevel_ + 1);
  lastNodeLevel_ = node.level;
  // The scan that follows in loadStructure finds the node's archives through this entry.
  if (!node.directory.empty()) scanner_->addNonRecursiveDirOnce(node.directory);
  work_.ids_[static_cast<size_t>(id)] = {IdKind::kNode, nullptr};
  // Down the last sibling of each level; where it has no child yet, the
  // node becomes that child.
  MultiLevelLibrary* parent = &*work_.root_;
  // Level 1 takes no step and hangs below the root; level 3 goes down two last children. For the
  // level 5 example, the walk stops at the childless level 1 node, which agrees with the clamped
  // level 2.
  for (int step = 1; step < level; ++step) {
    if (parent->children.empty()) break;
    parent = &parent->children.back();
  }
  parent->children.push_back(std::move(node));
  return true;
}

// Returns -1 when the file cannot be opened and 0 when it is refused; loadStructure treats
// anything below 1 as failure. A record is five lines in the fixed order of kKeywords, and
// `expect` is the index of the keyword due next.
int ZipList::readMultiLevelConfig() {
  Batch batch(*this);
  const std::string file = work_.multiLevelConfig_;
  lastNodeLevel_ = 0;
  std::ifstream in(file);
  bool error = false;
  int nodes = 0;
  if (!in) {
    fault(kErr, "Failed to open multilevel library config file '%s'", file.c_str());
    return -1;
  }
  static const char* const kKeywords[5] = {"Name:", "Label:", "Level:", "Path:", "IndexFile:"};
  std::string values[5];
  int expect = 0;
  int lineNo = 0;
  std::string line;
  while (std::getline(in, line)) {
    ++lineNo;
    // nextToken works through a char cursor on NUL-terminated text, so each line is copied into a
    // buffer of its own. The tokens point into that buffer, which is why the value is copied into
    // `values` below.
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
    // Keywords are compared regardless of case, but their order is strict. If a blank line follows
    // "Label:", the record starts over and a "Level:" after it is refused because "Name:" is due.
    if (strcasecmp(keyword, kKeywords[expect]) != 0) {
      fault(kErr, "Unexpected keyword \"%s\" on line %d in '%s', expected \"%s\"", keyword, lineNo, file.c_str(),
            kKeywords[expect]);
      error = true;
      break;
    }
    char* value = nextToken(&cursor);
    if (!value) {
      fault(kErr, "Value for keyword \"%s\" missing in '%s'", keyword, file.c_str());
      error = true;
      break;
    }
    values[expect] = value;
    if (expect == 3) {
      // Cuts a path at its last double quote, so `/srv/lib"` becomes `/srv/lib`.
      size_t quote = values[3].rfind('"');
      if (quote != std::string::npos) values[3].resize(quote);
    }
    if (++expect < 5) continue;
    expect = 0;
    // Text that does not start with a number gives 0, which addNode refuses as a second root once
    // there is one.
    int level = std::atoi(values[2].c_str());
    // The arguments are not in file order: name, path, index file, then label.
    if (!addNode(level, values[0], values[3], values[4], values[1], false)) {
      error = true;
      break;
    }
    ++nodes;
    if (flags_ & VERBOSE) logMessage(kDbg, "Node '%s' added to multilevel configuration", values[0].c_str());
  }
  // A read failure refuses the file. A file that ends inside a record is logged, but the complete
  // records before it still count.
  if (!error && in.bad()) {
    fault(kErr, "Failed to read from multilevel config file '%s' %s", file.c_str(), std::strerror(errno));
    error = true;
  } else if (!error && expect != 0) {
    fault(kErr, "Failed to read from multilevel config file '%s'", file.c_str());
  }
  // Added after the file's own nodes, so it becomes the last child of the root.
  addNode(1, "kivo_help.ahx", programDir_, "-", "-", false, false);
  FileStamp stamp;
  // Noted for a refused file as well, so the time stands for the last read and not for the last
  // good structure.
  if (fileStamp(file, stamp)) structureTime_ = stamp.mtimeNs;
  return error ? 0 : nodes + 1;
}

// Expects the node lists to be empty, since it inserts without looking for duplicates;
// loadStructure clears them first. Walking byName_ with upper_bound keeps libraries with equal
// comments in file-name order.
int ZipList::assignLibraries() {
  Batch batch(*this);
  if (work_.byName_.empty()) return 0;
  MultiLevelLibrary* root = work_.root_ ? &*work_.root_ : nullptr;
  for (const Library& lib : work_.byName_) {
    if (!indexable(*lib)) continue;
    MultiLevelLibrary* node = nodeForDirectory(root, work_.rootFolders_, work_.rootTrees_, lib->path);
    if (!node) {
      fault(kErr, "Failed to add '%s' to multilevel configuration", lib->path.c_str());
      continue;
    }
    // Tested after the node lookup, so a library without a comment still gets the fault line when
    // no node claims its path.
    if (lib->comment.empty()) continue;
    auto& libs = node->libraries;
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
  // The loop works on a copy because removeDatabase unlinks from the name list. The copy also
  // keeps each record alive until its turn is over.
  std::vector<Library> all = work_.byName_;
  for (const Library& lib : all) {
    if (!indexable(*lib) || nodeForDirectory(root, work_.rootFolders_, work_.rootTrees_, lib->path)) continue;
    // removeDatabase leaves the ID entry to its caller. Node lists need no care here:
    // loadStructure calls this while the tree holds no libraries.
    clearId(lib->id);
    removeDatabase(*lib);
  }
  return 1;
}

void ZipList::buildDefaultStructure() {
  // The library directory is the scanner's first own directory, not one a
  // node added on an earlier load.
  scanner_->setNonRecursiveDirs(baseDirs_);
  MultiLevelLibrary root;
  root.created = static_cast<int64_t>(time(nullptr));
  root.indexFile = "-";
  if (!baseDirs_.empty()) {
    root.name = baseDirs_.front();
    root.directory = setDirPath(baseDirs_.front());
  }
  // The result is not tested: the default root is kept even when its attributes cannot be had.
  fetchNodeAttributes(root);
  work_.root_ = std::move(root);
  lastNodeLevel_ = 0;
  if (flags_ & VERBOSE) logMessage(kDbg, "Root node added to multilevel configuration");
  // The root has to be in place by now, or addNode would make the help node the root.
  addNode(1, "kivo_help.ahx", programDir_, "-", "-", false, false);
}

// Logs a text unless the previous load had it too, but records it either way. A fault present in
// loads 1 and 2 is logged once; if load 3 is without it and load 4 has it again, it is logged
// again.
void ZipList::fault(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformatLimited(format, args, kMaxLogText);
  va_end(args);
  if (!faultsBefore_.count(text)) {
    logMessage(level, "%s", text.c_str());
    ++faultsLogged_;
  }
  faultsNow_.insert(std::move(text));
}

void ZipList::noteRootFolders() {
  auto folders = [](const std::vector<std::string>& dirs) {
    std::vector<std::string> out;
    for (const std::string& d : dirs)
      if (!d.empty()) out.push_back(setDirPath(d));
    return out;
  };
  // Built from baseDirs_ and not from the scanner's current list, which also holds the directories
  // of nodes. Otherwise the root would claim the folder of a node that was dropped from the
  // configuration.
  work_.rootFolders_ = folders(baseDirs_);
  for (std::string& d : folders(scanner_->writableDirs())) work_.rootFolders_.push_back(std::move(d));
  work_.rootTrees_ = folders(scanner_->recursiveDirs());
}

int ZipList::loadSystemStructure() {
  Batch batch(*this);
  // A fault that stays from load to load (a refresh after every save) is
  // logged at the first.
  faultsNow_.clear();
  faultsLogged_ = 0;
  int found = loadStructure();
  faultsBefore_ = std::move(faultsNow_);
  // A moved-from set has no guaranteed content, so it is emptied explicitly.
  faultsNow_.clear();
  return found;
}

int ZipList::loadStructure() {
  dirty_ = true;
  const std::string config = work_.multiLevelConfig_;
  // Taken at the first load only, before addNode puts node directories into the scanner's list.
  // Later loads start again from this copy.
  if (!baseDirsKept_) {
    baseDirs_ = scanner_->nonRecursiveDirs();
    baseDirsKept_ = true;
  }
  noteRootFolders();
  if (ldap_) {
    // The connection is made anew for every load. If that fails, the load ends before the tree and
    // the IDs are touched.
    ldap_->disconnect();
    if (!ldap_->connect()) {
      logMessage(kErr, "Failed to connect to LDAP server %s", ldap_->errorText().c_str());
      return -1;
    }
    logMessage(kDbg, "Connection to LDAP server OK");
  }
  // An empty name, or one that begins with "default", selects the built-in structure.
  if (!config.empty() && config.rfind("default", 0) != 0) {
    struct Backup {
      std::optional<MultiLevelLibrary> root;
      std::vector<ZipListView::IdEntry> ids;
      std::vector<std::string> dirs;
    };
    std::optional<Backup> backup;
    if (work_.root_) {
      // The tree is moved but the ID table is copied, because its library entries stay in use
      // while the file is read. Clearing the node entries frees their IDs for the new nodes.
      backup = Backup{std::move(work_.root_), work_.ids_, scanner_->nonRecursiveDirs()};
      work_.root_.reset();
      clearNodeIds();
      scanner_->setNonRecursiveDirs(baseDirs_);
    }
    size_t loggedBefore = faultsLogged_;
    if (readMultiLevelConfig() < 1) {
      // Said again whenever the reason is new.
      if (faultsLogged_ != loggedBefore) {
        faultsBefore_.erase("Error in system structure configuration");
        faultsBefore_.erase("Attempting to proceed with last known good configuration");
      }
      fault(kErr, "Error in system structure configuration");
      if (!backup) {
        // With nothing to fall back on, the nodes read before the error are dropped together with
        // their IDs.
        work_.root_.reset();
        clearNodeIds();
        return -1;
      }
      fault(kWarn, "Attempting to proceed with last known good configuration");
      work_.root_ = std::move(backup->root);
      // The old lists are emptied because removeUnassigned may drop some of their libraries, and
      // assignLibraries fills them again after the scan.
      clearLibrariesOf(*work_.root_);
      // The saved table still fits: reading the file changed node entries only, so its library
      // entries are current.
      work_.ids_ = std::move(backup->ids);
      scanner_->setNonRecursiveDirs(std::move(backup->dirs));
    } else if (backup) {
      logMessage(kDbg, "Releasing backup copies of multi-level structures");
    }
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
  // Comes after the tree is built, since adding the nodes told the scanner which directories to
  // visit. The scan reports to this registry, and its result becomes the result of the load.
  int found = scanner_->scan(this);
  buildLetterIndex();
  // Assignment covers all registered libraries, not just the new ones, so the lists start empty or
  // a library would be listed twice.
  clearNodeLibraries();
  assignLibraries();
  dumpView(work_);
  return found;
}

}  // namespace kivo::daemon
