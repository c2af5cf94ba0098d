/*
 * Writes the HTML of compare, search and list pages piece by piece to the output the object is
 * bound to. The caller's order of calls makes the page: pageHead opens the document, tables and
 * rows follow, and pageFoot closes it. What depends on the request is read through param and
 * query, while the icon table and displayFlags carry state from one call to the next. The list
 * header is first worked out as a model and then written from that model alone.
 */
#include "docserver/core/kvohtmlformat.h"

#include "base/doc/docnum.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/util/version.h"
#include "base/web/cgihandler.h"
#include "docserver/core/pagetext.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kivo {

namespace embedded {
extern const std::string_view resultclassic_html, resultsearch_html;
}

namespace {

// Image number and label by position. The positions are fixed: iconIndex returns them,
// compareLegend picks 4 to 7 and listHeader changes 12, so a new entry belongs at the end.
// Position 4, for example, is image 21 with the label "New document".
constexpr std::array<std::pair<int, const char*>, KvoHtmlFormat::kIconCount> kIcons = {{
    {10, "HTML document"},
    {12, "PDF document"},
    {11, "Multimedia document"},
    {10, ""},
    {21, "New document"},
    {22, "Removed document"},
    {23, "Changed document (new)"},
    {24, "Changed document (old)"},
    {89, "Click to sort"},
    {90, "Click to sort"},
    {91, "Click to sort"},
    {92, "Document Format"},
    {93, "Microsoft Excel document"},
    {105, "Folder"},
}};

// A head text is a format without conversions: "%%" prints as '%'.
std::string formatWithoutArguments(std::string_view format) {
  // "100%%" becomes "100%", and a single percent sign passes unchanged. Three in a row give two:
  // the first pair becomes one, and the third stands alone.
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    out += format[i];
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') ++i;
  }
  return out;
}

// A request value as one URL query value.
std::string queryValue(std::string_view value) { return escapeQuotes(urlEncodeDecode(kUrlEncodeValue, value)); }

}  // namespace

// A text shorter than the prefix does not match, and an empty prefix matches everything.
bool startsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalNoCase(text.substr(0, prefix.size()), prefix);
}

// The table is copied into the object because listHeader changes an image number, which must not
// reach other writers.
KvoHtmlFormat::KvoHtmlFormat(KvoOutput& output) : output_(output) {
  for (size_t i = 0; i < kIconCount; ++i) {
    icons_[i].image = kIcons[i].first;
    icons_[i].label = kIcons[i].second;
  }
}

// Gives null when there is no memory for the object, so the caller has to check the result.
std::unique_ptr<KvoHtmlFormat> newKvoHtmlFormat(KvoOutput& output) {
  return std::unique_ptr<KvoHtmlFormat>(new (std::nothrow) KvoHtmlFormat(output));
}

// Needs an output that is bound to a handler; unlike param, it does not test for a missing one.
CgiHandler& KvoHtmlFormat::cgi() { return *output_.handler(); }

// A missing parameter, an empty one and a writer without a request all give the empty string, so
// callers cannot tell them apart.
std::string KvoHtmlFormat::param(const char* name) {
  const ParamList* params = output_.params();
  return params ? paramText(*params, name) : std::string();
}

bool KvoHtmlFormat::hasValue(const char* name) { return !param(name).empty(); }

const SearchQuery& KvoHtmlFormat::query() {
  // A query given to the writer goes before the request's own. The request is read at the first
  // call without one and the result is kept, so later changes to its parameters are not seen.
  if (query_) return *query_;
  // A writer bound to no request (a page written to a file) has no query.
  if (!requestQuery_) requestQuery_ = output_.params() ? SearchQuery::fromRequest(*output_.params()) : SearchQuery();
  return *requestQuery_;
}

// The ampersands are already written for an attribute, so the result must not be escaped again.
std::string KvoHtmlFormat::imageUrl(int image) {
  return "voz:/kivo?VR=" + std::string(kReleaseCode) + "&amp;AC=TBIMG&amp;IM=" + std::to_string(image);
}

