// The library comparison's pages: the selection (COMPSEL), the wait page
// that reloads itself as the execution (COMPMSG, COMPEXT) and the
// execution (COMPEXE), whose result page comes from LibraryCompare.
#include <cctype>
#include <cstdio>
#include <ctime>

#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzsession.h"
#include "base/web/cgipages.h"
#include "docserver/compare/comparepages.h"
#include "docserver/compare/librarycompare.h"
#include "docserver/core/kvohtmlformat.h"
#include "docserver/core/pagetext.h"

namespace kivo::embedded {
extern const std::string_view compsel_html, compwait_html;
}

namespace kivo {

namespace {

// A parameter sent with an empty value counts as not given.
bool given(const CgiHandler& cgi, const char* name) {
  const char* v = cgi.state().param(name);
  return v && *v;
}

// A database name that may go into a URL and a page: no path tricks, no
// markup, no separators of the query.
bool plainName(std::string_view name) {
  // Two dots are refused anywhere, even in "a..b", while a single slash is allowed, so "dir/lib"
  // passes.
  if (name.empty() || name.size() > 255 || name.find("..") != std::string_view::npos) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-' && c != '/') return false;
  return true;
}

// The number between the first two bars of a listing's "type|number|name|".
std::string listedNumber(const UzNode& node) {
  // For "x|1234|NAME|" the bars are at 1 and 6, so four characters from position 2 are taken:
  // "1234". Without a bar the node's name serves, and with a single bar everything after it.
  const size_t first = node.pathText.find('|');
  if (first == std::string::npos) return node.name;
  const size_t second = node.pathText.find('|', first + 1);
  return node.pathText.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

// The pointer leads into the reply's nodes, so the answer must outlive its use.
const UzNode* topLibrary(const UzReply& r) {
  for (const UzNode& n : r.nodes)
    if (n.isDatabase && n.level == 0) return &n;
  return nullptr;
}

std::string localDate(int64_t time) {
  std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return "";
  char text[16];
  // The remainder keeps the year to four digits, so the ten characters of the date fit the buffer.
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>(tm.tm_year + 1900) % 10000u,
                static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday));
  return text;
}

// A head made as a printf format without conversions, as plain text.
std::string unformatted(std::string format) {
  // Turns each "%%" into one "%", as printf would: "100%%" becomes "100%". A lone percent sign
  // stays, and the text never has to be passed as a format.
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    out += format[i];
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') ++i;
  }
  return out;
}

}  // namespace

