// The library metadata search in a real browser through kivoweb: the
// advanced search form with a title and two dates, the result page sorted
// by date and by size (order and arrows), duplicates shown and hidden
// again, a library selected, and the folder link that opens the tree at the
// library's folder. Every step fails on any script or console error.
#include "tests/e2e/browsersystem.h"
#include "tests/e2e/libviewfolders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

const std::string kMain = "window.lib_main.document";

// Dialogs of the page's scripts are collected instead of shown (one would
// hold the page).
const char* const kAlertCollector =
    "window.__alerts = []; window.alert = function (text) { window.__alerts.push(String(text)); };"
    "if (window.lib_main) lib_main.alert = window.alert; return 1;";

// A file time at noon UTC of the day.
void setFileDate(const std::string& path, int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  const std::time_t when = timegm(&t);
  namespace fs = std::filesystem;
  const auto now = fs::file_time_type::clock::now();
  const auto since = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(when);
  fs::last_write_time(path, now - std::chrono::duration_cast<fs::file_time_type::duration>(since));
}

class MetaSearchInBrowser : public BrowserOnSystem {
 protected:
  void SetUp() override {
    KIVO_REQUIRE_TOOL(fileExists(kChromium), "chromium");
    ASSERT_EQ(prepareLibraryFolders(system), "");
    // A larger library of its own, and older dates, so that date and size
    // give orders of their own.
    const std::string valves = system.libraries.path() + "/valves";
    const std::string big = system.temp.file("big.bin");
    std::string bytes(400 * 1024, '\0');
    uint32_t x = 12345;
    for (char& c : bytes) {
      x = x * 1103515245 + 12345;
      c = static_cast<char>(x >> 24);
    }
    writeFile(big, bytes);
    const std::string manifest = system.temp.file("bigvalve.txt");
    writeFile(manifest, "archive valvebig.kvo\ncomment Valve guide XL [ABC 100 09 R1A]\ntitle Big valve\n"
                        "folder 1 Pages\nfile big.bin big.bin stored\n");
    RunResult made = run(binPath("kivomklib"), {manifest, valves}, {}, std::chrono::seconds(300));
    ASSERT_EQ(made.code, 0) << made.err;
    setFileDate(valves + "/valveguide.kvo", 2005, 6, 15);
    setFileDate(valves + "/valvebig.kvo", 2010, 6, 15);
    BrowserOnSystem::SetUp();
  }
  std::string eval(const std::string& tab, const std::string& code) {
    return browser.evaluate(tab, code).value_or("(failed)");
  }
  // Waits until the library frame shows a complete result page whose
  // address holds the text.
  bool resultsAt(const std::string& tab, const std::string& address, const std::string& more = "true") {
    return browser.waitFor(tab, "window.lib_main && lib_main.location.href.indexOf(" +
                                    DevToolsBrowser::jsonString(address) + ") >= 0 && " + kMain +
                                    ".readyState == 'complete' && " + kMain + ".getElementById('results') && (" +
                                    more + ")",
                           60s);
  }
  // The titles of the listed rows, joined by '|'.
  std::string titles(const std::string& tab) {
    return eval(tab, "var rows = " + kMain + ".querySelectorAll('tr[data-id]'), out = [];"
                     " for (var i = 0; i < rows.length; i++) out.push(rows[i].cells[1].textContent.trim());"
                     " return out.join('|');");
  }
  // The column whose header carries the sort arrow, and the arrow's image.
  std::string arrow(const std::string& tab) {
    return eval(tab, "var a = " + kMain + ".getElementById('sortarrow'); if (!a) return 'none';"
                     " return a.parentNode.textContent.trim() + ' ' + a.src.replace(/.*IM=/, '');");
  }
  // Clicks the first element that matches the selector in the library frame.
  std::string click(const std::string& tab, const std::string& selector) {
    return eval(tab, "var e = " + kMain + ".querySelector(" + DevToolsBrowser::jsonString(selector) +
                         "); if (!e) return 0; e.click(); return 1;");
  }
  std::string clickHeader(const std::string& tab, const std::string& label) {
    return eval(tab, "var links = " + kMain + ".querySelectorAll('tr.c11 a');"
                     " for (var i = 0; i < links.length; i++) if (links[i].textContent.trim() == " +
                         DevToolsBrowser::jsonString(label) + ") { links[i].click(); return 1; } return 0;");
  }
};

