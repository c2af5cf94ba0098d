// kivomain's bar as the desktop changes around it, and its questions over
// a full-screen browser: on Xvfb under openbox and fluxbox (with its tool
// bar), without a tray at the start, at 96 and 192 dots per inch, with the
// servers' stand-ins. A panel that comes later is avoided and its going
// followed, a tray that comes later takes the icon and the bar goes, the
// bar left when the other of two stacked bars closes docks again, and a
// stopped server's question comes over a full-screen browser with the
// keyboard. Screenshots go to the test's log folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "launcher/tests/desktopfixture.h"

namespace {

using kivo::test::dialogFont;
using kivo::test::kWaitLimit;
using kivo::test::waitUntil;
using kivo::test::XWindow;
using launchertest::Geometry;

struct Desk {
  const char* name;
  const char* wm;
  int dpi;
};

std::vector<Desk> desks() {
  std::vector<Desk> out;
  for (int dpi : {96, 192})
    for (Desk d : {Desk{"Openbox", launchertest::kOpenbox, 0}, Desk{"Fluxbox", launchertest::kFluxbox, 0}}) {
      d.dpi = dpi;
      out.push_back(d);
    }
  return out;
}

void PrintTo(const Desk& d, std::ostream* os) { *os << d.name << " at " << d.dpi << " dpi"; }

// A panel of another program along the bottom: a dock window that keeps
// its strip of the screen, on a connection of its own.
class StandInPanel {
 public:
  StandInPanel(const std::string& display, int height) : dpy_(XOpenDisplay(display.c_str())) {
    if (!dpy_) return;
    int screen = DefaultScreen(dpy_);
    int w = DisplayWidth(dpy_, screen), h = DisplayHeight(dpy_, screen);
    window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, h - height, unsigned(w), unsigned(height), 0, 0,
                                  0x208020);
    Atom dock = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(dpy_, window_, XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dock), 1);
    long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, w - 1};
    XChangeProperty(dpy_, window_, XInternAtom(dpy_, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(strut), 12);
    XChangeProperty(dpy_, window_, XInternAtom(dpy_, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(strut), 4);
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = USPosition | USSize;
    hints->x = 0, hints->y = h - height, hints->width = w, hints->height = height;
    XSetWMNormalHints(dpy_, window_, hints);
    XFree(hints);
    XStoreName(dpy_, window_, "Panel");
    XMapWindow(dpy_, window_);
    XSync(dpy_, False);
  }
  ~StandInPanel() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  StandInPanel(const StandInPanel&) = delete;
  StandInPanel& operator=(const StandInPanel&) = delete;
  bool ok() const { return window_ != 0; }

 private:
  Display* dpy_;
  ::Window window_ = 0;
};

class FollowX : public launchertest::DesktopFixture, public ::testing::WithParamInterface<Desk> {
 protected:
  std::vector<const char*> moreTools() const override { return {launchertest::kTrayer}; }
  const char* windowManager() const override { return GetParam().wm; }

