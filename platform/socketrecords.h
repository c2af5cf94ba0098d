// The kernel's records of internet sockets, as the two ways it tells them
// give them: the socket-diagnostics interface and the tables of /proc/net.
// Who owns a loopback peer is told from these records (platform/sockets).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/types.h>

namespace kivo::platform {

// One end of a connection: the address as four 32-bit words in network
// order and the port in network order. A v4-mapped IPv6 address is its
// IPv4 address, so that an end matches whatever family its socket has; an
// unspecified address keeps its family (an IPv6 wildcard also takes IPv4).
struct SocketEnd {
  int family = AF_UNSPEC;
  uint32_t address[4] = {};
  uint16_t port = 0;
  bool wildcard() const;
  // The same address (and family) and port.
  bool operator==(const SocketEnd& other) const;
  // A socket bound here receives what is sent to `to` (same port; the same
  // address, or a wildcard of a family that takes it).
  bool takes(const SocketEnd& to) const;
};

// An address of the family (AF_INET: one word; AF_INET6: four) and a port,
// both in network order, as its end.
SocketEnd socketEnd(int family, const uint32_t* address, uint16_t port);
std::optional<SocketEnd> socketEnd(const sockaddr_storage& address, socklen_t length);

// A socket as the kernel tells it. State numbers are TCP's (1 established,
// 3 a connection not yet completed, 10 listening; 7 for an unconnected UDP
// socket). Inode 0: no process holds the socket (closed, or not yet
// accepted from its listener's queue).
struct SocketRecord {
  SocketEnd local, remote;
  int state = 0;
  uid_t uid = 0;
  uint64_t inode = 0;
  bool held() const { return inode != 0; }
};

// One data line of /proc/net/tcp, tcp6, udp or udp6 (the header line and
// anything malformed give nothing).
std::optional<SocketRecord> parseProcNetLine(std::string_view line);

// Calls take(record) for each socket of /proc/net/<table> ("tcp", "tcp6",
// "udp", "udp6") until it returns false. A missing IPv6 table (IPv6 off)
// is an empty one. False with *why when the table cannot be read.
bool scanProcNet(const char* table, const std::function<bool(const SocketRecord&)>& take, std::string* why);

}  // namespace kivo::platform
