/*
 * Maps command names to their handlers through one fixed table, which lookups scan from the top.
 */
#include "daemon/commands.h"

#include <algorithm>

namespace kivo::daemon {

const std::vector<CommandEntry>& commandTable() {
  // Built once, on the first call, so the returned reference stays valid between calls.
  static const std::vector<CommandEntry> table = {
      {"HELP", vezCmdHelp},
      {"INFO", vezCmdInfo},
      {"QUIT", vezCmdQuit},
      {"SLIST", vezCmdSlist},
      {"USER", vezCmdUser},
      {"VER", vezCmdVer},
  };
  return table;
}

CommandHandler findCommand(std::string_view upperName) {
  const auto& table = commandTable();
  // Compares exact case: "HELP" matches, "help" yields null.
  auto it = std::find_if(table.begin(), table.end(), [&](const CommandEntry& e) { return upperName == e.name; });
  return it == table.end() ? nullptr : it->handler;
}

}  // namespace kivo::daemon
