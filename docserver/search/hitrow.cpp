// One row of a search result list, and the word conversions behind its
// bold marks.
#include "base/doc/docnum.h"
#include "base/doc/searchtext.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/util/wordchars.h"
#include "base/web/cgihandler.h"
#include "docserver/core/kvohtmlformat.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

namespace {

// A value inside a link: safe in an attribute and in a script string in one.
std::string linkValue(std::string_view value) { return escapeQuotes(urlEncodeDecode(kUrlEncodeValue, value)); }

// A keyword anchor's name in a link's fragment: the browser matches the
// fragment as UTF-8 with the anchors of the page it read in its charset.
std::string keywordFragment(const std::string& name, bool euc) {
  // The whole name is upper-cased in place, while it is still Latin-1 or EUC bytes: Doc_Title
  // becomes DOC_TITLE. Browsers compare fragments with regard to case, so the anchor in the page
  // has to be spelled the same way.
  std::string key(name);
  upperCase(key);
  // The character set is converted before the value is URL-encoded, since the encoder works on the
  // final bytes. An EUC key keeps its own bytes.
  return "#KW:" + linkValue(euc ? key : utf8FromLatin1(key));
}

std::string upper(std::string text) { return upperCase(text); }

// Keeps empty pieces, so positions stay true for lists read in pairs: "a||b|" gives a, an empty
// piece, b and an empty piece. Empty text gives one empty piece, so the result always has an
// element.
std::vector<std::string> splitBars(std::string_view text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (true) {
    size_t bar = text.find('|', at);
    out.emplace_back(text.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at));
    if (bar == std::string_view::npos) break;
    at = bar + 1;
  }
  return out;
}

std::string withoutQuotes(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '"') out += c;
  return out;
}

// The bold-marking words of one request value: a quoted part is one phrase.
std::string wordsOf(std::string_view source, int rowMark, bool titleWords) {
  if (source.empty()) return "";
  size_t q = source.find('"');
  // Text outside the first pair of quotes is dropped, and an unclosed quote runs to the end: both
  // x "b c" y and "b c without its closing quote give "b c". The result is quoted again because
  // boldMatches knows a phrase by its first character.
  if (q != std::string_view::npos) {
    size_t end = source.find('"', q + 1);
    std::string_view inner = source.substr(q + 1, end == std::string_view::npos ? std::string_view::npos : end - q - 1);
    return "\"" + std::string(inner) + "\"";
  }
  return exprToWords(source, rowMark, titleWords);
}

}  // namespace

// Rewrites a typed expression in one pass into the form boldMatches splits: words with &, | or !
// between them. Doubled or trailing separators do no harm there, since empty words are dropped.
std::string exprToWords(std::string_view e, int rowMark, bool titleWords) {
  std::string out;
  for (size_t i = 0; i < e.size(); ++i) {
    const char c = e[i];
    if (c == ' ') {
      const char next = i + 1 < e.size() ? e[i + 1] : '\0';
      // A blank, the operator after it and one blank behind that become a single separator: "disk
      // - tape" gives disk!tape and "disk +tape" gives disk&tape. A blank at the very end sees the
      // '\0' and becomes a plain &.
      if (next == '+' || next == '-' || next == '*') {
        out += next == '-' ? '!' : '&';
        ++i;
        if (i + 1 < e.size() && e[i + 1] == ' ') ++i;
      } else {
        out += '&';
      }
      continue;
    }
    switch (c) {
      case '*': case '{': case '}': case '<': case '>': out += '&'; break;
      // With a row mark of 0 or 1 an underscore stays; with other values A_B becomes A/B.
      case '_': out += rowMark != 0 && rowMark != 1 ? '/' : '_'; break;
      case '-': {
        // For title words a hyphen inside a word splits it, so add-on is marked as add and on. At
        // either end of the text or beside a blank the hyphen stays a character of the word.
        const bool between = i > 0 && i + 1 < e.size() && !isBlank(e[i - 1]) && !isBlank(e[i + 1]);
        out += titleWords && between ? '&' : '-';
        break;
      }
      default: out += c;
    }
  }
  return out;
}

