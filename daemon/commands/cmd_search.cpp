// SRCH, PUSRCH, MSRCH and MPSRCH: searches that need no VXIX index. SRCH
// finds text in HTML members, PUSRCH fields of PU-index records, MSRCH and
// MPSRCH libraries of the multilevel structure by archive comment and date.
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/vez/vezprotocol.h"
#include "daemon/archive/unzip.h"
#include "daemon/commands/commands.h"
#include "daemon/commands/libraryselect.h"
#include "daemon/commands/librarystate.h"
#include "daemon/core/log.h"
#include "daemon/net/idlist.h"
#include "daemon/registry/ziplist.h"
#include "daemon/search/anchorscanner.h"
#include "daemon/search/hitcontext.h"
#include "daemon/search/productpattern.h"
#include "daemon/search/productsearch.h"
#include "daemon/search/puindex.h"

namespace kivo::daemon {

namespace {

constexpr size_t kSrchBuffer = 1048576;

bool isAllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string_view memberData(const Unzip& unzip) {
  return std::string_view(reinterpret_cast<const char*>(unzip.data()), unzip.dataSize());
}

// Where a page's body begins: the body mark, else the body tag, else 0.
size_t bodyStart(std::string_view page) {
  std::string lower(page);
  lowerCase(lower);
  size_t at = lower.find("<!--@body-->");
  if (at == std::string::npos) at = lower.find("<body");
  return at == std::string::npos ? 0 : at;
}

// The libraries a SRCH by ID serves: 1, or 0 when a reply line ended the
// command, -1 when sending it failed.
int librariesById(ServerSession& s, const ZipListView& view, std::string_view word, std::vector<Library>& out) {
  unsigned long id = std::strtoul(std::string(word).c_str(), nullptr, 10);
  IdKind kind = id < static_cast<unsigned long>(kIdCount) ? view.idKind(static_cast<int>(id)) : IdKind::kFree;
  if (kind == IdKind::kLibrary) {
    out.push_back(view.libraryById(static_cast<int>(id)));
  } else if (kind == IdKind::kNode) {
    const MultiLevelLibrary* node = view.nodeById(static_cast<int>(id));
    if (!node || node->libraries.empty()) {
      std::string name = node ? vez::lineText(node->name) : std::string();
      return s.send("510 Node contains no databases '" + name + "'\n") ? 0 : -1;
    }
    out = node->libraries;
  } else {
    return s.send("511 Invalid ID " + std::to_string(id) + "\n") ? 0 : -1;
  }
  return 1;
}

enum class Step { kNext, kRestart, kEnd, kFinal, kFailed };

// SRCH in one library: the first member matching the pattern that can be
// extracted is searched from its body on.
class SrchRun {
 public:
  SrchRun(Command& c, AnchorScanner& scanner, Unzip& unzip)
      : c_(c), s_(c.session), scanner_(scanner), unzip_(unzip), filePattern_(c.args[2]),
        mode_(static_cast<int>(std::strtol(c.args[3].c_str(), nullptr, 10))), anchor_(c.args[4]) {
    for (char& ch : anchor_)
      if (ch == ' ') ch = '_';
  }

  Step searchLibrary(const ZipStructure& lib, bool byId) {
    // The hits quote the pages: the same access check as RETR.
    switch (libraryGate(c_, lib)) {
      case Gate::NoUser:
        return refuseWithoutUser(c_, "550-No username specified\n") == kAnswered ? Step::kEnd : Step::kFailed;
      case Gate::Skip:
        return Step::kNext;
      case Gate::Open:
        break;
    }
    for (const CentralHeader* m = lib.findMember(filePattern_); m; m = lib.findMember(filePattern_, m)) {
      // A stored page is read from the archive's mapping.
      platform::GuardedReads reads;
      if (unzip_.extract(&lib, m, -1, -1) != 1) {
        // One refresh per command: a member that stays broken after it
        // would otherwise restart the search for ever.
        if (!refreshed_ && c_.server().waitParentUpdate(s_) == 1) {
          refreshed_ = true;
          if (byId) continue;
          return Step::kRestart;
        }
        logMessage(kWarn, "Unzip of %s %s failed during search", lib.path.c_str(), m->name.c_str());
        if (vezLibraryState(lib, s_)) return Step::kEnd;
        // A 310 line reads as a head: the end line must follow it, or the
        // client would wait for the end of the reply.
        if (!s_.send("310-Failed to unzip " + vez::lineText(lib.path) + " " + vez::lineText(m->name) + "\n"))
          return Step::kFailed;
        return Step::kFinal;
      }
      std::string_view page = memberData(unzip_);
      size_t start = bodyStart(page);
      std::string_view body = page.substr(start);
      long hit = scanner_.search(body, mode_, anchor_);
      std::string context;
      if (hit >= 0) {
        std::string_view fromHit = body.substr(static_cast<size_t>(hit));
        if (mode_ == AnchorScanner::kWords) {
          size_t used = hitContext(context, body, static_cast<size_t>(hit));
          hitTitleText(context, fromHit, false, used);
        } else {
          hitTitleText(context, fromHit, true, 0);
        }
      }
      if (vezLibraryReadState(lib, reads, s_)) return Step::kEnd;
      if (hit < 0) return Step::kNext;
      std::string line = vez::formatSrchLine(lib.fileName, m->name, start + static_cast<size_t>(hit), context);
      return s_.send(line) ? Step::kNext : Step::kFailed;
    }
    return Step::kNext;
  }

