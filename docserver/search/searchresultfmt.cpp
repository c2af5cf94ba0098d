#include "docserver/search/searchresultfmt.h"

#include "base/doc/docnum.h"
#include "base/doc/searchtext.h"
#include "base/texts/messages.h"
#include "base/util/euctext.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/util/version.h"
#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "base/web/cgihandler.h"
#include "docserver/core/kivohandler.h"
#include "docserver/core/kvohtmlformat.h"
#include "docserver/core/kvooutput.h"
#include "docserver/core/pagetext.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace kivo {

namespace embedded {
extern const std::string_view resultpage_js, japanesenote_txt;
}

namespace {

std::string value(const ParamList& params, const char* name) { return paramText(params, name); }

std::string queryValue(std::string_view v) { return urlEncodeDecode(kUrlEncodeValue, v); }

// A request value shown on the page (the values of the summary lines are
// search expressions, shown in words unless quoted).
std::string shownPattern(std::string text, bool normalise) {
  if (normalise) normalizeQuery(text);
  return escapeHtml(text.find('"') != std::string::npos ? text : exprToDisplay(text));
}

struct HitComment {
  std::string title, englishTitle, subtitle, keyword, extension;
};

HitComment readComment(const std::string& comment) {
  HitComment c;
  std::string copy = comment;
  char* cursor = copy.data();
  while (char* token = nextToken(&cursor)) {
    std::string* slot = nullptr;
    size_t limit = 1024;
    if (equalNoCase(token, "TITLE:")) slot = &c.title;
    else if (equalNoCase(token, "ENGTITLE:")) slot = &c.englishTitle;
    else if (equalNoCase(token, "SUBTITLE:")) slot = &c.subtitle;
    else if (equalNoCase(token, "CTW:")) slot = &c.keyword, limit = 80;
    else if (equalNoCase(token, "EXTN:")) slot = &c.extension, limit = 15;
    if (!slot) continue;
    if (char* v = nextToken(&cursor)) *slot = std::string(v).substr(0, limit);
  }
  return c;
}

int rankOf(const std::string& word) { return word.empty() ? 2 : std::atoi(word.c_str()); }

// The image of a library in the library table: a collection (its label
// ends with '+') or a single library, whatever kind its identifier is.
int libraryImage(const std::string& label) { return endsWithPlus(label) ? 89 : 87; }

constexpr const char* kSeparators = ",.:$/=<>{}~^`'%";

// A member of the extension EX names (any member when EX is empty).
bool inExtension(const std::string& name, const std::string& ex) {
  if (ex.empty()) return true;
  size_t dot = name.rfind('.');
  return dot != std::string::npos && equalNoCase(std::string_view(name).substr(dot + 1), ex);
}

}  // namespace

// ---- the no-hit page ----

const SearchQuery& SearchResultFmt::query() const {
  if (!query_) query_ = state_.query ? *state_.query : SearchQuery::fromRequest(params_);
  return *query_;
}

NoHits SearchResultFmt::noHitsModel(const SearchQuery& q, const std::string& displayPattern) const {
  const CgiHandler& c = cgi_;
  const std::string &st = q.type, &pa = q.body, &paor = q.lastPass;
  std::string libraryName = "ID", libraryValue = q.library;
  if (libraryValue.empty()) libraryName = "DB", libraryValue = value(params_, "DB");
  if (libraryValue.empty()) libraryName = "LI", libraryValue = value(params_, "LI");
  auto retryFlag = [&](const char* name, const char* cookie) {
    std::string v = value(params_, name);
    if (v == "1" || v == "0") return v;
    std::optional<std::string> k = c.request().cookie(cookie);
    if (k && !k->empty()) return k->substr(0, 1);
    return std::string("1");
  };
  const std::string sp = retryFlag("SP", "showContext"), mt = retryFlag("MT", "showAllTitles");

  NoHits m;
  m.advanced = state_.advanced != 0;
  if (m.advanced) {
    const bool quoted = state_.quoted != 0;
    if (!pa.empty()) {
      m.bodyAsTyped = !paor.empty() && paor.find('"') != std::string::npos;
      if (m.bodyAsTyped) {
        m.body = escapeHtml(paor);
      } else {
        std::string body = paor.empty() ? pa : paor;
        if (!quoted) normalizeQuery(body);
        m.body = boldExpressionText(body);
      }
    }
    if (!q.title.empty()) m.title = shownPattern(q.title, !quoted && !paramValue(params_, "LLF"));
    if (!q.catchword.empty()) m.keyword = shownPattern(q.catchword, !quoted);
    if (!q.docno.empty()) m.identity = shownPattern(q.docno, false);
  } else if (!paor.empty() && paor[0] == '"') {
    m.phrase = escapeHtml(paor);
  } else {
    m.expression = boldExpressionText(displayPattern);
  }

  // The hints that fit the pattern and the indexes searched.
  using Hint = NoHits::Hint;
  std::string pattern = paor.empty() ? displayPattern : paor;
  bool retry = false;
  if (pattern.find_first_not_of(' ') == std::string::npos) {
    m.hints.push_back(Hint::kNoExpression);
  } else {
    size_t f = pattern.find_first_not_of(" \"");
    const char first = f == std::string::npos ? '\0' : pattern[f];
    size_t l = pattern.size();
    while (l > 0 && (pattern[l - 1] == '"' || pattern[l - 1] == ' ')) --l;
    const char last = l > 0 ? pattern[l - 1] : '\0';
    auto wild = [](char ch) { return ch == '*' || ch == '?'; };
    const int bits = state_.typeBits & ~3;
    const bool oneIndex = state_.passes <= 1;
    auto singleWord = [](const std::string& p) {
      size_t b = p.find(' ');
      return b == std::string::npos || b == p.size() - 1;
    };
    auto separatorHints = [&] {
      const size_t at = pattern.find_first_of(kSeparators);
      if (at != std::string::npos) {
        std::string rest = pattern.substr(at);
        if (rest.find('"') != std::string::npos && rest.find(' ') != std::string::npos) {
          m.hints.push_back(Hint::kQuotedPhrase);
          return;
        }
        m.hints.push_back(Hint::kSeparator);
        m.separator = pattern[at];
        std::string cleaned = pattern;
        for (char& ch : cleaned)
          if (std::strchr(kSeparators, ch)) ch = ' ';
        cleaned.erase(0, cleaned.find_first_not_of(' ') == std::string::npos ? cleaned.size()
                                                                              : cleaned.find_first_not_of(' '));
        if (!cleaned.empty() && singleWord(cleaned) && cleaned.find_first_of("*?") == std::string::npos) retry = true;
        return;
      }
      const bool quote = pattern.find('"') != std::string::npos, blank = pattern.find(' ') != std::string::npos;
      const bool op = pattern.find_first_of("&|!") != std::string::npos;
      if (quote && blank && op) {
        m.hints.push_back(Hint::kQuotedPhrase);
      } else if (op && !quote) {
        if (!m.advanced) m.hints.push_back(Hint::kSimpleSearchAnd);
        else if (blank) m.hints.push_back(Hint::kLessRestricting);
      } else if (quote && blank) {
        m.hints.push_back(Hint::kQuotedPhrase);
      } else if (pattern.find_first_of("*?") == std::string::npos && singleWord(pattern) && !quote) {
        retry = true;
      }
    };
    if (oneIndex) {
      if (bits == kSearchDocno) {
        if (!(wild(first) && wild(last))) m.hints.push_back(Hint::kDocnoWildcards);
      } else if (bits == kSearchOtherCatchword || bits == kSearchCatchword) {
        if (!(wild(first) && wild(last))) m.hints.push_back(Hint::kKeywordWildcards);
      } else if (bits == kSearchTitle) {
        m.hints.push_back(wild(first) ? Hint::kNotInTitle : Hint::kTitleWildcards);
      } else if (bits == 4 || bits == 8 || bits == 16 || bits == 32 || bits == 64 || bits == 128 || bits == 8192) {
        separatorHints();
      }
    } else if (m.advanced) {
      m.hints.push_back(Hint::kAnotherExpression);
    } else {
      separatorHints();
    }
  }

  // The same word searched anywhere in a word, where the search allows it.
  const std::string self = escapeAttribute(c.protocol + c.selfUrl);
  if (retry) {
    const std::string word = escapeAttribute(queryValue(pa));
    const std::string flags = "&amp;MT=" + escapeAttribute(mt) + "&amp;SP=" + escapeAttribute(sp);
    const std::string library = libraryName + "=" + escapeAttribute(queryValue(libraryValue));
    if (m.advanced && st == "DocSearch") {
      m.retryLink = self + "?ST=DocSearch&amp;AC=search&amp;LIBIDS=" + escapeAttribute(queryValue(q.libraries)) +
                    "&amp;PROFILE=&amp;DO=&amp;PA=*" + word +
                    "*&amp;PAT=&amp;PAC=&amp;PAD=&amp;DB=&amp;OD=0&amp;BA=TITLE" + flags;
    } else if (m.advanced && st == "AdvSearch") {
      std::string sl = value(params_, "SL");
      m.retryLink = self + "?ST=AdvSearch&amp;AC=SEARCH&amp;DO=&amp;PA=*" + word + "*&amp;PAT=&amp;PAC=&amp;PAD=&amp;" +
                    library + "&amp;OD=0&amp;BA=TITLE" + flags +
                    (sl.empty() ? std::string() : "&amp;SL=" + escapeAttribute(queryValue(sl)));
    } else if (!m.advanced && equalNoCase(st, "Fulltext")) {
      m.retryLink =
          self + "?PA=*" + word + "*&amp;AC=SEARCH&amp;ST=FULLTEXT&amp;" + library + "&amp;OD=0&amp;BA=TITLE" + flags;
    }
    m.retryText = escapeHtml(displayPattern);
  }

  const std::string searched = state_.pattern.empty() ? pa : state_.pattern;
  m.japaneseNote = equalNoCase(st, "Fulltext") &&
                   (findHiragana(searched) != std::string::npos || findKanji(searched) != std::string::npos);
  m.collectionSearch = value(params_, "STB") == "1";
  // Document searches link their help only where the user has it.
  if (st != "DocSearch")
    m.helpLink = "top.openHelp('" + self + "?VR=" + kReleaseCode + "&amp;FN=help.html&amp;CH=DBsearching')";
  else if (c.flags & kFlagUseHelp)
    m.helpLink = "openHelp('" + self + "?VR=" + kReleaseCode + "&amp;FN=help.html&amp;CH=LBmultiple')";
  return m;
}

