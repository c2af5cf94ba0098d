// What a new user reaches with the mouse and the keyboard in the library
// view and the library pages: the context menu's entries, the preferences
// and their folder filter, the search lists' columns, the docset filter
// panel, the help topics, notes without a section and compare hits. Every
// click and key goes through the browser's input as a user's would, and
// every step fails on any script or console error.
#include "tests/e2e/browsersystem.h"
#include "tests/e2e/libviewfolders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

// The centre of the element that the expression (run in the top window)
// yields, in the tab's viewport: frame offsets added up to the top.
const char* const kCentre =
    "var el = (function(){ return @EL@; })(); if (!el) return 'none';"
    " el.scrollIntoView({block: 'center'});"
    " var r = el.getBoundingClientRect(), x = r.left + r.width / 2, y = r.top + r.height / 2;"
    " for (var w = el.ownerDocument.defaultView; w !== w.top; w = w.parent) {"
    "   var f = w.frameElement.getBoundingClientRect(); x += f.left; y += f.top; }"
    " return Math.round(x) + ',' + Math.round(y);";

class ViewControls : public BrowserOnSystem {
 protected:
  std::string eval(const std::string& tab, const std::string& code) {
    return browser.evaluate(tab, code).value_or("(failed)");
  }
  std::string view(const std::string& query = "") const {
    return "http://127.0.0.1:" + std::to_string(system.webPort) + "/kivo" + query;
  }
  // Clicks the element the expression yields with the mouse; false when
  // there is none.
  bool clickOn(const std::string& tab, const std::string& element, const std::string& button = "left") {
    std::string code = kCentre;
    code.replace(code.find("@EL@"), 4, element);
    std::string at = eval(tab, code);
    size_t comma = at.find(',');
    if (comma == std::string::npos) return false;
    return browser.click(tab, std::atof(at.c_str()), std::atof(at.c_str() + comma + 1), button);
  }
  // The library frame's row whose text holds the label, as an expression.
  static std::string row(const std::string& label) {
    return "Array.prototype.filter.call(lib_main.document.querySelectorAll('#treetable tr'), function (r) {"
           " return r.textContent.indexOf(" + DevToolsBrowser::jsonString(label) + ") >= 0; })[0]";
  }
  // The tool bar's own frame loaded, its images too: a click before that may
  // land where a button is not yet, or in a page about to be replaced.
  bool toolBarShown(const std::string& tab) {
    return browser.waitFor(tab, "window.lib_tbar && lib_tbar.document.readyState == 'complete' && "
                                "lib_tbar.document.getElementById('showPref1') && "
                                "lib_tbar.document.getElementById('kivo_search_inp')",
                           60s);
  }
  bool treeShown(const std::string& tab, const std::string& condition = "true") {
    return browser.waitFor(tab, "window.lib_main && lib_main.document.readyState == 'complete' && "
                                "lib_main.document.getElementById('treetable') && (" + condition + ")",
                           60s);
  }
};

// A library opened in the library window, then a right click on another
// and "Open library in new window": the other opens in a window of its own,
// and the library window keeps the first.
TEST_F(ViewControls, ContextMenuOpensTheLibraryInANewWindow) {
  std::string tab = openWatched(view());
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(treeShown(tab, row("Operations Manual"))) << errors(tab);
  ASSERT_TRUE(clickOn(tab, row("Installation Guide PS-400 R1A") + ".querySelector('a')"));
  ASSERT_TRUE(browser.waitFor(tab, "window.kivoWindow && kivoWindow.location.href.indexOf('/kivoserv?id=') >= 0 && "
                                   "kivoWindow.document.readyState == 'complete'",
                              60s))
      << errors(tab);
  const std::string first = eval(tab, "return kivoWindow.location.href;");

  ASSERT_TRUE(clickOn(tab, row("Operations Manual") + ".cells[0]", "right"));
  ASSERT_TRUE(browser.waitFor(tab, "lib_main.document.getElementById('bg-menu').style.display == 'block'", 10s));
  EXPECT_EQ(eval(tab, "return lib_main.document.getElementById('m_open').style.display;"), "block");
  ASSERT_TRUE(clickOn(tab, "lib_main.document.getElementById('m_open')"));
  EXPECT_TRUE(browser.waitFor(tab, "window.newKivoWindow && newKivoWindow.location.href.indexOf('/kivoserv?id=') >= 0 && "
                                   "newKivoWindow.document.readyState == 'complete' && newKivoWindow.frames.length > 0",
                              60s))
      << errors(tab);
  EXPECT_EQ(eval(tab, "return newKivoWindow !== kivoWindow && !kivoWindow.closed && newKivoWindow.name != 'KIVOwin';"),
            "true");
  EXPECT_EQ(eval(tab, "return kivoWindow.location.href;"), first);
  EXPECT_NE(eval(tab, "return newKivoWindow.location.href;"), first);
  EXPECT_EQ(eval(tab, "return lib_main.document.getElementById('bg-menu').style.display;"), "none");
  EXPECT_EQ(errors(tab), "[]");
}