// Asks the daemon for both libraries, sorts them into newer and older by their times and fills the
// selection form with them. Both listings have to be at hand before the page buffer is started,
// since the errors up to there end the action without a page.
int ComparePages::compareSelect() {
  if (!cgi_.checkServer()) return 0;
  if (!given(cgi_, "ID") || !given(cgi_, "IC")) {
    setError("%s", lookupMessage(13, "kivohandler/63.1"));
    return 0;
  }
  UzSession* session = cgi_.session();
  UzAnswer id(session->mllist(cgi_.state().param("ID")), session);
  // The second listing is not requested when the first failed, so the session's error text still
  // tells of the first failure, and the one test below covers both.
  UzAnswer ic(id ? session->mllist(cgi_.state().param("IC")) : nullptr, session);
  if (!id || !ic) {
    setError(lookupMessage(92, "kivohandler/63.2"), escapeHtml(session->addressText()).c_str(),
             escapeHtml(session->errorText()).c_str());
    return 0;
  }
  const UzNode* idLibrary = topLibrary(*id);
  const UzNode* icLibrary = topLibrary(*ic);
  if (!idLibrary || !icLibrary) {
    setError("%s", lookupMessage(13, "kivohandler/63.3"));
    return 0;
  }
  const char* op = cgi_.state().param("OP");
  const bool opGiven = op && *op;
  // With times 100 for ID and 200 for IC, IC is the newer; OP=NOTIME makes ID the newer whatever
  // the times say. On equal times IC is taken as the newer.
  const bool idNew = idLibrary->time > icLibrary->time || (op && equalNoCase(op, "NOTIME"));
  const UzNode& newer = idNew ? *idLibrary : *icLibrary;
  const UzNode& older = idNew ? *icLibrary : *idLibrary;
  std::string newTitle, newLabel, oldTitle, oldLabel;
  splitTitle(newer.comment, newTitle, newLabel);
  splitTitle(older.comment, oldTitle, oldLabel);
  // A comment without a label is all title.
  if (newTitle.empty() && newLabel.empty()) newTitle = escapeHtml(newer.comment);
  if (oldTitle.empty() && oldLabel.empty()) oldTitle = escapeHtml(older.comment);

  if (!freshDocBuffer(cgi_, *this, 16384, 78, "kivohandler/63.4")) return 0;
  const std::string action = escapeAttribute(scriptName(cgi_));
  std::string uz;
  // The configured daemon address is passed on through the form only where the settings flag
  // permits it on a URL.
  if (cgi_.state().flags & kFlagAllowUzOnUrl)
    uz = "<input type=\"hidden\" name=\"UZ\" value=\"" + escapeAttribute(cgi_.settings().configuredDaemonAddress) +
         "\" />\n";
  const std::string page =
      std::string(pages::doctype()) + std::string(pages::htmlElement()) +
      fillTemplate(embedded::compsel_html,
                   {{"OPGIVEN", opGiven ? "true" : "false"},
                    {"IDNEW", idNew ? "true" : "false"},
                    {"ACTION", action},
                    {"TABLEHEAD", unformatted(tableHeadHtml("Compare Libraries"))},
                    {"NEWTITLE", newTitle},
                    {"NEWLABEL", newLabel.empty() ? "" : "[" + escapeHtml(newLabel) + "]"},
                    {"NEWDATE", localDate(newer.time)},
                    {"OLDTITLE", oldTitle},
                    {"OLDLABEL", oldLabel.empty() ? "" : "[" + escapeHtml(oldLabel) + "]"},
                    {"OLDDATE", localDate(older.time)},
                    {"UZ", uz},
                    {"NEWID", escapeAttribute(listedNumber(newer))},
                    {"OLDID", escapeAttribute(listedNumber(older))}});
  if (!cgi_.docWriter().append(page)) return 0;
  return cgi_.endPage();
}

// Does no comparing itself: it checks the parameters and builds the query with which the page
// calls the server again. A complete ID and IC pair goes before DB and DC, and half a pair counts
// as none.
int ComparePages::compareWait() {
  if (!freshDocBuffer(cgi_, *this, 5000, 81, "kivohandler/66")) return 0;
  // Only checked values go into the reloading script: numbers, plain
  // names, the one option word and a class number.
  std::string query;
  if (given(cgi_, "ID") && given(cgi_, "IC")) {
    if (!allDigits(cgi_.state().param("ID")) || !allDigits(cgi_.state().param("IC"))) {
      setError("%s", lookupMessage(82, "kivohandler/67"));
      return 0;
    }
    // Digits need no URL encoding; the names of the other branch do get it.
    query = std::string("&ID=") + cgi_.state().param("ID") + "&IC=" + cgi_.state().param("IC");
  } else if (given(cgi_, "DB") && given(cgi_, "DC")) {
    if (!plainName(cgi_.state().param("DB")) || !plainName(cgi_.state().param("DC"))) {
      setError("%s", lookupMessage(82, "kivohandler/67"));
      return 0;
    }
    query = "&DB=" + urlEncodeDecode(kUrlEncodeValue, cgi_.state().param("DB")) +
            "&DC=" + urlEncodeDecode(kUrlEncodeValue, cgi_.state().param("DC"));
  } else {
    setError("%s", lookupMessage(82, "kivohandler/67"));
    return 0;
  }
  // The fixed word is written and not the value sent, so "CodPod" also goes on as "codpod".
  if (const char* cp = cgi_.state().param("CP"); cp && equalNoCase(cp, "codpod")) query += "&CP=codpod";
  // More than nine digits, or anything but digits, is left out without an error, and the
  // comparison runs without the option. Nine digits still fit a 32-bit integer.
  if (const char* ddc = cgi_.state().param("DDC"); ddc && *ddc && allDigits(ddc) && std::string_view(ddc).size() <= 9)
    query += std::string("&DDC=") + ddc;
  if (cgi_.state().flags & kFlagAllowUzOnUrl)
    query += "&UZ=" + urlEncodeDecode(kUrlEncodeValue, cgi_.settings().configuredDaemonAddress);

  cgi_.state().flags &= ~kFlagFrameSync;
  // The two values need different escaping: the query lands inside a script string, the message in
  // the page's text.
  const std::string page = std::string(pages::doctype()) + std::string(pages::htmlElement()) +
                           fillTemplate(embedded::compwait_html, {{"QUERY", escapeScriptString(query)},
                                                                  {"MESSAGE", escapeHtml(lookupUiText(90))}});
  if (!cgi_.docWriter().append(page)) return 0;
  return cgi_.endPage();
}

