/*
 * Runs the document server's actions by name and keeps their error text and search in the
 * request's state. An action is looked up in the table and run with the handler; a name not found
 * there gives 0 and an error text.
 */
#include "docserver/core/kivohandler.h"

#include "base/texts/messages.h"
#include "base/util/urltext.h"

#include <cstdarg>
#include <string>

namespace kivo {

void KivoHandler::setError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  errors().vsetError(format, args);
  va_end(args);
}

const SearchQuery& KivoHandler::search() {
  std::optional<SearchQuery>& made = state().search;
  // A search set earlier by settleSearch is kept, and the request is then not read.
  if (!made) made = SearchQuery::fromRequest(cgi_);
  return *made;
}

int KivoHandler::dispatchAction(const char* action) {
  std::string name = action ? action : "";
  if (const auto* a = actions_.find(name)) return a->run(*this, a->name);
  // The name comes from the request and is put into an HTML message, so it is escaped.
  setError(lookupMessage(10, "kivohandler/2"), escapeHtml(name).c_str());
  return 0;
}

int KivoHandler::redispatch(const char* action) {
  // AC has to be changed before the action runs, so that page code reading it sees the new action.
  cgi_.ownPageParams().set("AC", action);
  return dispatchAction(action);
}

int KivoHandler::takeResult(int result, const ErrorRecord& action) {
  // Passed through "%s" so that percent signs in the text are not taken as conversions. An empty
  // text leaves an earlier error in place.
  if (!result && *action.errorText()) setError("%s", action.errorText());
  return result;
}

}  // namespace kivo
