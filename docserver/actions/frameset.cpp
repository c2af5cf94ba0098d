// The library's top page (frameset of the toolbar and main frames with the
// shared script of every frame) and the tree frame's page.
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/util/version.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzreply.h"
#include "base/vez/uzsession.h"
#include "base/vez/vezprotocol.h"
#include "base/web/cgihandler.h"
#include "base/web/cgipages.h"
#include "docserver/actions/kivopagehandler.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/pagetext.h"
#include "docserver/actions/instantsearch.h"
#include "docserver/search/searchfunctions.h"

#include <cctype>

namespace kivo::embedded {
extern const std::string_view frameset_js, searchchecks_js, treeframe_html, treefilters_js;
}

namespace kivo {

namespace {

std::string js(std::string_view text) { return escapeScriptString(text); }

// The length is tested first, so a shorter text simply does not match. The rest of the text is
// ignored: "linkext2" matches "LINKEXT".
bool startsNoCase(const std::string& text, const char* prefix) {
  size_t n = std::char_traits<char>::length(prefix);
  return text.size() >= n && equalNoCase(std::string_view(text).substr(0, n), prefix);
}

std::string ui(int number) { return alertText(lookupUiText(number)); }

// The body of setLowerFrame for an external entry (kind 0). Its address
// is the frameset's parameters with the entry's own values set over them
// in that list: post-processing reads them there too (AC=CHNGLANG).
std::string lowerFrameBody(CgiHandler& cgi, ParamList& p, const std::string& idText) {
  // A copy, because the branches below overwrite AC while the later tests still need what the
  // request asked for.
  const std::string action = paramText(p, "AC");
  const bool external = startsNoCase(action, "SEARCHEXT") || startsNoCase(action, "LINKEXT") ||
                        startsNoCase(action, "COMPMEXT") || startsNoCase(action, "COMPEXT");
  if (!external) {
    // The rootid tag fills in the root folder's number; without one the
    // call still reads as a script.
    return "    var rootFolder = '<!--@@rootid-->';\n"
           "    docNoTree(\"SUB_MAIN\", /^[0-9]+$/.test(rootFolder) ? rootFolder : '', \"\", \"\");\n";
  }
  if (startsNoCase(action, "LINKEXT")) {
    p.set("AC", "CHNGLANG");
    p.set("EXT", "TRUE");
    p.set("LU", "en");
  } else if (startsNoCase(action, "SEARCHEXT")) {
    p.set("AC", "CHNGLANG");
    p.set("EXT", "TRUE");
    p.set("SCH", "TRUE");
    p.set("LU", "en");
    p.set("ID", idText);
    // OP carries the request's option bits with 0x200 added, as hex digits without a prefix: 0x41
    // gives "241". The bits in the request state stay as they are.
    p.set("OP", formatText("%x", cgi.state().optionBits | 0x200));
  } else if (startsNoCase(action, "COMPMEX")) {
    p.set("AC", "COMPMSG");
  } else {
    // A comparison can start at once when both sides are named in the same way, by two IDs or by
    // two names; otherwise the selection page comes first.
    bool ids = paramValue(p, "ID") && paramValue(p, "IC");
    bool names = paramValue(p, "DB") && paramValue(p, "DC");
    if (ids || names) {
      p.set("AC", "COMPEXE");
    } else {
      p.set("AC", "COMPSEL");
      // At most one parameter goes, and half a name pair goes before an ID: with DB and ID but no
      // DC, DB is dropped and ID stays. The ID and IC tests are reached only when neither DB nor
      // DC is there, since both together would have started the comparison above.
      const char* drop = nullptr;
      if (paramValue(p, "DB") && !paramValue(p, "DC")) drop = "DB";
      else if (paramValue(p, "DC") && !paramValue(p, "DB")) drop = "DC";
      else if (paramValue(p, "ID")) drop = "ID";
      else if (paramValue(p, "IC")) drop = "IC";
      if (drop) p.remove(p.find(drop));
    }
  }
  std::string serialized = serializeParams(p, 0, {"IM"});
  if (serialized.empty()) return {};
  // The list goes behind "XF=", not behind another parameter, so a leading separator is cut:
  // "&amp;AC=COMPSEL" becomes "AC=COMPSEL". The five characters are the length of "&amp;".
  if (serialized.rfind("&amp;", 0) == 0) serialized.erase(0, 5);
  const std::string self = js(cgi.settings().protocol + cgi.state().selfUrl);
  // The serialized list is escaped as a script string here and stored in the toolbar's form. The
  // browser then adds the search mark to the field, and only after that encodes the whole field as
  // XF, so the statements must keep this order. The DOCNOTREE action turns the "&amp;" separators
  // back into plain ones.
  std::string body =
      "    var ext = top.kivotbar.document.forms['ext'];\n"
      "    ext.elements['XF'].value = '" + js(serialized) + "';\n"
      "    var topUrl = String(top.location.href);\n"
      "    if (topUrl.toLowerCase().indexOf('st=docsearch') >= 0) ext.elements['XF'].value += '#searchmatch1';\n"
      "    else if (topUrl.toLowerCase().indexOf('st=catchword') >= 0 && topUrl.indexOf('#kw:') >= 0)\n"
      "      ext.elements['XF'].value += topUrl.substring(topUrl.indexOf('#kw:'));\n"
      "    var url = '" + self + "?AC=DOCNOTREE&BC=EXTFUNC&XF=' + encodeURIComponent(ext.elements['XF'].value);\n";
  if (cgi.state().request().browser().isOldMozilla()) body += "    url = url.split('+').join('%2B');\n";
  body += "    if (!top.kivomain || !top.kivomain.location) { top.location.reload(); return; }\n";
  if (startsNoCase(paramText(p, "FN"), "kivomain.html")) {
    // This page takes the OLDLIB way, for which DOCNOTREE demands ID, DB and FN; the url built
    // above is not used. Each value is encoded for the URL first and for the script string second,
    // the reverse of the order in which the browser undoes them.
    body += "    var tempurl = 'voz:/kivo?' + 'id=" + js(encodeUrlComponent(paramText(p, "ID"))) +
            "&FN=kivomain.html&AC=DOCNOTREE&BC=OLDLIB&DB=" + js(encodeUrlComponent(paramText(p, "DB"))) + "';\n"
            "    top.kivomain.location.href = tempurl;\n";
  } else if (cgi.state().request().browser().hasModernScripts()) {
    // The main frame is left alone when the toolbar has an sdlinfo form whose LIBSWITCH is not
    // 'no'. Without that form the address is loaded.
    body += "    var sw = top.kivotbar.document.forms['sdlinfo'];\n"
            "    if (url.indexOf('AC=') >= 0 && (!sw || sw.elements['LIBSWITCH'].value == 'no'))\n"
            "      top.kivomain.location.href = url;\n";
  } else {
    body += "    top.kivomain.location.href = url;\n";
  }
  return body;
}

// The collection context of the frameset: the reference list of SL's
// collection (read by labelToLibraryId already), else of the library's own
// references; true for a collection.
bool collectionContext(KivoHandler& h, const ParamList& params, const std::string& sl, std::string& idList) {
  CgiHandler& cgi = h.cgi();
  bool collection = false;
  if (!sl.empty()) {
    referenceIdList(h, idList);
    // The collection itself is added behind its references: number 12 with SL "AB" appends
    // "|12-AB". An empty list stays empty, so it does not begin with a separator.
    if (!docRequest(cgi).collectionMembers.empty() && !idList.empty())
      idList += "|" + std::to_string(docRequest(cgi).collectionNumber) + "-" + sl;
    docRequest(cgi).collectionFlag = true;
    collection = true;
  } else if (!h.libraryReferences(params, collection, idList)) {
    // Missing references do not stop the frameset: the error is cleared in the handler and in the
    // request state, and the page goes on with what is known.
    h.setError(nullptr);
    cgi.state().setError(nullptr);
  }
  return collection;
}

// The label without blanks and control characters, at most 100 bytes.
std::string plainLabel(const std::string& label) {
  std::string plain;
  // Blanks are dropped before the cut, so the 100 bytes count only what is kept: "SC 23 01"
  // becomes "SC2301". The casts are needed because these functions are undefined for negative char
  // values.
  for (char c : label)
    if (!std::isspace(static_cast<unsigned char>(c)) && !std::iscntrl(static_cast<unsigned char>(c))) plain += c;
  return plain.substr(0, 100);
}

// The script variables of the collection's label and title.
std::string collectionVars(KivoHandler& h, bool collection) {
  if (!collection) return "var colLibId = '';\n\nvar colLibTitle='';\n\n";
  std::string vars;
  // The title is read from keptTitle after collectionTitle has run, while its return value is the
  // label. Clearing the field first keeps a title from an earlier lookup out of this page.
  h.state().keptTitle.clear();
  std::optional<std::string> colLabel =
      collectionTitle(h, std::to_string(docRequest(h.cgi()).collectionNumber).c_str());
  if (colLabel && !colLabel->empty()) vars += "var colLibId = '" + js(*colLabel) + "';\n\n";
  if (!h.state().keptTitle.empty()) vars += "var colLibTitle = '" + js(plainAmpersands(h.state().keptTitle)) + "';\n\n";
  // A collection without a label or title is no reason to fail the page, so an error of the lookup
  // ends here.
  h.setError(nullptr);
  return vars;
}

// The head's last scripts (notes, context menu, the category filters) and
// the frames: the toolbar, and the main frame with the library's link (kind
// 3) or a blank page.
int writeFramesetEnd(KivoHandler& h, const ParamList& params, int kind) {
  CgiHandler& cgi = h.cgi();
  // Escaped for an HTML attribute, unlike the script-string form used in the head's scripts. The
  // release code in the addresses makes them differ from one release to the next, so a browser
  // does not reuse a cached script under the new address.
  const std::string self = escapeHtml(cgi.settings().protocol + cgi.state().selfUrl);
  cgi.docWriter().append(
      "<script type='text/javascript' language='JavaScript' src='" + self + "?VR=" + kReleaseCode +
      "&amp;AC=JSNOTESINLINE'> \n</script>\n<script type='text/javascript' language='JavaScript' src='" + self +
      "?VR=" + kReleaseCode + "&amp;AC=JSCMENU'> \n</script>\n");
  if (h.state().categoryMark) {
    std::string call = "top.setExpiryDate(";
    const char* names[] = {"FS", "FB", "FC", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9"};
    // Builds the twelve arguments in the order of the names, with '' for a missing one. Only "FS"
    // has 'S' as its second letter, so only the first argument gets no comma: FS=a without FB
    // begins "top.setExpiryDate('a', ''". A new name with 'S' in that place would lose its comma.
    for (const char* n : names) call += std::string(n[1] == 'S' ? "" : ", ") + "'" + js(paramText(params, n)) + "'";
    cgi.docWriter().append(
        "<script type='text/javascript' language='JavaScript' src='voz:/kivo?ac=LINK&amp;FN=dwfilters.js'>\n"
        "</script>\n<script type='text/javascript' language='JavaScript'>\n"
        "if (typeof dwf_cookie != 'undefined') " +
        call + ");\n</script>\n");
  }
  cgi.docWriter().append(
      formatText("</head>\n<frameset rows='32,*' frameborder='1' framespacing='1' border='1' "
                 "bordercolor='#cccccc'>\n<frame src='voz:/kivo?ac=toolbar&amp;VR=%s&amp;TB=%d'  "
                 "name='kivotbar' scrolling='no' frameborder='0' marginheight='1' noresize='noresize' />\n",
                 kReleaseCode, 0));
  // Kind 3 puts the document's address straight into the frame; for the others the frame starts
  // blank and setLowerFrame loads it. The list is joined to "ac=LINK" without a separator, so it
  // has to bring its own.
  const std::string address = kind == 3 ? paramsForAttribute(params, {"IM"}) : std::string();
  if (!address.empty())
    cgi.docWriter().append("<frame src='voz:/kivo?ac=LINK" + address + "' name='kivomain' ");
  else
    cgi.docWriter().append("<frame src='voz:/kivo?ac=BLANK&amp;BG=FFFFFF' name='kivomain' ");
  // Closes the frame tag that either branch above left open. The handler tests for watchDocFrame
  // because the frame may load where the top page does not define it.
  return cgi.docWriter().append("onload='if (top.watchDocFrame) top.watchDocFrame();' />\n</frameset>\n</html>\n");
}

}  // namespace

int KivoPageHandler::mainFrameset(int kind) { return mainFrameset(kind, cgi_.ownPageParams()); }

// Gathers everything that needs the server first, then writes the page from top to bottom into one
// buffer: head, script variables, shared script, setLowerFrame, frames. With kind 3 setLowerFrame
// is empty and the frame carries the link; otherwise lowerFrameBody fills it. That call changes
// params (AC, for one), so what the head needs from the list is read before it, and
// writeFramesetEnd sees the changed list.
int KivoPageHandler::mainFrameset(int kind, ParamList& params) {
  // Only lowers the expiry: a shorter one stays.
  if (cgi_.state().pageExpiry > 300) cgi_.state().pageExpiry = 300;
  std::string title, label, value;
  if (!cgi_.checkServer() || !currentLibraryLabel(params, title, label, value)) return 0;
  UzSession* session = cgi_.session();

  std::string labelNumber;
  // A label that cannot be resolved is no failure. If labelNumber stays empty, sdiLacksUserInfo
  // returns 0 for it, and the page reports the library type 'OVU'.
  if (!label.empty() && !labelToLibraryId(*this, params, label.c_str(), labelNumber)) setError(nullptr);
  const bool sdiFlag = sdiLacksUserInfo(labelNumber.c_str()) == 1;

  cgi_.freeDocBuffer();
  if (!cgi_.allocDocBuffer(280000)) {
    setError(lookupMessage(38, "kivohandler/27"), 280000ul);
    return 0;
  }
  cgi_.state().doc.length = 0;

  // Cleared first, so that a failed or empty lookup leaves no archive from before; the script then
  // gets an empty HELPARCHIVE.
  cgi_.state().helpArchive.clear();
  if (UzReplyPtr help = session->mllist("kivo_help.ahx"); UzAnswer::accepted(help.get()) && !help->nodes.empty() &&
                                                          !help->nodes.front().name.empty())
    cgi_.state().helpArchive = help->nodes.front().name;

  std::string idList;
  const std::string sl = paramText(params, "SL");
  const bool collection = collectionContext(*this, params, sl, idList);

  // Library titles come with '&' already as "&amp;" (splitTitle).
  std::string shownTitle = plainAmpersands(title);
  // Cut first and escaped afterwards: the other way round, the limit of 80 could fall inside an
  // entity such as "&amp;" and leave half of it in the title.
  cgi_.docWriter().append(std::string(pages::doctype()) + std::string(pages::htmlElement()) + "<head>\n<title>" +
                          escapeHtml(shownTitle.substr(0, 80)) + " - [KIVOwin]</title>\n");

  // At most 15 characters are used, and a missing ID becomes "0", so the script variables below
  // have a value in either case.
  std::string idText = paramText(params, "ID").substr(0, 15);
  if (idText.empty()) idText = "0";
  // The script reads the SL text, the collection and the help archive
  // (found above) from the handler.
  const bool instant =
      writeInstantSearchScript(cgi_, params, cgi_.settings().protocol, value, idText, sl.empty() ? 0 : 1, shownTitle,
                               state().collectionMark ? 1 : 0, state().libraryListMark ? 1 : 0, 0) == 1;

  // 'SDI' is written only when the document list was read and has no user information; a list that
  // could not be read gives 'OVU', the same as one that has it.
  std::string vars = "var idlilist = '" + js(idList) + "';\n\n" +
                     (sdiFlag ? "var libInfType = 'SDI';\n\n" : "var libInfType = 'OVU';\n\n") + "var libId = '" +
                     js(plainLabel(label)) + "';\n\n" + collectionVars(*this, collection);
  // What the library's pages and the toolbar read of the top page; the
  // instant-search script carries these settings itself.
  if (!instant)
    vars += "var pd = '" + js(value) + "';\nvar hashID = '" + js(idText) + "';\nvar isSubLibrary = 0;\n" +
            "var curLibtitle = '" + js(shownTitle) + "';\nvar isCollection = " + (collection ? "1" : "0") +
            ";\nvar colHashID = '" + js(std::to_string(docRequest(cgi_).collectionNumber)) + "';\nvar sllval = '" +
            js(sl) + "';\n";
  // The marker is replaced when the page goes out. If it is still there, or was filled with
  // something other than digits, the test turns rootId into an empty text.
  vars += "var rootId = '<!--@@rootid-->';\nif (!/^[0-9]+$/.test(rootId)) rootId = '';\n\n";
  cgi_.docWriter().append(vars);

  cgi_.docWriter().append(sentLengthScript());
  // The script's interface texts: @T18@ to @T29@, @T151@ and @T154@.
  static constexpr int kScriptTexts[] = {18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 151, 154};
  std::vector<std::pair<std::string, std::string>> texts;
  for (int n : kScriptTexts) texts.emplace_back("T" + std::to_string(n), ui(n));
  const std::string self = js(cgi_.settings().protocol + cgi_.state().selfUrl);
  const std::string release = js(kReleaseCode), tamo = js(cgi_.settings().tamoUrl);
  const std::string expiry = std::to_string(cgi_.settings().cookieExpiry);
  const std::string help = js(cgi_.state().helpArchive);
  const bool modern = cgi_.state().request().browser().hasModernScripts();
  // Both limits come from the constants, so the check in the browser follows when they change.
  const std::string maxPattern = std::to_string(kMaxWildcardPattern), maxWords = std::to_string(vez::kMaxSearchWords);
  const std::string tooLong = js(std::string(kSearchTooLong) + "\n" + kSearchTooLongAdvice);
  std::vector<TemplateValue> values = {{"SELF", self},        {"VR", release},
                                       {"TAMOURL", tamo},     {"CATEXPIRE", expiry},
                                       {"HELPARCHIVE", help}, {"MODERNBUTTONS", modern ? "true" : "false"},
                                       {"MAXPATTERN", maxPattern},            {"MAXWORDS", maxWords},
                                       {"TOOLONG", tooLong}};
  for (const auto& [name, text] : texts) values.emplace_back(name, text);
  // Appended as it stands: only frameset_js passes through fillTemplate, so a marker placed in
  // this script would not be filled.
  cgi_.docWriter().append(std::string(embedded::searchchecks_js));
  cgi_.docWriter().append(fillTemplate(embedded::frameset_js, values));

  // A reload opens again the document that was open (kept in the address).
  cgi_.docWriter().append(
      "\nfunction setLowerFrame() {\n" +
      (kind == 3 ? std::string() : "    if (openKeptDocument()) return;\n" + lowerFrameBody(cgi_, params, idText)) +
      "}\n//-->\n</script>\n");
  return writeFramesetEnd(*this, params, kind);
}

namespace {

// The script of dwfilters.js's dwf_js string, as script text.
std::optional<std::string> filterScript(std::string_view file) {
  // Cuts the text between the two declarations. "var dwf_js=" has 11 characters and the opening
  // quote is the twelfth, so the script starts at a + 12. A missing declaration, or one with
  // nothing behind it, gives no script, and treeFrameAction then fails.
  size_t a = file.find("var dwf_js=");
  if (a == std::string_view::npos) return std::nullopt;
  size_t b = file.find("var dwf_html=", a);
  if (b == std::string_view::npos || b - a <= 13) return std::nullopt;
  std::string out;
  for (size_t i = a + 12; i < b; ++i) {
    char c = file[i];
    char next = i + 1 < b ? file[i + 1] : '\0';
    // The file writes each script line as a string that ends in backslash, n, backslash and a real
    // line break. These three characters go and the break itself is copied, so "x;\n\" at a line's
    // end leaves "x;". This has to come before the tests below, which would otherwise take the
    // first backslash alone.
    if (c == '\\' && next == 'n' && i + 2 < b && file[i + 2] == '\\') {
      i += 2;  // a line continuation
      continue;
    }
    if (c == 'n' && next == '\\') {
      ++i;
      continue;
    }
    // Drops only the backslash; the quote is copied in the next round.
    if (c == '\\' && next == '"') continue;
    // A backslash behind one of these five characters is dropped, others are kept. The comparison
    // with a + 12 keeps file[i - 1] inside the string.
    if (c == '\\' && i > a + 12 && std::string_view(";{}()").find(file[i - 1]) != std::string_view::npos) continue;
    out += c;
  }
  // Everything behind the last brace goes, the closing quote and semicolon of the declaration
  // among it. A text without a brace is no usable script.
  size_t last = out.rfind('}');
  if (last == std::string::npos) return std::nullopt;
  out.resize(last + 1);
  return out;
}

// The styles of dwfilters.js's dwf_css string.
std::optional<std::string> filterStyles(std::string_view file) {
  // Works like filterScript, but "var dwf_css=" has 12 characters, so the styles start at a + 13.
  // The loop stops three characters short of the next declaration, which leaves out a closing
  // quote, semicolon and line break.
  size_t a = file.find("var dwf_css=");
  if (a == std::string_view::npos) return std::nullopt;
  size_t b = file.find("var dwf_cookie=", a);
  if (b == std::string_view::npos || b - a <= 15) return std::nullopt;
  std::string out;
  for (size_t i = a + 13; i + 3 < b; ++i) {
    if (file[i] == '\\' && i > a + 13 && file[i - 1] == '}') continue;
    out += file[i];
  }
  return out;
}

}  // namespace

int treeFrameAction(KivoHandler& h) {
  CgiHandler& cgi = h.cgi();
  const char* id = cgi.state().param("ID");
  // An empty ID counts as missing, so DB is tried then too.
  const char* library = id && *id ? id : cgi.state().param("DB");
  if (!library || !*library) {
    h.setError("%s", lookupMessage(13, "kivohandler/96"));
    return 0;
  }
  if (!cgi.checkServer()) return 0;
  UzSession* session = cgi.session();
  UzAnswer r(session->mllist(library), session);
  if (!r) {
    h.setError(lookupMessage(92, "kivohandler/97"), escapeHtml(session->addressText()).c_str(),
               escapeHtml(session->errorText()).c_str());
    return 0;
  }
  // The first node with a comment describes the library. The pointer reaches into the answer r,
  // which therefore has to outlive its use below.
  const UzNode* entry = nullptr;
  for (const UzNode& n : r->nodes)
    if (!n.comment.empty()) {
      entry = &n;
      break;
    }
  if (!entry) {
    h.setError("%s", lookupMessage(13, "kivohandler/96"));
    return 0;
  }
  std::optional<std::string> script, styles;
  const bool filters = entry->comment.find("CAT:") != std::string::npos;
  if (filters) {
    // The file arrives in the document buffer. Script and styles are copied out as strings before
    // that buffer is freed and allocated again for the page, so this order must stay.
    if (!cgi.fetchLibraryFile(library, "dwfilters.js")) return 0;
    script = filterScript(cgi.state().doc.text());
    styles = filterStyles(cgi.state().doc.text());
    if (!script || !styles) return 0;
  }
  cgi.state().contentType = "text/html";
  cgi.freeDocBuffer();
  if (!cgi.allocDocBuffer(262144)) return 0;
  cgi.state().doc.length = 0;

  std::string filterBlock, filterDivs, filterMenu;
  if (filters) {
    const BrowserInfo& browser = cgi.state().request().browser();
    const bool sliding = browser.hasModernScripts() && !browser.msie10 && !browser.trident;
    std::string base =
        escapeScriptString(cgi.settings().protocol + cgi.state().selfUrl + "?VR=" + kReleaseCode + "&AC=TBIMG&IM=");
    // The library's own script is added after the template is filled, so markers in it are left
    // alone. IMAGEBASE ends in "IM=", ready for an image name to follow.
    filterBlock = "<script type='text/javascript' language='JavaScript'>\n" +
                  fillTemplate(embedded::treefilters_js, {{"IMAGEBASE", base}, {"SLIDING", sliding ? "true" : "false"}}) +
                  "\n" + *script + "\n</script>\n";
    filterDivs = "<div id='bgoverlay' style='visibility:hidden'></div>\n<div id='filters' style='visibility:hidden'></div>\n";
    filterMenu = "<ul class='context-menu' id='menu_Filter'>\n"
                 "<li><a href='#' onclick='dwfiltersApply(0);return false;'>Show Matching Documents</a></li>\n"
                 "<li><a href='#' onclick='dwfiltersApply(1);return false;'>Show Matching Documents and Folders</a></li>\n"
                 "<li><a href='#' onclick='dwfiltersReset();return false;'>Reset to Library Default Filters</a></li>\n"
                 "<li><a href='#' onclick='dwfiltersHide();return false;'>Hide Filter Options</a></li>\n</ul>\n";
  }
  // Without filters the four values are empty, and the same template gives the plain tree.
  return cgi.docWriter().append(
      fillTemplate(embedded::treeframe_html, {{"FILTERSTYLES", styles ? *styles : std::string()},
                                              {"FILTERSCRIPT", filterBlock},
                                              {"FILTERDIVS", filterDivs},
                                              {"FILTERMENU", filterMenu}}));
}

}  // namespace kivo
