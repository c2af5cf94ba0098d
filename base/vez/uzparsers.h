// The reply parsers of UzSession: pure functions from the daemon's reply
// lines to the records of a UzReply. They read no socket, so each line form
// can be tried on its own; the session reads the lines and calls them.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/vez/uzreply.h"

namespace kivo::uzparse {

// The text after the three-digit code and its separator; "" when none.
std::string afterCode(std::string_view line);
// The number of the line's first word (leading blanks skipped).
int firstWordStatus(std::string_view line);
// The line holds at least one word.
bool hasWord(std::string_view line);
// The i-th word, or "".
const std::string& wordAt(const std::vector<std::string>& words, size_t i);

// The daemon identity in the words of a greeting or VER text ("VEZ program
// product release comment").
UzIdentity identityOf(const std::vector<std::string>& words);

// One data line of a listing, the text after its code: the entry it makes
// for the reply's type (LIST, MLLIST, SLIST, SRCH, VXSRCHSGS, PUSRCH, MSRCH,
// VXDT) appended to the reply. False when the line is not an entry of that
// type (a VXDT line of another kind); other types take every line as none.
bool parseListingLine(UzReply& reply, std::string_view text);

// The database of a CONT or CONTV head line (its last word, without a
// leading quote); nullopt when the line names none.
std::optional<std::string> contentsDatabase(std::string_view head);
// One member line of CONT (verbose false) or CONTV (verbose true), the text
// after its code.
UzMember parseMemberLine(std::string_view text, const std::string& database, bool verbose);

// One line of a VXSRCH reply (a hit line, or a 348/349 summary) searched in
// the index member.
SearchHit parseHit(std::string_view line, std::string_view indexMember);

// One data line of IDRETR: the section's declared length, database, member
// and the text that follows on the line.
UzSection parseSectionLine(std::string_view line);

// One line of the INFO listing: its number into the reply's info slot when
// the line names one of the known counters; false when it names none.
bool parseInfoLine(std::string_view line, UzReply& reply);

}  // namespace kivo::uzparse
