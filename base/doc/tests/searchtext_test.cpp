/*
 * Checks query normalisation, word counting and chapter sorting against tables of input and
 * expected text. The query cases run two steps in a row on one string, so each row shows what the
 * first step leaves for the second.
 */
#include "base/doc/searchtext.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(NormalizeQuery, OperatorsOfWebSearch) {
  const struct {
    const char* in;
    const char* first;   // after normalizeQuery
    const char* second;  // after normalizeQuerySpaces as well
  } cases[] = {
      {"+alpha", "alpha", "alpha"},
      {"alpha -beta", "alpha !beta", "alpha !beta"},
      {"alpha +beta", "alpha &beta", "alpha &(beta)"},
      {"well-known", "well-known", "well-known"},
      {"alpha !beta", "alpha  beta", "alpha (beta)"},
      {"alpha beta gamma", "alpha beta gamma", "alpha (beta (gamma))"},
      {"alpha  beta", "alpha  beta", "alpha (beta)"},
      {"alpha & beta", "alpha & beta", "alpha &(beta)"},
      {"alpha | beta", "alpha | beta", "alpha | beta"},
      {"alpha (beta|gamma)", "alpha (beta|gamma)", "alpha ((beta|gamma))"},
      {"-alpha", "alpha", "alpha"},
      {"alpha ", "alpha ", "alpha"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    normalizeQuery(text);
    EXPECT_EQ(text, c.first) << c.in;
    // Works on the output of the first step. "alpha !beta" first becomes "alpha  beta" with two
    // blanks, and the run of blanks then opens one group: "alpha (beta)". Further words nest to
    // the right.
    normalizeQuerySpaces(text);
    EXPECT_EQ(text, c.second) << c.in;
  }
}

// Operators, parentheses and quotes separate words just as blanks do, so "a!b" counts two. A
// hyphen or star inside a word does not, so "well-known" counts one.
TEST(SearchWordCount, WordsBetweenBlanksOperatorsAndQuotes) {
  const struct {
    const char* text;
    size_t words;
  } cases[] = {
      {"", 0},          {"  ", 0},          {"pump", 1},           {"pump  valve", 2},   {"pump&valve|seal", 3},
      {"+a -b", 2},     {"(a|b) (c)", 3},   {"\"a b\"", 2},         {"well-known", 1},    {"*Guide*", 1},
      {"a!b", 2},       {"\t a \n", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(searchWordCount(c.text), c.words) << c.text;
}

// The text is a flat list of title and number pairs. Numbers compare part by part, so 2.9 comes
// before 2.10, a parent comes before its subchapters, and equal numbers keep their order.
TEST(SortByChapterNumber, ChapterOrder) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Ten|10|Nine|9", "Nine|9|Ten|10"},
      {"B|2.10|A|2.9|C|1", "C|1|A|2.9|B|2.10"},
      {"First|3|Second|3|Zero|0.5", "Zero|0.5|First|3|Second|3"},
      {"Deep|1.1.1|Flat|1|Mid|1.1", "Flat|1|Mid|1.1|Deep|1.1.1"},
      {"Trimmed| 2 |Quoted|1\"x", "Quoted|1\"x|Trimmed| 2 "},
      {"Only|1", "Only|1"},
      {"Long|1234|Short|999", "Long|1234|Short|999"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    sortByChapterNumber(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

}  // namespace
}  // namespace kivo
