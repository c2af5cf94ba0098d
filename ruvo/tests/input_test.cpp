/*
 * Drives the cursor, caret, clipboard, mouse and keyboard wrappers against the headless desktop
 * and reads the outcome back through plain Win32 calls, pixels or the messages a window receives.
 * Input is injected and then pumped, and the caret blinks on the fixture's clock, which the tests
 * move by hand. Much of this state belongs to the desktop and not to a window, so tests that
 * change a setting such as the double-click time, the button swap or the key states set it back
 * before they end.
 */
#include "ruvo/input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "desktop/gdi/gdi.h"
#include "desktop/headless.h"
#include "ruvo/tests/testapp.h"
#include "ruvo/win.h"

namespace {

using ruvotest::AppFixture;

// A borderless popup, so its client area is the window itself: 200 by 100 with its corner at 50,40
// on the screen. The pixel and clipping numbers below rest on this.
class Plain : public TWin {
 public:
  Plain() : TWin("RuvoInputWin", nullptr, 0) {
    wca.dwStyle = WS_POPUP | WS_VISIBLE;
    wca.x = 50, wca.y = 40, wca.cx = 200, wca.cy = 100;
  }
  ~Plain() override {
    // The handle may be dead already or belong to another object by now, so the window is
    // destroyed only while it still maps to this one.
    if (IsWindow(hWnd) && GetWin(hWnd) == this) DestroyWindow(hWnd);
  }
};

constexpr COLORREF kWhite = RGB(255, 255, 255);

TEST_F(AppFixture, CursorGuardsRestoreInReverse) {
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  TCursor::Set(arrow);
  // ShowCursor answers the new count, so one less is the count before the call; the next line
  // takes the probe back.
  int count = ShowCursor(TRUE) - 1;
  ShowCursor(FALSE);
  HCURSOR hand = LoadCursorA(app->hInst, "HAND");
  ASSERT_NE(hand, nullptr);
  {
    TWaitCursor wait;
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_WAIT));
    EXPECT_EQ(wait.hOldCursor, arrow);
    {
      TTempCursor own("HAND");
      EXPECT_EQ(GetCursor(), hand);
      {
        TStartCursor start;
        EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_APPSTARTING));
        // Each of the three live guards has raised the show count by one, and the probe's own step
        // is subtracted.
        EXPECT_EQ(ShowCursor(TRUE) - 1, count + 3);
        ShowCursor(FALSE);
      }
      EXPECT_EQ(GetCursor(), hand);
    }
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_WAIT));
  }
  EXPECT_EQ(GetCursor(), arrow);
  // With the guards gone the count is back at its start, so one Show gives count + 1 and one Hide
  // gives count.
  EXPECT_EQ(TCursor::Show(), count + 1);
  EXPECT_EQ(TCursor::Hide(), count);

  TTempCursor byId(210);  // a cursor resource by id
  EXPECT_EQ(GetCursor(), LoadCursorA(app->hInst, MAKEINTRESOURCEA(210)));
  // Two failed loads would also compare equal above, so null is ruled out separately.
  EXPECT_NE(GetCursor(), nullptr);
}

TEST_F(AppFixture, CursorPositionAndClip) {
  Plain w;
  ASSERT_TRUE(w.Create());
  TCursor::SetPos(300, 200);
  TPoint p;
  TCursor::GetPos(p);
  EXPECT_EQ(p, TPoint(300, 200));
  ASSERT_TRUE(TCursor::Clip(&w));  // the client area on the screen: 50,40 .. 250,140
  TCursor::GetPos(p);
  // Clipping pulls the pointer in at once. The right and bottom edges are excluded, so 300,200
  // lands on 249,139.
  EXPECT_EQ(p, TPoint(249, 139));
  TCursor c;
  c = TPoint(10, 10);
  EXPECT_EQ(c(), TPoint(50, 40));
  TCursor::Unclip();
  c = TPoint(10, 10);
  EXPECT_EQ(c(), TPoint(10, 10));
  kivo::ui::injectMouse(WM_MOUSEMOVE, POINT{77, 88});
  EXPECT_EQ(c(), TPoint(77, 88));  // the presenter moves the pointer
}

