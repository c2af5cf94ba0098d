// The query a search reads from its request: a tool-bar synonym stands for
// the typed pattern, the other fields are taken as sent.
#include "docserver/core/searchquery.h"

#include "docserver/core/tests/resultformat.h"

namespace kivo::test {
namespace {

class SearchQueryTest : public ResultFormatTest {};

TEST_F(SearchQueryTest, FromRequest) {
  struct Case {
    const char* query;
    const char* body;
  } cases[] = {
      {"AC=SEARCH&PA=pump", "pump"},
      {"AC=SEARCH&SYPA=seal&PA=other", "seal"},
      {"AC=SEARCH&SYPA=&PA=other", "other"},  // an empty synonym leaves the pattern
      {"AC=SEARCH&SYPA=seal", "seal"},
      {"AC=SEARCH", ""},
  };
  for (const Case& c : cases) {
    request(c.query);
    EXPECT_EQ(SearchQuery::fromRequest(*cgi).body, c.body) << c.query;
  }
  request("AC=SEARCH&PAT=t&PAC=c&PAD=d&ORPA=o&PAOR=r&ID=1&LIBIDS=%222%203%22&MLIDS=4%205");
  const SearchQuery q = SearchQuery::fromRequest(*cgi);
  EXPECT_EQ(q.title + q.catchword + q.docno + q.alternatives + q.lastPass, "tcdor");
  EXPECT_EQ(q.library, "1");
  EXPECT_EQ(q.libraries, "\"2 3\"");
  EXPECT_EQ(q.multiLibraries, "4 5");
}

// What a search's plan decides, as the page's list carries it: a name sent
// without a value is sent (SL, FT), which a missing one is not.
TEST_F(SearchQueryTest, PlanDecisionsFromRequest) {
  struct Case {
    const char* query;
    const char* collection;  // null: none
    bool listFlag;
    const char* linkDepth;
    const char* step;
    bool secondStep;
    const char* markedText;  // null: none
  } cases[] = {
      {"AC=SEARCH&PA=pump", nullptr, false, "", "", false, nullptr},
      {"AC=SEARCH&SL=1553-KVO11003/1&LLF=yes&LD=0&STB=2&FT=valve", "1553-KVO11003/1", true, "0", "2", true, "valve"},
      {"AC=SEARCH&SL=&LLF=&STB=1&FT=", "", true, "", "1", false, ""},
      {"AC=SEARCH&SL&LLF&LD=1&FT", "", true, "1", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    request(c.query);
    const SearchQuery q = SearchQuery::fromRequest(*cgi);
    EXPECT_EQ(q.collection, c.collection ? std::optional<std::string>(c.collection) : std::nullopt);
    EXPECT_EQ(q.listFlag, c.listFlag);
    EXPECT_EQ(q.linkDepth, c.linkDepth);
    EXPECT_EQ(q.step, c.step);
    EXPECT_EQ(q.secondStep(), c.secondStep);
    EXPECT_EQ(q.markedText, c.markedText ? std::optional<std::string>(c.markedText) : std::nullopt);
    // A search reads them as they are sent.
    const SearchQuery asked = SearchQuery::forSearch(*cgi);
    EXPECT_EQ(asked.collection, q.collection);
    EXPECT_EQ(asked.listFlag, q.listFlag);
    EXPECT_EQ(asked.step, q.step);
  }
}

TEST_F(SearchQueryTest, ForSearch) {
  // A search reads its type upper-cased and orders by OD "0" and BA "TITLE"
  // unless told; the request keeps what the browser sent.
  struct Case {
    const char* query;
    const char* body;
    const char* type;
    const char* order;
    const char* orderBy;
  } cases[] = {
      {"AC=SEARCH&ST=fulltext&PA=pump", "pump", "FULLTEXT", "0", "TITLE"},
      {"AC=SEARCH&ST=DocSearch&SYPA=seal&PA=pump&OD=9&BA=TYPE", "seal", "DOCSEARCH", "9", "TYPE"},
      {"AC=SEARCH&ST=Title&PA=pump&OD=&BA=", "pump", "TITLE", "0", "TITLE"},
      {"AC=SEARCH&PA=pump", "pump", "", "0", "TITLE"},
  };
  for (const Case& c : cases) {
    request(c.query);
    const std::string sent = cgi->serializeParams(0, {});
    const SearchQuery q = SearchQuery::forSearch(*cgi);
    EXPECT_EQ(q.body, c.body) << c.query;
    EXPECT_EQ(q.type, c.type) << c.query;
    EXPECT_EQ(q.order, c.order) << c.query;
    EXPECT_EQ(q.orderBy, c.orderBy) << c.query;
    EXPECT_EQ(cgi->serializeParams(0, {}), sent) << c.query;
  }
}

TEST_F(SearchQueryTest, MultiLibrariesOfTheHeaderAndThePage) {
  request("AC=SEARCH&ST=AdvSearch&ID=7&LIBIDS=%222%203%22&MLIDS=4%205");
  const SearchQuery asked = SearchQuery::fromRequest(*cgi);
  const SearchQuery header = listHeaderQuery(asked), page = resultPageQuery(asked);
  EXPECT_EQ(header.libraries, "\"4 5 \"");
  EXPECT_EQ(header.library, "7");
  EXPECT_EQ(page.library, "\"4 5 \"");
  EXPECT_EQ(page.libraries, "\"2 3\"");
  EXPECT_TRUE(header.multiLibraries.empty() && page.multiLibraries.empty());
  EXPECT_EQ(asked.multiLibraries, "4 5");  // the query itself keeps its list

  request("AC=SEARCH&ST=AdvSearch&ID=7&LIBIDS=%222%203%22");
  EXPECT_EQ(listHeaderQuery(SearchQuery::fromRequest(*cgi)).libraries, "\"2 3\"");
  EXPECT_EQ(resultPageQuery(SearchQuery::fromRequest(*cgi)).library, "7");
}

}  // namespace
}  // namespace kivo::test
