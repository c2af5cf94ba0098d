#include "base/vez/newestlibrary.h"

#include <gtest/gtest.h>

#include <ctime>

namespace kivo {
namespace {

// Noon of a day in local time, so that the day does not depend on the zone.
int64_t noonOf(int year, int month, int day, int hour = 12) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t));
}

TEST(NewestLibrary, TheLaterDayThenTheTitleThatSortsLast) {
  const struct {
    int64_t timeA;
    const char* commentA;
    int64_t timeB;
    const char* commentB;
    bool newer;
  } cases[] = {
      // The later day wins, whatever the titles.
      {noonOf(2026, 3, 2), "Guide R1A [KVO 1]", noonOf(2026, 3, 1), "Guide R2B [KVO 1]", true},
      {noonOf(2026, 3, 1), "Guide R2B [KVO 1]", noonOf(2026, 3, 2), "Guide R1A [KVO 1]", false},
      // On one day the title that sorts last, in any case: R2B after R2A.
      {noonOf(2026, 3, 1, 9), "Guide R2B [KVO 1]", noonOf(2026, 3, 1, 17), "Guide R2A [KVO 1]", true},
      {noonOf(2026, 3, 1), "guide r2a [KVO 1]", noonOf(2026, 3, 1), "Guide R2B [KVO 1]", false},
      // An escaped ampersand counts as the character.
      {noonOf(2026, 3, 1), "A &amp; B R1A [KVO 1]", noonOf(2026, 3, 1), "A &amp; B R1B [KVO 1]", false},
      // The same library is not newer than itself.
      {noonOf(2026, 3, 1), "Guide R2B [KVO 1]", noonOf(2026, 3, 1), "Guide R2B [KVO 1]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.commentA) + " / " + c.commentB);
    EXPECT_EQ(newerLibrary(c.timeA, c.commentA, c.timeB, c.commentB), c.newer);
  }
}

TEST(NewestLibrary, TitleAndIdentityOfAComment) {
  std::string title, identity;
  titleAndIdentity("Installation Guide PS-400 R2B [1553-KVO 110 02/1]", title, identity);
  EXPECT_EQ(title, "Installation Guide PS-400 R2B");
  EXPECT_EQ(identity, "1553-KVO 110 02/1");
  titleAndIdentity("Pumps & Valves", title, identity);
  EXPECT_EQ(title, "Pumps & Valves");
  EXPECT_EQ(identity, "");
}

}  // namespace
}  // namespace kivo
