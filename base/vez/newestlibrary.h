// Which of the libraries that share an identity (the label in the square
// brackets of their comment) stands for it: the newest revision. The
// library view, the library search and the collection search of the
// document server all choose by this one rule.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

// True when library A (modification time, comment) is newer than B: the
// later day in local time, on the same day the title that sorts last (R2B
// after R2A), as the library view lists them.
bool newerLibrary(int64_t timeA, std::string_view commentA, int64_t timeB, std::string_view commentB);

// A comment's title, "&amp;" read as '&', and its identity (the label in
// square brackets, "" when none).
void titleAndIdentity(std::string_view comment, std::string& title, std::string& identity);

}  // namespace kivo
