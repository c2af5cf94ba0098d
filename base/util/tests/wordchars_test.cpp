/*
 * Checks which bytes belong to a word, how search words become keys, and how text moves between
 * UTF-8 and Latin-1. Most functions take a flag for EUC-JP text, and the tables show where the
 * same byte is judged differently under it. The German sample words serve several tests, as input
 * and as expected result.
 */
#include "base/util/wordchars.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo {
namespace {

// German words as a Latin-1 library holds them.
const std::string kPruefung = "Pr\xFC" "fung";
const std::string kStoer = "St\xF6rmeldungen";
// The literal is split because "e" is a hex digit and would be read as part of the escape before
// it.
const std::string kGroesse = "Gr\xF6\xDF" "e";

TEST(WordChars, LatinOneLettersAreWordBytesUnlessEuc) {
  // An unsigned char keeps the bytes above 0x7F from turning negative on their way into the call.
  for (unsigned char c : kPruefung + kStoer + kGroesse) {
    SCOPED_TRACE(static_cast<int>(c));
    EXPECT_TRUE(isWordByte(c, false));
  }
  struct Case {
    unsigned char c;
    bool latin1, euc;
  } cases[] = {
      {'a', true, true},   {'Z', true, true},   {'7', true, true},     {' ', false, false},
      {'-', false, false}, {'*', false, false}, {0xD7, false, true},   {0xF7, false, true},
      {0xB0, false, true}, {0xA0, false, false}, {0x8E, false, true},  {0xC0, true, true},
      {0xFF, true, true},  {0x85, false, false},
  };
  // 0xD7, 0xF7 and 0xB0 are signs in Latin-1 and so no word bytes, but in EUC-JP they can be
  // halves of a character.
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.c));
    EXPECT_EQ(isWordByte(k.c, false), k.latin1);
    EXPECT_EQ(isWordByte(k.c, true), k.euc);
  }
}

TEST(WordChars, MarkingBoundaries) {
  // This is not the plain opposite of isWordByte: '-' is no word byte, yet it does not end a word
  // for marking either.
  for (unsigned char c : {'#', '-', '_', 'a', '0', '\xFC'}) EXPECT_FALSE(isNonWordByte(c, false)) << int(c);
  for (unsigned char c : {' ', '.', '*', '\xB0', '\xD7'}) EXPECT_TRUE(isNonWordByte(c, false)) << int(c);
  // Japanese words run together: a hit may end at any character.
  EXPECT_TRUE(isNonWordByte(0xA5, true));
  EXPECT_TRUE(isNonWordByte(0xFC, true));
  EXPECT_FALSE(isNonWordByte('a', true));
}

TEST(WordChars, KeysAreUpperCaseLatinOne) {
  struct Case {
    std::string word, key;
    bool euc;
  } cases[] = {
      {kPruefung, "PR\xDC" "FUNG", false},
      {"pr\xFC" "fen", "PR\xDC" "FEN", false},
      {kStoer, "ST\xD6RMELDUNGEN", false},
      {"St\xF6r*", "ST\xD6R*", false},
      // Two accented letters in a row are Latin-1 text, not a Japanese pair.
      {kGroesse, "GR\xD6\xDF" "E", false},
      {"pump", "PUMP", true},
      // A Japanese word keeps its bytes.
      {"\xA5\xDD\xA5\xF3\xA5\xD7", "\xA5\xDD\xA5\xF3\xA5\xD7", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.word);
    EXPECT_EQ(wordKey(k.word, k.euc), k.key);
  }
}

TEST(WordChars, CommandWords) {
  // Plain ASCII goes as typed: the daemon upper-cases it.
  EXPECT_EQ(commandWords("pump*", false), "pump*");
  // One accented letter has the whole text upper-cased here, its ASCII letters included.
  EXPECT_EQ(commandWords("gr\xF6\xDF" "er&St\xF6r*", false), "GR\xD6\xDF" "ER&ST\xD6R*");
  EXPECT_EQ(commandWords("\xA5\xDD\xA5\xDD&pump", true), "\xA5\xDD\xA5\xDD&pump");
}

TEST(WordChars, BrowserInputBecomesLatinOne) {
  // Only text that converts as a whole is changed; anything else comes back byte for byte, so
  // Latin-1 input passes through.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Pr\xC3\xBC" "fung", kPruefung},          // UTF-8
      {kPruefung, kPruefung},                    // already Latin-1
      {"St\xC3\xB6r*", "St\xF6r*"},
      {"Gr\xC3\xB6\xC3\x9F" "e", kGroesse},
      {"pump seal", "pump seal"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},          // the euro sign has no Latin-1 byte
      {"Pr\xC3", "Pr\xC3"},                      // cut short
      {"\xA5\xDD\xA5\xF3", "\xA5\xDD\xA5\xF3"},  // EUC-JP stays
      {"", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in);
    EXPECT_EQ(latin1FromBrowser(k.in), k.out);
  }
}

TEST(WordChars, Utf8OfLatinOne) {
  EXPECT_EQ(utf8FromLatin1("ST\xD6RUNG"), "ST\xC3\x96RUNG");
  EXPECT_EQ(utf8FromLatin1("pump"), "pump");
  // Going to UTF-8 and back must give the same bytes.
  EXPECT_EQ(latin1FromBrowser(utf8FromLatin1(kGroesse)), kGroesse);
}

TEST(WordChars, EncodingNames) {
  EXPECT_TRUE(namesEucJp("EUC-JP"));
  // Case and surrounding blanks do not matter in the name.
  EXPECT_TRUE(namesEucJp(" euc-jp "));
  EXPECT_FALSE(namesEucJp("ISO-8859-1"));
  EXPECT_FALSE(namesEucJp(""));
  EXPECT_STREQ(textCharset(false), "ISO-8859-1");
  EXPECT_STREQ(textCharset(true), "EUC-JP");
}

}  // namespace
}  // namespace kivo
