// A document page post-processed on the main road: the real daemon serves a
// library page with link placeholders, chapters and a search word, kivoweb
// and kivoserv answer it, and headless Chromium loads it without a script
// error, with every link pointing at the server and the hits marked.
#include "tests/e2e/system.h"
#include "tests/support/requiretool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

const char* kChromium = "/usr/bin/chromium";

// The last line maps the member name Valves.en.html, which the requests pass as FN, to
// valves.html, the file the test writes. Rename either one in all places together.
const char* kLibrary =
    "archive e2epages.kvo\n"
    "comment E2E Pages [1553-EEP 900 01/1]\n"
    "title E2E Pages\n"
    "folder 1 Pages\n"
    "file Valves.en.html valves.html stored\n";

// The placeholder stands in three settings: a script string, a link and an image source with a
// lower-case action. The body text holds the search word three times, as "Valve", "valve" and
// "VALVE", so the third hit is found only if case is ignored.
const char* kPage =
    "<html><head><title>Valves</title>\n"
    "<script type=\"text/javascript\">var next = 'voz:/kivo?AC=LINK&FN=Valves.en.html';</script></head>\n"
    "<body>\n<!--@BODY-->\n"
    "<h2><a name=\"CHAPTER1\"></a><span class=\"CHAPNUMBER\">1</span> Valve check</h2>\n"
    "<p>Open the valve. <a href=\"voz:/kivo?AC=LINK&FN=Valves.en.html#CHAPTER2\">Next</a></p>\n"
    "<h2><a name=\"CHAPTER2\"></a><span class=\"CHAPNUMBER\">2</span> Closing</h2>\n"
    "<p>Close the VALVE again.</p>\n"
    "<img src=\"voz:/kivo?ac=image&FN=CL.gif\" alt=\"cl\">\n"
    "</body></html>\n";

TEST(DocumentPageScripts, LoadWithoutErrorsThroughTheRealSystem) {
  KIVO_REQUIRE_TOOL(fileExists(kChromium), "chromium");
  RunningSystem system;
  ASSERT_TRUE(writeFile(system.temp.file("valves.html"), kPage));
  ASSERT_EQ(system.start({kLibrary}), "");

  // The served bytes are checked before Chromium runs, so a failure here lies with the servers and
  // not with a page script.
  HttpReply raw = system.get("/kivoserv?AC=LINK&DB=e2epages.kvo&FN=Valves.en.html&FT=valve");
  ASSERT_NE(raw.statusLine.find(" 200 "), std::string::npos) << raw.statusLine;
  EXPECT_EQ(raw.body.find("voz:"), std::string::npos) << raw.body;
  EXPECT_NE(raw.body.find("<a name=\"_C2\"></a>"), std::string::npos) << raw.body;
  // Inside a script the ampersands must stay plain, because HTML decodes no entities there; the
  // attribute checked next has them as &amp;.
  EXPECT_NE(raw.body.find("kivoserv?DB=e2epages.kvo&AC=LINK&FN=Valves.en.html';"), std::string::npos) << raw.body;
  EXPECT_NE(raw.body.find("AC=TBIMG&amp;IM=106\""), std::string::npos) << raw.body;

  TempDir profile;
  std::string url = "http://127.0.0.1:" + std::to_string(system.webPort) +
                    "/kivoserv?AC=LINK&DB=e2epages.kvo&FN=Valves.en.html&FT=valve";
  // --dump-dom prints the document to stdout after its scripts have run, while the logging switch
  // sends console messages to stderr, so the two streams are checked separately.
  RunResult r = run(kChromium,
                    {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + profile.path(), "--enable-logging=stderr", "--v=0", "--dump-dom", url},
                    {}, 180s);
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream lines(r.err);
  // Chromium writes other notices to stderr too, so only lines tagged as console output fail the
  // test.
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.find(":CONSOLE"), std::string::npos) << line;
  EXPECT_NE(r.out.find("name=\"SearchMatch1\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("name=\"SearchMatch3\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("voz:"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kivo::test
