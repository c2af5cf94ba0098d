// Library identity and collections: one form of naming a library turned
// into another with MLLIST, titles and labels for pages and messages, and
// the collection state of a request.
#include "base/texts/messages.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzreply.h"
#include "base/vez/uzsession.h"
#include "base/vez/newestlibrary.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/kivohandler.h"
#include "docserver/core/pagetext.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace kivo {

namespace {

// The first entry of a listing that answered 200, or null.
const UzNode* firstNode(const UzReplyPtr& r) {
  // The pointer leads into the reply, so the caller must keep r alive for as long as it uses the
  // entry.
  return UzAnswer::accepted(r.get()) && !r->nodes.empty() ? &r->nodes.front() : nullptr;
}

std::string withoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

// A label written without blanks regains those of its usual form:
// "/"-prefix (when it starts with a digit), letters, a blank, the number in
// a group of three and the rest, a blank and the revision.
std::string displayLabel(std::string_view label) {
  // Blanks go first so that any spacing gives the same result: "5/cxc 1371234r2a" becomes
  // "5/CXC1371234R2A" and leaves as "5/CXC 137 1234 R2A". An empty label comes out as one blank.
  std::string s = withoutBlanks(label);
  upperCase(s);
  std::string out;
  size_t i = 0;
  // The prefix is copied whole here, because the letter loop below would otherwise stop at once on
  // its leading digit.
  if (!s.empty() && std::isdigit(static_cast<unsigned char>(s[0]))) {
    size_t slash = s.find('/');
    if (slash != std::string::npos) {
      out = s.substr(0, slash + 1);
      i = slash + 1;
    }
  }
  while (i < s.size() && !std::isdigit(static_cast<unsigned char>(s[i]))) out += s[i++];
  out += ' ';
  std::string digits;
  while (i < s.size() && s[i] != 'R' && s[i] != 'P') digits += s[i++];
  // Three characters or fewer stay in one group; "1371234" becomes "137 1234".
  out += digits.size() > 3 ? digits.substr(0, 3) + " " + digits.substr(3) : digits;
  if (i < s.size()) out += " " + s.substr(i);
  return out;
}

// The library number of the newest revision among the libraries labelled
// so (blanks aside, in any case), as the library view lists them; "" when
// none is listed. A label with an R-state names one revision.
std::string newestLabelled(CgiHandler& cgi, const std::string& label) {
  // A reference, so the listing fetched here stays in docRequest for later calls, which run once
  // per collection member in referenceIdList. A null reply is asked for again next time; a refused
  // one is kept and gives "". The session must exist, so callers run checkServer first.
  UzReplyPtr& all = docRequest(cgi).libraries;
  if (!all) all = cgi.session()->mllist("");
  if (!UzAnswer::accepted(all.get())) return std::string();
  const std::string identity = withoutBlanks(label);
  const UzNode* newest = nullptr;
  for (const UzNode& n : all->nodes) {
    if (!n.isDatabase) continue;
    std::string title, shown;
    titleAndIdentity(n.comment, title, shown);
    if (!equalNoCase(withoutBlanks(shown), identity)) continue;
    // The first match is taken as it is; a later one replaces it only when newerLibrary prefers it
    // by time and comment.
    if (!newest || newerLibrary(n.time, n.comment, newest->time, newest->comment)) newest = &n;
  }
  return newest ? numberOfValue(newest->pathText) : std::string();
}

}  // namespace

// Returns the second field of a '|'-separated value: "a|123|b" and "a|123" both give "123". A
// value without a bar gives an empty string.
std::string numberOfValue(const std::string& value) {
  size_t bar = value.find('|');
  if (bar == std::string::npos) return {};
  size_t next = value.find('|', bar + 1);
  return value.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
}

// Picks the message by configuration: 220 or 221 with kFlagUseAuth, depending on the service name,
// otherwise 222 or 223. For the latter just the first three letters of the extranet setting count,
// in any case, so "yes, all" gives 222. Both texts go into the message unescaped, which is why the
// callers escape them.
void setLibraryNotAvailable(ErrorRecord& record, const CgiHandler& cgi, const std::string& first,
                            const std::string& second) {
  int number;
  if (cgi.state().flags & kFlagUseAuth) number = equalNoCase(cgi.settings().serviceName, "Ezu Store") ? 220 : 221;
  else
    number = cgi.settings().extranet.size() >= 3 &&
                     equalNoCase(std::string_view(cgi.settings().extranet).substr(0, 3), "Yes")
                 ? 222
                 : 223;
  record.setError(lookupMessage(number, nullptr), first.c_str(), second.c_str());
}

void KivoHandler::listingFailed(const char* key) {
  // Without a session the address comes from the request state and the error text is empty.
  UzSession* s = cgi_.session();
  setError(lookupMessage(92, key), escapeHtml(s ? s->addressText() : cgi_.state().daemonAddress).c_str(),
           escapeHtml(s ? s->errorText() : "").c_str());
}

