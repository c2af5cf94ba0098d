#include "platform/mappedreads.h"
#include "tests/support/testsupport.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace kivo::platform {
namespace {

// A mapping of three pages of a file that is then cut to one page.
class CutMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    path = dir.file("mapped.bin");
    ASSERT_TRUE(test::writeFile(path, std::string(3 * page, 'k')));
    fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    void* m = ::mmap(nullptr, 3 * page, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(m, MAP_FAILED);
    bytes = static_cast<const volatile unsigned char*>(m);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(page)), 0);
  }
  void TearDown() override {
    if (bytes) ::munmap(const_cast<unsigned char*>(bytes), 3 * page);
    if (fd >= 0) ::close(fd);
  }

  test::TempDir dir;
  std::string path;
  size_t page = 0;
  int fd = -1;
  const volatile unsigned char* bytes = nullptr;
};

TEST_F(CutMapping, AGuardedReadPastTheEndReadsZerosAndIsMarked) {
  {
    GuardedReads reads;
    EXPECT_EQ(bytes[0], 'k');
    EXPECT_FALSE(reads.faulted());
    {
      GuardedReads inner;  // nested: the mark is the outermost guard's
      EXPECT_EQ(bytes[page + 10], 0);
    }
    EXPECT_TRUE(reads.faulted());
    EXPECT_EQ(bytes[2 * page + 5], 0);
    // Another thread's guard has its own mark.
    bool other = true;
    std::thread([&] {
      GuardedReads mine;
      other = mine.faulted();
    }).join();
    EXPECT_FALSE(other);
  }
  // A new outermost guard starts unmarked.
  GuardedReads later;
  EXPECT_FALSE(later.faulted());
}

// Under a sanitizer its own handler reports the fault (and a report fails
// the run), so this holds for the plain build only.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(CutMapping, AnUnguardedReadPastTheEndStillEndsTheProcess) {
  { GuardedReads installs; }
  EXPECT_EXIT((void)bytes[page + 1], ::testing::KilledBySignal(SIGBUS), "");
}
#endif

}  // namespace
}  // namespace kivo::platform
