// The window that shows without a tray, as a user meets it on Xvfb: under
// openbox and under fluxbox (whose own panel lies along the bottom), at 96
// and 192 dots per inch. It docks when dropped near the bottom, answers
// Tab, the arrows, Return and Space, is drawn at the screen's resolution,
// and sits on one monitor of two. The test measures geometry, focus and
// the windows the window manager lists; screenshots go to its log folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/util/version.h"
#include "launcher/tests/desktopfixture.h"

namespace {

using kivo::test::dialogFont;
using kivo::test::findText;
using kivo::test::kWaitLimit;
using kivo::test::Shot;
using kivo::test::waitUntil;
using kivo::test::XWindow;
using launchertest::Geometry;
using launchertest::kFluxbox;
using launchertest::kOpenbox;

// The desktops the bar is tried on.
struct Desk {
  const char* wm;
  int dpi;
};

class BarX : public launchertest::DesktopFixture, public ::testing::WithParamInterface<Desk> {
 protected:
  std::vector<const char*> moreTools() const override { return {}; }
  const char* windowManager() const override { return GetParam().wm; }

  // A screen of the same shape at each resolution.
  int scale() const { return GetParam().dpi / 96; }
  virtual int screenW() const { return 1280 * scale(); }
  int screenH() const { return 800 * scale(); }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DesktopFixture::SetUp());
    ASSERT_NO_FATAL_FAILURE(
        startDesktop(screenW(), screenH(), "Xft.dpi:\t" + std::to_string(GetParam().dpi) + "\n", monitors()));
    ASSERT_NO_FATAL_FAILURE(startBrowser());
    // This process draws as the program should.
    kivo::ui::setScreenDpi(GetParam().dpi);
  }
  void TearDown() override {
    DesktopFixture::TearDown();
    kivo::ui::setScreenDpi(96);
  }
  virtual std::vector<RECT> monitors() const { return {}; }

  ::Window waitClient(const std::string& title) {
    ::Window w = 0;
    waitUntil([&] { return (w = client(title)) != 0; }, kWaitLimit);
    return w;
  }
  // The sheet, opened with the Preferences button of the main window; 0
  // when it does not open.
  ::Window openSheet(::Window main) {
    const Geometry bar = geometry(main);
    const RECT prefs = drawnHere(TOOL_PREFERENCES);
    click(bar.x + (prefs.left + prefs.right) / 2, bar.y + (prefs.top + prefs.bottom) / 2);
    return waitClient("KIVO Preferences");
  }
  // A text of the boxes as this screen shows it.
  kivo::test::Ink dialogInk(const std::string& text) const {
    HFONT font = dialogFont(GetParam().dpi);
    kivo::test::Ink ink = kivo::test::inkOf(text, font);
    DeleteObject(font);
    return ink;
  }
  // The bottom of the free area as the manager has it now.
  int workBottom() {
    std::vector<long> area = longs(root, "_NET_WORKAREA");
    return area.size() >= 4 ? int(area[1] + area[3]) : -1;
  }
  // In front, with the keyboard: keys sent next reach it.
  bool waitInFront(::Window w) {
    return waitUntil([&] { return active() == w && hasFocus(w) && keyboardFree(); }, kWaitLimit);
  }

  // Drags a window by its top border (a grip a pixel below its top) to
  // where the pointer's rows say, and lets go there. The manager moves it
  // once it has taken the pointer: the pointer wiggles until the window
  // follows, and each stop waits for the window to follow (a manager may
  // hold it at an edge: then it goes on after a while).
  void drag(::Window w, const std::vector<int>& rows) {
    Geometry start = geometry(w);
    const int x = start.x + start.w / 2, grip = start.y + 1;
    XTestFakeMotionEvent(peer, 0, x, grip, 0);
    XTestFakeButtonEvent(peer, 1, True, 0);
    XFlush(peer);
    int step = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
          XTestFakeMotionEvent(peer, 0, x, grip - 20 - 10 * (++step % 4), 0);
          XFlush(peer);
          return geometry(w).y != start.y;
        },
        kWaitLimit))
        << "the window does not move by its top border";
    for (int row : rows) {
      XTestFakeMotionEvent(peer, 0, x, row, 0);
      XFlush(peer);
      waitUntil([&] { return geometry(w).y == start.y + row - grip; }, std::chrono::milliseconds(3000));
    }
    XTestFakeButtonEvent(peer, 1, False, 0);
    XFlush(peer);
    ASSERT_TRUE(waitUntil([&] { return pointerFree(); }, kWaitLimit)) << "the manager keeps the pointer";
  }
};

