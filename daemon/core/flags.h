// The daemon's run flags (a 16-bit word); the low byte goes to the Daemon, the
// registry and every archive record.
#pragma once

namespace kivo::daemon {

enum DaemonFlag : unsigned {
  FOLDNAMES = 0x0001,
  VERBOSE = 0x0004,
  DEBUG = 0x0008,
  INDEXONLY = 0x0020,
  RECONFIGURING = 0x0080,
  UNREGISTER = 0x0100,
};

}  // namespace kivo::daemon
