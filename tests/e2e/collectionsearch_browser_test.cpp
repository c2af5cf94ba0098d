// The search of a library collection in headless Chromium as a user does
// it: a word typed into the tool bar of the sample documentation set and
// Enter; the result list's "Show All Results in the whole Library
// Collection" searches the collection's libraries (not the set alone
// again). Every key and click goes through the browser's input, and no
// script fails on the way.
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

const std::string kDoc = "window.frames.kivomain.frames.kivodoc";
const std::string kTree = "window.frames.kivomain.frames.kivotree";

class CollectionSearch : public BrowserOnSystem {
 protected:
  std::string eval(const std::string& tab, const std::string& code) {
    return browser.evaluate(tab, code).value_or("(failed)");
  }
  // The documentation set opened, its tool bar and document frame there.
  std::string openSet(int width, int height) {
    std::string tab = openWatched(base() + "?AC=LINK&DB=docset.kvo");
    if (tab.empty() || !browser.setViewport(tab, width, height)) return std::string();
    if (!browser.waitFor(tab, "window.frames.kivotbar && kivotbar.document.readyState == 'complete' && "
                              "kivotbar.document.forms.lib && " + kDoc + " && " + kDoc +
                              ".location.href != 'about:blank' && " + kDoc +
                              ".document.readyState == 'complete' && " + kTree + " && " + kTree +
                              ".document.readyState == 'complete'",
                         90s))
      return std::string();
    return tab;
  }
  // The word typed into the tool bar's search field, Enter pressed; true
  // when the document frame shows the full search's page for it.
  bool search(const std::string& tab, const std::string& word) {
    if (!clickElement(tab, "kivotbar.document.forms.lib.elements.PA")) return false;
    if (!browser.type(tab, word + "\n")) return false;
    return browser.waitFor(tab, kDoc + ".location.href.indexOf('AC=SEARCH') >= 0 && " + kDoc +
                                    ".location.href.indexOf('STB=1') >= 0 && " + kDoc +
                                    ".document.readyState == 'complete' && " + kDoc +
                                    ".document.body.innerText.indexOf('whole Library Collection') >= 0",
                           90s);
  }
  // The document frame's link in the line that offers the whole collection.
  static std::string collectionLink() {
    return "Array.prototype.filter.call(" + kDoc + ".document.querySelectorAll('a'), function (a) {"
           " var words = /whole Library Collection/; return words.test(a.textContent) ||"
           " (a.nextSibling && words.test(a.nextSibling.textContent)); })[0]";
  }
  // Dialogs of the page's scripts collected instead of shown (one would hold
  // the page).
  bool collectAlerts(const std::string& tab) {
    return eval(tab, "window.__alerts = []; var a = function (t) { __alerts.push(String(t)); };"
                     " window.alert = a; kivomain.alert = a; " + kDoc + ".alert = a; return 1;") == "1";
  }
  std::string state(const std::string& tab) {
    return eval(tab, "var f = kivotbar.document.forms.lib.elements; return 'alerts: ' + (window.__alerts || []).join('|') +"
                     " ' STB: ' + f.STB.value + ' PA: ' + f.PA.value + ' TLL: ' + f.TLL.value;");
  }
  // After the click: the collection's search (STB 2) of the word, over the
  // labels of the set's libraries and the set's own.
  void expectCollectionSearch(const std::string& tab, const std::string& word) {
    ASSERT_TRUE(browser.waitFor(tab, kDoc + ".location.href.indexOf('STB=2') >= 0 && " + kDoc +
                                         ".location.href.indexOf('PA=" + word + "&') >= 0 && " + kDoc +
                                         ".document.readyState == 'complete' && " + kDoc +
                                         ".document.body.innerText.indexOf('" + word + "') >= 0",
                                90s))
        << errors(tab) << docState(browser, tab) << state(tab);
    const std::string url = eval(tab, "return " + kDoc + ".location.href;");
    EXPECT_NE(url.find("&TLL=1553-KVO11001%2F1+1553-KVO11002%2F1+1553-KVO11003%2F1&"), std::string::npos) << url;
    EXPECT_NE(url.find("&TSL=1553-KVO11003%2F1&"), std::string::npos) << url;
    EXPECT_EQ(eval(tab, "return kivotbar.document.forms.lib.elements.STB.value;"), "2");
    EXPECT_EQ(eval(tab, "return (window.__alerts || []).join('|');"), "");
    // The member libraries' documents are found, not only the set's own.
    const std::string all = eval(tab, "return " + kDoc + ".document.body.innerText;");
    EXPECT_NE(all.find("1543-KVO 110 01"), std::string::npos) << all;
    EXPECT_NE(all.find("1531-KVO 110 02"), std::string::npos) << all;
  }
  void shoot(const std::string& tab, const std::string& name) {
    std::filesystem::create_directories(binPath("../test-artifacts"));
    writeFile(binPath("../test-artifacts/" + name + ".png"), browser.screenshot(tab));
  }
};

