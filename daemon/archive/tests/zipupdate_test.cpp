// Archive updates at the library level: members added, replaced and deleted
// through libzip, archives that are no archives left alone, the zip-update
// lock between threads and between processes, and an updater killed at any
// moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "daemon/core/config.h"
#include "daemon/archive/zip.h"
#include "tests/support/testsupport.h"

namespace kivo::daemon {
namespace {

using namespace std::chrono_literals;

// One complete update: open, put and commit in close. The && chain stops at the first step that
// fails, so a refused open writes nothing, and the int result is 1 only when close succeeded too.
// Passing 0 for open demands an archive that is already there.
int put(const std::string& archive, const std::string& name, const std::string& data, unsigned open = Zip::kMayCreate) {
  Zip zip(Zip::kJunkPaths);
  return zip.open(archive, open) && zip.putMember(name, data) && zip.close();
}

class ZipUpdateTest : public ::testing::Test {
 protected:
  // Only the path: the fixture makes no archive, so a test starts without one and can watch it
  // being created.
  std::string annot() const { return dir.file("annot.anx"); }
  test::TempDir dir;
};

TEST_F(ZipUpdateTest, CreateReplaceAndDelete) {
  // The explicit length of 6 matters: built from the bare literal, the string would end at its
  // first zero byte and hold just "H". It shows that member data is binary and not cut at a zero.
  ASSERT_EQ(put(annot(), "abc.B.0", std::string("H\0A\0C\0", 6)), 1);
  EXPECT_TRUE(test::zipTests(annot()));
  // A new archive (the users' notes) is its owner's alone.
  struct stat made;
  ASSERT_EQ(::stat(annot().c_str(), &made), 0);
  // The mask takes in the setuid, setgid and sticky bits as well, so none of those may be set
  // either.
  EXPECT_EQ(made.st_mode & 07777, 0600u);
  EXPECT_EQ(test::unzipMember(annot(), "abc.B.0"), std::string("H\0A\0C\0", 6));
  // An exact folder listing also proves that no working copy is left beside the archive, and that
  // put by itself makes no lock file.
  EXPECT_EQ(test::folderEntries(dir.path()), (std::set<std::string>{"annot.anx"}));

  ASSERT_EQ(put(annot(), "abc.B.3.2", "second"), 1);
  // Replaces the older of two members, so the check below also shows that its neighbour outlives
  // the rewrite.
  ASSERT_EQ(put(annot(), "abc.B.0", "replaced"), 1);
  EXPECT_EQ(test::zipMembers(annot()), (std::set<std::string>{"abc.B.0", "abc.B.3.2"}));
  EXPECT_EQ(test::unzipMember(annot(), "abc.B.0"), "replaced");

  // Latin-1 names are kept byte for byte and replaced, not doubled.
  ASSERT_EQ(put(annot(), "caf\xe9.A.1", "one"), 1);
  // The hex escape ends at the dot, which is no hex digit, so the name holds the single byte E9.
  // That byte alone is not valid UTF-8, which makes it a test of names passed through without
  // conversion.
  ASSERT_EQ(put(annot(), "caf\xe9.A.1", "two"), 1);
  Zip zip(Zip::kJunkPaths);
  ASSERT_EQ(zip.open(annot(), 0), 1);
  EXPECT_TRUE(zip.hasMember("caf\xe9.A.1"));
  ASSERT_EQ(zip.deleteMember("abc.B.0"), 1);
  ASSERT_EQ(zip.close(), 1) << zip.errorText();
  // Three names were stored (abc.B.0, abc.B.3.2 and the Latin-1 one) and one was deleted, so two
  // remain. A doubled or lost name on the way would upset the content checks around this.
  EXPECT_EQ(test::zipMembers(annot()).size(), 2u);
  EXPECT_EQ(test::unzipMember(annot(), "abc.B.3.2"), "second");
  EXPECT_TRUE(test::zipTests(annot()));
}

TEST_F(ZipUpdateTest, ReplaceIsUnconditional) {
  // A member stamped in the future is replaced all the same.
  test::writeFile(dir.file("m.txt"), "old");
  // The stamp has to be set before zip runs, because zip copies the file's time into the entry. An
  // update that compared times would then take the new data for the older one and skip it.
  ASSERT_EQ(test::run("/usr/bin/touch", {"-d", "2099-01-01", dir.file("m.txt")}).code, 0);
  ASSERT_EQ(test::run("/usr/bin/zip", {"-qj", annot(), dir.file("m.txt")}).code, 0);
  ASSERT_EQ(put(annot(), "m.txt", "new"), 1);
  EXPECT_EQ(test::unzipMember(annot(), "m.txt"), "new");
}

TEST_F(ZipUpdateTest, LastMemberLeavesAnEmptyArchive) {
  test::writeFile(dir.file("null"), "");
  ASSERT_EQ(test::run("/usr/bin/zip", {"-qj", annot(), dir.file("null")}).code, 0);
  ::unlink(dir.file("null").c_str());
  // With -z, zip reads the archive comment from standard input. The comment lives in the end
  // record, the one part that remains when the last member goes.
  ASSERT_EQ(test::runWithInput("/usr/bin/zip", {"-qz", annot()}, "Annotations [AN/1]\n").code, 0);
  Zip zip(Zip::kJunkPaths);
  ASSERT_EQ(zip.open(annot(), 0), 1) << zip.errorText();
  ASSERT_EQ(zip.deleteMember("null"), 1);
  ASSERT_EQ(zip.close(), 1) << zip.errorText();
  std::string bytes = test::readFile(annot());
  // PK 05 06 is the signature of the end of central directory record. Finding it at offset 0 means
  // that no local header or directory entry comes before it. By default libzip removes an archive
  // that has lost its last member, so the file being here at all is part of the check.
  ASSERT_EQ(bytes.compare(0, 4, "PK\x05\x06"), 0);
  EXPECT_NE(bytes.find("Annotations [AN/1]"), std::string::npos);
  // It takes members again.
  ASSERT_EQ(put(annot(), "n", "again"), 1);
  EXPECT_EQ(test::unzipMember(annot(), "n"), "again");
  EXPECT_TRUE(test::zipTests(annot()));
}

TEST_F(ZipUpdateTest, WhatIsNoArchiveIsNeverReplaced) {
  std::string zipped = dir.file("good.anx");
  // The 4000 equal bytes compress well; what matters to the cases below is a real archive with two
  // members, from which the damaged ones are cut.
  ASSERT_EQ(put(zipped, "a", std::string(4000, 'a')), 1);
  ASSERT_EQ(put(zipped, "b", "bbb"), 1);
  std::string good = test::readFile(zipped);
  // Each case is derived from the good archive by size. The end record takes 22 bytes when there
  // is no comment, so dropping 22 removes just that. The last case overwrites the 38 bytes from
  // size - 60 to size - 22 and keeps the total length; two directory entries take at least 94
  // bytes (46 and a one-letter name each), so the damage falls inside the directory.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"text", "this is not an archive at all, just some text\n"},
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"end record lost", good.substr(0, good.size() - 22)},
      {"central directory damaged", good.substr(0, good.size() - 60) + std::string(38, 'x') + good.substr(good.size() - 22)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::writeFile(annot(), c.bytes);
    Zip zip(Zip::kJunkPaths);
    // kMayCreate allows making a missing archive. It must not be read as leave to start afresh
    // over a file that exists but cannot be parsed.
    EXPECT_EQ(zip.open(annot(), Zip::kMayCreate), 0);
    EXPECT_NE(zip.errorText(), "");
    // The second path is a readable file, so the refusal can only come from the archive. The same
    // Zip object is used again after a failed open, which must leave it usable.
    EXPECT_EQ(zip.run(Zip::kUpdate, {annot(), zipped}), 0);
    EXPECT_EQ(zip.run(Zip::kDelete, {annot(), "a"}), 0);
    EXPECT_EQ(test::readFile(annot()), c.bytes);
    // Catches a working copy left behind by a refused open, which the byte comparison above would
    // miss.
    EXPECT_EQ(test::folderEntries(dir.path()), (std::set<std::string>{"annot.anx", "good.anx"}));
  }
  // A missing archive is made only when asked for.
  ::unlink(annot().c_str());
  // Flags of 0 leave out kMayCreate, so the open fails and put stops before anything is written.
  EXPECT_EQ(put(annot(), "a", "x", 0), 0);
  EXPECT_FALSE(test::fileExists(annot()));
  EXPECT_EQ(Zip(0).run(Zip::kDelete, {annot(), "a"}), 0);
  EXPECT_FALSE(test::fileExists(annot()));
}

TEST_F(ZipUpdateTest, FailedStepsChangeNothing) {
  ASSERT_EQ(put(annot(), "keep", "k"), 1);
  ::chmod(annot().c_str(), 0640);
  // Taken after the mode was changed to 0640. That mode differs from the 0600 of a new archive, so
  // the last check can tell a preserved mode from a default one.
  std::string before = test::readFile(annot());
  Zip zip(Zip::kJunkPaths);
  EXPECT_EQ(zip.run(Zip::kDelete, {annot(), "missing"}), 0);
  EXPECT_NE(zip.errorText().find("missing"), std::string::npos);
  EXPECT_EQ(zip.run(Zip::kUpdate, {annot(), dir.file("no such file")}), 0);
  // The whole text is compared, which also shows that the error of the earlier delete was replaced
  // and not added to.
  EXPECT_EQ(zip.errorText(), "Could not open " + dir.file("no such file") + " for reading");
  // Discarded changes are not written.
  ASSERT_EQ(zip.open(annot(), 0), 1);
  // Success here only means that the change is pending: the file is written by close, which is why
  // discard can still drop it.
  ASSERT_EQ(zip.putMember("dropped", "d"), 1);
  zip.discard();
  EXPECT_EQ(test::readFile(annot()), before);
  EXPECT_EQ(test::folderEntries(dir.path()), (std::set<std::string>{"annot.anx"}));
  // The owner's mode survives an update.
  ASSERT_EQ(put(annot(), "more", "m"), 1);
  struct stat st;
  ASSERT_EQ(::stat(annot().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ZipUpdateTest, RunStoresFilesUnderTheirBaseNames) {
  test::writeFile(dir.file("folderindex.txt"), "FolderID:1|File:a|\n");
  Zip zip(Zip::kJunkPaths);
  // The full path goes in, yet the member is named folderindex.txt, because kJunkPaths drops the
  // folders.
  ASSERT_EQ(zip.run(Zip::kUpdate, {annot(), dir.file("folderindex.txt")}), 1) << zip.errorText();
  EXPECT_EQ(test::zipMembers(annot()), (std::set<std::string>{"folderindex.txt"}));
  ASSERT_EQ(zip.run(Zip::kAdd, {annot(), dir.file("folderindex.txt")}), 1);
  // kAdd on a name that is already present replaces it as kUpdate does, so the count stays at 1.
  EXPECT_EQ(test::zipMembers(annot()).size(), 1u);
  EXPECT_EQ(zip.run(7, {annot()}), 0);
}

TEST_F(ZipUpdateTest, HostileMemberNamesStayInsideTheArchive) {
  // Whatever a member is called, only the archive changes.
  std::string sub = dir.file("db");
  ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
  std::string archive = sub + "/annot.anx";
  test::writeFile(sub + "/kivo.conf", "conf");
  // These names reach for the parent folder, an absolute path, the archive itself, its neighbour
  // and its lock file. The last one, "a*", would match two earlier members if names were taken as
  // patterns, and replacing it would then lose them.
  for (const char* name : {"../x", "/etc/x", "annot.anx", "kivo.conf", "annot.anx.lock", "a*"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(put(archive, name, "data"), 1);
  }
  EXPECT_EQ(test::readFile(sub + "/kivo.conf"), "conf");
  EXPECT_EQ(test::folderEntries(dir.path()), (std::set<std::string>{"db"}));
  EXPECT_EQ(test::folderEntries(sub), (std::set<std::string>{"annot.anx", "kivo.conf"}));
  // Six names went in and six members are there, so none was merged with, or removed by, another.
  EXPECT_EQ(test::zipMembers(archive).size(), 6u);
}

TEST(ZupdMutexTest, NameFollowsThePort) {
  Config config(std::nullopt);
  // The row with the empty name ends the keyword table. The port comes from the default of 9300,
  // as the config is given no file name.
  config.registerKeywords({{"WellKnownPort", "INT", false, "9300"}, {"", "", false, std::nullopt}});
  config.readFile();
  auto mine = NewZupdMutex(&config, true);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->name(), "KIVO_ZUPD_MUTEX9300");
  // Without a config the name falls back to port 9239.
  EXPECT_EQ(zupdMutexName(nullptr), "KIVO_ZUPD_MUTEX9239");
  // Sessions open the daemon's lock; it must exist.
  EXPECT_TRUE(NewZupdMutex(&config, false));
  mine.reset();
  // The name lasts only as long as the lock made with true. Once that is reset, opening gives
  // null, so whoever creates it must outlive its users.
  EXPECT_FALSE(NewZupdMutex(&config, false));
}

TEST(ZupdMutexTest, OneHolderAtATime) {
  test::TempDir dir;
  std::string archive = dir.file("annot.anx");
  // Kept alive for the whole test though it is not waited on: the locks made with false only open
  // the one that this creates.
  auto daemonLock = NewZupdMutex(nullptr, true);
  auto first = NewZupdMutex(nullptr, false);
  ASSERT_EQ(first->wait(1, archive), ZupdMutex::kOwned);
  EXPECT_TRUE(test::fileExists(zupdLockFile(archive)));
  struct stat lockStat;
  ASSERT_EQ(::stat(zupdLockFile(archive).c_str(), &lockStat), 0);
  EXPECT_EQ(lockStat.st_mode & 0777, 0600u);  // beside the library, the user's alone
  // The same thread owns the daemon's lock already.
  auto nested = NewZupdMutex(nullptr, false);
  // Ownership goes by thread, not by object, so a second object on the owning thread gets the lock
  // at once. The nested hold has its own release, and the outer hold must survive it, as the
  // timeout below proves.
  EXPECT_EQ(nested->wait(0.1), ZupdMutex::kOwned);
  EXPECT_EQ(nested->release(), 1);

  // Starts as kOwned, so the kTimedOut expected below can only have been stored by the thread.
  ZupdMutex::Result other = ZupdMutex::kOwned;
  // A separate thread is needed, because on this one the wait would succeed as a nested hold.
  std::thread([&] { other = NewZupdMutex(nullptr, false)->wait(0.2, archive); }).join();
  EXPECT_EQ(other, ZupdMutex::kTimedOut);

  std::atomic<bool> asked{false};
  std::thread waiter([&] {
    auto lock = NewZupdMutex(nullptr, false);
    // Set just before the wait, so the release below may come shortly before or during it. Both
    // orders must end in kOwned, and the 60 seconds leave room for a slow machine.
    asked = true;
    other = lock->wait(60, archive);
    lock->release();
  });
  ASSERT_TRUE(test::waitUntil([&] { return asked.load(); }, test::kWaitLimit));
  EXPECT_EQ(first->release(), 1);
  waiter.join();
  // Reading the plain variable is sound here because join orders it after the thread's write.
  EXPECT_EQ(other, ZupdMutex::kOwned);
  // The lock was already released above, so a release without a hold returns 0.
  EXPECT_EQ(first->release(), 0);

  // A lock file that cannot be made is a failure with its cause, not a wait.
  auto lost = NewZupdMutex(nullptr, false);
  EXPECT_EQ(lost->wait(0.1, dir.file("no/such/folder/annot.anx")), ZupdMutex::kNoLockFile);
  EXPECT_EQ(lost->lockFileError(), ENOENT);
}

// Copies that a killed update left go once the archive's lock is had; other
// files beside the archive stay.
TEST(ZupdMutexTest, TheArchivesLockRemovesItsStaleCopies) {
  test::TempDir dir;
  std::string archive = dir.file("annot.anx");
  ASSERT_EQ(put(archive, "a.A.0", "kept"), 1);
  // The pattern for a copy is the archive's full name, a dot and exactly six letters or digits.
  // The kept names each break one part of it: one, five or seven characters, a hyphen, another
  // archive, no dot, or a further ending.
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {"annot.anx.Ab3xZ9", true},    {"annot.anx.000000", true},   {"annot.anx.Q", false},
      {"annot.anx.Ab3xZ", false},    {"annot.anx.Ab3xZ9x", false}, {"annot.anx.Ab-xZ9", false},
      {"other.anx.Ab3xZ9", false},   {"annot.anxAb3xZ9", false},   {"annot.anx.Ab3xZ9.anx", false},
  };
  // annot.anx.Folder fits the name pattern but is a directory, and annot.anx.lock has only four
  // letters after the dot.
  std::set<std::string> expected = {"annot.anx", "annot.anx.Folder", "annot.anx.lock"};
  for (const Case& c : cases)
    if (!c.removed) expected.insert(c.name);

  // While another holds the lock, its copy may be one being written: a
  // waiter that does not get the lock removes nothing.
  auto daemonLock = NewZupdMutex(nullptr, true);
  auto holder = NewZupdMutex(nullptr, false);
  // The holder must have the lock before the copies are written, since taking it is what removes
  // them.
  ASSERT_EQ(holder->wait(1, archive), ZupdMutex::kOwned);
  for (const Case& c : cases) ASSERT_TRUE(test::writeFile(dir.file(c.name), "PK\x03\x04partial"));
  ::mkdir(dir.file("annot.anx.Folder").c_str(), 0700);  // not a file: stays
  ZupdMutex::Result other = ZupdMutex::kOwned;
  std::thread([&] { other = NewZupdMutex(nullptr, false)->wait(0.1, archive); }).join();
  EXPECT_EQ(other, ZupdMutex::kTimedOut);
  // One name that fits the pattern is enough to show that the timed-out waiter cleaned nothing up.
  EXPECT_TRUE(test::fileExists(dir.file("annot.anx.000000")));
  holder->release();

  auto lock = NewZupdMutex(nullptr, false);
  ASSERT_EQ(lock->wait(1, archive), ZupdMutex::kOwned);
  lock->release();
  EXPECT_EQ(test::folderEntries(dir.path()), expected);
  EXPECT_EQ(test::zipMembers(archive), (std::set<std::string>{"a.A.0"}));
}

TEST(ZupdMutexTest, AnotherProcessHoldingTheLockFileMakesUsWait) {
  test::TempDir dir;
  std::string archive = dir.file("annot.anx");
  // The child leaves through _exit on each path, so it runs neither the parent's test cleanup nor
  // the TempDir destructor, which would take the folder from under the parent.
  pid_t holder = ::fork();
  if (holder == 0) {
    platform::FileLock held;
    if (held.lock(zupdLockFile(archive), test::kWaitLimit) != platform::FileLock::kLocked) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(holder, 0);
  // Wait until it holds the file.
  platform::FileLock probe;
  // Failing to get the lock is the sign that the child has it. When the probe does get it, it lets
  // go at once and tries again; the child waits up to kWaitLimit, so a brief hold here does not
  // make it give up.
  ASSERT_TRUE(test::waitUntil([&] {
    if (probe.lock(zupdLockFile(archive), 0ms) != platform::FileLock::kLocked) return true;
    probe.unlock();
    return false;
  }, test::kWaitLimit, 5ms));
  auto lock = NewZupdMutex(nullptr, true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(lock->wait(0.3, archive), ZupdMutex::kTimedOut);
  // Less than the 0.3 seconds asked for, to allow for timer slack, yet long enough to rule out an
  // immediate refusal.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // The kernel drops a process's file locks when it dies, and waitpid has made sure that it is
  // gone. A lock file left on disk therefore does not block anyone.
  EXPECT_EQ(lock->wait(5, archive), ZupdMutex::kOwned);
  lock->release();
}

// Children that update one archive under the lock, noting each member whose
// update returned success in their own file.
pid_t startUpdater(const std::string& archive, const std::string& prefix, int count, const std::string& acks) {
  // The parent returns at once with the child's pid. All below runs in the child, which ends in
  // _exit with its own code for each failure: 2 for the lock, 3 for the update, 4 for the note.
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Appending lets several rounds share one file without wiping the notes of earlier ones.
  int out = ::open(acks.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  auto lock = NewZupdMutex(nullptr, true);
  for (int i = 0; i < count; ++i) {
    std::string name = prefix + std::to_string(i);
    if (lock->wait(30, archive) != ZupdMutex::kOwned) ::_exit(2);
    // The size runs from 100 to 5099 bytes, as the remainder is taken before 100 is added: i = 30
    // gives 1110 + 100 = 1210 bytes of 'e', and i = 136 gives 5032 % 5000 + 100 = 132.
    int ok = put(archive, name, std::string(100 + i * 37 % 5000, static_cast<char>('a' + i % 26)));
    lock->release();
    if (!ok) ::_exit(3);
    // Noted only after put has returned success, so a noted name promises a stored member. A kill
    // between the two leaves a member without a note, which the tests allow.
    std::string line = name + "\n";
    if (::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(4);
  }
  ::_exit(0);
}

std::set<std::string> lines(const std::string& text) {
  std::set<std::string> out;
  size_t start = 0;
  // Text after the last newline is dropped: "a\nb" gives only "a". A note caught half written is
  // thus not taken for an answered update.
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.insert(text.substr(start, nl - start));
  return out;
}

TEST(ZipUpdateProcessTest, TwoProcessesLoseNoUpdate) {
  test::TempDir dir;
  std::string archive = dir.file("annot.anx");
  // The prefixes differ, so the names cannot collide: 2 x 40 updates must give 80 members, and an
  // update built on an outdated copy would show as a lower count.
  pid_t a = startUpdater(archive, "a", 40, dir.file("a.acks"));
  pid_t b = startUpdater(archive, "b", 40, dir.file("b.acks"));
  int status = 0;
  ASSERT_EQ(::waitpid(a, &status, 0), a);
  // The whole wait status is compared; 0 means a normal exit with code 0 and no signal.
  EXPECT_EQ(status, 0);
  ASSERT_EQ(::waitpid(b, &status, 0), b);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(test::zipTests(archive));
  EXPECT_EQ(test::zipMembers(archive).size(), 80u);
}

TEST(ZipUpdateProcessTest, KilledUpdaterLeavesAValidArchiveWithEveryAnsweredUpdate) {
  test::TempDir dir;
  std::string archive = dir.file("annot.anx");
  std::string acks = dir.file("acks");
  // Kill after a growing number of answered updates (none in the first
  // round); each round starts from what the last one left.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const std::string prefix = "r" + std::to_string(round) + "_";
    // The count is far beyond what a round needs, so the child is still busy when the kill comes.
    pid_t pid = startUpdater(archive, prefix, 100000, acks);
    // Round 0 needs no answers and is satisfied at once, so its kill can land before the child has
    // done anything. Later rounds count only names with their own prefix, since the file also
    // holds those of earlier rounds.
    EXPECT_TRUE(test::waitUntil([&] {
      const std::set<std::string> answered = lines(test::readFile(acks));
      return std::count_if(answered.begin(), answered.end(),
                           [&](const std::string& n) { return n.rfind(prefix, 0) == 0; }) >= round;
    }, 30s, 2ms));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Tells a kill from an exit of the child's own: codes 2 to 4 would mean that an update failed
    // before the signal came.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    if (!test::fileExists(archive)) continue;  // killed before the first update
    ASSERT_TRUE(test::zipTests(archive));
    std::set<std::string> have = test::zipMembers(archive);
    // Checks the notes of all rounds so far, so a member lost by a later update is found as well.
    // Members without a note are not counted as errors.
    for (const std::string& name : lines(test::readFile(acks))) EXPECT_TRUE(have.count(name)) << name;
  }
  // Without any noted name the loop above would pass with nothing checked.
  EXPECT_GT(lines(test::readFile(acks)).size(), 0u);
  // The next update under the lock leaves nothing of the killed ones.
  auto lock = NewZupdMutex(nullptr, true);
  // Taking the lock is what clears away the killed updaters' copies; put alone does not promise
  // that.
  ASSERT_EQ(lock->wait(5, archive), ZupdMutex::kOwned);
  ASSERT_EQ(put(archive, "after", "x"), 1);
  lock->release();
  EXPECT_EQ(test::folderEntries(dir.path()), (std::set<std::string>{"acks", "annot.anx", "annot.anx.lock"}));
}

}  // namespace
}  // namespace kivo::daemon
