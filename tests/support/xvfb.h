// A private Xvfb for the X tests: on a display it picks itself
// (-displayfd), reachable only through its local socket; stopped at the end.
#pragma once
#include <functional>
#include <string>

#include "desktop/headless.h"
#include "tests/support/testsupport.h"

namespace kivo::test {

inline constexpr const char* kXvfb = "/usr/bin/Xvfb";

class Xvfb {
 public:
  // A screen of that size, 24 bits deep, that reports the resolution in
  // dots per inch (0: the server's own default).
  explicit Xvfb(int width = 640, int height = 480, int dpi = 0);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }
  void kill();

 private:
  Process process_;
  std::string display_;
};

// Pumps the thread (and with it the presenter) until the condition holds.
// For programs on the desktop layer only.
inline bool pumpUntil(const std::function<bool()>& condition) {
  return waitUntil(
      [&] {
        kivo::ui::pumpUntilIdle();
        return condition();
      },
      kWaitLimit, std::chrono::milliseconds(10));
}

}  // namespace kivo::test
