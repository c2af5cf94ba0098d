// The order of search hits under each sort setting, the filter of an
// advanced search over several indexes, the readable forms of search
// expressions and the library filter cell.
#include "docserver/core/tests/resultformat.h"
#include "docserver/search/searchresultfmt.h"
#include "docserver/search/tests/madehits.h"
#include "docserver/search/tests/searchfixture.h"

#include <random>
#include <string>
#include <vector>

namespace kivo::test {
namespace {

class HitOrder : public ResultFormatTest {
 protected:
  // The member names of the hits after sorting them under the query.
  std::vector<std::string> sorted(const std::string& query, std::vector<SearchHit> hits, int grouped = 0) {
    request(query);
    auto fmt = resultFmtFor(state, *cgi, grouped);
    EXPECT_EQ(fmt->sortHits(hits, 0, hits.size(), 0), 1);
    std::vector<std::string> names;
    for (const SearchHit& h : hits) names.push_back(h.fileName);
    return names;
  }
  SearchState state;
};

TEST_F(HitOrder, CompareHitsTable) {
  const SearchHit a = makeHit("l.kvo", member(3), kSearchFulltext, "Alpha");
  const SearchHit b = makeHit("l.kvo", member(1), kSearchTitle, "beta");
  const SearchHit c = makeHit("l.kvo", member(2), kSearchFulltext, "Gamma");
  struct Case {
    const char* query;
    int grouped;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {"BA=TITLE", 0, {member(3), member(1), member(2)}},
      {"BA=TITLE&OD=9", 0, {member(2), member(1), member(3)}},
      // OD 1: descending, grouping on: the title hit first.
      {"BA=TITLE&OD=1", 1, {member(1), member(2), member(3)}},
      // OD 8: ascending, grouping off.
      {"BA=TITLE&OD=8", 1, {member(3), member(1), member(2)}},
      // No OD: ascending with grouping.
      {"BA=TITLE", 1, {member(1), member(3), member(2)}},
      {"BA=IDENTITY", 0, {member(1), member(2), member(3)}},
      {"BA=IDENTITY&OD=9", 0, {member(3), member(2), member(1)}},
      {"", 0, {member(3), member(1), member(2)}},  // TITLE by default
  };
  for (const Case& k : cases) EXPECT_EQ(sorted(k.query, {a, b, c}, k.grouped), k.order) << k.query;
}

// Documents of one series by identity: the numbers before it as numbers,
// as they are shown (3/1543 before 10/1543, class 1543 before 10000).
TEST_F(HitOrder, IdentityOrdersTheShownNumbersAsNumbers) {
  const char* names[] = {"10_1543-KVO11001Uen.A.html", "3_1543-KVO11001Uen.A.html", "1_10000-KVO11001Uen.A.html",
                         "1_1543-KVO11001Uen.A.html"};
  std::vector<SearchHit> hits;
  for (const char* name : names) hits.push_back(makeHit("l.kvo", name, kSearchFulltext, "T"));
  const std::vector<std::string> ascending = {"1_1543-KVO11001Uen.A.html", "1_10000-KVO11001Uen.A.html",
                                              "3_1543-KVO11001Uen.A.html", "10_1543-KVO11001Uen.A.html"};
  EXPECT_EQ(sorted("BA=IDENTITY", hits), ascending);
  EXPECT_EQ(sorted("BA=IDENTITY&OD=9", hits), std::vector<std::string>(ascending.rbegin(), ascending.rend()));
}

TEST_F(HitOrder, GroupingFoldersTypesAndEmptyTitles) {
  // A grouped full-text search: a title hit before a body hit whatever the titles.
  EXPECT_EQ(sorted("ST=FULLTEXT&BA=TITLE", {makeHit("l", member(1), kSearchFulltext, "A"), makeHit("l", member(2), kSearchTitle, "Z")}, 1),
            (std::vector<std::string>{member(2), member(1)}));
  // A catchword-index hit before a body hit, after a title hit.
  EXPECT_EQ(sorted("BA=TITLE",
                   {makeHit("l", member(1), kSearchFulltext, "A"), makeHit("l", member(2), kSearchOtherCatchword, "B", "1"),
                    makeHit("l", member(3), kSearchTitle, "C")},
                   1),
            (std::vector<std::string>{member(3), member(2), member(1)}));
  // By identity folders come after documents; descending turns that round,
  // but two folders stay in ascending title order.
  const std::vector<SearchHit> mixed = {makeHit("l", "h2.F.html", kSearchFolder, "Alpha"),
                                        makeHit("l", "h1.F.html", kSearchFolder, "Beta"),
                                        makeHit("l", member(5), kSearchFulltext, "Doc")};
  EXPECT_EQ(sorted("BA=IDENTITY", mixed), (std::vector<std::string>{member(5), "h2.F.html", "h1.F.html"}));
  EXPECT_EQ(sorted("BA=IDENTITY&OD=9", mixed), (std::vector<std::string>{"h2.F.html", "h1.F.html", member(5)}));
  // Equal types: ascending titles even in descending order.
  EXPECT_EQ(sorted("BA=TYPE&OD=9", {makeHit("l", member(1), kSearchFulltext, "Beta"), makeHit("l", member(2), kSearchFulltext, "alpha")}),
            (std::vector<std::string>{member(2), member(1)}));
  // Types: the type name decides first (Description before Folder in ascending order).
  EXPECT_EQ(sorted("BA=TYPE", {makeHit("l", "h1.F.html", kSearchFolder, "A"), makeHit("l", member(2), kSearchFulltext, "Z")}),
            (std::vector<std::string>{member(2), "h1.F.html"}));
  // An empty title is ordered by the member name; a hit without a member last.
  SearchHit empty = makeHit("l", member(2), kSearchFulltext, "");
  empty.comment.clear();
  SearchHit nameless = makeHit("l", "", kSearchFulltext, "A");
  EXPECT_EQ(sorted("BA=TITLE", {nameless, makeHit("l", member(9), kSearchFulltext, "2_zzz"), empty}),
            (std::vector<std::string>{member(2), member(9), ""}));
}

TEST_F(HitOrder, LibraryOrderPutsUntitledLibrariesLast) {
  const LibraryTitles titles = {{"b.kvo", "Beta [B]"}, {"a.kvo", "alpha [A]"}};
  request("");
  auto fmt = resultFmtFor(state, *cgi, 0);
  fmt->setLibraryTitles(titles);
  std::vector<SearchHit> hits = {makeHit("x.kvo", member(1), kSearchFulltext, "T"), makeHit("B.kvo", member(2), kSearchFulltext, "T"),
                                 makeHit("a.kvo", member(3), kSearchFulltext, "T"), makeHit("x.kvo", member(4), kSearchFulltext, "T")};
  ASSERT_EQ(fmt->sortHits(hits, 0, hits.size(), 1), 1);
  std::vector<std::string> order;
  for (const SearchHit& h : hits) order.push_back(h.fileName);
  EXPECT_EQ(order, (std::vector<std::string>{member(3), member(2), member(1), member(4)}));
  EXPECT_LT(compareLibraryIds(titles, "a.kvo", "b.kvo"), 0);
  EXPECT_EQ(compareLibraryIds(titles, "A.KVO", "a.kvo"), 0);
  EXPECT_GT(compareLibraryIds(titles, "x.kvo", "a.kvo"), 0);
  // The titles are the page's own: another page's sort knows none of them.
  auto other = resultFmtFor(state, *cgi, 0);
  std::vector<SearchHit> again = {makeHit("b.kvo", member(1), kSearchFulltext, "T"),
                                  makeHit("a.kvo", member(2), kSearchFulltext, "T")};
  ASSERT_EQ(other->sortHits(again, 0, again.size(), 1), 1);
  EXPECT_EQ(again[0].fileName, member(1));
}

// Over generated hits, every setting gives a strict weak ordering:
// irreflexive, asymmetric, transitive, and with transitive equivalence.
TEST_F(HitOrder, ComparisonIsAStrictWeakOrdering) {
  std::mt19937 random(7);
  const int types[] = {kSearchFulltext, kSearchDocno, kSearchTopic, kSearchOtherCatchword, kSearchTitle, kSearchCatchword, kSearchFolder};
  const char* titles[] = {"", "alpha", "Alpha", "beta", "b", "2_zzz"};
  std::vector<SearchHit> hits;
  for (int i = 0; i < 40; ++i) {
    int type = types[random() % 7];
    std::string name = type == kSearchFolder ? "h" + std::to_string(random() % 5) + ".F.html"
                       : random() % 8 == 0 ? std::string()
                                           : member(static_cast<int>(random() % 6), random() % 2 ? "1551" : "19082");
    SearchHit h = makeHit(random() % 3 ? "a.kvo" : "b.kvo", name, type, titles[random() % 6],
                          std::to_string(random() % 3));
    if (random() % 4 == 0) h.comment.clear();
    hits.push_back(h);
  }
  for (const char* query : {"BA=TITLE", "BA=TITLE&OD=9", "BA=IDENTITY", "BA=IDENTITY&OD=1", "BA=TYPE&OD=9",
                            "BA=TYPE", "BA=OTHER", "BA=TITLE&OD=8"}) {
    for (int grouped : {0, 1}) {
      {
        request(query);
        auto fmt = resultFmtFor(state, *cgi, grouped);
        fmt->setLibraryTitles({{"a.kvo", "Alpha"}});
        const SortSettings order = fmt->sortSettings(0);  // the settings of the query
        SCOPED_TRACE(std::string(query) + " grouped " + std::to_string(grouped));
        const size_t n = hits.size();
        std::vector<std::vector<int>> r(n, std::vector<int>(n));
        for (size_t i = 0; i < n; ++i)
          for (size_t j = 0; j < n; ++j) r[i][j] = order.compare(hits[i], hits[j]);
        for (size_t i = 0; i < n; ++i) {
          ASSERT_EQ(r[i][i], 0);
          for (size_t j = 0; j < n; ++j) {
            ASSERT_EQ(r[i][j] < 0, r[j][i] > 0) << i << " " << j;
            for (size_t k = 0; k < n; ++k) {
              if (r[i][j] < 0 && r[j][k] < 0) {
                ASSERT_LT(r[i][k], 0) << i << " " << j << " " << k;
              }
              if (r[i][j] == 0 && r[j][k] == 0) {
                ASSERT_EQ(r[i][k], 0) << i << " " << j << " " << k;
              }
            }
          }
        }
      }
    }
  }
}

TEST_F(HitOrder, CombinedFilterKeepsDocumentsEveryIndexFound) {
  request("");
  state.passes = 2;
  auto fmt = resultFmtFor(state, *cgi, 0);
  std::vector<SearchHit> hits = {makeHit("l", member(1), kSearchTitle, "T"), makeHit("l", member(1), kSearchCatchword, "T"),
                                 makeHit("l", member(2), kSearchTitle, "T"), makeHit("l", member(3), kSearchTitle, "T"),
                                 makeHit("l", member(3), kSearchTitle, "T")};
  long count = 5;
  EXPECT_EQ(fmt->combinedFilter(hits, count), 1);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].fileName, member(1));
  EXPECT_EQ(count, 2);
}

