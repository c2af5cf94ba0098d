// The request and response object of the page servers: one per process,
// reading the server's settings (CgiSettings, set up by the program before
// it serves) and holding the state of the request in progress
// (CgiRequestState), filled from each forwarded request and written out as
// the reply's CGI output. When a request ends its state is dropped and a
// fresh one made from the settings for the next.
#pragma once
#include "base/util/options.h"
#include "base/web/cgirequeststate.h"
#include "base/web/cgisettings.h"
#include "base/web/pageblocks.h"
#include "base/web/pagebuffer.h"
#include "base/web/pageserver.h"
#include "base/web/pagereply.h"
#include "base/web/pagerequest.h"
#include "base/web/serverflags.h"
#include "base/web/toolbar.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

class HttpdServer;
class UzClient;
class UzSession;
struct UzReply;

// The daemon's identity from its VER reply.
struct DaemonIdentity {
  std::string program, product, release;  // at most 64 characters each
  std::string comment;                    // its comment, else "[address]"
};

// What a page server checked on its kept daemon connection: the release
// check (VER) and the user profile USER set hold for that connection alone,
// so a daemon that ended it or started again is checked anew.
struct CheckedConnection {
  uint64_t serial = 0;  // 0: nothing checked
  std::string profile;  // the profile USER set on it; empty: none
  DaemonIdentity daemon;  // empty until a check passed
  // The session is still on the checked connection.
  bool holds(UzSession& session) const;
};

// The actions reach the settings read-only (cgi.settings().tempFolder) and
// the request's own values through its state (cgi.state().flags).
class CgiHandler {
 public:
  // Makes the state of each request: a server whose pages keep more than
  // CgiRequestState gives one that makes its own derived type.
  using StateMaker = std::unique_ptr<CgiRequestState> (*)(const CgiSettings& settings, std::FILE* out);
  // The tag filter expands a template tag (its text without "<!--@@" and
  // ">"); nonzero when it did.
  using TagFilter = std::function<int(const std::string& tag)>;

  // The program's identity names it to the daemon. The settings are the
  // caller's and outlive the handler; only the program's setup writes them.
  CgiHandler(const PageServerIdentity& identity, const CgiSettings& settings,
             const char* const* environmentBlock, StateMaker makeState = newCgiRequestState);
  ~CgiHandler();
  CgiHandler(const CgiHandler&) = delete;
  CgiHandler& operator=(const CgiHandler&) = delete;

  // Ends the request: its state is dropped, and the daemon sessions stay as
  // keepDaemonSessions leaves them.
  void endRequest();
  const CgiSettings& settings() const { return settings_; }
  // The state of the request in progress. Between requests (before the
  // first, after one ended) it is a fresh one made from the settings when
  // first asked for, writing where the last request's reply went.
  CgiRequestState& state() { return current(); }
  const CgiRequestState& state() const { return current(); }
  StateMaker stateMaker() const { return makeState_; }

  // The request in progress, a value made from the front server's block
  // or set by hand; it lives until the next request begins. The actions
  // read its cookies (state().request().cookie), nothing else holds them.
  // By hand: the state as it is, with a request of no variables yet.
  void beginRequest();
  // The request of the front server's block, in a state made for it whose
  // reply goes to `out`.
  void beginRequest(std::string_view block, std::FILE* out);
  void setForwardedVariable(const std::string& name, const std::string& value);

  // Request parsing.
  int CgiEntry();
  // The query's parameters into params (splitQuery, base/web/pagerequest.h);
  // 0 when memory is short.
  int parseParams(std::string_view text, char separator);
  int specialAction();

  // kivo.conf (path or null) as the identity's program reads it
  // (base/web/cgiconfig.h) into the settings, which must be the ones this
  // handler reads; sets the server's port and log folder. The next request
  // starts from them.
  int readConfig(CgiSettings& settings, const char* path, HttpdServer* server);

