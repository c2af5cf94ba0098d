/*
 * Checks how log lines are formatted, filtered, held and written, and how the daemon picks and
 * rotates its log file. The LogTest cases make a sink on a temporary file the log target, log
 * through logMessage and read the file back; cases without a target capture standard error
 * instead. The DaemonTest cases start a daemon from configuration text and look at the files and
 * messages it leaves. Target and level are shared by the whole process, so each case sets what it
 * relies on and the fixture takes its sink out again.
 */
#include "daemon/core/log.h"
#include "daemon/tests/daemontest.h"

#include <fcntl.h>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace kivo::daemon {
namespace {

// Used with regex_match, which has to cover the whole line: two lines run together, or one with
// its front cut off, do not pass.
const std::regex kSinkLine(R"(\[\d+\]\[[0-9a-f]+\] \d{4}-\d\d-\d\d \d\d:\d\d:\d\d (Emrg|Alrt|Crit|Err\.|Warn|Note|Info|Dbg\.): .*)");

// A final newline adds no empty line, so the size of the result is the number of lines logged.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(LogLevels, NamesAndWords) {
  // Case does not matter. "E" and "Extra" are not taken for error or emergency but give 6, as an
  // empty name does, while the unknown "x" gives 7.
  const std::vector<std::pair<std::string, int>> names = {
      {"Alert", 1}, {"crit", 2},  {"Emergency", 0}, {"error", 3}, {"E", 6},     {"Extra", 6},
      {"Info", 6},  {"Notice", 5}, {"warn", 4},     {"Debug", 7}, {"", 6},      {"x", 7}};
  for (const auto& [name, level] : names) EXPECT_EQ(levelFromName(name), level) << name;
  EXPECT_STREQ(levelWord(3), "Err.");
  EXPECT_STREQ(levelWord(7), "Dbg.");
  // Levels run from 0 to 7; a number on either side gives "?" rather than a read outside the table
  // of words.
  EXPECT_STREQ(levelWord(8), "?");
  EXPECT_STREQ(levelWord(-1), "?");
}

class LogTest : public DaemonTest {
 protected:
  // A sink writing to a file of the temp folder.
  void SetUp() override {
    DaemonTest::SetUp();
    path = dir.file("sink.log");
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    sink.setFd(fd);
  }
  void TearDown() override {
    // The sink leaves the log before its descriptor is closed; in the other order a late line
    // could go to a closed or reused descriptor.
    clearLogTarget();
    close(fd);
  }
  std::string path;
  int fd = -1;
  VezError sink{"vexadaemon", 0};
};

TEST_F(LogTest, SinkLineFormatAndLevelFilter) {
  // Warn is level 4 and the limit is inclusive: kWarn is written, while kInfo, a higher number, is
  // dropped.
  setLogTarget(&sink, levelFromName("Warn"));
  logMessage(kInfo, "not written %d", 1);
  logMessage(kWarn, "written %s", "here");
  auto got = lines(test::readFile(path));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(std::regex_match(got[0], kSinkLine)) << got[0];
  EXPECT_NE(got[0].find(" Warn: written here"), std::string::npos);
  EXPECT_EQ(got[0].rfind("[" + std::to_string(getpid()) + "][", 0), 0u);
}

TEST_F(LogTest, LongTextIsCutAndDataIsNeverAFormat) {
  setLogTarget(&sink, 7);
  logMessage(kNote, "%s", std::string(2000, 'a').c_str());
  // The argument holds format characters and has to come out unchanged. Formatting the finished
  // text a second time would look for arguments that are not there.
  logMessage(kNote, "%s", "%s%n%x");
  auto got = lines(test::readFile(path));
  ASSERT_EQ(got.size(), 2u);
  // "Note: " has six characters, so the size less its position less 6 is the length of the text
  // alone.
  EXPECT_EQ(got[0].size() - got[0].find("Note: ") - 6, kMaxLogText);
  EXPECT_NE(got[1].find("Note: %s%n%x"), std::string::npos);
}

