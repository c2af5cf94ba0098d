// A new user's first visit in a real browser: the start page of the
// sample documentation set and each sample library it offers, a document read with
// mouse presses and the context menu, and the toolbar's annotation button.
// Every step fails on any script or console error of any frame.
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo::test {
namespace {

const std::string kTree = "window.frames.kivomain.frames.kivotree";
const std::string kDoc = "window.frames.kivomain.frames.kivodoc";

class FirstVisit : public BrowserOnSystem {
 protected:
  // A tab that collects errors, at the URL.
  std::string open(const std::string& url) { return openWatched(url); }
  // Loads the document page into the document frame and waits for it.
  bool showDocument(const std::string& tab, const std::string& query) {
    browser.evaluate(tab, kDoc + ".location.href = " + DevToolsBrowser::jsonString(base() + "?" + query) +
                              "; return 1;");
    return browser.waitFor(tab, kDoc + ".location.href.indexOf(" + DevToolsBrowser::jsonString(query) + ") >= 0 && " +
                                    kDoc + ".document.readyState == 'complete' && " + kDoc + ".document.body");
  }
  std::string startPage() const {
    return "http://127.0.0.1:" + std::to_string(system.webPort) + "/kivoserv?DB=docset.kvo&FN=index.html";
  }
};

// The start page of the sample documentation set: every library that page
// offers opens with its toolbar and a page in the document frame.
TEST_F(FirstVisit, StartPageOpensEachLibrary) {
  std::string tab = open(startPage());
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.waitFor(tab, "document.readyState == 'complete' && document.title == 'KIVO sample libraries'"))
      << errors(tab);
  std::optional<std::string> links = browser.evaluate(
      tab, "return Array.from(document.querySelectorAll('a')).map(function (a) { return a.href; }).join(' ');");
  ASSERT_TRUE(links);
  std::vector<std::string> hrefs;
  for (size_t at = 0; at < links->size();) {
    size_t end = links->find(' ', at);
    if (end == std::string::npos) end = links->size();
    hrefs.push_back(links->substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(hrefs.size(), 6u) << *links;
  EXPECT_EQ(errors(tab), "[]");
  for (const std::string& href : hrefs) {
    SCOPED_TRACE(href);
    EXPECT_NE(href.find("/kivoserv?AC=LINK&DB="), std::string::npos);
    ASSERT_TRUE(browser.navigate(tab, href));
    ASSERT_TRUE(browser.waitFor(tab, "location.href == " + DevToolsBrowser::jsonString(href) +
                                         " && window.frames.kivotbar && window.frames.kivotbar.document"
                                         ".getElementById('b1') && window.frames.kivomain && " + kDoc + " && " +
                                         kDoc + ".document.readyState == 'complete' && " + kDoc +
                                         ".document.title.length > 0"))
        << errors(tab);
    std::optional<std::string> title = browser.evaluate(tab, "return " + kDoc + ".document.title;");
    EXPECT_EQ(title.value_or("").find("Error"), std::string::npos) << title.value_or("");
    EXPECT_EQ(errors(tab), "[]");
  }
}

// Opening a document keeps its folder open and marks its entry; the
// Document tab takes the tree frame's place and the open tab is marked.
TEST_F(FirstVisit, TreeFollowsTheDocumentAndTabsSwitch) {
  std::string tab = open(base() + "?AC=LINK&DB=docset.kvo");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.waitFor(tab, "window.frames.kivomain && " + kTree + " && " + kTree +
                                       ".document.querySelector('a.doc') && " + kDoc +
                                       ".document.readyState == 'complete'"))
      << errors(tab);
  const std::string entry = "function (title) { return Array.from(" + kTree +
                            ".document.querySelectorAll('a.doc')).filter(function (a) { return a.textContent == "
                            "title; })[0]; }";
  auto shownAndMarked = [&](const std::string& title) {
    return "(function (e) { return e && e.offsetParent !== null && (e.style.fontWeight == 'bold' || "
           "e.style.fontWeight == '700'); })((" + entry + ")(" + DevToolsBrowser::jsonString(title) + "))";
  };
  auto click = [&](const std::string& title) {
    return browser.evaluate(tab, "(" + entry + ")(" + DevToolsBrowser::jsonString(title) + ").click(); return 1;");
  };

  ASSERT_TRUE(click("Service Contacts"));
  ASSERT_TRUE(browser.waitFor(tab, kDoc + ".location.href.indexOf('2_1551-KVO11003Uen.A.html') >= 0 && " + kDoc +
                                       ".document.readyState == 'complete'"));
  EXPECT_TRUE(browser.waitFor(tab, shownAndMarked("Service Contacts")))
      << browser.evaluate(tab, "return " + kTree + ".document.body.innerHTML;").value_or("");

  ASSERT_TRUE(browser.evaluate(tab, kTree + ".document.getElementById('folder2').click(); return 1;"));
  ASSERT_TRUE(browser.waitFor(tab, "!!(" + entry + ")('Quick Start Card')"));
  ASSERT_TRUE(click("Quick Start Card"));
  ASSERT_TRUE(browser.waitFor(tab, kDoc + ".location.href.indexOf('3_1551-KVO11003Uen.A.html') >= 0 && " + kDoc +
                                       ".document.readyState == 'complete'"));
  EXPECT_TRUE(browser.waitFor(tab, shownAndMarked("Quick Start Card") + " && !" + shownAndMarked("Service Contacts")));

  // The Document tab: one tab bar, the document's contents alone.
  const std::string visibleBars = "Array.from(" + kTree + ".document.querySelectorAll('#kivo-toc-toolbar'))"
                                  ".filter(function (b) { return b.offsetParent !== null; })";
  ASSERT_TRUE(browser.waitFor(tab, kTree + ".document.getElementById('kivo-tab-dtoc')"));
  ASSERT_TRUE(browser.evaluate(tab, kTree + ".document.getElementById('kivo-tab-dtoc').click(); return 1;"));
  ASSERT_TRUE(browser.waitFor(tab, kTree + ".document.getElementById('kivo-dtoc')")) << errors(tab);
  std::optional<std::string> documentView = browser.evaluate(
      tab, "var d = " + kTree + ".document, bars = " + visibleBars + ";"
           "return [bars.length, d.getElementById('folder1').offsetParent === null,"
           " bars[0].querySelector('[aria-selected=true]').id].join(' ');");
  EXPECT_EQ(documentView.value_or(""), "1 true kivo-tab-dtoc");

  ASSERT_TRUE(browser.evaluate(tab, visibleBars + "[0].querySelector('#kivo-tab-ltoc').click(); return 1;"));
  ASSERT_TRUE(browser.waitFor(tab, kTree + ".document.getElementById('folder1') && " + kTree +
                                       ".document.getElementById('folder1').offsetParent !== null"));
  std::optional<std::string> libraryView = browser.evaluate(
      tab, "var bars = " + visibleBars + "; return [bars.length, bars[0].querySelector('[aria-selected=true]').id]"
           ".join(' ');");
  EXPECT_EQ(libraryView.value_or(""), "1 kivo-tab-ltoc");
  EXPECT_EQ(errors(tab), "[]");
}

// The filter panel of the category library shows its categories below the
// tab bar, hiding no tree entry, and its icon stays an image.
TEST_F(FirstVisit, FilterPanelOfTheDocumentationSet) {
  std::string tab = open(base() + "?AC=LINK&DB=docset.kvo");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.waitFor(tab, "window.frames.kivomain && " + kTree + " && " + kTree +
                                       ".document.getElementById('kivo-filter-icon') && " + kTree +
                                       ".document.getElementById('folder1')"))
      << errors(tab);
  const std::string icon = kTree + ".document.getElementById('kivo-filter-icon')";
  ASSERT_TRUE(browser.evaluate(tab, icon + ".click(); return 1;"));
  ASSERT_TRUE(browser.waitFor(tab, kTree + ".document.getElementById('kivo-overlay') && " + icon +
                                       ".src.indexOf('IM=136') >= 0 && " + icon + ".complete"))
      << errors(tab);
  std::optional<std::string> panel = browser.evaluate(
      tab, "var d = " + kTree + ".document, o = d.getElementById('kivo-overlay'), i = d.getElementById('kivo-filter-icon');"
           "var covered = o.getBoundingClientRect().bottom > d.getElementById('folder1').getBoundingClientRect().top;"
           "return [o.textContent.indexOf('Categories') >= 0, o.textContent.indexOf('No filters') < 0, !covered,"
           " i.src.indexOf('&amp;') < 0, i.naturalWidth > 0].join(' ');");
  EXPECT_EQ(panel.value_or(""), "true true true true true");
  EXPECT_EQ(errors(tab), "[]");
}

// Pressing the mouse anywhere in a document page runs the page's handler
// without error; a page with the document menu shows it at a right-click.
TEST_F(FirstVisit, MousePressesAndTheDocumentMenu) {
  std::string tab = open(base() + "?AC=LINK&DB=docset.kvo");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.waitFor(tab, "window.frames.kivomain && " + kDoc + " && " + kDoc +
                                       ".document.readyState == 'complete' && window.ContextMenu"))
      << errors(tab);

  const std::string press =
      "var d = " + kDoc + ".document, t = d.querySelector('p') || d.body;"
      "t.dispatchEvent(new MouseEvent('mousedown', {bubbles: true, button: 0}));"
      "t.dispatchEvent(new MouseEvent('mouseup', {bubbles: true, button: 0}));"
      "return d.body.getAttribute('onmousedown') || 'none';";
  for (const char* query : {"AC=LINK&DB=docset.kvo&FN=1_1551-KVO11003Uen.A.html",
                            "AC=LINK&DB=opsmanual.kvo&FN=6_1543-KVO11001Uen.A.html"}) {
    SCOPED_TRACE(query);
    ASSERT_TRUE(showDocument(tab, query)) << errors(tab);
    std::optional<std::string> handler = browser.evaluate(tab, press);
    ASSERT_TRUE(handler);
    EXPECT_NE(handler->find("whichElement"), std::string::npos) << *handler;
    EXPECT_EQ(errors(tab), "[]");
  }

  // A page shown with a search word carries the document menu.
  ASSERT_TRUE(showDocument(tab, "DB=docset.kvo&FN=kivodoc.html&TI=Welcome")) << errors(tab);
  std::optional<std::string> shown = browser.evaluate(
      tab, "var d = " + kDoc + ".document, b = d.body;"
           "b.dispatchEvent(new MouseEvent('mousedown', {bubbles: true, button: 2}));"
           "b.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, button: 2, "
           "clientX: 20, clientY: 20}));"
           "var m = d.getElementById('doc-menu'); return m ? m.style.display : 'no menu';");
  EXPECT_EQ(shown.value_or(""), "block");
  EXPECT_EQ(errors(tab), "[]");
}

