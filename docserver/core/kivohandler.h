// The document server's action handler: one per process, given the action
// of each request after the actions that need no daemon were answered.
#pragma once
#include "base/util/record.h"
#include "base/web/cgihandler.h"

#include <memory>
#include <optional>
#include <string>

namespace kivo {

struct UzNode;
struct UzReply;
class UzSession;

class KivoHandler : public ErrorRecord {
 public:
  // Registers the template-tag hook with the CgiHandler.
  explicit KivoHandler(CgiHandler& cgi);
  ~KivoHandler();
  KivoHandler(const KivoHandler&) = delete;
  KivoHandler& operator=(const KivoHandler&) = delete;

  // Clears the per-request marks and the error text.
  void reset();
  // Runs the action (LINK when the request names none); 1, or 0 with an
  // error text (the handler's own, or the CgiHandler's).
  int dispatchAction(const char* action);

  // ---- pages ----
  // The document, link or library the request names.
  int showDocument();
  // A library member sent as it is (images, PDFs).
  int serveImage();
  // The library's frameset page (kind 0 or 3), of the library the
  // parameters name (the request's, or an action's own list); its address
  // for the main frame carries those parameters, with the values of an
  // external entry set over them in that list.
  int mainFrameset(int kind);
  int mainFrameset(int kind, ParamList& params);
  // The annotation actions ANNOTS, ANNOED, ANNOCR, ANNOUP and ANNORM
  // (docserver/annotations/annotpages.cpp).
  int annotate(const char* action);
  // The main frame with the document frame only (action DOCNOTREE): BC
  // tells what the document frame loads.
  int docNoTree();
  // Whether the first SDI document list of the library (number text) was
  // read and has no USER-INFO; 0 on every failure, without an error text.
  int sdiLacksUserInfo(const char* library);
  // The library comparison (docserver/compare/comparepages.cpp): the selection, the
  // wait page and the execution; 1, or 0 with an error text.
  int compareSelect();
  int compareWait();
  int runCompare();
  // The same library and document in the language LU, or the entry of a
  // library from outside (EXT): the page that re-targets the frameset.
  int changeLanguage();
  // The information page of the request's document (action INFO).
  int showInfo();
  // Action SEARCH: the request made ready, then the search and its page.
  int searchAction();
  // Action SEARCHEXT: a search from outside the library's frameset. A list
  // of libraries (LL) is searched at once; else the frameset opens with
  // the search.
  int searchExtAction();
  // The advanced search form (ADVSEARCH) or the form that searches all or
  // selected libraries (DOCSEARCH, scope true).
  int searchForm(bool scope);
  // The page that says a search (SEARCHMSG) or a sort (SORTMSG) is running
  // and asks for it as action SEARCH.
  int searchWait(const char* action);
  // The version page (action ABOUT).
  int about();
  // The window that offers the frameset's link for a bookmark.
  int bookmark();
  // Printing is the browser's: always 0 with message 25.
  int print();
  // PRINTA4 (paper 0) and PRINTUS (1): the paper size, then PRINT.
  int printPaper(int paper);
  // The scaffold of the instant-search result page.
  int instantPage();
  // The toolbar frame's page (action TOOLBAR).
  int toolbarPage();
  // Option elements of the multilevel structure below ID (document buffer).
  int multilevelSelect();
  // The library's "index.html" (DB: a number, or a name that gets ".kvo"
  // when it has no extension) into the document buffer. No action asks for
  // it today; kept for pages that link a library by its index.
  int libraryContents();

  // ---- template tags (each writes into the output buffer) ----
  int tagListServ();
  int tagServName();
  int tagProgInfo();
  // mode 0: table rows, 1: option elements.
  int tagListDb(const std::string& server, const std::string& pattern, int mode);
  int tagKivoMain();
  int tagDbName();
  int tagUzAddr();
  int tagRootId();
  int tagCompare(const std::string& server, const std::string& pattern);

