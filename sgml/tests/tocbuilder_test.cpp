// Tables of contents numbered, wrapped and written in both forms, and the
// heading markup of a chapter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sgml/tests/sgmltestutil.h"
#include "sgml/tocbuilder.h"

namespace kivo::sgml {
namespace {

struct Level {
  int level;
  const char* title;
};

// The TOC written for the entries, with the builder flags and settings.
struct Written {
  // The scanner comes first because the list is made from it. The destructor body runs before the
  // members are destroyed, so the list is handed back while its scanner still exists.
  std::unique_ptr<SgmlScanner> scanner = newSgmlScanner(0);
  SgmlNodeList* list = scanner->newNodeList(0);
  std::unique_ptr<TocBuilder> toc;
  int result = 0;
  std::string text;
  ~Written() { scanner->freeNodeList(list); }
};

// Binds a new builder to a new scanner and list, adds the entries without second line, flags or
// link, and writes through write(), so kPreformatted in the flags picks the form. A failed
// addEntry is reported but doesn't stop the run; the write's own outcome is left in result for the
// caller to check.
std::unique_ptr<Written> writeToc(uint16_t flags, int maxLevel, const std::vector<Level>& entries,
                                  unsigned part = 0, int kind = TocBuilder::CONTENTS) {
  auto w = std::make_unique<Written>();
  w->toc = newTocBuilder(flags);
  w->toc->setKind(kind, w->scanner.get(), w->list, maxLevel, "Contents");
  // Has to follow setKind, which sets the part number back to 0.
  w->toc->setPartNumber(part);
  for (const Level& e : entries) EXPECT_EQ(w->toc->addEntry(e.level, e.title, nullptr, 0), 1);
  w->result = w->toc->write();
  w->text = test::written(*w->scanner, w->list);
  return w;
}

TEST(TocBuilder, NumbersByLevel) {
  // Counts to 1, 1.1, 1.2 and 2: the second level-2 heading raises only its own counter, and the
  // next level-1 heading drops the deeper one.
  const std::vector<Level> entries = {{1, "One"}, {2, "One a"}, {2, "One b"}, {1, "Two"}};
  struct Case {
    uint16_t flags;
    int maxLevel;
    unsigned part;
    std::vector<std::string> shown;  // numbers linked from the table, in order
    std::vector<std::string> absent;
  } cases[] = {
      {0, 2, 0, {"1", "1.1", "1.2", "2"}, {}},
      {0, 1, 0, {"1", "2"}, {"1.1", "1.2", "One a"}},  // deeper levels only count
      {TocBuilder::kPartNumbers, 2, 3, {"3-1", "3-1.1", "3-1.2", "3-2"}, {}},
      {TocBuilder::kPreformatted, 2, 0, {"1", "1.1", "1.2", "2"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " max " << c.maxLevel);
    auto w = writeToc(c.flags, c.maxLevel, entries, c.part);
    ASSERT_EQ(w->result, 1) << w->toc->errorText();
    size_t at = 0;
    for (const std::string& n : c.shown) {
      // The preformatted form writes this attribute name in capitals, the table in small letters.
      // The closing quote keeps number 1 from matching the link of 1.1.
      const std::string link = (c.flags & TocBuilder::kPreformatted ? "HREF=\"#CHAPTER" : "href=\"#CHAPTER") + n +
                               "\"";
      // Each search starts where the last number was found, so the links must come in the order
      // listed. The table links a number twice, from the number and from the title, and the second
      // copy is passed over.
      at = w->text.find(link, at);
      ASSERT_NE(at, std::string::npos) << n << " in " << w->text;
    }
    for (const std::string& n : c.absent) EXPECT_EQ(w->text.find("CHAPTER" + n + "\""), std::string::npos) << n;
    EXPECT_EQ(w->text.find("One a") == std::string::npos, c.maxLevel < 2);
  }
}

TEST(TocBuilder, PreformattedBlock) {
  const std::string longTitle = std::string(49, 'a') + " " + std::string(20, 'b');  // 70, blank at column 50
  auto w = writeToc(TocBuilder::kPreformatted, 2, {{1, "Safety"}, {2, longTitle.c_str()}, {1, "Start"}});
  ASSERT_EQ(w->result, 1) << w->toc->errorText();
  // Number and gap fill nine columns: one character and eight blanks for 1, three and six for 1.1.
  // The wrapped part of the title is indented by the same nine. The empty line before 2 sets off a
  // later level-1 entry, which happens only when the maximum level is above 1.
  EXPECT_EQ(w->text,
            "<!--@contents level=2-->\n<P class=\"HDR\"><A NAME=\"CONTENTS\"><B>Contents</B></A>\n"
            "<PRE class=\"TOC\"><A HREF=\"#CHAPTER1\" class=\"TOCLINK\">1</A>        <B>Safety</B>\n"
            "<A HREF=\"#CHAPTER1.1\" class=\"TOCLINK\">1.1</A>      " +
                std::string(49, 'a') + "\n         " + std::string(20, 'b') +
                "\n\n<A HREF=\"#CHAPTER2\" class=\"TOCLINK\">2</A>        <B>Start</B>\n</PRE>\n<!--@/contents-->");
}

TEST(TocBuilder, TableRows) {
  auto w = std::make_unique<Written>();
  w->toc = newTocBuilder(0);
  w->toc->setKind(TocBuilder::FIGURES, w->scanner.get(), w->list, 2, "Figures");
  // The link counts entries and ignores the number text, so A-1 leads to #FIGURE1.
  ASSERT_EQ(w->toc->addEntry("A-1", "Pump", "front view", TocEntry::kRestart), 1);
  ASSERT_EQ(w->toc->addEntry("A-2", "Panel", nullptr, 0, "#OWN"), 1);
  ASSERT_EQ(w->toc->addEntry("A-3", "Gone", nullptr, 0), 1);
  // Takes out the third and last entry; the table must then end after A-2.
  w->toc->removeEntry(w->toc->firstEntry()->next->next);
  ASSERT_EQ(w->toc->writeTable(), 1) << w->toc->errorText();
  EXPECT_EQ(test::written(*w->scanner, w->list),
            "\n<p class=\"HDR\"><a name=\"LIST-OF-FIGURES\"><b>Figures</b></a>\n"
            "<table width=\"100%\" cellpadding=\"0\" class=\"TOCTBL\">"
            "<tr><td width=\"88\" align=\"left\" valign=\"top\"><a href=\"#FIGURE1\" class=\"TOCNUMLINK\">A-1</a></td>"
            "<td><a href=\"#FIGURE1\" class=\"TOCLINK\">Pump</a><br>front view\n</td></tr>\n"
            "<tr><td width=\"88\" align=\"left\" valign=\"top\"><a href=\"#OWN\" class=\"TOCNUMLINK\">A-2</a></td>"
            "<td><a href=\"#OWN\" class=\"TOCLINK\">Panel</a>\n</td></tr>\n</table>\n");

  // Without entries the table still holds one (empty) row.
  auto empty = writeToc(0, 2, {});
  ASSERT_EQ(empty->result, 1);
  EXPECT_NE(empty->text.find("class=\"TOCTBL\"><tr><td></td></tr></table>\n<!--@/contents-->"), std::string::npos)
      << empty->text;
  // A later level-1 entry is set off by a line break.
  auto two = writeToc(0, 2, {{1, "One"}, {1, "Two"}});
  EXPECT_NE(two->text.find("<br><b><a href=\"#CHAPTER2\""), std::string::npos) << two->text;
  EXPECT_EQ(two->text.find("<br><b><a href=\"#CHAPTER1\""), std::string::npos);
}

TEST(TocBuilder, ChapterHeadings) {
  auto w = std::make_unique<Written>();
  w->toc = newTocBuilder(0);
  w->toc->setKind(TocBuilder::CONTENTS, w->scanner.get(), w->list, 2, "Contents");
  w->toc->nextNumber(1);
  EXPECT_EQ(w->toc->nextNumber(2), "1.1");
  EXPECT_EQ(w->toc->nextNumber(9), "1.1");  // no level: the position stays
  // The tag h2 comes from the current level left by nextNumber, not from the number text passed
  // in.
  ASSERT_EQ(w->toc->writeChapterHeading("1.1", "H2CLASS"), 1);
  w->scanner->appendNewNode(w->list, FREETEXT, "Fuel");
  ASSERT_EQ(w->toc->writeChapterEnd(), 1);
  // Without a number there is no number span and no anchor name, yet the title span and the a
  // still open. The level is still 2, hence h2 again.
  ASSERT_EQ(w->toc->writeChapterHeading(nullptr, nullptr), 1);
  EXPECT_EQ(test::written(*w->scanner, w->list),
            "\n<h2 class=\"H2CLASS\"><span class=\"CHAPNUMBER\">1.1 &#160; </span><span class=\"CHAPTITLE\">"
            "<a name=\"CHAPTER1.1\" href=\"#TOP\" class=\"CHAPLINK\">Fuel</A></SPAN></H2>\n\n<h2><span "
            "class=\"CHAPTITLE\"><a>");
}

TEST(TocBuilder, UnboundBuilderFails) {
  // A fresh builder has no scanner or list but a maximum level of 2, so the table writers get past
  // their level check and reach the binding check.
  auto toc = newTocBuilder(0);
  struct Case {
    int (*write)(TocBuilder&);
    const char* key;
  } cases[] = {
      {[](TocBuilder& t) { return t.writePre(); }, "toc/2"},
      {[](TocBuilder& t) { return t.writeTable(); }, "toc/3"},
      {[](TocBuilder& t) { return t.writeChapterHeading("1", nullptr); }, "toc/4"},
      {[](TocBuilder& t) { return t.writeChapterEnd(); }, "toc/5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.write(*toc), 0);
    EXPECT_NE(std::string(toc->errorText()).find(c.key), std::string::npos) << toc->errorText();
  }
  // A maximum level below 1 writes nothing, bound or not.
  toc->setKind(TocBuilder::CONTENTS, nullptr, nullptr, 0, "Contents");
  EXPECT_EQ(toc->writeTable(), 1);
}

}  // namespace
}  // namespace kivo::sgml
