// A post-processed page in headless Chromium: the page pieces, the table of
// contents and tree scripts, the collection tree and the context-menu script
// load without a script error, and a driver script in the page works the
// tables of contents and the context menu as a user would. The page stands
// in for the frame set: the frames are this one window (top), and a small
// stand-in of the toolbar frame holds the fields its scripts fill.
#include "base/web/cgihandler.h"
#include "base/web/tests/pagehandler.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/tests/pagerequest.h"
#include "docserver/rewrite/postprocess.h"
#include "tests/support/requiretool.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace kivo {
namespace {

using namespace std::chrono_literals;

// This one path is both checked for existence and run, so a Chromium installed anywhere else is
// not found by the test.
const char* kChromium = "/usr/bin/chromium";

// Runs after the page's load and writes its verdict into the title.
const char* kDriver = R"JS(
(function () {
  var problems = [];
  function check(ok, what) { if (!ok) problems.push(what); }
  window.addEventListener('load', function () {
    try {
      check(kivotbar.enabled.indexOf('b3') >= 0, 'the body onload did not enable b3');

      check(generateCTOC(0) === true, 'generateCTOC');
      var toc = document.getElementById('kivo-toc');
      check(toc.innerHTML.indexOf('ABCDEF GHI J KLM') >= 0, 'collection member missing');
      check(toc.innerHTML.indexOf('Hydraulics') >= 0, 'collection root missing');
      check(kivotbar.document.lib.STB.value == '2', 'STB not set');
      check(getCurrentTOCType() == 'CTOC', 'CTOC not current');

      // The document's own contents, as its table-of-contents script gives them.
      window.cNDoc = function (text, file, prof) { return [0, nextNodeIdDoc++, text, file, '', '', prof]; };
      window.aNDoc = function (parent, child) { parent[parent.length] = child; return child; };
      window.nextNodeIdDoc = 0;
      window.dfT = 0;
      window.generateDTOCTree = function () {
        dfT = cNDoc('&nbsp;Manual', '#TOP', 0xFFFF);
        aNDoc(dfT, cNDoc('1 Start', '#CHAPTER1', 1));
        aNDoc(dfT, cNDoc('2 Stop', '#CHAPTER2', 1));
      };
      check(isTOCLoaded(), 'isTOCLoaded');
      check(generateDTOC(0) === true, 'generateDTOC');
      var links = toc.getElementsByTagName('a'), stop = null;
      for (var i = 0; i < links.length; i++) if (links[i].textContent == '2 Stop') stop = links[i];
      check(stop !== null, 'chapter link missing');
      if (stop) stop.click();
      check(location.hash == '#CHAPTER2', 'chapter link did not move the page: ' + location.hash);
      check(stop && stop.style.fontWeight == 'bold', 'chapter not marked');
      togBnew(3);
      check(getCurrentTOCType() == 'DTOC', 'DTOC not kept');
      check(document.getElementsByName('SearchMatch1').length == 1, 'search mark missing');
      check(document.getElementsByName('_C2').length == 1, 'chapter anchor missing');

      ContextMenu.set('doc-menu', window);
      var menu = document.getElementById('doc-menu');
      var target = document.getElementById('para');
      var shown = target.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, clientX: 20, clientY: 30, button: 2}));
      check(!shown, 'the browser menu was not replaced');
      check(menu.style.display == 'block', 'menu not shown');
      check(document.getElementById('docm_info').style.display == 'none', 'info entry shown');
      document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));
      check(menu.style.display == 'none', 'menu not hidden by Escape');
      var own = target.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, ctrlKey: true, button: 2}));
      check(own && menu.style.display == 'none', 'ctrl right-click did not keep the browser menu');

      check(keySearch(new KeyboardEvent('keypress', {key: 'v'})), 'keySearch');
      check(kivotbar.document.lib.PA.value == 'v', 'key not in the search field');
      check(overlay() === true && document.getElementById('kivo-overlay').style.display == 'block', 'overlay');
      hide_overlay_hide();
      check(document.getElementById('kivo-overlay').style.display == 'none', 'overlay not hidden');
      check(dwfiltersRefresh() === true, 'dwfiltersRefresh');
      adjustDiv();
      clickOnChapter('#CHAPTER1');
      check(location.hash == "#CHAPTER1", "clickOnChapter");
      treeStatusCheck();
    } catch (e) {
      problems.push('exception ' + e);
    }
    document.title = problems.length ? 'FAIL: ' + problems.join('; ') : 'PASS';
  });
})();
)JS";

// Both requests of the test are made here and so carry the same settings. The handler is returned
// before any processing has begun, which leaves the caller free to add request state first.
test::PageHandler request(const std::string& query) {
  auto h = test::pageRequest(query, kKivoservFlags);
  // The two highlight texts belong together: the element opened by the first is closed by the
  // second, so a change of one needs the matching change in the other.
  h.settings->highlightStart = "<font style=\"background-color:#ffeeaa\">";
  h.settings->highlightEnd = "</font>";
  h.settings->bodyAttributes = "bgcolor=\"#FFFFFF\" link=\"#004499\" vlink=\"#004499\" alink=\"#004499\"";
  return h;
}

