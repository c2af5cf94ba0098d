// One read of untrusted bytes as each settings file, then a walk over what
// was read: shared by the libFuzzer target and the corpus replay test.
#pragma once
#include <cstddef>
#include <cstdint>

int fuzzSettingsOne(const uint8_t* data, size_t size);
