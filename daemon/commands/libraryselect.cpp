/*
 * Turns a command's argument into libraries and decides what a session may see of them. Digits are
 * looked up as the ID of a library or node, other text as a name pattern, both in a registry view
 * kept in the Selection. A miss can lead to one refresh and a second look in the new view. The
 * remaining functions are yes-or-no rules: LDAP attributes decide access, while the include
 * patterns and the session's profile decide listing.
 */
#include "daemon/commands/libraryselect.h"

#include "base/util/latin1.h"
#include "base/vez/vezprotocol.h"
#include "daemon/core/log.h"

namespace kivo::daemon {

bool isIdText(std::string_view text) {
  if (text.empty()) return false;
  for (char ch : text)
    if (ch < '0' || ch > '9') return false;
  return true;
}

// Expects digits only, as isIdText checks. The limit is tested after each digit, so the 64-bit sum
// cannot wrap: "4294967296" gives 4294967295.
static unsigned idValue(std::string_view text) {
  unsigned long long v = 0;
  for (char ch : text) {
    v = v * 10 + static_cast<unsigned>(ch - '0');
    if (v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<unsigned>(v);
}

// A library that failed to read at a refresh and whose file has changed
// since may be whole again: a request that misses it has the registry
// refreshed once (not left to the next scan) and looks again.
static bool refreshedForChangedCorrupt(Command& c, std::string_view name, Selection& out) {
  ZipList* registry = c.server().zipList();
  if (!registry->corruptChanged(name) || c.server().waitParentUpdate(c.session) != 1) return false;
  // The view held so far is a snapshot from before the refresh, so the caller's second look needs
  // this new one.
  out.view = registry->view();
  return true;
}

int selectDatabases(Command& c, std::string_view argument, bool nodeNameInDoubleQuotes, Selection& out) {
  ZipList* registry = c.server().zipList();
  out.view = registry->view();
  out.libraries.clear();
  if (!isIdText(argument)) {
    out.byId = false;
    auto select = [&] {
      // Each search resumes after the library found last, until none is left.
      for (Library lib = out.view->findDatabase(argument); lib; lib = out.view->findDatabase(argument, lib.get()))
        out.libraries.push_back(lib);
    };
    select();
    if (out.libraries.empty() && refreshedForChangedCorrupt(c, argument, out)) select();
    return kGoOn;
  }
  out.byId = true;
  out.id = idValue(argument);
  // An ID outside the range becomes -1 and is treated as free. 5000000000 is first cut to
  // 4294967295, which is also the number the 511 line shows.
  int id = out.id < static_cast<unsigned>(kIdCount) ? static_cast<int>(out.id) : -1;
  // An ID carries no name: any archive of the corrupt list may be it.
  if (id >= 0 && out.view->idKind(id) == IdKind::kFree) refreshedForChangedCorrupt(c, "", out);
  // The kind is asked again because the refresh above may have replaced the view.
  switch (id < 0 ? IdKind::kFree : out.view->idKind(id)) {
    case IdKind::kFree:
      return answer(c, "511 Invalid ID " + std::to_string(out.id) + "\n");
    case IdKind::kLibrary:
      out.libraries.push_back(out.view->libraryById(id));
      return kGoOn;
    case IdKind::kNode: {
      const MultiLevelLibrary* node = out.view->nodeById(id);
      if (node && !node->libraries.empty()) {
        out.libraries = node->libraries;
        return kGoOn;
      }
      std::string name = vez::lineText(node ? node->name : std::string());
      std::string line = nodeNameInDoubleQuotes ? "510 Node contains no databases \"" + name + "\"\n"
                                                : "510 Node contains no databases '" + name + "'\n";
      return answer(c, line);
    }
  }
  return answer(c, "519 Unknown node type\n");
}

// The missing user is tested before the rights, so callers can tell a session without a login
// (NoUser) from a library its user may not see (Skip).
Gate libraryGate(Command& c, const ZipStructure& library) {
  LDAPserv* ldap = c.session.ldap();
  if (!ldap) return Gate::Open;
  if (ldap->user().empty()) return Gate::NoUser;
  if (!libraryVisible(c, library)) return Gate::Skip;
  logMessage(kDbg, "Access granted to %s for %s", library.fileName.c_str(), ldap->user().c_str());
  return Gate::Open;
}

int refuseWithoutUser(Command& c, std::string_view line) {
  logMessage(kWarn, "No username specified for session");
  return answer(c, line);
}

// The result keeps its dot: "a.b.ahx" gives ".ahx".
static std::string extensionOf(const std::string& fileName) {
  size_t dot = fileName.rfind('.');
  return dot == std::string::npos ? std::string() : fileName.substr(dot);
}

bool libraryListed(Command& c, const ZipStructure& library) {
  std::string ext = extensionOf(library.fileName);
  if (equalNoCase(ext, ".anx")) return false;
  if (!c.server().zipList()->scanner()->includePattern(library.path)) return false;
  IdList* profile = c.session.profile();
  // An ".ahx" library passes whatever the profile's kinds are. The kind is compared without its
  // dot; an empty extension starts at 0, since substr(1) on an empty view throws.
  if (profile && !equalNoCase(ext, ".ahx") && !profile->kindAllowed(std::string_view(ext).substr(ext.empty() ? 0 : 1)))
    return false;
  return true;
}

bool folderListed(Command& c, const MultiLevelLibrary& node) {
  IdList* profile = c.session.profile();
  // The profile's IDs restrict level-1 folders only; nodes on other levels pass.
  return node.level != 1 || !profile || profile->containsId(static_cast<unsigned>(node.id));
}

// The registry fetched the attributes of every node and library when it
// loaded them; a session compares them with its user's.
bool nodeVisible(Command& c, const MultiLevelLibrary& node) {
  LDAPserv* ldap = c.session.ldap();
  return !ldap || ldap->hasSystemAccess(node.ldapAttributes) == 1;
}

bool libraryVisible(Command& c, const ZipStructure& library) {
  LDAPserv* ldap = c.session.ldap();
  // Only the result 1 grants access; any other value hides the library.
  return !ldap || ldap->hasLibraryAccess(library.ldapAttributes) == 1;
}

bool libraryPublished(Command& c, const ZipStructure& library) {
  return c.session.ldap() && library.published == 1;
}

}  // namespace kivo::daemon