// A right click on the empty space below the last row opens the menu, as
// one on a row does.
TEST_F(ViewControls, ARightClickBelowTheLastRowOpensTheMenu) {
  std::string tab = openWatched(view());
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(treeShown(tab, row("Operations Manual"))) << errors(tab);
  const std::string at =
      eval(tab, "var f = lib_main.frameElement.getBoundingClientRect(), rows = lib_main.document.getElementById("
                "'treetable').getBoundingClientRect(), y = lib_main.innerHeight - 12;"
                " if (rows.bottom >= y) return 'no room below the rows';"
                " return Math.round(f.left + 40) + ',' + Math.round(f.top + y);");
  const size_t comma = at.find(',');
  ASSERT_NE(comma, std::string::npos) << at;
  ASSERT_TRUE(browser.click(tab, std::atof(at.c_str()), std::atof(at.c_str() + comma + 1), "right"));
  EXPECT_TRUE(browser.waitFor(tab, "lib_main.document.getElementById('bg-menu').style.display == 'block'", 10s))
      << errors(tab);
  EXPECT_EQ(errors(tab), "[]");
}

// The preferences of the sample folder: the column boxes beside their
// labels (a click on a label ticks its box), and neither library types nor
// folders, as the help says for a folder without folders.
TEST_F(ViewControls, PreferencesBoxesSitBesideTheirLabels) {
  std::string tab = openWatched(view());
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(treeShown(tab)) << errors(tab);
  ASSERT_TRUE(toolBarShown(tab)) << errors(tab);
  ASSERT_TRUE(clickOn(tab, "lib_tbar.document.getElementById('showPref1')"));
  const std::string d = "lib_main.document";
  ASSERT_TRUE(browser.waitFor(tab, d + ".forms.user_pref && " + d + ".readyState == 'complete'", 60s)) << errors(tab);
  for (const char* box : {"che11", "che12"}) {
    SCOPED_TRACE(box);
    const std::string b = d + ".getElementById('" + box + "')";
    EXPECT_EQ(eval(tab, "var b = " + b + ", l = b.parentNode, r = " + d + ".createRange();"
                        " r.selectNodeContents(l.lastChild);"
                        " var gap = r.getBoundingClientRect().left - b.getBoundingClientRect().right;"
                        " return l.tagName + ' ' + (gap >= 0 && gap < 12);"),
              "LABEL true");
  }
  EXPECT_EQ(eval(tab, "return !!" + d + ".getElementById('che1') + ' ' + (" + d + ".querySelector('select') != null);"),
            "false false");
  const std::string size = d + ".getElementById('che12')";
  const std::string before = eval(tab, "return " + size + ".checked;");
  ASSERT_TRUE(clickOn(tab, "(function () { var r = " + d + ".createRange(); r.selectNodeContents(" + size +
                               ".parentNode.lastChild); return { getBoundingClientRect: function () {"
                               " return r.getBoundingClientRect(); }, scrollIntoView: function () {},"
                               " ownerDocument: " + d + " }; })()"));
  EXPECT_NE(eval(tab, "return " + size + ".checked;"), before);
  std::string shot = browser.screenshot(tab);
  std::filesystem::create_directories(binPath("../test-artifacts"));
  writeFile(binPath("../test-artifacts/preferences.png"), shot);
  EXPECT_EQ(errors(tab), "[]");
}

