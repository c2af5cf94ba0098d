// The search of an opened library in headless Chromium: a word typed into
// the toolbar and Search pressed shows the wait page and then the result
// list in the document frame; a sort link goes the same way, and so does
// a search link from outside the frameset, and so do the advanced and the
// all-libraries search forms. No script fails on the way; a screenshot of
// the result page is kept.
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kivo::test {
namespace {

using SearchBrowser = BrowserOnSystem;

const std::string kDoc = "window.frames.kivomain.frames.kivodoc";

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

// The result list fits a window 1024 pixels wide beside the tree: its
// Identity column and the counts are not cut off.
TEST_F(SearchBrowser, ResultListFitsASmallWindow) {
  std::string tab = openWatched("about:blank");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.setViewport(tab, 1024, 640));
  ASSERT_TRUE(browser.navigate(tab, base() + "?AC=SEARCHEXT&DB=opsmanual.kvo&ST=FULLTEXT&PA=pump"));
  ASSERT_TRUE(browser.waitFor(tab, "window.frames.kivomain && " + kDoc + " && " + kDoc +
                                       ".location.href.indexOf('AC=SEARCH&') >= 0 && " + kDoc +
                                       ".document.readyState == 'complete' && " + kDoc +
                                       ".document.body.textContent.indexOf('3/1543-KVO 110 01 Uen A') >= 0"))
      << errors(tab) << docState(browser, tab);
  const std::string root = kDoc + ".document.documentElement";
  EXPECT_EQ(browser.evaluate(tab, "return " + root + ".scrollWidth <= " + root + ".clientWidth ? 'fits' : " + root +
                                      ".scrollWidth + ' > ' + " + root + ".clientWidth;")
                .value_or(""),
            "fits")
      // What sticks out, for the message.
      << browser.evaluate(tab, "var d = " + kDoc + ".document, w = d.documentElement.clientWidth, out = [];"
                               " Array.prototype.forEach.call(d.body.querySelectorAll('*'), function (e) {"
                               " var r = e.getBoundingClientRect(); if (r.right > w && e.children.length == 0)"
                               " out.push(e.tagName + '.' + e.className + ' ' + Math.round(r.left) + '-' +"
                               " Math.round(r.right) + ' ' + (e.textContent || '').substring(0, 30)); });"
                               " return out.slice(0, 12).join(' | ');")
             .value_or("");
  EXPECT_EQ(errors(tab), "[]");
}

// The two search forms, chosen from the library's menu, filled in and sent:
// each ends in the wait page and then the result list in the document frame;
// the form checks alert instead of sending what the search cannot take.
using SearchFormsBrowser = BrowserOnSystem;
using namespace std::chrono_literals;

// Searches and page loads can take long under sanitizers on a loaded machine.
constexpr std::chrono::milliseconds kPageLimit = 90s;

// Opens the library and its form (action ADVSEARCH or DOCSEARCH) in the
// document frame, whose alerts are then only collected.
bool openForm(DevToolsBrowser& browser, const std::string& tab, const char* action) {
  if (!browser.waitFor(tab, "window.frames.kivotbar && window.frames.kivotbar.document.forms.butpressed && " + kDoc +
                                " && " + kDoc + ".document.readyState == 'complete'",
                       kPageLimit))
    return false;
  if (!browser.evaluate(tab, std::string("top.selFunc('") + action + "'); return 1;")) return false;
  if (!browser.waitFor(tab, kDoc + ".document.readyState == 'complete' && " + kDoc +
                                ".document.forms.conditions && " + kDoc + ".document.forms.queryform",
                       kPageLimit))
    return false;
  return browser
      .evaluate(tab, "var w = " + kDoc + "; w.alerts = []; w.alert = function (t) { w.alerts.push(String(t)); };"
                     " return 1;")
      .has_value();
}

// The form's fields set and sendForm run; what it alerted, as JSON.
std::string send(DevToolsBrowser& browser, const std::string& tab, const std::string& assignments) {
  return browser
      .evaluate(tab, "var w = " + kDoc + "; var f = w.document.forms.conditions; " + assignments +
                         " w.sendForm(); return JSON.stringify(w.alerts.splice(0));")
      .value_or("no answer");
}

bool resultListHolds(DevToolsBrowser& browser, const std::string& tab, const std::string& text) {
  return browser.waitFor(tab, kDoc + ".location.href.indexOf('AC=SEARCH&') >= 0 && " + kDoc +
                                  ".document.readyState == 'complete' && " + kDoc +
                                  ".document.body.textContent.indexOf('" + text + "') >= 0",
                         kPageLimit);
}

TEST_F(SearchFormsBrowser, FormChecksOfThePage) {
  std::string tab = openWatched(base() + "?AC=LINK&DB=opsmanual.kvo");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(openForm(browser, tab, "ADVSEARCH")) << errors(tab) << docState(browser, tab);
  struct Case {
    const char* call;
    const char* result;
  } cases[] = {
      {"checkOperatorValidity('-pump')", "0"},
      {"checkOperatorValidity('|pump')", "0"},
      {"checkOperatorValidity('!pump')", "0"},
      {"checkOperatorValidity('*?')", "2"},
      {"checkOperatorValidity('*ump')", "1"},
      {"checkOperatorValidity('pump -seal')", "1"},
      {"checkWildCardValid('pu*p d*')", "1"},
      {"checkWildCardValid('pump * seal')", "0"},
      {"checkWildCardValid('?')", "0"},
      {"validatePattern('\"pump seal')", "\"pump seal\""},
      {"validatePattern('pump & seal')", "pump   seal"},
      {"validatePattern('abc +(def | ghi)')", "abc +(def | ghi)"},
      {"validatePattern('(pump')", "null"},
      {"validatePattern('pump)(')", "null"},
      {"validatePattern('\"pump\\'s seal\"')", "null"},
      {"validatePattern('&pump')", "null"},
      {"validatePattern('\"pump seal\" valve')", "null"},
      // Latin-1 letters are word letters; other symbols are no part of a word.
      {"checkOperatorValidity('*\\u00d6lstand')", "1"},
      {"checkWildCardValid('*\\u00f6l F\\u00f6r*')", "1"},
      {"validatePattern('F\\u00f6rderdruck \\u00c4\\u00df')", "Förderdruck Äß"},
      {"validatePattern('\"\\u00d6lstand pr\\u00fcfen\"')", "\"Ölstand prüfen\""},
      {"validatePattern('10 \\u00b0C \\u00d7 2 \\u20ac')", "10  C   2  "},
      {"validatePattern('\"10 \\u00b0C\"')", "null"},
      {"trimSpaces('\" pump seal  \"')", "\"pump seal\""},
      {"trimSpaces('pump  seal')", "pump  seal"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(browser.evaluate(tab, "return String(" + kDoc + "." + c.call + ");").value_or("threw"), c.result)
        << c.call;
  }
  // Each refusal said why.
  EXPECT_EQ(browser.evaluate(tab, "return " + kDoc + ".alerts.length;").value_or(""), "6");
  EXPECT_EQ(errors(tab), "[]");
}

TEST_F(SearchFormsBrowser, AdvancedSearchEndsInTheResultList) {
  std::string tab = openWatched(base() + "?AC=LINK&DB=opsmanual.kvo");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(openForm(browser, tab, "ADVSEARCH")) << errors(tab) << docState(browser, tab);

  // Refusals leave the form where it is.
  std::string alerts = send(browser, tab, "f.PA.value = '\"pump\\'s seal\"';");
  EXPECT_NE(alerts.find("Special characters are not supported in phrase search patterns"), std::string::npos)
      << alerts;
  alerts = send(browser, tab, "f.PA.value = ''; f.PAT.value = '  ';");
  EXPECT_NE(alerts.find("Please enter something to search for"), std::string::npos) << alerts;
  alerts = send(browser, tab, "f.PA.value = '-pump';");
  EXPECT_NE(alerts.find("may not start with the NOT (-) or OR (|) operator"), std::string::npos) << alerts;
  EXPECT_NE(browser.evaluate(tab, "return " + kDoc + ".location.href;").value_or("").find("AC=ADVSEARCH"),
            std::string::npos);

  // An unclosed leading quote is closed, and the title search finds.
  alerts = send(browser, tab, "f.PA.value = ''; f.PAT.value = '\"Starting the Station';");
  EXPECT_EQ(alerts, "[]");
  ASSERT_TRUE(resultListHolds(browser, tab, "3/1543-KVO 110 01 Uen A")) << errors(tab) << docState(browser, tab);
  const std::string url = browser.evaluate(tab, "return " + kDoc + ".location.href;").value_or("");
  EXPECT_NE(url.find("PAT=%22Starting+the+Station%22"), std::string::npos) << url;
  EXPECT_NE(url.find("ST=AdvSearch"), std::string::npos) << url;

  // Body text joined by an operator, in one type of documents.
  ASSERT_TRUE(openForm(browser, tab, "ADVSEARCH")) << errors(tab) << docState(browser, tab);
  alerts = send(browser, tab,
                "f.PA.value = 'pump'; f.FS.value = '&'; f.PA2.value = 'seal'; f.ID.value = '1543';");
  EXPECT_EQ(alerts, "[]");
  ASSERT_TRUE(resultListHolds(browser, tab, "10/1543-KVO 110 01 Uen A")) << errors(tab) << docState(browser, tab);
  EXPECT_EQ(browser.evaluate(tab, "return " + kDoc + ".document.body.innerHTML.indexOf('FN=3_1543-KVO11001Uen');")
                .value_or(""),
            "-1");
  EXPECT_EQ(errors(tab), "[]");
}

TEST_F(SearchFormsBrowser, AllLibrariesFormEndsInTheResultList) {
  std::string tab = openWatched(base() + "?AC=LINK&DB=opsmanual.kvo");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(openForm(browser, tab, "DOCSEARCH")) << errors(tab) << docState(browser, tab);
  EXPECT_EQ(browser.evaluate(tab, "return " + kDoc + ".document.title;").value_or(""),
            "Search for documents in all libraries - [KIVOwin]");

  std::string alerts = send(browser, tab, "f.PAT.value = '*';");
  EXPECT_NE(alerts.find("may not contain only wildcard"), std::string::npos) << alerts;

  alerts = send(browser, tab, "f.PAT.value = 'start';");
  EXPECT_EQ(alerts, "[]");
  // Titles of two libraries in one list, through the wait page.
  ASSERT_TRUE(resultListHolds(browser, tab, "3/1551-KVO 110 03 Uen A")) << errors(tab) << docState(browser, tab);
  EXPECT_NE(browser.evaluate(tab, "return " + kDoc + ".document.body.textContent.indexOf('3/1543-KVO 110 01 Uen A');")
                .value_or("-1"),
            "-1");
  const std::string url = browser.evaluate(tab, "return " + kDoc + ".location.href;").value_or("");
  EXPECT_NE(url.find("LIBIDS=*.kvo"), std::string::npos) << url;
  EXPECT_NE(url.find("PROFILE=1"), std::string::npos) << url;
  EXPECT_EQ(errors(tab), "[]");
}

// Accented words typed into the body-text field of each form go out as the
// page's Latin-1 letters and find their documents of the German library;
// a phrase with an umlaut is a phrase like any other. (Each finds more than
// one document: a single hit would open its document instead of the list.)
TEST_F(SearchFormsBrowser, AccentedWordsSearchFromEveryForm) {
  struct Word {
    const char* typed;
    const char* sent;     // the PA of the result page's address
    const char* found;    // a document number in the list
    const char* missing;  // one that must not be there ("" for none)
  } words[] = {
      {"Förderdruck", "PA=F%F6rderdruck&", "13/1543-KVO 110 01", ""},
      {"Ölstand", "PA=%D6lstand&", "5/1543-KVO 110 01", ""},
      {"Förder*", "PA=F%F6rder*&", "13/1543-KVO 110 01", ""},
      {"\"und bestätigen Sie\"", "PA=%22und+best%E4tigen+Sie%22&", "4/1543-KVO 110 01", "5/1543-KVO 110 01"},
  };
  struct Form {
    const char* name;
    std::string url;
    std::string frame;  // the window of the form, as an expression
  } forms[] = {
      {"advanced", base() + "?AC=LINK&DB=opsmanual_de.kvo", kDoc},
      {"selected libraries", base() + "?AC=DOCSEARCH&LIBCOUNT=1&LIB1=opsmanual_de.kvo", "window"},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    std::string tab = openWatched(form.url);
    ASSERT_FALSE(tab.empty());
    for (const Word& w : words) {
      SCOPED_TRACE(w.typed);
      if (form.frame == kDoc) {
        ASSERT_TRUE(openForm(browser, tab, "ADVSEARCH")) << errors(tab) << docState(browser, tab);
      } else {
        ASSERT_TRUE(browser.waitFor(tab, "document.readyState == 'complete' && document.forms.conditions", kPageLimit));
        ASSERT_TRUE(browser.evaluate(tab, "window.alerts = []; window.alert = function (t) { alerts.push(String(t)); };"
                                          " return 1;"));
      }
      const std::string fields = form.frame + ".document.forms.conditions.elements";
      ASSERT_TRUE(browser.evaluate(tab, fields + ".PA.value = ''; return 1;"));
      ASSERT_TRUE(clickElement(tab, fields + ".PA"));
      ASSERT_TRUE(browser.type(tab, w.typed));
      ASSERT_TRUE(clickElement(tab, fields + ".search"));
      const std::string shown = form.frame + ".location.href.indexOf('AC=SEARCH&') >= 0 && " + form.frame +
                                ".document.readyState == 'complete' && " + form.frame +
                                ".document.body.innerText.indexOf('" + w.found + "') >= 0";
      ASSERT_TRUE(browser.waitFor(tab, shown, kPageLimit))
          << errors(tab)
          << browser.evaluate(tab, "return JSON.stringify(" + form.frame + ".alerts) + ' ' + " + form.frame +
                                       ".location.href + ' | ' + " + form.frame +
                                       ".document.body.innerText.substring(0, 600);")
                 .value_or("");
      const std::string url = browser.evaluate(tab, "return " + form.frame + ".location.href;").value_or("");
      EXPECT_NE(url.find(w.sent), std::string::npos) << url;
      if (*w.missing) {
        EXPECT_EQ(browser.evaluate(tab, "return " + form.frame + ".document.body.innerText.indexOf('" + w.missing +
                                            "');")
                      .value_or(""),
                  "-1");
      }
      if (form.frame != kDoc) {
        ASSERT_TRUE(browser.navigate(tab, form.url));
      }
    }
    EXPECT_EQ(errors(tab), "[]");
  }
}

// A search text too long for the page address is refused before it is sent
// (the tool bar sends it three times), with the room it has, and stays in
// its field; one exactly that long goes.
TEST_F(SearchFormsBrowser, LongSearchTextIsRefusedBeforeSending) {
  std::string tab = openWatched(base() + "?AC=LINK&DB=opsmanual.kvo");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(openForm(browser, tab, "ADVSEARCH")) << errors(tab) << docState(browser, tab);
  ASSERT_TRUE(browser.evaluate(tab, "window.alerts = []; window.alert = function (t) { alerts.push(String(t)); };"
                                    " return 1;"));
  // The tool bar: the room it names is the longest text that passes.
  auto toolbar = [&](const std::string& length) {
    return browser
        .evaluate(tab, "var f = window.frames.kivotbar.document.forms.lib; f.elements.PA.value = 'a'.repeat(" +
                           length + "); return top.checkSearch() + ' ' + f.elements.PA.value.length + ' ' +"
                                    " JSON.stringify(alerts.splice(0));")
        .value_or("no answer");
  };
  const std::string refused = toolbar("1000");
  const size_t at = refused.find("at most ");
  ASSERT_EQ(refused.compare(0, 11, "false 1000 "), 0) << refused;
  ASSERT_NE(refused.find("The search text is too long to be sent"), std::string::npos) << refused;
  ASSERT_NE(at, std::string::npos) << refused;
  const int room = std::atoi(refused.c_str() + at + 8);
  EXPECT_GT(room, 500) << refused;
  EXPECT_LT(room, 683) << refused;
  EXPECT_EQ(toolbar(std::to_string(room)), "true " + std::to_string(room) + " []");
  EXPECT_EQ(toolbar(std::to_string(room + 1)).compare(0, 6, "false "), 0);
  // The longest one sent: the front server takes it.
  ASSERT_EQ(toolbar(std::to_string(room)), "true " + std::to_string(room) + " []");
  ASSERT_TRUE(browser.evaluate(tab, "window.frames.kivotbar.document.forms.lib.submit(); return 1;"));
  ASSERT_TRUE(browser.waitFor(tab, kDoc + ".location.href.indexOf('AC=SEARCH') >= 0 && " + kDoc +
                                       ".location.href.indexOf('AC=SEARCHMSG') < 0 && " + kDoc +
                                       ".document.readyState == 'complete'",
                              kPageLimit))
      << docState(browser, tab);
  EXPECT_EQ(browser.evaluate(tab, "return " + kDoc + ".document.body.innerText.indexOf('too long');").value_or(""),
            "-1")
      << docState(browser, tab);
  ASSERT_TRUE(openForm(browser, tab, "ADVSEARCH")) << errors(tab) << docState(browser, tab);

  // The advanced form: its fields together.
  std::string alerts = send(browser, tab, "f.PA.value = 'pump '.repeat(300); f.PAT.value = 'seal '.repeat(200);");
  EXPECT_NE(alerts.find("in all fields together"), std::string::npos) << alerts;
  EXPECT_NE(browser.evaluate(tab, "return " + kDoc + ".location.href;").value_or("").find("AC=ADVSEARCH"),
            std::string::npos);
  EXPECT_EQ(errors(tab), "[]");
}

}  // namespace
}  // namespace kivo::test
