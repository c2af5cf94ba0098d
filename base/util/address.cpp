/*
 * Converts between "host:port" texts and an IPv4 address with a port. Parsing takes a name or a
 * dotted number, and names go through a small cache shared by all threads under one lock.
 * Formatting goes the other way through the resolver and falls back to the dotted number.
 * canonicalAddress chains the two. Addresses are passed around in host byte order and swapped only
 * at the socket calls.
 */
#include "base/util/address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "base/util/ascii.h"

namespace kivo {

namespace {

// Names resolved in the last seconds: the page servers resolve the daemon's
// name for every request, and each look-up reads the resolver's files.
struct ResolvedName {
  uint32_t address;
  std::chrono::steady_clock::time_point until;
};
constexpr auto kResolvedFor = std::chrono::seconds(5);
constexpr size_t kResolvedNames = 32;
std::mutex gResolvedLock;
std::map<std::string, ResolvedName, std::less<>> gResolved;

bool resolveName(const std::string& host, uint32_t& address) {
  const auto now = std::chrono::steady_clock::now();
  {
    // Held only for the map access. The resolver call below may take long and runs without the
    // lock, so two threads may resolve the same name at once, and the later result stays.
    std::lock_guard<std::mutex> lock(gResolvedLock);
    auto it = gResolved.find(host);
    if (it != gResolved.end() && now < it->second.until) {
      address = it->second.address;
      return true;
    }
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  // Failures are not remembered, so the next call asks the resolver again.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
  // Only the first address is used. The cast holds because the hints ask for AF_INET alone.
  address = ntohl(reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(list);
  std::lock_guard<std::mutex> lock(gResolvedLock);
  // A full cache is emptied as a whole, which keeps it at 32 names without tracking their age.
  if (gResolved.size() >= kResolvedNames) gResolved.clear();
  gResolved[host] = {address, now + kResolvedFor};
  return true;
}

// The reverse name of an address, or "" when there is none.
std::string reverseName(uint32_t address) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address);
  char host[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                  NI_NAMEREQD) != 0) {
    return "";
  }
  return host;
}

// The canonical name of a host, which may carry the domain its short name
// lacks; "" when there is none.
std::string canonicalName(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return "";
  std::string name = list->ai_canonname ? list->ai_canonname : "";
  freeaddrinfo(list);
  return name;
}

}  // namespace

int parseAddress(std::string_view text, uint32_t& address, int& port) {
  size_t colon = text.find(':');
  std::string host(text.substr(0, colon));
  if (!host.empty() && isAsciiLetter(host[0])) {
    if (!resolveName(host, address)) return 0;
  } else {
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) != 1 || a.s_addr == INADDR_NONE) return 0;
    address = ntohl(a.s_addr);
  }
  port = 0;
  if (colon == std::string_view::npos) return 1;
  std::string_view digits = text.substr(colon + 1);
  if (digits.empty() || digits[0] < '0' || digits[0] > '9') return 0;
  long value = 0;
  for (size_t i = 0; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) {
    value = value * 10 + (digits[i] - '0');
    // Checked after each digit, so a long run of digits cannot overflow value. Text behind the
    // digits is ignored.
    if (value > 65535) return 0;
  }
  port = static_cast<int>(value);
  // A written port of 0 fails, while a missing port is accepted above.
  return port != 0;
}

// The result stays valid until the same thread calls again. Address 0 gives an empty text, without
// a port.
const char* addressText(uint32_t address, int port) {
  thread_local std::string buffer;
  buffer.clear();
  if (address == 0) return buffer.c_str();
  std::string name = reverseName(address);
  // A short name gets a second look-up for its domain. If there is still no dot, the dotted number
  // is used instead.
  if (!name.empty() && name.find('.') == std::string::npos) name = canonicalName(name);
  if (name.empty() || name.find('.') == std::string::npos) {
    in_addr a{};
    a.s_addr = htonl(address);
    char dotted[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &a, dotted, sizeof dotted)) {
      name = dotted;
    } else {
      name = std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
             std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
    }
  }
  buffer = name + ":" + std::to_string(static_cast<unsigned>(port));
  return buffer.c_str();
}

// Null means the text did not parse. A text without a port comes back with ":0", unless its
// address is 0.
const char* canonicalAddress(std::string_view text) {
  uint32_t address = 0;
  int port = 0;
  if (!parseAddress(text, address, port)) return nullptr;
  return addressText(address, port);
}

}  // namespace kivo
