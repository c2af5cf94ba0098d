// kivomain with another program's windows over its own, as a user meets it
// while working in the browser: on Xvfb under openbox, without a tray and
// with trayer, with the servers' stand-ins and a browser's stand-in (a
// second X client showing pages titled as the system's are). What the
// launcher opens on its own comes to the front with the keyboard, the
// tray icon fetches a covered sheet back, and the window that shows
// without a tray stays uncovered, moves by its border and answers the
// keyboard. Screenshots go to the test's log folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/prefs.h"
#include "launcher/tests/desktopfixture.h"

namespace {

using namespace std::chrono_literals;
using kivo::test::dialogFont;
using kivo::test::findText;
using kivo::test::kWaitLimit;
using kivo::test::readFile;
using kivo::test::Shot;
using kivo::test::waitUntil;
using launchertest::Geometry;
using launchertest::kServers;
constexpr int kScreenW = 1280, kScreenH = 800;

// The desktop runs from the start, with the browser's stand-in, and a
// second library folder to change to.
class ReachX : public launchertest::DesktopFixture {
 protected:
  std::vector<std::string> libraryFolders() const override { return {"libraries", "libraries2"}; }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DesktopFixture::SetUp());
    ASSERT_NO_FATAL_FAILURE(startDesktop(kScreenW, kScreenH));
    ASSERT_NO_FATAL_FAILURE(startBrowser());
  }

  // Top of the manager's stacking order, docks (the tray) left aside.
  ::Window topmost() {
    std::vector<long> s = longs(root, "_NET_CLIENT_LIST_STACKING");
    Atom dock = XInternAtom(peer, "_NET_WM_WINDOW_TYPE_DOCK", False);
    for (auto w = s.rbegin(); w != s.rend(); ++w) {
      std::vector<long> type = longs(::Window(*w), "_NET_WM_WINDOW_TYPE");
      if (type.empty() || Atom(type[0]) != dock) return ::Window(*w);
    }
    return 0;
  }

  // The window in front of every other and with the keyboard.
  bool waitInFront(const std::string& title, ::Window* out = nullptr) {
    ::Window w = 0;
    bool ok = waitUntil(
        [&] {
          browser->serve();
          w = client(title);
          // The keyboard too: keys sent next must reach it.
          return w && active() == w && topmost() == w && hasFocus(w);
        },
        kWaitLimit);
    if (out) *out = w;
    return ok;
  }

  // The program's popup menu is open: a window the manager leaves alone,
  // of the menu's type.
  bool openMenu() {
    Atom menu = XInternAtom(peer, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    ::Window rootBack, parent, *children = nullptr;
    unsigned n = 0;
    bool open = false;
    if (XQueryTree(peer, root, &rootBack, &parent, &children, &n))
      for (unsigned i = 0; i < n && !open; ++i) {
        XWindowAttributes a;
        std::vector<long> type = longs(children[i], "_NET_WM_WINDOW_TYPE");
        open = XGetWindowAttributes(peer, children[i], &a) && a.map_state == IsViewable && !type.empty() &&
               Atom(type[0]) == menu;
      }
    if (children) XFree(children);
    return open;
  }

  bool waitGone(const std::string& title) {
    return waitUntil([&] { return client(title) == 0; }, kWaitLimit);
  }

  // A page of the browser over the whole free screen, the user working in it.
  ::Window workInBrowser(const std::string& title) {
    ::Window page = browser->open(title, true, kScreenW, kScreenH);
    EXPECT_TRUE(waitUntil([&] { return client(title) != 0; }, kWaitLimit));
    Geometry g = geometry(page);
    click(g.x + g.w / 2, g.y + g.h / 2);
    EXPECT_TRUE(waitUntil([&] { return active() == page; }, kWaitLimit)) << "the page did not take the focus";
    return page;
  }

  void shootScreen(const std::string& file) { DesktopFixture::shoot(0, 0, kScreenW, kScreenH, file); }

  // A part of the screen, not written out: the tests look at it often.
  Shot shoot(const Geometry& g) { return DesktopFixture::shoot(g.x, g.y, g.w, g.h, ""); }

  // Where a text of a dialog shows legibly on the screen, inside a window,
  // on the dialog's face (not in a field).
  std::optional<POINT> waitText(const std::string& title, const std::string& text) {
    std::optional<POINT> at;
    waitUntil(
        [&] {
          ::Window w = client(title);
          if (w)
            at = findText(shoot(geometry(w)), text, dialogFont(), GetSysColor(COLOR_BTNTEXT),
                          GetSysColor(COLOR_BTNFACE));
          return at.has_value();
        },
        kWaitLimit);
    return at;
  }

  void press(int x, int y) {
    XTestFakeMotionEvent(peer, 0, x, y, 0);
    XTestFakeButtonEvent(peer, 1, True, 0);
    XFlush(peer);
  }
  void release() {
    XTestFakeButtonEvent(peer, 1, False, 0);
    XFlush(peer);
  }

  // Waits for a browser call after the first `after` that holds `part`.
  bool waitCall(size_t after, const std::string& part) {
    return waitUntil(
        [&] {
          std::vector<std::string> calls = browserCalls();
          for (size_t i = after; i < calls.size(); ++i)
            if (calls[i].find(part) != std::string::npos) return true;
          return false;
        },
        kWaitLimit);
  }

  // The tray icon: a window named as the program, docked in the tray.
  std::optional<Geometry> trayIcon() {
    std::optional<Geometry> found;
    waitUntil(
        [&] {
          std::function<void(::Window)> walk = [&](::Window w) {
            ::Window rootBack, parent, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(peer, w, &rootBack, &parent, &children, &n)) return;
            for (unsigned i = 0; i < n && !found; ++i) {
              XWindowAttributes a;
              if (XGetWindowAttributes(peer, children[i], &a) && a.map_state == IsViewable &&
                  nameOf(children[i]) == launchertest::kMainTitle && a.width >= 16 && a.height >= 16) {
                Geometry g = geometry(children[i]);
                if (g.y > kScreenH - 100) found = g;
              }
              if (!found) walk(children[i]);
            }
            if (children) XFree(children);
          };
          walk(root);
          return found.has_value();
        },
        kWaitLimit);
    return found;
  }

  // Opens the preferences as the user would: a double click on the tray
  // icon, or the window's Preferences button.
  void openPreferences(bool withTray) {
    if (withTray) {
      std::optional<Geometry> icon = trayIcon();
      ASSERT_TRUE(icon) << "no icon in the tray";
      click(icon->x + icon->w / 2, icon->y + icon->h / 2, 1, 2);
    } else {
      ::Window main = 0;
      ASSERT_TRUE(waitUntil([&] { return (main = client(launchertest::kMainTitle)) != 0; }, kWaitLimit))
          << desktopState();
      Geometry g = geometry(main);
      RECT r = drawnHere(TOOL_PREFERENCES);
      click(g.x + (r.left + r.right) / 2, g.y + (r.top + r.bottom) / 2);
    }
    ASSERT_TRUE(waitUntil([&] { return client("KIVO Preferences") != 0; }, kWaitLimit)) << launcher.err();
  }
};

