// Tools that setup.sh installs (chromium, slapd, zip, unzip, ...). A test that
// needs a missing one fails, saying why: a skip would pass unseen.
#pragma once
#include <gtest/gtest.h>

// In a test body or a void SetUp: `present` false fails the test.
#define KIVO_REQUIRE_TOOL(present, what)                                          \
  do {                                                                            \
    if (!(present)) FAIL() << what << " is not installed (setup.sh installs it)"; \
  } while (0)
