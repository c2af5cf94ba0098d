/*
 * Resolves a document link of a CGI request: the library comes from ID, else DB, else the pattern
 * *.kvo, and the member in FN is redirected to or fetched from it.
 */
#include "docserver/searchactions.h"

#include "base/texts/messages.h"
#include "base/util/urltext.h"
#include "docserver/kivohandler.h"

#include <cstring>
#include <new>

namespace kivo {

std::unique_ptr<SearchActions> newSearchActions(CgiHandler& cgi) {
  // A failed allocation gives a null pointer, not an exception, so callers must test the result.
  return std::unique_ptr<SearchActions>(new (std::nothrow) SearchActions(cgi));
}

namespace {
// Makes an empty parameter count as a missing one, so an empty ID falls through to DB.
const char* nonEmpty(const char* value) { return value && *value ? value : nullptr; }
}  // namespace

std::string librarySpec(const CgiHandler& cgi) {
  if (const char* id = nonEmpty(cgi.param("ID"))) return id;
  if (const char* db = nonEmpty(cgi.param("DB"))) return db;
  return "*.kvo";
}

std::string SearchActions::libraryArgument() const {
  if (const char* id = nonEmpty(cgi_.param("ID"))) return id;
  if (const char* db = nonEmpty(cgi_.param("DB"))) {
    std::string library = db;
    // "manual" becomes "manual.kvo"; a name with a dot anywhere stays as it is.
    if (library.find('.') == std::string::npos) library += ".kvo";
    return library;
  }
  return "*.kvo";
}

int SearchActions::fetchLibraryFile(const char* member) {
  return cgi_.fetchLibraryFile(libraryArgument().c_str(), member);
}

// Returns 1 whenever FN is given, even if the fetch failed and an error page was written; 0 leaves
// only the error text set.
int SearchActions::resolveLink(KivoHandler&) {
  const char* fn = nonEmpty(cgi_.param("FN"));
  if (fn) {
    std::string name = fn;  // the redirect may drop parameters
    if (cgi_.param("CH")) {
      cgi_.redirectToDocument(nullptr, nullptr, name.c_str(), nullptr);
      return 1;
    }
    if (!fetchLibraryFile(name.c_str())) {
      // The CgiHandler's text is already a page text: its data was escaped.
      cgi_.writeErrorPage(lookupMessage(83, "SearchActions/1"), escapeHtml(name).c_str(), cgi_.errorText());
      cgi_.flags |= kFlagOutputWritten;
    }
    return 1;
  }
  // Catchword and title look-ups come with the index search.
  setError("%s", lookupMessage(85, "SearchActions/3"));
  return 0;
}

}  // namespace kivo
