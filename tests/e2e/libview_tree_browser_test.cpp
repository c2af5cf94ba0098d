// The library main page in a real browser through kivoweb: the tree of the
// sample libraries and the test's folders drawn by the tree script, folders
// opened and closed, a library opened in KIVOwin, two libraries compared,
// the tool bar's search, and a product view reached through the cookie
// check. Every step fails on any script or console error; a screenshot of
// the tree is kept in the build folder.
#include "tests/e2e/browsersystem.h"
#include "tests/e2e/libviewfolders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

// The scripts of the main page run in its window, and so do their alerts:
// collected there instead of shown (a dialog would hold the page).
const char* const kAlertCollector =
    "window.__alerts = []; window.alert = function (text) { window.__alerts.push(String(text)); }; return 1;";

const std::string kMain = "window.lib_main.document";

class TreeInBrowser : public BrowserOnSystem {
 protected:
  void SetUp() override {
    KIVO_REQUIRE_TOOL(fileExists(kChromium), "chromium");
    ASSERT_EQ(prepareLibraryFolders(system), "");
    BrowserOnSystem::SetUp();
  }
  std::string view(const std::string& query) const {
    return "http://127.0.0.1:" + std::to_string(system.webPort) + "/kivo" + query;
  }
  std::string open(const std::string& url) {
    std::string tab = browser.openPage("about:blank");
    if (tab.empty() || !browser.watchConsole(tab) || !browser.addScriptOnNewDocument(tab, kErrorCollector) ||
        !browser.navigate(tab, url))
      return std::string();
    return tab;
  }
  std::string eval(const std::string& tab, const std::string& code) {
    return browser.evaluate(tab, code).value_or("(failed)");
  }
  // Waits, as long as a loaded machine may need, until the tree frame shows
  // the condition.
  bool until(const std::string& tab, const std::string& condition) {
    return browser.waitFor(tab, "window.lib_main && " + kMain + ".readyState == 'complete' && " + kMain +
                                    ".getElementById('treetable') && (" + condition + ")",
                           60s);
  }
  // The text of the tree frame's visible rows.
  std::string rowText(const std::string& tab) {
    return eval(tab, "return " + kMain + ".getElementById('treetable').textContent;");
  }
  // Clicks the link of the row whose text holds the label.
  std::string clickRow(const std::string& tab, const std::string& label, const std::string& what = "a") {
    return eval(tab, "var rows = " + kMain + ".querySelectorAll('tr'); for (var i = 0; i < rows.length; i++)"
                     " if (rows[i].textContent.indexOf(" + DevToolsBrowser::jsonString(label) + ") >= 0) {"
                     " rows[i].querySelector(" + DevToolsBrowser::jsonString(what) + ").click(); return 1; }"
                     " return 0;");
  }
  std::string alerts(const std::string& tab) { return eval(tab, "return window.__alerts.join('@');"); }
};

