// The result page of a search: the hits of the daemon's reply filtered,
// counted once per document, grouped and ordered by library, sorted by the
// column the user chose, and written as a list, a single-hit page, a
// redirect to the one document found, the too-many page or the no-hit page.
#pragma once
#include "base/util/record.h"
#include "base/vez/uzreply.h"
#include "docserver/search/searchstate.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

class CgiHandler;
class ParamList;
class KivoHandler;

// The most results a document or second-step search lists.
inline constexpr long kMaxResults = 3000;

// What the no-hit part of a result page shows: its texts are HTML already,
// the writer adds the markup around them.
struct NoHits {
  enum class Hint {
    kNoExpression,
    kDocnoWildcards,
    kKeywordWildcards,
    kNotInTitle,
    kTitleWildcards,
    kQuotedPhrase,
    kSeparator,
    kLessRestricting,
    kSimpleSearchAnd,
    kAnotherExpression,
  };
  bool advanced = false;
  bool filtered = false;  // the daemon reports no category filter to this page yet
  // An advanced search: each pattern given (empty: none); a body pattern
  // holding a quote is shown as typed, else in bold words.
  std::string body, title, keyword, identity;
  bool bodyAsTyped = false;
  // A simple search: the phrase searched, or the expression in bold words.
  std::string phrase, expression;
  std::vector<Hint> hints;
  char separator = 0;      // the character of kSeparator
  std::string retryLink;   // the same word anywhere in a word; empty: none
  std::string retryText;
  bool japaneseNote = false;
  bool collectionSearch = false;  // offers the search in the whole collection
  std::string helpLink;    // the onclick of the help link; empty: none
};

// What a result page shows of the daemon's reply: the hits filtered,
// counted once per document, grouped by library and sorted, and whether the
// page is a redirect to the one document found.
struct ResultSet {
  std::vector<std::pair<std::string, std::string>> selected;  // the chosen libraries, by title
  std::vector<std::pair<std::string, std::string>> table;     // every library with its label
  bool filterColumn = false;  // the library table shows the filter column
  bool multiPage = false;     // a page over several libraries
  long result = 0;            // documents found
  size_t libraryCount = 0;
  bool tooMany = false;
  std::string charset;        // "UJA" for Japanese documents or patterns
  std::string anchor;         // of the link to the one document found
  bool matchAnchor = false;
  const SearchHit* firstHit = nullptr;  // into the hits
  bool redirect = false;      // straight to the one document found
};

// The table of the libraries a result page lists: each library with hits
// (and its count), and the chosen libraries without any in title order.
struct LibraryTable {
  struct Row {
    std::string library, label, title, id;
    long count = 0;
    bool chosenOnly = false;  // chosen, without hits
  };
  bool filterColumn = false;
  bool tooMany = false;    // the too-many page: no links into the list
  bool docSearch = false;  // the libraries do not open from here
  std::vector<Row> rows;
};

// The rows of a result list as written: the head of each library's part
// (pages over several libraries), the divider before the body-text hits,
// and the hits; then the lines of the counts the daemon reported.
struct ResultRows {
  struct Hit {
    std::string library, member, title, englishTitle, subtitle, context, typeName, titlePattern, extension;
    std::string anchorList;                  // keywords or topics, '|'-separated
    std::optional<std::string> database;     // the file name found by the identity
    std::optional<std::string> libraryIdentity;
    int hitType = 0, parity = 0, catchwordRank = 2, topicRank = 2, keywordPrefixed = 0;
    bool matchAnchor = false;  // links to the first match in the document
  };
  struct Row {
    enum class Kind { kLibraryHead, kBodyDivider, kHit };
    Kind kind = Kind::kHit;
    std::string library, title, id;  // a library head
    bool spacer = false;             // a blank row before the head
    Hit hit;
  };
  int linkMode = 0;
  unsigned typeBits = 0;
  std::optional<std::string> oneLibrary;
  std::vector<Row> rows;
  std::vector<std::string> countLines;
};

// A full-text search's hits with only the best kind of index left of each
// document; ordered: the list is sorted, not grouped by index.
std::vector<SearchHit> bestHitOfEachDocument(std::vector<SearchHit> hits, bool ordered);

// The cell of a result page's head that says what was found: the count and
// every pattern within a budget of characters (allPatterns: advanced and
// link searches), else the phrase or the expression searched (pattern);
// nullopt: no cell.
std::optional<std::string> summaryCell(long result, bool allPatterns, const SearchQuery& query,
                                       const std::string& title, const std::string& keyword,
                                       const std::string& pattern);

// The address a page over several libraries replaces itself with when it
// found one document: that document in its library's frame set.
std::string singleHitQuery(const CgiHandler& cgi, const ParamList& params, const SearchHit& hit);

class KvoHtmlFormat;
class KvoOutput;

