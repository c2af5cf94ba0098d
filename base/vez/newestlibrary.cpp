/*
 * Ranks two libraries by modification day and, within one day, by title without regard to case.
 * newerLibrary compares day texts first and takes the comments apart only on a tie.
 */
#include "base/vez/newestlibrary.h"

#include "base/util/latin1.h"
#include "base/util/urltext.h"

#include <ctime>

namespace kivo {

namespace {

// The day of a time in local time, as a text that sorts by date.
std::string dayOf(int64_t time) {
  std::time_t t = static_cast<std::time_t>(time);
  std::tm local{};
  // A time that cannot be converted gives an empty text, which sorts before a real day.
  if (!localtime_r(&t, &local)) return std::string();
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

}  // namespace

void titleAndIdentity(std::string_view comment, std::string& title, std::string& identity) {
  std::string text(comment);
  // splitTitle returns an empty title without a '[', so a bare comment gets empty brackets.
  if (text.find('[') == std::string::npos) text += " []";
  splitTitle(text, title, identity);
  std::string plain;
  for (size_t i = 0; i < title.size(); ++i) {
    plain.push_back(title[i]);
    // The '&' is already copied; skipping four more characters drops "amp;".
    if (title.compare(i, 5, "&amp;") == 0) i += 4;
  }
  title.swap(plain);
}

bool newerLibrary(int64_t timeA, std::string_view commentA, int64_t timeB, std::string_view commentB) {
  const int byDate = dayOf(timeA).compare(dayOf(timeB));
  if (byDate) return byDate > 0;
  std::string titleA, titleB, identity;
  titleAndIdentity(commentA, titleA, identity);
  titleAndIdentity(commentB, titleB, identity);
  return compareNoCase(titleA, titleB) > 0;
}

}  // namespace kivo
