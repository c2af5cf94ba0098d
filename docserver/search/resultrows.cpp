// The rows of a result list: each hit as the row the formatter writes, the
// heads of the libraries of a page over several, the divider before the
// body-text hits, and the count lines.
#include "docserver/search/resultrows.h"

#include "base/doc/docnum.h"
#include "base/texts/messages.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/vez/uzsession.h"
#include "base/web/cgihandler.h"
#include "docserver/core/kivohandler.h"
#include "docserver/core/pagetext.h"
#include "docserver/search/searchresultfmt.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace kivo {

namespace {

// What a hit's comment says under its labels; a label that is absent leaves its field empty.
struct HitComment {
  std::string title, englishTitle, subtitle, keyword, extension;
};

// Reads the comment as labels, each followed by its value as the next token. If a label is
// repeated, the last value wins.
HitComment readComment(const std::string& comment) {
  HitComment c;
  // nextToken walks a writable buffer through the cursor, so it gets a copy and not the hit's own
  // text.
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
    // Only the unknown token itself is skipped; the one after it is again tried as a label.
    if (!slot) continue;
    // The token after a label is taken as its value whatever it looks like, cut to the field's
    // limit; a label at the very end changes nothing.
    if (char* v = nextToken(&cursor)) *slot = std::string(v).substr(0, limit);
  }
  return c;
}

// The count lines under the list: keyword or topic title, title, document
// number, body text.
enum CountSlot { kKeywordSlot, kTitleSlot, kDocnoSlot, kBodySlot, kSlots };

// The line of a hit the daemon only counted, and its slot.
std::optional<std::pair<CountSlot, std::string>> countLine(const SearchHit& h) {
  const char* text = nullptr;
  // kSlots stands for no slot and must not be used as an index; the test of text below returns
  // before it could be.
  CountSlot slot = kSlots;
  switch (h.hitType) {
    case kSearchFulltext: text = "%ld %s found in body text search"; slot = kBodySlot; break;
    case kSearchDocno: text = "%ld %s found in document number search"; slot = kDocnoSlot; break;
    case kSearchTopic: text = "%ld %s found in topic-title search"; slot = kKeywordSlot; break;
    case kSearchOtherCatchword:
    case kSearchCatchword: text = "%ld %s found in keyword search"; slot = kKeywordSlot; break;
    case kSearchTitle: text = "%ld %s found in title search"; slot = kTitleSlot; break;
  }
  if (!text) return std::nullopt;
  const char* noun = h.hitType == kSearchTitle ? countNoun(h.count, "hit", "hits")
                                               : countNoun(h.count, "document", "documents");
  return std::make_pair(slot, formatText(text, h.count, noun));
}

// The row of a hit: row holds what every row of the page shares, the hit
// adds its own.
HitRowArgs rowOfHit(const SearchHit& h, HitRowArgs row) {
  // Takes the page's row by value, so nothing one hit sets can leak into the next.
  HitComment comment = readComment(h.comment);
  if (!comment.keyword.empty()) {
    // The prefix must be in place before the title is moved into the row; keywordPrefixed tells
    // the formatter that it is there.
    comment.title = comment.keyword + ": " + comment.title;
    row.keywordPrefixed = 1;
  }
  row.anchorList = " ";
  if ((h.hitType == kSearchCatchword || h.hitType == kSearchOtherCatchword) && !h.keywordList.empty())
    row.anchorList = h.keywordList[0];
  else if (h.hitType == kSearchTopic && !h.topicList.empty())
    row.anchorList = h.topicList[0];
  DocNumberParts parts;
  const bool folder = !h.fileName.empty() && h.fileName[0] == 'h';
  // A member whose name starts with 'h' is a folder. Any other is named after its document class,
  // with kind 0 if the name does not parse as a document number.
  row.typeName =
      folder ? "Folder" : docKindName(parseDocNumber(h.fileName, &parts) ? classNumberToKind(parts.docClass) : 0);
  row.library = h.databaseId;
  row.member = h.fileName;
  row.title = std::move(comment.title);
  row.englishTitle = std::move(comment.englishTitle);
  row.subtitle = std::move(comment.subtitle);
  row.context = h.context;
  row.hitType = h.hitType;
  row.extension = std::move(comment.extension);
  // hitRank gives 2 for an empty rank, so a hit without one does not get 0.
  row.catchwordRank = hitRank(h.catchwordRank);
  row.topicRank = hitRank(h.topicRank);
  return row;
}

