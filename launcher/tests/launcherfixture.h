// The launcher on the headless screen with a stand-in program for each
// server and a fake clock for the long waits: the fixture of its tests.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "desktop/headless.h"
#include "desktop/kernel/kernel.h"
#include "launcher/kivowin.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "tests/support/lines.h"
#include "tests/support/testsupport.h"

namespace launchertest {

using namespace std::chrono_literals;
using kivo::test::fileExists;
using kivo::test::readFile;
using kivo::test::waitUntil;
using kivo::test::writeFile;

inline const char* const kServers[] = {"kivovexa", "kivo", "kivoserv", "kivohint", "kivoweb"};

inline std::vector<std::string> lines(const std::string& path) { return kivo::test::readLines(path); }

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
    env.set("KIVO_TMP", tmp);
    env.set("KIVO_HOME", home.path());
    env.set("KIVO_HEADLESS", "1");
    browserLog = home.file("browser.calls");
    std::string browser = home.file("browser.sh");
    ASSERT_TRUE(writeFile(browser, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + browserLog + "'\n"));
    chmod(browser.c_str(), 0755);
    env.set("BROWSER", browser);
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
    if (win && !win->Exiting()) {
      win->PostCmd(CM_EXIT, 0);
      kivo::ui::pumpUntilIdle();
    }
    delete win;
    for (const char* name : kServers)
      kivo::platform::stopProcesses(kivo::test::processesOfExecutable(home.file(name)), 0ms);
    kivo::ui::destroyThreadWindows();
    kivo::ui::setMessageBoxHandler(nullptr);
    delete app;
    delete system;
    kivo::ui::setClock(nullptr);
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
      while (int(startTimes[s].size()) < win->Supervisor().starts(s)) startTimes[s].push_back(now);
      std::string record = tmp + "/" + kServers[s] + ".argv";
      EXPECT_TRUE(waitUntil([&] { return int(lines(record).size()) >= earlier[s] + win->Supervisor().starts(s); }, 30s))
          << kServers[s];
    }
    if (onMove) onMove(now);
  }

  // Makes the window and runs the start (mode 0, then CM_STARTUP) until
  // nothing is left to do.
  void start(const std::function<void(TKivoWin&)>& configure = nullptr) {
    for (int s = 0; s < SRV_COUNT; ++s) earlier[s] = int(lines(tmp + "/" + kServers[s] + ".argv").size());
    win = new TKivoWin;
    win->Supervisor().setKillGrace(2000);
    win->Supervisor().setMonitorAnswer([this](int dialog) {
      shown.push_back({dialog, clock.nowMs()});
      if (answers.empty()) return 0;
      int a = answers.front();
      answers.erase(answers.begin());
      return a;
    });
    if (configure) configure(*win);
    ASSERT_TRUE(win->Create());
    startedAt = clock.nowMs();
    win->BeginStart();
    kivo::ui::pumpUntilIdle();
  }

  // One round of the window thread's loop: ended children are served
  // (reaped, and a server's end posted to the window), then the messages.
  void serveLoop() {
    TThread& thread = app->winThread;
    for (int i = thread.nWaitObjects; i-- > 0;)
      if (WaitForSingleObject(thread.phWaitHandles[i], 0) == WAIT_OBJECT_0) thread.ppWaitObjects[i]->Signaled(0);
    kivo::ui::pumpUntilIdle();
  }

  bool quit() {
    MSG msg;
    return PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
  }
  int running(int server) {
    return int(kivo::test::processesOfExecutable(home.file(kServers[server])).size());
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
  kivo::test::ScopedEnv env{kivo::platform::resetTempFolder};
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

}  // namespace launchertest
