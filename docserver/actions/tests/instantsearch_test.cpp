// The instant-search script of a library's top page as the server writes
// it: nothing but the script start without a library, request values that
// cannot leave their strings, the document types of the class table, and
// the vocabulary files.
#include "docserver/actions/instantsearch.h"

#include "base/doc/docnum.h"
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/web/cgihandler.h"
#include "base/web/tests/pagehandler.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/identity.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace kivo::test {
namespace {

const std::string kScriptStart = "<script type=\"text/javascript\" language=\"JavaScript\">\n<!--\n";

class InstantScript : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initMessageTable();
    initUiTextTable(false);
  }
  // Writes the script for the query into a fresh handler's document buffer.
  std::string write(const std::string& query, int expected, const std::string& title = "Operations Manual") {
    cgi.make(kKivoservIdentity, newDocRequestState);
    EXPECT_TRUE(cgi);
    cgi->beginRequest();
    cgi->setForwardedVariable("QUERY_STRING", query);
    EXPECT_EQ(cgi->CgiEntry(), 1);
    EXPECT_EQ(cgi->allocDocBuffer(1000), 1);
    cgi->state().doc.length = 0;
    EXPECT_EQ(
        writeInstantSearchScript(*cgi, cgi->state().params(), "http:/", "1|42|opsmanual.kvo|", "42", 0, title, 0, 0, 0),
        expected)
        << query;
    return std::string(cgi->state().doc.text());
  }
  test::PageHandler cgi;
};

TEST_F(InstantScript, WithoutALibraryOnlyTheScriptStart) {
  for (const char* query : {"AC=LINK", "AC=LINK&ID=&LI=&DB=", "FN=kivomain.html&SL=KVO"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(write(query, 0), kScriptStart);
  }
}

// The library of the result links: ID before LI before DB.
TEST_F(InstantScript, LibraryOfTheLinks) {
  const struct {
    const char* query;
    const char* name;
    const char* value;
  } cases[] = {
      {"DB=opsmanual.kvo", "DB", "opsmanual.kvo"},
      {"ID=42&DB=opsmanual.kvo", "ID", "42"},
      {"LI=1553-KVO%20110%2001/1&DB=opsmanual.kvo", "LI", "1553-KVO 110 01/1"},
      {"ID=&DB=opsmanual.kvo", "DB", "opsmanual.kvo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::string page = write(c.query, 1);
    EXPECT_EQ(page.rfind(kScriptStart, 0), 0u);
    EXPECT_NE(page.find("var instantLibName = '" + std::string(c.name) + "';\nvar instantLibValue = '" + c.value + "';"),
              std::string::npos);
  }
}

// Every value lands inside its string: no quote ends it early and no
// "</script>" ends the element.
TEST_F(InstantScript, RequestValuesStayInTheirStrings) {
  const std::string hostile = "x'; alert(1); '</script><script>alert(2)</script>\\\n";
  std::string page = write("DB=a%27%3C%2Fscript%3E&SL=x%27%3B%20alert(1)%3B%20%27%3C%2Fscript%3E%5C", 1, hostile);
  EXPECT_EQ(page.find("</script"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("var sllval = 'x\\'; alert(1); \\'\\x3C/script\\x3E\\\\';"), std::string::npos);
  EXPECT_NE(page.find("var curLibtitle = 'x\\'; alert(1); \\'\\x3C/script\\x3E\\x3Cscript\\x3Ealert(2)\\x3C/script\\x3E"
                      "\\\\\\n';"),
            std::string::npos);
  EXPECT_NE(page.find("var instantLibValue = 'a\\'\\x3C/script\\x3E';"), std::string::npos);
  // What the template does not name stays as it is; every named place is
  // filled.
  EXPECT_EQ(std::regex_search(page, std::regex("@[A-Z0-9]+@")), false);
}

// One row per class of the class table, with its kind in three digits and
// the kind's name, and the general kinds of unlisted classes.
TEST_F(InstantScript, DocumentTypesAreTheClassTable) {
  std::string page = write("DB=opsmanual.kvo", 1);
  size_t from = page.find("var dTypnm = {\n");
  size_t to = page.find("\n};", from);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  std::string table = page.substr(from, to - from);
  std::regex row("  '([0-9]+)': \\['([0-9]{3})', '([^']*)'\\]");
  std::vector<std::tuple<std::string, int, std::string>> rows;
  for (auto it = std::sregex_iterator(table.begin(), table.end(), row); it != std::sregex_iterator(); ++it)
    rows.emplace_back((*it)[1], std::stoi((*it)[2]), (*it)[3]);
  ASSERT_EQ(rows.size(), 362u);
  int previous = 0;
  for (const auto& [docClass, kind, name] : rows) {
    SCOPED_TRACE(docClass);
    EXPECT_EQ(kind, classNumberToKind(docClass));
    EXPECT_EQ(name, docKindName(kind));
    EXPECT_GT(kind, previous);
    previous = kind;
  }
  EXPECT_NE(table.find("  '1550': ['017', 'Description']"), std::string::npos);
  EXPECT_NE(table.find("  '1551': ['018', 'Description']"), std::string::npos);
  EXPECT_NE(table.find("  '1540': ['024', 'Description']"), std::string::npos);

  for (const char* fallback :
       {"'none': ['366', 'General Office Document']", "'006': ['363', 'Administrative Document']",
        "'0': ['364', 'General Document']", "'1': ['294', 'Technical Document']",
        "'2': ['311', 'Commercial Document']", "'3': ['365', 'Financial Document']", "'other': ['000', 'ZUnknown']"}) {
    EXPECT_NE(page.find(fallback), std::string::npos) << fallback;
  }
}

TEST(InstantVocabularyFiles, RowsOfBothFiles) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("syn.txt"), "# groups\n\nvalve | gate\nsingle\n  pump|impeller pump|rotor \r\n"));
  ASSERT_TRUE(writeFile(dir.file("dep.txt"), "# terms\nTap|valve\nbreak|fault,alarm\nnobar\n|x\nspigot|\n"));
  InstantVocabulary v = readInstantVocabulary(dir.file("syn.txt"), dir.file("dep.txt"));
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(v.synonyms, (Rows{{"valve", "gate"}, {"pump", "impeller pump", "rotor"}}));
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(v.deprecated, (Pairs{{"break", "fault,alarm"}, {"tap", "valve"}}));

  InstantVocabulary none = readInstantVocabulary(dir.file("missing1"), dir.file("missing2"));
  EXPECT_TRUE(none.synonyms.empty());
  EXPECT_TRUE(none.deprecated.empty());
}

// The files the system ships beside kivo.conf read as tables.
TEST(InstantVocabularyFiles, ShippedFilesHoldRows) {
  InstantVocabulary v =
      readInstantVocabulary(binPath("instant_synonyms.txt"), binPath("instant_deprecated.txt"));
  EXPECT_GE(v.synonyms.size(), 5u);
  EXPECT_GE(v.deprecated.size(), 3u);
}

}  // namespace
}  // namespace kivo::test
