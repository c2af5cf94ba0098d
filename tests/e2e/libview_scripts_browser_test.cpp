// The library view's preferences form and library search script in a real
// browser, through kivoweb. Every step fails on any console error.
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace kivo::test {
namespace {

class ViewScripts : public BrowserOnSystem {
 protected:
  void SetUp() override {
    system.kivoConf = "MultipleBlobTypes yes\n";
    // The daemon takes libraries of every type: the form offers them all.
    system.daemonConf =
        "IncludePattern \"*.[kK][vV][oO]\"\nIncludePattern \"*.[aA][nN][xX]\"\nIncludePattern \"*.z\"\n"
        "IncludePattern \"*.zip\"\nIncludePattern \"*.zdf\"\nIncludePattern \"*.zsw\"\nIncludePattern \"*.zgp\"\n";
    BrowserOnSystem::SetUp();
  }
  // A tab on a page of the server's origin (the start page).
  std::string openOnOrigin() {
    std::string tab = browser.openPage("about:blank");
    if (tab.empty() || !browser.watchConsole(tab) || !browser.addScriptOnNewDocument(tab, kErrorCollector) ||
        !browser.navigate(tab, "http://127.0.0.1:" + std::to_string(system.webPort) +
                                   "/kivoserv?DB=docset.kvo&FN=index.html") ||
        // A loaded machine takes its time.
        !browser.waitFor(tab, "document.readyState == 'complete' && document.title == 'KIVO sample libraries'",
                         std::chrono::seconds(60)))
      return std::string();
    return tab;
  }
  std::string eval(const std::string& tab, const std::string& code) {
    return browser.evaluate(tab, code).value_or("(failed)");
  }
};

TEST_F(ViewScripts, PreferencesAreStoredAndReadBack) {
  std::string tab = openOnOrigin();
  ASSERT_FALSE(tab.empty()) << errors(tab);
  const std::string open =
      "var f = document.createElement('iframe'); f.name = 'prefs'; f.src = '/kivo?AC=PREFSHOW';"
      " document.body.appendChild(f); return 1;";
  const std::string ready = "window.frames.prefs && window.frames.prefs.document.readyState == 'complete' && "
                            "window.frames.prefs.document.getElementById('che2')";
  ASSERT_EQ(eval(tab, open), "1");
  ASSERT_TRUE(browser.waitFor(tab, ready)) << errors(tab);
  const std::string form = "window.frames.prefs.document";
  EXPECT_EQ(eval(tab, "return " + form + ".getElementById('che2').checked;"), "true");
  // Untick the PDF type and apply: the page reloads with the cookies set.
  ASSERT_EQ(eval(tab, "window.marker = 1; " + form + ".getElementById('che2').click();"
                      " window.frames.prefs.sendForm(); return 1;"),
            "1");
  ASSERT_TRUE(browser.waitFor(tab, "!window.marker && document.readyState == 'complete' && "
                                   "document.cookie.indexOf('KIVO_LTD=0') >= 0"))
      << errors(tab);
  std::string cookies = eval(tab, "return document.cookie;");
  EXPECT_NE(cookies.find("KIVO_LTA=1"), std::string::npos) << cookies;
  EXPECT_NE(cookies.find("KIVO_CID=1"), std::string::npos) << cookies;
  ASSERT_EQ(eval(tab, open), "1");
  ASSERT_TRUE(browser.waitFor(tab, ready)) << errors(tab);
  EXPECT_EQ(eval(tab, "return " + form + ".getElementById('che2').checked;"), "false");
  EXPECT_EQ(eval(tab, "return " + form + ".getElementById('che1').checked;"), "true");
  EXPECT_EQ(eval(tab, "return " + form + ".getElementById('def').title;"), "Library types are filtered");
  EXPECT_EQ(errors(tab), "[]");
}

// The library records of the fixture: thirty pump manuals (one a
// collection, every third a PDF) and three valve guides of one identity
// (in any case), the newest not first.
struct Record {
  std::string title, identity, date;
  int number, type, size, collection;
};

std::vector<Record> records() {
  std::vector<Record> out;
  for (int i = 1; i <= 30; ++i) {
    char title[32], identity[32], date[32];
    std::snprintf(title, sizeof title, "Pump manual %02d", i);
    std::snprintf(identity, sizeof identity, "KVO %03d", 100 - i);
    std::snprintf(date, sizeof date, "2024-01-%02d", (i * 7) % 30 + 1);
    out.push_back({title, identity, date, i, i % 3 == 0 ? 4 : 1, (i * 37) % 31 * 1000 + i, i == 5 ? 1 : 0});
  }
  out.push_back({"Valve guide", "ABC 1", "2023-05-01", 31, 1, 500, 0});
  out.push_back({"Valve guide old", "ABC 1", "2022-05-01", 32, 1, 400, 0});
  out.push_back({"Valve guide rev B", "abc 1", "2023-05-01", 33, 1, 450, 0});  // same day, later title
  return out;
}

std::string recordsScript() {
  std::string js = "var rT = [";
  for (const Record& r : records()) {
    js += "['" + r.title + "|" + r.identity + "|" + r.date + "|" + std::to_string(r.size) + "', " +
          std::to_string(r.number) + ", " + std::to_string(r.type) + ", " + std::to_string(r.size) + ", 0, " +
          std::to_string(r.collection) + ", 0, 0, 'tip', 0],";
  }
  return js + "];";
}

class SearchScript : public ViewScripts {
 protected:
  // The fixture frame fx: the records, the main page's functions as stubs,
  // the tool bar and main frames, and the script from the server.
  std::string openFixture() {
    std::string tab = openOnOrigin();
    if (tab.empty()) return tab;
    std::string html =
        "<html><head><title>fixture</title></head><body>"
        "<iframe name=\"lib_tbar\" src=\"about:blank\"></iframe><iframe name=\"lib_main\" src=\"about:blank\"></iframe>"
        "<script>" + recordsScript() +
        " var treeShown = 0, opened = [], alerts = [];"
        " function showTree() { treeShown++; } function resetCountVariables() {} function enableBut() {}"
        " function highlight() {} function unhighlight() {} function whichElement() {}"
        " function vL(n, t) { opened.push(n + ':' + t); } function openHelp() {}"
        " function getCookieForProduct() {} function setCookieForProduct() {}"
        " var bgMenuStyle = ''; function bgMenuList() { return ''; } function showBgMenu() {} function hideBgMenu() {}"
        " window.alert = function (t) { alerts.push(t); };</script>"
        "<script src=\"/kivo?AC=SEARCHJS\"></script></body></html>";
    browser.evaluate(tab, "var f = document.createElement('iframe'); f.name = 'fx'; f.srcdoc = " +
                              DevToolsBrowser::jsonString(html) + "; document.body.appendChild(f); return 1;");
    if (!browser.waitFor(tab, "window.frames.fx && window.frames.fx.performSort && window.frames.fx.lib_main"))
      return std::string();
    return tab;
  }
  std::string rows(const std::string& tab, const std::string& list) {
    return eval(tab, "return fx.lib_main.document.querySelectorAll('#" + list + " tr.srrow').length;");
  }
  // The text of a cell of the first result row.
  std::string firstCell(const std::string& tab, int cell) {
    return eval(tab, "return fx.lib_main.document.querySelector('tr.srrow').cells[" + std::to_string(cell) +
                         "].textContent;");
  }
};

TEST_F(SearchScript, InstantAndFullSearch) {
  std::string tab = openFixture();
  ASSERT_FALSE(tab.empty()) << errors(tab);
  eval(tab, "fx = window.frames.fx; return 1;");
  // Instant: at most 25 rows, the summary offers all results.
  eval(tab, "fx.startInstantSearch('pump'); return 1;");
  EXPECT_EQ(rows(tab, "search_list"), "25");
  std::string summary = eval(tab, "return fx.lib_main.document.getElementById('search_summary').innerHTML;");
  EXPECT_NE(summary.find("<b>30</b> libraries matching pump"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Show All Results"), std::string::npos) << summary;
  // A few hits: complete the search.
  eval(tab, "fx.startInstantSearch('valve'); return 1;");
  EXPECT_EQ(rows(tab, "search_list"), "1");
  summary = eval(tab, "return fx.lib_main.document.getElementById('search_summary').innerHTML;");
  EXPECT_NE(summary.find("Complete the Search"), std::string::npos) << summary;
  // Only blanks and separators: the tree again.
  eval(tab, "fx.startInstantSearch(' ., '); return 1;");
  EXPECT_EQ(eval(tab, "return fx.treeShown;"), "1");

  // Full search: every hit, sorted by each column.
  eval(tab, "fx.startLibrarySearch('pump'); return 1;");
  EXPECT_EQ(rows(tab, "search_list_fS"), "30");
  std::vector<Record> all = records();
  all.resize(30);
  auto first = [&all](auto less) { return std::min_element(all.begin(), all.end(), less)->title; };
  auto last = [&all](auto less) { return std::max_element(all.begin(), all.end(), less)->title; };
  // Blob order (the initial one): the collection first, then libraries before PDFs, then titles.
  EXPECT_EQ(firstCell(tab, 2), "Pump manual 05");
  auto byIdentity = [](const Record& a, const Record& b) { return a.identity < b.identity; };
  auto byDate = [](const Record& a, const Record& b) { return a.date < b.date; };
  auto bySize = [](const Record& a, const Record& b) { return a.size < b.size; };
  eval(tab, "fx.performSort(0); return 1;");
  EXPECT_EQ(firstCell(tab, 2), "Pump manual 01");
  eval(tab, "fx.performSort(0); return 1;");  // a second click reverses
  EXPECT_EQ(firstCell(tab, 2), "Pump manual 30");
  eval(tab, "fx.performSort(1); return 1;");
  EXPECT_EQ(firstCell(tab, 2), first(byIdentity));
  eval(tab, "fx.performSort(2); return 1;");
  EXPECT_EQ(firstCell(tab, 2), first(byDate));
  eval(tab, "fx.performSort(3); return 1;");
  EXPECT_EQ(firstCell(tab, 2), first(bySize));
  eval(tab, "fx.performSort(3); return 1;");
  EXPECT_EQ(firstCell(tab, 2), last(bySize));
  EXPECT_EQ(eval(tab, "return fx.lib_main.document.getElementById('arw3').src.indexOf('IM=68') >= 0;"), "true");
  // A row opens its library.
  eval(tab, "fx.lib_main.document.querySelector('tr.srrow a').click(); return 1;");
  EXPECT_EQ(eval(tab, "return fx.opened.length;"), "1");
  EXPECT_EQ(errors(tab), "[]");
}

TEST_F(SearchScript, PatternRulesAndDuplicates) {
  std::string tab = openFixture();
  ASSERT_FALSE(tab.empty()) << errors(tab);
  eval(tab, "fx = window.frames.fx; return 1;");
  eval(tab, "fx.startLibrarySearch(''); fx.startLibrarySearch('pump \"manual 01\"');"
            " fx.startLibrarySearch('pump | | valve'); return 1;");
  EXPECT_EQ(eval(tab, "return fx.alerts.join('@');"),
            "Please enter something to search for!@A quoted phrase cannot be used together with other search "
            "expressions, it can only be used as a single phrase.@Logical operators may not occur in succession:  | |");
  // Operators: or, not, wild cards.
  eval(tab, "fx.startLibrarySearch('pump | valve'); return 1;");
  EXPECT_EQ(rows(tab, "search_list_fS"), "31");
  eval(tab, "fx.startLibrarySearch('valve -old'); return 1;");
  EXPECT_EQ(rows(tab, "search_list_fS"), "1");
  eval(tab, "fx.startLibrarySearch('val?e gui*'); return 1;");
  EXPECT_EQ(rows(tab, "search_list_fS"), "1");
  eval(tab, "fx.startLibrarySearch('pump -manual'); return 1;");
  EXPECT_EQ(rows(tab, "search_list_fS"), "0");
  EXPECT_NE(eval(tab, "return fx.lib_main.document.getElementById('search_summary').innerHTML;")
                .find("No libraries matching pump <b>and not</b> manual"),
            std::string::npos);
  // A quoted phrase alone is one pattern.
  eval(tab, "fx.startLibrarySearch('\"manual 01\"'); return 1;");
  EXPECT_EQ(rows(tab, "search_list_fS"), "1");

  // Duplicates: one identity counts once, its newest, until they are shown.
  eval(tab, "fx.startLibrarySearch('valve'); return 1;");
  EXPECT_EQ(rows(tab, "search_list_fS"), "1");
  EXPECT_EQ(firstCell(tab, 2), "Valve guide rev B");
  EXPECT_NE(eval(tab, "return fx.lib_main.document.getElementById('dupsummary').textContent;")
                .find("Duplicate libraries were hidden in this page"),
            std::string::npos);
  eval(tab, "fx.duplicateSummaryInstFullShow(); return 1;");
  EXPECT_EQ(rows(tab, "search_list_fS"), "3");
  EXPECT_NE(eval(tab, "return document.cookie;").find("KIVO_DUPLIB=1"), std::string::npos);
  eval(tab, "fx.duplicateSummaryInstFullHide(); return 1;");
  EXPECT_EQ(rows(tab, "search_list_fS"), "1");
  EXPECT_NE(eval(tab, "return document.cookie;").find("KIVO_DUPLIB=0"), std::string::npos);
  EXPECT_EQ(errors(tab), "[]");
}

}  // namespace
}  // namespace kivo::test