std::string page(const std::string& contextMenu) {
  return std::string(
             "<html><head><title>Manual</title>\n<script type=\"text/javascript\">\n"
             "window.name = 'kivodoc';\n"
             "var kivotbar = {enabled: [], enableBut: function (b) { this.enabled.push(b); }, disableBut: "
             "function () {},\n  document: {lib: {STB: {value: ''}, TLL: {value: ''}, TSL: {value: ''}, PA: "
             "{value: '', focus: function () {}}}}};\n"
             "</script>\n<script type=\"text/javascript\">\n") +
         contextMenu +
         "\n</script>\n</head>\n<body>\n<!--@BODY-->\n"
         "<h2><a name=\"CHAPTER1\"></a><span class=\"CHAPNUMBER\">1</span> Start</h2>\n"
         "<p id=\"para\">Open the valve slowly. <a href=\"voz:/kivo?AC=LINK&FN=stop.html\">Stop</a></p>\n"
         "<h2><a name=\"CHAPTER2\"></a><span class=\"CHAPNUMBER\">2</span> Stop</h2>\n"
         "<p style=\"height:2000px\">Close it.</p>\n"
         "<ul class='context-menu' id='doc-menu' style='display:none'><li id='docm_1'>Open in New Window</li>"
         "<li id='docm_info'>Information</li></ul>\n"
         "<div id=\"kivo-toc\"></div>\n<script type=\"text/javascript\">" +
         kDriver + "</script>\n</body></html>\n";
}

// Data runs through two handlers and a file: the first request yields the context-menu script,
// which is built into a page; the second request's pass rewrites that page; the result is saved
// and loaded by Chromium. The driver's verdict comes back in the title of the dumped DOM, and
// script messages come back on stderr.
TEST(DocumentPageInBrowser, ScriptsLoadAndWork) {
  KIVO_REQUIRE_TOOL(test::fileExists(kChromium), "chromium");
  auto menuRequest = request("AC=JSCMENU");
  // The script is left in this handler's document buffer, not in its output buffer, so it is read
  // from there and kept as a string of its own for the page.
  ASSERT_EQ(menuRequest->contextMenuScript(), 1);
  std::string contextMenu(menuRequest->state().doc.text());

  // The frame-set kind of page gets every script; the collection is on.
  auto h = request("FN=kivo.html&DB=lib1.kvo&FT=valve");
  // The collection is put straight into the request state, and this has to happen before
  // postprocess, which writes the page that the driver then examines.
  docRequest(*h).collectionFlag = true;
  docRequest(*h).collectionLabel = "HYD1";
  docRequest(*h).collectionTitle = "Hydraulics";
  // The driver looks for this member as "ABCDEF GHI J KLM": the first field, then the second,
  // GHIJKLM, split into three, one and three letters. The third field is not checked. The root is
  // found by the title, "Hydraulics".
  docRequest(*h).collectionMembers = {"ABCDEF|GHIJKLM|Missing library"};
  h->state().showMissingLibs = "Yes";
  std::string text = page(contextMenu);
  // Asserted because the copy below writes exactly text.size() bytes into this buffer; without it
  // there would be nowhere to write.
  ASSERT_EQ(h->allocDocBuffer(text.size()), 1);
  std::memcpy(h->state().doc.data(), text.data(), text.size());
  // FT=valve makes "valve" the search word. It occurs once in the body text, which is why the
  // driver expects exactly one element named SearchMatch1.
  ASSERT_EQ(postprocess(*h, SearchQuery::fromRequest(*h)), 1) << h->state().errorText();
  std::string out(h->state().output.text());
  // The page went in with one voz: link, so this fails if the pass left it as it was. It stops the
  // test before a browser is started.
  ASSERT_EQ(out.find("voz:"), std::string::npos);

  // The page and the browser profile get separate directories, so Chromium starts without a user's
  // settings and does not write its profile next to the page. Both objects have to stay alive
  // until the run has ended.
  test::TempDir dir;
  ASSERT_TRUE(test::writeFile(dir.file("page.html"), out));
  test::TempDir profile;
  // Two switches carry the results: --dump-dom prints the DOM as it stands after loading,
  // including the title set by the driver, and --enable-logging=stderr sends the page's console
  // messages to stderr. --no-sandbox lets Chromium start as root, as is common in containers.
  test::RunResult r = test::run(kChromium,
                                {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                 "--user-data-dir=" + profile.path(), "--enable-logging=stderr", "--v=0",
                                 "--dump-dom", "file://" + dir.file("page.html")},
                                {}, 180s);
  ASSERT_EQ(r.code, 0) << r.err;
  // Chromium logs page console output in lines containing ":CONSOLE". Plain messages count as well
  // as errors, so the driver must not log to the console. The expectation does not end the test,
  // so every such line is reported along with the verdict below.
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.find(":CONSOLE"), std::string::npos) << line;
  }
  // If the driver never reaches its verdict, the title is not PASS and the test fails too. The
  // message prints the dump up to the end of the title, adding 8 for the length of the closing
  // tag, so that the list of failed checks can be read.
  EXPECT_NE(r.out.find("<title>PASS</title>"), std::string::npos) << r.out.substr(0, r.out.find("</title>") + 8);
}

}  // namespace
}  // namespace kivo
