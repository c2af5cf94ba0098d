#include "docserver/core/docrequest.h"

#include <cstdlib>

namespace kivo {

std::unique_ptr<CgiRequestState> newDocRequestState(const CgiSettings& settings, std::FILE* out) {
  return std::make_unique<DocRequestState>(settings, out);
}

// The maker is compared, not the type: this is on the way of every link a
// page pass rewrites. A handler made otherwise is a fault of the program.
DocRequestState& docRequest(CgiHandler& cgi) {
  if (cgi.stateMaker() != newDocRequestState) std::abort();
  return static_cast<DocRequestState&>(cgi.state());
}

const DocRequestState& docRequest(const CgiHandler& cgi) {
  if (cgi.stateMaker() != newDocRequestState) std::abort();
  return static_cast<const DocRequestState&>(cgi.state());
}

}  // namespace kivo
