// The image service: one library member sent to the browser as it is.
#include "base/texts/messages.h"
#include "base/util/urltext.h"
#include "docserver/actions/kivopagehandler.h"
#include "docserver/rewrite/postprocess.h"
#include "docserver/search/searchactions.h"

namespace kivo {

int KivoPageHandler::serveImage() {
  if (!cgi_.checkServer()) return 0;
  const char* fn = cgi_.state().param("FN");
  if (!fn || !*fn) {
    setError("%s", lookupMessage(12, "kivohandler/4"));
    return 0;
  }
  {
    std::unique_ptr<SearchActions> search = newSearchActions(cgi_);
    if (!search) {
      setError(lookupMessage(0, "kivohandler/83"), "SearchActions");
      return 0;
    }
    if (!search->fetchLibraryFile(fn, CgiHandler::MemberUse::kAsItIs)) {
      // A member that is there but cannot be sent now says why.
      if (cgi_.state().memberMissing || !*cgi_.state().errorText())
        setError(lookupMessage(11, "kivohandler/3"), escapeHtml(fn).c_str());
      return 0;
    }
  }
  std::optional<std::string> expires;
  if (cgi_.state().pageExpiry != 0 && !(cgi_.state().flags & kFlagNoExpires))
    expires = cgi_.expiresHeader(cgi_.state().pageExpiry);

  // A text member sent this way names its charset too.
  if (!cgi_.state().contentType.empty()) nameTextCharset(cgi_);
  std::FILE* out = cgi_.state().out;
  const bool fromFile = cgi_.state().memberFile.exists();
  const uint64_t length = fromFile ? cgi_.state().memberFile.length() : cgi_.state().doc.length;
  std::fprintf(out, "Content-Length: %llu\n", static_cast<unsigned long long>(length));
  if (expires) std::fprintf(out, "%s\n", expires->c_str());
  std::fprintf(out, "Content-type: %s\n\n",
               cgi_.state().contentType.empty() ? "application/octet-stream" : cgi_.state().contentType.c_str());
  cgi_.state().flags |= kFlagOutputWritten;
  if (fromFile) return cgi_.sendMemberFile();
  std::fwrite(cgi_.state().doc.data(), 1, cgi_.state().doc.length, out);
  std::fflush(out);
  return 1;
}

}  // namespace kivo
