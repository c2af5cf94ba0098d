// The summaries of a result page: the cell of its head within its budget of
// characters, and the lines under the list with the Japanese note.
#include "docserver/search/resultsummary.h"

#include "base/doc/searchtext.h"
#include "base/util/euctext.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "docserver/core/kvohtmlformat.h"
#include "docserver/core/pagetext.h"
#include "docserver/core/searchkind.h"
#include "docserver/search/searchresultfmt.h"

namespace kivo {

namespace embedded {
extern const std::string_view japanesenote_txt;
}

namespace {

// A pattern shown on the page: a search expression in words unless quoted.
std::string shownPattern(std::string text, bool normalise) {
  // The text is a by-value copy, so normalising it here leaves the query's own pattern as the user
  // sent it.
  if (normalise) normalizeQuery(text);
  // A double quote anywhere in the text, not just at its start, keeps the expression from being
  // put into words. Escaping comes last, so it covers both forms.
  return escapeHtml(text.find('"') != std::string::npos ? text : exprToDisplay(text));
}

}  // namespace

// An empty field leaves its optional unset, and writeResultSummary then prints no row for it. The
// title is normalised only when neither flag is set, the keyword ignores llf, and the document
// number is shown without normalising.
ShownPatterns shownPatterns(const SearchQuery& q, bool quoted, bool llf) {
  ShownPatterns p;
  if (!q.title.empty()) p.title = shownPattern(q.title, !quoted && !llf);
  if (!q.catchword.empty()) p.keyword = shownPattern(q.catchword, !quoted);
  if (!q.docno.empty()) p.identity = shownPattern(q.docno, false);
  return p;
}

bool holdsJapanese(const std::string& pattern) {
  return findHiragana(pattern) != std::string::npos || findKanji(pattern) != std::string::npos;
}

// Gathers texts that are already HTML, so writeResultSummary can write them unescaped. The last
// pass of the query decides which form is used: a leading double quote makes it a phrase, anything
// else an expression.
ResultSummary SearchResultFmt::resultSummary(const SearchQuery& q, long result, bool fullText) const {
  ResultSummary m;
  m.result = result;
  m.advanced = state_.advanced != 0;
  const std::string& paor = q.lastPass;
  const bool quoted = state_.quoted != 0;
  if (m.advanced) {
    // An advanced search over titles or numbers alone has no full-text bit, so body stays empty
    // and its row is left out.
    if (!paor.empty() && (state_.typeBits & kSearchFulltext)) {
      m.bodyQuoted = paor[0] == '"';
      std::string body = paor;
      // Normalising works on the copy in body; a quoted search, or a pattern with a leading quote,
      // skips it and is shown as typed.
      if (!quoted && !m.bodyQuoted) normalizeQuery(body);
      m.body = m.bodyQuoted ? escapeHtml(paor) : boldExpressionText(body);
    }
    m.patterns = shownPatterns(q, quoted, q.listFlag);
  } else if (!paor.empty()) {
    // The last pass only tells a phrase from an expression here. The expression shown comes from
    // state_.pattern, or from the query's body when that is empty.
    if (paor[0] == '"') m.phrase = escapeHtml(paor);
    else m.expression = boldExpressionText(state_.pattern.empty() ? q.body : state_.pattern);
    m.collectionSearch = q.step == "1";
  }
  m.japaneseNote = fullText && holdsJapanese(state_.pattern.empty() ? q.body : state_.pattern);
  return m;
}

// Writes into a table that the caller has open. An advanced summary closes that table and opens a
// two-column one, and the Japanese note closes the current table and opens another. In each case
// the last table is still open on return, so the caller has to close it.
void writeResultSummary(KvoHtmlFormat& format, const ResultSummary& m) {
  auto out = [&](std::string_view text) { format.output().puts(text); };
  const std::string result = std::to_string(m.result);
  if (m.advanced) {
    out("<tr><td colspan=\"3\">\n");
    format.rule();
    out("</td></tr></table>");
    out("<table cellspacing=\"0\" cellpadding=\"1\"><tr><td class=\"c4\" colspan=\"2\"><b> " + result +
        " </b> " + countNoun(m.result, "document", "documents") + " found matching</td></tr>\n");
    if (m.bodyQuoted) {
      out("<tr><td class=\"sf\">document body text:</td><td class=\"c4\"><b> " + m.body + " </b></td></tr>");
    } else if (!m.body.empty()) {
      out("<tr><td class=\"sf\">document body text:</td><td class=\"c4\"> ");
      // The body is HTML with its own bold tags; escaping it here would show the tags as text.
      out(m.body);
      out("</td></tr>");
    }
    const ShownPatterns& p = m.patterns;
    if (p.title) out("<tr><td class=\"sf\">title:</td><td class=\"c4\"><b> " + *p.title + " </b>&nbsp;</td></tr>");
    if (p.keyword) out("<tr><td class=\"sf\">keyword:</td><td class=\"c4\"><b> " + *p.keyword + " </b> &nbsp;</td></tr>");
    if (p.identity)
      out("<tr><td class=\"sf\">document identity:</td><td class=\"c4\"><b> " + *p.identity + " </b> &nbsp;</td></tr>");
  } else if (!m.phrase.empty() || !m.expression.empty()) {
    out("<tr><td class=\"c4\" colspan=\"4\">");
    format.rule();
    if (!m.phrase.empty())
      out("<b>" + result + "</b> " + countNoun(m.result, "document was", "documents were") +
          " found with search phrase <b>" + m.phrase + "</b>");
    else
      out("<b>" + result + "</b> " + countNoun(m.result, "document", "documents") + " matching " + m.expression);
    // The script closes the count's cell and row and opens a new row that it leaves unclosed. The
    // closing tags written after it therefore fit both cases, whether or not the browser's
    // condition holds and the link is added.
    if (m.collectionSearch)
      out("<script type=\"text/javascript\">\nif (top.isCollection == 1 && self.name == 'kivodoc') document.write("
          "'</td></tr><tr><td class=\"s3\" colspan=\"4\"><a class=\"s4\" href=\"#\" onclick=\"top.kivomain.changeSRC(2);"
          "if (top.checkSearch()) top.kivotbar.document.lib.submit(); return false;\">Show All Results in the whole "
          "Library Collection &raquo;</a>');\n</script>\n");
    out("</td></tr>\n");
  }
  if (m.japaneseNote) {
    out("</table>\n<table>");
    out("<tr><td>");
    out("<tr><td class=\"ca\">Please note that search query contained Hiragana/Kanji which were not searched in "
        "documents body text by this KIVO version.<br></td></tr>");
    out("<tr><td class=\"ca\">");
    out(embedded::japanesenote_txt);
    out("</td></tr>");
  }
}

std::optional<std::string> summaryCell(long result, bool allPatterns, const SearchQuery& q, const std::string& title,
                                       const std::string& keyword, const std::string& pattern) {
  const std::string &pa = q.body, &paor = q.lastPass, &pad = q.docno;
  std::string cell = "<td class=\"td_sy\"><b>" + std::to_string(result) + "</b> " +
                     countNoun(result, "document", "documents") + " matching ";
  if (allPatterns) {
    // The budget counts up from 23 and a part fits while the sum is at most 45. A title of 13
    // characters as the first part gives 23 + 13 + 9 = 45 and is shown; one of 14 gives 46 and
    // becomes the ellipsis. Costs use the length of the raw pattern, not of its escaped HTML.
    int budget = 23;
    bool stopped = false, any = false;
    auto part = [&](const std::string& text, int cost) {
      // After the first part that does not fit, later parts add nothing, so the cell holds one
      // ellipsis at most.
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
    if (!title.empty())
      part((any ? ", and <b>" : "<b>") + shownPattern(title, false) + "</b> in title", static_cast<int>(title.size()) + (any ? 15 : 9));
    if (!keyword.empty()) part((any ? ", and <b>" : "<b>") + escapeHtml(keyword) + "</b> in keyword", any ? 31 : 25);
    if (!pad.empty())
      part((any ? ", and <b>" : "<b>") + shownPattern(pad, false) + "</b> in document identity ",
           static_cast<int>(pad.size()) + (any ? 15 : 9));
    return cell + "</td>\n";
  }
  // Returning here also guarantees a first character for the quote test below.
  if (paor.empty()) return std::nullopt;
  // The quotes count towards the 29 characters of a phrase. For an expression, the length and text
  // come from pattern, while the last pass only selects the branch.
  if (paor[0] == '"')
    cell += paor.size() <= 29 ? "search phrase <b>" + escapeHtml(paor) + "</b>" : "<b>...</b>";
  else
    cell += pattern.size() <= 29 ? boldExpressionText(pattern) : "<b>...</b>";
  return cell + "</td>\n";
}

}  // namespace kivo
