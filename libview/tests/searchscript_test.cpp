// What the server fills into the library search script.
#include "libview/searchscript.h"
#include "libview/tests/libviewfixture.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo::test {
namespace {

// Asks for the script and checks what holds in each test here: a result of 1, the script content
// type, the expiry and a buffer of no less than 182000. These are EXPECTs, so the text comes back
// to the caller even when one of them fails.
std::string script(ViewRequest& v) {
  EXPECT_TRUE(v.request("AC=SEARCHJS"));
  EXPECT_EQ(writeSearchScript(*v.cgi, *v.config), 1);
  EXPECT_EQ(v.cgi->contentType, "text/javascript");
  EXPECT_EQ(v.cgi->expiry, 94608000);
  EXPECT_GE(v.cgi->capacity(), 182000u);
  return v.page();
}

TEST(SearchScript, LibstateColumns) {
  struct Case {
    const char* libstate;
    const char* columns;
    bool publishHead, downloadHead;
  };
  for (const Case& c : {Case{"Publish", "no_columns=6;\n", true, false}, Case{"download", "no_columns=6;\n", false, true},
                        Case{"No", "no_columns=5;\n", false, false}, Case{"", "no_columns=5;\n", false, false}}) {
    // A new request for each case, so the libstate of one case cannot reach the next.
    ViewRequest v;
    v.config->libstate = c.libstate;
    std::string s = script(v);
    EXPECT_NE(s.find(c.columns), std::string::npos) << c.libstate;
    // Found or not is compared with the expected flag, so a heading that turns up in the wrong
    // state fails as well.
    EXPECT_EQ(s.find("Library published on ZUB Extranet") != std::string::npos, c.publishHead) << c.libstate;
    EXPECT_EQ(s.find("Library available for download") != std::string::npos, c.downloadHead) << c.libstate;
    EXPECT_EQ(s.find('@'), std::string::npos) << "an unfilled place";
  }
}

TEST(SearchScript, FilledValues) {
  ViewRequest v;
  std::string s = script(v);
  // The ampersand is escaped twice: first to &amp; for HTML, then its own & to \x26 for the script
  // string, hence \x26amp;.
  EXPECT_NE(s.find("var imgURL = 'http://localhost:9032/kivo?VR=R19A\\x26amp;AC=TBIMG\\x26amp;IM=';"), std::string::npos)
      << s.substr(0, 400);
  EXPECT_NE(s.find("var domain = 'localhost';"), std::string::npos);
  EXPECT_NE(s.find("MAX_INSTANT_RESULTS = 25"), std::string::npos);
}

TEST(SearchScript, ServiceFooter) {
  struct Case {
    const char* service;
    const char* home;
    const char* tooltip;
    bool footer;
    const char* title;
  };
  // The footer needs both a home address and the service name, whose letter case does not matter:
  // the first case lacks the address, the last one the name. An empty tooltip gives the standard
  // title text.
  for (const Case& c : {Case{"ZUB Store", "", "", false, ""},
                        Case{"zub store", "http://home.example/", "", true, "Go to service home page"},
                        Case{"ZUB Store", "http://home.example/", "Home", true, "Home"},
                        Case{"Other", "http://home.example/", "", false, ""}}) {
    ViewRequest v;
    v.config->serviceName = c.service;
    v.config->showHome = c.home;
    v.config->useTooltip = c.tooltip;
    std::string s = script(v);
    EXPECT_EQ(s.find("Search all content on ZUB Store") != std::string::npos, c.footer) << c.service << c.home;
    if (c.footer) {
      EXPECT_NE(s.find(std::string("title=\"") + c.title + "\""), std::string::npos) << s.substr(s.find("Search all"), 600);
      EXPECT_NE(s.find("2. Use the search field at the top right"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kivo::test