// Makes one pass over the text for each word, reading what the pass before wrote. Matches are
// parts of words too, without regard to case in Latin-1: the word log marks the start of Logging.
std::string boldMatches(std::string_view text, std::string_view pattern, bool titleMode, bool skipBlanks) {
  bool phrase = false;
  std::string_view p = pattern;
  // The first and last characters are taken off as the quotes, so a lone quote leaves no words and
  // the text comes back unchanged. Blanks do not split below, which keeps a phrase in one piece.
  if (!p.empty() && p[0] == '"') {
    phrase = true;
    p = p.size() >= 2 ? p.substr(1, p.size() - 2) : std::string_view();
  }
  std::vector<std::string> words;
  std::string word;
  for (char c : p) {
    if (c == '&' || c == '|' || c == '!' || c == '(' || c == ')') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  // Longer words go first. With log and logger, logger is marked whole, and the pass for log then
  // steps over it; the other way round, the tags around log would break up logger.
  std::stable_sort(words.begin(), words.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });

  std::string current(text);
  // When blanks are skipped, the word SC261234 finds "SC26 1234" and marks it with its blank. In a
  // phrase the blanks count, so they are never skipped.
  const bool skip = skipBlanks && !phrase;
  for (const std::string& w : words) {
    std::string out;
    size_t i = 0;
    if (titleMode) {
      // In title mode the text up to and including the first colon is copied unmarked. A colon at
      // the very end does not count, or nothing would be left to search.
      size_t colon = current.find(':');
      if (colon != std::string::npos && colon + 1 < current.size()) {
        out.append(current, 0, colon + 1);
        i = colon + 1;
      }
    }
    while (i < current.size()) {
      const char c = current[i];
      // An entity is copied whole, so the word amp does not mark the inside of &amp;. Words are
      // split at &, so a match begun before an entity cannot run into it either. Without a
      // semicolon further on, only the & is copied.
      if (c == '&') {
        size_t semi = current.find(';', i);
        size_t end = semi == std::string::npos ? i + 1 : semi + 1;
        out.append(current, i, end - i);
        i = end;
        continue;
      }
      // What an earlier, longer word marked is copied with its tags, so marks never nest. If no
      // closing tag follows, the rest of the text is copied.
      if (current.compare(i, 3, "<b>") == 0) {
        size_t close = current.find("</b>", i);
        size_t end = close == std::string::npos ? current.size() : close + 4;
        out.append(current, i, end - i);
        i = end;
        continue;
      }
      // Empty words were never stored, so w[0] exists.
      if (latin1Lower(c) == latin1Lower(w[0])) {
        size_t t = i, k = 0;
        while (k < w.size() && t < current.size()) {
          // Blanks are skipped only between matched characters. The loop ends with the word's last
          // character, so a blank after the match stays outside the mark.
          if (skip && current[t] == ' ' && k > 0) {
            ++t;
            continue;
          }
          if (latin1Lower(current[t]) != latin1Lower(w[k])) break;
          ++t;
          ++k;
        }
        // A match broken off, by a different character or the end of the text, falls through to
        // copy one character, and the search resumes at the next. After a full match it resumes
        // behind the match, so matches do not overlap.
        if (k == w.size()) {
          out += "<b>";
          out.append(current, i, t - i);
          out += "</b>";
          i = t;
          continue;
        }
      }
      out += c;
      ++i;
    }
    current = std::move(out);
  }
  return current.empty() ? std::string(text) : current;
}

// The path is what stands before the last bar: "A/B|Guide" gives A/B, "|Guide" gives / for the
// root, and a title without a bar is taken whole.
std::string folderPathText(std::string_view title) {
  size_t bar = title.rfind('|');
  std::string path = bar == std::string_view::npos ? std::string(title)
                     : bar == 0                    ? std::string("/")
                                                   : std::string(title.substr(0, bar));
  std::string out = "Folder&nbsp;path:&nbsp;";
  for (char c : path) {
    if (c == ' ')
      out += "&nbsp;";
    else
      out += c;
  }
  return out;
}

// What one hit row shows; its texts are HTML already.
struct HitRowModel {
  // Decides what stands under the title: with kNone the context line may show, with the others the
  // anchors take its place.
  enum class Anchors { kNone, kKeywords, kChapters };
  int parity = 0;
  // The tag is left open here; writeHitRow closes it after the title.
  std::string titleLink;  // the opening tag of the title's link
  int iconImage = 0;
  std::string iconTitle;
  // The title, its prefix (up to the first ':') apart when the row shows
  // it in monospace.
  bool prefixed = false;
  // The colon belongs to the title, not the prefix: "ABC: Start" is held as "ABC" and ": Start".
  std::string titlePrefix, title;
  std::vector<std::string> subtitles;
  Anchors anchorKind = Anchors::kNone;
  std::vector<std::pair<std::string, std::string>> anchors;  // link up to its end, and its text
  std::string context;                                       // empty: none shown
  std::string typeName, identity;
};

