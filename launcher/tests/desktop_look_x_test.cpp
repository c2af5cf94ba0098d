// kivomain as it looks and behaves among other programs of a desktop: the
// real program on Xvfb under openbox, with stand-ins for the servers, on a
// high-resolution screen, in the task list (the names, process and icon of
// its windows), under the wheel, and in the dark panels of trayer and
// tint2. Its screenshots go to the test's temp folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "desktop/user.h"
#include "launcher/tests/xscreen.h"
#include "platform/process.h"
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

using kivo::test::findText;
using kivo::test::Ink;
using kivo::test::inkOf;
using kivo::test::kWaitLimit;
using kivo::test::Shot;
using kivo::test::readFile;
using kivo::test::rgbOf;
using kivo::test::waitUntil;
using kivo::test::writeFile;

const char* const kServers[] = {"kivovexa", "kivo", "kivoserv", "kivohint", "kivoweb"};
const char kOpenbox[] = "/usr/bin/openbox";
const char kTrayer[] = "/usr/bin/trayer";
const char kTint2[] = "/usr/bin/tint2";


// The font of the program's dialogs ("font 8" of its resources) at a
// resolution.
HFONT dialogFont(int dpi) {
  LOGFONTA lf{};
  lf.lfHeight = -8 * dpi / 72;
  lf.lfWeight = 400;
  std::strcpy(lf.lfFaceName, "DejaVu Sans");
  return CreateFontIndirectA(&lf);
}

using kivo::test::XWindow;

// The pictures of _NET_WM_ICON by their side.
std::map<unsigned long, std::vector<uint32_t>> netIcons(const std::vector<unsigned long>& data) {
  std::map<unsigned long, std::vector<uint32_t>> out;
  for (size_t i = 0; i + 2 <= data.size();) {
    unsigned long w = data[i], h = data[i + 1];
    i += 2;
    if (w != h || i + w * h > data.size()) break;
    for (size_t k = 0; k < w * h; ++k) out[w].push_back(uint32_t(data[i + k]));
    i += w * h;
  }
  return out;
}

