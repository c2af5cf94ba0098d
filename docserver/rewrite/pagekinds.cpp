// What a page is, for the page pass: the kinds its file name gives, and
// which of the pass's rules it takes.
#include "docserver/rewrite/pagekinds.h"

#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/vez/uzsession.h"
#include "base/web/cgihandler.h"

#include <cstring>
#include <initializer_list>

namespace kivo {

namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// Compares without regard to case; a null value, as for an absent parameter, matches nothing.
bool isOneOf(const char* value, std::initializer_list<const char*> names) {
  if (!value) return false;
  for (const char* name : names)
    if (equalNoCase(value, name)) return true;
  return false;
}

}  // namespace

PageKinds requestKinds(const char* fn) {
  PageKinds k;
  if (!fn) return k;
  std::string_view name(fn);
  k.documentFrame = equalNoCase(name, "kivodoc.html");
  k.toolbar = equalNoCase(name, "kivotbar.html");
  k.frameset = equalNoCase(name, "kivo.html") || equalNoCase(name, "kivo2.html");
  k.tree = equalNoCase(name, "kivotree.html");
  k.contentClass = (containsNoCase(name, "19089") && containsNoCase(name, "_0U")) || containsNoCase(name, "15554");
  // A leading digit or capital letter, or one of three markers in exact case, makes a name
  // document-like. "A12.html" becomes a document member, "kivotree.html" does not.
  bool documentLike = (!name.empty() && (isDigit(name[0]) || isUpper(name[0]))) ||
                      name.find("_log") != std::string_view::npos || name.find("_sur") != std::string_view::npos ||
                      name.find("_lnk") != std::string_view::npos;
  k.documentMember = documentLike && containsNoCase(name, "html");
  return k;
}

// Reads the kinds taken from the file name, so these must be in pass.kinds beforehand. It then
// adds the kinds that depend on the request's parameters and sets the page flags.
void classifyPage(PagePass& pass, PageFlags& page) {
  CgiHandler& cgi = pass.cgi;
  PageKinds& k = pass.kinds;
  const char* fn = pass.param("FN");
  const char* ac = pass.param("AC");
  bool skip = k.frameset || k.tree || k.toolbar || k.documentFrame;
  if (!skip && fn && (fn[0] == 'h' || containsNoCase(fn, ".sgml"))) skip = true;
  if (!skip && ac &&
      (isOneOf(ac, {"info", "AdvSearch", "compsel", "COMPEXE", "COMPMSG", "COMPEXT", "COMPMEXT", "CHNGLANG",
                    "INSTANT", "DocSearch", "search", "searchext"}) ||
       startsWithNoCase(ac, "anno") || startsWithNoCase(ac, "bookmark") || startsWithNoCase(ac, "help") ||
       startsWithNoCase(ac, "toolbar") || startsWithNoCase(ac, "note")))
    skip = true;
  if (!skip) {
    const bool compareAction = isOneOf(ac, {"COMPMEXT", "COMPMSG", "COMPEXT", "COMPEXE", "INSTANT", "COMPSEL"});
    if (k.documentMember && !k.contentClass) {
      k.documentPage = true;
    } else if ((ac && !compareAction) || (!ac && !pass.param("TI") && !pass.param("CW"))) {
      // Reached with an action that passed the filter above, or with none of AC, TI and CW.
      k.resultPage = true;
    } else {
      page.docMenuPage = true;
      page.contextMenuOff = false;
    }
    const char* id = pass.param("ID");
    if (k.documentPage && id && *id && fn && *fn && cgi.checkServer() && cgi.session()) {
      UzReplyPtr reply = cgi.session()->cont(id, fn);
      if (reply && (reply->status == 200 || reply->status == 550) && !reply->members.empty()) {
        // A copy of its own, because the tokenizer needs a writable buffer.
        std::string attributes = reply->members.front().extra;
        char* cursor = attributes.data();
        bool afterOpt = false;
        while (char* token = nextToken(&cursor)) {
          // The token after "OPT:" is tested before the flag is set again, so "OPT:" itself is
          // never searched for the 'M'. The tokens "OPT:" and "RM" set mom.
          if (afterOpt) {
            if (std::strchr(token, 'M')) k.mom = 1;
            afterOpt = false;
          }
          if (std::strcmp(token, "OPT:") == 0) afterOpt = true;
        }
      }
    }
    // Does not depend on documentPage, so members of the content class get notes as well.
    if (k.documentMember && (!ac || !compareAction)) page.notesPage = true;
  }
  // Stands outside the skip test on purpose of reach: the document frame and names such as "h1"
  // were skipped above and still get the menu. Here contextMenuOff keeps its value.
  if (k.documentFrame || (fn && fn[0] == 'h' && isDigit(fn[1])) ||
      (isOneOf(ac, {"SEARCH", "INFO"}) && !equalNoCase(pass.query.type, "DocSearch")))
    page.docMenuPage = true;
}

}  // namespace kivo