// The sample libraries lie in no folder: the root is the one folder. A click
// on its row closes and opens it, and so does its menu entry.
TEST_F(ViewControls, AClickOnAFolderRowOpensAndClosesIt) {
  std::string tab = openWatched(view());
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(treeShown(tab, row("Operations Manual"))) << errors(tab);
  const std::string root = "lib_main.document.querySelector('#treetable tr.folder')";
  ASSERT_TRUE(clickOn(tab, root + ".cells[1]"));
  ASSERT_TRUE(treeShown(tab, "!" + row("Operations Manual") + " && " + root)) << errors(tab);
  // Closed: a click on its label opens it again.
  ASSERT_TRUE(clickOn(tab, root + ".querySelector('a')"));
  ASSERT_TRUE(treeShown(tab, row("Operations Manual"))) << errors(tab);

  ASSERT_TRUE(clickOn(tab, root + ".cells[1]", "right"));
  ASSERT_TRUE(browser.waitFor(tab, "lib_main.document.getElementById('bg-menu').style.display == 'block'", 10s));
  EXPECT_EQ(eval(tab, "return lib_main.document.getElementById('m_togglefolder').style.display;"), "block");
  ASSERT_TRUE(clickOn(tab, "lib_main.document.getElementById('m_togglefolder')"));
  ASSERT_TRUE(treeShown(tab, "!" + row("Operations Manual"))) << errors(tab);
  EXPECT_EQ(errors(tab), "[]");
}

// "Search libraries" from the menu with a title and an identity that three
// revisions share: the newest is listed, the two older are duplicates; the
// tool bar's search keeps the same one. The form offers no folders where
// the library folder has none.
TEST_F(ViewControls, LibrarySearchesListTheNewestRevision) {
  std::string tab = openWatched(view());
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(treeShown(tab, row("Operations Manual"))) << errors(tab);
  ASSERT_TRUE(clickOn(tab, row("Operations Manual") + ".cells[1]", "right"));
  ASSERT_TRUE(browser.waitFor(tab, "lib_main.document.getElementById('bg-menu').style.display == 'block'", 10s));
  ASSERT_TRUE(clickOn(tab, "lib_main.document.getElementById('m_search')"));
  const std::string form = "lib_main.document.forms.conditions";
  ASSERT_TRUE(browser.waitFor(tab, "lib_main.document.readyState == 'complete' && " + form, 60s)) << errors(tab);
  EXPECT_EQ(eval(tab, "return !!" + form + ".sys + ' ' + lib_main.document.body.textContent.indexOf("
                      "'Show only libraries for');"),
            "false -1");
  ASSERT_TRUE(clickOn(tab, form + ".lib_title1"));
  ASSERT_TRUE(browser.type(tab, "Guide"));
  ASSERT_TRUE(clickOn(tab, form + ".lib_id"));
  ASSERT_TRUE(browser.type(tab, "1553-KVO 110 02"));
  ASSERT_TRUE(clickOn(tab, form + ".querySelector('input[type=submit]')"));
  ASSERT_TRUE(browser.waitFor(tab, "lib_main.location.href.indexOf('SEARCHLIB') >= 0 && "
                                   "lib_main.document.readyState == 'complete' && "
                                   "lib_main.document.getElementById('results')",
                              60s))
      << errors(tab);
  const std::string rows = "Array.prototype.map.call(lib_main.document.querySelectorAll('#results tr.b1, #results "
                           "tr.b2'), function (r) { return r.cells[1].textContent.trim(); }).join('|')";
  EXPECT_EQ(eval(tab, "return " + rows + ";"), "Installation Guide PS-400 R2B");
  const std::string text = eval(tab, "return lib_main.document.body.textContent;");
  EXPECT_NE(text.find("3 libraries found"), std::string::npos) << text;
  EXPECT_EQ(eval(tab, "return /\\b2\\s*duplicate libraries were hidden/.test(lib_main.document.body.textContent);"),
            "true")
      << text;
  std::string shot = browser.screenshot(tab);
  std::filesystem::create_directories(binPath("../test-artifacts"));
  writeFile(binPath("../test-artifacts/advanced-library-search.png"), shot);
  // The pattern echoed as it was typed; the title opens the library as its
  // icon does.
  EXPECT_EQ(eval(tab, "return lib_main.document.querySelector('td.c15').textContent;"), "Guide");
  ASSERT_TRUE(clickOn(tab, "lib_main.document.querySelector('#results tr.b1, #results tr.b2').cells[1]"
                           ".querySelectorAll('a')[1]"));
  ASSERT_TRUE(browser.waitFor(tab, "window.kivoWindow && kivoWindow.location.href.indexOf('/kivoserv?id=') >= 0 && "
                                   "kivoWindow.document.readyState == 'complete'",
                              60s))
      << errors(tab);
  eval(tab, "kivoWindow.close(); return 1;");

  ASSERT_TRUE(toolBarShown(tab)) << errors(tab);
  ASSERT_TRUE(clickOn(tab, "lib_tbar.document.getElementById('kivo_search_inp')"));
  ASSERT_TRUE(browser.type(tab, "installation guide\n"));
  ASSERT_TRUE(browser.waitFor(tab, "lib_main.document.getElementById('search_list_fS') && "
                                   "lib_main.document.querySelectorAll('#search_list_fS tr.srrow').length >= 1",
                              60s))
      << errors(tab);
  EXPECT_EQ(eval(tab, "return Array.prototype.map.call(lib_main.document.querySelectorAll('#search_list_fS "
                      "tr.srrow a'), function (a) { return a.textContent; }).join('|');"),
            "Installation Guide PS-400 R2B");
  EXPECT_EQ(errors(tab), "[]");
}

