// Hit contexts and sections cut out of pages, and the helpers the searches
// share with them.
#include <gtest/gtest.h>

#include "daemon/helpers.h"

namespace kivo::daemon {
namespace {

const std::string kPage =
    "<!--@BODY-->\n<h1 class=\"DOCTITLE\"><span class=\"DOCTITLE\">Filter Service</span></h1>\n"
    "<h1><span class=\"CHAPNUMBER\">3 &#160; </span><span class=\"CHAPTITLE\">"
    "<a name=\"CHAPTER3\" href=\"#TOP\" class=\"CHAPLINK\">Cleaning the \"Strainer\"</a></span></h1>\n"
    "<p>Close the inlet valve.</p>\n<p>Open the <b>strainer</b>&nbsp;lid and\nremove the basket.</p>\n"
    "<h2><span class=CHAPNUMBER>3.1</span><span class=CHAPTITLE>Refit</span></h2>\n<ul><li>Fit the basket.</li></ul>\n"
    "<h1><span class=\"CHAPTITLE\">Notes</span></h1><p>Last.</p>\n"
    "<!--@/BODY-->\n</body>";

// The SRCH context of a mode-0 hit: hitContext, then the text from the hit.
std::string srchContext(const std::string& page, const std::string& at) {
  size_t hit = page.find(at);
  EXPECT_NE(hit, std::string::npos) << at;
  std::string_view from = std::string_view(page).substr(hit);
  std::string out;
  size_t used = hitContext(out, page, hit, titleEndOffset(from));
  std::string tail;
  hitTitleText(tail, from, 0, used);
  return out + tail.substr(1);
}

TEST(HitContext, SearchContextTable) {
  struct Case {
    const char* hitAt;
    const char* context;
  } cases[] = {
      {"lid and", R"("3 Cleaning the \"Strainer\": Open the strainer lid and remove the basket. 3.1 Refit Fit the basket. Notes Last.")"},
      {"remove the", R"("3 Cleaning the \"Strainer\": Open the strainer lid and remove the basket. 3.1 Refit Fit the basket. Notes Last.")"},
      // In a heading: the heading's own text around the hit, no title prefix.
      {"Strainer\"<", R"("3 Cleaning the \"Strainer\" Close the inlet valve. Open the strainer lid and remove the basket. 3.1 Refit Fit the basket. Notes Last.")"},
      {"Filter", R"("Filter Service 3 Cleaning the \"Strainer\" Close the inlet valve. Open the strainer lid and remove the basket. 3.1 Refit Fit the basket. Notes Last.")"},
      // Unquoted CHAPTITLE and CHAPNUMBER spans; the block is the list item.
      {"basket.</li>", R"("3.1 Refit: Fit the basket. Notes Last.")"},
      {"Last", R"("Notes: Last.")"},
  };
  for (const Case& c : cases) EXPECT_EQ(srchContext(kPage, c.hitAt), c.context) << c.hitAt;
}

TEST(HitContext, LongTextBeforeTheHitIsCutWithAMark) {
  std::string words;
  for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
  std::string page = "<h1><span class=\"CHAPTITLE\">Intro</span></h1><p>" + words + "TARGET end.</p>";
  std::string context = srchContext(page, "TARGET");
  EXPECT_EQ(context.rfind("\"Intro: ... ", 0), 0u) << context;
  EXPECT_NE(context.find("word59 TARGET end."), std::string::npos);
  EXPECT_LE(context.size(), kHitContextLimit + 2);
  // Cut at a word: the first word after the mark is whole.
  size_t first = context.find("... ") + 4;
  EXPECT_EQ(context.compare(first, 4, "word"), 0) << context;
}

TEST(HitContext, TheWholeContextStaysWithinTheLimit) {
  std::string page = "<h1><span class=\"CHAPTITLE\">T</span></h1><p>x " + std::string(1000, 'y') + " " +
                     std::string(1000, 'q') + "</p>";
  std::string context = srchContext(page, "qqq");
  EXPECT_LE(context.size(), kHitContextLimit + 2);
  EXPECT_EQ(context.front(), '"');
  EXPECT_EQ(context.back(), '"');
}

TEST(HitContext, TitledBlockTitleIsPassedOver) {
  std::string page =
      "<h1><span class=\"CHAPTITLE\">Main</span></h1><div class=\"titled-block\"><span class=\"CHAPTITLE\">Box"
      "</span><p>inside HIT</p></div>";
  EXPECT_EQ(srchContext(page, "HIT"), R"("Main: inside HIT")");
}

TEST(HitTitleText, TitleModeAddsAColonAtTheHeadingEnd) {
  std::string page = "Refit</span></h2>\n<p>Fit \"it\".</p><!--@/BODY--><p>after</p>";
  std::string out;
  EXPECT_EQ(hitTitleText(out, page, 1, 0), 1u);
  // Title mode keeps every blank (tags and line ends each give one).
  EXPECT_EQ(out, R"("Refit:    Fit \"it\".")");
  std::string plain;
  EXPECT_EQ(hitTitleText(plain, page, 0, 0), page.find("\n"));
  EXPECT_EQ(plain, R"("Refit Fit \"it\".")");
  // A CHAPTITLE span before the heading end: no colon.
  std::string other;
  EXPECT_EQ(hitTitleText(other, "<span class=CHAPTITLE>A</span></h1>b", 1, 0), 0u);
  EXPECT_EQ(other, R"("A  b")");
}

TEST(HitTitleText, BackslashesAndControlCharactersAreSafe) {
  std::string out;
  hitTitleText(out, std::string("a\\b\x01" "c\x90" "d"), 0, 0);
  EXPECT_EQ(out, R"("a\\b c d")");
}

TEST(TitleEndOffset, Table) {
  struct Case {
    std::string text;
    size_t offset;
  } cases[] = {
      {"Seals</span></h2>\n<p>", 17},
      {"x</span></h", 11},  // the two characters after it are cut to the text
      {"<span class=\"CHAPTITLE\">A</span></h1>", 0},
      {"a<!--@/BODY-->b</span></h1>", 0},
      {std::string(150, '\n') + "</span></h1>", 0},
      {std::string(149, '\n') + "</span></h1>", 161},
      {"no heading", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(titleEndOffset(c.text), c.offset) << c.text;
}

TEST(SectionText, PlainAndDitaRules) {
  const std::string page =
      "<h1>A</h1><p>a</p><h2>B</h2><p>b HIT</p><h3>C</h3><p>c</p><h2>D</h2><p>d</p><!--@/Body--><p>x</p>";
  struct Case {
    std::string page;
    std::string at;
    int mode;
    std::string section;
  } cases[] = {
      {page, "HIT", 0, "<h2>B</h2><p>b HIT</p><h3>C</h3><p>c</p>"},
      {page, "c</p>", 0, "<h3>C</h3><p>c</p>"},
      {page, "d</p>", 0, "<h2>D</h2><p>d</p>"},
      {"<p>no heading HIT</p>", "HIT", 0, ""},
      {"<h1>A</h1><p>HIT</p></BODY>", "HIT", 0, "<h1>A</h1><p>HIT</p>"},
      // A closed sibling div stays in; the copy ends at the next heading.
      {"<div class=s><h2>T</h2><p>HIT</p></div><div class=n><p>next</p></div><h2>U</h2>", "HIT", 1,
       "<div class=s><h2>T</h2><p>HIT</p></div><div class=n><p>next</p></div>"},
      // A sibling div still open at the end is cut off where it begins.
      {"<div class=s><h2>T</h2><p>HIT</p></div><div class=n><p>next</p>", "HIT", 1,
       "<div class=s><h2>T</h2><p>HIT</p></div>"},
      // The nearest div before the hit starts the section.
      {"<div><h2>T</h2><div><p>HIT</p></div><h3>S</h3></div><div><p>n</p></div>", "HIT", 1,
       "<div><p>HIT</p></div><h3>S</h3></div><div><p>n</p></div>"},
      {"<div><h2>T</h2><p>HIT</p></div><h2>U</h2>", "HIT", 1, "<div><h2>T</h2><p>HIT</p></div>"},
      {"<p>HIT</p>", "HIT", 1, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    size_t n = sectionText(out, c.page, c.page.find(c.at), c.mode);
    EXPECT_EQ(out, c.section) << c.page;
    EXPECT_EQ(n, c.section.size());
  }
}

TEST(WildMatchRuns, LiteralRunsLongerThan63Match) {
  std::string run(70, 'a');
  // The first 63 characters of the run occur early, the whole run only later.
  std::string text = "x" + run.substr(0, 63) + "b" + run + "c";
  EXPECT_EQ(wildMatchRuns("x*" + run + "c", text, 0), 1);
  EXPECT_EQ(wildMatchRuns("x*" + run + "b", text, 0), 0);
  EXPECT_EQ(wildMatchRuns("ab*", "abc", 0), 1);
  EXPECT_EQ(wildMatchRuns("a?", "a", 0), 1);
  EXPECT_EQ(wildMatchRuns("[xy]z", "yz", 0), 1);
}

TEST(ExpandBlankRuns, HighBytesAreBlankRuns) {
  std::string out;
  EXPECT_TRUE(expandBlankRuns(out, "a\x83" "b", 10));
  EXPECT_EQ(out, "a   b");
  EXPECT_FALSE(expandBlankRuns(out, "abcd", 5));  // would fill the output exactly
  EXPECT_TRUE(expandBlankRuns(out, "abc", 5));
}

}  // namespace
}  // namespace kivo::daemon
