// The two search forms: the advanced search of a library or collection
// (ADVSEARCH) and the search in all or selected libraries (DOCSEARCH).
// Every value from the request, a cookie or the daemon is escaped for the
// place it goes to: attribute, HTML text or script string.
#include "base/doc/docnum.h"
#include "base/texts/messages.h"
#include "base/util/ascii.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/util/version.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzsession.h"
#include "base/web/cgipages.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/kivohandler.h"
#include "docserver/core/pagetext.h"
#include "docserver/search/searchactions.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace kivo::embedded {
extern const std::string_view advsearch_html, advsearch_js, scopesearch_html, scopesearch_js, searchchecks_js,
    searchfields_html, searchstyle_html;
}

namespace kivo {

namespace {

constexpr size_t kScopePageSize = 16384;
// Room for the page around the type list. advancedForm adds the length of the list, so 5000
// characters of options ask for 18432 + 5000 = 23432.
constexpr size_t kAdvancedPageExtra = 0x4800;
constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

struct DocumentType {
  const char* value;
  const char* label;
};

// The entries are in order of their labels, and documentTypeOptions keeps that order. advancedForm
// searches the finished list for the Command Description label, so a change to that wording also
// changes the flag it passes to the page.
constexpr DocumentType kDocumentTypes[] = {
    {"15542", "Adaptation Direction (155 42)"},
    {"15518", "Application Information (155 18)"},
    {"19082", "Command Description (190 82)"},
    {"10922", "Correction Note (109 22)"},
    {"1551", "Description (1551)"},
    {"15517", "Function Specification (155 17)"},
    {"1531", "Installation Instruction (1531)"},
    {"15519", "Interwork Description (155 19)"},
    {"1546", "Job Procedure (1546)"},
    {"19080", "Manual Page (190 80)"},
    {"1538", "Method Description (1538)"},
    {"1543", "Operating Instructions (1543)"},
    {"15431", "Operational Instruction (154 31)"},
    {"19084", "Parameter Description (190 84)"},
    {"19083", "Printout Description (190 83)"},
    {"10921", "Product Revision Information (109 21)"},
    {"19602", "Table Description (196 02)"},
    {"1553", "User Guide (1553)"},
};

std::string attr(std::string_view text) { return escapeAttribute(text); }
std::string js(std::string_view text) { return escapeScriptString(text); }

// A script value: the quoted string, or null when the parameter is absent.
std::string jsOrNull(const char* value) { return value ? "'" + js(value) + "'" : std::string("null"); }

// MT and SP of the query forms: a cookie's "0", else "1"; nothing else of
// the cookie reaches the page.
std::string cookieSwitch(const CgiHandler& cgi, const char* cookie) {
  std::optional<std::string> value = cgi.state().request().cookie(cookie);
  return value && *value == "0" ? "0" : "1";
}

// The browser turns the first value back into a plain "&" when it submits the form, and the NOT
// value begins with a space. The name goes in unescaped, so it must stay a constant of the code.
std::string operatorList(const char* name) {
  return std::string("<select name=\"") + name +
         "\"><option value=\"&amp;\">AND</option><option value=\"|\">OR</option>"
         "<option value=\" -\">NOT</option></select>";
}

// A body-text field after its label or its operator list.
std::string bodyTextRow(const std::string& head, const char* field) {
  // The caller's head has to be one complete cell, since this adds the second cell and closes the
  // row.
  return "<tr>" + head + "\n<td><input type=\"text\" name=\"" + field +
         "\" size=\"40\" onkeypress=\"return checkValue(event)\" /></td></tr>\n";
}

// PA, then PA2 to PA4 each after the operator that joins it.
std::string bodyTextFields() {
  std::string rows = bodyTextRow("<td class=\"lbl\">Document body text:</td>", "PA");
  // The two lists run in parallel: FS joins PA2 to what stands before it, FS2 joins PA3 and FS3
  // joins PA4. A new field needs an entry in both, and a higher loop bound.
  const char* operators[] = {"FS", "FS2", "FS3"};
  const char* fields[] = {"PA2", "PA3", "PA4"};
  for (int i = 0; i < 3; ++i)
    rows += bodyTextRow("<td align=\"right\">" + operatorList(operators[i]) + "</td>", fields[i]);
  return rows;
}

std::string uzField(const CgiHandler& cgi) {
  // The value is a literal marker, not an address, and this function does not replace it. Without
  // the flag the form carries no UZ field at all.
  return cgi.state().flags & kFlagAllowUzOnUrl ? "<input type=\"hidden\" name=\"UZ\" value=\"<!--@@uzaddr-->\" />\n"
                                               : std::string();
}

std::string charsetMeta(const CgiHandler& cgi) {
  return cgi.settings().charEncodingSet ? "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\" />\n"
                                        : std::string();
}

// The fields both forms share: the body-text fields (when the form has
// them), title, keyword, number and the type list.
std::string searchFields(const std::string& bodyFields, const std::string& types) {
  // The inner template is filled first, and its result becomes the single FIELDS value of either
  // page. Both arguments must already be HTML.
  return fillTemplate(embedded::searchfields_html, {{"BODYFIELDS", bodyFields}, {"TYPES", types}});
}

// A library title from splitTitle ('&' already as "&amp;") as HTML text.
std::string titleText(const std::string& title) { return escapeHtml(plainAmpersands(title)); }

}  // namespace

std::string documentTypeOptions() {
  std::string out;
  for (const DocumentType& t : kDocumentTypes)
    out += std::string("            <option value=\"") + t.value + "\">" + t.label + "</option>\n";
  return out;
}

// Works in three stages: find out whether ID names a collection and list its member libraries,
// obtain the document types, then fill the page. The order matters because the types are read
// through the document buffer, which is renewed for the page afterwards. A request without an ID
// skips the first stage and gets the form for a single library.
int SearchActions::advancedForm() {
  if (!cgi_.checkServer()) {
    setError(lookupMessage(33, "SearchActions/7.1"), cgi_.state().errorText());
    return 0;
  }
  UzSession* session = cgi_.session();
  bool collection = false;
  std::string collectionLabel;
  // The collection's identifier, then each member library's; the list
  // entries (value, label) of the member libraries.
  std::vector<std::string> ids;
  std::vector<std::pair<std::string, std::string>> members;
  if (const char* id = nonEmpty(paramValue(params_, "ID"))) {
    const std::string library = id;
    // An answer without nodes is treated like a failed one, so the front node below exists.
    UzAnswer r(session->mllist(library), session);
    if (!r || r->nodes.empty()) {
      setError(lookupMessage(220, "kivohandler/82"), escapeHtml(session->addressText()).c_str(),
               escapeHtml(session->errorText()).c_str());
      return 0;
    }
    const UzNode& entry = r->nodes.front();
    // A plus at the end of the comment marks a collection. For a plain library the ID list stays
    // empty and the page gets no library choice.
    if (endsWithPlus(entry.comment)) {
      collection = true;
      std::string title;
      splitTitle(entry.comment, title, collectionLabel);
      // The number in the path is preferred as identifier, with the ID of the request as fallback
      // when the path has none.
      ids.push_back(numberOfValue(entry.pathText).empty() ? library : numberOfValue(entry.pathText));
      // The collection itself is the first entry. Its text is made HTML here, because the option
      // lines below insert labels without escaping them again.
      members.emplace_back(ids.front(), collectionLabel.empty() ? titleText(title) : escapeHtml(collectionLabel));
      std::vector<std::string> references;
      // A collection whose reference file cannot be fetched still gets its form, with the
      // collection as the only entry in the list.
      if (auto refs = session->fetchFile(numberOfValue(entry.pathText), "library-references.xml"))
        references = readLibraryReferences(*refs);
      for (const std::string& reference : references) {
        std::string label, referenceTitle, number, shownTitle;
        splitPathTitle(reference, label, referenceTitle);
        // The label with its revision state, else (a library labelled by
        // its product number alone) without it. A library of the list that
        // this server lacks cannot be searched.
        if (!cgi_.lookupLibraryLabel(label.c_str(), &number, shownTitle) || number.empty()) {
          // The second attempt cuts the reference at the first '|', so "X|Y" is looked up as "X".
          // A reference without '|' is tried whole. If this fails too, the library is skipped and
          // the loop goes on.
          label = reference.substr(0, reference.find('|'));
          if (!cgi_.lookupLibraryLabel(label.c_str(), &number, shownTitle) || number.empty()) continue;
        }
        // Both lists grow together, so the page's script and its option list name the same
        // libraries in the same order.
        ids.push_back(number);
        members.emplace_back(number, escapeHtml(label));
      }
      // Lookups that failed on the way are expected, and the texts they may have left must not
      // pass for an error of the page.
      cgi_.state().setError(nullptr);
    }
  }

  std::string types;
  // The options are built into a string of their own, so they survive the renewal of the document
  // buffer below. A missing file is no error: its text is cleared and the built-in list takes
  // over, as it does when the file yields no options.
  if (fetchLibraryFile("dec-classes.xml")) types = decClassOptions(cgi_.state().doc.text());
  cgi_.state().setError(nullptr);
  if (types.empty()) types = documentTypeOptions();
  // The label is matched letter for letter, including the spaced number. The built-in list
  // contains it, so the flag is 1 whenever that list is used.
  const int isColOvu = types.find("Command Description (190 82)") != std::string::npos ? 1 : 0;

  // Has to come after the type file has been read, since both use the document buffer.
  if (!freshDocBuffer(cgi_, *this, types.size() + kAdvancedPageExtra, 39, "SearchActions/8")) return 0;
  cgi_.state().contentType = "text/html";

  std::string idLines;
  // Each identifier lands between single quotes in a script, so it needs script escaping here,
  // whereas the option values below need attribute escaping.
  for (const std::string& id : ids) idLines += "collectionIds.push('" + js(id) + "');\n";
  std::string within;
  if (collection) {
    within =
        "<tr><td class=\"lbl\">Search within</td><td>"
        "<input type=\"radio\" name=\"selectLib\" value=\"all\" checked=\"checked\" />All libraries "
        "<input type=\"radio\" name=\"selectLib\" value=\"selected\" />Selected libraries</td></tr>\n"
        "<tr><td></td><td><select name=\"libList\" multiple=\"multiple\" size=\"5\" "
        "onchange=\"checkSelectionRadio()\">\n";
    for (const auto& [value, label] : members)
      within += "<option value=\"" + attr(value) + "\">" + label + "</option>\n";
    within += "</select></td></tr>\n";
  }
  const std::string page = fillTemplate(
      embedded::advsearch_html,
      {{"CHARSET", charsetMeta(cgi_)},
       {"ISCOLOVU", isColOvu ? "1" : "0"},
       {"COLLECTION", collection ? "true" : "false"},
       {"COLLECTIONLABEL", js(collectionLabel)},
       {"IDLINES", idLines},
       {"CHECKS", std::string(embedded::searchchecks_js) + sentLengthScript()},
       {"SCRIPT", embedded::advsearch_js},
       {"STYLE", embedded::searchstyle_html},
       {"FIELDS", searchFields(bodyTextFields(), types)},
       {"WITHIN", within},
       {"DB", attr(paramText(params_, "DB"))},
       {"ID", attr(paramText(params_, "ID"))},
       {"MT", cookieSwitch(cgi_, "showAllTitles")},
       {"SP", cookieSwitch(cgi_, "showContext")},
       {"SL", collection ? "<input type=\"hidden\" name=\"SL\" value=\"" + attr(collectionLabel) + "\" />\n"
                         : std::string()},
       {"UZ", uzField(cgi_)}});
  // The declaration, doctype and opening element go ahead of the filled template in one append,
  // whose result is the result of the form.
  return cgi_.docWriter().append(std::string(kXmlDeclaration) + std::string(pages::doctype()) +
                                 std::string(pages::htmlElement()) + page);
}

// Builds one page in two forms. Without a usable LIBCOUNT it searches all libraries and offers no
// body-text fields; with one it lists the chosen libraries and adds those fields. The full library
// list is fetched in both cases, as the help archive is looked for in it, and a failure there ends
// the call with an error.
int SearchActions::scopeForm() {
  if (!cgi_.checkServer()) return 0;
  if (!freshDocBuffer(cgi_, *this, kScopePageSize, 39, "SearchActions/8")) return 0;
  UzSession* session = cgi_.session();
  UzAnswer all(session->mllist(""), session);
  if (!all) {
    setError(lookupMessage(48, "SearchActions/9"), escapeHtml(session->addressText()).c_str(),
             escapeHtml(session->errorText()).c_str());
    return 0;
  }
  // Cleared first, so a repeated call does not add to an earlier count.
  docRequest(cgi_).helpCount = 0;
  for (const UzNode& n : all->nodes) {
    if (n.name.find("kivo_help.ahx") == std::string::npos) continue;
    ++docRequest(cgi_).helpCount;
    // With several help archives the last one in the list is kept, while the count tells the page
    // how many there were.
    cgi_.state().helpArchive = n.name;
  }

  const char* countText = nonEmpty(paramValue(params_, "LIBCOUNT"));
  // Text without leading digits converts to 0, which selects the form for all libraries, as a
  // negative count does.
  const long count = countText ? std::strtol(countText, nullptr, 10) : 0;
  // The count alone decides, not the identifiers found: LIBCOUNT=2 with no LIB1 or LIB2 still
  // gives the selected form, with an empty list.
  const bool selected = count >= 1;
  std::string idLines, libraries;
  if (selected) {
    // The cap of 999 bounds the number of daemon requests, whatever count the request claims. Gaps
    // are allowed: with LIBCOUNT=3 and an empty LIB2, the page lists LIB1 and LIB3.
    for (long i = 1; i <= count && i <= 999; ++i) {
      const std::string name = "LIB" + std::to_string(i);
      const char* id = nonEmpty(paramValue(params_, name.c_str()));
      if (!id) continue;
      const std::string library = id;
      idLines += "selectedIds.push('" + js(library) + "');\n";
      std::string title, label;
      UzReplyPtr r = session->mllist(library);
      // A library that the daemon does not answer for stays in the list. Its title and label
      // remain empty, and the row then shows the identifier instead.
      if (UzAnswer::accepted(r.get()) && !r->nodes.empty()) splitTitle(r->nodes.front().comment, title, label);
      libraries += "<tr><td class=\"lib\" colspan=\"2\">" +
                   (title.empty() && label.empty() ? escapeHtml(library) : titleText(title)) +
                   (label.empty() ? std::string() : " [" + escapeHtml(label) + "]") + "</td></tr>\n";
    }
  }

  // The server's own address, not a library link: opened from a library
  // window the page would carry that library's ID, which names the library
  // the help is looked for in.
  const std::string helpUrl = cgi_.settings().protocol + cgi_.state().selfUrl + "?VR=" + std::string(kReleaseCode) +
                              "&DB=" + encodeUrlComponent(cgi_.state().helpArchive) + "&FN=help.html&CH=LBmultiple";
  const char* title = selected ? "Search for documents in selected libraries" : "Search for documents in all libraries";
  // The values must be ready for their places: script strings are escaped with js, attributes with
  // attr, and the rows and fields are finished HTML. PROFILE and PRID bring their own quotes, so
  // that an absent parameter becomes a script null and an empty one an empty string.
  const std::string page = fillTemplate(
      embedded::scopesearch_html,
      {{"CHARSET", charsetMeta(cgi_)},
       {"TITLE", title},
       {"HELPCOUNT", std::to_string(docRequest(cgi_).helpCount)},
       {"HELPID", js(cgi_.state().helpArchive)},
       {"HELPURL", js(helpUrl)},
       {"SELECTED", selected ? "true" : "false"},
       {"PROFILE", jsOrNull(paramValue(params_, "PROFILE"))},
       {"PRID", jsOrNull(paramValue(params_, "PRID"))},
       {"IDLINES", idLines},
       {"CHECKS", std::string(embedded::searchchecks_js) + sentLengthScript()},
       {"SCRIPT", embedded::scopesearch_js},
       {"SCOPE",
        selected ? "Search in the following selected libraries:" : "Search in all the libraries present in the server"},
       {"LIBRARIES", libraries},
       {"STYLE", embedded::searchstyle_html},
       {"FIELDS", searchFields(selected ? bodyTextFields() : "", documentTypeOptions())},
       {"HELPBUTTON", cgi_.state().flags & kFlagUseHelp
                          ? "<input type=\"button\" name=\"help\" value=\"Help\" onclick=\"openHelp(helpUrl)\" />\n"
                          : ""},
       {"PAFIELD", selected ? "<input type=\"hidden\" name=\"PA\" value=\"\" />\n" : ""},
       {"MT", cookieSwitch(cgi_, "showAllTitles")},
       {"SP", cookieSwitch(cgi_, "showContext")},
       {"DB", attr(paramText(params_, "DB"))},
       {"UZ", uzField(cgi_)}});
  return cgi_.docWriter().append(std::string(kXmlDeclaration) + std::string(pages::doctype()) +
                                 std::string(pages::htmlElement()) + page);
}

}  // namespace kivo
