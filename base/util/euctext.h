// Japanese text in EUC-JP: character classes, stepping over characters,
// tests for Japanese content and the breaking of search texts into
// blank-separated words. Texts stay EUC-JP; nothing is converted.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kivo {

// Character classes of eucCharClass.
enum EucClass : int {
  kEucOther = 0,
  kEucWord = 1,       // ASCII letter or digit, '#', '&', '-', '_'
  kEucWideAlnum = 2,  // full-width letter or digit
  kEucHiragana = 3,
  kEucKatakana = 4,   // with the prolonged sound mark
  kEucGreek = 5,
  kEucCyrillic = 6,
  kEucKanji = 7,
  kEucOtherPair = 8,  // any other double-byte character
};

// Letter classes of eucLetterClass (the values of the C library's
// letter-and-digit test, so ASCII and full-width characters agree).
enum EucLetter : int {
  kEucNotLetter = 0,
  kEucDigit = 4,
  kEucNoCaseLetter = 256,
  kEucUpper = 257,
  kEucLower = 258,
};

// Class of the character whose first byte is c1 and second byte c2.
int eucCharClass(unsigned char c1, unsigned char c2);

// Position of the character after the one at pos (pairs take two bytes);
// text.size() at the end.
size_t eucNext(std::string_view text, size_t pos);

// Letter class of the character at pos.
int eucLetterClass(std::string_view text, size_t pos);

// True when the text holds EUC-JP pairs and no broken pair.
bool hasEucText(std::string_view text);

// True when the text holds a hiragana or kanji pair.
bool hasKanaKanji(std::string_view text);

// Position of the first hiragana or kanji character, npos when none.
size_t findHiragana(std::string_view text);
size_t findKanji(std::string_view text);

// The search text with blanks between Japanese and ASCII words and in
// place of Japanese punctuation (each punctuation pair becomes two blanks).
std::string breakEucText(std::string_view text);

}  // namespace kivo
