// The launcher's start, watch and stop on the headless screen, with a
// stand-in program for each server and a fake clock for the long waits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/kivowin.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/ui/headless.h"
#include "platform/ui/kernel.h"
#include "tests/support/testsupport.h"

namespace {

using namespace std::chrono_literals;
using kivo::test::fileExists;
using kivo::test::readFile;
using kivo::test::waitUntil;
using kivo::test::writeFile;

const char* const kServers[] = {"kivovexa", "kivo", "kivoserv", "kivohint", "kivoweb"};

std::vector<std::string> lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A fake clock that lets the stand-ins catch up before time moves on: every
// server started so far has recorded its start (and, when it is one that
// gets ready at once, written its pid file).
class SettlingClock : public kivo::ui::FakeClock {
 public:
  std::function<void(uint64_t now)> beforeMove;
  void sleepMs(DWORD ms) override {
    if (beforeMove) beforeMove(nowMs());
    advance(ms);
  }
};

class LauncherApp final : public TApp {
 public:
  LauncherApp() : TApp(GetModuleHandleA(nullptr), TheWndProc) {}
  int Main() override { return 0; }
};

struct Shown {
  int dialog;
  uint64_t at;
};

class Supervisor : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kServers) {
      ASSERT_TRUE(kivo::platform::makeFolders(home.path()));
      std::string target = home.file(name);
      ASSERT_TRUE(writeFile(target, readFile(KIVO_STANDIN)));
      chmod(target.c_str(), 0755);
    }
    ASSERT_TRUE(kivo::platform::makeFolders(libraries.path()));
    installConf("kivo.conf", "HttpdPort       :9032\nKivoPort        :9034\n");
    installConf("vexadaemon.conf", "WellKnownPort 9239\nLibraryPath \"" + libraries.path() + "\"\n");
    tmp = root.file("KIVO_TMP");
    setenv("KIVO_TMP", tmp.c_str(), 1);
    setenv("KIVO_HOME", home.path().c_str(), 1);
    setenv("KIVO_HEADLESS", "1", 1);
    browserLog = home.file("browser.calls");
    std::string browser = home.file("browser.sh");
    ASSERT_TRUE(writeFile(browser, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + browserLog + "'\n"));
    chmod(browser.c_str(), 0755);
    setenv("BROWSER", browser.c_str(), 1);
    kivo::platform::resetTempFolder();

    clock.beforeMove = [this](uint64_t now) { settle(now); };
    kivo::ui::setClock(&clock);
    kivo::ui::setScreenSize(1024, 768);
    kivo::ui::setMessageBoxHandler([this](HWND, const char* text, const char* title, UINT) {
      boxes.push_back(std::string(title ? title : "") + ": " + text);
      return IDOK;
    });
    system = new TSystem;
    app = new LauncherApp;
  }

  void TearDown() override {
    if (win && !win->bExiting) {
      win->PostCmd(CM_EXIT, 0);
      kivo::ui::pumpUntilIdle();
    }
    delete win;
    for (const char* name : kServers)
      kivo::platform::stopProcesses(kivo::platform::processesOfExecutable(home.file(name)), 0ms);
    kivo::ui::destroyThreadWindows();
    kivo::ui::setMessageBoxHandler(nullptr);
    delete app;
    delete system;
    kivo::ui::setClock(nullptr);
    for (const char* v : {"KIVO_TMP", "KIVO_HOME", "KIVO_HEADLESS", "BROWSER"}) unsetenv(v);
    kivo::platform::resetTempFolder();
  }

  void installConf(const std::string& name, const std::string& text) {
    ASSERT_TRUE(writeFile(home.file(name), text));
  }
  // The stand-in's behaviour on its first, second, ... start.
  void modes(const std::string& server, const std::string& words) {
    ASSERT_TRUE(kivo::platform::makeFolders(tmp));
    ASSERT_TRUE(writeFile(tmp + "/" + server + ".mode", words + "\n"));
  }

  // Waits until every server started so far has recorded its start, and
  // notes the time of each start.
  void settle(uint64_t now) {
    if (!win) return;
    for (int s = 0; s < SRV_COUNT; ++s) {
      while (int(startTimes[s].size()) < win->nStarts[s]) startTimes[s].push_back(now);
      std::string record = tmp + "/" + kServers[s] + ".argv";
      EXPECT_TRUE(waitUntil([&] { return int(lines(record).size()) >= earlier[s] + win->nStarts[s]; }, 30s))
          << kServers[s];
    }
    if (onMove) onMove(now);
  }

  // Makes the window and runs the start (mode 0, then command 512) until
  // nothing is left to do.
  void start(const std::function<void(TKivoWin&)>& configure = nullptr) {
    for (int s = 0; s < SRV_COUNT; ++s) earlier[s] = int(lines(tmp + "/" + kServers[s] + ".argv").size());
    win = new TKivoWin;
    win->iKillGraceMs = 2000;
    win->pfnMonitorAnswer = [this](int dialog) {
      shown.push_back({dialog, clock.nowMs()});
      if (answers.empty()) return 0;
      int a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    if (configure) configure(*win);
    ASSERT_TRUE(win->Create());
    startedAt = clock.nowMs();
    win->CheckServers(0);
    kivo::ui::pumpUntilIdle();
  }

  bool quit() {
    MSG msg;
    return PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
  }
  int running(int server) {
    return int(kivo::platform::processesOfExecutable(home.file(kServers[server])).size());
  }
  bool anyPidFile() {
    for (const char* name : kServers)
      if (fileExists(tmp + "/" + name + ".pid")) return true;
    return false;
  }
  bool nothingRuns() {
    for (int s = 0; s < SRV_COUNT; ++s)
      if (running(s)) return false;
    return true;
  }
  std::vector<std::string> browserCalls() {
    // The shell makes the file before it writes the line.
    waitUntil([&] { return !lines(browserLog).empty(); }, 20s);
    return lines(browserLog);
  }

  kivo::test::TempDir home, libraries, root;
  std::string tmp, browserLog;
  SettlingClock clock;
  TSystem* system = nullptr;
  LauncherApp* app = nullptr;
  TKivoWin* win = nullptr;
  std::vector<std::string> boxes;
  std::vector<Shown> shown;
  std::vector<int> answers;
  std::vector<uint64_t> startTimes[SRV_COUNT];
  int earlier[SRV_COUNT] = {};  // starts recorded before the launcher's
  std::function<void(uint64_t)> onMove;
  uint64_t startedAt = 0;
};