std::string deskName(const ::testing::TestParamInfo<Desk>& i) {
  return std::string(i.param.wm == kOpenbox ? "Openbox" : "Fluxbox") + std::to_string(i.param.dpi) + "dpi";
}

// Dropped a few pixels short of the bottom, or mostly off it, the bar goes
// flush with the bottom of the free area and keeps that strip: a maximised
// page leaves it uncovered. It is at least one and a half times as high at
// 192 dpi.
TEST_P(BarX, DroppedNearTheBottomTheBarDocksAgain) {
  int freeBottom = -1;
  ASSERT_TRUE(waitUntil([&] { return (freeBottom = workBottom()) > 0; }, kWaitLimit)) << "the manager tells no free area";
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  ::Window main = waitClient(launchertest::kMainTitle);
  ASSERT_NE(main, 0u) << launcher.err();
  Geometry bar = geometry(main);
  if (GetParam().dpi == 96) EXPECT_EQ(bar.h, 36);
  else EXPECT_GE(bar.h * 2, 36 * 3) << "not one and a half times as high at 192 dpi";
  EXPECT_EQ(bar.y + bar.h, freeBottom) << "not along the bottom";
  EXPECT_TRUE(waitUntil([&] { return workBottom() == bar.y; }, kWaitLimit)) << "the strip is not kept";

  auto docked = [&] {
    Geometry now = geometry(main);
    return now.y + now.h == freeBottom && workBottom() == now.y && now.h == bar.h;
  };
  // Up, and back down to two pixels short of the bottom.
  ASSERT_NO_FATAL_FAILURE(drag(main, {bar.y + 1 - 120 * scale(), bar.y + 1 - 2}));
  EXPECT_TRUE(waitUntil(docked, kWaitLimit)) << "dropped 2 px short: at " << geometry(main).y << ", free area to "
                                             << workBottom();
  shoot(0, 0, screenW(), screenH(), "bar-docked-again.png");

  // Up, and dropped a little less than a bar's height above the bottom.
  ASSERT_NO_FATAL_FAILURE(drag(main, {bar.y + 1 - 150 * scale(), bar.y + 1 - (bar.h - 4)}));
  EXPECT_TRUE(waitUntil(docked, kWaitLimit)) << "dropped near the bottom: at " << geometry(main).y;

  // Pushed down past the bottom: it comes back whole.
  ASSERT_NO_FATAL_FAILURE(drag(main, {bar.y + 1 - 150 * scale(), screenH() - 1}));
  EXPECT_TRUE(waitUntil(docked, kWaitLimit)) << "pushed off the bottom: at " << geometry(main).y;

  // A maximised page keeps to the free area above it.
  // The page is made as high as the screen: the manager frames it at that
  // size first and maximises it a moment later.
  ::Window page = browser->open("A page - Browser", true, screenW(), screenH());
  Geometry g;
  EXPECT_TRUE(waitUntil(
      [&] {
        g = geometry(page);
        return client("A page - Browser") != 0 && g.h > screenH() / 2 && g.y + g.h <= geometry(main).y;
      },
      kWaitLimit));
  EXPECT_LE(g.y + g.h, geometry(main).y) << "the maximised page covers the bar";
  shoot(0, 0, screenW(), screenH(), "bar-under-page.png");

  // Dropped high on the screen it stays there and gives the strip back.
  ASSERT_NO_FATAL_FAILURE(drag(main, {screenH() / 2}));
  EXPECT_TRUE(waitUntil(
      [&] {
        Geometry moved = geometry(main);
        return moved.y < screenH() * 2 / 3 && workBottom() == freeBottom;
      },
      kWaitLimit))
      << "not left where dropped (at " << geometry(main).y << "), or the strip kept (free area to " << workBottom()
      << ")";
  EXPECT_TRUE(launcher.running());
}

