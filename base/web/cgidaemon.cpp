// The CgiHandler's services that reach the library daemon: the request's
// session, the daemon check, fetching a member into the document buffer,
// library labels and the user's identity.
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "base/doc/docnum.h"
#include "base/doc/filetype.h"
#include "base/texts/messages.h"
#include "base/util/address.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "base/vez/vezprotocol.h"
#include "base/web/cgihandler.h"
#include "base/web/httpdserver.h"
#include "base/web/memberfill.h"
#include "platform/folders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kivo {

namespace {

bool isLoopback(uint32_t address) { return (address >> 24) == 127; }

void replaceFirst(std::string& s, std::string_view from, std::string_view to) {
  size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
}

// The one library a listing shows, as a text that differs whenever the
// daemon holds another archive under it; empty when the listing shows none
// or several.
std::string listingStamp(const UzReply& r, bool byNumber) {
  // Made for every member asked for: the parts go straight into one text.
  std::string s;
  auto text = [&s](std::string_view part) {
    s.append(part);
    s += '\n';
  };
  auto number = [&s](auto value) {
    char digits[24];
    s.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    s += '\n';
  };
  if (byNumber) {
    if (r.nodes.size() != 1 || !r.nodes[0].isDatabase) return {};
    const UzNode& n = r.nodes[0];
    s.reserve(n.name.size() + n.pathText.size() + n.comment.size() + n.published.size() + 64);
    text(n.name);
    text(n.pathText);
    number(n.size);
    number(n.entries);
    number(n.time);
    text(n.comment);
    text(n.published);
    return s;
  }
  if (r.libraries.size() != 1) return {};
  const UzLibrary& l = r.libraries[0];
  s.reserve(l.name.size() + l.comment.size() + 64);
  text(l.name);
  number(l.size);
  number(l.entries);
  number(l.time);
  text(l.comment);
  return s;
}

// Known members kept at most; more starts the list again.
constexpr size_t kKnownMembers = 256;

}  // namespace

bool CheckedConnection::holds(UzSession& session) const {
  return serial && session.stillConnected() && session.connectionSerial() == serial;
}

void keepDaemonSessions(UzClient& client, const UzSession* keep) {
  std::vector<UzSession*> personal;
  for (UzSession* s = client.firstSession(); s; s = client.sessionAfter(s)) {
    s->forgetListings();
    s->cancelAhead();  // a RETR meant for this request never goes with the next
    s->forgetLost();   // the next request asks the daemon afresh
    if (s->carriesUser() && s != keep) personal.push_back(s);
  }
  for (UzSession* s : personal) client.removeSession(s);
  client.setError(nullptr);
}

int CgiHandler::resolveDaemonAddress() {
  // Another daemon named by the request is taken only when the
  // configuration allows it, and only on this machine.
  const char* uz = state().param("UZ");
  if (uz && *uz && (state().flags & kFlagAllowUzOnUrl)) {
    uint32_t address = 0;
    int port = 0;
    if (parseAddress(uz, address, port) && isLoopback(address)) {
      bool letter = (uz[0] >= 'a' && uz[0] <= 'z') || (uz[0] >= 'A' && uz[0] <= 'Z');
      state().daemonAddress = !letter && port ? addressText(address, port) : uz;
      return 1;
    }
  }
  if (const char* env = std::getenv("VEXA_ADDR")) {
    state().daemonAddress = env;
    return 1;
  }
  return state().daemonAddress.empty() ? 0 : 1;
}

