// The check before a library is served: is its archive file still the one
// the registry read?
#pragma once
#include "daemon/archive/zipstructure.h"

namespace kivo::daemon {

class ServerSession;

// Compares the library's file with its registered size, modification time
// and inode. Gone: the 578 line; changed: the 577 line, sent on the
// session; either returns 1. A change that a content command is to meet
// again after this daemon's own update sends nothing and returns 1 too
// (ownupdate.h).
// An unchanged file returns 0 and sends nothing.
int vezLibraryState(const ZipStructure& library, ServerSession& session);

}  // namespace kivo::daemon