// The category filter's funnel: only in a library with categories, grey
// until a filter is set and red while one is; a folder the filter leaves
// empty is not shown.
TEST_F(ViewControls, CategoryFunnelAndFoldersTheFilterEmpties) {
  const std::string tree = "window.frames.kivomain.kivotree.document";
  const std::string icon = tree + ".getElementById('kivo-filter-icon')";
  auto treeReady = [&](const std::string& tab, const std::string& text) {
    return browser.waitFor(tab, "window.frames.kivomain && window.frames.kivomain.kivotree && " + tree +
                                    ".readyState == 'complete' && " + tree + ".getElementById('kivo-toc-toolbar') && " +
                                    tree + ".body.textContent.indexOf(" + DevToolsBrowser::jsonString(text) + ") >= 0",
                           60s);
  };
  for (const char* library : {"opsmanual.kvo", "install_r2b.kvo"}) {
    SCOPED_TRACE(library);
    std::string tab = openWatched(base() + "?AC=LINK&DB=" + library);
    ASSERT_FALSE(tab.empty());
    ASSERT_TRUE(treeReady(tab, "")) << errors(tab);
    EXPECT_EQ(eval(tab, "return !!" + icon + ";"), "false");
    EXPECT_EQ(errors(tab), "[]");
  }

  std::string tab = openWatched(base() + "?AC=LINK&DB=docset.kvo");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(treeReady(tab, "Quick Reference")) << errors(tab);
  ASSERT_TRUE(browser.waitFor(tab, icon, 10s));
  EXPECT_NE(eval(tab, "return " + icon + ".src;").find("IM=136"), std::string::npos);
  // Shown where the user sees it: loaded, in the tab bar, not covered.
  ASSERT_TRUE(browser.waitFor(tab, icon + ".complete && " + icon + ".naturalWidth > 0", 10s));
  EXPECT_EQ(eval(tab, "var i = " + icon + ", r = i.getBoundingClientRect(), d = i.ownerDocument;"
                      " return d.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === i;"),
            "true");
  ASSERT_TRUE(clickOn(tab, icon));
  const std::string box = "Array.prototype.filter.call(" + tree + ".querySelectorAll('.dwf label'), function (l) {"
                          " return l.textContent.indexOf('Operation') >= 0; })[0]";
  ASSERT_TRUE(browser.waitFor(tab, box, 10s)) << errors(tab);
  ASSERT_TRUE(clickOn(tab, box + ".querySelector('input')"));
  ASSERT_TRUE(browser.waitFor(tab, tree + ".body.textContent.indexOf('Quick Reference') < 0", 10s)) << errors(tab);
  EXPECT_NE(eval(tab, "return " + tree + ".body.textContent;").find("Getting Started"), std::string::npos);
  ASSERT_TRUE(browser.waitFor(tab, icon + " && " + icon + ".src.indexOf('IM=135') >= 0", 10s))
      << eval(tab, "return " + icon + ".src;");
  std::string shot = browser.screenshot(tab);
  std::filesystem::create_directories(binPath("../test-artifacts"));
  writeFile(binPath("../test-artifacts/category-filter.png"), shot);
  ASSERT_TRUE(clickOn(tab, box + ".querySelector('input')"));
  ASSERT_TRUE(browser.waitFor(tab, tree + ".body.textContent.indexOf('Quick Reference') >= 0", 10s)) << errors(tab);
  ASSERT_TRUE(browser.waitFor(tab, icon + " && " + icon + ".src.indexOf('IM=136') >= 0", 10s));
  EXPECT_EQ(errors(tab), "[]");
}

