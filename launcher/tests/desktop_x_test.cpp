// kivomain as a desktop user meets it: the real program on Xvfb under the
// openbox window manager, once without a system tray and once with trayer
// docking its icon, with stand-ins for the servers. The test clicks and
// types through XTest and checks what the screen shows; its screenshots go
// to its temp folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/gdi/gdi.h"
#include "desktop/headless.h"
#include "desktop/presenter.h"
#include "launcher/kivowin.h"
#include "platform/process.h"
#include "launcher/tests/xscreen.h"
#include "tests/support/lines.h"
#include "tests/support/testsupport.h"
#include "tests/support/xvfb.h"
// Xlib last: its macros (None, Bool, ...) must not reach the headers above.
#include "tests/support/xwindows.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using kivo::test::dialogFont;
using kivo::test::findText;
using kivo::test::kWaitLimit;
using kivo::test::menuFont;
using kivo::test::readFile;
using kivo::test::rgbOf;
using kivo::test::Shot;
using kivo::test::waitUntil;
using kivo::test::writeFile;

const char* const kServers[] = {"kivovexa", "kivo", "kivoserv", "kivohint", "kivoweb"};
const char kOpenbox[] = "/usr/bin/openbox";
const char kTrayer[] = "/usr/bin/trayer";

class HeadlessApp final : public TApp {
 public:
  HeadlessApp() : TApp(GetModuleHandleA(nullptr), TheWndProc) {}
  int Main() override { return 0; }
};

using kivo::test::XWindow;

