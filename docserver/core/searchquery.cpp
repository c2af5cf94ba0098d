/*
 * Reads a request's parameters into a SearchQuery and derives the variants that a search and its
 * pages need. forSearch builds on fromRequest and then normalises type, order and column. The two
 * page functions take their query by value, so the caller's query stays as it was.
 */
#include "docserver/core/searchquery.h"

#include "base/util/latin1.h"
#include "base/web/cgihandler.h"
#include "docserver/core/pagetext.h"

namespace kivo {

SearchQuery SearchQuery::fromRequest(const CgiHandler& cgi) { return fromRequest(cgi.pageParams()); }

SearchQuery SearchQuery::fromRequest(const ParamList& params) {
  SearchQuery q;
  // A synonym chosen on the tool bar stands for the typed pattern.
  q.body = paramText(params, "SYPA");
  // An SYPA that was sent empty counts as absent here, and PA is read.
  if (q.body.empty()) q.body = paramText(params, "PA");
  q.title = paramText(params, "PAT");
  q.catchword = paramText(params, "PAC");
  q.docno = paramText(params, "PAD");
  q.alternatives = paramText(params, "ORPA");
  q.lastPass = paramText(params, "PAOR");
  q.library = paramText(params, "ID");
  q.libraries = paramText(params, "LIBIDS");
  q.multiLibraries = paramText(params, "MLIDS");
  q.type = paramText(params, "ST");
  q.order = paramText(params, "OD");
  q.orderBy = paramText(params, "BA");
  // Assigned only when SL was sent, so an empty SL stays distinct from none; FT below works alike.
  if (const char* sl = paramValue(params, "SL")) q.collection = sl;
  q.listFlag = paramValue(params, "LLF") != nullptr;
  q.linkDepth = paramText(params, "LD");
  q.step = paramText(params, "STB");
  if (const char* ft = paramValue(params, "FT")) q.markedText = ft;
  return q;
}

SearchQuery SearchQuery::forSearch(const CgiHandler& cgi) { return forSearch(cgi.state().params()); }

SearchQuery SearchQuery::forSearch(const ParamList& params) {
  SearchQuery q = fromRequest(params);
  // "DocSearch" and "docsearch" both become "DOCSEARCH", so later comparisons need one spelling.
  upperCase(q.type);
  if (q.order.empty()) q.order = "0";
  if (q.orderBy.empty()) q.orderBy = "TITLE";
  return q;
}

SearchQuery listHeaderQuery(SearchQuery query) {
  if (!query.multiLibraries.empty()) {
    // The blank before the closing quote belongs to the list: 12 34 becomes "12 34 ".
    query.libraries = "\"" + query.multiLibraries + " \"";
    query.multiLibraries.clear();
  }
  return query;
}

SearchQuery resultPageQuery(SearchQuery query) {
  if (!query.multiLibraries.empty()) {
    query.library = "\"" + query.multiLibraries + " \"";
    query.multiLibraries.clear();
  }
  return query;
}

}  // namespace kivo
