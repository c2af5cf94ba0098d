#include "docserver/core/kivohandler.h"

#include "base/texts/messages.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/vez/uzsession.h"
#include "base/web/cgipages.h"
#include "base/web/pageframe.h"
#include "docserver/instantsearch.h"
#include "docserver/search/searchactions.h"

#include <cstring>
#include <new>
#include <string>

namespace kivo::embedded {
extern const std::string_view conrefmissing_html, notesinline_js;
}

namespace kivo {

std::unique_ptr<KivoHandler> newKivoHandler(CgiHandler& cgi) {
  return std::unique_ptr<KivoHandler>(new (std::nothrow) KivoHandler(cgi));
}

void KivoHandler::reset() {
  collectionMark = false;
  libraryListMark = false;
  categoryMark = false;
  displayMarks[0] = displayMarks[1] = false;
  keptTitle.clear();
  setError(nullptr);
}

namespace {

constexpr uint32_t kOptionBody = 0x1;
constexpr uint32_t kOptionNewWindow = 0x40;
constexpr uint32_t kOptionExport = 0x100;

bool present(const CgiHandler& cgi, const char* name) { return cgi.param(name) != nullptr; }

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
  cgi.contentType = "text/javascript";
  if (!cgi.allocDocBuffer(131072)) return 0;
  cgi.doc.length = 0;
  const char* bl = cgi.param("BL");
  const char* info = cgi.param("INFO");
  return cgi.appendDoc(fillTemplate(embedded::notesinline_js,
                                    {{"INFO", info && equalNoCase(info, "1") ? "true" : "false"},
                                     {"ENABLED", bl && equalNoCase(bl, "1") ? "false" : "true"}}));
}

// An action that pages send for another one: run as that one.
int redispatch(KivoHandler& h, const char* action) {
  h.cgi().params().set("AC", action);
  return h.dispatchAction(action);
}

// resolve(ID, LI, DB) and resolve(IC, LC, DC) of the compare actions.
int resolveBoth(KivoHandler& h) {
  return resolveLibraryLabel(h, "ID", "LI", "DB", true) && resolveLibraryLabel(h, "IC", "LC", "DC", false);
}

}  // namespace

int KivoHandler::blankPage() {
  cgi_.flags &= ~kFlagFrameSync;
  // The colour goes into an attribute: only a hex colour is taken.
  std::string colour = "000000";
  if (const char* bg = cgi_.param("BG"); bg && *bg) {
    std::string_view value(bg);
    if (value.front() == '#') value.remove_prefix(1);
    if (hexColour(value)) colour = value;
  }
  if (!cgi_.allocDocBuffer(1000)) {
    setError(lookupMessage(9, "kivohandler/1"), 1000ul);
    return 0;
  }
  cgi_.doc.length = 0;
  return cgi_.appendDoc(fillTemplate(pages::emptyWhitePage(), {{"COLOUR", colour}}));
}

int KivoHandler::conref() {
  auto trimmed = [this](const char* name) -> std::optional<std::string> {
    const char* v = cgi_.param(name);
    if (!v) return std::nullopt;
    return std::string(trimmedView(v, [](char c) { return c == ' '; }));
  };
  std::optional<std::string> fn = cgi_.param("FN") ? std::optional<std::string>(cgi_.param("FN")) : std::nullopt;
  std::optional<std::string> li = cgi_.param("LI") ? std::optional<std::string>(cgi_.param("LI")) : std::nullopt;
  std::optional<std::string> ch = trimmed("CH");
  std::optional<std::string> cs = trimmed("CS");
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
    if (r->status == 200)
      for (const UzSection& s : r->sections) content += s.text;
    if (content.empty()) {
      page = missing;
    } else {
      page = " ";
      const std::string* sheet = nullptr;
      if (equalNoCase(mode, "DITA") && equalNoCase(asked, "DITA") && !cgi_.urlDita.empty()) sheet = &cgi_.urlDita;
      if (equalNoCase(mode, "ZUB") && equalNoCase(asked, "ZUB") && !cgi_.urlXseif.empty()) sheet = &cgi_.urlXseif;
      if (sheet) page += "<link href=\"" + escapeAttribute(*sheet) + "\" rel=\"stylesheet\" type=\"text/css\" />";
      page += content;
    }
  }
  if (!cgi_.allocDocBuffer(page.size())) {
    setError(lookupMessage(9, "kivohandler/1"), static_cast<unsigned long>(page.size() + 20480));
    return 0;
  }
  std::memcpy(cgi_.doc.data(), page.data(), page.size());
  if (!cgi_.allocOutBuffer(page.size() + 1) || !cgi_.appendOut(page)) return 0;
  return 1;
}

