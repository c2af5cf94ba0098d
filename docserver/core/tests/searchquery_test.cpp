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

}  // namespace
}  // namespace kivo::test
