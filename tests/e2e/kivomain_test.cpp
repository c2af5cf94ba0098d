// The launcher as a user runs it, headless, with the real servers: the
// start page answers through the front server, a second launcher leaves the
// running system alone, SIGTERM stops all five, a port that another
// program holds ends the start after the front server's two tries, a
// killed server is back within seconds, and two systems of one install
// folder with their own temp folders and ports keep their servers apart.
#include "front/tests/fakepageserver.h"
#include "tests/support/otheruser.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

const char* const kServers[] = {"kivovexa", "kivo", "kivoserv", "kivohint", "kivoweb"};

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    // An install folder of its own, as a user's would be.
    bin = binPath("kivoweb");
    bin = bin.substr(0, bin.rfind('/'));
    for (const char* name : kServers) {
      std::string from = bin + "/" + name, to = install.file(name);
      if (::link(from.c_str(), to.c_str()) != 0) {
        ASSERT_TRUE(writeFile(to, readFile(from)));
        ASSERT_EQ(::chmod(to.c_str(), 0755), 0);
      }
    }
    configure(temp, &webPort, &daemonPort);
    browserLog = logs.file("browser.calls");
    ASSERT_TRUE(writeFile(logs.file("browser.sh"),
                          "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + browserLog + "'\n"));
    ASSERT_EQ(::chmod(logs.file("browser.sh").c_str(), 0755), 0);
  }
  // A temp folder's configuration with ports of its own.
  void configure(const TempDir& folder, int* web, int* daemon = nullptr) {
    *web = freePort();
    int daemonPort = freePort();
    if (daemon) *daemon = daemonPort;
    ASSERT_TRUE(writeFile(folder.file("kivo.conf"),
                          "HttpdPort :" + std::to_string(*web) + "\nKivoPort :" + std::to_string(freePort()) +
                              "\nKivoservPort :" + std::to_string(freePort()) + "\nKivohintPort :" +
                              std::to_string(freePort()) + "\nVexaDaemon localhost:" + std::to_string(daemonPort) +
                              "\nUseAnnotation Yes\n"));
    ASSERT_TRUE(writeFile(folder.file("vexadaemon.conf"), "WellKnownPort " + std::to_string(daemonPort) +
                                                              "\nAnswerBroadcasts no\nLibraryPath \"" + bin +
                                                              "/libraries\"\n"));
  }
  std::map<std::string, std::string> env(const TempDir* folder = nullptr) const {
    return {{"KIVO_TMP", (folder ? *folder : temp).path()},
            {"KIVO_HOME", install.path()},
            {"KIVO_HEADLESS", "1"},
            {"DISPLAY", ""},
            {"BROWSER", logs.file("browser.sh")}};
  }
  bool anyPidFile() {
    for (const char* p : kServers)
      if (fileExists(temp.file(std::string(p) + ".pid"))) return true;
    return false;
  }

  TempDir install, temp, logs;
  std::string bin, browserLog;
  int webPort = 0, daemonPort = 0;
};

TEST_F(Launcher, StartPageAnswersThroughTheFrontServerAndSigtermStopsAllFive) {
  Process launcher;
  ASSERT_TRUE(launcher.start(binPath("kivomain"), {}, env(), logs.path()));
  ASSERT_TRUE(waitForFile(browserLog, 180s)) << launcher.err();
  ASSERT_TRUE(waitForText(browserLog, "\n", 10s));
  EXPECT_EQ(readFile(browserLog), "1|http://localhost:" + std::to_string(webPort) + "/kivo\n");
  EXPECT_NE(launcher.out().find("Open http://localhost:" + std::to_string(webPort) + "/kivo in a browser"),
            std::string::npos)
      << launcher.out();

  HttpReply page = parseHttpReply(httpExchange(webPort, getRequest(webPort, "/kivo")));
  EXPECT_TRUE(page.statusLine.rfind("HTTP/1.0 200", 0) == 0 || page.statusLine.rfind("HTTP/1.0 302", 0) == 0)
      << page.statusLine;
  EXPECT_FALSE(page.empty);

  pid_t pids[5];
  for (int i = 0; i < 5; ++i) {
    pids[i] = std::atoi(readFile(temp.file(std::string(kServers[i]) + ".pid")).c_str());
    ASSERT_GT(pids[i], 0) << kServers[i];
  }

  // A second launcher on the same temp folder hands its command line over
  // and ends; the running one and its servers go on.
  RunResult second = run(binPath("kivomain"), {}, env(), 30s);
  EXPECT_EQ(second.code, 0) << second.err;
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(std::atoi(readFile(temp.file(std::string(kServers[i]) + ".pid")).c_str()), pids[i]) << kServers[i];
  EXPECT_TRUE(launcher.running());

  ASSERT_TRUE(launcher.signal(SIGTERM));
  EXPECT_EQ(launcher.wait(90s), std::optional<int>(0)) << launcher.err();
  EXPECT_FALSE(anyPidFile());
  for (int i = 0; i < 5; ++i) EXPECT_NE(::kill(pids[i], 0), 0) << kServers[i] << " still runs";
}

