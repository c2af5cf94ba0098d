// The CGI output of a request: the reply's headers and body, error
// pages, redirects, "Status: 204", and the pages built in the document buffer.
#include "base/doc/docnum.h"
#include "base/doc/docnum.h"
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/util/version.h"
#include "base/util/wordchars.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzreply.h"
#include "base/vez/uzsession.h"
#include "base/web/cgihandler.h"
#include "base/web/cgipages.h"
#include "base/web/daemonaway.h"
#include "base/web/httpdserver.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <vector>

#include <cstring>
#include <ctime>

namespace kivo {

namespace {

// One limit for three uses: it is handed to urlEncodeDecode for encoded values, sizes the title
// buffer of beginPage (one more for the terminator) and caps the text serializeParams builds.
constexpr size_t kUrlLimit = 3071;

// Compared with FN without regard to case in writeResponse; a match replaces the request's
// pageExpiry with kLongExpiry.
const char* const kHelpPages[] = {"help.html",        "hkivo_tbar.html",   "hkivoMOZILLA.html", "hkivo_tree.html",
                                  "hkivo_dummy.html", "hkivo_script.html", "hkivo_doc.html"};

// The comparison in writeResponse is exact, so a content type in other case or with parameters
// after it does not match and stays inline.
const char* const kAttachmentTypes[] = {"application/xml",      "application/x-winwemb_channel",
                                        "application/x-edml",   "application/x-gtar",
                                        "application/x-rar-compressed", "application/x-sdlflow",
                                        "application/sgml",     "application/x-tar",
                                        "application/zip"};

// A query value inside a Location or a link: '&' and '+' encoded too, so a
// value can never add a parameter.
std::string encodeValue(std::string_view value) { return urlEncodeDecode(1, value, kUrlLimit); }

// A file name in a Content-Disposition line: no line ends, no characters
// that end the value or name a folder.
std::string dispositionName(std::string_view name) {
  std::string out;
  // The bytes are taken as unsigned, otherwise those from 0x80 up could count as negative and be
  // replaced as control characters. Example: "a/b;c.pdf" becomes "a_b_c.pdf".
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '"' || c == ';' || c == '/' || c == '\\') out += '_';
    else out += static_cast<char>(c);
  }
  return out;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a match formed by the replacement itself
  // stays: "._." to "." turns "a._._.b" into "a._.b". `from` must not be empty, since an empty
  // text is found at each position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

// ---- dates and expiry ----

std::optional<std::string> CgiHandler::httpDate(std::time_t time) { return kivo::httpDate(time); }

std::optional<std::string> CgiHandler::expiresHeader(int64_t seconds) const {
  auto date = httpDate(std::time(nullptr) + static_cast<std::time_t>(seconds));
  if (!date) return std::nullopt;
  return std::string(lookupUiText(105)) + *date;
}

std::optional<std::string> CgiHandler::lastModifiedHeader() const {
  if (state().lastModified == 0) return std::nullopt;
  auto date = httpDate(state().lastModified);
  if (!date) return std::nullopt;
  return std::string(lookupUiText(106)) + *date;
}

// Settles the Expires line; nullopt means the reply carries none. Requests other than AC=CONREF
// take the page's own expiry. For CONREF the order of the tests counts: a non-empty NI wins over
// the kind of document, then come document page, library page and the page's expiry as the
// fallback.
std::optional<std::string> CgiHandler::expiresLine() {
  // Zero seconds stands for "no line" here, not for "expires now".
  auto expiry = [this](int64_t seconds) -> std::optional<std::string> {
    if (seconds == 0 || (state().flags & kFlagNoExpires)) return std::nullopt;
    return expiresHeader(seconds);
  };
  const char* ac = pageParam("AC");
  if (!ac || !equalNoCase(ac, "CONREF")) return expiry(state().pageExpiry);
  // The document kind by FN: the library's main document, whose revision
  // the daemon tells, or a document page "name.revision.html".
  const char* fn = pageParam("FN");
  bool libraryPage = fn && equalNoCase(fn, "kivodoc.html");
  std::string name, revision, extension;
  // The main document is ruled out first, because "kivodoc.html" must be dated by the library's
  // revision and not by a revision in its own name.
  bool documentPage =
      fn && !libraryPage && splitDottedNumber(fn, &name, &revision, &extension) && equalNoCase(extension, "html");
  // Kept in the state, so a revision once found is not asked for again in this request. This runs
  // ahead of the NI test, so libraryRevision is filled for a topic request as well.
  if (libraryPage && state().libraryRevision.empty()) state().libraryRevision = conrefRevision();
  // A topic fetched by its chapter identity: kept only a second when the
  // request asks for a fresh one.
  if (const char* ni = pageParam("NI"); ni && *ni) {
    // The page's expiry serves only as a switch here: with 3600 set the topic still gets one
    // second, with 0 it gets no line.
    if (state().pageExpiry == 0 || (state().flags & kFlagNoExpires)) return std::nullopt;
    return expiresHeader(1);
  }
  if (documentPage) {
    if (state().flags & kFlagNoExpires) return std::nullopt;
    // A revision that begins with '*' takes the short time; one without the mark, or an empty one,
    // takes the long time. The setting goes straight to expiresHeader, so 0 gives a date of now,
    // whereas the library page's 0 gives no line.
    return expiresHeader(!revision.empty() && revision[0] == '*' ? settings_.conrefExpiryShort
                                                                 : settings_.conrefExpiryLong);
  }
  // The library's revision comes from the daemon; without it the library
  // counts as released.
  if (libraryPage)
    return expiry(isPreliminaryRevision(state().libraryRevision) ? settings_.expiryPrelDoc : settings_.expiryRelDoc);
  return expiry(state().pageExpiry);
}

// ---- the response ----

int CgiHandler::writeResponse() {
  const char* sv = pageParam("SV");
  bool save = sv && std::strcmp(sv, "1") == 0;
  // The output buffer goes before the document buffer. When neither exists the reply can still
  // come from the member file; without that too there is nothing to send, and the error text is
  // set.
  const PageBuffer* body = state().output.exists() ? &state().output : state().doc.exists() ? &state().doc : nullptr;
  if (!body && !state().memberFile.exists()) {
    state().setError("%s", lookupMessage(209, "cgihandler/11"));
    return 0;
  }
  std::optional<std::string> lastModifiedLine = state().lastModified ? lastModifiedHeader() : std::nullopt;
  if (const char* fn = pageParam("FN")) {
    // This has to come before expiresLine, which reads pageExpiry.
    for (const char* help : kHelpPages)
      if (equalNoCase(fn, help)) state().pageExpiry = kLongExpiry;
  }
  std::optional<std::string> expires = expiresLine();

  PageReply reply;
  reply.contentType = state().contentType;
  reply.charset = settings_.textCharset();
  bool attachment = save;
  // A listed type makes an attachment only when the request has a file name; SV=1 does so
  // regardless.
  if (!state().contentType.empty() && !state().fileName.empty()) {
    for (const char* t : kAttachmentTypes) attachment = attachment || state().contentType == t;
  }
  std::string name = dispositionName(state().fileName);
  if (attachment) {
    if (save) {
      // "._." is joined first, then the first dot left becomes '_': "abc._.html" turns into
      // "abc.html" and then "abc_html", and "x.y.html" into "x_y.html". A name with ".xls"
      // anywhere in it keeps its dots.
      replaceAll(name, "._.", ".");
      if (name.find(".xls") == std::string::npos) {
        if (size_t dot = name.find('.'); dot != std::string::npos) name[dot] = '_';
      }
    }
    reply.headers.push_back("Content-Disposition: attachment; filename=" + name);
  } else {
    reply.headers.push_back("Content-Disposition: inline; filename=" + name);
  }
  // The expiry lines as this page's kind dates them (see expiresLine).
  reply.noStore = state().noStore;
  if (!state().noStore) {
    if (expires) reply.headers.push_back(*expires);
    if (lastModifiedLine) reply.headers.push_back(*lastModifiedLine);
  }
  reply.headOnly = (state().flags & kFlagHead) != 0;
  // Set before the writing starts, so a reply that breaks off halfway still counts as written.
  state().flags |= kFlagOutputWritten;
  // With no buffer the length comes from the member file and must be read before sendMemberFile,
  // which gives the file up. A HEAD request ends after the head with the file unsent.
  if (!body) {
    // The member follows the head from its file.
    reply.bodyLength = state().memberFile.length();
    if (!reply.writeTo(state().out)) return 0;
    return reply.headOnly ? 1 : sendMemberFile();
  }
  reply.referBody(body->text());
  return reply.writeTo(state().out) ? 1 : 0;
}

// Sends the bytes behind a head that is already written. A fill or a plain file is offered to the
// reply stream first; only a plain file falls back to copying. Returns 0 when there is no file or
// a step fails, and by then part of the reply may be out.
int CgiHandler::sendMemberFile() {
  const uint64_t length = state().memberFile.length();
  if (!state().memberFile.exists()) return 0;
  // The head may still sit in the stdio buffer; it has to leave before the member's bytes are put
  // behind it.
  if (std::fflush(state().out) != 0) return 0;
  // A member with a fill is either accepted by the stream or the reply fails. The copying loop
  // below is not tried for it, and the state's file is replaced by an empty one.
  if (std::shared_ptr<MemberFill> fill = state().memberFile.fill()) {
    if (ReplyStream::followWithFill(state().out, fill)) {
      state().memberFile.release();
      return 1;
    }
    state().memberFile = MemberFile();
    return 0;
  }
  if (ReplyStream::followWithFile(state().out, state().memberFile.fd(), length)) {
    state().memberFile.release();
    return 1;
  }
  // Not a server's reply stream: the bytes are copied a piece at a time.
  std::vector<char> piece(size_t{1} << 16);
  // Reads at explicit offsets, so the descriptor's own position does not matter, and asks for no
  // more than the promised length. A member of 150000 bytes goes in pieces of 65536, 65536 and
  // 18928 when each read is full; a short read just moves `at` by less.
  for (uint64_t at = 0; at < length;) {
    ssize_t n = ::pread(state().memberFile.fd(), piece.data(), std::min<uint64_t>(piece.size(), length - at),
                        static_cast<off_t>(at));
    // An interrupted read moved nothing, so the same offset is tried again.
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 means the file ends before the announced length; that is a failure, since the
    // body would be too short.
    if (n <= 0 || std::fwrite(piece.data(), 1, static_cast<size_t>(n), state().out) != static_cast<size_t>(n)) return 0;
    at += static_cast<uint64_t>(n);
  }
  state().memberFile = MemberFile();
  return std::fflush(state().out) == 0 ? 1 : 0;
}

void CgiHandler::writeErrorPage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vwriteErrorPage(format, args);
  va_end(args);
}

