// Product numbers and the release code of this build: printed by -ver,
// sent to the daemon, and carried by image links as VR so that a new
// release is not served from the browser's cache.
#pragma once

namespace kivo {

inline constexpr const char* kReleaseCode = "R12A";
inline constexpr const char* kKivoservProductNumber = "KVX 172 1142/1";
inline constexpr const char* kKivowebProductNumber = "KVX 172 1143/1";
inline constexpr const char* kProductName = "KIVO for Windows";
inline constexpr const char* kProductNumber = "KVO 112 3001/1";

}  // namespace kivo
