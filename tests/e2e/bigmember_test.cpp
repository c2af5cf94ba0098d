// Members too big for the page buffers, end to end through kivoweb: one
// sent as it is arrives whole and unchanged, an HTML page past the page
// pass's cap is answered with a page that says why.
#include "front/tests/fakepageserver.h"
#include "tests/e2e/sharedsystem.h"
#include "tests/support/pageclient.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kivo::test {
namespace {

const char* kBigLibrary =
    "archive e2ebig.kvo\n"
    "comment E2E Big Members [1553-KVO 901 01/1]\n"
    "title E2E Big Members\n"
    "folder 1 Data\n"
    "file noise.bin noise.bin stored\n"
    "file zeros.bin zeros.bin\n"
    "file huge.txt huge.txt\n"
    "file huge.htm huge.htm\n"
    "file small.bin small.bin\n";

// Bytes no compressor shrinks, the same on every run.
std::string noise(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  for (char& c : s) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

// Lines that differ, so that a piece moved or lost shows.
std::string numberedLines(size_t size, const char* line) {
  std::string s;
  s.reserve(size + 64);
  for (size_t n = 0; s.size() < size; ++n) s += std::to_string(n) + line;
  return s;
}

class BigMember : public SharedSystemTest<BigMember> {
 public:
  static std::vector<std::string> prepare(RunningSystem& system) {
    writeFile(system.temp.file("noise.bin"), noise(size_t{24} << 20, 7));
    // Shrinks to a few dozen kilobytes in the archive.
    std::string zeros(size_t{64} << 20, '\0');
    zeros.replace(zeros.size() / 2, 8, "ABC-KVO!");
    writeFile(system.temp.file("zeros.bin"), zeros);
    writeFile(system.temp.file("huge.txt"), numberedLines(size_t{17} << 20, " KVO line of text\n"));
    writeFile(system.temp.file("huge.htm"),
              "<html><body>\n" + numberedLines(size_t{17} << 20, " <p>KVO paragraph</p>\n") + "</body></html>\n");
    writeFile(system.temp.file("small.bin"), noise(4000, 11));
    return {kBigLibrary};
  }
};

TEST_F(BigMember, ArrivesWholeAndUnchanged) {
  struct Case {
    const char* target;
    const char* member;
    const char* type;
  } cases[] = {
      {"/kivoserv?AC=IMAGE&DB=e2ebig.kvo&FN=noise.bin", "noise.bin", "application/octet-stream"},
      {"/kivoserv?AC=LINK&DB=e2ebig.kvo&FN=noise.bin", "noise.bin", "application/octet-stream"},
      {"/kivoserv?AC=IMAGE&DB=e2ebig.kvo&FN=zeros.bin", "zeros.bin", "application/octet-stream"},
      // Text past the cap goes as it is, still naming its charset.
      {"/kivoserv?AC=LINK&DB=e2ebig.kvo&FN=huge.txt", "huge.txt", "text/plain; charset=ISO-8859-1"},
      // The image service sends any member as it is, a page too.
      {"/kivoserv?AC=IMAGE&DB=e2ebig.kvo&FN=huge.htm", "huge.htm", "text/html; charset=ISO-8859-1"},
      // Below the size that goes through a file: the page buffers as before.
      {"/kivoserv?AC=IMAGE&DB=e2ebig.kvo&FN=small.bin", "small.bin", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string expected = zipMember(system_->libraries.file("e2ebig.kvo"), c.member);
    ASSERT_FALSE(expected.empty());
    // Twice: the worker's daemon session and reply buffers serve the next
    // request as well.
    for (int round = 0; round < 2; ++round) {
      HttpReply r = system_->get(c.target);
      EXPECT_NE(r.statusLine.find(" 200 "), std::string::npos) << r.statusLine;
      EXPECT_EQ(header(r, "Content-type"), c.type);
      EXPECT_EQ(header(r, "Content-Length"), std::to_string(expected.size()));
      EXPECT_TRUE(r.body == expected) << r.body.size() << " bytes of " << expected.size();
    }
  }
  // A small page right after a big member.
  HttpReply page = system_->get("/kivoserv?AC=LINK&DB=opsmanual.kvo&FN=1_1543-KVO11001Uen.A.html");
  EXPECT_NE(page.body.find("General Safety Rules"), std::string::npos) << page.statusLine << page.body.substr(0, 3000);
}

TEST_F(BigMember, HtmlPastTheCapIsRefusedWithAPage) {
  HttpReply r = system_->get("/kivoserv?AC=LINK&DB=e2ebig.kvo&FN=huge.htm");
  EXPECT_NE(r.statusLine.find(" 200 "), std::string::npos) << r.statusLine;
  EXPECT_NE(r.body.find("is too large to be shown as a page"), std::string::npos) << r.body.substr(0, 2000);
  EXPECT_LT(r.body.size(), size_t{64} << 10);
}

}  // namespace
}  // namespace kivo::test

namespace kivo::test {
namespace {

// Where the disk that member files may hold together is small: one member
// fits in a file beside another, more go straight from the daemon, and one
// past the bound never has a file.
constexpr uint64_t kDiskBound = uint64_t{6} << 20;

const char* kDiskLibrary =
    "archive e2edisk.kvo\n"
    "comment E2E Member Disk [1553-KVO 902 01/1]\n"
    "title E2E Member Disk\n"
    "folder 1 Data\n"
    "file wide.bin wide.bin stored\n"
    "file zeros.bin zeros.bin\n";

class BoundedMemberDisk : public SharedSystemTest<BoundedMemberDisk> {
 public:
  static std::vector<std::string> prepare(RunningSystem& system) {
    system.servEnv["KIVOSERV_MEMBER_DISK"] = std::to_string(kDiskBound);
    writeFile(system.temp.file("wide.bin"), noise((size_t{5} << 20) / 2, 23));
    std::string zeros(size_t{16} << 20, '\0');
    zeros.replace(zeros.size() - 8, 8, "KVO-END!");
    writeFile(system.temp.file("zeros.bin"), zeros);
    return {kDiskLibrary};
  }