void CgiHandler::vwriteErrorPage(const char* format, va_list args) {
  // Text that cannot be formatted becomes an empty message, so the error page is still sent.
  ErrorPage page = state().basicErrorPage(vformatText(format, args).value_or(std::string()));
  const char* st = pageParam("ST");
  page.smallPrint = st && (equalNoCase(st, "FULLTEXT") || equalNoCase(st, "AdvSearch") || equalNoCase(st, "DocSearch"));
  if (!page.smallPrint) {
    // The Back button appears only when the page's parameters have SL.
    if (pageParam("SL")) page.below = "<input type=button value=\"Back\" onClick=\"history.go(-1);\">\n";
  } else {
    // A search that failed before its page was written never looked the
    // help archive up; the Help link names it as every other one does.
    UzSession* session = state().helpArchive.empty() ? this->session() : nullptr;
    // The archive is looked up only over a session that is connected and not lost. Otherwise
    // helpArchive stays empty and the link is built with an empty DB.
    if (session && session->connected() && !session->daemonLost()) {
      UzReplyPtr help = session->mllist("kivo_help.ahx");
      if (UzAnswer::accepted(help.get()) && !help->nodes.empty()) state().helpArchive = help->nodes.front().name;
    }
    // `st` is not null here, because smallPrint can be true only when ST was given. DocSearch
    // leads to the chapter LBmultiple, the other two searches to DBsearching.
    page.below = std::string(
                     "<p align= \"left\"><font class=\"c2\"><small><b>For more information about searching "
                     "and search patterns, please refer to <a href=\"#\"onClick=\"window.open('") +
                 settings_.protocol + state().selfUrl + "?VR=" + kReleaseCode +
                 "&DB=" + encodeValue(state().helpArchive) +
                 "&FN=help.html&CH=" + (equalNoCase(st, "DocSearch") ? "LBmultiple" : "DBsearching") +
                 "','KIVOHELP','titlebar =0,toolbar=0,menubar=0,location=0,status=0,scrollbars=1,resizable=1,"
                 "WIDTH=800,HEIGHT=600,LEFT='+(screen.width-800-21)+',TOP=0')\">Help</a> pages.</b></small></font></p>";
  }
  // Whatever failed, a request that could not reach the daemon says that.
  if (const UzSession* lost = client_ ? lostDaemonSession(*client_) : nullptr) {
    // Only the message is replaced; the rest of the page built above stays, and the reply is made
    // by daemonAwayReply instead of errorPageReply.
    page.message = daemonAwayMessage(*lost, "cgihandler/6");
    state().sendReply(daemonAwayReply(page));
    return;
  }
  state().sendReply(errorPageReply(page));
}

