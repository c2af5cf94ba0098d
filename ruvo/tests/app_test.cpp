/*
 * Tests the application object, its message loop with wait objects, command line handling,
 * accelerators, error box, assert hook and resources. The fixture supplies app and, where needed,
 * system. The loop tests share one pattern: a CountingWin becomes the main window, messages are
 * posted or an object is signalled, and Run is left through Quit, whose code the test checks.
 * Those tests set pMainWin back to null because the window is a local, and resources or a forced
 * version are removed again so that later tests do not see them.
 */
#include "ruvo/app.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ruvo/tests/testapp.h"

namespace {

using ruvotest::AppFixture;

// A main window that counts the commands and posted messages it serves.
class CountingWin : public TWin {
 public:
  CountingWin() : TWin("RuvoTestMain", nullptr, 0) { InitAsMain(WS_OVERLAPPEDWINDOW); }
  ~CountingWin() override {
    // A test may have destroyed the window already, and the handle might then belong to another
    // object; only a window still bound to this one is destroyed.
    if (IsWindow(hWnd) && GetWin(hWnd) == this) DestroyWindow(hWnd);
  }
  int Command(int id, UINT) override {
    commands.push_back(id);
    return 1;
  }
  int Other(TMsg& msg) override {
    if (msg.message == WM_USER + 1) {
      ++posted;
      return 1;
    }
    if (msg.message == WM_USER + 2) {
      // WM_USER + 2 ends the loop from inside; its wParam becomes the return value of Run.
      TApp::TheApp->Quit(int(msg.wParam));
      return 1;
    }
    return 0;
  }
  std::vector<int> commands;
  int posted = 0;
};

// A descriptor wait object that records how and where it was signalled.
class EventObject : public THandle {
 public:
  explicit EventObject(HANDLE h) : THandle(h) {}
  void Signaled(DWORD code) override {
    codes.push_back(code);
    // Kept so that a test can show that Signaled ran on the thread of the loop and not on the one
    // that raised the signal.
    thread = GetCurrentThreadId();
    if (onSignal) onSignal(code);
  }
  std::vector<DWORD> codes;
  DWORD thread = 0;
  std::function<void(DWORD)> onSignal;
};

TEST_F(AppFixture, SystemReportsTheNewShellOnOurLayer) {
  // 3 is the value for the NT platform, as the table in the next test shows.
  EXPECT_EQ(system->iPlatform, 3);
  EXPECT_EQ(system->bNewShell, 1);
  EXPECT_EQ(system->bLargeFonts, 0);
  EXPECT_EQ(system->uSquareTextFormat, RegisterClipboardFormatA("squaretext"));
  EXPECT_NE(system->hLibInst, nullptr);
  EXPECT_EQ(TSystem::GetSystem(), system);
}

TEST(SystemLooks, OtherVersionsGiveOtherLooks) {
  struct {
    DWORD platform, major;
    int iPlatform, newShell;
  } cases[] = {
      {VER_PLATFORM_WIN32s, 3, 1, 0},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 2, 1},
      {VER_PLATFORM_WIN32_NT, 3, 3, 0},
      {VER_PLATFORM_WIN32_NT, 4, 3, 1},
      {7, 9, 0, 0},
  };
  for (const auto& c : cases) {
    // The version has to be forced before TSystem is constructed, as each case checks what a new
    // object finds. The new shell goes with major version 4 on both 95-style and NT platforms; the
    // unknown platform 7 gives 0 for both fields despite its high major number.
    kivo::ui::setVersion(c.platform, c.major, 0);
    TSystem s;
    EXPECT_EQ(s.iPlatform, c.iPlatform) << c.platform << "." << c.major;
    EXPECT_EQ(s.bNewShell, c.newShell) << c.platform << "." << c.major;
  }
  kivo::ui::resetVersion();
  // No fixture here, so once the last local TSystem is gone none is registered.
  EXPECT_EQ(TSystem::GetSystem(), nullptr);
}

