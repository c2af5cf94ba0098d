/*
 * Classifies EUC-JP characters by their byte values and uses the classes to find Japanese text and
 * to split search texts. eucNext sets the pace for findClass and breakEucText: a valid pair
 * advances two bytes, any other byte one, so a broken pair cannot stall a loop. There are two
 * classifications: eucCharClass tells scripts apart for the searches, eucLetterClass tells letters
 * from punctuation for the breaking. No state is kept between calls.
 */
#include "base/util/euctext.h"

#include "base/util/ascii.h"

namespace kivo {
namespace {

bool in(unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; }
bool isLeadByte(unsigned char c) { return c == 0x8E || in(c, 0xA1, 0xFE); }

// Byte at pos, 0 past the end (the terminator of a C text).
unsigned char byteAt(std::string_view text, size_t pos) {
  return pos < text.size() ? (unsigned char)text[pos] : 0;
}

// A lead byte at the very end is no pair, since byteAt supplies 0 as its second byte.
bool isPairAt(std::string_view text, size_t pos) {
  return isLeadByte(byteAt(text, pos)) && in(byteAt(text, pos + 1), 0xA1, 0xFE);
}

// Steps by whole characters, so a second byte is not taken for a first one. In B4 A4 B0 A1 a
// search by bytes would see the hiragana A4 B0; here the two characters are both kanji.
size_t findClass(std::string_view text, int wanted) {
  for (size_t pos = 0; pos < text.size(); pos = eucNext(text, pos))
    if (eucCharClass(byteAt(text, pos), byteAt(text, pos + 1)) == wanted) return pos;
  return std::string_view::npos;
}

}  // namespace

int eucCharClass(unsigned char c1, unsigned char c2) {
  if (isAsciiAlnum(c1) || c1 == '#' || c1 == '&' || c1 == '-' || c1 == '_') return kEucWord;
  switch (c1) {
    case 0xA3:
      if (in(c2, 0xB0, 0xB9) || in(c2, 0xC1, 0xDA) || in(c2, 0xE1, 0xFA)) return kEucWideAlnum;
      break;
    case 0xA4:
      if (in(c2, 0xA1, 0xF3)) return kEucHiragana;
      break;
    case 0xA5:
      if (in(c2, 0xA1, 0xF6)) return kEucKatakana;
      break;
    case 0xA1:
      if (c2 == 0xBC) return kEucKatakana;
      break;
    case 0xA6:
      if (in(c2, 0xA1, 0xB8) || in(c2, 0xC1, 0xD8)) return kEucGreek;
      break;
    case 0xA7:
      if (in(c2, 0xA1, 0xC1) || in(c2, 0xD1, 0xF1)) return kEucCyrillic;
      break;
    case 0xF4:
      if (in(c2, 0xA1, 0xF4)) return kEucKanji;
      break;
    default:
      if (in(c1, 0xB0, 0xF3) && in(c2, 0xA1, 0xFE)) return kEucKanji;
  }
  // Catches what the rows above let through, such as A4 F4, just past the hiragana. The second
  // byte may also be 8E or FF here, which isPairAt refuses, so a class for pairs does not prove
  // that eucNext advances by two.
  if ((c1 == 0x8E || c1 >= 0xA1) && (c2 >= 0xA1 || c2 == 0x8E)) return kEucOtherPair;
  return kEucOther;
}

size_t eucNext(std::string_view text, size_t pos) {
  if (pos >= text.size()) return text.size();
  return isPairAt(text, pos) ? pos + 2 : pos + 1;
}

int eucLetterClass(std::string_view text, size_t pos) {
  unsigned char c1 = byteAt(text, pos), c2 = byteAt(text, pos + 1);
  if (isDigit(c1)) return kEucDigit;
  if (c1 >= 'A' && c1 <= 'Z') return kEucUpper;
  if (c1 >= 'a' && c1 <= 'z') return kEucLower;
  switch (c1) {
    case 0x8E:
      return c2 >= 0xA6 ? kEucNoCaseLetter : kEucNotLetter;
    case 0xA1:
      // This row is mostly punctuation; the ones picked out are marks that belong to words, such
      // as the prolonged sound mark A1 BC. Without them breakEucText would cut a word at such a
      // mark.
      return c2 == 0xAB || c2 == 0xAC || in(c2, 0xB3, 0xB6) || c2 == 0xB8 || c2 == 0xB9 ||
                     c2 == 0xBB || c2 == 0xBC
                 ? kEucNoCaseLetter
                 : kEucNotLetter;
    case 0xA3:
      if (in(c2, 0xB0, 0xB9)) return kEucDigit;
      if (in(c2, 0xC1, 0xDA)) return kEucUpper;
      if (in(c2, 0xE1, 0xFA)) return kEucLower;
      return kEucNotLetter;
    case 0xA4:
      return in(c2, 0xA1, 0xF3) ? kEucNoCaseLetter : kEucNotLetter;
    case 0xA5:
      return in(c2, 0xA1, 0xF6) ? kEucNoCaseLetter : kEucNotLetter;
    case 0xA6:
      if (in(c2, 0xA1, 0xB8)) return kEucUpper;
      if (in(c2, 0xC1, 0xD8)) return kEucLower;
      return kEucNotLetter;
    case 0xA7:
      if (in(c2, 0xA1, 0xC1)) return kEucUpper;
      if (in(c2, 0xD1, 0xF1)) return kEucLower;
      return kEucNotLetter;
    case 0xCF:
      return in(c2, 0xA1, 0xD3) ? kEucNoCaseLetter : kEucNotLetter;
    case 0xF4:
      return in(c2, 0xA1, 0xA6) ? kEucNoCaseLetter : kEucNotLetter;
    case 0xFC:
      return in(c2, 0xA1, 0xEE) ? kEucNoCaseLetter : kEucNotLetter;
    default:
      break;
  }
  // CF, F4 and FC are absent because they are only partly filled with letters and have their own
  // cases above.
  bool kanjiRow = in(c1, 0xB0, 0xCE) || in(c1, 0xD0, 0xF3) || in(c1, 0xF9, 0xFB);
  return kanjiRow && in(c2, 0xA1, 0xFE) ? kEucNoCaseLetter : kEucNotLetter;
}

bool hasEucText(std::string_view text) {
  bool sawPair = false;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if (!isLeadByte(byteAt(text, pos))) continue;
    // One broken pair settles the answer, even after good ones: B0 A1 is accepted, B0 A1 B0 is
    // not.
    if (!in(byteAt(text, pos + 1), 0xA1, 0xFE)) return false;
    sawPair = true;
    ++pos;
  }
  return sawPair;
}