TEST_F(Supervisor, StartsTheFiveInOrderAndOpensTheStartPageOnce) {
  start();
  EXPECT_FALSE(quit());
  EXPECT_EQ(lines(tmp + "/starts.log"), (std::vector<std::string>{"kivovexa", "kivo", "kivoserv", "kivohint", "kivoweb"}));
  const std::string where = "| cwd=" + tmp + " | KIVO_TMP=" + tmp + " | pid=";
  EXPECT_EQ(lines(tmp + "/kivovexa.argv")[0].find("-d -c " + tmp + "/vexadaemon.conf " + where), 0u)
      << lines(tmp + "/kivovexa.argv")[0];
  for (const char* name : {"kivo", "kivoserv", "kivohint", "kivoweb"})
    EXPECT_EQ(lines(tmp + "/" + name + ".argv")[0].find(where), 0u) << name << ": " << lines(tmp + "/" + name + ".argv")[0];
  for (int s = 0; s < SRV_COUNT; ++s) EXPECT_EQ(running(s), 1) << kServers[s];
  EXPECT_EQ(browserCalls(), std::vector<std::string>{"1|http://localhost:9032/kivo"});
  EXPECT_GE(clock.nowMs() - startedAt, 5000u);  // the page opens 5 s after the start at the earliest
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(boxes.empty()) << boxes[0];
  EXPECT_EQ(win->sStartUrl, "http://localhost:9032/kivo");
}

struct FlagCase {
  int debug, cd;
  const char* daemonConf;
  const char* webArgs;
};

