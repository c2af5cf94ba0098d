// The frameset's periphery in a real browser: a link from outside opens a
// document of a library, the toolbar's language list shows it in German,
// the Info and Bookmark buttons open their pages, the bookmarked address
// opens the document again, and the tree's own menu opens and closes all
// folders. Every step fails on any script or console error of any frame.
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo::test {
namespace {

const std::string kTbar = "window.frames.kivotbar";
const std::string kTree = "window.frames.kivomain.frames.kivotree";
const std::string kDoc = "window.frames.kivomain.frames.kivodoc";

class LanguageBrowser : public BrowserOnSystem {
 protected:
  // The toolbar offers a language list when languages are configured.
  void SetUp() override {
    system.kivoConf = "LanguageCodes en=English;de=German;fr=French\n";
    BrowserOnSystem::SetUp();
  }
  // The document frame shows a page whose address holds the text, with the
  // text in its body.
  bool docShows(const std::string& tab, const std::string& address, const std::string& text) {
    return browser.waitFor(tab, "window.frames.kivomain && " + kDoc + " && " + kDoc + ".location.href.indexOf(" +
                                    DevToolsBrowser::jsonString(address) + ") >= 0 && " + kDoc +
                                    ".document.readyState == 'complete' && " + kDoc + ".document.body && " + kDoc +
                                    ".document.body.textContent.indexOf(" + DevToolsBrowser::jsonString(text) +
                                    ") >= 0");
  }
};

TEST_F(LanguageBrowser, OutsideLinkLanguageInfoAndBookmark) {
  std::string tab = openWatched(base() + "?AC=LINKEXT&DB=opsmanual.kvo&FN=3_1543-KVO11001Uen.A.html");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(docShows(tab, "FN=3_1543-KVO11001Uen.A.html", "Starting the Station")) << errors(tab);
  ASSERT_TRUE(browser.waitFor(tab, kTbar + ".document.getElementById('LANGLIST')")) << errors(tab);
  // The list shows the language of the document shown.
  EXPECT_TRUE(browser.waitFor(tab, kTbar + ".document.getElementById('LANGLIST').value == 'en'"))
      << browser.evaluate(tab, "return " + kTbar + ".document.getElementById('LANGLIST').value;").value_or("");

  // German from the language list.
  ASSERT_TRUE(browser.evaluate(tab, "var l = " + kTbar + ".document.getElementById('LANGLIST'); l.value = 'de';"
                                    "l.dispatchEvent(new Event('change')); return 1;"));
  ASSERT_TRUE(docShows(tab, "FN=3_1543-KVO11001UDE.A.html", "Anfahren der Station")) << errors(tab);
  EXPECT_TRUE(browser.waitFor(tab, kTbar + ".document.getElementById('LANGLIST').value == 'de'"))
      << browser.evaluate(tab, "return " + kTbar + ".document.getElementById('LANGLIST').value;").value_or("");
  std::optional<std::string> library = browser.evaluate(tab, "return String(window.pd);");
  EXPECT_NE(library.value_or("").find("opsmanual_de.kvo"), std::string::npos) << library.value_or("");
  EXPECT_EQ(errors(tab), "[]");

  // The information page of the document shown.
  ASSERT_TRUE(browser.evaluate(tab, "window.pressButton('info'); return 1;"));
  ASSERT_TRUE(docShows(tab, "AC=INFO", "Document Information")) << errors(tab);
  std::optional<std::string> number =
      browser.evaluate(tab, "return " + kDoc + ".document.body.textContent.indexOf('1543-KVO 110 01') >= 0;");
  EXPECT_EQ(number.value_or(""), "true");
  ASSERT_TRUE(browser.evaluate(tab, kDoc + ".history.back(); return 1;"));
  ASSERT_TRUE(docShows(tab, "FN=3_1543-KVO11001UDE.A.html", "Anfahren der Station")) << errors(tab);

  // The bookmark button opens the Add Bookmark window with the link.
  std::optional<std::string> opened = browser.evaluate(
      tab, "var seen = ''; window.open = function (u, name) { seen = name + ' ' + u; return null; };"
           "var b = " + kTbar + ".document.getElementById('b3');"
           "b.dispatchEvent(new MouseEvent('mousedown', {bubbles: true, button: 0}));"
           "b.dispatchEvent(new MouseEvent('mouseup', {bubbles: true, button: 0})); b.click();"
           "return seen + '|' + window.BookmarkUrl;");
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->rfind("KIVOBookmark ", 0), 0u) << *opened;
  const std::string window = opened->substr(13, opened->find('|') - 13);
  const std::string link = opened->substr(opened->find('|') + 1);
  EXPECT_NE(link.find("AC=LINKEXT"), std::string::npos) << link;
  EXPECT_EQ(errors(tab), "[]");

  std::string bookmarkWindow = openWatched(window);
  ASSERT_FALSE(bookmarkWindow.empty());
  ASSERT_TRUE(browser.waitFor(bookmarkWindow, "document.readyState == 'complete' && "
                                              "document.title.indexOf('Add Bookmark') >= 0 && "
                                              "document.body.textContent.indexOf('bookmark list') >= 0"))
      << errors(bookmarkWindow);
  EXPECT_EQ(errors(bookmarkWindow), "[]");

  // The bookmarked address, opened anew, shows the document again.
  std::string again = openWatched(link);
  ASSERT_FALSE(again.empty());
  ASSERT_TRUE(docShows(again, "FN=3_1543-KVO11001UDE.A.html", "Anfahren der Station")) << errors(again);
  EXPECT_EQ(errors(again), "[]");
}

// The tree's own menu: shown at a right-click, it opens and closes every
// folder of the library tree.
TEST_F(LanguageBrowser, TreeMenuExpandsAndCollapsesAllFolders) {
  std::string tab = openWatched(base() + "?AC=LINK&DB=docset.kvo");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.waitFor(tab, "!!(window.frames.kivomain && " + kTree + ".document.getElementById('folder2'))"))
      << errors(tab);
  const std::string shownDocs = "Array.from(" + kTree + ".document.querySelectorAll('a.doc')).filter(function (a) "
                                "{ return a.offsetParent !== null; }).length";
  auto menuItem = [&](const std::string& text) {
    return browser.evaluate(
        tab, "var d = " + kTree + ".document, f = d.getElementById('folder1');"
             "f.dispatchEvent(new MouseEvent('mousedown', {bubbles: true, button: 2}));"
             "f.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, button: 2, "
             "clientX: 30, clientY: 30}));"
             "var m = d.getElementById('menu_Lib');"
             "if (!m || m.style.display != 'block') return 'no menu';"
             "var a = Array.from(m.querySelectorAll('a')).filter(function (x) { return x.textContent == " +
                 DevToolsBrowser::jsonString(text) + "; })[0];"
             "if (!a || a.offsetParent === null) return 'no entry';"
             "a.click(); return 'clicked';");
  };
  EXPECT_EQ(menuItem("Expand All Folders").value_or(""), "clicked") << errors(tab);
  EXPECT_TRUE(browser.waitFor(tab, shownDocs + " == 4")) << errors(tab);
  EXPECT_EQ(menuItem("Collapse All Folders").value_or(""), "clicked") << errors(tab);
  EXPECT_TRUE(browser.waitFor(tab, shownDocs + " == 0")) << errors(tab);
  EXPECT_EQ(menuItem("Expand This Folder").value_or(""), "clicked") << errors(tab);
  EXPECT_TRUE(browser.waitFor(tab, shownDocs + " == 3")) << errors(tab);
  EXPECT_EQ(errors(tab), "[]");
}

}  // namespace
}  // namespace kivo::test
