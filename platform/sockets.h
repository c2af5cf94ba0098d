// Socket options and accept outcomes every loopback peer of ours treats the
// same way, and who is at the other end of a loopback connection.
#pragma once

#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>

namespace kivo::platform {

// Sends small writes at once (no Nagle delay): the line protocols answer in
// several short writes, which would otherwise wait for the peer's delayed ACK.
bool setNoDelay(int fd);

// An accept failure that one peer can cause, or that passes: serving goes on.
bool transientAcceptError(int error);

// Whether the process at the other end of an accepted loopback TCP
// connection runs as this process's user (or as root). Every account of the
// machine reaches the loopback ports; the kernel keeps the owner of the
// peer's socket, and the socket-diagnostics interface tells it for the one
// socket whose two ends are this connection's ends. Anything that cannot be
// told (no such socket any more, one no process holds, a failed lookup)
// counts as a stranger.
struct PeerCheck {
  bool ownUser = false;
  // Why the peer was refused: "user 1001", "peer socket gone", ... ("" when let in).
  std::string why;
  explicit operator bool() const { return ownUser; }
};
PeerCheck checkPeerOwner(int connectedFd);

// The same for a datagram: the sending socket is the one bound to the
// source address and port (a wildcard bind counts) whose owner is known;
// every socket found there must be the user's.
PeerCheck checkDatagramSender(const sockaddr_storage& from, socklen_t fromLength);

}  // namespace kivo::platform
