// Change detection of the scan thread and the refreshes of the daemon.
#include "daemon/core/sigevent.h"
#include "daemon/registry/tests/registrytest.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace kivo::daemon {
namespace {

class RefreshTest : public RegistryTest {
 protected:
  std::unique_ptr<Daemon> startDaemon(const std::string& conf) {
    auto d = conf.empty() ? build("") : buildFrom(conf);
    if (!d) return d;
    d->stableWaitMs = 1;
    // Files written a moment ago are read at once here: the wait for a file
    // to hold still has a test of its own.
    d->settleMs = 0;
    d->zipList()->setProgramDir(prog());
    capture([&] { return d->zipList()->loadSystemStructure(); });
    return d;
  }
  // refreshAll with its log lines in `logged`.
  int refresh(Daemon& d) { return capture([&] { return d.refreshAll(); }); }
  int check(Daemon& d) { return capture([&] { return d.checkSystemStructure(); }); }
};

TEST_F(RefreshTest, AddedTouchedReplacedAndRemovedArchivesAreEachDetectedOnce) {
  writeLibrary(libs() + "/manual.kvo", "Manual [M1]");
  auto d = startDaemon("");
  ASSERT_TRUE(d) << logged;
  ZipList& zl = *d->zipList();
  EXPECT_EQ(zl.count(), 1u);
  EXPECT_EQ(check(*d), 0) << logged;

  const std::string guide = libs() + "/guide.kvo";
  writeLibrary(guide, "Guide [G1]");
  EXPECT_EQ(check(*d), 1);
  EXPECT_EQ(zl.count(), 1u);  // detection alone changes nothing
  ASSERT_EQ(refresh(*d), 1);
  EXPECT_NE(logged.find("Indexing new database: " + guide), std::string::npos) << logged;
  EXPECT_NE(logged.find("Refresh finished, 0 changed, 1 new databases."), std::string::npos) << logged;
  EXPECT_EQ(check(*d), 0) << logged;
  Library first = zl.findDatabase("guide.kvo");
  ASSERT_TRUE(first);
  EXPECT_EQ(zl.view()->nodeOf(*first), zl.view()->root());

  // A new modification time: re-read under the same ID.
  shiftMtime(guide, 5);
  EXPECT_EQ(check(*d), 1);
  ASSERT_EQ(refresh(*d), 1);
  EXPECT_NE(logged.find("Refresh finished, 1 changed, 0 new databases."), std::string::npos) << logged;
  EXPECT_EQ(check(*d), 0) << logged;
  Library second = zl.findDatabase("guide.kvo");
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(zl.view()->libraryById(first->id), second);
  EXPECT_EQ(first->fileName, "guide.kvo");  // the old record still stands for its holder

  // Same size and time, another file renamed over it: the inode tells.
  const std::string copy = libs() + "/guide.tmp";
  writeLibrary(copy, "Guide [G1]");
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  times[1].tv_sec = second->modificationTime / 1000000000;
  times[1].tv_nsec = second->modificationTime % 1000000000;
  ASSERT_EQ(utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
  ASSERT_EQ(std::rename(copy.c_str(), guide.c_str()), 0);
  EXPECT_EQ(check(*d), 1);
  ASSERT_EQ(refresh(*d), 1);
  EXPECT_NE(logged.find("Refresh finished, 1 changed, 0 new databases."), std::string::npos) << logged;
  EXPECT_EQ(check(*d), 0) << logged;

  ASSERT_EQ(std::remove(guide.c_str()), 0);
  EXPECT_EQ(check(*d), 1);
  ASSERT_EQ(refresh(*d), 1);
  EXPECT_NE(logged.find("Zip file has been removed, " + guide), std::string::npos) << logged;
  EXPECT_NE(logged.find(guide + " removed from " + libs() + " node"), std::string::npos) << logged;
  EXPECT_NE(logged.find("Refresh finished, 0 changed, 0 new databases."), std::string::npos) << logged;
  EXPECT_EQ(check(*d), 0) << logged;
  EXPECT_EQ(zl.findDatabase("guide.kvo"), nullptr);
  EXPECT_EQ(zl.view()->libraryById(first->id), nullptr);
  EXPECT_EQ(zl.count(), 1u);
}

TEST_F(RefreshTest, CorruptArchiveIsOfferedOnceAndNotServed) {
  auto d = startDaemon("");
  ASSERT_TRUE(d) << logged;
  ZipList& zl = *d->zipList();
  const std::string broken = libs() + "/broken.kvo";
  writeBroken(broken);
  EXPECT_EQ(check(*d), 1);
  ASSERT_EQ(refresh(*d), 1);
  EXPECT_NE(logged.find("Registered a corrupt ZIP file '" + broken + "'"), std::string::npos) << logged;
  EXPECT_EQ(zl.findDatabase("broken.kvo"), nullptr);
  ASSERT_EQ(zl.corruptList().size(), 1u);
  EXPECT_EQ(zl.corruptList()[0].path, broken);
  // Unchanged, it is not offered again, nor read (and logged) again by a refresh.
  EXPECT_EQ(check(*d), 0) << logged;
  ASSERT_EQ(refresh(*d), 1);
  EXPECT_EQ(logged.find(broken), std::string::npos) << logged;
  // Repaired, it is.
  writeLibrary(broken, "Fixed [F1]");
  EXPECT_EQ(check(*d), 1);
  ASSERT_EQ(refresh(*d), 1);
  EXPECT_NE(logged.find("Corrupt ZIP has been repaired '" + broken + "'"), std::string::npos) << logged;
  EXPECT_TRUE(zl.findDatabase("broken.kvo"));
  EXPECT_TRUE(zl.corruptList().empty());
}

TEST_F(RefreshTest, ArchiveThatFailsToRefreshHoldsUpNoOtherAndIsListedForItsReturn) {
  // In name order the broken one comes first.
  const std::string first = libs() + "/a-first.kvo", second = libs() + "/b-second.kvo";
  writeLibrary(first, "First [F1]");
  writeLibrary(second, "Second [S1]");
  auto d = startDaemon("");
  ASSERT_TRUE(d) << logged;
  ZipList& zl = *d->zipList();
  ASSERT_EQ(zl.count(), 2u);
  const std::string whole = test::readFile(first);

  // Rewritten in place (the same inode): cut short and overwritten.
  ASSERT_TRUE(test::writeFile(first, whole.substr(0, 40)));
  writeLibrary(second, "Second, revised [S2]");
  shiftMtime(second, 5);
  ASSERT_EQ(refresh(*d), 1);
  EXPECT_NE(logged.find("Failed to refresh \"" + first + "\""), std::string::npos) << logged;
  EXPECT_NE(logged.find("Refresh finished, 1 changed"), std::string::npos) << logged;
  Library revised = zl.findDatabase("b-second.kvo");
  ASSERT_TRUE(revised);
  FileStamp now;
  ASSERT_TRUE(fileStamp(second, now));
  EXPECT_TRUE(stampOf(*revised) == now);
  EXPECT_EQ(zl.findDatabase("a-first.kvo"), nullptr);
  ASSERT_EQ(zl.corruptList().size(), 1u);
  EXPECT_EQ(zl.corruptList()[0].path, first);
  EXPECT_FALSE(zl.corruptChanged("a-first.kvo"));

  // Its bytes put back: a request for it (by its name in any case, or by a
  // pattern or an ID) finds it changed; another name does not.
  ASSERT_TRUE(test::writeFile(first, whole));
  shiftMtime(first, 7);
  EXPECT_TRUE(zl.corruptChanged("A-FIRST.KVO"));
  EXPECT_TRUE(zl.corruptChanged("a-*"));
  EXPECT_TRUE(zl.corruptChanged(""));
  EXPECT_FALSE(zl.corruptChanged("b-second.kvo"));
  ASSERT_EQ(refresh(*d), 1);
  EXPECT_TRUE(zl.findDatabase("a-first.kvo"));
  EXPECT_TRUE(zl.corruptList().empty());
  EXPECT_FALSE(zl.corruptChanged(""));
}

// A library being written (cut short and written anew, as a copy from a
// slow share) keeps its old record while the file still changes: a refresh
// then would read it half written and drop it, and requests would call it
// unknown. Once it holds still the refresh reads the new file.
TEST_F(RefreshTest, ArchiveBeingWrittenKeepsItsRecordUntilItHoldsStill) {
  const std::string path = libs() + "/manual.kvo";
  writeLibrary(path, "Manual [M1]");
  auto d = startDaemon("");
  ASSERT_TRUE(d) << logged;
  ZipList& zl = *d->zipList();
  Library old = zl.findDatabase("manual.kvo");
  ASSERT_TRUE(old);
  const std::string whole = test::readFile(path);

  d->settleMs = 60000;
  ASSERT_TRUE(test::writeFile(path, whole.substr(0, 40)));
  EXPECT_EQ(check(*d), 1);
  ASSERT_EQ(refresh(*d), 1);
  EXPECT_EQ(logged.find("Failed to refresh"), std::string::npos) << logged;
  EXPECT_EQ(zl.findDatabase("manual.kvo"), old);
  EXPECT_TRUE(zl.corruptList().empty());

  writeLibrary(path, "Manual [M1]", "<html>revised</html>");
  d->settleMs = 0;
  ASSERT_EQ(refresh(*d), 1);
  EXPECT_NE(logged.find("Refresh finished, 1 changed"), std::string::npos) << logged;
  Library fresh = zl.findDatabase("manual.kvo");
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh, old);
  EXPECT_EQ(fresh->id, old->id);
}

TEST_F(RefreshTest, ChangedStructureFileIsDetected) {
  platform::makeFolders(libs() + "/a");
  writeLibrary(libs() + "/a/one.kvo", "One [O1]");
  const std::string structure = dir.file("structure.txt");
  test::writeFile(structure, "Name: Root\nLabel: R\nLevel: 0\nPath: " + libs() +
                                 "\nIndexFile: -\nName: A\nLabel: A\nLevel: 1\nPath: " + libs() +
                                 "/a\nIndexFile: -\n");
  auto d = startDaemon("LibraryPath " + structure + "\nLogLevel Debug\n");
  ASSERT_TRUE(d) << logged;
  EXPECT_TRUE(d->zipList()->findDatabase("one.kvo"));
  EXPECT_EQ(check(*d), 0) << logged;
  shiftMtime(structure, 5);
  EXPECT_EQ(check(*d), 1);
  EXPECT_NE(logged.find("System structure file has changed"), std::string::npos) << logged;
  ASSERT_EQ(refresh(*d), 1);
  EXPECT_EQ(check(*d), 0) << logged;
  EXPECT_TRUE(d->zipList()->findDatabase("one.kvo"));
}

TEST_F(RefreshTest, GrowingFileWaitIsBounded) {
  auto d = startDaemon("");
  ASSERT_TRUE(d) << logged;
  // Each wait far longer than the writer's pause, even when a loaded
  // machine holds the writer back now and then.
  d->stableWaitMs = 500;
  d->stableWaitRounds = 3;
  const std::string growing = libs() + "/growing.kvo";
  writeBroken(growing);
  std::atomic<bool> done{false};
  // The writer never sleeps: any moment it gets the processor changes the
  // file, so a stall of the whole test cannot leave one wait without a write.
  std::thread writer([&] {
    for (int i = 0; !done; ++i) {
      FILE* f = std::fopen(growing.c_str(), "ab");
      if (f) {
        std::fputc('x', f);
        std::fclose(f);
      }
      std::this_thread::yield();
    }
  });
  int found = capture([&] { return d->detectNewDatabase(growing); });
  done = true;
  writer.join();
  EXPECT_EQ(found, 0);
  EXPECT_NE(logged.find("File " + growing + " is still changing, left to a later check"), std::string::npos) << logged;
}

TEST_F(RefreshTest, StoppingTheScanThreadEndsTheStabilityWait) {
  auto d = startDaemon("");
  ASSERT_TRUE(d) << logged;
  d->networkServer()->setSigEvent(NewSigEvent(0, test::freePort()));
  d->stableWaitMs = 3600 * 1000;
  d->scanIntervalMs = 3600 * 1000;
  writeLibrary(libs() + "/new.kvo", "New [N1]");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(d->startScanThread());
  // Once the thread waits for the new file to hold still: a wait that
  // ignored the stop would hold the join below for an hour.
  Event& filesys = *d->networkServer()->sigEvent()->filesys;
  EXPECT_TRUE(test::waitUntil([&] { return filesys.waiting() == 1; }, test::kWaitLimit));
  EXPECT_TRUE(d->stopScanThread());
  logged = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("Filesystem scan thread terminated successfully"), std::string::npos) << logged;
}

}  // namespace
}  // namespace kivo::daemon