class DesktopX : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {kivo::test::kXvfb, kOpenbox, kTrayer})
      ASSERT_EQ(access(tool, X_OK), 0) << tool << " is missing (run setup.sh)";
    kivo::ui::setPresenter(nullptr);  // this process draws in memory only
    server = std::make_unique<kivo::test::Xvfb>(1280, 800);
    ASSERT_TRUE(server->ok()) << "Xvfb did not start";
    peer = XOpenDisplay(server->display().c_str());
    ASSERT_TRUE(peer);
    // Windows come and go while the test looks at them.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    root = DefaultRootWindow(peer);
    ASSERT_TRUE(wm.start(kOpenbox, {}, {{"DISPLAY", server->display()}, {"HOME", home.path()}}, logs.path()));
    Atom check = XInternAtom(peer, "_NET_SUPPORTING_WM_CHECK", False);
    ASSERT_TRUE(waitUntil([&] { return property(root, check) != 0; }, kWaitLimit)) << wm.err();

    for (const char* name : kServers) {
      std::string target = home.file(name);
      ASSERT_TRUE(writeFile(target, readFile(KIVO_STANDIN)));
      ASSERT_EQ(chmod(target.c_str(), 0755), 0);
    }
    ASSERT_EQ(mkdir(home.file("libraries").c_str(), 0700), 0);
    ASSERT_TRUE(writeFile(home.file("libraries/ABC 1.kvo"), "x"));
    ASSERT_TRUE(writeFile(home.file("kivo.conf"), "HttpdPort       :9032\n"));
    ASSERT_TRUE(writeFile(home.file("vexadaemon.conf"), "LibraryPath \"" + home.file("libraries") + "\"\n"));
    browserLog = logs.file("browser.calls");
    ASSERT_TRUE(writeFile(logs.file("browser.sh"), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + browserLog + "'\n"));
    ASSERT_EQ(chmod(logs.file("browser.sh").c_str(), 0755), 0);
    env = {{"DISPLAY", server->display()}, {"KIVO_TMP", temp.file("KIVO_TMP")}, {"KIVO_HOME", home.path()},
           {"BROWSER", logs.file("browser.sh")}, {"KIVO_HEADLESS", "0"}, {"HOME", temp.path()},
           {"XDG_CACHE_HOME", temp.file("cache")}};
  }

  void TearDown() override {
    launcher.stop(std::chrono::milliseconds(5000));
    for (const char* name : kServers)
      kivo::platform::stopProcesses(kivo::test::processesOfExecutable(home.file(name)),
                                    std::chrono::milliseconds(0));
    tray.stop(std::chrono::milliseconds(2000));
    wm.stop(std::chrono::milliseconds(2000));
    if (peer) XCloseDisplay(peer);
    server.reset();
  }

  void startTray() {
    ASSERT_TRUE(tray.start(kTrayer, {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "100",
                                     "--heighttype", "pixel", "--height", "28"},
                           {{"DISPLAY", server->display()}, {"HOME", home.path()}}, logs.path()));
    Atom selection = XInternAtom(peer, "_NET_SYSTEM_TRAY_S0", False);
    ASSERT_TRUE(waitUntil([&] { return XGetSelectionOwner(peer, selection) != 0; }, kWaitLimit)) << tray.err();
  }

  // Started once it has opened the start page in the "browser".
  void startLauncher() {
    ASSERT_TRUE(launcher.start(KIVOMAIN, {}, env, logs.path()));
    ASSERT_TRUE(waitUntil([&] { return kivo::test::readLines(browserLog).size() >= 1; }, kWaitLimit))
        << launcher.err();
  }

  long property(::Window w, Atom name) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long v = 0;
    if (XGetWindowProperty(peer, w, name, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data && count == 1 && format == 32)
      v = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return v;
  }

  std::vector<XWindow> windows() { return kivo::test::xWindows(peer); }

  std::optional<XWindow> shown(const std::string& name) {
    for (const XWindow& w : windows())
      if (w.viewable && w.name == name) return w;
    return std::nullopt;
  }

  bool waitShown(const std::string& name, XWindow* out = nullptr) {
    return waitUntil(
        [&] {
          auto w = shown(name);
          if (w && out) *out = *w;
          return w.has_value();
        },
        kWaitLimit);
  }

  bool waitGone(const std::string& name) {
    return waitUntil([&] { return !shown(name); }, kWaitLimit);
  }

  // The program's open popup menu: a top-level window that the window
  // manager leaves alone, of the menu's window type.
  std::optional<XWindow> openMenu() {
    Atom type = XInternAtom(peer, "_NET_WM_WINDOW_TYPE", False);
    Atom menu = XInternAtom(peer, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    for (const XWindow& w : windows())
      if (w.viewable && w.overrideRedirect && Atom(property(w.id, type)) == menu) return w;
    return std::nullopt;
  }

  Shot shoot(int x, int y, int w, int h, const std::string& file) {
    Shot s{x, y, w, h, {}};
    XImage* img = XGetImage(peer, root, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!img) return Shot{};
    s.px.reserve(size_t(w) * h);
    for (int yy = 0; yy < h; ++yy)
      for (int xx = 0; xx < w; ++xx) s.px.push_back(uint32_t(XGetPixel(img, xx, yy)) & 0xFFFFFF);
    XDestroyImage(img);
    kivo::ui::writePng(logs.file(file), w, h, s.px);
    return s;
  }
  Shot shoot(const XWindow& w, const std::string& file) { return shoot(w.x, w.y, w.w, w.h, file); }

  // Waits until the text shows in the window; its centre on the screen.
  std::optional<POINT> waitText(const std::string& window, const std::string& text, HFONT font, COLORREF ink) {
    std::optional<POINT> at;
    waitUntil(
        [&] {
          auto w = shown(window);
          if (w) at = findText(shoot(*w, "last.png"), text, font, ink);
          return at.has_value();
        },
        kWaitLimit);
    return at;
  }

  void click(int x, int y, unsigned button = 1, int times = 1) {
    XTestFakeMotionEvent(peer, 0, x, y, 0);
    for (int i = 0; i < times; ++i) {
      XTestFakeButtonEvent(peer, button, True, 0);
      XTestFakeButtonEvent(peer, button, False, 0);
    }
    XFlush(peer);
  }
  void click(POINT p, unsigned button = 1, int times = 1) { click(p.x, p.y, button, times); }

  void key(KeySym sym, KeySym held = 0) {
    KeyCode code = XKeysymToKeycode(peer, sym), mod = held ? XKeysymToKeycode(peer, held) : 0;
    if (mod) XTestFakeKeyEvent(peer, mod, True, 0);
    XTestFakeKeyEvent(peer, code, True, 0);
    XTestFakeKeyEvent(peer, code, False, 0);
    if (mod) XTestFakeKeyEvent(peer, mod, False, 0);
    XFlush(peer);
  }

  std::vector<std::string> browserCalls() { return kivo::test::readLines(browserLog); }

  // The main window drawn here on the headless screen (its pixels), and
  // where one of its tool buttons lies in it.
  RECT drawnHere(int button, std::vector<uint32_t>* drawn) {
    kivo::test::ScopedEnv env;
    env.set("KIVO_TMP", temp.file("here"));
    RECT place{};
    {
      TSystem system;
      HeadlessApp app;
      auto* win = new TKivoWin;
      if (win->Create()) {
        kivo::ui::pumpUntilIdle();
        RECT frame;
        GetWindowRect(win->hWnd, &frame);
        RECT all{0, 0, frame.right - frame.left, frame.bottom - frame.top};
        kivo::ui::surfacePixels(win->hWnd, &all, drawn);
        GetWindowRect(GetDlgItem(win->pBar->hWnd, button), &place);
        OffsetRect(&place, -frame.left, -frame.top);
      }
      delete win;
      kivo::ui::destroyThreadWindows();
    }
    return place;
  }

  void clickToolButton(const XWindow& main, int button) {
    std::vector<uint32_t> drawn;
    RECT r = drawnHere(button, &drawn);
    click(main.x + (r.left + r.right) / 2, main.y + (r.top + r.bottom) / 2);
  }

  // Starts the launcher and opens the folder picker from its preferences;
  // call under ASSERT_NO_FATAL_FAILURE.
  void openFolderPicker(XWindow* picker = nullptr) {
    startLauncher();
    XWindow main;
    ASSERT_TRUE(waitShown("Kivo", &main)) << launcher.err();
    clickToolButton(main, TOOL_PREFERENCES);
    ASSERT_TRUE(waitShown("KIVO Preferences")) << launcher.err();
    auto browse = waitText("KIVO Preferences", "Browse...", dialogFont(), GetSysColor(COLOR_BTNTEXT));
    ASSERT_TRUE(browse) << "no legible Browse... in the sheet (see last.png in " << logs.path() << ")";
    click(*browse);
    ASSERT_TRUE(waitShown("Select directory", picker)) << launcher.err();
  }

  kivo::test::TempDir home, temp, logs;
  std::unique_ptr<kivo::test::Xvfb> server;
  Display* peer = nullptr;
  ::Window root = 0;
  kivo::test::Process wm, tray, launcher;
  std::string browserLog;
  std::map<std::string, std::string> env;
};