// With and without a tray.
class ReachXTray : public ReachX, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ReachX::SetUp());
    if (GetParam()) {
      ASSERT_NO_FATAL_FAILURE(startTray());
    }
  }
};

// A server that stops while the user reads in the browser: the launcher's
// question comes over the browser with the keyboard, and Return answers it
// (Restart).
TEST_P(ReachXTray, AStoppedServersQuestionComesOverTheBrowser) {
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  workInBrowser("A page - Browser");
  std::string hintPid = temp.file("KIVO_TMP/kivohint.pid");
  ASSERT_TRUE(kivo::test::fileExists(hintPid));
  kivo::platform::stopProcesses(kivo::test::processesOfExecutable(home.file("kivohint")),
                                std::chrono::milliseconds(2000));
  std::remove(hintPid.c_str());
  // The watch looks about once a minute.
  ::Window box = 0;
  EXPECT_TRUE(waitUntil(
      [&] {
        box = client("KIVO Process Monitor");
        return box && active() == box && topmost() == box && hasFocus(box);
      },
      90s))
      << "the question is not in front with the keyboard (active " << active() << ", box " << box << ")";
  shootScreen(GetParam() ? "monitor-tray.png" : "monitor.png");
  EXPECT_TRUE(waitText("KIVO Process Monitor", "Restart")) << "the question is not legible";
  key(XK_Return);
  EXPECT_TRUE(waitGone("KIVO Process Monitor"));
  EXPECT_TRUE(waitUntil([&] { return kivo::test::fileExists(hintPid); }, kWaitLimit)) << "kivohint was not restarted";
  EXPECT_TRUE(launcher.running());
}

