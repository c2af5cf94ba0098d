// Opening a library through kivoweb with the real daemon and the sample
// libraries: the front page's library list, the frameset of a library with
// its own tree page, an external entry, and the tree and toolbar frames.
#include "tests/e2e/system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo::embedded {
extern const std::string_view frameset_pages_txt;
}

namespace kivo::test {
namespace {

bool ok(const HttpReply& r) { return r.statusLine.find(" 200 ") != std::string::npos; }

class LibraryViewSystem : public ::testing::Test {
 protected:
  void start(const std::string& conf = "", const std::vector<std::string>& manifests = {}) {
    system.kivoConf = conf;
    ASSERT_EQ(system.start(manifests), "");
  }
  // With a library of the first generation besides the samples (which all
  // bring their own frame set): plain.kvo, opened through its main page.
  void startWithPlainLibrary(const std::string& conf = "") {
    ASSERT_TRUE(writeFile(system.temp.file("safety.doc"),
                          "title: Plain Safety\ndocno: 1/1543-KVO 110 09\nlang: en\n"
                          "= General Safety Rules\nKeep the area clear.\n"));
    start(conf, {"archive plain.kvo\ncomment Plain Manual [1553-KVO 110 09/1]\ntitle Plain Manual\n"
                 "folder 1 Safety\ndoc 1_1543-KVO11009Uen.A.html safety.doc\n"});
  }
  std::string page(const std::string& query) {
    HttpReply r = system.get("/kivoserv?" + query);
    EXPECT_TRUE(ok(r)) << query << r.statusLine;
    return r.body;
  }
  RunningSystem system;
};

TEST_F(LibraryViewSystem, FrontPageOpensEverySampleLibraryWithItsToolbar) {
  start();
  std::string front = page("DB=docset.kvo&FN=index.html");
  EXPECT_EQ(front.find("<!--@@"), std::string::npos) << front;
  // Every library opens as the frameset with the toolbar; no link leads to
  // a library's plain page or back to this one, and no daemon comment or
  // title mark shows.
  for (const char* library :
       {"docset.kvo", "opsmanual.kvo", "opsmanual_de.kvo", "install_r1a.kvo", "install_r2a.kvo", "install_r2b.kvo"})
    EXPECT_NE(front.find(std::string("kivoserv?AC=LINK&amp;DB=") + library + "\""), std::string::npos) << library;
  EXPECT_EQ(front.find("FN=index.html"), std::string::npos) << front;
  EXPECT_EQ(front.find("fn=index.html"), std::string::npos) << front;
  EXPECT_EQ(front.find("#Libraries"), std::string::npos) << front;
  EXPECT_EQ(front.find("CAT:"), std::string::npos) << front;
  EXPECT_NE(front.find("kivoserv KVX 172 1142/1"), std::string::npos);
}

TEST_F(LibraryViewSystem, FramesetOfALibraryWithItsOwnTree) {
  start("ExpirePeriod 129600\nTAMOURL http://tamo.example/x'y\n");
  HttpReply top = system.get("/kivoserv?AC=LINK&DB=docset.kvo");
  ASSERT_TRUE(ok(top));
  EXPECT_NE(header(top, "Expires"), "");
  const std::string& body = top.body;
  EXPECT_NE(body.find("<title>PS-400 Documentation Set - [KIVOwin]</title>"), std::string::npos) << body;
  EXPECT_NE(body.find("name='kivotbar'"), std::string::npos);
  // Kind 3: the main frame loads the library's own frameset page.
  size_t main = body.find("name='kivomain'");
  ASSERT_NE(main, std::string::npos);
  std::string frame = body.substr(body.rfind("<frame", main), main - body.rfind("<frame", main));
  EXPECT_NE(frame.find("AC=LINK"), std::string::npos) << frame;
  EXPECT_NE(frame.find("FN=kivo.html"), std::string::npos) << frame;
  EXPECT_EQ(frame.find("voz:"), std::string::npos) << frame;
  // A category collection: its filters and its references, and a
  // configured text escaped for the script.
  EXPECT_NE(body.find("FN=dwfilters.js"), std::string::npos);
  EXPECT_NE(body.find("var idlilist = '"), std::string::npos);
  EXPECT_NE(body.find("-1553-KVO11001/1|"), std::string::npos) << body;
  // Its libraries are found by their labels (0 would be a missing one).
  EXPECT_EQ(body.find("var idlilist = '0-"), std::string::npos) << body;
  EXPECT_NE(body.find("var tamoUrl = 'http://tamo.example/x\\'y';"), std::string::npos);
  EXPECT_NE(body.find("function setLowerFrame() {\n}\n"), std::string::npos);

  // Request values reach the page only escaped for their place.
  std::string hostile = page("AC=LINK&DB=docset.kvo&SL=%27%3C/script%3E%3Cb%3E&XQ%27=%27%3E");
  EXPECT_EQ(hostile.find("</script><b>"), std::string::npos) << hostile;
  EXPECT_EQ(hostile.find("XQ'"), std::string::npos);

  // The library's frame set with the tree frame put in.
  std::string inner = page("AC=LINK&DB=docset.kvo&FN=kivo.html");
  EXPECT_NE(inner.find("<FRAMESET cols=\"311,*\">"), std::string::npos) << inner;
  EXPECT_NE(inner.find("<FRAME scrolling='NO' id='treeframe' src='"), std::string::npos);
  EXPECT_NE(inner.find("AC=TREEFRAME&amp;"), std::string::npos);
  EXPECT_NE(inner.find("tree_content[++tco_i]=line;"), std::string::npos);
  EXPECT_NE(inner.find("function treeRender("), std::string::npos);  // the tree status script
  EXPECT_EQ(inner.find("voz:"), std::string::npos);

  std::string tree = page("AC=TREEFRAME&DB=docset.kvo&FN=kivotree.html");
  EXPECT_NE(tree.find("<TITLE>KIVO Tree</TITLE>"), std::string::npos) << tree;
  EXPECT_NE(tree.find("function dwfShowPanel() {"), std::string::npos);
  EXPECT_NE(tree.find(".dwf b { color: #004499; }"), std::string::npos);

  std::string toolbar = page("AC=TOOLBAR&DB=docset.kvo&TB=0");
  EXPECT_NE(toolbar.find("id='b5'"), std::string::npos);
  EXPECT_NE(toolbar.find("id='b7'"), std::string::npos);
  EXPECT_EQ(toolbar.find("LANGLIST'"), std::string::npos);  // no LanguageCodes
  EXPECT_EQ(toolbar.find("voz:"), std::string::npos);
}

TEST_F(LibraryViewSystem, ExternalEntryAndSwitchedOffButtons) {
  startWithPlainLibrary("UsePrint No\nUseHelp No\nLanguageCodes EN English DE Deutsch\n");
  // A library without its own frameset page: an external entry (kind 0).
  std::string top = page("AC=LINK&DB=plain.kvo");
  EXPECT_NE(top.find("ac=BLANK&amp;BG=FFFFFF' name='kivomain'"), std::string::npos) << top;
  EXPECT_NE(top.find("AC=DOCNOTREE&BC=EXTFUNC&XF="), std::string::npos);
  EXPECT_NE(top.find("XF'].value = 'AC=CHNGLANG"), std::string::npos) << top;
  EXPECT_NE(top.find("LU=en"), std::string::npos);
  EXPECT_NE(top.find("FN=kivomain.html&AC=DOCNOTREE&BC=OLDLIB&DB=plain.kvo"), std::string::npos);

  std::string toolbar = page("AC=TOOLBAR&DB=opsmanual.kvo&TB=0");
  EXPECT_EQ(toolbar.find("id='b5'"), std::string::npos);
  EXPECT_EQ(toolbar.find("id='b7'"), std::string::npos);
}

// The query of an absolute link of the page ("http://host:port/kivoserv?...").
std::string queryOf(std::string link) {
  for (size_t at = 0; (at = link.find("&amp;", at)) != std::string::npos; ++at) link.erase(at + 1, 4);
  size_t q = link.find("/kivoserv?");
  return q == std::string::npos ? link : link.substr(q + 10);
}

TEST_F(LibraryViewSystem, LibraryWithoutItsOwnFramesetOpensItsMainPage) {
  startWithPlainLibrary();
  // The top page loads the library's main page through DOCNOTREE.
  std::string top = page("AC=LINK&DB=plain.kvo");
  const std::string temp = "tempurl = '";
  size_t at = top.find(temp);
  ASSERT_NE(at, std::string::npos) << top;
  at = top.find("'", top.find("+ '", at)) + 1;
  std::string inner = top.substr(at, top.find("'", at) - at);
  EXPECT_NE(inner.find("AC=DOCNOTREE&BC=OLDLIB"), std::string::npos) << inner;

  std::string main = page(inner);
  EXPECT_NE(main.find("<frameset cols=\"0,*\""), std::string::npos) << main;
  EXPECT_EQ(main.find("voz:"), std::string::npos) << main;
  size_t name = main.find(" name=\"kivodoc\"");
  ASSERT_NE(name, std::string::npos) << main;
  size_t src = main.rfind("src=\"", name) + 5;
  std::string document = queryOf(main.substr(src, name - 1 - src));
  EXPECT_NE(document.find("FN=kivomain.html"), std::string::npos) << document;

  // A document: the library's main page with its folders and documents.
  HttpReply shown = system.get("/kivoserv?" + document);
  ASSERT_TRUE(ok(shown)) << shown.statusLine;
  EXPECT_NE(shown.body.find("<h1>Plain Manual</h1>"), std::string::npos) << shown.body;
  EXPECT_NE(shown.body.find("FN=1_1543-KVO11009Uen.A.html"), std::string::npos) << shown.body;
  EXPECT_EQ(shown.body.find("not supported"), std::string::npos);

  // A document of the library is a document page: its table of contents.
  std::string doc = page("AC=LINK&DB=plain.kvo&FN=1_1543-KVO11009Uen.A.html");
  EXPECT_NE(doc.find("function generateDTOCTree() {"), std::string::npos) << doc;
  EXPECT_NE(doc.find("cNDoc(\"General Safety Rules\", \"#CHAPTER1\", 1)"), std::string::npos) << doc;
  EXPECT_NE(doc.find("var sDocTOC = 1;"), std::string::npos);
}

TEST_F(LibraryViewSystem, PageActionsReachTheActionsTheyMean) {
  start();
  // HELP without a help archive, COMPBUT and COMPARE: an answer of their
  // own, not "Unknown action".
  for (const char* action : {"HELP", "COMPBUT", "COMPARE"}) {
    std::string body = page(std::string("AC=") + action + "&DB=opsmanual.kvo&DC=opsmanual_de.kvo");
    EXPECT_EQ(body.find("Unknown action"), std::string::npos) << action << body;
  }
  // The context-menu script comes as a script.
  HttpReply menu = system.get("/kivoserv?AC=JSCMENU&VR=R12A");
  EXPECT_EQ(header(menu, "Content-type"), "text/javascript; charset=ISO-8859-1");
}

// The page with the text from the first from (after start) up to to cut
// down to the number of its lines: the long fixed scripts of a top page.
std::string elided(const std::string& page, const std::string& from, const std::string& to, size_t start = 0) {
  size_t a = page.find(from, start);
  size_t b = a == std::string::npos ? a : page.find(to, a + from.size());
  if (b == std::string::npos) return page;
  a += from.size();
  const auto lines = std::count(page.begin() + static_cast<long>(a), page.begin() + static_cast<long>(b), '\n');
  return page.substr(0, a) + "[" + std::to_string(lines) + " lines]" + page.substr(b);
}

// The library numbers of the page (which the daemon draws at its start)
// as the archives' names, where a number stands as a value: after '=', a
// quote or a bar.
std::string numbersNamed(std::string page, const std::vector<std::pair<std::string, std::string>>& numbers) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (const auto& [number, name] : numbers) {
    if (number.empty()) continue;
    for (size_t at = 0; (at = page.find(number, at)) != std::string::npos;) {
      const size_t end = at + number.size();
      const bool value = at > 0 && std::string_view("='|\"").find(page[at - 1]) != std::string_view::npos &&
                         (end == page.size() || !digit(page[end]));
      if (value) {
        page.replace(at, number.size(), "#" + name);
        at += name.size() + 1;
      } else {
        at = end;
      }
    }
  }
  return page;
}

// Whole top pages byte for byte (data/frameset_pages.txt), with the
// system's own address as HOST, the library numbers as their archives'
// names, and the fixed scripts (the instant search,
// the frameset's, the tree's) cut to their length: a library with its own frameset (kind
// 3, a category collection), one without (the external entry), a search
// from outside, a comparison from outside and a collection's member.
TEST_F(LibraryViewSystem, FramesetPagesWhole) {
  startWithPlainLibrary("TAMOURL http://tamo.example/x'y\n");
  const char* queries[] = {
      "AC=LINK&DB=docset.kvo",
      "AC=LINK&DB=plain.kvo",
      "AC=LINKEXT&DB=opsmanual.kvo&FN=1_1543-KVO11001Uen.A.html",
      "AC=SEARCHEXT&DB=opsmanual.kvo&PA=pump%20valve&ST=FULLTEXT",
      "AC=COMPMEXT&DB=install_r2a.kvo&DC=install_r2b.kvo",
      "AC=LINK&DB=install_r2b.kvo&SL=1553-KVO11003%2F1",
  };
  std::vector<std::pair<std::string, std::string>> numbers;
  for (const char* archive :
       {"docset.kvo", "plain.kvo", "opsmanual.kvo", "install_r1a.kvo", "install_r2a.kvo", "install_r2b.kvo"}) {
    const std::string top = page(std::string("AC=LINK&DB=") + archive);
    const size_t pd = top.find("var pd = '");
    const size_t bar = pd == std::string::npos ? pd : top.find('|', pd);
    const size_t end = bar == std::string::npos ? bar : top.find('|', bar + 1);
    ASSERT_NE(end, std::string::npos) << archive;
    numbers.emplace_back(top.substr(bar + 1, end - bar - 1), archive);
  }
  std::string all;
  for (const char* query : queries) {
    HttpReply r = system.get(std::string("/kivoserv?") + query);
    std::string body = r.body;
    const std::string host = "127.0.0.1:" + std::to_string(system.webPort);
    for (size_t at = 0; (at = body.find(host, at)) != std::string::npos;) body.replace(at, host.size(), "HOST");
    body = elided(body, "<!--\n", "var idlilist", body.find("</title>"));
    body = elided(body, "if (!/^[0-9]+$/.test(rootId)) rootId = '';\n", "\nfunction setLowerFrame() {");
    body = elided(body, "var currentTOCType = 'LTOC';\n", "\n</script>\n<script type='text/javascript' language='JavaScript' src=");
    body = numbersNamed(body, numbers);
    all += std::string("==CASE ") + query + " -> " + r.statusLine + "\n" + body + "\n";
  }
  // A changed page is written out to compare and, when it is meant, to pin.
  if (const char* out = std::getenv("KIVO_PIN_OUT")) writeFile(out, all);
  EXPECT_EQ(all, embedded::frameset_pages_txt);
}

}  // namespace
}  // namespace kivo::test