class DesktopLook : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {kivo::test::kXvfb, kOpenbox, kTrayer, kTint2})
      ASSERT_EQ(access(tool, X_OK), 0) << tool << " is missing (run setup.sh)";
    kivo::ui::setPresenter(nullptr);  // this process draws in memory only
    for (const char* name : kServers) {
      std::string target = home.file(name);
      ASSERT_TRUE(writeFile(target, readFile(KIVO_STANDIN)));
      ASSERT_EQ(chmod(target.c_str(), 0755), 0);
    }
    ASSERT_EQ(mkdir(home.file("libraries").c_str(), 0700), 0);
    ASSERT_TRUE(writeFile(home.file("kivo.conf"), "HttpdPort       :9032\n"));
    ASSERT_TRUE(writeFile(home.file("vexadaemon.conf"), "LibraryPath \"" + home.file("libraries") + "\"\n"));
    browserLog = logs.file("browser.calls");
    ASSERT_TRUE(writeFile(logs.file("browser.sh"), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + browserLog + "'\n"));
    ASSERT_EQ(chmod(logs.file("browser.sh").c_str(), 0755), 0);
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
    kivo::ui::setScreenDpi(96);
  }

  // The screen, its resource database (set before any program starts, as
  // a session does) and the window manager; call under
  // ASSERT_NO_FATAL_FAILURE.
  void startDesktop(int width, int height, const std::string& resources = "") {
    server = std::make_unique<kivo::test::Xvfb>(width, height);
    ASSERT_TRUE(server->ok()) << "Xvfb did not start";
    peer = XOpenDisplay(server->display().c_str());
    ASSERT_TRUE(peer);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows come and go while we look
    root = DefaultRootWindow(peer);
    if (!resources.empty()) {
      XChangeProperty(peer, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
      XSync(peer, False);
    }
    ASSERT_TRUE(wm.start(kOpenbox, {}, {{"DISPLAY", server->display()}, {"HOME", home.path()}}, logs.path()));
    Atom check = XInternAtom(peer, "_NET_SUPPORTING_WM_CHECK", False);
    ASSERT_TRUE(waitUntil([&] { return property(root, check) != 0; }, kWaitLimit)) << wm.err();
  }

  // A dark panel along the bottom with a tray in it.
  void startTrayer() {
    startTray(kTrayer, {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "100",
                        "--heighttype", "pixel", "--height", "28", "--transparent", "true", "--alpha", "0", "--tint",
                        "0x202020"});
  }
  void startTint2() {
    ASSERT_TRUE(writeFile(logs.file("tint2rc"),
                          "rounded = 0\nborder_width = 0\nbackground_color = #202020 100\nborder_color = #000000 0\n"
                          "panel_items = S\npanel_size = 100% 30\npanel_position = bottom center horizontal\n"
                          "panel_background_id = 1\npanel_dock = 0\nwm_menu = 0\nautohide = 0\n"
                          "systray_padding = 2 2 4\nsystray_background_id = 0\nsystray_icon_size = 24\n"));
    startTray(kTint2, {"-c", logs.file("tint2rc")});
  }
  void startTray(const char* program, const std::vector<std::string>& args) {
    ASSERT_TRUE(tray.start(program, args, {{"DISPLAY", server->display()}, {"HOME", home.path()}}, logs.path()));
    Atom selection = XInternAtom(peer, "_NET_SYSTEM_TRAY_S0", False);
    ASSERT_TRUE(waitUntil([&] { return XGetSelectionOwner(peer, selection) != 0; }, kWaitLimit)) << tray.err();
  }

  // Started once it has opened the start page in the "browser".
  void startLauncher() {
    std::map<std::string, std::string> env{{"DISPLAY", server->display()}, {"KIVO_TMP", temp.file("KIVO_TMP")},
                                           {"KIVO_HOME", home.path()}, {"BROWSER", logs.file("browser.sh")},
                                           {"KIVO_HEADLESS", "0"}, {"HOME", temp.path()},
                                           {"XDG_CACHE_HOME", temp.file("cache")}};
    ASSERT_TRUE(launcher.start(KIVOMAIN, {}, env, logs.path()));
    ASSERT_TRUE(waitUntil([&] { return kivo::test::readLines(browserLog).size() >= 1; }, kWaitLimit))
        << launcher.err();
  }

  long property(::Window w, Atom name) {
    std::vector<unsigned long> v = longs(w, name, AnyPropertyType);
    return v.size() == 1 ? long(v[0]) : 0;
  }
  std::vector<unsigned long> longs(::Window w, Atom name, Atom type) {
    std::vector<unsigned long> out;
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(peer, w, name, 0, 1 << 20, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data && format == 32) {
      auto* v = reinterpret_cast<unsigned long*>(data);  // format 32 comes as longs
      out.assign(v, v + count);
    }
    if (data) XFree(data);
    return out;
  }
  std::vector<unsigned long> longs(::Window w, const char* name) {
    return longs(w, XInternAtom(peer, name, False), AnyPropertyType);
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
  // The tray icon: a small window of the program's name, docked low.
  bool waitTrayIcon(XWindow* icon) {
    return waitUntil(
        [&] {
          for (const XWindow& w : windows())
            if (w.viewable && w.name == "Kivo" && !w.overrideRedirect && w.w <= 64 && w.h <= 64 &&
                w.y > DisplayHeight(peer, DefaultScreen(peer)) - 64) {
              *icon = w;
              return true;
            }
          return false;
        },
        kWaitLimit);
  }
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
    for (int yy = 0; yy < h; ++yy)
      for (int xx = 0; xx < w; ++xx) s.px.push_back(uint32_t(XGetPixel(img, xx, yy)) & 0xFFFFFF);
    XDestroyImage(img);
    kivo::ui::writePng(logs.file(file), w, h, s.px);
    return s;
  }
  Shot shoot(const XWindow& w, const std::string& file) { return shoot(w.x, w.y, w.w, w.h, file); }
  // Waits until the text shows in the window; its centre on the screen.
  std::optional<POINT> waitText(const std::string& window, const Ink& text, COLORREF ink, const std::string& file) {
    std::optional<POINT> at;
    waitUntil(
        [&] {
          auto w = shown(window);
          if (w) at = findText(shoot(*w, file), text, ink);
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
  void key(KeySym sym) {
    KeyCode code = XKeysymToKeycode(peer, sym);
    XTestFakeKeyEvent(peer, code, True, 0);
    XTestFakeKeyEvent(peer, code, False, 0);
    XFlush(peer);
  }

  // The program's names, as the desktop entry expects them, and process.
  void expectWhose(::Window w) {
    std::string wmClass;
    for (const std::string& line : kivo::test::readLines(std::string(KIVO_BIN_DIR) + "/kivomain.desktop"))
      if (line.rfind("StartupWMClass=", 0) == 0) wmClass = line.substr(15);
    EXPECT_FALSE(wmClass.empty()) << "the desktop entry names no window class";
    XClassHint names{};
    ASSERT_TRUE(XGetClassHint(peer, w, &names));
    EXPECT_STREQ(names.res_name, "kivomain");
    EXPECT_EQ(std::string(names.res_class), wmClass);
    XFree(names.res_name);
    XFree(names.res_class);
    EXPECT_EQ(longs(w, "_NET_WM_PID"), std::vector<unsigned long>{static_cast<unsigned long>(launcher.pid())});
  }
  // The program's icon at the sizes task lists ask for, on a transparent
  // ground, and in WM_HINTS.
  void expectIcon(::Window w) {
    auto icons = netIcons(longs(w, XInternAtom(peer, "_NET_WM_ICON", False), XA_CARDINAL));
    ASSERT_TRUE(icons.count(16) && icons.count(32) && icons.count(48));
    const auto& px = icons[16];
    EXPECT_EQ(px[0] >> 24, 0u) << "the icon's ground is transparent";
    std::set<uint32_t> opaque;
    for (uint32_t v : px)
      if (v >> 24 == 0xFF) opaque.insert(v);
    EXPECT_GE(opaque.size(), 3u) << "the picture is there";
    XWMHints* hints = XGetWMHints(peer, w);
    ASSERT_TRUE(hints);
    EXPECT_TRUE(hints->flags & IconPixmapHint);
    XFree(hints);
  }

  // The icon in the dark panel: the panel beside it (left or right, as
  // the screen's edge allows) and at its corners, its picture in the
  // middle, and nothing light around it.
  void expectOnDarkPanel(const std::string& file) {
    XWindow icon;
    ASSERT_TRUE(waitTrayIcon(&icon));
    int screenWidth = DisplayWidth(peer, DefaultScreen(peer));
    int left = std::max(0, icon.x - 4), right = std::min(screenWidth, icon.x + icon.w + 4);
    int ix = icon.x - left;  // the icon's left in the shot
    auto light = [](uint32_t v) { return (v >> 16) > 0xC0 && ((v >> 8) & 0xFF) > 0xC0 && (v & 0xFF) > 0xC0; };
    auto dark = [](uint32_t v) { return (v >> 16) < 0x40 && ((v >> 8) & 0xFF) < 0x40 && (v & 0xFF) < 0x40; };
    Shot shot;
    uint32_t panel = 0, corner = 0, otherCorner = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
          shot = shoot(left, icon.y, right - left, icon.h, file);
          if (shot.px.empty()) return false;
          panel = shot.at(ix > 0 ? 0 : shot.w - 1, icon.h / 2);
          corner = shot.at(ix, 0), otherCorner = shot.at(ix + icon.w - 1, icon.h - 1);
          std::set<uint32_t> colours(shot.px.begin(), shot.px.end());
          return dark(panel) && corner == panel && otherCorner == panel && colours.size() >= 4 &&
                 std::none_of(shot.px.begin(), shot.px.end(), light);
        },
        kWaitLimit))
        << "the icon does not sit on the dark panel (" << file << " in " << logs.path() << "): beside it "
        << std::hex << panel << ", at its corners " << corner << " and " << otherCorner;
  }

  // With the tray icon docked: the preferences sheet by a double click.
  void openSheet(XWindow* sheet) {
    XWindow icon;
    ASSERT_TRUE(waitTrayIcon(&icon)) << "no tray icon";
    click(icon.x + icon.w / 2, icon.y + icon.h / 2, 1, 2);
    ASSERT_TRUE(waitShown("KIVO Preferences", sheet)) << launcher.err();
  }

  kivo::test::TempDir home, temp, logs;
  std::unique_ptr<kivo::test::Xvfb> server;
  Display* peer = nullptr;
  ::Window root = 0;
  kivo::test::Process wm, tray, launcher;
  std::string browserLog;
};