// Hits of these indexes open their documents at the top.
bool opensAtTop(int hitType) {
  // Body-text hits are not in this list, so they are the ones that can link to the first match.
  static constexpr int kTypes[] = {kSearchDocno, kSearchTopic,     kSearchOtherCatchword,
                                   kSearchTitle, kSearchCatchword, kSearchFolder};
  return std::find(std::begin(kTypes), std::end(kTypes), hitType) != std::end(kTypes);
}

constexpr const char* kBodyDivider =
    "<tr><td colspan='4' style=\"padding-top:0px\"><table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\">"
    "<tr style=\"padding-top:5px\"><td width=\"50px\" class=\"u2\"><hr size=\"1\" class=\"hr2\" /></td>"
    "<td width=\"100px\" class=\"u2\">Hits in body text</td><td class=\"u2\"><hr size=\"1\" class=\"hr2\" />"
    "</td></tr></table></td></tr>";

std::string libraryHeadHtml(const ResultRows::Row& row) {
  // The anchor is named after the library and its id with a bar between them; an empty id is
  // written as two quote entities, so the part behind the bar is never blank.
  return std::string(row.spacer ? "<tr><td height=\"2\" colspan=\"3\">&nbsp;</td></tr>\n" : "") +
         "<tr bgcolor=\"#e5e5e5\">\n<th class=\"c4\" colspan=\"2\" align=\"left\">\n<b>&nbsp; <a name=\"" +
         escapeAttribute(row.library) + "|" + (row.id.empty() ? "&quot;&quot;" : escapeAttribute(row.id)) + "\">" +
         titleHtml(row.title) + "</a>&nbsp;</b></th>\n<th class=\"c4\" align=\"left\">" + titleHtml(row.id) +
         "</th></tr>\n";
}

}  // namespace

// Adds the head as the last row, where resultRows picks up its id. Without a label for the library
// it sets the error and returns false, which ends the whole list.
bool SearchResultFmt::libraryHead(const SearchHit& h, const ResultSet& set, bool spacer, ResultRows& m) {
  std::optional<std::string> label = labelOf(set, h.databaseId);
  if (!label) {
    // The session can be absent, and the message then gets an empty error text.
    setError(lookupMessage(55, "SearchResultFmt/4"), cgi_.state().daemonAddress.c_str(),
             cgi_.session() ? cgi_.session()->errorText() : "");
    return false;
  }
  ResultRows::Row head;
  head.kind = ResultRows::Row::Kind::kLibraryHead;
  head.library = h.databaseId;
  splitTitle(*label, head.title, head.id);
  head.spacer = spacer;
  m.rows.push_back(std::move(head));
  return true;
}

