#include "docserver/core/searchquery.h"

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
  return q;
}

}  // namespace kivo