// At 192 dots per inch (Xft.dpi, as a desktop session sets it) the menu
// and the preferences read at twice the size: the texts are the same
// texts drawn here at that resolution, their ink twice as tall as at 96.
TEST_F(DesktopLook, OnAHighResolutionScreenTheTextsAreTwiceAsLarge) {
  ASSERT_NO_FATAL_FAILURE(startDesktop(2560, 1600, "Xft.antialias:\t1\nXft.dpi:\t192\n"));
  ASSERT_NO_FATAL_FAILURE(startTrayer());
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  Ink closePlain = inkOf("Close", HFONT(GetStockObject(SYSTEM_FONT)));
  HFONT sheetFontPlain = dialogFont(96);
  Ink cancelPlain = inkOf("Cancel", sheetFontPlain);
  DeleteObject(sheetFontPlain);
  kivo::ui::setScreenDpi(192);  // this process draws as the program should
  Ink close = inkOf("Close", HFONT(GetStockObject(SYSTEM_FONT)));
  HFONT sheetFont = dialogFont(192);
  Ink cancel = inkOf("Cancel", sheetFont);
  DeleteObject(sheetFont);
  EXPECT_NEAR(double(close.height) / closePlain.height, 2.0, 0.2);
  EXPECT_NEAR(double(cancel.height) / cancelPlain.height, 2.0, 0.2);

  XWindow icon;
  ASSERT_TRUE(waitTrayIcon(&icon));
  click(icon.x + icon.w / 2, icon.y + icon.h / 2, 3);
  std::optional<XWindow> menu;
  ASSERT_TRUE(waitUntil([&] { return (menu = openMenu()).has_value(); }, kWaitLimit)) << launcher.err();
  std::optional<POINT> item;
  EXPECT_TRUE(waitUntil(
      [&] { return (item = findText(shoot(*menu, "menu-192dpi.png"), close, GetSysColor(COLOR_MENUTEXT))).has_value(); },
      kWaitLimit))
      << "no Close at 192 dpi in menu-192dpi.png (" << logs.path() << ")";
  EXPECT_FALSE(findText(shoot(*menu, "menu-192dpi.png"), closePlain, GetSysColor(COLOR_MENUTEXT)))
      << "Close at 96 dpi";
  key(XK_Escape);
  EXPECT_TRUE(waitUntil([&] { return !openMenu(); }, kWaitLimit));

  XWindow sheet;
  ASSERT_NO_FATAL_FAILURE(openSheet(&sheet));
  EXPECT_TRUE(waitText("KIVO Preferences", cancel, GetSysColor(COLOR_BTNTEXT), "sheet-192dpi.png"))
      << "no Cancel at 192 dpi in sheet-192dpi.png (" << logs.path() << ")";
  // Its dialog units grew with its font: at 96 dpi it is 435 by 294 pixels.
  EXPECT_GE(sheet.w, 435 * 18 / 10);
  EXPECT_GE(sheet.h, 294 * 18 / 10);
}

