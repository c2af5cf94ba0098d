// The no-hit page: what was searched, the hints that fit the pattern and
// the indexes searched, the retry anywhere in a word, the notes and help.
#include "docserver/search/nohitpage.h"

#include "base/doc/searchtext.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/util/version.h"
#include "base/web/cgihandler.h"
#include "docserver/core/pagetext.h"
#include "docserver/core/searchkind.h"
#include "docserver/search/searchresultfmt.h"

#include <cstring>

namespace kivo {

namespace embedded {
extern const std::string_view japanesenote_txt;
}

namespace {

using Hint = NoHits::Hint;

// The hint text for kSeparator spells out the same characters, so a change here has to be made
// there too.
constexpr const char* kSeparators = ",.:$/=<>{}~^`'%";

// One word: no blank, or only a trailing one.
bool singleWord(const std::string& p) {
  // An empty string counts as one word, since the npos test comes before size() - 1 is used. "a "
  // passes, but "a b", " a" and "a" with two trailing blanks do not.
  size_t b = p.find(' ');
  return b == std::string::npos || b == p.size() - 1;
}

bool hasWildcard(const std::string& p) { return p.find_first_of("*?") != std::string::npos; }

// The hints of a pattern by its separator characters, quotes and
// operators; true when the same word anywhere in a word may be found.
bool separatorHints(NoHits& m, const std::string& pattern) {
  // A separator anywhere takes precedence over the quote and operator tests further down, which
  // see only patterns without one.
  const size_t at = pattern.find_first_of(kSeparators);
  if (at != std::string::npos) {
    std::string rest = pattern.substr(at);
    // Quote and blank are looked for only from the first separator on. "foo.bar baz" in quotes
    // leaves .bar baz" and gets the phrase hint; "foo bar.baz" in quotes leaves .baz" without a
    // blank and gets the separator hint.
    if (rest.find('"') != std::string::npos && rest.find(' ') != std::string::npos) {
      m.hints.push_back(Hint::kQuotedPhrase);
      return false;
    }
    m.hints.push_back(Hint::kSeparator);
    m.separator = pattern[at];
    // The copy serves only to decide the return value. "/etc" becomes "etc" and "foo." becomes
    // "foo ", both one word and so true; "a.b" becomes "a b" and gives false.
    std::string cleaned = pattern;
    for (char& ch : cleaned)
      if (std::strchr(kSeparators, ch)) ch = ' ';
    const size_t word = cleaned.find_first_not_of(' ');
    // A pattern made of separators alone is all blanks by now and is erased completely, which the
    // empty test below turns into false.
    cleaned.erase(0, word == std::string::npos ? cleaned.size() : word);
    return !cleaned.empty() && singleWord(cleaned) && !hasWildcard(cleaned);
  }
  const bool quote = pattern.find('"') != std::string::npos, blank = pattern.find(' ') != std::string::npos;
  const bool op = pattern.find_first_of("&|!") != std::string::npos;
  if (quote && blank && op) {
    m.hints.push_back(Hint::kQuotedPhrase);
  } else if (op && !quote) {
    // In a simple search an operator alone brings the hint. An advanced search needs a blank as
    // well, so a&b gets no hint there while a & b does.
    if (!m.advanced) m.hints.push_back(Hint::kSimpleSearchAnd);
    else if (blank) m.hints.push_back(Hint::kLessRestricting);
  } else if (quote && blank) {
    m.hints.push_back(Hint::kQuotedPhrase);
  } else if (!hasWildcard(pattern) && singleWord(pattern) && !quote) {
    // Only a plain word without blank inside, quote, operator or wildcard gets here. It has no
    // hint of its own, but the caller may offer the retry.
    return true;
  }
  return false;
}

// The hints that fit the pattern and the indexes searched; true when the
// same word anywhere in a word may be found.
bool addHints(NoHits& m, const std::string& pattern, int typeBits, int passes) {
  // Has to come first: a blank pattern would otherwise pass as a single word or be told to add
  // wildcards.
  if (pattern.find_first_not_of(' ') == std::string::npos) {
    m.hints.push_back(Hint::kNoExpression);
    return false;
  }
  // After more than one pass the type bits are not looked at; only simple or advanced decides.
  if (passes > 1) {
    if (!m.advanced) return separatorHints(m, pattern);
    m.hints.push_back(Hint::kAnotherExpression);
    return false;
  }
  // Quotes and blanks at both ends are skipped, so that "*abc*" in quotes still counts as having
  // its wildcards. If nothing else is left, first and last are null characters, which are no
  // wildcards.
  size_t f = pattern.find_first_not_of(" \"");
  const char first = f == std::string::npos ? '\0' : pattern[f];
  size_t l = pattern.size();
  while (l > 0 && (pattern[l - 1] == '"' || pattern[l - 1] == ' ')) --l;
  const char last = l > 0 ? pattern[l - 1] : '\0';
  auto wild = [](char ch) { return ch == '*' || ch == '?'; };
  // The two lowest bits are ignored and the rest is compared as a whole: 6 is treated as 4, but 12
  // is not taken for 4 or 8.
  const int bits = typeBits & ~3;
  if (bits == kSearchDocno) {
    // The hint is dropped only when both ends have a wildcard; *abc still gets it, and so does a
    // keyword below.
    if (!(wild(first) && wild(last))) m.hints.push_back(Hint::kDocnoWildcards);
  } else if (bits == kSearchOtherCatchword || bits == kSearchCatchword) {
    if (!(wild(first) && wild(last))) m.hints.push_back(Hint::kKeywordWildcards);
  } else if (bits == kSearchTitle) {
    // For titles the first character alone decides: *abc gets kNotInTitle, while abc* still gets
    // the advice on wildcards.
    m.hints.push_back(wild(first) ? Hint::kNotInTitle : Hint::kTitleWildcards);
  } else if (bits == 4 || bits == 8 || bits == 16 || bits == 32 || bits == 64 || bits == 128 || bits == 8192) {
    return separatorHints(m, pattern);
  }
  return false;
}

// The separator matters only to kSeparator; the other hints are fixed texts.
std::string hintHtml(Hint hint, char separator) {
  switch (hint) {
    case Hint::kNoExpression:
      return "<p><b>Hint:</b> No search expression was provided. No search was made.</p>\n"
             "<p>Example search expression: <tt><b>statistics</b></tt></p>\n";
    case Hint::kDocnoWildcards:
      return "<p><b>Hint:</b> By adding '*' to the start and end of the expression, you can search for incomplete "
             "document numbers.</p>";
    case Hint::kKeywordWildcards:
      return "<p><b>Hint:</b> By adding '*' to the start or end of the expression, you can search for incomplete "
             "keywords.</p>";
    case Hint::kNotInTitle:
      return "<p><b>Hint:</b> Maybe the information you are looking for is not part of a title.</p>";
    case Hint::kTitleWildcards:
      return "<p><b>Hint:</b> By adding '*' at the first and last position in the expression, the search string may "
             "occur anywhere in the title.</p><p>'string*' will find all titles beginning with 'string'.</p>"
             "<p>'*string' will find all titles ending with 'string'.</p><p>Without any '*', the string must match "
             "the complete title.</p></p>";
    case Hint::kQuotedPhrase:
      return "<p><b>Hint:</b> When searching for a quoted phrase, the words you gave in the search expression must "
             "occur in exactly the same order in the document text, title or identity with no other words in between. "
             "In case of keywords, the quoted search expression must exactly match a complete keyword defined in the "
             "document. Perhaps removing a word or changing word order would help?</p>";
    case Hint::kSeparator:
      // The separator can be < or >, so it is escaped before it goes into the text.
      return "<p><b>Hint:</b> The character '" + escapeHtml(std::string(1, separator)) +
             "' in your search expression is treated as a separator by the indexer.</p>"
             "<p><b>Please avoid using the characters:</b></p><p><tt><b>, . : $ / = &lt; &gt; { } ~ ^ ` ' %</b></tt> "
             "in your search expression.</p>";
    case Hint::kLessRestricting:
      return "<p><b>Hint:</b> Try with a less restricting search expression.</p>";
    case Hint::kSimpleSearchAnd:
      return "<p><b>Hint:</b> In case of a simple search, spaces are converted into logical AND operators. Try a "
             "single word search or use advanced search.</p>";
    case Hint::kAnotherExpression:
      return "<p>Try to make another search with a different expression.</p>";
  }
  // Reached only by a value outside the enumeration. With no default case in the switch, a
  // compiler can warn about a new hint that has no text.
  return {};
}

// What was searched, before the hints.
std::string searchedHtml(const NoHits& m) {
  const char* ending = m.filtered ? " with current filter selections.</p>" : ".</p>";
  if (!m.advanced) {
    // A simple search has either a phrase or an expression. Both texts stay inside the cell that
    // writeNoHits has opened, so no row is closed here.
    if (!m.phrase.empty()) return "<p>&nbsp;</p><p>No documents matching phrase <b> " + m.phrase + "</b>" + ending + "\n";
    return "<p style=\"margin-top:0px;line-height:12%;\">&nbsp;</p><p>No documents matching " + m.expression + ending +
           "\n";
  }
  // The advanced text closes the cell and row opened by writeNoHits, because each pattern gets a
  // row of its own.
  std::string text = m.filtered
                         ? "<b>No documents matching search pattern with current filter selections:</b></td></tr>\n"
                         : "<b>No documents matching search pattern:</b></td></tr>\n";
  // A body shown as typed is set in bold here as a whole; otherwise boldExpressionText has already
  // marked its words.
  if (m.bodyAsTyped)
    text += "<tr><td class=\"sf\">document body text: <b> " + m.body + " </b>&nbsp;</td></tr>";
  else if (!m.body.empty())
    text += "<tr><td class=\"sf\">document body text: " + m.body + "</td></tr>";
  // A pattern with nothing to show (only wildcards) is left out.
  auto shown = [](const std::optional<std::string>& p) { return p && !p->empty(); };
  const ShownPatterns& p = m.patterns;
  if (shown(p.title)) text += "<tr><td class=\"sf\">title: <b> " + *p.title + " </b>&nbsp;</td></tr>";
  if (shown(p.keyword)) text += "<tr><td class=\"sf\">keyword: <b> " + *p.keyword + " </b> &nbsp;</td></tr>";
  if (shown(p.identity)) text += "<tr><td class=\"sf\">document identity:<b> " + *p.identity + " </b></td></tr>";
  // Opens a new row and cell for the hints, which writeNoHits closes at its end.
  return text + "\n<tr><td class=\"zR\" colspan=\"3\">\n";
}

}  // namespace

NoHits SearchResultFmt::noHitsModel(const SearchQuery& q, const std::string& displayPattern) const {
  const std::string &pa = q.body, &paor = q.lastPass;
  NoHits m;
  m.advanced = state_.advanced != 0;
  if (m.advanced) {
    const bool quoted = state_.quoted != 0;
    // Without a body pattern the body stays empty, even if there was a last pass, and searchedHtml
    // then leaves out its row.
    if (!pa.empty()) {
      // In an advanced search a quote anywhere in the last pass is enough. The simple search below
      // asks for it as the very first character before it speaks of a phrase.
      m.bodyAsTyped = !paor.empty() && paor.find('"') != std::string::npos;
      std::string body = paor.empty() ? pa : paor;
      // Works on a copy, so the query itself stays as it was for retryLink, which reads q.body.
      if (!quoted && !m.bodyAsTyped) normalizeQuery(body);
      m.body = m.bodyAsTyped ? escapeHtml(paor) : boldExpressionText(body);
    }
    m.patterns = shownPatterns(q, quoted, q.listFlag);
  } else if (!paor.empty() && paor[0] == '"') {
    m.phrase = escapeHtml(paor);
  } else {
    m.expression = boldExpressionText(displayPattern);
  }

  // Escaped once here for both the retry and the help links; code that receives self must not
  // escape it again.
  const std::string self = escapeAttribute(cgi_.settings().protocol + cgi_.state().selfUrl);
  // The hints judge the pattern of the last pass if there was one, but the link text shows
  // displayPattern. retryLink may still return an empty string, and writeNoHits then writes
  // neither link nor text.
  if (addHints(m, paor.empty() ? displayPattern : paor, state_.typeBits, state_.passes)) {
    m.retryLink = retryLink(q, self);
    m.retryText = escapeHtml(displayPattern);
  }
  m.japaneseNote = equalNoCase(q.type, "Fulltext") && holdsJapanese(state_.pattern.empty() ? pa : state_.pattern);
  m.collectionSearch = q.step == "1";
  // Document searches link their help only where the user has it.
  if (q.type != "DocSearch")
    m.helpLink = "top.openHelp('" + self + "?VR=" + kReleaseCode + "&amp;FN=help.html&amp;CH=DBsearching')";
  else if (cgi_.state().flags & kFlagUseHelp)
    m.helpLink = "openHelp('" + self + "?VR=" + kReleaseCode + "&amp;FN=help.html&amp;CH=LBmultiple')";
  return m;
}

std::string SearchResultFmt::retryLink(const SearchQuery& q, const std::string& self) const {
  // URL encoding comes first and attribute escaping second, because the browser undoes them in the
  // opposite order.
  auto queryValue = [](std::string_view v) { return escapeAttribute(urlEncodeDecode(kUrlEncodeValue, v)); };
  // The parameter name follows the source of the value: ID from the query, else DB, else LI from
  // the request. If all are empty, the link carries LI with an empty value.
  std::string libraryName = "ID", libraryValue = q.library;
  if (libraryValue.empty()) libraryName = "DB", libraryValue = paramText(params_, "DB");
  if (libraryValue.empty()) libraryName = "LI", libraryValue = paramText(params_, "LI");
  // The list's check boxes as the user has them.
  auto flag = [&](const char* name, const char* cookie) {
    // A parameter counts only if it is exactly 0 or 1. Next comes the first character of the
    // cookie, and without a cookie the box is taken as checked.
    std::string v = paramText(params_, name);
    if (v == "1" || v == "0") return v;
    std::optional<std::string> k = cgi_.state().request().cookie(cookie);
    if (k && !k->empty()) return k->substr(0, 1);
    return std::string("1");
  };
  const std::string sp = flag("SP", "showContext"), mt = flag("MT", "showAllTitles");
  const std::string word = queryValue(q.body);
  // Escaped because the character from the cookie need not be 0 or 1.
  const std::string flags = "&amp;MT=" + escapeAttribute(mt) + "&amp;SP=" + escapeAttribute(sp);
  const std::string library = libraryName + "=" + queryValue(libraryValue);
  const std::string& st = q.type;
  // A document search passes its list of libraries in LIBIDS and leaves DB empty, instead of
  // naming one library. The asterisks around the word make the retry: abc is searched as *abc*.
  if (state_.advanced && st == "DocSearch")
    return self + "?ST=DocSearch&amp;AC=search&amp;LIBIDS=" + queryValue(q.libraries) + "&amp;PROFILE=&amp;DO=&amp;PA=*" +
           word + "*&amp;PAT=&amp;PAC=&amp;PAD=&amp;DB=&amp;OD=0&amp;BA=TITLE" + flags;
  // Keeps the single library, and adds SL only when the query has a collection that is not empty.
  if (state_.advanced && st == "AdvSearch") {
    const std::string sl = q.collection.value_or("");
    return self + "?ST=AdvSearch&amp;AC=SEARCH&amp;DO=&amp;PA=*" + word + "*&amp;PAT=&amp;PAC=&amp;PAD=&amp;" + library +
           "&amp;OD=0&amp;BA=TITLE" + flags + (sl.empty() ? std::string() : "&amp;SL=" + queryValue(sl));
  }
  if (!state_.advanced && equalNoCase(st, "Fulltext"))
    return self + "?PA=*" + word + "*&amp;AC=SEARCH&amp;ST=FULLTEXT&amp;" + library + "&amp;OD=0&amp;BA=TITLE" + flags;
  // Other combinations, such as a simple document search, have no retry.
  return {};
}

void writeNoHits(CgiHandler& cgi, const NoHits& m) {
  auto out = [&](std::string_view text) { cgi.docWriter().append(text); };
  out("<tr><td class=\"zR\" colspan=\"3\">\n");
  out(searchedHtml(m));
  for (Hint hint : m.hints) out(hintHtml(hint, m.separator));
  // The href stands in single quotes, so the link must not hold a bare apostrophe.
  if (!m.retryLink.empty())
    out("<p>Search for documents matching <a href='" + m.retryLink + "'><b>" + m.retryText +
        "</b></a> anywhere in a word.</p>");
  if (m.japaneseNote) {
    out("Please note that search query contained Hiragana/Kanji which were not searched in documents body text by "
        "this KIVO version.<br>");
    out(embedded::japanesenote_txt);
  }
  // The script acts only in the frame kivodoc of a collection. It adds the toolbar's pattern as a
  // text node, so that characters such as < show as typed, and places the line before itself, or
  // at the end of the body if currentScript is not available.
  if (m.collectionSearch)
    out("<script type=\"text/javascript\">\nif (top.isCollection == 1 && self.name == 'kivodoc') {\n"
        "  var f = top.kivotbar && top.kivotbar.document.lib;\n"
        "  var p = f ? f.PA.value : '';\n"
        "  var d = document.createElement('div');\n"
        "  d.innerHTML = '<p>Search for <a href=\"#\"></a> in the whole Library Collection.</p>';\n"
        "  var a = d.getElementsByTagName('a')[0];\n"
        "  a.appendChild(document.createTextNode(p));\n"
        "  a.onclick = function () { top.kivomain.changeSRC(2); if (top.checkSearch()) f.submit(); return false; };\n"
        "  var s = document.currentScript;\n"
        "  if (s) s.parentNode.insertBefore(d, s); else document.body.appendChild(d);\n}\n</script>\n");
  // The help call has its arguments in single quotes, hence the double quotes around onclick.
  if (!m.helpLink.empty())
    out("<p><b>For more information about searching and search patterns, see <a href=\"#\" onclick=\"" + m.helpLink +
        "\">Help</a>.</b></p>");
  // Closes the cell opened above or by searchedHtml, and also the table, which has to be open
  // before this function is called.
  out("</td></tr></table>\n");
}

int SearchResultFmt::formatNoHits(const std::string& displayPattern, const std::string& anchor) {
  return formatNoHits(query(), displayPattern, anchor);
}

int SearchResultFmt::formatNoHits(const SearchQuery& query, const std::string& displayPattern,
                                  const std::string& anchor) {
  (void)anchor;
  // The block has to be in the page before endPage finishes it. The flag is then added to the
  // others in the request state.
  writeNoHits(cgi_, noHitsModel(query, displayPattern));
  cgi_.endPage();
  cgi_.state().flags |= kFlagNoMarking;
  return 1;
}

}  // namespace kivo