// Tab, Shift+Tab and the arrows move a dotted mark from button to button
// (round the ends); Return and Space press the marked one; the Alt
// letters stay.
TEST_P(BarX, TheKeyboardMovesAmongTheButtonsAndPressesThem) {
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  ::Window main = waitClient(launchertest::kMainTitle);
  ASSERT_NE(main, 0u) << launcher.err();
  std::vector<uint32_t> drawn;
  drawnHere(TOOL_LIBRARYVIEW, &drawn);
  const int buttons[] = {TOOL_LIBRARYVIEW, TOOL_PREFERENCES, TOOL_ABOUT, TOOL_CLOSE};
  std::vector<RECT> places;
  for (int b : buttons) places.push_back(drawnHere(b));
  Geometry bar = geometry(main);
  ASSERT_EQ(drawn.size(), size_t(bar.w) * bar.h) << "the window here has another size";

  // The marked button: the one whose pixels differ from the plain drawing
  // (the others are as drawn); -1 for none, -2 for a picture that is not
  // one of those.
  auto marked = [&] {
    Shot shot = shoot(bar.x, bar.y, bar.w, bar.h, "");
    if (shot.px.size() != drawn.size()) return -2;
    int found = -1;
    for (size_t i = 0; i < places.size(); ++i) {
      const RECT& r = places[i];
      bool same = true;
      for (int y = r.top; same && y < r.bottom; ++y)
        for (int x = r.left; same && x < r.right; ++x) same = shot.at(x, y) == drawn[size_t(y) * bar.w + x];
      if (!same) found = found == -1 ? int(i) : -2;
    }
    return found;
  };
  auto waitMarked = [&](int button) { return waitUntil([&] { return marked() == button; }, kWaitLimit); };

  // The keyboard comes with a click on a free part of the window; no mark yet.
  click(bar.x + bar.w - 20 * scale(), bar.y + bar.h / 2);
  ASSERT_TRUE(waitInFront(main)) << "the window did not take the keyboard";
  EXPECT_EQ(marked(), -1);

  key(XK_Tab);
  EXPECT_TRUE(waitMarked(0)) << "Tab: " << marked();
  shoot(bar.x, bar.y, bar.w, bar.h, "bar-focus-first.png");
  key(XK_Tab);
  EXPECT_TRUE(waitMarked(1)) << "Tab: " << marked();
  shoot(bar.x, bar.y, bar.w, bar.h, "bar-focus-second.png");
  key(XK_Tab, XK_Shift_L);
  EXPECT_TRUE(waitMarked(0)) << "Shift+Tab: " << marked();
  key(XK_Left);
  EXPECT_TRUE(waitMarked(3)) << "Left round the end: " << marked();
  key(XK_Right);
  EXPECT_TRUE(waitMarked(0)) << "Right round the end: " << marked();
  key(XK_Down);
  EXPECT_TRUE(waitMarked(1)) << "Down: " << marked();

  // Return presses Preferences; back from the sheet the mark is still there.
  const kivo::test::Ink cancel = dialogInk("Cancel");
  key(XK_Return);
  ::Window sheet = waitClient("KIVO Preferences");
  ASSERT_NE(sheet, 0u) << "Return did not press Preferences";
  ASSERT_TRUE(waitInFront(sheet)) << "the sheet did not take the keyboard";
  // Esc once the sheet shows, as a user reads it first.
  ASSERT_TRUE(waitText("KIVO Preferences", cancel, GetSysColor(COLOR_BTNTEXT), "sheet.png"))
      << "no Cancel in sheet.png (" << logs.path() << ")";
  ASSERT_TRUE(waitInFront(sheet)) << "the sheet lost the keyboard";
  key(XK_Escape);
  EXPECT_TRUE(waitUntil([&] { return client("KIVO Preferences") == 0; }, kWaitLimit)) << launcher.err();
  ASSERT_TRUE(waitInFront(main)) << "the keyboard did not come back to the window";
  EXPECT_TRUE(waitMarked(1)) << "after the sheet: " << marked();

  // Space presses the library view's button.
  key(XK_Up);
  EXPECT_TRUE(waitMarked(0)) << "Up: " << marked();
  size_t calls = browserCalls().size();
  key(XK_space);
  EXPECT_TRUE(waitUntil([&] { return browserCalls().size() > calls; }, kWaitLimit)) << "Space did not press it";
  EXPECT_NE(browserCalls().back().find("/kivo"), std::string::npos) << browserCalls().back();

  // The Alt letters stay.
  ASSERT_TRUE(waitInFront(main));
  key(XK_a, XK_Alt_L);
  sheet = waitClient("KIVO Preferences");
  EXPECT_NE(sheet, 0u) << "Alt+A";
  if (sheet) {
    ASSERT_TRUE(waitInFront(sheet));
    key(XK_Escape);
    EXPECT_TRUE(waitUntil([&] { return client("KIVO Preferences") == 0; }, kWaitLimit)) << launcher.err();
  }
  EXPECT_TRUE(launcher.running());
}

