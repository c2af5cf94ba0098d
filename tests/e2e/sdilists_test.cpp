// The SDI document lists of the sample libraries: what the engine reads
// from them, how the installation guide's revisions differ, and the library
// information type that the frameset declares from them, through kivoweb
// with the real daemon and kivoserv.
#include "tests/e2e/sharedsystem.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "base/doc/docnum.h"
#include "sgml/sdi.h"

namespace kivo::test {
namespace {

// Checks the document lists packed in the sample library archives, from the parsed list up to its
// effect on the served frameset page. The plain tests read members straight out of the archives
// under KIVO_BIN_DIR: readList parses a list, rows turns it into a map keyed by document number,
// and compare sets two such maps against each other. Command and printout pages are checked as raw
// text, by counting class attributes. The last test alone uses a running system and looks for a
// script variable in the HTTP reply.
std::string library(const std::string& archive) { return std::string(KIVO_BIN_DIR) + "/libraries/" + archive; }

// The list read with the engine; null (with a failure) when it does not read.
std::unique_ptr<sgml::Sdi> readList(const std::string& archive, const std::string& member, std::string& text) {
  text = zipMember(library(archive), member);
  EXPECT_FALSE(text.empty()) << archive << " " << member;
  auto sdi = sgml::newSdi(0);
  // The steps build on each other, so the chain stops at the first one that fails and errorText is
  // then read for the message. EXPECT is used because the ASSERT macros need a function returning
  // void; callers therefore have to check for null.
  const bool read = sdi->registerInput(text.data(), text.size()) && sdi->readMetaData() && sdi->findBody();
  EXPECT_TRUE(read) << archive << " " << member << ": " << sdi->errorText();
  return read ? std::move(sdi) : nullptr;
}

// Document number without revision → revision and title, of the body rows.
struct Row {
  std::string revision, title;
};
std::map<std::string, Row> rows(sgml::Sdi& sdi) {
  std::map<std::string, Row> out;
  sdi.walkEntries(
      [&](sgml::Sdi&, void*, sgml::SdiEntry* e, int) {
        if (e->kind == sgml::ENTRY_BODY_ROW) {
          // The revision is what follows the last blank, since the number has blanks of its own:
          // "3/1543-KVO 110 01 Uen A" gives "3/1543-KVO 110 01 Uen" and "A". A number listed twice
          // keeps its last row.
          const size_t blank = e->text2.rfind(' ');
          out[e->text2.substr(0, blank)] = {e->text2.substr(blank + 1), e->text};
        }
        return 1;
      },
      nullptr);
  return out;
}

// Each set holds document numbers without revision. Being ordered sets, they compare equal to the
// expected ones whatever the order of the rows.
struct Difference {
  std::set<std::string> added, changed, removed;
};
// Matches rows by number and compares the revision only, so a new title under the same revision is
// no change. A renumbered document counts as one removed and one added.
Difference compare(const std::map<std::string, Row>& old, const std::map<std::string, Row>& now) {
  Difference d;
  for (const auto& [number, row] : now) {
    auto it = old.find(number);
    if (it == old.end()) d.added.insert(number);
    else if (it->second.revision != row.revision) d.changed.insert(number);
  }
  for (const auto& [number, row] : old)
    if (!now.count(number)) d.removed.insert(number);
  return d;
}

// Moves on by one character after each hit, so overlapping matches count too: "aa" is found twice
// in "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(SampleSdiLists, ReadWithAndWithoutUserInfo) {
  struct Case {
    const char* archive;
    const char* member;
    bool userInfo;
    const char* rev;
    size_t chapters;
  } cases[] = {
      {"opsmanual.kvo", "1553-KVO11001_sd1.sgml", true, "R2B", 5},
      {"opsmanual.kvo", "1553-KVO11001_sd2.sgml", false, "R2B", 2},
      {"install_r1a.kvo", "1553-KVO11002_sd1.sgml", false, "R1A", 4},
      {"install_r2a.kvo", "1553-KVO11002_sd1.sgml", false, "R2A", 5},
      {"install_r2b.kvo", "1553-KVO11002_sd1.sgml", false, "R2B", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " " + c.member);
    std::string text;
    auto sdi = readList(c.archive, c.member, text);
    ASSERT_TRUE(sdi);
    EXPECT_EQ(!sdi->userInfo.empty(), c.userInfo);
    // Looks in the raw text as well, so that the expectation does not rest on the parser alone.
    EXPECT_EQ(text.find("<user-info") != std::string::npos, c.userInfo);  // the element itself
    EXPECT_EQ(sdi->rev, c.rev);
    EXPECT_EQ(sdi->language, 3);  // EN
    size_t chapters = 0;
    for (sgml::SdiEntry* e = sdi->entries; e; e = e->next) chapters += e->kind == sgml::ENTRY_CHAPTER;
    EXPECT_EQ(chapters, c.chapters);
    // Every row names a document of its library.
    for (const auto& [number, row] : rows(*sdi)) {
      // Number and revision together give the member name, in the style of
      // "1_19082-KVO11002Uen.A.html" for "1/190 82-KVO 110 02 Uen" with revision A. An empty
      // member counts as a missing document.
      auto name = docNumberToFilePattern(number, row.revision, "html");
      ASSERT_TRUE(name) << number;
      EXPECT_NE(zipMember(library(c.archive), *name), "") << *name;
    }
  }
}

TEST(SampleSdiLists, RevisionsDifferByNewChangedAndRemovedDocuments) {
  std::string text;
  auto r1a = readList("install_r1a.kvo", "1553-KVO11002_sd1.sgml", text);
  auto r2a = readList("install_r2a.kvo", "1553-KVO11002_sd1.sgml", text);
  auto r2b = readList("install_r2b.kvo", "1553-KVO11002_sd1.sgml", text);
  ASSERT_TRUE(r1a && r2a && r2b);
  const auto rowsA = rows(*r2a), rowsB = rows(*r2b);

  Difference first = compare(rows(*r1a), rowsA);
  EXPECT_EQ(first.added, (std::set<std::string>{"14/1531-KVO 110 02 Uen", "1/190 82-KVO 110 02 Uen",
                                                "3/190 82-KVO 110 02 Uen", "1/190 83-KVO 110 02 Uen"}));
  EXPECT_EQ(first.changed, std::set<std::string>{"10/1531-KVO 110 02 Uen"});
  EXPECT_TRUE(first.removed.empty());

  Difference second = compare(rowsA, rowsB);
  EXPECT_EQ(second.added, std::set<std::string>{"2/190 82-KVO 110 02 Uen"});
  EXPECT_EQ(second.changed, std::set<std::string>{"1/190 83-KVO 110 02 Uen"});
  // The command description moved from 1/190 82 to 2/190 82, so its old number is here and its new
  // one among the added.
  EXPECT_EQ(second.removed, (std::set<std::string>{"1/190 82-KVO 110 02 Uen", "3/190 82-KVO 110 02 Uen"}));
  // The renumbered command description keeps its command name (numbers
  // are in display form, the class split as "190 82").
  const std::string before = rowsA.at("1/190 82-KVO 110 02 Uen").title;
  const std::string after = rowsB.at("2/190 82-KVO 110 02 Uen").title;
  EXPECT_EQ(before.substr(0, before.find(' ')), "PUMPSET");
  EXPECT_EQ(after.substr(0, after.find(' ')), "PUMPSET");
  EXPECT_NE(before, after);
}

TEST(SampleSdiLists, CommandAndPrintoutDescriptionsHaveTheirSections) {
  // The patterns include the quotes and the closing bracket, so " class=\"prmitem\">" does not
  // also count the "pprmitem" entries of printout pages.
  struct Case {
    const char* archive;
    const char* member;
    const char* form;
    const char* item;
    size_t items;
  } cases[] = {
      {"install_r2a.kvo", "1_19082-KVO11002Uen.A.html", " class=\"comform\">", " class=\"prmitem\">", 2},
      {"install_r2b.kvo", "2_19082-KVO11002Uen.A.html", " class=\"comform\">", " class=\"prmitem\">", 3},
      {"install_r2a.kvo", "3_19082-KVO11002Uen.A.html", " class=\"comform\">", " class=\"prmitem\">", 1},
      {"install_r2a.kvo", "1_19083-KVO11002Uen.A.html", " class=\"format\">", " class=\"pprmitem\">", 2},
      {"install_r2b.kvo", "1_19083-KVO11002Uen.B.html", " class=\"format\">", " class=\"pprmitem\">", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    const std::string page = zipMember(library(c.archive), c.member);
    EXPECT_EQ(count(page, c.form), 1u);
    EXPECT_EQ(count(page, c.item), c.items);
    // Each section ends at the next heading.
    const size_t item = page.rfind(c.item);
    ASSERT_NE(item, std::string::npos);
    // Starts from the last item, the one nearest the end of the body. With no heading after it,
    // find gives npos, the largest size_t, and the check fails.
    EXPECT_LT(page.find("<h", item), page.find("<!--@/BODY-->")) << page;
  }
}

class SdiFrameset : public SharedSystemTest<SdiFrameset> {
 public:
  static std::vector<std::string> prepare(RunningSystem&) { return {}; }
};

TEST_F(SdiFrameset, InformationTypeFollowsTheFirstList) {
  struct Case {
    const char* library;
    const char* type;
  } cases[] = {
      {"opsmanual.kvo", "OVU"},     // its first list has user information
      {"install_r2b.kvo", "SDI"},   // its list has none
      {"install_r1a.kvo", "SDI"},
      {"opsmanual_de.kvo", "OVU"},  // no "*_sd1.sgml"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    HttpReply r = system_->get(std::string("/kivoserv?AC=LINK&DB=") + c.library);
    // The blanks around 200 tie the match to the status code field. A failure here ends the test,
    // so later libraries are not asked.
    ASSERT_NE(r.statusLine.find(" 200 "), std::string::npos) << r.statusLine;
    EXPECT_NE(r.body.find(std::string("var libInfType = '") + c.type + "';"), std::string::npos) << r.body;
  }
}

}  // namespace
}  // namespace kivo::test