bool CgiSettings::eucText() const { return charEncodingSet && namesEucJp(charEncoding); }

// The kivo:: is needed: inside the class the plain name would find this member and not the free
// function.
const char* CgiSettings::textCharset() const { return kivo::textCharset(eucText()); }

int CgiHandler::noResponse() {
  // An unknown gateway interface is treated like version 1.0 and gets an error text instead of a
  // 204; "CGI/1.1" passes.
  if (state().gatewayInterface.empty() || state().gatewayInterface.find("1.0") != std::string::npos) {
    state().setError("%s", lookupMessage(242, "cgihandler/39"));
    return 0;
  }
  PageReply reply;
  reply.status = "204 No response";
  reply.noContent = true;
  state().sendReply(std::move(reply));
  return 1;
}

// ---- redirects ----

int CgiHandler::writeRedirect(const std::string& url) {
  PageReply reply;
  reply.noContent = true;
  // Line ends are taken out of both parts, so that no parameter value can end the Location line
  // and start a header of its own.
  reply.headers.push_back("Location: " + stripLineEnds(settings_.protocol) + stripLineEnds(url));
  state().sendReply(std::move(reply));
  return 1;
}

namespace {

// Parameters joined with '&', each value encoded.
class Query {
 public:
  // The name is written as it is, so callers pass plain literals; only the value is encoded. An
  // empty value still gives "name=".
  void add(const char* name, std::string_view value) {
    if (!text.empty()) text += '&';
    text += name;
    text += '=';
    text += encodeValue(value);
  }
  // Takes text that is already in query form, unencoded. A leading '&' is not doubled: "&OP=4"
  // after "AC=LINK" gives "AC=LINK&OP=4". The piece must not be empty, because front() needs a
  // character.
  void addRaw(std::string_view piece) {
    if (!text.empty() && piece.front() != '&') text += '&';
    text += piece;
  }
  std::string text;
};

}  // namespace