// Expects the hits grouped by library, as resultSet leaves them: a head is written whenever the
// library changes, so scattered hits would repeat it. On false, m keeps the rows added so far.
bool SearchResultFmt::resultRows(KivoHandler* handler, const std::vector<SearchHit>& hits, const ResultSet& set,
                                 const SearchQuery& q, const char* oneLibrary, ResultRows& m) {
  const std::string &st = q.type, &od = q.order, ex = paramText(params_, "EX");
  const bool fullText = st.empty() || equalNoCase(st, "FULLTEXT");
  // Values common to every hit of the page, copied into each row by rowOfHit.
  HitRowArgs page;
  page.linkMode = equalNoCase(st, "DocSearch") ? 1 : 0;
  page.typeBits = static_cast<unsigned>(state_.typeBits);
  if (oneLibrary) page.oneLibrary = oneLibrary;
  page.titlePattern = fullText ? state_.pattern : state_.titlePattern;
  // One line per slot for the whole list: a later count of the same kind replaces the earlier one,
  // and the lines come out in slot order, not in order of arrival.
  std::string slots[kSlots];
  std::string currentLibrary, libraryIdentity;
  bool firstHeader = true, bodySeparator = false, firstOfLibrary = false;
  long rowNumber = 0;
  const bool bodyOnlyAdvanced = state_.advanced && q.title.empty() && q.catchword.empty() && q.docno.empty();
  // The last pass's pattern if there is one, else the body query, but only while state_.pattern is
  // empty. Its first character tells below whether a phrase was searched.
  const std::string reportedBody = !q.lastPass.empty() ? q.lastPass : state_.pattern.empty() ? q.body : std::string();
  for (const SearchHit& h : hits) {
    // A hit without a file name passes the extension filter, because count lines often name no
    // document.
    if (h.databaseId.empty() || (!h.fileName.empty() && !inExtension(h.fileName, ex))) continue;
    if (h.databaseId != currentLibrary) {
      currentLibrary = h.databaseId;
      firstOfLibrary = true;
      if (set.multiPage) {
        // Only the first head of an advanced search on body text alone goes without the blank row
        // above it.
        if (!libraryHead(h, set, !(firstHeader && bodyOnlyAdvanced), m)) return false;
        // libraryHead has just pushed its row, so the last row is this library's head. On pages
        // without heads the identity stays empty.
        libraryIdentity = m.rows.back().id;
        firstHeader = false;
      }
    }
    // A counted line yields no row of its own and does not move the row colours on.
    if (h.count != 0) {
      // A count line that opens its library says nothing of a phrase.
      if (auto line = countLine(h); line && (!firstOfLibrary || reportedBody.empty() || reportedBody[0] != '"'))
        slots[line->first] = std::move(line->second);
      firstOfLibrary = false;
      continue;
    }
    firstOfLibrary = false;
    // The divider is written once for the whole list, before the first body-text hit, and only in
    // the default order.
    if (fullText && (od.empty() || od == "0") && h.hitType == kSearchFulltext && !bodySeparator) {
      bodySeparator = true;
      ResultRows::Row divider;
      divider.kind = ResultRows::Row::Kind::kBodyDivider;
      m.rows.push_back(std::move(divider));
    }
    ResultRows::Row row;
    row.hit = rowOfHit(h, page);
    // Only hits are counted, so the parity runs 0, 1, 0 across heads and the divider.
    row.hit.parity = static_cast<int>(rowNumber++ % 2);
    row.matchAnchor = set.matchAnchor && !opensAtTop(h.hitType);
    if (handler && !st.empty() && !equalNoCase(st, "Fulltext") && !libraryIdentity.empty()) {
      // The hit's own library: its label alone names the first of the
      // revisions that share it.
      std::string ignored;
      // A database name with a dot is used as it stands; otherwise the handler looks the library
      // up by its id in brackets, and a failed lookup leaves the field empty.
      row.hit.libraryDatabase =
          h.database.find('.') != std::string::npos
              ? h.database
              : handler->libraryTitle(("[" + libraryIdentity + "]").c_str(), ignored).value_or("");
    }
    if (set.multiPage) row.hit.libraryIdentity = libraryIdentity;
    m.rows.push_back(std::move(row));
  }
  // Slots that no count reached are empty and give no line.
  for (const std::string& line : slots)
    if (!line.empty()) m.countLines.push_back(line);
  return true;
}

// Writes the rows strictly in their order, since heads and the divider apply to what follows them,
// and the count lines after all rows.
void writeResultRows(KvoHtmlFormat& format, const ResultRows& m) {
  using Kind = ResultRows::Row::Kind;
  for (const ResultRows::Row& row : m.rows) {
    if (row.kind == Kind::kLibraryHead) {
      format.output().puts(libraryHeadHtml(row));
    } else if (row.kind == Kind::kBodyDivider) {
      format.output().puts(kBodyDivider);
    } else {
      // The flag lives in the formatter and outlasts a row, so it is set or cleared before every
      // hit; otherwise a title hit after a body-text hit would inherit its match link.
      if (row.matchAnchor)
        format.displayFlags |= KvoHtmlFormat::kMatchAnchor;
      else
        format.displayFlags &= ~KvoHtmlFormat::kMatchAnchor;
      format.hitRow(row.hit);
    }
  }
  for (const std::string& line : m.countLines)
    format.countLine(line.c_str(), " - please refine the search or use the Advanced Search form", 1);
}

}  // namespace kivo