namespace {

// What a row's links and bold words take from the search.
struct RowSearch {
  std::string st;    // the search type
  std::string pa;    // the body pattern: an operator-free form unless it is a phrase
  std::string word;  // the type the row's links ask for
  bool eucText = false;
};

// Keeps two types apart: st is the type the user searched, which picks the words to mark, and word
// is the type of this hit, which goes into the links. A FullText search that hit a folder has word
// FOLDER.
RowSearch rowSearch(const SearchQuery& q, int hitType, bool eucText) {
  RowSearch s;
  s.st = q.type;
  s.pa = q.body;
  // The pattern is normalized in place, but a quoted one is left alone so that its phrase
  // survives.
  if (!s.pa.empty() && !s.st.empty() && s.pa.find('"') == std::string::npos) normalizeQuery(s.pa);
  switch (hitType) {
    case kSearchTitle: s.word = "Title"; break;
    case kSearchDocno: s.word = "DocNo"; break;
    case kSearchCatchword:
    case kSearchOtherCatchword: s.word = "Catchword"; break;
    case kSearchFolder: s.word = "FOLDER"; break;
    case kSearchTopic: s.word = "Topictitle"; break;
    default: s.word = s.st.substr(0, 1024);
  }
  s.eucText = eucText;
  return s;
}

// The opening tag of the title's link (every row opens its document,
// keyword and topic rows too), and the prefix the keyword and chapter
// links of the row are made from.
struct RowLinks {
  std::string title, prefix;
};

RowLinks rowLinks(const HitRowArgs& row, const RowSearch& s, const std::string& ch, bool matchAnchor) {
  static constexpr const char* kLink = "<a href=\"voz:/kivo?AC=LINK&amp;";
  static constexpr const char* kLinkExt = "<a href=\"voz:/kivo?AC=LINKEXT&amp;";
  static constexpr const char* kCall = "<a href=\"#\" onclick=\"openDoc('voz:/kivo?AC=LINKEXT&amp;";
  static constexpr const char* kColoured =
      "<a style=\"color: rgb(0, 68, 153); text-decoration: none;\" onmouseover=\"this.style.color='#6699cc'\" "
      "onmouseout=\"this.style.color='#004499'\" href=\"voz:/kivo?AC=LINK&amp;";
  const bool oneLibrary = !row.oneLibrary.empty();
  // A rank of 1 marks a row whose own keywords or chapters may be listed under its title.
  const bool ranked = row.catchwordRank == 1 || row.topicRank == 1;
  std::string opening, prefix;
  bool callForm = false;
  if (row.linkMode == 1) {
    opening = prefix = kLinkExt;
  } else if (!oneLibrary) {
    opening = kLink;
    prefix = ranked && row.hitType == kSearchTopic ? kColoured : kLink;
  } else {
    callForm = true;
    opening = kCall;
    prefix = row.hitType == kSearchOtherCatchword ? kCall : kColoured;
  }

  // The parameters are joined with &amp; because they stand inside an HTML attribute.
  std::string params;
  if (!row.libraryIdentity.empty()) params += "LI=" + linkValue(row.libraryIdentity) + "&amp;";
  // A library given as digits only is sent as ID, with its database name added when there is one;
  // other names are sent as DB. Library 12 gives ID=12.
  if (!allDigits(row.library)) {
    params += "DB=" + linkValue(row.library) + "&amp;FN=" + linkValue(row.member);
  } else {
    params += "ID=" + linkValue(row.library) + "&amp;FN=" + linkValue(row.member);
    if (!row.libraryDatabase.empty()) params += "&amp;DB=" + linkValue(row.libraryDatabase);
  }
  // CH is passed on except in a Catchword search.
  if (!ch.empty() && !equalNoCase(s.st, "Catchword")) params += "&amp;CH=" + linkValue(ch);
  if (oneLibrary) params += "&amp;SL=" + linkValue(row.oneLibrary);

  // The links of the row up to their anchor; the keyword and chapter links
  // add theirs.
  std::string base = params;
  // The fragment is kept out of base, since a link can have only one and it must come last: the
  // keyword and chapter links append their own to the same base.
  std::string tail;
  // The call form has to end the script string and the call before the tag, the plain form only
  // the attribute.
  const char* closing = callForm ? "')\">" : "\">";
  // Without both a pattern and a type the links carry no search, and the title's link gets no
  // fragment.
  if (!s.pa.empty() && !s.st.empty()) {
    const size_t dot = row.member.rfind('.');
    // The link can go to the first match only for a full-text kind of search in a member with a
    // suffix other than .PDF; folders and rows with an extension are left out.
    const bool match = (startsNoCase(s.word, "FullText") || startsNoCase(s.word, "AdvSearch") ||
                        startsNoCase(s.word, "DocSearch")) &&
                       row.hitType != kSearchFolder && row.extension.empty() && dot != std::string::npos &&
                       !startsNoCase(std::string_view(row.member).substr(dot), ".PDF") && matchAnchor;
    base += "&amp;PA=" + linkValue(s.pa);
    // At rank 0 the link asks for Catchword whatever type the hit has, and the title gets no
    // fragment.
    if (row.catchwordRank == 0) {
      base += "&amp;ST=Catchword";
    } else {
      base += "&amp;ST=" + linkValue(s.word);
      // The title opens the document at its title; the keywords and
      // chapters under it have links of their own.
      if (row.catchwordRank == 1) {
        tail = keywordFragment("Doc_Title", s.eucText);
      } else if (row.topicRank == 1) {
        tail = "#CHAPTER" + linkValue("Doc_Title");
      } else if (match) {
        tail = "#SearchMatch1";
      }
    }
  }
  // Both come from the same base, but only the title's link is finished. The prefix stops before
  // the fragment, for rowAnchors to complete.
  return {opening + base + tail + closing, prefix + base};
}

// The words a row marks in bold: in its title, in its keywords (the title's
// when it has none of its own).
struct BoldWords {
  std::string title, keyword;
  bool titleMode = false;
  const std::string& keywordOrTitle() const { return keyword.empty() ? title : keyword; }
  std::string apply(const std::string& text, const std::string& words) const {
    return words.empty() ? text : boldMatches(text, words, titleMode);
  }
};

// The pattern in s.pa belongs to the field named by the search type, so it replaces that field's
// own words: in a Title search it marks the title while q.catchword marks the keywords, and in a
// Catchword search the reverse.
BoldWords boldWords(const HitRowArgs& row, const SearchQuery& q, const RowSearch& s) {
  const int rowMark = row.catchwordRank;
  BoldWords w;
  // Only a Title search sets this, and it makes boldMatches leave the part before the colon
  // unmarked.
  w.titleMode = equalNoCase(s.st, "Title") && !s.pa.empty();
  if (equalNoCase(s.st, "Fulltext")) {
    // The last pass over the results outranks the title pattern. Commas go before the split into
    // words: "disk, tape" becomes disk&tape. The keyword words stay empty, so keywordOrTitle falls
    // back to these.
    std::string source = q.lastPass;
    if (source.empty()) source = row.titlePattern;
    std::string noCommas;
    for (char c : source)
      if (c != ',') noCommas += c;
    w.title = wordsOf(noCommas, rowMark, true);
  } else if (equalNoCase(s.st, "Title")) {
    w.title = wordsOf(s.pa, rowMark, true);
    w.keyword = wordsOf(q.catchword, rowMark, false);
  } else if (equalNoCase(s.st, "Catchword")) {
    w.title = wordsOf(q.title, rowMark, true);
    w.keyword = wordsOf(s.pa, rowMark, false);
  } else {
    w.title = wordsOf(q.title, rowMark, true);
    w.keyword = wordsOf(q.catchword, rowMark, false);
  }
  return w;
}

// The title, its prefix apart when the row shows it in monospace, with the
// words of the search in bold.
void rowTitle(HitRowModel& m, const HitRowArgs& row, const std::string& title, const BoldWords& w) {
  const size_t colon = title.find(':');
  // A row flagged as prefixed but without a colon is shown as a plain title, which also keeps npos
  // out of the substr calls.
  m.prefixed = row.keywordPrefixed == 1 && colon != std::string::npos;
  if (m.prefixed) {
    m.titlePrefix = title.substr(0, colon);
    m.title = title.substr(colon);
  } else {
    m.title = title;
  }
  const int t = row.hitType;
  if (t == kSearchCatchword || t == kSearchOtherCatchword || t == kSearchTitle || t == kSearchFolder) {
    // At rank 0 the title itself is the keyword, so the keyword words mark it, or just its prefix
    // when that stands apart. At rank 1 the title stays unmarked; at other ranks the title words
    // apply.
    if (row.catchwordRank == 0) {
      std::string& marked = m.prefixed ? m.titlePrefix : m.title;
      marked = w.apply(marked, w.keywordOrTitle());
    } else if (row.catchwordRank != 1) {
      m.title = w.apply(m.title, w.title);
    }
  }
}

// Under the title: the links of a ranked row's keywords or chapters, else
// the context line when the user shows context.
void rowAnchors(HitRowModel& m, const HitRowArgs& row, const std::string& prefix, const BoldWords& w, bool eucText,
                bool showContext) {
  const bool oneLibrary = !row.oneLibrary.empty();
  const int t = row.hitType;
  const std::string& anchorList = row.anchorList;
  if ((t == kSearchCatchword || t == kSearchOtherCatchword) && row.catchwordRank == 1 && !trimmed(anchorList).empty()) {
    m.anchorKind = HitRowModel::Anchors::kKeywords;
    for (const std::string& entry : splitBars(withoutQuotes(anchorList))) {
      std::string name = trimmed(entry);
      // A closing bar or a blank entry gives an empty name and no link.
      if (name.empty()) continue;
      // Only the anchor's name gets underscores: "open file" is linked as OPEN_FILE, while the
      // shown text is made from the untouched entry.
      std::replace(name.begin(), name.end(), ' ', '_');
      m.anchors.emplace_back(prefix + keywordFragment(name, eucText) + (oneLibrary ? "')" : ""),
                             w.apply(titleHtml(entry), w.keywordOrTitle()));
    }
  } else if (t == kSearchTopic && row.topicRank == 1 && !trimmed(anchorList).empty()) {
    m.anchorKind = HitRowModel::Anchors::kChapters;
    // The pieces are pairs of title and anchor, as matchingTopics writes them. "A|X1|B|X2|" splits
    // into five pieces, and the loop bound leaves out the last, empty one, giving two links.
    std::vector<std::string> parts = splitBars(withoutQuotes(anchorList));
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
      m.anchors.emplace_back(prefix + "#CHAPTER" + linkValue(upper(trimmed(parts[i + 1]))),
                             titleHtml(trimmed(parts[i])));
  } else if (row.context.size() > 6 && row.catchwordRank != 0 && showContext) {
    // The length test drops lines with next to no text: highlight ends its lines with three dots,
    // so "abc..." with its 6 characters is not shown.
    m.context = row.context;
  }
}

// The identity column, its document number's words in bold on a row of the
// document-number index.
std::string rowIdentity(const std::string& identity, const HitRowArgs& row, const SearchQuery& q,
                        const RowSearch& s, const BoldWords& w) {
  const int rowMark = row.catchwordRank;
  std::string idWords;
  if (equalNoCase(s.st, "Fulltext")) {
    std::string source;
    for (char c : q.lastPass) {
      if (c == ',') continue;
      // The underscore is turned into a slash here because exprToWords would keep it at a rank of
      // 0 or 1. "A_1*B" becomes A/1&B, two words to mark.
      source += c == '_' ? '/' : c == '*' ? '&' : c;
    }
    idWords = wordsOf(source, rowMark, false);
  } else if (equalNoCase(s.st, "DocNo")) {
    idWords = wordsOf(s.pa, rowMark, false);
  } else {
    idWords = wordsOf(q.docno, rowMark, false);
  }
  // Escaping comes before marking, or the bold tags would be escaped too.
  const std::string idText = escapeHtml(identity);
  // Blanks are skipped in the match, so a number typed together with its revision still matches
  // the column, where a blank stands between them.
  return row.hitType == kSearchDocno && !idWords.empty() ? boldMatches(idText, idWords, w.titleMode, true) : idText;
}

}  // namespace

