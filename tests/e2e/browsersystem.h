// The fixture of browser tests on the running system: the daemon, kivoserv
// and kivoweb on the sample libraries, and headless Chromium driven over
// its DevTools pipe. Chromium is required in CI.
#pragma once
#include "tests/e2e/system.h"
#include "tests/support/devtools.h"
#include "tests/support/requiretool.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo::test {

inline constexpr const char* kChromium = "/usr/bin/chromium";

class BrowserOnSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    KIVO_REQUIRE_TOOL(fileExists(kChromium), "chromium");
    ASSERT_EQ(system.start(), "");
    ASSERT_TRUE(browser.start(kChromium, profile.path()));
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(system.webPort) + "/kivoserv"; }

  RunningSystem system;
  TempDir profile;
  DevToolsBrowser browser;
};

}  // namespace kivo::test
