// What the content and listing commands share: the choice of the databases
// a command names (an ID or a name pattern) and the access rules of a
// session (LDAP rights, the user profile's folders and library kinds).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "daemon/net/networkserver.h"
#include "daemon/registry/ziplist.h"

namespace kivo::daemon {

struct Selection {
  std::shared_ptr<const ZipListView> view;
  std::vector<Library> libraries;  // in registry or node order
  bool byId = false;
  unsigned id = 0;
};

// Result of a step that may have answered the client itself.
enum : int { kWriteFailed = -1, kAnswered = 0, kGoOn = 1 };

// True when the text is a decimal ID (digits only).
bool isIdText(std::string_view text);

// The databases the argument names, from a fresh view of the registry.
// kGoOn with the selection (a pattern may select none); kAnswered after the
// 511, 510 or 519 line; kWriteFailed when that line could not be sent.
// `nodeNameInDoubleQuotes` chooses the 510 form of CONT and CONTV.
int selectDatabases(Command& c, std::string_view argument, bool nodeNameInDoubleQuotes, Selection& out);

// The access check of CONTV, GET and RETR (only with an LDAP server).
enum class Gate { Open, Skip, NoUser };
Gate libraryGate(Command& c, const ZipStructure& library);
// Logs the missing user and sends the given line; kAnswered or kWriteFailed.
int refuseWithoutUser(Command& c, std::string_view line);

// The walks' rules: a library shown in a multilevel listing (".anx" never,
// the include patterns, the profile's library kinds) and a level-1 folder
// the profile allows.
bool libraryListed(Command& c, const ZipStructure& library);
bool folderListed(Command& c, const MultiLevelLibrary& node);
// LDAP rights on a node's label and on a library (always true without LDAP).
bool nodeVisible(Command& c, const MultiLevelLibrary& node);
bool libraryVisible(Command& c, const ZipStructure& library);
// The published mark from LDAP (false without LDAP).
bool libraryPublished(Command& c, const ZipStructure& library);

// Sends the line that ends the command; kAnswered or kWriteFailed.
inline int answer(Command& c, std::string_view text) { return c.session.send(text) ? kAnswered : kWriteFailed; }

}  // namespace kivo::daemon
