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

}  // namespace
}  // namespace kivo::test
