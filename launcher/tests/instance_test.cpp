// Two real starts of kivomain: the second hands its command line to the
// first and ends; the first opens the library it names. The first runs
// without a display, on the virtual screen, with stand-ins for the servers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/util/version.h"
#include "platform/instance.h"
#include "platform/process.h"
#include "tests/support/lines.h"
#include "tests/support/testsupport.h"

namespace {

using kivo::test::kWaitLimit;
using kivo::test::readFile;
using kivo::test::waitUntil;
using kivo::test::writeFile;

const char* const kServers[] = {"kivovexa", "kivo", "kivoserv", "kivohint", "kivoweb"};


// A client that is not kivomain: writes the bytes and closes.
bool rawSend(const std::string& socketPath, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  // The receiver may drop the connection before all is sent.
  if (ok) (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  ::close(fd);
  return ok;
}

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kServers) {
      std::string target = home.file(name);
      ASSERT_TRUE(writeFile(target, readFile(KIVO_STANDIN)));
      chmod(target.c_str(), 0755);
    }
    ASSERT_EQ(mkdir(libraries.file("my libs").c_str(), 0700), 0);
    libraryFolder = libraries.file("my libs");
    ASSERT_TRUE(writeFile(libraryFolder + "/ABC 1.kvo", "x"));
    ASSERT_TRUE(writeFile(home.file("kivo.conf"), "HttpdPort       :9032\n"));
    ASSERT_TRUE(writeFile(home.file("vexadaemon.conf"), "LibraryPath \"" + libraryFolder + "\"\n"));
    tmp = root.file("KIVO_TMP");
    browserLog = home.file("browser.calls");
    std::string browser = home.file("browser.sh");
    ASSERT_TRUE(writeFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + browserLog + "'\n"));
    chmod(browser.c_str(), 0755);
    // No display: the virtual screen.
    env = {{"KIVO_TMP", tmp}, {"KIVO_HOME", home.path()}, {"BROWSER", browser}, {"DISPLAY", ""},
           {"KIVO_HEADLESS", "0"}};
  }
  void TearDown() override {
    first.stop();
    for (const char* name : kServers)
      kivo::platform::stopProcesses(kivo::test::processesOfExecutable(home.file(name)), std::chrono::milliseconds(0));
  }
  bool startFirst() {
    if (!first.start(KIVOMAIN, {}, env, root.path())) return false;
    // Ready once it has opened the start page.
    return waitUntil([&] { return kivo::test::readLines(browserLog).size() >= 1; }, kWaitLimit);
  }

  kivo::test::TempDir home, libraries, root;
  std::string tmp, browserLog, libraryFolder;
  std::map<std::string, std::string> env;
  kivo::test::Process first;
};

TEST_F(SingleInstance, SecondStartHandsItsLibraryToTheFirstAndEnds) {
  ASSERT_TRUE(startFirst()) << first.err();
  EXPECT_EQ(kivo::test::readLines(browserLog)[0], "http://localhost:9032/kivo");
  kivo::test::RunResult second = kivo::test::run(KIVOMAIN, {libraryFolder + "/ABC 1.kvo"}, env);
  EXPECT_EQ(second.code, 0) << second.err;
  ASSERT_TRUE(waitUntil([&] { return kivo::test::readLines(browserLog).size() >= 2; }, kWaitLimit)) << first.err();
  EXPECT_EQ(kivo::test::readLines(browserLog)[1], "http://localhost:9032/kivoserv?db=ABC%201.kvo");
  // A plain second start brings the library view.
  second = kivo::test::run(KIVOMAIN, {}, env);
  EXPECT_EQ(second.code, 0) << second.err;
  ASSERT_TRUE(waitUntil([&] { return kivo::test::readLines(browserLog).size() >= 3; }, kWaitLimit)) << first.err();
  EXPECT_EQ(kivo::test::readLines(browserLog)[2], "http://localhost:9032/kivo");
  // The first still runs, and ends on SIGTERM with its servers.
  EXPECT_TRUE(first.running());
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(kWaitLimit).value_or(-1), 0);
  for (const char* name : kServers) EXPECT_FALSE(kivo::test::fileExists(tmp + "/" + name + ".pid")) << name;
}