class SupervisorFlags : public Supervisor, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(SupervisorFlags, DebugAndCdFlagsReachTheDaemonAndTheFrontServer) {
  const FlagCase& c = GetParam();
  start([&](TKivoWin& w) {
    w.bDebug = c.debug;
    w.bCdMode = c.cd;
  });
  EXPECT_EQ(lines(tmp + "/kivovexa.argv")[0].find(std::string("-d -c ") + tmp + "/" + c.daemonConf + " |"), 0u);
  EXPECT_EQ(lines(tmp + "/kivoweb.argv")[0].find(std::string(c.webArgs) + "| cwd="), 0u) << lines(tmp + "/kivoweb.argv")[0];
}

INSTANTIATE_TEST_SUITE_P(Table, SupervisorFlags,
                         ::testing::Values(FlagCase{0, 0, "vexadaemon.conf", ""},
                                           FlagCase{1, 0, "vexadaemon.conf", "-d "},
                                           FlagCase{0, 1, "vexadaemon_cdp.conf", "-c "},
                                           FlagCase{1, 1, "vexadaemon_cdp.conf", "-c -d "}));

TEST_F(Supervisor, LibraryFileOnTheCommandLineOpensItsPageWithTheNameEncoded) {
  start([&](TKivoWin& w) { w.sLibraryFile = libraries.file("ABC 1&2.kvo"); });
  EXPECT_EQ(browserCalls(), std::vector<std::string>{"1|http://localhost:9032/kivoserv?db=ABC%201%262.kvo"});
}

TEST_F(Supervisor, PageServerWithoutPidFileGetsItsDialogAfterFiveSecondsAndRestartStopsItFirst) {
  modes("kivoserv", "never ready");
  answers = {1};
  start();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].dialog, DLG_KIVOSERV_PLAIN);  // no kivoservcgi.log yet: the dialog without View Log
  ASSERT_EQ(startTimes[SRV_KIVOSERV].size(), 2u);
  EXPECT_EQ(shown[0].at - startTimes[SRV_KIVOSERV][0], 5000u);
  // The first process was stopped before the second started: one runs.
  EXPECT_EQ(running(SRV_KIVOSERV), 1);
  auto records = lines(tmp + "/kivoserv.argv");
  ASSERT_EQ(records.size(), 2u);
  pid_t first = std::atoi(records[0].substr(records[0].rfind('=') + 1).c_str());
  EXPECT_NE(kill(first, 0), 0);
  EXPECT_FALSE(quit());
  EXPECT_EQ(lines(tmp + "/starts.log").back(), "kivoweb");
}

TEST_F(Supervisor, PageServerDialogOffersViewLogWhenItsLogExists) {
  modes("kivohint", "never");
  ASSERT_TRUE(writeFile(tmp + "/kivohintcgi.log", "[2026/01/02 03:04:05] bind failed\n"));
  start();  // answered Exit
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].dialog, DLG_KIVOHINT_STOPPED);
  EXPECT_EQ(win->MonitorLog(shown[0].dialog), tmp + "/kivohintcgi.log");
  EXPECT_TRUE(quit());
  EXPECT_EQ(win->iExitCode, 1);
  EXPECT_EQ(win->nStarts[SRV_KIVOWEB], 0);
  EXPECT_TRUE(nothingRuns());
  EXPECT_FALSE(anyPidFile());
}

TEST_F(Supervisor, DaemonDialogComesAfterSixtySecondsAndAgainAfterSixtyOneMore) {
  modes("kivovexa", "late");
  answers = {1, 0};
  start();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].dialog, DLG_VEXA_SCANNING);
  EXPECT_EQ(shown[1].dialog, DLG_VEXA_SCANNING);
  EXPECT_EQ(shown[0].at - startTimes[SRV_KIVOVEXA][0], 60000u);
  EXPECT_EQ(shown[1].at - shown[0].at, 61000u);
  EXPECT_TRUE(quit());
  EXPECT_EQ(win->iExitCode, 1);
  EXPECT_EQ(win->nStarts[SRV_KIVO], 0);
  EXPECT_TRUE(nothingRuns());
  EXPECT_FALSE(anyPidFile());
}

