// What a user meets in a library window of headless Chromium, clicked as a
// user clicks: a PDF link opens the PDF (and Back from it goes back past
// the wait page), Help on a search error page opens the help chapter, and
// the document menu closes once an entry that stays on the page is chosen.
// Every step fails on any script or console error.
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

const std::string kDoc = "window.frames.kivomain.frames.kivodoc";

class LibraryWindow : public BrowserOnSystem {
 protected:
  std::string eval(const std::string& tab, const std::string& code) {
    return browser.evaluate(tab, code).value_or("(failed)");
  }
  // The library window, its document frame at a document, shown whole.
  std::string openAt(const std::string& member) {
    std::string tab = openWatched(base() + "?AC=LINK&DB=opsmanual.kvo");
    if (tab.empty()) return tab;
    EXPECT_TRUE(browser.waitFor(tab, "window.frames.kivomain && " + kDoc + " && " + kDoc +
                                         ".document.readyState == 'complete' && window.frames.kivotbar && "
                                         "kivotbar.document.readyState == 'complete'",
                                60s))
        << errors(tab);
    EXPECT_TRUE(showAt(tab, member)) << errors(tab) << docState(browser, tab);
    return tab;
  }
  // The document frame at the library's member, as a link opens it. The
  // library may show that member already: the wait is for the document the
  // link loads, not for the one it replaces.
  bool showAt(const std::string& tab, const std::string& member) {
    if (!browser.evaluate(tab, kDoc + ".document.kivoReplaced = true; " + kDoc + ".location.href = '" + base() +
                                   "?DB=opsmanual.kvo&FN=" + member + "'; return 1;"))
      return false;
    return browser.waitFor(tab, "!" + kDoc + ".document.kivoReplaced && " + kDoc + ".location.href.indexOf('FN=" +
                                    member + "') >= 0 && " + kDoc + ".document.readyState == 'complete' && " + kDoc +
                                    ".document.body",
                           60s);
  }
};

// "the start-up card" of "Starting the Station" is a PDF of the same
// library: the wait page comes, then the PDF itself. Back from the PDF
// meets the wait page, which steps back once more, to the document.
TEST_F(LibraryWindow, APdfLinkOpensThePdfAndBackReturnsToTheDocument) {
  const std::string tab = openAt("3_1543-KVO11001Uen.A.html");
  ASSERT_FALSE(tab.empty());
  const std::string link = "Array.prototype.filter.call(" + kDoc +
                           ".document.links, function (a) { return a.textContent == 'the start-up card'; })[0]";
  ASSERT_EQ(eval(tab, "return !!" + link + ";"), "true") << docState(browser, tab);
  // The link wraps; a click goes to its first line, as a user's does.
  ASSERT_TRUE(clickElement(tab, link));
  ASSERT_TRUE(browser.waitFor(tab, kDoc + ".location.href.indexOf('.fdp') >= 0", 60s))
      << errors(tab) << docState(browser, tab);
  // It stays at the PDF: the wait page does not step back behind it.
  EXPECT_FALSE(browser.waitFor(tab, kDoc + ".location.href.indexOf('.fdp') < 0", 1500ms)) << docState(browser, tab);
  ASSERT_TRUE(browser.evaluate(tab, kDoc + ".history.back(); return 1;"));
  ASSERT_TRUE(browser.waitFor(tab, kDoc + ".location.href.indexOf('FN=3_1543-KVO11001Uen.A.html') >= 0 && " + kDoc +
                                       ".document.readyState == 'complete' && " + kDoc +
                                       ".document.body.innerText.indexOf('Loading PDF') < 0",
                              60s))
      << errors(tab) << docState(browser, tab);
  EXPECT_EQ(errors(tab), "[]");
}

