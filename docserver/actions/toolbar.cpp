// The toolbar frame of the library frameset: search field, navigation,
// language list and feature buttons, and the hidden forms that the top
// page's script fills.
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/util/latin1.h"
#include "base/util/options.h"
#include "base/util/urltext.h"
#include "base/util/version.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzsession.h"
#include "base/vez/vezprotocol.h"
#include "base/web/cgihandler.h"
#include "base/web/cgipages.h"
#include "docserver/actions/kivopagehandler.h"
#include "docserver/core/pagetext.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace kivo::embedded {
// A template, not a finished script: toolbarHead puts values in for SUGGESTBASE, WHATSNEW and
// COOKIEHOST, so these names must stay the same in the script and in that call.
extern const std::string_view toolbar_js;
}

namespace kivo {

namespace {

// What the toolbar shows; its texts are as the request and the daemon gave
// them, the writer escapes them.
struct Toolbar {
  std::string id;          // the library of the search form ("0": none)
  // When set, toolbarForms adds a hidden UZ field to each of its forms but sdlinfo.
  bool uzInput = false;    // the forms carry the daemon's address
  std::string encoding;    // the encoding the page declares; empty: none
  std::string suggestBase;
  int whatsNew = 0;        // the release number "What's new!" tells about
  std::string cookieHost;  // the domain of the "What's new" cookie; empty: the host's own
  std::vector<std::pair<std::string, std::string>> languages;  // code and label; empty: no list
  bool annotation = false, print = false, help = false;
  std::string serviceName;
  std::string showAllTitles, showContext;  // MT and SP of the search form
};

// The number of the release code ("R12A" gives 12).
int releaseNumber() {
  // Only the first run of digits counts: "R12A3" gives 12, not 123. A code without digits gives 0.
  int number = 0;
  for (const char* p = kReleaseCode; *p; ++p)
    if (std::isdigit(static_cast<unsigned char>(*p))) {
      while (std::isdigit(static_cast<unsigned char>(*p))) number = number * 10 + (*p++ - '0');
      // The inner loop has moved p past the digits, perhaps onto the closing null. Without this
      // break the outer ++p would step over that null and read on behind the string.
      break;
    }
  return number;
}

// The languages the daemon has, each with its name from LanguageCodes; a
// daemon of English only has no list.
std::vector<std::pair<std::string, std::string>> languages(CgiHandler& cgi, UzSession& session) {
  std::vector<std::pair<std::string, std::string>> list;
  // A failed answer leaves the list empty and sets no error here: the toolbar then comes without
  // the language list instead of failing.
  UzAnswer langs(session.langlist(), session);
  if (!langs) return list;
  std::vector<std::string> codes = vez::splitWords(langs->text);
  // Only a lone "EN", in either case, drops the list; a single other language still gets one, with
  // one entry.
  if (codes.size() == 1 && equalNoCase(codes[0], "EN")) return list;
  for (const std::string& code : codes) {
    std::string upper = code;
    upperCase(upper);
    // The upper-case spelling is looked up first, then the code as the daemon wrote it.
    const ParamPair* named = cgi.languageCodes().find(upper.c_str());
    if (!named) named = cgi.languageCodes().find(code.c_str());
    // The daemon's own spelling stays the value the list sends; only the label comes from the
    // table. A code that is not in the table, or has an empty name there, is its own label.
    list.emplace_back(code, named && named->text() && *named->text() ? named->text() : code);
  }
  return list;
}

// Gathers from the request, the settings and the daemon all that varies between toolbars. The
// functions that write the page see only the Toolbar, so a new condition is read here and handed
// on as a field.
Toolbar toolbarModel(CgiHandler& cgi, UzSession& session) {
  Toolbar m;
  // An ID is cut to its first 15 characters; a missing or empty one becomes "0" on the next line.
  m.id = paramText(cgi, "ID").substr(0, 15);
  if (m.id.empty()) m.id = "0";
  m.uzInput = (cgi.state().flags & kFlagAllowUzOnUrl) != 0;
  if (cgi.settings().charEncodingSet) m.encoding = cgi.settings().charEncoding;
  m.suggestBase = cgi.settings().protocol + cgi.state().selfUrl;
  m.whatsNew = releaseNumber();
  // The first character of selfHost is dropped, so "/docs.lan" would leave "docs.lan". The size
  // test turns a host of one character or none into an empty string.
  std::string host = cgi.state().selfHost.size() > 1 ? cgi.state().selfHost.substr(1) : std::string();
  // A cookie domain needs a dot; without one the cookie is the host's own.
  if (host.find('.') != std::string::npos) m.cookieHost = host;
  // The daemon is asked for its languages only when the flag is set; otherwise the list stays
  // empty and toolbarRow leaves it out.
  if (cgi.state().flags & kFlagLanguageCodes) m.languages = languages(cgi, session);
  // Needs both the flag and a TB parameter in the request; the value of TB is not looked at.
  m.annotation = cgi.state().param("TB") && (cgi.state().flags & kFlagUseAnnotation);
  m.print = cgi.state().flags & kFlagUsePrint;
  m.help = cgi.state().flags & kFlagUseHelp;
  m.serviceName = cgi.settings().serviceName;
  // A browser without the cookie counts as "1". A cookie that is there is taken as sent, so its
  // value needs the escaping that hidden() does.
  auto cookieOr1 = [&](const char* name) { return cgi.state().request().cookie(name).value_or("1"); };
  m.showAllTitles = cookieOr1("showAllTitles");
  m.showContext = cookieOr1("showContext");
  return m;
}

// The address is already written for HTML, with &amp; between its parameters. It goes into src
// attributes as it is; passing it through escapeHtml again would break the parameters.
std::string image(int number) { return std::string("voz:/kivo?VR=") + kReleaseCode + "&amp;AC=tbimg&amp;IM=" + std::to_string(number); }

// One toolbar button: a cell with its image and handlers.
std::string button(const char* id, const char* action, int number, const char* title, int width = 0) {
  // A width of 0 means no width attribute, which leaves the size to the tbar_but style.
  std::string w = width ? " width='" + std::to_string(width) + "'" : std::string();
  // The attributes stand in single quotes and the actions hold quotes of their own, as in
  // document.forms['lib'], so the action must be escaped; the browser undoes this before it runs
  // the script. The id is not escaped, so pass plain literals. toolbarRow relies on the text
  // starting with exactly "<td>" and ending with "</td>" and a newline.
  return std::string("<td><img class='tbar_but' id='") + id + "' src='" + image(number) + "'" + w + " alt='' title='" +
         escapeHtml(title) + "' tabindex='0'" + " onmouseup='buttonKey(event, this, function () { " + escapeHtml(action) +
         "; })' onkeydown='buttonKey(event, this, function () { " + escapeHtml(action) + "; })'" +
         " onmousedown='mouseDownBut(this); hideContextMenu();' onmouseover='mouseOverBut(this)'"
         " onmouseout='mouseOutBut(this)' /></td>\n";
}

std::string separator(const char* id, bool withClass = false) {
  return std::string("<td><img id='") + id + "'" + (withClass ? " class='tbar_sep'" : "") + " src='" + image(26) +
         "' alt='' /></td>\n";
}

// Only the value is escaped; the name must be a plain literal.
std::string hidden(const char* name, const std::string& value) {
  return std::string("<input type='hidden' name='") + name + "' value='" + escapeHtml(value) + "' />\n";
}

// The page up to the body: its encoding, its script and its style.
std::string toolbarHead(const Toolbar& m) {
  std::string page = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
                     "lang=\"en\" xml:lang=\"en\">\n<head>";
  if (!m.encoding.empty())
    page += "\n<!-- Meta information: to specify EUC-JP encoding for Japanese input if necessary -->\n"
            "<meta http-equiv=\"Content-type\" content=\"text/html; charset=" + escapeHtml(m.encoding) + "\" />\n";
  page += "\n<title>KIVO toolbar - [KIVOwin]</title>\n<script type='text/javascript' language='JavaScript'>\n";
  // These values land inside script text, not in HTML, hence escapeScriptString for the two
  // strings. The release number is digits only and goes in as it is.
  page += fillTemplate(embedded::toolbar_js, {{"SUGGESTBASE", escapeScriptString(m.suggestBase)},
                                              {"WHATSNEW", std::to_string(m.whatsNew)},
                                              {"COOKIEHOST", escapeScriptString(m.cookieHost)}});
  page += "</script>\n<style type='text/css'>\n"
          "body { background-color: #e5e5e5; margin: 1px 2px; }\n"
          "#search_field { background-color: #ffffff; border: 1px solid #aaaaaa; width: 300px; position: relative; }\n"
          "#search_inp { border: none; color: #b0b0b0; font-style: italic; font-size: 10pt; width: 273px; height: 18px; }\n"
          ".tbar_but { width: 27px; height: 22px; background-color: #e5e5e5; cursor: pointer; }\n"
          ".tbar_sep { width: 10px; height: 22px; }\n"
          ".lang_list { font-size: 8pt; }\n"
          ".qmtNew { font-weight: bold; font-size: 12px; color: #999999; }\n"
          ".wn { font-size: 9pt; color: #004499; cursor: pointer; }\n"
          ".wnr { white-space: nowrap; padding: 0 6px; }\n"
          "</style>\n</head>\n";
  // The handlers are attribute text, so && is written &amp;&amp; and < is &lt;. A key pressed
  // outside the search field is handed to onkeySearch of the kivomain frame, unless the document's
  // address holds st=advsearch, ac=info or an fn that starts with a digit. The address is put in
  // lower case first, so the patterns must be lower case too. A prompt text still in the field is
  // cleared before, so that it is not taken as a search word.
  page += "<body onload=\"setSPAndMT();resetSearchField(); top.setPDbyTB(); top.startTimer(); top.setLowerFrame();\""
          " onkeypress=\"var d = String(top.kivomain &amp;&amp; top.kivomain.kivodoc ? "
          "top.kivomain.kivodoc.location.href : '').toLowerCase(); if (event.target.id != 'search_inp' &amp;&amp; "
          "d.indexOf('st=advsearch') &lt; 0 &amp;&amp; d.indexOf('ac=info') &lt; 0 &amp;&amp; !/[?&amp;]fn=[0-9]/.test(d)"
          " &amp;&amp; top.kivomain &amp;&amp; typeof top.kivomain.onkeySearch == 'function') { var s = "
          "document.forms['lib'].elements['STB'].value; if (field().value == (top.promptText || [])[0] || "
          "field().value == (top.promptText || [])[2]) field().value = ''; top.kivomain.onkeySearch(event); }\""
          " onclick=\"if (top.crsCloseClickEvent) top.crsCloseClickEvent('CRS_Negative_feedback');\""
          " oncontextmenu=\"if (top.crsCloseClickEvent) top.crsCloseClickEvent('CRS_Negative_feedback'); "
          "return showBrowserMenu(event);\">\n";
  return page;
}

// The bar itself: the search field, the buttons and the language list.
std::string toolbarRow(const Toolbar& m) {
  std::string row = "<table cellspacing='0' cellpadding='0' oncontextmenu='return showBrowserMenu(event)'><tr>\n"
                    "<td><div id='search_field'><input type='text' id='search_inp' name='PA' value='' "
                    "onfocus='emptySearchField()' onblur='resetSearchBlur()' onkeyup='return handleKeyMovement(event)' />";
  // The search button sits in the search box.
  std::string search = button("b0", "if (top.checkSearch()) document.forms['lib'].submit()", 132,
                              "Search document title / keyword / identity / body text");
  // Takes the button out of its own cell, since it shares the cell of the search field: 4
  // characters are "<td>" at the front, 6 are "</td>" and the newline at the end. A change to the
  // cell tags in button() must change these numbers.
  row += search.substr(4, search.size() - 4 - 6) + "</div></td>\n";
  row += button("search_hit", "top.findInPage()", 134, lookupUiText(149), 23);
  row += separator("sep3");
  row += button("b1", "top.pressButton(\"bck\")", 127, "Go back");
  row += button("b2", "top.pressButton(\"fwd\")", 126, "Go forward");
  row += separator("sep1");
  // The list brings its own separator, so without languages neither appears.
  if (!m.languages.empty()) {
    row += "<td><select id='LANGLIST' name='LANGLIST' class='lang_list' onchange='top.switchDocLang()'>\n"
           "<option value='' selected='selected'>Language:</option>\n";
    // Code and label come from the daemon and the table unescaped, so both are escaped here.
    for (const auto& [code, label] : m.languages)
      row += "<option value='" + escapeHtml(code) + "'>" + escapeHtml(label) + "</option>\n";
    row += "</select></td>\n" + separator("sep2");
  }
  row += button("b3", "top.bookmarkAction('ADD_BOOKMARK',0,0)", 128,
                "Bookmark this document in browser favorites. This bookmark will work only if Kivo is "
                "already started.");
  if (m.annotation) row += button("annot", "top.pressButton(\"annotation\")", 59, "Create/show annotations");
  row += separator("sep2");
  row += button("b4", "top.change2PDF()", 131, "Show this document as PDF");
  if (m.print) row += button("b5", "top.browserPrint()", 130, "Print this document", 23);
  row += separator("sep3", true);
  if (m.help) row += button("b7", "top.openHelp(\"DocumentBrowser\")", 129, "Show help");
  // This text is a format for the %d; any other percent sign added to it would have to be written
  // for formatText as well. The click opens the help, then sets the cookie, then calls
  // showWhatsNewText again.
  row += formatText("<td id='whatsnewrow' class='wnr'><div id='wn1' class='wn' title=\"See what's new in Kivo version %d\""
                    " onclick=\"top.openHelp('WhatsNew'); setCookieWhatsNew(whatsNewCookie(), cookieHost, 1);"
                    " showWhatsNewText();\">What's new!</div></td>\n",
                    m.whatsNew);
  // In both cases the last cell takes the remaining width, which keeps the buttons together at the
  // left. With a service name the spacer shrinks from 12 to 0 and the logo from 94 to 90.
  if (!m.serviceName.empty()) {
    row += "<td align='right' width='100%'><span class='qmtNew'>" + escapeHtml(m.serviceName) +
           "</span><img id='space2' src='" + image(25) + "' width='0' alt='' /><img id='quillmet_logo' src='" +
           image(8) + "' width='90' alt='' /></td>\n";
  } else {
    row += "<td align='right' width='100%'><img id='space2' src='" + image(25) +
           "' width='12' alt='' /><img id='quillmet_logo' src='" + image(8) + "' width='94' alt='' /></td>\n";
  }
  return row + "</tr></table>\n";
}

// The hidden forms the top page's script fills and sends.
std::string toolbarForms(const Toolbar& m) {
  // The value is a marker in comment form, not the address itself. It is written out by hand
  // because hidden() would escape its angle brackets and the marker would no longer be found.
  const std::string uzInput = m.uzInput ? "<input type='hidden' name='UZ' value='<!--@@uzaddr-->' />\n" : std::string();
  // These fields have no opening form tag here: they belong to the form "lib" that toolbarHtml
  // opens before the toolbar row, and the </form> at their end closes it. They must therefore stay
  // first, right after the row.
  std::string forms = hidden("AC", "SEARCHMSG") + hidden("ST", "FULLTEXT") + hidden("SYPA", "") + hidden("ORPA", "") +
                      hidden("ID", m.id) + hidden("OD", "0") + hidden("BA", "TITLE") + hidden("STB", "1") +
                      hidden("TLL", "") + hidden("TSL", "") + uzInput + hidden("MT", m.showAllTitles) +
                      hidden("SP", m.showContext) + "</form>\n";
  forms += "<form method='get' name='newlib' action='voz:/kivo' target='kivomain'>\n" + hidden("FN", "kivo.html") +
           hidden("DB", "") + hidden("ID", "") + hidden("NF", "") + hidden("IX", "") + hidden("SW", "1") + uzInput +
           "</form>\n";
  forms += "<form method='get' name='ssoldlib' action='voz:/kivo' target='kivomain'>\n" + hidden("AC", "DOCNOTREE") +
           hidden("BC", "") + hidden("FN", "") + hidden("DB", "") + hidden("ID", "") + uzInput + "</form>\n";
  forms += "<form method='get' name='ext' action='voz:/kivo' target='kivomain'>\n" + hidden("AC", "DOCNOTREE") +
           hidden("BC", "EXTFUNC") + hidden("XF", "") + uzInput + "</form>\n";
  // The ID field is written by the browser while it reads the page: empty if top.isCollection and
  // top.isSubLibrary are both 1, otherwise the library of this toolbar. The id stands in a script
  // string, hence escapeScriptString.
  forms += "<form method='get' name='butpressed' action='voz:/kivo' target='kivodoc'>\n" + hidden("AC", "HELP") +
           "<script type='text/javascript'>document.write(\"<input type='hidden' name='ID' value='\" + "
           "(top.isCollection == 1 && top.isSubLibrary == 1 ? '' : '" + escapeScriptString(m.id) +
           "') + \"' />\");</script>\n" + uzInput + "</form>\n";
  forms += "<form method='get' name='sdlinfo' action='voz:/kivo' target='kivomain'>\n" + hidden("LIBSWITCH", "no") +
           hidden("ISSCHEXT", "no") + hidden("LIBTYPE", "new") + hidden("ISCH", "no") + hidden("ISPA", "no") +
           "</form>\n";
  return forms;
}

// The form "lib" starts before the row, so the search text PA and LANGLIST are sent with it. The
// li value from top.libId loses & ' " < and > before it is written into the markup.
// showWhatsNewText runs after the body, when the element wn1 exists.
std::string toolbarHtml(const Toolbar& m) {
  return toolbarHead(m) +
         "<!--@@noprnt--><form method='get' name=\"lib\" action=\"voz:/kivo\" target=\"kivodoc\" "
         "onSubmit='javascript:return top.checkSearch();' autocomplete='off'>\n"
         "<script type='text/javascript'>document.write(\"<input type='hidden' name='li' value='\" + "
         "String(top.libId || '').replace(/[&'\\\"<>]/g, '') + \"' />\");</script>\n" +
         toolbarRow(m) + toolbarForms(m) +
         "<!--@@/noprnt--></body>\n<script type='text/javascript'>showWhatsNewText();</script>\n</html>\n";
}

}  // namespace

// Returns 0 when a step fails, otherwise what the document writer's append returns. The page is
// built only after the daemon has answered and the buffer is there.
int KivoPageHandler::toolbarPage() {
  if (!cgi_.checkServer()) return 0;
  cgi_.freeDocBuffer();
  UzSession* session = cgi_.session();
  // The answer's text is not used; the call only finds out whether the daemon responds, so that a
  // failure gives an error page instead of a toolbar.
  UzAnswer info(session->info(), session);
  if (!info) {
    // The address and the error text are escaped because setError does not get them as HTML.
    setError(lookupMessage(40, "kivohandler/29"), escapeHtml(session->addressText()).c_str(),
             escapeHtml(session->errorText()).c_str());
    return 0;
  }
  if (!cgi_.allocDocBuffer(18000)) {
    setError(lookupMessage(41, "kivohandler/30"), 18000ul + 20480ul);
    return 0;
  }
  // The length is set back to 0 before writing, so that the page starts at the beginning of the
  // new buffer.
  cgi_.state().doc.length = 0;
  return cgi_.docWriter().append(toolbarHtml(toolbarModel(cgi_, *session)));
}

}  // namespace kivo
