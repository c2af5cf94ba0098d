#include "platform/pidfile.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include "tests/support/testsupport.h"

namespace {

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// A pid file is renamed into place: the watch must see that as well as a
// plain creation, and be quiet again once drained.
TEST(FolderWatch, WakesOnCreationAndRenameIntoTheFolderAndDrains) {
  kivo::test::TempDir dir, other;
  int fd = kivo::platform::openFolderWatch(dir.path());
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(readable(fd));

  ASSERT_TRUE(kivo::test::writeFile(other.file("kivoserv.pid.new"), "1\n"));
  ASSERT_EQ(std::rename(other.file("kivoserv.pid.new").c_str(), dir.file("kivoserv.pid").c_str()), 0);
  EXPECT_TRUE(readable(fd));
  kivo::platform::drainFolderWatch(fd);
  EXPECT_FALSE(readable(fd));

  ASSERT_TRUE(kivo::test::writeFile(dir.file("kivo.pid"), "2\n"));
  EXPECT_TRUE(readable(fd));
  kivo::platform::drainFolderWatch(fd);
  EXPECT_FALSE(readable(fd));
  close(fd);

  EXPECT_EQ(kivo::platform::openFolderWatch(dir.file("missing")), -1);
}

}  // namespace
