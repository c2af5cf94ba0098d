// The library comparison's actions: the selection (COMPSEL), the wait page
// that reloads itself as the execution (COMPMSG, COMPEXT), the execution
// (COMPEXE), and the buttons of a library page that ask for them (COMPBUT,
// COMPARE).
#pragma once
#include "base/util/record.h"
#include "docserver/core/kivohandler.h"

#include <vector>

namespace kivo {

// The compare pages of one request; they need nothing of the handler but
// the request, and their error text goes to the handler.
class ComparePages : public ErrorRecord {
 public:
  explicit ComparePages(CgiHandler& cgi) : cgi_(cgi) {}

  // The selection, the wait page and the execution; 1, or 0 with an error
  // text.
  int compareSelect();
  int compareWait();
  int runCompare();

 private:
  CgiHandler& cgi_;
};

// The compare actions of the handler's table.
std::vector<KivoAction> compareActionEntries();

}  // namespace kivo
