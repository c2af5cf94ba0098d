// The instant search through kivoweb: the script in a library's top page,
// with a hostile library title and SL that stay inside their strings, the
// metadata members as the script loads them, and the notes list that its
// menus offer.
#include "base/doc/docnum.h"
#include "tests/e2e/sharedsystem.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace kivo::test {
namespace {

const char* kHostileLibrary =
    "archive instanthostile.kvo\n"
    "comment Evil '</script><script>alert(1)</script>\\ Lib [1553-KVO 300 09/1]\n"
    "title Evil Lib\n"
    "folder 1 Parts\n";

class InstantScriptPage : public SharedSystemTest<InstantScriptPage> {
 public:
  static std::vector<std::string> prepare(RunningSystem&) { return {kHostileLibrary}; }

 protected:
  // The page, checked to be a frameset page with the instant script.
  std::string topPage(const std::string& query) {
    HttpReply r = system_->get("/kivoserv?" + query);
    EXPECT_NE(r.statusLine.find(" 200 "), std::string::npos) << r.statusLine;
    return r.body;
  }
};

// The instant script's element: from its start to the first end tag.
std::string instantElement(const std::string& page) {
  size_t start = page.find("<script type=\"text/javascript\" language=\"JavaScript\">\n<!--\n");
  size_t end = page.find("</script", start);
  if (start == std::string::npos || end == std::string::npos) return std::string();
  return page.substr(start, end - start);
}

TEST_F(InstantScriptPage, TheScriptAndItsDocumentTypes) {
  std::string page = topPage("AC=LINK&DB=opsmanual.kvo");
  std::string script = instantElement(page);
  ASSERT_NE(script.find("var dTypnm = {"), std::string::npos) << page.substr(0, 2000);
  // The whole script and the frame set's own lie in the one element.
  for (const char* part : {"function startInstantSearch()", "function sendAjaxInstant_docno()", "function writeResults()",
                           "function checkSearch()", "function setLowerFrame()", "var curLibtitle = 'Operations Manual PS-400';"})
    EXPECT_NE(script.find(part), std::string::npos) << part;
  std::string table = script.substr(script.find("var dTypnm = {"));
  table = table.substr(0, table.find("\n};"));
  std::regex row("\n  '([0-9]+)': \\['([0-9]{3})', '([^']*)'\\]");
  size_t rows = 0;
  for (auto it = std::sregex_iterator(table.begin(), table.end(), row); it != std::sregex_iterator(); ++it, ++rows) {
    EXPECT_EQ(std::stoi((*it)[2]), classNumberToKind((*it)[1].str())) << (*it)[0];
    EXPECT_EQ((*it)[3].str(), docKindName(std::stoi((*it)[2]))) << (*it)[0];
  }
  EXPECT_EQ(rows, 362u);
}

TEST_F(InstantScriptPage, HostileTitleAndSlStayInTheirStrings) {
  struct Case {
    const char* query;
    const char* line;  // as the script holds it
  } cases[] = {
      {"AC=LINK&DB=instanthostile.kvo",
       "var curLibtitle = 'Evil \\'\\x3C/script\\x3E\\x3Cscript\\x3Ealert(1)\\x3C/script\\x3E\\\\ Lib';"},
      {"AC=LINK&DB=opsmanual.kvo&SL=%27%3C%2Fscript%3E%3Cscript%3Ealert(2)%3C%2Fscript%3E",
       "var sllval = '\\'\\x3C/script\\x3E\\x3Cscript\\x3Ealert(2)\\x3C/script\\x3E';"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::string page = topPage(c.query);
    std::string script = instantElement(page);
    EXPECT_NE(script.find(c.line), std::string::npos) << script.substr(0, 3000);
    EXPECT_NE(script.find("function setLowerFrame()"), std::string::npos);
    EXPECT_EQ(page.find("<script>alert("), std::string::npos);
  }
}

// What the loaders fetch: the members as they are in the archive.
TEST_F(InstantScriptPage, MetadataMembersAsTheScriptLoadsThem) {
  for (const char* member : {"ctw_metadata.txt", "topictitle_metadata.txt", "title_metadata.txt", "docno_metadata.txt"}) {
    SCOPED_TRACE(member);
    HttpReply r = system_->get(std::string("/kivoserv?VR=R12A&DB=opsmanual.kvo&fn=") + member);
    EXPECT_NE(r.statusLine.find(" 200 "), std::string::npos) << r.statusLine;
    std::string stored = zipMember(binPath("libraries/opsmanual.kvo"), member);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(r.body, stored);
  }
  HttpReply missing = system_->get("/kivoserv?VR=R12A&DB=instanthostile.kvo&fn=ctw_metadata.txt");
  // The script takes the error page for a missing member.
  EXPECT_NE(missing.body.find("<title>KIVO Error Message"), std::string::npos) << missing.body;
}

TEST_F(InstantScriptPage, NotesListIsNotAvailable) {
  for (const char* query : {"AC=NOTELI&ID=42&FN=kivodoc.html&LIB=Yes", "AC=NOTELI&ID=42&FN=kivodoc.html&LIB=Yes&VS=1",
                            "AC=noteli"}) {
    SCOPED_TRACE(query);
    HttpReply r = system_->get(std::string("/kivoserv?") + query);
    EXPECT_NE(r.statusLine.find(" 200 "), std::string::npos) << r.statusLine;
    EXPECT_NE(r.body.find("<h1>Notes lists are not available</h1>"), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("Unknown action"), std::string::npos);
  }
}

}  // namespace
}  // namespace kivo::test
