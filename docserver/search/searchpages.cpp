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

#include <cstring>
#include <optional>

namespace kivo::embedded {
extern const std::string_view searchwait_html;
}

namespace kivo {

namespace {

constexpr uint32_t kOptionNewWindow = 0x40;
constexpr uint32_t kOptionResultPage = 0x200;
constexpr size_t kWaitPageSize = 5000;

bool is(const char* value, const char* text) { return value && std::strcmp(value, text) == 0; }

void defaultParam(ParamList& p, const char* name, const char* value) {
  if (!nonEmpty(paramValue(p, name))) p.set(name, value);
}

void removeParam(ParamList& p, const char* name) {
  if (ParamPair* pair = p.find(name)) p.remove(pair);
}

// True when the daemon's listing names the label a collection (its comment
// ends in '+').
bool namesCollection(CgiHandler& cgi, const char* label) {
  UzReplyPtr r = cgi.session() ? cgi.session()->mllist("[" + std::string(label) + "]") : nullptr;
  return r && r->status == 200 && !r->nodes.empty() && endsWithPlus(r->nodes.front().comment);
}

// The numbers of the blank-separated library labels that resolve, each
// followed by a blank; the failures of single labels leave an error the
// caller clears.
std::string libraryNumbers(KivoHandler& handler, const ParamList& p, const std::string& labels) {
  std::string numbers;
  for (const std::string& label : splitFields(labels, ' ')) {
    std::string numberText;
    if (!label.empty() && labelToLibraryId(handler, p, label.c_str(), numberText)) numbers += numberText + " ";
  }
  return numbers;
}

// A cookie's 0 or 1 for MT or SP unless the request gives one; "1" else.
void switchFromCookie(const CgiHandler& cgi, ParamList& p, const char* name, const char* cookie) {
  const char* v = paramValue(p, name);
  if (is(v, "0") || is(v, "1")) return;
  std::optional<std::string> c = cgi.request().cookie(cookie);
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
    h.cgi().setError(nullptr);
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

// TSL (a collection) and TLL (labels) of a second-step search, decided
// into the action's list; 0 with message 233 (key emptyKey) when no label
// of TLL is known.
int secondStepLibraries(KivoHandler& h, ParamList& p, const char* emptyKey) {
  CgiHandler& cgi = h.cgi();
  if (!cgi.checkServer()) h.setError("%s", cgi.errorText());
  if (const char* tsl = nonEmpty(paramValue(p, "TSL"))) {
    if (namesCollection(cgi, tsl))
      h.collectionMark = true;
    else
      removeParam(p, "TSL");
  }
  std::string numbers;
  if (const char* tll = nonEmpty(paramValue(p, "TLL"))) {
    h.libraryListMark = true;
    const std::string labels = tll;
    if (const std::string pattern = SearchQuery::fromRequest(p).body;
        !pattern.empty() && nonEmpty(paramValue(p, "ST"))) {
      p.set("PAT", pattern);
      p.set("PAD", pattern);
      p.set("PAC", pattern);
    }
    numbers = libraryNumbers(h, p, labels);
    h.setError(nullptr);
    if (numbers.empty()) {
      h.setError("%s", lookupMessage(233, emptyKey));
      return 0;
    }
    removeParam(p, "TLL");
  }
  if (const char* tsl = nonEmpty(paramValue(p, "TSL")); tsl && h.collectionMark) {
    const std::string label = tsl;
    std::string numberText;
    if (labelToLibraryId(h, p, label.c_str(), numberText)) p.set("ID", numberText);
    h.setError(nullptr);
    p.set("ST", "ADVSEARCH");
    p.set("MLIDS", numbers);
    p.set("LD", "0");
    p.set("SL", label);
  }
  return 1;
}

}  // namespace

// The actions below decide parameters of their own (the library's ID, the
// lists of libraries, the search type): they go into the page's own list
// (a copy of the request's) that the lookups, the search, the frameset's
// address and the error page read, so that the request stays as the browser
// sent it.

int searchAction(KivoHandler& h) {
  CgiHandler& cgi = h.cgi();
  ParamList& p = cgi.ownPageParams();
  if (!resolveLibraryLabel(h, p, "ID", "LI", "DB", true)) return 0;
  if (!paramValue(p, "LI") && !paramValue(p, "DB") && !paramValue(p, "ID")) {
    h.setError("%s", lookupMessage(13, "kivohandler/NOID2"));
    return 0;
  }
  quietLibraryId(h, p);
  if (SearchQuery::fromRequest(p).body == "*") {
    h.setError("%s", lookupMessage(100, "kivohandler/PA*/1"));
    return 0;
  }
  cgi.optionBits &= ~kOptionNewWindow;
  cgi.flags |= kFlagNoFrames;
  std::unique_ptr<SearchActions> search = newSearchActions(cgi, p);
  if (!search) {
    h.setError(lookupMessage(0, "kivohandler/82"), "SearchActions");
    return 0;
  }
  h.collectionMark = false;
  if (cgi.optionBits & kOptionResultPage) {
    cgi.optionBits &= ~kOptionResultPage;
    search->state.resultOption = 1;
  }
  if (is(paramValue(p, "STB"), "2") && !secondStepLibraries(h, p, "kivohandler/369")) return 0;
  return h.takeResult(search->runSearch(h), *search);
}

int searchForm(KivoHandler& h, bool scope) {
  CgiHandler& cgi = h.cgi();
  cgi.flags &= ~kFlagFrameSync;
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
  h.collectionMark = false;
  if (is(paramValue(p, "PA"), "*")) {
    h.setError("%s", lookupMessage(100, "kivohandler/PA*/2"));
    return 0;
  }
  defaultParam(p, "BA", "TITLE");
  defaultParam(p, "OD", "0");
  switchFromCookie(cgi, p, "MT", "showAllTitles");
  switchFromCookie(cgi, p, "SP", "showContext");

  if (!is(paramValue(p, "STB"), "2")) {
    if (!cgi.checkServer()) h.setError("%s", cgi.errorText());
    if (const char* sl = nonEmpty(paramValue(p, "SL"))) {
      if (namesCollection(cgi, sl))
        h.collectionMark = true;
      else
        removeParam(p, "SL");
    }
    if (const char* ll = nonEmpty(paramValue(p, "LL"))) {
      h.libraryListMark = true;
      const std::string labels = ll;
      const char* st = nonEmpty(paramValue(p, "ST"));
      if (const char* pa = nonEmpty(paramValue(p, "PA")); pa && st) {
        const char* field = equalNoCase(st, "TITLE") ? "PAT" : equalNoCase(st, "DOCNO") ? "PAD"
                            : equalNoCase(st, "CATCHWORD") ? "PAC" : nullptr;
        if (field) {
          p.set(field, std::string(pa));
          removeParam(p, "PA");
        }
      }
      std::string numbers = libraryNumbers(h, p, labels);
      h.setError(nullptr);
      if (numbers.empty()) {
        h.setError("%s", lookupMessage(233, "kivohandler/109"));
        return 0;
      }
      p.set("LIBIDS", "\"" + numbers + "\"");
      removeParam(p, "LL");
      p.set("LLF", "yes");
      if (const char* sl = nonEmpty(paramValue(p, "SL")); sl && h.collectionMark) {
        const std::string label = sl;
        std::string numberText;
        if (labelToLibraryId(h, p, label.c_str(), numberText)) p.set("ID", numberText);
        h.setError(nullptr);
        p.set("ST", "ADVSEARCH");
        p.set("MLIDS", numbers);
        return openLibrary(h, p, "kivohandler/NOID4", openFrameset);
      }
      p.set("AC", "SEARCH");
      p.set("ST", "DOCSEARCH");
      cgi.optionBits &= ~kOptionNewWindow;
      cgi.flags |= kFlagNoFrames;
      std::unique_ptr<SearchActions> search = newSearchActions(cgi, p);
      if (!search) {
        h.setError(lookupMessage(0, "kivohandler/82"), "SearchActions");
        return 0;
      }
      if (cgi.optionBits & kOptionResultPage) {
        cgi.optionBits &= ~kOptionResultPage;
        search->state.resultOption = 1;
      }
      if (!resolveLibraryLabel(h, p, "ID", "LI", "DB", true)) return 0;
      if (!paramValue(p, "LI") && !paramValue(p, "DB") && !paramValue(p, "ID")) {
        h.setError("%s", lookupMessage(13, "kivohandler/NOID3"));
        return 0;
      }
      quietLibraryId(h, p);
      return h.takeResult(search->runSearch(h), *search);
    }
  } else {
    const bool hadTsl = nonEmpty(paramValue(p, "TSL")) != nullptr;
    if (!secondStepLibraries(h, p, "kivohandler/109")) return 0;
    p.set("LLF", "yes");
    if (hadTsl && h.collectionMark) p.set("STB", "2");
  }
  return openLibrary(h, p, "kivohandler/NOID5", openFrameset);
}

int searchWait(KivoHandler& h, const char* action) {
  CgiHandler& cgi = h.cgi();
  if (!freshDocBuffer(cgi, h, kWaitPageSize, 81, "kivohandler/66")) return 0;
  cgi.flags &= ~kFlagFrameSync;
  const char* st = cgi.param("ST");
  const bool docSearch = st && equalNoCase(st, "DOCSEARCH");
  const bool sort = equalNoCase(action, "SORTMSG");
  const std::string page = fillTemplate(embedded::searchwait_html,
                                        {{"TITLE", "Search Libraries: Message"},
                                         {"HEAD", docSearch ? "<div class=\"sh2\">Search Results</div>"
                                                             : "<div class=\"c5\">Search Results</div>"},
                                         {"BOX", docSearch ? "c51" : "c50"},
                                         {"TEXT", escapeHtml(lookupUiText(sort ? 161 : 160))}});
  if (!writeDoc(cgi, std::string(pages::doctype()) + std::string(pages::htmlElement()) + page)) return 0;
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
