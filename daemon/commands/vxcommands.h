// The VXSRCH and VXSRCHSGS walks (daemon/commands/vxcommands.cpp) that the
// command handlers of cmd_vxsrch.cpp run.
#pragma once
#include <string>
#include <vector>

#include "daemon/registry/ziplist.h"
#include "daemon/search/vxsearch.h"

namespace kivo::daemon {

// The VXSRCH and VXSRCHSGS commands from the words after the command name:
// every reply line including the closing "200-" line; 1 to go on with the
// session, 0 when it is to end (a failed send, no LDAP user).
int runVxsrch(const ZipList& registry, const std::vector<std::string>& args, VxSession& session);
int runVxsrchsgs(const ZipList& registry, const std::vector<std::string>& args, VxSession& session);

}  // namespace kivo::daemon
