/*
 * Checks where the temp and install folders come from, and that pid files and logs are made for
 * the user alone. Each test works in its own TempDir, and those that depend on the environment
 * point its variables there. The temp folder is remembered between calls, so a changed variable
 * counts only after resetTempFolder(). The pid file test finds its file through that same temp
 * folder.
 */
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/pidfile.h"
#include "tests/support/testsupport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo::platform {
namespace {

TEST(TempFolder, OrderOfTheEnvironmentAndMode) {
  test::ScopedEnv env(resetTempFolder);  // the temp folder is read again without the test's values
  test::TempDir dir;
  env.unset("KIVO_TMP");
  env.unset("USERPROFILE");
  env.set("HOME", dir.path());
  resetTempFolder();
  EXPECT_EQ(tempFolder(), dir.path() + "/KIVO_TMP");
  struct stat st;
  ASSERT_EQ(stat(tempFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // HOME is still set, so this shows USERPROFILE going before it; the next step shows KIVO_TMP
  // going before both.
  env.set("USERPROFILE", dir.path() + "/u");
  resetTempFolder();
  EXPECT_EQ(tempFolder(), dir.path() + "/u/KIVO_TMP");

  // KIVO_TMP names the folder itself, so no further part is added to it, and its final slash is
  // dropped.
  env.set("KIVO_TMP", dir.path() + "/t/");
  resetTempFolder();
  EXPECT_EQ(tempFolder(), dir.path() + "/t");
}

TEST(InstallFolder, EnvironmentThenKeyFileThenExecutable) {
  test::ScopedEnv env(resetTempFolder);
  test::TempDir dir;
  env.set("KIVO_HOME", "/opt/kivo");
  EXPECT_EQ(installFolder(), "/opt/kivo");
  // There is no reset between the calls here: installFolder() has to look at its sources anew each
  // time.
  env.unset("KIVO_HOME");
  env.set("HOME", dir.path());
  ASSERT_TRUE(makeFolders(dir.path() + "/.config/kivo"));
  // The value is read past a comment line, with the blanks around it trimmed.
  test::writeFile(dir.path() + "/.config/kivo/registry", "# install folder\nAppPaths = /srv/kivo \n");
  EXPECT_EQ(installFolder(), "/srv/kivo");
  unlink((dir.path() + "/.config/kivo/registry").c_str());
  // A machine with a system-wide key file could name another folder, so the fallback is checked
  // only without one.
  if (!test::fileExists("/etc/kivo/registry")) {
    EXPECT_EQ(installFolder(), executableFolder());
  }
}

TEST(PidFile, WrittenWithPidAndRemovedOnlyWhenOurs) {
  test::ScopedEnv env(resetTempFolder);
  test::TempDir dir;
  env.set("KIVO_TMP", dir.path());
  resetTempFolder();
  const mode_t mask = umask(0);  // a umask that lets all through changes nothing
  ASSERT_TRUE(writePidFile("kivotest"));
  umask(mask);
  EXPECT_EQ(test::readFile(dir.path() + "/kivotest.pid"), std::to_string(getpid()) + "\n");
  struct stat st;
  ASSERT_EQ(stat((dir.path() + "/kivotest.pid").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(readPidFile("kivotest"), getpid());
  // The file now names another process, so removePidFile() has to compare the number with its own
  // pid and leave the file.
  test::writeFile(dir.path() + "/kivotest.pid", "1\n");
  removePidFile("kivotest");
  EXPECT_TRUE(test::fileExists(dir.path() + "/kivotest.pid"));
  ASSERT_TRUE(writePidFile("kivotest"));
  removePidFile("kivotest");
  EXPECT_FALSE(test::fileExists(dir.path() + "/kivotest.pid"));
}

// A temp folder open to other users is kept as it is, and said so once;
// a private one is not mentioned.
TEST(TempFolder, OneOpenToOthersIsKeptAndSaid) {
  test::ScopedEnv env(resetTempFolder);
  test::TempDir dir;
  struct Case {
    mode_t mode;
    bool said;
  } cases[] = {{0755, true}, {0750, true}, {0701, true}, {0700, false}};
  for (const Case& c : cases) {
    // The mode goes into the name in decimal, 0755 as t493, which gives each case its own folder.
    const std::string folder = dir.path() + "/t" + std::to_string(c.mode);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The umask cuts the mode given to mkdir but not the one given to chmod.
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    env.set("KIVO_TMP", folder);
    resetTempFolder();
    testing::internal::CaptureStderr();
    EXPECT_EQ(tempFolder(), folder);
    // The second call falls in the same capture, so the exact comparison below fails if the
    // warning comes twice.
    EXPECT_EQ(tempFolder(), folder);
    const std::string said = testing::internal::GetCapturedStderr();
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
    if (!c.said) {
      EXPECT_EQ(said, "");
      continue;
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(c.mode));
    EXPECT_EQ(said, std::string(program_invocation_short_name) + ": the temp folder " + folder +
                        " is open to other users (mode " + mode +
                        "): they can read its logs and notes. Make it private with: chmod 700 " + folder + "\n");
  }
}

// Logs are the user's alone: a new one is made 0600 whatever the umask, and
// one of ours found open to others is closed to them; appends go to its end.
TEST(PrivateLog, MadeAndKeptForTheUserAlone) {
  test::TempDir dir;
  const std::string fresh = dir.path() + "/fresh.log", older = dir.path() + "/older.log";
  ASSERT_TRUE(test::writeFile(older, "before\n"));
  ASSERT_EQ(chmod(older.c_str(), 0644), 0);
  // With no umask to help, the 0600 has to come from openPrivateLog() itself.
  const mode_t mask = umask(0);
  for (const std::string& path : {fresh, older}) {
    std::FILE* f = openPrivateLog(path);
    ASSERT_NE(f, nullptr) << path;
    std::fputs("line\n", f);
    std::fclose(f);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
  }
  umask(mask);
  EXPECT_EQ(test::readFile(fresh), "line\n");
  EXPECT_EQ(test::readFile(older), "before\nline\n");
  EXPECT_EQ(openPrivateLog(dir.path() + "/no/such/folder.log"), nullptr);
}

}  // namespace
}  // namespace kivo::platform
