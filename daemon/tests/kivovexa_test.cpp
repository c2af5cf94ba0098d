// The real kivovexa on a temp folder of its own.
#include "daemon/tests/realdaemon.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace kivo::test {
namespace {

class Kivovexa : public RealDaemon {
 protected:
  void SetUp() override {
    RealDaemon::SetUp();
    writeConf("");
  }
  void writeConf(const std::string& extra) { writeConfText(extra); }
};

TEST_F(Kivovexa, VersionInstallAndUsage) {
  RunResult r = run(binPath("kivovexa"), {"-ver"}, env());
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(std::regex_match(r.out, std::regex("Version: vexadaemon \\S+ R\\d+[A-Z]\\d*\n"))) << r.out;
  r = run(binPath("kivovexa"), {"--install"}, env());
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out + r.err, "");
  r = run(binPath("kivovexa"), {"-d", "-x"}, env());
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Version: vexadaemon "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Usage: " + binPath("kivovexa") + " [-c ConfigFile] [-d][-u][-v]\n"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fileExists(pidFile()));
}

TEST_F(Kivovexa, RunsReconfiguresRescansAndEndsInOrder) {
  // A file of the library folder that is no archive: left out, said once.
  ASSERT_TRUE(writeFile(libs + "/notes.kvo", "plain text, no archive\n"));
  start({"-d", "-c", conf()});
  ASSERT_TRUE(waitForFile(pidFile(), kWaitLimit)) << log();
  // The log names what was asked for: the user's alone.
  struct stat logStat;
  ASSERT_EQ(::stat((tmp + "/vexadaemon.log").c_str(), &logStat), 0);
  EXPECT_EQ(logStat.st_mode & 0777, 0600u);
  const std::string notZip = "File " + libs + "/notes.kvo is not a ZIP archive, left out of the libraries";
  EXPECT_EQ(countOf(log(), notZip), 1u) << log();
  std::string atReady = log();
  EXPECT_EQ(readFile(pidFile()), std::to_string(daemon.pid()) + "\n");
  // The pid file comes last: after the first scan, with the socket listening.
  // The library and the help library beside the program.
  size_t scanned = atReady.find("Note: Filesystem scan finished, found 2 databases");
  ASSERT_NE(scanned, std::string::npos) << atReady;
  EXPECT_LT(atReady.find("Info: Starting filesystem scan"), scanned);
  // Said by the first load, not by the scan thread that runs after it.
  EXPECT_LT(atReady.find(notZip), scanned) << atReady;
  int fd = connectTcp(port);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  std::regex initializing("\\[" + std::to_string(daemon.pid()) +
                          "\\]\\[[0-9a-f]+\\] \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Note: vexadaemon R\\w+ initializing");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(atReady, m, initializing)) << atReady;

  // SIGHUP: a new daemon from the file, the pid file written again.
  writeConf("ServerComment \"#changed\"\nBogusKeyword 1\n");
  ASSERT_TRUE(daemon.signal(SIGHUP));
  ASSERT_TRUE(logHas("Note: Reconfigure finished.")) << log();
  std::string afterHup = log();
  EXPECT_LT(afterHup.find("Note: Reconfigure starting"), afterHup.find("Note: Reconfigure finished."));
  // What the old daemon's end and the new configuration logged is kept.
  size_t unknown = afterHup.find("Unknown configuration keyword ignored: <BogusKeyword>");
  EXPECT_LT(afterHup.find("Note: Reconfigure starting"), unknown) << afterHup;
  EXPECT_LT(unknown, afterHup.find("Note: Reconfigure finished.")) << afterHup;
  EXPECT_EQ(countOf(afterHup, "Filesystem scan finished, found 2 databases"), 2u);
  EXPECT_TRUE(waitForFile(pidFile(), kWaitLimit));

  // The scan thread notices a new archive; the main loop refreshes.
  addLibrary("guide.kvo");
  ASSERT_TRUE(logHas("Note: Refresh finished, 0 changed, 1 new databases.")) << log();
  // The loop clears a refresh request once its refresh is done: ask only
  // after that, when the scan thread runs again.
  ASSERT_TRUE(waitUntil([&] { return countOf(log(), "Dbg.: Starting the filesystem scan thread") >= 3; }, kWaitLimit,
                        10ms))
      << log();
  // SIGUSR1 asks for a refresh directly.
  ASSERT_TRUE(daemon.signal(SIGUSR1));
  ASSERT_TRUE(logHas("Note: Refresh finished, 0 changed, 0 new databases.")) << log();
  // Once per reading of the configuration, not once per scan.
  EXPECT_EQ(countOf(log(), notZip), 2u) << log();

  ASSERT_TRUE(daemon.signal(SIGTERM));
  EXPECT_EQ(daemon.wait(kWaitLimit), std::optional<int>(0));
  EXPECT_FALSE(fileExists(pidFile()));
  std::string end = log();
  size_t stopped = end.rfind("Dbg.: Filesystem scan thread terminated successfully");
  size_t last = end.find("Note: vexadaemon about to terminate");
  ASSERT_NE(last, std::string::npos) << end;
  EXPECT_LT(stopped, last);
}