int CgiHandler::openSession() {
  if (state().session_) return 1;
  if (!resolveDaemonAddress()) return 0;
  uint32_t address = 0;
  int port = 0;
  if (!parseAddress(state().daemonAddress, address, port)) {
    state().setError(lookupMessage(202, "cgihandler/4"), state().daemonAddress.c_str());
    return 0;
  }
  client_->setCommandTimeout(settings_.commandTimeout);
  if (!client_->setTelnetProxy(settings_.telnetProxy.empty() ? nullptr : settings_.telnetProxy.c_str()))
    client_->setTelnetProxy(nullptr);
  client_->setTelnetProxyCmd(settings_.telnetProxyCommand.empty() ? nullptr : settings_.telnetProxyCommand.c_str());
  client_->libstate = settings_.libstate;
  client_->superusername = settings_.superUserName;
  state().session_ = client_->addSession(state().daemonAddress.c_str(), address, port);
  if (!state().session_) {
    state().setError(lookupMessage(203, "cgihandler/5"), state().daemonAddress.c_str(), client_->errorText());
    return 0;
  }
  state().session_->rememberListings = true;
  return 1;
}

int CgiHandler::checkServer() {
  if (!state().session_ && !openSession()) return 0;
  // The check holds for the connection it was made on, across requests; a
  // connection the daemon ended is made again and checked again.
  if (!checked_.daemon.comment.empty() && checked_.holds(*state().session_)) return 1;
  checked_.daemon = {};
  client_->setCommandTimeout(settings_.commandTimeout);
  UzAnswer v(state().session_->ver(), *state().session_);
  if (!v) {
    state().setError(lookupMessage(204, "cgihandler/6"), state().session_->addressText().c_str(),
                     state().session_->errorText());
    return 0;
  }
  // An older daemon is refused before anything of it is kept, so a second
  // check in the same request refuses it again.
  if (daemonTooOld(v->identity.release)) {
    state().setError(lookupMessage(205, "cgihandler/7"), kMinimumDaemonRelease, v->identity.release.c_str());
    return 0;
  }
  if (state().flags & kFlagUseLdap) {
    state().session_->userVariable = settings_.authVariable;
    UzReplyPtr u = state().session_->user((state().flags & kFlagUseAuth) != 0);
    if (!u) {
      state().setError("%s", state().session_->errorText());
      return 0;
    }
  }
  checked_.daemon = {cut(v->identity.program, 64), cut(v->identity.product, 64), cut(v->identity.release, 64),
                     v->identity.comment.empty() ? "[" + state().session_->addressText() + "]"
                                                 : cut(v->identity.comment, 3070)};
  checked_.serial = state().session_->connectionSerial();
  return 1;
}

// A library being updated (577) or removed (578): its message, with the
// library's name from the daemon's text.
bool CgiHandler::libraryStateFailure(const UzReply* r, const char* library, const char* updatedKey,
                                     const char* removedKey) {
  if (!r || (r->status != 577 && r->status != 578)) return false;
  std::vector<std::string> w = vez::splitWords(r->text);
  std::string name = escapeHtml(w.size() > 1 ? w[1] : library);
  if (r->status == 577)
    state().setError(lookupMessage(7, updatedKey), name.c_str());
  else
    state().setError(lookupMessage(8, removedKey), name.c_str());
  return true;
}

namespace {

// The member pattern that CONTV is asked: x.fdp asks for the PDF itself;
// x.pdf outside IMAGE asks for the page that shows the PDF (pdfPage), which
// the daemon serves under x.fdp.
std::string memberPattern(const char* pattern, const char* action, bool& pdfPage) {
  std::string pat = pattern;
  pdfPage = false;
  if (pat.find(".fdp") != std::string::npos) {
    replaceFirst(pat, ".fdp", ".pdf");
  } else if (pat.find(".pdf") != std::string::npos) {
    pdfPage = !(action && equalNoCase(action, "IMAGE"));
  }
  return pat;
}

}  // namespace

