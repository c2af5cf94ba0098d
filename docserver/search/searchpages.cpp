// The document server's search actions: the request made ready for the
// search (SEARCH, SEARCHEXT), the two search forms (ADVSEARCH, DOCSEARCH)
// and the wait page that asks for the search (SEARCHMSG, SORTMSG).
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/vez/uzsession.h"
#include "base/web/cgipages.h"
#include "docserver/core/pagetext.h"
#include "docserver/core/searchquery.h"
#include "docserver/search/searchactions.h"
#include "docserver/search/searchpages.h"
#include "docserver/search/searchplan.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace kivo::embedded {
extern const std::string_view searchwait_html;
}

namespace kivo {

namespace {

constexpr uint32_t kOptionNewWindow = 0x40;
constexpr uint32_t kOptionResultPage = 0x200;
constexpr size_t kWaitPageSize = 5000;

bool is(const char* value, const char* text) { return value && std::strcmp(value, text) == 0; }

// A word of the pattern is wildcards alone ("*", "?*", "??*"): it matches
// every word of a library, and each such word walks all of its index.
bool wildcardsAlone(const char* pattern) {
  if (!pattern) return false;
  const std::string_view text(pattern);
  constexpr std::string_view kBetweenWords = " \t\r\n&|!()\"+,";
  for (size_t at = text.find_first_not_of(kBetweenWords); at != std::string_view::npos;) {
    const size_t end = std::min(text.find_first_of(kBetweenWords, at), text.size());
    if (text.substr(at, end - at).find_first_not_of("*?") == std::string_view::npos) return true;
    at = text.find_first_not_of(kBetweenWords, end);
  }
  return false;
}

void defaultParam(ParamList& p, const char* name, const char* value) {
  if (!nonEmpty(paramValue(p, name))) p.set(name, value);
}

// A cookie's 0 or 1 for MT or SP unless the request gives one; "1" else.
void switchFromCookie(const CgiHandler& cgi, ParamList& p, const char* name, const char* cookie) {
  const char* v = paramValue(p, name);
  if (is(v, "0") || is(v, "1")) return;
  std::optional<std::string> c = cgi.state().request().cookie(cookie);
  p.set(name, c && *c == "0" ? "0" : "1");
}

// ID from DB when it can be had; an unknown library is reported by the
// page that uses it.
void quietLibraryId(KivoHandler& h, ParamList& p) {
  // The toolbar may send the listing value ("CD|42|name|"): its number.
  if (const char* id = nonEmpty(paramValue(p, "ID")); id && std::strchr(id, '|')) {
    const std::string number = numberOfValue(id);
    if (!number.empty()) p.set("ID", number);
  }
  if (!nonEmpty(paramValue(p, "ID")) && nonEmpty(paramValue(p, "DB"))) {
    h.findLibraryId(p);
    h.setError(nullptr);
    h.cgi().state().setError(nullptr);
  }
}

// The frameset of the library the action's list names (LI resolved into
// it); message 13 (missingKey) when it names none.
int openLibrary(KivoHandler& h, ParamList& p, const char* missingKey, FramesetOpener openFrameset) {
  if (!resolveLibraryLabel(h, p, "ID", "LI", "DB", true)) return 0;
  if (!paramValue(p, "LI") && !paramValue(p, "DB") && !paramValue(p, "ID")) {
    h.setError("%s", lookupMessage(13, missingKey));
    return 0;
  }
  quietLibraryId(h, p);
  return openFrameset(h, p);
}

// The search's actions for a result page in a window without frames; null
// with the error set when they cannot be made.
std::unique_ptr<SearchActions> resultPageSearch(KivoHandler& h, ParamList& p) {
  CgiHandler& cgi = h.cgi();
  cgi.state().optionBits &= ~kOptionNewWindow;
  cgi.state().flags |= kFlagNoFrames;
  std::unique_ptr<SearchActions> search = newSearchActions(cgi, p);
  if (!search) {
    h.setError(lookupMessage(0, "kivohandler/82"), "SearchActions");
    return nullptr;
  }
  if (cgi.state().optionBits & kOptionResultPage) {
    cgi.state().optionBits &= ~kOptionResultPage;
    search->state.resultOption = 1;
  }
  return search;
}

}  // namespace

// The actions below decide parameters of their own (the library's ID, the
// lists of libraries, the search type) into a plan (searchplan.h), written
// once into the page's own list (a copy of the request's) that the lookups,
// the frameset's address and the error page read, so that the request stays
// as the browser sent it. The plan's query becomes the request's search
// (KivoHandler::search), which the search and the pages after it read.

int searchAction(KivoHandler& h) {
  CgiHandler& cgi = h.cgi();
  ParamList& p = cgi.ownPageParams();
  if (!resolveLibraryLabel(h, p, "ID", "LI", "DB", true)) return 0;
  if (!paramValue(p, "LI") && !paramValue(p, "DB") && !paramValue(p, "ID")) {
    h.setError("%s", lookupMessage(13, "kivohandler/NOID2"));
    return 0;
  }
  quietLibraryId(h, p);
  SearchPlan plan(SearchQuery::forSearch(p));
  if (wildcardsAlone(plan.query.body.c_str())) {
    h.setError("%s", lookupMessage(100, "kivohandler/PA*/1"));
    return 0;
  }
  std::unique_ptr<SearchActions> search = resultPageSearch(h, p);
  if (!search) return 0;
  h.state().collectionMark = false;
  int planned = 1;
  if (is(paramValue(p, "STB"), "2")) {
    planned = planSecondStep(h, p, plan, "kivohandler/369");
    writePlan(plan, p);
  }
  h.settleSearch(std::move(plan.query));
  if (!planned) return 0;
  return h.takeResult(search->runSearch(h), *search);
}

int searchForm(KivoHandler& h, bool scope) {
  CgiHandler& cgi = h.cgi();
  cgi.state().flags &= ~kFlagFrameSync;
  ParamList& p = cgi.ownPageParams();
  std::unique_ptr<SearchActions> search = newSearchActions(cgi, p);
  if (!search) {
    h.setError(lookupMessage(0, "kivohandler/81"), "SearchActions");
    return 0;
  }
  // The menu sends the library's listing value as ID.
  if (!scope) quietLibraryId(h, p);
  return h.takeResult(scope ? search->scopeForm() : search->advancedForm(), *search);
}

int searchExtAction(KivoHandler& h, FramesetOpener openFrameset) {
  CgiHandler& cgi = h.cgi();
  ParamList& p = cgi.ownPageParams();
  if (const char* sypa = nonEmpty(paramValue(p, "SYPA"))) p.set("PA", std::string(sypa));
  h.state().collectionMark = false;
  if (wildcardsAlone(paramValue(p, "PA"))) {
    h.setError("%s", lookupMessage(100, "kivohandler/PA*/2"));
    return 0;
  }
  defaultParam(p, "BA", "TITLE");
  defaultParam(p, "OD", "0");
  switchFromCookie(cgi, p, "MT", "showAllTitles");
  switchFromCookie(cgi, p, "SP", "showContext");

  SearchPlan plan(SearchQuery::forSearch(p));
  const ExtStep step = planSearchExt(h, p, plan);
  writePlan(plan, p);
  if (step != ExtStep::kSearch) h.settleSearch(std::move(plan.query));
  switch (step) {
    case ExtStep::kFailed: return 0;
    case ExtStep::kOpenCollection: return openLibrary(h, p, "kivohandler/NOID4", openFrameset);
    case ExtStep::kOpen: return openLibrary(h, p, "kivohandler/NOID5", openFrameset);
    case ExtStep::kSearch: break;
  }
  std::unique_ptr<SearchActions> search = resultPageSearch(h, p);
  if (!search) return 0;
  if (!resolveLibraryLabel(h, p, "ID", "LI", "DB", true)) return 0;
  if (!paramValue(p, "LI") && !paramValue(p, "DB") && !paramValue(p, "ID")) {
    h.setError("%s", lookupMessage(13, "kivohandler/NOID3"));
    return 0;
  }
  quietLibraryId(h, p);
  // The library as the lookups settled it after the plan.
  plan.query.library = paramText(p, "ID");
  h.settleSearch(std::move(plan.query));
  return h.takeResult(search->runSearch(h), *search);
}

int searchWait(KivoHandler& h, const char* action) {
  CgiHandler& cgi = h.cgi();
  if (!freshDocBuffer(cgi, h.errors(), kWaitPageSize, 81, "kivohandler/66")) return 0;
  cgi.state().flags &= ~kFlagFrameSync;
  const bool docSearch = equalNoCase(h.search().type, "DOCSEARCH");
  const bool sort = equalNoCase(action, "SORTMSG");
  const std::string page = fillTemplate(embedded::searchwait_html,
                                        {{"TITLE", "Search Libraries: Message"},
                                         {"HEAD", docSearch ? "<div class=\"sh2\">Search Results</div>"
                                                             : "<div class=\"c5\">Search Results</div>"},
                                         {"BOX", docSearch ? "c51" : "c50"},
                                         {"TEXT", escapeHtml(lookupUiText(sort ? 161 : 160))}});
  if (!cgi.docWriter().append(std::string(pages::doctype()) + std::string(pages::htmlElement()) + page)) return 0;
  return cgi.endPage();
}

std::vector<KivoAction> searchActionEntries() {
  return {
      {"ADVSEARCH", [](KivoHandler& h, const char*) { return searchForm(h, false); }},
      {"DOCSEARCH", [](KivoHandler& h, const char*) { return searchForm(h, true); }},
      {"SEARCH", [](KivoHandler& h, const char*) { return searchAction(h); }},
      {"SEARCHMSG", [](KivoHandler& h, const char* n) { return searchWait(h, n); }},
      {"SORTMSG", [](KivoHandler& h, const char* n) { return searchWait(h, n); }},
  };
}

}  // namespace kivo
