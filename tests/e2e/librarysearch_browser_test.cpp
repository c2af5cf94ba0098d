// Wildcards in the library search, in headless Chromium as a user types
// them: "Install*" in the title of the advanced library search (a right
// click on a library row, "Search", the form) and in a search link into
// the library view find the installation guides, as the word Install does.
// A search typed into the tool bar's field, its first character a wildcard,
// an operator or a quote, is kept whole and echoed as typed.
// Every click and key goes through the browser's input; no script fails.
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

class LibrarySearch : public BrowserOnSystem {
 protected:
  std::string eval(const std::string& tab, const std::string& code) {
    return browser.evaluate(tab, code).value_or("(failed)");
  }
  std::string view(const std::string& query = "") const {
    return "http://127.0.0.1:" + std::to_string(system.webPort) + "/kivo" + query;
  }
  static std::string row(const std::string& title) {
    return "Array.prototype.filter.call(lib_main.document.querySelectorAll('#treetable tr'), function (r) {"
           " return r.textContent.indexOf(" + DevToolsBrowser::jsonString(title) + ") >= 0; })[0]";
  }
  // The result page of the library search in the library frame.
  bool resultsShown(const std::string& tab) {
    return browser.waitFor(tab, "window.lib_main && lib_main.location.href.indexOf('SEARCH') >= 0 && "
                                "lib_main.document.readyState == 'complete' && "
                                "lib_main.document.getElementById('results')",
                           60s);
  }
  std::string rows(const std::string& tab) {
    return eval(tab, "return Array.prototype.map.call(lib_main.document.querySelectorAll('#results tr.b1, "
                     "#results tr.b2'), function (r) { return r.cells[1].textContent.trim(); }).join('|');");
  }
  std::string text(const std::string& tab) { return eval(tab, "return lib_main.document.body.innerText;"); }
};

TEST_F(LibrarySearch, AdvancedFormTakesAWildcard) {
  for (const auto& [width, height] : {std::pair{1024, 640}, std::pair{1920, 1080}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    SCOPED_TRACE(size);
    std::string tab = openWatched(view());
    ASSERT_FALSE(tab.empty());
    ASSERT_TRUE(browser.setViewport(tab, width, height));
    ASSERT_TRUE(browser.waitFor(tab, "window.lib_main && lib_main.document.readyState == 'complete' && " +
                                         row("Operations Manual") +
                                         " && Array.prototype.every.call(lib_main.document.images,"
                                         " function (i) { return i.complete; })",
                                60s))
        << errors(tab);
    ASSERT_TRUE(clickElement(tab, row("Operations Manual") + ".cells[1]", "right"));
    ASSERT_TRUE(browser.waitFor(tab, "lib_main.document.getElementById('bg-menu').style.display == 'block'", 10s));
    ASSERT_TRUE(clickElement(tab, "lib_main.document.getElementById('m_search')"));
    const std::string form = "lib_main.document.forms.conditions";
    ASSERT_TRUE(browser.waitFor(tab, "lib_main.document.readyState == 'complete' && " + form, 60s)) << errors(tab);
    ASSERT_TRUE(clickElement(tab, form + ".lib_title1"));
    ASSERT_TRUE(browser.type(tab, "Install*"));
    ASSERT_TRUE(clickElement(tab, form + ".querySelector('input[type=submit]')"));
    ASSERT_TRUE(resultsShown(tab)) << errors(tab);
    EXPECT_EQ(rows(tab), "Installation Guide PS-400 R2B") << text(tab);
    EXPECT_NE(text(tab).find("3 libraries found"), std::string::npos) << text(tab);
    std::filesystem::create_directories(binPath("../test-artifacts"));
    writeFile(binPath("../test-artifacts/library-search-wildcard-" + size + ".png"), browser.screenshot(tab));
    EXPECT_EQ(errors(tab), "[]");
  }
}

// A search link from outside the view (the library view's SEARCHEXT with a
// title): the wildcards list what the word lists.
TEST_F(LibrarySearch, SearchLinkTakesAWildcard) {
  std::string expected;
  for (const char* pattern : {"Install", "Install*", "Inst*ion", "Instal%3Fation"}) {
    SCOPED_TRACE(pattern);
    std::string tab = openWatched(view(std::string("?AC=SEARCHEXT&PN=") + pattern));
    ASSERT_FALSE(tab.empty());
    ASSERT_TRUE(resultsShown(tab)) << errors(tab);
    const std::string listed = rows(tab);
    if (expected.empty()) expected = listed;
    EXPECT_EQ(listed, expected) << text(tab);
    EXPECT_NE(listed.find("Installation Guide PS-400 R2B"), std::string::npos) << text(tab);
    EXPECT_EQ(errors(tab), "[]");
  }
}

// The tool bar's field, typed into key by key: a first character that is
// no search yet ('*', '?', '-', '"') stays in the field, and the instant
// list and the full search (Enter) say what was typed.
TEST_F(LibrarySearch, ToolbarFieldEchoesTheSearchAsTyped) {
  const std::string field = "lib_tbar.document.forms.tbar.kivo_search_inp";
  struct Case {
    const char* typed;
    const char* echo;  // what follows "matching " in the summary
  };
  const Case cases[] = {{"*Guide*", "*Guide*"},
                        {"?uide", "?uide"},
                        {"\"Installation Guide\"", "\"Installation Guide\""},
                        {"-Installation", "not Installation"}};
  std::string tab = openWatched(view());
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.waitFor(tab, "window.lib_main && lib_main.document.readyState == 'complete' && " +
                                       row("Operations Manual") + " && window.lib_tbar && " + field,
                              60s))
      << errors(tab);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string typed = DevToolsBrowser::jsonString(c.typed);
    const std::string echo = DevToolsBrowser::jsonString(std::string(" matching ") + c.echo);
    auto summary = [&] {
      return eval(tab, "var s = lib_main.document.getElementById('search_summary'); return s ? s.innerText : '';");
    };
    auto echoed = [&](const char* list) {
      return browser.waitFor(tab, "lib_main.document.getElementById('" + std::string(list) +
                                      "') && lib_main.document.getElementById('search_summary').innerText"
                                      ".replace(/\\s+/g, ' ').indexOf(" + echo + ") >= 0",
                             10s);
    };
    ASSERT_TRUE(clickElement(tab, field));
    ASSERT_TRUE(browser.pressKey(tab, "a", 2));
    ASSERT_TRUE(browser.pressKey(tab, "Backspace"));
    ASSERT_TRUE(browser.type(tab, c.typed));
    EXPECT_TRUE(browser.waitFor(tab, field + ".value == " + typed, 10s)) << eval(tab, "return " + field + ".value;");
    EXPECT_TRUE(echoed("search_list")) << summary();
    ASSERT_TRUE(browser.type(tab, "\n"));
    EXPECT_TRUE(echoed("search_list_fS")) << summary();
    EXPECT_EQ(eval(tab, "return " + field + ".value;"), c.typed);
  }
  EXPECT_EQ(errors(tab), "[]");
}

}  // namespace
}  // namespace kivo::test
