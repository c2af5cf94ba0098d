// Daemon listings as HTML: the rows and options of the library tags, their
// sorting, the indented drop-down of a multilevel structure and a library's
// front page "index.html".
#include "base/texts/messages.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzreply.h"
#include "base/vez/uzsession.h"
#include "base/vez/vezprotocol.h"
#include "base/web/cgihandler.h"
#include "docserver/actions/kivopagehandler.h"
#include "docserver/core/pagetext.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace kivo {

namespace {

// The file name without a two- or three-letter extension, at most 63.
std::string shortName(const std::string& file) {
  // The cut to 63 characters comes first, so the extension test looks at the end of the cut text
  // and not of the full name.
  std::string s = file.substr(0, 63);
  // The size tests keep the subscript from wrapping below zero. "notes.gz" has its dot at size - 3
  // and becomes "notes"; "notes.kvo" has it at size - 4 and gives the same.
  if (s.size() >= 3 && s[s.size() - 3] == '.') s.resize(s.size() - 3);
  else if (s.size() >= 4 && s[s.size() - 4] == '.') s.resize(s.size() - 4);
  return s;
}

// The text is returned raw, so callers escape it before it goes into a page.
std::string shownLabel(const UzLibrary& l) { return l.comment.empty() ? shortName(l.name) : l.comment; }

// Uses the server's local time zone. A time that localtime_r cannot convert gives an empty text,
// which leaves the date cell of the row blank.
std::string dateText(int64_t time) {
  std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  return formatText("[%04u-%02u-%02u]", static_cast<unsigned>(tm.tm_year + 1900), static_cast<unsigned>(tm.tm_mon + 1),
                    static_cast<unsigned>(tm.tm_mday));
}

// The shown text of a multilevel entry of level L.
std::string entryText(const std::string& titleText, int level) {
  size_t open = titleText.find('[');
  if (open != std::string::npos) {
    std::string title = titleText.substr(0, open);
    size_t close = titleText.find(']', open);
    std::string label = titleText.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    // Deeper entries get less room because their indentation takes some: level 3 leaves 60
    // characters. The floor of 8 also keeps the value positive before the cast to an unsigned
    // type.
    size_t limit = static_cast<size_t>(std::max(66 - 2 * level, 8));
    if (title.size() > limit) title = title.substr(0, limit) + "... ";
    // An empty title gets one blank because back() needs a character to overwrite. The bracket
    // replaces the last one, normally the blank before it: "Guide [X1 R2]" becomes "Guide[R2]",
    // and a cut title ends in "...[".
    if (title.empty()) title = " ";
    title.back() = '[';
    size_t lastBlank = label.find_last_of(' ');
    std::string last = lastBlank == std::string::npos ? label : label.substr(lastBlank + 1);
    // Only the revision of a label is shown; a label without one is shown
    // whole, so that the bracket is closed either way.
    if (!last.empty() && (last[0] == 'R' || last[0] == 'P')) return title + last + "]";
    return title + label + "]";
  }
  // Without a bracketed label the title may use more of the line: 74 characters at level 0, 68 at
  // level 3.
  size_t limit = static_cast<size_t>(std::max(74 - 2 * level, 8));
  if (titleText.size() > limit) return titleText.substr(0, limit) + "...";
  return titleText;
}

}  // namespace

// Sorts the reply's own list in place, so it must run before the rows are written. A list of at
// most one library returns 1 before the order is looked at; otherwise an order other than 1 or 2
// sets the error and returns 0.
int KivoPageHandler::sortLibraries(UzReply& reply, int order) {
  std::vector<UzLibrary>& libs = reply.libraries;
  if (libs.size() <= 1) return 1;
  if (order == 1) {
    std::stable_sort(libs.begin(), libs.end(), [](const UzLibrary& a, const UzLibrary& b) {
      return compareNoCase(a.comment.empty() ? a.name : a.comment, b.comment.empty() ? b.name : b.comment) < 0;
    });
  } else if (order == 2) {
    // Newest first; libraries with equal times keep the order they had in the reply.
    std::stable_sort(libs.begin(), libs.end(), [](const UzLibrary& a, const UzLibrary& b) { return a.time > b.time; });
  } else {
    setError(lookupMessage(90, "kivohandler/75"), order);
    return 0;
  }
  return 1;
}

