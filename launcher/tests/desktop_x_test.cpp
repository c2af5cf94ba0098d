// kivomain as a desktop user meets it: the real program on Xvfb under the
// openbox window manager, once without a system tray and once with trayer
// docking its icon, and for its starts and its two systems on one screen
// under fluxbox too, at 96 and 192 dots per inch; with stand-ins for the
// servers. The test clicks and types through XTest and checks what the
// screen shows; its screenshots go to its temp folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/util/version.h"
#include "launcher/tests/desktopfixture.h"

namespace {

using kivo::test::dialogFont;
using kivo::test::findText;
using kivo::test::kWaitLimit;
using kivo::test::menuFont;
using kivo::test::rgbOf;
using kivo::test::Shot;
using kivo::test::thumbOfUprightBar;
using kivo::test::waitUntil;
using kivo::test::XWindow;
using launchertest::kServers;

// The desktop runs from the start, on a 1280 by 800 screen.
class DesktopX : public launchertest::DesktopFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DesktopFixture::SetUp());
    ASSERT_NO_FATAL_FAILURE(startDesktop(1280, 800));
  }

  bool waitGone(const std::string& name) {
    return waitUntil([&] { return !shown(name); }, kWaitLimit);
  }

  void clickToolButton(const XWindow& main, int button) {
    RECT r = drawnHere(button);
    click(main.x + (r.left + r.right) / 2, main.y + (r.top + r.bottom) / 2);
  }

  // Starts the launcher and opens the folder picker from its preferences;
  // call under ASSERT_NO_FATAL_FAILURE.
  void openFolderPicker(XWindow* picker = nullptr) {
    startLauncher();
    XWindow main;
    ASSERT_TRUE(waitShown(launchertest::kMainTitle, &main)) << launcher.err();
    clickToolButton(main, TOOL_PREFERENCES);
    ASSERT_TRUE(waitShown("KIVO Preferences")) << launcher.err();
    auto browse = waitText("KIVO Preferences", "Browse...", dialogFont(), GetSysColor(COLOR_BTNTEXT));
    ASSERT_TRUE(browse) << "no legible Browse... in the sheet (see last.png in " << logs.path() << ")";
    click(*browse);
    ASSERT_TRUE(waitShown("Select directory", picker)) << launcher.err();
  }
};

// The desktops the start, a stopped server's question and two systems are
// tried on: openbox without and with a tray, and fluxbox with its panel,
// each at 96 and 192 dots per inch.
struct StartDesk {
  const char* name;
  const char* wm;
  bool tray;
  int dpi;
};

std::vector<StartDesk> startDesks() {
  std::vector<StartDesk> out;
  for (int dpi : {96, 192})
    for (StartDesk d : {StartDesk{"OpenboxWithoutTray", launchertest::kOpenbox, false, 0},
                        StartDesk{"OpenboxWithTray", launchertest::kOpenbox, true, 0},
                        StartDesk{"Fluxbox", launchertest::kFluxbox, false, 0}}) {
      d.dpi = dpi;
      out.push_back(d);
    }
  return out;
}

void PrintTo(const StartDesk& d, std::ostream* os) { *os << d.name << " at " << d.dpi << " dpi"; }

std::string startDeskName(const ::testing::TestParamInfo<StartDesk>& i) {
  return std::string(i.param.name) + std::to_string(i.param.dpi) + "dpi";
}

// A screen of the same shape at each resolution, its Xft.dpi set before
// anything starts; this process draws the texts it looks for as the
// program should.
class OnDesk : public launchertest::DesktopFixture, public ::testing::WithParamInterface<StartDesk> {
 protected:
  std::vector<const char*> moreTools() const override {
    return GetParam().tray ? std::vector<const char*>{launchertest::kTrayer} : std::vector<const char*>{};
  }
  const char* windowManager() const override { return GetParam().wm; }

