// Fixed texts of the build: the daemon's name, product number and release,
// printed by -ver and sent in the greeting.
#pragma once

namespace kivo::daemon {

inline constexpr const char* kProgramName = "vexadaemon";
inline constexpr const char* kProductNumber = "KV-2110";
inline constexpr const char* kReleaseCode = "R11A";
// The executable's name: its pid file is "<kExecutableName>.pid".
inline constexpr const char* kExecutableName = "kivovexa";

}  // namespace kivo::daemon
