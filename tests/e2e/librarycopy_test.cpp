// A library file written while readers read it, through the running system:
// rewritten slowly in place (cut short, then written piece by piece, as a
// copy from a slow share or an installer writes it) and copied over with a
// plain cp, with the daemon's scan looking often. Every page and search
// answer is the page, the old one, or "being updated"; none calls the
// library not found. A search over a list of named libraries answers 577
// for the whole, or the whole answer.
#include "tests/e2e/system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

// As a slow writer does: the file cut to nothing, then written in pieces
// with a pause after each.
bool writeSlowly(const std::string& path, const std::string& bytes, size_t piece, std::chrono::milliseconds pause) {
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size(); at += piece) {
    const size_t n = std::min(piece, bytes.size() - at);
    ok = ::write(fd, bytes.data() + at, n) == static_cast<ssize_t>(n);
    if (pause.count()) std::this_thread::sleep_for(pause);
  }
  return ::close(fd) == 0 && ok;
}

class LibraryBeingWritten : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes = readFile(binPath("libraries/opsmanual.kvo"));
    ASSERT_GT(bytes.size(), 64u * 1024);
    copy = system.libraries.file("copied.kvo");
    ASSERT_TRUE(writeFile(copy, bytes));
    // The scan looks often: each look meets the file half written.
    system.daemonEnv = {{"VEXA_SCAN_INTERVAL_MS", "50"}};
    ASSERT_EQ(system.start(), "");
  }

  // Readers ask for a page and a search of the library while the file is
  // written again and again (three times at least, until some twenty
  // answers came meanwhile); the answers that are neither the page nor
  // "being updated" come back.
  std::vector<std::string> readWhile(const std::function<bool()>& writeOnce) {
    std::atomic<bool> writing{true};
    std::mutex mutex;
    std::vector<std::string> wrong;
    std::atomic<int> answers{0}, busy{0};
    auto reader = [&](const std::string& target, const std::string& whole) {
      while (writing) {
        HttpReply r = system.get(target);
        ++answers;
        if (r.body.find("being updated") != std::string::npos) {
          ++busy;
          continue;
        }
        if (r.body.find(whole) != std::string::npos) continue;
        std::lock_guard<std::mutex> lock(mutex);
        if (wrong.size() < 3) wrong.push_back(target + ": " + r.statusLine + "\n" + r.body.substr(0, 600));
      }
    };
    std::thread page(reader, "/kivoserv?AC=LINK&DB=copied.kvo&FN=3_1543-KVO11001Uen.A.html", "Starting the Station");
    std::thread search(reader, "/kivoserv?AC=SEARCH&DB=copied.kvo&ST=FULLTEXT&PA=pump",
                       "documents matching <b>pump</b>");
    for (int round = 0; round < 100 && (round < 3 || answers < 20); ++round) EXPECT_TRUE(writeOnce());
    // Some answers after the file is whole again: the library is back.
    const int after = answers + 4;
    EXPECT_TRUE(waitUntil([&] { return answers >= after; }, kWaitLimit));
    writing = false;
    page.join();
    search.join();
    return wrong;
  }

  RunningSystem system;
  std::string bytes, copy;
};

TEST_F(LibraryBeingWritten, PagesAndSearchesNeverCallItMissing) {
  struct Case {
    const char* how;
    size_t piece;
    std::chrono::milliseconds pause;
  } cases[] = {
      {"rewritten slowly in place", 8192, 3ms},
      {"copied over with cp", 1 << 16, 0ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::vector<std::string> wrong = readWhile([&] { return writeSlowly(copy, bytes, c.piece, c.pause); });
    for (const std::string& w : wrong) ADD_FAILURE() << w;
  }
}

// The collection search sends a list of named libraries: while one of them
// is written, the answer is 577 as a whole, or whole with that library's
// hits; never a plain end without them.
TEST_F(LibraryBeingWritten, SearchOverANamedListIsWholeOrBeingUpdated) {
  const int fd = connectTcp(system.daemonPort);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(recvLine(fd).rfind("200 VEZ", 0), 0u);
  // The lines of one answer to the search over the two names; the last is
  // its end.
  auto ask = [&] {
    std::vector<std::string> lines;
    if (!sendAll(fd, "VXSRCH \"*pump*\" \"opsmanual.kvo copied.kvo\" fulltext.vxx 500\n")) return lines;
    for (std::string line = recvLine(fd); !line.empty(); line = recvLine(fd)) {
      lines.push_back(line);
      if (line.rfind("300", 0) != 0) break;
    }
    return lines;
  };
  auto fromCopy = [](const std::vector<std::string>& lines) {
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.rfind("300 \"copied.kvo\"", 0) == 0; });
  };
  const std::vector<std::string> before = ask();
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(before.back().rfind("200-VXSRCH executed.", 0), 0u) << before.back();
  const auto wholeHits = fromCopy(before);
  ASSERT_GT(wholeHits, 0);
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (int round = 0; round < 3; ++round) EXPECT_TRUE(writeSlowly(copy, bytes, 8192, 3ms));
    writing = false;
  });
  int answers = 0, busy = 0;
  std::string wrong;
  while (wrong.empty() && (writing || answers < 5)) {
    const std::vector<std::string> r = ask();
    ++answers;
    if (r.empty()) {
      wrong = "no answer";
    } else if (r.back().rfind("577 Library \"copied.kvo\" is being updated.", 0) == 0) {
      ++busy;
    } else if (r.back().rfind("200-VXSRCH executed.", 0) != 0 || fromCopy(r) != wholeHits) {
      wrong = r.back() + " with " + std::to_string(fromCopy(r)) + " hits of " + std::to_string(wholeHits);
    }
  }
  writer.join();
  ::close(fd);
  EXPECT_EQ(wrong, "");
  EXPECT_GT(busy, 0);
}

}  // namespace
}  // namespace kivo::test