TEST_F(Kivovexa, FailedReconfigurationEndsWithOne) {
  start({"-d", "-c", conf()});
  ASSERT_TRUE(waitForFile(pidFile(), kWaitLimit)) << log();
  writeConf("IPMask Allow 10.0.0.1\n");
  ASSERT_TRUE(daemon.signal(SIGHUP));
  EXPECT_EQ(daemon.wait(kWaitLimit), std::optional<int>(1));
  // The log says why, after the reconfiguration began.
  std::string all = log();
  size_t started = all.find("Reconfigure starting");
  ASSERT_NE(started, std::string::npos) << all;
  size_t why = all.find("Value for \"IPMask\" keyword should be enclosed in double quotes.", started);
  EXPECT_NE(why, std::string::npos) << all;
  EXPECT_NE(all.find("Initialization failed, aborting.", started), std::string::npos) << all;
  EXPECT_FALSE(fileExists(pidFile()));
}

TEST_F(Kivovexa, StartupFailsOnAnUnquotedIPMask) {
  writeConf("IPMask Allow 10.0.0.1\n");
  RunResult r = run(binPath("kivovexa"), {"-d", "-c", conf()}, env());
  EXPECT_EQ(r.code, 1);
  std::string all = r.err + log();
  EXPECT_NE(all.find("Value for \"IPMask\" keyword should be enclosed in double quotes."), std::string::npos) << all;
  EXPECT_NE(all.find("Initialization failed, aborting."), std::string::npos) << all;
  EXPECT_FALSE(fileExists(pidFile()));
}

TEST_F(Kivovexa, RotationAtStartKeepsMaxLogBackups) {
  writeConf("MaxLogSize 1\nMaxLogBackups 2\n");
  writeFile(tmp + "/vexadaemon.log", std::string(2 * 1048576 + 10, 'L'));
  writeFile(tmp + "/vexadaemon.1.log", "first backup");
  writeFile(tmp + "/vexadaemon.2.log", "second backup");
  start({"-d", "-c", conf()});
  ASSERT_TRUE(waitForFile(pidFile(), kWaitLimit)) << log();
  daemon.stop();
  EXPECT_EQ(readFile(tmp + "/vexadaemon.1.log").size(), 2u * 1048576 + 10);
  EXPECT_EQ(readFile(tmp + "/vexadaemon.2.log"), "first backup");
  EXPECT_FALSE(fileExists(tmp + "/vexadaemon.3.log"));
  EXPECT_LT(log().size(), 100000u);
  EXPECT_NE(log().find("initializing"), std::string::npos);
}

// A log that reaches MaxLogSize while the daemon runs is rotated as at the
// start, and the daemon's lines go on into the new log.
TEST_F(Kivovexa, RotationWhileRunning) {
  // Verbose: two lines a command.
  writeConf("MaxLogSize 1\nMaxLogBackups 2\nVerboseMode 1\n");
  start({"-d", "-c", conf()});
  ASSERT_TRUE(waitForFile(pidFile(), kWaitLimit)) << log();
  int fd = connectTcp(port);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(recvLine(fd).rfind("200 VEZ", 0), 0u);
  std::string burst;
  for (int i = 0; i < 500; ++i) burst += "VER\n";
  // About 100 bytes of log a command: two megabytes fill the log twice.
  for (int round = 0; round < 60 && !fileExists(tmp + "/vexadaemon.2.log"); ++round) {
    ASSERT_TRUE(sendAll(fd, burst));
    for (int i = 0; i < 500; ++i) ASSERT_EQ(recvLine(fd).rfind("200 Version:", 0), 0u) << i;
  }
  ASSERT_TRUE(sendAll(fd, "VER\n"));
  ASSERT_EQ(recvLine(fd).rfind("200 Version:", 0), 0u);
  ::close(fd);
  daemon.stop();
  EXPECT_TRUE(fileExists(tmp + "/vexadaemon.2.log"));
  EXPECT_FALSE(fileExists(tmp + "/vexadaemon.3.log"));
  for (const char* name : {"vexadaemon.log", "vexadaemon.1.log", "vexadaemon.2.log"}) {
    // Each within its megabyte and one line.
    EXPECT_LT(readFile(tmp + "/" + name).size(), 1048576u + 1024) << name;
  }
  EXPECT_GE(readFile(tmp + "/vexadaemon.1.log").size(), 1048576u);
  // The last command's lines and the end went into the new log.
  EXPECT_NE(log().find("\"VER\" handled"), std::string::npos) << log().substr(0, 2000);
  EXPECT_NE(log().find("about to terminate"), std::string::npos);
}

