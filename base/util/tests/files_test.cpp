/*
 * Runs the file helpers against real files: mapping, whole-file writes, appends, copies, moves,
 * temporary names and the plain-name check. The cases act through a helper and then look at the
 * result by separate means, such as stat, readFile or a count of folder entries. Some change state
 * of the whole process, such as standard input or the file size limit, and restore it before they
 * end, so they cannot share a process with tests running at the same time.
 */
#include "base/util/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/folders.h"
#include "tests/support/testsupport.h"

namespace kivo {
namespace {

using test::TempDir;
using test::readFile;

// Leaves out the two dot entries, so an empty folder gives 0, as does one that cannot be opened.
// Hidden files do count, so a leftover temporary file shows up whatever its name.
int countEntries(const std::string& folder) {
  int n = 0;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    closedir(d);
  }
  return n;
}

// A file that cannot be examined gives 0, which no comparison with a real mode such as 0600
// accepts.
mode_t modeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Makes the next writes past `limit` bytes of any file fail with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    // By default SIGXFSZ ends the process when a write passes the limit. Only with the signal
    // ignored does the write return an error.
    old_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit r = saved_;
    // Only the soft limit is lowered: an unprivileged process could not raise a lowered hard limit
    // again.
    r.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() {
    // The limit goes back before the handler, so the low limit is never in force while the signal
    // could end the process.
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_);
  }
 private:
  rlimit saved_{};
  sighandler_t old_;
};

TEST(Files, MapFile) {
  TempDir dir;
  test::writeFile(dir.file("data"), std::string("ab\0cd", 5));
  test::writeFile(dir.file("empty"), "");
  struct Case { std::string name; bool ok; int error; std::string content; };
  const Case cases[] = {
      {"data", true, 0, std::string("ab\0cd", 5)},
      {"empty", false, EINVAL, ""},
      {"missing", false, ENOENT, ""},
  };
  for (const Case& k : cases) {
    // A non-null start value proves that a failed mapFile sets the view to null itself.
    const char* view = reinterpret_cast<const char*>(1);
    size_t size = 99;
    errno = 0;
    EXPECT_EQ(mapFile(dir.file(k.name), &view, &size), k.ok) << k.name;
    if (!k.ok) {
      EXPECT_EQ(errno, k.error) << k.name;
      EXPECT_EQ(view, nullptr);
      continue;
    }
    // Built from pointer and size, so the zero byte inside "ab\0cd" and the bytes after it are
    // compared too.
    EXPECT_EQ(std::string(view, size), k.content);
    EXPECT_EQ(unmapFile(&view, &size), 0);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(size, 0u);
  }
}

