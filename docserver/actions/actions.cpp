/*
 * Answers requests by action name: a table built once maps each name to a small function, which
 * hands over to the page handler or to a neighbouring concern. Where a page needs it, the entry
 * first sets or clears bits in the shared request state, so that must happen before it calls on.
 * Besides the table, the code builds the blank page and the referenced-content page, and turns a
 * link's DB into an ID before the document is shown. A result of 0 means failure.
 */
#include "docserver/actions/kivopagehandler.h"

#include "base/texts/messages.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzsession.h"
#include "base/web/cgipages.h"
#include "base/web/pageframe.h"
#include "docserver/actions/instantsearch.h"
#include "docserver/annotations/annotpages.h"
#include "docserver/compare/comparepages.h"
#include "docserver/core/pagetext.h"
#include "docserver/search/searchpages.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace kivo::embedded {
extern const std::string_view conrefmissing_html, notesinline_js;
}

namespace kivo {

// The allocation does not throw: when memory runs out the caller gets a null pointer and has to
// test for it.
std::unique_ptr<KivoPageHandler> newKivoHandler(CgiHandler& cgi) {
  return std::unique_ptr<KivoPageHandler>(new (std::nothrow) KivoPageHandler(cgi));
}

namespace {

constexpr uint32_t kOptionBody = 0x1;
constexpr uint32_t kOptionNewWindow = 0x40;
constexpr uint32_t kOptionExport = 0x100;

// An entry with an empty value counts as present: only the entry is looked for, not its text.
bool present(const ParamList& params, const char* name) { return params.find(name) != nullptr; }

// Takes three or six hex digits without the '#', which the caller removes: "FFF" and "006699"
// pass, "FFFF" and an empty text do not. The cast is needed because isxdigit is undefined for
// negative char values.
bool hexColour(std::string_view text) {
  if (text.size() != 3 && text.size() != 6) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The document frame's context-menu script: BL=1 turns the custom menu
// off, INFO=1 offers the information page.
int notesInlineScript(KivoHandler& h) {
  CgiHandler& cgi = h.cgi();
  cgi.state().contentType = "text/javascript";
  if (!cgi.allocDocBuffer(131072)) return 0;
  cgi.state().doc.length = 0;
  const char* bl = cgi.state().param("BL");
  const char* info = cgi.state().param("INFO");
  // Only the value 1 counts. Without BL and INFO the script gets ENABLED true and INFO false; with
  // BL=1 and INFO=1 it gets the reverse.
  return cgi.docWriter().append(
      fillTemplate(embedded::notesinline_js, {{"INFO", info && equalNoCase(info, "1") ? "true" : "false"},
                                              {"ENABLED", bl && equalNoCase(bl, "1") ? "false" : "true"}}));
}

// The entries of this folder run only on the handler that was made with
// the table: a KivoPageHandler.
KivoPageHandler& pageHandler(KivoHandler& h) { return static_cast<KivoPageHandler&>(h); }

// This folder's actions, then those of the concerns below it. No name is
// taken by two entries, so their order does not matter.
std::vector<KivoAction> withConcerns(std::vector<KivoAction> actions) {
  for (const std::vector<KivoAction>& part : {searchActionEntries(), compareActionEntries(), annotationActionEntries()})
    actions.insert(actions.end(), part.begin(), part.end());
  return actions;
}

}  // namespace

int KivoPageHandler::blankPage() {
  cgi_.state().flags &= ~kFlagFrameSync;
  // The colour goes into an attribute: only a hex colour is taken.
  std::string colour = "000000";
  // One leading '#' may stand before the digits: "#FFF" gives FFF. A lone '#' leaves an empty
  // text, which hexColour refuses, so black stays, as it does for a missing or malformed value.
  // The *bg test keeps front() off an empty view.
  if (const char* bg = cgi_.state().param("BG"); bg && *bg) {
    std::string_view value(bg);
    if (value.front() == '#') value.remove_prefix(1);
    if (hexColour(value)) colour = value;
  }
  if (!cgi_.allocDocBuffer(1000)) {
    setError(lookupMessage(9, "kivohandler/1"), 1000ul);
    return 0;
  }
  cgi_.state().doc.length = 0;
  return cgi_.docWriter().append(fillTemplate(pages::emptyWhitePage(), {{"COLOUR", colour}}));
}

// Fetches one piece of content by CH, LI and FN and answers it as a page. Missing or short
// parameters, a refused request and an empty answer give the fixed "missing" page and count as
// success; 0 comes back when the label, the server, the reply or a buffer fails.
int KivoPageHandler::conref() {
  // Tells a missing parameter (no value) from one that holds only blanks (an empty text).
  auto trimmed = [this](const char* name) -> std::optional<std::string> {
    const char* v = cgi_.state().param(name);
    if (!v) return std::nullopt;
    return std::string(trimmedView(v, [](char c) { return c == ' '; }));
  };
  // Copied before resolveLibraryLabel works on the same request, so the call below uses FN and LI
  // as they arrived.
  std::optional<std::string> fn =
      cgi_.state().param("FN") ? std::optional<std::string>(cgi_.state().param("FN")) : std::nullopt;
  std::optional<std::string> li =
      cgi_.state().param("LI") ? std::optional<std::string>(cgi_.state().param("LI")) : std::nullopt;
  std::optional<std::string> ch = trimmed("CH");
  std::optional<std::string> cs = trimmed("CS");
  // Kept apart from the mode, which falls back to ZUB: a stylesheet is linked only when the
  // request itself asked for that mode. CS=ABC is fetched as ZUB, but asked is "ABC", so no link
  // is written.
  std::string asked = cs ? cs->substr(0, 4) : std::string();

  if (!resolveLibraryLabel(*this, "ID", "LI", "DB", true)) return 0;
  if (!cgi_.checkServer()) return 0;

  std::string page;
  const std::string_view missing = embedded::conrefmissing_html;
  if (!ch || ch->size() < 6 || !fn || !li || !cs) {
    page = missing;
  } else {
    std::string mode = *cs;
    if (!equalNoCase(mode, "ZUB") && !equalNoCase(mode, "DITA")) mode = "ZUB";
    UzReplyPtr r = cgi_.session()->idretr(*ch, *li, *fn, mode);
    if (!r) {
      setError(lookupMessage(229, "kivohandler/conref"), escapeHtml(*ch).c_str(), escapeHtml(*li).c_str(),
               escapeHtml(cgi_.session()->addressText()).c_str(), escapeHtml(cgi_.session()->errorText()).c_str());
      return 0;
    }
    std::string content;
    // A refused reply adds nothing, so it meets the same empty-content test as an accepted one
    // without text.
    if (UzAnswer::accepted(r.get()))
      for (const UzSection& s : r->sections) content += s.text;
    if (content.empty()) {
      page = missing;
    } else {
      page = " ";
      const std::string* sheet = nullptr;
      if (equalNoCase(mode, "DITA") && equalNoCase(asked, "DITA") && !cgi_.settings().urlDita.empty())
        sheet = &cgi_.settings().urlDita;
      if (equalNoCase(mode, "ZUB") && equalNoCase(asked, "ZUB") && !cgi_.settings().urlXseif.empty())
        sheet = &cgi_.settings().urlXseif;
      if (sheet) page += "<link href=\"" + escapeAttribute(*sheet) + "\" rel=\"stylesheet\" type=\"text/css\" />";
      page += content;
    }
  }
  if (!cgi_.allocDocBuffer(page.size())) {
    setError(lookupMessage(9, "kivohandler/1"), static_cast<unsigned long>(page.size() + 20480));
    return 0;
  }
  std::memcpy(cgi_.state().doc.data(), page.data(), page.size());
  if (!cgi_.allocOutBuffer(page.size() + 1) || !cgi_.outWriter().append(page)) return 0;
  return 1;
}

// Works on the list it is given, so that HELP can pass a rewritten one. It makes sure that a
// library is named, tries to turn DB into an ID, and leaves the page itself to showDocument.
int KivoPageHandler::linkAction(ParamList& params) {
  cgi_.state().optionBits &= ~kOptionNewWindow;
  cgi_.state().flags |= kFlagNoFrames;
  if (!resolveLibraryLabel(*this, params, "ID", "LI", "DB", true)) return 0;
  if (!present(params, "LI") && !present(params, "DB") && !present(params, "ID")) {
    setError("%s", lookupMessage(13, "kivohandler/NOID1"));
    return 0;
  }
  // ID from DB when it can be had; an unknown DB is reported by the
  // display with the library-not-available message.
  if (!present(params, "ID") && present(params, "DB")) {
    // The lookup may fail: no result is kept here, and errors are cleared in both places that can
    // hold one, the handler and the request state, so that showDocument starts without a leftover
    // message.
    if (cgi_.checkServer()) cgi_.retrKnownMemberAhead(paramValue(params, "DB"), paramValue(params, "FN"));
    findLibraryId(params);
    setError(nullptr);
    cgi_.state().setError(nullptr);
  }
  return showDocument(params);
}

// The table is built on the first call and then shared by all handlers, so its entries are lambdas
// without captures: whatever belongs to one request has to come through the handler argument.
const PageActions<KivoHandler>& KivoPageHandler::actionTable() {
  static const PageActions<KivoHandler> kActions(withConcerns({
      // From a new window the About page stands alone, without frames.
      {"ABOUT",
       [](KivoHandler& h, const char*) {
         // The new-window bit has to be read before the next line clears it.
         if (h.cgi().state().optionBits & kOptionNewWindow) h.cgi().state().flags |= kFlagNoFrames;
         h.cgi().state().optionBits &= ~kOptionNewWindow;
         return pageHandler(h).about();
       }},
      {"BLANK", [](KivoHandler& h, const char*) { return pageHandler(h).blankPage(); }},
      {"BODY",
       [](KivoHandler& h, const char*) {
         h.cgi().state().flags |= kFlagNoFrames;
         h.cgi().state().optionBits |= kOptionBody;
         return pageHandler(h).showDocument();
       }},
      // Pages of windows of their own: no document frame's onload script.
      {"BOOKMARK",
       [](KivoHandler& h, const char*) {
         h.cgi().state().flags &= ~kFlagFrameSync;
         return pageHandler(h).bookmark();
       }},
      {"CHNGLANG",
       [](KivoHandler& h, const char*) {
         h.cgi().state().flags = (h.cgi().state().flags & ~kFlagFrameSync) | kFlagNoFrames;
         return pageHandler(h).changeLanguage();
       }},
      {"COMPMEXT", [](KivoHandler& h, const char*) { return pageHandler(h).mainFrameset(0); }},
      {"CONREF", [](KivoHandler& h, const char*) { return pageHandler(h).conref(); }},
      {"DOCNOTREE", [](KivoHandler& h, const char*) { return pageHandler(h).docNoTree(); }},
      {"EXPORT",
       [](KivoHandler& h, const char*) {
         h.cgi().state().flags |= kFlagNoFrames;
         // Clears one bit and sets another while the rest stay: 0x41 becomes 0x101.
         h.cgi().state().optionBits = (h.cgi().state().optionBits & ~kOptionNewWindow) | kOptionExport;
         return pageHandler(h).showDocument();
       }},
      // The toolbar's function form unchanged: the help of the help archive.
      {"HELP",
       [](KivoHandler& h, const char*) {
         if (!h.cgi().checkServer()) return 0;
         UzAnswer r(h.cgi().session()->mllist("kivo_help.ahx"), h.cgi().session());
         if (!r || r->nodes.empty() || r->nodes.front().name.empty()) {
           h.setError("%s", "The Help file is not available! Please refer to the installation guide.");
           return 0;
         }
         // The page is LINK's of the help archive's help.html.
         ParamList& p = h.cgi().ownPageParams();
         // An ID left in the list would win: linkAction looks up the ID of DB only when none is
         // present, so help.html would be sought under the ID of the library the request came
         // with.
         if (ParamPair* id = p.find("ID")) p.remove(id);
         p.set("DB", r->nodes.front().name);
         p.set("FN", "help.html");
         p.set("AC", "LINK");
         return pageHandler(h).linkAction(p);
       }},
      {"IMAGE",
       [](KivoHandler& h, const char*) {
         h.cgi().state().optionBits &= ~kOptionNewWindow;
         return pageHandler(h).serveImage();
       }},
      {"INFO", [](KivoHandler& h, const char*) { return pageHandler(h).showInfo(); }},
      {"INSTANT", [](KivoHandler& h, const char*) { return pageHandler(h).instantPage(); }},
      {"JSNOTESINLINE", [](KivoHandler& h, const char*) { return notesInlineScript(h); }},
      {"JSCMENU",
       [](KivoHandler& h, const char*) {
         h.cgi().state().contentType = "text/javascript";
         return h.cgi().contextMenuScript();
       }},
      {"LINK", [](KivoHandler& h, const char*) { return pageHandler(h).linkAction(h.cgi().state().params()); }},
      {"LINKEXT",
       [](KivoHandler& h, const char*) {
         if (!resolveLibraryLabel(h, "ID", "LI", "DB", true)) return 0;
         if (!h.cgi().state().param("ID") && h.cgi().state().param("DB")) h.findLibraryId();
         return pageHandler(h).mainFrameset(0);
       }},
      {"NOTELI", [](KivoHandler& h, const char*) { return notesListUnavailable(h); }},
      {"PRINT", [](KivoHandler& h, const char*) { return pageHandler(h).print(); }},
      {"PRINTA4", [](KivoHandler& h, const char*) { return pageHandler(h).printPaper(0); }},
      {"PRINTUS", [](KivoHandler& h, const char*) { return pageHandler(h).printPaper(1); }},
      {"PREVIOUS", [](KivoHandler& h, const char*) { return h.cgi().emptyPage(); }},
      // A search from outside: it opens the library's frameset, which is
      // this folder's.
      {"SEARCHEXT",
       [](KivoHandler& h, const char*) {
         return searchExtAction(h, [](KivoHandler& k, ParamList& p) { return pageHandler(k).mainFrameset(0, p); });
       }},
      {"SUB_MAIN",
       [](KivoHandler& h, const char*) {
         ParamList& p = h.cgi().ownPageParams();
         // Rewrites the page's parameters into those of a document request: AC goes, FN names the
         // fixed main page, and a missing or empty ID becomes 9999.
         if (ParamPair* ac = p.find("AC")) p.remove(ac);
         const char* id = paramValue(p, "ID");
         if (!id || !*id) p.set("ID", "9999");
         p.set("FN", "kvo_ml_sub_main_page");
         return pageHandler(h).showDocument(p);
       }},
      {"TOOLBAR",
       [](KivoHandler& h, const char*) {
         h.cgi().state().flags &= ~kFlagFrameSync;
         return pageHandler(h).toolbarPage();
       }},
      {"TREEFRAME", [](KivoHandler& h, const char*) { return treeFrameAction(h); }},
      {"UP", [](KivoHandler& h, const char*) { return h.cgi().redirectToLibrary(); }},
  }));
  return kActions;
}

}  // namespace kivo
