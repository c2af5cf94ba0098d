// The suggestion server as the page-server frame knows it.
#pragma once
#include "base/web/cgihandler.h"
#include "base/web/pageserver.h"

namespace kivo {

inline constexpr const char* kKivohintProductNumber = "KVX 172 1144/1";

inline constexpr PageServerIdentity kKivohintIdentity{
    .program = "kivohint",
    .productNumber = kKivohintProductNumber,
    .portKey = "KivohintPort",
    .defaultPort = 9036,
    .logFileName = "kivohintcgi.log",
    .flags = kFlagFrameSync,
};

}  // namespace kivo