  int scale() const { return GetParam().dpi / 96; }
  int screenW() const { return 1280 * scale(); }
  int screenH() const { return 800 * scale(); }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DesktopFixture::SetUp());
    ASSERT_NO_FATAL_FAILURE(startDesktop(screenW(), screenH(), "Xft.dpi:\t" + std::to_string(GetParam().dpi) + "\n"));
    kivo::ui::setScreenDpi(GetParam().dpi);
    // The bottom of the work area the manager leaves (fluxbox keeps its
    // tool bar's), before any program of ours keeps a strip.
    std::vector<long> area = longs(root, "_NET_WORKAREA");
    ASSERT_GE(area.size(), 4u);
    freeBottom = int(area[1] + area[3]);
  }
  void TearDown() override {
    panel.reset();
    DesktopFixture::TearDown();
    kivo::ui::setScreenDpi(96);
  }
  void closeClients() override { panel.reset(); }

  // A system's bar: shown, of the bar's shape, not docked in a tray.
  std::optional<XWindow> bar(const std::string& title) {
    for (const XWindow& w : windows())
      if (w.viewable && w.name == title && !w.overrideRedirect && w.w > 200 && w.h < 200) return w;
    return std::nullopt;
  }
  // Waits until the bar's bottom edge lies at y; its place then.
  bool waitBarBottom(const std::string& title, int y, XWindow* out) {
    return waitUntil(
        [&] {
          auto b = bar(title);
          if (b) *out = *b;
          return b && b->y + b->h == y;
        },
        kWaitLimit);
  }
  // The strip of the screen's bottom the window keeps.
  long bottomStrut(::Window w) {
    std::vector<long> s = longs(w, "_NET_WM_STRUT_PARTIAL");
    return s.size() >= 4 ? s[3] : 0;
  }
  void shootScreen(const std::string& file) { shoot(0, 0, screenW(), screenH(), file); }
  std::string file(const std::string& what) {
    return what + "-" + GetParam().name + std::to_string(GetParam().dpi) + ".png";
  }

  int freeBottom = 0;
  std::unique_ptr<StandInPanel> panel;
};

std::string deskName(const ::testing::TestParamInfo<Desk>& i) {
  return std::string(i.param.name) + std::to_string(i.param.dpi) + "dpi";
}

// A panel that starts after the launcher (a race at login) is avoided:
// the bar docks above it, though the panel's strip is narrower than the
// bar's own. When the panel goes, the bar goes back down.
TEST_P(FollowX, APanelThatComesLaterIsAvoidedAndItsGoingFollowed) {
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  XWindow main;
  ASSERT_TRUE(waitBarBottom(launchertest::kMainTitle, freeBottom, &main)) << desktopState();
  // Wider than what the manager keeps itself (fluxbox's tool bar), but
  // narrower than the bar's strip: the manager's work area stays as it was.
  const int panelHeight = screenH() - freeBottom + 15 * scale();
  ASSERT_LT(panelHeight, main.h);
  panel = std::make_unique<StandInPanel>(server->display(), panelHeight);
  ASSERT_TRUE(panel->ok());
  const int above = screenH() - panelHeight;
  EXPECT_TRUE(waitBarBottom(launchertest::kMainTitle, above, &main))
      << "the bar stays under the panel at " << main.y << "+" << main.h << "; " << desktopState();
  shootScreen(file("panel-came"));
  EXPECT_EQ(bottomStrut(main.id), screenH() - main.y);
  panel.reset();
  EXPECT_TRUE(waitBarBottom(launchertest::kMainTitle, freeBottom, &main))
      << "the bar stays up at " << main.y << "+" << main.h << " after the panel went";
  shootScreen(file("panel-went"));
  EXPECT_EQ(bottomStrut(main.id), screenH() - main.y);
  EXPECT_TRUE(launcher.running());
}

// A panel whose strip covers the bar's whole one comes while a window of
// the user's (with the keyboard) lies just above the bar: the bar moves up
// into that window's place and comes above it, and the keyboard stays with
// the user's window.
TEST_P(FollowX, ABarThatMovesComesAboveWhatCoversItsNewPlace) {
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  XWindow main;
  ASSERT_TRUE(waitBarBottom(launchertest::kMainTitle, freeBottom, &main)) << desktopState();
  ASSERT_NO_FATAL_FAILURE(startBrowser());
  const ::Window mail = browser->open("Mail draft - Browser", false, screenW() / 2, main.h * 2);
  XMoveWindow(peer, mail, main.x, main.y - main.h * 2);
  XSync(peer, False);
  activateAsUser(mail);
  ASSERT_TRUE(waitUntil([&] { return hasFocus(mail); }, kWaitLimit)) << desktopState();
  auto barAbove = [&] { return above(main.id, mail); };
  ASSERT_FALSE(barAbove()) << "the user's window is not above the bar to begin with";

  const int panelHeight = screenH() - freeBottom + main.h;
  panel = std::make_unique<StandInPanel>(server->display(), panelHeight);
  ASSERT_TRUE(panel->ok());
  EXPECT_TRUE(waitBarBottom(launchertest::kMainTitle, screenH() - panelHeight, &main))
      << "the bar stays at " << main.y << "+" << main.h << " by the panel at " << screenH() - panelHeight;
  EXPECT_TRUE(waitUntil(barAbove, kWaitLimit)) << "the bar lies under the user's window; " << desktopState();
  EXPECT_TRUE(hasFocus(mail)) << "the bar took the keyboard";
  shootScreen(file("moved-above"));
  EXPECT_TRUE(launcher.running());
}

