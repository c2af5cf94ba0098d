// One run over untrusted bytes of what a page server does with a library
// member: the scanner, the node-list cleaning and the writer (plain and
// through the HTML tag filter), the element tree under the context rules,
// the SDI reader with its persons and entities, and the SDI writer. Shared
// by the libFuzzer target and the corpus replay test.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kivo::sgml {

// How far one input got, for the replay test: a corpus that never builds a
// tree or reads a list would leave those parts untried.
struct FuzzReach {
  bool tree = false;  // a tree was built under the context rules
  bool sdi = false;   // a document list was read, body and all
};

int fuzzSgmlOne(const uint8_t* data, size_t size, FuzzReach* reach = nullptr);

}  // namespace kivo::sgml
