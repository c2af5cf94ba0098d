// The fixture of end-to-end suites that share one running system, started
// before the suite's first test and stopped after its last. Suite::prepare
// gets the system before its start (to add files) and returns the manifests
// of the suite's own archives.
#pragma once
#include "tests/e2e/system.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo::test {

template <class Suite>
class SharedSystemTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    system_ = new RunningSystem;
    failure_ = system_->start(Suite::prepare(*system_));
  }
  static void TearDownTestSuite() {
    delete system_;
    system_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(failure_, "");
  }

  static inline RunningSystem* system_ = nullptr;
  static inline std::string failure_;
};

}  // namespace kivo::test
