// VXSRCH and VXSRCHSGS: the walk over the items of the libraries word, by
// ID (a library, or a node with its libraries and children) or by file-name
// pattern, around the per-library search of vxsearch.cpp.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <unordered_set>

#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/vez/vezprotocol.h"
#include "daemon/commands/librarystate.h"
#include "daemon/commands/vxcommands.h"
#include "daemon/core/log.h"
#include "daemon/search/vxsearch.h"

namespace kivo::daemon {

namespace {

// One command's walk; `search` runs the per-library work (a search or the
// suggestions) and `byName` tells how the library was named.
class VxWalk {
 public:
  using LibraryWork = std::function<VxLibraryResult(const ZipStructure& library, const std::string& nodeName,
                                                    bool byName, const CentralHeader*& member)>;

  VxWalk(const ZipList& registry, VxSession& session, bool searching, LibraryWork work)
      : registry_(registry), session_(session), searching_(searching), work_(std::move(work)) {}

  int byId(unsigned id, bool hiddenOk);
  int byName(const std::string& pattern);
  // A line that ends the reply for a client was sent (an error, 577, 578):
  // the command ends there, with no more items and no "200-" line.
  bool ended() const { return ended_; }
  // The hidden-libraries flag of an ID item: its node's name begins with "__".
  bool hiddenNode(unsigned id) const {
    auto view = registry_.view();
    const MultiLevelLibrary* node = id < static_cast<unsigned>(kIdCount) ? view->nodeById(static_cast<int>(id)) : nullptr;
    return node && node->hidden();
  }

 private:
  // -1 no user (550 sent), 0 not visible, 1 visible. Only searches check.
  int access(const ZipStructure& library);
  // Runs the library's work to its end: kDone, kSendFailed, or kUnzipFailed
  // with `refreshed` telling whether the registry was refreshed (then the
  // by-name walk restarts) or the failure was reported (the item ends).
  VxLibraryResult runLibrary(const ZipStructure& library, const std::string& nodeName, bool named, bool* refreshed);
  // A library already served by this command, named again (by another
  // ID, a node holding it, a pattern): served once.
  bool served(const ZipStructure& library) const { return served_.count(library.path) != 0; }
  // The client has gone: the walk ends without a word.
  bool gone() {
    if (!session_.gone || !session_.gone()) return false;
    ended_ = true;
    return true;
  }
  // Sends a line that ends the reply.
  int end(const std::string& line) {
    ended_ = true;
    return session_.send(line) ? 1 : 0;
  }
  // The check before a library is served; a 577 or 578 line sent ends the
  // command.
  bool changed(const ZipStructure& library) {
    if (!session_.libraryState(library)) return false;
    ended_ = true;
    return true;
  }
  // An archive of the node's folder that a refresh could not read and that
  // has changed since, or was written a moment ago: a library being
  // written, which the node's answer would otherwise leave out without a
  // word. One that lies unchanged for longer is no library.
  std::optional<CorruptZip> unreadArchive(const ZipListView& view, const MultiLevelLibrary& node) const;
  // The same for an archive named (without wildcards) in the list.
  bool unreadNamed(const std::string& name) const;
  static bool beingWritten(const CorruptZip& c);
  static constexpr long long kWritingSeconds = 60;

