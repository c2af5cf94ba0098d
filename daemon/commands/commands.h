// The VEZ command handlers. Adding a command: its handler in a file of its
// own (daemon/commands/cmd_<name>.cpp), its declaration here and one line in the
// table of daemon/commands/commands.cpp.
#pragma once
#include "daemon/net/networkserver.h"

namespace kivo::daemon {

int vezCmdBlobtypes(Command& command);
int vezCmdCont(Command& command);
int vezCmdFlabel(Command& command);
int vezCmdContv(Command& command);
int vezCmdGet(Command& command);
int vezCmdHelp(Command& command);
int vezCmdIdretr(Command& command);
int vezCmdInfo(Command& command);
int vezCmdLanglist(Command& command);
int vezCmdList(Command& command);
int vezCmdMllist(Command& command);
int vezCmdMlnlist(Command& command);
int vezCmdMlslist(Command& command);
int vezCmdQuit(Command& command);
int vezCmdRetr(Command& command);
int vezCmdRmfile(Command& command);
int vezCmdSlist(Command& command);
int vezCmdUpdfile(Command& command);
int vezCmdUser(Command& command);
int vezCmdVer(Command& command);
int vezCmdVxsrch(Command& command);
int vezCmdVxsrchsgs(Command& command);
// Text, PU-index and product searches (daemon/commands/cmd_search.cpp).
int vezCmdSrch(Command& command);
int vezCmdPusrch(Command& command);
int vezCmdMsrch(Command& command);
int vezCmdMpsrch(Command& command);

}  // namespace kivo::daemon
