/*
 * Ties command names to their handlers in one table and finds a handler by name. Handlers wrapped
 * in againAfterOwnUpdate can be run again when they meet an archive that has changed; the others
 * are entered directly and run once.
 */
#include "daemon/commands/commands.h"
#include "daemon/commands/ownupdate.h"

#include <algorithm>

namespace kivo::daemon {

const std::vector<CommandEntry>& commandTable() {
  static const std::vector<CommandEntry> table = {
      {"BLOBTYPES", vezCmdBlobtypes},
      {"CONT", againAfterOwnUpdate<vezCmdCont>},
      {"CONTV", againAfterOwnUpdate<vezCmdContv>},
      {"FLABEL", vezCmdFlabel},
      {"GET", againAfterOwnUpdate<vezCmdGet>},
      {"HELP", vezCmdHelp},
      {"IDRETR", againAfterOwnUpdate<vezCmdIdretr>},
      {"INFO", vezCmdInfo},
      {"LANGLIST", vezCmdLanglist},
      {"LIST", vezCmdList},
      {"MLLIST", vezCmdMllist},
      {"MLNLIST", vezCmdMlnlist},
      {"MLSLIST", vezCmdMlslist},
      {"MPSRCH", vezCmdMpsrch},
      {"MSRCH", vezCmdMsrch},
      {"PUSRCH", vezCmdPusrch},
      {"QUIT", vezCmdQuit},
      {"RETR", againAfterOwnUpdate<vezCmdRetr>},
      {"RMFILE", vezCmdRmfile},
      {"SLIST", vezCmdSlist},
      {"SRCH", vezCmdSrch},
      {"UPDFILE", vezCmdUpdfile},
      {"USER", vezCmdUser},
      {"VER", vezCmdVer},
      {"VXSRCH", vezCmdVxsrch},
      {"VXSRCHSGS", vezCmdVxsrchsgs},
  };
  return table;
}

// The comparison is exact, so the caller passes the name in upper case; an unknown or empty name
// gives nullptr.
CommandHandler findCommand(std::string_view upperName) {
  const auto& table = commandTable();
  // The first letter first: a whole name is compared only where it agrees.
  auto it = std::find_if(table.begin(), table.end(), [&](const CommandEntry& e) {
    // The test for an empty name must stay first, as upperName[0] needs a character. "RMFILE" is
    // compared whole with "RETR" before it matches.
    return !upperName.empty() && e.name[0] == upperName[0] && upperName == e.name;
  });
  return it == table.end() ? nullptr : it->handler;
}

}  // namespace kivo::daemon
