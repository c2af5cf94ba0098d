/*
 * Ties a page server's own steps into one request runner, and answers the command-line options
 * that end a program before it serves.
 */
#include "base/web/pageframe.h"

#include "base/util/options.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace kivo {

RequestRunner pageRequestRunner(PageRequestSteps steps) {
  return [steps = std::move(steps)](std::string_view block, std::FILE* reply) {
    // Held across all three steps, so that what begin and end write goes to the reply as well.
    std::FILE* console = *steps.replyStream;
    *steps.replyStream = reply;
    steps.begin(block);
    steps.run();
    steps.end();
    *steps.replyStream = console;
  };
}

std::optional<int> pageServerCommandLine(int argc, char** argv, const PageServerIdentity& identity,
                                         const char* usage, bool takesInstall) {
  if (argc > 1 && (std::strcmp(argv[1], "-ver") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    std::printf("%s\n%s\n", versionLine(identity).c_str(), productVersionLine().c_str());
    return 0;
  }
  if (argc > 1 && takesInstall && std::strcmp(argv[1], "--install") == 0) return 0;
  if (!usage) return std::nullopt;
  for (int option; (option = getopt(argc, argv, "dv")) != -1;) {
    // getopt gives '?' for an option outside "dv", so that case gets the usage text and exit
    // status 1.
    if (option != 'd' && option != 'v') {
      std::fprintf(stderr, "%s\n", versionLine(identity).c_str());
      std::fprintf(stderr, "Usage: %s %s\n", identity.program, usage);
      return 1;
    }
  }
  return std::nullopt;
}

}  // namespace kivo