// Null stands for a missing or empty DB, a failed server check or a listing that was not accepted;
// callers treat these alike.
UzReplyPtr KivoHandler::listingOfDb(const ParamList& params) {
  const char* db = nonEmpty(paramValue(params, "DB"));
  if (!db) {
    cgi_.state().setError("%s", lookupMessage(91, "kivohandler/76"));
    return nullptr;
  }
  if (!cgi_.checkServer()) return nullptr;
  UzAnswer r(cgi_.session()->mllist(db), cgi_.session());
  if (!r) {
    listingFailed("kivohandler/77");
    return nullptr;
  }
  return r.take();
}

int KivoHandler::findLibraryId() { return findLibraryId(cgi_.state().params()); }

// Returns 1 when the question is settled, not just when a number was found: a folder met first
// leaves ID untouched. Databases at other levels are passed over. 0 means that the listing failed
// or held neither a folder nor a level 0 database.
int KivoHandler::findLibraryId(ParamList& params) {
  UzReplyPtr r = listingOfDb(params);
  if (!r) return 0;
  for (const UzNode& n : r->nodes) {
    if (!n.isDatabase) return 1;  // a folder: no library number
    if (n.level == 0) {
      params.set("ID", numberOfValue(n.pathText));
      return 1;
    }
  }
  return 0;
}

// Goes by the first entry, whatever its kind, and drops its title. A failed or empty listing gives
// nullopt.
std::optional<std::string> KivoHandler::hiddenLibrary() {
  UzReplyPtr r = listingOfDb(cgi_.state().params());
  if (!r || r->nodes.empty()) return std::nullopt;
  std::string title, label;
  splitTitle(r->nodes.front().comment, title, label);
  return label;
}

// The returned entry lies inside r, which the caller supplies and must keep while using it. ID
// goes before DB, and an empty ID counts as missing.
const UzNode* KivoHandler::currentLibraryEntry(UzReplyPtr& r, const ParamList& params) {
  const char* library = nonEmpty(paramValue(params, "ID"));
  if (!library) library = paramValue(params, "DB");
  if (!library) {
    setError("%s", lookupMessage(13, "kivohandler/90"));
    return nullptr;
  }
  if (!cgi_.checkServer()) return nullptr;
  r = cgi_.session()->mllist(library);
  if (!UzAnswer::accepted(r.get())) {
    UzSession* s = cgi_.session();
    cgi_.state().setError(lookupMessage(92, "kivohandler/91"), escapeHtml(s->addressText()).c_str(),
                          escapeHtml(s->errorText()).c_str());
    return nullptr;
  }
  // A listing can hold folders and deeper entries too; if no database stands at level 0, the
  // answer is the same message 13 as for a missing parameter.
  for (const UzNode& n : r->nodes)
    if (n.isDatabase && n.level == 0) return &n;
  setError("%s", lookupMessage(13, "kivohandler/92"));
  return nullptr;
}

// The texts are copied out because the reply ends with this method. value receives the whole path
// text, from which numberOfValue can take the number. On 0 the three outputs keep what they held.
int KivoHandler::currentLibraryLabel(const ParamList& params, std::string& title, std::string& label,
                                     std::string& value) {
  UzReplyPtr r;
  const UzNode* n = currentLibraryEntry(r, params);
  if (!n) return 0;
  // The mark is set here but not cleared, so a library without "CAT:" leaves an earlier mark
  // standing.
  if (n->comment.find("CAT:") != std::string::npos) state().categoryMark = true;
  splitTitle(n->comment, title, label);
  value = n->pathText;
  return 1;
}

// Returns the entry's name and hands the title back through the parameter. A listing without
// entries gives nullopt with no error set here, so labelToLibraryIdWithin can go on without a
// title.
std::optional<std::string> KivoHandler::libraryTitle(const char* label, std::string& title) {
  if (!cgi_.checkServer()) {
    setError("%s", cgi_.state().errorText());
    return std::nullopt;
  }
  UzReplyPtr r = cgi_.session()->mllist(withoutBlanks(label ? label : ""));
  const UzNode* n = firstNode(r);
  if (!n) return std::nullopt;
  std::string id;
  splitTitle(n->comment, title, id);
  return n->name;
}

long labelToLibraryId(KivoHandler& h, const ParamList& params, const char* label, std::string& numberText) {
  return labelToLibraryIdWithin(h, nonEmpty(paramValue(params, "SL")), label, numberText);
}