 private:
  Command& c_;
  ServerSession& s_;
  AnchorScanner& scanner_;
  Unzip& unzip_;
  std::string filePattern_;
  int mode_;
  std::string anchor_;
  bool refreshed_ = false;
};

}  // namespace

int vezCmdSrch(Command& c) {
  ServerSession& s = c.session;
  if (c.args.size() < 5) return s.send("400 Syntax error in SRCH command. Try HELP SRCH\n");
  auto scanner = NewAnchorScanner(AnchorScanner::kNoCase);
  if (!scanner) {
    logMessage(kErr, "Could not create Search structure for SRCH command");
    return s.send("500-Could not create Search structure for SRCH command\n");
  }
  scanner->setPattern(c.args[0]);
  auto unzip = NewUnzip(kSrchBuffer);
  if (!unzip) return s.send("500-Could not create Unzip object\n");
  unzip->setMemoryLimit(kSearchedMemberBytes);
  if (!s.send(vez::kSrchHead)) return 0;

  SrchRun run(c, *scanner, *unzip);
  ZipList* registry = c.server().zipList();
  const std::string& dbArg = c.args[1];
  if (isAllDigits(dbArg)) {
    auto view = registry->view();
    std::vector<Library> libraries;
    if (int r = librariesById(s, *view, dbArg, libraries); r != 1) return r == 0 ? 1 : 0;
    for (const Library& lib : libraries) {
      if (vezLibraryState(*lib, s)) return 1;
      Step step = run.searchLibrary(*lib, true);
      if (step == Step::kFailed) return 0;
      if (step == Step::kEnd) return 1;
      if (step == Step::kFinal) break;
    }
  } else {
    bool again = true;
    while (again) {
      again = false;
      auto view = registry->view();
      for (Library lib = view->findDatabase(dbArg); lib; lib = view->findDatabase(dbArg, lib.get())) {
        if (vezLibraryState(*lib, s)) return 1;
        Step step = run.searchLibrary(*lib, false);
        if (step == Step::kFailed) return 0;
        if (step == Step::kEnd) return 1;
        if (step == Step::kFinal) break;
        if (step == Step::kRestart) {
          again = true;
          break;
        }
      }
    }
  }
  return s.send("200-SRCH executed.\n");
}

int vezCmdPusrch(Command& c) {
  ServerSession& s = c.session;
  if (c.args.size() < 2) return s.send("400 Syntax error in PUSRCH command. Try HELP PUSRCH\n");
  std::vector<std::string> values;
  for (size_t i = 2; i < c.args.size() && values.size() < kPuFieldCount; ++i) values.push_back(c.args[i]);
  PuFieldMatcher matcher(std::move(values));
  // Members are extracted whole: a fixed buffer would leave the records past
  // its end unsearched while the counters report them as inspected.
  auto unzip = NewUnzip();
  if (!unzip) return s.send("500-Could not create Unzip object\n");
  unzip->setMemoryLimit(kSearchedMemberBytes);
  if (!s.send(vez::kPusrchHead)) return 0;

  unsigned long libraries = 0, members = 0, lines = 0;
  ZipList* registry = c.server().zipList();
  const std::string& dbArg = c.args[0];
  const std::string& filePattern = c.args[1];
  bool again = true, refreshed = false;
  while (again) {
    again = false;
    libraries = members = lines = 0;
    auto view = registry->view();
    for (Library lib = view->findDatabase(dbArg); lib && !again; lib = view->findDatabase(dbArg, lib.get())) {
      if (vezLibraryState(*lib, s)) return 1;
      ++libraries;
      for (const CentralHeader* m = lib->findMember(filePattern); m; m = lib->findMember(filePattern, m)) {
        // A stored member is read from the archive's mapping: its hit lines
        // go out once the file proved unchanged.
        platform::GuardedReads reads;
        if (unzip->extract(lib.get(), m, -1, -1) != 1) {
          if (!refreshed && c.server().waitParentUpdate(s) == 1) {
            refreshed = again = true;
            break;
          }
          logMessage(kWarn, "Unzip of %s %s failed during pusrch", lib->path.c_str(), m->name.c_str());
          if (vezLibraryState(*lib, s)) return 1;
          // The end line follows the 310 line (which reads as a head).
          return s.send("310-Failed to unzip " + vez::lineText(lib->path) + " " + vez::lineText(m->name) + "\n") &&
                 s.send(vez::formatPusrchEnd(libraries, members, lines));
        }
        ++members;
        std::string hits;
        lines += walkPuRecords(memberData(*unzip), [&](const PuLine& line) {
          if (matcher.matches(line)) hits += puHitLine(lib->fileName, m->name, line);
          return true;
        });
        if (vezLibraryReadState(*lib, reads, s)) return 1;
        if (!hits.empty() && !s.send(hits)) return 0;
      }
    }
  }
  return s.send(vez::formatPusrchEnd(libraries, members, lines));
}

namespace {

// The walk of MSRCH and MPSRCH over the multilevel structure.
class ProductWalk {
 public:
  ProductWalk(Command& c, const MultiLevelLibrary* start, bool fromNode) : c_(c), s_(c.session), start_(start) {
    fromNode_ = fromNode;
  }

