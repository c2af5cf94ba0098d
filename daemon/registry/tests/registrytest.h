// Fixture of the registry tests: library archives written into a temp tree,
// a registry with the default include patterns, everything logged captured.
#pragma once
#include "daemon/tests/daemontest.h"
#include "daemon/registry/ziplist.h"
#include "tools/zipwriter.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace kivo::daemon {

class RegistryTest : public DaemonTest {
 protected:
  void SetUp() override {
    DaemonTest::SetUp();
    platform::makeFolders(prog());
  }

  // The help node's folder: empty, so that it adds no archives.
  std::string prog() const { return dir.path() + "/prog"; }

  // A library archive with one page and the given archive comment.
  static void writeLibrary(const std::string& path, const std::string& comment, const std::string& page = "<html/>") {
    tools::ZipWriter w;
    w.archiveComment = comment;
    w.add("index.html", page);
    ASSERT_TRUE(w.write(path)) << path;
  }

  // Starts with "PK\3\4" but has no central directory.
  static void writeBroken(const std::string& path) {
    ASSERT_TRUE(test::writeFile(path, std::string("PK\x03\x04", 4) + std::string(200, 'x')));
  }

  // Moves the file's modification time by the seconds given.
  static void shiftMtime(const std::string& path, int seconds) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += seconds;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  std::unique_ptr<ZipList> makeRegistry(unsigned flags = 0) {
    auto zl = NewZipList(flags);
    FilesysScanner* s = zl->scanner();
    s->addIncludePattern("*.ahx");
    s->addIncludePattern("*.[kK][vV][oO]");
    s->addIncludePattern("*.[aA][nN][xX]");
    s->addNonRecursiveDir(libs());
    zl->setProgramDir(prog());
    return zl;
  }

  // Runs the action with standard error captured into `logged`.
  template <typename F>
  auto capture(F action) {
    ::testing::internal::CaptureStderr();
    auto result = action();
    logged = ::testing::internal::GetCapturedStderr();
    return result;
  }

  static size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

}  // namespace kivo::daemon