std::optional<HitRowModel> KvoHtmlFormat::hitRowModel(const HitRowArgs& row) {
  CgiHandler& h = cgi();
  std::string display, revision;
  // A member whose name does not parse as a document number has no model, and hitRow then writes
  // no row for it.
  if (!formatDocNumber(row.member, &display, &revision, nullptr)) return std::nullopt;
  HitRowModel m;
  m.parity = row.parity;
  // A display number starting with a small h leaves the identity column empty.
  const std::string identity = !display.empty() && display[0] == 'h' ? "" : display + " " + revision;

  std::string title = titleHtml(row.title);
  std::string folderPath;
  if (row.hitType == kSearchFolder && title.find('|') != std::string::npos) {
    // The path is taken before the title is cut down to the name behind the last bar: "A/B|Guide"
    // leaves Guide as the title and A/B for the icon's text.
    std::string path = folderPathText(title);
    // The label alone is 23 characters, its entities counted as written, so a longer text really
    // holds a path.
    if (path.size() > 23) folderPath = path;
    title = title.substr(title.rfind('|') + 1);
  }

  const SearchQuery& q = query();
  const RowSearch s = rowSearch(q, row.hitType, h.settings().charEncodingSet && namesEucJp(h.settings().charEncoding));
  const RowLinks links = rowLinks(row, s, param("CH"), (displayFlags & kMatchAnchor) != 0);
  m.titleLink = links.title;

  const size_t iconAt = !row.extension.empty() ? 12 : iconIndex(nullptr, row.member.c_str());
  const IconEntry& icon = icons_[iconAt];
  m.iconImage = icon.image;
  // The folder path already contains &nbsp; entities, so it is not escaped again; the icon's label
  // is plain text and is.
  m.iconTitle = s.word == "FOLDER" ? folderPath : escapeAttribute(icon.label);

  const BoldWords words = boldWords(row, q, s);
  rowTitle(m, row, title, words);
  // Either the request parameter or the cookie is enough.
  const bool allTitles = startsNoCase(param("MT"), "1") ||
                         startsNoCase(h.state().request().cookie("showAllTitles").value_or(""), "1");
  if (allTitles) {
    if (!row.subtitle.empty()) m.subtitles.push_back(titleHtml(row.subtitle));
    if (!row.englishTitle.empty()) m.subtitles.push_back(titleHtml(row.englishTitle));
  }
  const bool showContext =
      startsNoCase(param("SP"), "1") || startsNoCase(h.state().request().cookie("showContext").value_or(""), "1");
  rowAnchors(m, row, links.prefix, words, s.eucText, showContext);

  m.typeName = row.typeName == "ZUnknown" ? std::string() : escapeHtml(row.typeName);
  m.identity = rowIdentity(identity, row, q, s, words);
  return m;
}

