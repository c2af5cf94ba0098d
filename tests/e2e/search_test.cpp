// The search actions through kivoweb with the real daemon and the sample
// libraries: the wait pages, the refused requests and the result pages.
#include "tests/e2e/sharedsystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo::test {
namespace {

class SearchActionsE2E : public SharedSystemTest<SearchActionsE2E> {
 public:
  static std::vector<std::string> prepare(RunningSystem&) { return {}; }

 protected:
  static HttpReply get(const std::string& query) { return system_->get("/kivoserv?" + query); }
};

TEST_F(SearchActionsE2E, RequestsAndWhatTheReplyHolds) {
  struct Case {
    const char* query;
    std::vector<const char*> holds;
    std::vector<const char*> absent;
  } cases[] = {
      // The wait pages ask for the search itself.
      {"AC=SEARCHMSG&ST=FULLTEXT&PA=pump&DB=opsmanual.kvo",
       {"Search Libraries: Message - [KIVOwin]", "Search in progress, please wait...", "function go_to_search()",
        "class=\"c50\""},
       {"Sort in progress"}},
      {"AC=SORTMSG&ST=FULLTEXT&PA=pump&DB=opsmanual.kvo", {"Sort in progress, please wait..."}, {}},
      {"AC=SEARCHMSG&ST=DocSearch&PAT=pump", {"class=\"sh2\">Search Results", "class=\"c51\""}, {"class=\"c50\""}},
      // Refused requests.
      {"AC=SEARCH&DB=opsmanual.kvo&PA=pump", {"Please specify the Search Type (ST) parameter", "SearchActions/4"}, {}},
      {"AC=SEARCH&DB=opsmanual.kvo&ST=FULLTEXT",
       {"Please specify the search pattern (PA) parameter", "SearchActions/6.1"}, {}},
      {"AC=SEARCH&DB=opsmanual.kvo&ST=ADVSEARCH", {"Please specify the search pattern (PA)", "SearchActions/6"},
       {"SearchActions/6.1"}},
      {"AC=SEARCH&DB=opsmanual.kvo&ST=FULLTEXT&PA=*",
       {"Search expression may not contain only wildcard (*,?) characters", "kivohandler/PA*/1"}, {}},
      {"AC=SEARCH&DB=opsmanual.kvo&ST=Man&PA=pump", {"Unsupported search type 'Man'.", "SearchActions/7"}, {}},
      {"AC=SEARCH&DB=opsmanual.kvo&ST=M%3Cb%3E&PA=pump", {"Unsupported search type 'M&lt;b&gt;'."}, {"M<b>"}},
      {"AC=SEARCH&ST=FULLTEXT&PA=pump", {"kivohandler/NOID2"}, {}},
      // Searches that find.
      {"AC=SEARCH&DB=opsmanual.kvo&ST=FULLTEXT&PA=pump",
       {"Search Results - [KIVOwin]", "documents matching <b>pump</b>", "3/1543-KVO 110 01 Uen A",
        "FN=3_1543-KVO11001Uen.A.html"},
       {"not supported", "No documents"}},
      {"AC=SEARCH&SYPA=seal&PA=other&DB=opsmanual.kvo&ST=FULLTEXT",
       {"documents matching <b>seal</b>", "FN=10_1543-KVO11001Uen.A.html"}, {"<b>other</b>"}},
      {"AC=SEARCH&DB=opsmanual.kvo&ST=TITLE&PA=zzqqxx", {"No documents matching"}, {"FN=3_1543"}},
      // Links that name a catchword or a title: one document is shown, more
      // are listed, none gives the no-hit page.
      {"AC=LINK&DB=opsmanual.kvo&CW=pump", {"Checks Before Start"}, {"No documents matching"}},
      {"AC=LINK&DB=opsmanual.kvo&CW=s",
       {"Search Results - [KIVOwin]", "FN=3_1543-KVO11001Uen.A.html", "FN=8_1543-KVO11001Uen.A.html"},
       {"Checks Before Start"}},
      {"AC=LINK&DB=opsmanual.kvo&CW=pump&DO=POD", {"No documents matching <b>pump</b>"}, {"Checks Before Start"}},
      {"AC=INFO&DT=vx&DB=opsmanual.kvo&CW=pump", {"Document Information", "3/1543-KVO 110 01"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    HttpReply r = get(c.query);
    EXPECT_NE(r.statusLine.find(" 200 "), std::string::npos) << r.statusLine;
    for (const char* text : c.holds) EXPECT_NE(r.body.find(text), std::string::npos) << text << "\n" << r.body;
    for (const char* text : c.absent) EXPECT_EQ(r.body.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace kivo::test
