/*
 * Decides whether a name is a plain document file name, first by its length and characters, then
 * by the place of its two points.
 */
#include "docserver/core/docname.h"

namespace kivo {

bool isDocumentFileName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  // Unsigned, so that bytes from 0x80 up do not turn negative and fail the test against 0x20.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '*' || c == '?' || c == '[' || c == ']' ||
        c == '"' || c == ' ')
      return false;
  }
  // name.revision.extension: exactly two points, no part empty.
  size_t first = name.find('.');
  // "x.A.html" passes; ".A.html", "x..html", "x.A." and "x.A.b.html" do not.
  if (first == std::string_view::npos || first == 0) return false;
  size_t second = name.find('.', first + 1);
  if (second == std::string_view::npos || second == first + 1 || second + 1 >= name.size()) return false;
  return name.find('.', second + 1) == std::string_view::npos;
}

}  // namespace kivo