// The tool bar leads to the preferences; their folder filter offers the
// top-level folders only, and a folder chosen there limits the tree to it.
// Each heading named stands over a value cell of the first row with the
// class: "Identity= Date= ..." ('!' where none lines up), then the text of
// the row's last cell.
std::string headingsOverValues(const std::string& document, const std::string& headCells,
                               const std::string& rowClass, const std::string& names) {
  return "var d = " + document + ";"
         " var heads = Array.prototype.filter.call(d.querySelectorAll(" + DevToolsBrowser::jsonString(headCells) +
         "), function (c) { return /^(" + names + ")$/.test(c.textContent.trim()); });"
         " var row = d.querySelector('tr." + rowClass + "'); if (!row) return 'no row';"
         " return heads.map(function (h) { var a = h.getBoundingClientRect();"
         "   var over = Array.prototype.some.call(row.cells, function (c) { var b = c.getBoundingClientRect();"
         "     return Math.abs(a.left - b.left) <= 1 && Math.abs(a.right - b.right) <= 1; });"
         "   return h.textContent.trim() + (over ? '=' : '!'); }).join(' ') + ' ' +"
         " row.cells[row.cells.length - 1].textContent.trim();";
}

// Typed into the tool bar's field, the instant list and (Enter) the full
// list show their headings over their values, the size with its unit.
TEST_F(ViewControls, LibrarySearchListsLineUpTheirColumns) {
  std::string tab = openWatched(view());
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(treeShown(tab)) << errors(tab);
  ASSERT_TRUE(toolBarShown(tab)) << errors(tab);
  ASSERT_TRUE(clickOn(tab, "lib_tbar.document.getElementById('kivo_search_inp')"));
  ASSERT_TRUE(browser.type(tab, "guide"));
  ASSERT_TRUE(browser.waitFor(tab, "lib_main.document.querySelectorAll('#search_list tr.srrow').length >= 1", 60s))
      << errors(tab);
  // The tool bar's load may end after the typing (its last image late): the
  // pattern stays for Enter.
  EXPECT_EQ(eval(tab, "lib_tbar.tbLoad(); return lib_tbar.document.getElementById('kivo_search_inp').value;"),
            "guide");
  EXPECT_EQ(eval(tab, headingsOverValues("lib_main.document", "td.srhead", "srrow", "Identity|Date|Size")),
            "Identity= Date= Size= 0.1 MB");
  ASSERT_TRUE(browser.type(tab, "\n"));
  ASSERT_TRUE(browser.waitFor(tab, "lib_main.document.querySelectorAll('#search_list_fS tr.srrow').length >= 1", 60s))
      << errors(tab);
  EXPECT_EQ(eval(tab, headingsOverValues("lib_main.document", "td.srhead", "srrow", "Identity|Date|Size")),
            "Identity= Date= Size= 0.1 MB");
  EXPECT_EQ(errors(tab), "[]");
}

