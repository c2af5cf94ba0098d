// kivoweb's server object: an HTTP/1.0 server on 127.0.0.1 whose serving
// loops (one per thread) never wait on a single peer. Browser connections are read as their
// bytes come and written as the browser takes them, so an idle or
// non-reading browser stalls only itself. A request is handed to the first
// matching handler; requests for the page servers travel on kept
// connections to each, in order for one page server and side by side for
// different ones (and for kivoserv's workers). A big reply is read from its
// page server only as its browser reads, a window ahead. Several loops take
// browsers from one listening socket, each with its own connections, links
// and wait; the caps on connections and on streamed bytes are theirs
// together.
#pragma once
#include "base/util/lograte.h"
#include "platform/logfiles.h"
#include "base/util/stringlist.h"
#include "base/web/cgienvblock.h"
#include "base/web/pageserver.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <list>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::web {

class WebHttpdServer;
struct WebConnection;

// A handler gets the parsed request and its entry's argument; nonzero when
// it handled the request.
using RequestHandlerFunction = int (*)(WebConnection& connection, void* argument);

struct RequestHandler {
  RequestHandlerFunction handler = nullptr;
  void* argument = nullptr;
  std::string proto;    // up to 7 characters; empty matches any
  std::string pattern;  // wildMatch pattern over the path, case-sensitive
};

// Bounds of what one request may fill. Anything longer is answered with an
// error page, never cut.
inline constexpr size_t kMaxRequestHeader = 16384;  // request line and header lines together
inline constexpr size_t kMaxRequestLine = 4096;
inline constexpr size_t kMaxPath = 254;
inline constexpr size_t kMaxQuery = kMaxQueryLength;
inline constexpr size_t kReceiveSize = 4096;

// True when the line holds a CR or a zero byte: either would end or split a
// header line. A plain loop: find_first_of looks up each byte in the set.
inline bool holdsCrOrZero(std::string_view line) {
  for (char ch : line)
    if (ch == '\r' || ch == '\0') return true;
  return false;
}

// Reply headers taken from a page server's reply.
inline constexpr size_t kMaxReplyHeaderLines = 64;
inline constexpr size_t kMaxReplyHeaderLine = 8192;

// How far a reply is read from its page server ahead of its browser: a
// reply up to this size is read whole at once, a bigger one streams through
// a buffer of this size. While the streams' buffers together reach
// kReplyCap, a new big reply is refused with 503.
inline constexpr size_t kReplyWindow = 512 * 1024;
inline constexpr size_t kReplyCap = size_t{48} << 20;

// What the serving loop's wait (an epoll set) reports on, and what it is
// asked about now.
struct Watched {
  enum class Kind { Browser, Link };
  explicit Watched(Kind k) : kind(k) {}
  Kind kind;
  uint32_t interest = 0;
  bool added = false;
};

struct PageLink;

// Connection flags.
inline constexpr uint16_t kBodyPresent = 2;
inline constexpr uint16_t kBodyAllocated = 4;

// What a request changes of the stored data (see changeOf, errorpages.h).
enum class RequestChange : uint8_t { None, Save, Removal };

// What a page server did instead of answering a request.
enum class PageFault : uint8_t {
  NotAnswering,  // no connection: the request never reached it (503)
  NoAnswer,      // it closed the connection without an answer (502)
  Late,          // no answer in time (502)
  Broken,        // a reply that breaks its frame or header (502)
  Empty,         // an empty reply (502)
  Busy,          // the replies streaming now fill their cap (503)
};

// Where a browser connection stands.
enum class WebPhase {
  Reading,   // its request is coming
  Waiting,   // a page server has its request
  Writing,   // its reply goes out as the browser reads
  Draining,  // a refused request's rest is read away before the close
  Done,      // to be closed
};

// One accepted browser connection.
struct WebConnection : Watched {
  WebConnection() : Watched(Kind::Browser) {}
  WebConnection* next = nullptr;
  WebHttpdServer* server = nullptr;
  uint16_t flags = 0;
  int socket = -1;
  sockaddr_in peer{};
  socklen_t peerLength = sizeof(sockaddr_in);
  std::chrono::steady_clock::time_point deadline;  // the request must be complete by then

