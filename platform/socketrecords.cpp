/*
 * Brings socket addresses from different sources into one comparable form and reads the kernel's
 * socket tables. scanProcNet cuts a table into lines, parseProcNetLine checks the fields of each,
 * and procEnd decodes the two addresses through socketEnd, which also serves callers that hold a
 * sockaddr. Since socketEnd folds mapped addresses into IPv4, ends can be compared without regard
 * to the family of the socket they came from.
 */
#include "platform/socketrecords.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

namespace kivo::platform {

bool SocketEnd::wildcard() const {
  return address[0] == 0 && address[1] == 0 && address[2] == 0 && address[3] == 0;
}

bool SocketEnd::operator==(const SocketEnd& other) const {
  // Comparing all four words also works for IPv4, because socketEnd leaves the last three zero.
  return family == other.family && port == other.port && std::memcmp(address, other.address, sizeof address) == 0;
}

bool SocketEnd::takes(const SocketEnd& to) const {
  if (port != to.port) return false;
  if (wildcard()) return family == AF_INET6 || family == to.family;
  return family == to.family && std::memcmp(address, to.address, sizeof address) == 0;
}

SocketEnd socketEnd(int family, const uint32_t* address, uint16_t port) {
  SocketEnd end;
  end.port = port;
  if (family == AF_INET) {
    end.family = AF_INET;
    end.address[0] = address[0];
  } else {
    const bool mapped = address[0] == 0 && address[1] == 0 && address[2] == htonl(0xffff);
    end.family = mapped ? AF_INET : AF_INET6;
    if (mapped) end.address[0] = address[3];
    else std::memcpy(end.address, address, sizeof end.address);
  }
  return end;
}

std::optional<SocketEnd> socketEnd(const sockaddr_storage& s, socklen_t length) {
  if (s.ss_family == AF_INET && length >= sizeof(sockaddr_in)) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(s);
    const uint32_t address = a.sin_addr.s_addr;
    return socketEnd(AF_INET, &address, a.sin_port);
  }
  if (s.ss_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(s);
    uint32_t address[4];
    std::memcpy(address, &a.sin6_addr, sizeof address);
    return socketEnd(AF_INET6, address, a.sin6_port);
  }
  return std::nullopt;
}

namespace {

// Hexadecimal digits, all of the text, at most 16 of them.
std::optional<uint64_t> hexNumber(std::string_view text) {
  // Sixteen digits fill the 64 bits exactly; one more would shift the first out unnoticed.
  if (text.empty() || text.size() > 16) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  return value;
}

std::optional<uint64_t> decimalNumber(std::string_view text) {
  // Any 19-digit number fits in 64 bits, but one of 20 digits may not, so the length limit rules
  // out overflow.
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

// "0100007F:1F90" or 32 digits and a port: each 32-bit word of the address
// is printed as the number its bytes in memory make, the port in host order.
std::optional<SocketEnd> procEnd(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view digits = text.substr(0, colon);
  std::optional<uint64_t> port = hexNumber(text.substr(colon + 1));
  if (!port || *port > 0xffff || (digits.size() != 8 && digits.size() != 32)) return std::nullopt;
  uint32_t address[4] = {};
  for (size_t word = 0; word < digits.size() / 8; ++word) {
    std::optional<uint64_t> value = hexNumber(digits.substr(word * 8, 8));
    if (!value) return std::nullopt;
    // The word is stored back as the number it was printed from, which restores the bytes in
    // memory: on a little-endian machine 0100007F becomes 7F 00 00 01, or 127.0.0.1. The port 1F90
    // is 8080 and still needs htons.
    address[word] = static_cast<uint32_t>(*value);
  }
  return socketEnd(digits.size() == 8 ? AF_INET : AF_INET6, address, htons(static_cast<uint16_t>(*port)));
}

}  // namespace

std::optional<SocketRecord> parseProcNetLine(std::string_view line) {
  // sl local remote st tx:rx tr:when retrnsmt uid timeout inode ...
  std::string_view fields[10];
  size_t count = 0;
  for (size_t at = 0; count < 10;) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    size_t end = line.find_first_of(" \t\n", at);
    if (end == std::string_view::npos) end = line.size();
    fields[count++] = line.substr(at, end - at);
    at = end;
  }
  // The first field of a data line is a slot number with a colon, as in "0:"; the header's "sl"
  // has none and is refused here.
  if (count < 10 || fields[0].empty() || fields[0].back() != ':') return std::nullopt;
  std::optional<SocketEnd> local = procEnd(fields[1]), remote = procEnd(fields[2]);
  std::optional<uint64_t> state = hexNumber(fields[3]), uid = decimalNumber(fields[7]),
                          inode = decimalNumber(fields[9]);
  // The ranges are checked before the casts below, which would otherwise cut a large value down to
  // a wrong but valid-looking one.
  if (!local || !remote || !state || !uid || !inode || *state > 0xff || *uid > 0xffffffffu) return std::nullopt;
  SocketRecord r;
  r.local = *local;
  r.remote = *remote;
  r.state = static_cast<int>(*state);
  r.uid = static_cast<uid_t>(*uid);
  r.inode = *inode;
  return r;
}

bool scanProcNet(const char* table, const std::function<bool(const SocketRecord&)>& take, std::string* why) {
  const std::string path = std::string("/proc/net/") + table;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only the tables with a 6 in their name may be missing; a missing tcp or udp table is an
    // error.
    if (errno == ENOENT && std::strchr(table, '6')) return true;
    *why = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // Lines are short; a line longer than the buffer is no socket's.
  char buffer[16384];
  size_t held = 0;
  bool first = true, more = true, ok = true;
  while (more) {
    // Each read appends after the unfinished line kept from the last one, since a read may end in
    // the middle of a line.
    ssize_t n = ::read(fd, buffer + held, sizeof buffer - held);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = "cannot read " + path + ": " + std::strerror(errno);
      ok = false;
      break;
    }
    held += static_cast<size_t>(n);
    size_t start = 0;
    for (size_t lf; (lf = std::string_view(buffer + start, held - start).find('\n')) != std::string_view::npos;
         start += lf + 1) {
      std::string_view line(buffer + start, lf);
      if (first) {
        first = false;  // the header
        continue;
      }
      if (std::optional<SocketRecord> r = parseProcNetLine(line); r && !take(*r)) {
        // Stopping at the caller's wish leaves ok true, so it counts as success.
        more = false;
        break;
      }
    }
    if (!more) break;
    if (n == 0) break;
    // Without this the buffer would stay full, the next read would ask for zero bytes, and its
    // result of 0 would pass for the end of the table.
    if (start == 0 && held == sizeof buffer) start = held;  // an endless line: dropped
    std::memmove(buffer, buffer + start, held - start);
    held -= start;
  }
  ::close(fd);
  return ok;
}

}  // namespace kivo::platform
