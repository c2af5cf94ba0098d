// The search actions through kivoweb with the real daemon and the sample
// libraries: the wait pages, the refused requests and the result pages.
#include "tests/e2e/sharedsystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo::test {
namespace {

class SearchActionsE2E : public SharedSystemTest<SearchActionsE2E> {
 public:
  static std::vector<std::string> prepare(RunningSystem&) { return {}; }

 protected:
  static HttpReply get(const std::string& query) { return system_->get("/kivoserv?" + query); }
};

TEST_F(SearchActionsE2E, RequestsAndWhatTheReplyHolds) {
  // 130 short words: under the field's own length, over the pattern area.
  std::string manyWords = "AC=SEARCH&DB=opsmanual.kvo&ST=FULLTEXT&PA=";
  for (int i = 0; i < 130; ++i) manyWords += (i ? "+" : "") + std::string("ab") + std::to_string(i % 10);
  struct Case {
    const char* query;
    std::vector<const char*> holds;
    std::vector<const char*> absent;
  } cases[] = {
      // The wait pages ask for the search itself.
      {"AC=SEARCHMSG&ST=FULLTEXT&PA=pump&DB=opsmanual.kvo",
       {"Search Libraries: Message - [KIVOwin]", "Search in progress, please wait...", "function go_to_search()",
        "class=\"c50\""},
       {"Sort in progress"}},
      {"AC=SORTMSG&ST=FULLTEXT&PA=pump&DB=opsmanual.kvo", {"Sort in progress, please wait..."}, {}},
      {"AC=SEARCHMSG&ST=DocSearch&PAT=pump", {"class=\"sh2\">Search Results", "class=\"c51\""}, {"class=\"c50\""}},
      // Refused requests.
      {"AC=SEARCH&DB=opsmanual.kvo&PA=pump", {"Please specify the Search Type (ST) parameter", "SearchActions/4"}, {}},
      {"AC=SEARCH&DB=opsmanual.kvo&ST=FULLTEXT",
       {"Please specify the search pattern (PA) parameter", "SearchActions/6.1"}, {}},
      {"AC=SEARCH&DB=opsmanual.kvo&ST=ADVSEARCH", {"Please specify the search pattern (PA)", "SearchActions/6"},
       {"SearchActions/6.1"}},
      {"AC=SEARCH&DB=opsmanual.kvo&ST=FULLTEXT&PA=*",
       {"Search expression may not contain only wildcard (*,?) characters", "kivohandler/PA*/1"}, {}},
      // Any word of wildcards alone, which every word of the index matches.
      {"AC=SEARCH&DB=opsmanual.kvo&ST=FULLTEXT&PA=%3F*", {"only wildcard", "kivohandler/PA*/1"}, {"Search Results"}},
      {"AC=SEARCH&DB=opsmanual.kvo&ST=FULLTEXT&PA=%3F%3F*", {"only wildcard", "kivohandler/PA*/1"}, {}},
      {"AC=SEARCH&DB=opsmanual.kvo&ST=FULLTEXT&PA=pump+%3F*+%3F*", {"only wildcard", "kivohandler/PA*/1"}, {}},
      {"AC=SEARCH&DB=opsmanual.kvo&ST=FULLTEXT&PA=pump%7C(%3F*)", {"only wildcard", "kivohandler/PA*/1"}, {}},
      {"AC=SEARCHEXT&DB=opsmanual.kvo&ST=FULLTEXT&PA=%3F*", {"only wildcard", "kivohandler/PA*/2"}, {}},
      // A wildcard within a word is no word of wildcards alone.
      {"AC=SEARCH&DB=opsmanual.kvo&ST=FULLTEXT&PA=pu%3F*", {"documents matching"}, {"only wildcard"}},
      {"AC=SEARCH&DB=opsmanual.kvo&ST=Man&PA=pump", {"Unsupported search type 'MAN'.", "SearchActions/7"}, {"'Man'"}},
      {"AC=SEARCH&DB=opsmanual.kvo&ST=M%3Cb%3E&PA=pump", {"Unsupported search type 'M&lt;B&gt;'."}, {"M<B>", "M<b>"}},
      {"AC=SEARCH&ST=FULLTEXT&PA=pump", {"kivohandler/NOID2"}, {}},
      // A search too long is told as such, and the Help of every error
      // page names the help library.
      {manyWords.c_str(),
       {"The search is too long or has too many words.", "fewer words", "SearchFunctions/",
        "DB=kivo_help.ahx&FN=help.html&CH=DBsearching"},
       {"Illegal index value", "DB=&FN=help.html"}},
      {"AC=SEARCH&DB=opsmanual.kvo&ST=FULLTEXT&PA=(pump",
       {"Invalid search expression", "DB=kivo_help.ahx&FN=help.html&CH=DBsearching"}, {"DB=&FN=help.html"}},
      // The collection's references name no revision: the newest of the
      // installation guide's three is searched, as the library view lists it.
      {"AC=SEARCH&STB=2&TSL=1553-KVO11003/1&TLL=1553-KVO11001/1+1553-KVO11002/1+1553-KVO11003/1&ST=FULLTEXT&PA=pump"
       "&DB=docset.kvo",
       {"DB=install_r2b.kvo", "Installation Guide PS-400 R2B"}, {"DB=install_r1a.kvo", "DB=install_r2a.kvo"}},
      // Searches that find.
      {"AC=SEARCH&DB=opsmanual.kvo&ST=FULLTEXT&PA=pump",
       {"Search Results - [KIVOwin]", "documents matching <b>pump</b>", "3/1543-KVO 110 01 Uen A",
        "FN=3_1543-KVO11001Uen.A.html"},
       {"not supported", "No documents"}},
      {"AC=SEARCH&SYPA=seal&PA=other&DB=opsmanual.kvo&ST=FULLTEXT",
       {"documents matching <b>seal</b>", "FN=10_1543-KVO11001Uen.A.html"}, {"<b>other</b>"}},
      {"AC=SEARCH&DB=opsmanual.kvo&ST=TITLE&PA=zzqqxx", {"No documents matching"}, {"FN=3_1543"}},
      // Links that name a catchword or a title: one document is shown, more
      // are listed, none gives the no-hit page.
      {"AC=LINK&DB=opsmanual.kvo&CW=pump", {"Checks Before Start"}, {"No documents matching"}},
      {"AC=LINK&DB=opsmanual.kvo&CW=s",
       {"Search Results - [KIVOwin]", "FN=3_1543-KVO11001Uen.A.html", "FN=8_1543-KVO11001Uen.A.html"},
       {"Checks Before Start"}},
      {"AC=LINK&DB=opsmanual.kvo&CW=pump&DO=POD", {"No documents matching <b>pump</b>"}, {"Checks Before Start"}},
      {"AC=INFO&DT=vx&DB=opsmanual.kvo&CW=pump", {"Document Information", "3/1543-KVO 110 01"}, {}},
      // A title link: the page and its PDF counterpart share the title.
      {"AC=LINK&DB=opsmanual.kvo&TI=Starting+the+Station",
       {"Search Results - [KIVOwin]", "FN=3_1543-KVO11001Uen.A.html", "FN=3_1543-KVO11001Uen.A._.pdf"}, {}},
      {"AC=LINK&DB=opsmanual.kvo&TI=Starting+the+Station&EX=html", {"Checks Before Start"}, {"Search Results"}},
      {"AC=LINK&DB=opsmanual.kvo&TI=Starting+the+Station&EX=pdf",
       {"Loading PDF", "FN=3_1543-kvo11001uen.a._.fdp"}, {"Search Results", "Checks Before Start"}},
      {"AC=LINK&DB=opsmanual.kvo&TI=Painting+the+Station", {"No documents matching"}, {"FN=3_1543"}},
      {"AC=LINK&DB=opsmanual.kvo&TI=Stopping+the+Station", {"Normal Shutdown"}, {"Checks Before Start"}},
      // Result rows show the titles of the members.
      {"AC=SEARCH&DB=opsmanual.kvo&ST=FULLTEXT&PA=priming", {"Starting the Station"}, {}},
      // The advanced search joins the body-text fields with their operators.
      {"AC=SEARCH&DB=opsmanual.kvo&ST=AdvSearch&PA=pump%26seal&PAT=&PAC=&PAD=&DO=&OD=0&BA=TITLE",
       {"FN=10_1543-KVO11001Uen.A.html", "FN=7_1543-KVO11001Uen.A.html"}, {"FN=3_1543-KVO11001Uen.A.html"}},
      {"AC=SEARCH&DB=opsmanual.kvo&ST=AdvSearch&PA=&PAT=start&PAC=&PAD=&DO=&OD=0&BA=TITLE",
       {"FN=3_1543-KVO11001Uen.A.html"}, {"FN=10_1543"}},
      // A library list from outside searches them all at once; the labels
      // are written without blanks, as the daemon keys them.
      {"AC=SEARCHEXT&LL=1553-KVO11001/1+1553-KVO11002/1&ST=TITLE&PA=start&DB=opsmanual.kvo",
       {"3/1543-KVO 110 01 Uen A", "12/1531-KVO 110 02 Uen A"}, {"Could not find library"}},
      {"AC=SEARCHEXT&LL=1553-KVO11009/1&ST=TITLE&PA=start&DB=opsmanual.kvo", {"kivohandler/109"}, {}},
      // A second step within a collection (TSL) searches the libraries of TLL.
      {"AC=SEARCH&STB=2&TSL=1553-KVO11003/1&TLL=1553-KVO11001/1+1553-KVO11002/1&ST=FULLTEXT&PA=start&DB=docset.kvo",
       {"3/1543-KVO 110 01 Uen A", "12/1531-KVO 110 02 Uen A"}, {}},
      {"AC=SEARCH&STB=2&TLL=1553-KVO11009/1&ST=FULLTEXT&PA=start&DB=opsmanual.kvo", {"kivohandler/369"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    HttpReply r = get(c.query);
    EXPECT_NE(r.statusLine.find(" 200 "), std::string::npos) << r.statusLine;
    for (const char* text : c.holds) EXPECT_NE(r.body.find(text), std::string::npos) << text << "\n" << r.body;
    for (const char* text : c.absent) EXPECT_EQ(r.body.find(text), std::string::npos) << text;
  }
}

// The library number of an archive, from its frame set ("var pd = 'CD|42|x|'").
std::string libraryNumber(RunningSystem& system, const std::string& archive) {
  const std::string body = system.get("/kivoserv?AC=LINK&DB=" + archive).body;
  const size_t pd = body.find("var pd = '");
  const size_t bar = pd == std::string::npos ? pd : body.find('|', pd);
  const size_t end = bar == std::string::npos ? bar : body.find('|', bar + 1);
  return end == std::string::npos ? std::string() : body.substr(bar + 1, end - bar - 1);
}

TEST_F(SearchActionsE2E, FormPagesAndTheSearchesTheySend) {
  const std::string ops = libraryNumber(*system_, "opsmanual.kvo");
  const std::string install = libraryNumber(*system_, "install_r1a.kvo");
  const std::string set = libraryNumber(*system_, "docset.kvo");
  ASSERT_FALSE(ops.empty() || install.empty() || set.empty());
  struct Case {
    std::string query;
    std::vector<std::string> holds, absent;
  } cases[] = {
      // The advanced search of a library: its own type list.
      {"AC=ADVSEARCH&ID=" + ops + "&DB=opsmanual.kvo",
       {"<form name=\"queryform\" method=\"get\"", "name=\"ST\" value=\"AdvSearch\"",
        "<option value=\"1543\">Operating Instructions (1543)</option>", "var isColOvu = 1;",
        "var isCollectionPage = false;", "name=\"ID\" value=\"" + ops + "\"", "name=\"FS3\"",
        "top.openHelp('DBadvanced')", "function validatePattern("},
       {"Adaptation Direction", "name=\"selectLib\"", "name=\"UZ\""}},
      // Without a type list of its own the built-in one.
      {"AC=ADVSEARCH&DB=install_r1a.kvo",
       {"<option value=\"15542\">Adaptation Direction (155 42)</option>",
        "<option value=\"1543\">Operating Instructions (1543)</option>", "Table Description (196 02)",
        "var isColOvu = 1;"},
       {"Operation Directions"}},
      // A collection offers its libraries.
      {"AC=ADVSEARCH&ID=" + set,
       {"Search within", "name=\"selectLib\"", "collectionIds.push('" + set + "');",
        "collectionIds.push('" + ops + "');", "collectionIds.push('" + install + "');",
        "<option value=\"" + ops + "\">1553-KVO11001/1</option>",
        "name=\"SL\" value=\"1553-KVO 110 03/1\"", "var isCollectionPage = true;"},
       {}},
      // Request values are escaped for their place.
      {"AC=ADVSEARCH&DB=x%22%3E%3Cscript%3Ealert(1)%3C/script%3E",
       {"name=\"DB\" value=\"x&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\""}, {"<script>alert(1)"}},
      {"AC=ADVSEARCH&ID=999999", {"The library <b>", "kivohandler/82"}, {"queryform"}},
      // All libraries of the server, with the help archive found.
      {"AC=DOCSEARCH",
       {"<title>Search for documents in all libraries - [KIVOwin]</title>",
        "Search in all the libraries present in the server", "var helpCount = 1;",
        "var helpID = 'kivo_help.ahx';", "name=\"ST\" value=\"DocSearch\"",
        // One name for a class in every form.
        "<option value=\"1543\">Operating Instructions (1543)</option>", "Table Description (196 02)",
        "var profile = null;", "var prid = null;", "onclick=\"openHelp(helpUrl)\""},
       {"name=\"PA\"", "selectedIds.push", "Operation Directions", "Table Survey"}},
      // Two selected libraries: their titles and identifiers.
      {"AC=DOCSEARCH&LIBCOUNT=2&LIB1=" + ops + "&LIB2=" + install,
       {"Search for documents in selected libraries", "Search in the following selected libraries:",
        "Operations Manual PS-400 [1553-KVO 110 01/1]", "Installation Guide PS-400 R1A [1553-KVO 110 02/1]",
        "selectedIds.push('" + ops + "');", "selectedIds.push('" + install + "');", "name=\"PA4\"",
        "<input type=\"hidden\" name=\"PA\" value=\"\" />"},
       {"Search in all the libraries"}},
      // PRID and PROFILE go into script strings, a "</script>" too.
      {"AC=DOCSEARCH&PRID=a%27b%3C/script%3E%3Cscript%3Ealert(1)%3C/script%3E&PROFILE=41%7C42%7C",
       {"var prid = 'a\\'b\\x3C/script\\x3E", "var profile = '41|42|';", "document.cookie = 'Help='"},
       {"</script><script>alert(1)"}},
      // The searches the forms send.
      {"AC=SEARCH&ST=DocSearch&LIBIDS=%22" + ops + "+" + install + "+%22&PROFILE=0&PA=start&PAT=&PAC=&PAD=&DO=&DB=",
       {"3/1543-KVO 110 01 Uen A", "12/1531-KVO 110 02 Uen A"}, {}},
      {"AC=SEARCH&ST=DocSearch&LIBIDS=*.kvo&PROFILE=1&PAT=start&PAC=&PAD=&DO=&DB=",
       {"3/1543-KVO 110 01 Uen A", "3/1551-KVO 110 03 Uen A"}, {}},
      {"AC=SEARCH&ST=AdvSearch&PA=start&PAT=&PAC=&PAD=&DO=&DB=&ID=%22" + set + "+" + ops + "+" + install +
           "+%22&SL=1553-KVO+110+03%2F1",
       {"3/1543-KVO 110 01 Uen A", "12/1531-KVO 110 02 Uen A", "3/1551-KVO 110 03 Uen A"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    HttpReply r = get(c.query);
    EXPECT_NE(r.statusLine.find(" 200 "), std::string::npos) << r.statusLine;
    for (const std::string& text : c.holds) EXPECT_NE(r.body.find(text), std::string::npos) << text << "\n" << r.body;
    for (const std::string& text : c.absent) EXPECT_EQ(r.body.find(text), std::string::npos) << text;
  }

  // As many libraries as the library view lets a user tick (50): each one
  // named in the form and in the search it sends.
  std::string query = "AC=DOCSEARCH&LIBCOUNT=50";
  for (int i = 1; i <= 50; ++i) query += "&LIB" + std::to_string(i) + "=" + (i % 2 ? ops : install);
  HttpReply fifty = get(query);
  EXPECT_NE(fifty.statusLine.find(" 200 "), std::string::npos) << fifty.statusLine;
  size_t pushes = 0;
  for (size_t at = fifty.body.find("selectedIds.push("); at != std::string::npos;
       at = fifty.body.find("selectedIds.push(", at + 1))
    ++pushes;
  EXPECT_EQ(pushes, 50u);
  EXPECT_NE(fifty.body.find("</html>"), std::string::npos);
}

// A single PDF hit is shown through its loading page, whose address
// fetches the PDF itself.
TEST_F(SearchActionsE2E, TitleLinkWithExtensionFetchesThePdf) {
  HttpReply page = get("AC=LINK&DB=opsmanual.kvo&TI=Starting+the+Station&EX=pdf");
  const size_t at = page.body.find("location.href=\\\"");
  ASSERT_NE(at, std::string::npos) << page.body;
  const size_t from = page.body.find("/kivoserv?", at);
  const size_t end = page.body.find("\\\"", from);
  ASSERT_NE(end, std::string::npos);
  HttpReply pdf = system_->get(page.body.substr(from, end - from));
  EXPECT_EQ(header(pdf, "Content-type"), "application/pdf");
  EXPECT_EQ(pdf.body.rfind("%PDF-1.4", 0), 0u) << pdf.body.substr(0, 200);
}

}  // namespace
}  // namespace kivo::test
