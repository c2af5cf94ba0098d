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
#include "docserver/core/kivohandler.h"
#include "docserver/core/pagetext.h"
#include "docserver/core/searchquery.h"
#include "docserver/search/searchactions.h"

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

}  // namespace

// The actions below decide parameters of their own (the library's ID, the
// lists of libraries, the search type): they go into the page's own list
// (a copy of the request's) that the lookups, the search, the frameset's
// address and the error page read, so that the request stays as the browser
// sent it.

int KivoHandler::searchAction() {
  ParamList& p = cgi_.ownPageParams();
  if (!resolveLibraryLabel(*this, p, "ID", "LI", "DB", true)) return 0;
  if (!paramValue(p, "LI") && !paramValue(p, "DB") && !paramValue(p, "ID")) {
    setError("%s", lookupMessage(13, "kivohandler/NOID2"));
    return 0;
  }
  quietLibraryId(p);
  if (SearchQuery::fromRequest(p).body == "*") {
    setError("%s", lookupMessage(100, "kivohandler/PA*/1"));
    return 0;
  }
  cgi_.optionBits &= ~kOptionNewWindow;
  cgi_.flags |= kFlagNoFrames;
  std::unique_ptr<SearchActions> search = newSearchActions(cgi_, p);
  if (!search) {
    setError(lookupMessage(0, "kivohandler/82"), "SearchActions");
    return 0;
  }
  collectionMark = false;
  if (cgi_.optionBits & kOptionResultPage) {
    cgi_.optionBits &= ~kOptionResultPage;
    search->state.resultOption = 1;
  }
  if (is(paramValue(p, "STB"), "2") && !secondStepLibraries(p, "kivohandler/369")) return 0;
  int result = search->runSearch(*this);
  if (!result && *search->errorText()) setError("%s", search->errorText());
  return result;
}

int KivoHandler::searchForm(bool scope) {
  cgi_.flags &= ~kFlagFrameSync;
  ParamList& p = cgi_.ownPageParams();
  std::unique_ptr<SearchActions> search = newSearchActions(cgi_, p);
  if (!search) {
    setError(lookupMessage(0, "kivohandler/81"), "SearchActions");
    return 0;
  }
  // The menu sends the library's listing value as ID.
  if (!scope) quietLibraryId(p);
  int result = scope ? search->scopeForm() : search->advancedForm();
  if (!result && *search->errorText()) setError("%s", search->errorText());
  return result;
}

int KivoHandler::searchExtAction() {
  ParamList& p = cgi_.ownPageParams();
  if (const char* sypa = nonEmpty(paramValue(p, "SYPA"))) p.set("PA", std::string(sypa));
  collectionMark = false;
  if (is(paramValue(p, "PA"), "*")) {
    setError("%s", lookupMessage(100, "kivohandler/PA*/2"));
    return 0;
  }
  defaultParam(p, "BA", "TITLE");
  defaultParam(p, "OD", "0");
  switchFromCookie(cgi_, p, "MT", "showAllTitles");
  switchFromCookie(cgi_, p, "SP", "showContext");

  if (!is(paramValue(p, "STB"), "2")) {
    if (!cgi_.checkServer()) setError("%s", cgi_.errorText());
    if (const char* sl = nonEmpty(paramValue(p, "SL"))) {
      if (namesCollection(cgi_, sl))
        collectionMark = true;
      else
        removeParam(p, "SL");
    }
    if (const char* ll = nonEmpty(paramValue(p, "LL"))) {
      libraryListMark = true;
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
      std::string numbers = libraryNumbers(*this, p, labels);
      setError(nullptr);
      if (numbers.empty()) {
        setError("%s", lookupMessage(233, "kivohandler/109"));
        return 0;
      }
      p.set("LIBIDS", "\"" + numbers + "\"");
      removeParam(p, "LL");
      p.set("LLF", "yes");
      if (const char* sl = nonEmpty(paramValue(p, "SL")); sl && collectionMark) {
        const std::string label = sl;
        std::string numberText;
        if (labelToLibraryId(*this, p, label.c_str(), numberText)) p.set("ID", numberText);
        setError(nullptr);
        p.set("ST", "ADVSEARCH");
        p.set("MLIDS", numbers);
        return openLibrary(p, "kivohandler/NOID4");
      }
      p.set("AC", "SEARCH");
      p.set("ST", "DOCSEARCH");
      cgi_.optionBits &= ~kOptionNewWindow;
      cgi_.flags |= kFlagNoFrames;
      std::unique_ptr<SearchActions> search = newSearchActions(cgi_, p);
      if (!search) {
        setError(lookupMessage(0, "kivohandler/82"), "SearchActions");
        return 0;
      }
      if (cgi_.optionBits & kOptionResultPage) {
        cgi_.optionBits &= ~kOptionResultPage;
        search->state.resultOption = 1;
      }
      if (!resolveLibraryLabel(*this, p, "ID", "LI", "DB", true)) return 0;
      if (!paramValue(p, "LI") && !paramValue(p, "DB") && !paramValue(p, "ID")) {
        setError("%s", lookupMessage(13, "kivohandler/NOID3"));
        return 0;
      }
      quietLibraryId(p);
      int result = search->runSearch(*this);
      if (!result && *search->errorText()) setError("%s", search->errorText());
      return result;
    }
  } else {
    const bool hadTsl = nonEmpty(paramValue(p, "TSL")) != nullptr;
    if (!secondStepLibraries(p, "kivohandler/109")) return 0;
    p.set("LLF", "yes");
    if (hadTsl && collectionMark) p.set("STB", "2");
  }
  return openLibrary(p, "kivohandler/NOID5");
}

