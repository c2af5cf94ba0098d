// Forwarding one browser request to a page server: the request block out,
// "ok" back, then the reply file kivocont.txt, read while the connection is
// still open, as the HTTP reply.
#include "base/util/latin1.h"
#include "base/util/logtime.h"
#include "base/util/text.h"
#include "base/web/cgienvblock.h"
#include "front/webserver.h"
#include "platform/folders.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo::web {

namespace {

using Clock = std::chrono::steady_clock;

// RFC 7230 token characters: what a header name may hold.
bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A line the browser can take as one header: a name, a colon, and no CR or
// zero byte that could end or split it.
bool isHeaderLine(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (size_t i = 0; i < colon; ++i)
    if (!isTokenChar(line[i])) return false;
  return line.find_first_of(std::string_view("\r\0", 2)) == std::string_view::npos;
}

// Waits for the two bytes of the answer. 1 when they came, 0 when the page
// server closed first or failed, -1 when the time ran out.
int awaitOk(int socket, std::chrono::milliseconds timeout) {
  Clock::time_point end = Clock::now() + timeout;
  char answer[2];
  size_t got = 0;
  while (got < sizeof answer) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return -1;
    pollfd p{socket, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 0;
    if (n == 0) return -1;
    ssize_t r = ::recv(socket, answer + got, sizeof answer - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 0;
    got += static_cast<size_t>(r);
  }
  return 1;
}

int connectPageServer(WebHttpdServer& server, uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    server.log("%s Failed to create http socket, %d\n", logTimestamp(), errno);
    return -2;
  }
  int one = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    server.log("%s Failed to setting Socket option SO_REUSEADDR, %d\n", logTimestamp(), errno);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    server.log("%s Connect to page server port %d failed, %d\n", logTimestamp(), port, errno);
    ::close(fd);
    return -1;
  }
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(server.backendTimeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((server.backendTimeout.count() % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return fd;
}

// An error page in place of the page server's reply.
int sendErrorReply(WebConnection& c, int status, const char* text) {
  c.status = status;
  c.replyHeaders.clear();
  c.server->freeBody(c);
  c.server->errorPage(c, text);
  return c.server->sendReply(c);
}

}  // namespace

ReplyFile scanReplyHeader(std::string_view file) {
  ReplyFile r;
  // The header ends at the first empty line: LF LF, or LF CR LF.
  size_t end = std::string_view::npos;
  for (size_t lf = file.find('\n'); lf != std::string_view::npos; lf = file.find('\n', lf + 1)) {
    if (lf + 1 < file.size() && file[lf + 1] == '\n') {
      end = lf;
      r.bodyOffset = lf + 2;
      break;
    }
    if (lf + 2 < file.size() && file[lf + 1] == '\r' && file[lf + 2] == '\n') {
      end = lf;
      r.bodyOffset = lf + 3;
      break;
    }
  }
  if (end == std::string_view::npos) {
    r.error = "no empty line ends the header";
    return r;
  }
  std::string_view header = file.substr(0, end);
  while (!header.empty()) {
    size_t lf = header.find('\n');
    std::string_view line = header.substr(0, lf);
    header = lf == std::string_view::npos ? std::string_view() : header.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.size() > kMaxReplyHeaderLine) {
      r.error = "a header line is too long";
      return r;
    }
    if (!isHeaderLine(line)) continue;
    if (r.headers.size() == kMaxReplyHeaderLines) {
      r.error = "too many header lines";
      return r;
    }
    r.headers.emplace_back(line);
  }
  r.valid = true;
  return r;
}

int takeStatusHeader(std::vector<std::string>& headers) {
  int status = 0;
  for (auto it = headers.begin(); it != headers.end();) {
    const std::string& h = *it;
    if (h.size() < 7 || !equalNoCase(std::string_view(h).substr(0, 7), "Status:")) {
      ++it;
      continue;
    }
    size_t at = h.find_first_not_of(" \t", 7);
    int code = 0;
    size_t digits = 0;
    while (at != std::string::npos && at + digits < h.size() && digits < 3 && h[at + digits] >= '0' &&
           h[at + digits] <= '9')
      code = code * 10 + (h[at + digits++] - '0');
    if (digits == 3 && code >= 100 && code <= 599) status = code;
    it = headers.erase(it);
  }
  return status;
}

int forwardRequest(WebConnection& c, void*) {
  WebHttpdServer& server = *c.server;
  const std::string replyFile = platform::tempFolder() + "/" + kReplyFileName;

  CgiEnvFields fields{c.query, c.userAgent, c.connection, c.host, c.cookie};
  std::optional<CgiEnvBlock::Bytes> block = CgiEnvBlock::build(fields);
  if (!block) {
    server.log("%s Request too large for the page server, path \"%s\"\n", logTimestamp(), c.path.c_str());
    sendErrorReply(c, 413, "<p>The request is too large.</p>");
    return 1;
  }

  uint16_t port = server.kivoPort;
  if (c.path.find("kivoserv") != std::string::npos) port = server.kivoservPort;
  else if (c.path.find("kivohint") != std::string::npos) port = server.kivohintPort;

  int fd = connectPageServer(server, port);
  if (fd == -2) return 0;
  if (fd < 0) return 1;  // the browser connection is closed without a reply

  // Forwarding goes on: the wait for "ok" below ends it if the block was lost.
  if (sockWrite(fd, std::string_view(block->data(), block->size())) < 0)
    server.log("%s Failed to send env var\n", logTimestamp());

  int answer = awaitOk(fd, server.backendTimeout);
  if (answer != 1) {
    ::close(fd);
    server.log("%s Page server on port %d %s\n", logTimestamp(), port,
               answer < 0 ? "did not answer in time" : "closed without an answer");
    sendErrorReply(c, 502,
                   answer < 0 ? "<p>The page server did not answer in time.</p>"
                              : "<p>The page server ended the request without an answer.</p>");
    ::unlink(replyFile.c_str());
    return 0;
  }

  // The page server takes no other request while this connection is open,
  // so the reply file is this request's until the connection is closed.
  int haveReply = server.readReplyFile(c, replyFile);
  if (::unlink(replyFile.c_str()) != 0 && errno != ENOENT)
    server.log("%s Error in deleting tempfile\n", logTimestamp());
  ::close(fd);

  if (!haveReply) return sendErrorReply(c, 404, "<p>The page server left no reply.</p>");
  ReplyFile scan = scanReplyHeader(c.body);
  if (!scan.valid) {
    server.log("%s Broken reply from the page server on port %d: %s\n", logTimestamp(), port, scan.error.c_str());
    return sendErrorReply(c, 502, "<p>The page server's reply is broken.</p>");
  }
  c.replyHeaders = std::move(scan.headers);
  c.body = c.body.substr(scan.bodyOffset);
  // A page server's "Status: NNN text" is the reply's status, as a gateway
  // passes it on; it is no header of the reply.
  int pageStatus = takeStatusHeader(c.replyHeaders);
  // An empty body is a redirect through the page's Location header, unless
  // the page server gave its status; kivohint's empty answers are plain
  // empty replies.
  if (c.body.empty() && (pageStatus || c.path.find("kivohint") == std::string::npos)) {
    c.flags &= static_cast<uint16_t>(~kBodyPresent);
    c.status = pageStatus ? pageStatus : 302;
  } else if (pageStatus) {
    c.status = pageStatus;
  }
  int result = server.sendReply(c);
  c.body = std::string_view();  // the size stays for the access line
  return result;
}

}  // namespace kivo::web
