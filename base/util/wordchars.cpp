/*
 * Classifies bytes and prepares search words for Latin-1 or EUC-JP text, the caller's euc flag
 * choosing the rules. commandWords hands accented Latin-1 text to wordKey, which asks
 * hasDoubleByteRun before it folds the case of EUC-JP words. The two conversions at the end go
 * between UTF-8 and Latin-1 without the flag.
 */
#include "base/util/wordchars.h"

#include "base/util/latin1.h"

namespace kivo {

bool isLatin1Letter(unsigned char c) { return c >= 0xC0 && c != 0xD7 && c != 0xF7; }

bool isWordByte(unsigned char c, bool euc) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return euc ? c >= 0xA1 || c == 0x8E : isLatin1Letter(c);
}

bool isNonWordByte(unsigned char c, bool euc) {
  if (c == '#' || c == '-' || c == '_') return false;
  if (c >= 0x80) return euc || !isLatin1Letter(c);
  // Bytes from 0x80 have returned already, so the flag passed here makes no difference.
  return !isWordByte(c, false);
}

bool hasDoubleByteRun(std::string_view text) {
  auto lead = [](unsigned char c) { return c >= 0xA1 || c == 0x8E; };
  // The window moves by one byte, so a pair is found at odd offsets too; i + 1 keeps an empty text
  // from underflowing.
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (lead(static_cast<unsigned char>(text[i])) && lead(static_cast<unsigned char>(text[i + 1]))) return true;
  return false;
}

std::string wordKey(std::string_view word, bool euc) {
  std::string key(word);
  if (!euc || !hasDoubleByteRun(key)) upperCase(key);
  return key;
}

std::string commandWords(std::string_view text, bool euc) {
  for (char c : text)
    if (!euc && static_cast<unsigned char>(c) >= 0x80) return wordKey(text, false);
  return std::string(text);
}

bool namesEucJp(std::string_view encoding) {
  for (size_t i = 0; i + 3 <= encoding.size(); ++i)
    if (equalNoCase(encoding.substr(i, 3), "EUC")) return true;
  return false;
}

const char* textCharset(bool euc) { return euc ? "EUC-JP" : "ISO-8859-1"; }

std::string latin1FromBrowser(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool multiByte = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    // Only the two-byte forms of U+0080..U+00FF fit into Latin-1.
    if ((c != 0xC2 && c != 0xC3) || i + 1 >= text.size()) return std::string(text);
    const unsigned char next = static_cast<unsigned char>(text[i + 1]);
    if ((next & 0xC0) != 0x80) return std::string(text);
    // The lead byte gives the top two bits: C3 A9 becomes 0xC0 | 0x29 = 0xE9.
    out += static_cast<char>(((c & 0x03) << 6) | (next & 0x3F));
    multiByte = true;
    ++i;
  }
  return multiByte ? out : std::string(text);
}

std::string utf8FromLatin1(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // The reverse split, for bytes from 0x80: 0xE9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace kivo
