// The start script as a user runs it: a second start while the system runs
// reports it at once and touches nothing, a stop leaves no pid file, and a
// port held by another program is named with the key that changes it.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

// Runs the script through bash against a configuration of its own and judges it by exit code,
// printed text and the files it leaves. The fixture writes kivo.conf with fresh ports into a
// temporary directory, and the environment points the script at that directory and at the built
// programs. One test starts the script twice and then stops the first run; the other occupies the
// web port before the only start.
const std::string kScript = std::string(KIVO_SOURCE_DIR) + "/start.sh";
const char* kPrograms[] = {"kivovexa", "kivoserv", "kivoweb"};

class StartScript : public ::testing::Test {
 protected:
  // Only the web port is kept in a member, because the tests wait on it, occupy it and look for it
  // in the messages.
  void SetUp() override {
    webPort = freePort();
    ASSERT_TRUE(writeFile(temp.file("kivo.conf"),
                          "HttpdPort :" + std::to_string(webPort) + "\nKivoPort :" + std::to_string(freePort()) +
                              "\nKivoservPort :" + std::to_string(freePort()) + "\nKivohintPort :" +
                              std::to_string(freePort()) + "\nVexaDaemon localhost:" + std::to_string(freePort()) +
                              "\nUseAnnotation Yes\n"));
  }
  // KIVO_BIN is a directory, so the program name is cut off at the last slash: "/b/bin/kivoweb"
  // gives "/b/bin".
  std::map<std::string, std::string> env() const {
    std::string bin = binPath("kivoweb");
    return {{"KIVO_TMP", temp.path()}, {"KIVO_BIN", bin.substr(0, bin.rfind('/'))}};
  }
  // One leftover is enough for true, so expecting false demands that all three are gone.
  bool anyPidFile() {
    for (const char* p : kPrograms)
      if (fileExists(temp.file(std::string(p) + ".pid"))) return true;
    return false;
  }

  TempDir temp, logs;
  int webPort = 0;
};

TEST_F(StartScript, SecondStartLeavesTheRunningSystemAloneAndStopCleansUp) {
  Process first;
  ASSERT_TRUE(first.start("/bin/bash", {kScript}, env(), logs.path()));
  ASSERT_TRUE(waitForFile(temp.file("kivoweb.pid"), 90s)) << first.out() << first.err();
  ASSERT_TRUE(waitForPort(webPort, kWaitLimit));
  std::string pids[3];
  for (int i = 0; i < 3; ++i) pids[i] = readFile(temp.file(std::string(kPrograms[i]) + ".pid"));
  const std::string daemonConf = readFile(temp.file("vexadaemon.conf"));
  // The added line makes a rewrite visible: a second start generating the same configuration again
  // would drop it.
  ASSERT_TRUE(writeFile(temp.file("vexadaemon.conf"), daemonConf + "# the user's line\n"));

  auto began = std::chrono::steady_clock::now();
  RunResult second = run("/bin/bash", {kScript}, env());
  EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);  // no start of its own
  EXPECT_EQ(second.code, 1);
  EXPECT_NE(second.out.find("Kivo is running already"), std::string::npos) << second.out << second.err;
  EXPECT_NE(second.out.find("http://localhost:" + std::to_string(webPort) + "/"), std::string::npos) << second.out;
  // An unchanged pid shows that the program was not replaced by a new process.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(readFile(temp.file(std::string(kPrograms[i]) + ".pid")), pids[i]) << kPrograms[i];
  EXPECT_EQ(readFile(temp.file("vexadaemon.conf")), daemonConf + "# the user's line\n");
  EXPECT_TRUE(first.running());

  // Ctrl-C or a stop of the script ends every program, and each takes its
  // pid file along.
  ASSERT_TRUE(first.signal(SIGTERM));
  // The pid files are checked only once the script has ended; its exit code is left open.
  EXPECT_TRUE(first.wait(kWaitLimit).has_value());
  EXPECT_FALSE(anyPidFile());
  EXPECT_NE(first.out().find("Stopped."), std::string::npos) << first.out();
}

TEST_F(StartScript, PortOfAnotherProgramIsNamedWithItsKey) {
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(webPort));
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The port must be held before the script runs, and stays held until it returns.
  ASSERT_EQ(::listen(holder, 4), 0);

  RunResult r = run("/bin/bash", {kScript}, env());
  ::close(holder);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Port " + std::to_string(webPort) + " is in use"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("change HttpdPort in " + temp.file("kivo.conf")), std::string::npos) << r.out;
  EXPECT_FALSE(anyPidFile());
  // A refused start must stop before the daemon's configuration is written, which a successful one
  // leaves here.
  EXPECT_FALSE(fileExists(temp.file("vexadaemon.conf")));
}

}  // namespace
}  // namespace kivo::test
