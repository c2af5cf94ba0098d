/*
 * Exercises the menu wrappers on menus built item by item and on menus loaded from resources, then
 * the loop that tracks an open popup. Tracking returns only when the menu closes, so its input is
 * arranged beforehand: keys are queued with press, or a Script callback injects input once the
 * menu is open. The owner window records the notifications sent during tracking, and the chosen
 * command after a further pump, because it is posted. Several tests compare the number of live
 * menus with the count from SetUp to show that no menu is left over.
 */
#include "ruvo/menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "desktop/gdi/gdi.h"
#include "desktop/headless.h"
#include "ruvo/tests/testapp.h"
#include "ruvo/win.h"

namespace {

using ruvotest::AppFixture;
using ruvotest::Script;

// The owner of tracked menus: records what the menu loop tells it.
class Owner : public ruvotest::OwnerWin {
 public:
  Owner() : OwnerWin("RuvoMenuOwner", 100, 100, 300, 200) {}
  int MenuInit(HMENU) override { return note("init"); }
  int MenuSelected(int item, UINT flags, HMENU) override {
    // The closing of a menu also arrives here, as item 0 with all flag bits set.
    selects.push_back({item, flags});
    return 1;
  }
  int Command(int id, UINT) override {
    commands.push_back(id);
    return 1;
  }
  int SysCommand(int id, TPoint) override {
    commands.push_back(id);
    return 1;
  }
  int Other(TMsg& m) override {
    if (m.message == WM_INITMENUPOPUP) return note("popup");
    return 0;
  }
  // Returns 1 so that a handler can log and give a non-zero result in one expression.
  int note(const char* what) {
    log.push_back(what);
    return 1;
  }
  std::vector<std::string> log;
  std::vector<std::pair<int, UINT>> selects;
  std::vector<int> commands;
};

// "#32768" is the window class that Windows uses for popup menus, so this finds the open menu
// without a handle from the tracking call.
RECT popupRect() {
  RECT r{};
  GetWindowRect(FindWindowA("#32768", nullptr), &r);
  return r;
}

// Mouse input relative to the open popup.
void inject(UINT message, POINT p) {
  // With the popup's corner at (150, 150), the point (20, 28) becomes (170, 178) on the screen.
  RECT r = popupRect();
  kivo::ui::injectMouse(message, POINT{r.left + p.x, r.top + p.y});
}

// A global, so that script callbacks without captures can hand a result to their test. It holds a
// pixel colour in one test and a window's top edge in another.
COLORREF seen = CLR_INVALID;

class MenuTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    menusBefore = kivo::ui::liveMenuCount();
  }
  // Keys waiting in the queue before the menu opens drive its loop.
  static void press(std::initializer_list<int> keys) {
    // Nothing is pumped here: the keys must still be in the queue when the menu loop starts to
    // read it.
    for (int k : keys) {
      kivo::ui::injectKey(k, true);
      kivo::ui::injectKey(k, false);
    }
  }
  // Gives commands 201, 202 and 203 at positions 0, 1 and 3, with the separator at 2. The caller
  // must call Destroy on the result.
  TPopupMenu ThreeItems() {
    TPopupMenu m;
    m.Append(201, "&First", MF_STRING);
    m.Append(202, "&Second", MF_STRING);
    m.AppendSep();
    m.Append(203, "&Third", MF_STRING);
    return m;
  }
  int menusBefore = 0;
};

