// The search of an opened library in headless Chromium: a word typed into
// the toolbar and Search pressed shows the wait page and then the result
// list in the document frame; a sort link goes the same way, and so does
// a search link from outside the frameset. No script
// fails on the way; a screenshot of the result page is kept.
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kivo::test {
namespace {

using SearchBrowser = BrowserOnSystem;

const std::string kDoc = "window.frames.kivomain.frames.kivodoc";

// Where the document frame stands, for a failure's message.
std::string docState(DevToolsBrowser& browser, const std::string& tab) {
  return browser
      .evaluate(tab, "try { return " + kDoc + ".location.href + ' | ' + " + kDoc +
                         ".document.body.innerText.substring(0, 600); } catch (e) { return String(e); }")
      .value_or("no answer");
}

TEST_F(SearchBrowser, ToolbarSearchAndSortEndInTheResultList) {
  std::string tab = openWatched(base() + "?AC=LINK&DB=opsmanual.kvo");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.waitFor(tab, "window.frames.kivotbar && window.frames.kivotbar.document.forms.lib && " + kDoc +
                                       " && " + kDoc + ".document.readyState == 'complete'"))
      << errors(tab);

  ASSERT_TRUE(browser.evaluate(tab, "var f = window.frames.kivotbar.document.forms.lib;"
                                    " f.elements.PA.value = 'pump';"
                                    " if (top.checkSearch()) f.submit(); return 1;"));
  ASSERT_TRUE(browser.waitFor(tab, kDoc + ".location.href.indexOf('AC=SEARCH&') >= 0 && " + kDoc +
                                       ".document.readyState == 'complete' && " + kDoc +
                                       ".document.body.textContent.indexOf('3/1543-KVO 110 01 Uen A') >= 0"))
      << errors(tab) << docState(browser, tab);
  EXPECT_EQ(browser.evaluate(tab, "return " + kDoc + ".location.href.indexOf('SEARCHMSG');").value_or(""), "-1");

  std::string shot = browser.screenshot(tab);
  EXPECT_EQ(shot.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
  std::filesystem::create_directories(binPath("../test-artifacts"));
  writeFile(binPath("../test-artifacts/search-results.png"), shot);

  // A sort link: through the sort wait page back to a sorted list.
  ASSERT_EQ(browser.evaluate(tab, "var a = " + kDoc + ".document.querySelector(\"a[title='Click to sort by Title']\");"
                                  " if (!a) return 'none'; a.click(); return 1;")
                .value_or(""),
            "1")
      << errors(tab);
  ASSERT_TRUE(browser.waitFor(tab, kDoc + ".location.href.indexOf('AC=SEARCH&') >= 0 && " + kDoc +
                                       ".location.href.indexOf('&OD=0&') < 0 && " + kDoc +
                                       ".document.readyState == 'complete' && " + kDoc +
                                       ".document.body.textContent.indexOf('13 documents matching') >= 0"))
      << errors(tab) << docState(browser, tab);
  EXPECT_EQ(errors(tab), "[]");

  // A search link from outside: the library's frameset opens with the
  // result list in its document frame.
  std::string outside = openWatched(base() + "?AC=SEARCHEXT&DB=opsmanual.kvo&ST=FULLTEXT&PA=seal");
  ASSERT_FALSE(outside.empty());
  ASSERT_TRUE(browser.waitFor(outside, "window.frames.kivomain && " + kDoc + " && " + kDoc +
                                           ".document.readyState == 'complete' && " + kDoc +
                                           ".document.body.textContent.indexOf('10/1543-KVO 110 01 Uen A') >= 0"))
      << errors(outside) << docState(browser, outside);
  EXPECT_EQ(errors(outside), "[]");
}

}  // namespace
}  // namespace kivo::test