// As the five servers do, the launcher prints its version and ends: no
// window, no servers, no start page, no hand-over to a running first start.
TEST_F(SingleInstance, VersionIsPrintedAndNothingStarts) {
  const std::string line =
      std::string(kivo::kProductName) + " version: " + kivo::kProductNumber + " " + kivo::kReleaseCode + "\n";
  for (const char* option : {"-ver", "--version"}) {
    kivo::test::RunResult r = kivo::test::run(KIVOMAIN, {option}, env);
    EXPECT_EQ(r.code, 0) << option << r.err;
    EXPECT_EQ(r.out, line) << option;
  }
  EXPECT_FALSE(kivo::test::fileExists(browserLog));
  EXPECT_FALSE(kivo::test::fileExists(tmp));
  for (const char* name : kServers)
    EXPECT_TRUE(kivo::test::processesOfExecutable(home.file(name)).empty()) << name;
}

// The build's bin/ is an install of its own: the launcher finds its
// shared libraries beside it by a run path relative to itself, so a copy
// of the folder elsewhere runs without the build tree.
TEST_F(SingleInstance, BinFolderWorksWhereverItLies) {
  kivo::test::RunResult dynamic = kivo::test::run("/usr/bin/readelf", {"-d", KIVOMAIN});
  ASSERT_EQ(dynamic.code, 0) << dynamic.err;
  size_t paths = 0;
  std::istringstream lines(dynamic.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(RUNPATH)") == std::string::npos && line.find("(RPATH)") == std::string::npos) continue;
    const size_t open = line.find('['), close = line.rfind(']');
    ASSERT_NE(open, std::string::npos) << line;
    std::string list = line.substr(open + 1, close - open - 1);
    for (size_t at = 0; at <= list.size();) {
      const size_t colon = std::min(list.find(':', at), list.size());
      const std::string entry = list.substr(at, colon - at);
      EXPECT_EQ(entry.rfind("$ORIGIN", 0), 0u) << entry << " in " << line;
      ++paths;
      at = colon + 1;
    }
  }
  EXPECT_GT(paths, 0u) << dynamic.out;

  const std::string bin = std::string(KIVOMAIN).substr(0, std::string(KIVOMAIN).rfind('/'));
  kivo::test::TempDir copy;
  for (const char* name : {"kivomain", "libruvo32.so", "libkivodesktop.so"}) {
    ASSERT_TRUE(kivo::test::fileExists(bin + "/" + name)) << name << " is not beside kivomain";
    ASSERT_TRUE(writeFile(copy.file(name), readFile(bin + "/" + name))) << name;
    chmod(copy.file(name).c_str(), 0755);
  }
  kivo::test::RunResult r = kivo::test::run(copy.file("kivomain"), {"-ver"}, env);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(" version: "), std::string::npos) << r.out;
}

TEST_F(SingleInstance, BadHandOversAreDroppedAndTheFirstGoesOn) {
  ASSERT_TRUE(startFirst()) << first.err();
  const std::string socket = tmp + "/kivomain.sock";
  struct Case {
    const char* name;
    std::string bytes;
    const char* logged;
  } cases[] = {
      {"no final NUL", kivo::platform::handoverHeader(517, 5) + "a.kvo", "not ending in a NUL"},
      {"too large", kivo::platform::handoverHeader(517, 64 * 1024 + 1) + std::string(64 * 1024 + 1, 'x'), "larger than 64 KiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(rawSend(socket, c.bytes));
    EXPECT_TRUE(waitUntil([&] { return first.err().find(c.logged) != std::string::npos; }, kWaitLimit))
        << first.err();
  }
  EXPECT_EQ(kivo::test::readLines(browserLog).size(), 1u);
  // It still takes a proper one.
  kivo::test::RunResult second = kivo::test::run(KIVOMAIN, {libraryFolder + "/ABC 1.kvo"}, env);
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_TRUE(waitUntil([&] { return kivo::test::readLines(browserLog).size() >= 2; }, kWaitLimit)) << first.err();
}

}  // namespace
