// Reading a browser's request as its bytes come, parsing its line and
// headers, and the check of the host it names.
#include "front/webserver.h"

#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/logtime.h"
#include "base/util/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace kivo::web {

namespace {

// True when the line holds at least three words (method, URI and version).
bool hasVersionWord(std::string_view line) {
  int words = 0;
  bool inWord = false;
  for (char ch : line) {
    const bool blank = isSpaceOrTab(ch);
    if (!blank && !inWord) ++words;
    inWord = !blank;
  }
  return words >= 3;
}

// "HTTP/" digits "." digits as major * 1000 + minor (each capped at 999);
// -1 for anything else.
int httpVersion(std::string_view word) {
  if (word.substr(0, 5) != "HTTP/") return -1;
  word.remove_prefix(5);
  int parts[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    size_t digits = 0;
    while (digits < word.size() && isDigit(word[digits])) {
      parts[i] = std::min(999, parts[i] * 10 + (word[digits] - '0'));
      ++digits;
    }
    if (digits == 0) return -1;
    word.remove_prefix(digits);
    if (i == 0) {
      if (word.empty() || word.front() != '.') return -1;
      word.remove_prefix(1);
    }
  }
  return word.empty() ? parts[0] * 1000 + parts[1] : -1;
}

}  // namespace

int WebHttpdServer::readRequest(WebConnection& c) {
  char buffer[kReceiveSize];
  while (!c.headerComplete && !c.refusal) {
    ssize_t n = ::recv(c.socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 1;
      logRated(share_->failedReceives, "%s Error in receiving, %d\n", logTimestamp(), errno);
      return 0;
    }
    if (n == 0) {
      logRated(share_->failedReceives, "%s Receiving Failed, %d\n", logTimestamp(), 0);
      return 0;
    }
    c.received.append(buffer, static_cast<size_t>(n));
    // Split what came into lines; a line may arrive in any number of pieces.
    while (!c.headerComplete && !c.refusal) {
      size_t lf = c.received.find('\n', c.scanned);
      bool firstLine = c.requestLines.first() == nullptr;
      if (lf == std::string::npos) {
        size_t pending = c.received.size() - c.scanned;
        if (firstLine && pending > kMaxRequestLine + 1) c.refusal = 414;
        else if (c.received.size() > kMaxRequestHeader) c.refusal = 413;
        break;
      }
      std::string_view line(c.received.data() + c.scanned, lf - c.scanned);
      c.scanned = lf + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (firstLine && line.empty()) continue;  // blank lines before a request are ignored
      if (firstLine && line.size() > kMaxRequestLine) c.refusal = 414;
      else if (c.scanned > kMaxRequestHeader) c.refusal = 413;
      else if (holdsCrOrZero(line)) {
        c.refusal = 400;
        c.refusalWhy = "a line of it holds a control character";
      }
      if (c.refusal && !firstLine) break;
      c.requestLines.addText(line.data(), line.size());
      // A line without a version is a whole request of its own (refused
      // later): its client sends no header lines.
      if (line.empty() || (firstLine && !c.refusal && !hasVersionWord(line))) c.headerComplete = true;
    }
  }
  return 2;
}