TEST_F(MetaSearchInBrowser, SearchSortDuplicatesAndFolder) {
  std::string tab = openWatched("http://127.0.0.1:" + std::to_string(system.webPort) + "/kivo");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.waitFor(tab, "window.lib_main && " + kMain + ".getElementById('treetable') && " + kMain +
                                       ".body.textContent.indexOf('Pumps') >= 0",
                              60s))
      << errors(tab);
  ASSERT_EQ(eval(tab, kAlertCollector), "1");

  // The advanced search: a title and two dates.
  eval(tab, "advancedSearch(); return 1;");
  ASSERT_TRUE(browser.waitFor(tab, "window.lib_main && " + kMain + ".readyState == 'complete' && " + kMain +
                                       ".forms.conditions && " + kMain + ".forms.queryform",
                              60s))
      << errors(tab);
  ASSERT_EQ(eval(tab, kAlertCollector), "1");
  EXPECT_EQ(eval(tab, "return " + kMain + ".title;"), "Advanced Library Search - [KIVOwin]");
  EXPECT_NE(eval(tab, "return " + kMain + ".forms.conditions.sys.options.length;"), "0");
  eval(tab, "var f = " + kMain + ".forms.conditions; f.lib_title1.value = 'guide';"
            " f.lib_date1.value = '2000-01-01'; return 1;");
  ASSERT_EQ(click(tab, "input[type=submit]"), "1");
  ASSERT_TRUE(resultsAt(tab, "AC=SEARCHLIB")) << errors(tab);
  EXPECT_EQ(eval(tab, "return window.__alerts.join('@');"), "");
  const std::string address = eval(tab, "return lib_main.location.href;");
  EXPECT_NE(address.find("PN=guide"), std::string::npos) << address;
  EXPECT_NE(address.find("PF=2000-01-01"), std::string::npos) << address;
  EXPECT_EQ(titles(tab), "Installation Guide PS-400 R2B|Pump guide|Valve guide XL|Valve guide");
  EXPECT_EQ(arrow(tab), "Title 67");
  // Whatever the order, the newest of the three revisions is listed: the
  // two older share its identity.
  EXPECT_EQ(eval(tab, "var d = " + kMain + "; return d.getElementById('showdup').parentNode.textContent.replace(/\\s+/g, ' ')"
                      " + (d.getElementById('showdup').offsetParent !== null) + (d.getElementById('hidedup').offsetParent !== null);"),
            "2 duplicate libraries were hidden Show duplicates \u00bbtruefalse");

  // By date, oldest first, then newest first.
  ASSERT_EQ(clickHeader(tab, "Date"), "1");
  ASSERT_TRUE(resultsAt(tab, "BA=DATE&OD=0")) << errors(tab);
  EXPECT_EQ(titles(tab), "Valve guide|Valve guide XL|Installation Guide PS-400 R2B|Pump guide");
  EXPECT_EQ(arrow(tab), "Date 67");
  ASSERT_EQ(clickHeader(tab, "Date"), "1");
  ASSERT_TRUE(resultsAt(tab, "BA=DATE&OD=1")) << errors(tab);
  EXPECT_EQ(titles(tab), "Pump guide|Installation Guide PS-400 R2B|Valve guide XL|Valve guide");
  EXPECT_EQ(arrow(tab), "Date 68");
  // By size: the large one last, the equal ones by their titles.
  ASSERT_EQ(clickHeader(tab, "Size"), "1");
  ASSERT_TRUE(resultsAt(tab, "BA=SIZE&OD=0")) << errors(tab);
  EXPECT_EQ(titles(tab), "Installation Guide PS-400 R2B|Pump guide|Valve guide|Valve guide XL");
  EXPECT_EQ(arrow(tab), "Size 67");
  ASSERT_EQ(clickHeader(tab, "Size"), "1");
  ASSERT_TRUE(resultsAt(tab, "BA=SIZE&OD=1")) << errors(tab);
  EXPECT_EQ(titles(tab), "Valve guide XL|Valve guide|Pump guide|Installation Guide PS-400 R2B");
  EXPECT_EQ(arrow(tab), "Size 68");

  // Duplicates shown, then hidden again.
  ASSERT_EQ(click(tab, "#showdup"), "1");
  ASSERT_TRUE(resultsAt(tab, "BA=SIZE", kMain + ".querySelectorAll('tr[data-id]').length == 6")) << errors(tab);
  EXPECT_NE(eval(tab, "return document.cookie;").find("KIVO_DUPLIB=1"), std::string::npos);
  ASSERT_EQ(click(tab, "#hidedup"), "1");
  ASSERT_TRUE(resultsAt(tab, "BA=SIZE", kMain + ".querySelectorAll('tr[data-id]').length == 4")) << errors(tab);

  // A library's box selects it in the tree's selection.
  ASSERT_EQ(eval(tab, "var rows = " + kMain + ".querySelectorAll('tr[data-id]');"
                      " for (var i = 0; i < rows.length; i++) if (rows[i].cells[1].textContent.trim() == 'Pump guide')"
                      " { rows[i].querySelector('input[type=checkbox]').click(); return 1; } return 0;"),
            "1");
  EXPECT_EQ(eval(tab, "return selectedCount;"), "1");

  // The folder link opens the tree at the library's folder.
  ASSERT_EQ(eval(tab, "var rows = " + kMain + ".querySelectorAll('tr[data-id]');"
                      " for (var i = 0; i < rows.length; i++) if (rows[i].cells[1].textContent.trim() == 'Pump guide')"
                      " { rows[i].cells[0].querySelector('a').click(); return 1; } return 0;"),
            "1");
  ASSERT_TRUE(browser.waitFor(tab, "window.lib_main && " + kMain + ".readyState == 'complete' && " + kMain +
                                       ".getElementById('treetable') && " + kMain +
                                       ".getElementById('treetable').textContent.indexOf('Spares') >= 0",
                              60s))
      << errors(tab);
  const std::string tree = eval(tab, "return " + kMain + ".getElementById('treetable').textContent;");
  EXPECT_NE(tree.find("Pump guide"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("Valve guide"), std::string::npos) << tree;
  EXPECT_EQ(eval(tab, "return window.__alerts.join('@');"), "");
  EXPECT_EQ(errors(tab), "[]");
}