int CgiHandler::fetchLibraryFile(const char* library, const char* pattern, MemberUse use) {
  if (!library || !pattern) {
    state().setError("%s", lookupMessage(5, "cgihandler/22"));
    return 0;
  }
  if (!checkServer()) return 0;
  const bool byNumber = allDigits(library);
  bool pdfPage = false;
  const std::string pat = memberPattern(pattern, pageParam("AC"), pdfPage);

  // The member the library gave for the pattern last time is asked for in
  // the same write as the listing; when the listing shows the library
  // unchanged, the page costs one turn with the daemon (one that has not
  // gone out by the request's end is forgotten with the request). A session
  // that runs as a user may see other members than the next one.
  const bool mayKnow = !(state().flags & kFlagUseLdap) && !state().session_->carriesUser();
  if (mayKnow)
    for (const KnownMember& k : knownMembers_)
      if (k.library == library && k.pattern == pat && k.daemon == state().daemonAddress) {
        sendKnownAhead(k, pdfPage);
        break;
      }
  std::unique_ptr<UzReply> listing = libraryListing(library, byNumber);
  if (!listing) return 0;
  const std::string stamp = mayKnow ? listingStamp(*listing, byNumber) : std::string();
  std::optional<MemberPlace> place = findMember(library, pat, stamp);
  if (!place) return 0;
  if (pdfPage) replaceFirst(place->member, ".pdf", ".fdp");
  std::string member = place->member;
  if (pdfPage) replaceFirst(member, ".fdp", ".htm");
  std::string type = state().contentType;
  if (size_t dot = member.rfind('.'); dot != std::string::npos)
    type = contentTypeFor(std::string_view(member).substr(dot + 1));
  // What the page pass rewrites is held in memory, up to its cap; a reply
  // member it leaves as it is, and text other than an HTML page past the
  // cap, goes to a file and is sent from there.
  const bool html = type.empty() || startsWithNoCase(type, "text/html");
  const bool rewritten = startsWithNoCase(type, "text") || startsWithNoCase(type, "image/svg+xml") || type.empty();
  const bool asItIs = use == MemberUse::kAsItIs ||
                      (use == MemberUse::kPage && (!rewritten || (!html && place->length > kPagePassCap)));
  const bool toFile = asItIs && place->length >= kMemberFileFrom;
  if (!toFile && place->length > kPagePassCap) {
    state().setError("File %s of library %s is too large to be shown as a page: %llu bytes, of at most %llu.<br><br>",
                     escapeHtml(member).c_str(), escapeHtml(place->database).c_str(),
                     static_cast<unsigned long long>(place->length), static_cast<unsigned long long>(kPagePassCap));
    return 0;
  }
  if (!retrieveMember(library, pat, *place, toFile)) return 0;
  state().contentType = type;
  state().fileName = member;
  return 1;
}

std::unique_ptr<UzReply> CgiHandler::libraryListing(const char* library, bool byNumber) {
  UzAnswer listing(byNumber ? state().session_->mllist(library) : state().session_->list(library), *state().session_);
  if (!listing || (!byNumber && listing->libraries.empty())) {
    state().setError(lookupMessage(byNumber ? 472 : 473, byNumber ? "cgihandler/22" : "cgihandler/23"),
                     escapeHtml(library).c_str());
    state().memberMissing = true;
    return nullptr;
  }
  state().lastModified = 0;
  if (byNumber) {
    if (listing->nodes.size() == 1 && !listing->nodes[0].name.empty()) state().lastModified = listing->nodes[0].time;
  } else if (listing->libraries.size() == 1 && !listing->libraries[0].name.empty()) {
    state().lastModified = listing->libraries[0].time;
  }
  return listing.take();
}

void CgiHandler::forgetKnownMember(const char* library, const std::string& pat) {
  std::erase_if(knownMembers_, [&](const KnownMember& k) {
    return k.library == library && k.pattern == pat && k.daemon == state().daemonAddress;
  });
}

