// The time stamp that begins the log lines of the page servers and the front
// server.
#pragma once

namespace kivo {

// "[YYYY/MM/DD hh:mm:ss]" in local time, in a per-thread buffer.
const char* logTimestamp();

}  // namespace kivo