// A right click anywhere in the library frame of a search's results, below
// the last row too, opens the library menu, as in the tree: on the quick
// search's page and on the advanced search's, in a small and a large window.
TEST_F(MetaSearchInBrowser, MenuBelowTheResultRows) {
  const std::string start = "http://127.0.0.1:" + std::to_string(system.webPort) + "/kivo";
  std::string tab = openWatched(start);
  ASSERT_FALSE(tab.empty());
  auto treeShown = [&] {
    return browser.waitFor(tab, "window.lib_main && " + kMain + ".getElementById('treetable') && " + kMain +
                                    ".body.textContent.indexOf('Pumps') >= 0",
                           60s);
  };
  // Right click 20 pixels above the frame's bottom, well below the rows:
  // the menu shows, at the pointer.
  auto menuBelowRows = [&](const std::string& what) {
    SCOPED_TRACE(what);
    const std::string at =
        eval(tab, "var f = lib_main.frameElement.getBoundingClientRect(), rows = " + kMain + ".querySelectorAll('tr'),"
                  " last = rows[rows.length - 1].getBoundingClientRect().bottom;"
                  " if (last > f.height - 40) return 'rows reach ' + last + ' of ' + f.height;"
                  " return Math.round(f.left + 60) + ',' + Math.round(f.bottom - 20);");
    const size_t comma = at.find(',');
    ASSERT_NE(comma, std::string::npos) << at;
    ASSERT_TRUE(browser.click(tab, std::atof(at.c_str()), std::atof(at.c_str() + comma + 1), "right"));
    EXPECT_TRUE(browser.waitFor(tab, kMain + ".getElementById('bg-menu') && " + kMain +
                                         ".getElementById('bg-menu').style.display == 'block'",
                                10s))
        << errors(tab);
    EXPECT_EQ(eval(tab, "return " + kMain + ".getElementById('m_refresh').style.display;"), "block");
    // A left click closes it again.
    ASSERT_TRUE(browser.click(tab, std::atof(at.c_str()), std::atof(at.c_str() + comma + 1)));
    EXPECT_TRUE(browser.waitFor(tab, kMain + ".getElementById('bg-menu').style.display == 'none'", 10s));
  };
  for (const auto& [width, height] : {std::pair{1024, 640}, std::pair{1920, 1080}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    ASSERT_TRUE(browser.setViewport(tab, width, height));
    ASSERT_TRUE(browser.navigate(tab, start));
    ASSERT_TRUE(treeShown()) << errors(tab);
    ASSERT_EQ(eval(tab, kAlertCollector), "1");
    // The quick search, typed into the toolbar's field.
    ASSERT_TRUE(clickElement(tab, "lib_tbar.document.getElementById('kivo_search_inp')"));
    ASSERT_TRUE(browser.pressKey(tab, "a", 2));
    ASSERT_TRUE(browser.type(tab, "guide"));
    ASSERT_TRUE(browser.pressKey(tab, "Enter"));
    ASSERT_TRUE(browser.waitFor(tab, "window.lib_main && " + kMain + ".forms.srchres && " + kMain +
                                         ".body.textContent.indexOf('Pump guide') >= 0",
                                60s))
        << errors(tab) << eval(tab, "return lib_tbar.document.getElementById('kivo_search_inp').value + ' | ' +"
                                    " lib_main.location.href + ' | ' + " + kMain + ".body.textContent.substring(0, 300);");
    menuBelowRows("quick search " + size);
    std::filesystem::create_directories(binPath("../test-artifacts"));
    ASSERT_TRUE(browser.click(tab, 600, 200, "right"));
    writeFile(binPath("../test-artifacts/library-quicksearch-menu-" + size + ".png"), browser.screenshot(tab));
    // The advanced search's page from the server.
    eval(tab, "lib_main.location.href = '/kivo?AC=SEARCHLIB&PN=guide'; return 1;");
    ASSERT_TRUE(resultsAt(tab, "AC=SEARCHLIB")) << errors(tab);
    menuBelowRows("advanced search " + size);
  }
  EXPECT_EQ(eval(tab, "return window.__alerts.join('@');"), "");
  EXPECT_EQ(errors(tab), "[]");
}

}  // namespace
}  // namespace kivo::test
