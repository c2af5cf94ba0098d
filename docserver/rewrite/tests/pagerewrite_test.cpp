// The rewrites of the library's frame-set page and the scripts of document
// pages, through the post-processing of small fixture pages.
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/util/latin1.h"
#include "base/web/cgihandler.h"
#include "base/web/tests/pagehandler.h"
#include "docserver/actions/kivopagehandler.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/identity.h"
#include "docserver/rewrite/postprocess.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace kivo::test {
namespace {

// Each test hands a query and a small page to process() and searches the returned text. The
// handlers are members but are made anew on every call, so nothing of one request reaches the
// next, even within one test.
class PageRewrite : public ::testing::Test {
 protected:
  // The text tables are filled once for the whole suite; process() replaces the handlers but does
  // not touch the tables.
  static void SetUpTestSuite() {
    initMessageTable();
    initUiTextTable(false);
  }
  // The page post-processed for the request.
  std::string process(const std::string& query, const std::string& page) {
    ::setenv("VEXA_ADDR", "127.0.0.1:1", 1);  // never asked: no library is named
    kivo.reset();  // it points at the handler it was made for
    // The order is fixed: the page handler is made from the new CGI handler, and the query string
    // has to be in place before CgiEntry reads the request.
    cgi.make(kKivoservIdentity, newDocRequestState);
    kivo = newKivoHandler(*cgi);
    cgi->beginRequest();
    cgi->setForwardedVariable("QUERY_STRING", query);
    EXPECT_EQ(cgi->CgiEntry(), 1);
    // EXPECT is used here because the ASSERT macros return without a value and so cannot stand in
    // a function that returns a string.
    EXPECT_EQ(cgi->allocDocBuffer(page.size()), 1);
    std::copy(page.begin(), page.end(), cgi->state().doc.data());
    EXPECT_EQ(postprocess(*cgi, kivo->search()), 1) << cgi->state().errorText();
    // Returned as a string of its own, because the next call replaces the handler that holds the
    // output buffer; one test compares the results of two calls.
    return std::string(cgi->state().output.text());
  }
  // Declared before kivo, so that it is destroyed after it: kivo points at this handler.
  test::PageHandler cgi;
  std::unique_ptr<KivoPageHandler> kivo;
};

const std::string kFrameset =
    "<html><head><script>\n"
    "function renderNode(n) { doc.write(\"<li>\"+n.t); doc.write(x); }\n"
    "function togB(branchName) { open(branchName); }\n"
    "function initializeTree() { generateTree(); }\n"
    "function renderTree() { doc.open(); doc.write(\"<HTML><HEAD><STYLE type='text/css'><!-- a{} --></STYLE>"
    "</HEAD><BODY bgcolor='#FFFFFF'><TABLE><TR><TD>\"); doc.write(\"</TD></TR></TABLE></BODY></HTML>\"); "
    "doc.close(); }\n"
    "</script></head>\n"
    "<frameset cols=\"250,*\" border=\"1\">\n<frame src=\"kivotree.html\" name=\"kivotree\" />\n"
    "<frame src=\"voz:/kivo?FN=kivodoc.html\" name=\"kivodoc\" />\n</frameset></html>\n";

TEST_F(PageRewrite, FramesetPage) {
  std::string out = process("DB=lib.kvo&FN=kivo.html", kFrameset);
  // With a start position of 0, rfind can match only at the very beginning, so this demands that
  // the XML declaration comes before everything else.
  EXPECT_EQ(out.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<html>", 0), 0u) << out;
  // Inside renderNode each doc.write becomes an assignment to the next tree_content element: two
  // calls went in, and two assignments come out in the same order.
  EXPECT_NE(out.find("function renderNode(n) { tree_content[++tco_i]=\"<li>\"+n.t; tree_content[++tco_i]=x; }"),
            std::string::npos) << out;
  EXPECT_NE(out.find("togB(branchName){\nif(currentTOCType == \"LTOC\") {\ninID = branchName;"), std::string::npos);
  EXPECT_NE(out.find("setTimeout(\"treeRender(top.kivomain.prevFolderID)\", 100);"), std::string::npos);
  EXPECT_NE(out.find("function initializeTree() {\n  if (top.colTreeStatus == 1"), std::string::npos);
  // The added attributes use single quotes because they land inside a double-quoted script text,
  // which a double quote would end.
  EXPECT_NE(out.find(" id ='context-menuLib' onmousedown='top.whichElementTree(event)' "
                     "oncontextmenu='return top.ContextMenuTree(event)' bgcolor="), std::string::npos);
  // The doc.write text is closed after the body tag, the toolbar and prompt calls are put in, and
  // a new doc.write opens for the table that followed.
  EXPECT_NE(out.find("\");\ndoc.write(generateTOCToolbar(null));\ntop.changePrompt(1);\ndoc.write(\"<TABLE>"),
            std::string::npos) << out;
  EXPECT_NE(out.find("id='menu_Lib'"), std::string::npos);
  EXPECT_NE(out.find("doc.close();\n }"), std::string::npos);
  // The tag is written anew, not patched: the width goes from 250 to 311 and the border attribute
  // is gone. The relative kivotree.html becomes a full TREEFRAME address carrying the request's
  // DB.
  EXPECT_NE(out.find("<FRAMESET cols=\"311,*\">\n<FRAME scrolling='NO' id='treeframe' src='"
                     "http://localhost:9032/kivoserv?AC=TREEFRAME&amp;DB=lib.kvo&amp;FN=kivotree.html' "
                     "name=\"kivotree\" />"),
            std::string::npos) << out;
  EXPECT_NE(out.find("FN=kivodoc.html"), std::string::npos);  // without SW

  // SW: the document frame opens the search the user came from.
  out = process("FN=kivo.html&SW=1&ST=ADVSEARCH&PA=pump%20seal&HC=c'1", kFrameset);
  EXPECT_EQ(out.find("FN=kivodoc.html"), std::string::npos);
  // The pattern is decoded and encoded again, so pump%20seal returns as pump+seal. HC=c'1 returns
  // under the name CH, after the fragment, with the quote as %27.
  EXPECT_NE(out.find("AC=SEARCH&amp;PA=pump+seal&amp;ST=ADVSEARCH#SearchMatch1&amp;CH=c%271"), std::string::npos)
      << out;
  // No ID, DB or LI: the tree frame's third part is empty.
  EXPECT_NE(out.find("?AC=TREEFRAME&amp;&amp;FN=kivotree.html'"), std::string::npos);
  // A tool-bar synonym is the pattern the page returns to.
  out = process("FN=kivo.html&SW=1&ST=FULLTEXT&SYPA=seal&PA=pump", kFrameset);
  EXPECT_NE(out.find("AC=SEARCH&amp;PA=seal&amp;ST=FULLTEXT#SearchMatch1"), std::string::npos) << out;
  out = process("FN=kivo.html&SW=1&NF=x.html&ST=catchword&WK=abc&LD=0", kFrameset);
  // With NF and a catchword search, the frame opens the document x.html itself and not a search,
  // and WK becomes the fragment, #abc.
  EXPECT_NE(out.find("FN=x.html&amp;SW=1&amp;ST=catchword#abc"), std::string::npos) << out;
}

// The way back to a search within a collection carries the search whole: its
// collection and link depth, its list and second step, in their order.
TEST_F(PageRewrite, FramesetReturnsToItsWholeSearch) {
  // The expected addresses run from the opening to the closing quote, so an additional or missing
  // parameter fails. Their order is not that of the query: ST comes early in the request and last
  // in the address. LD=0 returns as SW=1, while the second case, with LD=1, has no SW although its
  // query does. ID is not carried, and the Title search gets no SearchMatch1 fragment.
  const struct {
    const char* query;
    const char* back;
  } cases[] = {
      {"FN=kivo.html&SW=1&ST=AdvSearch&PA=start&ORPA=o&SL=1553-KVO11003/1&LD=0&BA=TITLE&OD=0&LLF=yes&PAT=t&"
       "MLIDS=1+2+&STB=2&ID=7",
       "src=\"http://localhost:9032/kivoserv?AC=SEARCH&amp;ORPA=o&amp;SL=1553-KVO11003%2F1&amp;SW=1&amp;BA=TITLE&amp;"
       "OD=0&amp;LLF=yes&amp;PA=start&amp;PAT=t&amp;MLIDS=1+2+&amp;STB=2&amp;ST=AdvSearch#SearchMatch1\""},
      // An empty collection, a link depth of 1 and an empty list flag go.
      {"FN=kivo.html&SW=1&ST=Title&PA=start&SL=&LD=1&LLF=&ID=7",
       "src=\"http://localhost:9032/kivoserv?AC=SEARCH&amp;PA=start&amp;ST=Title\""},
  };
  for (const auto& c : cases) {
    const std::string out = process(c.query, kFrameset);
    EXPECT_NE(out.find(c.back), std::string::npos) << c.query << "\n" << out;
  }
}

TEST_F(PageRewrite, DocumentPageTableOfContents) {
  const std::string page =
      "<html><head><title>Pump <b>Seal</b></title></head><body>\n<!--@BODY-->\n"
      "<h2><a name=\"CHAPTER2\">Seals</a></h2>\n<h3><a name=\"CHAPTER2.1\">Change</a></h3>\n</body></html>\n";
  std::string out = process("FN=X1.html", page);
  size_t script = out.find("function generateDTOCTree() {\n");
  // Asserted because the searches below start at this position, so that a match in the page's own
  // text before the script does not count.
  ASSERT_NE(script, std::string::npos) << out;
  EXPECT_NE(out.find("  dfT=cNDoc(\"&nbsp;", script), std::string::npos) << out;
  EXPECT_NE(out.find("dh2 = aNDoc(dfT, cNDoc(\"Seals\", \"#CHAPTER2\", 1));", script), std::string::npos) << out;
  // Variable names come from the anchor: CHAPTER2.1 gives dh2_1, as a dot cannot stand in a
  // JavaScript name, and the part before the last dot gives the parent, dh2. CHAPTER2 has no such
  // part and hangs on the root, dfT.
  EXPECT_NE(out.find("dh2_1 = aNDoc(dh2, cNDoc(\"Change\", \"#CHAPTER2.1\", 1));", script), std::string::npos);
  EXPECT_NE(out.find("function cNDoc(", script), std::string::npos);
  EXPECT_NE(out.find("var sDocTOC = 1;", script), std::string::npos);

  out = process("FN=X2.html", "<html><head><title></title></head><body>x</body></html>\n");
  EXPECT_NE(out.find("  dfT=cNDoc(\"&nbsp;No Title\", \"#TOP\",0xFFFF);"), std::string::npos) << out;
  out = process("FN=X3.html", "<html><body>x</body></html>\n");
  EXPECT_NE(out.find("function generateDTOCTree()"), std::string::npos) << out;
  // An empty title still gives a root, named "No Title". A page with no head or title still gets
  // the function, but not the sDocTOC line.
  EXPECT_EQ(out.find("var sDocTOC = 1;"), std::string::npos);
}

TEST_F(PageRewrite, TagRulesTakeTagNamesInAnyCase) {
  // The letters inside tags (not comments) in alternating case: the rules
  // find the same tags and write the same texts, so only the case of the
  // copied tags differs.
  auto oddCase = [](std::string page) {
    // The case switches at each letter inside a tag and carries on from one tag to the next,
    // attribute values included: a page starting with <div class= becomes <DiV cLaSs=. Digits and
    // signs do not switch it.
    bool inTag = false, upper = true;
    for (size_t i = 0; i < page.size(); ++i) {
      char& c = page[i];
      // A tag starts at any < that is not followed by an exclamation mark, so comments such as the
      // body marker keep their spelling, as does the text between tags.
      if (c == '<') inTag = i + 1 == page.size() || page[i + 1] != '!';
      else if (c == '>') inTag = false;
      else if (inTag && std::isalpha(static_cast<unsigned char>(c))) {
        c = upper ? static_cast<char>(std::toupper(c)) : static_cast<char>(std::tolower(c));
        upper = !upper;
      }
    }
    return page;
  };
  // The written text is what the rule under test must add to the page. In the deleted chapter it
  // is _DC1 in place of _C1. In the last case the word stands twice outside the script and the
  // link, hence SearchMatch2; the end tags there have a space before the bracket.
  struct Case {
    const char* name;
    const char* query;
    std::string page, written;
  } cases[] = {
      {"table of contents", "FN=X1.html",
       "<html><head><title>KVO pump</title></head><body bgcolor=\"#FFFFFF\">\n<!--@BODY-->\n"
       "<h2 class=\"c\"><a name=\"CHAPTER2\">Seals</a></h2>\n</body></html>\n",
       "dh2 = aNDoc(dfT, cNDoc(\"Seals\", \"#CHAPTER2\", 1));"},
      {"title anchor", "FN=X1.html", "<div class=\"DOCTITLE\" id=\"t\">T</div>", "<a name=\"_H\"></a>T"},
      {"after tags no rule looks at", "FN=X1.html",
       "<p>a</p><i>b</i><div class=\"DOCTITLE\">T</div><p>voz:/kivo?FN=a</p>", "<a name=\"_H\"></a>T"},
      {"chapter anchor", "", "<body><!--@BODY--><h2 class=\"c\"><span class=\"CHAPNUMBER\">1</span></h2>",
       "<a name=\"_C1\"></a>"},
      {"deleted chapter", "",
       "<body><!--@BODY--><del class=\"atictdel\"><h3><span class=\"CHAPNUMBER\">1</span></h3></del>"
       "<h2>\t<span class=\"CHAPNUMBER\">2</span></h2>",
       "<a name=\"_DC1\"></a>"},
      {"script and anchor against marks", "FT=x", "<body><script type=\"a\">x</script >x<a href=\"#r\">y</a >x",
       "SearchMatch2"},
  };
  for (const Case& c : cases) {
    const std::string plain = process(c.query, c.page), odd = process(c.query, oddCase(c.page));
    // Without this check the comparison below would also pass if the rule did nothing to either
    // page.
    EXPECT_NE(plain.find(c.written), std::string::npos) << c.name << ": " << plain;
    // Both results are lowered because copied tags keep the case they came in; any other
    // difference means that a rule missed a tag or treated it differently.
    EXPECT_EQ(lowered(odd), lowered(plain)) << c.name;
  }
  // A script's text is no page text in any case of its tag.
  EXPECT_EQ(process("FT=x", "<body><SCRIPT>x</Script>").find("SearchMatch"), std::string::npos);
}

}  // namespace
}  // namespace kivo::test