void KivoHandler::quietLibraryId(ParamList& p) {
  // The toolbar may send the listing value ("CD|42|name|"): its number.
  if (const char* id = nonEmpty(paramValue(p, "ID")); id && std::strchr(id, '|')) {
    const std::string number = numberOfValue(id);
    if (!number.empty()) p.set("ID", number);
  }
  if (!nonEmpty(paramValue(p, "ID")) && nonEmpty(paramValue(p, "DB"))) {
    findLibraryId(p);
    setError(nullptr);
    cgi_.setError(nullptr);
  }
}

int KivoHandler::openLibrary(ParamList& p, const char* missingKey) {
  if (!resolveLibraryLabel(*this, p, "ID", "LI", "DB", true)) return 0;
  if (!paramValue(p, "LI") && !paramValue(p, "DB") && !paramValue(p, "ID")) {
    setError("%s", lookupMessage(13, missingKey));
    return 0;
  }
  quietLibraryId(p);
  return mainFrameset(0, p);
}

int KivoHandler::secondStepLibraries(ParamList& p, const char* emptyKey) {
  if (!cgi_.checkServer()) setError("%s", cgi_.errorText());
  if (const char* tsl = nonEmpty(paramValue(p, "TSL"))) {
    if (namesCollection(cgi_, tsl))
      collectionMark = true;
    else
      removeParam(p, "TSL");
  }
  std::string numbers;
  if (const char* tll = nonEmpty(paramValue(p, "TLL"))) {
    libraryListMark = true;
    const std::string labels = tll;
    if (const std::string pattern = SearchQuery::fromRequest(p).body;
        !pattern.empty() && nonEmpty(paramValue(p, "ST"))) {
      p.set("PAT", pattern);
      p.set("PAD", pattern);
      p.set("PAC", pattern);
    }
    numbers = libraryNumbers(*this, p, labels);
    setError(nullptr);
    if (numbers.empty()) {
      setError("%s", lookupMessage(233, emptyKey));
      return 0;
    }
    removeParam(p, "TLL");
  }
  if (const char* tsl = nonEmpty(paramValue(p, "TSL")); tsl && collectionMark) {
    const std::string label = tsl;
    std::string numberText;
    if (labelToLibraryId(*this, p, label.c_str(), numberText)) p.set("ID", numberText);
    setError(nullptr);
    p.set("ST", "ADVSEARCH");
    p.set("MLIDS", numbers);
    p.set("LD", "0");
    p.set("SL", label);
  }
  return 1;
}

int KivoHandler::searchWait(const char* action) {
  if (!freshDocBuffer(cgi_, *this, kWaitPageSize, 81, "kivohandler/66")) return 0;
  cgi_.flags &= ~kFlagFrameSync;
  const char* st = cgi_.param("ST");
  const bool docSearch = st && equalNoCase(st, "DOCSEARCH");
  const bool sort = equalNoCase(action, "SORTMSG");
  const std::string page = fillTemplate(embedded::searchwait_html,
                                        {{"TITLE", "Search Libraries: Message"},
                                         {"HEAD", docSearch ? "<div class=\"sh2\">Search Results</div>"
                                                             : "<div class=\"c5\">Search Results</div>"},
                                         {"BOX", docSearch ? "c51" : "c50"},
                                         {"TEXT", escapeHtml(lookupUiText(sort ? 161 : 160))}});
  if (!writeDoc(cgi_, std::string(pages::doctype()) + std::string(pages::htmlElement()) + page)) return 0;
  return cgi_.endPage();
}

}  // namespace kivo
