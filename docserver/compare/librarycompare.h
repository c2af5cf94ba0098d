// The library comparison: every SDI list member of each library, fetched
// from the daemon and joined into one temporary SDI file per library,
// handed with the two titles to the document-list compare, whose page ends
// up in the document buffer.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kivo {

class CgiHandler;

class LibraryCompare {
 public:
  explicit LibraryCompare(uint16_t value) : value_(value) {}

  // Library a is the new one, b the old; a library is its number (digits)
  // or its database name. 1 with the result page in the document buffer,
  // 0 with the handler's error text set.
  int compare(CgiHandler& handler, const std::string& a, const std::string& b);
  // The library's SDI members joined into the open file; 1 or 0.
  int buildSdiFile(CgiHandler& handler, const std::string& library, const std::string& fileName);

 private:
  uint16_t value_;
};

std::unique_ptr<LibraryCompare> newLibraryCompare(uint16_t value);

// The link of the result page's logo into the new library: by number
// (ID=) when it is all digits, else by its database name (DB=).
std::string compareLogoLink(const std::string& library);

// The library's title (cut after its first ']'), or nullopt with the
// handler's error text set.
std::optional<std::string> libraryTitle(CgiHandler& handler, const std::string& library);

}  // namespace kivo
