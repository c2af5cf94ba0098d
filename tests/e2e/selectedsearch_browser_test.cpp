// The search over the libraries ticked in the library view, in headless
// Chromium as a user does it: libraries ticked, a right click and "Search in
// selected libraries" open the document server's form for them in the
// library window; a word typed and Search clicked bring the hits of every
// ticked library into that window, and a hit opens its document in its
// library's frame set. The advanced search form of a window of its own keeps
// its results too. Every click and key goes through the browser's input, and
// no script of either window fails on the way.
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

class SelectedLibrariesSearch : public BrowserOnSystem {
 protected:
  std::string view() const { return "http://127.0.0.1:" + std::to_string(system.webPort) + "/kivo"; }
  std::string eval(const std::string& tab, const std::string& code) {
    return browser.evaluate(tab, code).value_or("(failed)");
  }
  // The library frame's row whose text holds the title, as an expression.
  static std::string row(const std::string& title) {
    return "Array.prototype.filter.call(lib_main.document.querySelectorAll('#treetable tr'), function (r) {"
           " return r.textContent.indexOf(" + DevToolsBrowser::jsonString(title) + ") >= 0; })[0]";
  }
};

struct TickedCase {
  std::vector<std::string> titles;   // ticked in this order
  std::vector<std::string> listed;   // what the form and the result list show of each
  std::vector<std::string> hits;     // document numbers the search for "pump" finds among them
  std::string open;                  // the title of the hit clicked
  std::string member;                // its document, as the frame set's document frame loads it
};

