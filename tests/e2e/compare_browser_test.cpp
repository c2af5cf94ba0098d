// The library comparison in headless Chromium: the selection page of two
// revisions, Swap twice (the roles change, op=notime is added once), the
// COD/POD box and a document type chosen, Execute; the wait page passes on
// to the result page with the differing sections of the changed command.
// No script fails on the way.
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

class CompareBrowser : public BrowserOnSystem {
 protected:
  // Copies of two revisions with times a day apart, so that R2B is the
  // newer one whatever order the build wrote them in.
  void SetUp() override {
    const std::string libraries = system.libraries.path();
    ASSERT_TRUE(placeWithTime("install_r2a.kvo", libraries, 1767225600));
    ASSERT_TRUE(placeWithTime("install_r2b.kvo", libraries, 1767225600 + 86400));
    BrowserOnSystem::SetUp();
  }

  static bool placeWithTime(const std::string& name, const std::string& folder, time_t time) {
    std::error_code ec;
    const std::string target = folder + "/" + name;
    std::filesystem::copy_file(binPath("libraries/" + name), target, ec);
    const timespec times[2] = {{time, 0}, {time, 0}};
    return !ec && ::utimensat(AT_FDCWD, target.c_str(), times, 0) == 0;
  }

  std::string text(const std::string& tab, const std::string& expression) {
    return browser.evaluate(tab, "return " + expression + ";").value_or("no answer");
  }
  std::string state(const std::string& tab) {
    return text(tab, "location.href + ' | ' + (document.body ? document.body.innerText.substring(0, 600) : '')") +
           "\ncame from: " + text(tab, "document.referrer");
  }
};

const std::string kNewTitle = "document.getElementById('newtitle').textContent";
const std::string kOldTitle = "document.getElementById('oldtitle').textContent";
const std::string kReady = "document.readyState == 'complete' && document.getElementById('newtitle')";

TEST_F(CompareBrowser, SelectSwapExecuteAndResults) {
  std::string tab = browser.openPage("about:blank");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.watchConsole(tab));
  ASSERT_TRUE(browser.addScriptOnNewDocument(tab, kErrorCollector));
  ASSERT_TRUE(browser.navigate(tab, base() + "?AC=COMPSEL&ID=install_r2b.kvo&IC=install_r2a.kvo"));
  ASSERT_TRUE(browser.waitFor(tab, kReady, 90s)) << errors(tab) << state(tab);
  EXPECT_EQ(text(tab, kNewTitle), "Installation Guide PS-400 R2B");
  EXPECT_EQ(text(tab, kOldTitle), "Installation Guide PS-400 R2A");

  // The ID library was the newer: Swap exchanges id and ic and adds
  // op=notime, which keeps the ID library the new one.
  ASSERT_TRUE(browser.evaluate(tab, "document.forms.Selection.swap.click(); return 1;"));
  ASSERT_TRUE(browser.waitFor(tab, "location.href.indexOf('op=notime') >= 0 && " + std::string(kReady), 90s))
      << errors(tab) << state(tab);
  const std::string swapped = text(tab, "location.search");
  EXPECT_NE(swapped.find("ic=install_r2b.kvo"), std::string::npos) << swapped;
  EXPECT_NE(swapped.find("id=install_r2a.kvo"), std::string::npos) << swapped;
  EXPECT_EQ(text(tab, kNewTitle), "Installation Guide PS-400 R2A");
  EXPECT_EQ(text(tab, kOldTitle), "Installation Guide PS-400 R2B");

  // With op given, Swap exchanges the two again and adds nothing.
  ASSERT_TRUE(browser.evaluate(tab, "document.forms.Selection.swap.click(); return 1;"));
  ASSERT_TRUE(browser.waitFor(tab, "location.search.indexOf('id=install_r2b.kvo') >= 0 && " + std::string(kReady),
                              90s))
      << errors(tab) << state(tab);
  EXPECT_EQ(text(tab, "location.search.split('op=notime').length"), "2") << state(tab);
  EXPECT_EQ(text(tab, kNewTitle), "Installation Guide PS-400 R2B");

  // Commands only, with their contents compared.
  ASSERT_TRUE(browser.evaluate(tab, "var f = document.forms.Selection; f.codpod.checked = true;"
                                    " f.DDC.value = '19082'; f.execute.click(); return 1;"));
  ASSERT_TRUE(browser.waitFor(tab, "location.search.indexOf('AC=COMPEXE') >= 0 && document.readyState == 'complete'"
                                   " && document.body && document.body.textContent.indexOf('Compare Results') >= 0",
                              120s))
      << errors(tab) << state(tab);

  // The wait page came between (the result replaced it, so it is the
  // result's referrer), with the checked values in its reload.
  const std::string wait = text(tab, "document.referrer");
  EXPECT_NE(wait.find("AC=COMPMSG"), std::string::npos) << wait;
  EXPECT_NE(wait.find("CP=codpod"), std::string::npos) << wait;
  EXPECT_NE(wait.find("DDC=19082"), std::string::npos) << wait;
  const std::string waitPage = text(tab, "(function () { var x = new XMLHttpRequest();"
                                         " x.open('GET', document.referrer, false); x.send(); return x.responseText; })()");
  EXPECT_NE(waitPage.find("<title>Compare Libraries: Message - [KIVOwin]</title>"), std::string::npos) << waitPage;
  EXPECT_NE(waitPage.find("Compare is now executing, please wait"), std::string::npos) << waitPage;

  // The result: PUMPSET renumbered in R2B, matched by its name, with the
  // parameter item that differs under its rows; PUMPRESET is gone; no
  // other document type.
  const std::string query = text(tab, "location.search");
  EXPECT_NE(query.find("CP=codpod"), std::string::npos) << query;
  EXPECT_NE(query.find("DDC=19082"), std::string::npos) << query;
  const std::string html = text(tab, "document.documentElement.outerHTML");
  for (const char* part : {"FN=2_19082-KVO11002Uen.A.", "FN=1_19082-KVO11002Uen.A.", "FN=3_19082-KVO11002Uen.A.",
                           "class=\"prmitem\"", "Removed document"})
    EXPECT_NE(html.find(part), std::string::npos) << part << "\n" << html;
  EXPECT_EQ(html.find("FN=10_1531"), std::string::npos);
  // A legend over the list says what each change icon means, with the
  // icons the rows show.
  EXPECT_EQ(text(tab, "document.getElementById('legend').innerText.replace(/\\s+/g, ' ').trim()"),
            "New document Removed document Changed document (new) Changed document (old)");
  EXPECT_EQ(text(tab, "(function () { var shown = {}; Array.prototype.forEach.call("
                      "document.getElementById('legend').querySelectorAll('img'), function (i) { shown[i.src] = 1; });"
                      " return Array.prototype.every.call(document.querySelectorAll('td.c1 img'), function (i) {"
                      " return shown[i.src] == 1; }); })()"),
            "true");
  EXPECT_EQ(html.find("19083-KVO"), std::string::npos);

  std::string shot = browser.screenshot(tab);
  EXPECT_EQ(shot.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
  std::filesystem::create_directories(binPath("../test-artifacts"));
  writeFile(binPath("../test-artifacts/compare-results.png"), shot);

  EXPECT_EQ(errors(tab), "[]");
}

}  // namespace
}  // namespace kivo::test
