// One run of the scanner, the node-list cleaning and the writer (plain and
// through the HTML tag filter) over untrusted bytes: shared by the libFuzzer
// target and the corpus replay test.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kivo::sgml {

int fuzzSgmlOne(const uint8_t* data, size_t size);

}  // namespace kivo::sgml
