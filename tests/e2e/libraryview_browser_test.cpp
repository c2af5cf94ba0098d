// A real browser opens a library: headless Chromium loads the frameset of
// the sample documentation set through kivoweb, clicks a document in the
// tree, sees it in the document frame, steps back and forward with the
// toolbar's buttons, and no script fails on the way; then a library without
// a frameset page of its own opens its main page and a document. A
// screenshot of the opened library is kept in the build folder.
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kivo::test {
namespace {

using LibraryBrowser = BrowserOnSystem;

// Expressions over the frames of the opened library.
const std::string kTree = "window.frames.kivomain.frames.kivotree";
const std::string kDoc = "window.frames.kivomain.frames.kivodoc";

TEST_F(LibraryBrowser, OpenClickBackAndForward) {
  std::string tab = browser.openPage("about:blank");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.addScriptOnNewDocument(tab, kErrorCollector));
  ASSERT_TRUE(browser.navigate(tab, base() + "?AC=LINK&DB=docset.kvo"));

  // The tree is drawn into the tree frame and the start page fills the
  // document frame.
  ASSERT_TRUE(browser.waitFor(tab, "window.frames.kivomain && " + kTree + " && " + kTree +
                                       ".document.querySelector('a.doc')"))
      << errors(tab);
  ASSERT_TRUE(browser.waitFor(tab, kDoc + ".document.readyState == 'complete' && " + kDoc +
                                       ".document.title == 'Welcome'"))
      << errors(tab);
  ASSERT_TRUE(browser.waitFor(tab, "window.frames.kivotbar.document.getElementById('b1')"));

  // A folder opens in the tree, and its document opens in the document frame.
  browser.evaluate(tab, "var f = " + kTree + ".document.getElementById('folder2'); f.click(); return 1;");
  ASSERT_TRUE(browser.waitFor(tab, "Array.from(" + kTree + ".document.querySelectorAll('a.doc')).some(" +
                                       "function (a) { return a.textContent == 'Quick Start Card'; })"))
      << errors(tab);
  std::optional<std::string> clicked = browser.evaluate(
      tab, "var a = Array.from(" + kTree + ".document.querySelectorAll('a.doc')).filter(" +
               "function (a) { return a.textContent == 'Service Contacts'; })[0]; a.click(); return a.href;");
  ASSERT_TRUE(clicked);
  EXPECT_EQ(clicked->find("voz:"), std::string::npos) << *clicked;
  ASSERT_TRUE(browser.waitFor(tab, kDoc + ".location.href.indexOf('2_1551-KVO11003Uen.A.html') >= 0 && " + kDoc +
                                       ".document.readyState == 'complete' && " + kDoc +
                                       ".document.body.textContent.indexOf('Service Desk') >= 0"))
      << errors(tab);

  std::string shot = browser.screenshot(tab);
  EXPECT_EQ(shot.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
  std::filesystem::create_directories(binPath("../test-artifacts"));
  writeFile(binPath("../test-artifacts/library-view.png"), shot);

  // Back and forward through the toolbar's buttons.
  auto press = [&](const char* id) {
    return browser.evaluate(tab, std::string("var b = window.frames.kivotbar.document.getElementById('") + id +
                                     "'); b.dispatchEvent(new MouseEvent('mouseup', {bubbles: true, button: 0}));"
                                     " return 1;");
  };
  ASSERT_TRUE(press("b1"));
  ASSERT_TRUE(browser.waitFor(tab, kDoc + ".document.title == 'Welcome'")) << errors(tab);
  ASSERT_TRUE(press("b2"));
  ASSERT_TRUE(browser.waitFor(tab, kDoc + ".location.href.indexOf('2_1551-KVO11003Uen.A.html') >= 0 && " + kDoc +
                                       ".document.body && " + kDoc +
                                       ".document.body.textContent.indexOf('Service Desk') >= 0"))
      << errors(tab);

  EXPECT_EQ(errors(tab), "[]");

  // A library without a frameset page of its own: the main frame holds the
  // document frame only, which opens the library's main page; a document
  // opened from it comes with its table of contents.
  ASSERT_TRUE(browser.navigate(tab, base() + "?AC=LINK&DB=opsmanual.kvo"));
  ASSERT_TRUE(browser.waitFor(tab, "window.frames.kivomain && " + kDoc + " && " + kDoc +
                                       ".document.readyState == 'complete' && " + kDoc +
                                       ".document.title == 'Operations Manual PS-400'"))
      << errors(tab);
  ASSERT_TRUE(browser.evaluate(tab, "var a = Array.from(" + kDoc + ".document.querySelectorAll('a')).filter(" +
                                        "function (a) { return a.textContent == 'Safety Instructions'; })[0];" +
                                        " a.click(); return 1;"));
  ASSERT_TRUE(browser.waitFor(tab, kDoc + ".document.readyState == 'complete' && " + kDoc +
                                       ".document.title == 'Safety Instructions' && " + kDoc +
                                       ".sDocTOC == 1"))
      << errors(tab);
  EXPECT_EQ(errors(tab), "[]");
}

// Reload brings back the document that was open; back and forward still
// step through the documents, and a reload after a step shows that step's.
TEST_F(LibraryBrowser, ReloadKeepsTheOpenDocument) {
  std::string tab = openWatched(base() + "?AC=LINK&DB=opsmanual.kvo");
  ASSERT_FALSE(tab.empty());
  const std::string shows = kDoc + ".document.readyState == 'complete' && " + kDoc + ".document.title == ";
  // The tab's page was loaded afresh since the mark was set.
  auto reload = [&] {
    return browser.evaluate(tab, "window.__beforeReload = 1; return 1;") && browser.reload(tab) &&
           browser.waitFor(tab, "!window.__beforeReload && window.frames.kivomain && " + kDoc + " && " + kDoc +
                                    ".document.readyState == 'complete' && window.frames.kivotbar && " +
                                    "window.frames.kivotbar.document.getElementById('b1')");
  };
  auto press = [&](const char* id) {
    return browser.evaluate(tab, std::string("var b = window.frames.kivotbar.document.getElementById('") + id +
                                     "'); b.dispatchEvent(new MouseEvent('mouseup', {bubbles: true, button: 0}));"
                                     " return 1;");
  };
  const std::string start = shows + "'Operations Manual PS-400'";
  const std::string safety = shows + "'Safety Instructions'";
  ASSERT_TRUE(browser.waitFor(tab, start + " && window.frames.kivotbar.document.getElementById('b1')"))
      << errors(tab);

  ASSERT_TRUE(browser.evaluate(tab, "var a = Array.from(" + kDoc + ".document.querySelectorAll('a')).filter(" +
                                        "function (a) { return a.textContent == 'Safety Instructions'; })[0];" +
                                        " a.click(); return 1;"));
  ASSERT_TRUE(browser.waitFor(tab, safety)) << errors(tab) << docState(browser, tab);

  ASSERT_TRUE(reload()) << errors(tab);
  EXPECT_TRUE(browser.waitFor(tab, safety)) << docState(browser, tab);
  EXPECT_NE(browser.evaluate(tab, "return " + kDoc + ".location.search;").value_or("").find(
                "FN=1_1543-KVO11001Uen.A.html"),
            std::string::npos)
      << docState(browser, tab);

  // Back to the start page, which a reload keeps; forward to the document.
  ASSERT_TRUE(press("b1"));
  ASSERT_TRUE(browser.waitFor(tab, start)) << errors(tab) << docState(browser, tab);
  ASSERT_TRUE(reload()) << errors(tab);
  EXPECT_TRUE(browser.waitFor(tab, start)) << docState(browser, tab);
  ASSERT_TRUE(press("b2"));
  EXPECT_TRUE(browser.waitFor(tab, safety)) << errors(tab) << docState(browser, tab);
  EXPECT_EQ(errors(tab), "[]");

  // A window opened at one document, whose main frame holds the document
  // frame only: after a link to another, a reload shows that other one.
  ASSERT_TRUE(browser.navigate(tab, base() + "?AC=LINKEXT&DB=opsmanual.kvo&FN=6_1543-KVO11001Uen.A.html"));
  ASSERT_TRUE(browser.waitFor(tab, shows + "'Operator Panel' && window.frames.kivotbar.document.getElementById('b1')"))
      << errors(tab) << docState(browser, tab);
  ASSERT_TRUE(browser.evaluate(tab, "var a = " + kDoc + ".document.createElement('a'); a.href = " + kDoc +
                                        ".location.href.replace('FN=6_', 'FN=1_'); " + kDoc +
                                        ".document.body.appendChild(a); a.click(); return 1;"));
  ASSERT_TRUE(browser.waitFor(tab, safety)) << errors(tab) << docState(browser, tab);
  ASSERT_TRUE(reload()) << errors(tab);
  EXPECT_TRUE(browser.waitFor(tab, safety)) << docState(browser, tab);
  EXPECT_EQ(errors(tab), "[]");
}

}  // namespace
}  // namespace kivo::test