// The windows say whose they are, as task lists and desktop entries ask:
// the main window shown without a tray carries the program's names
// (matching the desktop entry's StartupWMClass), its process and its icon,
// whose ground is transparent.
TEST_F(DesktopLook, TheMainWindowCarriesTheProgramsNamesProcessAndIcon) {
  ASSERT_NO_FATAL_FAILURE(startDesktop(1280, 800));
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  XWindow main;
  ASSERT_TRUE(waitShown("Kivo", &main)) << launcher.err();
  expectWhose(main.id);
  expectIcon(main.id);
}

// With a tray, the icon's window and the preferences sheet (a dialog,
// with no icon of its own class) say the same.
TEST_F(DesktopLook, TheTrayIconAndTheSheetCarryTheProgramsNamesAndIcon) {
  ASSERT_NO_FATAL_FAILURE(startDesktop(1280, 800));
  ASSERT_NO_FATAL_FAILURE(startTrayer());
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  XWindow icon, sheet;
  ASSERT_TRUE(waitTrayIcon(&icon));
  {
    SCOPED_TRACE("the tray icon");
    expectWhose(icon.id);
  }
  ASSERT_NO_FATAL_FAILURE(openSheet(&sheet));
  SCOPED_TRACE("the preferences");
  expectWhose(sheet.id);
  expectIcon(sheet.id);
}

