// The handler list: adding and clearing handlers, and handing a request to
// the first that matches.
#include "front/webserver.h"

#include "base/util/latin1.h"
#include "base/util/logtime.h"
#include "front/errorpages.h"

namespace kivo::web {

// Requests are routed by a list searched from the front, where each new handler is put, so the one
// added last is tried first. initHandlers must therefore run before other handlers are added: it
// empties the list and leaves the 404 answer for "http" and "*", which later additions precede.
// dispatch runs the first entry whose protocol and pattern both fit.
RequestHandler* WebHttpdServer::pushRequestHandler(RequestHandlerFunction handler, const std::string& proto,
                                                   const std::string& pattern) {
  RequestHandler entry;
  entry.handler = handler;
  entry.proto = proto.substr(0, 7);
  entry.pattern = pattern.substr(0, 255);
  handlers_.push_front(std::move(entry));
  return &handlers_.front();
}

int WebHttpdServer::initHandlers() {
  clearHandlers();
  return pushRequestHandler(&WebHttpdServer::defaultHandler, "http", "*") != nullptr;
}

void WebHttpdServer::clearHandlers() { handlers_.clear(); }

int WebHttpdServer::dispatch(WebConnection& c) {
  for (RequestHandler& h : handlers_) {
    // An empty protocol on either side fits; otherwise the match is exact, against an entry cut to
    // 7 characters.
    if (!(h.proto == c.proto || h.proto.empty() || c.proto.empty())) continue;
    if (wildMatch(h.pattern.c_str(), c.path.c_str(), 0) && h.handler) {
      // A handler returning 0 ends the search; later entries are not tried.
      if (h.handler(c, h.argument)) return 1;
      logRated(share_->unhandled, "%s Handler failed for proto \"%s\", path \"%s\"\n", logTimestamp(), peerValue(c.proto).c_str(),
               peerValue(c.path).c_str());
      return 0;
    }
    if (c.path.compare(0, 5, "/kivo") != 0)
      logRated(share_->unhandled, "%s Not an kivo request \"%s\", path \"%s\"\n", logTimestamp(), peerValue(c.proto).c_str(),
               peerValue(c.path).c_str());
  }
  logRated(share_->unhandled, "%s No matching handler for proto \"%s\", path \"%s\"\n", logTimestamp(),
           peerValue(c.proto).c_str(), peerValue(c.path).c_str());
  return 0;
}

// Static, so it reaches the serving loop through c.server.
int WebHttpdServer::defaultHandler(WebConnection& c, void*) {
  c.status = 404;
  c.server->errorPage(c, refusalText(c, 404, c.server->port()));
  return c.server->sendReply(c);
}

}  // namespace kivo::web
