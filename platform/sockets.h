// Socket options and accept outcomes every loopback peer of ours treats the
// same way.
#pragma once

namespace kivo::platform {

// Sends small writes at once (no Nagle delay): the line protocols answer in
// several short writes, which would otherwise wait for the peer's delayed ACK.
bool setNoDelay(int fd);

// An accept failure that one peer can cause, or that passes: serving goes on.
bool transientAcceptError(int error);

}  // namespace kivo::platform