// A solid caret inverts its rectangle; a gray one inverts with the gray
// brush; it blinks on the clock and leaves nothing behind.
TEST_F(AppFixture, CaretShapesAndBlink) {
  Plain w;
  ASSERT_TRUE(w.Create());
  kivo::ui::pumpUntilIdle();
  struct {
    int gray;
    COLORREF inverted;
  } cases[] = {{0, RGB(0, 0, 0)}, {1, RGB(255, 255, 255) ^ GetSysColor(COLOR_BTNSHADOW)}};
  HDC dc = GetDC(w.hWnd);
  for (auto c : cases) {
    ASSERT_TRUE(TCaret::Create(&w, 2, 16, c.gray));
    TCaret::SetPos(10, 5);
    EXPECT_EQ(GetPixel(dc, 10, 5), kWhite) << "created hidden";
    TCaret::Show(&w);
    // The last pixel inside the caret: 10 + 2 - 1 = 11 and 5 + 16 - 1 = 20. The next two checks
    // look just past the right and bottom edges.
    COLORREF on = GetPixel(dc, 11, 20);
    if (c.gray) EXPECT_NE(on, kWhite);
    else EXPECT_EQ(on, c.inverted);
    EXPECT_EQ(GetPixel(dc, 12, 5), kWhite);  // 2 wide
    EXPECT_EQ(GetPixel(dc, 10, 21), kWhite);  // 16 high
    // A blink takes both steps: the clock must pass the blink time, and the pump must run what has
    // come due.
    clock.advance(TCaret::GetBlinkTime());
    kivo::ui::pumpUntilIdle();
    EXPECT_EQ(GetPixel(dc, 11, 20), kWhite) << "blinked off";
    clock.advance(TCaret::GetBlinkTime());
    kivo::ui::pumpUntilIdle();
    EXPECT_EQ(GetPixel(dc, 11, 20), on) << "blinked on";
    TCaret::Hide(&w);
    EXPECT_EQ(GetPixel(dc, 11, 20), kWhite);
    clock.advance(TCaret::GetBlinkTime());
    kivo::ui::pumpUntilIdle();
    EXPECT_EQ(GetPixel(dc, 11, 20), kWhite) << "a hidden caret does not blink";
    TCaret::Show(&w);
    // The object holds no caret of its own; assigning to it moves the one made by Create, and
    // calling it reads the position.
    TCaret caret;
    caret = TPoint(40, 5);
    EXPECT_EQ(GetPixel(dc, 11, 20), kWhite) << "moved away";
    EXPECT_EQ(GetPixel(dc, 41, 20), on);
    EXPECT_EQ(caret(), TPoint(40, 5));
    TCaret::Destroy();
    EXPECT_EQ(GetPixel(dc, 41, 20), kWhite);
  }
  ReleaseDC(w.hWnd, dc);
  EXPECT_TRUE(TCaret::SetBlinkTime(300));
  EXPECT_EQ(TCaret::GetBlinkTime(), 300u);
  TCaret::SetBlinkTime(530);
}

TEST_F(AppFixture, CaretSurvivesARepaint) {
  Plain w;
  ASSERT_TRUE(w.Create());
  kivo::ui::pumpUntilIdle();
  TCaret::Create(&w, 2, 10, 0);
  TCaret::SetPos(5, 5);
  TCaret::Show(&w);
  w.Invalidate(1);
  kivo::ui::pumpUntilIdle();  // the background is erased, the caret drawn again
  HDC dc = GetDC(w.hWnd);
  // Pixel 6,6 lies within the 2 by 10 caret at 5,5, and white inverted is black.
  EXPECT_EQ(GetPixel(dc, 6, 6), RGB(0, 0, 0));
  ReleaseDC(w.hWnd, dc);
  TCaret::Destroy();
}

