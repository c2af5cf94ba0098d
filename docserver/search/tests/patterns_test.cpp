// Pattern preparation: each operation over a table of typed patterns and the
// expressions the daemon gets, with the patterns they refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docserver/search/tests/searchfixture.h"

namespace kivo::test {
namespace {

struct Case {
  const char* in;
  const char* out;  // null: refused
};

// EUC-JP: hiragana "ne" "ji", kanji "den", katakana "po".
const std::string kHiragana = "\xA4\xCD\xA4\xB8";
const std::string kKanji = "\xC5\xC5";
const std::string kKatakana = "\xA5\xDD";

TEST(Patterns, NormalisePattern) {
  const Case cases[] = {
      {"network  planning, guide", "network&planning&guide"},
      {"*", ""},
      {"  a b", "a&b"},
      {"a b ", "a&b"},
      {"a & b", "a&b"},
      {"a | b", "a|b"},
      {"a!b", "a&!b"},
      {"a|!b", "a|!b"},
      {"a**b", "a*b"},
      {"a * b", "a&b"},
      {"**a", "*a"},
      {"a*(b|c)", "a*&(b|c)"},
      {"a&nbsp;b", "a&b"},
      {".a,b", "a&b"},
      {"a&", "a"},
      {"a b!", "a&b"},
      {"pump-start", "pump-start"},
  };
  for (const Case& c : cases) {
    SearchFixture f;
    std::string p = c.in;
    EXPECT_EQ(f.search->normalisePattern(p), 1) << c.in;
    EXPECT_EQ(p, c.out) << c.in;
  }
}

TEST(Patterns, NormaliseKeepsBlanksOfACatchwordPhraseAndCleansQuotedFullText) {
  SearchFixture f;
  std::string p = "pump  start";
  f.search->catchwordPhrase = 1;
  ASSERT_EQ(f.search->normalisePattern(p), 1);
  EXPECT_EQ(p, "pump start");
  f.search->catchwordPhrase = 0;
  f.search->quotedFullText = 1;
  p = "?a+b";
  ASSERT_EQ(f.search->normalisePattern(p), 1);
  EXPECT_EQ(p, "a&b");
}

TEST(Patterns, RefusesPatternsBeyondTheArea) {
  SearchFixture f;
  std::string p(1024, 'a');
  EXPECT_EQ(f.search->normalisePattern(p), 0);
  // Told as what it is and what to do, with where it was found.
  EXPECT_NE(f.error().find("The search is too long or has too many words."), std::string::npos);
  EXPECT_NE(f.error().find("fewer words"), std::string::npos);
  EXPECT_NE(f.error().find("SearchFunctions/2"), std::string::npos);
  EXPECT_EQ(p, std::string(1024, 'a'));  // untouched

  p = std::string(1023, 'a');
  EXPECT_EQ(f.search->normalisePattern(p), 1);
  // Words of one letter: their wildcards pass the area.
  p.clear();
  for (int i = 0; i < 300; ++i) p += "a&";
  p += "a";
  EXPECT_EQ(f.search->addWildcards(p, 0), 0);
  EXPECT_NE(f.error().find("SearchFunctions/5"), std::string::npos);
}

TEST(Patterns, CheckParenthesesAndStripQuotes) {
  const Case parens[] = {{"(a b", nullptr}, {"a) (b", nullptr}, {"(a|b)&(c)", "ok"}, {"a", "ok"}, {"((a)", nullptr}};
  for (const Case& c : parens) {
    SearchFixture f;
    EXPECT_EQ(f.search->checkParentheses(c.in), c.out ? 1 : 0) << c.in;
    if (!c.out) {
      EXPECT_NE(f.error().find("Invalid search expression."), std::string::npos);
      EXPECT_EQ(f.error().find("SearchFunctions/"), std::string::npos);  // no key
    }
  }
  struct QuoteCase {
    const char* in;
    int result, quoted;
    const char* out;
  } quotes[] = {
      {"pump", 1, 0, "pump"},
      {"\"pump", 0, 1, nullptr},
      {"\"pump start\"", 1, 1, "pump start"},
      {"a \"b\" c", 1, 0, "a b c"},
      {"\"a\" \"b", 0, 1, nullptr},
  };
  for (const QuoteCase& c : quotes) {
    SearchFixture f;
    std::string p = c.in;
    EXPECT_EQ(f.search->stripQuotes(p), c.result) << c.in;
    EXPECT_EQ(f.state.quoted, c.quoted) << c.in;
    if (c.out) {
      EXPECT_EQ(p, c.out);
    }
  }
}

TEST(Patterns, AddWildcards) {
  struct WildCase {
    const char* in;
    int mode;
    const char* out;
  } cases[] = {
      {"abc&def", 0, "*abc*&*def*"},
      {"abc&def", 1, "abc*&def*"},
      {"a-|b", 1, "a-*|b*"},
      {"pump*", 1, "pump*"},
      {"(a|b)", 0, "(*a*|*b*)"},
      {"x_y", 0, "*x_y*"},
      {"", 0, ""},
  };
  for (const WildCase& c : cases) {
    SearchFixture f;
    std::string p = c.in;
    EXPECT_EQ(f.search->addWildcards(p, c.mode), 1) << c.in;
    EXPECT_EQ(p, c.out) << c.in << " mode " << c.mode;
  }
}

TEST(Patterns, DocumentNumbers) {
  SearchFixture f;
  std::string p = "1551 XYZ 101 R1A";
  f.search->joinDocnoWords(p);
  EXPECT_EQ(p, "1551XYZ101 R1A");
  EXPECT_EQ(f.search->starLastBlank(p), 1);
  EXPECT_EQ(p, "1551XYZ101*R1A");
  p = "XYZ 101";
  EXPECT_EQ(f.search->starLastBlank(p), 0);
  EXPECT_EQ(p, "XYZ 101");
  p = "XYZ101";
  f.search->joinDocnoWords(p);
  EXPECT_EQ(f.search->starLastBlank(p), 0);
  EXPECT_EQ(p, "XYZ101");
  p = " 1551";  // the only blank comes first
  f.search->joinDocnoWords(p);
  EXPECT_EQ(p, " 1551");
}

TEST(Patterns, PhraseAlternatives) {
  const Case one[] = {
      {"a|b c", "\"*a c*\" | \"*b c*\""},
      {"a b|c", "\"*a b*\" | \"*a c*\""},
      {"a b|c d", "\"*a b d*\" | \"*a c d*\""},
  };
  for (const Case& c : one) {
    SearchFixture f;
    std::string p = c.in;
    ASSERT_EQ(f.search->phraseAlternatives(p), 1);
    EXPECT_EQ(p, c.out) << c.in;
  }
  const Case two[] = {
      {"a|b c|d", "\"*a c*\" | \"*a d*\" | \"*b c*\" | \"*b d*\""},
      {"a|b c|", ""},
      {"a|b", ""},
  };
  for (const Case& c : two) {
    SearchFixture f;
    std::string p = c.in;
    ASSERT_EQ(f.search->phrasePairAlternatives(p), 1);
    EXPECT_EQ(p, c.out) << c.in;
  }
}

TEST(Patterns, CatchwordCases) {
  struct CwCase {
    const char* query;  // request parameters besides the pattern
    const char* pattern;
    const char* out;
    int quotedAfter;
  } cases[] = {
      // A: two bars in two groups, and one bar with and without a phrase.
      {"", "(a|b) (c|d)", "\"*a c*\" | \"*a d*\" | \"*b c*\" | \"*b d*\"", 0},
      {"", "pump|valve", "pump*|valve*", 0},
      {"", "pump|valve seal", "\"*pump seal*\" | \"*valve seal*\"", 0},
      // B: a phrase of plain words.
      {"", "pump  start", "\"*pump start*\"", 0},
      // C: the form's OR pattern.
      {"ORPA=pump+start+|", "(a|b) (c|d) (e|f)", "\"*pump start*\"", 0},
      // D: a quoted phrase.
      {"", "\"pump start\"", "\"pump start\"", 0},
      // E: the rest, with DO=COD.
      {"", "pump*", "pump*", 0},
      {"DO=COD", "pump", "pump*", 0},
      {"", "pump", "pump*", 0},
  };
  for (const CwCase& c : cases) {
    SearchFixture f(c.query);
    std::string p = c.pattern;
    ASSERT_EQ(f.search->stripQuotes(p), 1) << c.pattern;
    ASSERT_EQ(f.search->prepareCatchword(p), 1) << c.pattern << ": " << f.error();
    EXPECT_EQ(p, c.out) << c.pattern;
    EXPECT_EQ(f.state.quoted, c.quotedAfter) << c.pattern;
    EXPECT_EQ(f.search->catchwordPhrase, 0) << c.pattern;
  }
  // A failing step still clears the phrase flag.
  SearchFixture f("ORPA=(pump");
  std::string p = "(a|b) (c|d) (e|f)";
  EXPECT_EQ(f.search->prepareCatchword(p), 0);
  EXPECT_EQ(f.search->catchwordPhrase, 0);
}

// Latin-1 text (no EUC-JP set): accented letters are word letters, two of
// them in a row are no Japanese character, and Latin-1 signs part words.
TEST(Patterns, GermanWords) {
  const struct {
    const char* in;
    const char* normalised;
    const char* wildcards;  // addWildcards mode 0
  } cases[] = {
      {"Pr\xFC" "fung", "Pr\xFC" "fung", "*Pr\xFC" "fung*"},
      {"pr\xFC" "fen St\xF6rmeldungen", "pr\xFC" "fen&St\xF6rmeldungen", "*pr\xFC" "fen*&*St\xF6rmeldungen*"},
      {"St\xF6r*", "St\xF6r*", "*St\xF6r*"},
      {"gr\xF6\xDF" "er", "gr\xF6\xDF" "er", "*gr\xF6\xDF" "er*"},
      {"\xD6l", "\xD6l", "*\xD6l*"},
      {"20\xB0" "C", "20&C", "*20*&*C*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    SearchFixture f;
    std::string p = c.in;
    ASSERT_EQ(f.search->normalisePattern(p), 1);
    EXPECT_EQ(p, c.normalised);
    ASSERT_EQ(f.search->addWildcards(p, 0), 1);
    EXPECT_EQ(p, c.wildcards);
  }
}

TEST(Patterns, JapanesePatterns) {
  SearchFixture f("", "", "EUC-JP");
  // Each hiragana and kanji character stands alone; ASCII and katakana runs
  // stay whole.
  std::string p = "abc" + kHiragana + kKanji + kKatakana + kKatakana + "12";
  std::vector<std::string> segments;
  int count = 0;
  ASSERT_EQ(f.search->splitJapaneseWords(p, segments, count), 1);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(p, "abc&\xA4\xCD&\xA4\xB8&" + kKanji + "&" + kKatakana + kKatakana + "&12");

  std::string many;
  for (int i = 0; i < 17; ++i) many += kKanji;
  EXPECT_EQ(f.search->splitJapaneseWords(many, segments, count), 0);
  EXPECT_NE(f.error().find("Too many words in japanese search expression."), std::string::npos);
  EXPECT_NE(f.error().find("SearchFunctions/6"), std::string::npos);

  // Two-byte letters stay whole in normalisePattern, with wildcards around
  // the run and none inside it.
  std::string q = kKatakana + kKatakana + " abc";
  ASSERT_EQ(f.search->normalisePattern(q), 1);
  EXPECT_EQ(q, kKatakana + kKatakana + "&abc");
  ASSERT_EQ(f.search->addWildcards(q, 0), 1);
  EXPECT_EQ(q, "*" + kKatakana + kKatakana + "*&*abc*");
}

}  // namespace
}  // namespace kivo::test