void SearchResultFmt::writeNoHits(const NoHits& m) {
  CgiHandler& c = cgi_;
  auto out = [&](std::string_view text) { c.appendDoc(text); };
  out("<tr><td class=\"zR\" colspan=\"3\">\n");
  if (m.advanced) {
    out(m.filtered ? "<b>No documents matching search pattern with current filter selections:</b></td></tr>\n"
                   : "<b>No documents matching search pattern:</b></td></tr>\n");
    if (!m.body.empty()) {
      if (m.bodyAsTyped) {
        out("<tr><td class=\"sf\">document body text: <b> " + m.body + " </b>&nbsp;</td></tr>");
      } else {
        out("<tr><td class=\"sf\">document body text: ");
        out(m.body);
        out("</td></tr>");
      }
    }
    if (!m.title.empty()) out("<tr><td class=\"sf\">title: <b> " + m.title + " </b>&nbsp;</td></tr>");
    if (!m.keyword.empty()) out("<tr><td class=\"sf\">keyword: <b> " + m.keyword + " </b> &nbsp;</td></tr>");
    if (!m.identity.empty()) out("<tr><td class=\"sf\">document identity:<b> " + m.identity + " </b></td></tr>");
    out("\n");
    out("<tr><td class=\"zR\" colspan=\"3\">\n");
  } else {
    if (!m.phrase.empty()) {
      out("<p>&nbsp;</p><p>No documents matching phrase <b> " + m.phrase + "</b>" +
          (m.filtered ? " with current filter selections.</p>" : ".</p>"));
    } else {
      out("<p style=\"margin-top:0px;line-height:12%;\">&nbsp;</p><p>No documents matching ");
      out(m.expression);
      out(m.filtered ? " with current filter selections.</p>" : ".</p>");
    }
    out("\n");
  }

  using Hint = NoHits::Hint;
  for (Hint hint : m.hints) {
    switch (hint) {
      case Hint::kNoExpression:
        out("<p><b>Hint:</b> No search expression was provided. No search was made.</p>\n");
        out("<p>Example search expression: <tt><b>statistics</b></tt></p>\n");
        break;
      case Hint::kDocnoWildcards:
        out("<p><b>Hint:</b> By adding '*' to the start and end of the expression, you can search for incomplete "
            "document numbers.</p>");
        break;
      case Hint::kKeywordWildcards:
        out("<p><b>Hint:</b> By adding '*' to the start or end of the expression, you can search for incomplete "
            "keywords.</p>");
        break;
      case Hint::kNotInTitle:
        out("<p><b>Hint:</b> Maybe the information you are looking for is not part of a title.</p>");
        break;
      case Hint::kTitleWildcards:
        out("<p><b>Hint:</b> By adding '*' at the first and last position in the expression, the search string may "
            "occur anywhere in the title.</p><p>'string*' will find all titles beginning with 'string'.</p>"
            "<p>'*string' will find all titles ending with 'string'.</p><p>Without any '*', the string must match "
            "the complete title.</p></p>");
        break;
      case Hint::kQuotedPhrase:
        out("<p><b>Hint:</b> When searching for a quoted phrase, the words you gave in the search expression must "
            "occur in exactly the same order in the document text, title or identity with no other words in between. "
            "In case of keywords, the quoted search expression must exactly match a complete keyword defined in the "
            "document. Perhaps removing a word or changing word order would help?</p>");
        break;
      case Hint::kSeparator:
        out("<p><b>Hint:</b> The character '" + escapeHtml(std::string(1, m.separator)) +
            "' in your search expression is treated as a separator by the indexer.</p>");
        out("<p><b>Please avoid using the characters:</b></p><p><tt><b>, . : $ / = &lt; &gt; { } ~ ^ ` ' %</b></tt> "
            "in your search expression.</p>");
        break;
      case Hint::kLessRestricting:
        out("<p><b>Hint:</b> Try with a less restricting search expression.</p>");
        break;
      case Hint::kSimpleSearchAnd:
        out("<p><b>Hint:</b> In case of a simple search, spaces are converted into logical AND operators. Try a "
            "single word search or use advanced search.</p>");
        break;
      case Hint::kAnotherExpression:
        out("<p>Try to make another search with a different expression.</p>");
        break;
    }
  }
  if (!m.retryLink.empty())
    out("<p>Search for documents matching <a href='" + m.retryLink + "'><b>" + m.retryText +
        "</b></a> anywhere in a word.</p>");

  if (m.japaneseNote) {
    out("Please note that search query contained Hiragana/Kanji which were not searched in documents body text by "
        "this KIVO version.<br>");
    out(embedded::japanesenote_txt);
  }
  if (m.collectionSearch)
    out("<script type=\"text/javascript\">\nif (top.isCollection == 1 && self.name == 'kivodoc') {\n"
        "  var f = top.kivotbar && top.kivotbar.document.lib;\n"
        "  var p = f ? f.PA.value : '';\n"
        "  var d = document.createElement('div');\n"
        "  d.innerHTML = '<p>Search for <a href=\"#\"></a> in the whole Library Collection.</p>';\n"
        "  var a = d.getElementsByTagName('a')[0];\n"
        "  a.appendChild(document.createTextNode(p));\n"
        "  a.onclick = function () { top.kivomain.changeSRC(2); if (top.checkSearch()) f.submit(); return false; };\n"
        "  document.body.appendChild(d);\n}\n</script>\n");
  if (!m.helpLink.empty())
    out("<p><b>For more information about searching and search patterns, see <a href=\"#\" onclick=\"" + m.helpLink +
        "\">Help</a>.</b></p>");
  out("</td></tr></table>\n");
}

