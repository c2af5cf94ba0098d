/*
 * Drives a real tool bar inside a frame window with injected mouse and key input and a stepped
 * clock, then checks the commands the frame got, the pixels drawn, the prompts shown and the state
 * of the tools. MakeBar builds frame, bar, menu and tool table; the helpers mouse, click and wait
 * empty the message queue before they return, so results can be read at once. A menu runs its own
 * loop inside that pumping, so a test that opens one must first install a Script that also closes
 * it or picks an item. Each test ends with TearDownBar, because the windows own the frame and bar
 * objects.
 */
#include "ruvo/toolbar.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/headless.h"
#include "desktop/input.h"
#include "desktop/menu.h"
#include "ruvo/prompt.h"
#include "ruvo/tests/testapp.h"

namespace {

using ruvotest::AppFixture;
using ruvotest::Script;

// The ids leave room between tools: a Shift-click on kPush sends 1101, and that must not be
// another tool's id.
enum { kPush = 1100, kToggle = 1103, kRadio = 1106, kMenu = 1109, kLabel = 1112, kLongTip = 1116, kBare = 1120 };

// The frame: records the commands its bar sends.
class Frame : public TWin {
 public:
  // wca is one record shared by all TWin objects and read by Create, so the frame has to be
  // created before another TWin is constructed.
  Frame(int x, int y, int cx, int cy) : TWin("RuvoBarFrame", nullptr, 0) {
    wca.dwStyle = WS_POPUP | WS_VISIBLE;
    wca.x = x, wca.y = y, wca.cx = cx, wca.cy = cy;
  }
  // hWnd keeps its old value after the window is gone. Both checks are therefore needed: the
  // handle must still name a window, and that window must still belong to this object.
  ~Frame() override {
    if (IsWindow(hWnd) && GetWin(hWnd) == this) DestroyWindow(hWnd);
  }
  // The code is kept along with the id because it carries the new state of a toggle or radio tool:
  // 1 for on, 0 for off.
  int Command(int id, UINT code) override {
    commands.push_back({id, code});
    return 1;
  }
  // A menu loop of ours has begun: a message wakes the test's script in it.
  int Other(TMsg& m) override {
    if (m.message == WM_INITMENUPOPUP) PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
    // Zero means not handled, so the message goes on to its default treatment.
    return 0;
  }
  std::vector<std::pair<int, UINT>> commands;
};

// The same for a menu that a tool owns: the right button's press brings
// a message along for the menu loop it starts.
class WakeOnRightButton {
 public:
  // A null module with this thread's id limits the hook to mouse messages of the test's own
  // thread.
  WakeOnRightButton() : hook(SetWindowsHookExA(WH_MOUSE, Proc, nullptr, GetCurrentThreadId())) {}
  ~WakeOnRightButton() { UnhookWindowsHookEx(hook); }
  WakeOnRightButton(const WakeOnRightButton&) = delete;
  WakeOnRightButton& operator=(const WakeOnRightButton&) = delete;

 private:
  static LRESULT Proc(int, WPARAM message, LPARAM) {
    // The hook runs before the tool sees the press, so the extra message is already queued when
    // the tool's menu loop starts to fetch messages.
    if (message == WM_RBUTTONDOWN) PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
    // Zero lets the press through to the tool; a nonzero result would swallow it.
    return 0;
  }
  HHOOK hook;
};

// A prompt line that keeps what it was told.
class PromptLine : public TPromptWin {
 public:
  std::vector<std::string> shown;
  void Prompt(const char* text, int update) override {
    TPromptWin::Prompt(text, update);
    // A null text gets a name of its own because a std::string cannot be built from a null
    // pointer, and because "" already stands for a cleared prompt.
    shown.push_back(text ? text : "(null)");
  }
  // A class that declares one Prompt hides the base's other one by name, so both forms are
  // declared here. This one records nothing itself.
  int Prompt(HINSTANCE instance, int id, UINT how, int update) override {
    return TPromptWin::Prompt(instance, id, how, update);
  }
};

class Bar : public TToolBar {
 public:
  // 25 by 22 is the size a tool gets when its table row leaves width and height at zero. In sides,
  // bit 1 allows top and bottom and bit 2 allows left and right, so 3 allows all four.
  Bar(TWin* frame, UINT sides, int flat) : TToolBar(frame, TPoint(25, 22), 0) {
    uMoveSides = sides;
    bFlatStyle = flat;
  }
  ~Bar() override {
    if (IsWindow(hWnd) && GetWin(hWnd) == this) DestroyWindow(hWnd);
  }
  // One entry for each change of capture: a complete drag leaves {1, 0}.
  std::vector<int> captured;
  void MouseCaptured(int on) override { captured.push_back(on); }
  using TToolBar::NewBarOrient;
};

using Commands = std::vector<std::pair<int, UINT>>;

// The bar is not made in SetUp: tests choose its sides and flat style, and some build a new one
// for each case of a table.
class ToolBarTest : public AppFixture {
 protected:
  static constexpr int kFrameW = 600, kFrameH = 300, kBarH = 23;

