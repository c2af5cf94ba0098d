// VXSRCH and VXSRCHSGS: searches and suggestions over the libraries' VXIX
// index members (the walk is daemon/vxcommands.cpp).
#include "daemon/commands/commands.h"
#include "daemon/commands/librarystate.h"
#include "daemon/commands/libraryselect.h"
#include "daemon/search/vxsearch.h"
#include "daemon/registry/ziplist.h"

namespace kivo::daemon {

namespace {

VxSession vxSession(Command& c) {
  ServerSession& s = c.session;
  VxSession v;
  v.send = [&s](const std::string& line) { return s.send(line); };
  v.libraryState = [&s](const ZipStructure& library) { return vezLibraryState(library, s); };
  v.waitParentUpdate = [&s] { return s.server().waitParentUpdate(s); };
  v.libraryAccess = [&c](const ZipStructure& library) {
    switch (libraryGate(c, library)) {
      case Gate::Open: return 1;
      case Gate::Skip: return 0;
      default: return -1;
    }
  };
  return v;
}

int withRegistry(Command& c, int (*run)(const ZipList&, const std::vector<std::string>&, VxSession&)) {
  ZipList* registry = c.server().zipList();
  if (!registry) return c.session.send("500 No library registry\n") ? 1 : 0;
  VxSession session = vxSession(c);
  return run(*registry, c.args, session);
}

}  // namespace

int vezCmdVxsrch(Command& c) {
  return withRegistry(c, runVxsrch);
}

int vezCmdVxsrchsgs(Command& c) {
  return withRegistry(c, runVxsrchsgs);
}

}  // namespace kivo::daemon