// The library window's instant list: its fixed heading over the rows.
TEST_F(ViewControls, LibraryInstantListLinesUpItsColumns) {
  std::string tab = openWatched(base() + "?AC=LINK&DB=opsmanual.kvo");
  ASSERT_FALSE(tab.empty());
  const std::string frame = "window.frames.kivomain.frames.kivodoc";
  const std::string doc = frame + ".document";
  // The library's start page in the document frame, not the blank page a
  // new frame holds until its own arrives (and would replace the list).
  ASSERT_TRUE(browser.waitFor(tab, "typeof top.instantLoadsPending != 'undefined' && top.instantLoadsPending == 0 && "
                                   "window.frames.kivotbar && window.frames.kivotbar.document.forms.lib && " +
                                       frame + ".location.href.indexOf('FN=kivodoc.html') >= 0 && " + doc +
                                       ".readyState == 'complete'",
                              60s))
      << errors(tab);
  ASSERT_TRUE(clickOn(tab, "window.frames.kivotbar.document.forms.lib.elements.PA"));
  ASSERT_TRUE(browser.type(tab, "maint"));
  ASSERT_TRUE(browser.waitFor(tab, doc + ".querySelectorAll('tr.instantrow').length >= 1", 60s)) << errors(tab);
  EXPECT_EQ(eval(tab, headingsOverValues(doc, "#searchHead td", "instantrow", "Title|Type|Identity")).substr(0, 22),
            "Title= Type= Identity=");
  EXPECT_EQ(errors(tab), "[]");
}

// The docset's filter panel: a category's box, cleared, hides that
// category's documents from the tree and is kept; set again, they return.
TEST_F(ViewControls, DocsetCategoryBoxesFilterTheTree) {
  std::string tab = openWatched(base() + "?AC=LINK&DB=docset.kvo");
  ASSERT_FALSE(tab.empty());
  const std::string tree = "window.frames.kivomain.kivotree.document";
  ASSERT_TRUE(browser.waitFor(tab, "window.frames.kivomain && window.frames.kivomain.kivotree && " + tree +
                                       ".readyState == 'complete' && " + tree + ".getElementById('kivo-filter-icon') && " +
                                       tree + ".body.textContent.indexOf('Service Contacts') >= 0",
                              60s))
      << errors(tab);
  ASSERT_TRUE(clickOn(tab, tree + ".getElementById('kivo-filter-icon')"));
  const std::string box = "Array.prototype.filter.call(" + tree + ".querySelectorAll('.dwf label'), function (l) {"
                          " return l.textContent.indexOf('General') >= 0; })[0]";
  ASSERT_TRUE(browser.waitFor(tab, box, 10s)) << errors(tab);
  ASSERT_TRUE(clickOn(tab, box + ".querySelector('input')"));
  ASSERT_TRUE(browser.waitFor(tab, tree + ".body.textContent.indexOf('Service Contacts') < 0", 10s)) << errors(tab);
  std::string text = eval(tab, "return " + tree + ".body.textContent;");
  EXPECT_NE(text.find("Welcome"), std::string::npos) << text;
  EXPECT_EQ(text.find("The PS-400 Documentation Set"), std::string::npos) << text;
  EXPECT_EQ(eval(tab, "return " + box + ".querySelector('input').checked;"), "false");
  EXPECT_NE(eval(tab, "return document.cookie;").find("KIVO_PS400_FILTERS=2"), std::string::npos);
  ASSERT_TRUE(clickOn(tab, box + ".querySelector('input')"));
  ASSERT_TRUE(browser.waitFor(tab, tree + ".body.textContent.indexOf('Service Contacts') >= 0", 10s)) << errors(tab);
  EXPECT_EQ(eval(tab, "return document.cookie;").find("KIVO_PS400_FILTERS"), std::string::npos);
  EXPECT_EQ(errors(tab), "[]");
}