  void SetUp() override {
    AppFixture::SetUp();
    system->bNewShell = 1;
    // The application only borrows the fixture's member, so TearDown has to take the pointer back
    // before prompt is destroyed.
    app->pCurPromptWin = &prompt;
    // Process-wide: other tests leave them as they like.
    TStatusWin::uHowPrompt = 0;
    // A tip pointer left by an earlier test could name a dead object, and a leftover count would
    // disturb the timing tests, which expect 0 whenever the long first wait applies.
    TToolTip::VisibleToolTip = nullptr;
    TToolTip::iToolTipVisible = 0;
  }
  void TearDown() override {
    app->pCurPromptWin = nullptr;
    AppFixture::TearDown();
  }

  // A frame at (100, 100) with a bar along its top and the tools of the
  // tests' resources.
  void MakeBar(UINT sides = 0, int flat = 0) {
    // The frame comes from the heap without a matching delete: its window deletes it when
    // DestroyWindow runs.
    frame = new Frame(100, 100, kFrameW, kFrameH);
    ASSERT_TRUE(frame->Create());
    SetActiveWindow(frame->hWnd);
    bar = new Bar(frame, sides, flat);
    // The bar's constructor already makes the window, so there is no Create call as there is for
    // the frame.
    ASSERT_TRUE(bar->hWnd);
    bar->MoveWin(0, 0, kFrameW, kBarH, 1);
    // Sides are numbered 0 top, 1 left, 2 bottom, 3 right, and the side commands are 60 plus that
    // number. The places are in the frame's client coordinates: the bottom one starts at y = 300 -
    // 23 = 277, the right one at x = 600 - 27 = 573.
    bar->SetSizeRect(0, 0, 0, kFrameW, kBarH);
    bar->SetSizeRect(1, 0, 0, 27, kFrameH);
    bar->SetSizeRect(2, 0, kFrameH - kBarH, kFrameW, kBarH);
    bar->SetSizeRect(3, kFrameW - 27, 0, 27, kFrameH);
    menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 901, "KVO-1");
    AppendMenuA(menu, MF_STRING, 902, "KVO-2");
    // Tests address rows by index: 3 is the gap, 4 the menu button, 5 the label. Rows with a null
    // control have it made by the bar; the kToolOwn row brings its own, which needs the bar to
    // exist first.
    rows = {{kToolPush, kPush, 0, 0, nullptr},
            {kToolToggle, kToggle, 0, 0, nullptr},
            {kToolRadio, kRadio, 0, 0, nullptr},
            {kToolGap, 0, 8, 8, nullptr},
            {kToolOwn, kMenu, 0, 0, new TMenuBut(bar, kMenu, menu, frame->hWnd)},
            {kToolLabel, kLabel, 60, 0, nullptr},
            {kToolPush, kLongTip, 0, 0, nullptr},
            {kToolPush, kBare, 0, 0, nullptr}};
    // The bar writes into this table: it fills in sizes, and it clears the control pointers when
    // another table replaces it.
    bar->SetTools(rows.data(), int(rows.size()));
    // Lets the first painting happen, so that tests can read pixels straight away.
    kivo::ui::pumpUntilIdle();
  }
  void TearDownBar() {
    // Heap windows go with their windows: the bar with its frame.
    if (frame) DestroyWindow(frame->hWnd);
    // Both objects were deleted with their windows, so the pointers must not be used again.
    frame = nullptr, bar = nullptr;
    // The popup menu belongs to the test, not to the button that shows it, and is freed once that
    // button is gone.
    if (menu) DestroyMenu(menu);
    menu = nullptr;
  }

