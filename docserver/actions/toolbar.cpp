// The toolbar frame of the library frameset: search field, navigation,
// language list and feature buttons, and the hidden forms that the top
// page's script fills.
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/util/latin1.h"
#include "base/util/options.h"
#include "base/util/urltext.h"
#include "base/util/version.h"
#include "base/vez/uzsession.h"
#include "base/vez/vezprotocol.h"
#include "base/web/cgihandler.h"
#include "base/web/cgipages.h"
#include "docserver/actions/kivopagehandler.h"
#include "docserver/core/pagetext.h"

#include <cctype>

namespace kivo::embedded {
extern const std::string_view toolbar_js;
}

namespace kivo {

namespace {

std::string image(int number) { return std::string("voz:/kivo?VR=") + kReleaseCode + "&amp;AC=tbimg&amp;IM=" + std::to_string(number); }

// One toolbar button: a cell with its image and handlers.
std::string button(const char* id, const char* action, int number, const char* title, int width = 0) {
  std::string w = width ? " width='" + std::to_string(width) + "'" : std::string();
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

std::string hidden(const char* name, const std::string& value) {
  return std::string("<input type='hidden' name='") + name + "' value='" + escapeHtml(value) + "' />\n";
}

}  // namespace

int KivoPageHandler::toolbarPage() {
  if (!cgi_.checkServer()) return 0;
  cgi_.freeDocBuffer();
  UzSession* session = cgi_.session();
  UzReplyPtr info = session->info();
  if (!info || info->status != 200) {
    setError(lookupMessage(40, "kivohandler/29"), escapeHtml(session->addressText()).c_str(),
             escapeHtml(session->errorText()).c_str());
    return 0;
  }
  if (!cgi_.allocDocBuffer(18000)) {
    setError(lookupMessage(41, "kivohandler/30"), 18000ul + 20480ul);
    return 0;
  }
  cgi_.doc.length = 0;

  std::string id = paramText(cgi_, "ID").substr(0, 15);
  if (id.empty()) id = "0";
  const bool uzOnUrl = (cgi_.flags & kFlagAllowUzOnUrl) != 0;
  const std::string uzInput = uzOnUrl ? "<input type='hidden' name='UZ' value='<!--@@uzaddr-->' />\n" : std::string();

  std::string page = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
                     "lang=\"en\" xml:lang=\"en\">\n<head>";
  if (cgi_.charEncodingSet && !cgi_.charEncoding.empty())
    page += "\n<!-- Meta information: to specify EUC-JP encoding for Japanese input if necessary -->\n"
            "<meta http-equiv=\"Content-type\" content=\"text/html; charset=" + escapeHtml(cgi_.charEncoding) + "\" />\n";

  int whatsNew = 0;
  for (const char* p = kReleaseCode; *p; ++p)
    if (std::isdigit(static_cast<unsigned char>(*p))) {
      while (std::isdigit(static_cast<unsigned char>(*p))) whatsNew = whatsNew * 10 + (*p++ - '0');
      break;
    }
  std::string host = cgi_.selfHost.size() > 1 ? cgi_.selfHost.substr(1) : std::string();
  // A cookie domain needs a dot; without one the cookie is the host's own.
  std::string cookieHost = host.find('.') != std::string::npos ? host : std::string();

  page += "\n<title>KIVO toolbar - [KIVOwin]</title>\n<script type='text/javascript' language='JavaScript'>\n";
  page += fillTemplate(embedded::toolbar_js, {{"SUGGESTBASE", escapeScriptString(cgi_.protocol + cgi_.selfUrl)},
                                              {"WHATSNEW", std::to_string(whatsNew)},
                                              {"COOKIEHOST", escapeScriptString(cookieHost)}});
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
  page += "<!--@@noprnt--><form method='get' name=\"lib\" action=\"voz:/kivo\" target=\"kivodoc\" "
          "onSubmit='javascript:return top.checkSearch();' autocomplete='off'>\n"
          "<script type='text/javascript'>document.write(\"<input type='hidden' name='li' value='\" + "
          "String(top.libId || '').replace(/[&'\\\"<>]/g, '') + \"' />\");</script>\n";
  page += "<table cellspacing='0' cellpadding='0' oncontextmenu='return showBrowserMenu(event)'><tr>\n"
          "<td><div id='search_field'><input type='text' id='search_inp' name='PA' value='' "
          "onfocus='emptySearchField()' onblur='resetSearchBlur()' onkeyup='return handleKeyMovement(event)' />";
  page += button("b0", "if (top.checkSearch()) document.forms['lib'].submit()", 132,
                 "Search document title / keyword / identity / body text");
  page.replace(page.rfind("<td><img"), 4, "");  // the search button sits in the search box
  page.replace(page.rfind("</td>\n"), 6, "</div></td>\n");
  page += button("search_hit", "top.findInPage()", 134, lookupUiText(149), 23);
  page += separator("sep3");
  page += button("b1", "top.pressButton(\"bck\")", 127, "Go back");
  page += button("b2", "top.pressButton(\"fwd\")", 126, "Go forward");
  page += separator("sep1");

  if (cgi_.flags & kFlagLanguageCodes) {
    UzReplyPtr langs = session->langlist();
    if (langs && langs->status == 200) {
      std::vector<std::string> codes = vez::splitWords(langs->text);
      std::string only = codes.size() == 1 ? codes[0] : std::string();
      if (!(codes.size() == 1 && equalNoCase(only, "EN")) && !codes.empty()) {
        page += "<td><select id='LANGLIST' name='LANGLIST' class='lang_list' onchange='top.switchDocLang()'>\n"
                "<option value='' selected='selected'>Language:</option>\n";
        for (const std::string& code : codes) {
          std::string upper = code;
          upperCase(upper);
          const ParamPair* named = cgi_.languageCodes().find(upper.c_str());
          if (!named) named = cgi_.languageCodes().find(code.c_str());
          std::string label = named && named->text() && *named->text() ? named->text() : code;
          page += "<option value='" + escapeHtml(code) + "'>" + escapeHtml(label) + "</option>\n";
        }
        page += "</select></td>\n" + separator("sep2");
      }
    }
  }

  page += button("b3", "top.bookmarkAction('ADD_BOOKMARK',0,0)", 128,
                 "Bookmark this document in browser favorites. This bookmark will work only if Kivo for Windows is "
                 "already started.");
  if (cgi_.param("TB") && (cgi_.flags & kFlagUseAnnotation))
    page += button("annot", "top.pressButton(\"annotation\")", 59, "Create/show annotations");
  page += separator("sep2");
  page += button("b4", "top.change2PDF()", 131, "Show this document as PDF");
  if (cgi_.flags & kFlagUsePrint) page += button("b5", "top.browserPrint()", 130, "Print this document", 23);
  page += separator("sep3", true);
  if (cgi_.flags & kFlagUseHelp) page += button("b7", "top.openHelp(\"DocumentBrowser\")", 129, "Show help");
  page += formatText("<td id='whatsnewrow' class='wnr'><div id='wn1' class='wn' title=\"See what's new in Kivo version %d\""
                     " onclick=\"top.openHelp('WhatsNew'); setCookieWhatsNew(whatsNewCookie(), cookieHost, 1);"
                     " showWhatsNewText();\">What's new!</div></td>\n",
                     whatsNew);
  if (!cgi_.serviceName.empty()) {
    page += "<td align='right' width='100%'><span class='qmtNew'>" + escapeHtml(cgi_.serviceName) +
            "</span><img id='space2' src='" + image(25) + "' width='0' alt='' /><img id='quillmet_logo' src='" +
            image(8) + "' width='90' alt='' /></td>\n";
  } else {
    page += "<td align='right' width='100%'><img id='space2' src='" + image(25) +
            "' width='12' alt='' /><img id='quillmet_logo' src='" + image(8) + "' width='94' alt='' /></td>\n";
  }
  page += "</tr></table>\n";

  auto cookieOr1 = [this](const char* name) {
    std::optional<std::string> v = cgi_.request().cookie(name);
    return v ? *v : std::string("1");
  };
  page += hidden("AC", "SEARCHMSG") + hidden("ST", "FULLTEXT") + hidden("SYPA", "") + hidden("ORPA", "") +
          hidden("ID", id) + hidden("OD", "0") + hidden("BA", "TITLE") + hidden("STB", "1") + hidden("TLL", "") +
          hidden("TSL", "") + uzInput + hidden("MT", cookieOr1("showAllTitles")) + hidden("SP", cookieOr1("showContext")) +
          "</form>\n";
  page += "<form method='get' name='newlib' action='voz:/kivo' target='kivomain'>\n" + hidden("FN", "kivo.html") +
          hidden("DB", "") + hidden("ID", "") + hidden("NF", "") + hidden("IX", "") + hidden("SW", "1") + uzInput +
          "</form>\n";
  page += "<form method='get' name='ssoldlib' action='voz:/kivo' target='kivomain'>\n" + hidden("AC", "DOCNOTREE") +
          hidden("BC", "") + hidden("FN", "") + hidden("DB", "") + hidden("ID", "") + uzInput + "</form>\n";
  page += "<form method='get' name='ext' action='voz:/kivo' target='kivomain'>\n" + hidden("AC", "DOCNOTREE") +
          hidden("BC", "EXTFUNC") + hidden("XF", "") + uzInput + "</form>\n";
  page += "<form method='get' name='butpressed' action='voz:/kivo' target='kivodoc'>\n" + hidden("AC", "HELP") +
          "<script type='text/javascript'>document.write(\"<input type='hidden' name='ID' value='\" + "
          "(top.isCollection == 1 && top.isSubLibrary == 1 ? '' : '" + escapeScriptString(id) +
          "') + \"' />\");</script>\n" + uzInput + "</form>\n";
  page += "<form method='get' name='sdlinfo' action='voz:/kivo' target='kivomain'>\n" + hidden("LIBSWITCH", "no") +
          hidden("ISSCHEXT", "no") + hidden("LIBTYPE", "new") + hidden("ISCH", "no") + hidden("ISPA", "no") +
          "</form>\n";
  page += "<!--@@/noprnt--></body>\n<script type='text/javascript'>showWhatsNewText();</script>\n</html>\n";
  return writeDoc(cgi_, page);
}

}  // namespace kivo
