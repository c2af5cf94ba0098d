// A library window's search field and document menu in headless Chromium,
// used as a user uses them: expressions typed into the toolbar's search
// field and sent with Enter meet the checks of the search forms, and the
// document menu's "Copy Topic to MyDocs" hands the topic to the MyDocs page
// the system names. Every step fails on any script or console error.
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

const std::string kBar = "window.frames.kivotbar";
const std::string kField = kBar + ".document.getElementById('search_inp')";
const std::string kDoc = "window.frames.kivomain.frames.kivodoc";

// Dialogs of every frame are collected instead of shown (one would hold the
// page).
const char* const kAlertCollector =
    "window.__alerts = []; var say = function (text) { window.__alerts.push(String(text)); };"
    " window.alert = say; window.frames.kivotbar.alert = say; return 1;";

class QuickSearchField : public BrowserOnSystem {
 protected:
  std::string eval(const std::string& tab, const std::string& code) {
    return browser.evaluate(tab, code).value_or("(failed)");
  }
};

// The field refuses what the search forms refuse, with their words, and
// sends what they send; the result page shows an expression as it was
// typed, its grouping too.
TEST_F(QuickSearchField, ChecksWhatTheFormsCheck) {
  std::string tab = openWatched(base() + "?AC=LINK&DB=opsmanual.kvo");
  ASSERT_FALSE(tab.empty());
  auto ready = [&] {
    return browser.waitFor(tab, "typeof top.instantLoadsPending != 'undefined' && top.instantLoadsPending == 0 && " +
                                    kField + " && " + kBar + ".document.readyState == 'complete' && " + kDoc +
                                    ".location.href.indexOf('FN=kivodoc.html') >= 0 && " + kDoc +
                                    ".document.readyState == 'complete'",
                           60s);
  };
  ASSERT_TRUE(ready()) << errors(tab);
  struct Case {
    const char* typed;
    const char* alert;  // the beginning of the one alert; null: the search is sent
    const char* shown;  // the result page's echo of a sent search
  } cases[] = {
      {"-pump", "Search expression may not start with the NOT (-) or OR (|) operator.", nullptr},
      {"|pump", "Search expression may not start with the NOT (-) or OR (|) operator.", nullptr},
      {"(pump", "Search expression must contain quotation marks and paranthesis only in pairs.", nullptr},
      {"pump)", "Search expression must contain quotation marks and paranthesis only in pairs.", nullptr},
      {"pump) (seal", "Search expression must contain quotation marks and paranthesis only in pairs.", nullptr},
      {"pump * seal", "Wildcard characters (* ?) can be used only as part of a word.", nullptr},
      {"&pump", "Search expression may not start with the NOT (-), AND (&) or OR (|) operator.", nullptr},
      {"\"pump's seal\"", "Special characters are not supported in phrase search patterns", nullptr},
      {"pump +(oil | seal)", nullptr, "documents matching pump and (oil or seal)"},
      {"(oil | seal) +pump", nullptr, "documents matching (oil or seal) and (pump)"},
      {"pump -seal", nullptr, "documents matching pump and not seal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_EQ(eval(tab, kAlertCollector), "1");
    ASSERT_TRUE(clickElement(tab, kField));
    ASSERT_TRUE(browser.pressKey(tab, "a", 2));
    ASSERT_TRUE(browser.pressKey(tab, "Backspace"));
    ASSERT_TRUE(browser.type(tab, c.typed));
    // Sent with the search button, as a user clicks it.
    ASSERT_TRUE(clickElement(tab, kBar + ".document.getElementById('b0')"));
    if (c.alert) {
      // The refusal is told at once, and the field keeps what was typed.
      ASSERT_TRUE(browser.waitFor(tab, "window.__alerts.length > 0", 10s))
          << errors(tab) << eval(tab, "return " + kField + ".value + ' | ' + " + kDoc + ".location.href + ' | ' +"
                                      " top.checkSearch() + ' | ' + window.__alerts.join('@');");
      const std::string alerts = eval(tab, "return window.__alerts.join('@');");
      EXPECT_EQ(alerts.rfind(c.alert, 0), 0u) << alerts;
      EXPECT_EQ(eval(tab, "return window.__alerts.length;"), "1") << alerts;
      EXPECT_EQ(eval(tab, "return " + kField + ".value;"), c.typed);
      EXPECT_EQ(eval(tab, "return " + kDoc + ".location.href.indexOf('AC=SEARCH&');"), "-1");
    } else {
      ASSERT_TRUE(browser.waitFor(tab, kDoc + ".location.href.indexOf('AC=SEARCH&') >= 0 && " + kDoc +
                                           ".document.readyState == 'complete' && " + kDoc +
                                           ".document.body.innerText.replace(/\\s+/g, ' ').indexOf(" +
                                           DevToolsBrowser::jsonString(c.shown) + ") >= 0",
                                  60s))
          << errors(tab) << docState(browser, tab);
      EXPECT_EQ(eval(tab, "return window.__alerts.join('@');"), "");
      // Back to the start page for the next one.
      ASSERT_TRUE(browser.evaluate(tab, kDoc + ".location.href = '" + base() +
                                            "?AC=LINK&DB=opsmanual.kvo&FN=kivodoc.html'; return 1;"));
      ASSERT_TRUE(ready()) << errors(tab);
    }
  }
  EXPECT_EQ(errors(tab), "[]");
}

// Where the system names its MyDocs page, a document's menu offers the
// copy: the topic's record goes where that page reads it, and the page
// opens.
class MyDocsMenu : public BrowserOnSystem {
 protected:
  std::string eval(const std::string& tab, const std::string& code) {
    return browser.evaluate(tab, code).value_or("(failed)");
  }
  void SetUp() override {
    system.kivoConf = "TAMOURL /kivoserv?AC=BLANK&BG=FFFFFF&MYDOCS=1\n";
    BrowserOnSystem::SetUp();
  }
};

TEST_F(MyDocsMenu, CopyTopicToMyDocs) {
  std::string tab = openWatched(base() + "?AC=LINKEXT&DB=opsmanual.kvo&FN=3_1543-KVO11001Uen.A.html");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.waitFor(tab, "window.frames.kivomain && " + kDoc + " && " + kDoc +
                                       ".location.href.indexOf('FN=3_1543-KVO11001Uen.A.html') >= 0 && " + kDoc +
                                       ".document.readyState == 'complete'",
                              60s))
      << errors(tab) << docState(browser, tab);
  // The document's page with the document menu: its information. The
  // button is pressed again while the frame set is still settling after the
  // first page (a press then may find no document to ask about).
  const std::string infoShown = kDoc + ".location.href.indexOf('AC=INFO') >= 0 && " + kDoc +
                                ".document.readyState == 'complete' && " + kDoc +
                                ".document.getElementById('doc-menu')";
  ASSERT_TRUE(browser.evaluate(tab, "window.alert = function (t) { (window.__alerts = window.__alerts || [])"
                                    ".push(t); }; return 1;"));
  ASSERT_TRUE(waitUntil(
      [&] {
        browser.evaluate(tab, "window.pressButton('info'); return 1;");
        return browser.waitFor(tab, infoShown, 5s);
      },
      kWaitLimit, 0ms))
      << errors(tab) << docState(browser, tab);
  ASSERT_TRUE(browser.evaluate(tab, "localStorage.removeItem('mdat'); localStorage.removeItem('TAMOwin'); return 1;"));
  ASSERT_TRUE(clickElement(tab, kDoc + ".document.body.firstElementChild", "right"));
  ASSERT_TRUE(browser.waitFor(tab, kDoc + ".document.getElementById('doc-menu').style.display == 'block' && " + kDoc +
                                       ".document.getElementById('docp_bkm').offsetParent !== null"))
      << errors(tab)
      << eval(tab, "var d = " + kDoc + ".document; return d.getElementById('doc-menu').style.display + ' ' +"
                   " d.getElementById('docp_bkm').parentNode.style.display + ' ' + top.tamoUrl;");
  ASSERT_TRUE(clickElement(tab, kDoc + ".document.getElementById('docp_bkm')"));
  std::string myDocs;
  ASSERT_TRUE(waitUntil([&] { return !(myDocs = browser.attachToPage("MYDOCS=1")).empty(); }, kWaitLimit, 50ms))
      << errors(tab);
  // T, the time as yyMMddhhmmss, then the library title, document title,
  // section, library, document file and element, each closed by a bar.
  const std::string record = browser.evaluate(tab, "return localStorage.getItem('mdat');").value_or("");
  EXPECT_TRUE(std::regex_search(record, std::regex("^T[0-9]{12}\\|[^|]+\\|[^|]*\\|[^|]*\\|[^|]+\\|"
                                                   "3_1543-KVO11001Uen\\.A\\.html\\|[^|]*\\|$")))
      << record;
  EXPECT_EQ(errors(tab), "[]");
}

}  // namespace
}  // namespace kivo::test
