/*
 * Chooses and runs the action of one request. dispatch() takes the action name from AC and tries
 * the test-mode pages, then the table of pages that need no session, then a product or path, and
 * last a daemon session. The static pages start from a fresh buffer in the CgiData and fill it,
 * leaving the sending to the caller, while checkLib sends its own reply. Between requests reset()
 * drops the request but keeps the client, so cgi must be set again before the next dispatch.
 */
#include "libview/funchandler.h"

#include "base/texts/messages.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "base/web/pageframe.h"
#include "libview/cgidata.h"
#include "libview/kvoconfig.h"
#include "libview/libtoolbar.h"

#include <cstring>
#include <new>
#include <string_view>

namespace kivo {

namespace embedded {
// Namespace constants have internal linkage by default; extern makes these names refer to
// definitions elsewhere.
extern const std::string_view splash_html, bookmark_html, loadtree_html;
}

FuncHandler::FuncHandler(uint16_t flags_, CgiData* cgi_, kvoConfig& config_)
    : cgi(cgi_), config(config_), flags(flags_) {}

FuncHandler::~FuncHandler() { reset(); }

std::unique_ptr<FuncHandler> newFuncHandler(uint16_t flags, CgiData* cgi, kvoConfig& config) {
  try {
    return std::make_unique<FuncHandler>(flags, cgi, config);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Also run by the destructor. The client object survives, and only a session that checked_ holds
// is passed on as the one to keep.
void FuncHandler::reset() {
  // The session keeps its connection and the profile the daemon set up on
  // it; any other session the daemon runs as a user ends with QUIT.
  if (client) keepDaemonSessions(*client, session && checked_.holds(*session) ? session : nullptr);
  // Cleared only now, since the call above still needs the pointer.
  session = nullptr;
  flags = 0;
  setError(nullptr);
  cgi = nullptr;
}

// Drops what was collected so far, so a page never follows leftovers of another. The key names the
// caller's place in the error text.
int FuncHandler::freshBuffer(size_t size, const char* key) {
  cgi->freeBuffer();
  if (cgi->allocBuffer(size)) return 1;
  setError(lookupMessage(243, key), static_cast<unsigned long>(size));
  return 0;
}

int FuncHandler::dispatch() {
  CgiData& c = *cgi;
  if (!c.param("AC")) {
    try {
      // The default goes into the parameters, not just a local, so later readers of AC find it
      // too.
      c.params().set("AC", std::string_view("MAINPAGE"));
    } catch (const std::bad_alloc&) {
      setError(lookupMessage(0, "funchandler/1"), "Parameter value");
      return 0;
    }
  }
  const std::string action = c.param("AC");
  const char* product = c.param("PR");
  // SF counts only when PR is absent: with PR=a and SF=b the product is a.
  if (!product) product = c.param("SF");
  const char* path = c.param("PP");

  if (config.on(kTestMode)) {
    if (equalNoCase(action, "ENV")) {
      if (config.showEnv(c)) return 1;
      setError(lookupMessage(4, "funchandler/2"), config.getError());
      return 0;
    }
    if (equalNoCase(action, "CONF")) {
      if (config.showConf(c)) return 1;
      setError(lookupMessage(4, "funchandler/3"), config.getError());
      return 0;
    }
  }
  // The pages that need no daemon; every other action runs in a session.
  static const PageActions<FuncHandler> kActions{
      {"BOOKMARK", [](FuncHandler& f, const char*) { return f.showBookmark(); }},
      {"CHECKLIB", [](FuncHandler& f, const char*) { return f.checkLib(); }, true},
      {"TBIMG", [](FuncHandler& f, const char* name) { return f.toolbarAction(name); }},
      {"TOOLBAR", [](FuncHandler& f, const char* name) { return f.toolbarAction(name); }},
      {"GIFS", [](FuncHandler& f, const char* name) { return f.toolbarAction(name); }},
      {"SPLASH", [](FuncHandler& f, const char*) { return f.showSplash(); }},
      // The entry page for first visits is the tree loader.
      {"LOADTREE", [](FuncHandler& f, const char*) { return f.loadTree(); }},
      {"HELPINTRO", [](FuncHandler& f, const char*) { return f.loadTree(); }},
  };
  // The action gets the name as the table spells it, so toolbarAction can compare with == against
  // upper-case names.
  if (const auto* a = kActions.find(action)) return a->run(*this, a->name);

  int result;
  // A request may name a product or a path, not both; with neither, the action runs in a session.
  if (product && path) {
    setError("%s", lookupMessage(2, "funchandler/8"));
    return 0;
  }
  if (product || path) result = showProduct(product ? product : path);
  else result = dispatchSession(action);
  // The callees may return other values than 0 and 1; a -1, for example, becomes 0 with message 2
  // in place of their own error.
  if (result != 0 && result != 1) {
    setError("%s", lookupMessage(2, "funchandler/8"));
    return 0;
  }
  return result;
}

// ---- pages without the daemon ----

int FuncHandler::toolbarAction(const std::string& action) {
  // TBIMG and TOOLBAR are tested by name and GIFS is what remains, so a new table entry sent here
  // would be treated as GIFS.
  const char* key = action == "TBIMG" ? "funchandler/5" : action == "TOOLBAR" ? "funchandler/6" : "funchandler/7";
  std::unique_ptr<LibToolbar> toolbar = newLibToolbar();
  if (!toolbar) {
    setError(lookupMessage(0, key), "LibToolbar");
    return 0;
  }
  int result = action == "TBIMG"     ? toolbar->sendImage(*cgi)
               : action == "TOOLBAR" ? toolbar->showToolbar(*cgi, config)
                                     : toolbar->showGifs(*cgi);
  // The tool bar object ends with this function, so its error text is taken over while it still
  // exists.
  if (!result) setError("%s", toolbar->getError());
  return result;
}

int FuncHandler::showSplash() {
  if (!freshBuffer(4096, "funchandler/22")) return 0;
  std::string self = cgi->fullSelfUrl();
  // The picture's address leads back to this program: AC=TBIMG makes dispatch() call
  // toolbarAction, which sends the image.
  std::string image = self + "?VR=" + config.systemRelease + "&AC=TBIMG&IM=34";
  // Each value is escaped for its place: self stands in script, the image address in an attribute.
  return cgi->puts(fillTemplate(embedded::splash_html,
                                {{"SELFURL", escapeScriptString(self)}, {"IMAGE", escapeAttribute(image)}}));
}

int FuncHandler::showBookmark() {
  if (!freshBuffer(8192, "funchandler/22")) return 0;
  return cgi->puts(embedded::bookmark_html);
}

// The PRODUCT cookie wins over SUBFOLDER. No cookie or the value "1" calls showTree(); otherwise
// PRODUCT=5 gives showTreepn(false), and SUBFOLDER=5 without PRODUCT gives showTreepn(true).
int FuncHandler::loadTree() {
  std::optional<std::string> value = cgi->request().cookie("PRODUCT");
  bool subfolder = false;
  if (!value) {
    value = cgi->request().cookie("SUBFOLDER");
    subfolder = value.has_value();
  }
  if (!freshBuffer(4096, "funchandler/22")) return 0;
  std::string call;
  if (!value || *value == "1") call = "parent.do_NotAlert=1;parent.showTree();";
  else call = subfolder ? "parent.showTreepn(true);" : "parent.showTreepn(false);";
  std::string onload;
  if (cgi->browser().viewsAsMozilla5()) {
    // The zero timeout puts the focus call behind the script now running, so the tree call comes
    // first.
    onload = "setTimeout(function(){if(parent.lib_main)parent.lib_main.focus();},0);" + call;
  } else {
    // Other browsers load this page again when they go back: the tree is
    // shown once, and the second load steps back instead.
    onload = "if(parent.treeLoaded==0){parent.treeLoaded=1;if(parent.lib_main)parent.lib_main.focus();" + call +
             "}else{parent.treeLoaded=0;parent.history.back();}";
  }
  return cgi->puts(fillTemplate(embedded::loadtree_html, {{"ONLOAD", escapeAttribute(onload)}}));
}

// ---- CHECKLIB: a plain status, no page ----

int FuncHandler::checkLib() {
  const char* product = cgi->param("PR");
  const char* mode = "2";
  if (!product) product = cgi->param("SF");
  const char* path = cgi->param("PP");
  const char* value = product ? product : path;
  if (!product) mode = "1";
  bool found = false;
  // The lookup runs only when exactly one of product and path is given; both or neither answers
  // 404 without asking.
  if ((product != nullptr) != (path != nullptr)) found = checkProductPath(*this, value, mode) == 1;
  PageReply reply;
  reply.status = found ? "200 OK" : "404 Not found";
  reply.contentType = "text/plain";
  reply.setBody(found ? "200" : "");
  cgi->sendReply(std::move(reply));
  // A failed lookup is already answered by the 404, so its error text is cleared and the action
  // counts as done.
  setError(nullptr);
  return 1;
}

}  // namespace kivo
