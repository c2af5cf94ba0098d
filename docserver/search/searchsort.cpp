// Ordering and filtering of search hits, the readable forms of search
// expressions and the library filter cell of result pages.
#include "base/doc/docnum.h"
#include "base/texts/messages.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/util/version.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzsession.h"
#include "base/web/cgihandler.h"
#include "docserver/core/kvohtmlformat.h"
#include "docserver/search/searchresultfmt.h"

#include <algorithm>
#include <new>
#include <numeric>
#include <string>
#include <vector>

namespace kivo {

namespace {

// The result points into titles and is valid only as long as that table is unchanged; null means
// the library has no title.
const std::string* libraryTitleOf(const LibraryTitles& titles, const std::string& id) {
  for (const auto& [library, title] : titles)
    if (equalNoCase(library, id)) return &title;
  return nullptr;
}

// Brings a comparison to -1, 0 or 1, so that reversing it by negation cannot overflow, whatever
// size of number the comparison returned.
int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// What ordering reads of one hit, made once per sort.
struct HitKey {
  // Points to the hit rather than copying it, so the hits must stay in place for as long as keys
  // are compared.
  const SearchHit* hit = nullptr;
  bool named = false;
  DocNumberParts parts;
  bool parsed = false;
  int kind = 0;
  int group = 0;  // the rank rule as a key: higher first
  std::string typeName, title;
  bool folder = false;
};

// The title of a hit's comment: the part after the last '|', behind the
// keyword of a catchword hit.
std::string sortTitle(const std::string& comment) {
  // nextToken moves a cursor through writable text, so it gets a copy, cut to 1024 characters. A
  // title value "x|y|Intro" gives "Intro"; with the keyword "Net" the result is "Net: Intro".
  std::string copy = comment.substr(0, 1024);
  char* cursor = copy.data();
  std::string title, keyword;
  while (char* token = nextToken(&cursor)) {
    if (equalNoCase(token, "TITLE:")) {
      if (char* v = nextToken(&cursor)) {
        std::string t = v;
        size_t bar = t.rfind('|');
        title = (bar == std::string::npos ? t : t.substr(bar + 1)).substr(0, 1024);
      }
    } else if (equalNoCase(token, "CTW:")) {
      if (char* v = nextToken(&cursor)) keyword = std::string(v).substr(0, 80);
    }
  }
  return keyword.empty() ? title : keyword + ": " + title;
}

HitKey keyOf(const SearchHit& h) {
  HitKey k;
  k.hit = &h;
  k.named = !h.fileName.empty();
  // A hit without a member name keeps the defaults. compareKeys decides on named before it reads
  // the other fields, and the library order needs just the hit's databaseId.
  if (!k.named) return k;
  k.parsed = parseDocNumber(h.fileName, &k.parts);
  k.kind = classNumberToKind(k.parts.docClass);
  const int cw = hitRank(h.catchwordRank);
  // Title hits and higher types keep their type. A lower hit whose catchword rank is 1 is lifted
  // to just below the title hits; the others stay at their own type. Having the rule as one number
  // per hit keeps the grouping transitive, which a rule applied pair by pair might not be.
  k.group = h.hitType >= kSearchTitle ? h.hitType : cw == 1 ? kSearchTitle - 1 : h.hitType;
  k.folder = h.fileName[0] == 'h';
  k.typeName = k.folder ? "Folder" : docKindName(k.kind);
  k.title = sortTitle(h.comment);
  return k;
}

// By value when both start with a digit, so "9" comes before "10". strtoull stops at the first
// non-digit and stays at its maximum on overflow; equal values, such as "12" and "12a" or two
// overlong numbers, are then told apart as text.
int compareNumbers(const std::string& a, const std::string& b) {
  const bool da = !a.empty() && a[0] >= '0' && a[0] <= '9';
  const bool db = !b.empty() && b[0] >= '0' && b[0] <= '9';
  if (da && db) {
    unsigned long long na = std::strtoull(a.c_str(), nullptr, 10), nb = std::strtoull(b.c_str(), nullptr, 10);
    if (na != nb) return na < nb ? -1 : 1;
  }
  return sign(compareNoCase(a, b));
}

// <0, 0, >0; a strict weak ordering under the settings.
int compareKeys(const SortSettings& s, const HitKey& a, const HitKey& b) {
  // Hits of one library tie here, so the stable sort in sortHits leaves their earlier order alone
  // while it moves whole libraries.
  if (s.libraryOrder) return compareLibraryIds(s.titles, a.hit->databaseId, b.hit->databaseId);
  // Hits without a member name go last in both directions, since directed is not applied to them.
  if (a.named != b.named) return a.named ? -1 : 1;
  if (!a.named) return 0;
  // Grouping comes before the chosen column and ignores the direction: a descending sort reverses
  // the order within a group, not the groups themselves.
  if (s.grouped && s.groupedAllowed) {
    if (a.group != b.group) return a.group > b.group ? -1 : 1;
    if (a.hit->hitType != b.hit->hitType) return a.hit->hitType > b.hit->hitType ? -1 : 1;
    if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  }
  const std::string& nameA = a.hit->fileName;
  const std::string& nameB = b.hit->fileName;
  // Only results passed through here follow the user's direction; those returned with plain sign
  // stay ascending.
  auto directed = [&](int r) { return s.descending ? -sign(r) : sign(r); };
  if (equalNoCase(s.column, "TITLE")) {
    // An empty title is ordered by its member name.
    int r = compareNoCase(a.title.empty() ? nameA : a.title, b.title.empty() ? nameB : b.title);
    // The member name settles equal titles, so documents with the same title still get a definite
    // order.
    if (r == 0) r = compareNoCase(nameA, nameB);
    return directed(r);
  }
  if (equalNoCase(s.column, "IDENTITY")) {
    auto rankClass = [](const HitKey& k) {
      return k.folder ? 2 : k.parsed && !k.parts.body.empty() ? 1 : 0;
    };
    // Ascending order puts names without a usable number first (0), then numbered documents (1),
    // then folders (2); descending reverses the three. Comparing the class first keeps numbers
    // from being compared with names that have none.
    const int ca = rankClass(a), cb = rankClass(b);
    if (ca != cb) return directed(ca < cb ? -1 : 1);
    if (ca == 2) return sign(compareNoCase(a.title, b.title));  // folders always ascending
    // The steps after this run only while r is still 0: body, prefix, class, member name, title.
    // The first difference decides.
    int r = ca == 1 ? compareNumbers(a.parts.body, b.parts.body) : 0;
    // Then the numbers shown before it, as numbers: 3/1543 before 10/1543.
    if (r == 0 && ca == 1) r = compareNumbers(a.parts.prefix, b.parts.prefix);
    if (r == 0 && ca == 1) r = compareNumbers(a.parts.docClass, b.parts.docClass);
    if (r == 0) r = compareNoCase(nameA, nameB);
    if (r == 0) r = compareNoCase(a.title, b.title);
    return directed(r);
  }
  if (equalNoCase(s.column, "TYPE")) {
    int r = compareNoCase(a.typeName, b.typeName);
    if (r != 0) return directed(r);
    return sign(compareNoCase(a.title, b.title));  // same type: always ascending
  }
  // A column name not known here makes the hits tie, and the stable sort then leaves them in the
  // order they came, apart from the grouping above.
  return 0;
}

}  // namespace

// Builds both keys anew for each call. For a whole list sortHits makes them once per hit, since
// parsing number and title for each comparison would be costly.
int SortSettings::compare(const SearchHit& a, const SearchHit& b) const {
  return compareKeys(*this, keyOf(a), keyOf(b));
}

// Equal ids tie before the table is read, so a library equals itself even without a title. Two
// different untitled libraries tie as well.
int compareLibraryIds(const LibraryTitles& titles, const std::string& a, const std::string& b) {
  if (equalNoCase(a, b)) return 0;
  const std::string* ta = libraryTitleOf(titles, a);
  const std::string* tb = libraryTitleOf(titles, b);
  if (!ta || !tb) return ta ? -1 : tb ? 1 : 0;  // untitled libraries last
  return sign(compareNoCase(*ta, *tb));
}

SearchResultFmt::SearchResultFmt(const SearchState& state, CgiHandler& cgi, const ParamList& params)
    : state_(state), cgi_(cgi), params_(params) {}

std::unique_ptr<SearchResultFmt> newSearchResultFmt(const SearchState& state, CgiHandler& cgi,
                                                    const ParamList& params, int grouped) {
  // The nothrow form of new gives the null that callers test for; make_unique would throw instead.
  auto fmt = std::unique_ptr<SearchResultFmt>(new (std::nothrow) SearchResultFmt(state, cgi, params));
  // Only the value 1 turns grouping on; other non-zero values leave it off.
  if (fmt) fmt->grouped_ = grouped == 1;
  return fmt;
}

SortSettings SearchResultFmt::sortSettings(int libraryOrder) const {
  // The settings hold a reference to this object's titles, so they must not outlive it, and
  // setLibraryTitles has to come before a sort by library.
  SortSettings s{libraryTitles_};
  const std::string& order = query().order;
  s.descending = equalNoCase(order, "9") || equalNoCase(order, "1");
  // OD carries two choices: "1" is descending and grouped, "9" descending and ungrouped, "8"
  // ascending and ungrouped. Other values sort ascending and leave the grouping allowed.
  s.groupedAllowed = !(order == "9" || order == "8");
  s.grouped = grouped_;
  const std::string& column = query().orderBy;
  s.column = column.empty() ? "TITLE" : column;
  s.libraryOrder = libraryOrder == 1;
  return s;
}

int SearchResultFmt::sortHits(std::vector<SearchHit>& hits, size_t begin, size_t end, int libraryOrder) {
  end = std::min(end, hits.size());
  // begin is tested first because the subtraction is unsigned and would wrap for an end before
  // begin. Fewer than two hits need no sorting.
  if (begin >= end || end - begin < 2) return 1;
  try {
    const SortSettings s = sortSettings(libraryOrder);
    std::vector<HitKey> keys;
    keys.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) keys.push_back(keyOf(hits[i]));
    std::vector<size_t> index(keys.size());
    std::iota(index.begin(), index.end(), 0);
    // Sorts positions instead of hits, so the keys' pointers stay valid throughout. Ties keep the
    // order in which the hits came.
    std::stable_sort(index.begin(), index.end(),
                     [&](size_t x, size_t y) { return compareKeys(s, keys[x], keys[y]) < 0; });
    std::vector<SearchHit> sorted;
    // Reserved before the first hit is moved: when memory runs out up to here, hits is still as it
    // was.
    sorted.reserve(index.size());
    // index holds positions counted from begin: 2, 0, 1 takes the range's third hit first, then
    // its first and second.
    for (size_t i : index) sorted.push_back(std::move(hits[begin + i]));
    std::move(sorted.begin(), sorted.end(), hits.begin() + static_cast<long>(begin));
  } catch (const std::bad_alloc&) {
    setError("%s", lookupMessage(87, "SearchResultFmt/5"));
    return 0;
  }
  return 1;
}

