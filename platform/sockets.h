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

// Whether the process at the other end of a loopback TCP connection (an
// accepted one, or one this process made) runs as this process's user (or
// as root). Every account of the machine reaches the loopback ports, and
// any account may take a port its owner left; the kernel keeps the owner of
// each socket and tells it through the socket-diagnostics interface, or
// where that is missing through /proc/net. A connection not yet accepted at
// the other end is its listener's. The check does not wait on the kernel
// beyond its answer and keeps one diagnostics socket per thread.
struct PeerCheck {
  enum class Verdict {
    Own,       // the user's (or root's)
    Stranger,  // another account's
    Gone,      // the other end was closed before the check (or no such socket)
    Unknown,   // the kernel could not be asked
  };
  Verdict verdict = Verdict::Unknown;
  // Why it was refused: "user 1001", "peer socket held by no process", ...
  // ("" when let in).
  std::string why;
  explicit operator bool() const { return verdict == Verdict::Own; }
};
PeerCheck checkPeerOwner(int connectedFd);
// The same for a connection accepted on a listener bound to 127.0.0.1 at
// the port, from the peer address accept gave: two system calls fewer a
// connection, on a server's hottest path.
PeerCheck checkPeerOwner(uint16_t loopbackPort, const sockaddr_in& peer);

// Why a connection this process made was given up unused, for a log or a
// page: "held by another account's process (user 1001)", ...
std::string refusalText(const PeerCheck& check);

// The same for a datagram: the sending socket is the one bound to the
// source address and port (a wildcard bind counts) whose owner is known;
// every socket found there must be the user's.
PeerCheck checkDatagramSender(const sockaddr_storage& from, socklen_t fromLength);

// Who holds the loopback TCP port: the owner of the listener that a new
// connection to 127.0.0.1 there would reach (Gone: none listens).
PeerCheck checkPortHolder(uint16_t port);

// "" when this system can tell the owner of a loopback connection at all
// (a connection of this process to itself is seen as the user's), else
// why not.
std::string peerOwnersUntellable();

}  // namespace kivo::platform
