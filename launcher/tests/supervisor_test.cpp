// The launcher's start, watch and stop on the headless screen, with a
// stand-in program for each server and a fake clock for the long waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/tests/launcherfixture.h"

namespace {

using namespace launchertest;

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
  EXPECT_EQ(win->StartUrl(), "http://localhost:9032/kivo");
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
    // as the command line sets them
    w.Options().setModes(c.cd, c.debug);
    w.Supervisor().setCdDaemon(c.cd);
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
  start([&](TKivoWin& w) { w.ParseCmdLine({"kivomain", libraries.file("ABC 1&2.kvo")}); });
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
  EXPECT_EQ(win->Supervisor().monitorLog(shown[0].dialog), tmp + "/kivohintcgi.log");
  EXPECT_TRUE(quit());
  EXPECT_EQ(win->ExitCode(), 1);
  EXPECT_EQ(win->Supervisor().starts(SRV_KIVOWEB), 0);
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
  EXPECT_EQ(win->ExitCode(), 1);
  EXPECT_EQ(win->Supervisor().starts(SRV_KIVO), 0);
  EXPECT_TRUE(nothingRuns());
  EXPECT_FALSE(anyPidFile());
}

// A daemon that waits for its port (another program holds it) says so in
// its log: the question names the port, not a scan. Only what this start
// logged counts.
class DaemonPort : public Supervisor {
 protected:
  int firstQuestion(bool loggedNow) {
    const std::string failure = "Failed to initialize server sockets, retrying in 60 sec.\n";
    modes("kivovexa", "late");
    EXPECT_TRUE(writeFile(tmp + "/vexadaemon.log", "[ERR] an earlier run\n" + failure));
    answers = {0};
    onMove = [&, loggedNow](uint64_t at) {
      if (loggedNow && at - startedAt == 20000) std::ofstream(tmp + "/vexadaemon.log", std::ios::app) << failure;
    };
    start();
    EXPECT_TRUE(quit());
    EXPECT_TRUE(nothingRuns());
    if (shown.size() != 1u) return 0;
    EXPECT_EQ(win->Supervisor().monitorLog(shown[0].dialog), tmp + "/vexadaemon.log");
    return shown[0].dialog;
  }
};

TEST_F(DaemonPort, ThePortHeldNowIsNamed) { EXPECT_EQ(firstQuestion(true), DLG_VEXA_PORT); }

TEST_F(DaemonPort, AnEarlierRunsFailureIsNoReason) { EXPECT_EQ(firstQuestion(false), DLG_VEXA_SCANNING); }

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
  EXPECT_EQ(win->ExitCode(), 0);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(win->Supervisor().starts(SRV_KIVO), 0);
  EXPECT_TRUE(nothingRuns());
  EXPECT_FALSE(anyPidFile());
}

// The launcher's own child: its end is seen at once, not at the monitor's
// next round a minute later, and each stop still asks the question.
TEST_F(Supervisor, KilledServerIsAskedAboutAsSoonAsItEndsAndASecondStopCanEndTheSystem) {
  answers = {1, 0};
  start();
  ASSERT_TRUE(shown.empty());
  auto killHint = [&] {
    auto pids = kivo::test::processesOfExecutable(home.file("kivohint"));
    ASSERT_EQ(pids.size(), 1u);
    kill(pids[0], SIGKILL);
  };
  killHint();
  uint64_t killedAt = clock.nowMs();
  ASSERT_TRUE(waitUntil([&] { serveLoop(); return !shown.empty(); }, 30s));
  EXPECT_EQ(shown[0].dialog, DLG_KIVOHINT_PLAIN);
  EXPECT_EQ(shown[0].at, killedAt);
  EXPECT_EQ(win->Supervisor().starts(SRV_KIVOHINT), 2);
  EXPECT_EQ(running(SRV_KIVOHINT), 1);
  EXPECT_EQ(win->Supervisor().starts(SRV_KIVOSERV), 1);
  EXPECT_FALSE(quit());

  killHint();
  ASSERT_TRUE(waitUntil([&] { serveLoop(); return quit(); }, 30s));
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].dialog, DLG_KIVOHINT_PLAIN);
  EXPECT_EQ(win->ExitCode(), 1);
  EXPECT_EQ(win->Supervisor().starts(SRV_KIVOHINT), 2);
  EXPECT_TRUE(nothingRuns());
  EXPECT_FALSE(anyPidFile());
}