TEST_F(MenuTest, ItemPositionsAndSubMenus) {
  TMenu m;
  m.Append(10, "Ten", MF_STRING);
  m.Append(11, "Eleven", MF_STRING);
  // A second item with command 10, at position 2: ItemPos must still answer 0, the first match.
  m.Append(10, "Ten again", MF_STRING);
  HMENU sub = m.AppendPopup("Sub");
  ASSERT_NE(sub, nullptr);
  struct {
    int id, pos;
  } cases[] = {{10, 0}, {11, 1}, {99, -1}};
  for (auto c : cases) EXPECT_EQ(m.ItemPos(c.id), c.pos) << c.id;
  EXPECT_EQ(m.Count(), 4);
  EXPECT_EQ(m.SubMenuIndex(sub), 3);
  EXPECT_EQ(m.SubMenuIndex(HMENU(nullptr)), -1);
  TSubMenu s(m, 3);
  EXPECT_TRUE(s == TMenu(sub));
  EXPECT_EQ(m.ItemID(3), UINT(-1));  // a popup has no command

  char text[16];
  EXPECT_EQ(m.GetText(1, text, sizeof text, MF_BYPOSITION), 6);
  EXPECT_STREQ(text, "Eleven");
  // A size of 4 leaves room for three characters and the terminator, hence the result 3.
  EXPECT_EQ(m.GetText(10, text, 4, MF_BYCOMMAND), 3);
  EXPECT_STREQ(text, "Ten");
  m.Destroy();
  EXPECT_EQ(m(), nullptr);
  EXPECT_EQ(kivo::ui::liveMenuCount(), menusBefore);  // the popup went with it
}

TEST_F(MenuTest, AppendPopupOnAnInvalidMenuLeavesNoMenu) {
  // The handle names no menu, so the new popup can't be attached. If the call then kept it, the
  // live count below would be one too high.
  TMenu bad(HMENU(uintptr_t(0x7777)));
  EXPECT_EQ(bad.AppendPopup("Lost"), nullptr);
  EXPECT_EQ(bad.InsertPopup(0, "Lost", MF_BYPOSITION), nullptr);
  EXPECT_EQ(kivo::ui::liveMenuCount(), menusBefore);
}

TEST_F(MenuTest, StatesChecksAndGrays) {
  TMenu m;
  m.Append(1, "One", MF_STRING);
  m.Append(2, "Two", MF_STRING);
  // The cases run in order on one menu, and each builds on the state left by the one before. The
  // last two set an item by position and read it by command, or the reverse: position 1 and
  // command 2 are the same item.
  struct {
    const char* what;
    std::function<void()> act;
    int item;
    UINT flags, state;
  } cases[] = {
      {"gray", [&] { m.EnableItem(1, 0, MF_BYCOMMAND); }, 1, MF_BYCOMMAND, MF_GRAYED},
      {"enable", [&] { m.EnableItem(1, 1, MF_BYCOMMAND); }, 1, MF_BYCOMMAND, MF_ENABLED},
      {"check", [&] { m.CheckItem(1, 1, MF_BYPOSITION); }, 2, MF_BYCOMMAND, MF_CHECKED},
      {"uncheck", [&] { m.CheckItem(2, 0, MF_BYCOMMAND); }, 1, MF_BYPOSITION, MF_UNCHECKED},
  };
  for (auto& c : cases) {
    c.act();
    EXPECT_EQ(m.State(c.item, c.flags), c.state) << c.what;
  }
  EXPECT_EQ(m.State(99, MF_BYCOMMAND), UINT(-1));
  EXPECT_EQ(m.EnableItem(99, 0, MF_BYCOMMAND), -1);

  TMenu sub;
  sub.Append(7, "Seven", MF_STRING);
  m.Insert(0, sub, "Sub", MF_BYPOSITION);
  // For an item with a submenu, the second byte of the state is the submenu's item count: one item
  // gives 0x100, and MF_POPUP adds 0x10.
  EXPECT_EQ(m.State(0, MF_BYPOSITION), UINT((1 << 8) | MF_POPUP));
  m.EnableItem(7, 0, MF_BYCOMMAND);  // by command reaches into submenus
  EXPECT_EQ(sub.State(7, MF_BYCOMMAND), UINT(MF_GRAYED));
  // sub is attached to m and is destroyed with it, so it needs no Destroy of its own.
  m.Destroy();
}