TEST_F(DesktopX, WithoutATrayTheWindowShowsAsDrawnAndItsButtonsOpenThePreferences) {
  startLauncher();
  XWindow main;
  ASSERT_TRUE(waitShown("Kivo", &main)) << launcher.err();

  std::vector<uint32_t> drawn;
  RECT prefsButton = drawnHere(TOOL_PREFERENCES, &drawn);
  ASSERT_EQ(drawn.size(), size_t(main.w) * main.h) << "the window here has another size";
  Shot shot;
  EXPECT_TRUE(waitUntil([&] { return (shot = shoot(main, "main-window.png")).px == drawn; }, kWaitLimit))
      << "the window on the display differs from its headless drawing (see main-window.png in " << logs.path() << ")";
  kivo::ui::writePng(logs.file("main-window-headless.png"), main.w, main.h, drawn);

  // Its Preferences button opens the sheet, and the sheet takes clicks.
  click(main.x + (prefsButton.left + prefsButton.right) / 2, main.y + (prefsButton.top + prefsButton.bottom) / 2);
  XWindow sheet;
  ASSERT_TRUE(waitShown("KIVO Preferences", &sheet)) << launcher.err();
  auto cancel = waitText("KIVO Preferences", "Cancel", dialogFont(), GetSysColor(COLOR_BTNTEXT));
  ASSERT_TRUE(cancel) << "no legible Cancel in the sheet (see last.png in " << logs.path() << ")";
  // F1 in the sheet opens the help page in the browser; the sheet stays.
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
          if (w.viewable && w.name == "Kivo" && !w.overrideRedirect && w.w >= 16 && w.h >= 16 && w.y > 700) {
            icon = w;
            return true;
          }
        return false;
      },
      kWaitLimit))
      << "no icon of at least 16 by 16 in the tray";
  EXPECT_FALSE(shown("Kivo") && shown("Kivo")->id != icon.id) << "the main window shows beside the icon";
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
  for (const char* item : {"Show Library View", "Close"})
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
  auto item = findText(shoot(*menu, "tray-menu.png"), "Show Library View", menuFont(), GetSysColor(COLOR_MENUTEXT));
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
  key(XK_Escape);
  EXPECT_TRUE(waitGone("KIVO Preferences"));
  EXPECT_TRUE(launcher.running());
}

// Where the thumb of a window's upright scroll bar sits: the middle of the
// rows that are not track in the column with the most track pixels (the
// upright bar's track is the longest run of the track colour there is);
// -1 without one.
std::pair<int, int> thumbOfUprightBar(const Shot& shot) {
  const uint32_t track = rgbOf(GetSysColor(COLOR_SCROLLBAR));
  int column = -1, most = 0;
  for (int x = 0; x < shot.w; ++x) {
    int n = 0;
    for (int y = 0; y < shot.h; ++y) n += shot.at(x, y) == track;
    if (n > most) most = n, column = x;
  }
  if (column < 0) return {-1, -1};
  int first = -1, last = -1;
  for (int y = 0; y < shot.h; ++y)
    if (shot.at(column, y) == track) last = y, first = first < 0 ? y : first;
  long sum = 0, n = 0;
  for (int y = first; y <= last; ++y)
    if (shot.at(column, y) != track) sum += y, ++n;
  if (!n) return {-1, -1};
  return {column, int(sum / n)};
}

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
  auto wheel = [&](unsigned button) {
    XTestFakeMotionEvent(peer, 0, picker.x + before.first - 40, picker.y + before.second, 0);
    for (int i = 0; i < 3; ++i) {
      XTestFakeButtonEvent(peer, button, True, 0);
      XTestFakeButtonEvent(peer, button, False, 0);
    }
    XFlush(peer);
  };
  wheel(4);
  EXPECT_TRUE(waitUntil(
      [&] {
        after = thumbOfUprightBar(shoot(picker, "picker-up.png"));
        return after.first == before.first && after.second < before.second;
      },
      kWaitLimit))
      << "the thumb did not move up (picker.png, picker-up.png in " << logs.path() << ")";
  before = after;
  wheel(5);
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
