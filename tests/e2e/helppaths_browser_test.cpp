// Help as a new user reaches it in headless Chromium: the Help button of
// the form "Search in Libraries", opened from a library window's document
// menu and from the library view's menu, and Help and F1 when the system
// serves a library folder of the user's own instead of the sample folder.
// Each opens the help library at the chapter of where it was clicked.
// Every click goes through the browser's input, and no script fails.
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

const std::string kDoc = "window.frames.kivomain.frames.kivodoc";

class HelpPaths : public BrowserOnSystem {
 protected:
  std::string eval(const std::string& tab, const std::string& code) {
    return browser.evaluate(tab, code).value_or("(failed)");
  }
  std::string view() const { return "http://127.0.0.1:" + std::to_string(system.webPort) + "/kivo"; }
  // The library frame's row whose text holds the title, as an expression.
  static std::string row(const std::string& title) {
    return "Array.prototype.filter.call(lib_main.document.querySelectorAll('#treetable tr'), function (r) {"
           " return r.textContent.indexOf(" + DevToolsBrowser::jsonString(title) + ") >= 0; })[0]";
  }
  // The library view shown with its rows and their pictures: a click aimed
  // before the pictures came lands beside its target.
  bool viewShown(const std::string& tab, const std::string& title) {
    return browser.waitFor(tab, "window.lib_main && lib_main.document.readyState == 'complete' && " + row(title) +
                                    " && Array.prototype.every.call(lib_main.document.images,"
                                    " function (i) { return i.complete; }) && window.lib_tbar && "
                                    "lib_tbar.document.readyState == 'complete'",
                           60s);
  }
  // The help window a click opened: attached, shown at the chapter; "" and
  // a failure when it did not come.
  std::string helpAt(const std::string& chapter) {
    std::string help;
    EXPECT_TRUE(waitUntil([&] { return !(help = browser.attachToPage("help.html")).empty(); }, kWaitLimit, 50ms));
    if (help.empty()) return help;
    EXPECT_TRUE(browser.waitFor(help, "document.readyState == 'complete' && document.body", 60s));
    EXPECT_EQ(eval(help, "return location.hash;"), "#" + chapter) << eval(help, "return location.href;");
    EXPECT_EQ(eval(help, "return !!document.getElementById(" + DevToolsBrowser::jsonString(chapter) + ");"), "true")
        << eval(help, "return location.href + ' | ' + document.body.innerText.substring(0, 400);");
    return help;
  }
  void shoot(const std::string& session, const std::string& name) {
    std::filesystem::create_directories(binPath("../test-artifacts"));
    const std::string shot = browser.screenshot(session);
    EXPECT_EQ(shot.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    writeFile(binPath("../test-artifacts/" + name + ".png"), shot);
  }
};

struct Size {
  int width, height;
};
constexpr Size kSizes[] = {{1024, 640}, {1920, 1080}};

// The form "Search in Libraries" of a library window: a library opened from
// the library view, a document of it shown, a right click in the document,
// the menu's entry, the form's Help. The form comes with the window's
// library in its address, which names no help.
TEST_F(HelpPaths, SearchInLibrariesOfALibraryWindow) {
  for (const Size& size : kSizes) {
    const std::string shown = std::to_string(size.width) + "x" + std::to_string(size.height);
    SCOPED_TRACE(shown);
    std::string tab = openWatched(view());
    ASSERT_FALSE(tab.empty());
    ASSERT_TRUE(browser.setViewport(tab, size.width, size.height));
    ASSERT_TRUE(viewShown(tab, "Operations Manual PS-400")) << errors(tab);
    ASSERT_TRUE(clickElement(tab, row("Operations Manual PS-400") + ".querySelector('a[href*=\"vL(\"]')"));

    ASSERT_TRUE(browser.waitFor(tab, "window.kivoWindow && kivoWindow.location.href.indexOf('/kivoserv?id=') >= 0 && "
                                     "kivoWindow.document.readyState == 'complete'",
                                60s))
        << errors(tab);
    std::string window = browser.attachToPage("/kivoserv?id=");
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(browser.addScriptOnNewDocument(window, kErrorCollector));
    ASSERT_TRUE(browser.setViewport(window, size.width, size.height));
    ASSERT_TRUE(browser.waitFor(window, "window.frames.kivomain && window.frames.kivomain.frames.kivotree && " +
                                            kDoc + " && " + kDoc + ".document.readyState == 'complete' && "
                                            "window.frames.kivotbar && kivotbar.document.forms.butpressed",
                                60s))
        << errors(window) << docState(browser, window);
    // The window's library in its address, as the library view opens it.
    EXPECT_NE(eval(window, "return location.href;").find("?id="), std::string::npos)
        << eval(window, "return location.href;");

    // The library's start page in the document frame, with its menu.
    ASSERT_TRUE(browser.waitFor(window, kDoc + ".document.getElementById('doc-menu')", 60s))
        << errors(window) << docState(browser, window);
    ASSERT_TRUE(clickElement(window, kDoc + ".document.querySelector('h1, h2, p, td') || " + kDoc + ".document.body",
                             "right"));
    ASSERT_TRUE(browser.waitFor(window, kDoc + ".document.getElementById('doc-menu').style.display == 'block'", 10s))
        << errors(window);
    ASSERT_TRUE(clickElement(window, kDoc + ".document.getElementById('cmenu_adv_col')"));
    ASSERT_TRUE(browser.waitFor(window, kDoc + ".location.href.indexOf('DOCSEARCH') >= 0 && " + kDoc +
                                            ".document.readyState == 'complete' && " + kDoc +
                                            ".document.forms.conditions && " + kDoc +
                                            ".document.forms.conditions.elements.help",
                                60s))
        << errors(window) << docState(browser, window);
    shoot(window, "help-search-in-libraries-form-" + shown);

    ASSERT_TRUE(clickElement(window, kDoc + ".document.forms.conditions.elements.help"));
    std::string help = helpAt("LBmultiple");
    ASSERT_FALSE(help.empty());
    shoot(help, "help-search-in-libraries-" + shown);
    EXPECT_EQ(eval(help, "return document.body.innerText.indexOf('not found');"), "-1");
    eval(help, "window.close(); return 1;");
    EXPECT_EQ(errors(window), "[]");
    EXPECT_EQ(errors(tab), "[]");
    eval(window, "window.close(); return 1;");
  }
}

// The same form from the library view's menu (a right click on a library
// row) opens the same chapter.
TEST_F(HelpPaths, SearchInLibrariesOfTheLibraryView) {
  std::string tab = openWatched(view());
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.setViewport(tab, 1024, 640));
  ASSERT_TRUE(viewShown(tab, "Operations Manual PS-400")) << errors(tab);
  ASSERT_TRUE(clickElement(tab, row("Operations Manual PS-400") + ".querySelector('input[type=checkbox]')"));
  ASSERT_TRUE(clickElement(tab, row("Operations Manual PS-400") + ".cells[0]", "right"));
  ASSERT_TRUE(browser.waitFor(tab, "lib_main.document.getElementById('m_docsearch').style.display == 'block'", 10s))
      << errors(tab);
  ASSERT_TRUE(clickElement(tab, "lib_main.document.getElementById('m_docsearch')"));
  ASSERT_TRUE(browser.waitFor(tab, "window.kivoWindow && kivoWindow.document.readyState == 'complete' && "
                                   "kivoWindow.document.forms.conditions",
                              60s))
      << errors(tab);
  std::string form = browser.attachToPage("LIBCOUNT=1");
  ASSERT_FALSE(form.empty());
  ASSERT_TRUE(browser.setViewport(form, 1024, 640));
  ASSERT_TRUE(clickElement(form, "document.forms.conditions.elements.help"));
  std::string help = helpAt("LBmultiple");
  ASSERT_FALSE(help.empty());
  EXPECT_EQ(errors(form), "[]");
  EXPECT_EQ(errors(tab), "[]");
}