TEST_F(Supervisor, DaemonThatScansForHalfAMinuteGetsNoDialog) {
  modes("kivovexa", "late");
  uint64_t began = 0;
  onMove = [&](uint64_t now) {
    if (!began) began = now;
    if (now - began >= 30000 && !fileExists(tmp + "/kivovexa.go")) {
      writeFile(tmp + "/kivovexa.go", "");
      EXPECT_TRUE(kivo::test::waitForFile(tmp + "/kivovexa.pid", 30s));
    }
  };
  start();
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(quit());
  EXPECT_EQ(lines(tmp + "/starts.log").back(), "kivoweb");
}

TEST_F(Supervisor, EndOfSessionDuringTheStartStopsEverythingInOrder) {
  modes("kivovexa", "late");
  onMove = [&](uint64_t now) {
    if (now - startedAt == 10000) PostMessageA(win->hWnd, WM_ENDSESSION, 1, 0);
  };
  start();
  EXPECT_TRUE(quit());
  EXPECT_EQ(win->iExitCode, 0);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(win->nStarts[SRV_KIVO], 0);
  EXPECT_TRUE(nothingRuns());
  EXPECT_FALSE(anyPidFile());
}

TEST_F(Supervisor, KilledServerGetsItsDialogAtTheNextCheck) {
  answers = {1};
  start();
  ASSERT_TRUE(shown.empty());
  auto pids = kivo::platform::processesOfExecutable(home.file("kivohint"));
  ASSERT_EQ(pids.size(), 1u);
  kill(pids[0], SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return running(SRV_KIVOHINT) == 0; }, 30s));
  int checks = win->nMonitorChecks;
  uint64_t killedAt = clock.nowMs();
  clock.advance(60000);
  ASSERT_TRUE(waitUntil([&] { return win->nMonitorChecks > checks; }, 30s));
  kivo::ui::pumpUntilIdle();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].dialog, DLG_KIVOHINT_PLAIN);
  EXPECT_GE(shown[0].at, killedAt + 60000);
  EXPECT_EQ(win->nStarts[SRV_KIVOHINT], 2);
  EXPECT_EQ(running(SRV_KIVOHINT), 1);
  EXPECT_FALSE(quit());
}

TEST_F(Supervisor, ChangedHttpdPortBeforeKivowebEndsWithThePortMessage) {
  modes("kivohint", "late");
  onMove = [&](uint64_t) {
    if (win->nStarts[SRV_KIVOHINT] == 1 && !fileExists(tmp + "/kivohint.go")) {
      writeFile(tmp + "/kivo.conf", "HttpdPort :9099\n");
      writeFile(tmp + "/kivohint.go", "");
      EXPECT_TRUE(kivo::test::waitForFile(tmp + "/kivohint.pid", 30s));
    }
  };
  start();
  EXPECT_EQ(boxes, std::vector<std::string>{"KIVO Info: Port number is modified properly, please restart KIVO for Windows"});
  EXPECT_EQ(win->nStarts[SRV_KIVOWEB], 0);
  EXPECT_TRUE(quit());
  EXPECT_EQ(win->iExitCode, 1);
  EXPECT_TRUE(nothingRuns());
  EXPECT_FALSE(anyPidFile());
}