// On the display the window is its drawing at the screen's resolution:
// buttons 25 by 22 and pictures 16 pixels at 96 dpi, twice that at 192.
// The splash's picture grows with its text, which stays inside it.
TEST_P(BarX, TheWindowAndTheSplashAreDrawnAtTheScreensResolution) {
  ASSERT_TRUE(launcher.start(KIVOMAIN, {}, env, logs.path()));
  const std::string splashTitle = std::string("KIVO ") + kivo::kReleaseCode;
  XWindow splash;
  ASSERT_TRUE(waitShown(splashTitle, &splash)) << launcher.err();
  const int k = scale();
  EXPECT_EQ(splash.w, 360 * k);
  EXPECT_EQ(splash.h, 200 * k);
  // Its text (white, with a shadow) ends inside the picture, with room below.
  int lowestText = -1;
  EXPECT_TRUE(waitUntil(
      [&] {
        Shot s = shoot(splash, "splash.png");
        lowestText = -1;
        // A row of text is white in a few places; a window that opened over
        // the splash meanwhile (a white page) is white across most of it.
        for (int y = s.h / 2 + 1; y < s.h; ++y) {
          int white = 0;
          for (int x = 0; x < s.w; ++x) white += s.at(x, y) == 0xFFFFFF;
          if (white > 0 && white < s.w / 2) lowestText = y;
        }
        return lowestText > 0;
      },
      kWaitLimit))
      << "no text on the splash (splash.png in " << logs.path() << ")";
  EXPECT_LT(lowestText, splash.h - 4 * k) << "the text runs to the picture's edge (splash.png in " << logs.path() << ")";
  ASSERT_TRUE(waitUntil([&] { return browserCalls().size() >= 1; }, kWaitLimit)) << launcher.err();

  XWindow main;
  ASSERT_TRUE(waitShown(launchertest::kMainTitle, &main)) << launcher.err();
  std::vector<uint32_t> drawn;
  RECT button = drawnHere(TOOL_PREFERENCES, &drawn);
  EXPECT_EQ(button.right - button.left, 25 * k);
  EXPECT_EQ(button.bottom - button.top, 22 * k);
  EXPECT_EQ(main.w, 636 * k);
  ASSERT_EQ(drawn.size(), size_t(main.w) * main.h) << "the window here has another size";
  Shot shot;
  EXPECT_TRUE(waitUntil([&] { return (shot = shoot(main, "main-window.png")).px == drawn; }, kWaitLimit))
      << "the window on the display differs from its drawing (main-window.png in " << logs.path() << ")";
  kivo::ui::writePng(logs.file("main-window-here.png"), main.w, main.h, drawn);
  // The button's picture: the box of what is not the button's face
  // inside its frame.
  const uint32_t face = kivo::test::rgbOf(GetSysColor(COLOR_BTNFACE));
  int left = button.right, right = -1, top = button.bottom, bottom = -1;
  for (int y = button.top + 2 * k; y < button.bottom - 2 * k; ++y)
    for (int x = button.left + 2 * k; x < button.right - 2 * k; ++x)
      if (drawn[size_t(y) * main.w + x] != face)
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  EXPECT_GT(right - left + 1, 12 * (k - 1) + 8) << "the button's picture did not grow";
  EXPECT_LE(right - left + 1, 16 * k);
  EXPECT_LE(bottom - top + 1, 16 * k);
}

