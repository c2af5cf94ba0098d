#include "base/vez/uzsession.h"

#include "platform/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/doc/filetype.h"
#include "base/doc/searchtext.h"
#include "base/texts/messages.h"
#include "base/util/address.h"
#include "base/util/text.h"
#include "base/vez/uzclient.h"

namespace kivo {

namespace {

// A catalogue message with its key, filled with the arguments.
std::string catalogue(int number, const char* key, ...) {
  const char* format = lookupMessage(number, key);
  if (!format) return {};
  std::string fmt(format);  // the lookup buffer is shared
  va_list args;
  va_start(args, key);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt.c_str(), copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt.c_str(), args);
    out.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}

// Text after the fourth character of a line.
std::string afterCode(std::string_view line) { return line.size() > 4 ? std::string(line.substr(4)) : std::string(); }

// The number of the first word, cut before a hyphen in fourth place.
int firstWordStatus(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return static_cast<int>(vez::leadingNumber(line.substr(i)));
}

bool hasWord(std::string_view line) { return !vez::splitWords(line).empty(); }

long toLong(const std::string& s) { return std::strtol(s.c_str(), nullptr, 10); }
int64_t toInt64(const std::string& s) { return std::strtoll(s.c_str(), nullptr, 10); }
const std::string& wordAt(const std::vector<std::string>& w, size_t i) {
  static const std::string empty;
  return i < w.size() ? w[i] : empty;
}

// A database argument: sent through the argument encoder like every
// argument, so a name with a point goes in double quotes.
std::string dbArg(std::string_view db) { return std::string(db); }

// The local file name of a member: the part after the last '/' or '\';
// never empty, "." or "..", so it cannot leave the folder.
bool plainMemberName(std::string_view member, std::string& name) {
  size_t cut = member.find_last_of("/\\");
  name = std::string(cut == std::string_view::npos ? member : member.substr(cut + 1));
  return !(name.empty() || name == "." || name == "..");
}

// The CRC line of these transfers does not describe the bytes sent: the
// generated main page has 0, a PDF wait page carries the PDF's CRC.
bool crcMeaningless(std::string_view pattern) {
  return pattern == vez::kMainPageMember || pattern.find(".fdp") != std::string_view::npos;
}

}  // namespace

UzSession::~UzSession() {
  if (connected()) {
    quit();
    disconnect();
  }
}

UzReplyPtr UzSession::newReply(int type) {
  return client_ ? client_->newReply(type) : std::make_unique<UzReply>(type);
}

void UzSession::failReply(UzReply& r, const std::string& message) {
  r.status = 500;
  r.text = message;
}

UzSession* UzSession::nextSession() const { return client_ ? client_->sessionAfter(this) : nullptr; }

std::string UzSession::addressText() const {
  if (address_ == 0 || port_ == 0) return "Unknown";
  return kivo::addressText(address_, port_);
}

// ---- Transport -------------------------------------------------------------

bool UzSession::openSocket(uint32_t address, int port, bool& mayFallBack) {
  mayFallBack = false;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    setError("%s", catalogue(380, "uzsession/1", std::strerror(errno)).c_str());
    return false;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(static_cast<uint16_t>(port));
  platform::setNoDelay(fd);
  int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int err = rc == 0 ? 0 : errno;
  if (rc != 0 && err == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int r;
    do {
      r = poll(&p, 1, vez::kConnectTimeout * 1000);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) {
      ::close(fd);
      setError("%s", catalogue(382, "uzsession/3", addressText().c_str()).c_str());
      mayFallBack = true;
      return false;
    }
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
  }
  if (err != 0) {
    ::close(fd);
    setError("%s", std::strerror(err));
    mayFallBack = err == ECONNREFUSED || err == ENETUNREACH || err == EHOSTUNREACH;
    return false;
  }
  fcntl(fd, F_SETFL, flags);
  fd_ = fd;
  return true;
}