// Works in two stages: a given sl first fills the collection fields of docRequest, then the label
// itself is resolved. numberText carries the same number as text; 0 is returned with an error set.
long labelToLibraryIdWithin(KivoHandler& h, const char* sl, const char* label, std::string& numberText) {
  CgiHandler& cgi = h.cgi();
  if (!cgi.checkServer()) {
    h.setError("%s", cgi.state().errorText());
    return 0;
  }
  UzSession* session = cgi.session();
  if (sl && *sl) {
    docRequest(cgi).collectionLabel = sl;
    std::string bracketed = ("[" + std::string(sl) + "]").substr(0, 50);
    std::string title;
    if (h.libraryTitle(bracketed.c_str(), title)) docRequest(cgi).collectionTitle = title;
    const UzNode* n = nullptr;
    UzReplyPtr r = session->mllist("[" + std::string(sl) + "]");
    if ((n = firstNode(r))) {
      std::string number = numberOfValue(n->pathText);
      docRequest(cgi).collectionNumber = std::atol(number.c_str());
      if (auto refs = session->fetchFile(number, "library-references.xml"))
        docRequest(cgi).collectionMembers = readLibraryReferences(*refs);
    }
    // Set even when the collection was not found. libraryReferences then skips its own loading and
    // leaves its id list empty.
    docRequest(cgi).collectionFlag = true;
  }
  std::string text = label ? label : "";
  std::string shownTitle;
  // This title serves the error message alone. A member fits when the label begins with it, so
  // "CXC137" fits "cxc137R2"; of several that fit, the last one counts.
  for (const std::string& entry : docRequest(cgi).collectionMembers) {
    std::string library, title;
    splitPathTitle(entry, library, title);
    if (!library.empty() && text.size() >= library.size() && equalNoCase(text.substr(0, library.size()), library))
      shownTitle = title == "No Title" ? std::string() : title;
  }
  std::string shownLabel = displayLabel(text);

  // The newest listed revision comes first, and the bracketed query is the fallback. An empty or
  // non-numeric text reads as 0 and so leads on to it.
  numberText = newestLabelled(cgi, text);
  if (long number = std::atol(numberText.c_str())) return number;
  UzReplyPtr r = session->mllist("[" + text + "]");
  if (const UzNode* n = firstNode(r)) {
    numberText = numberOfValue(n->pathText);
    long number = std::atol(numberText.c_str());
    if (number) return number;
  }
  // A reply without a usable entry names the library in the message; no reply at all points to the
  // connection, so address and session error are shown instead.
  if (r)
    setLibraryNotAvailable(h.errors(), cgi, escapeHtml(shownTitle), escapeHtml(shownLabel));
  else
    setLibraryNotAvailable(h.errors(), cgi, escapeHtml(session->addressText()), escapeHtml(session->errorText()));
  return 0;
}

int resolveLibraryLabel(KivoHandler& h, const char* idName, const char* liName, const char* dbName, bool keep) {
  return resolveLibraryLabel(h, h.cgi().state().params(), idName, liName, dbName, keep);
}

// Replaces a label parameter by the library number it stands for. 1 also covers the cases with
// nothing to do: no label, or an id or database already given, which takes precedence. On 0 the
// parameters are unchanged.
int resolveLibraryLabel(KivoHandler& h, ParamList& params, const char* idName, const char* liName,
                        const char* dbName, bool keep) {
  CgiHandler& cgi = h.cgi();
  ParamPair* li = params.find(liName);
  if (!li || paramValue(params, idName) || paramValue(params, dbName)) return 1;
  std::string numberText;
  long number = labelToLibraryId(h, params, li->text(), numberText);
  if (!number) return 0;
  // The label has been read by now; li must not be used after this removal.
  params.remove(li);
  params.set(idName, numberText);
  if (keep) cgi.state().libraryNumber = docRequest(cgi).labelLibraryNumber = number;
  return 1;
}

// For a collection, idList becomes its members followed by the collection itself. Members
// "12-CXC1" and "15-CXC2" with collection 9 labelled "CXC 9" give "12-CXC1|15-CXC2|9-CXC9". For
// another library the list is empty and the result still 1.
int KivoHandler::libraryReferences(const ParamList& params, bool& collection, std::string& idList) {
  idList.clear();
  collection = false;
  UzReplyPtr r;
  const UzNode* entry = currentLibraryEntry(r, params);
  if (!entry) return 0;
  collection = endsWithPlus(entry->comment);
  if (collection && !docRequest(cgi_).collectionFlag) {
    std::string title, label;
    splitTitle(entry->comment, title, label);
    const char* id = nonEmpty(paramValue(params, "ID"));
    std::string numberText;
    // The label lookup may itself fill the collection fields from SL, so it has to run before
    // number, title and label are stored below.
    long number = id ? std::atol(id) : labelToLibraryId(*this, params, label.c_str(), numberText);
    docRequest(cgi_).collectionNumber = number;
    docRequest(cgi_).collectionTitle = title;
    docRequest(cgi_).collectionLabel = label;
    // The members must be in place before referenceIdList, which builds its text from them.
    if (auto refs = cgi_.session()->fetchFile(numberOfValue(entry->pathText), "library-references.xml"))
      docRequest(cgi_).collectionMembers = readLibraryReferences(*refs);
    if (!referenceIdList(*this, idList)) return 0;
    if (!idList.empty()) {
      // Without ID the number found from the label stands for it.
      std::string self = id ? std::string(id) : std::to_string(number);
      std::string plainLabel = withoutBlanks(label);
      idList += "|" + self + "-" + (plainLabel.empty() ? std::string("0") : plainLabel);
    }
  }
  return 1;
}

