// Library choice by number and revision, and the pages the daemon makes.
#include "daemon/commands/generatedpages.h"
#include "daemon/search/idretrsection.h"
#include "daemon/commands/revision.h"

#include <gtest/gtest.h>

namespace kivo::daemon {
namespace {

// Digits followed by a letter make the number, so "R10B2/01" splits into R, 10, B, 2 and 01.
// Digits with no letter after them go whole into the second number, and the number keeps all but
// the last of them: "R123" gives 12 and 123, "R1" gives an empty number and 1.
TEST(Revision, ReadingItsParts) {
  struct {
    const char* text;
    const char *number, *letters, *second, *suffix;
  } cases[] = {
      {"R2B", "2", "B", "", ""},
      {"R10B2/01", "10", "B", "2", "01"},
      {"R123", "12", "", "123", ""},  // letter and digits alone
      {"R1", "", "", "1", ""},
      {"P3A", "3", "A", "", ""},
  };
  for (auto& c : cases) {
    Revision r = readRevision(c.text);
    // The letter is compared with the text's first character, so the table has no column for it.
    EXPECT_EQ(r.letter, c.text[0]);
    EXPECT_EQ(r.number, c.number) << c.text;
    EXPECT_EQ(r.letters, c.letters) << c.text;
    EXPECT_EQ(r.secondNumber, c.second) << c.text;
    EXPECT_EQ(r.suffix, c.suffix) << c.text;
  }
}

// The arguments are not symmetric: two equal revisions give true when they have a suffix and false
// when they have none. That makes the function unfit as a sort comparator, which must give false
// for equal items. Within the letter group length counts before the alphabet, so AB is later than
// B.
TEST(Revision, OrderFirstDifferingStepDecides) {
  struct {
    const char *candidate, *latest;
    bool later;
  } cases[] = {
      {"R3A", "R2B", true},      // number first
      {"R2A", "P3A", false},
      {"R2A", "P2A", true},      // then the letter
      {"R2AB", "R2B", true},     // longer letter group
      {"R2C", "R2B", true},
      {"R2B", "R2B1", true},     // without second number is later
      {"R2B3", "R2B1", true},
      {"R2B1/02", "R2B1", true}, // a suffix is later than none
      {"R2B1/01", "R2B1/02", false},
      {"R2B1/02", "R2B1/02", true},  // equal suffixes: the candidate
      {"R2B", "R2B", false},         // neither: the latest stays
  };
  for (auto& c : cases)
    EXPECT_EQ(candidateIsLater(readRevision(c.candidate), readRevision(c.latest)), c.later)
        << c.candidate << " vs " << c.latest;
}

// The choice follows the revision order, not the list order: of ABC123P3A and ABC123R2A the first
// wins, since 3 beats 2 before the letters P and R are compared.
TEST(Revision, ChooseByNumber) {
  auto all = [](size_t) { return Access::Granted; };
  using V = std::vector<std::string_view>;
  struct {
    const char* key;
    V numbers;  // in number-list (byte) order
    // An index into the whole number list, not a count among the matches: ABC123R2A is the only
    // match for its key and still gives 1.
    std::optional<size_t> chosen;
  } cases[] = {
      {"ABC123*", {"ABC123R1A", "ABC123R2A", "ABC123R2B"}, 2},
      {"ABC123*", {"ABC123P3A", "ABC123R2A"}, 0},  // the number comes first
      {"ABC123R2A", {"ABC123R1A", "ABC123R2A"}, 1},
      {"ABC123", {"ABC123R1A"}, std::nullopt},      // exact without '*'
      {"ABC*", {"ABC1", "ABC2"}, 1},                // no revisions: the last match
      {"XYZ*", {"ABC123R1A"}, std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(chooseByNumber(c.key, c.numbers, all), c.chosen) << c.key;

  // R2B at index 2 is the latest here, so refusing it alone makes the choice fall back to R2A at
  // index 1.
  V numbers = {"ABC123R1A", "ABC123R2A", "ABC123R2B"};
  // A library the user may not see is never chosen; no user ends the search.
  EXPECT_EQ(chooseByNumber("ABC123*", numbers, [](size_t i) { return i == 2 ? Access::Refused : Access::Granted; }),
            1u);
  // Unlike Refused, which passes over one library, NoUser leaves no choice at all.
  EXPECT_EQ(chooseByNumber("ABC123*", numbers, [](size_t) { return Access::NoUser; }), std::nullopt);
  // An exact key has nothing to fall back on when its library is refused.
  EXPECT_EQ(chooseByNumber("ABC123R1A", numbers, [](size_t) { return Access::Refused; }), std::nullopt);
}

TEST(GeneratedPages, WaitPageAsSpecifiedForAPlainName) {
  std::string page = pdfWaitPageText("docs/manual.pdf", 7);
  EXPECT_EQ(page.substr(0, 36), "<HTML>\n<HEAD>\n<TITLE>KIVO Wait</TITL");
  EXPECT_NE(page.find("top.kivomain.handlePDFback(7);}"), std::string::npos);
  EXPECT_NE(page.find("location.href=\\\"voz:/kivo?FN=docs/manual.fdp\\\"; if(self.name"), std::string::npos);
  // 738 characters of fixed text, one digit for the 7, and the 15 characters of docs/manual.fdp. A
  // change to the fixed text changes the 738 here and in the long name test.
  EXPECT_EQ(page.size(), 738 + 1 + 15);
  // Only the first ".pdf" is swapped for ".fdp", and only in lower case.
  EXPECT_EQ(waitPageLinkName("a.pdf.pdf"), "a.fdp.pdf");
  EXPECT_EQ(waitPageLinkName("A.PDF"), "A.PDF");
}

TEST(GeneratedPages, WaitPageNameCannotLeaveItsString) {
  // Quotes, a backslash, a tag and a line end in a member name.
  std::string name = "x\"'\\</SCRIPT>\n.pdf";
  std::string page = pdfWaitPageText(name, 0);
  size_t at = page.find("FN=");
  size_t end = page.find("\\\"; if(self.name", at);
  // Asserted first, because without the closing mark the field length computed below would be
  // meaningless.
  ASSERT_NE(end, std::string::npos);
  std::string field = page.substr(at + 3, end - at - 3);
  // The '&' is refused as well, so writing the characters as HTML entities would fail here too.
  EXPECT_EQ(field.find_first_of("\"'<>\n&"), std::string::npos) << field;
  EXPECT_EQ(page.find("</SCRIPT>\n.fdp"), std::string::npos);
}

TEST(GeneratedPages, LongMemberNameIsKeptWhole) {
  std::string name(5000, 'n');
  std::string page = pdfWaitPageText(name + ".pdf", 12345);
  EXPECT_NE(page.find(name + ".fdp"), std::string::npos);
  // The same 738, then five digits for 12345 and 5000 letters with the four of ".fdp".
  EXPECT_EQ(page.size(), 738 + 5 + 5004);
  EXPECT_EQ(page.substr(page.size() - 16), "</BODY>\n</HTML>\n");
}

TEST(GeneratedPages, MainPage) {
  std::string page = mainPageText();
  EXPECT_EQ(page.rfind("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"", 0), 0u);
  EXPECT_NE(page.find("<title>Kivo</title>"), std::string::npos);
  EXPECT_NE(page.find("<strong>KIVO R5 or later must be used with this Vexadaemon version</strong>\n"),
            std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 16), "</body>\n</html>\n");
  EXPECT_LT(page.size(), 4096u);
}

}  // namespace
}  // namespace kivo::daemon

namespace kivo::daemon {
namespace {

// By the plain rule a section runs from the last heading before the anchor up to the next heading
// of the same or a higher level: "start-1" keeps its h3 and stops at the second h2. The section of
// "top" belongs to an h1 and runs to the closing body mark. By the DITA rule it is the topic div
// around the heading with that id, and the nested step div must not end it early.
TEST(IdretrSection, PlainAndDitaRules) {
  const std::string plain =
      "<html><h1>Before body</h1><BODY><h1>Manual</h1><p>intro <a name=\"top\">t</a></p>"
      "<h2>Start</h2><p><a name=\"start-1\">s</a>Run it.</p><h3>Sub</h3><p>more</p>"
      "<h2>Stop</h2><p>halt</p><!--@/BODY--></html>";
  const std::string dita =
      "<body><div class=\"topic\"><h2 id=\"pump\">Pump</h2><p>Check</p><div class=\"step\">a</div></div>"
      "<div class=\"topic\"><h2 id=\"valve\">Valve</h2><p>Close</p></div></body>";
  struct {
    const std::string* page;
    const char* pattern;
    bool dita;
    std::optional<std::string> section;
  } cases[] = {
      {&plain, "start-1", false,
       "<h2>Start</h2><p><a name=\"start-1\">s</a>Run it.</p><h3>Sub</h3><p>more</p>"},
      {&plain, "top", false, "<h1>Manual</h1><p>intro <a name=\"top\">t</a></p><h2>Start</h2><p><a name=\"start-1\">s</a>"
                             "Run it.</p><h3>Sub</h3><p>more</p><h2>Stop</h2><p>halt</p>"},
      {&plain, "nowhere", false, std::nullopt},
      {&dita, "pump", true, "<div class=\"topic\"><h2 id=\"pump\">Pump</h2><p>Check</p><div class=\"step\">a</div></div>"},
      {&dita, "valve", true, "<div class=\"topic\"><h2 id=\"valve\">Valve</h2><p>Close</p></div>"},
      {&dita, "pump", false, std::nullopt},  // plain rule looks for <a name>
  };
  for (auto& c : cases) {
    // A new scanner for each case, so no pattern carries over from the one before.
    auto scanner = NewAnchorScanner(AnchorScanner::kNoCase);
    scanner->setPattern(c.pattern);
    EXPECT_EQ(idretrSection(*c.page, *scanner, c.dita), c.section) << c.pattern;
  }
  // No heading between the body mark and the anchor: an empty section.
  auto scanner = NewAnchorScanner(AnchorScanner::kNoCase);
  scanner->setPattern("early");
  // The result holds an empty string, unlike the nullopt of an anchor that isn't found. The h1
  // before the body mark is not taken as the section's heading.
  EXPECT_EQ(idretrSection("<h1>Head</h1><body><p><a name=\"early\">e</a></p><h2>Later</h2>", *scanner, false),
            std::string());
}

}  // namespace
}  // namespace kivo::daemon
