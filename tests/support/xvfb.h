// A private Xvfb for the X tests: on a display it picks itself
// (-displayfd), reachable only through its local socket; stopped at the end.
#pragma once
#include <string>

#include "tests/support/testsupport.h"

namespace kivo::test {

inline constexpr const char* kXvfb = "/usr/bin/Xvfb";

class Xvfb {
 public:
  Xvfb();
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

}  // namespace kivo::test
