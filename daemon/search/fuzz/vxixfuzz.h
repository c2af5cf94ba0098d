// One run of the index reader and the expression parser over untrusted
// bytes: shared by the libFuzzer target and the corpus replay test.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kivo::daemon {

// The last byte gives the length n of an expression taken from the bytes
// before it; everything in front of the expression is the index.
int fuzzVxixOne(const uint8_t* data, size_t size);

}  // namespace kivo::daemon