  int scale() const { return GetParam().dpi / 96; }
  int screenW() const { return 1280 * scale(); }
  int screenH() const { return 800 * scale(); }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DesktopFixture::SetUp());
    ASSERT_NO_FATAL_FAILURE(startDesktop(screenW(), screenH(), "Xft.dpi:\t" + std::to_string(GetParam().dpi) + "\n"));
    kivo::ui::setScreenDpi(GetParam().dpi);
    if (GetParam().tray) {
      ASSERT_NO_FATAL_FAILURE(startTray());
    }
  }
  void TearDown() override {
    DesktopFixture::TearDown();
    kivo::ui::setScreenDpi(96);
  }

  bool waitGone(const std::string& name) {
    return waitUntil([&] { return !shown(name); }, kWaitLimit);
  }
  // A text as the program's dialogs draw it at the screen's resolution.
  kivo::test::Ink dialogInk(const std::string& text) {
    HFONT font = dialogFont(GetParam().dpi);
    kivo::test::Ink ink = kivo::test::inkOf(text, font);
    DeleteObject(font);
    return ink;
  }
  std::optional<POINT> waitDialogText(const std::string& window, const std::string& text, COLORREF ink,
                                      const std::string& file = "last.png",
                                      std::optional<COLORREF> paper = std::nullopt) {
    return waitText(window, dialogInk(text), ink, file, paper);
  }
};

class StartX : public OnDesk {};

TEST_F(DesktopX, WithoutATrayTheWindowShowsAsDrawnAndItsButtonsOpenThePreferences) {
  startLauncher();
  XWindow main;
  ASSERT_TRUE(waitShown(launchertest::kMainTitle, &main)) << launcher.err();

  std::vector<uint32_t> drawn;
  RECT prefsButton = drawnHere(TOOL_PREFERENCES, &drawn);
  ASSERT_EQ(drawn.size(), size_t(main.w) * main.h) << "the window here has another size";
  Shot shot;
  EXPECT_TRUE(waitUntil([&] { return (shot = shoot(main, "main-window.png")).px == drawn; }, kWaitLimit))
      << "the window on the display differs from its headless drawing (see main-window.png in " << logs.path() << ")";
  kivo::ui::writePng(logs.file("main-window-headless.png"), main.w, main.h, drawn);

  // Its Preferences button opens the sheet, and the sheet takes clicks.
  // While the sheet holds the window, its Close button shows that it takes
  // no click; after the sheet, it is as drawn again.
  const RECT closeButton = drawnHere(TOOL_CLOSE);
  auto closeAsDrawn = [&] {
    Shot now = shoot(main, "");
    for (int y = closeButton.top; y < closeButton.bottom; ++y)
      for (int x = closeButton.left; x < closeButton.right; ++x)
        if (now.px[size_t(y) * main.w + x] != drawn[size_t(y) * main.w + x]) return false;
    return true;
  };
  click(main.x + (prefsButton.left + prefsButton.right) / 2, main.y + (prefsButton.top + prefsButton.bottom) / 2);
  XWindow sheet;
  ASSERT_TRUE(waitShown("KIVO Preferences", &sheet)) << launcher.err();
  EXPECT_TRUE(waitUntil([&] { return !closeAsDrawn(); }, kWaitLimit))
      << "Close looks enabled while the sheet holds the window";
  shoot(main, "main-window-sheet.png");
  auto cancel = waitText("KIVO Preferences", "Cancel", dialogFont(), GetSysColor(COLOR_BTNTEXT));
  ASSERT_TRUE(cancel) << "no legible Cancel in the sheet (see last.png in " << logs.path() << ")";
  // F1 in the sheet opens the help page in the browser; the sheet stays.
  ASSERT_TRUE(waitKeysReach("KIVO Preferences")) << "the sheet does not get the keyboard";
  key(XK_F1);
  EXPECT_TRUE(waitUntil(
      [&] {
        for (const std::string& call : browserCalls())
          if (call.find("AC=HELP") != std::string::npos) return true;
        return false;
      },
      kWaitLimit))
      << launcher.err();
  EXPECT_TRUE(shown("KIVO Preferences"));
  click(*cancel);
  EXPECT_TRUE(waitGone("KIVO Preferences"));
  EXPECT_TRUE(waitUntil(closeAsDrawn, kWaitLimit)) << "Close stays disabled after the sheet";
  EXPECT_TRUE(launcher.running());
  // A quiet start: fontconfig found a cache folder.
  EXPECT_EQ(launcher.err().find("Fontconfig"), std::string::npos) << launcher.err();
}