  // What was received so far and how far it has been split into lines.
  std::string received;
  size_t scanned = 0;
  bool headerComplete = false;
  StringList requestLines;  // the received lines, the empty last line included
  int refusal = 0;          // a status the request must be refused with, found while reading
  const char* refusalWhy = nullptr;  // for a 400: what is wrong with the request
  std::string refusedHost;           // for a 403: the host the request named
  // Woke the loop while its page server had the request: then, and only
  // then, it is asked about nothing until the reply.
  bool wokeWaiting = false;

  int version = 0;  // major * 1000 + minor
  int method = 0;   // 1 for GET
  int status = 0;   // 0 means 200
  std::string proto = "http";
  std::string path;
  std::string query;
  std::string userAgent, cookie, connection, referer, host;
  int hostCount = 0;
  std::string targetHost;  // the host (and port) of an absolute target
  RequestChange change = RequestChange::None;
  std::string requestLine;
  std::vector<std::string> replyHeaders;

  // The reply body: a buffer of ours, or the page server's reply (its
  // frame, or a window of it while it streams). `body` is what of it has
  // not gone yet.
  std::string bodyBuffer;
  std::string_view body;
  size_t bodySize = 0;  // what the access line reports
  PageLink* source = nullptr;  // the link the rest of the body comes on

  WebPhase phase = WebPhase::Reading;
  std::string pageBlock;         // the request block for the page server
  std::string outHeader;         // the reply's header on its way out
  size_t outSent = 0;            // bytes of the header gone
  bool sendFailed = false;
  bool drainAfterReply = false;  // a refusal: read away the rest, then close
};

// The page servers, by their places in WebHttpdServer::pageServers().
enum PageServerId : size_t { kKivoServer = 0, kKivoservServer = 1, kKivohintServer = 2, kPageServerCount = 3 };

// A kept connection to a page server and the request on it.
struct PageLink : Watched {
  PageLink() : Watched(Kind::Link) {}
  // Streaming: the reply's head went to the browser, the rest comes as the
  // browser reads.
  enum class State { Idle, Connecting, Sending, Receiving, Streaming };
  size_t server = kKivoServer;  // a PageServerId
  uint16_t port = 0;  // of the connection
  int socket = -1;
  State state = State::Idle;  // Idle: no request on it (kept open or closed)
  bool reused = false;   // the connection carried a reply before this request
  bool retried = false;  // this request was sent again on a new connection
  bool changes = false;  // the request changes stored data: never sent twice
  // The request on its way (null when its browser went away: its reply is
  // read and dropped).
  WebConnection* request = nullptr;
  std::string block;  // the request block on its way
  size_t blockSent = 0;
  std::string reply;  // the reply frame as it comes
  uint64_t left = 0;  // Streaming: bytes of the frame still to come
  std::chrono::steady_clock::time_point deadline;
};

// One page server: up to `most` kept connections that carry requests, one
// at a time each, and the requests waiting for one of them. A connection
// whose reply streams to a slow browser does not count: the next request
// takes another, so that a browser that does not read holds up only itself.
struct PageServerLinks {
  static constexpr size_t kMostLinks = kMostPageWorkers;
  const char* name = "";
  size_t most = 1;
  std::list<PageLink> links;
  std::deque<WebConnection*> queue;
};

// What the serving loops of one server count together.
struct FrontShare {
  FrontShare() {
    for (auto& t : turn) t = -1;
    for (auto& w : wanted) w = 0;
  }
  std::atomic<size_t> connections{0};  // browser connections open
  std::atomic<size_t> streams{0};      // replies that stream (a window each)
  // A page server of one connection (kivo, kivohint) has one request from
  // all loops at a time: the loop that holds its turn (-1: none) sends, the
  // others (bits by loop) wait for a nudge when it gives the turn back.
  std::atomic<int> turn[kPageServerCount];
  std::atomic<uint32_t> wanted[kPageServerCount];
  std::vector<int> nudges;  // each loop's nudge (an eventfd), by loop
  // Lines any browser or local peer can cause at will: each kind is written
  // once an interval, then counted.
  LogRate refusedPeers{"connections of other users refused"};
  LogRate refusedHosts{"requests for another host refused"};
  LogRate refusedMethods{"requests of another method refused"};
  LogRate refusedVersions{"requests without an HTTP version refused"};
  LogRate unhandled{"requests without a handler"};
  LogRate failedReceives{"failed receives"};
  LogRate failedSends{"failed sends"};
  LogRate closedForRoom{"connections closed for room"};
  LogRate untoldPeers{"connections refused, their owner not told"};
  LogRate foreignServers{"connections to page server ports not the user's given up"};
  // kivoweb.log, kept within MaxLogSize while the loops write it.
  platform::RunningLog runningLog;
};