// Another library folder chosen in the preferences, whose view is open in
// the browser: the launcher brings that view forward and asks for its
// refresh in a message that comes in front of it, with the keyboard.
TEST_P(ReachXTray, TheRefreshMessageComesOverTheLibraryView) {
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  ::Window view = workInBrowser(viewTitle("libraries2"));
  ASSERT_NO_FATAL_FAILURE(openPreferences(GetParam()));
  ASSERT_TRUE(waitInFront("KIVO Preferences")) << "the sheet opened behind the browser";
  // The directory field lies left of Browse...: Tab comes to it with its
  // text selected (keys go where the focus is when they come, so each
  // step waits for the one before); the new folder is the old one with a 2.
  auto browse = waitText("KIVO Preferences", "Browse...");
  ASSERT_TRUE(browse) << "no legible Browse... in the sheet";
  const uint32_t highlight = kivo::test::rgbOf(GetSysColor(COLOR_HIGHLIGHT));
  auto fieldSelected = [&] {
    Shot row = shoot(Geometry{browse->x - 330, browse->y - 4, 270, 9});
    return std::find(row.px.begin(), row.px.end(), highlight) != row.px.end();
  };
  for (int tabs = 0; tabs < 6 && !fieldSelected(); ++tabs) {
    key(XK_Tab);
    waitUntil(fieldSelected, std::chrono::milliseconds(2000));
  }
  ASSERT_TRUE(fieldSelected()) << "Tab does not reach the directory field";
  key(XK_End);
  key(XK_2);
  EXPECT_TRUE(waitUntil(
      [&] {
        ::Window w = client("KIVO Preferences");
        return w && findText(shoot(geometry(w)), "libraries2", dialogFont(), GetSysColor(COLOR_WINDOWTEXT));
      },
      kWaitLimit))
      << "the field did not take the typing";
  auto ok = waitText("KIVO Preferences", "OK");
  ASSERT_TRUE(ok) << "no legible OK in the sheet";
  // The click goes where the pointer is only once nothing holds the pointer
  // (the tray's double click may still be handled) and the sheet is in front.
  ASSERT_TRUE(waitInFront("KIVO Preferences")) << "the sheet left the front before OK";
  ASSERT_TRUE(waitUntil([&] { return pointerFree(); }, kWaitLimit)) << "the pointer stays grabbed";
  click(*ok);
  // The servers are restarted on the new folder before the message comes:
  // each step has its own time.
  const std::string conf = temp.file("KIVO_TMP/vexadaemon.conf");
  EXPECT_TRUE(waitUntil([&] { return readFile(conf).find(home.file("libraries2")) != std::string::npos; }, kWaitLimit))
      << "the new folder was not saved";
  EXPECT_TRUE(waitInFront("KIVO Message")) << "the message is not in front with the keyboard";
  shootScreen(GetParam() ? "refresh-tray.png" : "refresh.png");
  key(XK_Return);
  EXPECT_TRUE(waitGone("KIVO Message"));
  EXPECT_NE(client(viewTitle("libraries2")), 0u) << "the library view was closed";
  (void)view;
  EXPECT_TRUE(launcher.running());
}

INSTANTIATE_TEST_SUITE_P(Desktop, ReachXTray, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "WithTray" : "WithoutTray"; });

