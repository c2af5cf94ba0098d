// Template comments "<!--@@tag args-->" of the pages that pass through the
// document server: live server, library and compare lists in library pages.
#include "base/texts/messages.h"
#include "base/util/address.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/util/version.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "base/web/cgihandler.h"
#include "docserver/actions/kivopagehandler.h"
#include "docserver/core/pagetext.h"
#include "docserver/rewrite/postprocess.h"

#include <cctype>
#include <cstring>

namespace kivo {

// The filter captures this object, so the handler must stay at its address for as long as the
// filter is set.
KivoPageHandler::KivoPageHandler(CgiHandler& cgi) : KivoHandler(cgi, actionTable()) {
  cgi_.setTagFilter([this](const std::string& tag) { return expandTemplateTag(*this, tag.c_str()); });
  registerPageRewrites();
}

// Takes the filter back, since the CgiHandler would otherwise keep a callback into a destroyed
// handler.
KivoPageHandler::~KivoPageHandler() { cgi_.setTagFilter(nullptr); }

namespace {

// One less than this is kept of an argument word, so at most 255 characters.
constexpr size_t kWordSize = 256;

bool isLoopback(uint32_t address) { return (address >> 24) == 127; }

// A null session counts as not proxied, so callers may ask even after opening a session has
// failed.
bool proxied(const UzSession* s) { return s && s->proxyAddress() != 0; }

// One argument word: white space skipped, then up to white space or '-'.
std::string readWord(const char*& p) {
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  std::string word;
  while (*p && *p != '-' && !std::isspace(static_cast<unsigned char>(*p))) {
    // Characters past the limit are dropped but still skipped, so the next word starts after the
    // long one and not in its middle.
    if (word.size() < kWordSize - 1) word += *p;
    ++p;
  }
  return word;
}

// The server and pattern words that follow the tag word.
void readArguments(const char* p, std::string& server, std::string& pattern) {
  // The order matters: the first call moves p past the server word, and the second goes on from
  // there. A '-' is not skipped, so once a word has ended at one, the next word is empty.
  server = readWord(p);
  pattern = readWord(p);
}

// The length test comes first because the view of n characters would otherwise reach past the end
// of a shorter text.
bool startsNoCase(const char* text, const char* word) {
  size_t n = std::strlen(word);
  return std::strlen(text) >= n && equalNoCase(std::string_view(text, n), word);
}

}  // namespace

// Finds the tag by its beginning, without regard to case, and passes on the result of the method
// that writes it. Null text or an unknown tag gives 0. No name in the table is the beginning of
// another, so their order does not affect the match.
int expandTemplateTag(KivoPageHandler& h, const char* text) {
  static const char* const kNames[] = {"cmplistdb", "listdb", "listserv", "servname", "proginfo",
                                       "kivomain",  "dbname", "rootid",   "uzaddr",   "compare"};
  if (!text) return 0;
  for (const char* name : kNames) {
    if (!startsNoCase(text, name)) continue;
    size_t n = std::strlen(name);
    std::string server, pattern;
    // At the end of the text no separator is skipped, so the pointer stays on the terminator and
    // both words come out empty.
    if (std::strcmp(name, "cmplistdb") == 0 || std::strcmp(name, "listdb") == 0) {
      // One separator character after the tag word.
      readArguments(text + n + (text[n] ? 1 : 0), server, pattern);
      // Both tags share one method: "cmplistdb" asks for mode 1, the options of a drop-down, and
      // "listdb" for mode 0, the table rows.
      return h.tagListDb(server, pattern, name[0] == 'c' ? 1 : 0);
    }
    if (std::strcmp(name, "compare") == 0) {
      readArguments(text + n, server, pattern);
      return h.tagCompare(server, pattern);
    }
    if (std::strcmp(name, "listserv") == 0) return h.tagListServ();
    if (std::strcmp(name, "servname") == 0) return h.tagServName();
    if (std::strcmp(name, "proginfo") == 0) return h.tagProgInfo();
    if (std::strcmp(name, "kivomain") == 0) return h.tagKivoMain();
    if (std::strcmp(name, "dbname") == 0) return h.tagDbName();
    if (std::strcmp(name, "rootid") == 0) return h.tagRootId();
    // Reached by "uzaddr", the one name without a test of its own. A name added to the table needs
    // its test above this line, or it would end up here.
    return h.tagUzAddr();
  }
  return 0;
}

// Chooses a daemon, fetches its libraries, trims their names, sorts them if asked and hands them
// to libraryRows or optionList. Returns 1 when rows or the "none found" text were written and 0 on
// failure. An empty server word or "default" means the request's own daemon.
int KivoPageHandler::tagListDb(const std::string& serverWord, const std::string& patternWord, int mode) {
  UzSession* session = nullptr;
  std::string label;
  const bool byDefault = serverWord.empty() || equalNoCase(serverWord, "default");
  if (byDefault) {
    if (!cgi_.checkServer()) {
      if (proxied(cgi_.session())) cgi_.outWriter().append(lookupMessage(72, "kivohandler/57"));
      return 0;
    }
    session = cgi_.session();
    label = cgi_.daemonIdentity().comment;
  } else {
    // Another daemon, but only one on this machine: a page must not make
    // the server reach out to hosts of its choosing.
    uint32_t address = 0;
    int port = 0;
    // The parse must succeed before the address is looked at, so a word that is no address is
    // refused with the same message as one on another machine.
    if (!parseAddress(serverWord, address, port) || !isLoopback(address)) {
      cgi_.state().setError(lookupMessage(73, "kivohandler/58"), escapeHtml(serverWord).c_str());
      return 0;
    }
    UzClient* client = cgi_.daemonClient();
    session = client ? client->addSession(nullptr, address, port) : nullptr;
    if (!session) {
      cgi_.state().setError(lookupMessage(74, "kivohandler/59"), escapeHtml(serverWord).c_str(),
                            escapeHtml(client ? client->errorText() : "").c_str());
      return 0;
    }
  }
  // A session made for a named daemon goes again on every path.
  struct Release {
    CgiHandler& cgi;
    UzSession*& session;
    // The session is held by reference and compared with the request's own, which other tags still
    // use and which must not be removed. The answers below are declared later and are therefore
    // destroyed first, while their session still exists.
    ~Release() {
      if (session && session != cgi.session() && cgi.daemonClient()) cgi.daemonClient()->removeSession(session);
    }
  } release{cgi_, session};

  // A named daemon is asked for its identity, because the one the CgiHandler keeps is used only
  // for the default daemon. The answer supplies the label for messages, or the address in brackets
  // when the daemon has no comment.
  if (!byDefault) {
    UzAnswer v(session->ver(), session);
    if (!v) {
      cgi_.state().setError(lookupMessage(75, "kivohandler/60"), escapeHtml(session->addressText()).c_str(),
                            escapeHtml(session->errorText()).c_str());
      return 0;
    }
    label = v->identity.comment.empty() ? "[" + session->addressText() + "]" : v->identity.comment;
  }

  int sort = 0;
  std::string pattern = patternWord;
  // A word with '@' takes the place of the pattern and names an order. An unknown one sorts
  // nothing, but is cleared like the others, so the default pattern below applies in each case.
  if (!pattern.empty() && pattern[0] == '@') {
    if (equalNoCase(pattern, "@sort_title")) sort = 1;
    else if (equalNoCase(pattern, "@sort_date")) sort = 2;
    pattern.clear();
  }
  if (pattern.empty()) pattern = "*.kvo";

  UzAnswer list(session->list(pattern), session);
  if (!list) {
    cgi_.state().setError(lookupMessage(76, "kivohandler/61"), escapeHtml(label).c_str(),
                          escapeHtml(session->errorText()).c_str());
    return 0;
  }
  // The daemon right-aligns names in their quotes.
  for (UzLibrary& l : list->libraries) {
    // Trimming must come before the matching and the links: with leading blanks, "  abc.kvo" would
    // not match "a*.kvo". A name of blanks only becomes empty.
    size_t a = l.name.find_first_not_of(" \t");
    size_t b = l.name.find_last_not_of(" \t");
    l.name = a == std::string::npos ? std::string() : l.name.substr(a, b - a + 1);
  }
  // Counted with the same test as the rows use, so that an empty table or drop-down is never
  // started. No match is not an error: the page gets a message and the result is 1.
  size_t matching = 0;
  for (const UzLibrary& l : list->libraries)
    if (wildMatch(pattern.c_str(), l.name.c_str())) ++matching;
  if (matching == 0) {
    cgi_.outWriter().append(
        formatText(lookupMessage(77, "kivohandler/62"), escapeHtml(pattern).c_str(), escapeHtml(label).c_str()));
    return 1;
  }
  if (sort && !sortLibraries(*list, sort)) return 0;
  std::string suffix;
  // The value is encoded here because libraryRows puts the suffix into its links unchanged.
  if (const char* mp = cgi_.state().param("MP")) suffix = "&amp;MP=" + urlEncodeDecode(kUrlEncodeValue, mp, 60);
  if (mode == 0)
    libraryRows(*session, *list, pattern, suffix);
  else
    optionList(*session, *list, pattern);
  return 1;
}

// Lists the servers the daemon reports, one per line in a "pre" block. Behind a proxy it writes a
// message instead and returns 0; this is tested before opening the session and again if opening
// fails.
int KivoPageHandler::tagListServ() {
  if (proxied(cgi_.session())) {
    cgi_.outWriter().append(lookupMessage(67, "kivohandler/52"));
    return 0;
  }
  if (!cgi_.openSession()) {
    if (proxied(cgi_.session())) cgi_.outWriter().append(lookupMessage(67, "kivohandler/53"));
    return 0;
  }
  UzSession* session = cgi_.session();
  cgi_.outWriter().append("<pre>");
  UzAnswer r(session->slist(), session);
  const bool uzOnUrl = (cgi_.state().flags & kFlagAllowUzOnUrl) != 0;
  const std::string self = cgi_.settings().protocol + cgi_.state().selfUrl;
  std::string op = formatText("%x", cgi_.state().optionBits);
  if (!r) {
    cgi_.outWriter().append(
        formatText(lookupMessage(69, "kivohandler/54"), escapeHtml(session->addressText()).c_str()));
  } else {
    bool any = false;
    for (const UzServer& s : r->servers) {
      if (s.address.empty()) continue;
      any = true;
      // An address without a canonical form is shown as the daemon sent it.
      const char* canonical = canonicalAddress(s.address);
      std::string name = canonical ? canonical : s.address;
      // Lines up the comments in the "pre" block: a name of 20 characters gets 14 blanks, so the
      // comment starts at column 35. Names over 33 characters get a single blank. The length is
      // taken before escaping, because an entity shows as one character.
      std::string padding = name.size() > 33 ? std::string(1, ' ') : std::string(34 - name.size(), ' ');
      std::string link = escapeHtml(self) + "?uz=" + encodeUrlComponent(name) + "&amp;op=" + op;
      if (!s.comment.empty()) {
        if (uzOnUrl)
          cgi_.outWriter().append("<a href=\"" + link + "\">" + escapeHtml(name) + "</a>" + padding +
                                  escapeHtml(s.comment) + "\n");
        else
          cgi_.outWriter().append("<a href=\"" + escapeHtml(self) + "?op=" + op + "\"></a>" + padding +
                                  escapeHtml(s.comment) + "\n");
      } else if (uzOnUrl) {
        // A server without a comment is listed only where links may carry the address, with "?" in
        // place of the comment.
        cgi_.outWriter().append("<a href=\"" + link + "\">" + escapeHtml(name) + "</a> ?\n");
      }
    }
    // Depends on servers with an address, not on lines written, so the message does not appear
    // when such servers were merely left out above.
    if (!any) cgi_.outWriter().append(lookupMessage(70, "kivohandler/55"));
  }
  cgi_.outWriter().append("</pre>");
  return 1;
}

// Writes the daemon's comment and returns 1 only for a checked daemon reached without a proxy.
// Otherwise the page gets the address in brackets, or a message if there is none, and the result
// is 0.
int KivoPageHandler::tagServName() {
  if (cgi_.checkServer() && !proxied(cgi_.session())) {
    cgi_.outWriter().append(escapeHtml(cgi_.daemonIdentity().comment));
    return 1;
  }
  // Has to run before daemonAddress is read, since the check may have failed before an address was
  // settled.
  cgi_.resolveDaemonAddress();
  if (!cgi_.state().daemonAddress.empty())
    cgi_.outWriter().append("[" + escapeHtml(cgi_.state().daemonAddress) + "]");
  else
    cgi_.outWriter().append(lookupMessage(71, "kivohandler/56"));
  return 0;
}

int KivoPageHandler::tagProgInfo() {
  // The session is touched only after a successful check. Without a daemon the page still gets
  // both lines, with an empty address in the second.
  std::string daemon = cgi_.checkServer() ? cgi_.session()->addressText() : std::string();
  const DaemonIdentity& known = cgi_.daemonIdentity();
  cgi_.outWriter().append(formatText("%s %s %s [%s, \"%s\"]<br />\n%s %s %s [%s]", "kivoserv", kKivoservProductNumber,
                                     kReleaseCode, escapeHtml(scriptName(cgi_)).c_str(),
                                     escapeHtml(cgi_.settings().configPath).c_str(), escapeHtml(known.program).c_str(),
                                     escapeHtml(known.product).c_str(), escapeHtml(known.release).c_str(),
                                     escapeHtml(daemon).c_str()));
  return 1;
}

// Writes the parameters of the link to the page's main part. The frameset actions SEARCHEXT and
// LINKEXT become SEARCH and LINK; with other actions, a page that names a library gets a LINK to
// "kivomain.html", and one that names none gets nothing.
int KivoPageHandler::tagKivoMain() {
  // The link is written from a copy: the rest of the page reads the list
  // it was built from.
  ParamList p(cgi_.pageParams().caseInsensitive());
  p.assign(cgi_.pageParams());
  std::string action = paramText(p, "AC");
  if (equalNoCase(action, "SEARCHEXT")) {
    p.set("AC", "SEARCH");
    cgi_.outWriter().append(paramsForAttribute(p, {"IM"}));
  } else if (equalNoCase(action, "LINKEXT")) {
    p.set("AC", "LINK");
    std::optional<std::string> chapter;
    if (ParamPair* ch = p.find("CH")) {
      // The text is copied before the pair is removed, because ch points into the list. The
      // chapter leaves the parameters so that it can follow them as the fragment after '#', which
      // must come last in a URL.
      chapter = ch->text();
      p.remove(ch);
    }
    cgi_.outWriter().append(paramsForAttribute(p, {"IM"}));
    if (chapter) cgi_.outWriter().append("#" + escapeQuotes(urlEncodeDecode(kUrlEncodeValue, *chapter)));
  } else {
    const char* id = paramValue(p, "ID");
    // A non-empty ID goes before DB, the same preference as in tagDbName.
    const char* library = id && *id ? id : paramValue(p, "DB");
    if (library && *library) {
      p.set("AC", "LINK");
      p.set("FN", "kivomain.html");
      cgi_.outWriter().append(paramsForAttribute(p, {"IM", "UZ", "DB"}));
    }
  }
  return 1;
}

int KivoPageHandler::tagDbName() {
  const char* id = cgi_.pageParam("ID");
  const char* library = id && *id ? id : cgi_.pageParam("DB");
  // Only a missing DB gives this text; a DB that is present but empty writes an empty name.
  if (!library) {
    cgi_.outWriter().append("[No Library]");
    return 1;
  }
  std::string name = std::string(library).substr(0, 63);
  // Something must remain before the dot: "abc.kvo" becomes "abc", while ".kvo" stays as it is.
  if (name.size() > 4 && name[name.size() - 4] == '.') name.resize(name.size() - 4);
  cgi_.outWriter().append(escapeHtml(name));
  return 1;
}

// Returns 1 even when no session can be opened; the tag is then replaced by an empty text.
int KivoPageHandler::tagUzAddr() {
  std::string address;
  if (cgi_.openSession()) address = cgi_.session()->addressText();
  cgi_.outWriter().append(escapeHtml(address));
  return 1;
}

// The first node that is a database or has level 0 decides, and nodes before it are passed over. A
// database ends the search with nothing written and the result 1; a level 0 entry supplies the
// number.
int KivoPageHandler::tagRootId() {
  if (!cgi_.checkServer()) return 0;
  UzSession* session = cgi_.session();
  UzAnswer r(session->mllist(""), session);
  if (!r) {
    cgi_.state().setError("Failed to list database on %s, %s", escapeHtml(session->addressText()).c_str(),
                          escapeHtml(session->errorText()).c_str());
    return 0;
  }
  for (const UzNode& n : r->nodes) {
    if (n.isDatabase) return 1;
    if (n.level == 0) {
      // Placed inside a script call: only the digits of the number.
      std::string number = numberOfValue(n.pathText);
      std::string digits;
      for (char c : number)
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
      // Without digits a "0" is written, so the script call still gets an argument.
      cgi_.outWriter().append(digits.empty() ? "0" : digits);
      return 1;
    }
  }
  return 0;
}

// Works in two steps chosen by the page's action. Without an action it shows a button that reloads
// the page with AC=COMPBUT; with that action it shows the form with two library lists, which
// submits AC=COMPARE. Other actions get an empty form.
int KivoPageHandler::tagCompare(const std::string& server, const std::string& pattern) {
  const std::string action = paramText(cgi_.pageParams(), "AC");
  const bool uzOnUrl = (cgi_.state().flags & kFlagAllowUzOnUrl) != 0;
  std::string uzInput = uzOnUrl ? "<input type=\"hidden\" name=\"UZ\" value=\"" +
                                      escapeHtml(cgi_.settings().configuredDaemonAddress) + "\" />\n"
                                : std::string();
  const bool selection = !action.empty() && findNoCase(action.c_str(), "COMPBUT");
  // In the selection form, onsubmit calls the page's testSelection function only if there is one;
  // without it the form is sent unchecked.
  if (!selection) {
    cgi_.outWriter().append("<form><center>\n");
  } else {
    // The selection is the form itself: a form inside another would lose
    // its action in the browser.
    cgi_.outWriter().append("<form method=\"get\" action=\"" +
                            escapeHtml(cgi_.settings().protocol + cgi_.state().selfUrl) +
                            "\" name=\"Selection\" onsubmit=\"return typeof testSelection != 'function' || "
                            "testSelection()\"><center>\n");
  }
  if (action.empty()) {
    cgi_.outWriter().append("<input type=\"button\" value=\"  Compare libraries... \" onclick=\"window.location='");
    // The self URL with its parameters, then the action that shows the
    // selection form.
    size_t before = cgi_.state().output.length;
    // appendSelfUrl can only write to the output, so its text is copied from there and the length
    // set back. The URL can then be escaped before it is written for good.
    cgi_.appendSelfUrl();
    std::string url(cgi_.state().output.text().substr(before));
    cgi_.state().output.length = before;
    // Escaped for the script string first and for the attribute second, because the browser undoes
    // them in the opposite order.
    cgi_.outWriter().append(escapeHtml(escapeScriptString(url)) + "AC=COMPBUT'\" />\n");
    cgi_.outWriter().append(uzInput);
  } else if (selection) {
    cgi_.outWriter().append(
        "<table bgcolor=\"#ffffcc\" cellpadding=\"6\">\n"
        "<tr><td><b>Changes in library</b><br />\n<select name=\"DB\">\n");
    // Each list is fetched by its own call, and a named daemon gets a new session for each. The
    // results are not looked at: if a call fails, the drop-down and the form are still closed
    // properly.
    tagListDb(server, pattern, 1);
    cgi_.outWriter().append("</select></td></tr>\n<tr><td><b>compared to library</b><br />\n<select name=\"DC\">\n");
    tagListDb(server, pattern, 1);
    cgi_.outWriter().append(
        "</select></td></tr>\n<tr><td><small>Note: For large libraries, this operation may take a few "
        "minutes.</small></td></tr>\n<tr><td align=\"center\"><input type=\"submit\" value=\"  Execute  \" "
        "/></td></tr>\n</table>\n<input type=\"hidden\" name=\"AC\" value=\"COMPARE\" />\n");
    cgi_.outWriter().append(uzInput);
  }
  // Closes whichever of the two forms was opened above, so both must start with the same "form"
  // and "center" tags.
  cgi_.outWriter().append("</center></form>\n");
  return 1;
}

}  // namespace kivo
