// Archives this daemon rewrites itself (UPDFILE, RMFILE): a content command
// that meets one of them changed, before it has sent anything, runs again
// once the registry holds the new file, instead of answering 577 "being
// updated" for a change that is already complete.
#pragma once
#include "daemon/net/networkserver.h"

#include <string>

namespace kivo::daemon {

class ZipStructure;
struct FileStamp;

// Marks the archive as being rewritten by this daemon for its life: from
// before the new file takes the archive's name until the registry holds it.
class OwnUpdate {
 public:
  explicit OwnUpdate(std::string path);
  ~OwnUpdate();
  OwnUpdate(const OwnUpdate&) = delete;
  OwnUpdate& operator=(const OwnUpdate&) = delete;

 private:
  std::string path_;
};

// Runs the handler; when it met such a change (rerunAfterOwnUpdate), runs it
// again, a few times at most, the last time without that way out.
int runAgainAfterOwnUpdate(CommandHandler handler, Command& command);
template <CommandHandler handler>
int againAfterOwnUpdate(Command& command) {
  return runAgainAfterOwnUpdate(handler, command);
}

// For a library whose file has changed since it was read: true (the command
// is to end and run again, nothing sent) when the command may run again and
// the change is this daemon's own update, waited for while it goes on, or
// one that a newer record of the registry holds already.
bool rerunAfterOwnUpdate(const ZipStructure& library, ServerSession& session);

}  // namespace kivo::daemon
