// A request object and a search of it, for cases that need no daemon or talk
// to one through the request's session.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/util/urltext.h"
#include "base/web/cgihandler.h"
#include "base/web/tests/pagehandler.h"
#include "base/web/tests/testidentity.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/searchquery.h"
#include "docserver/search/searchfunctions.h"
#include "docserver/search/searchresultfmt.h"

namespace kivo::test {

struct SearchFixture {
  // encoding: the CharEncoding setting (null: none, the text is Latin-1).
  explicit SearchFixture(const std::string& query = "", const std::string& daemon = "",
                         const char* encoding = nullptr) {
    unsetenv("VEXA_ADDR");
    cgi.make(kTestServer, newDocRequestState);
    if (!daemon.empty()) cgi->state().daemonAddress = cgi.settings->configuredDaemonAddress = daemon;
    cgi.settings->commandTimeout = 5;
    if (!query.empty()) cgi->parseParams(query, '&');
    if (encoding) {
      cgi.settings->charEncodingSet = true;
      cgi.settings->charEncoding = encoding;
    }
    state.query = SearchQuery::fromRequest(cgi->state().params());
    search = newSearchFunctions(state, *cgi, cgi->state().params());
  }
  std::string error() const { return search->errorText(); }

  test::PageHandler cgi;
  SearchState state;
  std::unique_ptr<SearchFunctions> search;
};

// A result page made as the search actions make one: the request's query
// put into the state, the request's list for the rest.
inline std::unique_ptr<SearchResultFmt> resultFmtFor(SearchState& state, CgiHandler& cgi, int grouped) {
  state.query = SearchQuery::fromRequest(cgi.state().params());
  return newSearchResultFmt(state, cgi, cgi.state().params(), grouped);
}

}  // namespace kivo::test
