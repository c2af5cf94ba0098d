/*
 * Appends just the opening script tag and comment start to the document buffer, using no argument
 * but the handler.
 */
#include "docserver/instantsearch.h"

#include "base/web/cgihandler.h"
#include "docserver/pagetext.h"

namespace kivo {

int writeInstantSearchScript(CgiHandler& cgi, const std::string&, const std::string&, int, const std::string&, int,
                             int, int) {
  writeDoc(cgi, "<script type=\"text/javascript\" language=\"JavaScript\">\n<!--\n");
  return 0;
}

}  // namespace kivo
