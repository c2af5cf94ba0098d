// The frame set of an opened library offers what the search result pages
// call through top: headless Chromium opens the sample documentation set
// and looks for every script function, flag, frame and search-form field
// there, and no script fails on the way.
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo::test {

namespace {

using ResultFrames = BrowserOnSystem;

TEST_F(ResultFrames, FramesetOffersWhatResultPagesCall) {
  std::string tab = browser.openPage("about:blank");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.addScriptOnNewDocument(tab, kErrorCollector));
  ASSERT_TRUE(browser.navigate(tab, base() + "?AC=LINK&DB=docset.kvo"));
  const std::string doc = "window.frames.kivomain.frames.kivodoc";
  ASSERT_TRUE(browser.waitFor(tab, "window.frames.kivomain && " + doc + " && " + doc +
                                       ".document.readyState == 'complete' && window.frames.kivotbar && "
                                       "window.frames.kivotbar.document.forms.lib"))
      << errors(tab);

  // Each name with the frame it belongs to; the answer lists what is missing.
  const char* script = R"(
    var top_ = window, main = window.frames.kivomain, bar = window.frames.kivotbar;
    var missing = [];
    function fn(w, where, names) {
      names.forEach(function (n) { if (typeof w[n] != 'function') missing.push(where + '.' + n); });
    }
    function flag(w, where, names) {
      names.forEach(function (n) { if (typeof w[n] == 'undefined') missing.push(where + '.' + n); });
    }
    fn(top_, 'top', ['browserType', 'dynamicToolBar', 'whichElement', 'selFunc', 'checkSearch',
                     'resetCountVariables', 'checkOperatorValidity', 'checkWildCardValid', 'trimSpaces',
                     'openHelp']);
    flag(top_, 'top', ['OvrlyDisplyed', 'isCollection', 'collsearch', 'currentBitmap', 'dwf_default',
                       'promptText', 'kivodoc', 'kivotbar', 'kivomain'].filter(function (n) {
                         return n.indexOf('kivo') != 0; }));
    if (top_.currentBitmap !== top_.dwf_default) missing.push('top.currentBitmap default');
    fn(main, 'kivomain', ['togBnew', 'changeSRC']);
    fn(bar, 'kivotbar', ['enableBut']);
    if (!main.frames.kivodoc) missing.push('kivomain.kivodoc');
    if (window.frames.kivotbar.name != 'kivotbar' || window.frames.kivomain.name != 'kivomain')
      missing.push('frame names');
    var form = bar.document.forms.lib;
    ['PA', 'MT', 'SP', 'STB', 'ID'].forEach(function (n) { if (!form || !form.elements[n]) missing.push('lib.' + n); });
    if (typeof top_.promptText[1] != 'string') missing.push('promptText values');
    top_.resetCountVariables();
    return missing.join(',');
  )";
  EXPECT_EQ(browser.evaluate(tab, script).value_or("no answer"), "") << errors(tab);
  EXPECT_EQ(errors(tab), "[]");
}

}  // namespace
}  // namespace kivo::test