  // Level-1 folder filter (none: every folder), library-kind filter, and
  // hiding of "__" nodes and "//" libraries (MPSRCH).
  const IdList* folderFilter = nullptr;
  bool kindFilter = false;
  bool hideHidden = false;
  const char* invalidParams = "500-Invalid params MSRCH command\n";
  // 1 list the library, 0 skip it, -1 a pattern that does not parse: the
  // walk ends with a 500 line of the text in `error`.
  std::function<int(const ZipStructure&, std::string& error)> test;

  // 1 when every part of the walk succeeded. An error line ends the reply
  // by itself (ended()), except a pattern's syntax error, which the
  // command's failure line follows (0 and not ended). broken(): a send
  // failed.
  int run() {
    if (!start_) return endWith(invalidParams);
    hideAll_ = hideHidden && !start_->hidden();
    std::string path;
    if (fromNode_ && start_->level >= 2) path = " / " + start_->name;
    else if (start_->level == 1) path = start_->name;
    return walk(*start_, start_->level, path);
  }

 private:
  int endWith(const std::string& line) {
    ended_ = true;
    if (!s_.send(line)) broken_ = true;
    return 0;
  }

  // LDAP: the session needs a user.
  bool ldapUser() {
    LDAPserv* ldap = s_.ldap();
    if (!ldap || !ldap->user().empty()) return true;
    logMessage(kWarn, "No username specified for session\n");
    endWith("550-No LDAP username specified\n");
    return false;
  }

  bool kindPasses(const ZipStructure& lib) {
    if (!kindFilter || !s_.profile()) return true;
    size_t dot = lib.fileName.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : lib.fileName.substr(dot + 1);
    return equalNoCase(ext, "ahx") || s_.profile()->kindAllowed(ext) == 1;
  }

  bool sendLine(const ZipStructure& lib, const std::string& path) {
    return s_.send(vez::formatSystemLine(lib.fileName, lib.id, lib.comment, lib.modificationTime / 1000000000, path,
                                         lib.fileSize, libraryPublished(c_, lib)));
  }

  int walk(const MultiLevelLibrary& node, int depth, const std::string& path) {
    if (depth == 1 && folderFilter && folderFilter->containsId(node.id) != 1) return 1;
    if (hideAll_ && node.hidden()) return 1;
    if (!ldapUser()) return 0;
    if (!nodeVisible(c_, node)) return 1;

    for (const Library& lib : node.libraries) {
      if (!kindPasses(*lib) || !libraryVisible(c_, *lib)) continue;
      if (hideAll_ && lib->hidden()) continue;
      std::string error;
      int r = test(*lib, error);
      if (r < 0) {
        stopped_ = true;
        if (!s_.reply(500, '-', error)) broken_ = true;
        return 0;
      }
      if (r == 1 && !sendLine(*lib, path)) {
        broken_ = true;
        return 0;
      }
    }
    int result = 1;
    for (const MultiLevelLibrary& child : node.children) {
      std::string childPath = depth + 1 == 1 ? child.name : path + " / " + child.name;
      if (walk(child, depth + 1, childPath) != 1) result = 0;
      if (ended_ || broken_ || stopped_) return 0;
    }
    return result;
  }

