// The fixture of browser tests on the running system: the daemon, kivoserv
// and kivoweb on the sample libraries, and headless Chromium driven over
// its DevTools pipe. Skipped without Chromium.
#pragma once
#include "tests/e2e/system.h"
#include "tests/support/devtools.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo::test {

inline constexpr const char* kChromium = "/usr/bin/chromium";

class BrowserOnSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fileExists(kChromium)) GTEST_SKIP() << "chromium is not installed";
    ASSERT_EQ(system.start(), "");
    if (!system.daemonServes()) GTEST_SKIP() << "the daemon does not serve VEZ yet";
    ASSERT_TRUE(browser.start(kChromium, profile.path()));
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(system.webPort) + "/kivoserv"; }

  RunningSystem system;
  TempDir profile;
  DevToolsBrowser browser;
};

}  // namespace kivo::test