int SearchResultFmt::formatNoHits(const std::string& displayPattern, const std::string& anchor) {
  return formatNoHits(query(), displayPattern, anchor);
}

int SearchResultFmt::formatNoHits(const SearchQuery& query, const std::string& displayPattern,
                                  const std::string& anchor) {
  (void)anchor;
  writeNoHits(noHitsModel(query, displayPattern));
  cgi_.endPage();
  cgi_.flags |= kFlagNoMarking;
  return 1;
}

// ---- the result page ----

bool SearchResultFmt::resultSet(const SearchQuery& q, std::vector<SearchHit>& hits, int resultOption,
                                ResultSet& set) {
  CgiHandler& c = cgi_;
  auto param = [&](const char* name) { return value(params_, name); };
  const std::string& st = q.type;
  const bool docSearch = equalNoCase(st, "DocSearch");
  const bool fullText = st.empty() || equalNoCase(st, "FULLTEXT");
  const bool secondStep = param("STB") == "2";
  const std::string ex = param("EX");

  // The libraries the user chose, ordered by title.
  const std::string& libids = q.libraries;
  if (param("PROFILE") == "0" && !equalNoCase(libids, "*.kvo") && libids.size() >= 2) {
    for (const std::string& id : splitFields(libids.substr(1, libids.size() - 2), ' '))
      set.selected.emplace_back(id, libraryLabel(c, id).value_or(""));
    setLibraryTitles(set.selected);
    std::stable_sort(set.selected.begin(), set.selected.end(),
                     [](const auto& a, const auto& b) { return compareLibraryIds(a.first, b.first) < 0; });
  }
  set.filterColumn = !equalNoCase(libids, "*.kvo");
  set.multiPage = docSearch || secondStep;
  // A multi-library search lists its libraries as its library.
  if (!q.multiLibraries.empty()) set.multiPage = true;
  if (state_.advanced && !param("SL").empty() && q.library.find(' ') != std::string::npos) set.multiPage = true;

  // Document-class filter.
  const std::string doValue = param("DO");
  std::string classPattern;
  if (!doValue.empty() && doValue.size() <= 12 && doValue[0] >= '0' && doValue[0] <= '9') {
    classPattern = "*" + doValue + "-*";
  } else {
    static const std::pair<const char*, const char*> kClasses[] = {
        {"OPI", "*15431-*"}, {"COD", "*19082-*"}, {"POD", "*19083-*"}, {"ADI", "*15542-*"},
        {"AI", "*15518-*"},  {"DESC", "*1551-*"}, {"MAN", "*19080-*"}};
    for (const auto& [name, pattern] : kClasses)
      if (equalNoCase(doValue, name)) classPattern = pattern;
  }
  if (!classPattern.empty())
    for (SearchHit& h : hits)
      if (!h.databaseId.empty() && !wildMatch(classPattern.c_str(), h.fileName.c_str(), kWildNoCase)) h.fileName.clear();

  // Counting: each document once in a full-text search.
  auto counts = [&](const SearchHit& h) { return h.isHitLine && !h.fileName.empty() && inExtension(h.fileName, ex); };
  if (!fullText) {
    for (const SearchHit& h : hits) set.result += (counts(h) ? 1 : 0) + h.count;
  } else {
    std::set<std::string> members;
    for (const SearchHit& h : hits) {
      if (counts(h) && members.insert(h.fileName).second) ++set.result;
      if (h.fileName.empty() || inExtension(h.fileName, ex)) set.result += h.count;
    }
  }

  // Libraries in order of first appearance; hits grouped by library.
  std::vector<std::string> libraries;
  for (const SearchHit& h : hits)
    if (std::find(libraries.begin(), libraries.end(), h.databaseId) == libraries.end())
      libraries.push_back(h.databaseId);
  set.table = set.selected;
  for (const std::string& l : libraries) {
    bool known = false;
    for (const auto& entry : set.table) known = known || entry.first == l;
    if (!known && !l.empty()) set.table.emplace_back(l, libraryLabel(c, l).value_or(""));
  }
  setLibraryTitles(set.table);
  std::stable_sort(hits.begin(), hits.end(), [&](const SearchHit& a, const SearchHit& b) {
    return std::find(libraries.begin(), libraries.end(), a.databaseId) <
           std::find(libraries.begin(), libraries.end(), b.databaseId);
  });
  set.libraryCount = set.selected.empty() ? libraries.size() : set.selected.size();

  auto libraryRuns = [&](auto&& each) {
    for (size_t i = 0; i < hits.size();) {
      size_t j = i + 1;
      while (j < hits.size() && hits[j].databaseId == hits[i].databaseId) ++j;
      if (!each(i, j)) return false;
      i = j;
    }
    return true;
  };
  auto sortEachLibrary = [&] {
    if (!libraryRuns([&](size_t i, size_t j) { return sortHits(hits, i, j, 0) != 0; })) {
      setError("%s", lookupMessage(54, "SearchResultFmt/3"));
      return false;
    }
    return true;
  };
  if (set.result > 0) {
    std::erase_if(hits, [&](const SearchHit& h) { return !counts(h) && h.count == 0; });
    if (!sortEachLibrary()) return false;
  }
  if (state_.mergeDuplicates == 1) combinedFilter(hits, set.result);
  if (set.result > 0 && libraries.size() > 1) {
    if (set.result < kMaxResults && !sortHits(hits, 0, hits.size(), 1)) {
      setError("%s", lookupMessage(54, "SearchResultFmt/3"));
      return false;
    }
    if (!sortEachLibrary()) return false;
  }
  if (set.result < 0) set.result = 0;

  // One row per document in searches of other kinds.
  if (!fullText && set.result > 1) {
    for (size_t i = 0; i + 1 < hits.size();) {
      SearchHit& a = hits[i];
      SearchHit& b = hits[i + 1];
      if (a.databaseId == b.databaseId && !a.fileName.empty() && a.fileName == b.fileName) {
        if (b.hitType > a.hitType) {
          a.hitType = b.hitType;
          a.catchwordRank = b.catchwordRank;
          if (rankOf(b.catchwordRank) != 2 && !b.keywordList.empty()) {
            if (a.keywordList.empty()) a.keywordList.push_back(b.keywordList[0]);
            else a.keywordList[0] = b.keywordList[0];
          }
          a.context = b.context;
        }
        hits.erase(hits.begin() + static_cast<long>(i) + 1);
        --set.result;
      } else {
        ++i;
      }
    }
  }

  set.tooMany = set.result > kMaxResults && ((secondStep && !state_.advanced) || (!secondStep && docSearch));

  if (set.result > 0)
    for (const SearchHit& h : hits) {
      DocNumberParts p;
      if (!h.fileName.empty() && parseDocNumber(h.fileName, &p) && equalNoCase(p.language, "UJA"))
        set.charset = "UJA";
    }
  for (const std::string* pattern : {&q.body, &q.lastPass, &q.title, &q.catchword, &q.docno})
    if (hasEucText(*pattern)) set.charset = "UJA";
  if (hasEucText(state_.pattern)) set.charset = "UJA";

  // The anchor of a redirect to the one document found.
  if (set.result > 0) {
    const std::string ft = param("FT"), &paor = q.lastPass;
    if (!ft.empty()) set.anchor += "&FT=" + queryValue(ft.substr(0, 72));
    if (!paor.empty()) set.anchor += "&PA=" + queryValue(paor.substr(0, 90)) + "&ST=" + queryValue(st.substr(0, 60));
    set.matchAnchor = !ft.empty() || (!paor.empty() && (state_.typeBits & kSearchFulltext));
    if (set.matchAnchor) set.anchor += "#SearchMatch1";
  }

  for (const SearchHit& h : hits)
    if (!h.databaseId.empty() && !h.fileName.empty()) {
      set.firstHit = &h;
      break;
    }
  const bool fromLink = param("ac") == "search" && param("LD") == "1";
  set.redirect = param("SW") != "1" && set.result == 1 && set.firstHit &&
                 ((resultOption == 1 && !set.multiPage) || fromLink);
  return true;
}

