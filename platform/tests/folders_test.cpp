#include "platform/folders.h"
#include "platform/pidfile.h"
#include "tests/support/testsupport.h"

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

  env.set("USERPROFILE", dir.path() + "/u");
  resetTempFolder();
  EXPECT_EQ(tempFolder(), dir.path() + "/u/KIVO_TMP");

  env.set("KIVO_TMP", dir.path() + "/t/");
  resetTempFolder();
  EXPECT_EQ(tempFolder(), dir.path() + "/t");
}

TEST(InstallFolder, EnvironmentThenKeyFileThenExecutable) {
  test::ScopedEnv env(resetTempFolder);
  test::TempDir dir;
  env.set("KIVO_HOME", "/opt/kivo");
  EXPECT_EQ(installFolder(), "/opt/kivo");
  env.unset("KIVO_HOME");
  env.set("HOME", dir.path());
  ASSERT_TRUE(makeFolders(dir.path() + "/.config/kivo"));
  test::writeFile(dir.path() + "/.config/kivo/registry", "# install folder\nAppPaths = /srv/kivo \n");
  EXPECT_EQ(installFolder(), "/srv/kivo");
  unlink((dir.path() + "/.config/kivo/registry").c_str());
  if (!test::fileExists("/etc/kivo/registry")) {
    EXPECT_EQ(installFolder(), executableFolder());
  }
}

TEST(PidFile, WrittenWithPidAndRemovedOnlyWhenOurs) {
  test::ScopedEnv env(resetTempFolder);
  test::TempDir dir;
  env.set("KIVO_TMP", dir.path());
  resetTempFolder();
  ASSERT_TRUE(writePidFile("kivotest"));
  EXPECT_EQ(test::readFile(dir.path() + "/kivotest.pid"), std::to_string(getpid()) + "\n");
  EXPECT_EQ(readPidFile("kivotest"), getpid());
  test::writeFile(dir.path() + "/kivotest.pid", "1\n");
  removePidFile("kivotest");
  EXPECT_TRUE(test::fileExists(dir.path() + "/kivotest.pid"));
  ASSERT_TRUE(writePidFile("kivotest"));
  removePidFile("kivotest");
  EXPECT_FALSE(test::fileExists(dir.path() + "/kivotest.pid"));
}

}  // namespace
}  // namespace kivo::platform