// The page that loads the address (a query of the server) into the top
// window while it says that the document is loading.
void writeLoaderPage(KvoOutput& output, const std::string& query);

class SearchResultFmt : public ErrorRecord {
 public:
  // The pages read their parameters from params (an action's own list), or
  // from the request's.
  SearchResultFmt(const SearchState& state, CgiHandler& cgi);
  SearchResultFmt(const SearchState& state, CgiHandler& cgi, const ParamList& params);
  SearchResultFmt(const SearchResultFmt&) = delete;
  SearchResultFmt& operator=(const SearchResultFmt&) = delete;

  // Frees the error text.
  void reset() { setError(nullptr); }

  // Keeps only the documents (runs of hits of one member) that every index
  // of the search found; count drops by the hits removed. 1.
  int combinedFilter(std::vector<SearchHit>& hits, long& count);
  // The page of the reply (whose hits it reorders and prunes): 1 for a
  // redirect, list, single-hit or no-hit page; the result count for the
  // too-many page; 0 with the error text set.
  long formatResults(KivoHandler* handler, UzReply& reply, int resultOption, const char* oneLibrary);
  // The no-hit block with its hints into the page, and the page end. 1.
  int formatNoHits(const std::string& displayPattern, const std::string& anchor);
  // Sorts hits [begin, end) by the request's OD and BA (libraryOrder 1: by
  // library title). 1, or 0 with the error text set.
  int sortHits(std::vector<SearchHit>& hits, size_t begin, size_t end, int libraryOrder);

  const SearchState& searchState() const { return state_; }
  CgiHandler& cgi() { return cgi_; }

 private:
  // The result set of the hits (which it reorders and prunes); false with
  // the error text set.
  bool resultSet(const SearchQuery& query, std::vector<SearchHit>& hits, int resultOption, ResultSet& set);
  void writeLibraryTable(KvoHtmlFormat& format, const LibraryTable& table);
  // The label of a library from the result set's table, else the daemon's.
  std::optional<std::string> labelOf(const ResultSet& set, const std::string& library);
  // The library table of a page that has one (hits of several libraries, a
  // document search, an advanced search over libraries); false with the
  // error text set.
  bool libraryTableModel(const std::vector<SearchHit>& hits, const ResultSet& set, const std::string& st,
                         std::optional<LibraryTable>& table);
  // The rows of the hits; false with the error text set.
  bool resultRows(KivoHandler* handler, const std::vector<SearchHit>& hits, const ResultSet& set,
                  const SearchQuery& query, ResultRows& rows);
  void writeResultRows(KvoHtmlFormat& format, const ResultRows& rows);
  // The lines under the list that say what was searched.
  void writeResultSummary(KvoHtmlFormat& format, const SearchQuery& query, long result);
  NoHits noHitsModel(const SearchQuery& query, const std::string& displayPattern) const;
  int formatNoHits(const SearchQuery& query, const std::string& displayPattern, const std::string& anchor);
  void writeNoHits(const NoHits& page);
  // The search's query, or the request's when no search ran.
  const SearchQuery& query() const;

  const SearchState& state_;
  CgiHandler& cgi_;
  const ParamList& params_;
  mutable std::optional<SearchQuery> query_;
};

// Null when memory is short. grouped: a combined or full-text search, whose
// hits are ordered by the kind of index that found them.
std::unique_ptr<SearchResultFmt> newSearchResultFmt(const SearchState& state, CgiHandler& cgi, int grouped);
std::unique_ptr<SearchResultFmt> newSearchResultFmt(const SearchState& state, CgiHandler& cgi,
                                                    const ParamList& params, int grouped);

// The order of two hits under the sort settings of the last sortHits: <0,
// 0 or >0. A strict weak ordering.
int compareHits(const SearchHit& a, const SearchHit& b);
// The order of two selected libraries by their titles.
int compareLibraryIds(const std::string& a, const std::string& b);
// The library title table compareHits and compareLibraryIds read: library
// identifiers with their labels (set by each result page).
void setLibraryTitles(std::vector<std::pair<std::string, std::string>> table);

// A search expression in words: "a&b|!c" reads "a&b or not c" (wildcards
// dropped).
std::string exprToDisplay(std::string_view expression);
// The expression with its operators as words between bold parts, its data
// escaped as HTML text.
std::string boldExpressionText(std::string_view expression);
// The same, appended to the request's page (grown as needed); the text.
std::string writeBoldExpression(std::string_view expression, CgiHandler& cgi);
// The label the daemon gives a library; nullopt when it does not know it.
std::optional<std::string> libraryLabel(CgiHandler& cgi, const std::string& library);
// The filter cell of the library table for a library's label.
std::string libraryFilterCell(std::string_view cookies, std::string_view label);

}  // namespace kivo