// A box without a sizing frame (the preferences sheet) offers no maximise
// to the manager, which leaves the action off.
TEST_P(BarX, TheSheetHasOneSizeAndNoMaximise) {
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  XWindow main;
  ASSERT_TRUE(waitShown(launchertest::kMainTitle, &main)) << launcher.err();
  ::Window sheet = openSheet(main.id);
  ASSERT_NE(sheet, 0u) << launcher.err();
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(peer, sheet, &hints, &supplied));
  ASSERT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
  Geometry g = geometry(sheet);
  EXPECT_EQ(hints.min_width, g.w);
  EXPECT_EQ(hints.max_width, g.w);
  EXPECT_EQ(hints.min_height, g.h);
  EXPECT_EQ(hints.max_height, g.h);
  Atom maxH = XInternAtom(peer, "_NET_WM_ACTION_MAXIMIZE_HORZ", False);
  Atom maxV = XInternAtom(peer, "_NET_WM_ACTION_MAXIMIZE_VERT", False);
  Atom close = XInternAtom(peer, "_NET_WM_ACTION_CLOSE", False);
  std::vector<long> actions;
  EXPECT_TRUE(waitUntil(
      [&] {
        actions = longs(sheet, "_NET_WM_ALLOWED_ACTIONS");
        return std::find(actions.begin(), actions.end(), long(close)) != actions.end();
      },
      kWaitLimit))
      << "the manager lists no actions";
  EXPECT_EQ(std::find(actions.begin(), actions.end(), long(maxH)), actions.end()) << "maximise offered";
  EXPECT_EQ(std::find(actions.begin(), actions.end(), long(maxV)), actions.end()) << "maximise offered";
  const kivo::test::Ink cancel = dialogInk("Cancel");
  EXPECT_TRUE(waitText("KIVO Preferences", cancel, GetSysColor(COLOR_BTNTEXT), "sheet.png"));
  shoot(0, 0, screenW(), screenH(), "sheet-frame.png");
  key(XK_Escape);
  EXPECT_TRUE(waitUntil([&] { return client("KIVO Preferences") == 0; }, kWaitLimit));
}