int WebHttpdServer::parseRequest(WebConnection& c) {
  const StringList::Node* node = c.requestLines.first();
  if (node) {
    c.requestLine = StringList::nodeText(node);
  } else if (c.refusal) {
    // The request line itself was too long: its start still tells the method.
    c.requestLine = c.received.substr(0, std::min(c.received.size(), kMaxRequestLine));
  } else {
    return 0;
  }
  if (node) {
    for (node = node->next(); node; node = node->next()) {
      std::string_view line = StringList::nodeText(node);
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view name = line.substr(0, colon);
      std::string_view value = trimmedView(line.substr(colon + 1), isSpaceOrTab);
      if (equalNoCase(name, "Referer")) {
        c.referer = value;
      } else if (equalNoCase(name, "User-Agent")) {
        c.userAgent = value;
      } else if (equalNoCase(name, "Host")) {
        c.host = value;
        ++c.hostCount;
      } else if (equalNoCase(name, "Connection")) {
        c.connection = value;
      } else if (equalNoCase(name, "Cookie")) {
        if (!c.cookie.empty()) c.cookie += "; ";
        c.cookie += value;
      }
    }
  }

  std::string words = c.requestLine;
  char* cursor = words.data();
  const char* method = nextToken(&cursor);
  const char* uri = nextToken(&cursor);
  const char* version = nextToken(&cursor);
  if (!method || std::strcmp(method, "GET") != 0) {
    logRated(share_->refusedMethods, "%s %s Method is Not supported method \n", logTimestamp(),
             peerValue(method ? method : "").c_str());
    return 0;
  }
  c.method = 1;
  if (c.refusal) return 1;  // refused for its size: the version may be cut off
  if (!uri || !*uri) return 0;
  if (!version) {
    // Its client would expect a bare body: nothing of ours fits that.
    logRated(share_->refusedVersions, "%s Request without an HTTP version refused\n", logTimestamp());
    return 0;
  }

  // Walk the URI: [scheme ":"] ["//" host] [":" port] ["/" path] ["?" query] ["#" fragment].
  c.proto = "http";
  c.path = "/";
  c.query.clear();
  std::string_view u(uri);
  size_t pos = 0;
  while (pos < u.size() && isAsciiLetter(u[pos])) ++pos;
  if (pos > 0 && pos < 7 && pos < u.size() && u[pos] == ':') {
    c.proto = std::string(u.substr(0, pos));
    ++pos;
  } else {
    pos = 0;
  }
  const size_t authority = pos;
  bool named = false;
  if (u.substr(pos, 2) == "//") {
    pos += 2;
    named = true;
    while (pos < u.size() && (isAsciiLetter(u[pos]) || isDigit(u[pos]) || u[pos] == '-' || u[pos] == '.')) ++pos;
  }
  if (pos < u.size() && u[pos] == ':') {
    ++pos;
    while (pos < u.size() && isDigit(u[pos])) ++pos;
  }
  // The host an absolute target names is checked as a Host header is.
  if (named) c.targetHost = std::string(u.substr(authority + 2, pos - authority - 2));
  if (pos < u.size() && u[pos] == '/') {
    size_t end = u.find_first_of("?#", pos);
    if (end == std::string_view::npos) end = u.size();
    c.path = std::string(u.substr(pos, end - pos));
    pos = end;
  } else if (named && pos < u.size() && u[pos] != '?' && u[pos] != '#') {
    // A host that goes on with other characters (a user part, say) is no
    // host of ours.
    c.targetHost = std::string(u.substr(authority + 2));
  }
  if (c.path.empty() || c.path == "/") c.path = "/kivo";
  if (pos < u.size() && u[pos] == '?') {
    size_t end = u.find('#', pos);
    if (end == std::string_view::npos) end = u.size();
    c.query = std::string(u.substr(pos + 1, end - pos - 1));
  }

  int v = httpVersion(version);
  c.version = std::max(v, 0);
  if (v < 0) {
    c.refusal = 400;
    c.refusalWhy = "its HTTP version is malformed";
  } else if (v / 1000 != 1) {
    c.refusal = 505;
  } else if (c.path.size() > kMaxPath || c.query.size() > kMaxQuery) {
    c.refusal = 414;
  } else if (c.path.find("%00") != std::string::npos || c.query.find("%00") != std::string::npos) {
    // A page server would take the value as ending there, without a word.
    c.refusal = 400;
    c.refusalWhy = "the address holds an encoded zero byte (%00)";
  }
  return 1;
}

// One rule: what the request names must be this server; what it leaves out
// is not checked. A Host must name this machine, and a port in it must be
// ours; a request without Host (HTTP/1.0) or a Host without port passes, since
// a page loaded under another name always sends that name. The host of an
// absolute target is held to the same rule.
bool WebHttpdServer::hostAllowed(const WebConnection& c) const {
  if (c.hostCount > 1) return false;
  if (c.hostCount == 1 && !authorityAllowed(c.host)) return false;
  return c.targetHost.empty() || authorityAllowed(c.targetHost);
}

bool WebHttpdServer::authorityAllowed(std::string_view h) const {
  std::string_view name = h;
  std::string_view portText;
  size_t colon = h.rfind(':');
  if (colon != std::string_view::npos) {
    name = h.substr(0, colon);
    portText = h.substr(colon + 1);
  }
  if (!equalNoCase(name, "localhost") && name != "127.0.0.1" && !equalNoCase(name, host_)) return false;
  if (colon == std::string_view::npos) return true;
  if (portText.empty() || portText.size() > 5) return false;
  unsigned long value = 0;
  for (char ch : portText) {
    if (!isDigit(ch)) return false;
    value = value * 10 + static_cast<unsigned long>(ch - '0');
  }
  return value == port_;
}

}  // namespace kivo::web