// Writes the model's strings as they are, so whatever goes into them must be HTML by then.
void KvoHtmlFormat::writeHitRow(const HitRowModel& m) {
  rowStart(m.parity);
  std::string cell = "<td class=\"tdT\">" + m.titleLink;
  cell += "<img src=\"" + imageUrl(m.iconImage) + "\" title=\"" + m.iconTitle + "\"/>";
  cell += "<div class=\"d1\"><small>\n";
  if (m.prefixed)
    cell += "<font face=\"monospace\" size=\"2\">" + m.titlePrefix + "</font>" + m.title;
  else
    cell += m.title;
  cell += "</small></div></a>";
  for (const std::string& subtitle : m.subtitles) cell += "<div class=\"cs\">" + subtitle + "</div>";
  if (m.anchorKind != HitRowModel::Anchors::kNone) {
    cell += m.anchorKind == HitRowModel::Anchors::kKeywords ? "<div class=\"cx\"><font face=\"monospace\" size=\"2\">"
                                                             : "<div class=\"cx\"><font size=\"2\">";
    // The stored link ends inside its attribute: the closing quote, the class and the end of the
    // tag are added here.
    for (const auto& [link, text] : m.anchors)
      cell += link + "\" class=\"cy\" >" + "<span title= 'Show topic'>" + text + "</span></a> <br> ";
    cell += "</font></div>";
  } else if (!m.context.empty()) {
    cell += "<div class=\"cx\">" + m.context + "</div>";
  }
  cell += "</td>";
  output_.puts(cell);
  output_.puts("<td class=\"c1\">" + m.typeName + "</td>\n");
  output_.puts("<td class=\"c1\">" + m.identity + "</td>\n");
  rowEnd();
}

// Returns 0 whether or not a row was written, so a skipped hit does not show in the result.
int KvoHtmlFormat::hitRow(const HitRowArgs& row) {
  if (std::optional<HitRowModel> model = hitRowModel(row)) writeHitRow(*model);
  return 0;
}

}  // namespace kivo
