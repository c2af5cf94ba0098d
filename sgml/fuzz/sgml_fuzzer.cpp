// libFuzzer entry of the SGML scanner and writer.
#include <cstddef>
#include <cstdint>

#include "sgml/fuzz/sgmlfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kivo::sgml::fuzzSgmlOne(data, size);
}