// The sheet covered by the browser comes back to the front from the tray:
// by a left click, by a double click and by the menu's Preferences.
TEST_F(ReachX, TheTrayFetchesACoveredSheetBack) {
  ASSERT_NO_FATAL_FAILURE(startTray());
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  ASSERT_NO_FATAL_FAILURE(openPreferences(true));
  std::optional<Geometry> icon = trayIcon();
  ASSERT_TRUE(icon);
  const int ix = icon->x + icon->w / 2, iy = icon->y + icon->h / 2;
  workInBrowser("A page - Browser");
  ASSERT_NE(topmost(), client("KIVO Preferences")) << "the browser does not cover the sheet";

  click(ix, iy);
  EXPECT_TRUE(waitInFront("KIVO Preferences")) << "a left click did not bring the sheet";
  shootScreen("sheet-fetched.png");

  // The browser's page is clicked once nothing holds the pointer (the
  // tray's click may still be in hand), where the sheet does not cover it.
  Geometry page = geometry(client("A page - Browser"));
  auto clickThePage = [&] {
    ASSERT_TRUE(waitUntil([&] { return pointerFree(); }, kWaitLimit)) << "the pointer stays grabbed";
    // A corner of the page that the sheet (with its frame) leaves free.
    const Geometry sheet = geometry(client("KIVO Preferences"));
    auto free = [&](int x, int y) {
      return x < sheet.x - 30 || x > sheet.x + sheet.w + 30 || y < sheet.y - 60 || y > sheet.y + sheet.h + 30;
    };
    int x = page.x + 20, y = page.y + 20;
    const int left = page.x + 20, right = page.x + page.w - 20, top = page.y + 20, bottom = page.y + page.h - 20;
    for (auto [cx, cy] : {std::pair{left, top}, std::pair{right, top}, std::pair{left, bottom}, std::pair{right, bottom}})
      if (free(cx, cy)) {
        x = cx, y = cy;
        break;
      }
    click(x, y);
    ASSERT_TRUE(waitUntil([&] { return active() == client("A page - Browser"); }, kWaitLimit))
        << "active " << active() << ", topmost " << topmost() << ", browser " << client("A page - Browser");
  };
  ASSERT_NO_FATAL_FAILURE(clickThePage());
  click(ix, iy, 1, 2);
  EXPECT_TRUE(waitInFront("KIVO Preferences")) << "a double click did not bring the sheet";

  ASSERT_NO_FATAL_FAILURE(clickThePage());
  click(ix, iy, 3);
  // Typed once the menu holds the keyboard: before its grab the keys go to
  // the window with the focus.
  ASSERT_TRUE(waitUntil([&] { return openMenu() && !keyboardFree(); }, kWaitLimit)) << "no menu";
  key(XK_p, XK_Alt_L);  // the menu's "&Preferences..."
  EXPECT_TRUE(waitInFront("KIVO Preferences")) << "the menu's Preferences did not bring the sheet";

  // The menu may not have let the keyboard go yet: closed, and its grab
  // released (another client can take the keyboard).
  ASSERT_TRUE(waitUntil([&] { return !openMenu() && keyboardFree(); }, kWaitLimit)) << "the menu keeps the keyboard";
  key(XK_Escape);
  EXPECT_TRUE(waitGone("KIVO Preferences"));
  EXPECT_TRUE(launcher.running());
}

// Without a tray the window sits along the bottom of the screen, which
// windows placed or maximised there leave free; it moves by its top or
// bottom border and is sized by its sides, never in height.
TEST_F(ReachX, TheWindowWithoutATrayStaysFreeAndMovesByItsBorder) {
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  ::Window main = 0;
  ASSERT_TRUE(waitUntil([&] { return (main = client(launchertest::kMainTitle)) != 0; }, kWaitLimit))
      << desktopState();
  Geometry bar = geometry(main);
  EXPECT_EQ(bar.y + bar.h, kScreenH) << "not along the bottom";
  std::vector<long> area = longs(root, "_NET_WORKAREA");
  ASSERT_GE(area.size(), 4u);
  EXPECT_EQ(area[1] + area[3], bar.y) << "the free area takes in the window";

  ::Window page = workInBrowser("A page - Browser");
  Geometry g = geometry(page);
  EXPECT_LE(g.y + g.h, bar.y) << "the maximised page covers the window";
  shootScreen("bar-under-page.png");

  // Dragged by its top border, the whole window moves up and gives its
  // strip back; its height stays.
  press(bar.x + bar.w / 2, bar.y + 1);
  int step = 0;
  bool moved = waitUntil(
      [&] {
        XTestFakeMotionEvent(peer, 0, bar.x + bar.w / 2, bar.y + 1 - std::min(300, 10 * ++step), 0);
        XFlush(peer);
        Geometry now = geometry(main);
        return now.y < bar.y - 250;
      },
      kWaitLimit);
  release();
  EXPECT_TRUE(moved) << "the top border does not move the window";
  Geometry after = geometry(main);
  EXPECT_EQ(after.h, bar.h);
  EXPECT_EQ(after.w, bar.w);
  EXPECT_TRUE(waitUntil(
      [&] {
        std::vector<long> a = longs(root, "_NET_WORKAREA");
        return a.size() >= 4 && a[1] + a[3] == kScreenH;
      },
      kWaitLimit))
      << "the bottom strip is still kept";
  shootScreen("bar-moved.png");

  // Its right border makes it wider, not higher.
  Geometry before = geometry(main);
  press(before.x + before.w - 2, before.y + before.h / 2);
  step = 0;
  bool sized = waitUntil(
      [&] {
        XTestFakeMotionEvent(peer, 0, before.x + before.w - 2 + std::min(100, 10 * ++step), before.y + before.h / 2 + 40, 0);
        XFlush(peer);
        return geometry(main).w > before.w + 50;
      },
      kWaitLimit);
  release();
  EXPECT_TRUE(sized) << "the right border does not size the window";
  EXPECT_EQ(geometry(main).h, before.h);
  EXPECT_TRUE(launcher.running());
}