// Writes no page of its own: once LibraryCompare has succeeded, what is left to set is the type
// and the file name of the answer.
int ComparePages::runCompare() {
  if (!cgi_.checkServer()) return 0;
  // ID or DB is taken as the newer library and IC or DC as the older, with no look at their times.
  // The order must be settled before, as the selection page does with NEWID and OLDID.
  std::string newer, older;
  if (given(cgi_, "ID") && given(cgi_, "IC")) {
    newer = cgi_.state().param("ID");
    older = cgi_.state().param("IC");
  } else if (given(cgi_, "DB") && given(cgi_, "DC")) {
    newer = cgi_.state().param("DB");
    older = cgi_.state().param("DC");
  } else {
    setError("%s", lookupMessage(13, "kivohandler/5"));
    return 0;
  }
  std::unique_ptr<LibraryCompare> compare = newLibraryCompare(0);
  if (!compare) {
    setError("%s", lookupMessage(14, "kivohandler/6"));
    return 0;
  }
  if (!compare->compare(cgi_, newer, older)) {
    // The message is a format that takes in the reason left in the request state by the failed
    // comparison.
    setError(lookupMessage(15, "kivohandler/7"), cgi_.state().errorText());
    return 0;
  }
  cgi_.state().contentType = "text/html";
  cgi_.state().fileName = "compare.html";
  return 1;
}

namespace {

// resolve(ID, LI, DB) and resolve(IC, LC, DC) of the compare actions.
int resolveBoth(KivoHandler& h) {
  // The second library is not resolved when the first fails, and the result is then 0.
  return resolveLibraryLabel(h, "ID", "LI", "DB", true) && resolveLibraryLabel(h, "IC", "LC", "DC", false);
}

// The entry of one compare page: the libraries resolved, then the page.
template <int (ComparePages::*page)()>
int comparePage(KivoHandler& h, const char*) {
  // Stops before any page object is made, so the pages can count on both libraries being resolved.
  if (!resolveBoth(h)) return 0;
  ComparePages compare(h.cgi());
  // The page runs first; its result is then handed to the handler together with the page object,
  // which ends with this function.
  return h.takeResult((compare.*page)(), compare);
}

}  // namespace

// Maps the action names to their entries. The two redispatched names do not resolve the libraries
// themselves; that happens in the entry they are sent on to. COMPMSG and COMPEXT give the same
// wait page.
std::vector<KivoAction> compareActionEntries() {
  return {
      // The compare button of a library page asks for the selection.
      {"COMPBUT", [](KivoHandler& h, const char*) { return h.redispatch("COMPSEL"); }},
      {"COMPSEL", comparePage<&ComparePages::compareSelect>},
      {"COMPMSG", comparePage<&ComparePages::compareWait>},
      {"COMPEXT", comparePage<&ComparePages::compareWait>},
      {"COMPEXE", comparePage<&ComparePages::runCompare>},
      // The compare form of a library page: the wait page of the comparison.
      {"COMPARE", [](KivoHandler& h, const char*) { return h.redispatch("COMPMSG"); }},
  };
}

}  // namespace kivo
