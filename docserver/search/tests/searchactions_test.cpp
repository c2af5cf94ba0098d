// The search type words: which index bits, merge rule and grouping a
// request's ST (with the fields of the form searches) chooses.
#include "base/texts/messages.h"
#include "base/web/cgihandler.h"
#include "base/web/tests/pagehandler.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/searchkind.h"
#include "docserver/core/identity.h"
#include "docserver/search/searchactions.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo::test {
namespace {

// The five index bits that the COMBINED and FULLTEXT rows share; FULLTEXT adds its own bit on top.
constexpr int kCombined = kSearchTitle | kSearchDocno | kSearchCatchword | kSearchFolder | kSearchTopic;

struct TypeCase {
  const char* name;
  const char* query;  // besides ST
  const char* st;     // as runSearch hands it over (upper case)
  // A row with 1 here expects typeBits to stay at 1, since 1 | 1 is 1.
  int bits;           // added to 1; 1 alone: no search of this word
  int merge, advanced, grouped;
};

// The form rows depend on which fields are filled. With PAT alone, ADVSEARCH takes title and
// folder without merging; adding PA swaps the folder bit for full text and turns merging on. STB=2
// brings the folder bit back and clears both merge and advanced, whereas DOCSEARCH with STB=2
// clears merge only.
const TypeCase kTypeCases[] = {
    {"cod after blanks", "", "  COD", kSearchCod, 1, 0, 0},
    {"M has no rule", "", "MAN", 1, 1, 0, 0},
    {"C with MAN", "", "CMAN", kSearchMan, 1, 0, 0},
    {"catchword before cod", "", "CATCHWORD", kSearchCatchword, 1, 0, 0},
    {"title keeps duplicates", "PA=pump", "TITLE", kSearchTitle, 0, 0, 0},
    {"combined", "PA=pump", "COMBINED", kCombined, 0, 0, 1},
    {"fulltext", "PA=pump", "FULLTEXT", kSearchFulltext | kCombined, 0, 0, 1},
    {"folder", "PA=pump", "FOLDER", kSearchFolder, 1, 0, 0},
    {"docno", "PA=1543", "DOCNO", kSearchDocno, 1, 0, 0},
    {"adi", "", "ADI", kSearchAdi, 1, 0, 0},
    {"ai", "", "AI", kSearchAi, 1, 0, 0},
    {"opi", "", "OPI", kSearchOpi, 1, 0, 0},
    {"pod", "", "POD", kSearchPod, 1, 0, 0},
    {"advanced title only", "PAT=valve", "ADVSEARCH", kSearchTitle | kSearchFolder, 0, 1, 0},
    {"advanced title and text", "PAT=valve&PA=seal", "ADVSEARCH", kSearchTitle | kSearchFulltext, 1, 1, 0},
    {"advanced every field", "PA=a&PAT=b&PAC=c&PAD=d", "ADVSEARCH",
     kSearchFulltext | kSearchTitle | kSearchCatchword | kSearchDocno, 1, 1, 0},
    {"advanced second step", "PAT=valve&PA=seal&STB=2", "ADVSEARCH",
     kSearchTitle | kSearchFolder | kSearchFulltext, 0, 0, 0},
    {"document search", "PAC=pump", "DOCSEARCH", kSearchCatchword, 1, 1, 0},
    {"document search second step", "PAC=pump&STB=2", "DOCSEARCH", kSearchCatchword, 0, 1, 0},
    {"only signs", "", "--", 1, 1, 0, 0},
};

class SearchTypeWords : public ::testing::TestWithParam<TypeCase> {
 protected:
  // Runs once before the first row, not once per row.
  static void SetUpTestSuite() { initMessageTable(); }
};

TEST_P(SearchTypeWords, ChooseBitsMergeAndGrouping) {
  const TypeCase& c = GetParam();
  test::PageHandler cgi(kKivoservIdentity, newDocRequestState);
  ASSERT_TRUE(cgi);
  cgi->beginRequest();
  // The query goes in raw, so a row's values must already be URL-encoded. ST is left out because
  // the word is handed straight to setSearchType below.
  cgi->setForwardedVariable("QUERY_STRING", std::string("AC=SEARCH&") + c.query);
  ASSERT_EQ(cgi->CgiEntry(), 1);
  // Declared after cgi, so it is destroyed before the handler it was built from.
  std::unique_ptr<SearchActions> search = newSearchActions(*cgi);
  // Starts at 0, so a word that never sets it still compares equal to 0.
  int grouped = 0;
  setSearchType(search->state, c.st, SearchQuery::fromRequest(*cgi), grouped);
  EXPECT_EQ(search->state.typeBits, 1 | c.bits);  // 1 stays: the bits are added to it
  EXPECT_EQ(search->state.mergeDuplicates, c.merge);
  EXPECT_EQ(search->state.advanced, c.advanced);
  EXPECT_EQ(grouped, c.grouped);
}

INSTANTIATE_TEST_SUITE_P(Table, SearchTypeWords, ::testing::ValuesIn(kTypeCases),
                         [](const ::testing::TestParamInfo<TypeCase>& info) {
                           std::string name;
                           // GoogleTest takes only letters, digits and underscores here, so "cod
                           // after blanks" becomes cod_after_blanks. Names must stay unique after
                           // this replacement. The cast keeps a negative char out of isalnum.
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
}  // namespace kivo::test