// The folder picker's help opens in the browser, which takes the keyboard;
// closing the picker then gives it back to the sheet, not the browser.
TEST_P(BarX, ClosingThePickerAfterItsHelpGivesTheKeyboardToTheSheet) {
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  XWindow main;
  ASSERT_TRUE(waitShown(launchertest::kMainTitle, &main)) << launcher.err();
  ::Window sheet = openSheet(main.id);
  ASSERT_NE(sheet, 0u) << launcher.err();
  const kivo::test::Ink browse = dialogInk("Browse..."), cancel = dialogInk("Cancel");
  auto at = waitText("KIVO Preferences", browse, GetSysColor(COLOR_BTNTEXT), "sheet.png");
  ASSERT_TRUE(at) << "no Browse... in sheet.png (" << logs.path() << ")";
  click(*at);
  ::Window picker = waitClient("Select directory");
  ASSERT_NE(picker, 0u) << launcher.err();
  ASSERT_TRUE(waitInFront(picker)) << "the picker did not take the keyboard";
  size_t calls = browserCalls().size();
  key(XK_F1);
  ASSERT_TRUE(waitUntil([&] { return browserCalls().size() > calls; }, kWaitLimit)) << launcher.err();
  EXPECT_NE(browserCalls().back().find("AC=HELP"), std::string::npos) << browserCalls().back();
  // The browser shows the help, in front.
  ::Window help = browser->open("Kivo Help - Browser", false, 400 * scale(), 300 * scale());
  ASSERT_TRUE(waitUntil([&] { return client("Kivo Help - Browser") != 0 && active() == help; }, kWaitLimit))
      << "the help page did not come to the front";
  // The picker is closed with its Cancel button.
  auto cancelAt = waitText("Select directory", cancel, GetSysColor(COLOR_BTNTEXT), "picker.png");
  ASSERT_TRUE(cancelAt) << "no Cancel in picker.png (" << logs.path() << ")";
  click(*cancelAt);
  EXPECT_TRUE(waitUntil([&] { return client("Select directory") == 0; }, kWaitLimit));
  EXPECT_TRUE(waitInFront(sheet)) << "the keyboard is with " << active() << ", the sheet is " << sheet;
  shoot(0, 0, screenW(), screenH(), "picker-closed.png");
  key(XK_Escape);
  EXPECT_TRUE(waitUntil([&] { return client("KIVO Preferences") == 0; }, kWaitLimit)) << "Esc did not reach the sheet";
}

INSTANTIATE_TEST_SUITE_P(Desktops, BarX,
                         ::testing::Values(Desk{kOpenbox, 96}, Desk{kOpenbox, 192}, Desk{kFluxbox, 96},
                                           Desk{kFluxbox, 192}),
                         deskName);

// A screen two monitors wide: the bar and the boxes sit on the primary one
// (given first here), never across the seam.
class BarOnMonitors : public BarX {
 protected:
  std::vector<RECT> monitors() const override {
    RECT left{0, 0, 1280 * scale(), 800 * scale()}, right{1280 * scale(), 0, 2560 * scale(), 800 * scale()};
    return primaryRight() ? std::vector<RECT>{right, left} : std::vector<RECT>{left, right};
  }
  int screenW() const override { return 2560 * scale(); }
  bool primaryRight() const { return GetParam().dpi == 96; }
};

TEST_P(BarOnMonitors, TheBarAndTheSheetSitOnThePrimaryMonitor) {
  const RECT primary = monitors().front();
  const int middle = int(primary.left + primary.right) / 2;
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  ::Window main = waitClient(launchertest::kMainTitle);
  ASSERT_NE(main, 0u) << launcher.err();
  Geometry bar = geometry(main);
  EXPECT_GE(bar.x, primary.left);
  EXPECT_LE(bar.x + bar.w, primary.right);
  EXPECT_LE(std::abs(bar.x + bar.w / 2 - middle), 1) << "the bar is not centred on the primary monitor";
  // Along the bottom (above fluxbox's panel).
  EXPECT_LE(bar.y + bar.h, primary.bottom);
  EXPECT_GE(bar.y + bar.h, primary.bottom - 40 * scale());
  shoot(0, 0, screenW(), screenH(), "monitors-bar.png");

  ::Window sheet = openSheet(main);
  ASSERT_NE(sheet, 0u) << launcher.err();
  Geometry g;
  EXPECT_TRUE(waitUntil(
      [&] {
        g = geometry(sheet);
        return g.x >= primary.left && g.x + g.w <= primary.right && std::abs(g.x + g.w / 2 - middle) <= 40 * scale();
      },
      kWaitLimit))
      << "the sheet at " << g.x << " to " << g.x + g.w << " is not centred on the monitor from " << primary.left
      << " to " << primary.right;
  shoot(0, 0, screenW(), screenH(), "monitors-sheet.png");
  key(XK_Escape);
  EXPECT_TRUE(waitUntil([&] { return client("KIVO Preferences") == 0; }, kWaitLimit));
}

INSTANTIATE_TEST_SUITE_P(Desktops, BarOnMonitors,
                         ::testing::Values(Desk{kOpenbox, 96}, Desk{kOpenbox, 192}, Desk{kFluxbox, 96}), deskName);

}  // namespace
