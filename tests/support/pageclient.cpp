/*
 * Sends request bytes to a page server on loopback, reads the one reply frame that answers them
 * and splits it into header lines and body. requestPage reuses a connection kept for each thread
 * and port, while requestRaw opens one of its own and closes it. Failures are not thrown here:
 * they show as a reply whose ok is false.
 */
#include "tests/support/pageclient.h"

#include "tests/support/testsupport.h"

#include <cstdio>
#include <map>
#include <poll.h>
#include <optional>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo::test {

std::string PageReply::header(const std::string& name) const {
  for (const std::string& line : headers) {
    size_t colon = line.find(':');
    // The colon must stand right after a name of this length, so "Content-Type: text/html" matches
    // "content-type" (colon at 12) but no shorter name.
    if (colon == std::string::npos || colon != name.size()) continue;
    if (strncasecmp(line.c_str(), name.c_str(), name.size()) != 0) continue;
    size_t start = line.find_first_not_of(' ', colon + 1);
    return start == std::string::npos ? std::string() : line.substr(start);
  }
  return std::string();
}

// Tells a header with an empty value from a missing one, which header() answers alike.
bool PageReply::hasHeader(const std::string& name) const {
  for (const std::string& line : headers) {
    if (line.size() > name.size() && line[name.size()] == ':' &&
        strncasecmp(line.c_str(), name.c_str(), name.size()) == 0)
      return true;
  }
  return false;
}

PageReply parseReplyFile(const std::string& raw) {
  PageReply r;
  r.raw = raw;
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t nl = raw.find('\n', pos);
    // A last line without its line feed is left out of the headers; it stays visible in raw.
    if (nl == std::string::npos) break;
    // For "A: 1\n\nhi" the second search finds the line feed at its own start, 5, so the body is
    // "hi".
    if (nl == pos) {
      r.complete = true;
      r.body = raw.substr(nl + 1);
      return r;
    }
    r.headers.push_back(raw.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return r;
}

PageReply readReplyFrame(int fd, std::chrono::milliseconds timeout) {
  std::string header = recvBytes(fd, kReplyFrameHeaderSize, timeout);
  std::optional<uint64_t> length = parseReplyFrameHeader(header);
  if (!length) return PageReply{};
  std::string raw = recvBytes(fd, static_cast<size_t>(*length), timeout);
  PageReply r = parseReplyFile(raw);
  // A reply cut short is still parsed, so a test can look at the part that came.
  r.ok = raw.size() == *length;
  return r;
}

PageReply requestRaw(int port, const std::string&, const std::string& bytes, bool closeSending,
                     std::chrono::milliseconds timeout) {
  int fd = connectTcp(port, timeout);
  if (fd < 0) return PageReply{};
  sendAll(fd, bytes);
  // Ends only the sending half: the server sees the end of the input and can still answer.
  if (closeSending) ::shutdown(fd, SHUT_WR);
  PageReply r = readReplyFrame(fd, timeout);
  ::close(fd);
  return r;
}

namespace {

// The connections a thread keeps to the page servers it asked, by port, as
// the front server keeps them: a server with several workers then answers
// one client's requests from one worker and one daemon session.
class KeptConnections {
 public:
  ~KeptConnections() {
    for (const auto& [port, fd] : fds_) ::close(fd);
  }
  // The kept connection to the port while the server has not closed it,
  // else a new one; -1 when none could be made.
  int to(int port, std::chrono::milliseconds timeout) {
    auto kept = fds_.find(port);
    if (kept != fds_.end()) {
      // A server never sends unasked: anything readable is its end.
      pollfd p{kept->second, POLLIN | POLLRDHUP, 0};
      // Zero means neither data nor a hang-up is waiting, so the connection can be used again.
      if (::poll(&p, 1, 0) == 0) return kept->second;
      ::close(kept->second);
      fds_.erase(kept);
    }
    int fd = connectTcp(port, timeout);
    if (fd >= 0) fds_[port] = fd;
    return fd;
  }
  void drop(int port) {
    auto kept = fds_.find(port);
    if (kept == fds_.end()) return;
    ::close(kept->second);
    fds_.erase(kept);
  }

 private:
  std::map<int, int> fds_;
};

// One set for each thread needs no lock, and its destructor closes the connections when the thread
// ends.
thread_local KeptConnections keptConnections;

}  // namespace

PageReply requestPage(int port, const std::string&, const CgiEnvFields& fields, std::chrono::milliseconds timeout) {
  auto block = CgiEnvBlock::build(fields);
  if (!block) return PageReply{};
  int fd = keptConnections.to(port, timeout);
  if (fd < 0) return PageReply{};
  sendAll(fd, std::string(block->data(), block->size()));
  PageReply r = readReplyFrame(fd, timeout);
  // The rest of a late or broken reply would otherwise be read as the answer to the next request.
  if (!r.ok) keptConnections.drop(port);
  return r;
}

PageReply requestQuery(int port, const std::string& tempFolder, const std::string& query) {
  CgiEnvFields f;
  f.query = query;
  f.userAgent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";
  f.connection = "keep-alive";
  f.host = "localhost:9032";
  return requestPage(port, tempFolder, f);
}

}  // namespace kivo::test
