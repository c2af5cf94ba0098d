// The document server as the page-server frame knows it: its name for the
// daemon, its port setting and log file, and the flags its requests start with.
#pragma once
#include "base/util/version.h"
#include "base/web/cgihandler.h"
#include "base/web/pageserver.h"

namespace kivo {

inline constexpr uint32_t kKivoservFlags = kFlagFrameSync | kFlagUseAnnotation | kFlagUsePrint | kFlagUseHelp;
static_assert(kKivoservFlags == 0x12600);

inline constexpr PageServerIdentity kKivoservIdentity{
    .program = "kivoserv",
    .productNumber = kKivoservProductNumber,
    .portKey = "KivoservPort",
    .defaultPort = 9035,
    .logFileName = "kivoservcgi.log",
    .flags = kKivoservFlags,
};

}  // namespace kivo
