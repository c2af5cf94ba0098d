// Log lines that a peer can cause at will (a refused connection, a refused
// request, a session's start) are written once and then counted: the first
// of an interval is written whole, the rest only add to a count that one
// line reports once the interval is over ("12185 more requests refused in
// the last minute"). A flood then costs the log two lines a minute, not one
// line a request.
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace kivo {

// The longest value a peer made (a header, a path, a datagram) that a log
// line shows whole.
inline constexpr size_t kLogValueLength = 200;

// A value a peer made as a log line shows it: cut to kLogValueLength bytes
// with "..." after it, and control characters (a line end would start a
// line of the peer's own) as '?'.
std::string peerValue(std::string_view text);

class LogRate {
 public:
  using Clock = std::chrono::steady_clock;

  // `counted` names what is counted, as the count line says it:
  // "requests refused" gives "N more requests refused in the last minute".
  explicit LogRate(std::string counted, Clock::duration interval = standardInterval());
  // A minute; KIVO_LOG_INTERVAL_MS in the environment (milliseconds)
  // shortens it, so that a test sees a count without waiting a minute.
  static Clock::duration standardInterval();
  LogRate(const LogRate&) = delete;
  LogRate& operator=(const LogRate&) = delete;

  // One more such line: true when it is to be written (the first of an
  // interval), false when it was only counted. The count line of an
  // interval that has ended comes back in *due ("" when none); it goes to
  // the log before this line.
  bool admit(std::string* due, Clock::time_point now = Clock::now());
  // The count line of an interval that has ended by now, "" when none. A
  // serving loop asks now and then, so that a flood that stopped is told
  // without waiting for the next line of its kind.
  std::string due(Clock::time_point now = Clock::now());
  // When due() will have a line: the end of an interval that counted some;
  // Clock::time_point::max() when none is pending. A loop waits no longer.
  Clock::time_point dueAt();
  // The count line of whatever was counted and not yet told, ended or not
  // ("in the last 12 seconds"): at a program's end.
  std::string rest(Clock::time_point now = Clock::now());

 private:
  std::string lineLocked(Clock::time_point now, bool whole);

  std::mutex mutex_;
  const std::string counted_;
  const Clock::duration interval_;
  bool open_ = false;  // an interval runs since start_
  Clock::time_point start_;
  uint64_t count_ = 0;  // lines not written in it
};

}  // namespace kivo
