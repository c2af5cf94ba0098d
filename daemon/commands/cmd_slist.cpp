// SLIST: the other daemons this one has heard of.
#include "daemon/commands/commands.h"

namespace kivo::daemon {

int vezCmdSlist(Command& c) {
  if (!c.session.send("300-Address \"Comment\"\n")) return 0;
  for (const KnownServer& s : c.server().knownServers().entries()) {
    std::string comment = s.comment ? vez::quotedField(*s.comment) : std::string();
    if (!c.session.reply(300, ' ', dottedAddress(s.address, s.port) + " " + comment)) return 0;
  }
  return c.session.send("200-SLIST executed.\n");
}

}  // namespace kivo::daemon