  // ---- library listings ----
  // Reorders the LIST reply's libraries: 1 by label, 2 by date (newest first).
  int sortLibraries(UzReply& reply, int order);
  int libraryRows(UzSession& session, const UzReply& reply, const std::string& pattern,
                  const std::string& suffix);
  int optionList(UzSession& session, const UzReply& reply, const std::string& pattern);

  // ---- library identity ----
  // ID from the listing of DB (left unset when DB names a folder first),
  // into the request's list or an action's own.
  int findLibraryId();
  int findLibraryId(ParamList& params);
  // LI_Hidden from the label of DB's first listing entry.
  int hiddenLibrary();
  // Title, label and listing value of the library of ID or DB.
  int currentLibraryLabel(const ParamList& params, std::string& title, std::string& label, std::string& value);
  // The library file name of a label, and its title; nullopt on failure.
  std::optional<std::string> libraryTitle(const char* label, std::string& title);
  // Whether the library of ID or DB is a collection, and its id list.
  int libraryReferences(const ParamList& params, bool& collection, std::string& idList);

  CgiHandler& cgi() { return cgi_; }

  // Per-request marks of the action handlers.
  bool collectionMark = false;   // the library of SL or TSL is a collection
  bool libraryListMark = false;  // a list of libraries came with LL or TLL
  bool categoryMark = false;     // the current library's title holds "CAT:"
  bool displayMarks[2] = {false, false};
  // The title that collectionTitle kept for the page.
  std::string keptTitle;

 private:
  int blankPage();
  int conref();
  int linkAction();
  // TSL (a collection) and TLL (labels) of a second-step search, decided
  // into the action's list; 0 with message 233 (key emptyKey) when no label
  // of TLL is known.
  int secondStepLibraries(ParamList& params, const char* emptyKey);
  // ID from DB when it can be had; an unknown library is reported by the
  // page that uses it.
  void quietLibraryId(ParamList& params);
  // The frameset of the library the action's list names (LI resolved into
  // it); message 13 (missingKey) when it names none.
  int openLibrary(ParamList& params, const char* missingKey);
  // The listing entry of the library of ID or DB (level 0); null with an
  // error text.
  const UzNode* currentLibraryEntry(std::unique_ptr<UzReply>& reply, const ParamList& params);
  // MLLIST of DB (required); null with an error text.
  std::unique_ptr<UzReply> listingOfDb(const ParamList& params);
  // A failed listing: message 92 with the daemon and the session's text.
  void listingFailed(const char* key);

  CgiHandler& cgi_;
};

// Null when memory is short.
std::unique_ptr<KivoHandler> newKivoHandler(CgiHandler& cgi);

// The hook of template comments: text starts after "<!--@@" and ends before
// the comment's '>'. 1 when the comment is replaced by what the tag wrote.
int expandTemplateTag(KivoHandler& handler, const char* text);

// Action TREEFRAME: the tree frame's page; 1 or 0.
int treeFrameAction(KivoHandler& handler);

// ---- library identity and collections ----

// The library number of a label (also as text), 0 with the handler's error
// text set. With SL given (in the request, or in an action's own list) it
// sets up the collection state first.
long labelToLibraryId(KivoHandler& handler, const char* label, std::string& numberText);
long labelToLibraryId(KivoHandler& handler, const ParamList& params, const char* label, std::string& numberText);
// LI (named liName) replaced by ID (idName) with the number of its label
// when neither ID nor DB is given, in the request's list or an action's
// own; keep also sets the CgiHandler's number.
int resolveLibraryLabel(KivoHandler& handler, const char* idName, const char* liName, const char* dbName,
                        bool keep);
int resolveLibraryLabel(KivoHandler& handler, ParamList& params, const char* idName, const char* liName,
                        const char* dbName, bool keep);
// The bracket part of the library's title text; the title is kept in
// handler.keptTitle. Nullopt on failure.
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