TEST_F(AppFixture, RunWithoutWaitObjectsReturnsTheQuitCode) {
  CountingWin main;
  ASSERT_TRUE(main.Create("main"));
  app->pMainWin = &main;
  // Posted messages keep their order, so the count is 1 before the quit message is served.
  main.PostMsg(WM_USER + 1, 0, 0);
  main.PostMsg(WM_USER + 2, 42, 0);
  EXPECT_EQ(app->Run(SW_SHOWNORMAL), 42);
  EXPECT_EQ(app->iExitCode, 42);
  EXPECT_EQ(main.posted, 1);
  EXPECT_TRUE(main.IsVisible());
  app->pMainWin = nullptr;
}

TEST_F(AppFixture, EventSignalsOnTheLoopThreadWhileMessagesAreServed) {
  CountingWin main;
  ASSERT_TRUE(main.Create("main"));
  app->pMainWin = &main;
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  EventObject event(kivo::ui::wrapDescriptor(fd, true));
  ASSERT_EQ(app->winThread.AddWaitObject(&event), 1);
  std::atomic<int> signals{0};
  event.onSignal = [&](DWORD) {
    uint64_t v;
    ASSERT_EQ(read(fd, &v, sizeof v), ssize_t(sizeof v));  // the object resets its own descriptor
    if (++signals == 3) main.PostMsg(WM_USER + 2, 5, 0);
  };
  // The other thread gets a plain handle and never touches the window object.
  HWND hwnd = main.hWnd;
  std::thread other([&] {
    for (int i = 0; i < 3; ++i) {
      PostMessageA(hwnd, WM_USER + 1, 0, 0);
      // An eventfd adds up what is written to it. Two writes before one read would give a single
      // signal, so the thread waits for the count to pass i before writing again.
      uint64_t one = 1;
      ASSERT_EQ(write(fd, &one, sizeof one), ssize_t(sizeof one));
      while (signals.load() <= i) std::this_thread::yield();  // one signal at a time
    }
  });
  EXPECT_EQ(app->Run(SW_SHOWNORMAL), 5);
  other.join();
  // Code 0 is WAIT_OBJECT_0, the first and only object.
  EXPECT_EQ(event.codes, (std::vector<DWORD>{0, 0, 0}));
  EXPECT_EQ(event.thread, GetCurrentThreadId());
  // The quit message is posted on the third signal, which follows the third post, so all three are
  // served before the loop ends.
  EXPECT_EQ(main.posted, 3);
  // Taken out of the wait list before its handle is closed, so that the thread holds no dead
  // handle.
  app->winThread.DelWaitObject(&event);
  CloseHandle(event.hObject);
  app->pMainWin = nullptr;
}

TEST_F(AppFixture, PostFromAnotherThreadWakesTheSleepingLoop) {
  CountingWin main;
  ASSERT_TRUE(main.Create("main"));
  app->pMainWin = &main;
  // With a wait object that never fires the loop sleeps in the wait.
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EventObject idle(never);
  ASSERT_EQ(app->winThread.AddWaitObject(&idle), 1);
  HWND hwnd = main.hWnd;
  std::thread other([hwnd] {
    PostMessageA(hwnd, WM_USER + 1, 0, 0);
    PostMessageA(hwnd, WM_USER + 2, 9, 0);
  });
  EXPECT_EQ(app->Run(SW_SHOWNORMAL), 9);
  other.join();
  EXPECT_EQ(main.posted, 1);
  // No signal came from the object, so it was the posted messages that ended the wait.
  EXPECT_TRUE(idle.codes.empty());
  app->winThread.DelWaitObject(&idle);
  CloseHandle(never);
  app->pMainWin = nullptr;
}

