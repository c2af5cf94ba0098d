// The library view server's pages in a real browser, through kivoweb. Every
// step fails on any script or console error.
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kivo::test {
namespace {

class ViewInBrowser : public BrowserOnSystem {
 protected:
  std::string open(const std::string& url) {
    std::string tab = browser.openPage("about:blank");
    if (tab.empty() || !browser.watchConsole(tab) || !browser.addScriptOnNewDocument(tab, kErrorCollector) ||
        !browser.navigate(tab, url))
      return std::string();
    return tab;
  }
  std::string view(const std::string& query) const {
    return "http://127.0.0.1:" + std::to_string(system.webPort) + "/kivo?" + query;
  }
};

// The loading page replaces itself by the library view's address, the main
// page with its tree; going back does not return to it.
TEST_F(ViewInBrowser, SplashReplacesTheLocation) {
  std::string tab = open(view("AC=SPLASH"));
  ASSERT_FALSE(tab.empty());
  const std::string title = "/\\[KIVOwin\\] - localhost:" + std::to_string(system.webPort) + "$/";
  ASSERT_TRUE(browser.waitFor(tab, "document.readyState == 'complete' && " + title + ".test(document.title) && "
                                   "window.lib_main && lib_main.document.getElementById('treetable')",
                              std::chrono::seconds(60)))
      << errors(tab);
  EXPECT_EQ(browser.evaluate(tab, "return history.length;").value_or(""), "2");
  EXPECT_EQ(errors(tab), "[]");
}

// Opened from a page that holds url and folderName, the bookmark page shows
// that link, and following it in this window is refused with an alert.
TEST_F(ViewInBrowser, BookmarkShowsTheOpenersLink) {
  std::string tab = open("http://127.0.0.1:" + std::to_string(system.webPort) + "/kivoserv?DB=docset.kvo&FN=index.html");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.waitFor(tab, "document.readyState == 'complete' && document.title == 'KIVO sample libraries'",
                              std::chrono::seconds(60)))
      << errors(tab);
  const std::string target = "http://127.0.0.1:" + std::to_string(system.webPort) + "/kivoserv?AC=LINK&DB=docset.kvo";
  ASSERT_TRUE(browser.evaluate(tab, "window.url = " + DevToolsBrowser::jsonString(target) +
                                        "; window.folderName = 'PS-400 <Docs>';"
                                        " window.mark = window.open(" + DevToolsBrowser::jsonString(view("AC=BOOKMARK")) +
                                        ", 'mark'); return 1;"));
  ASSERT_TRUE(browser.waitFor(tab, "window.mark && window.mark.document.readyState == 'complete' && "
                                   "window.mark.document.getElementById('bookmarkLink')"))
      << errors(tab);
  EXPECT_EQ(browser.evaluate(tab, "return mark.document.getElementById('bookmarkLink').textContent;").value_or(""),
            "PS-400 <Docs>");
  EXPECT_EQ(browser.evaluate(tab, "return mark.document.getElementById('bookmarkLink').href;").value_or(""), target);
  EXPECT_NE(browser.evaluate(tab, "return mark.document.getElementById('how').textContent;").value_or(""), "");
  std::string alerts = browser
                           .evaluate(tab,
                                     "var got = []; mark.alert = function (t) { got.push(t); };"
                                     " mark.document.getElementById('bookmarkLink').click();"
                                     " return got.join('|') + '@' + mark.location.search;")
                           .value_or("");
  EXPECT_EQ(alerts,
            "This link cannot be opened in this window. Please right click to bookmark this link.@?AC=BOOKMARK");
  EXPECT_EQ(errors(tab), "[]");
}

}  // namespace
}  // namespace kivo::test
