// Socket options every loopback peer of ours sets the same way.
#pragma once

namespace kivo::platform {

// Sends small writes at once (no Nagle delay): the line protocols answer in
// several short writes, which would otherwise wait for the peer's delayed ACK.
bool setNoDelay(int fd);

}  // namespace kivo::platform