TEST_F(LogTest, LastTextIsKeptPerThread) {
  setLogTarget(&sink, 7);
  logMessage(kNote, "main thread");
  std::string other;
  std::thread t([&] {
    logMessage(kNote, "other thread");
    // Read inside the thread, because the last text belongs to the thread that logged it. The main
    // thread's text has to survive this later message.
    other = VezError::lastText();
  });
  t.join();
  EXPECT_EQ(other, "other thread");
  EXPECT_EQ(VezError::lastText(), "main thread");
}

TEST_F(LogTest, ConcurrentLinesStayWhole) {
  setLogTarget(&sink, 7);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) logMessage(kInfo, "thread %d line %d %s", t, i, std::string(100, 'x').c_str());
    });
  for (auto& t : threads) t.join();
  auto got = lines(test::readFile(path));
  // Eight threads with 200 lines each make 1600. A torn or merged line changes this count or fails
  // the pattern below.
  ASSERT_EQ(got.size(), 1600u);
  for (const auto& l : got) ASSERT_TRUE(std::regex_match(l, kSinkLine)) << l;
}

TEST_F(LogTest, FallbackWithoutDaemon) {
  ::testing::internal::CaptureStderr();
  // The fixture has opened its sink but not made it the target, so the line goes to standard
  // error, in a form without the second bracketed field.
  logMessage(kErr, "no daemon yet");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(
      err, std::regex(R"(\[\d+\] \d{4}-\d\d-\d\d \d\d:\d\d:\d\d Err\.: no daemon yet\n)")))
      << err;
}

// A reconfiguration: the old daemon's last lines and the new one's first
// wait for the new sink, in order and at its level.
TEST_F(LogTest, HeldLinesGoToTheNextSink) {
  setLogTarget(&sink, 7);
  logMessage(kNote, "old daemon");
  clearLogTarget();
  ::testing::internal::CaptureStderr();
  holdLinesWithoutSink(true);
  logMessage(kInfo, "session ended");
  // Held like the others, though the sink to come takes levels up to 6 only: the level is applied
  // on delivery, which drops this line.
  logMessage(kDbg, "below the new level");
  logMessage(kErr, "new configuration read");
  // The new sink has to be in place before holding ends, or the held lines would go to the
  // fallback.
  setLogTarget(&sink, levelFromName("Info"));
  holdLinesWithoutSink(false);
  logMessage(kNote, "new daemon");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  auto got = lines(test::readFile(path));
  // One line from before the change, two of the three held ones and one from after it.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_NE(got[0].find(" Note: old daemon"), std::string::npos);
  EXPECT_NE(got[1].find(" Info: session ended"), std::string::npos);
  EXPECT_NE(got[2].find(" Err.: new configuration read"), std::string::npos);
  EXPECT_NE(got[3].find(" Note: new daemon"), std::string::npos);
  for (const auto& l : got) EXPECT_TRUE(std::regex_match(l, kSinkLine)) << l;
}

// A failed reconfiguration: no new sink, so the held lines (the reason)
// go where lines without a daemon go.
TEST_F(LogTest, HeldLinesWithoutANewSinkGoToTheFallback) {
  setLogLevel(7);
  ::testing::internal::CaptureStderr();
  holdLinesWithoutSink(true);
  logMessage(kErr, "Value for keyword is wrong");
  logMessage(kErr, "Initialization failed, aborting.");
  // With the two errors above, kMaxHeldLines + 7 lines are logged. The earliest are kept, so the
  // reason of the failure survives, and one closing line reports the 7 lost.
  for (size_t i = 0; i < kMaxHeldLines + 5; ++i) logMessage(kInfo, "line %zu", i);
  holdLinesWithoutSink(false);
  std::string err = ::testing::internal::GetCapturedStderr();
  auto got = lines(err);
  ASSERT_EQ(got.size(), kMaxHeldLines + 1);
  EXPECT_TRUE(std::regex_match(got[0], std::regex(R"(\[\d+\] \d{4}-\d\d-\d\d \d\d:\d\d:\d\d Err\.: Value for keyword is wrong)")))
      << got[0];
  EXPECT_NE(got[1].find("Err.: Initialization failed, aborting."), std::string::npos);
  EXPECT_NE(got.back().find("Warn: 7 log lines lost during reconfiguration"), std::string::npos) << got.back();
}