TEST_F(AppFixture, AbandonedMutexSignalsWith128) {
  CountingWin main;
  ASSERT_TRUE(main.Create("main"));
  app->pMainWin = &main;
  HANDLE mutex = nullptr;
  std::thread owner([&] { mutex = CreateMutexA(nullptr, TRUE, nullptr); });  // ends holding it
  // Joining first makes sure the mutex is already abandoned when the loop starts to wait.
  owner.join();
  EventObject m(mutex);
  m.onSignal = [&](DWORD) {
    // A wait that reports an abandoned mutex also makes the waiting thread its owner, so the loop
    // thread can and must release it.
    ReleaseMutex(mutex);
    app->winThread.DelWaitObject(&m);  // a free mutex would signal on every pass
    app->Quit(3);
  };
  ASSERT_EQ(app->winThread.AddWaitObject(&m), 1);
  EXPECT_EQ(app->Run(SW_SHOWNORMAL), 3);
  // WAIT_ABANDONED_0 is 128, plus the object's index, here 0.
  EXPECT_EQ(m.codes, (std::vector<DWORD>{WAIT_ABANDONED_0}));
  // The handler has normally removed the object already; removing one that is not in the list just
  // returns 0.
  app->winThread.DelWaitObject(&m);
  CloseHandle(mutex);
  app->pMainWin = nullptr;
}

TEST_F(AppFixture, WaitObjectLimitsAndOrder) {
  TThread t;
  EXPECT_EQ(t.Wait(INFINITE, QS_ALLINPUT), 0u);  // no objects: at once
  std::vector<EventObject> objects;
  objects.reserve(64);
  // Made-up handle values: the objects only fill the lists, and neither thread waits once it has
  // any.
  for (int i = 0; i < 64; ++i) objects.emplace_back(HANDLE(uintptr_t(0x100 + i)));
  for (int i = 0; i < 63; ++i) ASSERT_EQ(t.AddWaitObject(&objects[i]), 1) << i;
  // Windows allows 64 handles in a wait, and waiting for messages as well takes one of them, so
  // the 64th object is refused.
  EXPECT_EQ(t.AddWaitObject(&objects[63]), 0);
  EXPECT_EQ(t.NumObjects(), 63);

  TThread u;
  EventObject nullHandle(nullptr);
  EXPECT_EQ(u.AddWaitObject(nullptr), 0);
  EXPECT_EQ(u.AddWaitObject(&nullHandle), 0);
  for (int i = 0; i < 3; ++i) u.AddWaitObject(&objects[i]);
  // Removing the first object moves the others down in order, in the object list and the handle
  // array alike. The two must stay in step, because a wait reports only an index.
  EXPECT_EQ(u.DelWaitObject(&objects[0]), 1);
  EXPECT_EQ(u.NumObjects(), 2);
  EXPECT_EQ(u.GetWaitObject(0), &objects[1]);
  EXPECT_EQ(u.GetWaitObject(1), &objects[2]);
  EXPECT_EQ(u.GetWaitObject(2), nullptr);
  EXPECT_EQ(u.phWaitHandles[0], objects[1].hObject);
  EXPECT_EQ(u.DelWaitObject(&objects[0]), 0);
}

// Just one space after the program name goes with it, so a second one stays in the rest. A quoted
// name may contain spaces; if its closing quote is missing, nothing is left.
TEST(ModuleCommandLine, ProgramNameIsDropped) {
  struct {
    const char* line;
    const char* rest;
  } cases[] = {
      {"\"/opt/kivo files/kivomain\" -c", "-c"},
      {"\"/opt/kivo files/kivomain\"  two", " two"},
      {"kivomain -d", "-d"},
      {"kivomain", ""},
      {"\"/opt/unclosed -c", ""},
      {"", ""},
  };
  struct Probe : TModule {
    Probe() : TModule(HINSTANCE(nullptr)) {}
  };
  for (const auto& c : cases) {
    Probe m;
    m.pszCmdLine = const_cast<char*>(c.line);
    EXPECT_STREQ(m.GetCmdLine(), c.rest) << c.line;
    // Compares the pointers, not the text: GetCmdLineEx hands back the whole line as it was set.
    EXPECT_EQ(m.GetCmdLineEx(), c.line);
  }
}

