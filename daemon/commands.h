// The VEZ command handlers. Adding a command: its handler in a file of its
// own (daemon/cmd_<name>.cpp), its declaration here and one line in the
// table of daemon/commands.cpp.
#pragma once
#include "daemon/networkserver.h"

namespace kivo::daemon {

int vezCmdHelp(Command& command);
int vezCmdInfo(Command& command);
int vezCmdQuit(Command& command);
int vezCmdSlist(Command& command);
int vezCmdUser(Command& command);
int vezCmdVer(Command& command);

}  // namespace kivo::daemon