std::optional<CgiHandler::MemberPlace> CgiHandler::findMember(const char* library, const std::string& pat,
                                                              const std::string& stamp) {
  if (!stamp.empty())
    for (const KnownMember& k : knownMembers_)
      if (k.listing == stamp && k.library == library && k.pattern == pat && k.daemon == state().daemonAddress)
        return MemberPlace{k.database, k.member, k.length};
  UzAnswer contents(state().session_->contv(library, pat), *state().session_);
  if (libraryStateFailure(contents.reply(), library, "cgihandler/43", "cgihandler/44")) return std::nullopt;
  if (!contents) {
    // The daemon's own answer when it gave one; the session's error text may
    // be left from an earlier connection attempt.
    state().setError(lookupMessage(226, "cgihandler/24"), escapeHtml(state().session_->addressText()).c_str(),
                     escapeHtml(contents.why()).c_str());
    return std::nullopt;
  }
  const UzMember* entry = nullptr;
  for (const UzMember& m : contents->members)
    if (!m.member.empty() && m.length > 0) {
      entry = &m;
      break;
    }
  if (!entry) {
    state().setError(lookupMessage(227, "cgihandler/25"), escapeHtml(pat).c_str(), escapeHtml(library).c_str());
    state().memberMissing = true;
    return std::nullopt;
  }
  MemberPlace place{cut(entry->database, 256), cut(entry->member, 256), entry->length};
  if (!stamp.empty()) {
    forgetKnownMember(library, pat);
    if (knownMembers_.size() >= kKnownMembers) knownMembers_.clear();
    const char* db = pageParam("DB");
    knownMembers_.push_back(
        {state().daemonAddress, library, pat, stamp, place.database, place.member, place.length, db ? db : ""});
  }
  return place;
}

int CgiHandler::retrieveMember(const char* library, const std::string& pat, const MemberPlace& place, bool toFile) {
  const std::string& database = place.database;
  const std::string& member = place.member;
  // A member sent as it is comes on a connection of its own, while the
  // server's loop serves on; a session that runs as a user has rights
  // another connection would not have, and a reply that no loop sends (no
  // server's reply stream) has no one to wait for it: they fetch it here.
  if (toFile && !(state().flags & kFlagUseLdap) && !state().session_->carriesUser() &&
      ReplyStream::isReplyStream(state().out)) {
    uint32_t address = 0;
    int port = 0;
    parseAddress(state().daemonAddress, address, port);
    MemberFill::Source source;
    source.program = client_->program();
    source.product = client_->product();
    source.release = client_->release();
    source.daemonText = state().daemonAddress;
    source.address = address;
    source.port = port;
    source.commandTimeout = settings_.commandTimeout;
    source.telnetProxy = settings_.telnetProxy;
    source.telnetProxyCommand = settings_.telnetProxyCommand;
    source.database = database;
    source.member = member;
    source.length = place.length;
    source.tempFolder = platform::tempFolder();
    std::string why;
    std::shared_ptr<MemberFill> fill = MemberFill::start(source, &why);
    if (!fill) {
      state().setError("%s", why.c_str());
      return 0;
    }
    state().memberFile = MemberFile(std::move(fill));
    return 1;
  }
  int fd = -1;
  if (toFile) {
    fd = openMemberFile(platform::tempFolder(), identity_.program);
    if (fd < 0) {
      state().setError(lookupMessage(443, "cgihandler/26.1"), escapeHtml(platform::tempFolder()).c_str());
      return 0;
    }
    // The temp folder keeps room for everything else that writes there.
    struct statvfs room {};
    if (::fstatvfs(fd, &room) == 0 &&
        uint64_t{room.f_bavail} * room.f_frsize < place.length + kMemberFileRoom) {
      ::close(fd);
      state().setError("There is no room in the temp folder %s for file %s (%llu bytes).<br><br>",
                       escapeHtml(platform::tempFolder()).c_str(), escapeHtml(member).c_str(),
                       static_cast<unsigned long long>(place.length));
      return 0;
    }
  } else if (!allocDocBuffer(static_cast<size_t>(place.length))) {
    state().setError(lookupMessage(228, "cgihandler/26"), static_cast<unsigned long>(place.length + 20480),
                     member.c_str());
    return 0;
  }
  auto drop = [&] {
    if (fd >= 0) ::close(fd);
    fd = -1;
    freeDocBuffer();
  };
  // The buffer (for a file, as much as a buffer would be) bounds the
  // transfer: a member that grew a little since CONTV still fits, a larger
  // one is refused.
  const size_t capacity = toFile ? static_cast<size_t>(place.length) + kDocSlack - 1 : state().doc.capacity() - 1;
  size_t received = 0;
  UzAnswer r(toFile ? state().session_->retrToFile(database, member, fd, capacity, &received)
                    : state().session_->retrToMemory(database, member, state().doc.data(), capacity, &received),
             *state().session_);
  if (!r || r->retrieved.empty() || !r->retrieved.front().complete)
    forgetKnownMember(library, pat);  // CONTV is asked again next time
  if (libraryStateFailure(r.reply(), database.c_str(), "cgihandler/45", "cgihandler/46")) {
    drop();
    return 0;
  }
  // A member that grew past the buffer since CONTV was refused unread: the
  // library changed in between, as the daemon says with 577.
  if (r.reply() && !r->retrieved.empty() && !r->retrieved.front().complete && r->retrieved.front().length > capacity) {
    drop();
    state().setError(lookupMessage(7, "cgihandler/45"), escapeHtml(database).c_str());
    return 0;
  }
  // Only a complete member whose CRC matched is a page; one in a file is
  // whole before its first byte goes out.
  if (!r || r->retrieved.empty() || !r->retrieved.front().complete) {
    drop();
    std::string why = !r.reply() ? r.why() : !r ? r->text : "incomplete transfer";
    state().setError(lookupMessage(229, "cgihandler/27"), escapeHtml(member).c_str(), escapeHtml(database).c_str(),
                     escapeHtml(state().session_->addressText()).c_str(), escapeHtml(why).c_str());
    return 0;
  }
  if (toFile) {
    state().memberFile = MemberFile(fd, received);
  } else {
    state().doc.length = received;
    state().doc.bytes[received] = '\0';
  }
  state().retrievalNumber = r->firstNumber;
  return 1;
}

