// The document server's action handler: one per process, given the action
// of each request after the actions that need no daemon were answered.
#pragma once
#include "base/cgihandler.h"
#include "base/record.h"

#include <memory>

namespace kivo {

class KivoHandler : public ErrorRecord {
 public:
  explicit KivoHandler(CgiHandler& cgi) : cgi_(cgi) {}
  ~KivoHandler() { reset(); }
  KivoHandler(const KivoHandler&) = delete;
  KivoHandler& operator=(const KivoHandler&) = delete;

  // Clears the per-request marks and the error text.
  void reset();
  // Runs the action named by AC (LINK without one); 1, or 0 with an error text.
  int dispatchAction(const char* action);

  CgiHandler& cgi() { return cgi_; }

  // Per-request marks of the action handlers.
  bool collectionMark = false;   // the library of SL or TSL is a collection
  bool libraryListMark = false;  // a list of libraries came with LL or TLL
  bool displayMarks[2] = {false, false};

 private:
  CgiHandler& cgi_;
};

// Null when memory is short.
std::unique_ptr<KivoHandler> newKivoHandler(CgiHandler& cgi);

}  // namespace kivo