TEST_F(DesktopX, WithATrayTheIconDocksPaintedAndItsMenuOpensAtTheClick) {
  startTray();
  startLauncher();
  // The icon: docked in the tray at a size one can click, and painted.
  XWindow icon;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const XWindow& w : windows())
          if (w.viewable && w.name == launchertest::kMainTitle && !w.overrideRedirect && w.w >= 16 && w.h >= 16 && w.y > 700) {
            icon = w;
            return true;
          }
        return false;
      },
      kWaitLimit))
      << "no icon of at least 16 by 16 in the tray";
  EXPECT_FALSE(shown(launchertest::kMainTitle) && shown(launchertest::kMainTitle)->id != icon.id) << "the main window shows beside the icon";
  EXPECT_TRUE(waitUntil(
      [&] {
        Shot s = shoot(icon, "tray-icon.png");
        std::set<uint32_t> colours(s.px.begin(), s.px.end());
        return colours.size() >= 4;
      },
      kWaitLimit))
      << "the icon is not painted";

  POINT at{icon.x + icon.w / 2, icon.y + icon.h / 2};
  auto menuAtTheClick = [&](std::optional<XWindow>* menu) {
    return waitUntil(
        [&] {
          *menu = openMenu();
          return menu->has_value();
        },
        kWaitLimit);
  };
  // A right click opens the menu with a corner at the click, its items
  // drawn in the real font.
  click(at, 3);
  std::optional<XWindow> menu;
  ASSERT_TRUE(menuAtTheClick(&menu)) << launcher.err();
  bool cornerX = std::abs(menu->x - at.x) <= 1 || std::abs(menu->x + menu->w - at.x) <= 1;
  bool cornerY = std::abs(menu->y - at.y) <= 1 || std::abs(menu->y + menu->h - at.y) <= 1;
  EXPECT_TRUE(cornerX && cornerY) << "menu at " << menu->x << "," << menu->y << " " << menu->w << "x" << menu->h
                                  << ", click at " << at.x << "," << at.y;
  Shot picture = shoot(*menu, "tray-menu.png");
  // (The letter's underline stands under the L of Library.)
  for (const char* item : {"Show", "View", "Close"})
    EXPECT_TRUE(findText(picture, item, menuFont(), GetSysColor(COLOR_MENUTEXT)))
        << item << " is not legible in tray-menu.png (" << logs.path() << ")";
  // Esc closes it.
  key(XK_Escape);
  EXPECT_TRUE(waitUntil([&] { return !openMenu(); }, kWaitLimit));

  // A click elsewhere closes it and goes nowhere.
  click(at, 3);
  ASSERT_TRUE(menuAtTheClick(&menu));
  click(200, 200);
  EXPECT_TRUE(waitUntil([&] { return !openMenu(); }, kWaitLimit));

  // A click on an item chooses it.
  click(at, 3);
  ASSERT_TRUE(menuAtTheClick(&menu));
  auto item = findText(shoot(*menu, "tray-menu.png"), "View", menuFont(), GetSysColor(COLOR_MENUTEXT));
  ASSERT_TRUE(item);
  size_t calls = browserCalls().size();
  XTestFakeMotionEvent(peer, 0, item->x, item->y, 0);  // the item lights up under the pointer first
  click(*item);
  EXPECT_TRUE(waitUntil([&] { return !openMenu(); }, kWaitLimit));
  EXPECT_TRUE(waitUntil([&] { return browserCalls().size() > calls; }, kWaitLimit)) << launcher.err();

  // A double click opens the preferences, which take clicks.
  click(at, 1, 2);
  ASSERT_TRUE(waitShown("KIVO Preferences")) << launcher.err();
  auto cancel = waitText("KIVO Preferences", "Cancel", dialogFont(), GetSysColor(COLOR_BTNTEXT));
  ASSERT_TRUE(cancel) << "no legible Cancel in the sheet (see last.png in " << logs.path() << ")";
  click(*cancel);
  EXPECT_TRUE(waitGone("KIVO Preferences"));
  EXPECT_TRUE(launcher.running());

  // The menu by the keyboard: Alt with an item's letter chooses it, and Esc
  // leaves the sheet it opened.
  click(at, 3);
  ASSERT_TRUE(menuAtTheClick(&menu));
  key(XK_a, XK_Alt_L);
  EXPECT_TRUE(waitShown("KIVO Preferences")) << launcher.err();
  EXPECT_FALSE(openMenu());
  ASSERT_TRUE(waitKeysReach("KIVO Preferences")) << "the sheet does not get the keyboard";
  key(XK_Escape);
  EXPECT_TRUE(waitGone("KIVO Preferences"));
  EXPECT_TRUE(launcher.running());
}

