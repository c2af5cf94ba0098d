// Typing in the toolbar's search field of an opened library shows the
// suggestion box with the library's words, fetched from kivohint through
// kivoweb; Enter closes it. No script fails on the way.
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo::test {
namespace {

const std::string kBar = "window.frames.kivotbar";
const std::string kBox = "window.frames.kivomain.frames.kivotree.document.getElementById('suggest')";

class SuggestBrowser : public BrowserOnSystem {};

TEST_F(SuggestBrowser, TypingShowsTheLibrarysWords) {
  std::string tab = browser.openPage("about:blank");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.addScriptOnNewDocument(tab, kErrorCollector));
  ASSERT_TRUE(browser.navigate(tab, base() + "?AC=LINK&DB=docset.kvo"));
  ASSERT_TRUE(browser.waitFor(tab, kBar + " && " + kBar + ".document.getElementById('search_inp') && " +
                                       "window.frames.kivomain && window.frames.kivomain.frames.kivotree && " + kBox))
      << errors(tab);

  // The user clicks into the field and types a prefix; while the toolbar
  // is still settling it may take the focus away or put its prompt back
  // (whose words get suggestions of their own), so the typing is repeated
  // until the box shows words of the typed prefix.
  const std::string type = "var f = " + kBar + ".document.getElementById('search_inp');" +
                           " if (" + kBar + ".document.activeElement != f || f.value != 'serv') { f.focus();" +
                           " f.value = 'serv'; f.dispatchEvent(new KeyboardEvent('keyup', {bubbles: true, keyCode: 86})); }";
  ASSERT_TRUE(browser.waitFor(tab, "(function () { " + type + "; return " + kBox + ".style.visibility == 'visible' && " +
                                       "Array.from(" + kBox + ".querySelectorAll('tr[data-word]')).some(function (r) {" +
                                       " return r.getAttribute('data-word').toLowerCase().indexOf('serv') == 0; }); })()"))
      << errors(tab) << " box: " << browser.evaluate(tab, "return " + kBox + ".innerHTML;").value_or("")
      << " state: "
      << browser.evaluate(tab, "var b = " + kBar + "; return [b.document.activeElement && b.document.activeElement.id," +
                                   " b.search_value, b.current_word, top.hashID, b.suggestBase, top.libId].join('|');")
             .value_or("");
  std::optional<std::string> words = browser.evaluate(
      tab, "return Array.from(" + kBox + ".querySelectorAll('tr[data-word]')).map(function (r) {" +
               " return r.getAttribute('data-word').toLowerCase(); }).join(',');");
  ASSERT_TRUE(words);
  EXPECT_NE(words->find("service"), std::string::npos) << *words;

  // Enter sends the search and closes the list over the tree.
  ASSERT_TRUE(browser.evaluate(tab, kBar + ".document.getElementById('search_inp').focus(); return 1;"));
  ASSERT_TRUE(browser.pressKey(tab, "Enter"));
  EXPECT_TRUE(browser.waitFor(tab, kBox + ".style.visibility == 'hidden'")) << errors(tab);
  EXPECT_EQ(errors(tab), "[]");
}

}  // namespace
}  // namespace kivo::test
