// The result page of a search: the hits of the daemon's reply filtered,
// counted once per document, grouped and ordered by library, sorted by the
// column the user chose, and written as a list, a single-hit page, a
// redirect to the one document found, the too-many page or the no-hit page.
// Each part of the page is a value made from the search (resultset.h,
// librarytable.h, resultrows.h, resultsummary.h, nohitpage.h), which its
// writer turns into HTML.
#pragma once
#include "base/util/record.h"
#include "base/vez/uzreply.h"
#include "docserver/search/librarytable.h"
#include "docserver/search/nohitpage.h"
#include "docserver/search/resultrows.h"
#include "docserver/search/resultset.h"
#include "docserver/search/resultsummary.h"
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
class KvoHtmlFormat;
class KvoOutput;

// What the head of a list page shows: the help its script offers and the
// row under the title.
// How one sort orders hits: made from the query's OD and BA for that sort,
// so nothing of it reaches the next sort or request.
struct SortSettings {
  const LibraryTitles& titles;  // what libraries are ordered by
  bool descending = false;
  bool groupedAllowed = true;
  bool grouped = false;
  bool libraryOrder = false;  // by library title only
  std::string column = "TITLE";
  // <0, 0 or >0; a strict weak ordering.
  int compare(const SearchHit& a, const SearchHit& b) const;
};

struct ResultHead {
  std::string helpId;  // the daemon's help archive
  int helpCount = 0;
  bool docSearch = false;  // the document search's own head
  bool eucMeta = false;    // which says the encoding again
  std::string summary;     // other searches: the cell saying what was found
  bool spacerRow = false;  // other searches: the spacer row under the head
  std::string spacerUrl;
};

void writeResultHead(KvoHtmlFormat& format, const ResultHead& head);

// The address a page over several libraries replaces itself with when it
// found one document: that document in its library's frame set.
// collection: the search's (SL).
std::string singleHitQuery(const CgiHandler& cgi, const ParamList& params,
                           const std::optional<std::string>& collection, const SearchHit& hit);

// The page that loads the address (a query of the server) into the top
// window while it says that the document is loading.
void writeLoaderPage(KvoOutput& output, const std::string& query);

class SearchResultFmt : public ErrorRecord {
 public:
  // The pages read the search from the state: what it searched, else the
  // request's query its action put there. What is not the search's (DO, EX,
  // SW, PROFILE, TI, CW, AC, CH, MT, SP, DB, LI) they read from params: an
  // action's own list.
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
  // What sortHits orders by.
  SortSettings sortSettings(int libraryOrder) const;
  // The titles of the libraries a library order goes by (a result page's
  // table of libraries and labels).
  void setLibraryTitles(LibraryTitles titles) { libraryTitles_ = std::move(titles); }

  const SearchState& searchState() const { return state_; }
  CgiHandler& cgi() { return cgi_; }

 private:
  // The query as the search left it, or as its action put it in the state;
  // else the request's as read when made straight from one; else none.
  const SearchQuery& query() const;

  // ---- the result set (resultset.cpp) ----
  // The result set of the hits (which it reorders and prunes); false with
  // the error text set.
  bool resultSet(const SearchQuery& query, std::vector<SearchHit>& hits, int resultOption, ResultSet& set);
  // Drops what neither counts nor was counted, sorts each library's hits
  // and orders the libraries; false with the error text set.
  bool orderHits(std::vector<SearchHit>& hits, size_t libraries, const std::string& ex, long& result);
  bool sortEachLibrary(std::vector<SearchHit>& hits);
  // The anchor of the link to the one document found.
  void redirectAnchor(const SearchQuery& query, ResultSet& set) const;
  // The label of a library from the result set's table, else the daemon's.
  std::optional<std::string> labelOf(const ResultSet& set, const std::string& library);

  // ---- the parts of the list page ----
  ResultHead resultHead(const SearchQuery& query, const ResultSet& set);
  // The library table of a page that has one (hits of several libraries, a
  // document search, an advanced search over libraries); false with the
  // error text set (librarytable.cpp).
  bool libraryTableModel(const std::vector<SearchHit>& hits, const ResultSet& set, const std::string& st,
                         std::optional<LibraryTable>& table);
  // The rows of the hits; false with the error text set (resultrows.cpp).
  bool resultRows(KivoHandler* handler, const std::vector<SearchHit>& hits, const ResultSet& set,
                  const SearchQuery& query, const char* oneLibrary, ResultRows& rows);
  bool libraryHead(const SearchHit& hit, const ResultSet& set, bool spacer, ResultRows& rows);
  // The lines under the list (resultsummary.cpp).
  ResultSummary resultSummary(const SearchQuery& query, long result, bool fullText) const;

  // ---- the no-hit page (nohitpage.cpp) ----
  NoHits noHitsModel(const SearchQuery& query, const std::string& displayPattern) const;
  // The same word searched anywhere in a word, where the search allows it;
  // self: the server's address.
  std::string retryLink(const SearchQuery& query, const std::string& self) const;
  int formatNoHits(const SearchQuery& query, const std::string& displayPattern, const std::string& anchor);

  const SearchState& state_;
  CgiHandler& cgi_;
  const ParamList& params_;
  bool grouped_ = false;
  LibraryTitles libraryTitles_;
  friend std::unique_ptr<SearchResultFmt> newSearchResultFmt(const SearchState&, CgiHandler&, const ParamList&, int);
};

// Null when memory is short. grouped: a combined or full-text search, whose
// hits are ordered by the kind of index that found them.
std::unique_ptr<SearchResultFmt> newSearchResultFmt(const SearchState& state, CgiHandler& cgi,
                                                    const ParamList& params, int grouped);

// The order of two libraries by their titles (untitled ones last).
int compareLibraryIds(const LibraryTitles& titles, const std::string& a, const std::string& b);

// A search expression in words: "a&b|!c" reads "a&b or not c" (wildcards
// dropped).
std::string exprToDisplay(std::string_view expression);
// The expression with its operators as words between bold parts, its data
// escaped as HTML text.
std::string boldExpressionText(std::string_view expression);
// The label the daemon gives a library; nullopt when it does not know it.
std::optional<std::string> libraryLabel(CgiHandler& cgi, const std::string& library);
// The filter cell of the library table for a library's label.
std::string libraryFilterCell(std::string_view cookies, std::string_view label);

}  // namespace kivo
