// The library main page through kivoweb with the real daemon: the tree of
// the sample libraries and the test's folders as data lines, a hostile
// library comment, the product view and its cookie check, the search
// framing and the three scripts.
#include "tests/e2e/libviewfolders.h"
#include "tests/e2e/sharedsystem.h"
#include "tests/support/pageclient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo::test {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class LibraryTree : public FolderLibrariesTest<LibraryTree> {
 public:
  static std::vector<std::string> prepare(RunningSystem& system) {
    system.kivoConf = "UseEntryPage yes\n";
    return FolderLibrariesTest::prepare(system);
  }

 protected:
  std::string self() const { return "http://127.0.0.1:" + std::to_string(system_->webPort) + "/kivo"; }
};

TEST_F(LibraryTree, MainPageDeclaresTheTree) {
  HttpReply r = view("");
  ASSERT_EQ(r.statusLine, "HTTP/1.0 200 OK");
  EXPECT_EQ(header(r, "Pragma"), "no-cache");
  const std::string& p = r.body;
  EXPECT_TRUE(has(p, "<frameset rows=\"32,*\"")) << p;
  EXPECT_TRUE(has(p, "<frame src=\"" + self() + "?AC=TOOLBAR&amp;VR=")) << p;
  EXPECT_TRUE(has(p, "fT=cN(\"Plant\",0,0);\n")) << p;
  EXPECT_TRUE(has(p, "=aN(fT,cN(\"Pumps\",")) << p;
  EXPECT_TRUE(has(p, "=aN(fT,cN(\"Valves\","));
  EXPECT_TRUE(has(p, "=aN(h1,cN(\"Spares\",\""));
  EXPECT_TRUE(has(p, "cL(\"Pump guide\",")) << p;
  // A preliminary library: its type code is 11.
  EXPECT_TRUE(has(p, ",11,\"KVO 200 02 P1A\",")) << p;
  EXPECT_TRUE(has(p, "cL(\"Spare list \\x26amp; parts\","));
  // The hostile comment stays inside its strings.
  EXPECT_TRUE(has(p, "cL(\"Valve \\\"quoted\\\" \\x3C/script\\x3E\\x3Cb\\x3Ebold\\x3C/b\\x3E \\\\\",")) << p;
  EXPECT_TRUE(has(p, "\"ABC \\'x\\' 1\""));
  EXPECT_FALSE(has(p, "</script><b>bold"));
  // The help library is counted, never listed; the sample libraries sit at the root.
  EXPECT_TRUE(has(p, "var helpCount=1; \nvar helpID=\"kivo_help.ahx\";\n"));
  EXPECT_FALSE(has(p, "cL(\"Help"));
  EXPECT_TRUE(has(p, "aN(fT,cL(\"")) << p;
  EXPECT_TRUE(has(p, "setCookieForProduct(\"PRODUCT\",\"127.0.0.1\", \"1\");\n")) << p;
  // With preference cookies the library frame is the tree; without them
  // (and UseEntryPage) the entry page, which is the tree loader too.
  EXPECT_TRUE(has(p, "<frame src=\"" + self() + "?AC=LOADTREE&amp;VR=")) << p;
  EXPECT_TRUE(has(view("", "").body, "<frame src=\"" + self() + "?AC=HELPINTRO&amp;VR="));
  HttpReply intro = view("?AC=HELPINTRO");
  EXPECT_TRUE(has(intro.body, "parent.showTree();")) << intro.body;
}

TEST_F(LibraryTree, ProductViewAndCookieCheck) {
  // No view cookie yet: the page that asks the browser, sending with GET.
  HttpReply check = view("?PR=Pumps");
  EXPECT_TRUE(has(check.body, "<form method=\"GET\" name=\"product\" action=\"" + self() + "?PR=Pumps\" >"))
      << check.body;
  EXPECT_TRUE(has(check.body, "<input type=\"hidden\" name=\"PR\" value=\"Pumps\" />"));
  // The browser keeps none.
  HttpReply refused = view("?PR=Pumps&COUNTFORCOOKIE=0");
  EXPECT_TRUE(has(refused.body, "Failed to set the cookie for Product 'Pumps'")) << refused.body;
  EXPECT_TRUE(has(refused.body, "treebuilder/4"));
  // It does: the folder becomes the root, the libraries hang from it.
  HttpReply shown = view("?PR=Pumps&COUNTFORCOOKIE=1");
  const std::string& p = shown.body;
  EXPECT_TRUE(has(p, "h0=aNN(fT,cN(\"Pumps\",\"")) << p;
  EXPECT_TRUE(has(p, "aN(fT,cL(\"Pump guide\","));
  EXPECT_TRUE(has(p, "h1=aN(fT,cN(\"Spares\","));
  EXPECT_TRUE(has(p, "aN(h1,cL(\"Spare list"));
  EXPECT_FALSE(has(p, "Valve guide"));
  EXPECT_TRUE(has(p, "setCookieForProduct(\"PRODUCT\",\"127.0.0.1\", \""));
  EXPECT_TRUE(has(p, "var proid = 1;\n"));
  EXPECT_TRUE(has(p, "var helpCount=1; "));
  // A cookie from an earlier view needs no check; a subfolder by its path.
  EXPECT_TRUE(has(view("?SF=Plant/Pumps/Spares", "PRODUCT=1").body, "h0=aNN(fT,cN(\"Spares\",\""));
  HttpReply missing = view("?PR=No%3Csuch");
  EXPECT_TRUE(has(missing.body, "Product \"No&lt;such\" was not found")) << missing.body;
}

TEST_F(LibraryTree, SearchFramingAndScripts) {
  HttpReply ext = view("?AC=SEARCHEXT&PA=pump%20%22guide%22");
  EXPECT_TRUE(has(ext.body, "<frame src=\"" + self() + "?AC=NEWSEARCH&amp;PA=pump+%22guide%22&amp;BA=title&amp;OD=0\""))
      << ext.body;
  HttpReply lib = view("?AC=SEARCHEXT&PT=pump%20guide&BA=date");
  EXPECT_TRUE(has(lib.body, "?AC=SEARCHLIB&amp;PF=&amp;PT=pump+guide&amp;PN=&amp;PI=&amp;PS=&amp;BA=date&amp;OD=0\""))
      << lib.body;
  HttpReply stub = view("?AC=NEWSEARCH&PA=pump%20%22guide%22");
  EXPECT_TRUE(has(stub.body, "<title>Search Results Page</title>"));
  EXPECT_TRUE(has(stub.body, "parent.startLibrarySearch(\"pump \\&quot;guide\\&quot;\");")) << stub.body;
  EXPECT_NE(header(stub, "Expires"), "");

  HttpReply tree = view("?AC=MAINFUNC");
  EXPECT_EQ(header(tree, "Content-type"), "text/javascript; charset=ISO-8859-1");
  EXPECT_EQ(header(tree, "Pragma"), "no-cache");
  EXPECT_TRUE(has(tree.body, "var kivoservURL = \"http://127.0.0.1:" + std::to_string(system_->webPort) + "/kivoserv\";"));
  EXPECT_TRUE(has(tree.body, "function renderTree()"));
  HttpReply menu = view("?AC=JSBGMENU");
  EXPECT_EQ(header(menu, "Content-type"), "text/javascript; charset=ISO-8859-1");
  EXPECT_EQ(header(menu, "Pragma"), "");
  EXPECT_NE(header(menu, "Expires"), "");
  EXPECT_TRUE(has(menu.body, "AC=NOTELI&LIB=Yes&fn=kivodoc.html"));
}

}  // namespace
}  // namespace kivo::test