// HTTP status texts; "Unknown code" for any other.
const char* httpStatusText(int status);

// The page server's reply split into header lines and body.
struct ReplyFile {
  bool valid = false;               // false: the header broke the format (see error)
  std::vector<std::string> headers;  // the lines to send, without line ends
  size_t bodyOffset = 0;
  std::string error;
};
// Header lines end in LF (a CR before it is part of the line end); an empty
// line ends the header. A line with another CR, or without a header name and
// colon, is dropped. More lines or longer lines than the limits, or no empty
// line at all, make the reply invalid.
ReplyFile scanReplyHeader(std::string_view file);

// Removes the "Status: NNN text" lines from a page server's reply headers;
// the last valid status (100 to 599), or 0 when none.
int takeStatusHeader(std::vector<std::string>& headers);

class WebHttpdServer {
 public:
  // Connections being read at once; when all are taken, the one waiting
  // longest makes room for the next (makeRoom).
  static constexpr size_t kMaxSockets = 256;
  static constexpr int kBacklog = 128;

  WebHttpdServer();
  ~WebHttpdServer();  // the free operation
  // Another serving loop of this server: the same listening socket, log,
  // handlers and settings, and the caps counted with this one's; its own
  // connections, links and wait. Null when memory is short.
  std::unique_ptr<WebHttpdServer> newLoop();
  const std::shared_ptr<FrontShare>& share() const { return share_; }
  WebHttpdServer(const WebHttpdServer&) = delete;
  WebHttpdServer& operator=(const WebHttpdServer&) = delete;

  void reset();
  const char* getError() const { return error_.c_str(); }
  int setPort(uint16_t port) { port_ = port; return 1; }
  int setHost(const std::string& host) { host_ = host; return 1; }
  int initWebPort();
  void closePort();

  // Handles what the wait found for a browser connection; it may end up Done.
  void serveConnection(WebConnection& connection, short revents);
  // A request that is read whole: refused, or handed to its handler.
  void handleRequest(WebConnection& connection);
  // Closes the connections that are Done.
  void sweep();
  // 2 when a connection was taken, 3 when one was refused (another user's),
  // 1 when none was waiting or the failure passes, 0 when the listening
  // socket failed.
  int acceptConnection();
  // Takes the connections waiting to be accepted while the set has room; 0
  // when the listening socket failed.
  int acceptWaiting();
  void closeConnection(WebConnection* connection);
  // Receives what is waiting; 1 while the request is incomplete, 2 when its
  // header is complete (or it must be refused), 0 when the peer failed.
  int readRequest(WebConnection& connection);
  int parseRequest(WebConnection& connection);
  void logAccess(const WebConnection& connection);
  // The first handler whose protocol and pattern fit, newest first.
  int dispatch(WebConnection& connection);
  // A new entry before the others; it stays valid until the handlers are cleared.
  RequestHandler* pushRequestHandler(RequestHandlerFunction handler, const std::string& proto,
                                     const std::string& pattern);
  int initHandlers();
  void clearHandlers();
  static int defaultHandler(WebConnection& connection, void* argument);
  // Queues the header and body and sends what the browser takes now; 0
  // when the browser is gone. The rest goes as the browser reads.
  int sendReply(WebConnection& connection);
  // Sends what the browser takes of the queued reply; the connection is
  // Done (or Draining) once all went or the browser failed.
  void flushReply(WebConnection& connection);
  int printBody(WebConnection& connection, std::string_view text);
  int errorPage(WebConnection& connection, std::string_view text);
  int allocBody(WebConnection& connection, size_t size);
  void freeBody(WebConnection& connection);

