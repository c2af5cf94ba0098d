#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>

#include "tests/support/testsupport.h"

namespace {

using namespace std::chrono_literals;
using kivo::platform::processesOfExecutable;
using kivo::test::readFile;

TEST(Process, SpawnGivesArgumentsWorkingFolderEnvironmentAndOutputFile) {
  kivo::test::TempDir dir;
  kivo::platform::SpawnOptions options;
  options.workingFolder = dir.path();
  options.outputFile = dir.file("out.log");
  options.environment = {{"KIVO_PROBE", "a b;c"}};
  // One argument with blanks and shell characters stays one argument.
  pid_t pid = kivo::platform::spawnProgram(
      "/bin/sh", {"-c", "printf '%s|%s|%s|' \"$1\" \"$PWD\" \"$KIVO_PROBE\"; cat; echo err >&2", "sh", "x y;$(z)"},
      options);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(kivo::test::waitUntil([&] { return kivo::platform::reapChild(pid); }, 30s));
  EXPECT_EQ(readFile(dir.file("out.log")), "x y;$(z)|" + dir.path() + "|a b;c|err\n");
}

TEST(Process, MissingProgramIsAFailedSpawn) {
  EXPECT_EQ(kivo::platform::spawnProgram("/nonexistent/kivoprog", {}, {}), -1);
}

TEST(Process, StopAsksFirstThenForcesAndOnlyTheExecutableOfThatPathCounts) {
  kivo::test::TempDir dir;
  // A copy of sh under another path: processes of /bin/sh are not its.
  ASSERT_TRUE(kivo::test::writeFile(dir.file("probe"), readFile("/bin/sh")));
  ASSERT_EQ(chmod(dir.file("probe").c_str(), 0755), 0);
  kivo::platform::SpawnOptions options;
  pid_t polite = kivo::platform::spawnProgram(dir.file("probe"), {"-c", "while :; do sleep 1; done"}, options);
  pid_t stubborn =
      kivo::platform::spawnProgram(dir.file("probe"), {"-c", "trap '' TERM; while :; do sleep 1; done"}, options);
  ASSERT_GT(polite, 0);
  ASSERT_GT(stubborn, 0);
  ASSERT_TRUE(kivo::test::waitUntil([&] { return processesOfExecutable(dir.file("probe")).size() == 2; }, 30s));
  EXPECT_TRUE(kivo::platform::stopProcesses(processesOfExecutable(dir.file("probe")), 500ms));
  EXPECT_TRUE(processesOfExecutable(dir.file("probe")).empty());
  EXPECT_NE(kill(polite, 0), 0);  // ended and reaped
  EXPECT_NE(kill(stubborn, 0), 0);
}

TEST(Process, OutputOfAProgramThatDoesNotEndIsGivenUp) {
  EXPECT_EQ(kivo::platform::programOutput("/bin/sh", {"-c", "echo Version: kivo KVX 1"}, 30s),
            "Version: kivo KVX 1\n");
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(kivo::platform::programOutput("/bin/sh", {"-c", "echo partial; exec sleep 60"}, 300ms), "");
  EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
  EXPECT_EQ(kivo::platform::programOutput("/nonexistent/kivoprog", {"-ver"}, 1s), "");
}

}  // namespace
