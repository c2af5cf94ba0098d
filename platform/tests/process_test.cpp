#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "platform/folders.h"
#include "tests/support/testsupport.h"

namespace {

using namespace std::chrono_literals;
using kivo::test::processesOfExecutable;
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

// A started program holds standard input, output and error, and none of
// the descriptors of the process that started it.
TEST(Process, SpawnPassesNoOtherDescriptor) {
  kivo::test::TempDir dir;
  int kept = ::open("/dev/null", O_RDONLY);  // without close-on-exec
  ASSERT_GE(kept, 3);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  kivo::platform::SpawnOptions options;
  options.outputFile = dir.file("out.log");
  pid_t pid = kivo::platform::spawnProgram("/bin/sh", {"-c", "ls /proc/$$/fd"}, options);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(kivo::test::waitUntil([&] { return kivo::platform::reapChild(pid); }, 30s));
  EXPECT_EQ(readFile(dir.file("out.log")), "0\n1\n2\n");
  ::close(kept);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

// What a started process was given, told apart from what it was not
// given and from a process that cannot be read.
TEST(Process, AVariableOfAnotherProcesssEnvironmentIsReadOrMissing) {
  kivo::platform::SpawnOptions options;
  options.environment = {{"KIVO_TMP", "/tmp/kivo probe"}, {"KIVO_PROBE_EMPTY", ""}};
  pid_t pid = kivo::platform::spawnProgram("/bin/sh", {"-c", "while :; do sleep 1; done"}, options);
  ASSERT_GT(pid, 0);
  std::optional<std::string> value;
  // Until the child has run the program it shows this process's environment.
  EXPECT_TRUE(kivo::test::waitUntil(
      [&] { return kivo::platform::processEnvironmentValue(pid, "KIVO_TMP", &value) && value; }, 30s));
  EXPECT_EQ(value, std::optional<std::string>("/tmp/kivo probe"));
  EXPECT_TRUE(kivo::platform::processEnvironmentValue(pid, "KIVO_PROBE_EMPTY", &value));
  EXPECT_EQ(value, std::optional<std::string>(""));
  // A prefix of a set name is not that name.
  EXPECT_TRUE(kivo::platform::processEnvironmentValue(pid, "KIVO_TM", &value));
  EXPECT_FALSE(value);
  EXPECT_TRUE(kivo::platform::stopProcesses(std::vector<pid_t>{pid}, 500ms));
  value = "left";
  EXPECT_FALSE(kivo::platform::processEnvironmentValue(pid, "KIVO_TMP", &value)) << "an ended process";
  EXPECT_FALSE(value);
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

// A copy of sh under a path of its own, run as a stand-in server whose pid
// files the tests write into their own temp folder.
class PidFileProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("KIVO_TMP");
    if (old) saved = old;
    setenv("KIVO_TMP", tmp.path().c_str(), 1);
    kivo::platform::resetTempFolder();
    probe = bin.file("probe");
    ASSERT_TRUE(kivo::test::writeFile(probe, readFile("/bin/sh")));
    ASSERT_EQ(chmod(probe.c_str(), 0755), 0);
  }
  void TearDown() override {
    for (pid_t pid : started) {
      kill(pid, SIGKILL);
      kivo::test::waitUntil([&] { return kivo::platform::reapChild(pid) || kill(pid, 0) != 0; }, 30s);
    }
    if (saved.empty()) unsetenv("KIVO_TMP");
    else setenv("KIVO_TMP", saved.c_str(), 1);
    kivo::platform::resetTempFolder();
  }
  pid_t startProbe(const std::string& program = "") {
    pid_t pid = kivo::platform::spawnProgram(program.empty() ? probe : program, {"-c", "while :; do sleep 1; done"}, {});
    if (pid > 0) started.push_back(pid);
    return pid;
  }
  // The pid file with that text, its time moved by the seconds given.
  void pidFile(const std::string& text, long moved = 0) {
    std::string path = tmp.file("kivoprobe.pid");
    ASSERT_TRUE(kivo::test::writeFile(path, text));
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec += moved;
    timespec times[2] = {now, now};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  kivo::test::TempDir tmp, bin;
  std::string saved, probe;
  std::vector<pid_t> started;
};

TEST_F(PidFileProcesses, OnlyALiveProcessOfTheExecutableStartedBeforeItsPidFileIsTaken) {
  pid_t server = startProbe();
  ASSERT_GT(server, 0);
  pid_t other = startProbe("/bin/sh");
  ASSERT_GT(other, 0);
  pid_t ended = startProbe();
  ASSERT_GT(ended, 0);
  kill(ended, SIGKILL);
  ASSERT_TRUE(kivo::test::waitUntil([&] { return kivo::platform::reapChild(ended); }, 30s));
  ASSERT_TRUE(kivo::test::waitUntil([&] { return kivo::platform::runsExecutable(kivo::platform::processStart(server), probe); }, 30s));
  struct Case {
    const char* what;
    std::string text;
    long moved;
    pid_t taken;
  } cases[] = {
      {"the server, written after its start", std::to_string(server) + "\n", 0, server},
      {"another executable", std::to_string(other) + "\n", 0, 0},
      {"an ended process", std::to_string(ended) + "\n", 0, 0},
      // The writer ended long ago and the pid went to a later process.
      {"a process started after the file was written", std::to_string(server) + "\n", -3600, 0},
      {"no number", "none\n", 0, 0},
  };
  for (const Case& c : cases) {
    pidFile(c.text, c.moved);
    EXPECT_EQ(kivo::platform::processOfPidFile("kivoprobe", probe).pid, c.taken) << c.what;
  }
  unlink(tmp.file("kivoprobe.pid").c_str());
  EXPECT_FALSE(kivo::platform::processOfPidFile("kivoprobe", probe)) << "no pid file";
}

TEST_F(PidFileProcesses, WatchKnowsAServerByItsStartOnceTakenAndStopsWhatItStarted) {
  kivo::platform::PidFileWatch watch;
  pid_t server = startProbe();
  ASSERT_GT(server, 0);
  pidFile(std::to_string(server) + "\n");
  ASSERT_TRUE(kivo::test::waitUntil([&] { return bool(watch.named("kivoprobe", probe)); }, 30s));
  // A clock set forward after the file was written: still the same start.
  pidFile(std::to_string(server) + "\n", -3600);
  EXPECT_EQ(watch.named("kivoprobe", probe).pid, server);

  // A start of its own that has written no pid file yet is stopped with it.
  pid_t starting = startProbe();
  ASSERT_GT(starting, 0);
  watch.started("kivoprobe", kivo::platform::processStart(starting));
  auto stop = watch.toStop("kivoprobe", probe);
  ASSERT_EQ(stop.size(), 2u);
  EXPECT_TRUE(kivo::platform::stopProcesses(stop, 2000ms));
  EXPECT_NE(kill(server, 0), 0);
  EXPECT_NE(kill(starting, 0), 0);
  EXPECT_FALSE(watch.named("kivoprobe", probe));
  EXPECT_TRUE(watch.toStop("kivoprobe", probe).empty());
}

TEST_F(PidFileProcesses, StopLeavesAProcessAloneThatIsNotTheStartItWasGiven) {
  pid_t pid = startProbe();
  ASSERT_GT(pid, 0);
  kivo::platform::ProcessStart start;
  ASSERT_TRUE(kivo::test::waitUntil([&] { return bool(start = kivo::platform::processStart(pid)); }, 30s));
  ++start.ticks;  // as a process that had this pid before
  EXPECT_TRUE(kivo::platform::stopProcesses(std::vector<kivo::platform::ProcessStart>{start}, 200ms));
  EXPECT_EQ(kill(pid, 0), 0);
}

}  // namespace