TEST_F(AppFixture, ClipboardFormatsAndData) {
  Plain w;
  ASSERT_TRUE(w.Create());
  UINT square = TSystem::GetSystem()->uSquareTextFormat;
  // Registered formats are numbered from 0xC000 up, apart from predefined ones such as CF_TEXT,
  // which have no registered name and so give length 0 below.
  EXPECT_GE(square, 0xC000u);
  EXPECT_EQ(TClipBoard::RegisterFormat("squaretext"), square);  // names compare without case
  char name[32];
  EXPECT_EQ(TClipBoard::FormatName(WORD(square), name, sizeof name), 10);
  EXPECT_STREQ(name, "SquareText");
  EXPECT_EQ(TClipBoard::FormatName(CF_TEXT, name, sizeof name), 0);

  ASSERT_TRUE(TClipBoard::Open(&w));
  EXPECT_FALSE(OpenClipboard(nullptr)) << "open by another";
  // Emptying makes the window that opened the clipboard its owner, which the GetClipboardOwner
  // check below relies on.
  ASSERT_TRUE(TClipBoard::Clear());
  EXPECT_EQ(TClipBoard::NumFormats(), 0);
  UINT wanted[] = {square, CF_TEXT};
  EXPECT_EQ(TClipBoard::GetPriorityFormat(wanted, 2), 0);  // empty
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 6);
  std::memcpy(GlobalLock(h), "KVX-1", 6);
  GlobalUnlock(h);
  // From here the clipboard owns the memory, so the test must not free h itself.
  EXPECT_EQ(SetClipboardData(CF_TEXT, h), h);
  EXPECT_TRUE(TClipBoard::Available(CF_TEXT));
  EXPECT_FALSE(TClipBoard::Available(WORD(square)));
  // The first format in the list that is present wins: square is absent, so CF_TEXT is the answer.
  // An empty clipboard gives 0, and one holding none of the wanted formats gives -1.
  EXPECT_EQ(TClipBoard::GetPriorityFormat(wanted, 2), int(CF_TEXT));
  UINT other[] = {square};
  EXPECT_EQ(TClipBoard::GetPriorityFormat(other, 1), -1);
  EXPECT_EQ(GetClipboardOwner(), w.hWnd);
  ASSERT_TRUE(TClipBoard::Close());
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr) << "closed";

  ASSERT_TRUE(OpenClipboard(nullptr));
  HGLOBAL back = GetClipboardData(CF_TEXT);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(back)), "KVX-1");
  GlobalUnlock(back);
  EXPECT_EQ(EnumClipboardFormats(0), UINT(CF_TEXT));
  EXPECT_EQ(EnumClipboardFormats(CF_TEXT), 0u);
  EmptyClipboard();
  EXPECT_EQ(GlobalSize(h), 0u) << "the clipboard freed its data";
  CloseClipboard();
}

TEST_F(AppFixture, MouseCaptureAndSettings) {
  EXPECT_EQ(TMouse::Capture(), nullptr);
  Plain a, b;
  ASSERT_TRUE(a.Create());
  ASSERT_TRUE(b.Create());
  // Taking the capture answers the window that held it before, which is null the first time.
  EXPECT_EQ(TMouse::Capture(&a), nullptr);
  EXPECT_EQ(TMouse::Capture(), &a);
  EXPECT_EQ(TMouse::Capture(&b), &a);
  TMouse::Release();
  EXPECT_EQ(TMouse::Capture(), nullptr);

  EXPECT_EQ(TMouse::Present(), 1);
  UINT old = TMouse::DoubleClickTime();
  TMouse::DoubleClickTime(WORD(900));
  EXPECT_EQ(TMouse::DoubleClickTime(), 900u);
  TMouse::DoubleClickTime(WORD(old));

  EXPECT_FALSE(TMouse::SwapButtons(1));
  EXPECT_EQ(TMouse::ButtonsSwapped(), 1);
  // With swapped buttons the left button of the presenter is the right one.
  class Clicks : public Plain {
   public:
    int Mouse(UINT m, TPoint, UINT) override {
      // Moves are skipped so that they can't overwrite the button message under test.
      if (m != WM_MOUSEMOVE) last = m;
      return 1;
    }
    UINT last = 0;
  } c;
  ASSERT_TRUE(c.Create());
  // 60,50 lies in all three windows, which share one place; c was created last and is on top.
  kivo::ui::injectMouse(WM_LBUTTONDOWN, POINT{60, 50});
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(c.last, UINT(WM_RBUTTONDOWN));
  // The answer is the setting being replaced, so this both checks the swap and ends it.
  EXPECT_TRUE(TMouse::SwapButtons(0));
  EXPECT_EQ(TMouse::ButtonsSwapped(), 0);
}

