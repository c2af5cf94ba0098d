// Logs kept within their size, at the start and while written.
#include "platform/logfiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/testsupport.h"

namespace {

using kivo::platform::logBackupName;
using kivo::platform::rotateLogFile;
using kivo::platform::RunningLog;
using kivo::test::fileExists;
using kivo::test::readFile;
using kivo::test::TempDir;
using kivo::test::writeFile;

// The number goes before a final .log, and otherwise at the very end. A dot in a folder's name or
// at the start of the file's name does not count as an extension.
TEST(LogFiles, BackupNames) {
  struct {
    const char* path;
    long n;
    const char* name;
  } cases[] = {
      {"/t/kivoweb.log", 1, "/t/kivoweb.1.log"},
      {"/t/vexadaemon.log", 3, "/t/vexadaemon.3.log"},
      {"/t/plain", 2, "/t/plain.2"},
      {"/t.d/plain", 1, "/t.d/plain.1"},
      {"/t/.hidden", 1, "/t/.hidden.1"},
      {"a.b.log", 1, "a.b.1.log"},
  };
  for (const auto& c : cases) EXPECT_EQ(logBackupName(c.path, c.n), c.name) << c.path;
}

TEST(LogFiles, RotatedAtTheLimitWithTheBackupsKept) {
  TempDir dir;
  const std::string log = dir.file("kivoweb.log");
  // The limit itself already counts as full: 99 bytes stay, 100 are rotated.
  writeFile(log, std::string(99, 'a'));
  EXPECT_FALSE(rotateLogFile(log, 100, 2)) << "below the limit";
  EXPECT_FALSE(rotateLogFile(log, 0, 2)) << "no limit";
  writeFile(log, std::string(100, 'a'));
  EXPECT_TRUE(rotateLogFile(log, 100, 2));
  // Rotating only moves the log away; making the new one is left to whoever writes next.
  EXPECT_FALSE(fileExists(log));
  writeFile(log, std::string(100, 'b'));
  EXPECT_TRUE(rotateLogFile(log, 100, 2));
  writeFile(log, std::string(100, 'c'));
  EXPECT_TRUE(rotateLogFile(log, 100, 2));
  // Three rotations with two backups: a goes to 1, then to 2 as b takes 1, and is lost when c
  // takes 1 and b moves to 2.
  EXPECT_EQ(readFile(dir.file("kivoweb.1.log")), std::string(100, 'c'));
  EXPECT_EQ(readFile(dir.file("kivoweb.2.log")), std::string(100, 'b'));
  EXPECT_FALSE(fileExists(dir.file("kivoweb.3.log")));
  // No count keeps one copy.
  writeFile(log, std::string(100, 'd'));
  EXPECT_TRUE(rotateLogFile(log, 100, 0));
  EXPECT_EQ(readFile(dir.file("kivoweb.1.log")), std::string(100, 'd'));
}

// The writers keep their descriptors: a FILE over one and a second
// descriptor (a redirected standard error) both go on into the new log.
TEST(LogFiles, RunningLogMovesItsWritersToTheNewFile) {
  TempDir dir;
  const std::string log = dir.file("vexadaemon.log");
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  int second = ::dup(fd);
  // The FILE gets a descriptor of its own, so that fclose at the end leaves fd and second open.
  std::FILE* file = ::fdopen(::dup(fd), "a");
  ASSERT_TRUE(file);
  RunningLog running;
  running.configure(log, 1000, 3);
  // Each descriptor that writes to the log has to be listed, the one inside the FILE too; one left
  // out would go on writing into the renamed file.
  running.setDescriptors({fd, second, ::fileno(file)});
  size_t rotations = 0;
  for (int i = 0; i < 500; ++i) {
    std::fprintf(file, "line %03d of the file\n", i);
    // Without the flush the line would wait in the FILE's buffer, and the size check would not see
    // it.
    std::fflush(file);
    (void)!::write(second, "other\n", 6);
    if (running.keepWithinSize()) ++rotations;
    struct stat st;
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    // A round writes 21 and 6 bytes, so the 64 leave room for the last round before a rotation.
    ASSERT_LT(st.st_size, 1000 + 64) << i;
  }
  // 500 rounds of 27 bytes are 13500, enough for about 13 rotations at 1000 bytes each.
  EXPECT_GT(rotations, 5u);
  EXPECT_NE(readFile(log).find("line 499"), std::string::npos);
  EXPECT_TRUE(fileExists(dir.file("vexadaemon.3.log")));
  EXPECT_FALSE(fileExists(dir.file("vexadaemon.4.log")));
  // Close-on-exec stays as it was on each descriptor.
  EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  std::fclose(file);
  ::close(second);
  ::close(fd);
}

TEST(LogFiles, RunningLogWithoutLimitIsLeftAlone) {
  TempDir dir;
  const std::string log = dir.file("kivoweb.log");
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  RunningLog running;
  // A limit of 0 turns rotation off, so the 5000 bytes written below stay in the one file.
  running.configure(log, 0, 1);
  running.setDescriptors({fd});
  (void)!::write(fd, std::string(5000, 'x').data(), 5000);
  EXPECT_FALSE(running.keepWithinSize());
  EXPECT_FALSE(fileExists(dir.file("kivoweb.1.log")));
  ::close(fd);
}

}  // namespace