TEST_F(AppFixture, InitTakesTheProcessCommandLineAndTheAccelerators) {
  app->Init(nullptr, nullptr, SW_SHOWMINIMIZED);
  EXPECT_EQ(app->nCmdShow, SW_SHOWMINIMIZED);
  EXPECT_STREQ(app->GetCmdLineEx(), GetCommandLineA());
  // Init must succeed without the resource; the second call below finds it and loads the table.
  EXPECT_EQ(app->winThread.GetAccel(), nullptr);  // no "AppAccel" resource

  ACCEL table[] = {{FVIRTKEY | FCONTROL, 'O', 101}};
  ASSERT_TRUE(kivo::ui::addResource(app->hInst, RT_ACCELERATOR, "AppAccel", table, sizeof table));
  app->Init(nullptr, nullptr, SW_SHOWNORMAL);
  EXPECT_NE(app->winThread.GetAccel(), nullptr);
  kivo::ui::removeResource(app->hInst, RT_ACCELERATOR, "AppAccel");
}

TEST_F(AppFixture, AcceleratorsReachTheMainWindowInTheLoopAndInDialogs) {
  CountingWin main;
  ASSERT_TRUE(main.Create("main"));
  app->pMainWin = &main;
  ACCEL table[] = {{FVIRTKEY | FCONTROL, 'O', 101}, {FVIRTKEY, VK_F10, 102}};
  ASSERT_TRUE(kivo::ui::addResource(app->hInst, RT_ACCELERATOR, "Keys", table, sizeof table));
  ASSERT_NE(app->LoadAccel("Keys"), nullptr);
  // The loaded table has to work on its own after the resource is gone.
  kivo::ui::removeResource(app->hInst, RT_ACCELERATOR, "Keys");

  main.Show(SW_SHOWNORMAL);
  // Control goes down before the letter and up after it, since the accelerator matches only while
  // it is held.
  kivo::ui::injectKey(VK_CONTROL, true);
  kivo::ui::injectKey('O', true);
  kivo::ui::injectKey('O', false);
  kivo::ui::injectKey(VK_CONTROL, false);
  main.PostMsg(WM_USER + 2, 0, 0);
  app->Run(SW_SHOWNORMAL);
  EXPECT_EQ(main.commands, std::vector<int>{101});

  // A dialog's own loop offers its messages to the message filter hook.
  main.commands.clear();
  MSG key{main.hWnd, WM_KEYDOWN, VK_F10, 0, 0, {}};
  EXPECT_FALSE(CallMsgFilterA(&key, MSGF_DIALOGBOX));
  app->EnableAccelInDlgs(1);
  EXPECT_TRUE(CallMsgFilterA(&key, MSGF_DIALOGBOX));
  EXPECT_FALSE(CallMsgFilterA(&key, MSGF_MENU));
  // A single 102 shows that of the three filter calls only the one with the hook on and the dialog
  // code ran the command.
  EXPECT_EQ(main.commands, std::vector<int>{102});
  app->EnableAccelInDlgs(0);
  app->pMainWin = nullptr;
}

TEST_F(AppFixture, EnableAccelInDlgsKeepsOneHook) {
  app->EnableAccelInDlgs(1);
  app->EnableAccelInDlgs(0);
  EXPECT_EQ(kivo::ui::hookCount(WH_MSGFILTER), 0);
  app->EnableAccelInDlgs(1);
  // Enabling twice must not add a second hook, because one disable has to remove everything.
  app->EnableAccelInDlgs(1);
  EXPECT_EQ(kivo::ui::hookCount(WH_MSGFILTER), 1);
  app->EnableAccelInDlgs(0);
  EXPECT_EQ(kivo::ui::hookCount(WH_MSGFILTER), 0);
}