// Help and "What's new!" of the library view and of a library window open
// the help library at a topic it holds.
TEST_F(ViewControls, HelpButtonsOpenTopicsTheHelpHolds) {
  const struct {
    const char* page;      // below /kivo or /kivoserv
    const char* ready;     // the page is there
    const char* element;   // what the user clicks
    const char* topic;
  } cases[] = {
      {"/kivo", "window.lib_tbar && lib_tbar.document.getElementById('showHelp1') && window.lib_main && "
                "lib_main.document.getElementById('treetable')",
       "lib_tbar.document.getElementById('showHelp1')", "LibraryBrowser"},
      {"/kivo", "window.lib_tbar && lib_tbar.document.getElementById('whatsnewrow') && window.lib_main && "
                "lib_main.document.getElementById('treetable')",
       "lib_tbar.document.getElementById('whatsnewrow')", "WhatsNew"},
      {"/kivoserv?AC=LINK&DB=opsmanual.kvo", "window.kivotbar && kivotbar.document.getElementById('b7')",
       "kivotbar.document.getElementById('b7')", "DocumentBrowser"},
      {"/kivoserv?AC=LINK&DB=opsmanual.kvo", "window.kivotbar && kivotbar.document.getElementById('wn1')",
       "kivotbar.document.getElementById('wn1')", "WhatsNew"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.topic);
    std::string tab = openWatched("http://127.0.0.1:" + std::to_string(system.webPort) + c.page);
    ASSERT_FALSE(tab.empty());
    ASSERT_TRUE(browser.waitFor(tab, std::string("document.readyState == 'complete' && ") + c.ready, 60s))
        << errors(tab);
    // The window the page opens, kept where the test can read it.
    ASSERT_EQ(eval(tab, "var open = window.open; window.open = function () {"
                        " return window.__opened = open.apply(window, arguments); }; return 1;"),
              "1");
    ASSERT_TRUE(clickOn(tab, c.element));
    ASSERT_TRUE(browser.waitFor(tab, "window.__opened && __opened.document.readyState == 'complete' && "
                                     "__opened.location.href.indexOf('help.html') >= 0",
                                60s))
        << errors(tab);
    EXPECT_EQ(eval(tab, "return __opened.location.hash;"), std::string("#") + c.topic);
    EXPECT_EQ(eval(tab, std::string("return !!__opened.document.getElementById('") + c.topic + "');"), "true");
    eval(tab, "__opened.close(); return 1;");
    EXPECT_EQ(errors(tab), "[]");
    // "What's new!" hides itself once read: forgotten for the next case.
    EXPECT_EQ(eval(tab, "document.cookie.split('; ').forEach(function (c) { var n = c.split('=')[0];"
                        " if (/WHATSNEW/.test(n)) document.cookie = n + '=; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/';"
                        " }); return /WHATSNEW/.test(document.cookie);"),
              "false");
  }
}