// Reads the request's own list, not the page's. The library is named only when FN, TI or CW has a
// non-empty value, and then ID goes before DB.
int CgiHandler::redirectToLibrary() {
  Query q;
  if (const char* uz = state().param("UZ"); uz && (state().flags & kFlagAllowUzOnUrl)) q.add("UZ", uz);
  if (const char* dt = state().param("DT")) q.add("DT", dt);
  bool named = false;
  for (const char* n : {"FN", "TI", "CW"}) {
    const char* v = state().param(n);
    named = named || (v && *v);
  }
  if (named) {
    if (const char* id = state().param("ID")) q.add("ID", id);
    else if (const char* db = state().param("DB")) q.add("DB", db);
  }
  q.addRaw("AC=link");
  if (const char* mp = state().param("MP")) q.add("MP", mp);
  // The bit is cleared in the state itself, so whatever reads optionBits later in this request
  // sees it gone too. Example: 0x1c becomes 0x14 and is written as "OP=14"; a value of 0 is
  // written as "OP=0".
  state().optionBits &= ~0x8u;
  char op[16];
  std::snprintf(op, sizeof op, "OP=%x", state().optionBits);
  q.addRaw(op);
  return writeRedirect(state().selfUrl + "?" + q.text);
}

// Arguments win over the page's parameters, which fill in for a null daemon or library. A null
// file is not replaced by the page's FN. The daemon counts only when UZ is allowed on the URL.
int CgiHandler::redirectToDocument(const char* daemon, const char* library, const char* file, const char* extra) {
  const char* chapterMark = pageParam("CH");
  Query q;
  if (state().flags & kFlagAllowUzOnUrl) {
    if (daemon) q.add("UZ", daemon);
    else if (const char* uz = pageParam("UZ")) q.add("UZ", uz);
  }
  if (const char* vr = pageParam("VR")) q.add("VR", vr);
  if (const char* dt = pageParam("DT")) q.add("DT", dt);
  // A dot tells a file name from a number: "docs.ahx" goes out as DB, "17" as ID.
  if (library) q.add(std::strchr(library, '.') ? "DB" : "ID", library);
  else if (const char* id = pageParam("ID")) q.add("ID", id);
  else if (const char* db = pageParam("DB")) q.add("DB", db);
  if (file) q.add("FN", file);
  if (const char* ix = pageParam("IX")) q.add("IX", ix);
  if (const char* sl = pageParam("SL")) q.add("SL", sl);
  q.addRaw("AC=LINK");
  if (state().optionBits) {
    char op[16];
    std::snprintf(op, sizeof op, "&OP=%x", state().optionBits);
    q.addRaw(op);
  }
  // Added unencoded, so the caller must have encoded its values. The test for empty text keeps
  // addRaw's precondition.
  if (extra && *extra) q.addRaw(extra);
  std::string url = state().selfUrl + "?" + q.text;
  // The chapter mark goes last, since everything after '#' belongs to the fragment and no longer
  // to the query.
  if (chapterMark) url += "#" + encodeValue(chapterMark);
  return writeRedirect(url);
}