TEST_F(MenuTest, InsertModifyRemoveAndDelete) {
  TMenu m;
  m.Append(1, "One", MF_STRING);
  m.Append(3, "Three", MF_STRING);
  m.Insert(3, 2, "Two", MF_BYCOMMAND);  // before the item with command 3
  m.InsertSep(0, MF_BYPOSITION);
  EXPECT_EQ(m.Count(), 4);
  EXPECT_EQ(m.State(0, MF_BYPOSITION), UINT(MF_SEPARATOR));
  // The order is now separator, 1, 2, 3, so command 2 stands at position 2.
  EXPECT_EQ(m.ItemPos(2), 2);
  m.Modify(2, 22, "Twenty-two", MF_BYCOMMAND);
  EXPECT_EQ(m.ItemPos(22), 2);

  TMenu sub;
  m.Append(sub, "Kept");
  EXPECT_TRUE(m.Remove(4, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(sub()));  // removing keeps the submenu
  // Remove left sub unattached, so it can be appended again, once more at position 4.
  m.Append(sub, "Gone");
  EXPECT_TRUE(m.Delete(4, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(sub()));  // deleting destroys it
  // Four items remain, at positions 0 to 3.
  EXPECT_FALSE(m.Delete(4, MF_BYPOSITION));
  m.Destroy();
  EXPECT_EQ(kivo::ui::liveMenuCount(), menusBefore);
}

TEST_F(MenuTest, SystemMenuIsAPlainMenuOfTheWindow) {
  Owner w;
  ASSERT_TRUE(w.Create());
  TSysMenu sys(&w);
  ASSERT_NE(sys(), nullptr);
  EXPECT_EQ(sys.ItemPos(SC_CLOSE), sys.Count() - 1);
  EXPECT_TRUE(TSysMenu(&w) == sys);  // the same copy until reverted
  // Changes the window's own copy of the system menu. Revert drops that copy and clears the
  // wrapper's handle, so a wrapper made afterwards finds Move again.
  sys.Delete(SC_MOVE, MF_BYCOMMAND);
  sys.Revert(&w);
  EXPECT_EQ(sys(), nullptr);
  TSysMenu fresh(&w);
  EXPECT_GE(fresh.ItemPos(SC_MOVE), 0);
}

TEST_F(MenuTest, ItemBitmapsAreKeptAndDrawn) {
  Owner w;
  ASSERT_TRUE(w.Create());
  // Queued keys go to the window with the focus, so the owner takes it before tracking.
  w.SetFocus();
  TPopupMenu m = ThreeItems();
  TBitMap off(app->hInst, 200), on(app->hInst, 201);
  ASSERT_NE(off(), nullptr);
  EXPECT_TRUE(m.SetBitMaps(0, off, on, MF_BYPOSITION));
  EXPECT_FALSE(m.SetBitMaps(9, off, on, MF_BYPOSITION));
  // The unchecked bitmap shows beside the first item while the menu is up:
  // the frame, then the picture 2 pixels into the cell, centred in its 18.
  Script script;
  script.onOpen = [] {
    RECT r = popupRect();
    // x is 8 pixels in: the frame, the offset of 2, then 5 into the picture. y is 10 pixels down,
    // the middle of the first 18-pixel row.
    seen = kivo::ui::screenPixel(r.left + 1 + 2 + 5, r.top + 1 + 9);
  };
  // Ends the loop; without it TrackPopup would wait for input.
  press({VK_ESCAPE});
  m.TrackPopup(&w, TPoint(200, 200));
  EXPECT_EQ(seen, RGB(0, 0, 0));  // inside the mask's black square
  m.Destroy();
}

TEST_F(MenuTest, TrackedPopupPostsTheChosenCommand) {
  Owner w;
  ASSERT_TRUE(w.Create());
  w.SetFocus();
  TPopupMenu m = ThreeItems();
  // The menu opens with nothing selected: the first Down selects 201, the second 202, and Enter
  // chooses it.
  press({VK_DOWN, VK_DOWN, VK_RETURN});
  EXPECT_TRUE(m.TrackPopup(&w, TPoint(150, 150)));
  EXPECT_EQ(w.log, (std::vector<std::string>{"init", "popup"}));
  // The command was posted, so the owner gets it only now, after tracking has returned.
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(w.commands, std::vector<int>{202});
  // Two selections and the closing notice are the least that can arrive.
  ASSERT_GE(w.selects.size(), 3u);
  EXPECT_EQ(w.selects[0].first, 201);
  EXPECT_EQ(w.selects[1].first, 202);
  EXPECT_EQ(w.selects.back(), (std::pair<int, UINT>{0, 0xFFFFFFFFu}));  // the close
  EXPECT_EQ(FindWindowA("#32768", nullptr), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
  m.Destroy();
}

TEST_F(MenuTest, KeysOfTheMenuLoop) {
  Owner w;
  ASSERT_TRUE(w.Create());
  w.SetFocus();
  // Each row is a full run of the menu. Three Downs go 201, 202, 203, passing over the separator
  // at position 2. End then Home goes to 203 and back to 201. Enter on a grayed item leaves the
  // menu open, so that row needs the Escape after it to finish.
  struct {
    const char* what;
    std::vector<int> keys;
    std::vector<int> commands;
    bool withAlt = false;  // the keys typed with Alt held
  } cases[] = {
      {"escape posts nothing", {VK_ESCAPE}, {}},
      {"down skips the separator", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, {203}},
      {"up wraps to the last", {VK_UP, VK_RETURN}, {203}},
      {"a mnemonic chooses", {'T'}, {203}},
      {"home and end", {VK_END, VK_HOME, VK_RETURN}, {201}},
      {"a grayed item is not chosen", {VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE}, {}},
      {"alt and a mnemonic choose", {'S'}, {202}, true},
      {"alt alone closes", {}, {}, true},
  };
  for (auto& c : cases) {
    TPopupMenu m = ThreeItems();
    // The case is picked by the word "grayed" in its name, so renaming it would leave item 202
    // enabled and the case would fail.
    if (std::string(c.what).find("grayed") != std::string::npos) m.EnableItem(202, 0, MF_BYCOMMAND);
    w.commands.clear();
    if (c.withAlt) kivo::ui::injectKey(VK_MENU, true);
    for (int k : c.keys) press({k});
    // The release comes after the keys, so they are read with Alt down. With no keys between,
    // press and release alone must close the menu.
    if (c.withAlt) kivo::ui::injectKey(VK_MENU, false);
    m.TrackPopup(&w, TPoint(150, 150));
    kivo::ui::pumpUntilIdle();
    EXPECT_EQ(w.commands, c.commands) << c.what;
    m.Destroy();
  }
}

TEST_F(MenuTest, SubmenusOpenWithRightAndCloseWithLeft) {
  Owner w;
  ASSERT_TRUE(w.Create());
  w.SetFocus();
  TMenu bar(LoadMenuA(app->hInst, "TestMenu"));
  ASSERT_NE(bar(), nullptr);
  TSubMenu file(bar, 0);
  // File: Open, Close (grayed), separator, Recent > KVO-1, KVO-2
  press({VK_UP, VK_RIGHT, VK_DOWN, VK_RETURN});
  file.TrackPopup(&w, TPoint(150, 150));
  kivo::ui::pumpUntilIdle();
  // Up wraps to Recent, the last item; Right opens its submenu, where Down and Enter choose
  // command 112.
  EXPECT_EQ(w.commands, std::vector<int>{112});
  w.commands.clear();
  press({VK_UP, VK_RIGHT, VK_LEFT, VK_UP, VK_UP, VK_RETURN});
  file.TrackPopup(&w, TPoint(150, 150));
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(w.commands, std::vector<int>{101});  // Close is grayed: Up from Recent is Close, then Open
  // file only refers to a submenu of bar, which goes with it.
  bar.Destroy();
}

TEST_F(MenuTest, MouseChoosesAndAClickOutsideCloses) {
  Owner w;
  ASSERT_TRUE(w.Create());
  TPopupMenu m = ThreeItems();
  // Points relative to the popup: items are 18 pixels high below a
  // one-pixel frame.
  const POINT second{20, 1 + 18 + 9}, first{20, 1 + 9};
  {
    // Each script lives in its own block, so it covers one tracking call only.
    Script script;
    // second is (20, 28), the middle of the row that spans 19 to 36. The move comes first, so the
    // first selection recorded carries MF_MOUSESELECT.
    script.onOpen = [=] {
      inject(WM_MOUSEMOVE, second);
      inject(WM_LBUTTONDOWN, second);
      inject(WM_LBUTTONUP, second);
    };
    m.TrackPopup(&w, TPoint(150, 150));
  }
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(w.commands, std::vector<int>{202});
  ASSERT_FALSE(w.selects.empty());
  EXPECT_TRUE(w.selects.front().second & MF_MOUSESELECT);

  // A click outside closes the menu and posts nothing.
  w.commands.clear();
  {
    Script script;
    script.onOpen = [] { inject(WM_LBUTTONDOWN, POINT{-100, -100}); };
    EXPECT_TRUE(m.TrackPopup(&w, TPoint(150, 150)));
  }
  kivo::ui::pumpUntilIdle();
  EXPECT_TRUE(w.commands.empty());

  // The right button chooses only with TPM_RIGHTBUTTON.
  struct {
    UINT flags;
    int chosen;
  } cases[] = {{TPM_RIGHTBUTTON, 201}, {TPM_LEFTBUTTON, 0}};
  for (auto c : cases) {
    Script script;
    // Both flags get the same input. With TPM_RIGHTBUTTON the release over the first row chooses
    // 201; otherwise it is ignored, and the click outside closes the menu with result 0.
    script.onOpen = [=] {
      inject(WM_RBUTTONUP, first);
      inject(WM_LBUTTONDOWN, POINT{-100, -100});
    };
    // TPM_RETURNCMD makes the call return the chosen command instead of posting it, so the result
    // can be checked without a pump.
    EXPECT_EQ(TrackPopupMenu(m(), c.flags | TPM_RETURNCMD, 150, 150, 0, w.hWnd, nullptr), c.chosen) << c.flags;
  }
  m.Destroy();
}

TEST_F(MenuTest, MenusLoadFromTemplates) {
  TMenu bar(LoadMenuA(app->hInst, "TestMenu"));
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(bar.Count(), 2);
  EXPECT_EQ(bar.ItemID(1), 120u);
  TSubMenu file(bar, 0);
  EXPECT_EQ(file.Count(), 4);
  EXPECT_EQ(file.State(102, MF_BYCOMMAND), UINT(MF_GRAYED));
  EXPECT_EQ(file.State(2, MF_BYPOSITION), UINT(MF_SEPARATOR));
  // A lookup by command searches submenus too: 112 lies two levels down, under File and Recent.
  EXPECT_EQ(bar.State(112, MF_BYCOMMAND), UINT(MF_CHECKED));
  char text[32];
  file.GetText(0, text, sizeof text, MF_BYPOSITION);
  // The text comes back raw, with the mnemonic's ampersand and the tab before the shortcut.
  EXPECT_STREQ(text, "&Open\tCtrl+O");
  EXPECT_EQ(LoadMenuA(app->hInst, "NoSuchMenu"), nullptr);

  // The same template through LoadMenuIndirect, and a malformed one.
  HRSRC r = FindResourceA(app->hInst, "TestMenu", RT_MENU);
  auto* tmpl = static_cast<MENUITEMTEMPLATEHEADER*>(LockResource(LoadResource(app->hInst, r)));
  TMenu again(*tmpl);
  EXPECT_EQ(again.Count(), 2);
  const unsigned char broken[] = {1, 0, 0, 0, 0, 0, 5, 0, 'x'};  // version 1, and an unterminated text
  EXPECT_EQ(TMenu(*(MENUITEMTEMPLATEHEADER*)broken)(), nullptr);
  // again was built as a menu of its own from the same template, so both it and bar must be
  // destroyed before the count is back at its start.
  again.Destroy();
  bar.Destroy();
  EXPECT_EQ(kivo::ui::liveMenuCount(), menusBefore);
}

TEST_F(MenuTest, WindowMenuBar) {
  Owner w;
  ASSERT_TRUE(w.Create());
  TMenu bar(LoadMenuA(app->hInst, "TestMenu"));
  EXPECT_TRUE(w.SetMenu(bar()));
  TMenu fromWin(&w);
  EXPECT_TRUE(fromWin == bar);
  EXPECT_TRUE(bar.HiliteItem(&w, 1, 1, MF_BYPOSITION));
  // The state holds other bits as well, so only the highlight is compared.
  EXPECT_EQ(bar.State(1, MF_BYPOSITION) & MF_HILITE, UINT(MF_HILITE));
  bar.HiliteItem(&w, 1, 0, MF_BYPOSITION);
  EXPECT_EQ(bar.State(1, MF_BYPOSITION) & MF_HILITE, 0u);
  // Taken off the window before it is destroyed, so that the window does not keep a dead handle.
  w.SetMenu(nullptr);
  bar.Destroy();
}

// The bar lies between the caption and the client area; a click on a
// command posts it, a click on a popup item opens the popup below it.
TEST_F(MenuTest, MenuBarClicks) {
  Owner w;
  ASSERT_TRUE(w.Create());
  w.SetFocus();
  TMenu bar(LoadMenuA(app->hInst, "TestMenu"));
  ASSERT_TRUE(w.SetMenu(bar()));
  kivo::ui::pumpUntilIdle();
  TPoint client(0, 0);
  w.Client2Screen(client);
  // The bar ends where the client area begins, so half a bar height above it is the bar's middle.
  const int y = client.y - GetSystemMetrics(SM_CYMENU) / 2;
  // Confirms that the bar is drawn at this height before any click relies on it.
  EXPECT_EQ(kivo::ui::screenPixel(client.x + 2, y), GetSysColor(COLOR_MENU));
  HDC dc = GetDC(nullptr);
  SIZE file;
  GetTextExtentPoint32A(dc, "File", 4, &file);
  ReleaseDC(nullptr, dc);

  // A bar item is its text's width plus 16, so this lands 5 pixels into the second item.
  kivo::ui::injectMouse(WM_LBUTTONDOWN, POINT{client.x + file.cx + 16 + 5, y});  // "Help"
  kivo::ui::injectMouse(WM_LBUTTONUP, POINT{client.x + file.cx + 16 + 5, y});
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(w.commands, std::vector<int>{120});

  w.commands.clear();
  {
    kivo::ui::injectMouse(WM_LBUTTONDOWN, POINT{client.x + 5, y});  // "File", before the script's wake-up
    Script script;
    // Notes where the popup opened, then selects and chooses its first item, which is command 101.
    script.onOpen = [] {
      RECT r = popupRect();
      seen = COLORREF(r.top);
      kivo::ui::injectKey(VK_DOWN, true);
      kivo::ui::injectKey(VK_RETURN, true);
    };
    // Handling the click enters the menu loop inside this pump, and the script's keys end it. The
    // next pump makes sure that the posted command is delivered.
    kivo::ui::pumpUntilIdle();
  }
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(w.commands, std::vector<int>{101});
  EXPECT_EQ(LONG(seen), client.y) << "the popup opens below the bar";
  // The bar item must lose its highlight once its popup has closed.
  EXPECT_EQ(bar.State(0, MF_BYPOSITION) & MF_HILITE, 0u);
  w.SetMenu(nullptr);
  bar.Destroy();
}

}  // namespace
