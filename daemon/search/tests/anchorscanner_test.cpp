// The SRCH and IDRETR text matcher on a fixture page: whole words outside
// tags and entities, wildcards, keyword and chapter anchors.
#include <gtest/gtest.h>

#include <cstring>

#include "daemon/search/anchorscanner.h"

namespace kivo::daemon {
namespace {

const std::string kPage =
    "<!--@BODY-->\n"
    "<h1 class=\"DOCTITLE\"><span class=\"DOCTITLE\">Filter Service</span></h1>\n"
    "<a name=\"KW:FILTERS\"></a><a name=\"KW:STRAINER_CLEANING\"></a>\n"
    "<h1><span class=\"CHAPNUMBER\">1 &#160; </span><span class=\"CHAPTITLE\">"
    "<a name=\"CHAPTER1\" href=\"#TOP\" class=\"CHAPLINK\">Cleaning</a></span></h1>\n"
    "<p class=\"abc\">Open the abcd valve &ab; then close Valve-7 and the\nvalve_b.</p>\n"
    "<p>The strainers clog; clean each strainer weekly.</p>\n"
    "<h2><span class=\"CHAPNUMBER\">1.2 &#160; </span><span class=\"CHAPTITLE\">"
    "<a name=\"CHAPTER1.2\" href=\"#TOP\" class=\"CHAPLINK\">Seals</a></span></h2>\n"
    "<p>Replace the seal ring; AB lies here.</p>\n";

long find(const std::string& text, const std::string& pattern, int mode = 0, const std::string& anchor = "") {
  AnchorScanner s(AnchorScanner::kNoCase);
  if (!s.setPattern(pattern)) return AnchorScanner::kNoPattern;
  return s.search(text, mode, anchor);
}

TEST(AnchorScanner, SkipTableGivesDistanceFromTheEnd) {
  AnchorScanner s(AnchorScanner::kNoCase);
  ASSERT_EQ(s.setPattern("AbcA"), 1);
  EXPECT_EQ(s.pattern(), "abca");
  EXPECT_EQ(s.skip('a'), 0u);  // the last character
  EXPECT_EQ(s.skip('b'), 2u);
  EXPECT_EQ(s.skip('c'), 1u);
  EXPECT_EQ(s.skip('z'), 4u);
  EXPECT_TRUE(s.wildcard().empty());
}

TEST(AnchorScanner, WildcardPatternSearchesItsLongestLiteral) {
  AnchorScanner s(AnchorScanner::kNoCase);
  ASSERT_EQ(s.setPattern("ST*AINER?"), 1);
  EXPECT_EQ(s.pattern(), "ainer");
  EXPECT_EQ(s.wildcard(), "st*ainer?");
  EXPECT_EQ(s.setPattern(""), 0);
  AnchorScanner onlyStars(AnchorScanner::kNoCase);
  EXPECT_EQ(onlyStars.setPattern("**"), 0);
  EXPECT_EQ(onlyStars.search(kPage, 0, ""), AnchorScanner::kNoPattern);
}

TEST(AnchorScanner, WordModeTable) {
  struct Case {
    const char* pattern;
    const char* expectAt;  // text the hit starts with, or null for none
  } cases[] = {
      {"ab", "AB lies"},              // not in class="abc", &ab; or abcd
      {"abc", nullptr},                // only inside a tag
      {"valve", "valve &ab;"},         // not abcd-valve, first whole word
      {"valve-7", "Valve-7"},          // '-' is a word character
      {"valve_b", "valve_b"},
      {"the valve_b", "the\nvalve_b"},  // a line feed counts as a blank
      {"strainer", "strainer weekly"},   // not the longer strainers
      {"STRAIN*", "strainers clog"},     // wildcard: the word start
      {"*ainer", "strainer weekly"},
      {"str?iners", "strainers"},
      {"docTitle", nullptr},           // only inside tags
      {"cleaning", "Cleaning</a>"},
      {"close valve", nullptr},        // "close Valve-7": "valve" is followed by '-'
      {"nothing", nullptr},
  };
  for (const Case& c : cases) {
    long at = find(kPage, c.pattern);
    if (!c.expectAt) {
      EXPECT_EQ(at, AnchorScanner::kNone) << c.pattern << " found at " << kPage.substr(at > 0 ? at : 0, 20);
    } else {
      ASSERT_GE(at, 0) << c.pattern;
      EXPECT_EQ(kPage.compare(at, std::strlen(c.expectAt), c.expectAt), 0)
          << c.pattern << " found at " << kPage.substr(at, 20);
    }
  }
}

TEST(AnchorScanner, FilterAsWordOutsideTags) {
  // "Filter Service" is text of the title span: a word outside tags.
  long at = find(kPage, "filter service");
  ASSERT_GE(at, 0);
  EXPECT_EQ(kPage.substr(at, 14), "Filter Service");
}

TEST(AnchorScanner, EntitiesAndTagsHideMatches) {
  EXPECT_EQ(find("<b title=\"pump\">x</b>", "pump"), AnchorScanner::kNone);
  EXPECT_EQ(find("&pump; x", "pump"), AnchorScanner::kNone);
  EXPECT_EQ(find("&amp; pump", "pump"), 6);
  // A bare '&' ends at white space: the rest of the text stays searchable.
  EXPECT_EQ(find("pumps & valves", "valves"), 8);
  EXPECT_EQ(find("pump", "pump"), 0);  // delimiters at both ends of the text
  EXPECT_EQ(find("pu", "pump"), AnchorScanner::kNone);
}

TEST(AnchorScanner, LongLiteralRunsMatchWhole) {
  std::string run(100, 'x');
  std::string text = "<p>" + run.substr(0, 70) + "y " + run + "z " + run + "</p>";
  AnchorScanner s(AnchorScanner::kNoCase);
  ASSERT_EQ(s.setPattern(run + "*"), 1);
  EXPECT_EQ(s.pattern().size(), 100u);
  EXPECT_EQ(s.search(text, 0, ""), 3 + 71 + 1);
  // A 300-character plain pattern is not cut either.
  std::string longWord(300, 'q');
  AnchorScanner p(AnchorScanner::kNoCase);
  ASSERT_EQ(p.setPattern(longWord), 1);
  EXPECT_EQ(p.search(longWord.substr(0, 260) + " " + longWord, 0, ""), 261);
}

TEST(AnchorScanner, AnchorModesTable) {
  struct Case {
    const char* pattern;
    int mode;
    const char* anchor;
    const char* expectAt;
  } cases[] = {
      {"filters", 1, "FILTERS", "FILTERS\">"},
      {"strainer", 1, "STRAINER_CLEANING", "STRAINER_CLEANING"},
      {"strainer*", 1, "strainer", "STRAINER_CLEANING"},  // the anchor as a prefix, the name by the pattern
      {"strainer*", 1, "FILTERS", nullptr},
      {"filters", 1, "OTHER", nullptr},
      {"cleaning", 1, "CLEANING", nullptr},  // not a keyword anchor
      {"1.2", 2, "1.2", "1.2\""},
      {"1", 2, "1", "1\" href"},
      {"1.?", 2, "1.", "1.2\""},
      {"seals", 2, "", nullptr},  // text after an anchor is no anchor name
  };
  for (const Case& c : cases) {
    long at = find(kPage, c.pattern, c.mode, c.anchor);
    if (!c.expectAt) {
      EXPECT_EQ(at, AnchorScanner::kNone) << c.pattern;
    } else {
      ASSERT_GE(at, 0) << c.pattern;
      EXPECT_EQ(kPage.compare(at, std::strlen(c.expectAt), c.expectAt), 0) << c.pattern;
    }
  }
}

TEST(AnchorScanner, FindAnchor) {
  const std::string text = "<div id=\"sec_12\"><a name=\"part_12\"></a>x 12</div>";
  AnchorScanner s(AnchorScanner::kNoCase);
  ASSERT_EQ(s.setPattern("12"), 1);
  EXPECT_EQ(s.findAnchor(text, true), 9);
  EXPECT_EQ(s.findAnchor(text, false), 26);
  AnchorScanner none(AnchorScanner::kNoCase);
  EXPECT_EQ(none.findAnchor(text, true), AnchorScanner::kNoPattern);
  AnchorScanner plain(0);
  ASSERT_EQ(plain.setPattern("12"), 1);
  EXPECT_EQ(plain.findAnchor(text, true), 13);
  EXPECT_EQ(plain.search("aB12", 0, ""), 2);
}

TEST(AnchorScanner, CaseMattersWithoutTheFlag) {
  AnchorScanner s(0);
  ASSERT_EQ(s.setPattern("Pump"), 1);
  EXPECT_EQ(s.search("pump Pump", 0, ""), 5);
  EXPECT_EQ(s.search("pum", 0, ""), AnchorScanner::kNone);
}

}  // namespace
}  // namespace kivo::daemon
