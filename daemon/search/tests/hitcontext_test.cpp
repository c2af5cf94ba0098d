/*
 * Checks how an offset into an HTML page becomes the text shown for a hit, and how the section
 * around it is cut out. hitContext writes the quoted line up to the hit, and the length it returns
 * tells hitTitleText where to go on.
 */
#include "daemon/search/hitcontext.h"

#include <gtest/gtest.h>

namespace kivo::daemon {
namespace {

const std::string kPage =
    "<html><body><h1><span class=\"CHAPNUMBER\">2</span> <span class=\"CHAPTITLE\">Pump \"A\" setup</span></h1>\n"
    "<p>First paragraph about the pump.</p>\n"
    "<p>Open the valve before you start the pump motor.</p>\n"
    "<!--@/BODY--></body></html>";

TEST(HitContext, ChapterTitleAndBlockBeforeTheHit) {
  size_t hit = kPage.find("start the pump");
  std::string out;
  size_t n = hitContext(out, kPage, hit);
  EXPECT_EQ(out, "\"2 Pump \\\"A\\\" setup: ... Open the valve before you ");
  EXPECT_EQ(n, out.size());
  // The rest of the line follows from the hit on, closed by its quote.
  hitTitleText(out, std::string_view(kPage).substr(hit), false, n);
  EXPECT_EQ(out, "\"2 Pump \\\"A\\\" setup: ... Open the valve before you start the pump motor. \"");
}

TEST(HitContext, LongBlocksAreCutWithDots) {
  std::string page = "<p>" + std::string(300, 'w') + " " + std::string(100, 'x') + " hit";
  std::string out;
  hitContext(out, page, page.find("hit"));
  EXPECT_EQ(out.rfind("\"... ", 0), 0u) << out;
  // 402 characters stand before the hit, so this limit holds only if the front of the block is
  // dropped.
  EXPECT_LE(out.size(), 210u);
  EXPECT_GE(out.size(), 100u);
}

TEST(HitTitleText, TitleFlagAddsTheColon) {
  const std::string page = "<h2>Safety <b>notes</b></span></h2>\n<p>Body</p><!--@/BODY-->after";
  std::string out;
  EXPECT_EQ(hitTitleText(out, page, true, 0), 1u);
  EXPECT_EQ(out.front(), '"');
  EXPECT_EQ(out.back(), '"');
  // One blank is the text's own, the other stands where the b tag was.
  EXPECT_NE(out.find("Safety  notes :"), std::string::npos) << out;
  EXPECT_EQ(out.find("after"), std::string::npos);
}

// The result is the offset just behind the title's closing tags, or 0 when a CHAPTITLE span, the
// body end mark or 150 line breaks come before them.
TEST(TitleEndOffset, OnlyBeforeAChapterTitle) {
  const std::string page = "<h1>Title</span></h1>rest";
  EXPECT_EQ(titleEndOffset(page), page.find("rest"));
  EXPECT_EQ(titleEndOffset("<span class=CHAPTITLE>x</span></h1>"), 0u);
  EXPECT_EQ(titleEndOffset("<!--@/BODY--></span></h1>"), 0u);
  EXPECT_EQ(titleEndOffset(std::string(150, '\n') + "</span></h1>x"), 0u);
}

TEST(SectionText, HeadingAndDivSections) {
  const std::string page =
      "<body><h1>A</h1><p>a</p><h2>B</h2><p>b hit</p><h3>C</h3><p>c</p><h2>D</h2><p>d</p></body>";
  std::string out;
  // With 0 the section starts at the heading before the hit: the deeper h3 stays in and the next
  // h2 ends it.
  sectionText(out, page, page.find("hit"), 0);
  EXPECT_EQ(out, "<h2>B</h2><p>b hit</p><h3>C</h3><p>c</p>");

  const std::string divs =
      "<div class=s><h2>One</h2><p>hit</p></div><p>between</p><div class=n><p>next</p><!--@/BODY-->";
  // With 1 it runs from the hit's div to the next div, so the paragraph between them is included.
  sectionText(out, divs, divs.find("hit"), 1);
  EXPECT_EQ(out, "<div class=s><h2>One</h2><p>hit</p></div><p>between</p>");
  // Without a div the earlier result in out must be cleared.
  sectionText(out, "<p>no div hit</p>", 8, 1);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace kivo::daemon
