// The suggestion server as the page-server frame knows it.
#pragma once
#include "base/util/version.h"
#include "base/web/cgihandler.h"
#include "base/web/pageserver.h"

namespace kivo {

inline constexpr PageServerIdentity kKivohintIdentity{
    .program = "kivohint",
    .productNumber = kKivohintProductNumber,
    .portKey = "KivohintPort",
    .defaultPort = 9036,
    .logFileName = "kivohintcgi.log",
    .flags = kFlagFrameSync,
    .confReader = ConfReader::kHints,
};

}  // namespace kivo