// The splash comes over the window the user types in and leaves it the
// keyboard; without a tray, Close on the bar ends the start it shows for.
TEST_P(StartX, TheSplashLeavesTheKeyboardAndCloseEndsTheStart) {
  const RECT close = drawnHere(TOOL_CLOSE, nullptr);
  ASSERT_NO_FATAL_FAILURE(startBrowser());
  const ::Window mail = browser->open("Mail draft - Browser", false, 500, 300);
  activateAsUser(mail);
  ASSERT_TRUE(waitUntil([&] { return hasFocus(mail); }, kWaitLimit)) << desktopState();
  ASSERT_TRUE(launcher.start(KIVOMAIN, {}, env, logs.path()));
  const std::string splashTitle = std::string("KIVO ") + kivo::kReleaseCode;
  XWindow splash;
  ASSERT_TRUE(waitShown(splashTitle, &splash)) << desktopState();
  // Throughout its life the splash never has the keyboard.
  bool tookIt = false;
  auto splashGone = [&] {
    tookIt = tookIt || hasFocus(splash.id);
    return !shown(splashTitle);
  };
  if (GetParam().tray) {
    EXPECT_TRUE(waitUntil(splashGone, kWaitLimit)) << "the splash stays";
    EXPECT_FALSE(tookIt) << "the splash took the keyboard";
    EXPECT_TRUE(launcher.running());
    return;
  }
  XWindow bar;
  ASSERT_TRUE(waitShown(launchertest::kMainTitle, &bar)) << desktopState();
  EXPECT_FALSE(hasFocus(splash.id)) << "the splash took the keyboard";
  click(bar.x + (close.left + close.right) / 2, bar.y + (close.top + close.bottom) / 2);
  EXPECT_EQ(launcher.wait(kWaitLimit).value_or(-1), 0) << "Close during the splash did not end the start: "
                                                       << desktopState();
  EXPECT_TRUE(waitUntil(splashGone, kWaitLimit)) << "the splash stays";
  EXPECT_FALSE(tookIt) << "the splash took the keyboard";
}

