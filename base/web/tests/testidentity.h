// The identity the frame's tests run under: the document server's values,
// so that names, ports and links read as that program shows them.
#pragma once
#include "base/web/pageserver.h"

namespace kivo::test {

inline constexpr PageServerIdentity kTestServer{
    .program = "kivoserv",
    .productNumber = "KVX 172 1142/1",
    .portKey = "KivoservPort",
    .defaultPort = 9035,
    .logFileName = "kivoservcgi.log",
    .flags = 0x12600,
};

}  // namespace kivo::test