TEST_F(Supervisor, MissingTempFolderIsMadePrivateWithBothFilesCopied) {
  ASSERT_FALSE(fileExists(tmp));
  start();
  struct stat st;
  ASSERT_EQ(stat(tmp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(readFile(tmp + "/kivo.conf"), readFile(home.file("kivo.conf")));
  EXPECT_EQ(readFile(tmp + "/vexadaemon.conf"), readFile(home.file("vexadaemon.conf")));
}

TEST_F(Supervisor, ExistingConfigurationIsKept) {
  ASSERT_TRUE(kivo::platform::makeFolders(tmp));
  const std::string mine = "HttpdPort :9132\n# the user's own\n";
  ASSERT_TRUE(writeFile(tmp + "/kivo.conf", mine));
  start();
  EXPECT_EQ(readFile(tmp + "/kivo.conf"), mine);
  EXPECT_EQ(readFile(tmp + "/vexadaemon.conf"), readFile(home.file("vexadaemon.conf")));
  EXPECT_EQ(browserCalls(), std::vector<std::string>{"1|http://localhost:9132/kivo"});
}

TEST_F(Supervisor, ForeignKivoSurvivesWhileLeftOversAndTheStubbornOneAreStopped) {
  // A program called kivo elsewhere, and a kivoserv of ours left from an
  // earlier run with its pid file.
  kivo::test::TempDir elsewhere, otherTmp;
  ASSERT_TRUE(writeFile(elsewhere.file("kivo"), readFile(KIVO_STANDIN)));
  chmod(elsewhere.file("kivo").c_str(), 0755);
  kivo::test::Process foreign, leftOver;
  ASSERT_TRUE(foreign.start(elsewhere.file("kivo"), {}, {{"KIVO_TMP", otherTmp.path()}}));
  ASSERT_TRUE(kivo::test::waitForFile(otherTmp.file("kivo.pid"), 30s));
  ASSERT_TRUE(kivo::platform::makeFolders(tmp));
  ASSERT_TRUE(writeFile(tmp + "/kivoserv.mode", "stubborn ready\n"));
  ASSERT_TRUE(leftOver.start(home.file("kivoserv"), {}, {{"KIVO_TMP", tmp}}));
  // Its start is recorded after its pid file.
  ASSERT_TRUE(waitUntil([&] { return lines(tmp + "/kivoserv.argv").size() == 1; }, 30s));
  modes("kivoweb", "stubborn");

  start();
  EXPECT_NE(kill(leftOver.pid(), 0), 0);  // it ignored SIGTERM, so it was killed (and reaped)
  EXPECT_TRUE(foreign.running());
  EXPECT_EQ(running(SRV_KIVOSERV), 1);
  EXPECT_FALSE(quit());

  win->PostCmd(CM_EXIT, 0);
  kivo::ui::pumpUntilIdle();
  EXPECT_TRUE(quit());
  EXPECT_EQ(win->iExitCode, 0);
  EXPECT_TRUE(nothingRuns());
  EXPECT_FALSE(anyPidFile());
  EXPECT_TRUE(foreign.running());
  foreign.stop();
}

TEST_F(Supervisor, HeadlessDialogsAnswerRestartOnceThenExit) {
  modes("kivo", "never");
  testing::internal::CaptureStderr();
  start([](TKivoWin& w) { w.pfnMonitorAnswer = nullptr; });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(win->nStarts[SRV_KIVO], 2);
  EXPECT_NE(err.find("KIVO Process Monitor: The kivo component has stopped working. Do you want to restart it, or "
                     "exit from KIVO? Restart."),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("exit from KIVO? Exit."), std::string::npos) << err;
  EXPECT_TRUE(quit());
  EXPECT_EQ(win->iExitCode, 1);
  EXPECT_TRUE(nothingRuns());
}

TEST_F(Supervisor, VersionMismatchIsShownAndTheStartGoesOn) {
  ASSERT_TRUE(kivo::platform::makeFolders(tmp));
  ASSERT_TRUE(writeFile(tmp + "/kivoweb.version", "KVX 172 1143/1 R09Z\n"));
  start();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            "KIVO Warning: Version mismatch for kivoweb component              \n\nExpected:  R12A\n\n"
            "Installed:    R09Z\n");
  EXPECT_FALSE(quit());
}

TEST_F(Supervisor, MissingLibraryFolderIsNamedAndNothingStarts) {
  installConf("vexadaemon.conf", "LibraryPath \"" + libraries.file("gone") + "\"\n");
  start();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "KIVO Error: " + libraries.file("gone") +
                          " was not found. \n\n Please specify a correct directory path in the Preferences window.");
  for (int s = 0; s < SRV_COUNT; ++s) EXPECT_EQ(win->nStarts[s], 0);
  EXPECT_TRUE(quit());
  EXPECT_EQ(win->iExitCode, 1);
}

}  // namespace