TEST_F(Launcher, PortOfAnotherProgramEndsTheStartAfterOneRestart) {
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  int one = 1;
  ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(webPort));
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(holder, 4), 0);

  Process launcher;
  ASSERT_TRUE(launcher.start(binPath("kivomain"), {}, env(), logs.path()));
  EXPECT_EQ(launcher.wait(240s), std::optional<int>(1)) << launcher.err();
  ::close(holder);
  std::string err = launcher.err();
  EXPECT_NE(err.find("The KIVO web component has stopped working. Do you want to restart it, or exit from KIVO? "
                     "Restart."),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("exit from KIVO? Exit."), std::string::npos) << err;
  EXPECT_FALSE(anyPidFile());
  EXPECT_FALSE(fileExists(browserLog));
}

// Where the kernel tells nobody who owns a connection, every server would
// refuse the user's own browser: the start ends at once and says why.
TEST_F(Launcher, NoWayToTellConnectionsOwnersEndsTheStartSayingWhy) {
  std::map<std::string, std::string> e = env();
  for (const auto& [key, value] : withoutSocketDiagnostics(true)) e[key] = value;
  Process launcher;
  ASSERT_TRUE(launcher.start(binPath("kivomain"), {}, e, logs.path()));
  EXPECT_EQ(launcher.wait(60s), std::optional<int>(1)) << launcher.err();
  EXPECT_NE(launcher.err().find("KIVO cannot start: this computer does not tell which user a connection comes "
                                "from"),
            std::string::npos)
      << launcher.err();
  EXPECT_FALSE(anyPidFile());
  EXPECT_FALSE(fileExists(browserLog));
}

// Another account holds the daemon's port: the launcher names the port and
// the account at once, not after the minute it gives a first scan.
TEST_F(Launcher, AnotherAccountOnTheDaemonsPortIsToldAtOnce) {
  ASSERT_EQ(OtherUser::cannotRun(), "") << "this test starts a process as another user";
  OtherUsersListener other;
  ASSERT_TRUE(other.start(daemonPort, OtherUsersListener::Mode::Queues));
  Process launcher;
  ASSERT_TRUE(launcher.start(binPath("kivomain"), {}, env(), logs.path()));
  const std::string told = "Port " + std::to_string(daemonPort) +
                           ", the port of the KIVO library scanner (kivovexa), is held by a program of another user "
                           "of this computer (user " + std::to_string(OtherUser::uid()) + ")";
  EXPECT_TRUE(waitUntil([&] { return launcher.err().find(told) != std::string::npos; }, 20s)) << launcher.err();
  ASSERT_TRUE(launcher.signal(SIGTERM));
  EXPECT_TRUE(launcher.wait(90s).has_value()) << launcher.err();
  EXPECT_EQ(other.finish(), "0 connections; received: ");
}

// The pids of a temp folder's five servers, in kServers' order (0 for a
// missing pid file).
std::vector<pid_t> serverPids(const TempDir& folder) {
  std::vector<pid_t> pids;
  for (const char* name : kServers) pids.push_back(std::atoi(readFile(folder.file(std::string(name) + ".pid")).c_str()));
  return pids;
}

bool allAlive(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids)
    if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  return true;
}

bool serves(int port) {
  HttpReply page = parseHttpReply(httpExchange(port, getRequest(port, "/kivo")));
  return !page.empty && (page.statusLine.rfind("HTTP/1.0 200", 0) == 0 || page.statusLine.rfind("HTTP/1.0 302", 0) == 0);
}

// A member page: through kivoweb and kivoserv from the daemon.
bool servesMember(int port) {
  HttpReply page = parseHttpReply(httpExchange(port, getRequest(port, "/kivoserv?DB=docset.kvo&FN=index.html")));
  return !page.empty && page.statusLine.rfind("HTTP/1.0 200", 0) == 0;
}