 public:
  bool ended() const { return ended_; }
  bool broken() const { return broken_; }

 private:

  Command& c_;
  ServerSession& s_;
  const MultiLevelLibrary* start_;
  bool fromNode_ = false;
  bool hideAll_ = false;
  bool ended_ = false;
  bool stopped_ = false;  // by a pattern's syntax error
  bool broken_ = false;
};

// The optional node-ID word: 0 or missing means the root.
std::optional<int> nodeIdWord(const Command& c, size_t i) {
  if (i >= c.args.size() || c.args[i].empty()) return std::nullopt;
  long id = std::strtol(c.args[i].c_str(), nullptr, 10);
  if (id == 0) return std::nullopt;
  return static_cast<int>(id);
}

}  // namespace

int vezCmdMsrch(Command& c) {
  ServerSession& s = c.session;
  std::string pattern = c.args.empty() ? std::string() : c.args[0];
  if (!s.send(vez::kMsrchHead)) return 0;
  auto view = c.server().zipList()->view();
  std::optional<int> id = nodeIdWord(c, 1);
  const MultiLevelLibrary* start = view->root();
  if (id) {
    start = *id > 0 && *id < kIdCount ? view->nodeById(*id) : nullptr;
    if (!start) return s.send("500 Invalid Product Name'" + pattern + "'\n");
  }
  ProductWalk walk(c, start, id.has_value());
  if (!id) {
    walk.folderFilter = s.profile();
    walk.kindFilter = true;
  }
  walk.test = [&](const ZipStructure& lib, std::string& error) {
    if (lib.comment.empty()) return 0;
    std::string subject = msrchSubject(lib.comment, libraryDateText(lib.modificationTime));
    int r = productMatches(pattern.c_str(), subject.c_str());
    if (r < 0) error = "Invalid syntax of search pattern \"" + pattern + "\"";
    return r;
  };
  int result = walk.run();
  if (walk.broken()) return 0;
  if (walk.ended()) return 1;
  return s.send(result == 1 ? "200-MSRCH executed.\n" : "500-MSRCH failed.\n");
}

int vezCmdMpsrch(Command& c) {
  ServerSession& s = c.session;
  auto word = [&](size_t i) { return i < c.args.size() ? c.args[i] : std::string(); };
  MpsrchFilter filter{word(0), word(1), readDateBound(word(2), false), readDateBound(word(3), true)};
  std::unique_ptr<IdList> systems;
  if (!word(4).empty()) {
    systems = std::make_unique<IdList>();
    systems->setIds(word(4).c_str());
  }
  auto view = c.server().zipList()->view();
  std::optional<int> id = nodeIdWord(c, 5);
  const MultiLevelLibrary* start = view->root();
  if (id) {
    start = *id > 0 && *id < kIdCount ? view->nodeById(*id) : nullptr;
    if (!start) return s.send("500-MPSRCH failed.\n");
  }
  if (!s.send(vez::kMpsrchHead)) return 0;
  ProductWalk walk(c, start, id.has_value());
  walk.kindFilter = true;
  walk.hideHidden = true;
  if (id) {
    walk.invalidParams = "500-Invalid params MPSRCH command\n";
  } else {
    walk.folderFilter = systems ? systems.get() : s.profile();
  }
  walk.test = [&](const ZipStructure& lib, std::string& error) {
    switch (filter.accepts(lib.comment, libraryDateText(lib.modificationTime))) {
      case MpsrchFilter::kAccept:
        return 1;
      case MpsrchFilter::kReject:
        return 0;
      case MpsrchFilter::kBadName:
        error = "Invalid syntax of name pattern \"" + filter.namePattern + "\"";
        return -1;
      case MpsrchFilter::kBadProduct:
        error = "Invalid syntax of prodid pattern \"" + filter.productPattern + "\"";
        return -1;
    }
    return 0;
  };
  int result = walk.run();
  if (walk.broken()) return 0;
  if (walk.ended()) return 1;
  return s.send(result == 1 ? "200-MPSRCH executed.\n" : "500-MPSRCH failed.\n");
}

}  // namespace kivo::daemon