// Where the thumb of the upright scroll bar of a picture sits (the middle
// of the rows that are not track in the column with the most track); -1
// without one.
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

// The wheel scrolls what is under the pointer: the folder picker's tree
// moves while the keys are with its buttons.
TEST_F(DesktopLook, TheWheelScrollsTheTreeUnderThePointerWithoutItsFocus) {
  ASSERT_NO_FATAL_FAILURE(startDesktop(1280, 800));
  ASSERT_NO_FATAL_FAILURE(startTrayer());
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  XWindow sheet, picker;
  ASSERT_NO_FATAL_FAILURE(openSheet(&sheet));
  HFONT font = dialogFont(96);
  auto browse = waitText("KIVO Preferences", inkOf("Browse...", font), GetSysColor(COLOR_BTNTEXT), "sheet.png");
  DeleteObject(font);
  ASSERT_TRUE(browse) << "no Browse... in sheet.png (" << logs.path() << ")";
  click(*browse);
  ASSERT_TRUE(waitShown("Select directory", &picker)) << launcher.err();
  std::pair<int, int> before, after;
  ASSERT_TRUE(waitUntil([&] { return (before = thumbOfUprightBar(shoot(picker, "picker.png"))).first >= 0; },
                        kWaitLimit))
      << "no scroll bar in picker.png (" << logs.path() << ")";
  // The keys go on to the buttons (the picture changes with the focus);
  // the pointer rests on the tree.
  Shot focused = shoot(picker, "picker.png");
  key(XK_Tab);
  ASSERT_TRUE(waitUntil([&] { return shoot(picker, "picker-tab.png").px != focused.px; }, kWaitLimit))
      << "Tab moved no focus (picker.png, picker-tab.png in " << logs.path() << ")";
  XTestFakeMotionEvent(peer, 0, picker.x + before.first - 40, picker.y + before.second, 0);
  XFlush(peer);
  for (int i = 0; i < 3; ++i) {
    XTestFakeButtonEvent(peer, 4, True, 0);
    XTestFakeButtonEvent(peer, 4, False, 0);
  }
  XFlush(peer);
  EXPECT_TRUE(waitUntil(
      [&] {
        after = thumbOfUprightBar(shoot(picker, "picker-wheel.png"));
        return after.first == before.first && after.second < before.second;
      },
      kWaitLimit))
      << "the tree did not scroll (picker.png, picker-wheel.png in " << logs.path() << ")";
  EXPECT_TRUE(shown("Select directory"));
}

// The tray icon shows the dark panel around its picture: in trayer its
// window shows its parent's background, in tint2 it is in the 32-bit
// visual tint2 names, with transparent pixels.
TEST_F(DesktopLook, InTrayerTheIconSitsOnThePanelsBackground) {
  ASSERT_NO_FATAL_FAILURE(startDesktop(1280, 800));
  ASSERT_NO_FATAL_FAILURE(startTrayer());
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  expectOnDarkPanel("tray-trayer.png");
}

TEST_F(DesktopLook, InTint2TheIconSitsOnThePanelsBackground) {
  ASSERT_NO_FATAL_FAILURE(startDesktop(1280, 800));
  ASSERT_NO_FATAL_FAILURE(startTint2());
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  expectOnDarkPanel("tray-tint2.png");
}

}  // namespace