TEST_F(TreeInBrowser, FoldersLibrariesCompareAndSearch) {
  std::string tab = open(view(""));
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(until(tab, kMain + ".body.textContent.indexOf('Pumps') >= 0")) << errors(tab);
  ASSERT_EQ(eval(tab, kAlertCollector), "1");
  // The root is open, its folders closed.
  std::string rows = rowText(tab);
  EXPECT_NE(rows.find("Plant"), std::string::npos) << rows;
  EXPECT_NE(rows.find("Valves"), std::string::npos) << rows;
  EXPECT_EQ(rows.find("Pump guide"), std::string::npos) << rows;
  EXPECT_NE(rows.find("Installation"), std::string::npos) << rows;

  std::string shot = browser.screenshot(tab);
  EXPECT_EQ(shot.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
  std::filesystem::create_directories(binPath("../test-artifacts"));
  writeFile(binPath("../test-artifacts/library-tree.png"), shot);

  // A right click shows the entries that apply to the row under the pointer.
  auto menu = [&](const std::string& label) {
    return eval(tab, "var d = " + kMain + "; var rows = d.querySelectorAll('tr');"
                     " for (var i = 0; i < rows.length; i++) if (rows[i].textContent.indexOf(" +
                         DevToolsBrowser::jsonString(label) + ") >= 0) {"
                     " var cell = rows[i].cells[0];"
                     " cell.dispatchEvent(new MouseEvent('mousedown', {bubbles: true, button: 2}));"
                     " cell.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, button: 2,"
                     " clientX: 40, clientY: 40}));"
                     " return ['bg-menu', 'm_open', 'm_bookmark', 'm_togglefolder', 'm_copylink'].map(function (id) {"
                     " return d.getElementById(id).style.display; }).join(','); }"
                     " return 'no row';");
  };
  EXPECT_EQ(menu("Valves"), "block,none,block,block,block");
  EXPECT_EQ(menu("Operations Manual"), "block,block,none,none,none");
  // No entries for lists of all notes of a library: nothing makes them.
  EXPECT_EQ(eval(tab, "var d = " + kMain + "; return String(!!(d.getElementById('m_listnotes') ||"
                      " d.getElementById('m_exportnotes') || d.getElementById('m_notesadmin')));"),
            "false");

  // A folder opens and closes; its subfolder opens inside it.
  ASSERT_EQ(clickRow(tab, "Pumps"), "1");
  ASSERT_TRUE(until(tab, kMain + ".body.textContent.indexOf('Pump guide') >= 0")) << errors(tab);
  rows = rowText(tab);
  EXPECT_NE(rows.find("Pump draft [Preliminary]"), std::string::npos) << rows;
  EXPECT_NE(rows.find("Spares"), std::string::npos) << rows;
  ASSERT_EQ(clickRow(tab, "Spares"), "1");
  ASSERT_TRUE(until(tab, kMain + ".body.textContent.indexOf('Spare list & parts') >= 0")) << errors(tab);
  ASSERT_EQ(clickRow(tab, "Pumps"), "1");
  ASSERT_TRUE(until(tab, kMain + ".body.textContent.indexOf('Pump guide') < 0")) << errors(tab);
  // The hostile comment is text of its row, nothing more.
  ASSERT_EQ(clickRow(tab, "Valves"), "1");
  ASSERT_TRUE(until(tab, kMain + ".body.textContent.indexOf('Valve \"quoted\" </script><b>bold</b> \\\\') >= 0"))
      << rowText(tab) << errors(tab);
  EXPECT_EQ(eval(tab, "return " + kMain + ".getElementsByTagName('b').length;"), "0");

  // A library opens as its frameset in the window KIVOwin.
  ASSERT_EQ(clickRow(tab, "Valve guide"), "1");
  ASSERT_TRUE(browser.waitFor(tab, "window.kivoWindow && kivoWindow.name == 'KIVOwin' && "
                                   "kivoWindow.location.href.indexOf('/kivoserv?id=') >= 0 && "
                                   "kivoWindow.document.readyState == 'complete' && kivoWindow.frames.length > 0",
                              60s))
      << errors(tab);

  // Two libraries selected: Compare opens the compare selection there.
  EXPECT_EQ(eval(tab, "return lib_tbar.document.getElementById('showCmpr1').disabled;"), "true");
  ASSERT_EQ(clickRow(tab, "Installation Guide PS-400 R1A", "input"), "1") << rowText(tab);
  ASSERT_EQ(clickRow(tab, "Installation Guide PS-400 R2A", "input"), "1");
  EXPECT_EQ(eval(tab, "return lib_tbar.document.getElementById('showCmpr1').disabled;"), "false");
  EXPECT_EQ(eval(tab, "lib_tbar.document.getElementById('showCmpr1').click(); return 1;"), "1");
  ASSERT_TRUE(browser.waitFor(tab, "kivoWindow.location.href.indexOf('ac=compsel&id=') >= 0 && "
                                   "kivoWindow.document.readyState == 'complete' && "
                                   "kivoWindow.document.title.indexOf('Compare Libraries') == 0",
                              60s))
      << errors(tab);
  // A third: the button goes off, and comparing alerts.
  ASSERT_EQ(clickRow(tab, "Valve guide", "input"), "1");
  EXPECT_EQ(eval(tab, "return lib_tbar.document.getElementById('showCmpr1').disabled;"), "true");
  eval(tab, "compareLibraries(); return 1;");
  EXPECT_EQ(alerts(tab).find("It is not possible to Compare more than two libraries at the same time."), 0u)
      << alerts(tab);

  // The tool bar field: instant results while typing, all of them on Enter.
  eval(tab, "var f = lib_tbar.document.forms.tbar.kivo_search_inp; f.focus(); f.value = 'guide';"
            " f.dispatchEvent(new KeyboardEvent('keyup', {bubbles: true, keyCode: 69})); return 1;");
  ASSERT_TRUE(browser.waitFor(tab, kMain + ".getElementById('search_list') && " + kMain +
                                       ".querySelectorAll('#search_list tr.srrow').length >= 3",
                              60s))
      << errors(tab);
  eval(tab, "lib_tbar.tbSearch(); return 1;");
  ASSERT_TRUE(browser.waitFor(tab, kMain + ".getElementById('search_list_fS') && " + kMain +
                                       ".getElementById('search_summary').textContent.indexOf('libraries matching') >= 0",
                              60s))
      << errors(tab);
  // The folder view again.
  eval(tab, "lib_tbar.document.getElementById('showlibs1').click(); return 1;");
  ASSERT_TRUE(until(tab, "true")) << errors(tab);
  EXPECT_EQ(errors(tab), "[]");
}

TEST_F(TreeInBrowser, ProductViewThroughTheCookieCheck) {
  std::string tab = open(view("?PR=Pumps"));
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(until(tab, kMain + ".body.textContent.indexOf('Pump guide') >= 0")) << errors(tab);
  EXPECT_NE(eval(tab, "return location.search;").find("COUNTFORCOOKIE=1"), std::string::npos);
  std::string cookie = eval(tab, "return document.cookie;");
  EXPECT_NE(cookie.find("PRODUCT="), std::string::npos) << cookie;
  EXPECT_EQ(cookie.find("PRODUCT=1"), std::string::npos) << cookie;
  std::string rows = rowText(tab);
  EXPECT_EQ(rows.find("Plant"), std::string::npos) << rows;
  EXPECT_EQ(rows.find("Valve"), std::string::npos) << rows;
  EXPECT_NE(rows.find("Spares"), std::string::npos) << rows;
  EXPECT_EQ(eval(tab, "return lib_tbar.document.forms.tbar.pr_id.value == getCookieForProduct('PRODUCT');"), "true");
  EXPECT_EQ(errors(tab), "[]");
}

}  // namespace
}  // namespace kivo::test
