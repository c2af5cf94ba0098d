/*
 * Checks the classing, stepping, searching and splitting of EUC-JP text, where a Japanese
 * character is a pair of bytes with the high bit set and ASCII is a single byte. Most tests are
 * tables of short byte strings chosen at the edges of the character rows. Positions and lengths
 * are in bytes throughout, so a pair counts as two.
 */
#include "base/util/euctext.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Hiragana A, I, U and the ideographic full stop in EUC-JP.
const std::string kA = "\xA4\xA2", kI = "\xA4\xA4", kU = "\xA4\xA6", kStop = "\xA1\xA3";
const std::string kKanji = "\xB4\xC1";  // first byte above 0xB0

// The long vowel mark 0xA1 0xBC counts as katakana although it lies in the row of signs. Kanji end
// at 0xF4 0xA6, so 0xF4 0xF5 is just some other pair, and 0xA4 0x41 is no pair at all because its
// second byte lacks the high bit.
TEST(EucText, CharClasses) {
  struct Case {
    unsigned char c1, c2;
    int cls;
  } cases[] = {
      {0xA4, 0xA2, kEucHiragana}, {0xA5, 0xA2, kEucKatakana}, {0xA1, 0xBC, kEucKatakana},
      {0xB0, 0xA1, kEucKanji},    {0xF4, 0xA6, kEucKanji},    {0xF4, 0xF5, kEucOtherPair},
      {0xA3, 0xB0, kEucWideAlnum}, {0xA3, 0xE1, kEucWideAlnum}, {0xA3, 0xA1, kEucOtherPair},
      {0xA6, 0xA1, kEucGreek},    {0xA7, 0xD1, kEucCyrillic}, {0x8E, 0xB1, kEucOtherPair},
      {'a', 0, kEucWord},         {'&', 0, kEucWord},         {'_', 0, kEucWord},
      {'!', 0, kEucOther},        {0x80, 0xA1, kEucOther},    {0xA4, 0x41, kEucOther},
  };
  for (const Case& c : cases)
    EXPECT_EQ(eucCharClass(c.c1, c.c2), c.cls) << std::hex << int(c.c1) << " " << int(c.c2);
}

// Full-width digits and letters get the same class as their ASCII forms, and Greek and Cyrillic
// have case too. 0xCF 0xD4 lies just behind the last kanji of its row, so it is no letter.
TEST(EucText, LetterClasses) {
  struct Case {
    std::string text;
    int cls;
  } cases[] = {
      {"7", kEucDigit},          {"\xA3\xB7", kEucDigit},    {"Q", kEucUpper},
      {"\xA3\xC1", kEucUpper},   {"\xA6\xA1", kEucUpper},    {"q", kEucLower},
      {"\xA7\xD1", kEucLower},   {kA, kEucNoCaseLetter},     {kKanji, kEucNoCaseLetter},
      {"\xA1\xBC", kEucNoCaseLetter}, {"\x8E\xB1", kEucNoCaseLetter}, {"\xCF\xD4", kEucNotLetter},
      {kStop, kEucNotLetter},    {"!", kEucNotLetter},       {"", kEucNotLetter},
  };
  for (const Case& c : cases) EXPECT_EQ(eucLetterClass(c.text, 0), c.cls) << c.text;
}

TEST(EucText, Stepping) {
  // The characters start at 0, 1, 3, 5 and 6, and the text ends at 7. The 0xA4 at 5 is followed by
  // "b", so it is stepped over as a single byte.
  std::string text = "a" + kA + "\x8E\xB1" + "\xA4" + "b";
  EXPECT_EQ(eucNext(text, 0), 1u);
  EXPECT_EQ(eucNext(text, 1), 3u);
  EXPECT_EQ(eucNext(text, 3), 5u);
  EXPECT_EQ(eucNext(text, 5), 6u);  // lone lead byte
  EXPECT_EQ(eucNext(text, 7), 7u);  // end
  EXPECT_EQ(eucNext("\xA4", 0), 1u);  // pair cut by the end
}

TEST(EucText, HasEucText) {
  EXPECT_FALSE(hasEucText("plain ASCII text"));
  EXPECT_TRUE(hasEucText("abc " + kA + kKanji + " def"));
  EXPECT_FALSE(hasEucText(kA + "\xA4"));
  // The literal is split because "\xA4a" would be read as one longer hex escape. One unpaired high
  // byte refuses the text even after a good pair.
  EXPECT_FALSE(hasEucText(kA + "\xA4" "a"));
  EXPECT_FALSE(hasEucText(""));
}

TEST(EucText, HasKanaKanji) {
  EXPECT_FALSE(hasKanaKanji("\xB0\xA1"));  // kanji of row 0xB0 only
  EXPECT_TRUE(hasKanaKanji("x" + kKanji));
  EXPECT_TRUE(hasKanaKanji(kA));
  EXPECT_FALSE(hasKanaKanji("\xA5\xA2"));  // katakana
  EXPECT_FALSE(hasKanaKanji("a"));
  EXPECT_FALSE(hasKanaKanji(""));
}

TEST(EucText, FindHiraganaAndKanji) {
  std::string text = "ab\xA5\xA2" + kA + kKanji;
  // "ab" and the katakana pair take bytes 0 to 3, so the hiragana starts at 4 and the kanji at 6.
  EXPECT_EQ(findHiragana(text), 4u);
  EXPECT_EQ(findKanji(text), 6u);
  EXPECT_EQ(findHiragana("abc"), std::string::npos);
  EXPECT_EQ(findKanji(""), std::string::npos);
}

TEST(EucText, BreakEucText) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"abc" + kA + kI, "abc " + kA + kI},
      {kA + kStop + kI, kA + "  " + kI},
      {kA + kI + "x9" + kU, kA + kI + " x9 " + kU},
      {kA + kStop + "abc", kA + "  abc"},
      {"plain words", "plain words"},
      {kStop + kA, kStop + kA},  // the first character is copied as it is
      {"", ""},
  };
  // A blank goes in wherever ASCII and Japanese text meet. A full stop turns into two blanks, one
  // for each of its bytes, and no further blank is added before the "abc" behind it.
  for (const Case& c : cases) EXPECT_EQ(breakEucText(c.in), c.out) << c.in;
}

TEST(EucText, BreakEucTextGrowsBeyondAnyFixedBuffer) {
  std::string in;
  for (int i = 0; i < 600; ++i) in += "a" + kA;
  std::string out = breakEucText(in);
  // The 1200 characters alternate between ASCII and kana, so there are 1199 places between them
  // that each gain a blank: 1800 bytes become 2999.
  EXPECT_EQ(out.size(), in.size() + 2 * 600 - 1);
  EXPECT_EQ(out.substr(0, 6), "a " + kA + " a");
}

}  // namespace
}  // namespace kivo
