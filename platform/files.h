// Files the programs make for the user alone: logs (they name the pages and
// libraries asked for), pid files and the like are created mode 0600,
// whatever the umask, and a log of ours found open to others is closed to
// them.
#pragma once
#include <cstdio>
#include <string>

namespace kivo::platform {

// Opens the file with the open(2) flags (O_CREAT and O_CLOEXEC added),
// created 0600 when missing; one that exists is closed to others when it is
// ours. The descriptor, or -1 (errno set).
int openPrivate(const std::string& path, int flags);

// Opens the file for appending ("a+": reading too) as openPrivate does.
// Null on failure (errno set).
std::FILE* openPrivateLog(const std::string& path);

// The folder's permission bits when it is open to other users (any of
// 077), else 0.
unsigned openToOthers(const std::string& folder);

}  // namespace kivo::platform