// A library folder of the user's own, without the sample libraries: the
// help library lies beside the programs, and Help of the library view, of a
// library window and of the launcher's F1 still open their chapters.
class OwnLibraryFolder : public HelpPaths {
 protected:
  void SetUp() override {
    KIVO_REQUIRE_TOOL(fileExists(kChromium), "chromium");
    const std::string manifest = own.file("manual.txt");
    writeFile(manifest, "archive pumpnotes.kvo\ncomment Pump Notes [ABC 700 01 R1A]\ntitle Pump notes\n"
                        "folder 1 Pages\n");
    RunResult made = run(binPath("kivomklib"), {manifest, folder()}, {}, std::chrono::seconds(300));
    ASSERT_EQ(made.code, 0) << made.err;
    system.libraryPath = folder();
    HelpPaths::SetUp();
  }
  std::string folder() const { return own.path(); }
  TempDir own;
};

TEST_F(OwnLibraryFolder, HelpAndF1OpenTheirChapters) {
  std::string tab = openWatched(view());
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.setViewport(tab, 1024, 640));
  ASSERT_TRUE(viewShown(tab, "Pump Notes")) << errors(tab);
  // Only the user's own library is listed.
  EXPECT_EQ(eval(tab, "return lib_main.document.body.innerText.indexOf('Operations Manual');"), "-1");
  ASSERT_EQ(eval(tab, "window.__alerts = []; window.alert = function (t) { __alerts.push(String(t)); }; return 1;"),
            "1");
  ASSERT_TRUE(clickElement(tab, "lib_tbar.document.getElementById('showHelp1')"));
  std::string help = helpAt("LibraryBrowser");
  ASSERT_FALSE(help.empty());
  shoot(help, "help-own-folder-view");
  eval(help, "window.close(); return 1;");
  EXPECT_EQ(eval(tab, "return __alerts.join('|');"), "");

  // The user's library in its window: the tool bar's Help.
  std::string window = openWatched(base() + "?AC=LINK&DB=pumpnotes.kvo");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(browser.setViewport(window, 1024, 640));
  ASSERT_TRUE(browser.waitFor(window, "window.kivotbar && kivotbar.document.readyState == 'complete' && "
                                      "kivotbar.document.getElementById('b7')",
                              60s))
      << errors(window);
  ASSERT_EQ(eval(window, "window.__alerts = []; window.alert = function (t) { __alerts.push(String(t)); }; return 1;"),
            "1");
  ASSERT_TRUE(clickElement(window, "kivotbar.document.getElementById('b7')"));
  help = helpAt("DocumentBrowser");
  ASSERT_FALSE(help.empty());
  eval(help, "window.close(); return 1;");
  EXPECT_EQ(eval(window, "return __alerts.join('|');"), "");

  // F1 of the launcher's window opens this address in the browser.
  std::string f1 = openWatched(base() + "?AC=HELP&CH=1023");
  ASSERT_FALSE(f1.empty());
  ASSERT_TRUE(browser.waitFor(f1, "document.readyState == 'complete' && document.body && "
                                  "location.href.indexOf('help.html') >= 0",
                              60s))
      << eval(f1, "return location.href + ' | ' + document.body.innerText.substring(0, 400);");
  EXPECT_EQ(eval(f1, "return location.hash;"), "#1023");
  EXPECT_EQ(eval(f1, "return !!document.getElementById('1023');"), "true");
  shoot(f1, "help-own-folder-f1");
  EXPECT_EQ(errors(tab), "[]");
  EXPECT_EQ(errors(window), "[]");
  EXPECT_EQ(errors(f1), "[]");
}

}  // namespace
}  // namespace kivo::test
