#include "daemon/commands/librarystate.h"

#include "base/vez/vezprotocol.h"
#include "daemon/commands/ownupdate.h"
#include "daemon/net/networkserver.h"
#include "daemon/registry/ziplist.h"

namespace kivo::daemon {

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
  if (static_cast<uint64_t>(now.size) != library.fileSize || now.mtimeNs != library.modificationTime ||
      now.inode != library.inode) {
    if (rerunAfterOwnUpdate(library, session)) return 1;
    session.send("577 Library \"" + name +
                           "\" is being updated. Please perform this operation after some time.\n");
    return 1;
  }
  return 0;
}

}  // namespace kivo::daemon
