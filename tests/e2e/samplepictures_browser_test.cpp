// The pictures of the sample documents in headless Chromium: each document
// page shows its picture decoded at the size it was drawn, with no script
// error; a screenshot of each page is kept for a look (a broken image shows
// as a small box instead).
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

using SamplePictures = BrowserOnSystem;

TEST_F(SamplePictures, DocumentsShowTheirPicturesWhole) {
  const struct {
    const char* library;
    const char* member;
    const char* picture;
    const char* size;  // naturalWidth x naturalHeight
  } cases[] = {
      {"opsmanual.kvo", "3_1543-KVO11001Uen.A.html", "panel.gif", "192x128"},
      {"opsmanual_de.kvo", "3_1543-KVO11001Ude.A.html", "panel.gif", "192x128"},
      {"opsmanual.kvo", "10_1543-KVO11001Uen.A.html", "pump.gif", "128x100"},
      {"install_r2b.kvo", "1_1531-KVO11002Uen.A.html", "layout.gif", "192x120"},
  };
  std::filesystem::create_directories(binPath("../test-artifacts"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.library) + " " + c.member);
    std::string tab = openWatched(base() + "?AC=LINK&DB=" + c.library + "&FN=" + c.member);
    ASSERT_FALSE(tab.empty());
    const std::string image = std::string("document.querySelector(\"img[src*='FN=") + c.picture + "']\")";
    ASSERT_TRUE(browser.waitFor(tab, "document.readyState == 'complete' && " + image + " && " + image + ".complete",
                                60s))
        << errors(tab) << browser.evaluate(tab, "return document.body.innerHTML.substring(0, 2000);").value_or("");
    EXPECT_EQ(browser.evaluate(tab, "var i = " + image + "; return i.naturalWidth + 'x' + i.naturalHeight;")
                  .value_or(""),
              c.size);
    ASSERT_TRUE(browser.evaluate(tab, image + ".scrollIntoView({block: 'center'}); return 1;"));
    std::string shot = browser.screenshot(tab);
    EXPECT_EQ(shot.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    writeFile(binPath(std::string("../test-artifacts/picture-") + c.library + "-" + c.picture + ".png"), shot);
    EXPECT_EQ(errors(tab), "[]");
  }
}

}  // namespace
}  // namespace kivo::test
