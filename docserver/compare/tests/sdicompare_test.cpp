// The document-list compare over two written SDI lists: which documents
// come out as new, changed and removed, in which groups and order.
#include "docserver/compare/sdicompare.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/doc/docnum.h"

#include "base/util/files.h"
#include "docserver/core/tests/resultformat.h"

namespace kivo::test {
namespace {

struct Doc {
  const char* title;
  const char* number;  // with its revision as the last token
};

// Builds one chapter holding a head row, a body row for each document and the table end, then
// writes it to a temporary file which the caller has to unlink. It checks with EXPECT because the
// ASSERT macros return without a value and cannot stand in a function that returns a string.
std::string writeList(const std::vector<Doc>& docs) {
  auto sdi = sgml::newSdi(0);
  sdi->setMetaData(sgml::Sdi::kNoLanguage, "1/10941-KVO 120 01", "R1A", "Test List", "SE/ABC/KVX Ann Berg", "",
                   "", "2026-09-01");
  sdi->setLanguage("en");
  sgml::SdiEntry* chapter = sdi->addEntry(nullptr, sgml::ENTRY_CHAPTER, "Documents", nullptr, nullptr, nullptr);
  sdi->addEntry(chapter, sgml::ENTRY_HEAD_ROW, "Title", "Document number", nullptr, nullptr);
  for (const Doc& d : docs) sdi->addEntry(chapter, sgml::ENTRY_BODY_ROW, d.title, d.number, nullptr, nullptr);
  sdi->addEntry(chapter, sgml::ENTRY_TABLE_END, nullptr, nullptr, nullptr, nullptr);
  std::string path = tempFileName({}, "sdicmp", ".sgml");
  EXPECT_FALSE(path.empty());
  EXPECT_TRUE(sdi->writeDocument() && sdi->writeOutput(path)) << sdi->errorText();
  return path;
}

// Runs one whole compare and hands back the page it wrote. The old list has library 100 and the
// new one 200, so the ID in a row's link tells which list the row came from.
class SdiCompareTest : public ResultFormatTest {
 protected:
  // Old list first, new second, as the library compare hands them over.
  std::string compare(const std::vector<Doc>& old, const std::vector<Doc>& now, int classFilter = 0) {
    request("AC=COMPEXE&ID=200&IC=100");
    // The text returned here is dropped; the page handed back comes from the second call, after
    // the run.
    written();
    const std::string a = writeList(old), b = writeList(now);
    auto c = newCompare(*format);
    EXPECT_TRUE(c);
    // With 0 the tests expect rows of every class; a class number such as 19083 leaves the rows of
    // that class.
    c->classFilter = classFilter;
    EXPECT_EQ(c->run(a, b, "100", "200", "Old [X]", "New [Y]", "", 0), 0) << c->errorText();
    ::unlink(a.c_str());
    ::unlink(b.c_str());
    return written();
  }
};

// The changed, new and removed marks of the rows in page order, each with
// its member: "changed-new 1_1531-...", ...
std::vector<std::string> rows(const std::string& page) {
  // The closing quote belongs to the pattern, so the two changed labels stay apart. The legend
  // shows the same icons with an empty alt text and therefore adds no mark here.
  static const std::pair<const char*, const char*> kMarks[] = {{"alt=\"New document\"", "new"},
                                                              {"alt=\"Removed document\"", "removed"},
                                                              {"alt=\"Changed document (new)\"", "changed-new"},
                                                              {"alt=\"Changed document (old)\"", "changed-old"}};
  std::vector<std::pair<size_t, std::string>> found;
  for (const auto& [mark, name] : kMarks)
    for (size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at + 1)) {
      // The icon stands inside the row's link, so the nearest "ID=" before the mark is that of the
      // same row. This relies on numeric libraries, since a named one is linked with "DB=".
      const size_t link = page.rfind("ID=", at);
      const size_t end = page.find("&amp;FN=", link);
      // 8 is the length of "&amp;FN=". The member then runs to the quote that closes the address,
      // as these requests carry no search values after it.
      const size_t fn = end + 8, fnEnd = page.find('"', fn);
      found.push_back({at, std::string(name) + " " + page.substr(link + 3, end - link - 3) + " " +
                               page.substr(fn, fnEnd - fn)});
    }
  // The marks were gathered kind by kind; sorting by position brings back the page order that the
  // expected lists are written in.
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(f.second);
  return out;
}

const Doc kOverview{"Overview", "1/1531-KVO 120 01 Uen A"};
const Doc kCabling{"Cabling", "2/1531-KVO 120 01 Uen A"};
// Same number as kCabling with the next revision, which has to come out as a change and not as a
// new and a removed document.
const Doc kCablingB{"Cabling", "2/1531-KVO 120 01 Uen B"};
const Doc kUpgrade{"Upgrade", "3/1531-KVO 120 01 Uen A"};
const Doc kSetCod{"PUMPSET Set Pump Speed", "1/19082-KVO 120 01 Uen A"};
// Number and title both differ from kSetCod; the first word of the title, PUMPSET, is what the two
// share. kResetCod has another first word and must not be matched with it.
const Doc kSetCodRenumbered{"PUMPSET Set Pump Speed and Ramp", "2/19082-KVO 120 01 Uen A"};
const Doc kResetCod{"PUMPRESET Reset Pump", "3/19082-KVO 120 01 Uen A"};
const Doc kStatPod{"PUMPSTAT Pump Status", "1/19083-KVO 120 01 Uen A"};
const Doc kStatPodB{"PUMPSTAT Pump Status", "1/19083-KVO 120 01 Uen B"};

TEST_F(SdiCompareTest, RowsOfTwoLists) {
  struct Case {
    const char* name;
    std::vector<Doc> old, now;
    int classFilter;
    // Each row is mark, library and member. "2/1531-KVO 120 01 Uen B" shows up as
    // "2_1531-KVO12001Uen.B.*": the slash turns into an underscore, the blanks go and the revision
    // follows a point.
    std::vector<std::string> rows;
  } cases[] = {
      {"identical", {kOverview, kCabling, kSetCod}, {kOverview, kCabling, kSetCod}, 0, {}},
      {"class-3 revision",
       {kOverview, kCabling},
       {kOverview, kCablingB},
       0,
       {"changed-new 200 2_1531-KVO12001Uen.B.*", "changed-old 100 2_1531-KVO12001Uen.A.*"}},
      {"new and removed", {kOverview, kCabling}, {kOverview, kUpgrade}, 0,
       {"new 200 3_1531-KVO12001Uen.A.*", "removed 100 2_1531-KVO12001Uen.A.*"}},
      {"command matched by name",
       {kSetCod},
       {kSetCodRenumbered},
       0,
       {"changed-new 200 2_19082-KVO12001Uen.A.*", "changed-old 100 1_19082-KVO12001Uen.A.*"}},
      {"other command name", {kResetCod}, {kSetCodRenumbered}, 0,
       {"new 200 2_19082-KVO12001Uen.A.*", "removed 100 3_19082-KVO12001Uen.A.*"}},
      // Groups: COD before POD before the others, whatever the list order.
      {"group order",
       {kCabling, kStatPod, kSetCod},
       {kCablingB, kStatPodB, kSetCodRenumbered},
       0,
       {"changed-new 200 2_19082-KVO12001Uen.A.*", "changed-old 100 1_19082-KVO12001Uen.A.*",
        "changed-new 200 1_19083-KVO12001Uen.B.*", "changed-old 100 1_19083-KVO12001Uen.A.*",
        "changed-new 200 2_1531-KVO12001Uen.B.*", "changed-old 100 2_1531-KVO12001Uen.A.*"}},
      {"class filter",
       {kCabling, kStatPod, kSetCod},
       {kCablingB, kStatPodB, kSetCodRenumbered},
       19083,
       {"changed-new 200 1_19083-KVO12001Uen.B.*", "changed-old 100 1_19083-KVO12001Uen.A.*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = compare(c.old, c.now, c.classFilter);
    EXPECT_EQ(rows(page), c.rows);
    // The text for no differences has to be there exactly when no rows are expected, so it is
    // checked in both directions.
    EXPECT_EQ(page.find("No differences found !") != std::string::npos, c.rows.empty());
    EXPECT_NE(page.find("Compare Results"), std::string::npos);
    // The closing tags show that the page was written to its end, also when it has no rows.
    EXPECT_NE(page.find("</table></body></html>"), std::string::npos);
  }
}

TEST_F(SdiCompareTest, GroupHeadingsNameTheDocumentKinds) {
  const std::string page = compare({kCabling, kStatPod, kSetCod}, {kCablingB, kStatPodB, kSetCodRenumbered});
  // The headings are looked up through the same kind names the program uses, so a change of
  // wording does not break the test; just their order counts.
  const size_t cod = page.find(docKindName(classNumberToKind("19082")));
  const size_t pod = page.find(docKindName(classNumberToKind("19083")));
  const size_t other = page.find(docKindName(classNumberToKind("1531")));
  ASSERT_NE(cod, std::string::npos);
  EXPECT_LT(cod, pod);
  EXPECT_LT(pod, other);
}

TEST_F(SdiCompareTest, UnreadableListFailsWithItsStage) {
  request("AC=COMPEXE&ID=200&IC=100");
  const std::string good = writeList({kOverview});
  const std::string bad = tempFileName({}, "sdicmp", ".sgml");
  // A list with a head but no body, which must be refused when it is read.
  ASSERT_TRUE(kivo::writeFile(bad, std::string_view("<seif><head></head>no body here")));
  auto c = newCompare(*format);
  // The result tells which list failed: 4 for the second, new list and 2 for the first, old one.
  // Both runs use the same compare object, so a failed run must not spoil the next.
  EXPECT_EQ(c->run(good, bad, "100", "200", "", "", "", 0), 4);
  EXPECT_NE(std::string(c->errorText()), "");
  EXPECT_EQ(c->run(bad, good, "100", "200", "", "", "", 0), 2);
  ::unlink(good.c_str());
  ::unlink(bad.c_str());
}

}  // namespace
}  // namespace kivo::test
