#include "base/util/latin1.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo {
namespace {

TEST(Latin1, CaseFolds) {
  struct Case { int c, upper, lower; };
  const Case cases[] = {
      {'a', 'A', 'a'},  {'Z', 'Z', 'z'},  {'@', '@', '@'},  {'[', '[', '['},
      {0xAA, 0xAA, 0xAA}, {0xB5, 0xB5, 0xB5}, {0xBF, 0xBF, 0xBF},
      {0xC0, 0xC0, 0xE0}, {0xE0, 0xC0, 0xE0}, {0xC9, 0xC9, 0xE9},
      {0xFF, 0xDF, 0xFF}, {0xDF, 0xDF, 0xFF}, {0xF7, 0xD7, 0xF7}, {0xD7, 0xD7, 0xF7},
      {-1, -1, -1},     {256, 256, 256},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.c);
    EXPECT_EQ(latin1Upper(k.c), k.upper);
    EXPECT_EQ(latin1Lower(k.c), k.lower);
    if (k.c >= 0 && k.c < 256) {  // the char forms agree with the int forms
      char c = static_cast<char>(k.c);
      EXPECT_EQ(static_cast<unsigned char>(latin1Upper(c)), k.upper);
      EXPECT_EQ(static_cast<unsigned char>(latin1Lower(c)), k.lower);
    }
  }
}

TEST(Latin1, TextsInPlace) {
  std::string s = "caf\xE9 \xFF\xF7 ok";
  EXPECT_EQ(upperCase(s), "CAF\xC9 \xDF\xD7 OK");
  EXPECT_EQ(lowerCase(s), "caf\xE9 \xFF\xF7 ok");
  EXPECT_EQ(lowered("CAF\xC9 OK"), "caf\xE9 ok");
  char buf[] = "Stra\xDF" "e";
  EXPECT_STREQ(upperCase(buf), "STRA\xDF" "E");
  EXPECT_STREQ(upperCase(nullptr), "");
  EXPECT_LT(compareNoCase("abc", "ABD"), 0);
  EXPECT_TRUE(equalNoCase("\xC0la", "\xE0LA"));
  EXPECT_FALSE(equalNoCase("ab", "abc"));
}

TEST(Latin1, Search) {
  const char* text = "Voil\xC0 voil\xC0";
  EXPECT_EQ(findNoCase(text, "L\xE0"), text + 3);
  EXPECT_EQ(findNoCase(text, "xyz"), nullptr);
  EXPECT_EQ(findNoCase(text, ""), text);
  EXPECT_EQ(findNoCase("", "a"), nullptr);
  EXPECT_EQ(findLast(text, "oil"), text + 7);
  EXPECT_EQ(findLast(text, "OIL"), nullptr);  // with regard to case
  EXPECT_EQ(findLast(text, ""), text + 11);
  EXPECT_EQ(findLast("", "a"), nullptr);
  const char* empty = "";
  EXPECT_EQ(findLast(empty, ""), empty);
  EXPECT_EQ(findNoCase(empty, ""), empty);
}

// The search over a whole page: by a byte that has no other case when the
// part holds one (a digit, '<'), else by both cases of its first letter.
TEST(Latin1, SearchInAPage) {
  using namespace std::string_view_literals;
  const std::string_view page = "<P>Pump 12\0<p>VOIL\xC0 voil\xE0 end"sv;
  const struct {
    std::string_view part;
    size_t from;
    size_t want;
  } cases[] = {
      {"<p>", 0, 0},         {"<p>", 1, 11},      {"pump 12", 0, 3},  {"voil\xE0", 0, 14},
      {"VOIL\xC0", 15, 20}, {"12", 0, 8},        {"end", 0, 26},     {"ends", 0, std::string_view::npos},
      {"", 5, 5},            {"", 40, std::string_view::npos},        {"p", 40, std::string_view::npos},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.part) + " from " + std::to_string(c.from));
    EXPECT_EQ(findNoCase(page, c.part, c.from), c.want);
  }
  EXPECT_TRUE(containsNoCase(page, "END"));
  EXPECT_TRUE(startsWithNoCase(page, "<p>pUMP"));
  EXPECT_FALSE(startsWithNoCase("<p", "<p>"));
}

