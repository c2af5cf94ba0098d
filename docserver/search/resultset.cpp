// The result set of a search reply: class and extension filters, the count
// of documents, the grouping and order of libraries and hits, one row per
// document, the character set and the redirect to a single document.
#include "docserver/search/resultset.h"

#include "base/doc/docnum.h"
#include "base/texts/messages.h"
#include "base/util/euctext.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "docserver/core/pagetext.h"
#include "docserver/core/searchkind.h"
#include "docserver/search/searchresultfmt.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

namespace kivo {

namespace {

std::string queryValue(std::string_view v) { return urlEncodeDecode(kUrlEncodeValue, v); }

// A hit that counts as a document found (a line the daemon only counted
// carries its count instead).
bool counts(const SearchHit& h, const std::string& ex) {
  return h.isHitLine && !h.fileName.empty() && inExtension(h.fileName, ex);
}

// The member pattern of the document class DO names; empty: no filter.
std::string classPattern(const std::string& doValue) {
  if (!doValue.empty() && doValue.size() <= 12 && doValue[0] >= '0' && doValue[0] <= '9') return "*" + doValue + "-*";
  static const std::pair<const char*, const char*> kClasses[] = {
      {"OPI", "*15431-*"}, {"COD", "*19082-*"}, {"POD", "*19083-*"}, {"ADI", "*15542-*"},
      {"AI", "*15518-*"},  {"DESC", "*1551-*"}, {"MAN", "*19080-*"}};
  std::string pattern;
  for (const auto& [name, classMembers] : kClasses)
    if (equalNoCase(doValue, name)) pattern = classMembers;
  return pattern;
}

// Members outside the class lose their names, and with them their rows.
void filterClass(std::vector<SearchHit>& hits, const std::string& doValue) {
  const std::string pattern = classPattern(doValue);
  if (pattern.empty()) return;
  for (SearchHit& h : hits)
    if (!h.databaseId.empty() && !wildMatch(pattern.c_str(), h.fileName.c_str(), kWildNoCase)) h.fileName.clear();
}

// The documents found: a full-text search counts each member once.
long countResults(const std::vector<SearchHit>& hits, bool fullText, const std::string& ex) {
  long result = 0;
  if (!fullText) {
    for (const SearchHit& h : hits) result += (counts(h, ex) ? 1 : 0) + h.count;
    return result;
  }
  // A count line stands for documents it does not name, most of them those
  // another pass found too (the title and the body of one page): a library
  // counts its largest count line or its named documents, whichever is more.
  std::set<std::string> members;
  std::map<std::string, std::pair<long, long>> libraries;  // named, largest count line
  for (const SearchHit& h : hits) {
    auto& [named, counted] = libraries[h.databaseId];
    if (counts(h, ex) && members.insert(h.fileName).second) ++named;
    if (h.fileName.empty() || inExtension(h.fileName, ex)) counted = std::max(counted, h.count);
  }
  for (const auto& [library, found] : libraries) result += std::max(found.first, found.second);
  return result;
}

// The libraries the user chose, with their labels, ordered by title.
void chooseLibraries(CgiHandler& cgi, const ParamList& params, const std::string& libids, ResultSet& set) {
  if (paramText(params, "PROFILE") == "0" && !equalNoCase(libids, "*.kvo") && libids.size() >= 2) {
    for (const std::string& id : splitFields(libids.substr(1, libids.size() - 2), ' '))
      set.selected.emplace_back(id, libraryLabel(cgi, id).value_or(""));
    const LibraryTitles titles = set.selected;  // read while the list is reordered
    std::stable_sort(set.selected.begin(), set.selected.end(), [&titles](const auto& a, const auto& b) {
      return compareLibraryIds(titles, a.first, b.first) < 0;
    });
  }
  set.filterColumn = !equalNoCase(libids, "*.kvo");
}

// The hits grouped by library, in the order the libraries first appear;
// every library joins the title table. The number of libraries.
size_t groupByLibrary(CgiHandler& cgi, std::vector<SearchHit>& hits, ResultSet& set) {
  std::vector<std::string> libraries;
  for (const SearchHit& h : hits)
    if (std::find(libraries.begin(), libraries.end(), h.databaseId) == libraries.end())
      libraries.push_back(h.databaseId);
  set.table = set.selected;
  for (const std::string& l : libraries) {
    bool known = false;
    for (const auto& entry : set.table) known = known || entry.first == l;
    if (!known && !l.empty()) set.table.emplace_back(l, libraryLabel(cgi, l).value_or(""));
  }
  std::stable_sort(hits.begin(), hits.end(), [&](const SearchHit& a, const SearchHit& b) {
    return std::find(libraries.begin(), libraries.end(), a.databaseId) <
           std::find(libraries.begin(), libraries.end(), b.databaseId);
  });
  set.libraryCount = set.selected.empty() ? libraries.size() : set.selected.size();
  return libraries.size();
}

// Searches of other kinds than full text list a document once: two hits
// of one member next to each other become the better one.
void mergeRepeatedHits(std::vector<SearchHit>& hits, long& result) {
  for (size_t i = 0; i + 1 < hits.size();) {
    SearchHit& a = hits[i];
    SearchHit& b = hits[i + 1];
    if (a.databaseId != b.databaseId || a.fileName.empty() || a.fileName != b.fileName) {
      ++i;
      continue;
    }
    if (b.hitType > a.hitType) {
      a.hitType = b.hitType;
      a.catchwordRank = b.catchwordRank;
      if (hitRank(b.catchwordRank) != 2 && !b.keywordList.empty()) {
        if (a.keywordList.empty()) a.keywordList.push_back(b.keywordList[0]);
        else a.keywordList[0] = b.keywordList[0];
      }
      a.context = b.context;
    }
    hits.erase(hits.begin() + static_cast<long>(i) + 1);
    --result;
  }
}

// "UJA" when a Japanese document was found or a pattern holds Japanese.
std::string pageCharset(const std::vector<SearchHit>& hits, long result, const SearchQuery& q,
                        const std::string& pattern) {
  std::string charset;
  if (result > 0)
    for (const SearchHit& h : hits) {
      DocNumberParts p;
      if (!h.fileName.empty() && parseDocNumber(h.fileName, &p) && equalNoCase(p.language, "UJA")) charset = "UJA";
    }
  for (const std::string* searched : {&q.body, &q.lastPass, &q.title, &q.catchword, &q.docno})
    if (hasEucText(*searched)) charset = "UJA";
  if (hasEucText(pattern)) charset = "UJA";
  return charset;
}

}  // namespace

bool inExtension(const std::string& name, const std::string& ex) {
  if (ex.empty()) return true;
  size_t dot = name.rfind('.');
  return dot != std::string::npos && equalNoCase(std::string_view(name).substr(dot + 1), ex);
}

int hitRank(const std::string& word) { return word.empty() ? 2 : std::atoi(word.c_str()); }

bool SearchResultFmt::resultSet(const SearchQuery& q, std::vector<SearchHit>& hits, int resultOption,
                                ResultSet& set) {
  const std::string& st = q.type;
  const bool docSearch = equalNoCase(st, "DocSearch");
  const bool fullText = st.empty() || equalNoCase(st, "FULLTEXT");
  const bool secondStep = q.secondStep();
  const std::string ex = paramText(params_, "EX");

  chooseLibraries(cgi_, params_, q.libraries, set);
  // A multi-library search lists its libraries as its library.
  set.multiPage = docSearch || secondStep || !q.multiLibraries.empty() ||
                  (state_.advanced && !q.collection.value_or("").empty() && q.library.find(' ') != std::string::npos);
  filterClass(hits, paramText(params_, "DO"));
  set.result = countResults(hits, fullText, ex);
  const size_t libraries = groupByLibrary(cgi_, hits, set);
  setLibraryTitles(set.table);
  if (!orderHits(hits, libraries, ex, set.result)) return false;
  if (!fullText && set.result > 1) mergeRepeatedHits(hits, set.result);
  set.tooMany = set.result > kMaxResults && ((secondStep && !state_.advanced) || (!secondStep && docSearch));
  set.charset = pageCharset(hits, set.result, q, state_.pattern);
  if (set.result > 0) redirectAnchor(q, set);

  for (const SearchHit& h : hits)
    if (!h.databaseId.empty() && !h.fileName.empty()) {
      set.firstHit = &h;
      break;
    }
  const bool fromLink = paramText(params_, "ac") == "search" && q.linkDepth == "1";
  set.redirect = paramText(params_, "SW") != "1" && set.result == 1 && set.firstHit &&
                 ((resultOption == 1 && !set.multiPage) || fromLink);
  return true;
}

bool SearchResultFmt::orderHits(std::vector<SearchHit>& hits, size_t libraries, const std::string& ex, long& result) {
  if (result > 0) {
    std::erase_if(hits, [&](const SearchHit& h) { return !counts(h, ex) && h.count == 0; });
    if (!sortEachLibrary(hits)) return false;
  }
  if (state_.mergeDuplicates == 1) combinedFilter(hits, result);
  if (result > 0 && libraries > 1) {
    if (result < kMaxResults && !sortHits(hits, 0, hits.size(), 1)) {
      setError("%s", lookupMessage(54, "SearchResultFmt/3"));
      return false;
    }
    if (!sortEachLibrary(hits)) return false;
  }
  if (result < 0) result = 0;
  return true;
}

bool SearchResultFmt::sortEachLibrary(std::vector<SearchHit>& hits) {
  for (size_t i = 0; i < hits.size();) {
    size_t j = i + 1;
    while (j < hits.size() && hits[j].databaseId == hits[i].databaseId) ++j;
    if (!sortHits(hits, i, j, 0)) {
      setError("%s", lookupMessage(54, "SearchResultFmt/3"));
      return false;
    }
    i = j;
  }
  return true;
}

void SearchResultFmt::redirectAnchor(const SearchQuery& q, ResultSet& set) const {
  const std::string ft = q.markedText.value_or(""), &paor = q.lastPass;
  if (!ft.empty()) set.anchor += "&FT=" + queryValue(ft.substr(0, 72));
  if (!paor.empty()) set.anchor += "&PA=" + queryValue(paor.substr(0, 90)) + "&ST=" + queryValue(q.type.substr(0, 60));
  set.matchAnchor = !ft.empty() || (!paor.empty() && (state_.typeBits & kSearchFulltext));
  if (set.matchAnchor) set.anchor += "#SearchMatch1";
}

std::optional<std::string> SearchResultFmt::labelOf(const ResultSet& set, const std::string& library) {
  for (const auto& [id, label] : set.table)
    if (id == library && !label.empty()) return label;
  return libraryLabel(cgi_, library);
}

std::vector<SearchHit> bestHitOfEachDocument(std::vector<SearchHit> hits, bool ordered) {
  auto same = [](const SearchHit& a, const SearchHit& b) {
    return a.fileName == b.fileName && a.databaseId == b.databaseId;
  };
  std::vector<bool> drop(hits.size(), false);
  for (size_t i = 0; i < hits.size(); ++i)
    for (size_t j = 0; j < i && !hits[i].fileName.empty(); ++j)
      if (same(hits[j], hits[i]) && hits[j].hitType > hits[i].hitType) drop[i] = true;
  // An ordered list has no index groups: a better hit after it counts too.
  if (ordered)
    for (size_t i = 0; i < hits.size(); ++i)
      for (size_t j = i + 1; j < hits.size() && !hits[i].fileName.empty(); ++j)
        if (same(hits[j], hits[i]) && hits[j].hitType > hits[i].hitType) drop[i] = true;
  std::vector<SearchHit> kept;
  for (size_t i = 0; i < hits.size(); ++i)
    if (!drop[i]) kept.push_back(std::move(hits[i]));
  return kept;
}

}  // namespace kivo