TEST_F(AppFixture, ErrorBoxShowsALongTextWhole) {
  // The starting value tells a handler that was never called from one that got no caption, which
  // is stored as an empty string.
  std::string shown, caption = "unset";
  UINT type = 0;
  kivo::ui::setMessageBoxHandler([&](HWND owner, const char* text, const char* cap, UINT t) {
    EXPECT_EQ(owner, nullptr);
    shown = text;
    caption = cap ? cap : "";
    type = t;
    return IDOK;
  });
  // Long enough that a message cut to a buffer of 256 or 512 bytes would fail the comparison.
  std::string name(600, 'x');
  EXPECT_EQ(ErrorBox("Cannot load dialog template %s (%d)", name.c_str(), 7), IDOK);
  EXPECT_EQ(shown, "Cannot load dialog template " + name + " (7)");
  EXPECT_EQ(caption, "");
  EXPECT_EQ(type, UINT(MB_ICONEXCLAMATION));
}

TEST_F(AppFixture, DoAssertCallsTheHookWhenSet) {
  DoAssert("x", "f.cpp", 1);  // no hook: nothing
  // Static because the hook is a plain function pointer, so the lambda cannot capture a local.
  static std::string seen;
  app->pfnAssert = [](const char* e, const char* f, UINT l) { seen = std::string(e) + f + std::to_string(l); };
  DoAssert("x > 0", "win.cpp", 12);
  EXPECT_EQ(seen, "x > 0win.cpp12");
}

TEST_F(AppFixture, ModulesAndResources) {
  TLib libc("libc.so.6");
  ASSERT_NE(libc.hInst, nullptr);
  EXPECT_NE(libc.GetAddress("strlen"), nullptr);
  EXPECT_EQ(libc.GetAddress(1), nullptr);  // no exports by ordinal
  EXPECT_EQ(libc.GetAddress("strlen", 1), nullptr);
  char path[512];
  EXPECT_GT(libc.GetFileName(path, sizeof path), 0u);

  TLib missing("/nonexistent/libnothing.so");
  EXPECT_EQ(missing.hInst, nullptr);

  TModule self(app->hInst);
  const char data[] = "0123456789";
  ASSERT_TRUE(kivo::ui::addResource(self.hInst, RT_RCDATA, MAKEINTRESOURCEA(7), data, 10));
  char buf[4] = {};
  // The result is the full size of the resource, 10, although only 3 bytes are copied; a null
  // buffer just asks for the size.
  EXPECT_EQ(self.LoadResource(7, RT_RCDATA, buf, 3), 10u);
  EXPECT_EQ(std::string(buf, 3), "012");
  EXPECT_EQ(self.LoadResource(7, RT_RCDATA, nullptr, 0), 10u);
  EXPECT_EQ(self.LoadResource("missing", RT_RCDATA, buf, 3), 0u);
  const char text[] = "Ready";
  ASSERT_TRUE(kivo::ui::addResource(self.hInst, RT_STRING, MAKEINTRESOURCEA(12), text, sizeof text));
  char s[4];
  // A buffer of 4 holds three characters and the terminator, and the result counts only the
  // characters.
  EXPECT_EQ(self.LoadStringA(12, s, sizeof s), 3);
  EXPECT_STREQ(s, "Rea");
  EXPECT_EQ(self.LoadIconA(1), nullptr);
  kivo::ui::removeResource(self.hInst, RT_RCDATA, MAKEINTRESOURCEA(7));
  kivo::ui::removeResource(self.hInst, RT_STRING, MAKEINTRESOURCEA(12));
}

TEST_F(AppFixture, CopiedApplicationLeavesTheOriginalInCharge) {
  {
    // The inner block destroys the copy before the checks. Its destructor must leave the
    // registered application and the thread-local slot for new windows alone, since both still
    // serve the original.
    ruvotest::TestApp copy(*app);
    EXPECT_EQ(copy.pfnWndProc, app->pfnWndProc);
    copy.winThread.EnableAccelInDlgs(0);
  }
  EXPECT_EQ(TApp::GetApp(), app);
  EXPECT_NE(TWin::dwNewWinTls, TLS_OUT_OF_INDEXES);
}

}  // namespace