// A tray that starts after the launcher is used as one there at the start:
// the icon docks in it, and the bar goes with its strip. When that tray
// ends, the bar comes back with its strip, as without a tray at the start,
// and a tray that comes again takes the icon again.
TEST_P(FollowX, ATrayThatComesLaterTakesTheIconAndTheBarComesBackWhenItEnds) {
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  XWindow main;
  ASSERT_TRUE(waitBarBottom(launchertest::kMainTitle, freeBottom, &main)) << desktopState();
  const ::Window barWindow = main.id;
  auto docked = [&] {
    for (const XWindow& w : windows())
      if (w.viewable && w.name == launchertest::kMainTitle && w.w <= 64 && w.h <= 64 && w.y > screenH() - 64)
        return true;
    return false;
  };
  auto iconShown = [&] {
    for (const XWindow& w : windows())
      if (w.viewable && w.name == launchertest::kMainTitle && w.w <= 64 && w.h <= 64) return true;
    return false;
  };
  for (int round = 0; round < 2; ++round) {
    ASSERT_NO_FATAL_FAILURE(startTray());
    EXPECT_TRUE(waitUntil(docked, kWaitLimit)) << "no icon docked in the tray; " << desktopState();
    EXPECT_TRUE(waitUntil([&] { return !bar(launchertest::kMainTitle); }, kWaitLimit)) << "the bar stays";
    EXPECT_EQ(bottomStrut(barWindow), 0) << "the hidden bar keeps its strip";
    if (round == 0) shootScreen(file("tray-came"));

    tray.stop(std::chrono::milliseconds(5000));
    EXPECT_TRUE(waitBarBottom(launchertest::kMainTitle, freeBottom, &main))
        << "no bar after the tray ended; " << desktopState();
    EXPECT_EQ(main.id, barWindow);
    EXPECT_TRUE(waitUntil([&] { return bottomStrut(barWindow) == screenH() - main.y; }, kWaitLimit))
        << "the bar came back without its strip";
    EXPECT_FALSE(iconShown()) << "the icon stays on the screen without its tray; " << desktopState();
    if (round == 0) shootScreen(file("tray-went"));
  }
  EXPECT_TRUE(launcher.running());
}

