// Little-endian readers for the zip reader: archive records are read from
// byte buffers, never cast onto structs (alignment and host byte order).
#pragma once
#include <cstdint>

namespace kivo::daemon {

inline uint16_t getU16le(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t getU32le(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace kivo::daemon