// Writes the rows in the order of the reply. The suffix goes into the links as it is, so the
// caller must pass it already encoded, with its leading "&amp;".
int KivoPageHandler::libraryRows(UzSession& session, const UzReply& reply, const std::string& pattern,
                             const std::string& suffix) {
  const std::string self = escapeHtml(cgi_.settings().protocol + cgi_.state().selfUrl);
  const std::string op = formatText("%x", cgi_.state().optionBits);
  std::string uz;
  if (cgi_.state().flags & kFlagAllowUzOnUrl) uz = "uz=" + encodeUrlComponent(session.addressText()) + "&amp;";
  auto link = [&](const std::string& file, const std::string& linkSuffix, const std::string& text) {
    return "<a href=\"" + self + "?" + uz + "db=" + encodeUrlComponent(file) + "&amp;fn=index.html" + linkSuffix +
           "&amp;op=" + op + "\">" + escapeHtml(text) + "</a>";
  };
  cgi_.outWriter().append("<table width=\"100%\">\n");
  for (const UzLibrary& l : reply.libraries) {
    if (!wildMatch(pattern.c_str(), l.name.c_str())) continue;
    // Only the title's link carries the suffix; the link on the file name opens the same front
    // page without it.
    cgi_.outWriter().append("<tr>\n<td><b>\n" + link(l.name, suffix, shownLabel(l)) +
                            "</b></td>\n<td align=\"left\">\n" + link(l.name, "", shortName(l.name)) +
                            "</td>\n<td align=\"right\">\n" + dateText(l.time) + "</td>\n</tr>\n");
  }
  cgi_.outWriter().append("</table>\n");
  return 1;
}

// The option submits the full library name, while the user sees the title or the short name.
int KivoPageHandler::optionList(UzSession&, const UzReply& reply, const std::string& pattern) {
  for (const UzLibrary& l : reply.libraries) {
    if (!wildMatch(pattern.c_str(), l.name.c_str())) continue;
    cgi_.outWriter().append("<option value=\"" + escapeHtml(l.name) + "\">" + escapeHtml(shownLabel(l)) +
                            "</option>\n");
  }
  return 1;
}

int KivoPageHandler::multilevelSelect() {
  if (!cgi_.checkServer()) return 0;
  UzSession* session = cgi_.session();
  UzAnswer r(session->mllist(paramText(cgi_, "ID")), session);
  if (!r) {
    setError(lookupMessage(48, "kivohandler/35"), escapeHtml(session->addressText()).c_str(),
             escapeHtml(session->errorText()).c_str());
    return 0;
  }
  // An existing document buffer is kept and the options are appended to it; one is allocated only
  // when there is none.
  if (!cgi_.state().doc.exists() && !cgi_.allocDocBuffer(0)) return 0;
  bool first = true;
  int firstLevel = 0;
  for (const UzNode& n : r->nodes) {
    if (!cgi_.docWriter().reserve(1024)) {
      setError("%s", lookupMessage(51, "kivohandler/36"));
      return 0;
    }
    // Indentation counts from the level of the first node, so a list that starts at level 2 shows
    // that node without dashes and a node of level 4 with two.
    if (first) firstLevel = n.level;
    int level = std::max(n.level, 0);
    // entryText limits the title but not the label, so the whole text is cut once more. This
    // happens before escaping, so that no HTML entity is cut in half.
    std::string text = entryText(n.comment, level).substr(0, static_cast<size_t>(std::max(80 - 2 * level, 8)));
    std::string line = "    <option value=\"" + escapeHtml(n.pathText) + "\"" + (first ? " selected=\"selected\">" : ">");
    for (int i = firstLevel; i < n.level; ++i) line += "- ";
    line += n.isDatabase ? "-&nbsp; " : "&lt; ";
    line += escapeHtml(text);
    if (!n.isDatabase) line += " &gt;";
    line += "</option>\n";
    if (!cgi_.docWriter().append(line)) return 0;
    first = false;
  }
  // The blank last option is written even when the reply holds no nodes.
  return cgi_.docWriter().append("    <option value=\"S|9999|-|\"> </option>\n");
}

}  // namespace kivo
