/*
 * Thins out repeated log lines by interval. admit() opens an interval and counts the calls that
 * fall inside it; admit(), due() or rest() later turns that count into text through lineLocked(),
 * which also closes the interval, so each count is told once. The state they share is guarded by
 * one mutex.
 */
#include "base/util/lograte.h"

#include <cstdlib>

namespace kivo {

std::string peerValue(std::string_view text) {
  const bool cut = text.size() > kLogValueLength;
  std::string out(cut ? text.substr(0, kLogValueLength) : text);
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  if (cut) out += "...";
  return out;
}

LogRate::Clock::duration LogRate::standardInterval() {
  // Read once per process, so a later change of the variable has no effect. "250" gives 250 ms;
  // "0", "5s" and "3600001" fall back to a minute.
  static const Clock::duration interval = [] () -> Clock::duration {
    const char* text = std::getenv("KIVO_LOG_INTERVAL_MS");
    if (!text || !*text) return std::chrono::minutes(1);
    char* end = nullptr;
    long long ms = std::strtoll(text, &end, 10);
    if (*end != '\0' || ms <= 0 || ms > 3600000) return std::chrono::minutes(1);
    return std::chrono::milliseconds(ms);
  }();
  return interval;
}

LogRate::LogRate(std::string counted, Clock::duration interval) : counted_(std::move(counted)), interval_(interval) {}

// The caller must hold mutex_. Even with nothing counted, when the result is "", the interval ends
// here.
std::string LogRate::lineLocked(Clock::time_point now, bool whole) {
  std::string line;
  if (count_ > 0) {
    line = std::to_string(count_) + " more " + counted_ + " in the last ";
    // An ended interval is told by its nominal length, however late the call comes.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(whole ? interval_ : now - start_).count();
    if (seconds == 60) line += "minute";
    else line += std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
  }
  count_ = 0;
  open_ = false;
  return line;
}

bool LogRate::admit(std::string* due, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  due->clear();
  if (open_ && now - start_ < interval_) {
    ++count_;
    return false;
  }
  if (open_) *due = lineLocked(now, true);
  open_ = true;
  start_ = now;
  return true;
}

std::string LogRate::due(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_ || now - start_ < interval_) return std::string();
  return lineLocked(now, true);
}

LogRate::Clock::time_point LogRate::dueAt() {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_ && count_ > 0 ? start_ + interval_ : Clock::time_point::max();
}

std::string LogRate::rest(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  return lineLocked(now, false);
}

}  // namespace kivo
