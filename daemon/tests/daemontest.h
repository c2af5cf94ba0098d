// Shared fixture of the daemon's unit tests: a private temp folder (KIVO_TMP)
// and a library folder, with the log target cleared between tests.
#pragma once
#include "daemon/daemon.h"
#include "platform/folders.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace kivo::daemon {

class DaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("KIVO_TMP", dir.path() + "/tmp");
    env.set("HOME", dir.path());
    platform::resetTempFolder();
    platform::makeFolders(libs());
    clearLogTarget();
    holdLinesWithoutSink(false);
  }
  void TearDown() override { clearLogTarget(); }

  std::string libs() const { return dir.path() + "/libs"; }
  std::string tmp() const { return platform::tempFolder(); }

  // Builds a daemon from a configuration text; everything it logged (on
  // standard error and in its log file) lands in `logged`.
  std::unique_ptr<Daemon> build(const std::string& conf, unsigned flags = 0) {
    return buildFrom("LibraryPath " + libs() + "\n" + conf, flags);
  }
  std::unique_ptr<Daemon> buildFrom(const std::string& conf, unsigned flags = 0) {
    std::string path = dir.file("vexadaemon.conf");
    test::writeFile(path, conf);
    ::testing::internal::CaptureStderr();
    auto d = NewDaemon("vexadaemon", path, daemonKeywords(), flags, false);
    logged = ::testing::internal::GetCapturedStderr();
    logged += test::readFile(tmp() + "/vexadaemon.log");
    return d;
  }

  test::TempDir dir;
  test::ScopedEnv env{platform::resetTempFolder};
  std::string logged;
};

}  // namespace kivo::daemon
