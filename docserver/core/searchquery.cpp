#include "docserver/core/searchquery.h"

#include "base/util/latin1.h"
#include "docserver/core/pagetext.h"

namespace kivo {

SearchQuery SearchQuery::fromRequest(const CgiHandler& cgi) {
  SearchQuery q;
  // A synonym chosen on the tool bar stands for the typed pattern.
  q.body = paramText(cgi, "SYPA");
  if (q.body.empty()) q.body = paramText(cgi, "PA");
  q.title = paramText(cgi, "PAT");
  q.catchword = paramText(cgi, "PAC");
  q.docno = paramText(cgi, "PAD");
  q.alternatives = paramText(cgi, "ORPA");
  q.lastPass = paramText(cgi, "PAOR");
  q.library = paramText(cgi, "ID");
  q.libraries = paramText(cgi, "LIBIDS");
  q.multiLibraries = paramText(cgi, "MLIDS");
  q.type = paramText(cgi, "ST");
  q.order = paramText(cgi, "OD");
  q.orderBy = paramText(cgi, "BA");
  return q;
}

SearchQuery SearchQuery::forSearch(const CgiHandler& cgi) {
  SearchQuery q = fromRequest(cgi);
  upperCase(q.type);
  if (q.order.empty()) q.order = "0";
  if (q.orderBy.empty()) q.orderBy = "TITLE";
  return q;
}

SearchQuery listHeaderQuery(SearchQuery query) {
  if (!query.multiLibraries.empty()) {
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