 protected:
  static std::string member(const char* name) { return zipMember(system_->libraries.file("e2edisk.kvo"), name); }

  // The bytes of the files kivoserv's processes hold open in the temp
  // folder (member files have no name there, but their descriptors do).
  static uint64_t heldDisk() {
    std::set<pid_t> pids = childProcesses(system_->serv.pid());
    pids.insert(system_->serv.pid());
    const std::string folder = system_->temp.path() + "/";
    uint64_t bytes = 0;
    for (pid_t pid : pids) {
      const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
      DIR* dir = ::opendir(fds.c_str());
      if (!dir) continue;
      while (dirent* e = ::readdir(dir)) {
        char target[4096];
        const std::string link = fds + "/" + e->d_name;
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        struct stat st {};
        if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind(folder, 0) == 0 &&
            ::stat(link.c_str(), &st) == 0 && S_ISREG(st.st_mode))
          bytes += static_cast<uint64_t>(st.st_size);
      }
      ::closedir(dir);
    }
    return bytes;
  }

  // A browser that asks and reads the reply's head only; -1 on failure.
  static int askAndStall(const std::string& target, std::string* status) {
    int fd = connectTcp(system_->webPort, kWaitLimit, 16 << 10);
    if (fd < 0) return -1;
    if (!sendAll(fd, getRequest(system_->webPort, target))) {
      ::close(fd);
      return -1;
    }
    *status = recvLine(fd);
    for (std::string line = recvLine(fd); !line.empty() && line != "\r\n"; line = recvLine(fd)) {
    }
    return fd;
  }
};

TEST_F(BoundedMemberDisk, EveryMemberArrivesWhole) {
  struct Case {
    const char* target;
    const char* member;
  } cases[] = {
      // Within the bound: through a file.
      {"/kivoserv?AC=IMAGE&DB=e2edisk.kvo&FN=wide.bin", "wide.bin"},
      {"/kivoserv?AC=LINK&DB=e2edisk.kvo&FN=wide.bin", "wide.bin"},
      // Past it, as in a temp folder without room: straight from the daemon.
      {"/kivoserv?AC=IMAGE&DB=e2edisk.kvo&FN=zeros.bin", "zeros.bin"},
      {"/kivoserv?AC=LINK&DB=e2edisk.kvo&FN=zeros.bin", "zeros.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string expected = member(c.member);
    ASSERT_FALSE(expected.empty());
    HttpReply r = system_->get(c.target);
    EXPECT_NE(r.statusLine.find(" 200 "), std::string::npos) << r.statusLine << r.body.substr(0, 2000);
    EXPECT_EQ(header(r, "Content-Length"), std::to_string(expected.size()));
    EXPECT_TRUE(r.body == expected) << r.body.size() << " bytes of " << expected.size();
  }
  // A member that is not there is still "not found".
  HttpReply missing = system_->get("/kivoserv?AC=IMAGE&DB=e2edisk.kvo&FN=none.bin");
  EXPECT_NE(missing.body.find("File not found in library, 'none.bin'."), std::string::npos) << missing.body;
}

// Browsers that ask for big members and do not read: the member files of
// all their replies together stay within the bound (the others go straight
// from the daemon), a small page comes meanwhile, and each browser that
// reads on gets its member whole. The files go with their replies.
TEST_F(BoundedMemberDisk, RepliesTogetherHoldNoMoreThanTheBound) {
  const std::string wide = member("wide.bin");
  ASSERT_FALSE(wide.empty());
  constexpr int kBrowsers = 8;
  std::vector<int> browsers;
  for (int i = 0; i < kBrowsers; ++i) {
    std::string status;
    int fd = askAndStall("/kivoserv?AC=IMAGE&DB=e2edisk.kvo&FN=wide.bin", &status);
    ASSERT_GE(fd, 0);
    browsers.push_back(fd);
    EXPECT_NE(status.find(" 200 "), std::string::npos) << status;
  }
  const uint64_t held = heldDisk();
  EXPECT_LE(held, kDiskBound);
  EXPECT_GE(held, wide.size());  // the first ones did get their files

  HttpReply page = system_->get("/kivoserv?AC=LINK&DB=opsmanual.kvo&FN=1_1543-KVO11001Uen.A.html");
  EXPECT_NE(page.body.find("General Safety Rules"), std::string::npos) << page.statusLine << page.body.substr(0, 3000);

  for (int fd : browsers) {
    std::string body = recvBytes(fd, wide.size());
    EXPECT_TRUE(body == wide) << body.size() << " bytes of " << wide.size();
    ::close(fd);
  }
  EXPECT_TRUE(waitUntil([] { return heldDisk() == 0; }, kWaitLimit)) << heldDisk();
}

// While a big member waits on the daemon (stopped here in the middle of
// it), each of kivoserv's workers still answers: the member is fetched
// beside the worker's loop, not in it. Once the daemon goes on, the member
// arrives whole.
TEST_F(BoundedMemberDisk, WorkersServeWhileAMemberWaitsOnTheDaemon) {
  const std::string zeros = member("zeros.bin");
  ASSERT_FALSE(zeros.empty());
  std::string status;
  int big = askAndStall("/kivoserv?AC=IMAGE&DB=e2edisk.kvo&FN=zeros.bin", &status);
  ASSERT_GE(big, 0);
  EXPECT_NE(status.find(" 200 "), std::string::npos) << status;
  ASSERT_TRUE(system_->daemon.pause());
  // Twice as many connections as workers, straight to kivoserv: each
  // worker gets some. A toolbar image needs no daemon.
  const size_t workers = childProcesses(system_->serv.pid()).size();
  ASSERT_GT(workers, 0u);
  std::vector<PageReply> replies(2 * workers);
  std::vector<std::thread> askers;
  for (size_t i = 0; i < replies.size(); ++i)
    askers.emplace_back([&, i] { replies[i] = requestQuery(system_->servPort, system_->temp.path(), "AC=TBIMG&IM=1,2"); });
  for (std::thread& t : askers) t.join();
  system_->daemon.signal(SIGCONT);
  for (const PageReply& r : replies) {
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.header("Content-type"), "image/gif");
  }
  std::string body = recvBytes(big, zeros.size());
  EXPECT_TRUE(body == zeros) << body.size() << " bytes of " << zeros.size();
  ::close(big);
}

}  // namespace
}  // namespace kivo::test
