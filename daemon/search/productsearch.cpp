/*
 * Turns modification times and date words into zero-padded "YYYY-MM-DD" texts, splits archive
 * comments into a name and a bracketed product, and tests a library against patterns and date
 * bounds. The fixed width lets accepts compare dates as plain strings in time order. The pattern
 * tests themselves are left to productMatches.
 */
#include "daemon/search/productsearch.h"

#include <cstdio>
#include <ctime>

#include "base/util/ascii.h"
#include "base/util/text.h"
#include "daemon/search/productpattern.h"

namespace kivo::daemon {

std::optional<std::string> libraryDateText(int64_t mtimeNs) {
  time_t seconds = static_cast<time_t>(mtimeNs / 1000000000);
  struct tm local;
  if (!localtime_r(&seconds, &local)) return std::nullopt;
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>(local.tm_year + 1900),
                static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
  return std::string(text);
}

std::optional<std::string> readDateBound(std::string_view word, bool upperBound) {
  size_t pos = 0;
  // Up to width digits after optional white space; none when there are none.
  auto number = [&](size_t width) -> std::optional<unsigned> {
    while (pos < word.size() && isBlank(word[pos])) ++pos;
    size_t start = pos;
    unsigned value = 0;
    while (pos < word.size() && pos - start < width && isDigit(word[pos]))
      value = value * 10 + static_cast<unsigned>(word[pos++] - '0');
    if (pos == start) return std::nullopt;
    return value;
  };
  // The reads share pos, so "202403" splits into 2024 and 03 and becomes "2024-03-31" as an upper
  // bound. Month and day are not range-checked; day 31 serves for a short month too, because
  // accepts compares text.
  std::optional<unsigned> year = number(4);
  if (!year) return std::nullopt;
  std::optional<unsigned> month = number(2);
  std::optional<unsigned> day = month ? number(2) : std::nullopt;
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", *year, month.value_or(upperBound ? 12 : 1),
                day.value_or(upperBound ? 31 : 1));
  return std::string(text);
}

std::string msrchSubject(std::string_view comment, const std::optional<std::string>& date) {
  std::string subject(comment);
  if (date) subject += " " + *date;
  return subject;
}

std::string commentNamePart(std::string_view comment) {
  std::string_view name = comment.substr(0, comment.find('['));
  while (!name.empty() && isBlank(name.back())) name.remove_suffix(1);
  return std::string(name);
}

std::optional<std::string> commentProductPart(std::string_view comment) {
  size_t open = comment.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  // Taking the last ']' keeps inner brackets: "X [A [b] c]" gives "A [b] c".
  size_t close = comment.rfind(']');
  if (close == std::string_view::npos || close < open) close = comment.size();
  return std::string(comment.substr(open + 1, close - open - 1));
}

MpsrchFilter::Result MpsrchFilter::accepts(std::string_view comment, const std::optional<std::string>& date) const {
  if (!comment.empty()) {
    if (!namePattern.empty()) {
      // A name that does not match returns before the product pattern is read, so kBadProduct
      // shows up only for libraries that pass the name test.
      int r = productMatches(namePattern.c_str(), commentNamePart(comment).c_str());
      if (r < 0) return kBadName;
      if (r == 0) return kReject;
    }
    if (!productPattern.empty()) {
      std::optional<std::string> product = commentProductPart(comment);
      // A comment without '[' passes null, which productMatches rejects without parsing the
      // pattern.
      int r = productMatches(productPattern.c_str(), product ? product->c_str() : nullptr);
      if (r < 0) return kBadProduct;
      if (r == 0) return kReject;
    }
  }
  // This test guards the dereferences below; both bounds are inclusive.
  if ((from || to) && !date) return kReject;
  if (from && *date < *from) return kReject;
  if (to && *date > *to) return kReject;
  return kAccept;
}

}  // namespace kivo::daemon
