// Every help topic that the pages of the library view and of a library open
// is a chapter of the sample help library.
#include "tests/e2e/system.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace kivo::test {
namespace {

TEST(HelpTopics, EveryTopicThePagesOpenIsInTheHelp) {
  RunningSystem system;
  ASSERT_EQ(system.start(), "");
  const char* const pages[] = {
      "/kivo?AC=MAINFUNC",
      "/kivo?AC=TOOLBAR",
      "/kivo?AC=SEARCHJS",
      "/kivo?AC=PREFSHOW",
      "/kivo?AC=SEARCHADV",
      "/kivo?AC=SEARCHLIB&PA=zzzz",
      "/kivoserv?AC=TOOLBAR&DB=opsmanual.kvo",
      "/kivoserv?AC=ADVSEARCH&DB=opsmanual.kvo",
      "/kivoserv?AC=DOCSEARCH&DB=opsmanual.kvo",
      "/kivoserv?AC=SEARCH&DB=opsmanual.kvo&PA=zzzqq&ST=FullText",
  };
  // openHelp('Topic...'), with the quote as the page writes it (not a whole
  // address), and the chapter of a whole help address.
  const std::regex call("openHelp\\((?:&#39;|&quot;|\\\\?'|\")([A-Za-z]+)(?![A-Za-z:])");
  const std::regex address("help\\.html(?:&|&amp;|\\\\x26)CH=([A-Za-z]+)");
  std::set<std::string> topics;
  for (const char* page : pages) {
    HttpReply r = system.get(page);
    ASSERT_NE(r.statusLine.find(" 200 "), std::string::npos) << page << " " << r.statusLine;
    for (const std::regex& re : {call, address})
      for (auto m = std::sregex_iterator(r.body.begin(), r.body.end(), re); m != std::sregex_iterator(); ++m)
        topics.insert((*m)[1].str());
  }
  for (const char* topic : {"LibraryBrowser", "DocumentBrowser", "WhatsNew", "LBpreferences", "LBadvanced",
                            "LBsearching", "Tips", "DBsearching", "DBadvanced", "LBmultiple"})
    EXPECT_EQ(topics.count(topic), 1u) << topic << " is opened by no page any more";

  HttpReply help = system.get("/kivoserv?AC=LINK&DB=kivo_help.ahx&FN=help.html");
  ASSERT_NE(help.body.find("<title>Kivo Help</title>"), std::string::npos) << help.body;
  for (const std::string& topic : topics)
    EXPECT_NE(help.body.find("name=\"" + topic + "\""), std::string::npos) << topic << " is missing from the help";
}

// The launcher's F1 and help commands ask for the help at a number, the
// help context of the window, page or button they were used on: each
// number is a chapter of the help whose heading names that page.
TEST(HelpTopics, TheLaunchersHelpNumbersLandOnChaptersNamingTheirPages) {
  RunningSystem system;
  ASSERT_EQ(system.start(), "");
  HttpReply help = system.get("/kivoserv?AC=LINK&DB=kivo_help.ahx&FN=help.html");
  ASSERT_NE(help.body.find("<title>Kivo Help</title>"), std::string::npos) << help.body;
  const struct {
    int number;
    const char* heading;
  } cases[] = {
      {1023, "The Kivo window"},  // F1 in the window without a tray
      {1300, "Library view"},     // What's This? on its buttons
      {1303, "Preferences"},
      {1306, "About"},
      {1309, "Close"},
      {1025, "Kivo preferences"},  // the sheet
      {1027, "the Library page"},  // its pages
      {1029, "the About page"},
  };
  for (const auto& c : cases) {
    const std::string n = std::to_string(c.number);
    // The browser is sent to the help page at the chapter's anchor.
    HttpReply r = system.get("/kivoserv?AC=HELP&CH=" + n);
    std::string location;
    for (const std::string& h : r.headers)
      if (h.rfind("Location: ", 0) == 0) location = h.substr(10);
    EXPECT_NE(location.find("FN=help.html"), std::string::npos) << n << ": " << r.statusLine << " " << location;
    EXPECT_TRUE(location.size() > n.size() && location.compare(location.size() - n.size() - 1, n.size() + 1, "#" + n) == 0)
        << n << ": not sent to its chapter: " << location;
    std::smatch m;
    const std::regex chapter("<h([23])><a name=\"" + n + "\" id=\"" + n + "\">([^<]*)</a></h\\1>");
    ASSERT_TRUE(std::regex_search(help.body, m, chapter)) << n << " is no chapter of the help";
    EXPECT_NE(m[2].str().find(c.heading), std::string::npos) << n << ": " << m[2].str();
  }
}

}  // namespace
}  // namespace kivo::test
