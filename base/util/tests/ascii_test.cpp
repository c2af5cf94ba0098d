#include "base/util/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo {
namespace {

// The edges of each range, and bytes of 0x80 and above that a C library in
// a Latin-1 locale would take for letters or digits (É, é, superscript two).
TEST(Ascii, CharacterClasses) {
  struct Case { unsigned char c; bool digit, letter; };
  const Case cases[] = {
      {'/', false, false}, {'0', true, false},  {'9', true, false},   {':', false, false},
      {'@', false, false}, {'A', false, true},  {'Z', false, true},   {'[', false, false},
      {'`', false, false}, {'a', false, true},  {'z', false, true},   {'{', false, false},
      {0xC9, false, false}, {0xE9, false, false}, {0xB2, false, false}, {0, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.c));
    EXPECT_EQ(isDigit(k.c), k.digit);
    EXPECT_EQ(isAsciiLetter(k.c), k.letter);
    EXPECT_EQ(isAsciiAlnum(k.c), k.digit || k.letter);
    // A plain char of 0x80 and above is negative: the same answer.
    EXPECT_EQ(isAsciiAlnum(static_cast<char>(k.c)), k.digit || k.letter);
  }
}

TEST(Ascii, Texts) {
  EXPECT_TRUE(allDigits("0123456789"));
  for (const char* text : {"", "12a", " 12", "12 ", "-1", "\xB2"}) EXPECT_FALSE(allDigits(text)) << text;

  EXPECT_EQ(trimmed(" \t a b \r\n"), "a b");
  EXPECT_EQ(trimmed(" \t\r\n"), "");
  EXPECT_EQ(trimmed(""), "");
  EXPECT_EQ(trimmed("\xA0x\xA0"), "\xA0x\xA0");  // a no-break space is no blank
  // The header-line form strips blanks and tabs only; it views the text.
  const std::string header = "\t KVO-ABC 1\f \t";
  EXPECT_EQ(trimmedView(header, isSpaceOrTab), "KVO-ABC 1\f");
  EXPECT_EQ(trimmedView(header, isSpaceOrTab).data(), header.data() + 2);
  EXPECT_EQ(trimmedView(header), "KVO-ABC 1");
  EXPECT_EQ(trimmedView(" \t", isSpaceOrTab), "");

  EXPECT_EQ(cut("abc", 2), "ab");
  EXPECT_EQ(cut("abc", 5), "abc");
  EXPECT_EQ(cut("abc", 0), "");

  const char* empty = "";
  const char* text = "x";
  EXPECT_EQ(nonEmpty(nullptr), nullptr);
  EXPECT_EQ(nonEmpty(empty), nullptr);
  EXPECT_EQ(nonEmpty(text), text);
}

}  // namespace
}  // namespace kivo