// Without a tray every button of the window has its key, which its tip
// names, and F1 opens the help of what has the keyboard.
TEST_F(ReachX, TheWindowWithoutATrayAnswersTheKeyboard) {
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  ::Window main = 0;
  ASSERT_TRUE(waitUntil([&] { return (main = client(launchertest::kMainTitle)) != 0; }, kWaitLimit))
      << desktopState();
  Geometry bar = geometry(main);
  // The tip of Preferences, which names its key, shows on the screen
  // (above the pointer: the window is at the bottom).
  RECT prefs = drawnHere(TOOL_PREFERENCES);
  XTestFakeMotionEvent(peer, 0, bar.x + (prefs.left + prefs.right) / 2, bar.y + (prefs.top + prefs.bottom) / 2, 0);
  XFlush(peer);
  Atom tipType = XInternAtom(peer, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
  std::optional<Geometry> tip;
  EXPECT_TRUE(waitUntil(
      [&] {
        ::Window rootBack, parent, *children = nullptr;
        unsigned n = 0;
        if (XQueryTree(peer, root, &rootBack, &parent, &children, &n))
          for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a;
            std::vector<long> type = longs(children[i], "_NET_WM_WINDOW_TYPE");
            if (XGetWindowAttributes(peer, children[i], &a) && a.map_state == IsViewable && !type.empty() &&
                Atom(type[0]) == tipType)
              tip = geometry(children[i]);
          }
        if (children) XFree(children);
        return tip.has_value();
      },
      kWaitLimit))
      << "no tip under the pointer";
  if (tip) {
    const int pointerY = bar.y + (prefs.top + prefs.bottom) / 2;
    EXPECT_TRUE(tip->y >= 0 && tip->y + tip->h <= pointerY) << "the tip is not above the pointer: " << tip->y;
  }
  shootScreen("bar-tip.png");

  // The keyboard comes to the window with a click on a free part of it.
  workInBrowser("A page - Browser");
  click(bar.x + bar.w - 40, bar.y + bar.h / 2);
  ASSERT_TRUE(waitUntil([&] { return active() == main; }, kWaitLimit));

  size_t calls = browserCalls().size();
  key(XK_F1);
  EXPECT_TRUE(waitCall(calls, "AC=HELP&CH=" + std::to_string(HELP_KIVO_WINDOW))) << launcher.err();

  key(XK_p, XK_Alt_L);
  EXPECT_TRUE(waitInFront("KIVO Preferences")) << "Alt+P";
  calls = browserCalls().size();
  key(XK_F1);
  EXPECT_TRUE(waitCall(calls, "AC=HELP&CH=" + std::to_string(HELP_PREF_LIBRARY))) << launcher.err();
  key(XK_Escape);
  EXPECT_TRUE(waitGone("KIVO Preferences"));

  ASSERT_TRUE(waitUntil([&] { return active() == main; }, kWaitLimit));
  key(XK_a, XK_Alt_L);
  EXPECT_TRUE(waitInFront("KIVO Preferences")) << "Alt+A";
  EXPECT_TRUE(waitText("KIVO Preferences", "Product ID:")) << "not on the About page";
  calls = browserCalls().size();
  key(XK_F1);
  EXPECT_TRUE(waitCall(calls, "AC=HELP&CH=" + std::to_string(HELP_PREF_ABOUT))) << launcher.err();
  key(XK_Escape);
  EXPECT_TRUE(waitGone("KIVO Preferences"));

  ASSERT_TRUE(waitUntil([&] { return active() == main; }, kWaitLimit));
  calls = browserCalls().size();
  key(XK_l, XK_Alt_L);
  EXPECT_TRUE(waitCall(calls, "/kivo")) << "Alt+L";

  ASSERT_TRUE(waitUntil([&] { return active() == main; }, kWaitLimit));
  key(XK_c, XK_Alt_L);
  EXPECT_EQ(launcher.wait(kWaitLimit).value_or(-1), 0) << "Alt+C did not end Kivo: " << launcher.err();
  for (const char* name : kServers)
    EXPECT_FALSE(kivo::test::fileExists(temp.file("KIVO_TMP/") + name + ".pid")) << name;
}

}  // namespace
