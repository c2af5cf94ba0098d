// The library view server as the page-server frame knows it: its name for
// the daemon, its port setting and log file.
#pragma once
#include "base/util/version.h"
#include "base/web/pageserver.h"

namespace kivo {

inline constexpr PageServerIdentity kKivoIdentity{
    .program = "kivo",
    .productNumber = kKivoProductNumber,
    .portKey = "KivoPort",
    .defaultPort = 9034,
    .logFileName = "kivocgi.log",
    .flags = 0,
    .confReader = ConfReader::kLibraryView,
};

}  // namespace kivo