bool hasKanaKanji(std::string_view text) {
  if (text.size() < 2) return false;
  for (size_t pos = 0; pos < text.size();) {
    unsigned char c1 = byteAt(text, pos), c2 = byteAt(text, pos + 1);
    if ((c1 == 0xA4 || c1 >= 0xB1) && c2 > 0xA0) return true;
    // Katakana alone does not count: A5 A2 is stepped over as a pair.
    pos += c1 > 0x80 && c2 > 0x80 ? 2 : 1;
  }
  return false;
}

size_t findHiragana(std::string_view text) { return findClass(text, kEucHiragana); }
size_t findKanji(std::string_view text) { return findClass(text, kEucKanji); }

std::string breakEucText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2 + 1);
  // The first character is copied as it stands, even punctuation, since nothing before it needs
  // parting. For an empty text pos stays 0 and the result is empty.
  size_t pos = eucNext(text, 0);
  out.append(text.substr(0, pos));
  // The byte before the current character; punctuation replaced by blanks
  // counts as blanks from then on.
  unsigned char prev = pos > 0 ? byteAt(text, pos - 1) : 0;
  while (pos < text.size()) {
    size_t next = eucNext(text, pos);
    unsigned char c = byteAt(text, pos);
    bool pair = next - pos == 2;
    if (pair && eucLetterClass(text, pos) == kEucNotLetter) {
      out += "  ";
      // A blank as prev keeps the next character from adding a third one.
      prev = ' ';
    } else {
      // Blanks go in only where ASCII letters or digits meet bytes above 0x80: "abc", B4 C1, "x"
      // becomes "abc", blank, B4 C1, blank, "x".
      if ((pair || c > 0x80) && isAsciiAlnum(prev))
        out += ' ';
      else if (isAsciiAlnum(c) && prev > 0x80)
        out += ' ';
      out.append(text.substr(pos, next - pos));
      prev = byteAt(text, next - 1);
    }
    pos = next;
  }
  return out;
}

}  // namespace kivo