  const ZipList& registry_;
  VxSession& session_;
  bool searching_;
  LibraryWork work_;
  bool ended_ = false;
  std::unordered_set<std::string> served_;
};

std::string nodeNameOf(const ZipListView& view, const ZipStructure& library) {
  const MultiLevelLibrary* node = view.nodeOf(library);
  return node ? node->name : std::string();
}

bool hiddenLibrary(const ZipListView& view, const ZipStructure& library) {
  const MultiLevelLibrary* node = view.nodeOf(library);
  return library.hidden() || (node && node->hidden());
}

int VxWalk::access(const ZipStructure& library) {
  if (!searching_ || !(registry_.flags() & ZipList::kLdapAttributes) || !session_.libraryAccess) return 1;
  int allowed = session_.libraryAccess(library);
  if (allowed < 0) {
    logMessage(kWarn, "No username specified for session");
    end("550-No LDAP username specified\n");
    return -1;
  }
  return allowed ? 1 : 0;
}

VxLibraryResult VxWalk::runLibrary(const ZipStructure& library, const std::string& nodeName, bool named,
                                   bool* refreshed) {
  *refreshed = false;
  const CentralHeader* member = nullptr;
  while (true) {
    VxLibraryResult r = work_(library, nodeName, named, member);
    if (r == VxLibraryResult::kDone) served_.insert(library.path);
    if (r == VxLibraryResult::kChanged) {
      ended_ = true;
      if (session_.libraryChanged) session_.libraryChanged(library);
    }
    if (r == VxLibraryResult::kTooMany) {
      end("500 " + std::string(Vxix::kTooManyText) + "\n");
      return r;
    }
    if (r != VxLibraryResult::kUnzipFailed) return r;
    // A file changed since it was read is being replaced: 577, rather than
    // a refresh that could meet it half written.
    if (!library.unchanged()) {
      ended_ = true;
      if (session_.libraryChanged) session_.libraryChanged(library);
      return VxLibraryResult::kChanged;
    }
    if (session_.waitParentUpdate && session_.waitParentUpdate() == 1) {
      *refreshed = true;
      // By ID the walk goes on with the next member of the same record.
      if (!named) continue;
      return r;
    }
    logMessage(kWarn, "Unzip of %s %s failed during search", library.path.c_str(), member->name.c_str());
    if (!changed(library)) session_.send("310-Failed to unzip " + library.path + " " + member->name + "\n");
    return r;
  }
}

bool VxWalk::beingWritten(const CorruptZip& c) {
  const long long now = static_cast<long long>(std::time(nullptr)) * 1000000000LL;
  FileStamp stamp;
  if (!fileStamp(c.path, stamp)) return false;
  return !(stamp == c.stamp) || now - stamp.mtimeNs < kWritingSeconds * 1000000000LL;
}

std::optional<CorruptZip> VxWalk::unreadArchive(const ZipListView& view, const MultiLevelLibrary& node) const {
  for (const CorruptZip& c : registry_.corruptList())
    if (view.findNodeByPath(c.path) == &node && beingWritten(c)) return c;
  return std::nullopt;
}

bool VxWalk::unreadNamed(const std::string& name) const {
  if (name.find_first_of("*?[") != std::string::npos) return false;
  for (const CorruptZip& c : registry_.corruptList())
    if (equalNoCase(std::string_view(c.path).substr(c.path.rfind('/') + 1), name) && beingWritten(c)) return true;
  return false;
}

int VxWalk::byId(unsigned id, bool hiddenOk) {
  auto view = registry_.view();
  const int slot = id < static_cast<unsigned>(kIdCount) ? static_cast<int>(id) : -1;
  if (view->idKind(slot) == IdKind::kNode) {
    // A library of the node being written is read by a refresh once it is
    // whole; while it is not, the node's answer cannot be whole either.
    // (Not for a node whose libraries the search leaves out.)
    const MultiLevelLibrary* node = view->nodeById(slot);
    if (node && !(searching_ && !hiddenOk && node->hidden())) {
      if (std::optional<CorruptZip> unread = unreadArchive(*view, *node)) {
        if (session_.waitParentUpdate && session_.waitParentUpdate() == 1) view = registry_.view();
        if (!view->findByPath(unread->path))
          return end(beingUpdated(vez::lineText(unread->path.substr(unread->path.rfind('/') + 1))));
      }
    }
  }
  std::vector<Library> libraries;
  const MultiLevelLibrary* node = nullptr;
  std::string nodeName;
  switch (view->idKind(slot)) {
    case IdKind::kLibrary: {
      Library library = view->libraryById(slot);
      libraries.push_back(library);
      nodeName = nodeNameOf(*view, *library);
      break;
    }
    case IdKind::kNode:
      node = view->nodeById(slot);
      if (!node) return end("511 Unknown node type\n");
      libraries = node->libraries;
      nodeName = node->name;
      break;
    default:
      return end("511 Invalid ID " + std::to_string(id) + "\n");
  }
  for (const Library& library : libraries) {
    if (node && searching_ && !hiddenOk && hiddenLibrary(*view, *library)) continue;
    if (served(*library)) continue;
    if (gone()) return 0;
    // Each library of a node is checked: any of them may have been replaced.
    if (changed(*library)) return 1;
    int allowed = access(*library);
    if (allowed < 0) return 0;
    if (!allowed) continue;
    bool refreshed = false;
    VxLibraryResult r = runLibrary(*library, nodeName, false, &refreshed);
    if (r == VxLibraryResult::kSendFailed) return 0;
    if (r != VxLibraryResult::kDone) return 1;
  }
  if (!node) return 1;
  for (const MultiLevelLibrary& child : node->children) {
    if (byId(static_cast<unsigned>(child.id), hiddenOk) == 0) return 0;
    if (ended_) return 1;
  }
  return 1;
}

int VxWalk::byName(const std::string& pattern) {
restart:
  auto view = registry_.view();
  bool anyPassed = false, anyFound = false;
  for (Library library = view->findDatabase(pattern); library; library = view->findDatabase(pattern, library.get())) {
    anyFound = true;
    if (searching_ && hiddenLibrary(*view, *library)) continue;
    if (served(*library)) {
      anyPassed = true;
      continue;
    }
    if (gone()) return 0;
    // By name as by ID: a file changed since it was read is not searched.
    if (changed(*library)) return 1;
    int allowed = access(*library);
    if (allowed < 0) return 0;
    anyPassed = true;
    if (!allowed) {
      if (pattern == "*") continue;
      return 1;
    }
    bool refreshed = false;
    VxLibraryResult r = runLibrary(*library, nodeNameOf(*view, *library), true, &refreshed);
    if (r == VxLibraryResult::kSendFailed) return 0;
    if (r == VxLibraryResult::kChanged || r == VxLibraryResult::kTooMany) return 1;
    if (r == VxLibraryResult::kUnzipFailed) {
      if (refreshed) goto restart;
      return 1;
    }
  }
  // A library file caught half written by a refresh is out of the registry
  // until it is whole: while it changes, or was written a moment ago, it is
  // being updated, not unknown, and a list's answer is not whole either.
  if (!anyFound && unreadNamed(pattern)) return end(beingUpdated(vez::lineText(pattern)));
  // "-.kvo", when no library is called that, stands for the whole structure.
  if (!anyPassed && pattern == "-.kvo") return byId(0, false);
  return 1;
}

// The items of the libraries word: IDs until the first item that is not all
// digits, names from there on. The result is the last item's.
int walkItems(const std::string& libraries, VxWalk& walk) {
  std::string copy = libraries;
  char* cursor = copy.data();
  bool names = false;
  int result = 1;
  while (char* item = nextToken(&cursor)) {
    if (walk.ended()) break;
    std::string_view word(item);
    if (word.empty()) continue;
    if (!names && word.find_first_not_of("0123456789") == std::string_view::npos) {
      unsigned id = static_cast<unsigned>(std::strtoul(item, nullptr, 10));
      result = walk.byId(id, walk.hiddenNode(id));
    } else {
      names = true;
      result = walk.byName(std::string(word));
    }
  }
  return result;
}

}  // namespace

int runVxsrch(const ZipList& registry, const std::vector<std::string>& words, VxSession& session) {
  std::optional<VxsrchArgs> args = parseVxsrchArgs(words);
  if (!args) return session.send("400 Syntax error in VXSRCH command. Try HELP VXSRCH\n") ? 1 : 0;
  if (std::optional<std::string> term = illegalPatternTerm(args->pattern))
    return session.send("400 Illegal term \"" + *term + "\" in pattern.\n") ? 1 : 0;
  if (!session.send("300-Database Filename Hash DocType Score Tokens Comment\n")) return 0;
  VxWalk walk(registry, session, true,
              [&](const ZipStructure& library, const std::string& nodeName, bool byName, const CentralHeader*& member) {
                return vxSearchLibrary(library, *args, nodeName, !byName, session.send, member, session.gone);
              });
  int result = walkItems(args->libraries, walk);
  if (!walk.ended() && !session.send("200-VXSRCH executed.\n")) return 0;
  return result;
}

int runVxsrchsgs(const ZipList& registry, const std::vector<std::string>& words, VxSession& session) {
  std::optional<VxsrchsgsArgs> args = parseVxsrchsgsArgs(words);
  if (!args) return session.send("400 Syntax error in VXSRCHSGS command. Try HELP VXSRCHSGS\n") ? 1 : 0;
  if (!equalNoCase(args->indexName, "fulltext.vxx"))
    return session.send("511 Suggestions are not supported for " + args->indexName + " file\n") ? 1 : 0;
  if (args->maximum < 1)
    return session.send("511 Suggestions are not provided for input value " + std::to_string(args->maximum) + "\n")
               ? 1
               : 0;
  if (args->maximum > 100) args->maximum = 100;
  if (std::optional<std::string> term = illegalPatternTerm(args->prefix))
    return session.send("400 Illegal term \"" + *term + "\" in pattern.\n") ? 1 : 0;
  if (!session.send("300-Database Suggestions\n")) return 0;
  VxWalk walk(registry, session, false,
              [&](const ZipStructure& library, const std::string&, bool byName, const CentralHeader*& member) {
                return vxSuggestLibrary(library, *args, byName, session.send, member);
              });
  int result = walkItems(args->libraries, walk);
  if (!walk.ended() && !session.send("200-VXSRCHSGS executed.\n")) return 0;
  return result;
}

}  // namespace kivo::daemon
