// The search field of a library window in headless Chromium, typed into as
// a user types: a word, the field emptied (Ctrl+A and Backspace, or Backspace
// letter by letter) and the next word. Every key arrives, the field keeps the
// focus while the instant list goes and the document comes back, and its
// prompt shows only once the field has lost the focus. No script fails.
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

const std::string kBar = "window.frames.kivotbar";
const std::string kField = kBar + ".document.getElementById('search_inp')";
const std::string kDoc = "window.frames.kivomain.frames.kivodoc";

class SearchField : public BrowserOnSystem {
 protected:
  std::string eval(const std::string& tab, const std::string& code) {
    return browser.evaluate(tab, code).value_or("(failed)");
  }
  // The field has the focus and holds the text.
  bool fieldHolds(const std::string& tab, const std::string& text) {
    return browser.waitFor(tab, kBar + ".document.activeElement == " + kField + " && " + kField +
                                    ".value == " + DevToolsBrowser::jsonString(text),
                           10s);
  }
  // The instant list of the typed word stands in the document frame.
  bool instantListShown(const std::string& tab) {
    return browser.waitFor(tab, kDoc + ".document.querySelectorAll('tr.instantrow').length >= 1", 60s);
  }
  // The document the instant list replaced is back.
  bool documentBack(const std::string& tab) {
    return browser.waitFor(tab, kDoc + ".location.href.indexOf('FN=kivodoc.html') >= 0 && " + kDoc +
                                    ".document.readyState == 'complete' && !" + kDoc +
                                    ".document.getElementById('search_list_is')",
                           60s);
  }
  std::string state(const std::string& tab) {
    return eval(tab, "var b = " + kBar + ".document; return 'value=' + JSON.stringify(" + kField +
                         ".value) + ' active=' + (b.activeElement ? b.activeElement.id || b.activeElement.tagName : '') +"
                         " ' top=' + (document.activeElement ? document.activeElement.name || document.activeElement.tagName : '') +"
                         " ' doc=' + " + kDoc + ".location.href;");
  }
};

TEST_F(SearchField, EmptiedFieldKeepsTheFocusAndEveryKey) {
  std::string tab = openWatched(base() + "?AC=LINK&DB=opsmanual.kvo");
  ASSERT_FALSE(tab.empty());
  // The library's start page in the document frame, the tool bar's own
  // frame and the instant search's lists loaded.
  ASSERT_TRUE(browser.waitFor(tab, "typeof top.instantLoadsPending != 'undefined' && top.instantLoadsPending == 0 && " +
                                       kField + " && " + kBar + ".document.readyState == 'complete' && " + kDoc + ".location.href.indexOf('FN=kivodoc.html') >= 0 && " +
                                       kDoc + ".document.readyState == 'complete'",
                              60s))
      << errors(tab);
  ASSERT_TRUE(clickElement(tab, kField));
  ASSERT_TRUE(browser.type(tab, "pump"));
  ASSERT_TRUE(fieldHolds(tab, "pump")) << state(tab);
  ASSERT_TRUE(instantListShown(tab)) << errors(tab) << state(tab);

  // Ctrl+A and Backspace: the document comes back, the field stays empty and
  // focused, without its prompt.
  ASSERT_TRUE(browser.pressKey(tab, "a", 2));
  ASSERT_TRUE(browser.pressKey(tab, "Backspace"));
  ASSERT_TRUE(documentBack(tab)) << errors(tab) << state(tab);
  EXPECT_TRUE(fieldHolds(tab, "")) << state(tab);

  // The next word, every key of it.
  ASSERT_TRUE(browser.type(tab, "seal"));
  ASSERT_TRUE(instantListShown(tab)) << errors(tab) << state(tab);
  EXPECT_TRUE(fieldHolds(tab, "seal")) << state(tab);

  // Backspace letter by letter, and a word typed at once after it.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(browser.pressKey(tab, "Backspace"));
  ASSERT_TRUE(browser.type(tab, "pu"));
  ASSERT_TRUE(browser.type(tab, "mp"));
  ASSERT_TRUE(instantListShown(tab)) << errors(tab) << state(tab);
  EXPECT_TRUE(fieldHolds(tab, "pump")) << state(tab);

  // Emptied once more and left alone until the document is back: the keys
  // typed then still arrive.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(browser.pressKey(tab, "Backspace"));
  ASSERT_TRUE(documentBack(tab)) << errors(tab) << state(tab);
  ASSERT_TRUE(browser.type(tab, "pump"));
  EXPECT_TRUE(fieldHolds(tab, "pump")) << state(tab);
  ASSERT_TRUE(instantListShown(tab)) << errors(tab) << state(tab);

  // Emptied and left with a click into the document: now the prompt shows.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(browser.pressKey(tab, "Backspace"));
  ASSERT_TRUE(documentBack(tab)) << errors(tab) << state(tab);
  ASSERT_TRUE(clickElement(tab, kDoc + ".document.body"));
  EXPECT_TRUE(browser.waitFor(tab, kField + ".value != '' && " + kField + ".value == top.promptText[" + kBar +
                                       ".document.forms.lib.elements.STB.value]",
                              10s))
      << state(tab);
  // What the user types into the document goes to the field, without its
  // prompt.
  ASSERT_TRUE(browser.type(tab, "valve"));
  EXPECT_TRUE(fieldHolds(tab, "valve")) << state(tab);
  EXPECT_EQ(errors(tab), "[]");
}

}  // namespace
}  // namespace kivo::test
