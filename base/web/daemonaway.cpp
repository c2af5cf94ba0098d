#include "base/web/daemonaway.h"

#include "base/texts/messages.h"
#include "base/util/urltext.h"
#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"

namespace kivo {

const UzSession* lostDaemonSession(const UzClient& client) {
  for (const UzSession* s = client.firstSession(); s; s = client.sessionAfter(s))
    if (s->daemonLost()) return s;
  return nullptr;
}

std::string daemonAwayMessage(const UzSession& session, const char* key) {
  // The document server's number; a renumbered catalogue finds it by key.
  // The session's error text is our own catalogue's or the system's.
  return formatMessage(204, key, escapeHtml(session.addressText()).c_str(), session.errorText());
}

PageReply daemonAwayReply(const ErrorPage& page) {
  PageReply reply = errorPageReply(page);
  reply.status = "503 Service Unavailable";
  reply.headers.push_back("Retry-After: " + std::to_string(kDaemonRetrySeconds));
  return reply;
}

}  // namespace kivo