TEST_F(SelectedLibrariesSearch, TickedLibrariesAreSearchedAndAHitOpens) {
  const TickedCase cases[] = {
      {{"Operations Manual PS-400", "Installation Guide PS-400 R2B"},
       {"Operations Manual PS-400 [1553-KVO 110 01/1]", "Installation Guide PS-400 R2B [1553-KVO 110 02/1]"},
       {"3/1543-KVO 110 01 Uen A", "1/190 83-KVO 110 02 Uen B"},
       "PUMPSTAT Pump Status Printout",
       "FN=1_19083-KVO11002Uen.B.html"},
      {{"Installation Guide PS-400 R1A", "Operations Manual PS-400", "Installation Guide PS-400 R2B"},
       {"Installation Guide PS-400 R1A [1553-KVO 110 02/1]", "Operations Manual PS-400 [1553-KVO 110 01/1]",
        "Installation Guide PS-400 R2B [1553-KVO 110 02/1]"},
       {"3/1543-KVO 110 01 Uen A", "1/190 83-KVO 110 02 Uen B", "6/1531-KVO 110 02 Uen A"},
       "Starting the Station",
       "FN=3_1543-KVO11001Uen.A.html"},
  };
  for (const TickedCase& c : cases) {
    const std::string count = std::to_string(c.titles.size());
    SCOPED_TRACE(count + " libraries");
    std::string tab = openWatched(view());
    ASSERT_FALSE(tab.empty());
    // The rows' pictures there too: the boxes' column widens as they come,
    // and a click aimed before that lands beside its box.
    ASSERT_TRUE(browser.waitFor(tab, "window.lib_main && lib_main.document.readyState == 'complete' && " +
                                         row(c.titles.back()) +
                                         " && Array.prototype.every.call(lib_main.document.images,"
                                         " function (i) { return i.complete; })",
                                60s))
        << errors(tab);

    // The boxes ticked, a right click on a row, the menu's entry.
    for (const std::string& title : c.titles)
      ASSERT_TRUE(clickElement(tab, row(title) + ".querySelector('input[type=checkbox]')")) << title;
    ASSERT_EQ(eval(tab, "return selectedCount;"), count)
        << eval(tab, "return Array.prototype.map.call(lib_main.document.querySelectorAll('#treetable tr.lib'),"
                     " function (r) { var b = r.querySelector('input[type=checkbox]');"
                     " return (b && b.checked ? '[x] ' : '[ ] ') + r.textContent.substring(0, 40); }).join(' | ');");
    ASSERT_TRUE(clickElement(tab, row(c.titles.front()) + ".cells[0]", "right"));
    ASSERT_TRUE(browser.waitFor(tab, "lib_main.document.getElementById('m_docsearch').style.display == 'block'", 10s))
        << errors(tab);
    ASSERT_TRUE(clickElement(tab, "lib_main.document.getElementById('m_docsearch')"));

    // The form of the selected libraries, in the library window.
    ASSERT_TRUE(browser.waitFor(tab, "window.kivoWindow && kivoWindow.document.readyState == 'complete' && "
                                     "kivoWindow.document.forms.conditions",
                                60s))
        << errors(tab);
    std::string form = browser.attachToPage("LIBCOUNT=" + count);
    ASSERT_FALSE(form.empty());
    ASSERT_TRUE(browser.addScriptOnNewDocument(form, kErrorCollector));
    EXPECT_EQ(eval(form, "return document.title;"), "Search for documents in selected libraries - [KIVOwin]");
    const std::string formText = eval(form, "return document.body.innerText;");
    for (const std::string& listed : c.listed) EXPECT_NE(formText.find(listed), std::string::npos) << formText;
    std::filesystem::create_directories(binPath("../test-artifacts"));
    writeFile(binPath("../test-artifacts/selected-libraries-form-" + count + ".png"), browser.screenshot(form));

    // A word typed into the body-text field, Search clicked.
    ASSERT_TRUE(clickElement(form, "document.forms.conditions.elements.PA"));
    ASSERT_TRUE(browser.type(form, "pump"));
    ASSERT_EQ(eval(form, "return document.forms.conditions.elements.PA.value;"), "pump");
    ASSERT_TRUE(clickElement(form, "document.forms.conditions.elements.search"));
    std::string hitsShown = "location.href.indexOf('AC=SEARCH&') >= 0 && document.readyState == 'complete'";
    for (const std::string& hit : c.hits)
      hitsShown += " && document.body.innerText.indexOf(" + DevToolsBrowser::jsonString(hit) + ") >= 0";
    ASSERT_TRUE(browser.waitFor(form, hitsShown, 90s))
        << errors(form) << eval(form, "return location.href + ' | ' + document.body.innerText.substring(0, 800);");
    const std::string url = eval(form, "return location.href;");
    EXPECT_NE(url.find("ST=DocSearch"), std::string::npos) << url;
    EXPECT_NE(url.find("PROFILE=0"), std::string::npos) << url;
    // The window that searched shows the results; the library view stays.
    EXPECT_EQ(eval(tab, "return lib_main.document.getElementById('treetable') ? 1 : 0;"), "1");
    const std::string list = eval(form, "return document.body.innerText;");
    for (const std::string& listed : c.listed)
      EXPECT_NE(list.find(listed.substr(0, listed.find(" ["))), std::string::npos) << list;

    std::string shot = browser.screenshot(form);
    EXPECT_EQ(shot.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    writeFile(binPath("../test-artifacts/selected-libraries-" + count + ".png"), shot);

    // A hit clicked: its library's frame set with the document.
    const std::string hitLink = "Array.prototype.filter.call(document.querySelectorAll('td.tdT a'), function (a) {"
                                " return a.textContent.indexOf(" + DevToolsBrowser::jsonString(c.open) + ") >= 0; })[0]";
    ASSERT_TRUE(clickElement(form, hitLink)) << list;
    const std::string doc = "window.frames.kivomain.frames.kivodoc";
    ASSERT_TRUE(browser.waitFor(form, "window.frames.kivomain && " + doc + " && " + doc + ".location.href.indexOf('" +
                                          c.member + "') >= 0 && " + doc + ".document.readyState == 'complete'",
                                90s))
        << errors(form) << eval(form, "return location.href;") << docState(browser, form);
    EXPECT_EQ(errors(form), "[]");
    EXPECT_EQ(errors(tab), "[]");
    eval(tab, "kivoWindow.close(); return 1;");
  }
}

// The advanced search form in a window of its own, opened beside a library
// window whose document frame is named as the form's result frame: its
// results come into its own window, the other library stays as it was, and
// a hit opens its document there.
TEST_F(SelectedLibrariesSearch, AdvancedFormOfItsOwnWindowKeepsItsResults) {
  std::string tab = openWatched(base() + "?AC=LINK&DB=opsmanual.kvo");
  ASSERT_FALSE(tab.empty());
  const std::string doc = "window.frames.kivomain.frames.kivodoc";
  ASSERT_TRUE(browser.waitFor(tab, "window.frames.kivomain && " + doc + " && " + doc +
                                       ".location.href.indexOf('FN=kivodoc.html') >= 0 && " + doc +
                                       ".document.readyState == 'complete' && typeof top.hashID == 'string'",
                              60s))
      << errors(tab);
  ASSERT_EQ(eval(tab, "window.advWindow = window.open(" + DevToolsBrowser::jsonString(base() + "?AC=ADVSEARCH&ID=") +
                          " + top.hashID, 'KIVOadv'); return advWindow ? 1 : 0;"),
            "1");
  ASSERT_TRUE(browser.waitFor(tab, "advWindow.document.readyState == 'complete' && advWindow.document.forms.conditions",
                              60s))
      << errors(tab);
  std::string form = browser.attachToPage("AC=ADVSEARCH");
  ASSERT_FALSE(form.empty());
  ASSERT_TRUE(browser.addScriptOnNewDocument(form, kErrorCollector));

  ASSERT_TRUE(clickElement(form, "document.forms.conditions.elements.PAT"));
  ASSERT_TRUE(browser.type(form, "starting"));
  ASSERT_TRUE(clickElement(form, "document.forms.conditions.elements.search"));
  ASSERT_TRUE(browser.waitFor(form, "location.href.indexOf('AC=SEARCH&') >= 0 && document.readyState == 'complete' && "
                                    "document.body.innerText.indexOf('3/1543-KVO 110 01 Uen A') >= 0",
                              90s))
      << errors(form) << eval(form, "return location.href + ' | ' + document.body.innerText.substring(0, 600);");
  EXPECT_NE(eval(tab, "return " + doc + ".location.href;").find("FN=kivodoc.html"), std::string::npos)
      << docState(browser, tab);

  const std::string hitLink = "Array.prototype.filter.call(document.querySelectorAll('td.tdT a'), function (a) {"
                              " return a.textContent.indexOf('Starting the Station') >= 0; })[0]";
  ASSERT_TRUE(clickElement(form, hitLink));
  ASSERT_TRUE(browser.waitFor(form, "location.href.indexOf('FN=3_1543-KVO11001Uen.A.html') >= 0 && "
                                    "document.readyState == 'complete' && "
                                    "document.body.innerText.indexOf('Start Sequence') >= 0",
                              90s))
      << errors(form) << eval(form, "return location.href;");
  // The user clicks into the document, as a reader does.
  ASSERT_TRUE(clickElement(form, "document.body"));
  EXPECT_EQ(errors(form), "[]");
  EXPECT_EQ(errors(tab), "[]");
}

}  // namespace
}  // namespace kivo::test