  // Output (written to the request's reply stream, out).
  // Error pages, redirects, 204 and EMPTY go through sendReply: the first
  // reply of a request is written, later ones are dropped (0).
  int writeResponse();
  void writeErrorPage(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void vwriteErrorPage(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  int noResponse();
  int redirectToLibrary();
  int redirectToDocument(const char* daemonAddress, const char* library, const char* fileName,
                         const char* extra);
  int redirectToServer(const char* daemonAddress);
  int emptyPage();
  int environmentPage();
  int beginPage(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int endPage();
  // "Expires: <date>" for now plus the seconds; "Last-modified: <date>" of the
  // last-modified time (nullopt when it is 0); the date of a time.
  std::optional<std::string> expiresHeader(int64_t seconds) const;
  std::optional<std::string> lastModifiedHeader() const;
  static std::optional<std::string> httpDate(std::time_t time);
  int appendSelfUrl();
  // form 0 "&amp;name=value", 1 "/name=value", 2 hidden inputs; names to
  // leave out compared without regard to case.
  std::string serializeParams(int form, const std::vector<std::string>& exclude) const;

  // Toolbar images (action TBIMG).
  int selectToolbarImage();
  int writeToolbarImage();

  // ---- daemon services ----
  // The daemon address of the request: UZ (when allowed, loopback only),
  // else VEXA_ADDR, else the VexaDaemon setting. 1 when one is set.
  int resolveDaemonAddress();
  // The request's session (not yet connected); 1 when there is one.
  int openSession();
  // VER and the release check once per connection to the daemon, USER
  // when required.
  int checkServer();
  // What a member is fetched for: for the page to read (into the document
  // buffer), as the request's reply after the page pass (which leaves all
  // but text as it is), or as the reply sent as it is.
  enum class MemberUse { kRead, kPage, kAsItIs };
  // The most of a member the page buffers hold. A reply member that goes
  // as it is (for a page: not text, or text other than an HTML page past
  // the cap), from kMemberFileFrom on, goes to a file of no name instead
  // (memberFile) and is sent from there; any other member past the cap is
  // refused with a page that says so.
  static constexpr uint64_t kPagePassCap = uint64_t{16} << 20;
  static constexpr uint64_t kMemberFileFrom = uint64_t{1} << 20;
  // One member into the document buffer (or memberFile) with its content
  // type; 1 or 0.
  int fetchLibraryFile(const char* library, const char* pattern, MemberUse use = MemberUse::kRead);
  // The reply's member file follows what was written to the reply stream
  // (or is copied into it when it is no reply stream); 1 or 0.
  int sendMemberFile();
  // Before the first listing of a request for a page of the library named
  // `db`: the member this gave last time goes in the same write as that
  // listing, so that fetchLibraryFile finds its reply waiting.
  void retrKnownMemberAhead(const char* db, const char* pattern);
  // The library number of a label (0 when unknown), its number text and title.
  long lookupLibraryLabel(const char* label, std::string* numberText, std::string& title);
  UzClient* daemonClient() const { return client_.get(); }
  const PageServerIdentity& identity() const { return identity_; }
  UzSession* session() const { return current().session_; }
  // The daemon checkServer last checked, kept with the checked connection;
  // empty while none is.
  const DaemonIdentity& daemonIdentity() const { return checked_.daemon; }

  // ---- page pieces (base/web/pageblocks.cpp) ----
  // What the post-processing found out about the request's page.
  PageFlags& pageFlags() { return current().pageFlags_; }
  const PageFlags& pageFlags() const { return current().pageFlags_; }
  // Right after "<body" went into the output: the body tag's attributes and
  // scripts. position is just after "<body" in the document (not moved).
  // Returns the length appended.
  size_t bodyTagScript(size_t& position);
  // Right after the body tag: the identity line of generated documents; the
  // position moves past a "TOP" anchor it replaces. 1.
  int identityBlock(size_t& position);
  // Script text for the frame-set page's first script element; the length
  // appended, 0 without a self URL.
  size_t tocScripts();
  size_t treeStatusScript();
  // The context-menu script into the document buffer (action JSCMENU); 1 or 0.
  int contextMenuScript();

  // Template tags.
  void setTagFilter(TagFilter filter) { tagFilter_ = std::move(filter); }
  // At a template tag whose text starts at cursor in the document buffer,
  // right after "<!--@@" went into the output buffer: returns the position
  // after the tag's '>'.
  size_t commentOutTag(size_t cursor);

  // Buffers. A document buffer holds this much more than asked for, so a
  // member that grew a little since it was listed still fits.
  static constexpr size_t kDocSlack = 20480;
  int allocDocBuffer(size_t length);
  void freeDocBuffer();
  int allocOutBuffer(size_t capacity);
  void freeOutBuffer();
  // The writers of the request's document and output buffers
  // (base/web/pagebuffer.h); a buffer that cannot grow leaves the request's
  // error text. Inline: the page pass writes through them piece by piece.
  PageWriter docWriter() { return PageWriter(state().doc, state(), 232, "cgihandler/30"); }
  PageWriter outWriter() { return PageWriter(state().output, state(), 231, "cgihandler/29"); }

  ParamList& languageCodes() { return *current().languageCodes_; }
  // The list a page is built from. An action that settles parameters of its
  // own (a search over a list of libraries, say) makes it, as a copy of the
  // request's, and changes that: the error page, a redirect, the member's
  // fetch, the reply's headers and the pass over the finished page then read
  // what the page was made from, while the request's list stays as the
  // browser sent it. Without one, the request's.
  ParamList& ownPageParams();
  const ParamList& pageParams() const {
    const CgiRequestState& s = current();
    return s.pageParams_ ? *s.pageParams_ : *s.params_;
  }
  const char* pageParam(const char* name) const;

 private:
  // Inline: the page pass asks for the state at every step.
  CgiRequestState& current() const {
    if (!state_) newState(lastOut_);
    return *state_;
  }
  // A fresh state, with the text the setup left for the first request.
  void newState(std::FILE* out) const;
  // The state goes; the next is made when asked for.
  void dropState();
  int writeRedirect(const std::string& url);
  std::optional<std::string> expiresLine();
  std::string conrefRevision();
  bool libraryStateFailure(const UzReply* reply, const char* library, const char* updatedKey,
                           const char* removedKey);

  PageServerIdentity identity_;
  const CgiSettings& settings_;
  StateMaker makeState_;
  mutable std::unique_ptr<CgiRequestState> state_;  // null between requests until asked for
  std::FILE* lastOut_ = stdout;                      // the reply stream of the last state
  mutable std::string setupError_;  // readConfig's, for the first request's error text
  const char* const* environmentBlock_ = nullptr;
  std::unique_ptr<UzClient> client_;
  CheckedConnection checked_;  // the connection the release check was made on
  // Members CONTV found, kept from request to request with the listing of
  // their one library: while a request's own listing shows that library
  // unchanged (number, size, members, time, comment), the daemon holds the
  // same archive and would find the same member, so CONTV is not asked.
  struct KnownMember {
    std::string daemon, library, pattern, listing;
    std::string database, member;
    uint64_t length = 0;
    std::string requestDb;  // the request's DB when it was found
  };
  void sendKnownAhead(const KnownMember& known, bool pdfPage);
  void forgetKnownMember(const char* library, const std::string& pattern);
  // The steps of fetchLibraryFile, each 1 (or a value), or 0 (nullopt) with
  // the error text set: the library's listing (and lastModified), where
  // its member for the pattern lies (known or asked with CONTV), and the
  // member read into the document buffer.
  struct MemberPlace {
    std::string database, member;
    uint64_t length = 0;
  };
  std::unique_ptr<UzReply> libraryListing(const char* library, bool byNumber);
  std::optional<MemberPlace> findMember(const char* library, const std::string& pattern, const std::string& stamp);
  int retrieveMember(const char* library, const std::string& pattern, const MemberPlace& place, bool toFile);
  std::vector<KnownMember> knownMembers_;
  TagFilter tagFilter_;
};

// The end of a request: the daemon sessions stay for the next one, which
// then costs no new connection and no second release check, but nothing of
// the request (listings, a RETR sent ahead) stays on them. A session the
// daemon runs as a user ends with QUIT, unless it is `keep`.
void keepDaemonSessions(UzClient& client, const UzSession* keep = nullptr);

// A parameter list in the forms of CgiHandler::serializeParams: an action
// that decides values of its own serialises its list, not the request's.
std::string serializeParams(const ParamList& params, int form, const std::vector<std::string>& exclude);

// Null when the handler or one of its lists cannot be made.
std::unique_ptr<CgiHandler> newCgiHandler(const PageServerIdentity& identity, const CgiSettings& settings,
                                          const char* const* environmentBlock,
                                          CgiHandler::StateMaker makeState = newCgiRequestState);

}  // namespace kivo
