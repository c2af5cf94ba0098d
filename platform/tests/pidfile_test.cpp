#include "platform/pidfile.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cstdio>

#include "tests/support/testsupport.h"

namespace {

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// A pid file is renamed into place: the watch must see that as well as a
// plain creation, be quiet again once drained, and hear nothing once
// stopped.
TEST(FolderWatch, WakesOnCreationAndRenameIntoTheFolderUntilStopped) {
  kivo::test::TempDir dir, other;
  kivo::platform::FolderWatch watch;
  ASSERT_GE(watch.descriptor(), 0);
  ASSERT_TRUE(watch.start(dir.path()));
  EXPECT_FALSE(readable(watch.descriptor()));

  ASSERT_TRUE(kivo::test::writeFile(other.file("kivoserv.pid.new"), "1\n"));
  ASSERT_EQ(std::rename(other.file("kivoserv.pid.new").c_str(), dir.file("kivoserv.pid").c_str()), 0);
  EXPECT_TRUE(readable(watch.descriptor()));
  watch.drain();
  EXPECT_FALSE(readable(watch.descriptor()));

  ASSERT_TRUE(kivo::test::writeFile(dir.file("kivo.pid"), "2\n"));
  EXPECT_TRUE(readable(watch.descriptor()));

  watch.stop();
  EXPECT_FALSE(readable(watch.descriptor()));
  ASSERT_TRUE(kivo::test::writeFile(dir.file("kivohint.pid"), "3\n"));
  EXPECT_FALSE(readable(watch.descriptor()));

  // Watched again, as for the next server.
  ASSERT_TRUE(watch.start(dir.path()));
  ASSERT_TRUE(kivo::test::writeFile(dir.file("kivoweb.pid"), "4\n"));
  EXPECT_TRUE(readable(watch.descriptor()));

  EXPECT_FALSE(watch.start(dir.file("missing")));
}

}  // namespace
