// What sets one page server apart from the others that share this frame:
// each program hands its own to HttpdServer and CgiHandler.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/util/version.h"

namespace kivo {

// The programs that read kivo.conf through its one table of keys
// (base/web/cgiconfig.h): each takes its own keys of it.
enum class ConfReader : uint8_t { kDocumentServer, kLibraryView, kHints };

struct PageServerIdentity {
  const char* program;        // client name sent to the daemon; "/<program>" is the default script name
  const char* productNumber;  // sent with it
  const char* portKey;        // kivo.conf key of the listening port, named in the bind-failure log
  uint16_t defaultPort;
  const char* logFileName;    // the bind-failure log
  uint32_t flags;             // the handler's construction flags (CgiFlag)
  ConfReader confReader = ConfReader::kDocumentServer;  // which keys of kivo.conf it takes

  // The same program with other construction flags.
  constexpr PageServerIdentity withFlags(uint32_t newFlags) const {
    PageServerIdentity copy = *this;
    copy.flags = newFlags;
    return copy;
  }
};

// The program's own version line, as -ver prints it and usage begins.
inline std::string versionLine(const PageServerIdentity& id) {
  return std::string("Version: ") + id.program + " " + id.productNumber + " " + kReleaseCode;
}

// The product's version line that -ver prints after the program's.
inline std::string productVersionLine() {
  return std::string(kProductName) + " version: " + kProductNumber + " " + kReleaseCode;
}

// How many workers a page server that serves requests side by side runs
// (kivoserv): one per processor, at most kMostPageWorkers. The front server
// keeps as many connections to it.
inline constexpr size_t kMostPageWorkers = 4;
size_t pageWorkerCount();

}  // namespace kivo
