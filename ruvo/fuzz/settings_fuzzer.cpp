// libFuzzer entry of the two settings-file readers.
#include <cstddef>
#include <cstdint>

#include "ruvo/fuzz/settingsfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzSettingsOne(data, size); }