// Writes one "number-library" entry per member, in their order. A member that neither lookup finds
// stays in the list with number 0, as in "0-CXC9", and sets no error here.
int referenceIdList(KivoHandler& h, std::string& out) {
  CgiHandler& cgi = h.cgi();
  out.clear();
  if (!cgi.checkServer()) {
    h.setError("%s", cgi.state().errorText());
    return 0;
  }
  for (const std::string& entry : docRequest(cgi).collectionMembers) {
    std::string library, title;
    splitPathTitle(entry, library, title);
    std::string number = newestLabelled(cgi, library);
    if (number.empty()) {
      UzReplyPtr r = cgi.session()->mllist("[" + library + "]");
      const UzNode* n = firstNode(r);
      number = n ? numberOfValue(n->pathText) : std::string();
    }
    if (number.empty()) number = "0";
    if (!out.empty()) out += '|';
    out += number + "-" + library;
  }
  return 1;
}

// Returns the label, while the title goes into the handler's keptTitle. On nullopt keptTitle is
// not touched.
std::optional<std::string> collectionTitle(KivoHandler& h, const char* number) {
  CgiHandler& cgi = h.cgi();
  if (!cgi.checkServer()) {
    h.setError("%s", cgi.state().errorText());
    return std::nullopt;
  }
  UzReplyPtr r = cgi.session()->mllist(number ? number : "");
  const UzNode* n = firstNode(r);
  if (!n) return std::nullopt;
  std::string label;
  splitTitle(n->comment, h.state().keptTitle, label);
  return label;
}

int findDocumentFile(KivoHandler& h, std::string& library, std::string& member) {
  CgiHandler& cgi = h.cgi();
  if (!cgi.checkServer()) {
    h.setError("%s", cgi.state().errorText());
    return 0;
  }
  UzSession* session = cgi.session();
  std::string spec = librarySpec(cgi);
  // Nothing is read from this listing; it tells an unavailable library apart from a document that
  // cannot be fetched.
  UzAnswer listing(session->mllist(spec), session);
  if (!listing) {
    setLibraryNotAvailable(h.errors(), cgi, escapeHtml(session->addressText()), escapeHtml(session->errorText()));
    return 0;
  }
  const char* fn = cgi.state().param("FN");
  if (!fn) return 0;
  UzAnswer r(session->contv(spec, fn), session);
  // Tested before the general failure below, so that these two statuses get messages of their own.
  // The name shown is the second word of the reply, or the requested library when there is none.
  if (r.reply() && (r->status == 577 || r->status == 578)) {
    std::vector<std::string> words = vez::splitWords(r->text);
    std::string name = escapeHtml(words.size() > 1 ? words[1] : spec);
    if (r->status == 577)
      h.setError(lookupMessage(7, "kivohandler/107"), name.c_str());
    else
      h.setError(lookupMessage(8, "kivohandler/108"), name.c_str());
    return 0;
  }
  if (!r) {
    h.setError(lookupMessage(226, "kivohandler/95"), escapeHtml(session->addressText()).c_str(),
               escapeHtml(r.reply() ? r->text : session->errorText()).c_str());
    return 0;
  }
  for (const UzMember& m : r->members) {
    // Entries without a database or with length 0 are passed over; the first one left decides
    // library and member.
    if (m.database.empty() || m.length == 0) continue;
    library = m.database;
    member = m.member;
    std::string lower = member;
    lowerCase(lower);
    // Tested on a lower-cased copy, so the member keeps its own case: "Report.XLSX" becomes
    // "Report.html". The match guarantees a dot, so rfind succeeds; "a.xls.gz" becomes
    // "a.xls.html".
    if (lower.find(".xl") != std::string::npos) {
      size_t dot = member.rfind('.');
      member = member.substr(0, dot + 1) + "html";
    }
    return 1;
  }
  return 0;
}

// ID goes before DB, and an empty value counts as missing. With neither, the pattern "*.kvo" is
// used in place of one library.
std::string librarySpec(const CgiHandler& cgi) {
  if (const char* id = nonEmpty(cgi.state().param("ID"))) return id;
  if (const char* db = nonEmpty(cgi.state().param("DB"))) return db;
  return "*.kvo";
}

}  // namespace kivo
