// Daemon addresses as texts ("localhost:9239", "10.0.0.5:9239"): to an IPv4
// address and port and back. The reverse form prefers a host name with a
// domain, so that an address written into a page reads like one a user types.
#pragma once
#include <cstdint>
#include <string_view>

namespace kivo {

// A host name (beginning with an ASCII letter, resolved to its first IPv4
// address, which is then kept for five seconds) or a dotted IPv4 address, optionally ':' and a decimal port (its
// leading digits; the rest is ignored). address is in host byte order, port
// 0 when none is given. 1 when the host resolved and the port is absent or
// from 1 to 65535; else 0. A bad port leaves the address set.
int parseAddress(std::string_view text, uint32_t& address, int& port);

// "name:port" with the first name of the address that holds a '.', else
// "a.b.c.d:port"; "" for address 0. The text lives in a buffer of the
// calling thread until that thread's next call.
const char* addressText(uint32_t address, int port);

// addressText of the parsed text, or null when it does not parse.
const char* canonicalAddress(std::string_view text);

}  // namespace kivo