// Rotation at start: the log of 2 MB with MaxLogSize 1 moves to its backups.
TEST_F(DaemonTest, LogRotationKeepsMaxLogBackups) {
  struct Case {
    const char* what;
    std::string conf;
    std::vector<std::string> expected;  // files after the start, besides the log
    bool rotated;
  };
  // MaxLogSize counts megabytes: the 2 MB log exceeds 1 but not 3, and 0 turns rotation off.
  const std::vector<Case> cases = {
      {"two backups", "MaxLogSize 1\nMaxLogBackups 2\n", {"d.1.log", "d.2.log"}, true},
      {"zero backups keep one", "MaxLogSize 1\nMaxLogBackups 0\n", {"d.1.log"}, true},
      {"size 0 never rotates", "MaxLogSize 0\nMaxLogBackups 2\n", {"d.1.log", "d.2.log"}, false},
      {"smaller than the limit", "MaxLogSize 3\nMaxLogBackups 2\n", {"d.1.log", "d.2.log"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the daemon, so that the daemon ends and closes its log before the folder
    // goes.
    test::TempDir logs;
    test::writeFile(logs.file("d.log"), std::string(2 * 1048576, 'L'));
    test::writeFile(logs.file("d.1.log"), "one");
    test::writeFile(logs.file("d.2.log"), "two");
    // LogFile comes ahead of the size keywords here, so rotation has to work whatever their order
    // in the file.
    auto d = build("LogFile " + logs.file("d.log") + "\n" + c.conf);
    ASSERT_TRUE(d) << logged;
    for (const auto& name : c.expected) EXPECT_TRUE(test::fileExists(logs.file(name))) << name;
    EXPECT_FALSE(test::fileExists(logs.file("d.3.log")));
    if (c.rotated) {
      EXPECT_EQ(test::readFile(logs.file("d.1.log")).size(), 2u * 1048576);
      EXPECT_LT(test::readFile(logs.file("d.log")).size(), 1000u);
      if (c.expected.size() == 2) {
        // The backups moved up by one: "one" went from d.1.log to d.2.log and replaced "two".
        EXPECT_EQ(test::readFile(logs.file("d.2.log")), "one");
      }
    } else {
      EXPECT_EQ(test::readFile(logs.file("d.1.log")), "one");
    }
  }
}

TEST_F(DaemonTest, UnwritableLogFileFallsBackToTheDefault) {
  auto d = build("LogFile " + dir.path() + "/no/such/folder/x.log\n");
  // A bad log path does not keep the daemon from starting; it reports the path and goes on with
  // the default.
  ASSERT_TRUE(d);
  EXPECT_EQ(d->logPath(), tmp() + "/vexadaemon.log");
  EXPECT_NE(logged.find("Log file path or location specified in the configuration file"), std::string::npos);
  EXPECT_NE(logged.find("Default log file path is taken as " + tmp() + "/vexadaemon.log"), std::string::npos);
}

TEST(SplitPath, DirectoryBaseExtension) {
  struct Case { const char* path; const char* dir; const char* base; const char* ext; };
  // A dot in a folder name is no extension, only the last dot of the file name divides it, and a
  // path without a separator lands whole in the directory part.
  const Case cases[] = {{"/a/b/vexadaemon.log", "/a/b/", "vexadaemon", ".log"},
                        {"/a/b.d/log", "/a/b.d/", "log", ""},
                        {"c:\\tmp\\x.y.log", "c:\\tmp\\", "x.y", ".log"},
                        {"plain.log", "plain.log", "", ""}};
  for (const Case& c : cases) {
    std::string dir, base, ext;
    Daemon::splitPath(c.path, dir, base, ext);
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(base, c.base) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
}

}  // namespace
}  // namespace kivo::daemon