int CgiHandler::redirectToServer(const char* daemon) {
  std::string url = state().libraryViewUrl;
  if (state().flags & kFlagAllowUzOnUrl) {
    const char* uz = daemon ? daemon : state().param("UZ");
    // The '?' is fixed, so libraryViewUrl must not hold a query of its own. Without any address an
    // empty UZ is sent.
    url += "?UZ=" + encodeValue(uz ? uz : "");
  }
  return writeRedirect(url);
}

// ---- pages in the document buffer ----

int CgiHandler::emptyPage() {
  freeDocBuffer();
  if (!state().doc.allocate(8192)) {
    state().setError(lookupMessage(214, "cgihandler/16"), 8192ul);
    return 0;
  }
  if (!docWriter().append(pages::emptyBackPage())) return 0;
  // Set only once the page is in the buffer; a failure above leaves the flags alone.
  state().flags |= kFlagNoFrames;
  return 1;
}

int CgiHandler::beginPage(const char* format, ...) {
  // The page is appended to an existing document buffer; the caller allocates it first, as
  // environmentPage does.
  if (!state().doc.exists()) {
    state().setError("%s", lookupMessage(235, "cgihandler/32"));
    return 0;
  }
  char title[kUrlLimit + 1];
  va_list args;
  va_start(args, format);
  // A title longer than kUrlLimit bytes is cut here, and the short title is the first 80 bytes of
  // what is left.
  std::vsnprintf(title, sizeof title, format, args);
  va_end(args);
  std::string shortTitle = std::string(title).substr(0, 80);
  std::string page = std::string(pages::htmlElement()) +
                     fillTemplate(pages::beginPage(), {{"SHORTTITLE", shortTitle}, {"TITLE", title}});
  return docWriter().append(page);
}

int CgiHandler::endPage() {
  if (!state().doc.exists()) {
    state().setError("%s", lookupMessage(236, "cgihandler/33"));
    return 0;
  }
  return docWriter().append("</body></html>\n");
}

int CgiHandler::environmentPage() {
  freeDocBuffer();
  if (!state().doc.allocate(50000)) {
    state().setError(lookupMessage(243, "cgihandler/40"), 50000ul);
    return 0;
  }
  if (!beginPage("%s", lookupUiText(126))) return 0;
  for (const std::string& line : state().request_.variableLines())
    if (!docWriter().format("%s<br />\n", escapeHtml(line).c_str())) return 0;
  // The block ends with a null pointer and may itself be null; the condition covers both. Each
  // entry is escaped, as its text could hold markup.
  for (const char* const* e = environmentBlock_; e && *e; ++e) {
    if (!docWriter().format("%s<br />\n", escapeHtml(*e).c_str())) return 0;
  }
  return 1;
}

