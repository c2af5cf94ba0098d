// Two real starts of kivomain: the second hands its command line to the
// first and ends; the first opens the library it names. The first runs
// without a display, on the virtual screen, with stand-ins for the servers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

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