// The result list of the set's own search: its link sends the search
// again as the collection's.
TEST_F(CollectionSearch, ResultListLinkSearchesTheWholeCollection) {
  for (const auto& [width, height] : {std::pair{1024, 640}, std::pair{1920, 1080}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    SCOPED_TRACE(size);
    std::string tab = openSet(width, height);
    ASSERT_FALSE(tab.empty()) << errors(tab);
    ASSERT_TRUE(search(tab, "pump")) << errors(tab) << docState(browser, tab);
    const std::string own = eval(tab, "return " + kDoc + ".document.body.innerText;");
    ASSERT_NE(own.find("Show All Results in the whole Library Collection"), std::string::npos) << own;
    EXPECT_EQ(own.find("1543-KVO 110 01"), std::string::npos) << own;
    shoot(tab, "collection-own-hits-" + size);

    ASSERT_TRUE(collectAlerts(tab));
    ASSERT_TRUE(clickElement(tab, collectionLink()));
    expectCollectionSearch(tab, "pump");
    shoot(tab, "collection-all-hits-" + size);
    EXPECT_EQ(errors(tab), "[]");
  }
}

// The no-hit page of the set: its line that offers the whole collection
// shows in the document frame as the page opens (no scrolling) and its
// link finds the word in the member libraries.
TEST_F(CollectionSearch, NoHitPageLinkSearchesTheWholeCollection) {
  for (const auto& [width, height] : {std::pair{1024, 640}, std::pair{1920, 1080}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    SCOPED_TRACE(size);
    std::string tab = openSet(width, height);
    ASSERT_FALSE(tab.empty()) << errors(tab);
    ASSERT_TRUE(search(tab, "lockout")) << errors(tab) << docState(browser, tab);
    const std::string own = eval(tab, "return " + kDoc + ".document.body.innerText;");
    ASSERT_NE(own.find("No documents matching lockout"), std::string::npos) << own;
    ASSERT_NE(own.find("Search for lockout in the whole Library Collection."), std::string::npos) << own;
    // Seen where it stands: inside the frame's view and not covered.
    EXPECT_EQ(eval(tab, "var el = " + collectionLink() + "; var w = el.ownerDocument.defaultView;"
                        " var r = el.getBoundingClientRect();"
                        " if (r.width == 0 || r.height == 0) return 'no box';"
                        " if (r.top < 0 || r.bottom > w.innerHeight || r.left < 0 || r.right > w.innerWidth)"
                        "   return 'outside ' + JSON.stringify(r) + ' in ' + w.innerWidth + 'x' + w.innerHeight;"
                        " var at = el.ownerDocument.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
                        " return at === el || el.contains(at) ? 'shown' : 'covered by ' + (at ? at.tagName : 'none');"),
              "shown");
    shoot(tab, "collection-no-hits-" + size);

    ASSERT_TRUE(collectAlerts(tab));
    ASSERT_TRUE(clickElement(tab, collectionLink()));
    ASSERT_TRUE(browser.waitFor(tab, kDoc + ".location.href.indexOf('STB=2') >= 0 && " + kDoc +
                                         ".document.readyState == 'complete' && " + kDoc +
                                         ".document.body.innerText.indexOf('1543-KVO 110 01') >= 0",
                                90s))
        << errors(tab) << docState(browser, tab) << state(tab);
    EXPECT_EQ(eval(tab, "return (window.__alerts || []).join('|');"), "");
    shoot(tab, "collection-no-hits-all-" + size);
    EXPECT_EQ(errors(tab), "[]");
  }
}

}  // namespace
}  // namespace kivo::test