  HWND tool(int id) { return GetDlgItem(bar->hWnd, id); }
  // The cast gives null if the window's object is not a tool control.
  TToolCtrl* ctrl(int id) { return dynamic_cast<TToolCtrl*>(TWin::GetWin(tool(id))); }
  // In screen coordinates, which is what injectMouse takes.
  POINT centre(int id) {
    RECT r;
    GetWindowRect(tool(id), &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  POINT onBar(int x, int y) {
    POINT p{x, y};
    ClientToScreen(bar->hWnd, &p);
    return p;
  }
  // Emptying the queue after each event makes the tool react before the next event arrives. If the
  // event opens a menu, this call returns only after the menu has closed.
  void mouse(UINT message, POINT p) {
    kivo::ui::injectMouse(message, p);
    kivo::ui::pumpUntilIdle();
  }
  void click(POINT p) {
    // The move comes first, as with a real pointer, so the tool knows the pointer is over it
    // before the press.
    mouse(WM_MOUSEMOVE, p);
    mouse(WM_LBUTTONDOWN, p);
    mouse(WM_LBUTTONUP, p);
  }
  // Time passes in small steps: a timer fires once per step at most.
  void wait(int ms) {
    // The wait is rounded up to whole steps: wait(25) advances the clock by 30 ms.
    for (int t = 0; t < ms; t += 10) {
      clock.advance(10);
      kivo::ui::pumpUntilIdle();
    }
  }
  // Hands over the list and leaves an empty one, so a check sees only what was sent since the last
  // take.
  Commands take() { return std::exchange(frame->commands, {}); }
  COLORREF pixel(HWND w, int x, int y) {
    HDC dc = GetDC(w);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(w, dc);
    return c;
  }
  // Reads the screen instead of one window, so that drawing across window borders, like the drag
  // frame, is seen too.
  COLORREF screenPixel(POINT p) {
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    COLORREF c = GetPixel(dc, p.x, p.y);
    DeleteDC(dc);
    return c;
  }

  PromptLine prompt;
  Frame* frame = nullptr;
  Bar* bar = nullptr;
  HMENU menu = nullptr;
  // Has to outlive its use by the bar, which still writes to the old table when a new one is set;
  // a table local to MakeBar would be gone by then.
  std::vector<TToolMap> rows;
};

TEST_F(ToolBarTest, LayoutPlacesTheToolsOneAfterAnother) {
  MakeBar();
  // The first tool starts at x = 2 and each one adds its width: 2, 27, 52, then 52 + 25 + 8 for
  // the gap gives 85, then 110, the 60 wide label leads to 170, and the last is at 195.
  std::vector<std::pair<int, TPoint>> expected = {{kPush, {2, 4}}, {kToggle, {27, 4}}, {kRadio, {52, 4}},
                                                  {kMenu, {85, 4}}, {kLabel, {110, 4}}, {kLongTip, {170, 4}},
                                                  {kBare, {195, 4}}};
  for (auto& [id, at] : expected) {
    RECT r;
    GetWindowRect(tool(id), &r);
    POINT p{r.left, r.top};
    ScreenToClient(bar->hWnd, &p);
    EXPECT_EQ(TPoint(p), at) << id;
  }
  EXPECT_EQ(rows[0].width, 25);
  EXPECT_EQ(rows[0].height, 22);
  EXPECT_EQ(rows[3].width, 8) << "a gap keeps its room";
  EXPECT_EQ(rows[5].width, 60);
  // A label given only a width keeps its zero height; the default size is not filled in.
  EXPECT_EQ(rows[5].height, 0);

  // A vertical bar stacks them.
  bar->Orientation(1);
  EXPECT_TRUE(bar->Vertical());
  RECT r;
  GetWindowRect(tool(kToggle), &r);
  POINT p{r.left, r.top};
  ScreenToClient(bar->hWnd, &p);
  // The second tool lies one tool height of 22 below the first, which starts at 4.
  EXPECT_EQ(TPoint(p), TPoint(1, 4 + 22));
  TearDownBar();
}

TEST_F(ToolBarTest, ClicksSendTheirCommands) {
  MakeBar();
  // The cases share one bar and run in order, so state carries over: the radio tool stays on after
  // its case, which is checked after the loop. A case that holds Shift or disables a tool must
  // undo that itself.
  struct {
    const char* what;
    std::function<void()> act;
    Commands sent;
  } cases[] = {
      {"push", [&] { click(centre(kPush)); }, {{kPush, 0}}},
      {"Shift-click on a push button sends N + 1",
       [&] {
         kivo::ui::injectKey(VK_SHIFT, true);
         click(centre(kPush));
         kivo::ui::injectKey(VK_SHIFT, false);
       },
       {{kPush + 1, 0}}},
      {"toggle on, then off", [&] { click(centre(kToggle)), click(centre(kToggle)); }, {{kToggle, 1}, {kToggle, 0}}},
      {"radio-style: a second click on it sends nothing", [&] { click(centre(kRadio)), click(centre(kRadio)); },
       {{kRadio, 1}}},
      {"a quick click on a menu button", [&] { click(centre(kMenu)); }, {{kMenu, 0}}},
      {"a label sends nothing", [&] { click(centre(kLabel)); }, {}},
      {"press, move out, release",
       [&] {
         POINT out = centre(kPush);
         // 100 pixels down is well outside both the tool and the bar, so events arrive at the tool
         // only through the mouse capture.
         out.y += 100;
         mouse(WM_LBUTTONDOWN, centre(kPush));
         mouse(WM_MOUSEMOVE, out);
         mouse(WM_LBUTTONUP, out);
       },
       {}},
      {"press, move out and back in, release",
       [&] {
         POINT out = centre(kPush);
         out.y += 100;
         mouse(WM_LBUTTONDOWN, centre(kPush));
         mouse(WM_MOUSEMOVE, out);
         mouse(WM_MOUSEMOVE, centre(kPush));
         mouse(WM_LBUTTONUP, centre(kPush));
       },
       {{kPush, 0}}},
      {"a disabled tool swallows clicks",
       [&] {
         bar->Enable(kPush, 0);
         click(centre(kPush));
         bar->Enable(kPush, 1);
       },
       {}},
  };
  for (auto& c : cases) {
    take();
    c.act();
    EXPECT_EQ(take(), c.sent) << c.what;
    // Whatever way a press ends, it must not leave the mouse captured.
    EXPECT_EQ(GetCapture(), nullptr) << c.what;
  }
  EXPECT_EQ(bar->Get(kToggle), 0);
  EXPECT_EQ(bar->Get(kRadio), 1);
  EXPECT_EQ(bar->Get(4242), 0) << "no such tool";
  // Set changes the state without telling the frame: the list below holds only the command of the
  // click.
  bar->Set(kRadio, 0);
  bar->Enable(4242, 0);  // nothing to do
  click(centre(kRadio));
  EXPECT_EQ(take(), (Commands{{kRadio, 1}})) << "turned off by the program, on again by a click";
  TearDownBar();
}

TEST_F(ToolBarTest, PressedLookFollowsThePointer) {
  MakeBar();
  HWND push = tool(kPush);
  // The edge colours tell the look apart at pixel (0, 0): white for a raised tool, black for a
  // sunken one.
  const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0), blue = RGB(0, 0, 255);
  EXPECT_EQ(pixel(push, 0, 0), white) << "raised";
  EXPECT_EQ(pixel(push, 6, 6), blue) << "the image at offset 2";
  POINT out = centre(kPush);
  out.y += 100;
  mouse(WM_MOUSEMOVE, centre(kPush));
  mouse(WM_LBUTTONDOWN, centre(kPush));
  // The values checked here and in the flat test fit two flags: 1 for the pointer being over the
  // tool, 2 for the button being held. Pressed and inside is 3, pressed and outside is 2.
  EXPECT_EQ(ctrl(kPush)->iState, 3);
  EXPECT_EQ(pixel(push, 0, 0), black) << "sunken";
  // (7, 7) at offset 3 is the same image pixel as (6, 6) at offset 2: the image moves one pixel
  // with the press.
  EXPECT_EQ(pixel(push, 7, 7), blue) << "the image at offset 3";
  mouse(WM_MOUSEMOVE, out);
  EXPECT_EQ(ctrl(kPush)->iState, 2);
  EXPECT_EQ(pixel(push, 0, 0), white) << "raised while the pointer is outside";
  mouse(WM_MOUSEMOVE, centre(kPush));
  EXPECT_EQ(ctrl(kPush)->iState, 3);
  EXPECT_EQ(pixel(push, 0, 0), black) << "sunken again";
  mouse(WM_LBUTTONUP, out);
  EXPECT_EQ(ctrl(kPush)->iState, 0);

  bar->Enable(kPush, 0);
  // The disabled look shows only once the repaint has been handled.
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(pixel(push, 6, 6), RGB(128, 128, 128)) << "the disabled image in the shadow colour";
  EXPECT_EQ(pixel(push, 7, 7), RGB(128, 128, 128));
  EXPECT_EQ(pixel(push, 14, 14), RGB(255, 255, 255)) << "and its highlight one pixel down and right";

  // An on toggle is sunken over a checkerboard of face and highlight.
  click(centre(kToggle));
  EXPECT_EQ(pixel(tool(kToggle), 0, 0), black);
  // Direct neighbours in a checkerboard differ, so the test need not know which colour comes
  // first.
  EXPECT_NE(pixel(tool(kToggle), 20, 2), pixel(tool(kToggle), 21, 2));
  TearDownBar();
}

TEST_F(ToolBarTest, FlatButtonsShowAFrameOnlyWhileHot) {
  MakeBar(0, 1);
  HWND push = tool(kPush);
  const COLORREF face = RGB(192, 192, 192);
  // A corner in the face colour means that no edge is drawn.
  EXPECT_EQ(pixel(push, 0, 0), face);
  mouse(WM_MOUSEMOVE, centre(kPush));
  EXPECT_EQ(ctrl(kPush)->iState, 1);
  EXPECT_EQ(pixel(push, 0, 0), RGB(255, 255, 255));
  // The test sends the notice that the pointer left by hand, so the tool cools down without
  // waiting for anything.
  SendMessageA(push, kMsgPointerLeft, 0, 0);
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(ctrl(kPush)->iState, 0);
  EXPECT_EQ(pixel(push, 0, 0), face);
  TearDownBar();
}

TEST_F(ToolBarTest, MenuButtonOpensItsMenuAfterAHold) {
  MakeBar();
  RECT button;
  GetWindowRect(tool(kMenu), &button);
  RECT popup{};
  bool opened = false;
  Script script;
  script.onOpen = [&] {
    opened = true;
    GetWindowRect(FindWindowA("#32768", nullptr), &popup);
    // Escape has to be queued here: the menu runs its own loop inside wait, which would not return
    // while the menu stays open.
    kivo::ui::injectKey(VK_ESCAPE, true);
    kivo::ui::injectKey(VK_ESCAPE, false);
  };
  mouse(WM_MOUSEMOVE, centre(kMenu));
  mouse(WM_LBUTTONDOWN, centre(kMenu));
  // The two waits bracket the hold time: nothing has opened after 340 ms, and the menu is there by
  // 360 ms.
  wait(340);
  EXPECT_FALSE(opened);
  wait(20);
  EXPECT_TRUE(opened);
  EXPECT_EQ(popup.left, button.left);
  // The menu overlaps the button's bottom row by one pixel.
  EXPECT_EQ(popup.top, button.bottom - 1);
  mouse(WM_LBUTTONUP, centre(kMenu));
  EXPECT_EQ(take(), Commands{}) << "the hold sends no command";
  EXPECT_EQ(ctrl(kMenu)->iState, 0);
  EXPECT_EQ(GetCapture(), nullptr);

  // An empty menu never opens.
  while (GetMenuItemCount(menu) > 0) DeleteMenu(menu, 0, MF_BYPOSITION);
  opened = false;
  mouse(WM_LBUTTONDOWN, centre(kMenu));
  wait(500);
  EXPECT_FALSE(opened);
  mouse(WM_LBUTTONUP, centre(kMenu));
  // With nothing to open, even a long hold ends as an ordinary click and sends the command.
  EXPECT_EQ(take(), (Commands{{kMenu, 0}}));
  TearDownBar();
}

TEST_F(ToolBarTest, SideMenuOffersTheAllowedSides) {
  struct {
    UINT sides;
    std::vector<std::pair<int, std::string>> items;
  } cases[] = {
      {0, {}},
      {1, {{60, "&Top"}, {62, "&Bottom"}}},
      {2, {{61, "&Left"}, {63, "&Right"}}},
      {3, {{60, "&Top"}, {61, "&Left"}, {62, "&Bottom"}, {63, "&Right"}}},
  };
  for (auto& c : cases) {
    MakeBar(c.sides);
    HMENU m = bar->BuildPopupMenu();
    std::vector<std::pair<int, std::string>> items;
    // BuildPopupMenu may give null when no side is allowed; the loop then does nothing and the
    // item list stays empty.
    for (int i = 0; m && i < GetMenuItemCount(m); ++i) {
      char text[32] = "";
      GetMenuStringA(m, UINT(i), text, sizeof text, MF_BYPOSITION);
      items.push_back({int(GetMenuItemID(m, i)), text});
      bool checked = GetMenuState(m, UINT(i), MF_BYPOSITION) & MF_CHECKED;
      // The bar starts at the top, whose id is 60. With left and right only, no item has that id,
      // so none may be checked.
      EXPECT_EQ(checked, GetMenuItemID(m, i) == 60) << "the current side is checked";
    }
    EXPECT_EQ(items, c.items) << c.sides;
    if (m) DestroyMenu(m);

    bool opened = false;
    Script script;
    script.onOpen = [&] {
      opened = true;
      kivo::ui::injectKey(VK_UP, true);  // the last item
      kivo::ui::injectKey(VK_UP, false);
      kivo::ui::injectKey(VK_RETURN, true);
      kivo::ui::injectKey(VK_RETURN, false);
    };
    // x = 300 lies past the last tool, which ends at 195 + 25 = 220, so the press reaches the bar
    // itself.
    mouse(WM_RBUTTONDOWN, onBar(300, 10));
    mouse(WM_RBUTTONUP, onBar(300, 10));
    EXPECT_EQ(opened, c.sides != 0) << c.sides;
    if (c.sides) {
      EXPECT_EQ(take(), (Commands{{c.items.back().first, 0}})) << "the frame gets the side's command";
      // Closing the menu clears the prompt line.
      EXPECT_EQ(prompt.shown.back(), "");
    }
    TearDownBar();
  }
}

TEST_F(ToolBarTest, DraggingTheBar) {
  RECT clip{};
  // The drop point picks the side among the allowed ones. At (5, 100) the pointer is at the left
  // edge, but with only top and bottom allowed y = 100 lies in the upper half of the 300 high
  // frame, so the bar stays at the top and sends nothing.
  struct {
    const char* what;
    UINT sides;
    POINT to;  // frame client coordinates
    bool loseCapture;
    Commands sent;
  } cases[] = {
      {"cannot move", 0, {300, 290}, false, {}},
      {"dropped on the bottom", 1, {300, 290}, false, {{62, 0}}},
      {"dropped on its own side", 1, {300, 40}, false, {}},
      {"top and bottom only: the left edge is the top half", 1, {5, 100}, false, {}},
      {"lost capture", 1, {300, 290}, true, {}},
      {"dropped on the right", 3, {590, 150}, false, {{63, 0}}},
  };
  for (auto& c : cases) {
    MakeBar(c.sides);
    // A second window that can take the mouse capture away in the middle of a drag.
    Frame other(0, 0, 10, 10);
    ASSERT_TRUE(other.Create());
    SetActiveWindow(frame->hWnd);
    POINT target = c.to;
    ClientToScreen(frame->hWnd, &target);
    // A point in the bottom side's frame, to see it drawn.
    POINT strip{300, kFrameH - 2};
    ClientToScreen(frame->hWnd, &strip);
    COLORREF before = screenPixel(strip);

    mouse(WM_LBUTTONDOWN, onBar(300, 10));
    // Two pixels across and one down are still a click's tremble, so no drag may start.
    mouse(WM_MOUSEMOVE, onBar(302, 11));
    EXPECT_FALSE(bar->bDragging) << c.what << ": not beyond the double-click distance";
    mouse(WM_MOUSEMOVE, onBar(320, 12));
    EXPECT_EQ(bool(bar->bDragging), c.sides != 0) << c.what;
    mouse(WM_MOUSEMOVE, target);
    if (c.sides) {
      EXPECT_EQ(GetCapture(), bar->hWnd) << c.what;
      GetClipCursor(&clip);
      // During a drag the pointer is confined to the frame, which covers (100, 100) to (700, 400)
      // on the screen.
      EXPECT_EQ(TRect(clip), TRect(100, 100, 100 + kFrameW, 100 + kFrameH)) << c.what;
      if (c.sent == Commands{{62, 0}}) {
        EXPECT_NE(screenPixel(strip), before) << c.what << ": the frame is drawn";
      }
    }
    if (c.loseCapture) {
      // Windows tells the bar that it lost the capture, and the bar must give up the drag without
      // taking the capture back.
      SetCapture(other.hWnd);
      kivo::ui::pumpUntilIdle();
      EXPECT_FALSE(bar->bDragging) << c.what;
      EXPECT_EQ(GetCapture(), other.hWnd) << c.what << ": the new holder keeps it";
      // Frees the capture held by the other window, so that the check for no holder at the end
      // fits this case too.
      ReleaseCapture();
    }
    mouse(WM_LBUTTONUP, target);
    EXPECT_EQ(take(), c.sent) << c.what;
    EXPECT_FALSE(bar->bDragging) << c.what;
    // What the drag drew on the screen has to be wiped exactly, also after a drag that was broken
    // off.
    EXPECT_EQ(screenPixel(strip), before) << c.what << ": the frame is gone";
    EXPECT_EQ(GetCapture(), nullptr) << c.what;
    GetClipCursor(&clip);
    EXPECT_EQ(TRect(clip), TRect(0, 0, 1024, 768)) << c.what;
    // Exactly one start and one end are reported, even when the capture was lost before the button
    // came up.
    EXPECT_EQ(bar->captured, c.sides ? std::vector<int>({1, 0}) : std::vector<int>()) << c.what;
    TearDownBar();
  }
}

TEST_F(ToolBarTest, SideUnderThePointerOnAllFourSides) {
  MakeBar(3);
  // The last two points lie near no edge and straddle the middle line at y = 150: 140 goes to the
  // top, 160 to the bottom.
  struct {
    POINT p;  // frame client coordinates
    UINT side;
  } cases[] = {{{300, 10}, 0}, {{10, 150}, 1}, {{300, 290}, 2}, {{590, 150}, 3}, {{300, 140}, 0}, {{300, 160}, 2}};
  for (auto& c : cases) {
    POINT p = c.p;
    // NewBarOrient takes the point in the bar's own client coordinates.
    MapWindowPoints(frame->hWnd, bar->hWnd, &p, 1);
    EXPECT_EQ(bar->NewBarOrient(p), c.side) << c.p.x << "," << c.p.y;
  }
  // No places set yet: the bar stays where it is.
  for (int side = 0; side < 4; ++side) bar->SetSizeRect(UINT(side), 0, 0, 0, 0);
  bar->Orientation(2);
  EXPECT_EQ(bar->NewBarOrient(TPoint(5, 5)), 2u);
  TearDownBar();
}

TEST_F(ToolBarTest, TipTiming) {
  MakeBar();
  // The waits bracket the tips' times: 490 and 510 ms around the first tip's 500, then 40 and 60
  // ms around the 50 that apply shortly after another tip was shown.
  TToolTip* pushTip = ctrl(kPush)->pToolTip;
  TToolTip* toggleTip = ctrl(kToggle)->pToolTip;
  ASSERT_TRUE(pushTip && toggleTip);
  EXPECT_EQ(std::string(pushTip->szText), "Open library");
  ASSERT_GT(pushTip->size.cx, 7);

  mouse(WM_MOUSEMOVE, centre(kPush));
  EXPECT_EQ(prompt.shown.back(), "Opens a KVO library") << "the prompt comes at once";
  wait(490);
  EXPECT_FALSE(IsWindowVisible(pushTip->hWnd));
  wait(20);
  EXPECT_TRUE(IsWindowVisible(pushTip->hWnd)) << "the first tip after 500 ms";
  EXPECT_EQ(TToolTip::VisibleToolTip, pushTip);
  // The count is 2 while a tip is up and back at 0 once the quarter second after the last tip has
  // passed; only then does the long wait apply again.
  EXPECT_EQ(TToolTip::iToolTipVisible, 2);
  RECT r;
  GetWindowRect(pushTip->hWnd, &r);
  POINT c = centre(kPush);
  // The tip sits 6 right of and 19 below the pointer, which rests at the tool's centre.
  EXPECT_EQ(TRect(r), TRect(c.x + 6, c.y + 19, c.x + 6 + pushTip->size.cx, c.y + 19 + pushTip->size.cy));

  // The pointer goes on to the next tool within 250 ms.
  SendMessageA(tool(kPush), kMsgPointerLeft, 0, 0);
  EXPECT_FALSE(IsWindowVisible(pushTip->hWnd));
  EXPECT_EQ(prompt.shown.back(), "");
  mouse(WM_MOUSEMOVE, centre(kToggle));
  wait(40);
  EXPECT_FALSE(IsWindowVisible(toggleTip->hWnd));
  wait(20);
  EXPECT_TRUE(IsWindowVisible(toggleTip->hWnd)) << "the next tip after 50 ms";
  wait(300);
  EXPECT_EQ(TToolTip::VisibleToolTip, toggleTip) << "the first tip's quarter second takes nothing from it";
  EXPECT_EQ(TToolTip::iToolTipVisible, 2);

  // The pointer leaves the tool without word: the tip goes by itself.
  mouse(WM_MOUSEMOVE, onBar(400, 10));
  // No leave message was sent for this move, so the tip itself has to notice within 60 ms that the
  // pointer is elsewhere.
  wait(60);
  EXPECT_FALSE(IsWindowVisible(toggleTip->hWnd));
  SendMessageA(tool(kToggle), kMsgPointerLeft, 0, 0);

  // Later than 250 ms the wait is the long one again.
  wait(300);
  EXPECT_EQ(TToolTip::iToolTipVisible, 0);
  mouse(WM_MOUSEMOVE, centre(kPush));
  // Twice the short wait without a tip shows that the long one is in force; 420 ms more bring the
  // total to 520.
  wait(100);
  EXPECT_FALSE(IsWindowVisible(pushTip->hWnd));
  wait(420);
  EXPECT_TRUE(IsWindowVisible(pushTip->hWnd));
  // Returns 1 when it hid a tip and 0 when there was none to hide.
  EXPECT_EQ(TToolTip::HideAny(), 1);
  EXPECT_FALSE(IsWindowVisible(pushTip->hWnd));
  EXPECT_EQ(TToolTip::HideAny(), 0);
  TearDownBar();
  // Destroying the bar must not leave the shared pointer on a dead tip.
  EXPECT_EQ(TToolTip::VisibleToolTip, nullptr);
}

TEST_F(ToolBarTest, TipsStayOnScreenAndNeedText) {
  kivo::ui::setScreenSize(400, 300);
  MakeBar();
  TToolTip* tip = ctrl(kLongTip)->pToolTip;
  ASSERT_TRUE(tip);
  POINT c = centre(kLongTip);
  // The tool's centre is at x = 282, so the tip would start at 288 and passes the edge if it is
  // wider than 112.
  ASSERT_GT(c.x + 6 + tip->size.cx, 400) << "the test needs a tip that would pass the edge";
  mouse(WM_MOUSEMOVE, c);
  wait(520);
  ASSERT_TRUE(IsWindowVisible(tip->hWnd));
  RECT r;
  GetWindowRect(tip->hWnd, &r);
  // The tip is shifted left until it ends at the screen's edge; its top keeps the usual distance
  // from the pointer.
  EXPECT_EQ(r.right, 400);
  EXPECT_EQ(r.top, c.y + 19);
  SendMessageA(tool(kLongTip), kMsgPointerLeft, 0, 0);

  // A tool without tip text shows none; a label has no tip at all.
  TToolTip* none = ctrl(kBare)->pToolTip;
  // The tip object exists even without text, with width zero, so that Rename can fill it later.
  ASSERT_TRUE(none);
  EXPECT_EQ(none->size.cx, 0);
  mouse(WM_MOUSEMOVE, centre(kBare));
  wait(600);
  EXPECT_FALSE(IsWindowVisible(none->hWnd));
  EXPECT_EQ(ctrl(kLabel)->pToolTip, nullptr);
  ctrl(kBare)->Rename("KVX");
  EXPECT_GT(none->size.cx, 0);
  TearDownBar();
}

TEST_F(ToolBarTest, PointerLeftWhileAnotherPromptShows) {
  MakeBar();
  mouse(WM_MOUSEMOVE, centre(kPush));
  wait(520);
  TToolTip* tip = ctrl(kPush)->pToolTip;
  ASSERT_TRUE(IsWindowVisible(tip->hWnd));
  // A nonzero value says that some other prompt holds the line. Leaving the tool must then still
  // hide the tip and reset the state, but write nothing to the line.
  TStatusWin::uHowPrompt = 6;
  prompt.shown.clear();
  SendMessageA(tool(kPush), kMsgPointerLeft, 0, 0);
  EXPECT_FALSE(IsWindowVisible(tip->hWnd));
  EXPECT_TRUE(prompt.shown.empty()) << "the other prompt stays";
  EXPECT_EQ(ctrl(kPush)->iState, 0);
  TStatusWin::uHowPrompt = 0;
  TearDownBar();
}

TEST_F(ToolBarTest, WhatsThisAsksForTheToolsHelp) {
  MakeBar();
  // The application keeps only the pointer, so it is set back to null before this array goes out
  // of scope.
  char helpFile[] = "kivo.hlp";
  app->pszHelpFile = helpFile;
  std::vector<std::pair<UINT, UINT_PTR>> help;
  kivo::ui::setWinHelpHandler([&](HWND, const char*, UINT command, UINT_PTR data) {
    help.push_back({command, data});
    return TRUE;
  });
  WakeOnRightButton waker;
  Script script;
  script.onOpen = [&] {
    // Down selects the menu's first item and Return chooses it.
    kivo::ui::injectKey(VK_DOWN, true);
    kivo::ui::injectKey(VK_DOWN, false);
    kivo::ui::injectKey(VK_RETURN, true);
    kivo::ui::injectKey(VK_RETURN, false);
  };
  mouse(WM_RBUTTONDOWN, centre(kToggle));
  mouse(WM_RBUTTONUP, centre(kToggle));
  // Command 1 is HELP_CONTEXT, and the tool's own id serves as the help context.
  EXPECT_EQ(help, (std::vector<std::pair<UINT, UINT_PTR>>{{1u, UINT_PTR(kToggle)}}));
  EXPECT_EQ(take(), Commands{}) << "no tool command";
  app->pszHelpFile = nullptr;
  TearDownBar();
}

TEST_F(ToolBarTest, ANewTableClosesTheOldTools) {
  MakeBar();
  // The handles are kept because a lookup by id finds only the tools of the current table.
  HWND oldPush = tool(kPush), oldMenu = tool(kMenu);
  std::vector<TToolMap> second = {{kToolPush, kRadio, 0, 0, nullptr}};
  bar->SetTools(second.data(), int(second.size()));
  kivo::ui::pumpUntilIdle();
  EXPECT_FALSE(IsWindow(oldPush));
  EXPECT_FALSE(IsWindow(oldMenu));
  for (auto& row : rows) EXPECT_EQ(row.ctrl, nullptr) << row.id << ": no dead tool left in the old table";
  EXPECT_TRUE(IsWindow(tool(kRadio)));
  // The first table again: its buttons are made anew.
  rows[4].ctrl = new TMenuBut(bar, kMenu, menu, frame->hWnd);
  bar->SetTools(rows.data(), int(rows.size()));
  kivo::ui::pumpUntilIdle();
  EXPECT_TRUE(IsWindow(tool(kPush)));
  click(centre(kPush));
  EXPECT_EQ(take(), (Commands{{kPush, 0}}));
  TearDownBar();
}

}  // namespace
