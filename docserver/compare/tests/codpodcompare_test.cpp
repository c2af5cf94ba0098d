// The section cutting and plain-text comparison of command and printout
// descriptions.
#include "docserver/compare/codpodcompare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo::test {
namespace {

// The items go in between the parameter list and the Example heading, so the last one also has a
// heading after it and its section can end.
std::string cod(const std::string& items) {
  return "<html><body><h1>1 Command Format</h1>\n<div class=\"comform\">\nPUMPSET:PUMP=pump;\n</div>\n"
         "<h1>2 Parameters</h1>\n<div class=\"prmlist\">\nPUMP\n</div>\n" +
         items + "<h1>3 Example</h1>\n</body></html>";
}

TEST(CodPodCompare, ClassesOfNumbers) {
  EXPECT_TRUE(CodPodCompare::isCod("2/19082-KVO 110 02 Uen A"));
  EXPECT_FALSE(CodPodCompare::isPod("2/19082-KVO 110 02 Uen A"));
  EXPECT_TRUE(CodPodCompare::isPod("1/19083-KVO 110 02 Uen B"));
  EXPECT_FALSE(CodPodCompare::isCod("1/1531-KVO 110 02 Uen A"));
  EXPECT_FALSE(CodPodCompare::isCod("not a number"));
}

TEST(CodPodCompare, SectionsInDocumentOrder) {
  CodPodCompare c;
  std::vector<std::string> sections;
  // The three sections are the comform block, the prmlist block and the item given here, whose
  // class attribute has no quotes. Example adds none, as it holds no div.
  ASSERT_TRUE(c.sections(cod("<h2>2.1 PUMP</h2>\n<div class=prmitem>\nPump number.\n</div>\n"), true, sections));
  ASSERT_EQ(sections.size(), 3u);
  // Searching backwards from position 0 is a starts-with test: the section begins at its div,
  // without the heading before it.
  EXPECT_EQ(sections[0].rfind("<div class=\"comform\">", 0), 0u);
  EXPECT_NE(sections[2].find("Pump number."), std::string::npos);
  // The heading that ends a section is not part of its text.
  EXPECT_EQ(sections[2].find("<h"), std::string::npos);

  // A section without a heading after it has no end.
  sections.clear();
  EXPECT_FALSE(c.sections("<div class=\"format\">\nSTATUS\n</div>", false, sections));
  EXPECT_EQ(std::string(c.errorTextOf()).rfind("Failed to parse document, end tag not found.", 0), 0u);
}

TEST(CodPodCompare, PlainTextsThatReadTheSame) {
  struct Case {
    const char* a;
    const char* b;
    bool differ;
  } cases[] = {
      {"<p>PUMP=pump</p>\n", "<p>PUMP=pump</p>\n\n\n", false},
      {"<p class=\"x\">PUMP=pump</p>", "<p style=\"y\">PUMP=pump</p>", false},
      {"<pre>\x80 a \x84\x84</pre>", "<pre>| a --</pre>", false},
      {"<p>PUMP=pump</p>", "<p>PUMP=pump,RAMP=ramp</p>", true},
      {"<p>one</p>\n<p>two</p>", "<p>one two</p>", true},
  };
  for (const Case& c : cases) {
    // Copies, because boxCharsToAscii changes its argument in place. In the third case byte 0x80
    // has to read as a bar and each 0x84 as a hyphen.
    std::string a = c.a, b = c.b;
    CodPodCompare::boxCharsToAscii(a);
    CodPodCompare::boxCharsToAscii(b);
    EXPECT_EQ(CodPodCompare::textsDiffer(CodPodCompare::stripTags(a), CodPodCompare::stripTags(b)), c.differ)
        << c.a << " / " << c.b;
  }
  // The prefix matches in either case and takes the whole tag with its attributes, while the p tag
  // stays.
  EXPECT_EQ(CodPodCompare::removeTags("a<HR size=1>b<hr/>c<p>", "<hr"), "abc<p>");
}

}  // namespace
}  // namespace kivo::test
