// Latin-1 case mapping, substring search and the two wildcard matchers.
// Programs run in the C locale; every case fold of the system goes through
// these tables, never through the C library's locale.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kivo {

// Latin-1 upper and lower case of one byte: a-z/A-Z as in the C locale,
// 0x80-0xBF unchanged, 0xC0-0xDF <-> 0xE0-0xFF (bit 5) over the whole range,
// so 0xFF <-> 0xDF and 0xF7 <-> 0xD7 too. The int forms leave values outside
// 0-255 (EOF) unchanged.
int latin1Upper(int c);
int latin1Lower(int c);
inline char latin1Upper(char c) {
  return static_cast<char>(latin1Upper(static_cast<int>(static_cast<unsigned char>(c))));
}
inline char latin1Lower(char c) {
  return static_cast<char>(latin1Lower(static_cast<int>(static_cast<unsigned char>(c))));
}
inline unsigned char latin1Upper(unsigned char c) {
  return static_cast<unsigned char>(latin1Upper(static_cast<int>(c)));
}
inline unsigned char latin1Lower(unsigned char c) {
  return static_cast<unsigned char>(latin1Lower(static_cast<int>(c)));
}

// In place; upperCase(nullptr) gives "" (a static empty text).
char* upperCase(char* text);
char* lowerCase(char* text);
std::string& upperCase(std::string& text);
std::string& lowerCase(std::string& text);
// A lower-case copy.
std::string lowered(std::string_view text);

// Compares two texts without regard to Latin-1 case: <0, 0 or >0, ordered by
// the upper-case bytes taken as unsigned.
int compareNoCase(std::string_view a, std::string_view b);
inline bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && compareNoCase(a, b) == 0;
}
// A quick first test of two bytes: false only when they differ without
// regard to case. Exact for ASCII; a byte of 0x80 or above gives true.
inline bool mayEqualNoCase(char a, char b) {
  if (a == b || ((a | b) & 0x80)) return true;
  const char lower = static_cast<char>(a | 0x20);
  return (a ^ b) == 0x20 && lower >= 'a' && lower <= 'z';
}
// The text at the position begins with the prefix, without regard to case.
// Asked at nearly every byte of a page pass, where most probes differ in
// their first three bytes: those are tested inline before the whole compare.
inline bool startsWithNoCaseAt(std::string_view text, size_t pos, std::string_view prefix) {
  if (pos > text.size() || text.size() - pos < prefix.size()) return false;
  for (size_t i = 0; i < 3 && i < prefix.size(); ++i)
    if (!mayEqualNoCase(text[pos + i], prefix[i])) return false;
  return equalNoCase(text.substr(pos, prefix.size()), prefix);
}

// The text begins with the prefix, without regard to case.
inline bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return startsWithNoCaseAt(text, 0, prefix);
}

// First occurrence of part in text regardless of Latin-1 case, or null. An
// empty part is found at the start of any text.
const char* findNoCase(const char* text, const char* part);
// The same in a text that may hold zero bytes, from `from` on: the position,
// or npos.
size_t findNoCase(std::string_view text, std::string_view part, size_t from = 0);
inline bool containsNoCase(std::string_view text, std::string_view part) {
  return findNoCase(text, part) != std::string_view::npos;
}
// Last occurrence of part in text (with regard to case), or null. An empty
// part is found at the terminator of a non-empty text.
const char* findLast(const char* text, const char* part);

// True when the text holds '*', '?' or '['; false for null.
bool hasWildcard(const char* text);
inline bool hasWildcard(std::string_view text) {
  return text.find_first_of("*?[") != std::string_view::npos;
}

// The longest run of the pattern between '*' and '?' characters (the first
// of equal length wins); "" when the pattern has no such run.
std::string longestLiteral(std::string_view pattern);

// Matcher of names and keys: '*' (its literal run found by the last
// occurrence in the rest of the text, no backtracking), '?', a set "[abc]"
// (no ranges, no negation) and backslash escapes. Flags bit 0: without
// regard to Latin-1 case. A null pattern matches everything. 1 or 0.
inline constexpr int kWildNoCase = 1;
int wildMatch(const char* pattern, const char* text, int flags = 0);

// Matcher of search-word patterns: '*', '?' and classes "[a-z]", "[!...]"
// with ranges and negation, always with regard to case. A pattern that
// holds a newline never matches; an unclosed '[' stands for itself. 1 or 0.
int globMatch(const char* pattern, const char* text);

// 0 for ASCII letters and digits and '#', '-', '_'; 1 for everything else,
// bytes of 0x80 and above included.
int isNonWordChar(int c);

}  // namespace kivo
