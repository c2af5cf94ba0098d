// What a search word is: one rule for the index builder, the daemon's word
// lists, the search patterns, the hit marking and the suggestions. A
// library's text is Latin-1 unless the system is set to EUC-JP; in Latin-1
// text the accented letters are word letters, in EUC-JP text every byte of
// 0x80 and above belongs to a double-byte character.
#pragma once
#include <string>
#include <string_view>

namespace kivo {

// A Latin-1 letter of 0xC0 and above (the multiplication and division
// signs are none).
bool isLatin1Letter(unsigned char c);

// A byte that is part of a word: ASCII letters and digits always; without
// `euc` the Latin-1 letters too, with `euc` the bytes of a double-byte
// character (a lead byte from 0xA1, or 0x8E).
bool isWordByte(unsigned char c, bool euc);

// A byte that ends a word where hits are marked in a text: any byte but
// ASCII letters and digits, '#', '-', '_' and, in Latin-1 text, the Latin-1
// letters. In EUC-JP text every byte from 0x80 is one: Japanese words run
// together, so a hit may begin or end at any character.
bool isNonWordByte(unsigned char c, bool euc);

// Two bytes in a row that could form an EUC-JP character (two accented
// Latin-1 letters look the same).
bool hasDoubleByteRun(std::string_view text);

// The form in which a word is stored in an index and looked up: Latin-1
// upper case. With `euc`, a word that holds a double-byte run keeps its case
// (folding would change the character), others are upper-cased.
std::string wordKey(std::string_view word, bool euc);

// A search text as a daemon command carries it. The daemon upper-cases the
// words itself, but cannot tell two accented Latin-1 letters in a row from
// a Japanese character: Latin-1 text with accents goes keyed (wordKey), any
// other text as it is.
std::string commandWords(std::string_view text, bool euc);

// True when a configured character encoding (CharEncoding) names EUC-JP.
bool namesEucJp(std::string_view encoding);
// The charset a text reply of a library names: "ISO-8859-1" or "EUC-JP".
const char* textCharset(bool euc);

// Browsers send what a user typed as UTF-8 or as Latin-1. A text that is
// well-formed UTF-8, holds at least one multi-byte character and only
// characters up to U+00FF becomes Latin-1; any other text is returned as it
// came (plain ASCII, Latin-1 bytes, or characters Latin-1 cannot hold).
std::string latin1FromBrowser(std::string_view text);

// Latin-1 text as UTF-8 (for a link's fragment, which the browser matches
// with the anchors of the page as UTF-8).
std::string utf8FromLatin1(std::string_view text);

}  // namespace kivo
