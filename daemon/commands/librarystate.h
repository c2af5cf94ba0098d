// The check before a library is served: is its archive file still the one
// the registry read?
#pragma once
#include "daemon/archive/zipstructure.h"
#include "platform/mappedreads.h"

namespace kivo::daemon {

class ServerSession;

// Compares the library's file with its registered size, modification time
// and inode. Gone: the 578 line; changed: the 577 line, sent on the
// session; either returns 1. A change that a content command is to meet
// again after this daemon's own update sends nothing and returns 1 too
// (ownupdate.h).
// An unchanged file returns 0 and sends nothing.
int vezLibraryState(const ZipStructure& library, ServerSession& session);

// The check after reading the library's mapped bytes under the guard: 0
// when the file is still the one read and no read faulted, so what was read
// may be sent; else 1 after the 577 or 578 line (or nothing, as above).
int vezLibraryReadState(const ZipStructure& library, const platform::GuardedReads& reads, ServerSession& session);
// The 577 line of the named library (given as a reply field may take it).
std::string beingUpdated(const std::string& name);

// The answer for a library found changed while it was read: 577 or 578 as
// above, 577 when the file is back as it was.
void vezLibraryChanged(const ZipStructure& library, ServerSession& session);

}  // namespace kivo::daemon
