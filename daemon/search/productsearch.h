// What MSRCH and MPSRCH test of a library: its archive comment against the
// product patterns, and its modification date against date bounds.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::daemon {

// The local date "YYYY-MM-DD" of a modification time; none when it cannot
// be made.
std::optional<std::string> libraryDateText(int64_t mtimeNs);

// A date bound as MPSRCH reads it: up to four digits of year, two of month,
// two of day; a missing month and day are 1 and 1 (from) or 12 and 31 (to).
// None when the word yields no year.
std::optional<std::string> readDateBound(std::string_view word, bool upperBound);

// MSRCH's subject: the comment, a blank and the date (the comment alone
// without a date).
std::string msrchSubject(std::string_view comment, const std::optional<std::string>& date);

// The comment before its first '[', without trailing blanks.
std::string commentNamePart(std::string_view comment);
// The text between the first '[' and the last ']' after it (or the end);
// none without '['.
std::optional<std::string> commentProductPart(std::string_view comment);

// The MPSRCH conditions on one library.
struct MpsrchFilter {
  enum Result { kReject = 0, kAccept = 1, kBadName = -1, kBadProduct = -2 };
  std::string namePattern;
  std::string productPattern;
  std::optional<std::string> from, to;

  // A library without a comment is not tested against the patterns; a
  // missing date fails any bound.
  Result accepts(std::string_view comment, const std::optional<std::string>& date) const;
};

}  // namespace kivo::daemon
