// The fixture of browser tests on the running system: the daemon, kivoserv
// and kivoweb on the sample libraries, and headless Chromium driven over
// its DevTools pipe. Chromium is required in CI.
#pragma once
#include "tests/e2e/system.h"
#include "tests/support/devtools.h"
#include "tests/support/requiretool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kivo::test {

inline constexpr const char* kChromium = "/usr/bin/chromium";

// Every frame reports its uncaught errors and console errors to the top
// window's list (added with addScriptOnNewDocument, read with errors()).
inline constexpr const char* kErrorCollector = R"(
(function () {
  function report(text) {
    try { var t = window.top; (t.__kivoErrors = t.__kivoErrors || []).push(String(text)); } catch (e) {}
  }
  window.addEventListener('error', function (e) {
    if (e && e.message) report(e.message + ' at ' + (e.filename || '') + ':' + (e.lineno || 0) + ' in ' + location.href);
  });
  window.addEventListener('unhandledrejection', function (e) { report('rejection: ' + (e && e.reason)); });
  var original = console.error;
  console.error = function () {
    report('console.error: ' + Array.prototype.join.call(arguments, ' ') + ' in ' + location.href);
    return original.apply(console, arguments);
  };
})();
)";

// Where the document frame of a library's frame set stands, for a
// failure's message.
inline std::string docState(DevToolsBrowser& browser, const std::string& tab) {
  const std::string doc = "window.frames.kivomain.frames.kivodoc";
  return browser
      .evaluate(tab, "try { return " + doc + ".location.href + ' | ' + " + doc +
                         ".document.body.innerText.substring(0, 600); } catch (e) { return String(e); }")
      .value_or("no answer");
}

class BrowserOnSystem : public ::testing::Test {
 protected:
  // The errors the collector saw in the tab, as a JSON list, followed by a
  // line for each error of the tabs whose console is watched.
  std::string errors(const std::string& tab) {
    std::string list =
        browser.evaluate(tab, "return JSON.stringify(window.__kivoErrors || []);").value_or("no answer");
    for (const std::string& e : browser.consoleErrors()) list += "\n" + e;
    return list;
  }

  // A tab whose console is watched and whose frames collect their errors,
  // at the URL; "" when it could not be had.
  std::string openWatched(const std::string& url) {
    std::string tab = browser.openPage("about:blank");
    if (tab.empty() || !browser.watchConsole(tab) || !browser.addScriptOnNewDocument(tab, kErrorCollector) ||
        !browser.navigate(tab, url))
      return std::string();
    return tab;
  }

  // Clicks with the mouse, as a user does, the centre of the element that
  // the expression (run in the tab's top window) yields (of its first line,
  // as a wrapped link's middle lies between its lines), its frames' offsets
  // added up; false when there is none.
  bool clickElement(const std::string& tab, const std::string& element, const std::string& button = "left") {
    const std::string at =
        browser
            .evaluate(tab, "var el = (function(){ return " + element + "; })(); if (!el) return 'none';"
                           " el.scrollIntoView({block: 'center'});"
                           " var rs = el.getClientRects(), r = rs.length ? rs[0] : el.getBoundingClientRect();"
                           " var x = r.left + r.width / 2, y = r.top + r.height / 2;"
                           " for (var w = el.ownerDocument.defaultView; w !== w.top; w = w.parent) {"
                           "   var f = w.frameElement.getBoundingClientRect(); x += f.left; y += f.top; }"
                           " return Math.round(x) + ',' + Math.round(y);")
            .value_or("none");
    const size_t comma = at.find(',');
    if (comma == std::string::npos) return false;
    return browser.click(tab, std::atof(at.c_str()), std::atof(at.c_str() + comma + 1), button);
  }

  void SetUp() override {
    KIVO_REQUIRE_TOOL(fileExists(kChromium), "chromium");
    ASSERT_EQ(system.start(), "");
    ASSERT_TRUE(browser.start(kChromium, profile.path()));
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(system.webPort) + "/kivoserv"; }

  RunningSystem system;
  TempDir profile;
  DevToolsBrowser browser;
};

}  // namespace kivo::test