// Two systems' bars stacked along the bottom: when the lower one closes,
// the other docks again at the bottom with a strip of its own height.
TEST_P(FollowX, WhenOneOfTwoStackedBarsClosesTheOtherDocksAgain) {
  const std::string secondTitle = "Kivo - localhost:9132";
  kivo::test::TempDir secondTemp;
  std::map<std::string, std::string> secondEnv = env;
  secondEnv["KIVO_TMP"] = secondTemp.file("KIVO_TMP");
  ASSERT_EQ(mkdir(secondTemp.file("KIVO_TMP").c_str(), 0700), 0);
  ASSERT_TRUE(kivo::test::writeFile(secondTemp.file("KIVO_TMP/kivo.conf"), "HttpdPort       :9132\n"));
  ASSERT_TRUE(kivo::test::writeFile(secondTemp.file("KIVO_TMP/vexadaemon.conf"),
                                    "LibraryPath \"" + home.file("libraries") + "\"\n"));

  ASSERT_NO_FATAL_FAILURE(startLauncher());
  XWindow first, second;
  ASSERT_TRUE(waitBarBottom(launchertest::kMainTitle, freeBottom, &first)) << desktopState();
  kivo::test::Process other;
  ASSERT_TRUE(other.start(KIVOMAIN, {}, secondEnv, logs.path()));
  ASSERT_TRUE(waitBarBottom(secondTitle, first.y, &second))
      << "the second bar is not stacked on the first (" << first.y << "+" << first.h << "), but at " << second.y
      << "+" << second.h << "; " << desktopState() << other.err();
  // The strip follows the move (and a moment's probe of the work area).
  EXPECT_TRUE(waitUntil([&] { return bottomStrut(second.id) == screenH() - second.y; }, kWaitLimit))
      << "its strip is " << bottomStrut(second.id);
  shootScreen(file("two-bars"));

  launcher.stop(kWaitLimit);  // the lower bar's system ends
  EXPECT_TRUE(waitBarBottom(secondTitle, freeBottom, &second))
      << "the bar keeps its place at " << second.y << "+" << second.h << "; " << desktopState() << other.err();
  EXPECT_TRUE(waitUntil([&] { return bottomStrut(second.id) == screenH() - second.y; }, kWaitLimit))
      << "its strip stays " << bottomStrut(second.id);
  shootScreen(file("one-bar-left"));
  EXPECT_TRUE(other.running());
  other.stop(kWaitLimit);
  for (const char* name : launchertest::kServers)
    kivo::platform::stopProcesses(kivo::test::processesOfExecutable(home.file(name)), std::chrono::milliseconds(0));
}

// A server stops while the user reads in a full-screen browser: the
// question comes over it, legible, with the keyboard, and Return answers
// it (Restart).
TEST_P(FollowX, AStoppedServersQuestionComesOverAFullScreenBrowser) {
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  ASSERT_NO_FATAL_FAILURE(startBrowser());
  ::Window page = browser->open("A page - Browser", false, screenW() / 2, screenH() / 2, nullptr, true);
  ASSERT_TRUE(waitUntil([&] { return geometry(page).w == screenW() && geometry(page).h == screenH(); }, kWaitLimit))
      << "the page is not full screen";
  click(screenW() / 2, screenH() / 2);
  ASSERT_TRUE(waitUntil([&] { return active() == page && hasFocus(page); }, kWaitLimit)) << "the page has no focus";

  const std::string hintPid = temp.file("KIVO_TMP/kivohint.pid");
  ASSERT_TRUE(kivo::test::fileExists(hintPid));
  kivo::platform::stopProcesses(kivo::test::processesOfExecutable(home.file("kivohint")),
                                std::chrono::milliseconds(2000));
  std::remove(hintPid.c_str());
  ::Window box = 0;
  EXPECT_TRUE(waitUntil(
      [&] {
        browser->serve();
        box = client("KIVO Process Monitor");
        return box && active() == box && hasFocus(box);
      },
      kWaitLimit))
      << "the question has not the keyboard (active " << active() << ", box " << box << ")";
  // In front: its text shows on the screen (the manager's stacking list
  // does not tell fluxbox's layers).
  HFONT font = dialogFont(GetParam().dpi);
  auto restart = waitText("KIVO Process Monitor", kivo::test::inkOf("Restart", font), GetSysColor(COLOR_BTNTEXT),
                          file("over-full-screen"));
  DeleteObject(font);
  EXPECT_TRUE(restart) << "the question is hidden under the browser";
  key(XK_Return);
  EXPECT_TRUE(waitUntil([&] { return client("KIVO Process Monitor") == 0; }, kWaitLimit));
  EXPECT_TRUE(waitUntil([&] { return kivo::test::fileExists(hintPid); }, kWaitLimit)) << "kivohint was not restarted";
  EXPECT_TRUE(launcher.running());
}

INSTANTIATE_TEST_SUITE_P(Desktops, FollowX, ::testing::ValuesIn(desks()), deskName);

}  // namespace
