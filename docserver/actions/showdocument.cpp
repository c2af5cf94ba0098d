// Document display, the default action: a member the request names, a link
// the search module resolves, or the library's frameset page.
#include "base/texts/messages.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzreply.h"
#include "base/vez/uzsession.h"
#include "docserver/actions/kivopagehandler.h"
#include "docserver/core/pagetext.h"
#include "docserver/search/searchactions.h"

#include <cctype>

namespace kivo {

namespace {

bool startsWithYes(const std::string& text) {
  return text.size() >= 3 && equalNoCase(std::string_view(text).substr(0, 3), "Yes");
}

}  // namespace

int KivoPageHandler::showDocument() { return showDocument(cgi_.state().params()); }

int KivoPageHandler::showDocument(ParamList& params) {
  if (!cgi_.checkServer()) return 0;

  // A member given by a pattern: redirect to the first that matches.
  if (const char* fn = paramValue(params, "FN"); fn && hasWildcard(fn)) {
    std::string pattern = fn;
    std::optional<std::string> title;
    const char* id = paramValue(params, "ID");
    if (id) {
      state().keptTitle.clear();
      title = collectionTitle(*this, id);
    }
    setError(nullptr);
    std::string library, member;
    if (findDocumentFile(*this, library, member)) {
      cgi_.redirectToDocument(nullptr, library.c_str(), member.c_str(), nullptr);
      return 1;
    }
    if (*errorText()) {
      // The daemon could not tell: its reason, not "not found".
      cgi_.writeErrorPage("%s", errorText());
      setError(nullptr);
      return 1;
    }
    std::string named = id ? (!state().keptTitle.empty() ? state().keptTitle : std::string(id))
                           : std::string(paramValue(params, "DB") ? paramValue(params, "DB") : librarySpec(cgi_));
    cgi_.writeErrorPage(lookupMessage(471, "kivohandler/93"), escapeHtml(pattern).c_str(), escapeHtml(named).c_str());
    return 1;
  }

  {
    std::unique_ptr<SearchActions> search = newSearchActions(cgi_, params);
    if (!search) {
      setError(lookupMessage(0, "kivohandler/78"), "SearchActions");
      return 0;
    }
    if (search->resolveLink(*this) == 1) return 1;
  }

  const char* id = nonEmpty(paramValue(params, "ID"));
  std::string library = id ? id : paramValue(params, "DB") ? paramValue(params, "DB") : "";
  if (library.empty()) return cgi_.redirectToServer(nullptr);

  UzSession* session = cgi_.session();
  UzReplyPtr r = session->mllist(library);
  const UzNode* entry = nullptr;
  if (UzAnswer::accepted(r.get()))
    for (const UzNode& n : r->nodes)
      if (n.isDatabase) {
        entry = &n;
        break;
      }
  if (entry) {
    // The frameset's page is built from its own list: the request's stays
    // as sent.
    ParamList& p = cgi_.ownPageParams();
    if (entry->pathText.find('|') != std::string::npos) p.set("ID", numberOfValue(entry->pathText));
    size_t start = entry->name.find_first_not_of(" \t");
    p.set("DB", start == std::string::npos ? std::string() : entry->name.substr(start));
    int shown;
    if (entry->pathText.empty() || entry->pathText[0] != '2') {
      p.set("AC", "LINKEXT");
      p.set("FN", "kivomain.html");
      r.reset();
      shown = mainFrameset(0, p);
    } else {
      UzReplyPtr c = session->contv(library, "kivo2.html");
      bool hasPage = c && (c->status == 200 || c->status == 577 || c->status == 578) && !c->members.empty() &&
                     !c->members.front().database.empty();
      p.set("FN", hasPage ? "kivo2.html" : "kivo.html");
      r.reset();
      shown = mainFrameset(3, p);
    }
    if (shown == 1) return 1;
  }

  // The library is not available: the text meant for the user's setting.
  std::string shown = escapeHtml(library);
  if (cgi_.settings().profileId.empty()) {
    setError(lookupMessage(startsWithYes(cgi_.settings().extranet) ? 20 : 18, "kivohandler/9"), shown.c_str());
  } else if (equalNoCase(cgi_.settings().serviceName, "Ezu Store")) {
    setError(lookupMessage(17, "kivohandler/9"), shown.c_str());
  } else {
    // "ZUB Store", and any other service, which would otherwise get an
    // error page without a reason.
    setError(lookupMessage(19, "kivohandler/9"), shown.c_str());
  }
  return 0;
}

}  // namespace kivo
