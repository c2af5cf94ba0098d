/*
 * Keeps the servers heard of in a list and carries it to and from a text file, one line per
 * server. Address and port together identify an entry. mutex_ guards the list, the daemon's own
 * address and loading_, and the public methods take it themselves, directly or through the
 * overload they call. Additions from the network and from the file both go through addLocked,
 * where loading_ decides whether an entry is stamped with the current time.
 */
#include "daemon/net/knownservers.h"

#include "base/util/files.h"
#include "base/util/text.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace kivo::daemon {

namespace {

constexpr size_t kMaxCacheLine = 1023;

// The cache writes an address as its four bytes in network order read as a
// little-endian number (127.0.0.1 is 16777343), whatever the host's order.
uint32_t cacheNumber(uint32_t address) {
  return getU32le(&address);
}

uint32_t fromCacheNumber(uint32_t number) {
  uint32_t address;
  auto* b = reinterpret_cast<unsigned char*>(&address);
  // Lowest byte first: 16777343 is 0x0100007F and gives 127, 0, 0, 1.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(number >> (8 * i));
  return address;
}

bool parseDecimal(const char* word, unsigned long long max, unsigned long long& out) {
  if (!word || !*word) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(word, &end, 10);
  // strtoull accepts a minus sign and wraps the value, so "-1" needs its own test. *end refuses
  // trailing text such as "80x", errno an overflow. On failure out is left alone.
  if (*end || errno || v > max || *word == '-') return false;
  out = v;
  return true;
}

}  // namespace

std::string dottedAddress(uint32_t address, int port) {
  char text[INET_ADDRSTRLEN] = "";
  in_addr a{address};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return std::string(text) + ":" + std::to_string(port);
}

void KnownServers::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  list_.clear();
}

// Only later additions are checked against this; an entry already listed stays.
void KnownServers::setSelf(uint32_t address, int port) {
  std::lock_guard<std::mutex> lock(mutex_);
  selfAddress_ = address;
  selfPort_ = port;
}

// The caller must hold mutex_. True means the server is listed, whether new or refreshed; added
// tells which.
bool KnownServers::addLocked(uint32_t address, int port, const std::optional<std::string>& comment, bool* added) {
  if (added) *added = false;
  if (address == selfAddress_ && port == selfPort_) return false;
  for (KnownServer& s : list_) {
    if (s.address == address && s.port == port) {
      // Only the time changes; the comment first stored is kept.
      if (!loading_) s.lastUpdate = now_();
      return true;
    }
  }
  // Comes after the search, so a full list still refreshes the servers it has.
  if (list_.size() >= kMaxEntries) return false;
  list_.push_back({address, port, comment, loading_ ? 0 : now_()});
  if (added) *added = true;
  return true;
}

bool KnownServers::addOrRefresh(uint32_t address, int port, const std::optional<std::string>& comment,
                                bool* added) {
  std::lock_guard<std::mutex> lock(mutex_);
  return addLocked(address, port, comment, added);
}

bool KnownServers::remove(uint32_t address, int port) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = list_.begin(); it != list_.end(); ++it) {
    if (it->address == address && it->port == port) {
      list_.erase(it);
      return true;
    }
  }
  return false;
}

bool KnownServers::remove(const std::string& addressText) {
  size_t colon = addressText.rfind(':');
  if (colon == std::string::npos) return false;
  in_addr a{};
  if (inet_pton(AF_INET, addressText.substr(0, colon).c_str(), &a) != 1) return false;
  unsigned long long port = 0;
  if (!parseDecimal(addressText.c_str() + colon + 1, 65535, port)) return false;
  // That overload takes mutex_, which is not recursive, so it must not be held here.
  return remove(a.s_addr, static_cast<int>(port));
}

std::string KnownServers::findExpired() {
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t now = now_();
  // Gives the first expired entry only and leaves it listed, so the caller has to remove or
  // refresh it before asking again, or it gets the same one. The text returned suits remove.
  for (const KnownServer& s : list_)
    if (now - s.lastUpdate >= kExpiry) return dottedAddress(s.address, s.port);
  return std::string();
}

std::vector<KnownServer> KnownServers::entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy, so callers can walk it without the lock.
  return list_;
}

size_t KnownServers::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return list_.size();
}

bool KnownServers::load(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  loading_ = true;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > kMaxCacheLine) continue;  // not a line this daemon wrote
    char* cursor = line.data();
    char* words[4] = {};
    int count = 0;
    while (count < 4) {
      char* w = nextArgument(&cursor);
      // A word starting with '#' ends the line, so the file's heading lines yield no words and are
      // skipped below.
      if (!w || *w == '#') break;
      words[count++] = w;
    }
    unsigned long long address, port, stamp;
    if (count < 3 || !parseDecimal(words[0], 0xFFFFFFFFull, address) || !parseDecimal(words[1], 65535, port) ||
        port == 0 || !parseDecimal(words[2], 0xFFFFFFFFull, stamp))
      continue;
    std::optional<std::string> comment;
    if (count == 4 && *words[3]) comment = words[3];
    uint32_t a = fromCacheNumber(static_cast<uint32_t>(address));
    if (!addLocked(a, static_cast<int>(port), comment, nullptr)) continue;
    // addLocked does not hand back the entry, so it is looked up to get the stamp from the file.
    // If a server appears twice, the later line's stamp wins.
    for (KnownServer& s : list_)
      if (s.address == a && s.port == static_cast<int>(port)) s.lastUpdate = static_cast<int64_t>(stamp);
  }
  loading_ = false;
  return true;
}

bool KnownServers::save(const std::string& file) {
  std::string text =
      "# List of known servers, written by vexadaemon.\n"
      "# Automatically maintained, not designed for manual editing.\n"
      "# iaddr(ulong) port(int) lastUpdate(time_t) comment(string)\n";
  {
    // Held only while the text is built, so writing the file does not block other threads.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const KnownServer& s : list_) {
      text += std::to_string(cacheNumber(s.address)) + " " + std::to_string(s.port) + " " +
              std::to_string(static_cast<uint32_t>(s.lastUpdate)) + " ";
      if (s.comment)
        if (auto q = quoteArgument(*s.comment); q && q->size() < kMaxCacheLine / 2) text += *q;
      text += "\n";
    }
  }
  // Addresses of the servers met: the user's alone.
  return writePrivateFile(file, text);
}

}  // namespace kivo::daemon
