/*
 * Carries out one search or link request, from the type word or link parameters to a result page,
 * a redirect or a fetched member. Both paths first fill the shared search state with the query,
 * the type bits and the pattern, and build the index search and the page formatter on that state.
 * A type word is turned into bits and a merge rule by setSearchType, while a link search sets its
 * bits directly. A link with exactly one usable hit skips the result page and goes to the
 * document. Most failures leave an error text in the object and return 0 for the caller to report.
 */
#include "docserver/search/searchactions.h"

#include "base/texts/messages.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "docserver/core/kivohandler.h"
#include "docserver/core/pagetext.h"
#include "docserver/search/searchfunctions.h"
#include "docserver/search/searchresultfmt.h"

#include <cctype>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

namespace kivo {

std::unique_ptr<SearchActions> newSearchActions(CgiHandler& cgi) { return newSearchActions(cgi, cgi.state().params()); }

// The object keeps references to both arguments, so the handler and the parameter list must
// outlive it. The allocation does not throw when memory is short, and callers have to test the
// pointer.
std::unique_ptr<SearchActions> newSearchActions(CgiHandler& cgi, const ParamList& params) {
  return std::unique_ptr<SearchActions>(new (std::nothrow) SearchActions(cgi, params));
}

namespace {

bool holds(const std::string& text, const char* part) { return findNoCase(text.c_str(), part) != nullptr; }

// The bits of the fields an advanced or document search has values for.
void fieldBits(SearchState& state, const SearchQuery& query) {
  const bool pa = !query.body.empty(), pat = !query.title.empty(), pac = !query.catchword.empty(),
             pad = !query.docno.empty();
  const bool secondStep = query.secondStep();
  if (pa) state.typeBits |= kSearchFulltext;
  if (pat) {
    state.typeBits |= kSearchTitle;
    // A title searched alone, or in a second step, also looks for folders and keeps duplicates
    // apart. For example, title plus catchword in a first step sets just those two bits and leaves
    // the merge rule as setSearchType chose it.
    if ((!pa && !pac && !pad) || secondStep) {
      state.typeBits |= kSearchFolder;
      state.mergeDuplicates = 0;
    }
  }
  if (pac) state.typeBits |= kSearchCatchword;
  if (pad) state.typeBits |= kSearchDocno;
}

constexpr int kCombinedBits = kSearchTitle | kSearchDocno | kSearchCatchword | kSearchFolder | kSearchTopic;
}  // namespace

// The first letter or digit of the word picks the case, and the tests inside look for a part
// anywhere in the word, ignoring case. Order matters within a case, since the first part that
// matches wins.
void setSearchType(SearchState& state, const std::string& st, const SearchQuery& query, int& grouped) {
  const bool secondStep = query.secondStep();
  state.mergeDuplicates = secondStep || st == "TITLE" ? 0 : 1;
  // Each recognised search adds bits to this 1, so a value still equal to 1 on return means the
  // word named no search; runSearch relies on that.
  state.typeBits = 1;
  size_t start = 0;
  while (start < st.size() && !std::isalnum(static_cast<unsigned char>(st[start]))) ++start;
  // An empty word, or one of punctuation alone, ends here with typeBits at 1.
  if (start == st.size()) return;
  switch (std::toupper(static_cast<unsigned char>(st[start]))) {
    case 'A':
      if (holds(st, "ADI")) {
        state.typeBits |= kSearchAdi;
      } else if (holds(st, "AI")) {
        state.typeBits |= kSearchAi;
      } else if (holds(st, "ADVSEARCH")) {
        fieldBits(state, query);
        // In a second step the field bits are set but the search is not marked as advanced, unlike
        // DOCSEARCH, which is marked in both steps.
        if (!secondStep) state.advanced = 1;
      }
      break;
    case 'C':
      if (holds(st, "CATCHWORD")) {
        state.typeBits |= kSearchCatchword;
      } else if (holds(st, "COMBINED")) {
        state.typeBits |= kCombinedBits;
        state.mergeDuplicates = 0;
        grouped = 1;
      } else if (holds(st, "COD")) {
        state.typeBits |= kSearchCod;
      } else if (holds(st, "MAN")) {
        state.typeBits |= kSearchMan;
      }
      break;
    case 'D':
      if (holds(st, "DOCSEARCH")) {
        fieldBits(state, query);
        state.advanced = 1;
      } else {
        // Every other word that begins with D is a document number search.
        state.typeBits |= kSearchDocno;
      }
      break;
    case 'F':
      if (holds(st, "FULLTEXT")) {
        // Full text is the combined search with the full-text bit added, so it shares the
        // unmerged, grouped results.
        state.typeBits |= kSearchFulltext | kCombinedBits;
        state.mergeDuplicates = 0;
        grouped = 1;
      } else if (holds(st, "FOLDER")) {
        state.typeBits |= kSearchFolder;
      }
      break;
    case 'O': state.typeBits |= kSearchOpi; break;
    case 'P': state.typeBits |= kSearchPod; break;
    case 'T': state.typeBits |= kSearchTitle; break;
    default: break;
  }
}

// The checks run before any index is searched, and the state is complete before the search and
// format objects are created from it. A failed server check returns 0 without setting a text here.
int SearchActions::runSearch(KivoHandler& handler) {
  if (!cgi_.checkServer()) return 0;
  const SearchQuery& asked = handler.search();
  const std::string& st = asked.type;
  if (st.empty()) {
    setError("%s", lookupMessage(21, "SearchActions/4"));
    return 0;
  }
  // A copy that lives until the formatter has its pointer; a missing and an empty collection both
  // reach the formatter as null.
  const std::string keptSl = asked.collection.value_or("");

  // The two form searches need at least one of four fields, whereas every other type needs the
  // body pattern itself.
  const bool formSearch = holds(st, "ADVSEARCH") || holds(st, "DOCSEARCH");
  if (formSearch ? asked.body.empty() && asked.title.empty() && asked.catchword.empty() && asked.docno.empty()
                 : asked.body.empty()) {
    setError("%s", lookupMessage(23, formSearch ? "SearchActions/6" : "SearchActions/6.1"));
    return 0;
  }
  int grouped = 0;
  setSearchType(state, st, asked, grouped);
  if (state.typeBits == 1) {
    // The type is quoted as it was checked, upper-cased, and escaped.
    setError(lookupMessage(24, "SearchActions/7"), escapeHtml(st).c_str());
    return 0;
  }

  state.mode = 1;
  state.query = asked;
  std::unique_ptr<SearchFunctions> search = newSearchFunctions(state, cgi_, params_);
  std::unique_ptr<SearchResultFmt> format = newSearchResultFmt(state, cgi_, params_, grouped);
  if (!search || !format) {
    setError(lookupMessage(0, "kivohandler/82"), "SearchActions");
    return 0;
  }
  UzReplyPtr hits;
  if (!search->collectHits(hits)) {
    setError("%s", search->errorText());
    return 0;
  }
  // A search can succeed without a reply. An empty one stands in, since the formatter takes a
  // reference and still has a page to write.
  if (!hits) hits = std::make_unique<UzReply>(kUzVxsrch);
  cgi_.freeDocBuffer();
  long result = format->formatResults(&handler, *hits, state.resultOption, keptSl.empty() ? nullptr : keptSl.c_str());
  if (!result) setError("%s", format->errorText());
  return result ? 1 : 0;
}

// Empty parameters count as absent. A dot anywhere in DB keeps it as given: "abc" becomes
// "abc.kvo", while "abc.ahx" stays.
std::string SearchActions::libraryArgument() const {
  if (const char* id = nonEmpty(paramValue(params_, "ID"))) return id;
  if (const char* db = nonEmpty(paramValue(params_, "DB"))) {
    std::string library = db;
    if (library.find('.') == std::string::npos) library += ".kvo";
    return library;
  }
  return "*.kvo";
}

int SearchActions::fetchLibraryFile(const char* member, CgiHandler::MemberUse use) {
  return cgi_.fetchLibraryFile(libraryArgument().c_str(), member, use);
}

namespace {

// The member-name pattern of a document class given as DO; null for a word
// that restricts nothing.
std::optional<std::string> classPattern(const std::string& value) {
  if (value.empty()) return std::nullopt;
  // Only the first character has to be a digit: "1553" gives "*1553-*". A value of 13 or more
  // characters that starts with a digit matches none of the words below either, and so restricts
  // nothing.
  if (std::isdigit(static_cast<unsigned char>(value[0])) && value.size() < 13) return "*" + value + "-*";
  static const std::pair<const char*, const char*> kWords[] = {
      {"OPI", "*15431-*"}, {"COD", "*19082-*"}, {"POD", "*19083-*"}, {"ADI", "*15542-*"},
      {"AI", "*15518-*"},  {"DESC", "*1551-*"}, {"MAN", "*19080-*"}};
  for (const auto& [word, pattern] : kWords)
    if (equalNoCase(value, word)) return std::string(pattern);
  return std::nullopt;
}

std::string extensionOf(const std::string& name) {
  // The last dot counts, so "a.b.html" gives "html"; a name without a dot gives an empty
  // extension, which matches no requested one.
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace

// FN is handled first and ends the call. Otherwise CW, or TI when CW is missing, is searched in
// its index, and the number of usable hits decides between the document and the result page.
int SearchActions::resolveLink(KivoHandler& handler) {
  const char* fn = nonEmpty(paramValue(params_, "FN"));
  if (fn) {
    std::string name = fn;  // the redirect may drop parameters
    if (paramValue(params_, "CH")) {
      cgi_.redirectToDocument(nullptr, nullptr, name.c_str(), nullptr);
      return 1;
    }
    if (!fetchLibraryFile(name.c_str(), CgiHandler::MemberUse::kPage)) {
      // The CgiHandler's text is already a page text: its data was escaped.
      cgi_.writeErrorPage(lookupMessage(83, "SearchActions/1"), escapeHtml(name).c_str(), cgi_.state().errorText());
      // The error page is itself the reply, so the flag records that output exists and the call
      // still returns 1.
      cgi_.state().flags |= kFlagOutputWritten;
    }
    return 1;
  }
  const std::string extension = nonEmpty(paramValue(params_, "EX")) ? paramValue(params_, "EX") : "";
  // A search from a link has no plan: the request's search as its page's
  // list reads it.
  state.query = handler.search();
  std::unique_ptr<SearchFunctions> search = newSearchFunctions(state, cgi_, params_);
  if (!search) {
    setError(lookupMessage(0, "kivohandler/82"), "SearchFunctions");
    return 0;
  }
  UzReplyPtr reply;
  if (const char* cw = nonEmpty(paramValue(params_, "CW"))) {
    const std::string catchword = cw;
    reply = search->searchIndex("ctw.vxx", catchword);
    if (!reply) {
      setError("%s", search->errorText());
      return 0;
    }
    // The type and pattern are recorded for the result page, which is needed when the hits do not
    // come down to one.
    state.typeBits = kSearchCatchword;
    state.pattern = catchword;
  } else {
    const char* ti = nonEmpty(paramValue(params_, "TI"));
    if (!ti) {
      setError("%s", lookupMessage(85, "SearchActions/3"));
      return 0;
    }
    // A title from a link has to be quoted before the search, and one that cannot be quoted is
    // refused. The catchword above goes to its index as it came.
    std::optional<std::string> quoted = quoteArgument(ti);
    if (!quoted) {
      setError(lookupMessage(84, "SearchActions/2"), escapeHtml(ti).c_str());
      return 0;
    }
    reply = search->searchIndex("title.vxx", *quoted);
    if (!reply) {
      setError("%s", search->errorText());
      return 0;
    }
    state.pattern = *quoted;
    state.typeBits = kSearchTitle;
  }

  if (std::optional<std::string> pattern = classPattern(nonEmpty(paramValue(params_, "DO")) ? paramValue(params_, "DO") : "")) {
    // Hits outside the class are blanked rather than removed. The count below skips them, and the
    // formatter later gets the same reply with the blanks in it.
    for (SearchHit& hit : reply->hits)
      if (!wildMatch(pattern->c_str(), hit.fileName.c_str(), kWildNoCase)) hit.fileName.clear();
  }
  long count = 0;
  // Points into the reply's hits, so that list must not change until the names have been copied
  // below.
  const SearchHit* first = nullptr;
  for (const SearchHit& hit : reply->hits) {
    if (hit.database.empty() || hit.fileName.empty()) continue;
    // This test affects only the count and the first hit; the reply itself keeps the hits with
    // other extensions.
    if (!extension.empty() && !equalNoCase(extensionOf(hit.fileName), extension)) continue;
    if (!first) first = &hit;
    // Hits are counted, not documents: two usable hits on one document give 2 and lead to the
    // result page.
    ++count;
  }
  // None found: the no-hit page rather than an empty reply.
  if (count != 1) {
    state.mode = 1;
    std::unique_ptr<SearchResultFmt> format = newSearchResultFmt(state, cgi_, params_, 0);
    if (!format) {
      setError(lookupMessage(0, "kivohandler/82"), "SearchResultFmt");
      return 0;
    }
    long result = format->formatResults(&handler, *reply, state.resultOption, nullptr);
    if (!result) setError("%s", format->errorText());
    return result ? 1 : 0;
  }
  // The redirect names the library by its identifier, while the direct fetch uses the database
  // name of the hit.
  if (paramValue(params_, "CH")) {
    const std::string library = first->databaseId, member = first->fileName;
    cgi_.redirectToDocument(nullptr, library.c_str(), member.c_str(), nullptr);
  } else {
    const std::string library = first->database, member = first->fileName;
    if (!cgi_.fetchLibraryFile(library.c_str(), member.c_str(), CgiHandler::MemberUse::kPage))
      return cgi_.noResponse();
  }
  return 1;
}

}  // namespace kivo
