// What the document server keeps of one request besides what every page
// server keeps: what its actions mark and decide, their error text, the search it makes once,
// the collection of the library frame-set pages, the labels for links to
// other libraries, the help archives and the search's category filter. The
// handler makes it when a request begins and drops it when the request ends,
// so nothing of it reaches the next.
#pragma once
#include "base/web/cgihandler.h"
#include "base/web/cgirequeststate.h"
#include "base/vez/uzreply.h"
#include "docserver/core/searchquery.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// The labels of the request's library for links to other libraries (LI),
// looked up once per request by the link rewriting.
struct LinkLabels {
  long library = -1;
  std::string label;                    // the request library's label, blanks removed
  std::vector<std::string> references;  // its library-references.xml entries
};

struct DocRequestState : CgiRequestState {
  using CgiRequestState::CgiRequestState;

  // The actions' error text (KivoHandler::errorText), apart from the
  // frame's: the server shows it first.
  ErrorRecord actionError;

  bool collectionMark = false;   // the library of SL or TSL is a collection
  bool libraryListMark = false;  // a list of libraries came with LL or TLL
  bool categoryMark = false;     // the current library's title holds "CAT:"
  // The title that collectionTitle kept for the page.
  std::string keptTitle;
  // What the request searches (KivoHandler::search).
  std::optional<SearchQuery> search;

  // How many archives the listing named as the help archive (0: the pages
  // offer no help).
  int helpCount = 0;
  // The search's category filter selected something (the no-hit page says so).
  bool searchFilterSelected = false;
  // Collection state of the library frame-set pages.
  std::vector<std::string> collectionMembers;
  std::string collectionTitle, collectionLabel;
  bool collectionFlag = false;
  long collectionNumber = 0;
  long labelLibraryNumber = 0;
  LinkLabels linkLabels;
  // Every library as MLLIST lists them, asked for once a request: a label
  // names the newest of the revisions that share it.
  UzReplyPtr libraries;
};

// The state maker of the document server's handler (CgiHandler::StateMaker).
std::unique_ptr<CgiRequestState> newDocRequestState(const CgiSettings& settings, std::FILE* out);

// The document server's part of the request in progress; the handler must
// have been made with newDocRequestState.
DocRequestState& docRequest(CgiHandler& cgi);
const DocRequestState& docRequest(const CgiHandler& cgi);

}  // namespace kivo
