// The library table of a result page: which libraries it has and their
// counts, and its rows with the links down to each library's hits.
#include "docserver/search/librarytable.h"

#include "base/doc/docnum.h"
#include "base/texts/messages.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/vez/uzsession.h"
#include "base/web/cgihandler.h"
#include "docserver/core/kvohtmlformat.h"
#include "docserver/search/searchresultfmt.h"

#include <algorithm>

namespace kivo {

namespace {

// The image of a library: a collection (its label ends with '+') or a
// single library, whatever kind its identifier is.
int libraryImage(const std::string& label) { return endsWithPlus(label) ? 89 : 87; }

// The library's image and title (span of class spanClass).
std::string imageAndTitle(const LibraryTable::Row& r, const char* spanClass) {
  // The title is cut to 80 bytes before titleHtml makes markup of it, so the limit counts raw text
  // and cannot split an entity. Shorter titles pass whole.
  return "<img class=\"m5\" border=\"0\" align=\"top\" alt=\"\" src=\"" + KvoHtmlFormat::imageUrl(libraryImage(r.label)) +
         "\"/><span class='" + spanClass + "'>&nbsp;&nbsp;" + titleHtml(r.title.substr(0, 80)) + "</span>\n";
}

std::string preliminaryMark(const LibraryTable::Row& r, const char* spanClass) {
  if (isReleased(r.label, r.id)) return {};
  return std::string("<span class='") + spanClass + "'> &nbsp;<font color='#ee4444'>[Preliminary]</font></span>";
}

// A chosen library without hits: its count 0, nothing to scroll to.
std::string chosenRow(const LibraryTable::Row& r, const std::string& filterCell) {
  // This row closes itself, so writeLibraryTable calls no rowEnd after it, unlike after a row from
  // hitsRow.
  return "<tr align=\"left\" bgcolor=\"#fcfcfc\">" + filterCell +
         "<td class=\"c3\" align=\"right\"><b>0</b> &nbsp;</td>\n<td class=\"c4\" align=\"left\">" +
         imageAndTitle(r, "a3") + preliminaryMark(r, "a3") + "</td><td class=\"c4\" align=\"left\">" +
         titleHtml(r.id) + "</td>\n</tr>\n";
}

// A library with hits, linked to their head in the list (but on the
// too-many page, which has no list).
std::string hitsRow(const LibraryTable& table, const LibraryTable::Row& r, const std::string& filterCell) {
  std::string row = "<tr>" + filterCell + "<td align=\"right\" class=\"c4\"><b>" + std::to_string(r.count) +
                    "</b> &nbsp;</td>\n";
  if (table.tooMany) {
    row += "<td align=\"left\" class=\"c4\">" + imageAndTitle(r, "a3");
  } else {
    // The fragment is library, bar, identity, and has to equal an anchor in the hit list for the
    // jump to work. A library L1 without identity links to #L1|"" as the browser reads it.
    row += std::string("<td  class=\"c4\" align=\"left\"><a title=\"Click to scroll down to hits from this library") +
           (table.docSearch ? "" : " - Right-click to open it") + "\" href=\"#" + escapeAttribute(r.library) + "|" +
           (r.id.empty() ? "&quot;&quot;" : escapeAttribute(r.id)) + "\">" + imageAndTitle(r, "a2");
  }
  row += preliminaryMark(r, table.tooMany ? "a3" : "a2");
  // The row is left open here; writeLibraryTable ends it with format.rowEnd().
  return row + "</td><td class=\"c4\" align=\"left\"><span class='a3'>" + titleHtml(r.id) + "</span>\n</td>\n";
}

// The label is kept whole beside the title and identity split from it, because the image, the
// preliminary mark and the filter cell are worked out from it.
LibraryTable::Row tableRow(const std::string& library, const std::string& label, long count, bool chosenOnly) {
  LibraryTable::Row r;
  r.library = library;
  r.label = label;
  splitTitle(label, r.title, r.id);
  r.count = count;
  r.chosenOnly = chosenOnly;
  return r;
}

}  // namespace

// False means that a library had no label and the error is set; the table may then be partly
// filled. True with the table left untouched means that the page needs none.
bool SearchResultFmt::libraryTableModel(const std::vector<SearchHit>& hits, const ResultSet& set,
                                        const std::string& st, std::optional<LibraryTable>& table) {
  const bool docSearch = equalNoCase(st, "DocSearch");
  std::vector<std::string> groups;
  // Relies on hits arriving grouped by library, as only neighbours are compared: A A B gives A, B,
  // but A B A would list A twice, each time with its full count.
  for (const SearchHit& h : hits)
    if (groups.empty() || groups.back() != h.databaseId) groups.push_back(h.databaseId);
  // One library with hits is enough only in a document search, or in an advanced search over
  // several libraries.
  if (set.result <= 0 ||
      !(groups.size() > 1 || docSearch || (equalNoCase(st, "advsearch") && set.libraryCount > 1)))
    return true;
  LibraryTable& m = table.emplace();
  m.filterColumn = set.filterColumn;
  m.tooMany = set.tooMany;
  m.docSearch = docSearch;
  const auto& selected = set.selected;
  size_t nextSelected = 0;
  // Adds the chosen libraries from the cursor up to upTo, passing over those with hits, which get
  // their row in the loop below. With A, B, C, D chosen and hits in B and D, the rows come out as
  // A, B, C, D.
  auto chosenWithoutHits = [&](size_t upTo) {
    for (; nextSelected < upTo; ++nextSelected)
      if (std::find(groups.begin(), groups.end(), selected[nextSelected].first) == groups.end())
        m.rows.push_back(tableRow(selected[nextSelected].first, selected[nextSelected].second, 0, true));
  };
  for (const std::string& library : groups) {
    std::optional<std::string> label = labelOf(set, library);
    if (!label) {
      setError(lookupMessage(55, "SearchResultFmt/6"), cgi_.state().daemonAddress.c_str(),
               cgi_.session() ? cgi_.session()->errorText() : "");
      return false;
    }
    // Chosen libraries without hits that come before this one.
    size_t at = selected.size();
    // A library that was not chosen keeps at == selected.size(), and its row is added without
    // moving the cursor.
    for (size_t k = 0; k < selected.size(); ++k)
      if (selected[k].first == library) at = k;
    if (at < selected.size()) {
      chosenWithoutHits(at);
      // The cursor must not go back. If D came before B in that example, D would add A and C and
      // set it to 4; B at 1 then leaves it there, so no row is repeated.
      nextSelected = std::max(nextSelected, at + 1);
    }
    long count = 0;
    // A hit with count 0 still stands for one: counts 0, 3 and 1 make 5.
    for (const SearchHit& h : hits)
      if (h.databaseId == library) count += h.count ? h.count : 1;
    m.rows.push_back(tableRow(library, *label, count, false));
  }
  chosenWithoutHits(selected.size());
  return true;
}

void writeLibraryTable(KvoHtmlFormat& format, const LibraryTable& table, std::string_view cookies) {
  auto out = [&](std::string_view text) { format.output().puts(text); };
  out("<tr><td colspan=\"3\" bgcolor=\"#fcfcfc\" align=\"center\">\n<table cellspacing=\"0\" cellpadding=\"2\">\n"
      "<tr><td colspan=\"4\" height=\"6\"></td></tr>\n");
  // This extra heading cell appears under the same condition as the filter cells of the rows,
  // which keeps the columns aligned.
  out(table.filterColumn ? "<tr><td class=\"c3\" align=\"left\"><img class=\"m5\" border=\"0\" height=\"14\" width=\"14\" "
                           "align=\"top\" title=\"Library contains filters\" src=\"" + KvoHtmlFormat::imageUrl(139) +
                           "\"/></td>\n"
                         : std::string("<tr>"));
  out("<td class=\"c3\" align=\"left\"><b><font color='#666666'>Hits</font></b></td>\n<td class=\"c3\" "
      "align=\"left\"><b><font color='#666666'>Library Title</font></b></td>\n<td class=\"c3\" align=\"left\"><b>"
      "<font color='#666666'>Library Identity</font></b></td></tr>\n");
  for (const LibraryTable::Row& r : table.rows) {
    const std::string filterCell = table.filterColumn ? libraryFilterCell(cookies, r.label) : std::string();
    if (r.chosenOnly) {
      out(chosenRow(r, filterCell));
      continue;
    }
    out(hitsRow(table, r, filterCell));
    format.rowEnd();
  }
  out("<tr><td colspan=\"4\" height=\"6\"></td></tr>\n");
  format.tableEnd();
  out("</td></tr>\n");
}

}  // namespace kivo