int KivoHandler::linkAction() {
  cgi_.optionBits &= ~kOptionNewWindow;
  cgi_.flags |= kFlagNoFrames;
  if (!resolveLibraryLabel(*this, "ID", "LI", "DB", true)) return 0;
  if (!present(cgi_, "LI") && !present(cgi_, "DB") && !present(cgi_, "ID")) {
    setError("%s", lookupMessage(13, "kivohandler/NOID1"));
    return 0;
  }
  // ID from DB when it can be had; an unknown DB is reported by the
  // display with the library-not-available message.
  if (!present(cgi_, "ID") && present(cgi_, "DB")) {
    if (cgi_.checkServer()) cgi_.retrKnownMemberAhead(cgi_.param("DB"), cgi_.param("FN"));
    findLibraryId();
    setError(nullptr);
    cgi_.setError(nullptr);
  }
  return showDocument();
}

int KivoHandler::dispatchAction(const char* action) {
  static const PageActions<KivoHandler> kActions{
      // From a new window the About page stands alone, without frames.
      {"ABOUT", [](KivoHandler& h, const char*) {
         if (h.cgi().optionBits & kOptionNewWindow) h.cgi().flags |= kFlagNoFrames;
         h.cgi().optionBits &= ~kOptionNewWindow;
         return h.about();
       }},
      {"ANNO", [](KivoHandler& h, const char*) {
         h.cgi().flags &= ~kFlagFrameSync;
         // The whole action (ANNOTS, ANNOED, ...) picks the page.
         return h.annotate(h.cgi().param("AC"));
       }, true},
      {"ADVSEARCH", [](KivoHandler& h, const char*) { return h.searchForm(false); }},
      {"BLANK", [](KivoHandler& h, const char*) { return h.blankPage(); }},
      {"BODY", [](KivoHandler& h, const char*) {
         h.cgi().flags |= kFlagNoFrames;
         h.cgi().optionBits |= kOptionBody;
         return h.showDocument();
       }},
      // Pages of windows of their own: no document frame's onload script.
      {"BOOKMARK", [](KivoHandler& h, const char*) {
         h.cgi().flags &= ~kFlagFrameSync;
         return h.bookmark();
       }},
      {"CHNGLANG", [](KivoHandler& h, const char*) {
         h.cgi().flags = (h.cgi().flags & ~kFlagFrameSync) | kFlagNoFrames;
         return h.changeLanguage();
       }},
      // The compare button of a library page asks for the selection.
      {"COMPBUT", [](KivoHandler& h, const char*) { return redispatch(h, "COMPSEL"); }},
      {"COMPMEXT", [](KivoHandler& h, const char*) { return h.mainFrameset(0); }},
      {"COMPSEL", [](KivoHandler& h, const char*) { return resolveBoth(h) ? h.compareSelect() : 0; }},
      {"COMPMSG", [](KivoHandler& h, const char*) { return resolveBoth(h) ? h.compareWait() : 0; }},
      {"COMPEXT", [](KivoHandler& h, const char*) { return resolveBoth(h) ? h.compareWait() : 0; }},
      {"COMPEXE", [](KivoHandler& h, const char*) { return resolveBoth(h) ? h.runCompare() : 0; }},
      // The compare form of a library page: the wait page of the comparison.
      {"COMPARE", [](KivoHandler& h, const char*) { return redispatch(h, "COMPMSG"); }},
      {"CONREF", [](KivoHandler& h, const char*) { return h.conref(); }},
      {"DOCNOTREE", [](KivoHandler& h, const char*) { return h.docNoTree(); }},
      {"DOCSEARCH", [](KivoHandler& h, const char*) { return h.searchForm(true); }},
      {"EXPORT", [](KivoHandler& h, const char*) {
         h.cgi().flags |= kFlagNoFrames;
         h.cgi().optionBits = (h.cgi().optionBits & ~kOptionNewWindow) | kOptionExport;
         return h.showDocument();
       }},
      // The toolbar's function form unchanged: the help of the help archive.
      {"HELP", [](KivoHandler& h, const char*) {
         if (!h.cgi().checkServer()) return 0;
         UzReplyPtr r = h.cgi().session()->mllist("kivo_help.ahx");
         if (!r || r->status != 200 || r->nodes.empty() || r->nodes.front().name.empty()) {
           h.setError("%s", "The Help file is not available! Please refer to the installation guide.");
           return 0;
         }
         ParamList& p = h.cgi().params();
         if (ParamPair* id = p.find("ID")) p.remove(id);
         p.set("DB", r->nodes.front().name);
         p.set("FN", "help.html");
         return redispatch(h, "LINK");
       }},
      {"IMAGE", [](KivoHandler& h, const char*) {
         h.cgi().optionBits &= ~kOptionNewWindow;
         return h.serveImage();
       }},
      {"INFO", [](KivoHandler& h, const char*) { return h.showInfo(); }},
      {"INSTANT", [](KivoHandler& h, const char*) { return h.instantPage(); }},
      {"JSNOTESINLINE", [](KivoHandler& h, const char*) { return notesInlineScript(h); }},
      {"JSCMENU", [](KivoHandler& h, const char*) {
         h.cgi().contentType = "text/javascript";
         return h.cgi().contextMenuScript();
       }},
      {"LINK", [](KivoHandler& h, const char*) { return h.linkAction(); }},
      {"LINKEXT", [](KivoHandler& h, const char*) {
         if (!resolveLibraryLabel(h, "ID", "LI", "DB", true)) return 0;
         if (!h.cgi().param("ID") && h.cgi().param("DB")) h.findLibraryId();
         return h.mainFrameset(0);
       }},
      {"NOTELI", [](KivoHandler& h, const char*) { return notesListUnavailable(h); }},
      {"PRINT", [](KivoHandler& h, const char*) { return h.print(); }},
      {"PRINTA4", [](KivoHandler& h, const char*) { return h.printPaper(0); }},
      {"PRINTUS", [](KivoHandler& h, const char*) { return h.printPaper(1); }},
      {"PREVIOUS", [](KivoHandler& h, const char*) { return h.cgi().emptyPage(); }},
      {"SEARCH", [](KivoHandler& h, const char*) { return h.searchAction(); }},
      {"SEARCHEXT", [](KivoHandler& h, const char*) { return h.searchExtAction(); }},
      {"SEARCHMSG", [](KivoHandler& h, const char* n) { return h.searchWait(n); }},
      {"SORTMSG", [](KivoHandler& h, const char* n) { return h.searchWait(n); }},
      {"SUB_MAIN", [](KivoHandler& h, const char*) {
         ParamList& p = h.cgi().params();
         if (ParamPair* ac = p.find("AC")) p.remove(ac);
         const char* id = h.cgi().param("ID");
         if (!id || !*id) p.set("ID", "9999");
         p.set("FN", "kvo_ml_sub_main_page");
         return h.showDocument();
       }},
      {"TOOLBAR", [](KivoHandler& h, const char*) {
         h.cgi().flags &= ~kFlagFrameSync;
         return h.toolbarPage();
       }},
      {"TREEFRAME", [](KivoHandler& h, const char*) { return treeFrameAction(h); }},
      {"UP", [](KivoHandler& h, const char*) { return h.cgi().redirectToLibrary(); }},
  };
  std::string name = action ? action : "";
  if (const auto* a = kActions.find(name)) return a->run(*this, a->name);
  setError(lookupMessage(10, "kivohandler/2"), escapeHtml(name).c_str());
  return 0;
}

}  // namespace kivo
