// Process signals delivered to a handler on a thread of its own (sigwait), so
// the handler may lock, allocate and set events. Call it before any other
// thread starts: the signals are blocked in the calling thread and inherited.
#pragma once
#include <functional>
#include <vector>

namespace kivo::platform {

// Also ignores SIGPIPE (every send uses MSG_NOSIGNAL anyway).
bool startSignalThread(const std::vector<int>& signals, std::function<void(int)> handler);

}  // namespace kivo::platform