// Works on runs of neighbours with equal file names, so the hits of one document must already
// stand next to each other; a document split into two runs would be judged twice, each time on
// part of its hits.
int SearchResultFmt::combinedFilter(std::vector<SearchHit>& hits, long& count) {
  std::vector<SearchHit> kept;
  kept.reserve(hits.size());
  for (size_t i = 0; i < hits.size();) {
    size_t j = i + 1;
    int seen = hits[i].hitType;
    // Counts the hits that bring a type bit not seen before. Types 1, 2, 2 give 2: the second hit
    // adds a bit, the third none. With two passes the three hits stay; with three passes they go
    // and count drops by 3.
    int distinct = 1;
    for (; j < hits.size() && hits[j].fileName == hits[i].fileName; ++j) {
      if (hits[j].hitType & ~seen) ++distinct;
      seen |= hits[j].hitType;
    }
    if (distinct < state_.passes) {
      count -= static_cast<long>(j - i);
    } else {
      for (size_t k = i; k < j; ++k) kept.push_back(std::move(hits[k]));
    }
    i = j;
  }
  hits = std::move(kept);
  return 1;
}

// Operators are written as they come, and a blank after a word operator is held back until the
// next ordinary character. So "|!" gives " or not" with single blanks, and an operator at the end
// leaves no trailing blank.
std::string exprToDisplay(std::string_view e) {
  std::string out;
  bool spaceNext = false;
  size_t operatorAt = std::string::npos;  // where the operator text just written begins
  auto isOp = [](char c) { return c == '!' || c == '&' || c == '|'; };
  for (size_t i = 0; i < e.size(); ++i) {
    const char c = e[i];
    const char next = i + 1 < e.size() ? e[i + 1] : '\0';
    if (c == '!' || c == '|') {
      operatorAt = out.size();
      out += c == '!' ? " not" : " or";
      spaceNext = true;
      continue;
    }
    if (c == '*' || c == '?') {
      // A wildcard that is the whole operand takes its operator with it: "a|*" reads "a". In
      // "a|*b" only the star goes, giving "a or b".
      if (i > 0 && isOp(e[i - 1]) && (next == '\0' || next == ' ' || next == '!' || next == '|')) {
        if (operatorAt != std::string::npos) out.resize(operatorAt);
        operatorAt = std::string::npos;
        spaceNext = false;
      }
      continue;
    }
    if (c == '&') {
      operatorAt = out.size();
      out += c;
      continue;
    }
    if (spaceNext) out += ' ';
    spaceNext = false;
    // The operator now has an operand, so a later wildcard may no longer cut it off.
    operatorAt = std::string::npos;
    out += c;
  }
  return out;
}

