// The launcher's own windows and hooks on the headless screen: the window
// procedure, the help filter, the mouse hook, the fonts, the command line,
// the main window's messages and the splash window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "desktop/headless.h"
#include "desktop/input.h"
#include "desktop/kernel/kernel.h"
#include "desktop/shell.h"
#include "launcher/appsetup.h"
#include "launcher/kivowin.h"
#include "launcher/prefs.h"
#include "launcher/splash.h"
#include "platform/folders.h"
#include "ruvo/dc.h"
#include "tests/support/lines.h"
#include "tests/support/testsupport.h"

namespace {

// Main returns at once, so no message loop runs here. Input and posted messages move only when a
// test calls pumpUntilIdle or takes them from the queue itself.
class WinApp final : public TApp {
 public:
  WinApp() : TApp(GetModuleHandleA(nullptr), TheWndProc) {}
  int Main() override { return 0; }
};

// A plain library window that notes what reaches its MsgProc.
class TProbeWin : public TWin {
 public:
  // Borrowed from the test and may be null, in which case nothing is noted. It has to outlive the
  // window, since MsgProc writes through it.
  std::vector<UINT>* seen;
  std::vector<TMsg> left;  // the kMsgPointerLeft messages
  // Counts destructor runs in a variable of the test, which can still be read once the object is
  // gone. May be null.
  int* deleted;
  // The window is a 100 by 100 popup whose top is at y 100. With x 300 it covers 300 to 399 across
  // and 100 to 199 down, so the screen point 350,160 lies in it.
  TProbeWin(std::vector<UINT>* s, int* d, int x) : TWin("KivoProbeWin", nullptr, 0), seen(s), deleted(d) {
    wca.dwStyle = WS_POPUP | WS_VISIBLE;
    wca.x = x, wca.y = 100, wca.cx = 100, wca.cy = 100;
  }
  ~TProbeWin() override {
    if (deleted) ++*deleted;
  }
  // The message is noted before the library handles it, so it is on record even if handling it
  // ends the object.
  long MsgProc(TMsg& msg) override {
    if (seen) seen->push_back(msg.message);
    return TWin::MsgProc(msg);
  }
  // Returns 1 for the message it keeps and 0 for the others. The whole TMsg is copied, so wParam
  // and lParam can be checked after the call has ended.
  int Other(TMsg& msg) override {
    if (msg.message != kMsgPointerLeft) return 0;
    left.push_back(msg);
    return 1;
  }
};

class LauncherWindows : public ::testing::Test {
 protected:
  // The environment is set before resetTempFolder, so that the temporary folder is worked out
  // afresh from KIVO_TMP. The fake clock and the fixed screen size are in place before a window
  // exists. TSystem is made before the application and deleted after it.
  void SetUp() override {
    env.set("KIVO_HEADLESS", "1");
    env.set("KIVO_TMP", tmp.path());
    kivo::platform::resetTempFolder();
    kivo::ui::setClock(&clock);
    kivo::ui::setScreenSize(1024, 768);
    system = new TSystem;
    app = new WinApp;
  }
  // Windows go first, while the application and system objects still exist for their procedures
  // and destructors. The key state is cleared because a test may leave a modifier down. The fake
  // clock is taken out last, as it is a member that ends with the fixture.
  void TearDown() override {
    kivo::ui::destroyThreadWindows();
    BYTE keys[256] = {};
    SetKeyboardState(keys);
    delete app;
    delete system;
    kivo::ui::setClock(nullptr);
  }
  // The next message posted to a window, or WM_NULL.
  MSG posted(HWND hwnd, UINT message) {
    MSG msg{};
    // The range from message to message takes just that kind and removes it. Other messages stay
    // queued, and repeated calls drain the wanted ones one by one.
    if (!PeekMessageA(&msg, hwnd, message, message, PM_REMOVE)) msg.message = WM_NULL;
    return msg;
  }
  kivo::test::TempDir tmp;
  // Declared after tmp and therefore destroyed before it, while the folder that KIVO_TMP named
  // still exists.
  kivo::test::ScopedEnv env{kivo::platform::resetTempFolder};
  kivo::ui::FakeClock clock;
  TSystem* system = nullptr;
  WinApp* app = nullptr;
};

TEST_F(LauncherWindows, DestroyUnlinksAndDeletesWithoutAMsgProcCall) {
  std::vector<UINT> seen;
  int deleted = 0;
  // The test never deletes this object: destroying the window does it, which is what the count of
  // 1 below proves. After DestroyWindow the pointer win is dangling and must not be used.
  auto* win = new TProbeWin(&seen, &deleted, 0);
  ASSERT_TRUE(win->Create());
  HWND hwnd = win->hWnd;
  EXPECT_EQ(TWin::GetWin(hwnd), win);
  DestroyWindow(hwnd);
  EXPECT_EQ(deleted, 1);
  // The messages noted up to the end may be of any other kind; only WM_DESTROY must be absent,
  // because the window procedure deals with it without calling the object.
  for (UINT m : seen) EXPECT_NE(m, UINT(WM_DESTROY));
  // A window without an object is answered 0.
  EXPECT_EQ(TheWndProc(nullptr, WM_USER, 0, 0), 0);
}

TEST_F(LauncherWindows, HelpKeyInALibraryDialogOrMenuPostsTheHelpCommand) {
  TAppSetup setup(TAppSetup::kHelpFilter);
  auto* main = new TProbeWin(nullptr, nullptr, 0);
  ASSERT_TRUE(main->Create());
  // The filter posts its command to the application's main window, so the probe stands in that
  // place and its queue is read in each case.
  app->pMainWin = main;
  auto* dialog = new TProbeWin(nullptr, nullptr, 200);
  ASSERT_TRUE(dialog->Create());
  // Made straight through the API with the probes' class, so no TProbeWin belongs to it. It serves
  // as the active window that lacks the property.
  HWND foreign = CreateWindowExA(0, "KivoProbeWin", "plain", WS_POPUP | WS_VISIBLE, 400, 100, 50, 50, nullptr,
                                 nullptr, app->hInst, nullptr);
  ASSERT_TRUE(foreign);
  struct Case {
    const char* name;
    int code;
    WPARAM key;
    int modifier;  // a key held: VK_CONTROL, VK_SHIFT, VK_MENU or 0
    bool library;  // the active window carries "RuvoHelpHook"
    bool posts;
  } cases[] = {
      {"F1 in a dialog", MSGF_DIALOGBOX, VK_F1, 0, true, true},
      {"F1 in a menu", MSGF_MENU, VK_F1, 0, true, true},
      {"F1 with Ctrl", MSGF_DIALOGBOX, VK_F1, VK_CONTROL, true, false},
      {"F1 with Shift", MSGF_DIALOGBOX, VK_F1, VK_SHIFT, true, false},
      {"F1 with Alt", MSGF_DIALOGBOX, VK_F1, VK_MENU, true, false},
      {"F1 in a window without the property", MSGF_DIALOGBOX, VK_F1, 0, false, false},
      {"another key", MSGF_DIALOGBOX, VK_F1 + 1, 0, true, false},
      {"another hook code", 1, VK_F1, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND active = c.library ? dialog->hWnd : foreign;
    SetActiveWindow(active);
    BYTE keys[256] = {};
    // 0x80 is the high bit of a key's state byte, which marks the key as down. The array starts at
    // zero, so a modifier of one case does not carry over to the next.
    if (c.modifier) keys[c.modifier] = 0x80;
    SetKeyboardState(keys);
    // Cleared for each case, so a 1 found afterwards was set by this call of the filter and not by
    // an earlier one.
    TWin::bEatHelpMessage = 0;
    MSG key{active, WM_KEYDOWN, c.key, 0, 0, {}};
    // Runs the message filter hooks directly with the given code, as a dialog's or menu's own loop
    // would, so no real dialog or menu has to be open.
    CallMsgFilterA(&key, c.code);
    // Also removes the posted command, so that it cannot be mistaken for the result of the next
    // case.
    MSG got = posted(main->hWnd, WM_COMMAND);
    if (c.posts) {
      EXPECT_EQ(got.message, UINT(WM_COMMAND));
      EXPECT_EQ(LOWORD(got.wParam), CM_HELP);
      EXPECT_EQ(TWin::bEatHelpMessage, 1);
    } else {
      EXPECT_EQ(got.message, UINT(WM_NULL));
      EXPECT_EQ(TWin::bEatHelpMessage, 0);
    }
  }
  // The probe is destroyed only in TearDown, so the application lets go of the pointer here rather
  // than hold one to a deleted window.
  app->pMainWin = nullptr;
}

TEST_F(LauncherWindows, SetupInstallsTheHelpFilterForItsLifeOnly) {
  int before = kivo::ui::hookCount(WH_MSGFILTER);
  {
    TAppSetup setup(TAppSetup::kSpinButton | TAppSetup::kHelpFilter);
    EXPECT_EQ(kivo::ui::hookCount(WH_MSGFILTER), before + 1);
    WNDCLASSA spin{};
    EXPECT_TRUE(GetClassInfoA(app->hInst, "RSpinButton", &spin));
    // Set to 0 so that the 1 expected further down can only come from the setup with kLook3D.
    app->b3DLook = 0;
  }
  // The setup's destructor at the end of the block has removed the hook again.
  EXPECT_EQ(kivo::ui::hookCount(WH_MSGFILTER), before);
  TAppSetup look(TAppSetup::kLook3D);
  EXPECT_EQ(app->b3DLook, 1);
  EXPECT_EQ(kivo::ui::hookCount(WH_MSGFILTER), before);
}

TEST_F(LauncherWindows, MouseHookTellsTheWindowThePointerLeft) {
  // The test installs the hook and stores its handle in the global that belongs to MouseHookProc.
  // The hook covers this thread only, and the test removes it at its end.
  mouseHook = SetWindowsHookExA(WH_MOUSE, MouseHookProc, nullptr, GetCurrentThreadId());
  // Each is made before the next is constructed: they share the staging record.
  auto* a = new TProbeWin(nullptr, nullptr, 0);
  ASSERT_TRUE(a->Create());
  auto* b = new TProbeWin(nullptr, nullptr, 300);
  ASSERT_TRUE(b->Create());
  // The first move enters window a from nowhere, so there is no earlier window to tell.
  kivo::ui::injectMouse(WM_MOUSEMOVE, POINT{50, 150});
  kivo::ui::pumpUntilIdle();
  EXPECT_TRUE(a->left.empty());
  kivo::ui::injectMouse(WM_MOUSEMOVE, POINT{350, 160});
  kivo::ui::pumpUntilIdle();
  ASSERT_EQ(a->left.size(), 1u);
  // The message goes to the window that was left. wParam names the window now under the pointer,
  // and lParam holds the screen position, x 350 in the low word and y 160 in the high word.
  EXPECT_EQ(HWND(a->left[0].wParam), b->hWnd);
  EXPECT_EQ(LOWORD(a->left[0].lParam), 350);
  EXPECT_EQ(HIWORD(a->left[0].lParam), 160);
  // Moves within a window tell nobody.
  kivo::ui::injectMouse(WM_MOUSEMOVE, POINT{360, 170});
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(a->left.size(), 1u);
  EXPECT_TRUE(b->left.empty());
  // A window that is gone is forgotten, not sent to.
  DestroyWindow(b->hWnd);
  // Two moves over a: at the first, the window last under the pointer is the destroyed one; at the
  // second, it is a again. Neither may add a message, so the count stays at 1.
  kivo::ui::injectMouse(WM_MOUSEMOVE, POINT{50, 150});
  kivo::ui::pumpUntilIdle();
  kivo::ui::injectMouse(WM_MOUSEMOVE, POINT{50, 150});
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(a->left.size(), 1u);
  UnhookWindowsHookEx(mouseHook);
  mouseHook = nullptr;
}

TEST_F(LauncherWindows, AppFontsAreThePinnedSansFaceAndTheBoldOneIsTheApplicationFont) {
  TAppSetup setup(0);
  LOGFONTA lf{};
  {
    TCrtDC dc;
    // lf is an output: the call fills in the description that is checked below. The device context
    // ends with the block, while the fonts stay in appFonts.
    CreateAppFonts(dc, 0xF00, lf);
  }
  ASSERT_TRUE(appFonts.normal && appFonts.bold && appFonts.system);
  EXPECT_STREQ(lf.lfFaceName, "DejaVu Sans");
  EXPECT_EQ(lf.lfWeight, 400);
  EXPECT_EQ(lf.lfPitchAndFamily, VARIABLE_PITCH | FF_SWISS);
  LOGFONTA normal{}, bold{};
  appFonts.normal->GetObjectA(normal);
  appFonts.bold->GetObjectA(bold);
  EXPECT_EQ(normal.lfWeight, 400);
  EXPECT_EQ(bold.lfWeight, 700);
  // No large fonts: the bold one draws the launcher's text.
  EXPECT_EQ(appFonts.app, appFonts.bold);
  EXPECT_GT(appFonts.normalCharHeight, 10);
  EXPECT_GE(appFonts.boldCharWidth, appFonts.normalCharWidth);
  EXPECT_EQ(appFonts.charWidth, appFonts.boldCharWidth);
  // Only the flags asked for are made.
  {
    TCrtDC dc;
    // A second call replaces the earlier set. 0x400 is one of the bits in 0xF00 and gives the
    // normal font alone; bold and system become null, and app falls back to normal.
    CreateAppFonts(dc, 0x400, lf);
  }
  EXPECT_TRUE(appFonts.normal && !appFonts.bold && !appFonts.system);
  EXPECT_EQ(appFonts.app, appFonts.normal);
}

TEST_F(LauncherWindows, FindFontTakesTheFirstFontAndAnUnknownFaceFallsToItsKind) {
  struct Case {
    const char* face;
    BYTE family;
    const char* found;
  } cases[] = {
      {"DejaVu Serif", 0, "DejaVu Serif"},
      {"MS Sans Serif", FF_SWISS, "DejaVu Sans"},
      {"Times New Roman", FF_ROMAN, "DejaVu Serif"},
      {"Courier", FF_MODERN, "DejaVu Sans Mono"},
  };
  TCrtDC dc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    LOGFONTA lf{};
    lf.lfPitchAndFamily = c.family;
    std::strcpy(lf.lfFaceName, c.face);
    // The face name is rewritten in place. A face that exists is kept even with family 0, while an
    // unknown one is chosen by its family: Courier with FF_MODERN becomes DejaVu Sans Mono.
    EXPECT_EQ(TAppFont::Resolve(dc.hDC, lf), 1);
    EXPECT_STREQ(lf.lfFaceName, c.found);
  }
}

// A path is expanded only if it begins with a variable name closed by a second percent sign and
// that variable is set. Backslashes in the rest become slashes, so \conf\vexadaemon.conf is added
// to the folder as /conf/vexadaemon.conf. In other cases the result is empty, not the unchanged
// text.
TEST_F(LauncherWindows, ExpandEnvPath) {
  env.set("KIVO_PROBE_DIR", "/home/abc/KVO data");
  env.unset("KIVO_PROBE_UNSET");
  struct Case {
    const char* text;
    const char* expanded;  // null: not expanded
  } cases[] = {
      {"%KIVO_PROBE_DIR%\\conf\\vexadaemon.conf", "/home/abc/KVO data/conf/vexadaemon.conf"},
      {"%KIVO_PROBE_DIR%", "/home/abc/KVO data"},
      {"%%KIVO_PROBE_DIR%\\a", nullptr},
      {"KIVO_PROBE_DIR%\\a", nullptr},
      {"/etc/%KIVO_PROBE_DIR%", nullptr},
      {"%KIVO_PROBE_UNSET%\\a", nullptr},
      {"%KIVO_PROBE_DIR", nullptr},
      {"%", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<std::string> out = ExpandEnvPath(c.text);
    if (c.expanded) {
      ASSERT_TRUE(out);
      EXPECT_EQ(*out, c.expanded);
    } else {
      EXPECT_FALSE(out);
    }
  }
  EXPECT_FALSE(ExpandEnvPath(nullptr));
}

TEST_F(LauncherWindows, ParseCmdLine) {
  kivo::test::TempDir data;
  ASSERT_EQ(mkdir(data.file("my libs").c_str(), 0700), 0);
  ASSERT_TRUE(kivo::test::writeFile(data.file("my libs/ABC Lib.kvo"), "x"));
  ASSERT_TRUE(kivo::test::writeFile(data.file("KVX.zip"), "x"));
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  char real[4096];
  // The parser's folder is compared as text, so the expected one is resolved first: a temporary
  // folder reached through a symbolic link would otherwise be spelt differently.
  ASSERT_TRUE(realpath(data.path().c_str(), real));
  const std::string dir = real;
  // The first word is the program's name and is not read as a library. The file name ends with its
  // extension, so b.zdf.old gives b.zdf. The system library counts as given but leaves only its
  // folder. With -d the path that follows is not taken, and the result is 0.
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string file, folder;
    int given, debug, cd, result;
  } cases[] = {
      {"a path with blanks", {"kivomain", dir + "/my libs/ABC Lib.kvo"}, "ABC Lib.kvo", dir + "/my libs", 1, 0, 0, 1},
      {"a folder with an x", {"kivomain", "/data/max/a.kvo"}, "a.kvo", "/data/max", 1, 0, 0, 1},
      {"a zip library", {"kivomain", dir + "/KVX.zip"}, "KVX.zip", dir, 1, 0, 0, 1},
      {"text after the extension", {"kivomain", "/data/max/b.zdf.old"}, "b.zdf", "/data/max", 1, 0, 0, 1},
      {"the system library", {"kivomain", "/data/KIVOSYST.KVO"}, "", "/data", 1, 0, 0, 1},
      {"a relative name", {"kivomain", "libs/c.kvo"}, "c.kvo", std::string(cwd) + "/libs", 1, 0, 0, 1},
      {"a bare name", {"kivomain", "d.kvo"}, "d.kvo", cwd, 1, 0, 0, 1},
      {"debug mode", {"kivomain", "-d", "/data/max/a.kvo"}, "", "", 0, 1, 0, 0},
      {"nothing", {"kivomain"}, "", "", 0, 0, 0, 0},
      {"options only", {"kivomain", "-x"}, "", "", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh window for each case, because the options keep what an earlier command line set.
    TKivoWin win;
    EXPECT_EQ(win.ParseCmdLine(c.words), c.result);
    // The full path is the folder, a slash and the file; without a file it is empty, even where a
    // folder is known, as with the system library.
    EXPECT_EQ(win.Options().libraryFile(), c.file.empty() ? "" : c.folder + "/" + c.file);
    EXPECT_EQ(win.Options().libraryFolder(), c.folder);
    EXPECT_EQ(win.Options().libraryFileGiven(), c.given != 0);
    EXPECT_EQ(win.Options().debug(), c.debug != 0);
    EXPECT_EQ(win.Options().cdMode(), c.cd != 0);
    // The same command line again changes nothing.
    EXPECT_EQ(win.ParseCmdLine(c.words), 0);
  }
  // -c -d: CD mode from the program's own folder, with the debug flag.
  TKivoWin win;
  // Neither word names a library, so the file stays empty, yet the library folder is still set,
  // and to an absolute path.
  win.ParseCmdLine({"kivomain", "-c", "-d"});
  EXPECT_TRUE(win.Options().cdMode());
  EXPECT_TRUE(win.Supervisor().cdDaemon());
  EXPECT_TRUE(win.Options().debug());
  EXPECT_EQ(win.Supervisor().installDir(), kivo::platform::executableFolder() + "/");
  EXPECT_EQ(win.Options().libraryFolder().front(), '/');
  EXPECT_TRUE(win.Options().libraryFile().empty());
}

TEST_F(LauncherWindows, MainWindowKeepsItsHeightAndMovesByItsBorders) {
  auto* win = new TKivoWin;
  ASSERT_TRUE(win->Create());
  MINMAXINFO mmi{};
  SendMessageA(win->hWnd, WM_GETMINMAXINFO, 0, LPARAM(&mmi));
  EXPECT_EQ(mmi.ptMinTrackSize.x, 350);
  // The smallest and largest heights are both BarHeight, so dragging can change only the width,
  // which may not go below 350.
  EXPECT_EQ(mmi.ptMinTrackSize.y, win->BarHeight());
  EXPECT_EQ(mmi.ptMaxTrackSize.y, win->BarHeight());
  RECT r;
  GetWindowRect(win->hWnd, &r);
  EXPECT_EQ(r.bottom - r.top, win->BarHeight());
  // The top row, the last row and a point 5 pixels down. A rectangle's bottom is exclusive, so the
  // last row is bottom - 1. HTTOP or HTBOTTOM there would offer the resizing that the fixed height
  // rules out.
  for (POINT p : {POINT{r.left + 10, r.top}, POINT{r.left + 10, r.bottom - 1}, POINT{r.left + 10, r.top + 5}}) {
    LRESULT hit = SendMessageA(win->hWnd, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
    EXPECT_NE(hit, HTTOP);
    EXPECT_NE(hit, HTBOTTOM);
  }
  delete win;
}

TEST_F(LauncherWindows, WithoutATrayTheMainWindowShows) {
  auto* win = new TKivoWin;
  ASSERT_TRUE(win->Create());
  EXPECT_FALSE(win->TrayIcon());
  EXPECT_TRUE(IsWindowVisible(win->hWnd));
  char cls[32];
  GetClassNameA(win->hWnd, cls, sizeof cls);
  EXPECT_STREQ(cls, "KIVOMAIN");
  char title[32];
  GetWindowTextA(win->hWnd, title, sizeof title);
  EXPECT_STREQ(title, "Kivo");
  delete win;
}

// Two bars on one screen are told apart by a tip of the bar itself: resting
// on it beside the buttons shows the system's name; leaving takes it away.
TEST_F(LauncherWindows, RestingOnTheBarShowsTheSystemsName) {
  auto* win = new TKivoWin;
  ASSERT_TRUE(win->Create());
  // The host is set before NameSystem, which builds the tip's text from it.
  win->SetHost("localhost:9132");
  win->NameSystem();
  RECT bar;
  GetWindowRect(win->Bar()->hWnd, &bar);
  const POINT beside{bar.right - 20, (bar.top + bar.bottom) / 2};
  // Makes sure that the point hits the bar itself; over a button, the button's own tip would be
  // tested instead.
  ASSERT_EQ(WindowFromPoint(beside), win->Bar()->hWnd);
  // The shown tip: a top-level window of the tips' class.
  auto tip = [&]() -> HWND {
    for (HWND h = GetWindow(GetDesktopWindow(), GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
      char cls[32] = "";
      GetClassNameA(h, cls, sizeof cls);
      if (std::string(cls) == "RToolTipWin" && IsWindowVisible(h)) return h;
    }
    return nullptr;
  };
  // Time moves in steps of 10 ms with a pump after each, so timers run as they fall due. A wait of
  // 600 makes 60 steps and takes no real waiting.
  auto wait = [&](int ms) {
    for (int t = 0; t < ms; t += 10) {
      clock.advance(10);
      kivo::ui::pumpUntilIdle();
    }
  };
  kivo::ui::injectMouse(WM_MOUSEMOVE, beside);
  wait(600);
  HWND shown = tip();
  ASSERT_TRUE(shown) << "no tip on the bar";
  auto* object = dynamic_cast<TToolTip*>(TWin::GetWin(shown));
  ASSERT_TRUE(object);
  EXPECT_STREQ(object->szText, "Kivo - localhost:9132");
  // Off the bar (the pointer on a button, whose own tip comes later).
  RECT button;
  GetWindowRect(GetDlgItem(win->Bar()->hWnd, TOOL_CLOSE), &button);
  kivo::ui::injectMouse(WM_MOUSEMOVE, POINT{(button.left + button.right) / 2, (button.top + button.bottom) / 2});
  // The bar is told directly that the pointer left, with the message that MouseHookProc sends in
  // the mouse hook test, so hiding the tip does not depend on a hook.
  SendMessageA(win->Bar()->hWnd, kMsgPointerLeft, 0, 0);
  kivo::ui::pumpUntilIdle();
  EXPECT_FALSE(IsWindowVisible(shown));
  delete win;
}

// Notes the commands that reach the main window; the ones its buttons
// stand for are only noted.
class TCommandProbe : public TKivoWin {
 public:
  std::vector<int> commands;
  // Each id is noted before it is handled. The four commands end here with 1, so no page opens and
  // the program does not exit. Other ids, the tool buttons' among them, go on to TKivoWin, which
  // turns a button's id into its command through a second call.
  int Command(int id, UINT code) override {
    commands.push_back(id);
    if (id == CM_LIBRARYVIEW || id == CM_PREFERENCES || id == CM_ABOUT || id == CM_EXIT) return 1;
    return TKivoWin::Command(id, code);
  }
};

TEST_F(LauncherWindows, TheShownWindowsFourButtonsGiveTheirCommands) {
  auto* win = new TCommandProbe;
  ASSERT_TRUE(win->Create());
  ASSERT_TRUE(win->Bar());
  SetActiveWindow(win->hWnd);
  kivo::ui::pumpUntilIdle();
  // The frame is 13 pixels taller than the tool bar's own height; the bar
  // is placed 9 taller than that height (3 above the frame's top).
  TRect bar;
  win->Bar()->WindowRect(bar);
  // The placed bar is 9 taller than its own height and the frame 13 taller, so a bar placed 35
  // high has a height of 26 and needs a frame of 39.
  EXPECT_EQ(win->BarHeight(), bar.Height() - 9 + 13);
  RECT frame;
  GetWindowRect(win->hWnd, &frame);
  EXPECT_EQ(frame.bottom - frame.top, win->BarHeight());
  EXPECT_FALSE(IsWindowVisible(win->StatusBar()->hWnd));
  struct Case {
    int tool, command;
  } cases[] = {{TOOL_LIBRARYVIEW, CM_LIBRARYVIEW},
               {TOOL_PREFERENCES, CM_PREFERENCES},
               {TOOL_ABOUT, CM_ABOUT},
               {TOOL_CLOSE, CM_EXIT}};
  // Starts below any visible position, so the first button passes even at the screen's left edge.
  int left = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    HWND button = GetDlgItem(win->Bar()->hWnd, c.tool);
    ASSERT_TRUE(button);
    EXPECT_TRUE(IsWindowVisible(button));
    RECT b;
    GetWindowRect(button, &b);
    EXPECT_EQ(b.right - b.left, 25);
    EXPECT_EQ(b.bottom - b.top, 22);
    EXPECT_GT(b.left, left);  // in a row, in this order
    left = b.left;
    win->commands.clear();
    POINT at{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
    // A whole click, pumped after each part so that the button has handled the press before the
    // release arrives.
    for (UINT m : {UINT(WM_MOUSEMOVE), UINT(WM_LBUTTONDOWN), UINT(WM_LBUTTONUP)}) {
      kivo::ui::injectMouse(m, at);
      kivo::ui::pumpUntilIdle();
    }
    // One click gives exactly two calls: first the button's own id, then the command it stands
    // for.
    EXPECT_EQ(win->commands, (std::vector<int>{c.tool, c.command}));
  }
  delete win;
}

TEST_F(LauncherWindows, HandOverKeepsTheWordsAndPostsCommand517) {
  auto* win = new TKivoWin;
  ASSERT_TRUE(win->Create());
  // The length is given because the text holds zero bytes, at the first of which a plain string
  // constructor would stop. The words with their closing zeros take 9 and 20 bytes, 29 in all.
  std::string line("kivomain\0/data/my libs/a.kvo\0", 29);
  COPYDATASTRUCT cds{kHandoverTag, DWORD(line.size()), line.data()};
  EXPECT_EQ(SendMessageA(win->hWnd, WM_COPYDATA, 0, LPARAM(&cds)), 1);
  // The words are kept in the window, since the sender's data is valid only while WM_COPYDATA is
  // handled; the posted command finds them there later.
  EXPECT_EQ(win->HandedOver(), (std::vector<std::string>{"kivomain", "/data/my libs/a.kvo"}));
  MSG got = posted(win->hWnd, WM_COMMAND);
  EXPECT_EQ(LOWORD(got.wParam), CM_LIBRARYFILE);
  // Another tag is not a hand-over.
  COPYDATASTRUCT other{518, DWORD(line.size()), line.data()};
  EXPECT_EQ(SendMessageA(win->hWnd, WM_COPYDATA, 0, LPARAM(&other)), 0);
  EXPECT_EQ(posted(win->hWnd, WM_COMMAND).message, UINT(WM_NULL));
  delete win;
}

TEST_F(LauncherWindows, AHandOverDuringAStartWaitsForItsEnd) {
  auto* win = new TKivoWin;
  ASSERT_TRUE(win->Create());
  win->EnterWork();  // a start is under way
  win->SendCmd(CM_LIBRARYVIEW, 0);
  win->SendCmd(CM_LIBRARYFILE, 0);
  win->SendCmd(CM_LIBRARYVIEW, 0);
  // The timer call is handled, but while work is under way it posts nothing and the commands stay
  // waiting.
  EXPECT_EQ(win->Timer(1), 1);
  EXPECT_EQ(posted(win->hWnd, WM_COMMAND).message, UINT(WM_NULL));
  win->LeaveWork();
  EXPECT_EQ(win->Timer(1), 1);
  std::vector<int> commands;
  for (MSG m = posted(win->hWnd, WM_COMMAND); m.message == WM_COMMAND; m = posted(win->hWnd, WM_COMMAND))
    commands.push_back(LOWORD(m.wParam));
  // After LeaveWork the next timer call posts what waited, in order of arrival and without
  // repeats: view, file, view becomes view, file.
  EXPECT_EQ(commands, (std::vector<int>{CM_LIBRARYVIEW, CM_LIBRARYFILE}));
  delete win;
}

TEST_F(LauncherWindows, TrayClicksBecomeCommands) {
  auto* win = new TKivoWin;
  ASSERT_TRUE(win->Create());
  struct Case {
    UINT mouse;
    int command;  // 0: none
  } cases[] = {{WM_LBUTTONDBLCLK, CM_PREFERENCES}, {WM_RBUTTONDOWN, CM_TRAYMENU}, {WM_LBUTTONDOWN, 0}, {WM_MOUSEMOVE, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mouse);
    // A tray notice carries the icon's id in wParam and the mouse message in lParam.
    SendMessageA(win->hWnd, WM_TRAYNOTIFY, kTrayIconId, LPARAM(c.mouse));
    MSG got = posted(win->hWnd, WM_COMMAND);
    // Having no message counts as 0, the value the table uses for a click that gives no command.
    EXPECT_EQ(got.message == WM_COMMAND ? LOWORD(got.wParam) : 0, c.command);
  }
  // Another icon's clicks are not the launcher's.
  SendMessageA(win->hWnd, WM_TRAYNOTIFY, kTrayIconId + 1, LPARAM(WM_RBUTTONDOWN));
  EXPECT_EQ(posted(win->hWnd, WM_COMMAND).message, UINT(WM_NULL));
  delete win;
}

TEST_F(LauncherWindows, SplashShowsCentredAndClosesOnAClickOrCloseSplash) {
  TAppSetup setup(0);
  ShowSplash();
  ASSERT_TRUE(SplashWindow());
  HWND splash = SplashWindow()->hWnd;
  EXPECT_TRUE(IsWindowVisible(splash));
  EXPECT_EQ(FindWindowA("KivoLogoWin", nullptr), splash);
  RECT r;
  GetWindowRect(splash, &r);
  BITMAP bm{};
  ASSERT_TRUE(SplashWindow()->bitmap.GetObjectA(bm));
  EXPECT_EQ(r.right - r.left, bm.bmWidth);
  EXPECT_EQ(r.bottom - r.top, bm.bmHeight);
  // The middle of the 1024 by 768 screen that SetUp chose is 512, 384.
  EXPECT_EQ((r.left + r.right) / 2, 512);
  EXPECT_EQ((r.top + r.bottom) / 2, 384);
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the text and leaves the version itself open.
  EXPECT_EQ(VersionText(1).rfind("     Loading libraries...\n\n\nVersion ", 0), 0u);
  EXPECT_EQ(VersionText(0).rfind("Version ", 0), 0u);
  kivo::ui::pumpUntilIdle();
  // A click inside closes it.
  kivo::ui::injectMouse(WM_LBUTTONDOWN, POINT{r.left + 20, r.top + 20});
  kivo::ui::injectMouse(WM_LBUTTONUP, POINT{r.left + 20, r.top + 20});
  kivo::ui::pumpUntilIdle();
  EXPECT_FALSE(IsWindow(splash));
  EXPECT_FALSE(SplashWindow());
  // CloseSplash closes one that is still there, and nothing else.
  ShowSplash();
  ASSERT_TRUE(SplashWindow());
  splash = SplashWindow()->hWnd;
  CloseSplash();
  EXPECT_FALSE(IsWindow(splash));
  EXPECT_FALSE(SplashWindow());
  // With no splash left, a further call must simply return.
  CloseSplash();
}

TEST_F(LauncherWindows, LogoWindowHasAnOkButtonAndEscapeClosesIt) {
  TAppSetup setup(0);
  auto* page = new TProbeWin(nullptr, nullptr, 0);
  ASSERT_TRUE(page->Create());
  ShowLogoWin(page);
  HWND logo = FindWindowA("KivoLogoWin", nullptr);
  ASSERT_TRUE(logo);
  ShowLogoWin(page);  // one at a time
  HWND ok = GetDlgItem(logo, IDOK);
  ASSERT_TRUE(ok);
  RECT r, b;
  GetWindowRect(logo, &r);
  GetWindowRect(ok, &b);
  EXPECT_GT(b.top, r.top + 150);
  EXPECT_EQ((b.left + b.right) / 2, (r.left + r.right) / 2);
  SetActiveWindow(logo);
  // The button has the focus, so Escape arrives at the child and must still close the window
  // around it.
  SetFocus(ok);
  kivo::ui::injectKey(VK_ESCAPE, true);
  kivo::ui::pumpUntilIdle();
  EXPECT_FALSE(IsWindow(logo));
}

// The desktop entry names the program by the desktop-entry quoting rules
// and offers it for library files.
TEST(LauncherDesktopEntry, OpensLibraryFilesWithTheProgramQuoted) {
  std::vector<std::string> entry = kivo::test::readLines(std::string(KIVO_BIN_DIR) + "/kivomain.desktop");
  std::string exec, mime;
  for (const std::string& line : entry) {
    if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
    if (line.rfind("MimeType=", 0) == 0) mime = line.substr(9);
  }
  EXPECT_EQ(mime, "application/x-kivo-library;");
  // The value's escapes first, then the quoted argument's.
  std::string value;
  // A backslash yields the character after it, and one at the very end is kept as it is. A file
  // text of "/a\\$b" becomes "/a\$b" here, and the next pass turns that into /a$b.
  for (size_t i = 0; i < exec.size(); ++i) value += exec[i] == '\\' && i + 1 < exec.size() ? exec[++i] : exec[i];
  ASSERT_GE(value.size(), 5u);
  ASSERT_EQ(value.front(), '"');
  std::string program;
  size_t i = 1;
  // Starts after the opening quote and stops on the first unescaped one. i stays on that closing
  // quote, so the rest compared below begins with it.
  for (; i < value.size() && value[i] != '"'; ++i) program += value[i] == '\\' ? value[++i] : value[i];
  EXPECT_EQ(program, std::string(KIVO_BIN_DIR) + "/kivomain");
  EXPECT_EQ(value.substr(i), "\" %f");
  EXPECT_NE(kivo::test::readFile(std::string(KIVO_BIN_DIR) + "/kivo-library.xml").find("<glob pattern=\"*.kvo\"/>"),
            std::string::npos);
}

}  // namespace

namespace {

// Help asked of the library or by the help key opens the help library's
// page in the browser, through the front server, at the topic asked for.
TEST_F(LauncherWindows, HelpOpensTheHelpLibrarysPageAtItsTopic) {
  std::string log = tmp.file("browser.calls"), browser = tmp.file("browser.sh");
  ASSERT_TRUE(kivo::test::writeFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log + "'\n"));
  // The script has to be executable to be started as a program.
  chmod(browser.c_str(), 0755);
  env.set("BROWSER", browser);
  auto* win = new TKivoWin;
  // The host and port set here reappear in the addresses expected below.
  win->SetHost("localhost:9032");
  ASSERT_TRUE(win->Create());
  TApp::TheApp->idHelpContext = HELP_PREF_LIBRARY;  // as while the preferences' Library page runs
  win->Command(CM_HELP, 0);
  TApp::TheApp->idHelpContext = 0;  // the main window alone: its own topic
  win->Command(CM_HELP, 0);
  EXPECT_TRUE(WinHelpA(win->hWnd, win->HelpFile(), HELP_QUIT, 0)) << "nothing to close";
  // The browsers run as separate processes, so the test waits until both lines are there or the
  // limit has passed.
  EXPECT_TRUE(kivo::test::waitUntil([&] { return kivo::test::readLines(log).size() == 2; }, kivo::test::kWaitLimit,
                                    std::chrono::milliseconds(10)));
  // Each browser runs on its own, so the two may write in either order.
  std::vector<std::string> opened = kivo::test::readLines(log);
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{"http://localhost:9032/kivoserv?AC=HELP&CH=1023",
                                              "http://localhost:9032/kivoserv?AC=HELP&CH=1027"}));
  delete win;
  // The help handler is there only as long as the main window; once that is deleted, a request for
  // help returns false.
  EXPECT_FALSE(WinHelpA(nullptr, "kivo_help.ahx", HELP_FINDER, 0)) << "no handler beyond the window's life";
}

}  // namespace