TEST_F(AppFixture, KeyboardStateAndNames) {
  EXPECT_EQ(TKeyBoard::Type(), 4);
  EXPECT_EQ(TKeyBoard::NumFnKeys(), 12);
  EXPECT_EQ(TKeyBoard::CodePage(), 1252u);
  struct {
    int vk, arrow;
  } arrows[] = {{VK_LEFT, 1}, {VK_UP, 1}, {VK_RIGHT, 1}, {VK_DOWN, 1}, {VK_HOME, 0}, {'A', 0}};
  for (auto a : arrows) EXPECT_EQ(TKeyBoard::ArrowKey(a.vk), a.arrow) << a.vk;

  // Names from the lParam of real key messages.
  class Keys : public Plain {
   public:
    int Key(TMsg& m) override {
      if (m.message == WM_KEYDOWN) {
        char name[32];
        TKeyBoard::KeyName(long(m.lParam), name, sizeof name);
        names += std::string(name) + ",";
        // A key that is down has the high bit of its state set, which makes the value negative.
        shiftDown = TKeyBoard::State(VK_SHIFT) < 0;
      }
      return 1;
    }
    std::string names;
    bool shiftDown = false;
  } k;
  ASSERT_TRUE(k.Create());
  k.SetFocus();
  // No key is released yet. Shift comes last, because every key press overwrites shiftDown and the
  // final one decides it.
  for (int vk : {int('Q'), int('7'), VK_F1, VK_HOME, VK_DELETE, VK_RETURN, VK_SHIFT}) kivo::ui::injectKey(vk, true);
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(k.names, "Q,7,F1,Home,Delete,Enter,Shift,");
  EXPECT_TRUE(k.shiftDown);
  char keypad[16];
  // The scan code sits in bits 16 to 23 of the lParam. Without the extended flag in bit 24, code
  // 71 names the keypad key and not Home.
  TKeyBoard::KeyName(long(71) << 16, keypad, sizeof keypad);  // the same key without the extended flag
  EXPECT_STREQ(keypad, "Num 7");

  BYTE state[256];
  ASSERT_TRUE(TKeyBoard::GetState(state));
  EXPECT_EQ(state[VK_SHIFT] & 0x80, 0x80);
  EXPECT_EQ(state['B'], 0);
  state[VK_SHIFT] = 0;
  state[VK_CONTROL] = 0x80;
  TKeyBoard::SetState(state);
  EXPECT_GE(TKeyBoard::State(VK_SHIFT), 0);
  EXPECT_LT(TKeyBoard::State(VK_CONTROL), 0);
  // Control was set down in the table alone, so it has to be cleared there; the keys that were
  // injected are released below.
  state[VK_CONTROL] = 0;
  TKeyBoard::SetState(state);
  for (int vk : {int('Q'), int('7'), VK_F1, VK_HOME, VK_DELETE, VK_RETURN, VK_SHIFT}) kivo::ui::injectKey(vk, false);
  kivo::ui::pumpUntilIdle();
}

}  // namespace