namespace {

// A group the search put in parentheses once more shows once: "((a|b))" as
// "(a|b)".
std::string withoutDoubledParentheses(std::string_view e) {
  std::string text(e);
  // open is a stack of unmatched opening parentheses; closeOf gives the partner's position for
  // each matched one and npos for the rest, which are never dropped.
  std::vector<size_t> open, closeOf(text.size(), std::string::npos);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') open.push_back(i);
    else if (text[i] == ')' && !open.empty()) {
      closeOf[open.back()] = i;
      open.pop_back();
    }
  }
  std::vector<bool> dropped(text.size(), false);
  // The outer pair goes when its two ends directly enclose the inner pair. In "((a|b))" the pairs
  // close at 6 and 5, so positions 0 and 6 are dropped. In "((a)|(b))" they close at 8 and 3, and
  // both stay.
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '(' && text[i + 1] == '(' && closeOf[i] != std::string::npos &&
        closeOf[i + 1] != std::string::npos && closeOf[i + 1] + 1 == closeOf[i])
      dropped[i] = dropped[closeOf[i]] = true;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
    if (!dropped[i]) out += text[i];
  return out;
}

}  // namespace

// The grouping shows as typed: parentheses stand outside the bold words.
std::string boldExpressionText(std::string_view expression) {
  // Owns the text that e views, so it has to stay alive for the whole loop.
  const std::string grouped = withoutDoubledParentheses(expression);
  const std::string_view e = grouped;
  std::string out = "<b>";
  bool reopen = false;      // an operator word was written: the next word opens bold after a blank
  bool closed = false;      // a ')' closed the bold part
  bool tight = false;       // a '(' after the operator word: the next bold part follows it at once
  // The value of closed before the operator, put back when a lone wildcard removes that operator
  // again.
  bool closedBefore = false;
  size_t operatorAt = std::string::npos;
  auto isOp = [](char c) { return c == '!' || c == '&' || c == '|'; };
  for (size_t i = 0; i < e.size(); ++i) {
    const char c = e[i];
    const char next = i + 1 < e.size() ? e[i + 1] : '\0';
    const char* word = nullptr;
    // An operator in first place has no left operand and is shown as an ordinary character. A
    // blank followed by a minus also reads as "not", and the minus is skipped with it.
    if (i > 0 && isOp(c)) {
      word = c == '&' ? " and" : c == '|' ? " or" : " not";
    } else if (i > 0 && c == ' ' && next == '-') {
      word = " not";
      ++i;
    }
    if (word) {
      // Remembered at the first operator of a run only, so a lone wildcard after "|!" takes back
      // both words.
      if (!reopen) {
        operatorAt = out.size();
        closedBefore = closed;
      }
      if (!closed) out += "</b>";
      out += word;
      reopen = true;
      closed = tight = false;
      continue;
    }
    if (c == '(') {
      if (reopen) {
        // Only the first parenthesis after an operator word gets the blank; further ones follow
        // without a gap.
        out += tight ? "(" : " (";
        tight = true;
      } else if (closed) {
        out += '(';
      } else if (out.size() >= 3 && out.compare(out.size() - 3, 3, "<b>") == 0) {
        // Nothing stands in the bold part yet, so the parenthesis slips in before it instead of
        // leaving an empty bold part behind.
        out.insert(out.size() - 3, "(");
      } else {
        out += "</b>(<b>";
      }
      continue;
    }
    if (c == ')') {
      // The first closing parenthesis ends the bold part; those right after it are just appended,
      // so the part is not ended twice.
      if (!reopen && !closed) {
        out += "</b>";
        closed = true;
      }
      out += ')';
      continue;
    }
    if (c == '*' || c == '?') {
      if (i == 0 && isOp(next)) continue;
      // A lone wildcard operand vanishes with its operator: "a|*" shows just a. Unlike in
      // exprToDisplay, a wildcard within a word stays visible, as in "ab*".
      if (reopen && (next == '\0' || next == ' ' || next == '!' || next == '|' || next == ')')) {
        out.resize(operatorAt);
        reopen = tight = false;
        closed = closedBefore;
        continue;
      }
    }
    if (reopen) out += tight ? "<b>" : " <b>";
    else if (closed) out += "<b>";
    reopen = closed = tight = false;
    // Escaped one character at a time, so the data is escaped while the bold marks written around
    // it stay as they are.
    out += escapeHtml(std::string_view(&c, 1));
  }
  // The expression ended on an operator: a bold part is opened here so that the end mark below has
  // its partner.
  if (reopen) out += tight ? "<b>" : " <b>";
  else if (closed) return out;
  return out + "</b>";
}