// A first start on a library folder that does not exist: the splash goes
// as the error box asks, then the preferences, where the user types a
// folder that does. The servers start, the library view opens (views of
// another library and of that folder at another system's address, left in
// the browser, are not taken for it), and the address is printed.
TEST_P(StartX, AStartThatWaitsForTheLibraryFolderEndsWithTheSplashGone) {
  ASSERT_NO_FATAL_FAILURE(startBrowser());
  browser->open("Libraries in " + home.file("elsewhere") + " [KIVOwin] - Browser", false, 500, 300);
  browser->open(viewTitle("libraries", "localhost:9132") + " - Browser", false, 500, 300);
  // The launcher keeps a configuration it finds in its temp folder.
  ASSERT_EQ(mkdir(temp.file("KIVO_TMP").c_str(), 0700), 0);
  ASSERT_TRUE(kivo::test::writeFile(temp.file("KIVO_TMP/vexadaemon.conf"), "LibraryPath \"" + home.file("librarie") + "\"\n"));
  ASSERT_TRUE(launcher.start(KIVOMAIN, {}, env, logs.path()));
  const std::string splashTitle = std::string("KIVO ") + kivo::kReleaseCode;

  ASSERT_TRUE(waitKeysReach("KIVO Error")) << desktopState();
  EXPECT_FALSE(shown(splashTitle)) << "the splash stays while the start asks for a folder";
  key(XK_Return);
  ASSERT_TRUE(waitShown("KIVO Preferences")) << desktopState();
  auto browse = waitDialogText("KIVO Preferences", "Browse...", GetSysColor(COLOR_BTNTEXT));
  ASSERT_TRUE(browse) << "no legible Browse... in the sheet (see last.png in " << logs.path() << ")";
  // The directory field lies left of Browse...; Tab comes to it with its
  // text selected (each key waits for the one before to show). Its folder
  // lacks an "s".
  ASSERT_TRUE(waitKeysReach("KIVO Preferences"));
  const uint32_t highlight = kivo::test::rgbOf(GetSysColor(COLOR_HIGHLIGHT));
  auto fieldSelected = [&] {
    const int k = scale();
    Shot row = shoot(browse->x - 330 * k, browse->y - 4 * k, 270 * k, 9 * k, "");
    return std::find(row.px.begin(), row.px.end(), highlight) != row.px.end();
  };
  for (int tabs = 0; tabs < 8 && !fieldSelected(); ++tabs) {
    key(XK_Tab);
    waitUntil(fieldSelected, std::chrono::milliseconds(2000));
  }
  ASSERT_TRUE(fieldSelected()) << "Tab does not reach the directory field";
  key(XK_End);
  key(XK_s);
  EXPECT_TRUE(waitDialogText("KIVO Preferences", "libraries", GetSysColor(COLOR_WINDOWTEXT), "typed.png"))
      << "the field did not take the typing (typed.png in " << logs.path() << ")";
  auto ok =
      waitDialogText("KIVO Preferences", "OK", GetSysColor(COLOR_BTNTEXT), "last.png", GetSysColor(COLOR_BTNFACE));
  ASSERT_TRUE(ok);
  click(*ok);

  if (!waitUntil([&] { return !browserCalls().empty(); }, kWaitLimit)) {
    // What was on the screen tells a lost click from a start that hung.
    FAIL() << "no browser call; servers' pid files:"
           << [&] {
                std::string pids;
                for (const char* name : kServers)
                  if (kivo::test::fileExists(temp.file("KIVO_TMP/") + name + ".pid")) pids += std::string(" ") + name;
                return pids;
              }()
           << "; " << desktopState();
  }
  EXPECT_NE(browserCalls().front().find("/kivo"), std::string::npos) << browserCalls().front();
  EXPECT_FALSE(shown("KIVO Message")) << "another library's view was taken for the system's";
  for (const char* name : kServers)
    EXPECT_TRUE(kivo::test::fileExists(temp.file("KIVO_TMP/") + name + ".pid")) << name;
  EXPECT_TRUE(waitGone(splashTitle)) << "the splash stays";
  EXPECT_TRUE(waitUntil([&] { return launcher.out().find("Kivo is running. Open http://localhost:9032/kivo") !=
                                     std::string::npos; },
                        kWaitLimit))
      << launcher.out();
  shoot(0, 0, screenW(), screenH(), "started.png");
  EXPECT_TRUE(launcher.running());
}

