// VXSRCH and VXSRCHSGS: searches and suggestions over the libraries' VXIX
// index members (the walk is daemon/commands/vxcommands.cpp).
#include "daemon/commands/commands.h"
#include "daemon/commands/librarystate.h"
#include "daemon/commands/libraryselect.h"
#include "daemon/commands/vxcommands.h"
#include "daemon/search/vxsearch.h"
#include "daemon/registry/ziplist.h"

namespace kivo::daemon {

namespace {

// Hit lines leave in blocks rather than one write each: a search of
// thousands of hits is otherwise mostly system calls and small packets.
// Whatever writes to the session directly flushes the block first, so the
// order of the lines stays.
class LineBlock {
 public:
  explicit LineBlock(ServerSession& session) : session_(session) {}
  bool add(const std::string& line) {
    pending_ += line;
    return pending_.size() < kBlockBytes || flush();
  }
  bool flush() {
    if (pending_.empty()) return true;
    bool sent = session_.send(pending_);
    pending_.clear();
    return sent;
  }

 private:
  static constexpr size_t kBlockBytes = 32768;
  ServerSession& session_;
  std::string pending_;
};

VxSession vxSession(Command& c, LineBlock& block) {
  ServerSession& s = c.session;
  VxSession v;
  v.send = [&block](const std::string& line) { return block.add(line); };
  v.libraryState = [&s, &block](const ZipStructure& library) {
    block.flush();
    return vezLibraryState(library, s);
  };
  v.libraryChanged = [&s, &block](const ZipStructure& library) {
    block.flush();
    vezLibraryChanged(library, s);
  };
  v.waitParentUpdate = [&s, &block] {
    block.flush();
    return s.server().waitParentUpdate(s);
  };
  v.gone = [&s] { return s.state == ServerSession::kPeerClosed; };
  v.libraryAccess = [&c, &block](const ZipStructure& library) {
    block.flush();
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
  LineBlock block(c.session);
  VxSession session = vxSession(c, block);
  int result = run(*registry, c.args, session);
  return block.flush() ? result : 0;
}

}  // namespace

int vezCmdVxsrch(Command& c) {
  return withRegistry(c, runVxsrch);
}

int vezCmdVxsrchsgs(Command& c) {
  return withRegistry(c, runVxsrchsgs);
}

}  // namespace kivo::daemon
