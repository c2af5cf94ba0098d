// The library side of the VX search commands VXSRCH and VXSRCHSGS: the
// arguments, the pattern check, the search and suggestion over the index
// members of one library with its hit, 310, 348 and 349 lines, and the
// category filter. The walk over IDs, nodes and name patterns drives these
// per library.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/archive/unzip.h"
#include "daemon/search/vxix.h"
#include "daemon/search/vxixkept.h"
#include "daemon/registry/ziplist.h"
#include "daemon/archive/zipstructure.h"

namespace kivo::daemon {

// Sends one whole reply line; false when the write failed.
using VxSend = std::function<bool(const std::string& line)>;

struct VxsrchArgs {
  std::string pattern;
  std::string libraries;      // blank-separated IDs and name patterns
  std::string memberPattern;
  int maximum = 0;            // 0: no maximum
  std::optional<std::string> filter;
};
// From the words after VXSRCH; none when one of the first three is missing.
std::optional<VxsrchArgs> parseVxsrchArgs(const std::vector<std::string>& args);

struct VxsrchsgsArgs {
  std::string prefix;
  std::string libraries;
  std::string indexName;
  int maximum = 0;
};
// From the words after VXSRCHSGS; none when a word is missing.
std::optional<VxsrchsgsArgs> parseVxsrchsgsArgs(const std::vector<std::string>& args);

// The first word of the pattern (its first 254 characters) that is exactly
// "*", "?" or "!", which no search may consist of.
std::optional<std::string> illegalPatternTerm(std::string_view pattern);

// Every non-zero hexadecimal field of the filter must share a bit with the
// category's field at the same position ('|'-separated, runs as one; at most
// 32 filter fields).
int categoryMatches(std::string_view category, std::string_view filter);

// The hit lines of one index: "300 \"file\" id \"member\" type 0 [tokens] comment".
// With a filter, hits of members without a category, or whose category
// does not match, are dropped. A hit's name is that of its document number
// (evaluate names hits from their numbers), so the texts taken from the
// library are kept per document with the index. False when a send failed.
bool writeVxixHits(const ZipStructure& library, const KeptVxix& index, const VxixHits& hits,
                   const std::optional<std::string>& filter, const VxSend& send);

// kChanged: the library's file changed while its index was read, so what
// was read is not sent. kTooMany: the search was given up (Vxix.tooMany),
// nothing of the index sent.
enum class VxLibraryResult { kDone, kSendFailed, kUnzipFailed, kChanged, kTooMany };

// Searches the members of the library that match the member pattern, from
// the one after `member` (none: the first). Each index member is extracted
// and prepared once and kept with the library record (KeptVxix). A member that cannot be
// extracted stops the walk with kUnzipFailed and `member` pointing to it,
// so the caller can resume after it; one whose file changed meanwhile
// (cut, copied over in place) stops it with kChanged, nothing of it sent.
// A search given up as too large stops it with kTooMany. An index without
// list gives the 348
// line when the maximum is below the count, else the 349 line when
// `with349` (the library was named by ID). `gone`, asked now and then while
// an index is searched, ends the search with kSendFailed when it answers
// true (its client has gone).
VxLibraryResult vxSearchLibrary(const ZipStructure& library, const VxsrchArgs& args, const std::string& nodeName,
                                bool with349, const VxSend& send, const CentralHeader*& member,
                                const std::function<bool()>& gone = {});

// Suggestions from each member named like the index: one line per member,
// "300 \"file\" \"suggestions\"" (with a blank before the line end when the
// library was found by name). Failures as vxSearchLibrary's.
VxLibraryResult vxSuggestLibrary(const ZipStructure& library, const VxsrchsgsArgs& args, bool byName,
                                 const VxSend& send, const CentralHeader*& member);

// What the walk over libraries and nodes needs of its session.
struct VxSession {
  VxSend send;
  // The check before a library is served: 1 when it sent the 577 or 578
  // line of a changed or removed archive, 0 when the archive is unchanged.
  std::function<int(const ZipStructure&)> libraryState;
  // Answers for a library whose file changed while it was read (the 577 or
  // 578 line).
  std::function<void(const ZipStructure&)> libraryChanged;
  // Asks the main loop for a registry refresh; 1 when it happened.
  std::function<int()> waitParentUpdate;
  // Only asked with LDAP library attributes in use: 1 the session's user
  // may see the library (the grant is logged), 0 not, -1 the session has
  // no user.
  std::function<int(const ZipStructure&)> libraryAccess;
  // True once the client has closed the session: its search is not
  // finished for no one.
  std::function<bool()> gone;
};

}  // namespace kivo::daemon
