// The real kivovexa searching many libraries: a stored index is mapped from
// its archive, not copied, and what the daemon keeps of deflated ones stays
// within its budget, however many libraries were searched. Read from the
// daemon's anonymous resident memory in /proc.
#include "daemon/search/vxix.h"
#include "daemon/search/vxixwriter.h"
#include "daemon/tests/realdaemon.h"
#include "tools/zipwriter.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace kivo::test {
namespace {

constexpr size_t kIndexBytes = 12u << 20;

// An index of a few pages that all hold PUMP, padded to kIndexBytes (the
// reader never looks past its word list).
std::string paddedIndex() {
  daemon::VxixWriter w(daemon::kVxixFulltext, 2);
  for (int d = 0; d < 20; ++d) {
    w.addDocument("p" + std::to_string(d) + ".html", 4, 0);
    w.addWord("PUMP", static_cast<uint32_t>(d));
    w.addWord("VALVE" + std::to_string(d), static_cast<uint32_t>(d));
  }
  std::string index = w.build();
  index.resize(kIndexBytes, '\0');
  return index;
}

long anonymousKb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8);
  return -1;
}

class KeptIndexes : public RealDaemon {
 protected:
  void SetUp() override {
    RealDaemon::SetUp();
    const std::string index = paddedIndex();
    for (int method : {0, 8}) {
      tools::ZipWriter w;
      w.archiveComment = "Padded index library [KVO 1]";
      w.add("fulltext.vxx", index, method);
      for (int d = 0; d < 20; ++d) w.add("p" + std::to_string(d) + ".html", "<p>pump</p>");
      const std::string bytes = w.build().bytes;
      for (int l = 0; l < (method == 0 ? kStored : kDeflated); ++l)
        ASSERT_TRUE(tools::ZipWriter::writeBytes(libs + "/" + name(method, l), bytes));
    }
    writeConfText("");
    start({"-d", "-c", conf()});
    ASSERT_TRUE(waitForFile(pidFile(), kWaitLimit)) << log();
    pid = std::atoi(readFile(pidFile()).c_str());
    fd = connectTcp(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(recvLine(fd).rfind("200 VEZ", 0), 0u);
  }
  void TearDown() override {
    if (fd >= 0) ::close(fd);
    RealDaemon::TearDown();
  }
  static std::string name(int method, int l) {
    char n[32];
    std::snprintf(n, sizeof n, "%s%02d.kvo", method == 0 ? "stored" : "deflated", l);
    return n;
  }
  // The hit lines of a search in one library.
  int hits(const std::string& library) {
    sendAll(fd, "VXSRCH pump " + library + " fulltext.vxx\n");
    int count = 0;
    for (std::string line; !(line = recvLine(fd)).empty();) {
      if (line.rfind("300 ", 0) == 0) ++count;
      if (line[0] != '3') break;
    }
    return count;
  }

  static constexpr int kStored = 8, kDeflated = 24;
  int pid = 0;
  int fd = -1;
};

TEST_F(KeptIndexes, MemoryStaysWithinTheBudget) {
  ASSERT_EQ(hits(name(0, 0)), 20) << log();
  const long start = anonymousKb(pid);
  ASSERT_GT(start, 0);

  // Mapped: 96 MB of stored indexes cost next to nothing of the daemon's own.
  for (int l = 0; l < kStored; ++l) ASSERT_EQ(hits(name(0, l)), 20) << name(0, l);
  const long stored = anonymousKb(pid);
  if (kMemoryMeasurable) {
    EXPECT_LT(stored - start, 16 * 1024) << "kB after searching " << kStored << " stored indexes";
  }

  // 288 MB once inflated; the daemon keeps at most its 64 MiB of them.
  for (int round = 0; round < 2; ++round)
    for (int l = 0; l < kDeflated; ++l) ASSERT_EQ(hits(name(8, l)), 20) << name(8, l);
  const long deflated = anonymousKb(pid);
  if (kMemoryMeasurable) {
    EXPECT_LT(deflated - start, (64 + 32) * 1024) << "kB after searching " << kDeflated << " deflated indexes";
  }
}

}  // namespace
}  // namespace kivo::test
