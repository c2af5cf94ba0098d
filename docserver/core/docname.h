// The names of document files, which the annotation store and the page
// rewriting both check.
#pragma once
#include <string_view>

namespace kivo {

// A document file name the store can name members for: a plain member name
// (no path, wildcard or control character) of the form name.revision.extension.
bool isDocumentFileName(std::string_view name);

}  // namespace kivo
