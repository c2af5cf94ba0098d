// libFuzzer entry of the index reader and expression parser.
#include <cstddef>
#include <cstdint>

#include "daemon/search/fuzz/vxixfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kivo::daemon::fuzzVxixOne(data, size);
}