  // Configuration and log (the program's start).
  int readConfig();
  void rotateLog();
  static void splitPath(const std::string& path, std::string* folder, std::string* name,
                        std::string* extension);
  std::string logFileName() const;
  bool openLog();

  // A log line "<time stamp> <text>"; nothing while no log is open.
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A line of a kind any peer can cause: written when its interval lets
  // it, else counted.
  void logRated(LogRate& rate, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The counts due now, or with `atEnd` all counted; and when the next is due.
  void logCounts(bool atEnd);
  std::chrono::steady_clock::time_point countsDueAt() const;

  // Whether what the request names is this server: its one Host header
  // and the host of an absolute target, each the loopback name or address
  // (or the configured host) with the listening port (or no port).
  bool hostAllowed(const WebConnection& connection) const;
  bool authorityAllowed(std::string_view hostAndPort) const;

  // Sockets the serving loop waits on: the listener (while the set has
  // room) and the connections still being read.
  int listeningSocket() const { return listening_; }
  WebConnection* firstConnection() const { return first_; }
  // Browser connections open in all loops of the server.
  size_t connectionCount() const { return share_->connections.load(std::memory_order_relaxed); }
  // The nearest connection or page server deadline, if any.
  bool nearestDeadline(std::chrono::steady_clock::time_point* when) const;
  // Closes every connection whose request did not come in time or whose
  // browser stopped reading its reply, and answers the requests a page
  // server did not answer in time.
  void expireConnections(std::chrono::steady_clock::time_point now);

  // Forwarding: the connection's request waits for the page server (a
  // PageServerId).
  void forward(WebConnection& connection, size_t pageServer);
  std::array<PageServerLinks, kPageServerCount>& pageServers() { return pageServers_; }
  // The port of a page server (a PageServerId), from kivo.conf.
  uint16_t pageServerPort(size_t pageServer) const;
  // Handles what the wait found for a page server's connection.
  void serveLink(PageLink& link, short revents);
  // Removes the closed links past each page server's most; after a pass,
  // when no readiness report names them any more.
  void sweepLinks();
  // Tells the wait what each connection and link waits for now; 0 when the
  // wait cannot be made.
  int syncInterest(int endLoopFd);
  int waitSet() const { return wait_; }
  bool isListenerTag(const Watched* w) const { return w == &listenerTag_; }
  bool isEndTag(const Watched* w) const { return w == &endTag_; }
  bool isNudgeTag(const Watched* w) const { return w == &nudgeTag_; }
  // Loop `index` of several, woken through `nudge` when a page server's turn
  // comes free.
  void takeTurns(int index, int nudge);
  // A turn came free: the requests that wait for it are sent.
  void takeNudge();
  // Gives back the turns of page servers this loop has no request on.
  void giveBackTurns();
  // Bytes of the replies that stream now (their windows).
  size_t streamingBytes() const { return share_->streams.load(std::memory_order_relaxed) * kReplyWindow; }
  // When the set is full, closes the connection that has waited longest
  // for its request (or, after those, for its browser to read), so that a
  // new one with a whole request is not held off by slow ones; true when it
  // closed one. Connections younger than a second never give way.
  bool makeRoom();
  // Whether a new connection can be taken now (the set has room, or a
  // connection may give way).
  bool roomFor(std::chrono::steady_clock::time_point now) const;

  uint16_t port() const { return port_; }
  const std::string& host() const { return host_; }
  const std::string& name() const { return name_; }
  uint16_t kivoPort = 9034, kivoservPort = 9035, kivohintPort = 9036;
  std::string logFolder;  // the LogFile folder
  long long maxLogSize = 0;
  long long maxLogBackups = 1;
  bool debug = false;
  // How long a browser has to send its whole request (and may leave its
  // reply unread), and how long a page server has to answer.
  std::chrono::milliseconds requestTimeout{30000};
  std::chrono::milliseconds backendTimeout{300000};
  size_t replyCap = kReplyCap;
  // The charset of kivoweb's own pages: the system's text charset
  // (kivo.conf's CharEncoding), in which a note's typed text comes back.
  std::string charset = "ISO-8859-1";

 private:
  void refuse(WebConnection& connection, int status);
  WebConnection* roomVictim(std::chrono::steady_clock::time_point now) const;
  // A place in the connection cap for one more browser; false when full.
  bool takePlace();
  // Asks the wait about the listening socket (or not, while full).
  void watchListener(bool room);
  // Link steps: the waiting requests onto idle connections (or new ones
  // while fewer than the most are open), the block out, the reply in, and
  // the ends of a request.
  void sendWaiting(PageServerLinks& server);
  // Whether this loop may send to the page server now (its turn, when the
  // loops take turns); when not, it is nudged once the turn comes free.
  bool haveTurn(size_t pageServer);
  void giveTurn(size_t pageServer);
  void startRequest(PageLink& link, WebConnection* request);
  PageServerLinks& serverOf(PageLink& link);
  void sendBlock(PageLink& link);
  void receiveReply(PageLink& link);
  // The reply on the link, or one borrowed from where a read put it.
  void deliverReply(PageLink& link, std::string_view borrowed = {});
  // A big reply's head goes to its browser, the rest follows as it reads.
  void startStream(PageLink& link, uint64_t total);
  // Reads what the browser has room for; false when the link failed.
  bool pumpStream(PageLink& link);
  void endStream(PageLink& link);
  // A link that became free: closed when more than the most are open.
  void linkFree(PageLink& link);
  // A new connection is the page server's, not another account's that took
  // its port: the block goes out. Else nothing is sent, the request fails
  // and false comes back.
  bool linkConnected(PageLink& link);
  // The request on its way gets the error page; the connection is closed.
  void failLink(PageLink& link, PageFault fault);
  // The connection failed before a byte of the reply: a kept one that the
  // page server dropped is tried once more on a new one.
  void linkBroke(PageLink& link, const char* what);
  void closeLink(PageLink& link);

  WebConnection* first_ = nullptr;
  WebConnection* last_ = nullptr;
  std::list<RequestHandler> handlers_;
  std::string host_ = "localhost";
  uint16_t port_ = 9032;
  int listening_ = -1;
  bool ownsPort_ = true;  // false in the loops made by newLoop
  // Several loops wait on the listener: each new browser wakes one.
  bool sharedListener_ = false;
  std::string error_;
  std::string name_;
  std::FILE* logFile_ = nullptr;
  bool ownsLog_ = true;
  std::array<PageServerLinks, kPageServerCount> pageServers_;
  // A sent reply's buffer, kept for the next page server reply.
  std::string spareReply_;
  std::shared_ptr<FrontShare> share_ = std::make_shared<FrontShare>();
  int wait_ = -1;  // the epoll set of the serving loop
  int waitEnd_ = -1;
  int loopIndex_ = -1;  // -1: the only loop
  int nudge_ = -1;
  // What the wait reports on besides connections and links.
  Watched listenerTag_{Watched::Kind::Browser}, endTag_{Watched::Kind::Browser},
      nudgeTag_{Watched::Kind::Browser};
};

// A new server on port 9032 with the catch-all handler; null when memory is short.
std::unique_ptr<WebHttpdServer> newWebHttpdServer();

// Waits (5 s at a time) for connections and requests and serves them; an
// end request (SIGTERM/SIGINT through endLoopFd) returns 1, a failure 0.
int httpLoop(WebHttpdServer& server, int endLoopFd = -1);

// kivoweb's loops: one per four processors, at least one, at most four.
inline constexpr size_t kProcessorsPerLoop = 4;
inline constexpr size_t kMostLoops = 4;
size_t loopCount();

// The server's loops on as many threads (the server's own and those of
// newLoop), until endLoopFd reports an end request (1) or a loop fails (0:
// the others end too). One loop runs as httpLoop.
int httpLoops(WebHttpdServer& server, size_t loops, int endLoopFd = -1);

// The page server of a request path (a PageServerId): the first route whose
// word the path holds, else kivo.
size_t pageServerFor(std::string_view path);

// The handler that forwards a request to the page server its path names.
int forwardRequest(WebConnection& connection, void* argument);

}  // namespace kivo::web
