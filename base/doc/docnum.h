// Document numbers, their library member names, revisions, release state,
// library file types and the document classes with their kind names.
//
// A document number such as "1/1551-ABC 123 4567/1 Uen" is stored in a
// library as the member "1_1551-ABC1234567_1Uen.A.html": number, revision
// and extension joined by '.', '/' written as '_' and blanks removed.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

// Highest document kind; kind 0 and anything above this is "ZUnknown".
inline constexpr int kDocKindCount = 368;

// Splits a member name at '.' (runs of '.' count as one, except that two
// points right behind the first part leave the second part empty). Parts
// are cut to 63, 15 and 15 characters. False without a second part; the
// third part is empty when missing. Any output may be null.
bool splitDottedNumber(std::string_view name, std::string* first, std::string* second,
                       std::string* third);

// The member name (or, with an empty extension, the pattern ending in "*")
// for a document number. Without an extension the name ends with the '.'
// behind the revision. nullopt for an empty number, one without a digit or
// one holding any of "_@${[]}?!#=`^~".
std::optional<std::string> docNumberToFilePattern(std::string_view number,
                                                  std::optional<std::string_view> revision,
                                                  std::optional<std::string_view> extension);

// Splits a trailing revision token ("... Uen R1A", "... *") off a number.
// `work` always receives the number; true when a token was moved to
// `revision`. A language suffix ("Uen") is not a revision.
bool splitRevisionToken(std::string_view number, std::string& work, std::string& revision);

// False when the text looks like a document number: only letters, digits,
// '/', '+', '-' and blanks, fewer than 60 non-blank characters and a '-'
// right behind a run of at least four digits.
bool badDocNumber(std::string_view text);

struct DocNumberParts {
  std::string prefix;    // "1" of "1/1551-..."
  std::string docClass;  // decimal class as written ("1551", "00021")
  std::string body;      // product or series and sequence, '/' restored
  std::string tail;      // from the last '-' of the numbered form
  std::string language;  // "Uen"
  std::string revision;  // second part of the member name
};

// Parses a member name into the parts of its document number.
bool parseDocNumber(std::string_view memberName, DocNumberParts* parts);

// The display form of a member name's number ("1/1551-ABC 123 4567/1 Uen"),
// its revision ('_' as '/') and its extension. Any output may be null.
bool formatDocNumber(std::string_view memberName, std::string* display, std::string* revision,
                     std::string* extension);

// Document kind of a class number, with the defaults for unlisted classes.
int classNumberToKind(std::string_view docClass);

// Every class the table lists with its own kind, in ascending kind order.
std::vector<std::pair<std::string_view, int>> listedClassKinds();

// Document kind of a member name's class; 0 when the name does not parse.
int docNumberKind(std::string_view memberName);

// English name of a document kind; never null.
const char* docKindName(int kind);

// "<option>" lines for the classes of the library member dec-classes.xml,
// sorted by label regardless of case; empty when it lists none.
std::string decClassOptions(std::string_view decClassesXml);

struct Revision {
  char kind = 0;    // 'R' released or 'P' preliminary
  int number = 0;   // one to three digits
  char letter = 0;  // 'A'-'Z'
  int sub = 0;      // sub-number of a 'P' revision, else 0
};

// Parses "R1A", "P2B3", "r10c" (case is folded). False for anything else,
// including a number of more than three digits.
bool parseRevision(std::string_view text, Revision* revision);

// Library file type by extension: kvo 1, z 2, zip 3, zdf 4, zsw 5, zgp 6,
// anything else 0.
int libraryFileType(std::string_view fileName);

// True when the revision in the text (behind its last blank) is a 'P' one.
bool isPreliminaryRevision(std::string_view text);

// Release state: the category item's STA: value when it has one, else
// the revision.
bool isReleased(std::string_view categoryItem, std::string_view revision);

}  // namespace kivo