// A server that does not get ready: its question is put away with Esc and
// with the window manager's close box, and each time the server is
// started again; only the Exit button ends the system.
TEST_P(StartX, PuttingAStoppedServersQuestionAwayRestartsItAndOnlyExitEnds) {
  ASSERT_EQ(mkdir(temp.file("KIVO_TMP").c_str(), 0700), 0);
  ASSERT_TRUE(kivo::test::writeFile(temp.file("KIVO_TMP/kivohint.mode"), "never never never ready\n"));
  ASSERT_TRUE(launcher.start(KIVOMAIN, {}, env, logs.path()));
  auto starts = [&] { return kivo::test::readLines(temp.file("KIVO_TMP/kivohint.argv")).size(); };
  const std::string box = "KIVO Process Monitor";

  ASSERT_TRUE(waitKeysReach(box)) << launcher.err();
  key(XK_Escape);
  EXPECT_TRUE(waitUntil([&] { return starts() == 2; }, kWaitLimit)) << "Esc did not restart kivohint";
  EXPECT_TRUE(launcher.running()) << "Esc ended the system";

  // The close box: the window manager is asked as its button would ask it.
  XWindow shownBox;
  ASSERT_TRUE(waitShown(box, &shownBox)) << launcher.err();
  shoot(shownBox, "question.png");
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = shownBox.id;
  ev.xclient.message_type = XInternAtom(peer, "_NET_CLOSE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = CurrentTime;
  ev.xclient.data.l[1] = 2;  // from the user
  XSendEvent(peer, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(peer);
  EXPECT_TRUE(waitUntil([&] { return starts() == 3; }, kWaitLimit)) << "the close box did not restart kivohint";
  EXPECT_TRUE(launcher.running()) << "the close box ended the system";

  // Exit ends it all.
  ASSERT_TRUE(waitShown(box)) << launcher.err();
  auto exitButton = waitDialogText(box, "Exit", GetSysColor(COLOR_BTNTEXT));
  ASSERT_TRUE(exitButton) << "no legible Exit (last.png in " << logs.path() << ")";
  ASSERT_TRUE(waitUntil([&] { return pointerFree(); }, kWaitLimit));
  click(*exitButton);
  EXPECT_EQ(launcher.wait(kWaitLimit).value_or(-1), 1) << launcher.err();
  EXPECT_EQ(starts(), 3u);
  for (const char* name : kServers)
    EXPECT_FALSE(kivo::test::fileExists(temp.file("KIVO_TMP/") + name + ".pid")) << name;
}

INSTANTIATE_TEST_SUITE_P(Desktops, StartX, ::testing::ValuesIn(startDesks()), startDeskName);

// Two systems on one display, each with its own temp folder, ports and
// library folder: their document pages have the same titles, their views
// name their libraries. Alt+L on its bar (or "Show Library View" in its
// tray menu) brings each system's own view forward, no end closes a page,
// and each window or tray tip names its system.
class TwoSystemsX : public OnDesk {};

TEST_P(TwoSystemsX, TwoSystemsOnOneDisplayLeaveEachOthersPagesAlone) {
  const std::string firstTitle = viewTitle() + " - Stand-in", secondTitle = viewTitle("libraries2", "localhost:9132") + " - Stand-in";
  const std::string firstName = "Kivo - localhost:9032", secondName = "Kivo - localhost:9132";
  env["BROWSER"] = KIVO_STANDIN_BROWSER;
  env["KIVO_BROWSER_LOG"] = browserLog;
  kivo::test::TempDir secondTemp;
  std::map<std::string, std::string> secondEnv = env;
  secondEnv["KIVO_TMP"] = secondTemp.file("KIVO_TMP");
  secondEnv["KIVO_BROWSER_LOG"] = logs.file("second-browser.calls");
  ASSERT_EQ(mkdir(secondTemp.file("KIVO_TMP").c_str(), 0700), 0);
  ASSERT_TRUE(kivo::test::writeFile(secondTemp.file("KIVO_TMP/kivo.conf"), "HttpdPort       :9132\n"));
  ASSERT_EQ(mkdir(home.file("libraries2").c_str(), 0700), 0);
  ASSERT_TRUE(kivo::test::writeFile(home.file("libraries2") + "/ABC 1.kvo", "x"));
  ASSERT_TRUE(kivo::test::writeFile(secondTemp.file("KIVO_TMP/vexadaemon.conf"),
                                    "LibraryPath \"" + home.file("libraries2") + "\"\n"));
  auto views = [&] {
    std::vector<XWindow> out;
    for (const XWindow& w : windows())
      if (w.viewable && (w.name == firstTitle || w.name == secondTitle)) out.push_back(w);
    return out;
  };
  auto active = [&] {
    std::vector<long> a = longs(root, "_NET_ACTIVE_WINDOW");
    return a.empty() ? 0ul : ::Window(a[0]);
  };
  auto alive = [&](::Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(peer, w, &a) && a.map_state == IsViewable;
  };
  // A system's window: its bar, or with a tray its icon docked in the
  // tray, which then stands alone (the bar stays hidden).
  auto waitSystemWindow = [&](const std::string& name, XWindow* out) {
    return waitUntil(
        [&] {
          int found = 0;
          for (const XWindow& w : windows())
            if (w.viewable && w.name == name) {
              ++found;
              *out = w;
            }
          const bool docked = out->w <= 64 && out->h <= 64 && out->y > screenH() - 64;
          return found == 1 && !out->overrideRedirect && docked == GetParam().tray;
        },
        kWaitLimit);
  };

  ASSERT_NO_FATAL_FAILURE(startLauncher());
  ASSERT_TRUE(waitUntil([&] { return views().size() == 1; }, kWaitLimit)) << launcher.err();
  const ::Window first = views()[0].id;
  XWindow firstWin, secondWin;
  ASSERT_TRUE(waitSystemWindow(firstName, &firstWin)) << "no window that names the system, or it shows beside the icon";

  kivo::test::Process second;
  ASSERT_TRUE(second.start(KIVOMAIN, {}, secondEnv, logs.path()));
  ASSERT_TRUE(waitUntil([&] { return views().size() == 2; }, kWaitLimit)) << second.err();
  ::Window secondView = 0;
  for (const XWindow& w : views())
    if (w.id != first) secondView = w.id;
  EXPECT_TRUE(alive(first)) << "the second start closed the first system's library view";
  ASSERT_TRUE(waitSystemWindow(secondName, &secondWin)) << second.err();
  EXPECT_EQ(browserCalls(), std::vector<std::string>{"http://localhost:9032/kivo"});
  EXPECT_EQ(kivo::test::readLines(secondEnv["KIVO_BROWSER_LOG"]), std::vector<std::string>{"http://localhost:9132/kivo"});

  // Each system's own way to its library view brings its own page to the
  // front, over the other system's, and opens no other: Alt+L on its bar,
  // or the tray menu's item.
  // Active and above the other.
  auto inFront = [&](::Window view, ::Window other) { return active() == view && above(view, other); };
  auto altL = [&](const XWindow& bar) {
    activateAsUser(bar.id);
    ASSERT_TRUE(waitKeysReach(bar.name)) << bar.name << " does not get the keyboard";
    key(XK_l, XK_Alt_L);
  };
  Atom tipType = XInternAtom(peer, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
  Atom windowType = XInternAtom(peer, "_NET_WM_WINDOW_TYPE", False);
  auto tip = [&]() -> std::optional<XWindow> {
    for (const XWindow& w : windows())
      if (w.viewable && w.overrideRedirect && Atom(property(w.id, windowType)) == tipType) return w;
    return std::nullopt;
  };
  // The icon's tip names the system, legibly; the pointer then leaves.
  auto tipNames = [&](const XWindow& icon, const std::string& file) {
    XTestFakeMotionEvent(peer, 0, icon.x + icon.w / 2, icon.y + icon.h / 2, 0);
    XFlush(peer);
    std::optional<XWindow> shownTip;
    EXPECT_TRUE(waitUntil(
        [&] {
          shownTip = tip();
          return shownTip && shownTip->name == icon.name &&
                 findText(shoot(*shownTip, file), icon.name, HFONT(GetStockObject(DEFAULT_GUI_FONT)),
                          GetSysColor(COLOR_INFOTEXT));
        },
        kWaitLimit))
        << "no tip naming " << icon.name << " over its icon (" << file << " in " << logs.path() << ")";
    XTestFakeMotionEvent(peer, 0, screenW() / 2, screenH() / 4, 0);
    XFlush(peer);
    EXPECT_TRUE(waitUntil([&] { return !tip(); }, kWaitLimit)) << "the tip stays";
  };
  auto showLibraryView = [&](const XWindow& icon, const std::string& file) {
    std::optional<XWindow> menu;
    ASSERT_TRUE(waitUntil([&] { return pointerFree(); }, kWaitLimit));
    click(icon.x + icon.w / 2, icon.y + icon.h / 2, 3);
    ASSERT_TRUE(waitUntil([&] { return (menu = openMenu()).has_value(); }, kWaitLimit)) << "no menu at " << icon.name;
    std::optional<POINT> item;
    ASSERT_TRUE(waitUntil(
        [&] {
          return (item = findText(shoot(*menu, file), "View", menuFont(), GetSysColor(COLOR_MENUTEXT))).has_value();
        },
        kWaitLimit))
        << "no legible Show Library View in " << file << " (" << logs.path() << ")";
    XTestFakeMotionEvent(peer, 0, item->x, item->y, 0);  // the item lights up under the pointer first
    click(*item);
    EXPECT_TRUE(waitUntil([&] { return !openMenu(); }, kWaitLimit));
  };
  // The second system's page in front first: each step below changes it.
  activateAsUser(secondView);
  ASSERT_TRUE(waitUntil([&] { return inFront(secondView, first); }, kWaitLimit)) << "the second page does not come";
  if (GetParam().tray) {
    tipNames(firstWin, "first-tip.png");
    tipNames(secondWin, "second-tip.png");
    ASSERT_NO_FATAL_FAILURE(showLibraryView(firstWin, "first-menu.png"));
  } else {
    ASSERT_NO_FATAL_FAILURE(altL(firstWin));
  }
  EXPECT_TRUE(waitUntil([&] { return inFront(first, secondView); }, kWaitLimit))
      << "the first system's view did not come";
  if (GetParam().tray) {
    ASSERT_NO_FATAL_FAILURE(showLibraryView(secondWin, "second-menu.png"));
  } else {
    ASSERT_NO_FATAL_FAILURE(altL(secondWin));
  }
  EXPECT_TRUE(waitUntil([&] { return inFront(secondView, first); }, kWaitLimit))
      << "the second system's view did not come";
  shoot(0, 0, screenW(), screenH(), "two-systems.png");
  EXPECT_EQ(browserCalls().size(), 1u);
  EXPECT_EQ(kivo::test::readLines(secondEnv["KIVO_BROWSER_LOG"]).size(), 1u);

  // The second system's end closes no page.
  ASSERT_TRUE(second.signal(SIGTERM));
  EXPECT_EQ(second.wait(kWaitLimit).value_or(-1), 0) << second.err();
  EXPECT_TRUE(alive(secondView)) << "the second system's end closed its page";
  EXPECT_TRUE(alive(first)) << "the second system's end closed the first's page";
  EXPECT_TRUE(launcher.running());
}

INSTANTIATE_TEST_SUITE_P(Desktops, TwoSystemsX, ::testing::ValuesIn(startDesks()), startDeskName);

// With the folder picker open inside the preferences, a second start is
// answered at once and a signal still ends the session as Close does.
TEST_F(DesktopX, HandOversAndSignalsAreTakenWhileThePickerIsOpen) {
  ASSERT_NO_FATAL_FAILURE(openFolderPicker());

  kivo::test::RunResult second = kivo::test::run(KIVOMAIN, {home.file("libraries/ABC 1.kvo")}, env);
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_TRUE(shown("Select directory")) << "the picker stays open meanwhile";

  ASSERT_TRUE(launcher.signal(SIGTERM));
  EXPECT_EQ(launcher.wait(kWaitLimit).value_or(-1), 0) << launcher.err();
  for (const char* name : kServers)
    EXPECT_FALSE(kivo::test::fileExists(temp.file("KIVO_TMP/") + name + ".pid")) << name;
}

// The folder picker's tree scrolls with the wheel (X buttons 4 and 5): its
// scroll bar's thumb moves up and back down.
TEST_F(DesktopX, TheWheelMovesTheFolderPickersScrollBar) {
  XWindow picker;
  ASSERT_NO_FATAL_FAILURE(openFolderPicker(&picker));

  // The tree holds the root folder's entries and the way down to the
  // library folder, more than its box shows, scrolled to the library folder.
  std::pair<int, int> before, after;
  ASSERT_TRUE(waitUntil([&] { return (before = thumbOfUprightBar(shoot(picker, "picker.png"))).first >= 0; },
                        kWaitLimit))
      << "no scroll bar in picker.png (" << logs.path() << ")";
  // On the tree, left of the bar.
  const int wx = picker.x + before.first - 40, wy = picker.y + before.second;
  wheel(wx, wy, 4);
  EXPECT_TRUE(waitUntil(
      [&] {
        after = thumbOfUprightBar(shoot(picker, "picker-up.png"));
        return after.first == before.first && after.second < before.second;
      },
      kWaitLimit))
      << "the thumb did not move up (picker.png, picker-up.png in " << logs.path() << ")";
  before = after;
  wheel(wx, wy, 5);
  EXPECT_TRUE(waitUntil(
      [&] {
        after = thumbOfUprightBar(shoot(picker, "picker-down.png"));
        return after.first == before.first && after.second > before.second;
      },
      kWaitLimit))
      << "the thumb did not move down (picker-up.png, picker-down.png in " << logs.path() << ")";
  EXPECT_TRUE(shown("Select directory")) << "the wheel closed the picker";
}

}  // namespace