// The label is the comment of the reply's first node. No server, no session, a refused reply and
// an empty comment give the same nullopt, so a caller cannot tell these cases apart.
std::optional<std::string> libraryLabel(CgiHandler& cgi, const std::string& library) {
  if (!cgi.checkServer() || !cgi.session()) return std::nullopt;
  UzReplyPtr reply = cgi.session()->mllist(library);
  if (!UzAnswer::accepted(reply.get()) || reply->nodes.empty() || reply->nodes[0].comment.empty()) return std::nullopt;
  return reply->nodes[0].comment;
}

std::string libraryFilterCell(std::string_view cookies, std::string_view label) {
  std::optional<std::string> value;
  if (label.find("CAT:") != std::string_view::npos) value = categoryCookieValue(cookies, label);
  // The empty cell keeps the row's columns in place for labels without a category or without a
  // cookie value.
  if (!value) return "<td class=\"c3\" align=\"left\"></td>\n";
  bool filtered = false;
  int bars = 0;
  for (char c : *value) {
    // Stops at the 32nd bar, so at most 32 fields count. A hexadecimal digit other than 0 in one
    // of them means filtered: "0|0|4" is, "0|0|0" is not.
    if (c == '|' && ++bars >= 32) break;
    if ((c >= '1' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
      filtered = true;
      break;
    }
  }
  return std::string("<td class=\"c3\" align=\"left\"><img class=\"m5\" border=\"0\" height=\"14\" width=\"14\" "
                     "align=\"top\" title=\"") +
         (filtered ? "This library is filtered" : "No filter selected for this library") +
         "\" src=\"voz:/kivo?VR=" + kReleaseCode + "&amp;AC=TBIMG&amp;IM=" + (filtered ? "140" : "139") +
         "\"/></td>\n";
}

}  // namespace kivo