// The change code decides first: 1 is new, 2 changed (new side), 3 removed and 6 changed (old
// side). Without one of these the member name decides, a leading small h before the extension.
// "x.A.pdf" gives 1, "x.A.html", "x.A.*" and a name without a point give 0, and other extensions
// give 2.
size_t KvoHtmlFormat::iconIndex(const char* changeCode, const char* member) {
  std::string_view code = changeCode ? changeCode : "";
  if (code == "1") return 4;
  if (code == "2") return 6;
  if (code == "3") return 5;
  if (code == "6") return 7;
  std::string_view name = member ? member : "";
  if (!name.empty() && name[0] == 'h') return 13;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return 0;
  std::string_view ext = name.substr(dot);
  if (startsNoCase(ext, ".HTM")) return 0;
  if (startsNoCase(ext, ".PDF")) return 1;
  if (startsNoCase(ext, ".*")) return 0;
  return 2;
}

int KvoHtmlFormat::pageHead(const char* title, const char* charset) {
  std::string t = title ? title : "";
  output_.puts(
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"\r\n"
      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n<head>\n");
  // Cut to 80 bytes before escaping, so that the cut cannot fall inside an entity such as "&amp;".
  output_.puts("<title>" + escapeHtml(t.substr(0, 80)) + " - [KIVOwin]</title>\n");
  // For other values, and for null, the page names no character set.
  if (charset && equalNoCase(charset, "Uja"))
    output_.puts("<meta http-equiv=\"Content-type\" content=\"text/html; charset=euc-jp\">\n");

  const std::string ac = param("AC");
  // The action just has to contain "search", in any case, so this is wider than the test for the
  // body tag below, which wants SEARCH or SEARCHEXT exactly.
  const bool searchStyle = findNoCase(ac.c_str(), "search") != nullptr || hasValue("CW") || hasValue("TI");
  if (!searchStyle) {
    output_.puts(embedded::resultclassic_html);
  } else {
    // A search inside a library opened in the browser scrolls its head away;
    // elsewhere the head stays on top and the list starts below it.
    const bool sl = hasValue("SL");
    output_.puts(fillTemplate(embedded::resultsearch_html,
                              {{"HEADPOSITION", sl ? "" : "position:fixed;"},
                               {"TABLEMARGIN", sl ? "-2px" : "0px"},
                               {"TABLEPADDING", sl ? "" : "padding-top:3px;"},
                               {"LISTPADDING", sl ? "0px" : "2px"},
                               {"SPACERHEIGHT", sl ? "0px" : "62px"},
                               {"SPACERMARGIN", sl ? "0px" : "52px"},
                               {"SORTPOSITION", sl ? "position:absolute;" : "position:fixed;"}}));
  }

  // The action is tested first, so other pages do not ask for the query here. A DocSearch gets the
  // same body tag as a page without a search.
  if ((equalNoCase(ac, "SEARCH") || equalNoCase(ac, "SEARCHEXT")) && query().type != "DocSearch") {
    output_.puts(
        "<body bgcolor=\"#FFFFFF\" link=\"#004499\" vlink=\"#004499\" alink=\"#004499\" id=\"srchBody\" "
        "onload=\"if(self.name=='kivodoc'){var browser = new top.browserType();if(browser.isIE){"
        "top.kivomain.kivodoc.focus();}if(top.kivotbar) top.kivotbar.enableBut('b3'); if(top.kivomain && "
        "!top.OvrlyDisplyed){top.kivomain.togBnew(0);top.dynamicToolBar();} }\" onmousedown=\"if(self.name=="
        "'kivodoc'){ top.whichElement(event); }\">\n");
  } else {
    output_.puts(
        "<body bgcolor=\"#FFFFFF\" link=\"#004499\" vlink=\"#004499\" alink=\"#004499\" onload=\"if(self.name=="
        "'kivodoc'){ if(top.kivotbar) top.kivotbar.enableBut('b3'); if(top.kivomain){top.kivomain.togBnew(0);"
        "top.dynamicToolBar();} }\">\n");
  }
  return 1;
}

int KvoHtmlFormat::pageFoot() { return output_.puts("<hr size=\"1\">\n</body></html>\n"), 1; }

int KvoHtmlFormat::tableStart() {
  output_.puts("<table width=\"100%\" border=\"0\" ");
  output_.puts("cellspacing=\"1\" cellpadding=\"1\">\n");
  return 1;
}

int KvoHtmlFormat::tableEnd() { return output_.puts("</table>"), 1; }

int KvoHtmlFormat::colourCell(const char* colour) {
  // The colour is given without its "#", for example "e5e5e5".
  return output_.puts("<td bgcolor=\"#" + escapeAttribute(colour ? colour : "") + "\">&nbsp;</td>"), 1;
}


int KvoHtmlFormat::rowStart(int parity) {
  // Parity 1 gives class b2 and every other value b1; the caller does the alternating.
  return output_.puts(parity == 1 ? "<tr class=\"b2\">\n" : "<tr class=\"b1\">\n"), 1;
}

int KvoHtmlFormat::rowEnd() { return output_.puts("</tr>\n"), 1; }

int KvoHtmlFormat::compareRow(const char* library, const char* member, int linkMode, int, const char* title,
                              const char* subtitle, const char* note, int hitType, int parity,
                              const char* changeCode) {
  std::string display, revision;
  const std::string name = member ? member : "";
  // Checked before anything is written, so a name that is no document number leaves no half row in
  // the table.
  if (!formatDocNumber(name, &display, &revision, nullptr)) return 0;
  rowStart(parity);

  const std::string lib = library ? library : "";
  std::string link = "<td class=\"c1\">";
  // A hit opens in its library's frame set, in one window of its own, so
  // that the compare results stay.
  link += linkMode == 1 ? "<a target=\"KIVOcompdoc\" href=\"voz:/kivo?AC=LINKEXT&amp;" : "<a href=\"voz:/kivo?AC=LINK&amp;";
  // A library of digits is a number and goes in as "ID=200", another as "DB=LIB1". The value is
  // encoded first for the address and then for the attribute; the other order would leave the
  // entities' own characters to be encoded.
  link += (allDigits(lib) ? "ID=" : "DB=") + escapeAttribute(urlEncodeDecode(kUrlEncodeValue, lib)) +
          "&amp;FN=" + escapeAttribute(urlEncodeDecode(kUrlEncodeValue, name));
  const std::string &pa = query().body, &st = query().type;
  // The search goes along with the link when both its text and its type are known; otherwise the
  // address ends after the member.
  if (!pa.empty() && !st.empty()) {
    std::string word;
    // Where the hit was found replaces the type of the search, so a title hit of a full text
    // search is linked with ST=Title. A hit of another kind keeps the type, cut to 1024
    // characters.
    switch (hitType) {
      case kSearchTitle: word = "Title"; break;
      case kSearchDocno: word = "DocNo"; break;
      case kSearchCatchword:
      case kSearchOtherCatchword: word = "Catchword"; break;
      case kSearchFolder: word = "FOLDER"; break;
      default: word = st.substr(0, 1024);
    }
    size_t dot = name.rfind('.');
    const bool pdf = dot != std::string::npos && startsNoCase(std::string_view(name).substr(dot), ".PDF");
    // The jump to the first match needs a search in the text, a member that is not a PDF and the
    // kMatchAnchor flag. A title hit fails the first condition, as its word is by now "Title". The
    // fragment is put last because an address ends with it.
    const bool anchor = (startsNoCase(word, "FullText") || startsNoCase(word, "AdvSearch") ||
                         startsNoCase(word, "DocSearch")) &&
                        !pdf && (displayFlags & kMatchAnchor);
    link += "&amp;PA=" + escapeAttribute(urlEncodeDecode(kUrlEncodeValue, pa)) +
            "&amp;ST=" + escapeAttribute(urlEncodeDecode(kUrlEncodeValue, word)) +
            (anchor ? "#SearchMatch1\">" : "\">");
  } else {
    link += "\">";
  }
  // With a change code the icon shows the change and not the document's format.
  const IconEntry& icon = icons_[iconIndex(changeCode, member)];
  link += "&nbsp;<img class=\"m5\" border=\"0\" align=\"top\" src=\"" + imageUrl(icon.image) + "\" alt=\"" +
          escapeAttribute(icon.label) + "\" title=\"" + escapeAttribute(icon.label) + "\"/>";
  link += "&nbsp; " + titleHtml(title ? title : "") + " &nbsp;";
  if (subtitle && *subtitle)
    link += "<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<font color=\"#505050\">" + titleHtml(subtitle) +
            "</font>";
  link += "</a>";
  // Notes of six characters or fewer are left out: "abcdef" is not shown, "abcdefg" is.
  if (note && std::strlen(note) > 6)
    link += "<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<font size=\"2\"><i>" + titleHtml(note) + "</i></font>";
  link += "</td>";
  output_.puts(link);
  output_.puts("<td nowrap=\"nowrap\" class=\"c3\" valign=\"top\">" + escapeHtml(display) + "&nbsp;" +
               escapeHtml(revision) + "</td>\n");
  rowEnd();
  return 0;
}

// Written as it is, so text that is not HTML yet must be escaped by the caller. The same goes for
// noteRow, textBlock, boldLine and titleRow.
int KvoHtmlFormat::raw(std::string_view text) { return output_.puts(text), 1; }

int KvoHtmlFormat::noteRow(std::string_view fragment) {
  output_.puts("<tr><td colspan=\"3\" bgcolor=\"fcfcfc\">");
  output_.puts("<table width=\"100%\"><tr><td width=\"20\"></td><td>");
  output_.puts(fragment);
  output_.puts("</td></tr></table>");
  output_.puts("</td></tr>\n");
  return 1;
}

int KvoHtmlFormat::openTag(const char* tag) {
  // The alignment comes from displayFlags, which textBlock sets just before it calls this. A
  // direct call takes over whatever the last textBlock left there.
  output_.puts(std::string("\n<") + (tag ? tag : "") + ((displayFlags & kCentred) ? " align=center" : "") +
               ">&nbsp;&nbsp;");
  return 1;
}

int KvoHtmlFormat::closeTag(const char* tag) { return output_.puts(std::string("</") + (tag ? tag : "") + ">\n"), 1; }

int KvoHtmlFormat::tableHead(std::string_view title) {
  std::string head = tableHeadHtml(title);
  // No head text means nothing is written, and the result 0 tells the caller so. searchHead and
  // boxHead do the same.
  if (head.empty()) return 0;
  output_.puts(formatWithoutArguments(head));
  return 1;
}

int KvoHtmlFormat::textBlock(std::string_view text, const char* tag, int centred) {
  // The flag is set or cleared at every call, so a centred block does not centre the next one.
  // Values other than 1 mean not centred.
  if (centred == 1)
    displayFlags |= kCentred;
  else
    displayFlags &= ~kCentred;
  openTag(tag);
  output_.puts(text);
  closeTag(tag);
  return 1;
}

int KvoHtmlFormat::boldLine(std::string_view label, std::string_view text, int centred) {
  std::string body = "<b>" + std::string(label) + "</b> " + std::string(text);
  return textBlock(body, "p", centred);
}

int KvoHtmlFormat::rule() { return output_.puts("<hr size=\"1\" class=\"hr\" />"), 1; }

int KvoHtmlFormat::compareHeader(const char* oldLabel, const char* newLabel) {
  // Closes the row as well as the cell, so the markup before each use has to open a row and write
  // the left cell first.
  auto cell = [](const char* label) {
    return "<td class=\"c4\" align=\"left\"><b><font color=\"#666666\">&nbsp; " + titleHtml(label ? label : "") +
           "</font></b></td>\n</tr>\n";
  };
  output_.puts("<tr>\n<td colspan=\"2\" bgcolor=\"#fcfcfc\" align=\"center\">\n");
  output_.puts("<table border=\"0\" cellspacing=\"2\" cellpadding=\"0\">\n");
  output_.puts("<tr><td colspan=\"2\" height=\"6\"></td></tr>\n<tr>\n");
  // The new library is written first although the old label is the first parameter.
  output_.puts("<td class=\"c4\">Changes in new library</td>\n");
  output_.puts(cell(newLabel));
  output_.puts("<tr><td class=\"c4\">compared to old library</td>\n");
  output_.puts(cell(oldLabel));
  output_.puts("<tr><td colspan=\"2\" height=\"6\"></td></tr>\n</table>\n</td>\n</tr>\n");
  return 1;
}

int KvoHtmlFormat::searchHead(std::string_view title, int columns) {
  std::string head = searchHeadHtml(title, columns);
  if (head.empty()) return 0;
  output_.puts(formatWithoutArguments(head));
  return 1;
}

int KvoHtmlFormat::boxHead(std::string_view title) {
  std::string head = boxHeadHtml(title);
  if (head.empty()) return 0;
  output_.puts(formatWithoutArguments(head));
  return 1;
}

int KvoHtmlFormat::titleRow(std::string_view text, int centred) {
  // Spans two columns, the title and the number cell that compareRow writes.
  output_.puts("<tr height=\"35\"><td colspan=\"2\" bgcolor=\"#e5e5e5\" class=\"c2\" ");
  output_.puts(centred == 1 ? "align=\"center\">\n" : ">\n");
  output_.puts("<b>&nbsp; " + std::string(text) + "</b></td></tr>\n");
  return 1;
}

int KvoHtmlFormat::titleIdentityHeader() {
  // The two headings stand over the two cells of compareRow.
  output_.puts("<tr bgcolor=\"#e5e5e5\">\n");
  output_.puts("<td width=\"70%\" class=\"c3\" height=\"22\">Title</td>\n");
  output_.puts("<td width=\"30%\" class=\"c3\" height=\"22\">Identity</td>\n");
  output_.puts("</tr>\n");
  output_.puts("<tr><td height=\"2\" colspan=\"2\"></td></tr>\n");
  return 1;
}

int KvoHtmlFormat::compareLegend() {
  // The icons have an empty alt text because the label follows as plain text; the change labels
  // thus stand as alt text in real change rows and not in the legend.
  std::string line = "<tr><td colspan=\"2\" class=\"c4\" id=\"legend\">";
  // The icons compareRow shows for the change codes 1, 3, 2 and 6.
  for (size_t i : {size_t{4}, size_t{5}, size_t{6}, size_t{7}})
    line += "<span style=\"white-space:nowrap\"><img class=\"m5\" border=\"0\" align=\"top\" src=\"" +
            imageUrl(icons_[i].image) + "\" alt=\"\"/>&nbsp;" + escapeHtml(icons_[i].label) +
            "&nbsp;&nbsp;&nbsp;</span> ";
  output_.puts(line + "</td></tr>\n<tr><td height=\"2\" colspan=\"2\"></td></tr>\n");
  return 1;
}

int KvoHtmlFormat::countLine(const char* countText, const char* note, int withSpacer) {
  static constexpr const char* kRefine = " - please refine the search or use the Advanced Search form";
  if (withSpacer == 1) output_.puts("<tr><td height=\"11\" colspan=\"4\"></td></tr>\n");
  output_.puts("<tr bgcolor=\"#e5e5e5\">\n");
  const std::string count = countText ? countText : "";
  // This one note is known by its wording, apart from case, and is replaced by a version with a
  // link to the form. Another note is written as given, so it must be HTML already, and null
  // counts as empty.
  if (note && equalNoCase(note, kRefine))
    output_.puts("<td colspan=\"4\" class=\"c4\" height=\"22\"><b> " + count +
                 "</b> &nbsp; &nbsp; - please refine the search or use <a href='javascript:top.selFunc(\"advsearch\")'>"
                 "the Advanced Search form</a></td>\n");
  else
    output_.puts("<td colspan=\"4\" class=\"c4\" height=\"22\"><b> " + count + "</b> &nbsp; &nbsp;" +
                 std::string(note ? note : "") + "</td>\n");
  output_.puts("</tr>\n");
  return 1;
}

int KvoHtmlFormat::emptyRow() {
  output_.puts("<tr bgcolor=\"#fcfcfc\">\n");
  output_.puts("<td colspan=\"3\" height=\"22\">&nbsp;</td>\n");
  output_.puts("</tr>\n");
  return 1;
}

int KvoHtmlFormat::setIconText(int image, const char* text) {
  for (IconEntry& icon : icons_)
    if (icon.image == image) icon.ownedLabel = std::string(text ? text : "");
  return 1;
}

// ---- the list header ----

ListHeader KvoHtmlFormat::listHeaderModel() {
  const CgiHandler& h = cgi();
  // The request's parameters are used without a test for null, so the header can be made just for
  // a writer that is bound to a request.
  const ParamList& params = *output_.params();

  // A local copy, which has to stay alive here: the short names below are references into it.
  const SearchQuery q = listHeaderQuery(query());
  const std::string sl = param("SL"), mt = param("MT"), sp = param("SP"), &od = q.order, &ba = q.orderBy,
                    &st = q.type, &pa = q.body, &paor = q.lastPass, &libids = q.libraries;
  ListHeader m;

  // The address the multi-library list reloads itself from; its values are
  // encoded so that it can stand inside a script string in an attribute.
  std::string refresh = "voz:/kivo?AC=SEARCH&SS=Database";
  // Empty values are left out, so the reload address carries just what is set. Each value is
  // encoded on its own, while the separators stay plain until the whole address is escaped.
  for (const auto& [name, v] : {std::pair<const char*, std::string>{"DB", param("DB")}, {"ST", st},
                                {"DO", param("DO")}, {"BA", ba}, {"OD", od}, {"MT", mt}, {"SP", sp}})
    if (!v.empty()) refresh += std::string("&") + name + "=" + queryValue(v);
  for (const auto& [name, v] : {std::pair<const char*, const std::string&>{"PAT", q.title},
                                {"PAD", q.docno}, {"PAC", q.catchword}})
    if (!v.empty()) refresh += std::string("&") + name + "=" + queryValue(v);
  // A DocSearch with no chosen libraries covers "*.kvo"; otherwise it carries its list. PROFILE is
  // tested for being there and goes on as 0, whatever its value was.
  if (startsNoCase(st, "DocSearch")) {
    if (libids.empty()) {
      refresh += "&DB=*.kvo";
    } else {
      refresh += "&LIBIDS=" + queryValue(libids);
      if (params.find("PROFILE")) refresh += "&PROFILE=0";
    }
  }
  // The text of the last pass takes the place of the whole search text when there is one, but an
  // empty search text sends neither.
  if (!pa.empty()) refresh += "&PA=" + queryValue(paor.empty() ? pa : paor);
  // Done once, at the end, so that the separators become "&amp;" a single time.
  m.refreshUrl = escapeAttribute(refresh);

  const bool fullText = startsNoCase(st, "fulltext");
  // The first two characters as a number; an empty order or one without digits counts as 0.
  const int order = od.empty() ? 0 : std::atoi(od.substr(0, 2).c_str());
  // The lowest bit is the direction and the rest names the column's pair. Order 4 gives next 5 and
  // base 4; order 5 gives next 4 and base 4. A click on the sorted column thus turns its direction
  // round.
  m.next = (order & 1) ? order - 1 : order + 1;
  m.base = m.next & ~1;
  // Full text uses the pair 8 and 9. Without an order next would be 1, outside that pair, so it is
  // set to 8; order 8 gives 9 as usual.
  if (fullText) {
    m.base = 8;
    if (order == 0) m.next = 8;
  }
  // Image 98 stands for a full text list with no order yet, 97 for an odd order and 96 for an even
  // one.
  m.sortImage = fullText && order == 0 ? 98 : (order & 1) ? 97 : 96;

  // The cookie or the parameter is enough to switch a box on, so both have to be 0 or missing for
  // it to be off.
  m.titlesOn = startsNoCase(h.state().request().cookie("showAllTitles").value_or(""), "1") || startsNoCase(mt, "1");
  m.contextOn = startsNoCase(sp, "1") || startsNoCase(h.state().request().cookie("showContext").value_or(""), "1");

  // With neither AC nor ST the list is plain and gets the single header's calls. ST=FullText is
  // single; AC=SEARCH with ST=DocSearch is multi, and so is AC without a search type.
  const bool plain = params.find("AC") == nullptr && params.find("ST") == nullptr;
  const bool single = !st.empty() && !startsNoCase(st, "DocSearch");
  m.multi = !plain && !single;
  for (size_t i = 0; i < ListHeader::kColumns.size(); ++i) {
    const char* word = ListHeader::kColumns[i].word;
    // A full text list without an order marks every column, as no column has been chosen yet.
    // Otherwise the column named by BA is marked; a multi-library list also wants a search type or
    // an order other than 0. A list that is neither multi nor single marks none.
    m.sorted[i] = m.multi ? (fullText && order == 0) || (startsNoCase(ba, word) && ((!st.empty() && !fullText) || order != 0))
                          : single && ((fullText && order == 0) || startsNoCase(ba, word));
  }
  // A height that is not empty is also the sign for the writer to put out the spacer row, so "0px"
  // still writes it, just without height.
  if (single) {
    m.spacerHeight = sl.empty() ? "52px" : "0px";
    m.spacerUrl =
        escapeAttribute(h.settings().protocol + h.state().selfUrl) + "?VR=" + kReleaseCode + "&amp;AC=tbimg&amp;IM=124";
  }
  // The divider belongs to an advanced search by body text alone; a title, number or catchword in
  // the query leaves it out.
  m.bodyTextDivider = equalNoCase(st, "AdvSearch") && q.title.empty() && q.docno.empty() && q.catchword.empty();
  return m;
}

// Takes its choices from the model and reads nothing of the request, so a header can be written
// from a model made by hand. The address in the model must be escaped already, as it is put into
// the attributes unchanged.
void KvoHtmlFormat::writeListHeader(const ListHeader& m) {
  using Column = ListHeader::Column;
  const std::string vr = kReleaseCode;
  const std::string sortImageUrl = "voz:/kivo?VR=" + vr + "&amp;AC=tbimg&amp;IM=" + std::to_string(m.sortImage);
  const std::string formatImage = "voz:/kivo?VR=" + vr + "&amp;AC=tbimg&amp;IM=99";
  const std::string nextText = std::to_string(m.next), baseText = std::to_string(m.base);
  const std::string& url = m.refreshUrl;
  const bool titlesOn = m.titlesOn, contextOn = m.contextOn;
  // For order 4 this gives "sortdisplay(5,'word',4)", with the column's word between the quotes.
  // The strings are in single quotes because the call stands in a double-quoted attribute. The
  // spaced form differs by one blank after the comma.
  auto singleCall = [&](const Column& c, bool spaced) {
    return std::string("sortdisplay(") + nextText + (spaced ? ", '" : ",'") + c.word + "'," + baseText + ")";
  };
  // The same call with the reload address in front, which the multi-library list needs to fetch
  // itself again.
  auto multiCall = [&](const Column& c, bool spaced) {
    return "sortdisplayMulti('" + url + "'," + nextText + (spaced ? ", '" : ",'") + c.word + "'," + baseText + ")";
  };
  auto sortImageLink = [&](const Column& c, bool multi) {
    std::string call = multi ? multiCall(c, false) : singleCall(c, false);
    return std::string("<a href=\"#\" title=\"Click to sort by ") + c.label + "\" onclick=\"" + call +
           "\">&nbsp;<img class=\"" + (multi ? "img_srt_multi" : "img_srt") + "\" src=\"" + sortImageUrl +
           "\" title=\"Click to sort by " + c.label + "\" onclick=\"" + call + "\" name=\"" + c.image + "\"/></a>";
  };
  // A click stores the opposite of the present state, both in the toolbar's field and in the
  // cookie. Both are needed: listHeaderModel takes either one as on, so a box cleared in one place
  // would come back from the other.
  auto singleBoxes = [&] {
    std::string s = titlesOn
        ? "&nbsp;<input class=\"mt\" type=\"checkbox\" name=\"showAllTitles\" checked=\"checked\" value = \"1\" "
          "onclick=\"top.kivotbar.document.lib.MT.value='0';setCookie('showAllTitles','0')\"/><font "
          "class=\"mt_txt\">Show all Titles</font>"
        : "&nbsp;<input class=\"mt\" type=\"checkbox\" name=\"showAllTitles\" value = \"0\" "
          "onclick=\"top.kivotbar.document.lib.MT.value='1';setCookie('showAllTitles','1')\"/><font "
          "class=\"mt_txt\">Show all Titles</font>";
    s += contextOn
        ? "<input class=\"sp\" type=\"checkbox\" name=\"showContext\" checked=\"checked\" value = \"1\" "
          "onclick=\"top.kivotbar.document.lib.SP.value='0';setCookie('showContext','0')\"/><font "
          "class=\"mt_txt\">Show Context</font>\n"
        : "<input class=\"sp\" type=\"checkbox\" name=\"showContext\" value = \"0\" "
          "onclick=\"top.kivotbar.document.lib.SP.value='1';setCookie('showContext','1')\"/><font "
          "class=\"mt_txt\">Show Context</font>\n";
    return s;
  };
  // These boxes hand over the reload address with the cookie's name and its new value, the
  // opposite of the present one, and do not touch the toolbar's form.
  auto multiBoxes = [&] {
    std::string s = std::string("<input class=\"mt\" type=\"checkbox\" name=\"showAllTitles\" ") +
                    (titlesOn ? "checked=\"checked\" " : "") + "onclick=\"setCookieMulti('" + url +
                    "','showAllTitles','" + (titlesOn ? "0" : "1") + "')\"/><font class=\"sp_txt\">Show all Titles</font>";
    s += std::string("<input style=\"margin-left:35px;vertical-align:middle\" type=\"checkbox\" name=\"showContext\" ") +
         (contextOn ? "checked=\"checked\" " : "") + "onclick=\"setCookieMulti('" + url + "','showContext','" +
         (contextOn ? "0" : "1") + "')\"/><font class=\"sp_txt\">Show Context</font>\n";
    return s;
  };

  const auto& columns = ListHeader::kColumns;
  std::string row = "<tr bgcolor=\"#e5e5e5\">\n";
  if (!m.multi) {
    row += "<td class=\"ht\"><img class=\"img_df\" src=\"" + formatImage + "\" title=\"Document format\" />";
    row += "<a href=\"#\" style='text-decoration:none;margin-left:2px;padding-left:0px;vertical-align:top' "
           "title=\"Click to sort by Title\" onclick=\"" + singleCall(columns[0], false) + "\">Title</a>";
    if (m.sorted[0]) row += sortImageLink(columns[0], false);
    row += singleBoxes() + "</td>\n";
    // Starts at 1 because column 0, the title, is written above: it also holds the format image
    // and the two boxes.
    for (size_t i = 1; i < columns.size(); ++i) {
      const Column& c = columns[i];
      row += std::string("<td class=\"sh1\"><b><a href=\"#\" title=\"Click to sort by ") + c.label +
             "\" onclick=\"" + singleCall(c, true) + "\">" + c.label + "</a></b>";
      if (m.sorted[i]) row += sortImageLink(c, false);
      row += "</td>\n";
    }
  } else {
    row += "<td class=\"c7\"><img style=\"padding-top:1px;margin-left:3px\" src=\"" + formatImage +
           "\" title=\"Document format\" />";
    row += "<a href=\"#\" style='text-decoration:none;margin-left:2px;padding-left:0px;vertical-align:middle' "
           "title=\"Click to sort by Title\" onclick=\"" + multiCall(columns[0], false) + "\">Title</a>";
    // The sort image goes between the title link and the boxes, and appears just for a column the
    // model marks as sorted.
    if (m.sorted[0]) row += sortImageLink(columns[0], true);
    row += multiBoxes() + "</td>\n";
    for (size_t i = 1; i < columns.size(); ++i) {
      const Column& c = columns[i];
      row += std::string("<td class=\"c8\"><a href=\"#\" title=\"Click to sort by ") + c.label + "\" onclick=\"" +
             multiCall(c, true) + "\">" + c.label + "</a>";
      if (m.sorted[i]) row += sortImageLink(c, true);
      row += "</td>\n";
    }
  }
  row += "</tr>\n";
  output_.puts(row);

  // Closes the head's table and two div elements and opens the list's own table, so it fits just
  // where exactly these are open. The row of images gives the three columns their widths, as the
  // new table no longer shares those of the head. The table stays open for the rows that follow.
  if (!m.spacerHeight.empty()) {
    const std::string& height = m.spacerHeight;
    const std::string& spacer = m.spacerUrl;
    output_.puts(
        "</table></div></div><div id=\"search_list\"><table width=\"100%\" cellspacing=\"1\" cellpadding=\"1\">"
        "<tr style=\"height:0px\"><td class=\"s2\" width=\"100%\"><img style=\"height:" + height +
        "\" width=\"" + std::to_string(kResultTitleMinWidth) + "\" src=\"\n" + spacer + "\" /></td><td class=\"s2\" width=\"176\"><img style=\"height:" +
        height + "\" width=\"176\" src=\"\n" + spacer + "\" /></td><td class=\"s2\" width=\"236\"><img style=\"height:" +
        height + "\" width=\"236\" src=\"\n" + spacer + "\" /></td></tr>\n");
  }
  // Comes after the spacer, so that the line stands in the list's table and not in the head.
  if (m.bodyTextDivider)
    output_.puts(
        "<tr><td colspan='3' style=\"padding-top:0px\"><table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\">"
        "<tr style=\"padding-top:5px\"><td width=\"50px\" class=\"u2\"><hr size=\"1\" class=\"hr2\" /></td>"
        "<td width=\"100px\" class=\"u2\">Hits in body text</td><td class=\"u2\"><hr size=\"1\" class=\"hr2\" />"
        "</td></tr></table></td></tr>");
}

int KvoHtmlFormat::listHeader() {
  const ListHeader model = listHeaderModel();
  icons_[12].image = 118;
  writeListHeader(model);
  return 1;
}

std::string titleHtml(std::string_view text) {
  // Ampersands go first; done after the loop, this would escape the entities the loop puts in.
  std::string amp = escapeAmpersands(text);
  std::string out;
  out.reserve(amp.size());
  for (char c : amp) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      // Line breaks and tabs become blanks, so a title stays on one line: "A<B", a line break and
      // "C" give "A&lt;B C".
      case '\r': case '\n': case '\t': out += ' '; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace kivo