void SearchResultFmt::writeLibraryTable(KvoHtmlFormat& format, const LibraryTable& table) {
  auto out = [&](std::string_view text) { format.output().puts(text); };
  const bool filterColumn = table.filterColumn;
  out("<tr><td colspan=\"3\" bgcolor=\"#fcfcfc\" align=\"center\">\n<table cellspacing=\"0\" cellpadding=\"2\">\n"
      "<tr><td colspan=\"4\" height=\"6\"></td></tr>\n");
  out(filterColumn ? "<tr><td class=\"c3\" align=\"left\"><img class=\"m5\" border=\"0\" height=\"14\" width=\"14\" "
                     "align=\"top\" title=\"Library contains filters\" src=\"voz:/kivo?VR=" + std::string(kReleaseCode) +
                     "&amp;AC=TBIMG&amp;IM=139\"/></td>\n"
                   : std::string("<tr>"));
  out("<td class=\"c3\" align=\"left\"><b><font color='#666666'>Hits</font></b></td>\n<td class=\"c3\" "
      "align=\"left\"><b><font color='#666666'>Library Title</font></b></td>\n<td class=\"c3\" align=\"left\"><b>"
      "<font color='#666666'>Library Identity</font></b></td></tr>\n");
  const char* markClass = table.tooMany ? "a3" : "a2";
  for (const LibraryTable::Row& r : table.rows) {
    const std::string imageUrl =
        "voz:/kivo?VR=" + std::string(kReleaseCode) + "&amp;AC=TBIMG&amp;IM=" + std::to_string(libraryImage(r.label));
    const bool released = isReleased(r.label, r.id);
    if (r.chosenOnly) {
      out("<tr align=\"left\" bgcolor=\"#fcfcfc\">" + (filterColumn ? libraryFilterCell(cgi_.request().cookies(), r.label) : std::string()) +
          "<td class=\"c3\" align=\"right\"><b>0</b> &nbsp;</td>\n<td class=\"c4\" align=\"left\"><img class=\"m5\" "
          "border=\"0\" align=\"top\" alt=\"\" src=\"" + imageUrl + "\"/><span class='a3'>&nbsp;&nbsp;" +
          titleHtml(r.title.substr(0, 80)) + "</span>\n" +
          (released ? "" : "<span class='a3'> &nbsp;<font color='#ee4444'>[Preliminary]</font></span>") +
          "</td><td class=\"c4\" align=\"left\">" + titleHtml(r.id) + "</td>\n</tr>\n");
      continue;
    }
    std::string row = "<tr>" + (filterColumn ? libraryFilterCell(cgi_.request().cookies(), r.label) : std::string()) +
                      "<td align=\"right\" class=\"c4\"><b>" + std::to_string(r.count) + "</b> &nbsp;</td>\n";
    if (table.tooMany) {
      row += "<td align=\"left\" class=\"c4\"><img class=\"m5\" border=\"0\" align=\"top\" alt=\"\" src=\"" + imageUrl +
             "\"/><span class='a3'>&nbsp;&nbsp;" + titleHtml(r.title.substr(0, 80)) + "</span>\n";
    } else {
      row += std::string("<td  class=\"c4\" align=\"left\"><a title=\"Click to scroll down to hits from this library") +
             (table.docSearch ? "" : " - Right-click to open it") + "\" href=\"#" + escapeAttribute(r.library) + "|" +
             (r.id.empty() ? "&quot;&quot;" : escapeAttribute(r.id)) + "\"><img class=\"m5\" border=\"0\" align=\"top\" "
             "alt=\"\" src=\"" + imageUrl + "\"/><span class='a2'>&nbsp;&nbsp;" + titleHtml(r.title.substr(0, 80)) +
             "</span>\n";
    }
    if (!released)
      row += std::string("<span class='") + markClass + "'> &nbsp;<font color='#ee4444'>[Preliminary]</font></span>";
    row += "</td><td class=\"c4\" align=\"left\"><span class='a3'>" + titleHtml(r.id) + "</span>\n</td>\n";
    out(row);
    format.rowEnd();
  }
  out("<tr><td colspan=\"4\" height=\"6\"></td></tr>\n");
  format.tableEnd();
  out("</td></tr>\n");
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

std::optional<std::string> summaryCell(long result, bool allPatterns, const SearchQuery& q, const std::string& title,
                                       const std::string& keyword, const std::string& pattern) {
  const std::string &pa = q.body, &paor = q.lastPass, &pad = q.docno;
  std::string cell = "<td class=\"td_sy\"><b>" + std::to_string(result) + "</b> documents matching ";
  if (allPatterns) {
    int budget = 23;
    bool stopped = false, any = false;
    auto part = [&](const std::string& text, int cost) {
      if (stopped) return;
      budget += cost;
      if (budget > 45) {
        cell += "<b>...</b>";
        stopped = true;
        return;
      }
      cell += text;
      any = true;
    };
    if (!pa.empty() && !paor.empty()) {
      if (paor[0] == '"')
        part("<b>" + escapeHtml(paor) + "</b> in body ", static_cast<int>(paor.size()) + 32);
      else
        part(boldExpressionText(paor) + " in body", static_cast<int>(paor.size()) + 39);
    }
    auto shown = [](const std::string& p) { return escapeHtml(p.find('"') != std::string::npos ? p : exprToDisplay(p)); };
    if (!title.empty())
      part((any ? ", and <b>" : "<b>") + shown(title) + "</b> in title", static_cast<int>(title.size()) + (any ? 15 : 9));
    if (!keyword.empty()) part((any ? ", and <b>" : "<b>") + escapeHtml(keyword) + "</b> in keyword", any ? 31 : 25);
    if (!pad.empty())
      part((any ? ", and <b>" : "<b>") + shown(pad) + "</b> in document identity ",
           static_cast<int>(pad.size()) + (any ? 15 : 9));
    return cell + "</td>\n";
  }
  if (paor.empty()) return std::nullopt;
  if (paor[0] == '"')
    cell += paor.size() <= 29 ? "search phrase <b>" + escapeHtml(paor) + "</b>" : "<b>...</b>";
  else
    cell += pattern.size() <= 29 ? boldExpressionText(pattern) : "<b>...</b>";
  return cell + "</td>\n";
}

std::string singleHitQuery(const CgiHandler& c, const ParamList& params, const SearchHit& hit) {
  std::vector<std::string> parts;
  if (c.flags & kFlagAllowUzOnUrl) parts.push_back("UZ=" + urlEncodeDecode(kUrlEncode, hit.server));
  parts.push_back((hit.databaseId.find('.') != std::string::npos ? "DB=" : "ID=") + queryValue(hit.databaseId));
  parts.push_back("FN=" + queryValue(hit.fileName));
  if (const char* sl = paramValue(params, "SL")) parts.push_back("SL=" + queryValue(sl));
  if (const char* ch = paramValue(params, "CH")) parts.push_back("CH=" + queryValue(ch));
  parts.push_back("AC=LINKEXT");
  std::string query;
  for (const std::string& p : parts) query += (query.empty() ? "" : "&") + p;
  if (c.optionBits) query += formatText("&OP=%x", c.optionBits);
  return query;
}

void writeLoaderPage(KvoOutput& output, const std::string& query) {
  const CgiHandler& c = *output.handler();
  output.puts("<HTML>\n<HEAD>\n<TITLE>\n Generating Test Results\n</TITLE>\n</HEAD>\n<BODY onload=\"replaceTopUrl();\n\">");
  output.puts("\n<script type=\"text/javascript\" language=\"JavaScript\">\n<!--\nfunction replaceTopUrl(){\n var protocol = '" +
              escapeScriptString(c.protocol) + "';\n var kivoserv = '" + escapeScriptString(c.selfUrl) +
              "';\n  var url = protocol + kivoserv + '?' + '" + escapeScriptString(query) +
              "';\n\n  top.location.replace(url);\n}\n-->\n</script>\n");
  output.puts("<CENTER>\n<FONT size=+2 face=\"helvetica,arial,sans-serif\">\n<BR><BR><BR>Please, wait ...<BLINK>.</BLINK>"
              "<BR></FONT>\n");
  output.puts("<FONT size=-1 face=\"arial,helvetica,sans-serif\" color=\"#808080\">\n&nbsp; &nbsp; &nbsp; &nbsp; &nbsp; "
              "&nbsp; &nbsp; &nbsp; Loading document</FONT>\n</CENTER>");
  output.puts("</BODY>\n</HTML>");
}

std::optional<std::string> SearchResultFmt::labelOf(const ResultSet& set, const std::string& library) {
  for (const auto& [id, label] : set.table)
    if (id == library && !label.empty()) return label;
  return libraryLabel(cgi_, library);
}

bool SearchResultFmt::libraryTableModel(const std::vector<SearchHit>& hits, const ResultSet& set,
                                        const std::string& st, std::optional<LibraryTable>& table) {
  const bool docSearch = equalNoCase(st, "DocSearch");
  std::vector<std::string> groups;
  for (const SearchHit& h : hits)
    if (groups.empty() || groups.back() != h.databaseId) groups.push_back(h.databaseId);
  if (set.result <= 0 ||
      !(groups.size() > 1 || docSearch || (equalNoCase(st, "advsearch") && set.libraryCount > 1)))
    return true;
  LibraryTable& m = table.emplace();
  m.filterColumn = set.filterColumn;
  m.tooMany = set.tooMany;
  m.docSearch = docSearch;
  auto row = [](const std::string& library, const std::string& label, long count, bool chosenOnly) {
    LibraryTable::Row r;
    r.library = library;
    r.label = label;
    splitTitle(label, r.title, r.id);
    r.count = count;
    r.chosenOnly = chosenOnly;
    return r;
  };
  const auto& selected = set.selected;
  size_t nextSelected = 0;
  auto chosenWithoutHits = [&](size_t upTo) {
    for (; nextSelected < upTo; ++nextSelected)
      if (std::find(groups.begin(), groups.end(), selected[nextSelected].first) == groups.end())
        m.rows.push_back(row(selected[nextSelected].first, selected[nextSelected].second, 0, true));
  };
  for (const std::string& library : groups) {
    std::optional<std::string> label = labelOf(set, library);
    if (!label) {
      setError(lookupMessage(55, "SearchResultFmt/6"), cgi_.daemonAddress.c_str(),
               cgi_.session() ? cgi_.session()->errorText() : "");
      return false;
    }
    // Chosen libraries without hits that come before this one.
    size_t at = selected.size();
    for (size_t k = 0; k < selected.size(); ++k)
      if (selected[k].first == library) at = k;
    if (at < selected.size()) {
      chosenWithoutHits(at);
      nextSelected = std::max(nextSelected, at + 1);
    }
    long count = 0;
    for (const SearchHit& h : hits)
      if (h.databaseId == library) count += h.count ? h.count : 1;
    m.rows.push_back(row(library, *label, count, false));
  }
  chosenWithoutHits(selected.size());
  return true;
}

bool SearchResultFmt::resultRows(KivoHandler* handler, const std::vector<SearchHit>& hits, const ResultSet& set,
                                 const SearchQuery& q, ResultRows& m) {
  CgiHandler& c = cgi_;
  const std::string &st = q.type, &od = q.order, ex = value(params_, "EX");
  const bool fullText = st.empty() || equalNoCase(st, "FULLTEXT");
  const std::string &pa = q.body, &paor = q.lastPass;
  std::string slots[4];  // keyword or topic title, title, document number, body
  std::string currentLibrary, libraryIdentity;
  bool firstHeader = true, bodySeparator = false, firstOfLibrary = false;
  long rowNumber = 0;
  const bool bodyOnlyAdvanced = state_.advanced && q.title.empty() && q.catchword.empty() && q.docno.empty();
  const std::string reportedBody = !paor.empty() ? paor : state_.pattern.empty() ? pa : std::string();
  const std::string& titlePattern = fullText ? state_.pattern : state_.titlePattern;
  for (const SearchHit& h : hits) {
    if (h.databaseId.empty() || (!h.fileName.empty() && !inExtension(h.fileName, ex))) continue;
    if (h.databaseId != currentLibrary) {
      currentLibrary = h.databaseId;
      firstOfLibrary = true;
      if (set.multiPage) {
        std::optional<std::string> label = labelOf(set, h.databaseId);
        if (!label) {
          setError(lookupMessage(55, "SearchResultFmt/4"), c.daemonAddress.c_str(),
                   c.session() ? c.session()->errorText() : "");
          return false;
        }
        ResultRows::Row head;
        head.kind = ResultRows::Row::Kind::kLibraryHead;
        head.library = h.databaseId;
        splitTitle(*label, head.title, head.id);
        head.spacer = !(firstHeader && bodyOnlyAdvanced);
        libraryIdentity = head.id;
        firstHeader = false;
        m.rows.push_back(std::move(head));
      }
    }
    if (h.count != 0) {
      const char* text = nullptr;
      int slot = -1;
      switch (h.hitType) {
        case kSearchFulltext: text = "%ld documents found in body text search"; slot = 3; break;
        case kSearchDocno: text = "%ld documents found in document number search"; slot = 2; break;
        case kSearchTopic: text = "%ld documents found in topic-title search"; slot = 0; break;
        case kSearchOtherCatchword:
        case kSearchCatchword: text = "%ld documents found in keyword search"; slot = 0; break;
        case kSearchTitle: text = "%ld hits found in title search"; slot = 1; break;
      }
      if (text && (!firstOfLibrary || reportedBody.empty() || reportedBody[0] != '"'))
        slots[slot] = formatText(text, h.count);
      firstOfLibrary = false;
      continue;
    }
    firstOfLibrary = false;
    if (fullText && (od.empty() || od == "0") && h.hitType == kSearchFulltext && !bodySeparator) {
      bodySeparator = true;
      ResultRows::Row divider;
      divider.kind = ResultRows::Row::Kind::kBodyDivider;
      m.rows.push_back(std::move(divider));
    }
    ResultRows::Row row;
    ResultRows::Hit& r = row.hit;
    HitComment comment = readComment(h.comment);
    if (!comment.keyword.empty()) {
      comment.title = comment.keyword + ": " + comment.title;
      r.keywordPrefixed = 1;
    }
    r.anchorList = " ";
    if ((h.hitType == kSearchCatchword || h.hitType == kSearchOtherCatchword) && !h.keywordList.empty())
      r.anchorList = h.keywordList[0];
    else if (h.hitType == kSearchTopic && !h.topicList.empty())
      r.anchorList = h.topicList[0];
    r.parity = static_cast<int>(rowNumber++ % 2);
    static constexpr int kNoAnchorTypes[] = {kSearchDocno, kSearchTopic, kSearchOtherCatchword,
                                             kSearchTitle,     kSearchCatchword,  kSearchFolder};
    const bool noAnchor = std::find(std::begin(kNoAnchorTypes), std::end(kNoAnchorTypes), h.hitType) !=
                          std::end(kNoAnchorTypes);
    r.matchAnchor = set.matchAnchor && !noAnchor;
    if (handler && !st.empty() && !equalNoCase(st, "Fulltext") && !libraryIdentity.empty()) {
      std::string ignored;
      r.database = handler->libraryTitle(("[" + libraryIdentity + "]").c_str(), ignored);
    }
    DocNumberParts parts;
    const bool folder = !h.fileName.empty() && h.fileName[0] == 'h';
    r.typeName =
        folder ? "Folder" : docKindName(parseDocNumber(h.fileName, &parts) ? classNumberToKind(parts.docClass) : 0);
    r.library = h.databaseId;
    r.member = h.fileName;
    r.title = std::move(comment.title);
    r.englishTitle = std::move(comment.englishTitle);
    r.subtitle = std::move(comment.subtitle);
    r.context = h.context;
    r.hitType = h.hitType;
    r.titlePattern = titlePattern;
    r.extension = std::move(comment.extension);
    r.catchwordRank = rankOf(h.catchwordRank);
    r.topicRank = rankOf(h.topicRank);
    if (set.multiPage && !libraryIdentity.empty()) r.libraryIdentity = libraryIdentity;
    m.rows.push_back(std::move(row));
  }
  for (const std::string& line : slots)
    if (!line.empty()) m.countLines.push_back(line);
  return true;
}

void SearchResultFmt::writeResultRows(KvoHtmlFormat& format, const ResultRows& m) {
  using Kind = ResultRows::Row::Kind;
  auto out = [&](std::string_view text) { format.output().puts(text); };
  for (const ResultRows::Row& row : m.rows) {
    if (row.kind == Kind::kLibraryHead) {
      if (row.spacer) out("<tr><td height=\"2\" colspan=\"3\">&nbsp;</td></tr>\n");
      out("<tr bgcolor=\"#e5e5e5\">\n<th class=\"c4\" colspan=\"2\" align=\"left\">\n<b>&nbsp; <a name=\"" +
          escapeAttribute(row.library) + "|" + (row.id.empty() ? "&quot;&quot;" : escapeAttribute(row.id)) + "\">" +
          titleHtml(row.title) + "</a>&nbsp;</b></th>\n<th class=\"c4\" align=\"left\">" + titleHtml(row.id) +
          "</th></tr>\n");
      continue;
    }
    if (row.kind == Kind::kBodyDivider) {
      out("<tr><td colspan='4' style=\"padding-top:0px\"><table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\">"
          "<tr style=\"padding-top:5px\"><td width=\"50px\" class=\"u2\"><hr size=\"1\" class=\"hr2\" /></td>"
          "<td width=\"100px\" class=\"u2\">Hits in body text</td><td class=\"u2\"><hr size=\"1\" class=\"hr2\" />"
          "</td></tr></table></td></tr>");
      continue;
    }
    const ResultRows::Hit& r = row.hit;
    if (r.matchAnchor)
      format.displayFlags |= KvoHtmlFormat::kMatchAnchor;
    else
      format.displayFlags &= ~KvoHtmlFormat::kMatchAnchor;
    HitRowArgs args;
    args.library = r.library.c_str();
    args.libraryDatabase = r.database ? r.database->c_str() : nullptr;
    args.member = r.member.c_str();
    args.linkMode = m.linkMode;
    args.title = r.title.c_str();
    args.englishTitle = r.englishTitle.c_str();
    args.subtitle = r.subtitle.c_str();
    args.context = r.context.c_str();
    args.hitType = r.hitType;
    args.parity = r.parity;
    args.unusedTypeBits = m.typeBits;
    args.oneLibrary = m.oneLibrary ? m.oneLibrary->c_str() : nullptr;
    args.typeName = r.typeName.c_str();
    args.titlePattern = r.titlePattern.c_str();
    args.extension = r.extension.c_str();
    args.anchorList = r.anchorList.c_str();
    args.catchwordRank = r.catchwordRank;
    args.topicRank = r.topicRank;
    args.keywordPrefixed = r.keywordPrefixed;
    args.libraryIdentity = r.libraryIdentity ? r.libraryIdentity->c_str() : nullptr;
    format.hitRow(args);
  }
  for (const std::string& line : m.countLines)
    format.countLine(line.c_str(), " - please refine the search or use the Advanced Search form", 1);
}

void SearchResultFmt::writeResultSummary(KvoHtmlFormat& format, const SearchQuery& q, long result) {
  auto out = [&](std::string_view text) { format.output().puts(text); };
  const std::string &pa = q.body, &paor = q.lastPass, &pat = q.title, &pac = q.catchword, &pad = q.docno;
  if (state_.advanced) {
    out("<tr><td colspan=\"3\">\n");
    format.rule();
    out("</td></tr></table>");
    out("<table cellspacing=\"0\" cellpadding=\"1\"><tr><td class=\"c4\" colspan=\"2\"><b> " + std::to_string(result) +
        " </b> documents found matching</td></tr>\n");
    const bool quoted = state_.quoted != 0;
    if (!paor.empty() && (state_.typeBits & kSearchFulltext)) {
      if (paor[0] == '"') {
        out("<tr><td class=\"sf\">document body text:</td><td class=\"c4\"><b> " + escapeHtml(paor) + " </b></td></tr>");
      } else {
        out("<tr><td class=\"sf\">document body text:</td><td class=\"c4\"> ");
        std::string body = paor;
        if (!quoted) normalizeQuery(body);
        out(boldExpressionText(body));
        out("</td></tr>");
      }
    }
    if (!pat.empty())
      out("<tr><td class=\"sf\">title:</td><td class=\"c4\"><b> " + shownPattern(pat, !quoted && !paramValue(params_, "LLF")) +
          " </b>&nbsp;</td></tr>");
    if (!pac.empty())
      out("<tr><td class=\"sf\">keyword:</td><td class=\"c4\"><b> " + shownPattern(pac, !quoted) + " </b> &nbsp;</td></tr>");
    if (!pad.empty())
      out("<tr><td class=\"sf\">document identity:</td><td class=\"c4\"><b> " + shownPattern(pad, false) +
          " </b> &nbsp;</td></tr>");
  } else if (!paor.empty()) {
    out("<tr><td class=\"c4\" colspan=\"4\">");
    format.rule();
    if (paor[0] == '"')
      out("<b>" + std::to_string(result) + "</b> hits were found with search phrase <b>" + escapeHtml(paor) + "</b>");
    else
      out("<b>" + std::to_string(result) + "</b> documents matching " +
          boldExpressionText(state_.pattern.empty() ? pa : state_.pattern));
    if (value(params_, "STB") == "1")
      out("<script type=\"text/javascript\">\nif (top.isCollection == 1 && self.name == 'kivodoc') document.write("
          "'</td></tr><tr><td class=\"s3\" colspan=\"4\"><a class=\"s4\" href=\"#\" onclick=\"top.kivomain.changeSRC(2);"
          "if (top.checkSearch()) top.kivotbar.document.lib.submit(); return false;\">Show All Results in the whole "
          "Library Collection &raquo;</a>');\n</script>\n");
    out("</td></tr>\n");
  }

}

long SearchResultFmt::formatResults(KivoHandler* handler, UzReply& reply, int resultOption, const char* oneLibrary) {
  CgiHandler& c = cgi_;
  std::vector<SearchHit>& hits = reply.hits;
  auto param = [&](const char* name) { return value(params_, name); };
  // What the page and its header read of the query, and what its rows read:
  // a full-text search's rows link its last pass as typed.
  const SearchQuery pageQuery = resultPageQuery(query());
  SearchQuery rowsQuery = pageQuery;
  if (!rowsQuery.lastPass.empty()) rowsQuery.body = rowsQuery.lastPass;
  const std::string &st = pageQuery.type, &od = pageQuery.order;
  const bool docSearch = equalNoCase(st, "DocSearch");
  const bool fullText = st.empty() || equalNoCase(st, "FULLTEXT");
  const bool secondStep = param("STB") == "2";

  std::unique_ptr<KvoOutput> output = newKvoOutput(0);
  std::unique_ptr<KvoHtmlFormat> format = output ? newKvoHtmlFormat(*output) : nullptr;
  if (!format) {
    setError("%s", lookupMessage(52, "SearchResultFmt/1"));
    return 0;
  }
  output->bind(&c, KvoOutput::kDocument, &params_);

  ResultSet set;
  if (!resultSet(query(), hits, resultOption, set)) return 0;
  const bool multiPage = set.multiPage, tooMany = set.tooMany;
  const long result = set.result;
  const size_t libraryCount = set.libraryCount;
  const std::string& charset = set.charset;
  const std::string& anchor = set.anchor;
  const SearchHit* firstHit = set.firstHit;
  if (set.redirect) {
    if (!c.redirectToDocument(firstHit->server.c_str(), firstHit->databaseId.c_str(), firstHit->fileName.c_str(),
                              anchor.c_str())) {
      setError("%s", c.errorText());
      return 0;
    }
    return 1;
  }

  // ---- the list page ----
  c.flags |= kFlagNoExpires;
  if (output->begin(format->estimatePageSize(static_cast<size_t>(result) + libraryCount))) {
    setError("%s", c.errorText());
    return 0;
  }
  auto out = [&](std::string_view text) { output->puts(text); };
  const std::string self = escapeAttribute(c.protocol + c.selfUrl);
  const std::string spacerUrl = self + "?VR=" + kReleaseCode + "&amp;AC=tbimg&amp;IM=124";

  if (multiPage && result == 1 && !secondStep && param("SW") != "1" && firstHit) {
    writeLoaderPage(*output, singleHitQuery(c, params_, *firstHit));
    return 1;
  }
  format->pageHead("Kivo - Search Results", charset.c_str());

  // The help archive of the daemon.
  std::string helpId;
  int helpCount = 0;
  if (c.checkServer() && c.session())
    if (UzReplyPtr list = c.session()->list(""); list && list->status == 200)
      for (const UzLibrary& l : list->libraries)
        if (l.name.find("kivo_help.ahx") != std::string::npos) helpId = l.name, ++helpCount;
  out("<script type=\"text/javascript\">\n" +
      fillTemplate(embedded::resultpage_js,
                   {{"HELPID", escapeScriptString(helpId)}, {"HELPCOUNT", std::to_string(helpCount)}}) +
      "</script>\n");

  const int linkMode = docSearch ? 1 : 0;
  format->setQuery(&pageQuery);
  const std::string &pa = pageQuery.body, &paor = pageQuery.lastPass, &pat = pageQuery.title,
                    &pac = pageQuery.catchword;
  if (docSearch) {
    if (c.charEncodingSet) out("<meta http-equiv=\"Content-type\" content=\"text/html; charset=euc-jp\">\n");
    out("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\">\n");
    out("<tr><th colspan=\"3\" height=\"30\">\n");
    out("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\">\n");
    out("<tr><td class=\"sh2\"  align=\"center\"><b>Search Results</b></td>\n");
    out("</tr></table>\n</th></tr>\n");
    out("<tr><td class=\"s1\" width=\"100%\"><img width=\"418\" height=\"1\" src=\"\n" + spacerUrl +
        "\" /></td><td class=\"s1\" width=\"176\"><img width=\"176\" height=\"1\" src=\"\n" + spacerUrl +
        "\" /></td><td class=\"s1\" width=\"236\"><img width=\"236\" height=\"1\" src=\"\n" + spacerUrl +
        "\" /></td></tr>\n");
  } else {
    format->searchHead("Search Results", 3);
    const bool linkSearch = !paramValue(params_, "AC") && !paramValue(params_, "ST") && (!param("TI").empty() || !param("CW").empty());
    if (result == 0) {
      out("<td class=\"td_sy\"></td></tr></table></th></tr>\n");
    } else {
      const std::string title = linkSearch ? param("TI") : pat, keyword = linkSearch ? param("CW") : pac;
      if (std::optional<std::string> cell = summaryCell(result, state_.advanced || linkSearch, pageQuery, title,
                                                        keyword, state_.pattern))
        out(*cell);
      out("</tr></table></th></tr>\n");
      if (paramValue(params_, "AC") && !equalNoCase(param("AC"), "Docsearch"))
        out("<tr><td class=\"s1\" width=\"100%\"><img width=\"418\" height=\"1\" src=\"\n" + spacerUrl +
            "\" /></td><td class=\"s1\" width=\"176\"><img width=\"176\" height=\"1\" src=\"\n" + spacerUrl +
            "\" /></td><td class=\"s1\" width=\"236\"><img width=\"236\" height=\"1\" src=\"\n" + spacerUrl +
            "\" /></td></tr>\n");
    }
  }

  // The table of the libraries searched.
  std::optional<LibraryTable> libraryTable;
  if (!libraryTableModel(hits, set, st, libraryTable)) return 0;
  if (libraryTable) writeLibraryTable(*format, *libraryTable);

  if (tooMany) {
    out("<tr><td class=\"c4\" colspan=\"3\">\n");
    format->rule();
    out("<b>&nbsp; Total " + std::to_string(result) + " matching document(s) were found with search pattern:" +
        escapeHtml(paor) + "</b><br /></td></tr>\n");
    out("</table>");
    out(docSearch ? "<p class=\"ps\"><b>Number of search results exceeds the maximum number (3000).<br><br>Please "
                    "refine your search by selecting fewer libraries, or by providing a more specific search "
                    "pattern.</b></p>\n"
                  : "<p class=\"ps\"><b>Number of search results exceeds the maximum number (3000).<br><br>Please "
                    "refine your search by providing a more specific search pattern.</b></p>\n");
    c.endPage();
    c.flags |= kFlagNoMarking;
    return result;
  }

  if (result == 0) return formatNoHits(pageQuery, state_.pattern.empty() ? pa : state_.pattern, anchor);

  format->listHeader();

  if (fullText) hits = bestHitOfEachDocument(std::move(hits), !od.empty() && od != "0");
  ResultRows rows;
  rows.linkMode = linkMode;
  rows.typeBits = static_cast<unsigned>(state_.typeBits);
  if (oneLibrary) rows.oneLibrary = oneLibrary;
  if (!resultRows(handler, hits, set, pageQuery, rows)) return 0;
  format->setQuery(&rowsQuery);
  writeResultRows(*format, rows);

  writeResultSummary(*format, pageQuery, result);

  const std::string searched = state_.pattern.empty() ? pa : state_.pattern;
  if (fullText && (findHiragana(searched) != std::string::npos || findKanji(searched) != std::string::npos)) {
    out("</table>\n<table>");
    out("<tr><td>");
    out("<tr><td class=\"ca\">Please note that search query contained Hiragana/Kanji which were not searched in "
        "documents body text by this KIVO version.<br></td></tr>");
    out("<tr><td class=\"ca\">");
    out(embedded::japanesenote_txt);
    out("</td></tr>");
  }
  out("</table>\n</body>\n</html>");
  c.flags |= kFlagNoMarking;
  return 1;
}

}  // namespace kivo