// The launcher sees its child end and asks at once (headless: Restart),
// rather than at its check a minute later.
TEST_F(Launcher, KilledDocumentServerAndDaemonAreBackWithinFiveSeconds) {
  Process launcher;
  ASSERT_TRUE(launcher.start(binPath("kivomain"), {}, env(), logs.path()));
  ASSERT_TRUE(waitUntil([&] { return launcher.out().find("Kivo is running.") != std::string::npos; }, 180s))
      << launcher.err();
  ASSERT_TRUE(servesMember(webPort));

  struct Killed {
    int server;
    const char* question;
  };
  for (Killed k : {Killed{2, "The kivoserv component has stopped working."},
                   Killed{0, "The KIVO library scanner has stopped working."}}) {
    SCOPED_TRACE(kServers[k.server]);
    pid_t before = serverPids(temp)[size_t(k.server)];
    ASSERT_GT(before, 0);
    ASSERT_EQ(::kill(before, SIGKILL), 0);
    EXPECT_TRUE(waitUntil(
        [&] {
          pid_t now = serverPids(temp)[size_t(k.server)];
          return now > 0 && now != before && servesMember(webPort);
        },
        5s))
        << launcher.err();
    EXPECT_NE(launcher.err().find(std::string(k.question) + " Do you want to restart it, or exit from KIVO? Restart."),
              std::string::npos)
        << launcher.err();
    EXPECT_TRUE(allAlive(serverPids(temp)));
  }
  EXPECT_TRUE(launcher.running());
  ASSERT_TRUE(launcher.signal(SIGTERM));
  EXPECT_EQ(launcher.wait(90s), std::optional<int>(0)) << launcher.err();
  EXPECT_FALSE(anyPidFile());
}

TEST_F(Launcher, TwoSystemsOfOneInstallFolderKeepTheirServersApart) {
  TempDir temp2;
  int webPort2 = 0;
  configure(temp2, &webPort2);
  const std::string ready = "Kivo is running.";
  Process first, second;
  ASSERT_TRUE(first.start(binPath("kivomain"), {}, env(), logs.path()));
  ASSERT_TRUE(waitUntil([&] { return first.out().find(ready) != std::string::npos; }, 180s)) << first.err();
  std::vector<pid_t> firstPids = serverPids(temp);
  ASSERT_TRUE(allAlive(firstPids));

  // The second system starts beside the first and both serve.
  ASSERT_TRUE(second.start(binPath("kivomain"), {}, env(&temp2), logs.path()));
  ASSERT_TRUE(waitUntil([&] { return second.out().find(ready) != std::string::npos; }, 180s)) << second.err();
  std::vector<pid_t> secondPids = serverPids(temp2);
  EXPECT_TRUE(allAlive(secondPids));
  EXPECT_TRUE(allAlive(firstPids));
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(serves(webPort));
  EXPECT_TRUE(serves(webPort2));

  // A server of the first is killed: its launcher, not fooled by the
  // second's, restarts it.
  ASSERT_EQ(::kill(firstPids[2], SIGKILL), 0);
  ASSERT_TRUE(waitUntil(
      [&] {
        pid_t now = serverPids(temp)[2];
        return now > 0 && now != firstPids[2] && ::kill(now, 0) == 0;
      },
      180s))
      << first.err();
  EXPECT_NE(first.err().find("The kivoserv component has stopped working. Do you want to restart it, or exit from "
                             "KIVO? Restart."),
            std::string::npos)
      << first.err();
  firstPids = serverPids(temp);
  EXPECT_TRUE(allAlive(secondPids));

  // Stopping the second leaves the first whole.
  ASSERT_TRUE(second.signal(SIGTERM));
  EXPECT_EQ(second.wait(90s), std::optional<int>(0)) << second.err();
  for (size_t i = 0; i < secondPids.size(); ++i) EXPECT_NE(::kill(secondPids[i], 0), 0) << kServers[i];
  EXPECT_TRUE(allAlive(firstPids));
  EXPECT_EQ(serverPids(temp), firstPids);
  EXPECT_TRUE(serves(webPort));
  EXPECT_TRUE(first.running());

  ASSERT_TRUE(first.signal(SIGTERM));
  EXPECT_EQ(first.wait(90s), std::optional<int>(0)) << first.err();
  for (size_t i = 0; i < firstPids.size(); ++i) EXPECT_NE(::kill(firstPids[i], 0), 0) << kServers[i];
}

}  // namespace
}  // namespace kivo::test
