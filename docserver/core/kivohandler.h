// The document server's action handler: one per process, given the action
// of each request after the actions that need no daemon were answered. It
// keeps nothing of a request: the marks, the error text and the search are
// the request's state (DocRequestState). Here what every action shares: the
// dispatch over the action table and the library identity. The actions are
// defined, and put into the table, by the folders they belong to.
#pragma once
#include "base/util/record.h"
#include "base/web/cgihandler.h"
#include "base/web/pageframe.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/searchquery.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kivo {

struct UzNode;
struct UzReply;

class KivoHandler {
 public:
  KivoHandler(const KivoHandler&) = delete;
  KivoHandler& operator=(const KivoHandler&) = delete;

  // The actions' error text of the request in progress; the CgiHandler's
  // stays apart.
  ErrorRecord& errors() { return state().actionError; }
  const char* errorText() const { return state().actionError.errorText(); }
  void setError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void setError(std::nullptr_t) { errors().setError(nullptr); }
  // Runs the action (LINK when the request names none); 1, or 0 with an
  // error text (the handler's own, or the CgiHandler's).
  int dispatchAction(const char* action);
  // An action that pages send for another one, which then runs: the page
  // is that one's (AC in the page's own list; the request's stays as sent).
  int redispatch(const char* action);
  // The result of an action that ran on an object of its own (SearchActions,
  // ComparePages, ...): on failure its error text, when it has one, becomes
  // the handler's.
  int takeResult(int result, const ErrorRecord& action);

  // ---- library identity ----
  // ID from the listing of DB (left unset when DB names a folder first),
  // into the request's list or an action's own.
  int findLibraryId();
  int findLibraryId(ParamList& params);
  // The label of DB's first listing entry; nullopt when there is none or
  // DB cannot be listed (with an error text).
  std::optional<std::string> hiddenLibrary();
  // Title, label and listing value of the library of ID or DB.
  int currentLibraryLabel(const ParamList& params, std::string& title, std::string& label, std::string& value);
  // The library file name of a label, and its title; nullopt on failure.
  std::optional<std::string> libraryTitle(const char* label, std::string& title);
  // Whether the library of ID or DB is a collection, and its id list.
  int libraryReferences(const ParamList& params, bool& collection, std::string& idList);

  CgiHandler& cgi() { return cgi_; }
  // What the request in progress marks and decides; it goes with the
  // request (CgiHandler::endRequest).
  DocRequestState& state() { return docRequest(cgi_); }
  const DocRequestState& state() const { return docRequest(cgi_); }

  // ---- the request's search ----
  // What the request searches, made once: SEARCH and SEARCHEXT settle it
  // from their plan before anything reads it; a request without a search
  // (a result page's link, a document opened from a result) has it read
  // from the page's list the first time a stage asks. Read-only after.
  const SearchQuery& search();
  void settleSearch(SearchQuery query) { state().search = std::move(query); }

 protected:
  // Only as the server's handler, which brings the table of its actions.
  KivoHandler(CgiHandler& cgi, const PageActions<KivoHandler>& actions) : cgi_(cgi), actions_(actions) {}
  ~KivoHandler() = default;

  CgiHandler& cgi_;

 private:
  // The listing entry of the library of ID or DB (level 0); null with an
  // error text.
  const UzNode* currentLibraryEntry(std::unique_ptr<UzReply>& reply, const ParamList& params);
  // MLLIST of DB (required); null with an error text.
  std::unique_ptr<UzReply> listingOfDb(const ParamList& params);
  // A failed listing: message 92 with the daemon and the session's text.
  void listingFailed(const char* key);

  const PageActions<KivoHandler>& actions_;
};

// One entry of the handler's action table. Each folder of actions gives its
// own entries (see docserver/README.md); no name is taken by two entries.
using KivoAction = PageActions<KivoHandler>::Entry;

// ---- library identity and collections ----

// The library number of a label (also as text), 0 with the handler's error
// text set. With SL given in the list it sets up the collection state first.
long labelToLibraryId(KivoHandler& handler, const ParamList& params, const char* label, std::string& numberText);
// The same with the collection's label (SL) given as such, null for none:
// for an action that decides SL before it writes its list.
long labelToLibraryIdWithin(KivoHandler& handler, const char* collection, const char* label,
                            std::string& numberText);
// LI (named liName) replaced by ID (idName) with the number of its label
// when neither ID nor DB is given, in the request's list or an action's
// own; keep also sets the request's library number.
int resolveLibraryLabel(KivoHandler& handler, const char* idName, const char* liName, const char* dbName,
                        bool keep);
int resolveLibraryLabel(KivoHandler& handler, ParamList& params, const char* idName, const char* liName,
                        const char* dbName, bool keep);
// The bracket part of the library's title text; the title is kept in
// handler.state().keptTitle. Nullopt on failure.
std::optional<std::string> collectionTitle(KivoHandler& handler, const char* number);
// "number-library|..." for the references of the collection; 0 when the
// daemon cannot be reached.
int referenceIdList(KivoHandler& handler, std::string& out);
// The library and member that match FN in the request's library.
int findDocumentFile(KivoHandler& handler, std::string& library, std::string& member);
// The request's library selector: ID, else DB, else "*.kvo" (each
// only when not empty).
std::string librarySpec(const CgiHandler& cgi);
// The text between the first two bars of a listing value ("kv|42|x|").
std::string numberOfValue(const std::string& value);
// The "library is not available" message for the user's setting, with its
// two texts (HTML already).
void setLibraryNotAvailable(ErrorRecord& record, const CgiHandler& cgi, const std::string& first,
                            const std::string& second);

}  // namespace kivo
