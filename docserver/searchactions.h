// The search module's object of one action: link resolution and member
// fetches now; the searches and search forms join it later.
#pragma once
#include "base/util/record.h"
#include "base/web/cgihandler.h"

#include <memory>
#include <string>

namespace kivo {

class KivoHandler;

class SearchActions : public ErrorRecord {
 public:
  explicit SearchActions(CgiHandler& cgi) : cgi_(cgi) {}
  SearchActions(const SearchActions&) = delete;
  SearchActions& operator=(const SearchActions&) = delete;

  void reset() { setError(nullptr); }

  // Resolves the link the request names. With FN: a redirect (with CH) or
  // the member in the document buffer, or an error page; 1 in each case.
  // Without FN nothing is resolved yet: 0 with an error text.
  int resolveLink(KivoHandler& handler);

  // The member of the request's library (ID, else DB with ".kvo" when it
  // has no '.', else "*.kvo") into the document buffer; 1 or 0.
  int fetchLibraryFile(const char* member);

  // The library argument of fetchLibraryFile.
  std::string libraryArgument() const;

 private:
  CgiHandler& cgi_;
};

// Null when memory is short.
std::unique_ptr<SearchActions> newSearchActions(CgiHandler& cgi);

// The request's library selector: ID, else DB, else "*.kvo" (each
// only when not empty).
std::string librarySpec(const CgiHandler& cgi);

}  // namespace kivo
