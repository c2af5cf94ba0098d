/*
 * Creates the action handler and clears its state; every action dispatched here fails with message
 * 10, given the action's name HTML-escaped, or an empty name for null.
 */
#include "docserver/kivohandler.h"

#include "base/messages.h"
#include "base/urltext.h"

#include <new>

namespace kivo {

std::unique_ptr<KivoHandler> newKivoHandler(CgiHandler& cgi) {
  return std::unique_ptr<KivoHandler>(new (std::nothrow) KivoHandler(cgi));
}

void KivoHandler::reset() {
  collectionMark = false;
  libraryListMark = false;
  displayMarks[0] = displayMarks[1] = false;
  setError(nullptr);
}

int KivoHandler::dispatchAction(const char* action) {
  setError(lookupMessage(10, "kivohandler/2"), escapeHtml(action ? action : "").c_str());
  return 0;
}

}  // namespace kivo
