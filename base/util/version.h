// Product numbers and the release codes of this build, the one place for
// them: printed by -ver, sent to the daemon, checked by the launcher, and
// carried by image links as VR so that a new release is not served from the
// browser's cache.
#pragma once

namespace kivo {

inline constexpr const char* kReleaseCode = "R12A";
inline constexpr const char* kProductName = "KIVO for Linux";
inline constexpr const char* kProductNumber = "KVO 112 3001/1";

// Each program's own number, after its name in its -ver line.
inline constexpr const char* kKivoProductNumber = "KVX 172 1141/1";
inline constexpr const char* kKivoservProductNumber = "KVX 172 1142/1";
inline constexpr const char* kKivowebProductNumber = "KVX 172 1143/1";
inline constexpr const char* kKivohintProductNumber = "KVX 172 1144/1";
// The library daemon is released on its own: it has a release code of its own.
inline constexpr const char* kVexadaemonProductNumber = "KV-2110";
inline constexpr const char* kVexadaemonReleaseCode = "R11A";

}  // namespace kivo
