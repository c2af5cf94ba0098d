// Tools that setup.sh installs (chromium, slapd, zip, unzip, ...). A test that
// needs a missing one fails in CI (CI=true) and elsewhere skips, saying why.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kivo::test {

inline bool inCi() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

}  // namespace kivo::test

// In a test body or a void SetUp: `present` false fails in CI, else skips.
#define KIVO_REQUIRE_TOOL(present, what)                                                        \
  do {                                                                                          \
    if (!(present)) {                                                                           \
      if (::kivo::test::inCi()) FAIL() << what << " is not installed (setup.sh installs it)";   \
      std::fprintf(stderr, "Skipped: %s is not installed (run setup.sh)\n", what);              \
      GTEST_SKIP() << what << " is not installed (run setup.sh)";                               \
    }                                                                                           \
  } while (0)