// One table for both matchers: they differ on purpose in these cases.
TEST(Latin1, WildMatchAgainstGlobMatch) {
  struct Case { const char* pattern; const char* text; int wild; int glob; };
  const Case cases[] = {
      {"*.[kK][vV][oO]", "lib.KvO", 1, 1},
      {"*.[kK][vV][oO]", "lib.kvx", 0, 0},
      {"/kivo", "/kivoserv", 0, 0},
      {"a?c", "abc", 1, 1},
      {"", "", 1, 1},
      {"", "a", 0, 0},
      {"*", "", 1, 1},
      {"word*", "word", 1, 1},
      {"*x*", "x", 1, 1},
      // The run after a star is found by its last occurrence, no backtracking.
      {"*a*b*", "abxa", 0, 1},
      {"*a*b", "axb", 1, 1},
      {"*o", "foo", 1, 1},
      // A star right before a set leaves no character for the set.
      {"*[a]", "a", 0, 1},
      {"x*[ab]", "xa", 0, 1},
      // A word with one '?' matches the word alone; with two stars it does not.
      {"word?", "word", 1, 0},
      {"word**", "word", 0, 1},
      // Only globMatch knows ranges and negation.
      {"[!a-c]x", "dx", 0, 1},
      {"[!a-c]x", "bx", 0, 0},
      {"[a-c]", "b", 0, 1},
      {"[]]", "]", 0, 1},
      {"[a-]", "-", 1, 1},
      // Only wildMatch knows the backslash escape.
      {"a\\*b", "a*b", 1, 0},
      {"a\\*b", "a\\*b", 0, 1},
      // Unclosed sets: nothing is read past the pattern.
      {"[ab", "[ab", 0, 1},
      {"[ab", "a", 1, 0},
      {"ab[", "ab[", 0, 1},
      {"[!", "[!", 0, 1},
      {"[", "[", 0, 1},
      // A pattern ending at a newline never matches.
      {"a*\n", "ab", 0, 0},
      {"ab\n", "ab", 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string("pattern '") + k.pattern + "' text '" + k.text + "'");
    EXPECT_EQ(wildMatch(k.pattern, k.text), k.wild);
    EXPECT_EQ(globMatch(k.pattern, k.text), k.glob);
  }
}

TEST(Latin1, WildMatchCase) {
  struct Case { const char* pattern; const char* text; int exact; int noCase; };
  const Case cases[] = {
      {"readme*", "README.TXT", 0, 1},
      {"README*", "README.TXT", 1, 1},
      {"*.KVO", "lib.kvo", 0, 1},
      {"[K]vo", "kVO", 0, 1},
      {"*\xC9t\xC9", "\xE9t\xE9", 0, 1},  // Latin-1 letters fold too
      {"*\xFF", "x\xDF", 0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.pattern);
    EXPECT_EQ(wildMatch(k.pattern, k.text, 0), k.exact);
    EXPECT_EQ(wildMatch(k.pattern, k.text, kWildNoCase), k.noCase);
  }
  EXPECT_EQ(wildMatch(nullptr, "anything"), 1);
}

TEST(Latin1, GlobMatchManyStarsStaysFast) {
  std::string text(20000, 'a');
  EXPECT_EQ(globMatch("*a*a*a*a*a*a*a*a*a*b", text.c_str()), 0);
  EXPECT_EQ(globMatch("*a*a*a*a*a*a*a*a*a*", text.c_str()), 1);
}

TEST(Latin1, PatternHelpers) {
  EXPECT_EQ(longestLiteral("ab*cde?f"), "cde");
  EXPECT_EQ(longestLiteral("abc*xyz"), "abc");
  EXPECT_EQ(longestLiteral("**??"), "");
  EXPECT_EQ(longestLiteral(""), "");
  EXPECT_TRUE(hasWildcard("a[b"));
  EXPECT_FALSE(hasWildcard("plain"));
  EXPECT_FALSE(hasWildcard(static_cast<const char*>(nullptr)));
  EXPECT_EQ(isNonWordChar('#'), 0);
  EXPECT_EQ(isNonWordChar('_'), 0);
  EXPECT_EQ(isNonWordChar('7'), 0);
  EXPECT_EQ(isNonWordChar(' '), 1);
  EXPECT_EQ(isNonWordChar(0xE9), 1);
  EXPECT_EQ(isNonWordChar(static_cast<char>(0xE9)), 1);
}

}  // namespace
}  // namespace kivo
