// The page of a request that could not reach the library daemon: the
// catalogue's message for a daemon that does not answer, as a 503 reply
// with Retry-After, so that neither a browser nor a script takes it for a
// page. The same in all three page servers.
#pragma once
#include "base/web/cgipages.h"

#include <string>

namespace kivo {

class UzClient;
class UzSession;

// How long a browser is asked to wait (the launcher starts a stopped
// daemon again within about half a minute).
inline constexpr int kDaemonRetrySeconds = 30;

// The client's session over which the daemon could not be reached in this
// request; null when it answered, or was not asked.
const UzSession* lostDaemonSession(const UzClient& client);

// The message for that session: its address and what the socket said,
// with the key of the program's place that reports it ("cgihandler/6").
std::string daemonAwayMessage(const UzSession& session, const char* key);

// The error page as the reply for a daemon that cannot be reached.
PageReply daemonAwayReply(const ErrorPage& page);

}  // namespace kivo