TEST_F(Kivovexa, IndexOnlyRunsTheStartAndEnds) {
  writeFile(tmp + "/vexadaemon.log", "old text\n");
  RunResult r = run(binPath("kivovexa"), {"-d", "-i", "-c", conf()}, env());
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("Flags: VERBOSE DEBUG \n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Indexing is in progress..., refer log file for more details."), std::string::npos);
  std::string text = log();
  EXPECT_EQ(text.find("old text"), std::string::npos);  // truncated at start
  EXPECT_NE(text.find("Note: Indexing completed, vexadaemon about to terminate"), std::string::npos) << text;
  EXPECT_FALSE(fileExists(pidFile()));
}

// A listening socket on the daemon's port.
int occupy(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(Kivovexa, SocketRetriesGiveUpAndTermCutsTheWaitShort) {
  int busy = occupy(port);
  ASSERT_GE(busy, 0);
  RunResult r = run(binPath("kivovexa"), {"-d", "-c", conf()},
                    env({{"VEXA_SOCKET_RETRIES", "2"}, {"VEXA_SOCKET_RETRY_MS", "50"}}));
  EXPECT_EQ(r.code, 1);
  std::string text = log();
  EXPECT_EQ(countOf(text, "Warn: Failed to initialize server sockets, retrying in"), 2u) << text;
  EXPECT_NE(text.find("Err.: Failed to initialize server sockets, aborting"), std::string::npos);
  EXPECT_FALSE(fileExists(pidFile()));

  // The real retry delay is a minute; TERM must not wait it out.
  start({"-d", "-c", conf()});
  ASSERT_TRUE(logHas("Failed to initialize server sockets, retrying in 60 sec.")) << log();
  auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(daemon.signal(SIGTERM));
  EXPECT_EQ(daemon.wait(kWaitLimit), std::optional<int>(0));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);  // of the 60 s
  EXPECT_FALSE(fileExists(pidFile()));
  close(busy);
}

// A stand-in for systemd's notify socket.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~NotifySocket() { close(fd_); }
  bool ok() const { return ok_; }
  // Waits until the messages received so far hold the text.
  bool waitFor(const std::string& text, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (seen_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[512];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n > 0) seen_.append(buf, static_cast<size_t>(n)).append("|");
    }
    return true;
  }
  const std::string& seen() const { return seen_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool ok_ = false;
  std::string seen_;
};

TEST_F(Kivovexa, ServiceModePausesContinuesAndStops) {
  NotifySocket notify(dir.file("notify"));
  ASSERT_TRUE(notify.ok());
  // Any first argument other than -ver, --install and -d selects service mode.
  start({"-c", conf()}, {{"NOTIFY_SOCKET", dir.file("notify")}});
  ASSERT_TRUE(waitForFile(pidFile(), kWaitLimit)) << log();
  EXPECT_TRUE(notify.waitFor("READY=1", kWaitLimit)) << notify.seen();
  EXPECT_TRUE(fileExists(tmp + "/service.log"));

  ASSERT_TRUE(daemon.signal(SIGUSR2));
  EXPECT_TRUE(notify.waitFor("STATUS=paused", kWaitLimit)) << notify.seen();
  // Continue always rescans.
  ASSERT_TRUE(daemon.signal(SIGCONT));
  EXPECT_TRUE(notify.waitFor("STATUS=continue pending\n|STATUS=running", kWaitLimit)) << notify.seen();
  EXPECT_TRUE(logHas("Note: Refresh finished, 0 changed, 0 new databases.")) << log();

  ASSERT_TRUE(daemon.signal(SIGTERM));
  EXPECT_EQ(daemon.wait(kWaitLimit), std::optional<int>(0));
  EXPECT_TRUE(notify.waitFor("STATUS=stopped", kWaitLimit)) << notify.seen();
  EXPECT_FALSE(fileExists(pidFile()));
  EXPECT_NE(log().find("Note: vexadaemon about to terminate"), std::string::npos);
}

TEST_F(Kivovexa, ServiceStopWhilePausedStillEnds) {
  start({}, {{"VEXAHOME", dir.path()}});
  ASSERT_TRUE(waitForFile(pidFile(), kWaitLimit)) << log();
  ASSERT_TRUE(daemon.signal(SIGUSR2));
  ASSERT_TRUE(daemon.signal(SIGTERM));
  EXPECT_EQ(daemon.wait(kWaitLimit), std::optional<int>(0));
  EXPECT_FALSE(fileExists(pidFile()));
}

}  // namespace
}  // namespace kivo::test
