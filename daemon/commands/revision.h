// The choice of a library by the library number in square brackets: with a
// '*' in the key the newest revision of the matching libraries wins.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::daemon {

// A revision text such as "R2B" or "R10B2/01", read into its parts.
struct Revision {
  char letter = 0;
  std::string number;        // "" when none
  std::string letters;       // the letter group
  std::string secondNumber;  // "" when none
  std::string suffix;        // the two characters after '/', "" when none
};

// The text must begin with its letter.
Revision readRevision(std::string_view text);
// True when the candidate's revision is later than the latest so far.
bool candidateIsLater(const Revision& candidate, const Revision& latest);

// How the caller's access check judged a library.
enum class Access { Granted, Refused, NoUser };

// Among the library numbers (in number-list order) the index of the library
// that `key` (the bracket key of a name) chooses: without '*' the first
// equal number the session may see; with '*' the newest revision of the
// numbers containing the key's prefix, else the last of them the session may
// see. A NoUser answer ends the search.
std::optional<size_t> chooseByNumber(std::string_view key, const std::vector<std::string_view>& numbers,
                                     const std::function<Access(size_t)>& access);

}  // namespace kivo::daemon