// A stop seen while the window is busy (here: the preferences are open)
// is not lost: it is looked at once the window is free.
TEST_F(Supervisor, ServerThatEndsWhileTheWindowIsBusyIsAskedAboutOnceItIsFree) {
  answers = {1};
  start();
  win->EnterWork();
  auto pids = kivo::test::processesOfExecutable(home.file("kivo"));
  ASSERT_EQ(pids.size(), 1u);
  kill(pids[0], SIGKILL);
  ASSERT_TRUE(waitUntil([&] { serveLoop(); return running(SRV_KIVO) == 0 && win->StopsPending() != 0; }, 30s));
  clock.advance(1000);
  serveLoop();
  EXPECT_TRUE(shown.empty());
  win->LeaveWork();
  clock.advance(1000);
  serveLoop();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].dialog, DLG_KIVO_PLAIN);
  EXPECT_EQ(running(SRV_KIVO), 1);
  EXPECT_FALSE(quit());
}

TEST_F(Supervisor, ChangedHttpdPortBeforeKivowebEndsWithThePortMessage) {
  modes("kivohint", "late");
  onMove = [&](uint64_t) {
    if (win->Supervisor().starts(SRV_KIVOHINT) == 1 && !fileExists(tmp + "/kivohint.go")) {
      writeFile(tmp + "/kivo.conf", "HttpdPort :9099\n");
      writeFile(tmp + "/kivohint.go", "");
      EXPECT_TRUE(kivo::test::waitForFile(tmp + "/kivohint.pid", 30s));
    }
  };
  start();
  EXPECT_EQ(boxes, std::vector<std::string>{"KIVO Info: Port number is modified properly, please restart KIVO for Linux"});
  EXPECT_EQ(win->Supervisor().starts(SRV_KIVOWEB), 0);
  EXPECT_TRUE(quit());
  EXPECT_EQ(win->ExitCode(), 1);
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

// The launcher knows its library view by the title the daemon's comment
// gives it; without a comment the daemon names its folder without a
// closing slash, whichever way the configuration writes it.
TEST_F(Supervisor, TheLibraryViewsTitleIsTheOneTheDaemonMakes) {
  start();
  struct Case {
    const char* conf;
    const char* title;
  };
  const Case cases[] = {
      {"LibraryPath \"/data/kvo/lib\"\n", "Libraries in /data/kvo/lib [KIVOwin]"},
      {"LibraryPath \"/data/kvo/lib/\"\n", "Libraries in /data/kvo/lib [KIVOwin]"},
      {"ServerComment \"#Manuals of the plant\"\nLibraryPath \"/data/kvo/lib/\"\n", "Manuals of the plant [KIVOwin]"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(writeFile(tmp + "/vexadaemon.conf", c.conf));
    win->Supervisor().readVexaConf();
    EXPECT_EQ(win->Supervisor().libraryViewTitle(), c.title + (" - " + win->Supervisor().address())) << c.conf;
  }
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
  EXPECT_EQ(win->ExitCode(), 0);
  EXPECT_TRUE(nothingRuns());
  EXPECT_FALSE(anyPidFile());
  EXPECT_TRUE(foreign.running());
  foreign.stop();
}

TEST_F(Supervisor, ServerOfTheSameInstallForAnotherTempFolderIsNeitherStoppedNorCountedAsOurs) {
  // The same install folder's kivoserv, serving another temp folder; our
  // temp folder's old pid file names it, but it was written long before
  // that process started (the pid went to it later).
  kivo::test::TempDir otherTmp;
  kivo::test::Process other;
  ASSERT_TRUE(other.start(home.file("kivoserv"), {}, {{"KIVO_TMP", otherTmp.path()}}));
  ASSERT_TRUE(kivo::test::waitForFile(otherTmp.file("kivoserv.pid"), 30s));
  ASSERT_TRUE(kivo::platform::makeFolders(tmp));
  ASSERT_TRUE(writeFile(tmp + "/kivoserv.pid", std::to_string(other.pid()) + "\n"));
  timespec old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (tmp + "/kivoserv.pid").c_str(), old, 0), 0);

  // Alive, as the launcher (a process of this test) may have reaped it.
  auto otherAlive = [&] { return bool(kivo::platform::processStart(other.pid())); };
  answers = {1};
  start();
  EXPECT_TRUE(otherAlive());
  EXPECT_EQ(win->Supervisor().starts(SRV_KIVOSERV), 1);
  EXPECT_TRUE(shown.empty());

  // Ours is killed: the next check finds it stopped, though the other runs.
  // That check may come at once (its end is seen) or at the minute's.
  pid_t ours = std::atoi(readFile(tmp + "/kivoserv.pid").c_str());
  ASSERT_GT(ours, 0);
  ASSERT_NE(ours, other.pid());
  int checks = win->Supervisor().monitorChecks();
  kill(ours, SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return !kivo::platform::processStart(ours); }, 30s));
  clock.advance(60000);
  ASSERT_TRUE(waitUntil([&] { return win->Supervisor().monitorChecks() > checks; }, 30s));
  kivo::ui::pumpUntilIdle();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].dialog, DLG_KIVOSERV_PLAIN);
  EXPECT_EQ(win->Supervisor().starts(SRV_KIVOSERV), 2);
  EXPECT_FALSE(quit());

  win->PostCmd(CM_EXIT, 0);
  kivo::ui::pumpUntilIdle();
  EXPECT_TRUE(quit());
  EXPECT_FALSE(anyPidFile());
  EXPECT_TRUE(otherAlive());
  EXPECT_EQ(running(SRV_KIVOSERV), 1);  // the other one alone
  EXPECT_EQ(running(SRV_KIVOVEXA), 0);
  EXPECT_TRUE(fileExists(otherTmp.file("kivoserv.pid")));
  other.stop();
}

