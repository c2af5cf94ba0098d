#include "platform/folders.h"
#include "platform/pidfile.h"
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo::platform {
namespace {

class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    const char* v = std::getenv(name);
    if (v) old_ = v;
    had_ = v != nullptr;
  }
  ~EnvGuard() {
    if (had_) setenv(name_, old_.c_str(), 1); else unsetenv(name_);
    resetTempFolder();
  }
 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(TempFolder, OrderOfTheEnvironmentAndMode) {
  EnvGuard g1("KIVO_TMP"), g2("USERPROFILE"), g3("HOME");
  test::TempDir dir;
  unsetenv("KIVO_TMP");
  unsetenv("USERPROFILE");
  setenv("HOME", dir.path().c_str(), 1);
  resetTempFolder();
  EXPECT_EQ(tempFolder(), dir.path() + "/KIVO_TMP");
  struct stat st;
  ASSERT_EQ(stat(tempFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  setenv("USERPROFILE", (dir.path() + "/u").c_str(), 1);
  resetTempFolder();
  EXPECT_EQ(tempFolder(), dir.path() + "/u/KIVO_TMP");

  setenv("KIVO_TMP", (dir.path() + "/t/").c_str(), 1);
  resetTempFolder();
  EXPECT_EQ(tempFolder(), dir.path() + "/t");
}

TEST(InstallFolder, EnvironmentThenKeyFileThenExecutable) {
  EnvGuard g1("KIVO_HOME"), g2("HOME");
  test::TempDir dir;
  setenv("KIVO_HOME", "/opt/kivo", 1);
  EXPECT_EQ(installFolder(), "/opt/kivo");
  unsetenv("KIVO_HOME");
  setenv("HOME", dir.path().c_str(), 1);
  ASSERT_TRUE(makeFolders(dir.path() + "/.config/kivo"));
  test::writeFile(dir.path() + "/.config/kivo/registry", "# install folder\nAppPaths = /srv/kivo \n");
  EXPECT_EQ(installFolder(), "/srv/kivo");
  unlink((dir.path() + "/.config/kivo/registry").c_str());
  if (!test::fileExists("/etc/kivo/registry")) {
    EXPECT_EQ(installFolder(), executableFolder());
  }
}

TEST(PidFile, WrittenWithPidAndRemovedOnlyWhenOurs) {
  EnvGuard g("KIVO_TMP");
  test::TempDir dir;
  setenv("KIVO_TMP", dir.path().c_str(), 1);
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