TEST(Files, MapStandardInput) {
  std::string data(300000, 'x');
  // Varying bytes at every 997th place (the one at 997 becomes 229) make lost or swapped blocks
  // visible, which equal bytes would hide.
  for (size_t i = 0; i < data.size(); i += 997) data[i] = static_cast<char>(i);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int savedStdin = dup(STDIN_FILENO);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);
  // The data is larger than a pipe usually holds, so writing it all before reading would block for
  // good. A thread writes while open reads.
  std::thread writer([&] {
    for (size_t off = 0; off < data.size();) {
      ssize_t n = write(fds[1], data.data() + off, data.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    // The reader gets end of input only when the last write end is closed; without this, open
    // would wait forever.
    close(fds[1]);
  });
  MappedFile in;
  bool ok = in.open("-");
  // Join and restore standard input before the ASSERT: it returns on failure, and destroying a
  // joinable thread ends the process.
  writer.join();
  dup2(savedStdin, STDIN_FILENO);
  close(savedStdin);
  ASSERT_TRUE(ok);
  EXPECT_EQ(in.view(), data);
}

TEST(Files, WriteFileReplacesWholeContent) {
  TempDir dir;
  std::string path = dir.file("out");
  ASSERT_TRUE(writeFile(path, "a much longer old content"));
  // The umask can only be read by setting it, hence the second call that puts it back. With a mask
  // of 022 a new file must get 0644.
  mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(modeOf(path), 0666 & ~mask);
  chmod(path.c_str(), 0640);

  // A reader that mapped the old file keeps seeing it whole.
  MappedFile old;
  ASSERT_TRUE(old.open(path));
  ASSERT_TRUE(writeFile(path, "new"));
  EXPECT_EQ(readFile(path), "new");
  EXPECT_EQ(old.view(), "a much longer old content");
  EXPECT_EQ(modeOf(path), 0640u);  // a replaced file keeps its mode
  EXPECT_EQ(countEntries(dir.path()), 1);

  // A target in a missing folder fails and leaves nothing behind, not even the missing folders.
  EXPECT_FALSE(writeFile(dir.file("no/such/folder"), "x"));
  EXPECT_EQ(countEntries(dir.path()), 1);
}

TEST(Files, FailedWritesKeepEarlierContent) {
  TempDir dir;
  std::string path = dir.file("f");
  ASSERT_TRUE(writeFile(path, "earlier"));
  std::string big(64 * 1024, 'b');
  {
    FileSizeLimit limit(4096);
    errno = 0;
    EXPECT_FALSE(writeFile(path, big));
    EXPECT_EQ(errno, EFBIG);
    // After the 7 bytes of "earlier" the limit leaves room for 4089 more, so the append can fail
    // halfway. What it wrote must then be taken back for the file to read "earlier" again.
    EXPECT_FALSE(appendToFile(path, big));
    EXPECT_FALSE(appendToFile(dir.file("new"), big));
  }
  EXPECT_EQ(readFile(path), "earlier");
  EXPECT_EQ(countEntries(dir.path()), 1);  // no partial or temporary file left
}

TEST(Files, AppendToFile) {
  TempDir dir;
  std::string path = dir.file("log");
  ASSERT_TRUE(appendToFile(path, "one\n"));
  ASSERT_TRUE(appendToFile(path, "two\n"));
  ASSERT_TRUE(appendToFile(path, ""));
  EXPECT_EQ(readFile(path), "one\ntwo\n");
}

TEST(Files, CopyFile) {
  TempDir dir;
  test::writeFile(dir.file("empty"), "");
  test::writeFile(dir.file("src"), "content");
  test::writeFile(dir.file("dst"), "old");
  // The destination is the first argument, the source the second.
  EXPECT_TRUE(copyFile(dir.file("dst"), dir.file("src")));
  EXPECT_EQ(readFile(dir.file("dst")), "content");
  EXPECT_TRUE(copyFile(dir.file("dst"), dir.file("empty")));
  EXPECT_TRUE(test::fileExists(dir.file("dst")));
  EXPECT_EQ(readFile(dir.file("dst")), "");
  test::writeFile(dir.file("dst"), "kept");
  // A missing source has to be noticed before the destination is emptied.
  EXPECT_FALSE(copyFile(dir.file("dst"), dir.file("missing")));
  EXPECT_EQ(readFile(dir.file("dst")), "kept");
}

TEST(Files, MoveFileWithinOneFileSystem) {
  TempDir dir;
  test::writeFile(dir.file("a"), "data");
  test::writeFile(dir.file("b"), "old");
  struct stat before;
  // A rename keeps the inode number, whereas a copy would normally get a new one, so comparing the
  // two tells them apart.
  stat(dir.file("a").c_str(), &before);
  ASSERT_TRUE(moveFile(dir.file("a"), dir.file("b")));
  struct stat after;
  stat(dir.file("b").c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);  // a plain rename
  EXPECT_FALSE(test::fileExists(dir.file("a")));
  EXPECT_FALSE(moveFile(dir.file("a"), dir.file("c")));
  EXPECT_EQ(readFile(dir.file("b")), "data");
}

TEST(Files, MoveFileAcrossFileSystems) {
  // The memory file system of /dev/shm, and the temp folder or, where that
  // lies in memory too, the build tree.
  TempDir temp;
  std::string shm = "/dev/shm/kivo-files-test-" + std::to_string(getpid());
  std::string built = std::string(KIVO_BUILD_DIR) + "/kivo-files-test-" + std::to_string(getpid());
  ASSERT_TRUE(platform::makeFolders(shm));
  struct stat a, b;
  ASSERT_EQ(stat(shm.c_str(), &b), 0);
  std::string here = temp.path();
  // Equal device numbers mean one file system, where a plain rename would do and the copying path
  // would go untested.
  if (stat(here.c_str(), &a) != 0 || a.st_dev == b.st_dev) {
    here = built;
    ASSERT_TRUE(platform::makeFolders(here));
    ASSERT_EQ(stat(here.c_str(), &a), 0);
  }
  if (a.st_dev == b.st_dev) {
    // These folders are not TempDir objects and need removing by hand before FAIL leaves the test.
    test::removeTree(shm);
    test::removeTree(built);
    FAIL() << "no second file system: " << shm << " and " << here << " lie on one";
  }
  struct Case { std::string content; bool destinationExists; };
  for (const Case& k : {Case{"secret", true}, Case{"", false}, Case{std::string(100000, 'z'), false}}) {
    std::string src = shm + "/src", dst = here + "/dst";
    // Clears the file moved in the round before, so that the cases without a destination really
    // start without one.
    unlink(dst.c_str());
    test::writeFile(src, k.content);
    chmod(src.c_str(), 0600);
    if (k.destinationExists) test::writeFile(dst, "older destination");
    ASSERT_TRUE(moveFile(src, dst)) << k.content.size();
    EXPECT_FALSE(test::fileExists(src));
    EXPECT_EQ(readFile(dst), k.content);
    EXPECT_EQ(modeOf(dst), 0600u);  // the source's mode travels along
  }
  // A folder is not moved piecemeal: both sides stay.
  ASSERT_TRUE(platform::makeFolders(shm + "/sub"));
  test::writeFile(here + "/dst", "stays");
  EXPECT_FALSE(moveFile(shm + "/sub", here + "/dst"));
  EXPECT_EQ(readFile(here + "/dst"), "stays");
  test::removeTree(shm);
  test::removeTree(built);
}

TEST(Files, TempFileName) {
  TempDir dir, tmp;
  test::ScopedEnv env(platform::resetTempFolder);
  // TMPDIR would win over the folder asked for, so it must be unset for the first checks.
  env.unset("TMPDIR");
  env.set("KIVO_TMP", tmp.path());
  platform::resetTempFolder();

  std::string a = tempFileName(dir.path(), "ascA", ".sgml");
  std::string b = tempFileName(dir.path(), "ascA", ".sgml");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  // rfind with position 0 tests only the start of the text, so 0 means "begins with".
  EXPECT_EQ(a.rfind(dir.path() + "/ascA", 0), 0u);
  EXPECT_EQ(a.substr(a.size() - 5), ".sgml");
  EXPECT_TRUE(test::fileExists(a));  // created, not merely guessed
  EXPECT_EQ(modeOf(a), 0600u);

  // Not a folder: the platform temp folder instead.
  test::writeFile(dir.file("plain"), "x");
  std::string c = tempFileName(dir.file("plain"));
  EXPECT_EQ(c.rfind(tmp.path() + "/tmp.", 0), 0u) << c;
  EXPECT_EQ(c.substr(c.size() - 4), ".tmp");

  // TMPDIR (the configured temp path) comes first.
  setenv("TMPDIR", tmp.path().c_str(), 1);
  // The folder passed is valid, yet TMPDIR wins, and it takes effect without a resetTempFolder
  // call in between.
  std::string d = tempFileName(dir.path(), "p");
  EXPECT_EQ(d.rfind(tmp.path() + "/p", 0), 0u) << d;
  platform::resetTempFolder();
}

}  // namespace
}  // namespace kivo

TEST(Files, PlainNames) {
  for (const char* name : {"abc.B.3.2", "annot.anx", "caf\xe9.A.0", "a b", "x]", ".hidden"})
    EXPECT_TRUE(kivo::isPlainName(name)) << name;
  // Refused are separators of either kind, two dots in a row anywhere, wildcards and control
  // characters. The last text is given with its length, since the zero byte would otherwise end it
  // at "a".
  for (std::string name : std::initializer_list<std::string>{"", ".", "..", "../x", "/etc/x", "a/b", "a\\b", "a..b", "a*", "a?", "a[1]", "a\nb",
                           "a\rb", "a\tb", "a\x7f", std::string("a\0b", 3)})
    EXPECT_FALSE(kivo::isPlainName(name)) << name;
}
