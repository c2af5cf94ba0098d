/*
 * Drives LogRate with made-up time points, so a minute passes without waiting. admit says whether
 * a line may be written and hands over the count of lines held back in the interval before; due
 * and rest give that count without a new line. A count once reported is used up, so nothing is
 * told twice.
 */
#include "base/util/lograte.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using namespace std::chrono_literals;
using Clock = LogRate::Clock;

TEST(LogRate, FirstLineOfAnIntervalIsWrittenTheRestCounted) {
  LogRate rate("requests refused");
  const Clock::time_point t0{};
  std::string due;
  EXPECT_TRUE(rate.admit(&due, t0));
  EXPECT_EQ(due, "");
  // ASSERT rather than EXPECT, so a failure stops at the first line instead of being reported
  // thousands of times.
  for (int i = 0; i < 12185; ++i) ASSERT_FALSE(rate.admit(&due, t0 + 10s)) << i;
  EXPECT_EQ(due, "");
  EXPECT_EQ(rate.due(t0 + 59s), "");
  // A line after the minute: the count first, then the line itself.
  EXPECT_TRUE(rate.admit(&due, t0 + 61s));
  EXPECT_EQ(due, "12185 more requests refused in the last minute");
  // The line at 61s opened a new interval, so this one is held back and counted there.
  EXPECT_FALSE(rate.admit(&due, t0 + 62s));
  EXPECT_EQ(due, "");
}

TEST(LogRate, AFloodThatStoppedIsToldByTheLoop) {
  LogRate rate("connections of other users refused");
  const Clock::time_point t0{};
  std::string due;
  ASSERT_TRUE(rate.admit(&due, t0));
  ASSERT_FALSE(rate.admit(&due, t0 + 1s));
  ASSERT_FALSE(rate.admit(&due, t0 + 2s));
  EXPECT_EQ(rate.due(t0 + 30s), "");
  // The end of the interval counts as over: 60s is enough, 59s is not.
  EXPECT_EQ(rate.due(t0 + 60s), "2 more connections of other users refused in the last minute");
  EXPECT_EQ(rate.due(t0 + 200s), "") << "told once";
  // The next one starts a new interval and is written.
  EXPECT_TRUE(rate.admit(&due, t0 + 300s));
  EXPECT_EQ(due, "");
}

TEST(LogRate, DueAtIsTheEndOfAnIntervalThatCounted) {
  LogRate rate("requests refused", 60s);
  const Clock::time_point t0{};
  std::string due;
  EXPECT_EQ(rate.dueAt(), Clock::time_point::max());
  rate.admit(&due, t0);
  EXPECT_EQ(rate.dueAt(), Clock::time_point::max()) << "nothing counted yet";
  rate.admit(&due, t0 + 5s);
  // The interval runs from the written line at t0, not from the counted one at 5s. With nothing
  // counted, dueAt gives the latest possible time, so a wait until then is never cut short.
  EXPECT_EQ(rate.dueAt(), t0 + 60s);
  EXPECT_NE(rate.due(t0 + 60s), "");
  EXPECT_EQ(rate.dueAt(), Clock::time_point::max());
}

TEST(LogRate, LoneLinesAreAllWrittenAndNothingIsTold) {
  LogRate rate("sessions");
  const Clock::time_point t0{};
  std::string due;
  // Steps of 61s put each line just past the interval of the one before.
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(rate.admit(&due, t0 + i * 61s));
    EXPECT_EQ(due, "");
    EXPECT_EQ(rate.due(t0 + i * 61s + 60s), "");
  }
}

TEST(LogRate, RestTellsTheCountAtTheEnd) {
  LogRate rate("requests refused", 60s);
  const Clock::time_point t0{};
  std::string due;
  EXPECT_EQ(rate.rest(t0), "");
  rate.admit(&due, t0);
  rate.admit(&due, t0 + 1s);
  // rest does not wait for the interval to end and names the time passed since it began, here 12
  // seconds.
  EXPECT_EQ(rate.rest(t0 + 12s), "1 more requests refused in the last 12 seconds");
  EXPECT_EQ(rate.rest(t0 + 13s), "");
  LogRate shortRate("datagrams refused", 10s);
  shortRate.admit(&due, t0);
  shortRate.admit(&due, t0 + 1s);
  EXPECT_EQ(shortRate.due(t0 + 10s), "1 more datagrams refused in the last 10 seconds");
}

// Values a peer made go into a log line short and on one line.
TEST(PeerValue, CutsLongValuesAndMasksControlCharacters) {
  // Each control byte becomes one '?', so a CR LF pair gives two, while Latin-1 letters stay. A
  // text of exactly kLogValueLength is left whole; a longer one is cut there and gets three dots
  // on top.
  const struct {
    std::string text, shown;
  } cases[] = {
      {"localhost:8080", "localhost:8080"},
      {"", ""},
      {"evil\r\n[2026/01/01 00:00:00] forged line", "evil??[2026/01/01 00:00:00] forged line"},
      {std::string("a\0b\x7f", 4), "a?b?"},
      {"\xe9t\xe9", "\xe9t\xe9"},
      {std::string(kLogValueLength, 'x'), std::string(kLogValueLength, 'x')},
      {std::string(15000, 'h'), std::string(kLogValueLength, 'h') + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(peerValue(c.text), c.shown);
  }
}

}  // namespace
}  // namespace kivo
