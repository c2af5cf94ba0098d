#include "daemon/commands/librarystate.h"

#include "base/vez/vezprotocol.h"
#include "daemon/commands/ownupdate.h"
#include "daemon/daemon.h"
#include "daemon/net/networkserver.h"
#include "daemon/registry/ziplist.h"

namespace kivo::daemon {

std::string beingUpdated(const std::string& name) {
  return "577 Library \"" + name + "\" is being updated. Please perform this operation after some time.\n";
}

int vezLibraryState(const ZipStructure& library, ServerSession& session) {
  // The kept descriptor answers for an unchanged file with one fstat; a
  // change is told apart by the path.
  if (library.checkKept() == 1) return 0;
  FileStamp now;
  const std::string name = vez::lineText(library.fileName);
  if (!fileStamp(library.path, now)) {
    session.send("578 Library \"" + name + "\" has been removed.\n");
    return 1;
  }
  if (!(now == stampOf(library))) {
    if (rerunAfterOwnUpdate(library, session)) return 1;
    // A copy that has come to rest is read now, not at the next scan; a
    // content command then runs again on the new record.
    Daemon* daemon = session.server().daemon();
    if (daemon && daemon->refreshSettled(library.path) && rerunAfterOwnUpdate(library, session)) return 1;
    session.send(beingUpdated(name));
    return 1;
  }
  return 0;
}

int vezLibraryReadState(const ZipStructure& library, const platform::GuardedReads& reads, ServerSession& session) {
  if (!reads.faulted() && library.unchanged()) return 0;
  vezLibraryChanged(library, session);
  return 1;
}

void vezLibraryChanged(const ZipStructure& library, ServerSession& session) {
  if (vezLibraryState(library, session)) return;
  // Cut under the reader and back to its old size and time since: changed
  // all the same.
  session.send(beingUpdated(vez::lineText(library.fileName)));
}

}  // namespace kivo::daemon
