// ASCII character classes and small text helpers. Bytes of 0x80 and above
// are never letters, digits or blanks here: the Latin-1 letters are
// latin1.h's, the bytes of a search word wordchars.h's.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "base/util/text.h"

namespace kivo {

constexpr bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isAsciiAlnum(unsigned char c) { return isDigit(c) || isAsciiLetter(c); }

// True for a text of one or more digits and nothing else.
constexpr bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!isDigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// A character of an HTTP method or header field name (RFC 7230 tchar).
constexpr bool isHttpTokenChar(char c) {
  if (isAsciiAlnum(static_cast<unsigned char>(c))) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

// A blank or a tab: the only white space inside an HTTP header line, where
// a form feed or vertical tab is a byte of the value.
constexpr bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// The text without the leading and trailing characters `strip` holds for
// (white space, isBlank, by default), as a view into the text.
inline std::string_view trimmedView(std::string_view text, bool (*strip)(char) = isBlank) {
  while (!text.empty() && strip(text.front())) text.remove_prefix(1);
  while (!text.empty() && strip(text.back())) text.remove_suffix(1);
  return text;
}

// The text without leading and trailing white space (isBlank).
inline std::string trimmed(std::string_view text) { return std::string(trimmedView(text)); }

// The first maximum bytes of the text (all of a shorter one).
inline std::string cut(std::string_view text, size_t maximum) { return std::string(text.substr(0, maximum)); }

// The value, or null when it is null or empty: a parameter given empty
// counts as not given.
inline const char* nonEmpty(const char* value) { return value && *value ? value : nullptr; }

}  // namespace kivo