TEST(SearchExpressions, DisplayAndBoldForms) {
  const std::vector<std::pair<std::string, std::string>> display = {
      {"pump&valve", "pump&valve"}, {"pump|valve", "pump or valve"}, {"pump!valve", "pump not valve"},
      {"pump*", "pump"},            {"*pump", "pump"},               {"a|*", "a"},
      {"*&b", "&b"},
  };
  for (const auto& [in, out] : display) EXPECT_EQ(exprToDisplay(in), out) << in;
  const std::vector<std::pair<std::string, std::string>> bold = {
      {"pump&valve", "<b>pump</b> and <b>valve</b>"},
      {"pump|valve", "<b>pump</b> or <b>valve</b>"},
      {"pump -valve", "<b>pump</b> not <b>valve</b>"},
      // The grouping as typed, outside the bold words.
      {"(a&b)", "(<b>a</b> and <b>b</b>)"},
      {"pump&(oil|seal)", "<b>pump</b> and (<b>oil</b> or <b>seal</b>)"},
      {"(oil|seal)&pump", "(<b>oil</b> or <b>seal</b>) and <b>pump</b>"},
      {"pump -(oil|seal)", "<b>pump</b> not (<b>oil</b> or <b>seal</b>)"},
      {"a&((b|c))", "<b>a</b> and (<b>b</b> or <b>c</b>)"},
      {"((a|b)&(c|d))", "((<b>a</b> or <b>b</b>) and (<b>c</b> or <b>d</b>))"},
      {"(a|*)", "(<b>a</b>)"},
      {"pu*p", "<b>pu*p</b>"},
      {"a|*", "<b>a</b>"},
      {"<x>", "<b>&lt;x&gt;</b>"},
  };
  for (const auto& [in, out] : bold) EXPECT_EQ(boldExpressionText(in), out) << in;
}

TEST(SearchExpressions, LibraryFilterCell) {
  const char* cookies = "KVOCAT=0|0|00|0; OTHER=0|1";
  EXPECT_TRUE(
      contains(libraryFilterCell(cookies, "Lib [A] CAT: KVOCAT,0|1 STA:REL"), "No filter selected for this library"));
  EXPECT_TRUE(contains(libraryFilterCell(cookies, "Lib [A] CAT: KVOCAT,0|1 STA:REL"), "IM=139"));
  EXPECT_TRUE(contains(libraryFilterCell(cookies, "Lib [A] CAT: OTHER,0 STA:REL"), "This library is filtered"));
  EXPECT_TRUE(contains(libraryFilterCell(cookies, "Lib [A] CAT: NOCOOKIE,0|a STA:REL"), "IM=140"));
  EXPECT_EQ(libraryFilterCell(cookies, "Lib [A]"), "<td class=\"c3\" align=\"left\"></td>\n");
}

}  // namespace
}  // namespace kivo::test
