// The server object: status texts, making one (and one more for another
// loop), reset and its log.
#include "front/webserver.h"

#include "base/util/logtime.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <unistd.h>

namespace kivo::web {

// Builds a server, makes further loops from it, and writes the log lines they have in common. A
// loop from newLoop borrows the listening socket and log file by plain copies, so both must be
// open before it is made and stay open while it runs. The ownership flags leave closing them to
// the server that opened them. Counters, caps and log rates live in one FrontShare that the loops
// hold together.
const char* httpStatusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not found";
    case 413: return "Request Entity Too Large";
    case 414: return "Request-URI Too Long";
    case 500: return "Server error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Out of resources";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown code";
  }
}

WebHttpdServer::WebHttpdServer() {
  char name[64];
  std::snprintf(name, sizeof name, "%s %s %s", "testhttpd", "", "");
  name_ = name;
  pageServers_[kKivoServer].name = "kivo";
  pageServers_[kKivoservServer].name = "kivoserv";
  pageServers_[kKivohintServer].name = "kivohint";
  // kivoserv's workers answer side by side; kivo and kivohint are one
  // process each.
  pageServers_[kKivoservServer].most = std::min(pageWorkerCount(), PageServerLinks::kMostLinks);
  initHandlers();
}

std::unique_ptr<WebHttpdServer> newWebHttpdServer() {
  return std::unique_ptr<WebHttpdServer>(new (std::nothrow) WebHttpdServer);
}

std::unique_ptr<WebHttpdServer> WebHttpdServer::newLoop() {
  std::unique_ptr<WebHttpdServer> loop(new (std::nothrow) WebHttpdServer);
  if (!loop) return nullptr;
  // Replaces the list the constructor set up. The copy is separate from then on: a handler pushed
  // on one loop later does not reach the other.
  loop->handlers_ = handlers_;
  loop->host_ = host_;
  loop->port_ = port_;
  loop->listening_ = listening_;
  loop->ownsPort_ = false;
  // Sets the flag on this server too, since from here on both wait on the one listener.
  loop->sharedListener_ = sharedListener_ = true;
  loop->name_ = name_;
  loop->logFile_ = logFile_;
  loop->ownsLog_ = false;
  // Drops the share the constructor made, so that both loops count against the same caps.
  loop->share_ = share_;
  loop->kivoPort = kivoPort;
  loop->kivoservPort = kivoservPort;
  loop->kivohintPort = kivohintPort;
  loop->logFolder = logFolder;
  loop->maxLogSize = maxLogSize;
  loop->maxLogBackups = maxLogBackups;
  loop->debug = debug;
  loop->requestTimeout = requestTimeout;
  loop->backendTimeout = backendTimeout;
  loop->replyCap = replyCap;
  // Only the limit is taken over; links and queue stay the new loop's own.
  for (size_t i = 0; i < kPageServerCount; ++i) loop->pageServers_[i].most = pageServers_[i].most;
  return loop;
}

WebHttpdServer::~WebHttpdServer() {
  if (logFile_ && ownsLog_) std::fclose(logFile_);
  // With the pointer null, log calls from the steps below, such as closePort's, return at once
  // instead of writing to a closed file.
  logFile_ = nullptr;
  reset();
  clearHandlers();
  if (ownsPort_) closePort();
  if (wait_ >= 0) ::close(wait_);
}

void WebHttpdServer::reset() {
  // Connections first: a streaming one still refers to its link.
  while (first_) closeConnection(first_);
  for (PageServerLinks& server : pageServers_) {
    for (PageLink& link : server.links) {
      closeLink(link);
      link.request = nullptr;
    }
    server.links.clear();
    server.queue.clear();
  }
  error_.clear();
}

void WebHttpdServer::log(const char* format, ...) {
  if (!logFile_) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(logFile_, format, args);
  va_end(args);
  std::fflush(logFile_);
  share_->runningLog.keepWithinSize();
}

void WebHttpdServer::logRated(LogRate& rate, const char* format, ...) {
  std::string due;
  // Asked even while no log is open, so the rate still sees each event. A count that has come due
  // is written ahead of the new line.
  bool write = rate.admit(&due);
  if (!due.empty()) log("%s %s\n", logTimestamp(), due.c_str());
  if (!write || !logFile_) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(logFile_, format, args);
  va_end(args);
  std::fflush(logFile_);
  share_->runningLog.keepWithinSize();
}

namespace {

// A LogRate added to FrontShare must be listed here too, or logCounts and countsDueAt pass over
// it.
template <class Each>
void eachRate(FrontShare& share, Each each) {
  for (LogRate* rate : {&share.refusedPeers, &share.refusedHosts, &share.refusedMethods, &share.refusedVersions,
                        &share.unhandled, &share.failedReceives, &share.failedSends, &share.closedForRoom,
                        &share.untoldPeers, &share.foreignServers})
    each(*rate);
}

}  // namespace

void WebHttpdServer::logCounts(bool atEnd) {
  eachRate(*share_, [&](LogRate& rate) {
    std::string due = atEnd ? rate.rest() : rate.due();
    if (!due.empty()) log("%s %s\n", logTimestamp(), due.c_str());
  });
}

std::chrono::steady_clock::time_point WebHttpdServer::countsDueAt() const {
  // Starting from the latest possible time lets the earliest rate win: with rates due in 5 and 2
  // seconds, the result is 2 seconds away.
  auto at = std::chrono::steady_clock::time_point::max();
  eachRate(*share_, [&](LogRate& rate) { at = std::min(at, rate.dueAt()); });
  return at;
}

}  // namespace kivo::web
