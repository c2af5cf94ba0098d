// The actions that run in a daemon session. The session stays from request
// to request like the other page servers': the daemon's release is checked
// once per connection, and the profile of the preference cookies is set once
// per session (the daemon takes no second one).
#include "base/texts/messages.h"
#include "base/util/address.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "libview/cgidata.h"
#include "libview/funchandler.h"
#include "libview/kvoconfig.h"
#include "libview/metasearch.h"
#include "libview/searchscript.h"
#include "libview/treebuilder.h"
#include "libview/userpref.h"

#include <string_view>

namespace kivo {

// Opens the daemon session a request needs and then runs the action on it. dispatchSession,
// showProduct and checkProductPath all go through openSession, which connects, checks the daemon's
// release and sends the user profile before any page is built. The client and the session are kept
// in the handler, so later calls find them and skip that work. The shared checked_ record says
// which connection and which profile have already passed. The functions return 1 for success and 0
// for failure, and a failure normally leaves its text in setError.
int FuncHandler::makeClient() {
  if (client) return 1;
  client = newUzClient(config.program, config.programProduct, config.programRelease, 0);
  if (!client) {
    setError(lookupMessage(0, "funchandler/10"), "UzClient");
    return 0;
  }
  // A proxy address that the client refuses does not fail the request: the setter is called again
  // with null and the new client is still used.
  if (!config.telnetProxy.empty() && !client->setTelnetProxy(config.telnetProxy.c_str()))
    client->setTelnetProxy(nullptr);
  if (!config.telnetProxyCommand.empty()) client->setTelnetProxyCmd(config.telnetProxyCommand.c_str());
  // These values are copied once, when the client is made. A call that finds a client returns at
  // the top, so a later change in config does not reach it through here.
  client->libstate = config.libstate;
  client->superusername = config.superUserName;
  return 1;
}

// The daemon is always the configured one: a request never names it.
int FuncHandler::connect() {
  // An open session ends the call at once, so a caller that wants another session must set the
  // pointer to null first, as openSession does.
  if (session) return 1;
  if (!makeClient()) return 0;
  address = config.configuredDaemonAddress;
  uint32_t ip = 0;
  int port = 0;
  if (!parseAddress(address, ip, port)) {
    setError(lookupMessage(202, "funchandler/24"), escapeHtml(address).c_str());
    return 0;
  }
  // The session of an earlier request when there is one.
  session = client->addSession(address.c_str(), ip, port);
  if (!session) {
    setError(lookupMessage(203, "funchandler/25"), escapeHtml(address).c_str(), client->errorText());
    return 0;
  }
  return 1;
}

// Needs an open session. The old result and names are cleared before the daemon is asked, so a
// failed check leaves nothing of an earlier daemon behind. This wipes the stored profile too,
// which is why openSession records it afterwards.
int FuncHandler::checkDaemon() {
  checked_ = {};
  daemonName.clear();
  daemonProduct.clear();
  daemonRelease.clear();
  daemonComment.clear();
  serverComment.clear();
  UzAnswer v(session->ver(), session);
  if (!v) {
    setError(lookupMessage(204, "funchandler/26"), session->addressText().c_str(),
             escapeHtml(v && !v->text.empty() ? v->text : session->errorText()).c_str());
    return 0;
  }
  const bool tooOld = daemonTooOld(v->identity.release);
  // The lowest bit of opBits lets an old release through: OP=1f has it set (0x1f & 1 is 1), while
  // OP=2 does not and ends in the error.
  if (!(cgi->opBits & 1) && tooOld) {
    setError(lookupMessage(205, "funchandler/27"), kMinimumDaemonRelease, escapeHtml(v->identity.release).c_str());
    return 0;
  }
  daemonName = cut(v->identity.program, 64);
  daemonProduct = cut(v->identity.product, 64);
  daemonRelease = cut(v->identity.release, 64);
  serverComment = v->identity.comment.empty() ? " " : v->identity.comment;
  daemonComment =
      v->identity.comment.empty() ? "[" + session->addressText() + "]" : cut(v->identity.comment, 3071);
  // A daemon let in by OP despite its release is checked again next time.
  if (!tooOld) checked_.serial = session->connectionSerial();
  return 1;
}

// A non-null product keeps the folders of the cookies out of the profile; its text is not used
// here. On return of 1 the session has the user and profile set.
int FuncHandler::openSession(const std::string& action, const char* product) {
  if (!connect()) return 0;
  // A silent daemon never holds the server: the client's time-out applies
  // when none is configured.
  client->setCommandTimeout(config.commandTimeout);
  session->replyTimeout = client->commandTimeout();

  // PREFSHOW keeps mask 0 and no folders, so cookies that cannot be read do not stop the page that
  // shows the preferences.
  long mask = 0;
  std::string folders;
  if (!equalNoCase(action, "PREFSHOW")) {
    std::unique_ptr<UserPref> pref = newUserPref();
    if (!pref) {
      setError(lookupMessage(0, "funchandler/28"), "FuncHandler");
      return 0;
    }
    if (!pref->readCookies(*cgi)) {
      setError(lookupMessage(466, "funchandler/29"), "FuncHandler");
      return 0;
    }
    mask = pref->typeMask();
    if (!product && pref->getFolders()) folders = *pref->getFolders();
  }
  // Mask, one space, folders: mask 5 with folders "A,B" gives "5 A,B". The number holds no space,
  // so two different pairs never make the same text.
  const std::string profile = std::to_string(mask) + ' ' + folders;
  if (checked_.holds(*session) && session->carriesUser() && checked_.profile == profile) return 1;
  // The daemon sets up one profile per session: another profile (or a user
  // whose profile was never confirmed) gets a session of its own.
  if (session->carriesUser()) {
    // The pointer must be null before connect, which would otherwise return at once and keep the
    // removed session.
    client->removeSession(session);
    session = nullptr;
    if (!connect()) return 0;
    // The new session has not been given the time-out yet, so it is set a second time.
    session->replyTimeout = client->commandTimeout();
  }
  if (!checked_.holds(*session) && !checkDaemon()) return 0;
  session->userVariable = config.authVariable;
  UzReplyPtr user = session->userWithArgs(mask, folders, config.on(kFlagUseAuth));
  if (!user) {
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    setError("%s", session->errorText());
    return 0;
  }
  // Stored only after the daemon has accepted the user; a refused profile must not match on the
  // next request.
  checked_.profile = profile;
  return 1;
}

// The session is opened before the code is looked at, so even an unknown action needs a daemon
// that answers. Codes are compared without regard to case.
int FuncHandler::dispatchSession(const std::string& action) {
  if (!makeClient()) return 0;
  if (!openSession(action, nullptr)) return 0;
  auto is = [&action](const char* code) { return equalNoCase(action, code); };
  if (is("VER")) return showVersion();
  if (is("SEARCHJS")) {
    if (writeSearchScript(*cgi, config)) return 1;
    setError("%s", cgi->getError());
    return 0;
  }
  if (is("PREFSHOW") || is("PREFSAVE")) {
    const bool show = is("PREFSHOW");
    std::unique_ptr<UserPref> pref = newUserPref();
    if (!pref) {
      setError(lookupMessage(0, show ? "funchandler/16" : "funchandler/18"), "FuncHandler");
      return 0;
    }
    if (show ? pref->show(*cgi, *session) : pref->save(*cgi, session, config)) return 1;
    if (show) setError(lookupMessage(466, "funchandler/17"), "FuncHandler");
    else setError(lookupMessage(466, "funchandler/19"), pref->getError());
    return 0;
  }
  if (is("MAINPAGE") || is("SEARCHEXT")) return treePage(&TreeBuilder::mainPage, "funchandler/12");
  if (is("MAINFUNC")) return treePage(&TreeBuilder::mainScript, "funchandler/13");
  if (is("NEWSEARCH")) return treePage(&TreeBuilder::newSearch, "funchandler/13.2");
  if (is("JSBGMENU")) return treePage(&TreeBuilder::menuScript, "funchandler/13.1");
  if (is("SEARCHADV") || is("SEARCHLIB")) {
    const bool form = is("SEARCHADV");
    std::unique_ptr<MetaSearch> search = newMetaSearch(0, cgi, session);
    if (!search) {
      setError(lookupMessage(0, form ? "funchandler/14" : "funchandler/15"), "MetaSearch");
      return 0;
    }
    if (form ? search->searchForm() : search->search()) return 1;
    setError("%s", search->getError());
    return 0;
  }
  setError("%s", lookupMessage(2, "funchandler/20"));
  return 0;
}

int FuncHandler::showVersion() {
  // Anything already written for this request is dropped, so the version page starts in an empty
  // buffer.
  cgi->freeBuffer();
  if (!cgi->allocBuffer(50000)) {
    setError(lookupMessage(243, "funchandler/21"), 50000UL);
    return 0;
  }
  cgi->pageHead("%s", "KIVO Version");
  cgi->printf("<p>KIVO Server: %s %s</p>\n\n", config.systemProduct, config.systemRelease);
  cgi->printf("<p>%s: %s %s</p>\n\n", config.program, config.programProduct, config.programRelease);
  // The "#" that marks a comment as the library view's title is no part of
  // the name, as the title shows it.
  const std::string name = daemonComment.rfind('#', 0) == 0 ? daemonComment.substr(1) : daemonComment;
  // The names come from the daemon and are escaped here, because printf puts its arguments into
  // the page as they are.
  cgi->printf("<p>%s: %s %s<br /><br />\nName: %s</p>\n", escapeHtml(daemonName).c_str(),
              escapeHtml(daemonProduct).c_str(), escapeHtml(daemonRelease).c_str(), escapeHtml(name).c_str());
  return cgi->pageFoot();
}

// The product must not be null, as it also becomes the std::string action. There it is merely
// compared with PREFSHOW.
int FuncHandler::showProduct(const char* product) {
  if (!makeClient()) return 0;
  if (!openSession(product, product)) return 0;
  return treePage(&TreeBuilder::mainPage, "funchandler/12");
}

// Makes a builder for this one page and calls the member function it was handed. The key names the
// message used when no builder can be made; a page that fails supplies its own text.
int FuncHandler::treePage(int (TreeBuilder::*page)(), const char* key) {
  std::unique_ptr<TreeBuilder> tree = newTreeBuilder(0, cgi, session);
  if (!tree) {
    setError(lookupMessage(0, key), "TreeBuilder");
    return 0;
  }
  tree->serverComment = serverComment;
  if (((*tree).*page)()) return 1;
  setError("%s", tree->getError());
  return 0;
}

// Returns 1 when the listing of the path holds at least one database. A listing without one
// returns 0 and sets no error, while a refused listing returns 0 with an error, so the error text
// tells the two apart.
int checkProductPath(FuncHandler& h, const char* value, const char* mode) {
  if (!h.makeClient()) return 0;
  if (!h.openSession(value, value)) return 0;
  UzReplyPtr r = h.session->mlslist(value, mode);
  if (UzAnswer::accepted(r.get())) {
    for (const UzNode& n : r->nodes)
      if (n.isDatabase) return 1;
    return 0;
  }
  // The reply may be null or have no text, and then the session's own error text is shown instead.
  h.setError(lookupMessage(48, "treebuilder/6"), h.session->addressText().c_str(),
             escapeHtml(r && !r->text.empty() ? r->text : h.session->errorText()).c_str());
  return 0;
}

}  // namespace kivo
