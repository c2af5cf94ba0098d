// Fixed texts of the build: the daemon's name, printed by -ver and sent in
// the greeting with its product number and release (base/util/version.h).
#pragma once

namespace kivo::daemon {

inline constexpr const char* kProgramName = "vexadaemon";
// The executable's name: its pid file is "<kExecutableName>.pid".
inline constexpr const char* kExecutableName = "kivovexa";

}  // namespace kivo::daemon
