// A search result page in headless Chromium: the page is written by the
// result formatter, its link placeholders rewritten, and served for every
// address by a small static server; clicks on the sort links and on the
// "Show Context" box load the addresses the page script makes, and no
// script fails on the way.
#include "base/web/cgihandler.h"
#include "base/web/tests/pagehandler.h"
#include "docserver/actions/kivopagehandler.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/tests/resultformat.h"
#include "docserver/search/searchresultfmt.h"
#include "docserver/search/tests/labeldaemon.h"
#include "docserver/search/tests/searchfixture.h"
#include "tests/support/devtools.h"
#include "tests/support/requiretool.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo::test {
namespace {

const char* kChromium = "/usr/bin/chromium";

// Serves the page for every address (a 1x1 GIF for the images) and keeps
// the addresses asked for.
class StaticServer {
 public:
  StaticServer() {
    listen_ = loopbackListener(port_);
    thread_ = std::thread([this] {
      while (true) {
        int fd = ::accept(listen_, nullptr, nullptr);
        if (fd < 0) return;
        serve(fd);
        ::close(fd);
      }
    });
  }
  ~StaticServer() {
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    thread_.join();
  }
  int port() const { return port_; }
  void setPage(std::string page) {
    std::lock_guard<std::mutex> g(lock_);
    page_ = std::move(page);
  }

 private:
  void serve(int fd) {
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      std::string line = recvLine(fd);
      if (line.empty()) return;
      head += line;
    }
    const bool image = head.find("AC=TBIMG") != std::string::npos || head.find("AC=tbimg") != std::string::npos;
    static const std::string kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00"
                                  "\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                                  43);
    std::string body;
    {
      std::lock_guard<std::mutex> g(lock_);
      body = image ? kGif : page_;
    }
    sendAll(fd, std::string("HTTP/1.0 200 OK\r\nContent-Type: ") + (image ? "image/gif" : "text/html") +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  }
  std::mutex lock_;
  std::string page_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
};

using ResultPageBrowser = ResultFormatTest;

TEST_F(ResultPageBrowser, SortLinksAndShowContext) {
  KIVO_REQUIRE_TOOL(fileExists(kChromium), "chromium");
  StaticServer server;
  const std::string query = "AC=SEARCH&ST=Title&PA=pump&PAOR=pump&OD=0&BA=TITLE&SP=0&MT=0";

  // The page of two title hits.
  std::string page;
  {
    LabelDaemon daemon(std::map<std::string, std::string>{{"docset.kvo", "Documentation Set [KVO 1]"}});
    request(query);
    cgi.settings->configuredDaemonAddress = cgi->state().daemonAddress = daemon.address();
    cgi->state().selfUrl = "/127.0.0.1:" + std::to_string(server.port()) + "/kivoserv";
    SearchState state;
    state.typeBits = kSearchTitle;
    state.pattern = "pump";
    auto kivo = newKivoHandler(*cgi);
    auto fmt = resultFmtFor(state, *cgi, 0);
    UzReply reply(kUzVxsrch);
    for (const char* name : {"1_1551-KVO1234567_1Uen.A.html", "1_1551-KVO1234568_1Uen.A.html"}) {
      SearchHit h;
      h.databaseId = "docset.kvo";
      h.fileName = name;
      h.comment = "TITLE: \"Pump guide\"";
      h.isHitLine = true;
      h.hitType = kSearchTitle;
      reply.hits.push_back(h);
    }
    ASSERT_EQ(fmt->formatResults(kivo.get(), reply, 0, nullptr), 1) << fmt->errorText();
    page = std::string(cgi->state().doc.text());
  }
  // What the page post-processing does to the link placeholder.
  for (size_t at = 0; (at = page.find("voz:/kivo?", at)) != std::string::npos;)
    page.replace(at, 10, "/kivoserv?");
  // The page stands alone: a stand-in of the toolbar frame's search form
  // takes what the check boxes store there.
  page.insert(page.find("<head>") + 6, "<script>var kivotbar = {document: {lib: {MT: {}, SP: {}}}};</script>");
  server.setPage(page);

  TempDir profile;
  DevToolsBrowser browser;
  ASSERT_TRUE(browser.start(kChromium, profile.path()));
  std::string tab = browser.openPage("about:blank");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.watchConsole(tab));

  const std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/kivoserv?" + query;
  auto open = [&] {
    EXPECT_TRUE(browser.navigate(tab, base));
    EXPECT_TRUE(browser.waitFor(tab, "document.readyState == 'complete' && location.href.indexOf('AC=SEARCH&') >= 0 "
                                     "&& document.getElementsByName('showContext').length == 1"));
  };
  auto click = [&](const std::string& selector) {
    return browser.evaluate(tab, "var e = document.querySelector(\"" + selector + "\"); e.click(); return 1;");
  };

  // "Show Context": the cookie, and the list again with SP=1.
  open();
  ASSERT_TRUE(click("input[name=showContext]"));
  EXPECT_TRUE(browser.waitFor(tab, "location.href.indexOf('AC=SEARCHMSG&') >= 0 && "
                                   "location.href.indexOf('&SP=1&') >= 0 && document.readyState == 'complete'"))
      << browser.evaluate(tab, "return location.href;").value_or("");
  EXPECT_EQ(browser.evaluate(tab, "return document.cookie.indexOf('showContext=1') >= 0;").value_or(""), "true");

  // The sorted column keeps its order: Title, next order 1.
  open();
  ASSERT_TRUE(click("a[title='Click to sort by Title']"));
  EXPECT_TRUE(browser.waitFor(tab, "location.href.indexOf('AC=SORTMSG&') >= 0 && "
                                   "location.href.indexOf('&OD=1&') >= 0 && location.href.indexOf('&BA=TITLE') >= 0"))
      << browser.evaluate(tab, "return location.href;").value_or("");

  // Another column starts from the base order with its own BA.
  open();
  ASSERT_TRUE(click("td.sh1 a[title='Click to sort by Type']"));
  EXPECT_TRUE(browser.waitFor(tab, "location.href.indexOf('AC=SORTMSG&') >= 0 && "
                                   "location.href.indexOf('&OD=0&') >= 0 && location.href.indexOf('&BA=TYPE') >= 0"))
      << browser.evaluate(tab, "return location.href;").value_or("");
  EXPECT_TRUE(browser.waitFor(tab, "document.readyState == 'complete'"));

  std::string errors;
  for (const std::string& e : browser.consoleErrors()) errors += e + "\n";
  EXPECT_EQ(errors, "");
}

}  // namespace
}  // namespace kivo::test