TEST_F(Supervisor, HeadlessDialogsAnswerRestartOnceThenExit) {
  modes("kivo", "never");
  testing::internal::CaptureStderr();
  start([](TKivoWin& w) { w.Supervisor().setMonitorAnswer(nullptr); });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(win->Supervisor().starts(SRV_KIVO), 2);
  EXPECT_NE(err.find("KIVO Process Monitor: The kivo component has stopped working. Do you want to restart it, or "
                     "exit from KIVO? Restart."),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("exit from KIVO? Exit."), std::string::npos) << err;
  EXPECT_TRUE(quit());
  EXPECT_EQ(win->ExitCode(), 1);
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

// The check no longer holds up the start, but a server that does not get
// ready is still explained first.
TEST_F(Supervisor, VersionWarningComesBeforeTheDialogOfAServerThatDoesNotStart) {
  ASSERT_TRUE(kivo::platform::makeFolders(tmp));
  ASSERT_TRUE(writeFile(tmp + "/kivoserv.version", "KVX 172 1142/1 R09Z\n"));
  modes("kivoserv", "never");
  std::vector<std::string> boxesAtDialog;
  start([&](TKivoWin& w) {
    w.Supervisor().setMonitorAnswer([&](int) {
      boxesAtDialog = boxes;
      return 0;
    });
  });
  ASSERT_EQ(boxesAtDialog.size(), 1u);
  EXPECT_EQ(boxesAtDialog[0].rfind("KIVO Warning: Version mismatch for kivoserv component", 0), 0u) << boxesAtDialog[0];
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(quit());
}

}  // namespace