// Fills the first "%s" with the host and the second with the port; "%%"
// gives one per-cent sign. The configured text is never a printf format.
static std::string fillProxyCommand(const std::string& command, const std::string& host, const std::string& port) {
  std::string out;
  int filled = 0;
  for (size_t i = 0; i < command.size(); ++i) {
    if (command[i] == '%' && i + 1 < command.size()) {
      if (command[i + 1] == 's') {
        out += filled == 0 ? host : filled == 1 ? port : std::string();
        ++filled;
        ++i;
        continue;
      }
      if (command[i + 1] == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
    }
    out.push_back(command[i]);
  }
  return out;
}

UzReplyPtr UzSession::connect() {
  if (connected()) disconnect();
  bool viaProxy = false;
  uint32_t target = address_;
  int port = port_;
  for (;;) {
    reader_.reset();
    bool fallBack = false;
    bool proxyPossible = (flags_ & kProxyAllowed) && !viaProxy && proxyAddress_ != 0;
    if (!openSocket(target, port, fallBack)) {
      if (fallBack && proxyPossible) {
        viaProxy = true;
        target = proxyAddress_;
        port = proxyPort_;
        continue;
      }
      return nullptr;
    }
    flags_ |= kConnected;
    vez::LineReader::Result res = reader_.readLine(fd_, vez::toMillis(replyTimeout));
    if (res == vez::LineReader::Result::Line || res == vez::LineReader::Result::Full) break;
    int err = reader_.error();
    disconnect();
    if (proxyPossible && (res == vez::LineReader::Result::Reset || err == ECONNREFUSED || err == ENETUNREACH ||
                          err == EHOSTUNREACH)) {
      viaProxy = true;
      target = proxyAddress_;
      port = proxyPort_;
      continue;
    }
    if (res == vez::LineReader::Result::Timeout)
      setError("%s", catalogue(454, "uzsession/63", addressText().c_str()).c_str());
    else
      setError("%s", catalogue(455, "uzsession/64", std::strerror(err ? err : ECONNRESET)).c_str());
    return nullptr;
  }

  UzReplyPtr r = newReply(kUzGreeting);
  std::string line = reader_.line();
  if (viaProxy && !proxyCmd_.empty()) {
    std::string addr = addressText();
    size_t colon = addr.rfind(':');
    std::string host = colon == std::string::npos ? addr : addr.substr(0, colon);
    std::string portText = colon == std::string::npos ? std::string() : addr.substr(colon + 1);
    if (!sendBuffer(fillProxyCommand(proxyCmd_, host, portText))) {
      disconnect();
      return nullptr;
    }
    for (;;) {
      size_t at = line.find("200 VEZ");
      if (at != std::string::npos) {
        line = line.substr(at);
        break;
      }
      if (readFor(0) < 1) {
        disconnect();
        return nullptr;
      }
      line = reader_.line();
    }
  }
  if (line.size() >= 3) r->status = static_cast<int>(vez::leadingNumber(line));
  if (line.size() < 4) {
    r->text = catalogue(383, "uzsession/4");
    disconnect();
    return r;
  }
  r->text = line.substr(4);
  if (r->status != 200) {
    // A refusing daemon may be reachable through the proxy next time,
    // when one is configured.
    if (r->status == 500 && proxyAddress_ != 0) flags_ |= kProxyAllowed;
    disconnect();
    return r;
  }
  flags_ &= static_cast<uint16_t>(~kProxyAllowed);
  std::vector<std::string> w = vez::splitWords(r->text);
  if (w.empty() || w[0] != "VEZ") {
    disconnect();
    r->text = catalogue(384, "uzsession/5");
    r->status = 500;
    return r;
  }
  r->identity.program = wordAt(w, 1);
  r->identity.product = wordAt(w, 2);
  r->identity.release = wordAt(w, 3);
  r->identity.comment = wordAt(w, 4);
  return r;
}

void UzSession::disconnect() {
  if (fd_ >= 0) {
    shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }
  fd_ = -1;
  flags_ &= static_cast<uint16_t>(~kConnected);
  reader_.reset();
}

int UzSession::sendBuffer(std::string_view bytes) {
  if (!connected()) {
    UzReplyPtr g = connect();
    if (!g || g->status != 200) return 0;
  }
  size_t sent = 0;
  vez::Io io = vez::sendAll(fd_, bytes, &sent);
  if (io == vez::Io::Reset && sent == 0) {
    // The daemon dropped an idle connection: nothing of this command went
    // out, so it may go whole on a new one.
    disconnect();
    UzReplyPtr g = connect();
    if (!g || g->status != 200) return 0;
    io = vez::sendAll(fd_, bytes, &sent);
  }
  if (io != vez::Io::Ok) {
    // Never finish a half-sent command on another connection.
    setError("%s", catalogue(457, "uzsession/66", std::strerror(errno)).c_str());
    disconnect();
    return 0;
  }
  return 1;
}

int UzSession::sendCommand(std::string_view command, const std::vector<std::string>& args) {
  vez::BuildError why = vez::BuildError::None;
  std::string error;
  auto line = vez::buildCommandLine(command, args, &why, &error);
  if (!line) {
    if (why == vez::BuildError::TooLong)
      setError("%s", catalogue(456, "uzsession/65").c_str());
    else
      setError("%.*s: %s", static_cast<int>(command.size()), command.data(), error.c_str());
    return 0;
  }
  return sendBuffer(*line);
}

bool UzSession::sendArgs(std::string_view command, std::vector<std::string> args) {
  return sendCommand(command, args) != 0;
}

long UzSession::readFor(int64_t seconds) {
  if (!connected()) {
    setError("%s", catalogue(453, "uzsession/62").c_str());
    return -1;
  }
  int64_t ms = seconds == 0 ? vez::toMillis(replyTimeout) : seconds < 0 ? -1 : vez::toMillis(seconds);
  switch (reader_.readLine(fd_, ms)) {
    case vez::LineReader::Result::Line:
    case vez::LineReader::Result::Full:
      return static_cast<long>(reader_.line().size());
    case vez::LineReader::Result::Closed:
      disconnect();
      return 0;
    case vez::LineReader::Result::Timeout:
      // A late reply must never be taken for the answer to the next command.
      setError("%s", catalogue(454, "uzsession/63", addressText().c_str()).c_str());
      disconnect();
      return kTimedOut;
    case vez::LineReader::Result::Reset:
    case vez::LineReader::Result::Error: {
      int err = reader_.error() ? reader_.error() : ECONNRESET;
      setError("%s", catalogue(455, "uzsession/64", std::strerror(err)).c_str());
      disconnect();
      return -1;
    }
  }
  return -1;
}

long UzSession::readLine(int64_t seconds) { return readFor(seconds); }

long UzSession::recvRaw(char* buffer, size_t size) {
  if (size == 0) return 0;
  size_t n = reader_.takePending(buffer, size);
  if (n > 0) return static_cast<long>(n);
  if (!connected()) return -1;
  int64_t ms = vez::toMillis(replyTimeout > 0 ? replyTimeout : vez::kRawTimeout);
  vez::Io w = vez::waitReadable(fd_, ms);
  if (w == vez::Io::Timeout) return 0;
  if (w != vez::Io::Ok) return -1;
  for (;;) {
    ssize_t got = ::recv(fd_, buffer, size, 0);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

// ---- Listings --------------------------------------------------------------

bool UzSession::addDataLine(UzReply& r, std::string_view rest) {
  std::vector<std::string> w = vez::splitWords(rest);
  switch (r.type) {
    case kUzList: {
      UzLibrary e;
      e.name = wordAt(w, 0);
      e.size = toLong(wordAt(w, 1));
      e.entries = toLong(wordAt(w, 2));
      e.time = toInt64(wordAt(w, 3));
      e.comment = wordAt(w, 4);
      r.libraries.push_back(std::move(e));
      return true;
    }
    case kUzMlList:
    case kUzMlsList: {
      UzNode e;
      e.isDatabase = wordAt(w, 0).compare(0, 4, "SUB") != 0;
      e.level = static_cast<int>(toLong(wordAt(w, 1)));
      e.name = wordAt(w, 2);
      e.pathText = wordAt(w, 3);
      e.size = toLong(wordAt(w, 4));
      e.entries = toLong(wordAt(w, 5));
      e.time = toInt64(wordAt(w, 6));
      e.comment = wordAt(w, 7);
      e.published = wordAt(w, 8);
      r.nodes.push_back(std::move(e));
      return true;
    }
    case kUzSlist:
      r.servers.push_back({wordAt(w, 0), wordAt(w, 1), 0});
      return true;
    case kUzSrch:
      r.textHits.push_back({wordAt(w, 0), wordAt(w, 1), wordAt(w, 2), wordAt(w, 3), wordAt(w, 4)});
      return true;
    case kUzVxsrchsgs:
      r.suggestions.push_back({wordAt(w, 0), wordAt(w, 1)});
      return true;
    case kUzPusrch: {
      UzPuHit e;
      e.database = wordAt(w, 0);
      e.member = wordAt(w, 1);
      e.extension = wordAt(w, 2);
      for (size_t i = 3; i < w.size() && e.fields.size() < 10; ++i) e.fields.push_back(w[i]);
      r.puHits.push_back(std::move(e));
      return true;
    }
    case kUzSystems: {
      UzSystem e;
      e.fileName = wordAt(w, 0);
      e.idText = wordAt(w, 1);
      e.comment = wordAt(w, 2);
      e.time = toInt64(wordAt(w, 3));
      e.path = wordAt(w, 4);
      e.size = toLong(wordAt(w, 5));
      e.published = wordAt(w, 6);
      r.systems.push_back(std::move(e));
      return true;
    }
    case kUzVxdt: {
      UzVxdtEntry e;
      const std::string& kind = wordAt(w, 0);
      if (!kind.empty() && kind[0] == 'N') {
        e.kind = 'N';
        for (size_t i = 0; i < 4; ++i) e.numbers[i] = toLong(wordAt(w, 1 + i));
        e.number = toLong(wordAt(w, 5));
        e.text = wordAt(w, 6);
      } else if (!kind.empty() && kind[0] == 'D') {
        e.kind = 'D';
        e.text = wordAt(w, 1);
        e.text2 = wordAt(w, 2);
      } else {
        return false;
      }
      r.vxdtEntries.push_back(std::move(e));
      return true;
    }
    default:
      return true;
  }
}

UzReplyPtr UzSession::readListing(UzReplyPtr r, int64_t seconds, int endMsg, const char* endKey, int shortMsg,
                                  const char* shortKey, int memMsg, const char* memKey) {
  (void)memMsg;
  (void)memKey;  // entries are std::vector elements: no allocation failure to report
  for (;;) {
    if (readFor(seconds) < 1) {
      failReply(*r, catalogue(endMsg, endKey));
      return r;
    }
    const std::string& line = reader_.line();
    switch (vez::classifyLine(line)) {
      case vez::LineKind::Short:
        failReply(*r, catalogue(shortMsg, shortKey));
        return r;
      case vez::LineKind::End:
        r->status = static_cast<int>(vez::leadingNumber(line));
        r->text = afterCode(line);
        return r;
      case vez::LineKind::Head:
        r->status = static_cast<int>(vez::leadingNumber(line));
        break;
      case vez::LineKind::Data:
        r->status = static_cast<int>(vez::leadingNumber(line));
        if (!addDataLine(*r, std::string_view(line).substr(3))) {
          failReply(*r, catalogue(407, "uzsession/25"));
          return r;
        }
        break;
    }
  }
}

UzReplyPtr UzSession::list(std::string_view pattern) {
  std::vector<std::string> args;
  if (!pattern.empty()) args.push_back(dbArg(pattern));
  if (!sendArgs("LIST", args)) return nullptr;
  return readListing(newReply(kUzList), 0, 395, "uzsession/16", 396, "uzsession/17", 397, "uzsession/18");
}

UzReplyPtr UzSession::mllist(std::string_view name) {
  std::vector<std::string> args;
  if (!name.empty()) args.push_back(dbArg(name));
  if (!sendArgs("MLLIST", args)) return nullptr;
  return readListing(newReply(kUzMlList), 0, 398, "uzsession/19", 399, "uzsession/20", 402, "uzsession/21");
}

UzReplyPtr UzSession::mlnlist(std::string_view hashId, std::string_view userId) {
  if (!sendArgs("MLNLIST", {std::string(hashId), std::string(userId)})) return nullptr;
  return readListing(newReply(kUzMlList), 0, 398, "uzsession/19", 399, "uzsession/20", 402, "uzsession/21");
}

UzReplyPtr UzSession::mlslist(std::string_view node, std::string_view path) {
  if (!sendArgs("MLSLIST", {dbArg(node), std::string(path)})) return nullptr;
  return readListing(newReply(kUzMlsList), 0, 400, "uzsession/19", 401, "uzsession/20", 403, "uzsession/21");
}

UzReplyPtr UzSession::vxdt(std::string_view word, std::string_view database, std::string_view word3) {
  if (!sendArgs("VXDT", {std::string(word), dbArg(database), std::string(word3)})) return nullptr;
  return readListing(newReply(kUzVxdt), timeouts.search, 404, "uzsession/22", 405, "uzsession/23", 406,
                     "uzsession/24");
}

UzReplyPtr UzSession::vxsrchsgs(std::string_view pattern, std::string_view database, std::string_view indexMember,
                                long maximum) {
  if (!sendArgs("VXSRCHSGS", {std::string(pattern), dbArg(database), std::string(indexMember),
                              std::to_string(maximum)}))
    return nullptr;
  return readListing(newReply(kUzVxsrchsgs), timeouts.search, 416, "uzsession/27", 417, "uzsession/28", 418,
                     "uzsession/29");
}

UzReplyPtr UzSession::pusrch(std::string_view database, std::string_view pattern,
                             const std::vector<std::string>& fields) {
  std::vector<std::string> args{dbArg(database), std::string(pattern)};
  for (const std::string& f : fields) args.push_back(f.empty() ? std::string("\"\"") : f);
  if (!sendArgs("PUSRCH", args)) return nullptr;
  return readListing(newReply(kUzPusrch), timeouts.pusrch, 408, "uzsession/30", 409, "uzsession/31", 410,
                     "uzsession/32");
}

UzReplyPtr UzSession::slist() {
  if (!sendArgs("SLIST", {})) return nullptr;
  return readListing(newReply(kUzSlist), 0, 412, "uzsession/36", 413, "uzsession/37", 414, "uzsession/38");
}

UzReplyPtr UzSession::srch(std::string_view pattern, std::string_view database, std::string_view member,
                           std::string_view context, std::string_view anchor) {
  if (!sendArgs("SRCH", {std::string(pattern), dbArg(database), std::string(member), std::string(context),
                         std::string(anchor)}))
    return nullptr;
  return readListing(newReply(kUzSrch), timeouts.longSearch, 425, "uzsession/40", 428, "uzsession/41", 429,
                     "uzsession/42");
}

UzReplyPtr UzSession::parseSystems(UzReplyPtr r) {
  return readListing(std::move(r), 0, 458, "uzsession/68", 459, "uzsession/69", 1, "uzsession/70");
}

// A product restriction of "(null)" or the number 1 restricts nothing.
static bool restricts(std::string_view productId) {
  if (productId.empty() || productId == "(null)") return false;
  return vez::leadingNumber(productId) != 1;
}

UzReplyPtr UzSession::msrch(std::string_view pattern, std::string_view productId) {
  std::vector<std::string> args{std::string(pattern)};
  if (restricts(productId)) args.emplace_back(productId);
  if (!sendArgs("MSRCH", args)) return nullptr;
  return parseSystems(newReply(kUzSystems));
}

UzReplyPtr UzSession::mpsrch(std::string_view pattern, std::string_view product, std::string_view dateFrom,
                             std::string_view dateTo, std::string_view system, std::string_view productId) {
  std::vector<std::string> args{std::string(pattern), std::string(product), std::string(dateFrom),
                                std::string(dateTo), std::string(system)};
  if (restricts(productId)) args.emplace_back(productId);
  if (!sendArgs("MPSRCH", args)) return nullptr;
  return parseSystems(newReply(kUzSystems));
}

// ---- CONT and CONTV --------------------------------------------------------

UzReplyPtr UzSession::parseContents(UzReplyPtr r, int mode) {
  std::string line = reader_.line();
  for (;;) {
    if (line.size() < 3) {
      failReply(*r, catalogue(435, "uzsession/46"));
      return r;
    }
    r->status = static_cast<int>(vez::leadingNumber(line));
    if (r->status < 300 || r->status > 399) {
      r->text = afterCode(line);
      return r;
    }
    // The database name is the head's last word.
    size_t end = line.size();
    while (end > 4 && !std::isalnum(static_cast<unsigned char>(line[end - 1]))) --end;
    size_t start = line.find_last_of(' ', end == 0 ? 0 : end - 1);
    if (end <= 4 || start == std::string::npos || start + 1 >= end) {
      failReply(*r, catalogue(436, "uzsession/47"));
      return r;
    }
    std::string database = line.substr(start + 1, end - start - 1);
    if (!database.empty() && (database[0] == '"' || database[0] == '\'')) database.erase(0, 1);
    for (;;) {
      if (readFor(0) < 1) {
        failReply(*r, catalogue(437, "uzsession/48"));
        return r;
      }
      line = reader_.line();
      if (line.size() <= 2) {
        failReply(*r, catalogue(438, "uzsession/49"));
        return r;
      }
      if (line.size() >= 4 && line[3] == '-') break;  // next head or the end
      std::vector<std::string> w = vez::splitWords(std::string_view(line).substr(3));
      UzMember m;
      m.database = database;
      size_t i = 0;
      if (mode == 1) {
        m.length = static_cast<uint64_t>(std::strtoull(wordAt(w, 0).c_str(), nullptr, 10));
        m.method = zipMethodNumber(wordAt(w, 1));
        m.compressedSize = static_cast<uint64_t>(std::strtoull(wordAt(w, 2).c_str(), nullptr, 10));
        m.crc32 = parseHex(wordAt(w, 4));
        i = 5;
      }
      m.member = wordAt(w, i);
      m.extra = wordAt(w, i + 1);
      r->members.push_back(std::move(m));
    }
  }
}

UzReplyPtr UzSession::cont(std::string_view database, std::string_view pattern) {
  std::vector<std::string> args{dbArg(database)};
  if (!pattern.empty()) args.emplace_back(pattern);
  if (!sendArgs("CONT", args)) return nullptr;
  if (readFor(0) < 1) return nullptr;
  return parseContents(newReply(kUzContents), 0);
}

UzReplyPtr UzSession::contv(std::string_view database, std::string_view pattern) {
  std::vector<std::string> args{dbArg(database)};
  if (!pattern.empty()) args.emplace_back(pattern);
  if (!sendArgs("CONTV", args)) return nullptr;
  if (readFor(0) < 1) return nullptr;
  return parseContents(newReply(kUzContents), 1);
}

// ---- RETR, GET and fetchFile ---------------------------------------------

UzReplyPtr UzSession::retrToDir(std::string_view database, std::string_view pattern, const char* directory) {
  return retr(database, pattern, directory ? directory : "", nullptr);
}

UzReplyPtr UzSession::retrToMemory(std::string_view database, std::string_view pattern, char* buffer,
                                   size_t capacity, size_t* received) {
  return retr(database, pattern, nullptr, buffer, capacity, received);
}

UzReplyPtr UzSession::retr(std::string_view database, std::string_view pattern, const char* directory,
                           char* buffer, size_t capacity, size_t* received) {
  size_t filled = 0;
  if (received) *received = 0;
  if (!directory && !buffer) {
    setError("%s", catalogue(440, "uzsession/51").c_str());
    return nullptr;
  }
  const bool mainPage = pattern == vez::kMainPageMember;
  if (!sendArgs("RETR", {dbArg(database), std::string(pattern)})) return nullptr;
  if (readFor(mainPage ? timeouts.mainPage : timeouts.retr) <= 0) return nullptr;

  UzReplyPtr r = newReply(kUzRetr);
  std::string line = reader_.line();
  r->status = firstWordStatus(line);
  if (r->status != 300 || (mainPage && r->status == 514)) {
    r->text = afterCode(line);
    return r;
  }
  const std::string dirPath = directory ? setDirPath(directory) : std::string();
  const bool skipCrc = crcMeaningless(pattern);
  const int64_t rawMs = vez::toMillis(replyTimeout > 0 ? replyTimeout : vez::kRawTimeout);
  bool first = true;
  for (;;) {
    auto head = vez::parseLengthHead(line);
    if (!head || head->member.empty()) {
      failReply(*r, catalogue(441, "uzsession/52"));
      disconnect();  // the data of a head we cannot read would follow
      return r;
    }
    r->firstNumber = head->folderId;
    UzRetrieved entry;
    entry.database = head->database;
    entry.member = head->member;
    entry.length = head->length;

    FILE* file = nullptr;
    bool keep = directory || first;  // in memory only the first member is kept
    if (directory) {
      std::string name;
      if (!plainMemberName(head->member, name)) {
        failReply(*r, catalogue(442, "uzsession/53", head->member.c_str()));
        disconnect();
        return r;
      }
      entry.localPath = dirPath + name;
      file = std::fopen(entry.localPath.c_str(), "wb");
      if (!file) {
        failReply(*r, catalogue(442, "uzsession/53", entry.localPath.c_str()));
        disconnect();
        return r;
      }
    } else if (keep && head->length > capacity) {
      // Larger than the buffer the caller sized: refuse rather than overrun;
      // the incomplete entry tells the caller the member's length.
      r->retrieved.push_back(std::move(entry));
      failReply(*r, catalogue(452, "uzsession/60"));
      disconnect();
      return r;
    }

    uint32_t crc = 0;
    bool writeFailed = false;
    uint64_t got = 0;
    vez::Io io = vez::readExact(
        fd_, reader_, head->length, rawMs,
        [&](const char* p, size_t n) {
          crc = vez::crc32Of(p, n, crc);
          if (file) {
            if (std::fwrite(p, 1, n, file) != n) {
              writeFailed = true;
              return false;
            }
          } else if (keep) {
            std::memcpy(buffer + filled, p, n);  // the head's length was checked against capacity
            filled += n;
            if (received) *received = filled;
          }
          return true;
        },
        &got);
    if (file && std::fclose(file) != 0) writeFailed = true;
    if (io != vez::Io::Ok) {
      if (writeFailed)
        failReply(*r, catalogue(443, "uzsession/54", entry.localPath.c_str()));
      else if (io == vez::Io::Error && errno != 0)
        failReply(*r, catalogue(450, "uzsession/61", std::strerror(errno)));
      else
        failReply(*r, catalogue(460, "uzsession/61"));
      if (directory) std::remove(entry.localPath.c_str());
      disconnect();
      return r;
    }

    if (readFor(0) < 1) {
      failReply(*r, catalogue(444, "uzsession/55"));
      if (directory) std::remove(entry.localPath.c_str());
      return r;
    }
    line = reader_.line();
    std::vector<std::string> w = vez::splitWords(line);
    bool crcLine = vez::leadingNumber(line) == 300;
    auto claimed = vez::parseHexWord(wordAt(w, 1));
    if (crcLine && !claimed) {
      failReply(*r, catalogue(445, "uzsession/56"));
      if (directory) std::remove(entry.localPath.c_str());
      disconnect();
      return r;
    }
    entry.crc32 = claimed.value_or(0);
    // Complete only with its CRC line and, where the CRC means something,
    // when it matches the bytes received.
    entry.complete = crcLine && (skipCrc || *claimed == crc);
    if (!entry.complete && directory) std::remove(entry.localPath.c_str());
    if (keep) r->retrieved.push_back(std::move(entry));
    first = false;

    if (readFor(0) < 1) {
      failReply(*r, catalogue(446, "uzsession/57"));
      return r;
    }
    line = reader_.line();
    int code = static_cast<int>(vez::leadingNumber(line));
    if (code < 300 || code > 399) {
      r->status = code;
      r->text = afterCode(line);
      return r;
    }
  }
}

std::unique_ptr<std::string> UzSession::fetchFile(std::string_view database, std::string_view pattern) {
  fetchedLength_ = 0;
  UzReplyPtr listing = contv(database, pattern);
  if (!listing || listing->status != 200) return nullptr;
  uint64_t length = listing->members.empty() ? 0 : listing->members.front().length;
  auto buffer = std::make_unique<std::string>();
  size_t received = 0;
  try {
    buffer->resize(static_cast<size_t>(length));
  } catch (const std::exception&) {
    return nullptr;
  }
  UzReplyPtr r = retrToMemory(database, pattern, buffer->data(), buffer->size(), &received);
  if (!r) return nullptr;
  buffer->resize(received);
  if (r->status != 200 || r->retrieved.empty() || !r->retrieved.front().complete) {
    setError("%s", r->text.c_str());
    return nullptr;
  }
  fetchedLength_ = buffer->size();
  return buffer;
}

UzReplyPtr UzSession::get(std::string_view database, std::string_view directory) {
  if (!sendArgs("GET", {dbArg(database)})) return nullptr;
  if (readFor(timeouts.get) <= 0) return nullptr;
  UzReplyPtr r = newReply(kUzGet);
  std::string line = reader_.line();
  int code = firstWordStatus(line);
  if (code > 399) {
    r->status = code;
    r->text = "Failed to get, " + afterCode(line);
    return r;
  }
  if (code != 300) {
    r->status = code;
    r->text = afterCode(line);
    return r;
  }
  const std::string dirPath = setDirPath(directory);
  const int64_t rawMs = vez::toMillis(replyTimeout > 0 ? replyTimeout : vez::kRawTimeout);
  for (;;) {
    auto head = vez::parseLengthHead(line);
    std::string name;
    if (!head || head->database.empty() || !plainMemberName(head->database, name)) {
      failReply(*r, catalogue(385, "uzsession/6"));
      disconnect();
      return r;
    }
    UzFile f;
    f.database = head->database;
    f.length = head->length;
    f.localPath = dirPath + name;
    FILE* file = std::fopen(f.localPath.c_str(), "wb");
    if (!file) {
      failReply(*r, catalogue(386, "uzsession/7", f.localPath.c_str()));
      disconnect();
      return r;
    }
    bool writeFailed = false;
    vez::Io io = vez::readExact(fd_, reader_, head->length, rawMs, [&](const char* p, size_t n) {
      if (std::fwrite(p, 1, n, file) != n) {
        writeFailed = true;
        return false;
      }
      return true;
    });
    if (std::fclose(file) != 0) writeFailed = true;
    if (io != vez::Io::Ok || writeFailed) {
      if (writeFailed)
        failReply(*r, catalogue(387, "uzsession/8"));
      else
        failReply(*r, catalogue(392, "uzsession/13", std::strerror(errno ? errno : ECONNRESET)));
      std::remove(f.localPath.c_str());
      disconnect();
      return r;
    }
    if (readFor(timeouts.get) < 1) {
      failReply(*r, catalogue(388, "uzsession/9"));
      std::remove(f.localPath.c_str());
      return r;
    }
    line = reader_.line();
    code = static_cast<int>(vez::leadingNumber(line));
    f.complete = code == 300 || code == 200;
    if (!f.complete) std::remove(f.localPath.c_str());
    r->files.push_back(f);
    r->status = code;
    if (code != 300) {
      r->text = afterCode(line);
      return r;
    }
  }
}

// ---- VXSRCH ----------------------------------------------------------------

// A filter selects something when, before its 32nd '|', it holds a
// hexadecimal digit other than '0'.
static bool filterSelects(std::string_view filter) {
  if (filter.empty() || filter == "null") return false;
  int bars = 0;
  for (char c : filter) {
    if (c == '|' && ++bars >= 32) break;
    if ((c >= '1' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) return true;
  }
  return false;
}

// The words of the first word of a text (a quoted list is one word).
static std::vector<std::string> innerWords(std::string_view text) {
  std::vector<std::string> outer = vez::splitWords(text);
  if (outer.empty()) return {};
  std::vector<std::string> inner;
  std::string copy = outer.front();
  char* cursor = copy.data();
  while (char* w = nextToken(&cursor)) inner.emplace_back(w);
  return inner;
}

static void parseHit(SearchHit& hit, std::string_view line, std::string_view indexMember) {
  int code = static_cast<int>(vez::leadingNumber(line));
  std::string copy(line.substr(3));
  char* cursor = copy.data();
  auto next = [&cursor]() -> std::string {
    char* w = nextArgument(&cursor);
    return w ? std::string(w) : std::string();
  };
  if (code == 348 || code == 349) {
    hit.isHitLine = false;
    next();  // node name
    hit.database = next();
    hit.databaseId = next();
    hit.count = code == 348 ? toLong(next()) : 0;
    return;
  }
  hit.isHitLine = true;
  hit.database = next();
  hit.databaseId = next();
  hit.fileName = next();
  parseDocTypeName(next(), hit.fileType, hit.fileSubtype);
  hit.score = toLong(next());
  std::string_view rest(cursor);
  size_t at = rest.find_first_not_of(" \t");
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at);
  if (!rest.empty() && rest[0] == '[') {
    if (!hit.fileName.empty() && hit.fileName[0] == 'h' && line.size() >= 2) {
      size_t open = line.find('[');
      if (open != std::string_view::npos && open + 2 <= line.size() - 2)
        hit.extraText = std::string(line.substr(open + 2, line.size() - 2 - (open + 2)));
    }
    size_t close = indexMember == "topictitle.vxx" ? rest.rfind(']') : rest.find(']');
    std::string inner(rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    if (indexMember == "ctw.vxx") {
      hit.keywordList.push_back(inner);
    } else if (indexMember == "topictitle.vxx") {
      sortByChapterNumber(inner);
      hit.topicList.push_back(inner);
    } else {
      for (const std::string& w : vez::splitWords(inner)) {
        hit.keywordList.push_back(w);
        hit.topicList.push_back(w);
      }
    }
    rest = close == std::string_view::npos ? std::string_view() : rest.substr(close + 1);
  }
  std::vector<std::string> tail = vez::splitWords(rest);
  if (!tail.empty() && tail[0] == "]") tail.erase(tail.begin());
  hit.comment = tail.empty() ? std::string() : tail[0];
}

UzReplyPtr UzSession::vxsrch(std::string_view pattern, std::string_view groups, std::string_view indexMember,
                             long maxHits, std::string_view filters, int groupCount) {
  std::vector<std::string> groupWords = innerWords(groups);
  std::vector<std::string> filterWords = innerWords(filters);
  UzReplyPtr r = newReply(kUzVxsrch);
  const std::string server = addressText();
  int count = groupCount > 0 ? groupCount : 1;
  for (int i = 0; i < count; ++i) {
    if (static_cast<size_t>(i) >= groupWords.size() && i > 0) break;  // fewer groups than counted
    std::string group = wordAt(groupWords, static_cast<size_t>(i));
    std::string filter = wordAt(filterWords, static_cast<size_t>(i));
    std::vector<std::string> args{std::string(pattern), group, std::string(indexMember)};
    if (filterSelects(filter)) {
      args.emplace_back("0");
      args.push_back(filter);
    } else {
      args.push_back(std::to_string(maxHits));
    }
    if (!sendArgs("VXSRCH", args)) return nullptr;
    for (;;) {
      long n = readFor(timeouts.search);
      if (n == kTimedOut) {
        r->secondNumber = 1;
        failReply(*r, catalogue(416, "uzsession/27"));
        return r;
      }
      if (n < 1) {
        failReply(*r, catalogue(416, "uzsession/27"));
        return r;
      }
      const std::string& line = reader_.line();
      vez::LineKind kind = vez::classifyLine(line);
      if (kind == vez::LineKind::Short) {
        failReply(*r, catalogue(417, "uzsession/28"));
        return r;
      }
      r->status = static_cast<int>(vez::leadingNumber(line));
      if (kind == vez::LineKind::End) {
        r->text = afterCode(line);
        if (line[0] != '2' && line[0] != '3') return r;  // an error ends the whole search
        break;                                           // this group is done
      }
      if (kind == vez::LineKind::Head) continue;
      SearchHit hit;
      hit.server = server;
      parseHit(hit, line, indexMember);
      r->hits.push_back(std::move(hit));
    }
  }
  return r;
}

// ---- IDRETR ------------------------------------------------------------------

UzReplyPtr UzSession::idretr(std::string_view pattern, std::string_view database, std::string_view member,
                             std::string_view mode) {
  constexpr size_t kSectionLimit = 500000;
  if (!sendArgs("IDRETR", {std::string(pattern), dbArg(database), std::string(member), std::string(mode)}))
    return nullptr;
  UzReplyPtr r = newReply(kUzIdretr);
  if (readFor(timeouts.longSearch) < 1) {
    failReply(*r, catalogue(427, "uzsession/40"));
    return r;
  }
  bool skipEmpty = false;
  // The first line is the head; the listing rules below skip it.
  for (;;) {
    const std::string line = reader_.line();
    if (line.empty() && skipEmpty) {
      skipEmpty = false;  // the line end after a section's raw bytes
    } else {
      skipEmpty = false;
      vez::LineKind kind = vez::classifyLine(line);
      if (kind == vez::LineKind::Short) {
        failReply(*r, catalogue(430, "uzsession/41"));
        return r;
      }
      r->status = static_cast<int>(vez::leadingNumber(line));
      if (kind == vez::LineKind::End) {
        r->text = afterCode(line);
        return r;
      }
      if (kind == vez::LineKind::Data) {
        std::string copy = line.substr(3);
        char* cursor = copy.data();
        UzSection s;
        char* w = nextArgument(&cursor);
        s.lengthText = w ? w : "";
        w = nextArgument(&cursor);
        s.database = w ? w : "";
        w = nextArgument(&cursor);
        s.member = w ? w : "";
        // Up to two blanks part the member name from the section text.
        for (int i = 0; i < 2 && (*cursor == ' ' || *cursor == '\t'); ++i) ++cursor;
        s.text = cursor;
        uint64_t declared = static_cast<uint64_t>(std::strtoull(s.lengthText.c_str(), nullptr, 10));
        if (declared > kSectionLimit) {
          failReply(*r, catalogue(448, "uzsession/59"));
          disconnect();
          return r;
        }
        if (s.text.size() < declared) {
          // The section runs on past the line end.
          s.text.push_back('\n');
          if (s.text.size() < declared) {
            const int64_t rawMs = vez::toMillis(replyTimeout > 0 ? replyTimeout : vez::kRawTimeout);
            vez::Io io = vez::readExact(fd_, reader_, declared - s.text.size(), rawMs, [&](const char* p, size_t n) {
              s.text.append(p, n);
              return true;
            });
            if (io != vez::Io::Ok) {
              failReply(*r, catalogue(427, "uzsession/40"));
              disconnect();
              return r;
            }
          }
          skipEmpty = true;
        }
        r->sections.push_back(std::move(s));
      }
    }
    if (readFor(timeouts.longSearch) < 0 || !connected()) {
      failReply(*r, catalogue(427, "uzsession/40"));
      return r;
    }
  }
}

// ---- One-line commands -------------------------------------------------------

UzReplyPtr UzSession::oneLine(int type, int emptyMsg, const char* emptyKey) {
  if (readFor(0) < 1) return nullptr;
  UzReplyPtr r = newReply(type);
  const std::string& line = reader_.line();
  if (!hasWord(line)) {
    failReply(*r, catalogue(emptyMsg, emptyKey));
    return r;
  }
  r->status = firstWordStatus(line);
  r->text = afterCode(line);
  return r;
}

UzReplyPtr UzSession::quit() {
  if (!connected()) return nullptr;  // nothing to end; never connect for QUIT
  if (!sendArgs("QUIT", {})) return nullptr;
  UzReplyPtr r = oneLine(kUzQuit, 411, "uzsession/33");
  disconnect();
  return r;
}

UzReplyPtr UzSession::langlist() {
  if (!sendArgs("LANGLIST", {})) return nullptr;
  return oneLine(kUzLanglist, 411, "uzsession/67");
}

UzReplyPtr UzSession::blobtypes() {
  if (!sendArgs("BLOBTYPES", {})) return nullptr;
  return oneLine(kUzBlobtypes, 461, "uzsession/71");
}

UzReplyPtr UzSession::updateLine() {
  if (readFor(0) < 1) return nullptr;
  UzReplyPtr r = newReply(kUzUpdate);
  const std::string& line = reader_.line();
  if (line.size() >= 3) r->status = static_cast<int>(vez::leadingNumber(line));
  r->text = afterCode(line);
  return r;
}

UzReplyPtr UzSession::rmfile(std::string_view database, std::string_view pattern) {
  if (!sendArgs("RMFILE", {dbArg(database), std::string(pattern)})) return nullptr;
  return updateLine();
}

UzReplyPtr UzSession::updfile(std::string_view database, std::string_view member,
                              const std::vector<std::string>& pieces) {
  std::string data;
  for (const std::string& p : pieces) {
    data += p;
    data.push_back('\0');
  }
  std::string error;
  auto head = vez::buildUpdfileHead(database, member, data.size(), &error);
  if (!head) {
    setError("UPDFILE: %s", error.empty() ? catalogue(456, "uzsession/65").c_str() : error.c_str());
    return nullptr;
  }
  // Line, data and end line go out as one command.
  std::string all = *head + data;
  all.append(vez::kUpdfileEnd);
  if (!sendBuffer(all)) return nullptr;
  return updateLine();
}

UzReplyPtr UzSession::ver() {
  if (!sendArgs("VER", {})) return nullptr;
  if (readFor(0) <= 0) return nullptr;
  UzReplyPtr r = newReply(kUzGreeting);
  const std::string& line = reader_.line();
  if (line.size() >= 3) r->status = static_cast<int>(vez::leadingNumber(line));
  r->text = afterCode(line);
  std::vector<std::string> w = vez::splitWords(r->text);
  if (w.empty()) return r;
  r->identity.program = wordAt(w, 1);
  r->identity.product = wordAt(w, 2);
  r->identity.release = wordAt(w, 3);
  r->identity.comment = wordAt(w, 4);
  serverComment = w.size() > 4 ? w[4] : " ";
  return r;
}

UzReplyPtr UzSession::help(const char* command) {
  std::vector<std::string> args;
  if (command && *command) args.emplace_back(command);
  if (!sendArgs("HELP", args)) return nullptr;
  UzReplyPtr r = newReply(kUzHelp);
  for (;;) {
    if (readFor(0) < 1) {
      r->text = catalogue(393, "uzsession/14");
      return r;
    }
    const std::string& line = reader_.line();
    if (line.size() >= 4 && line[3] == '-') {
      r->status = static_cast<int>(vez::leadingNumber(line));
      if (r->status >= 300) continue;
      r->text = afterCode(line);
      return r;
    }
    r->helpText = afterCode(line);
    r->text = r->helpText;
    return r;
  }
}

UzReplyPtr UzSession::info() {
  static const struct {
    const char* key;
    int slot;
  } keys[] = {{"time:", 0},          {"sessions:", 2},         {"databases:", 3},     {"Sub-systems:", 4},
              {"files:", 5},         {"Database pool", 6},     {"CentralHeader pool", 7}, {"Name pool", 8},
              {"Estimated cache", 9}, {"Change", 10},          {"New", 11},           {"Next", 12}};
  if (!sendArgs("INFO", {})) return nullptr;
  UzReplyPtr r = newReply(kUzInfo);
  for (;;) {
    if (readFor(0) < 1) {
      r->text = catalogue(394, "uzsession/15");
      return r;
    }
    const std::string& line = reader_.line();
    if (line.size() >= 4 && line[3] == '-') {
      r->status = static_cast<int>(vez::leadingNumber(line));
      if (r->status < 300) {
        r->text = afterCode(line);
        return r;
      }
      continue;
    }
    if (line.size() >= 1 && line[0] != '2' && line[0] != '3') {
      r->status = static_cast<int>(vez::leadingNumber(line));
      r->text = afterCode(line);
      return r;
    }
    for (const auto& k : keys) {
      if (line.find(k.key) == std::string::npos) continue;
      size_t end = line.size();
      while (end > 0 && !std::isalnum(static_cast<unsigned char>(line[end - 1]))) --end;
      size_t start = line.find_last_of(" \t", end == 0 ? 0 : end - 1);
      start = start == std::string::npos ? 0 : start + 1;
      r->info[static_cast<size_t>(k.slot)] = toLong(line.substr(start, end - start));
      break;
    }
  }
}

// ---- USER --------------------------------------------------------------------

UzReplyPtr UzSession::sendUser(const std::vector<std::string>& extra, bool useAuth, bool emptyIsUnset) {
  std::string name;
  bool have = false;
  if (const char* portal = std::getenv("HTTP_ZUB_CWS_PORTAL_NAME"); portal && !(emptyIsUnset && !*portal)) {
    name = portal;
    have = true;
  }
  if (!have) {
    if (useAuth) {
      if (client_ && client_->libstate == "Publish") {
        name = client_->superusername;
      } else {
        const char* group = std::getenv("HTTP_KIVO_GROUP_USER");
        if (!group || !*group) {
          setError("%s", catalogue(470, nullptr).c_str());
          return nullptr;
        }
        name = group;
      }
    } else if (const char* v = std::getenv(userVariable.c_str())) {
      name = v;
    }
  }
  if (name.empty() && userVariable.compare(0, 11, "REMOTE_USER") != 0) {
    setError("%s", catalogue(419, nullptr).c_str());
    return nullptr;
  }
  std::vector<std::string> args{name};  // an empty name goes as ""
  args.insert(args.end(), extra.begin(), extra.end());
  if (!sendArgs("USER", args)) return nullptr;
  if (readFor(0) <= 0) return nullptr;
  const std::string line = reader_.line();
  int status = firstWordStatus(line);
  if (status == 500 || status == 550) {
    setError("%s", catalogue(useAuth ? 422 : 423, nullptr).c_str());
    return nullptr;
  }
  if (status == 589) {
    setError("%s", catalogue(useAuth ? 420 : 421, nullptr).c_str());
    return nullptr;
  }
  UzReplyPtr r = newReply(kUzUser);
  r->status = status;
  r->text = afterCode(line);
  // A 300 line with the session's user is followed by its end line.
  if (line.size() >= 4 && status == 300 && line[3] == ' ' && readFor(0) > 0) {
    r->status = firstWordStatus(reader_.line());
    r->text = afterCode(reader_.line());
  }
  return r;
}

UzReplyPtr UzSession::user(bool useAuth) { return sendUser({}, useAuth, false); }

UzReplyPtr UzSession::userWithArgs(long number, std::string_view text, bool useAuth) {
  return sendUser({std::to_string(number), std::string(text)}, useAuth, true);
}

}  // namespace kivo