// A search the server refuses shows its error page in the document frame;
// its Help opens the help library at the chapter on searching, as every
// other Help does, whatever the refusal.
TEST_F(LibraryWindow, HelpOfASearchErrorPageOpensTheHelpChapter) {
  std::string longSearch;
  for (int i = 0; i < 130; ++i) longSearch += "ab" + std::to_string(i % 10) + "+";
  const struct {
    const char* what;
    std::string query;
    const char* shown;
  } cases[] = {
      {"unbalanced parenthesis", "(pump", "Invalid search expression"},
      {"too long", longSearch, "The search is too long or has too many words."},
  };
  const std::string tab = openAt("3_1543-KVO11001Uen.A.html");
  ASSERT_FALSE(tab.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(browser.evaluate(tab, kDoc + ".location.href = 'about:blank'; return 1;"));
    ASSERT_TRUE(browser.waitFor(tab, kDoc + ".location.href == 'about:blank'", 10s));
    ASSERT_TRUE(browser.evaluate(tab, kDoc + ".location.href = '" + base() +
                                          "?AC=SEARCH&DB=opsmanual.kvo&ST=FULLTEXT&PA=" + c.query + "'; return 1;"));
    const std::string help = "Array.prototype.filter.call(" + kDoc +
                             ".document.links, function (a) { return a.textContent == 'Help'; })[0]";
    ASSERT_TRUE(browser.waitFor(tab, kDoc + ".location.href.indexOf('AC=SEARCH') >= 0 && " + kDoc +
                                         ".document.readyState == 'complete' && " + help,
                                60s))
        << errors(tab) << docState(browser, tab);
    EXPECT_NE(eval(tab, "return " + kDoc + ".document.body.innerText;").find(c.shown), std::string::npos)
        << docState(browser, tab);
    ASSERT_TRUE(clickElement(tab, help));
    std::string window;
    ASSERT_TRUE(waitUntil([&] { return !(window = browser.attachToPage("help.html")).empty(); }, kWaitLimit, 50ms));
    ASSERT_TRUE(browser.waitFor(window, "document.readyState == 'complete' && document.getElementById('DBsearching')",
                                60s))
        << eval(window, "return location.href + ' | ' + document.body.innerText.substring(0, 400);");
    EXPECT_EQ(eval(window, "return location.hash;"), "#DBsearching");
    EXPECT_EQ(eval(window, "return document.body.innerText.indexOf('not found');"), "-1");
    eval(window, "window.close(); return 1;");
  }
  EXPECT_EQ(errors(tab), "[]");
}

// The document menu: an entry that stays on the page closes the menu before
// it acts, so that no menu is left open (or printed).
TEST_F(LibraryWindow, TheDocumentMenuClosesOnceAnEntryIsChosen) {
  const std::string tab = openAt("kivodoc.html");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.waitFor(tab, kDoc + ".document.getElementById('doc-menu')", 60s)) << docState(browser, tab);
  // What the entries do is seen, not done: the print dialog and the alerts
  // would hold the page.
  ASSERT_TRUE(browser.evaluate(tab, "window.__printedWithMenu = []; var d = " + kDoc +
                                        "; d.print = function () { window.__printedWithMenu.push("
                                        "d.document.getElementById('doc-menu').style.display); };"
                                        " window.alert = function () {}; return 1;"));
  const char* entries[] = {"docm_3", "docm_Bkm", "docm_BookmarkLink"};
  for (const char* entry : entries) {
    SCOPED_TRACE(entry);
    ASSERT_TRUE(clickElement(tab, kDoc + ".document.querySelector('h1, h2, p') || " + kDoc + ".document.body", "right"));
    ASSERT_TRUE(browser.waitFor(tab, kDoc + ".document.getElementById('doc-menu').style.display == 'block'", 10s))
        << errors(tab);
    ASSERT_TRUE(clickElement(tab, kDoc + ".document.getElementById('" + entry + "')"));
    EXPECT_TRUE(browser.waitFor(tab, kDoc + ".document.getElementById('doc-menu').style.display == 'none'", 10s));
  }
  EXPECT_EQ(eval(tab, "return window.__printedWithMenu.join(',');"), "none");
  EXPECT_EQ(errors(tab), "[]");
}

}  // namespace
}  // namespace kivo::test
