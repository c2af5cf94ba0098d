/*
 * Holds the list of daemon sessions and gives each new one its address, port, reply timeout,
 * copied flag and any telnet proxy. newSession builds a session and leaves it to the caller;
 * addSession goes through newSession and then either returns a listed session of the same address
 * and port or lists the new one, so its callers hold a borrowed pointer that ends with
 * removeSession or dropSessions. walkServers uses the same calls with reuse switched off and
 * visits servers through sessions of its own. Failures put a text in the client's error record and
 * return null or 0.
 */
#include "base/vez/uzanswer.h"
#include "base/vez/uzclient.h"

#include "base/doc/docnum.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "base/texts/messages.h"
#include "base/util/address.h"
#include "base/util/text.h"
#include "base/vez/uzsession.h"

namespace kivo {

namespace {
std::string orUnknown(const char* s) { return s && *s ? s : "unknown"; }

// The catalogue text of a message, filled with one optional text argument.
std::string message(int number, const char* key, const char* arg = nullptr) {
  const char* format = lookupMessage(number, key);
  if (!format) return {};
  std::string fmt(format);
  // A text longer than 639 characters is cut, since snprintf ends it inside the buffer.
  char buf[640];
  std::snprintf(buf, sizeof buf, fmt.c_str(), arg ? arg : "");
  return buf;
}
}  // namespace

UzClient::UzClient(const char* program, const char* product, const char* release, uint16_t flags)
    : flags_(flags), program_(orUnknown(program)), product_(orUnknown(product)), release_(orUnknown(release)) {}

UzClient::~UzClient() { dropSessions(); }

std::unique_ptr<UzClient> newUzClient(const char* program, const char* product, const char* release,
                                      uint16_t flags) {
  try {
    return std::make_unique<UzClient>(program, product, release, flags);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void UzClient::dropSessions() {
  // Each session sends QUIT itself when it is connected.
  sessions_.clear();
  setError(nullptr);
}

std::unique_ptr<UzSession> UzClient::newSession(const char* host, uint32_t address, int port) {
  std::unique_ptr<UzSession> s(new (std::nothrow) UzSession());
  if (!s) {
    setError("%s", message(376, "uzclient/8").c_str());
    return nullptr;
  }
  // The port in the host text wins over the argument, and the argument over the client's port:
  // with "name:9300" and a name that resolves, 9300 is used; with "name", port 0 and the default
  // setting, 9239.
  int usePort = port ? port : port_;
  uint32_t useAddress = address;
  if (host && *host) {
    uint32_t a = 0;
    int p = 0;
    // A host text that does not read, or gives address 0, leaves both the address argument and
    // usePort as they were.
    if (parseAddress(host, a, p) && a != 0) {
      useAddress = a;
      if (p) usePort = p;
    }
  }
  if (useAddress == 0) {
    setError("%s", message(377, "uzclient/9").c_str());
    return nullptr;
  }
  s->client_ = this;
  s->address_ = useAddress;
  s->port_ = usePort;
  s->host_ = host ? host : "";
  if (!telnetProxy_.empty()) {
    uint32_t pa = 0;
    int pp = 0;
    if (parseAddress(telnetProxy_, pa, pp) && pa != 0) {
      s->flags_ |= UzSession::kProxyAllowed;
      s->proxyAddress_ = pa;
      s->proxyPort_ = pp ? pp : 23;
      s->proxyCmd_ = telnetProxyCmd_;
    }
  }
  s->flags_ |= static_cast<uint16_t>(flags_ & kCopiedFlag);
  s->replyTimeout = commandTimeout_;
  return s;
}

UzSession* UzClient::addSession(const char* host, uint32_t address, int port) {
  // The session is built before the search because newSession works out the final address and
  // port. When a listed one matches, the new one is destroyed unused on return.
  std::unique_ptr<UzSession> s = newSession(host, address, port);
  if (!s) return nullptr;
  if (!(flags_ & kNoReuse)) {
    for (auto& listed : sessions_)
      if (listed->address() == s->address() && listed->port() == s->port()) return listed.get();
  }
  sessions_.push_back(std::move(s));
  return sessions_.back().get();
}

// Takes ownership even of a session that is not listed, so the caller's pointer is dead afterwards
// either way. One still held by the unique_ptr from newSession must be released from it first.
void UzClient::removeSession(UzSession* session) {
  if (!session) return;
  auto it = std::find_if(sessions_.begin(), sessions_.end(), [session](auto& s) { return s.get() == session; });
  if (it != sessions_.end())
    sessions_.erase(it);
  else
    delete session;  // not listed: still destroyed
}

// The last session and an unlisted one both give null. Ask for the next session before removing
// the current one, which is no longer found afterwards.
UzSession* UzClient::sessionAfter(const UzSession* s) const {
  for (size_t i = 0; i + 1 < sessions_.size(); ++i)
    if (sessions_[i].get() == s) return sessions_[i + 1].get();
  return nullptr;
}

int UzClient::setTelnetProxy(const char* text) {
  if (!text) {
    telnetProxy_.clear();
    return 1;
  }
  // 63 characters are accepted and 64 refused; a refusal keeps the earlier proxy.
  if (std::string_view(text).size() >= 64) {
    setError("%s", message(375, "uzclient/7", text).c_str());
    return 0;
  }
  telnetProxy_ = text;
  return 1;
}

void UzClient::setTelnetProxyCmd(const char* text) { telnetProxyCmd_ = text ? text : ""; }

// A breadth-first walk: the list grows while the loop runs over it, and known() keeps an address
// from entering twice, so the walk ends. Mark 2 is an address taken from a listed session, mark 1
// is added once its SLIST was answered. If A lists A and B, A ends with 3 and B is appended with 0
// and visited in its turn.
UzReplyPtr UzClient::walkServers() {
  UzReplyPtr r = newReply(kUzWalk);
  r->status = 200;
  auto known = [&r](const std::string& address) {
    return std::any_of(r->servers.begin(), r->servers.end(), [&](const UzServer& s) { return s.address == address; });
  };
  for (auto& s : sessions_) {
    std::string a = s->addressText();
    if (!known(a)) r->servers.push_back({a, {}, 2});
  }
  uint16_t saved = flags_;
  // Without this flag addSession could return a session that callers hold, and the quit and
  // removeSession below would end it.
  flags_ |= kNoReuse;
  for (size_t i = 0; i < r->servers.size(); ++i) {
    if (r->servers[i].marks & 1) continue;
    // A copy and an index instead of a reference, because push_back below may move the elements.
    std::string address = r->servers[i].address;
    uint32_t a = 0;
    int p = 0;
    if (!parseAddress(address, a, p)) continue;
    UzSession* s = addSession(nullptr, a, p);
    if (!s) continue;
    UzReplyPtr g = s->connect();
    if (UzAnswer::accepted(g.get())) {
      if (r->servers[i].comment.empty()) r->servers[i].comment = g->identity.comment;
      UzReplyPtr list = s->slist();
      if (UzAnswer::accepted(list.get())) {
        r->servers[i].marks |= 1;
        for (const UzServer& found : list->servers)
          if (!known(found.address)) r->servers.push_back({found.address, found.comment, 0});
      }
    }
    s->quit();
    removeSession(s);
  }
  flags_ = saved;
  return r;
}

// Against "R10C", "R9F" is older by its number and "R10B" by its letter; "R10C" and "R11A" are
// not. The leading R or P takes no part in the comparison.
bool daemonTooOld(std::string_view release) {
  Revision have, need;
  return parseRevision(release, &have) && parseRevision(kMinimumDaemonRelease, &need) &&
         (have.number < need.number || (have.number == need.number && have.letter < need.letter));
}

}  // namespace kivo