// The toolbar's annotation button is off until a document shows, then opens
// the editor on that document.
TEST_F(FirstVisit, AnnotationButtonOpensTheEditorOnTheDocument) {
  std::string tab = open(base() + "?AC=LINK&DB=opsmanual.kvo");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.waitFor(tab, "window.frames.kivotbar && window.frames.kivotbar.document.getElementById('annot') "
                                   "&& " + kDoc + " && " + kDoc + ".document.readyState == 'complete'"))
      << errors(tab);
  // The library's main page is no document.
  ASSERT_TRUE(browser.waitFor(tab, "window.frames.kivotbar.annot_flag === false && "
                                   "window.frames.kivotbar.document.getElementById('annot').style.opacity == '0.2'"));

  const std::string doc = "AC=LINK&DB=opsmanual.kvo&FN=6_1543-KVO11001Uen.A.html";
  ASSERT_TRUE(showDocument(tab, doc)) << errors(tab);
  ASSERT_TRUE(browser.waitFor(tab, "window.frames.kivotbar.annot_flag === true")) << errors(tab);
  std::optional<std::string> opened = browser.evaluate(
      tab, "var seen = ''; window.open = function (u, name) { seen = name + ' ' + u; return null; };"
           "var b = window.frames.kivotbar.document.getElementById('annot');"
           "b.dispatchEvent(new MouseEvent('mouseup', {bubbles: true, button: 0})); return seen;");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->rfind("annoed ", 0), 0u) << *opened;
  EXPECT_NE(opened->find("AC=ANNOED&AN=NEW&FN=6_1543-KVO11001Uen.A.html"), std::string::npos) << *opened;

  // The editor opens on that document.
  std::string editor = open(opened->substr(7));
  ASSERT_FALSE(editor.empty());
  ASSERT_TRUE(browser.waitFor(editor, "document.readyState == 'complete' && document.forms.edannot")) << errors(editor);
  std::optional<std::string> fn = browser.evaluate(editor, "return document.forms.edannot.FN.value;");
  EXPECT_EQ(fn.value_or(""), "6_1543-KVO11001Uen.A.html");
  EXPECT_EQ(errors(editor), "[]");
  EXPECT_EQ(errors(tab), "[]");
}

}  // namespace
}  // namespace kivo::test
