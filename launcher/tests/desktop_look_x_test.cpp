// kivomain as it looks and behaves among other programs of a desktop: the
// real program on Xvfb under openbox, with stand-ins for the servers, on a
// high-resolution screen, in the task list (the names, process and icon of
// its windows), under the wheel, and in the dark panels of trayer and
// tint2. Its screenshots go to the test's temp folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "launcher/tests/desktopfixture.h"

namespace {

using kivo::test::dialogFont;
using kivo::test::findText;
using kivo::test::Ink;
using kivo::test::inkOf;
using kivo::test::kWaitLimit;
using kivo::test::Shot;
using kivo::test::thumbOfUprightBar;
using kivo::test::rgbOf;
using kivo::test::waitUntil;
using kivo::test::writeFile;
using kivo::test::XWindow;
using launchertest::kTint2;
using launchertest::kTrayer;

// The pictures of _NET_WM_ICON by their side.
std::map<unsigned long, std::vector<uint32_t>> netIcons(const std::vector<long>& data) {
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

// Each test starts its own desktop: its screen's size and resources differ.
class DesktopLook : public launchertest::DesktopFixture {
 protected:
  std::vector<const char*> moreTools() const override { return {kTrayer, kTint2}; }

  void TearDown() override {
    DesktopFixture::TearDown();
    kivo::ui::setScreenDpi(96);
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
  // The tray icon: a small window of the program's name, docked low.
  bool waitTrayIcon(XWindow* icon) {
    return waitUntil(
        [&] {
          for (const XWindow& w : windows())
            if (w.viewable && w.name == launchertest::kMainTitle && !w.overrideRedirect && w.w <= 64 && w.h <= 64 &&
                w.y > DisplayHeight(peer, DefaultScreen(peer)) - 64) {
              *icon = w;
              return true;
            }
          return false;
        },
        kWaitLimit);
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
    EXPECT_EQ(longs(w, "_NET_WM_PID"), std::vector<long>{long(launcher.pid())});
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
  ASSERT_TRUE(waitShown(launchertest::kMainTitle, &main)) << launcher.err();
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
  ASSERT_TRUE(waitKeysReach("Select directory")) << "the picker does not get the keyboard";
  Shot focused = shoot(picker, "picker.png");
  key(XK_Tab);
  ASSERT_TRUE(waitUntil([&] { return shoot(picker, "picker-tab.png").px != focused.px; }, kWaitLimit))
      << "Tab moved no focus (picker.png, picker-tab.png in " << logs.path() << ")";
  wheel(picker.x + before.first - 40, picker.y + before.second, 4);
  EXPECT_TRUE(waitUntil(
      [&] {
        after = thumbOfUprightBar(shoot(picker, "picker-wheel.png"));
        return after.first == before.first && after.second < before.second;
      },
      kWaitLimit))
      << "the tree did not scroll (picker.png, picker-wheel.png in " << logs.path() << ")";
  EXPECT_TRUE(shown("Select directory"));
}

// The tray icon names the program in a tip while the pointer rests on it
// (above it, the panel being at the bottom), gone when the pointer leaves;
// its menu's items each have a letter.
TEST_F(DesktopLook, TheTrayIconShowsItsTipAndItsMenuHasLetters) {
  ASSERT_NO_FATAL_FAILURE(startDesktop(1280, 800));
  ASSERT_NO_FATAL_FAILURE(startTrayer());
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  XWindow icon;
  ASSERT_TRUE(waitTrayIcon(&icon));
  Atom tipType = XInternAtom(peer, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
  auto tip = [&]() -> std::optional<XWindow> {
    for (const XWindow& w : windows())
      if (w.viewable && w.overrideRedirect && Atom(property(w.id, XInternAtom(peer, "_NET_WM_WINDOW_TYPE", False))) == tipType)
        return w;
    return std::nullopt;
  };
  XTestFakeMotionEvent(peer, 0, icon.x + icon.w / 2, icon.y + icon.h / 2, 0);
  XFlush(peer);
  std::optional<XWindow> shownTip;
  ASSERT_TRUE(waitUntil([&] { return (shownTip = tip()).has_value(); }, kWaitLimit)) << "no tip over the icon";
  EXPECT_LE(shownTip->y + shownTip->h, icon.y) << "the tip is not above the icon";
  EXPECT_LE(std::abs(shownTip->x + shownTip->w / 2 - (icon.x + icon.w / 2)), shownTip->w / 2 + 1) << "not by the icon";
  EXPECT_TRUE(waitUntil(
      [&] {
        return findText(shoot(*shownTip, "tray-tip.png"), launchertest::kMainTitle, HFONT(GetStockObject(DEFAULT_GUI_FONT)),
                        GetSysColor(COLOR_INFOTEXT))
            .has_value();
      },
      kWaitLimit))
      << "the tip does not name the system (tray-tip.png in " << logs.path() << ")";
  XTestFakeMotionEvent(peer, 0, 200, 200, 0);
  XFlush(peer);
  EXPECT_TRUE(waitUntil([&] { return !tip(); }, kWaitLimit)) << "the tip stays";

  // The menu by the keyboard: Alt+L shows the library view, Alt+C closes.
  auto menuOpen = [&] {
    click(icon.x + icon.w / 2, icon.y + icon.h / 2, 3);
    return waitUntil([&] { return openMenu().has_value() && !tip(); }, kWaitLimit);
  };
  ASSERT_TRUE(menuOpen()) << launcher.err();
  size_t calls = browserCalls().size();
  key(XK_l, XK_Alt_L);
  EXPECT_TRUE(waitUntil([&] { return browserCalls().size() > calls; }, kWaitLimit)) << "Alt+L";
  EXPECT_TRUE(waitUntil([&] { return !openMenu(); }, kWaitLimit));
  ASSERT_TRUE(menuOpen());
  key(XK_c, XK_Alt_L);
  EXPECT_EQ(launcher.wait(kWaitLimit).value_or(-1), 0) << "Alt+C did not end Kivo: " << launcher.err();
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
