// A real browser on the main road: headless Chromium loads a document page
// and a library image through kivoweb.
#include "tests/e2e/system.h"
#include "tests/support/requiretool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

const char* kChromium = "/usr/bin/chromium";

// The DOM after the page's load, or "" when the browser failed.
std::string dumpDom(const std::string& url) {
  TempDir profile;  // a fresh profile each time
  RunResult r = run(kChromium,
                    {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + profile.path(), "--dump-dom", url},
                    {}, 180s);
  return r.code == 0 ? r.out : std::string();
}

class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    KIVO_REQUIRE_TOOL(fileExists(kChromium), "chromium");
    ASSERT_EQ(system.start(), "");
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(system.webPort) + "/kivoserv"; }
  RunningSystem system;
};

TEST_F(Browser, DocumentPageAndItsImage) {
  std::string dom = dumpDom(base() + "?AC=LINK&DB=opsmanual.kvo&FN=6_1543-KVO11001Uen.A.html");
  EXPECT_NE(dom.find("The operator panel has a colour display"), std::string::npos) << dom;

  // The panel image of that page (192x128 in the library), loaded and decoded
  // by the browser: its onload writes the width it got into the title.
  std::string page = system.temp.file("image.html");
  ASSERT_TRUE(writeFile(page, "<html><head><title>waiting</title></head><body><img src=\"" + base() +
                                  "?AC=IMAGE&amp;DB=opsmanual.kvo&amp;FN=panel.gif\" onload=\"document.title="
                                  "'loaded '+this.naturalWidth+'x'+this.naturalHeight\" onerror=\"document.title="
                                  "'failed'\"></body></html>"));
  std::string imageDom = dumpDom("file://" + page);
  EXPECT_NE(imageDom.find("<title>loaded 192x128</title>"), std::string::npos) << imageDom;
}

}  // namespace
}  // namespace kivo::test
