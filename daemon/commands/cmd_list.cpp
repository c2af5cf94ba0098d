// LIST, LANGLIST, BLOBTYPES, MLLIST, MLNLIST and MLSLIST: the libraries and
// the multilevel structure as a session may see them.
#include <cstdlib>

#include "base/doc/langprefix.h"
#include "base/util/latin1.h"
#include "base/vez/vezprotocol.h"
#include "daemon/commands/commands.h"
#include "daemon/commands/libraryselect.h"
#include "daemon/commands/revision.h"
#include "daemon/core/helpers.h"
#include "daemon/core/log.h"

namespace kivo::daemon {

namespace {

// Answers the listing commands. The library and node listings work from one view of the ZIP list,
// held by the handler while it runs because start nodes are raw pointers into it. MLLIST and
// MLNLIST resolve their argument with findStart, MLSLIST with findProductNode; a recursive walk
// then prints what passes the access checks, returning 0 to stop and 1 to go on. Lines gather in
// an Output, which sends once it holds 65536 bytes and needs a last flush. Arguments are resolved
// and the LDAP user checked before the list head is added.
constexpr size_t kFlushAt = 65536;

// Reply lines gathered and sent in larger pieces.
class Output {
 public:
  explicit Output(Command& c) : c_(c) {}
  bool add(const std::string& line) {
    text_ += line;
    return text_.size() < kFlushAt || flush();
  }
  // Clears the text even when the send fails, so the same lines are not sent twice. An empty
  // buffer counts as success without a send.
  bool flush() {
    bool ok = text_.empty() || c_.session.send(text_);
    text_.clear();
    return ok;
  }