// The URL ends in '?' or '&' in each case, so the page can put its next parameter directly behind
// it: option bits 4 and library 17 give "?OP=4&ID=17&". A library number of 0 means none, and the
// file name is used instead.
int CgiHandler::appendSelfUrl() {
  std::string url = settings_.protocol + state().selfUrl + "?";
  if (state().flags & kFlagAllowUzOnUrl) url += "UZ=" + encodeValue(state().daemonAddress) + "&";
  if (state().optionBits) {
    char op[16];
    std::snprintf(op, sizeof op, "OP=%x&", state().optionBits);
    url += op;
  }
  if (state().libraryNumber) url += "ID=" + std::to_string(state().libraryNumber) + "&";
  else if (!state().libraryFile.empty()) url += "DB=" + encodeValue(state().libraryFile) + "&";
  return outWriter().append(url);
}

std::string CgiHandler::serializeParams(int form, const std::vector<std::string>& exclude) const {
  return kivo::serializeParams(*state().params_, form, exclude);
}

std::string serializeParams(const ParamList& params, int form, const std::vector<std::string>& exclude) {
  std::string text;
  for (const ParamPair& p : params) {
    // A parameter without a value is left out, while one with an empty value is kept as "name=".
    if (!p.value) continue;
    bool skip = false;
    for (const std::string& e : exclude) skip = skip || equalNoCase(p.name, e);
    if (skip) continue;
    // Each piece brings its own separator in front: DT with the value A1 gives "&amp;DT=A1" in
    // form 0 and "/DT=A1" in form 1. Any other form gives a hidden input.
    std::string piece;
    // Names come decoded from the request like values: encoded alike.
    if (form == 0) piece = "&amp;" + encodeValue(p.name) + "=" + urlEncodeDecode(1, *p.value, kUrlLimit);
    else if (form == 1) piece = "/" + urlEncodeDecode(0, p.name, kUrlLimit) + "=" + urlEncodeDecode(0, *p.value, kUrlLimit);
    else piece = "<input type=\"hidden\" name=\"" + escapeHtml(p.name) + "\" value=\"" + escapeHtml(*p.value) + "\" />";
    // Whole parameters only: a cut value would change its meaning.
    if (text.size() + piece.size() > kUrlLimit) break;
    // The first parameter that does not fit ends the loop, so shorter ones behind it are dropped
    // too: at 3000 bytes a piece of 80 would make 3080, past 3071.
    text += piece;
  }
  return text;
}

// ---- toolbar images ----

int CgiHandler::selectToolbarImage() {
  const char* im = state().param("IM");
  long first = 0, second = 0;
  // One number is enough: "12" gives 12 and 0, "12,7" gives both. Empty text makes sscanf return a
  // negative value, which fails the test as well.
  if (!im || std::sscanf(im, "%ld,%ld", &first, &second) < 1) {
    state().setError("%s", lookupMessage(237, "cgihandler/34"));
    return 0;
  }
  // Made at the first use and kept in the state, so a later call in the same request sets its
  // numbers on the same toolbar.
  if (!state().toolbar) state().toolbar = newToolbar();
  if (!state().toolbar) {
    state().setError("%s", lookupMessage(238, "cgihandler/35"));
    return 0;
  }
  state().toolbar->setImage(first);
  state().toolbar->setAltImage(second);
  return 1;
}

int CgiHandler::writeToolbarImage() {
  if (!selectToolbarImage()) return 0;
  // Selecting comes before any header is written, so on failure nothing of the image reply is in
  // the stream yet.
  if (!state().toolbar->select()) {
    state().setError("%s", lookupMessage(208, "cgihandler/10"));
    return 0;
  }
  auto expires = expiresHeader(kLongExpiry);
  if (expires) std::fprintf(state().out, "%s\n", expires->c_str());
  std::fputs("Content-type: image/gif\n", state().out);
  // A HEAD reply gets its length and the closing blank line here. Otherwise the head is still open
  // when writeGif is called, so nothing may be written in between that does not belong to it.
  if (state().flags & kFlagHead) {
    std::fprintf(state().out, "Content-length: %zu\n\n", state().toolbar->selectedLength());
    std::fflush(state().out);
    return 1;
  }
  return state().toolbar->writeGif(state().out);
}

}  // namespace kivo