// A compare result's document opens with its library's tool bar and frames,
// in a window of its own beside the results.
TEST_F(ViewControls, CompareHitOpensInTheLibrarysFrameset) {
  std::string tab = openWatched(base() + "?AC=COMPEXE&ID=install_r2b.kvo&IC=install_r2a.kvo");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.waitFor(tab, "document.readyState == 'complete' && document.body && "
                                   "document.body.textContent.indexOf('Compare Results') >= 0",
                              120s))
      << errors(tab);
  const std::string hit = "Array.prototype.filter.call(document.querySelectorAll('td.c1 a'), function (a) {"
                          " return a.textContent.indexOf('PUMPSET') >= 0; })[0]";
  ASSERT_TRUE(clickOn(tab, hit));
  const std::string shown = "window.open('', 'KIVOcompdoc')";
  const std::string main = shown + ".frames.kivomain";
  // The daemon names members in lower case: the document is known by its
  // title.
  ASSERT_TRUE(browser.waitFor(tab, shown + ".frames.kivotbar && " + shown +
                                       ".frames.kivotbar.document.forms.lib && " + main + " && " + main +
                                       ".kivodoc && " + main + ".kivodoc.location.href.toLowerCase().indexOf("
                                       "'19082-kvo11002uen') >= 0 && " + main +
                                       ".kivodoc.document.readyState == 'complete' && " + main +
                                       ".kivodoc.document.title.indexOf('PUMPSET') == 0",
                              60s))
      << errors(tab) << eval(tab, "return " + main + ".kivodoc.location.href;");
  // The library's own frame set: its tree beside the document.
  EXPECT_TRUE(browser.waitFor(tab, main + ".kivotree && " + main + ".kivotree.document.body && " + main +
                                       ".kivotree.document.body.textContent.indexOf('Commands and Printouts') >= 0",
                              10s));
  EXPECT_NE(eval(tab, "return document.body.textContent;").find("Compare Results"), std::string::npos);
  EXPECT_EQ(errors(tab), "[]");
}

class FolderControls : public ViewControls {
 protected:
  void SetUp() override {
    KIVO_REQUIRE_TOOL(fileExists(kChromium), "chromium");
    ASSERT_EQ(prepareLibraryFolders(system), "");
    ViewControls::SetUp();
  }
};

// A click beside a folder's label, on its row, opens and closes it.
TEST_F(FolderControls, AClickOnAFolderRowOpensAndClosesIt) {
  std::string tab = openWatched(view());
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(treeShown(tab, row("Pumps"))) << errors(tab);
  ASSERT_TRUE(clickOn(tab, row("Pumps") + ".cells[1]"));
  ASSERT_TRUE(treeShown(tab, row("Pump guide"))) << errors(tab);
  ASSERT_TRUE(clickOn(tab, row("Pumps") + ".cells[1]"));
  ASSERT_TRUE(treeShown(tab, "!" + row("Pump guide"))) << errors(tab);
  EXPECT_EQ(errors(tab), "[]");
}

TEST_F(FolderControls, PreferencesFolderFilterLimitsTheTree) {
  std::string tab = openWatched(view());
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(treeShown(tab, "lib_main.document.body.textContent.indexOf('Valves') >= 0")) << errors(tab);
  ASSERT_TRUE(toolBarShown(tab)) << errors(tab);
  ASSERT_TRUE(clickOn(tab, "lib_tbar.document.getElementById('showPref1')"));
  ASSERT_TRUE(browser.waitFor(tab, "lib_main.document.forms.user_pref && lib_main.document.readyState == 'complete'",
                              60s))
      << errors(tab);
  const std::string options = "lib_main.document.forms.user_pref.sys.options";
  EXPECT_EQ(eval(tab, "return Array.prototype.map.call(" + options + ", function (o) {"
                      " return o.textContent.trim(); }).join('|');"),
            "Pumps|Valves");
  ASSERT_TRUE(clickOn(tab, options + "[0]"));
  EXPECT_EQ(eval(tab, "return " + options + "[0].selected + ' ' + " + options + "[1].selected;"), "true false");
  ASSERT_TRUE(clickOn(tab, "lib_main.document.querySelector('input[value=\"   Apply   \"]')"));
  EXPECT_TRUE(treeShown(tab, "lib_main.document.body.textContent.indexOf('Valves') < 0")) << errors(tab);
  const std::string text = eval(tab, "return lib_main.document.body.textContent;");
  EXPECT_NE(text.find("Pumps"), std::string::npos) << text;
  EXPECT_EQ(eval(tab, "return lib_main.document.querySelector('tr.thead img').title;"),
            "A limited view is defined. To reset the view, open the Preferences page.");
  // The help library stays within reach of the limited view.
  EXPECT_EQ(eval(tab, "return helpCount > 0 && helpID != '';"), "true");
  EXPECT_EQ(errors(tab), "[]");
}

}  // namespace
}  // namespace kivo::test