void CgiHandler::sendKnownAhead(const KnownMember& known, bool pdfPage) {
  // A reply that is not taken is read away into a buffer of its size: a
  // big member waits for its own turn.
  if (known.length >= kMemberFileFrom) return;
  std::string member = known.member;
  if (pdfPage) replaceFirst(member, ".pdf", ".fdp");
  state().session_->retrAhead(known.database, member, static_cast<size_t>(known.length) + kDocSlack - 1);
}

void CgiHandler::retrKnownMemberAhead(const char* db, const char* pattern) {
  // Plain pages only: a PDF's page and the PDF differ by the request.
  if (!db || !*db || !pattern || !state().session_ || (state().flags & kFlagUseLdap) || state().session_->carriesUser())
    return;
  std::string_view p(pattern);
  if (p.find(".pdf") != std::string_view::npos || p.find(".fdp") != std::string_view::npos) return;
  for (const KnownMember& k : knownMembers_)
    if (k.requestDb == db && k.pattern == p && k.daemon == state().daemonAddress) {
      sendKnownAhead(k, false);
      return;
    }
}

long CgiHandler::lookupLibraryLabel(const char* label, std::string* numberText, std::string& title) {
  if (!label || !checkServer()) return 0;
  UzAnswer r(state().session_->mllist(std::string("[") + label + "]"), *state().session_);
  if (!r || r->nodes.empty()) return 0;
  const UzNode& n = r->nodes.front();
  size_t bar = n.pathText.find('|');
  std::string number;
  if (bar != std::string::npos) {
    size_t next = n.pathText.find('|', bar + 1);
    number = n.pathText.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
  }
  if (numberText) *numberText = number;
  std::string id;
  splitTitle(n.comment, title, id);
  return std::strtol(number.c_str(), nullptr, 10);
}

// The revision of the library of ID: the bracketed part of its title.
std::string CgiHandler::conrefRevision() {
  const char* id = pageParam("ID");
  if (!id || !*id || !checkServer()) return {};
  UzAnswer r(state().session_->mllist(id), *state().session_);
  if (!r || r->nodes.empty()) return {};
  std::string title, revision;
  splitTitle(r->nodes.front().comment, title, revision);
  for (char& c : revision) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return revision;
}

}  // namespace kivo
