// The result page as a whole: which page the reply makes (redirect, single
// hit, too many, no hits or the list), and the list page's head and end;
// its parts are made and written by their own files.
#include "docserver/search/searchresultfmt.h"

#include "base/texts/messages.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/util/version.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "base/web/cgihandler.h"
#include "docserver/core/kivohandler.h"
#include "docserver/core/kvohtmlformat.h"
#include "docserver/core/kvooutput.h"
#include "docserver/core/pagetext.h"

namespace kivo {

namespace embedded {
// Script template whose HELPID and HELPCOUNT places writeResultHead fills in.
extern const std::string_view resultpage_js;
}

namespace {

std::string queryValue(std::string_view v) { return urlEncodeDecode(kUrlEncodeValue, v); }

// The row of 1-pixel images that gives the list's three columns their widths.
std::string spacerRow(const std::string& url) {
  // The two right columns are fixed at 176 and 236 pixels. The title column takes the rest, and
  // its image keeps it from shrinking below kResultTitleMinWidth. url goes in unescaped, so it
  // must come ready for an attribute, as resultHead makes it.
  return "<tr><td class=\"s1\" width=\"100%\"><img width=\"" + std::to_string(kResultTitleMinWidth) +
         "\" height=\"1\" src=\"\n" + url +
         "\" /></td><td class=\"s1\" width=\"176\"><img width=\"176\" height=\"1\" src=\"\n" + url +
         "\" /></td><td class=\"s1\" width=\"236\"><img width=\"236\" height=\"1\" src=\"\n" + url + "\" /></td></tr>\n";
}

// In place of the list: the total and why no list is shown.
void writeTooMany(KvoHtmlFormat& format, long result, const std::string& pattern, bool docSearch) {
  auto out = [&](std::string_view text) { format.output().puts(text); };
  out("<tr><td class=\"c4\" colspan=\"3\">\n");
  format.rule();
  // The pattern is escaped here, so callers pass it as typed; escaping it earlier would show
  // entities to the user.
  out("<b>&nbsp; Total " + std::to_string(result) + " matching document(s) were found with search pattern:" +
      escapeHtml(pattern) + "</b><br /></td></tr>\n");
  // Ends the list's table but not the page: formatResults calls endPage after this.
  out("</table>");
  out(docSearch ? "<p class=\"ps\"><b>Number of search results exceeds the maximum number (3000).<br><br>Please "
                  "refine your search by selecting fewer libraries, or by providing a more specific search "
                  "pattern.</b></p>\n"
                : "<p class=\"ps\"><b>Number of search results exceeds the maximum number (3000).<br><br>Please "
                  "refine your search by providing a more specific search pattern.</b></p>\n");
}

}  // namespace

// kNone is static because a reference is returned: a local empty query would be gone when the
// caller reads it. What the search left (searched) wins over the query its action put in the
// state.
const SearchQuery& SearchResultFmt::query() const {
  static const SearchQuery kNone;
  if (state_.searched) return *state_.searched;
  return state_.query ? *state_.query : kNone;
}

// Works in three stages: the result set is made, which prunes and reorders hits; then a redirect
// or loader page may end the request; otherwise head, library table and rows are written in page
// order. Each part is made as a value first, so its failure is known before its own HTML goes out.
long SearchResultFmt::formatResults(KivoHandler* handler, UzReply& reply, int resultOption, const char* oneLibrary) {
  std::vector<SearchHit>& hits = reply.hits;
  // What the page and its header read of the query, and what its rows read:
  // a full-text search's rows link its last pass as typed.
  const SearchQuery pageQuery = resultPageQuery(query());
  // setQuery hands the formatter the address of this copy and of pageQuery, so both must live
  // until the last row is written.
  SearchQuery rowsQuery = pageQuery;
  if (!rowsQuery.lastPass.empty()) rowsQuery.body = rowsQuery.lastPass;
  const std::string &st = pageQuery.type, &od = pageQuery.order;
  // A query without a search type counts as full text.
  const bool fullText = st.empty() || equalNoCase(st, "FULLTEXT");

  std::unique_ptr<KvoOutput> output = newKvoOutput(0);
  // Stays null when the output could not be made either, so the one test below covers both.
  std::unique_ptr<KvoHtmlFormat> format = output ? newKvoHtmlFormat(*output) : nullptr;
  if (!format) {
    setError("%s", lookupMessage(52, "SearchResultFmt/1"));
    return 0;
  }
  output->bind(&cgi_, KvoOutput::kDocument, &params_);

  ResultSet set;
  // From here on hits holds what resultSet left of the reply, so sizes taken later are not the
  // daemon's own count.
  if (!resultSet(query(), hits, resultOption, set)) return 0;
  // Must come before output->begin: a redirect answers in place of a page. resultSet has to set
  // firstHit whenever it sets redirect, since it is dereferenced without a test.
  if (set.redirect) {
    const SearchHit& hit = *set.firstHit;
    if (!cgi_.redirectToDocument(hit.server.c_str(), hit.databaseId.c_str(), hit.fileName.c_str(),
                                 set.anchor.c_str())) {
      // Callers read the error from this object, so the handler's text is copied over. The "%s"
      // keeps a percent sign in that text from being taken as a format.
      setError("%s", cgi_.state().errorText());
      return 0;
    }
    return 1;
  }

  // ---- the list page ----
  cgi_.state().flags |= kFlagNoExpires;
  // Sized by the rows the page writes: a count line of the daemon stands
  // for many documents and writes one line, a too-many page no hit rows.
  const size_t rowsWritten = (set.tooMany ? 0 : hits.size()) + set.libraryCount;
  // A non-zero return is the failure. For the size, 40 hits in 2 libraries count as 42 rows, while
  // a too-many page over the same libraries counts 2.
  if (output->begin(format->estimatePageSize(rowsWritten))) {
    setError("%s", cgi_.state().errorText());
    return 0;
  }
  // One document found over several libraries opens at once. A second step or SW=1 keeps the
  // ordinary list even for a single hit.
  if (set.multiPage && set.result == 1 && !pageQuery.secondStep() && paramText(params_, "SW") != "1" &&
      set.firstHit) {
    writeLoaderPage(*output, singleHitQuery(cgi_, params_, pageQuery.collection, *set.firstHit));
    return 1;
  }
  const ResultHead head = resultHead(pageQuery, set);
  format->pageHead("Kivo - Search Results", set.charset.c_str());
  format->setQuery(&pageQuery);
  writeResultHead(*format, head);

  std::optional<LibraryTable> libraryTable;
  // False means an error; true with an empty optional means that this page has no library table.
  if (!libraryTableModel(hits, set, st, libraryTable)) return 0;
  if (libraryTable) writeLibraryTable(*format, *libraryTable, cgi_.state().request().cookies());

  if (set.tooMany) {
    writeTooMany(*format, set.result, pageQuery.lastPass, equalNoCase(st, "DocSearch"));
    cgi_.endPage();
    cgi_.state().flags |= kFlagNoMarking;
    return set.result;
  }
  // Head and library table are already written here, so formatNoHits adds its block below them and
  // ends the page. The pattern kept in the state is shown first, the query's body when that is
  // empty.
  if (set.result == 0)
    return formatNoHits(pageQuery, state_.pattern.empty() ? pageQuery.body : state_.pattern, set.anchor);

  format->listHeader();
  // A full-text search can hit one document several times, and the list shows it once. This runs
  // after set.result was taken, so the totals do not change. The flag is true for an order that is
  // neither empty nor "0".
  if (fullText) hits = bestHitOfEachDocument(std::move(hits), !od.empty() && od != "0");
  ResultRows rows;
  if (!resultRows(handler, hits, set, pageQuery, oneLibrary, rows)) return 0;
  // Switched only now, so that the head was written with pageQuery and the row links carry the
  // last pass.
  format->setQuery(&rowsQuery);
  writeResultRows(*format, rows);
  writeResultSummary(*format, resultSummary(pageQuery, set.result, fullText));
  output->puts("</table>\n</body>\n</html>");
  cgi_.state().flags |= kFlagNoMarking;
  return 1;
}

// Gathers what writeResultHead needs without writing anything. When several libraries match the
// help archive's name, helpId keeps the last one and helpCount says how many there were.
ResultHead SearchResultFmt::resultHead(const SearchQuery& q, const ResultSet& set) {
  ResultHead h;
  // The help archive of the daemon.
  if (cgi_.checkServer() && cgi_.session())
    if (UzReplyPtr list = cgi_.session()->list(""); UzAnswer::accepted(list.get()))
      for (const UzLibrary& l : list->libraries)
        if (l.name.find("kivo_help.ahx") != std::string::npos) h.helpId = l.name, ++h.helpCount;
  h.docSearch = equalNoCase(q.type, "DocSearch");
  h.eucMeta = h.docSearch && cgi_.settings().charEncodingSet;
  // Already escaped for an attribute, with its ampersands as entities, so spacerRow can insert it
  // as it is.
  h.spacerUrl = escapeAttribute(cgi_.settings().protocol + cgi_.state().selfUrl) + "?VR=" + kReleaseCode +
                "&amp;AC=tbimg&amp;IM=124";
  // The document search has a fixed title and writes its spacer row in any case, so summary and
  // spacerRow keep their defaults.
  if (h.docSearch) return h;
  if (set.result == 0) {
    // An empty cell still fills the place in the title row that writeResultHead closes after the
    // summary.
    h.summary = "<td class=\"td_sy\"></td>";
    return h;
  }
  // A search from a link names its title and keyword in TI and CW.
  const std::string ti = paramText(params_, "TI"), cw = paramText(params_, "CW");
  // Without AC and ST the request came from no search form; a title or keyword must be there as
  // well, or the query's own values are shown.
  const bool linkSearch = !paramValue(params_, "AC") && !paramValue(params_, "ST") && (!ti.empty() || !cw.empty());
  h.summary = summaryCell(set.result, state_.advanced || linkSearch, q, linkSearch ? ti : q.title,
                          linkSearch ? cw : q.catchword, state_.pattern)
                  .value_or("");
  h.spacerRow = paramValue(params_, "AC") && !equalNoCase(paramText(params_, "AC"), "Docsearch");
  return h;
}

void writeResultHead(KvoHtmlFormat& format, const ResultHead& h) {
  auto out = [&](std::string_view text) { format.output().puts(text); };
  // The help name lands inside a script, hence script escaping and not HTML escaping.
  out("<script type=\"text/javascript\">\n" +
      fillTemplate(embedded::resultpage_js,
                   {{"HELPID", escapeScriptString(h.helpId)}, {"HELPCOUNT", std::to_string(h.helpCount)}}) +
      "</script>\n");
  if (!h.docSearch) {
    format.searchHead("Search Results", 3);
    out(h.summary + "</tr></table></th></tr>\n");
    if (h.spacerRow) out(spacerRow(h.spacerUrl));
    return;
  }
  if (h.eucMeta) out("<meta http-equiv=\"Content-type\" content=\"text/html; charset=euc-jp\">\n");
  out("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\">\n");
  out("<tr><th colspan=\"3\" height=\"30\">\n");
  out("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\">\n");
  out("<tr><td class=\"sh2\"  align=\"center\"><b>Search Results</b></td>\n");
  out("</tr></table>\n</th></tr>\n");
  out(spacerRow(h.spacerUrl));
}

std::string singleHitQuery(const CgiHandler& c, const ParamList& params,
                           const std::optional<std::string>& collection, const SearchHit& hit) {
  std::vector<std::string> parts;
  if (c.state().flags & kFlagAllowUzOnUrl) parts.push_back("UZ=" + urlEncodeDecode(kUrlEncode, hit.server));
  // A dot in the library's name decides the parameter: "a.b" is sent as DB=a.b, "ab" as ID=ab.
  parts.push_back((hit.databaseId.find('.') != std::string::npos ? "DB=" : "ID=") + queryValue(hit.databaseId));
  parts.push_back("FN=" + queryValue(hit.fileName));
  if (collection) parts.push_back("SL=" + queryValue(*collection));
  if (const char* ch = paramValue(params, "CH")) parts.push_back("CH=" + queryValue(ch));
  parts.push_back("AC=LINKEXT");
  std::string query;
  for (const std::string& p : parts) query += (query.empty() ? "" : "&") + p;
  // The option bits go in hexadecimal and only when set: 26 becomes OP=1a.
  if (c.state().optionBits) query += formatText("&OP=%x", c.state().optionBits);
  return query;
}

// location.replace puts the document in this page's place in the browser's history, so Back does
// not land on the loader again. The query stands in a single-quoted script string and is therefore
// escaped for scripts, on top of the URL encoding singleHitQuery gave its values.
void writeLoaderPage(KvoOutput& output, const std::string& query) {
  const CgiHandler& c = *output.handler();
  output.puts("<HTML>\n<HEAD>\n<TITLE>\n Generating Test Results\n</TITLE>\n</HEAD>\n<BODY onload=\"replaceTopUrl();\n\">");
  output.puts(
      "\n<script type=\"text/javascript\" language=\"JavaScript\">\n<!--\nfunction replaceTopUrl(){\n var protocol = "
      "'" +
      escapeScriptString(c.settings().protocol) + "';\n var kivoserv = '" + escapeScriptString(c.state().selfUrl) +
      "';\n  var url = protocol + kivoserv + '?' + '" + escapeScriptString(query) +
      "';\n\n  top.location.replace(url);\n}\n-->\n</script>\n");
  output.puts("<CENTER>\n<FONT size=+2 face=\"helvetica,arial,sans-serif\">\n<BR><BR><BR>Please, wait ...<BLINK>.</BLINK>"
              "<BR></FONT>\n");
  output.puts("<FONT size=-1 face=\"arial,helvetica,sans-serif\" color=\"#808080\">\n&nbsp; &nbsp; &nbsp; &nbsp; &nbsp; "
              "&nbsp; &nbsp; &nbsp; Loading document</FONT>\n</CENTER>");
  output.puts("</BODY>\n</HTML>");
}

}  // namespace kivo
