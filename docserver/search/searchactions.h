// The search module's object of one action: the search itself, link
// resolution and member fetches.
#pragma once
#include "base/util/record.h"
#include "base/web/cgihandler.h"
#include "docserver/search/searchstate.h"

#include <memory>
#include <string>

namespace kivo {

class KivoHandler;

class SearchActions : public ErrorRecord {
 public:
  // The actions read their parameters from params: the request's list, or
  // an action's own list that holds its overrides (SEARCHEXT).
  SearchActions(CgiHandler& cgi, const ParamList& params) : cgi_(cgi), params_(params) {}
  SearchActions(const SearchActions&) = delete;
  SearchActions& operator=(const SearchActions&) = delete;

  void reset() { setError(nullptr); }

  // Resolves the link the request names. With FN: a redirect (with CH) or
  // the member in the document buffer, or an error page; 1 in each case.
  // Without FN nothing is resolved yet: 0 with an error text.
  int resolveLink(KivoHandler& handler);

  // The search of the request's query (ST, PA and the fields of the
  // advanced and document searches) as its action's plan settled it into
  // the handler (KivoHandler::search), and its result page; 1 when the page
  // was written, 0 with an error text.
  int runSearch(KivoHandler& handler);

  // The member of the request's library (ID, else DB with ".kvo" when it
  // has no '.', else "*.kvo") into the document buffer; 1 or 0.
  int fetchLibraryFile(const char* member, CgiHandler::MemberUse use = CgiHandler::MemberUse::kRead);

  // The advanced search page of the request's library (ID), with the
  // libraries of a collection to choose from; 1 when the page is in the
  // document buffer, 0 with an error text.
  int advancedForm();

  // The page that searches all libraries, or those named LIB1 to
  // LIB<LIBCOUNT>; it also sets the request's help count and archive.
  // 1 or 0 as advancedForm.
  int scopeForm();

  // The library argument of fetchLibraryFile.
  std::string libraryArgument() const;

  // Reset only at creation; the dispatch sets resultOption.
  SearchState state;

 private:
  CgiHandler& cgi_;
  const ParamList& params_;
};

// Null when memory is short.
std::unique_ptr<SearchActions> newSearchActions(CgiHandler& cgi);
std::unique_ptr<SearchActions> newSearchActions(CgiHandler& cgi, const ParamList& params);

// The type bits and merge rule of the search type word st (upper case),
// with the fields of an advanced or document search and its step from the
// query; typeBits stays 1 for a word of no search. grouped is set for
// searches whose results are grouped by index.
void setSearchType(SearchState& state, const std::string& st, const SearchQuery& query, int& grouped);

// The built-in document type list as option lines, one name per class as
// every other list shows it.
std::string documentTypeOptions();

}  // namespace kivo
