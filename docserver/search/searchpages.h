// The document server's search actions, which take the handler's
// request-wide state (the collection and library-list marks, the library
// identity): the request made ready for the search and its page.
#pragma once
#include "docserver/core/kivohandler.h"

#include <vector>

namespace kivo {

// Action SEARCH: the request made ready, then the search and its page.
int searchAction(KivoHandler& h);
// The advanced search form (ADVSEARCH) or the form that searches all or
// selected libraries (DOCSEARCH, scope true).
int searchForm(KivoHandler& h, bool scope);
// The page that says a search (SEARCHMSG) or a sort (SORTMSG) is running
// and asks for it as action SEARCH.
int searchWait(KivoHandler& h, const char* action);

// The library's frameset (kind 0) of the action's own list: the pages'
// that SEARCHEXT opens, which lie above this folder.
using FramesetOpener = int (*)(KivoHandler& h, ParamList& params);
// Action SEARCHEXT: a search from outside the library's frameset. A list
// of libraries (LL) is searched at once; else the frameset opens with the
// search.
int searchExtAction(KivoHandler& h, FramesetOpener openFrameset);

// ADVSEARCH, DOCSEARCH, SEARCH, SEARCHMSG and SORTMSG for the handler's
// table; SEARCHEXT is put there by the pages that hold the frameset.
std::vector<KivoAction> searchActionEntries();

}  // namespace kivo