 private:
  Command& c_;
  std::string text_;
};

int64_t seconds(int64_t ns) { return ns / 1000000000; }

std::string libraryLine(Command& c, const ZipStructure& lib, int level) {
  return vez::formatLibraryLine(level, lib.fileName, lib.code, static_cast<unsigned>(lib.id), lib.fileSize,
                                lib.members.size(), seconds(lib.modificationTime), lib.comment,
                                libraryPublished(c, lib));
}

std::string nodeLine(const MultiLevelLibrary& node) {
  return vez::formatNodeLine(node.level, static_cast<unsigned>(node.id), node.created, node.name);
}

// With LDAP every walk needs the session's user.
bool ldapUserMissing(Command& c) {
  LDAPserv* ldap = c.session.ldap();
  return ldap && ldap->user().empty();
}

int noLdapUser(Command& c) {
  logMessage(kWarn, "No username specified for session");
  c.session.send("550-No LDAP username specified\n");
  return 0;
}

void logGranted(Command& c, const ZipStructure& lib) {
  if (LDAPserv* ldap = c.session.ldap())
    logMessage(kDbg, "Access granted to %s for %s", lib.fileName.c_str(), ldap->user().c_str());
}

// A library shown by a walk: 1 shown, 0 left out, -1 refused by LDAP.
int showLibrary(Command& c, Output& out, const ZipStructure& lib, int level, bool hideHidden, bool& ok) {
  // Unlisted and hidden libraries drop out before the access test, so they count as left out, not
  // as refused.
  if (!libraryListed(c, lib) || (hideHidden && lib.hidden())) return 0;
  if (!libraryVisible(c, lib)) return -1;
  logGranted(c, lib);
  // The result is 1 even when the send failed, so callers must test ok as well. ok is written only
  // here and otherwise keeps its old value.
  ok = out.add(libraryLine(c, lib, level));
  return 1;
}

// MLLIST's walk. Mode 0 starts at a node (shown even when hidden: the
// request starts there), mode 1 walks below it, mode 2 lists the first
// shown library alone.
int listNodeLibraries(Command& c, Output& out, const MultiLevelLibrary* node, const ZipStructure* library,
                      int mode) {
  bool ok = true;
  if (!node) {
    if (!library) return 1;
    int shown = showLibrary(c, out, *library, 0, false, ok);
    if (!ok) return 0;
    return shown < 0 ? 0 : 1;
  }
  // A hidden or unseen node cuts off its whole subtree but returns 1, so that its siblings are
  // still walked.
  if (mode == 1 && node->hidden()) return 1;
  if (!nodeVisible(c, *node)) return 1;
  if (!folderListed(c, *node)) return 1;
  if (!out.add(nodeLine(*node))) return 0;
  for (const Library& lib : node->libraries) {
    int shown = showLibrary(c, out, *lib, node->level, mode != 2, ok);
    if (!ok) return 0;
    if (shown < 0 && mode == 2) return 0;
    if (shown > 0 && mode == 2) break;
  }
  // Children go in with mode 1, so hidden ones are skipped even when the start node was hidden
  // itself.
  for (const MultiLevelLibrary& child : node->children)
    if (!listNodeLibraries(c, out, &child, nullptr, 1)) return 0;
  return 1;
}

// The library a name with a library number in square brackets chooses.
Library findLatestByNumber(Command& c, const ZipListView& view, std::string_view name) {
  std::optional<std::string> key = bracketKey(name);
  if (!key) return nullptr;
  const std::vector<Library>& list = view.byNumber();
  // Runs parallel to list, so the chosen index picks the library directly. The string views point
  // into the libraries, so view must stay alive until the choice is made.
  std::vector<std::string_view> numbers;
  numbers.reserve(list.size());
  for (const Library& lib : list) numbers.push_back(lib->libraryNumber);
  std::optional<size_t> at = chooseByNumber(*key, numbers, [&](size_t i) {
    if (ldapUserMissing(c)) {
      logMessage(kWarn, "No username specified for session");
      return Access::NoUser;
    }
    return libraryVisible(c, *list[i]) ? Access::Granted : Access::Refused;
  });
  return at ? list[*at] : nullptr;
}

// Where a walk begins. findStart sets at most one of the two; both stay null when there is no
// argument and the view has no root.
struct Start {
  const MultiLevelLibrary* node = nullptr;
  Library library;
};

// MLLIST's and MLNLIST's argument: kGoOn with the start, or the reply sent.
int findStart(Command& c, const ZipListView& view, const char* arg, Start& start) {
  if (!arg) {
    start.node = view.root();
    return kGoOn;
  }
  if (isIdText(arg)) {
    unsigned long id = std::strtoul(arg, nullptr, 10);
    // The range is tested before the cast to int, so an overlarge number cannot wrap into a valid
    // ID. On overflow strtoul returns its largest value, which ends as kFree too.
    IdKind kind = id < static_cast<unsigned long>(kIdCount) ? view.idKind(static_cast<int>(id)) : IdKind::kFree;
    if (kind == IdKind::kFree) return answer(c, "511 Invalid ID " + std::to_string(id) + "\n");
    if (kind == IdKind::kNode) start.node = view.nodeById(static_cast<int>(id));
    else start.library = view.libraryById(static_cast<int>(id));
    if (!start.node && !start.library) return answer(c, "519 Unknown node type\n");
    return kGoOn;
  }
  start.library = bracketKey(arg) ? findLatestByNumber(c, view, arg) : view.findDatabase(arg);
  if (!start.library) return answer(c, "511 Invalid database '" + vez::lineText(arg) + "'\n");
  return kGoOn;
}

// Turns a findStart step into the handler's return value: 0 if the reply could not be written,
// otherwise 1.
int result(int step) { return step == kWriteFailed ? 0 : 1; }

}  // namespace

// ---- LIST, LANGLIST, BLOBTYPES -------------------------------------------------

int vezCmdList(Command& c) {
  const char* pattern = c.arg(0) ? c.arg(0) : "*";
  auto view = c.server().zipList()->view();
  Output out(c);
  if (!out.add(std::string(vez::kListHead))) return 0;
  // Each search is given the library found before it to reach the next match. With no match the
  // reply is just the head and the closing line.
  for (Library lib = view->findDatabase(pattern); lib; lib = view->findDatabase(pattern, lib.get()))
    if (!out.add(vez::formatListLine(lib->fileName, lib->fileSize, lib->members.size(),
                                     seconds(lib->modificationTime), lib->comment)))
      return 0;
  return out.add("200-LIST executed.\n") && out.flush();
}

int vezCmdLanglist(Command& c) {
  std::vector<LangList::Entry> entries = c.server().zipList()->langList().snapshot();
  if (entries.empty()) return c.session.send("200 EN\n");
  std::string codes;
  for (const LangList::Entry& e : entries) {
    // Stops at the first code that would take the text past 1023 characters. Two-letter codes use
    // 3 each with the space, so 341 fit exactly and the 342nd ends the loop.
    if (codes.size() + e.code.size() + 1 > 1023) break;
    codes += e.code + " ";
  }
  return c.session.send("200 " + vez::lineText(codes) + " \n");
}

int vezCmdBlobtypes(Command& c) {
  // A type's number in the reply is its position here, counted from 1, so the order matters. If
  // the scanner includes only .z and .zip, the reply carries 2 and 3.
  static const char* const kExtensions[] = {".kvo", ".z", ".zip", ".zdf", ".zsw", ".zgp"};
  FilesysScanner* scanner = c.server().zipList()->scanner();
  std::string kinds;
  for (int kind = 1; kind <= 6; ++kind)
    if (scanner->includePattern(kExtensions[kind - 1])) kinds += std::to_string(kind) + " ";
  return c.session.send("200 " + kinds + " \n");
}

// ---- MLLIST --------------------------------------------------------------------

int vezCmdMllist(Command& c) {
  auto view = c.server().zipList()->view();
  const char* arg = c.arg(0);
  Start start;
  int step = findStart(c, *view, arg, start);
  if (step != kGoOn) return result(step);
  if (ldapUserMissing(c)) return noLdapUser(c);
  Output out(c);
  if (!out.add(std::string(vez::kMultilevelHead))) return 0;
  int walked;
  if (start.library) {
    walked = listNodeLibraries(c, out, nullptr, start.library.get(), 2);
    // A 0 here means refused or not sent. A library chosen by name gets the 500 line; one chosen
    // by ID goes on to the flush below and returns 0.
    if (!walked && arg && !isIdText(arg)) return out.add("500-Failed to list libraries\n") && out.flush();
  } else if (start.node) {
    walked = listNodeLibraries(c, out, start.node, nullptr, 0);
  } else {
    // No multilevel structure: the registry's libraries by name.
    bool ok = true;
    // Reached only without an argument and without a root. A refused library gives -1 and leaves
    // ok true, so the loop passes over it.
    walked = 1;
    for (const Library& lib : view->libraries())
      if (showLibrary(c, out, *lib, 0, true, ok) && !ok) return 0;
  }
  if (!walked) {
    out.flush();
    return 0;
  }
  return out.add("200-MLLIST executed.\n") && out.flush();
}

// ---- MLNLIST -------------------------------------------------------------------

namespace {

// State shared by one MLNLIST recursion. found records that some folder grants upload; hiddenStart
// is set once from the start node and lifts the hidden test for the whole walk.
struct UploadWalk {
  Command& c;
  Output& out;
  std::string user;
  bool found = false;
  bool hiddenStart = false;
};

// Asks about the user given in the command's second argument and accepts only a first value of
// exactly "7". Without LDAP no folder qualifies, so MLNLIST ends in its 550 reply.
bool hasUploadRights(Command& c, const MultiLevelLibrary& node, const std::string& user) {
  LDAPserv* ldap = c.session.ldap();
  if (!ldap) return false;
  LdapValues values = ldap->systemAccess(node.label, user);
  return values && !values->empty() && values->front() == "7";
}

// A folder without upload rights is still printed and walked if not hidden, since one below it may
// qualify; its libraries are left out. A hidden one without rights ends its branch, unless the
// walk began at a hidden node.
int listUploadFolders(UploadWalk& w, const MultiLevelLibrary& node) {
  if (!nodeVisible(w.c, node) || !folderListed(w.c, node)) return 1;
  bool upload = hasUploadRights(w.c, node, w.user);
  if (node.hidden() && !w.hiddenStart && !upload) return 1;
  if (!w.out.add(nodeLine(node))) return 0;
  if (upload) {
    w.found = true;
    bool ok = true;
    for (const Library& lib : node.libraries) {
      showLibrary(w.c, w.out, *lib, node.level, false, ok);
      if (!ok) return 0;
    }
  }
  for (const MultiLevelLibrary& child : node.children)
    if (!listUploadFolders(w, child)) return 0;
  return 1;
}

}  // namespace

int vezCmdMlnlist(Command& c) {
  auto view = c.server().zipList()->view();
  Start start;
  int step = findStart(c, *view, c.arg(0), start);
  if (step != kGoOn) return result(step);
  if (ldapUserMissing(c)) return noLdapUser(c);
  Output out(c);
  if (!out.add(std::string(vez::kMultilevelHead))) return 0;
  const char* none = "550-No folder with upload access available\n";
  // An argument that chose a library leaves node null, so it is refused here like a node at level
  // 0.
  if (!start.node || start.node->level == 0) {
    out.add(none) && out.flush();
    return 0;
  }
  UploadWalk walk{c, out, c.arg(1) ? c.arg(1) : ""};
  walk.hiddenStart = start.node->hidden();
  if (!listUploadFolders(walk, *start.node)) {
    out.flush();
    return 0;
  }
  // Folder lines may have been added by now, so the client can get nodes followed by the 550 line.
  if (!walk.found) {
    out.add(none) && out.flush();
    return 0;
  }
  return out.add("200-MLNLIST executed.\n") && out.flush();
}

// ---- MLSLIST -------------------------------------------------------------------

namespace {

bool sameDirectory(std::string_view a, std::string_view b) {
  return equalNoCase(removeSpacesDir(a, 4096), removeSpacesDir(b, 4096));
}

bool sameName(std::string_view a, std::string_view b) {
  return equalNoCase(removeSpaces(a, 4096), removeSpaces(b, 4096));
}

// Splits at '/' if the text has one, otherwise at '\', and follows the parts down from the root.
// "Root/A/B/" gives Root, A, B and an empty last part, which is dropped. At least one part is
// kept, so front() is valid.
const MultiLevelLibrary* findByPathParts(const MultiLevelLibrary& root, std::string_view text) {
  char separator = text.find('/') != std::string_view::npos ? '/' : '\\';
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    size_t at = text.find(separator, from);
    parts.emplace_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  while (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (!sameName(parts.front(), root.name)) return nullptr;
  // A root name alone, as in "Root/", chooses the root's first child, or nothing if it has none.
  if (parts.size() == 1) return root.children.empty() ? nullptr : &root.children.front();
  const MultiLevelLibrary* node = &root;
  for (size_t i = 1; i < parts.size(); ++i) {
    const MultiLevelLibrary* next = nullptr;
    // The first child with the name is final: if a later part fails below it, a sibling of the
    // same name is not tried.
    for (const MultiLevelLibrary& child : node->children)
      if (sameName(child.name, parts[i])) {
        next = &child;
        break;
      }
    if (!next) return nullptr;
    node = next;
  }
  return node;
}

// Depth-first, parent before children, so the first match in tree order wins. The recursion passes
// atRoot as false, so a path is split only once, from the root.
const MultiLevelLibrary* findProductNode(const MultiLevelLibrary& node, std::string_view text, int mode,
                                         bool atRoot) {
  if (mode == 2 && atRoot && text.find_first_of("/\\") != std::string_view::npos)
    return findByPathParts(node, text);
  if (mode == 1 ? sameDirectory(node.directory, text) : sameName(node.name, text)) return &node;
  for (const MultiLevelLibrary& child : node.children)
    if (const MultiLevelLibrary* found = findProductNode(child, text, mode, false)) return found;
  return nullptr;
}

// Returns 0 for a refused start node or a failed send. A refused node further down is skipped with
// its subtree, and the walk goes on.
int listProductNode(Command& c, Output& out, const MultiLevelLibrary& node, bool hide, bool start) {
  if (!start && hide && node.hidden()) return 1;
  if (!nodeVisible(c, node)) {
    if (start) {
      out.add("550-No permission to view the Product\n");
      return 0;
    }
    return 1;
  }
  if (!folderListed(c, node)) return 1;
  if (!out.add(nodeLine(node))) return 0;
  bool ok = true;
  for (const Library& lib : node.libraries) {
    showLibrary(c, out, *lib, node.level, hide, ok);
    if (!ok) return 0;
  }
  for (const MultiLevelLibrary& child : node.children)
    if (!listProductNode(c, out, child, hide, false)) return 0;
  return 1;
}

}  // namespace

int vezCmdMlslist(Command& c) {
  const char* text = c.arg(0);
  const char* modeWord = c.arg(1);
  if (!text) return c.session.send("500 No Product Name/Path specified \n");
  int mode = 0;
  if (modeWord) {
    if (equalNoCase(modeWord, "path")) mode = 1;
    else if (equalNoCase(modeWord, "name")) mode = 2;
    else mode = std::atoi(modeWord);
  }
  // atoi gives 0 for a word that is no number, so unknown and missing words both end here, while
  // "1" and "2" work like path and name.
  if (mode != 1 && mode != 2) return c.session.send("500 No Name/Path specified \n");
  auto view = c.server().zipList()->view();
  const MultiLevelLibrary* root = view->root();
  if (!root) return c.session.send("500 No Product Structure defined for this Installation \n");
  const std::string invalid = "511 Invalid Product Name/Path'" + vez::lineText(text) + "'\n";
  const MultiLevelLibrary* node = findProductNode(*root, text, mode, true);
  if (!node || (mode == 1 && !sameDirectory(node->directory, text))) return c.session.send(invalid);
  if (ldapUserMissing(c)) return noLdapUser(c);
  Output out(c);
  if (!out.add(std::string(vez::kMultilevelHead))) return 0;
  // When the chosen node is itself hidden, hide is false and hidden entries below it are shown
  // too. A refused start gets this 511 line after its own 550.
  if (!listProductNode(c, out, *node, !node->hidden(), true)) return out.add(invalid) && out.flush();
  return out.add("200-MLSLIST executed.\n") && out.flush();
}

}  // namespace kivo::daemon
