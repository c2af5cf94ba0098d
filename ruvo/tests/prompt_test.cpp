/*
 * Drives a status window inside a bare popup frame, without a real screen, and checks what it
 * stores and what it paints. The fixture builds the frame, then the bar as its child; each test
 * changes the bar, pumps the message queue so that paints and timers run, and then reads back
 * fields or single pixels. A pixel read before the pump would show the old picture. Some tests add
 * a second status window or a dialog prompt line on the same frame and destroy its window
 * themselves.
 */
#include "ruvo/prompt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "desktop/gdi/gdi.h"
#include "desktop/headless.h"
#include "ruvo/tests/testapp.h"

namespace {

using ruvotest::AppFixture;

// The width is chosen for round sums: the progress area runs from 1 to 401, which is 400 columns,
// so half a bar is 200 pixels.
constexpr int kBarWidth = 403, kBarHeight = 24;
// The inverted colour is the face with its bits flipped: 255 - 192 = 63 in each channel.
const COLORREF kFace = RGB(192, 192, 192), kInvertedFace = RGB(63, 63, 63);

class Frame : public TWin {
 public:
  // A popup without border or caption has a client area as large as the window, so the 500 by 200
  // given here can be used directly as client sizes.
  Frame() : TWin("RuvoPromptFrame", nullptr, 0) {
    wca.dwStyle = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
    wca.x = 20, wca.y = 30, wca.cx = 500, wca.cy = 200;
  }
  ~Frame() override {
    // The window may already be gone, or its handle may belong to another object by now; it is
    // destroyed only while it still maps back to this one.
    if (IsWindow(hWnd) && GetWin(hWnd) == this) DestroyWindow(hWnd);
  }
};

class PromptTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(frame.Create());
    // The frame must have its window first, as the bar is created as a child of it.
    bar = new TStatusWin(&frame, nullptr, kBarHeight, 0);
    bar->MoveWin(0, 100, kBarWidth, kBarHeight, 1);
    kivo::ui::pumpUntilIdle();
  }
  void TearDown() override {
    DestroyWindow(bar->hWnd);  // a heap object goes with its window
    AppFixture::TearDown();
  }
  // Takes client coordinates of the bar and reads what is painted there now, so pending paints
  // have to be pumped first.
  COLORREF pixel(int x, int y) {
    HDC dc = GetDC(bar->hWnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(bar->hWnd, dc);
    return c;
  }
  // Forces a full paint from the bar's stored state, which shows whether something drawn directly
  // also survives a later paint.
  void repaint() {
    bar->Invalidate(1);
    kivo::ui::pumpUntilIdle();
  }
  Frame frame;
  TStatusWin* bar = nullptr;
};

TEST_F(PromptTest, HowCodesOfStringPrompts) {
  HINSTANCE inst = app->hInst;
  // String 7 exists and 1234 does not. Codes 0 and 1 give an empty prompt, and 2 gives one blank.
  // With code 4 or 6 the string itself is shown. For the missing string, code 8 falls back to a
  // blank while 6 leaves the earlier text alone.
  struct {
    int id;
    UINT how;
    const char* shown;
    long barAfter;
  } cases[] = {
      {7, 0, "", 1000},       {7, 1, "", 1000},      {7, 2, " ", 1000},     {7, 4, "Seven", 1000},
      {1234, 8, " ", 1000},   {7, 6, "Seven", 1000}, {1234, 6, "start", 1000},  // missing: kept
      {0, 6, "", 0},  // id 0 hands a null text on: cleared, the bar closed
  };
  for (auto c : cases) {
    // Every case starts from the same known text and an open bar of 1000, so that both "kept" and
    // "cleared" can be told from the result.
    bar->Prompt("start", 0);
    bar->OpenBar(1000);
    EXPECT_EQ(bar->Prompt(inst, c.id, c.how, 0), c.id);
    EXPECT_STREQ(bar->szPrompt, c.shown) << c.id << "/" << c.how;
    EXPECT_EQ(bar->lBarTotal, c.barAfter) << c.id << "/" << c.how;
    // The last code used is kept in a static member, shared by all status windows.
    EXPECT_EQ(TStatusWin::uHowPrompt, c.how);
  }
}

TEST_F(PromptTest, LongTextsAreCutAtTheBuffersEnd) {
  // The prompt buffer takes 127 characters and the closing NUL, so 73 of the 200 are dropped.
  bar->Prompt(std::string(200, 'a').c_str(), 0);
  EXPECT_EQ(std::strlen(bar->szPrompt), 127u);
  // A character of two bytes that would be split is left out whole.
  bar->Prompt((std::string(126, 'a') + "\xC3\xA9" + "b").c_str(), 0);
  // After 126 letters one byte is free, but the next character needs two. Keeping half of it would
  // leave invalid UTF-8, so the text ends at 126.
  EXPECT_EQ(std::strlen(bar->szPrompt), 126u);
  bar->TimePrompt(std::string(300, 't').c_str(), 0);
  EXPECT_EQ(std::strlen(bar->szTimedPrompt), 255u);
  // Formatting goes through the application's text buffer first: 1101 characters become 1023
  // there, and then 127 in the prompt.
  std::string big(1100, 'x');
  bar->PromptFrm("%s!", big.c_str());
  EXPECT_EQ(std::strlen(app->szText), 1023u);
  EXPECT_EQ(std::strlen(bar->szPrompt), 127u);
  bar->PromptFrm("%d of %s", 3, "KVO-7");
  EXPECT_STREQ(bar->szPrompt, "3 of KVO-7");
}

TEST_F(PromptTest, TimedPromptHidesThePromptUntilItsTimerFires) {
  bar->Prompt("ordinary", 1);
  bar->TimePrompt("timed", 0);
  kivo::ui::pumpUntilIdle();
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  // The probe at (3, 5) reads background and not a letter, so its colour tells which of the two
  // prompts is in front.
  EXPECT_EQ(pixel(3, 5), highlight);
  bar->Prompt("stored", 1);
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(pixel(3, 5), highlight) << "the timed prompt stays in front";
  // The fixture's clock is moved by hand. At 1999 ms the timed prompt must still stand; one more
  // millisecond completes 2000 and lets the timer fire.
  clock.advance(1999);
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(pixel(3, 5), highlight);
  clock.advance(1);
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(bar->szTimedPrompt[0], '\0');
  EXPECT_EQ(pixel(3, 5), kFace);
  EXPECT_STREQ(bar->szPrompt, "stored");
  EXPECT_EQ(bar->Timer(2), 0);
}

// The bar area of the flat look: from x 1 to the width less 2, rows 3 to
// the height less 1.
TEST_F(PromptTest, ProgressBarInvertsItsShareAndKeepsItOnRepaint) {
  // A blank prompt leaves no letters in the area, so each probed pixel is either plain face or its
  // inversion.
  bar->Prompt(" ", 1);
  kivo::ui::pumpUntilIdle();
  // With these sizes left is 1, right is 401 and width is 400; right is the first column outside
  // the bar.
  const int left = 1, right = kBarWidth - 2, width = right - left, row = 10;
  bar->OpenBar(1000);
  bar->DrawBar(500);
  // upTo is the first column that is not inverted. For 500 of 1000 it is 1 + 200 = 201, so column
  // 200 must be dark and 201 plain.
  auto check = [&](int upTo, const char* when) {
    for (int x : {left, left + 1, upTo - 1}) EXPECT_EQ(pixel(x, row), kInvertedFace) << when << " x " << x;
    // A full bar has no plain rest; column 400 would then be expected in both colours.
    if (upTo < right) {
      for (int x : {upTo, right - 1}) EXPECT_EQ(pixel(x, row), kFace) << when << " x " << x;
    }
    // Rows 3 and 22 are the first and last of the bar, and row 23 is already outside.
    EXPECT_EQ(pixel(left, 3), kInvertedFace) << when;
    EXPECT_EQ(pixel(left, kBarHeight - 2), kInvertedFace) << when;
    EXPECT_NE(pixel(left, kBarHeight - 1), kInvertedFace) << when;
  };
  check(left + width / 2, "drawn");
  // Inverting twice gives the face back, so this catches a paint that loses the bar as well as one
  // that applies it a second time.
  repaint();
  check(left + width / 2, "repainted");
  bar->DrawBar(1000);
  check(right, "full");
  EXPECT_EQ(pixel(right, row), kFace) << "the bar ends at its right margin";
  bar->CloseBar();
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(pixel(left + 5, row), kFace);
}

// Leftmost dark column of a text drawn at x 0 of a memory surface.
int leftmostInk(const char* text) {
  // Gives the blank columns a letter has on its own left side, measured with the font a new memory
  // DC starts with. The result is -1 when no pure black pixel is found.
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bm = CreateCompatibleBitmap(screen, 60, 30);
  // The former bitmap is kept to be selected again later, because a bitmap still selected in a DC
  // cannot be deleted.
  HGDIOBJ old = SelectObject(mem, bm);
  PatBlt(mem, 0, 0, 60, 30, WHITENESS);
  SetBkMode(mem, TRANSPARENT);
  TextOutA(mem, 0, 0, text, int(std::strlen(text)));
  // Columns are the outer loop, so the first hit is the leftmost; the break leaves only the inner
  // loop and the test on found ends the outer one.
  int found = -1;
  for (int x = 0; x < 60 && found < 0; ++x)
    for (int y = 0; y < 30; ++y)
      if (GetPixel(mem, x, y) == RGB(0, 0, 0)) {
        found = x;
        break;
      }
  SelectObject(mem, old);
  DeleteObject(bm);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return found;
}

TEST_F(PromptTest, TextStartsSixPixelsInsideItsArea) {
  ASSERT_EQ(bar->xText, 0);
  bar->Prompt("H", 1);
  kivo::ui::pumpUntilIdle();
  int ink = -1;
  for (int x = 0; x < 40 && ink < 0; ++x)
    for (int y = 3; y < kBarHeight - 1; ++y)
      if (pixel(x, y) == RGB(0, 0, 0)) {
        ink = x;
        break;
      }
  // The letter's own left margin is part of where its ink appears, so it is measured apart and
  // added to the bar's offset.
  int reference = leftmostInk("H");
  ASSERT_GE(reference, 0);
  EXPECT_EQ(ink, TStatusWin::xTextOffs + reference);
}

TEST_F(PromptTest, BitmapMovesTheTextArea) {
  // Bitmap 200 is 12 pixels wide; the text area then starts 3 pixels after it, at 15 instead of 0.
  TStatusWin withPicture(&frame, nullptr, kBarHeight, 200);
  EXPECT_EQ(withPicture.bBitmap, 1);
  EXPECT_EQ(withPicture.xText, 12 + 3);
  withPicture.MoveWin(0, 140, kBarWidth, kBarHeight, 1);
  kivo::ui::pumpUntilIdle();
  // Mask black, image green inside: SRCAND then SRCINVERT leaves green;
  // outside the mask white meets black image: the face stays.
  HDC dc = GetDC(withPicture.hWnd);
  // The top row of the picture depends on both system flags, so it is computed here and not
  // written as a fixed number.
  int y = TSystem::GetSystem()->bLargeFonts + TSystem::GetSystem()->bNewShell + 2;
  EXPECT_EQ(GetPixel(dc, 2 + 5, y + 5), RGB(0, 128, 0));
  EXPECT_EQ(GetPixel(dc, 2 + 0, y + 0), kFace);
  ReleaseDC(withPicture.hWnd, dc);
  DestroyWindow(withPicture.hWnd);
}

class Cell : public TStatItem {
 public:
  Cell(TRect r) : TStatItem(r, 0) {}
  // The answer 5 differs from the bar's own 0, which makes it visible that a click really reached
  // this cell.
  int Mouse(UINT message, TPoint, UINT) override { return message == WM_LBUTTONDOWN ? 5 : 0; }
};

TEST_F(PromptTest, ItemsPaintIntoCellsAndTakeClicks) {
  const char* texts[] = {"NUM", "CAPS"};
  int which = 1;
  // Items take their rectangle as left, top, width and height and turn it into edges: 200, 2, 50,
  // 20 becomes 200, 2, 250, 22. This label therefore covers columns 100 to 159.
  TStatText label(TRect(100, 2, 60, 20), texts, &which, 1);
  Cell cell(TRect(200, 2, 50, 20));
  EXPECT_EQ(cell.GetRect(), TRect(200, 2, 250, 22));
  // The bar is handed a pointer to this local array, which is why the pointer and the count are
  // reset before the test returns.
  TStatItem* items[] = {&label, &cell};
  bar->ppItems = items;
  bar->nItems = 2;
  repaint();
  EXPECT_EQ(pixel(100, 10), GetSysColor(COLOR_BTNSHADOW));  // the sunken box of the flat look
  EXPECT_EQ(pixel(159, 10), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(bar->Mouse(WM_LBUTTONDOWN, TPoint(10, 10), 0), 0) << "outside every cell";
  EXPECT_EQ(bar->Mouse(WM_LBUTTONDOWN, TPoint(210, 10), 0), 5);
  EXPECT_EQ(bar->Mouse(WM_LBUTTONDOWN, TPoint(110, 10), 0), 0);  // the label takes no clicks
  // Injected clicks use screen coordinates: the frame's origin (20, 30), plus the bar's row 100,
  // plus the point (210, 10) inside the second cell.
  kivo::ui::injectMouse(WM_LBUTTONDOWN, POINT{20 + 210, 30 + 100 + 10});
  kivo::ui::pumpUntilIdle();
  bar->RepaintItem(5, 1);  // beyond the items: ignored
  bar->ppItems = nullptr;
  bar->nItems = 0;
}

TEST_F(PromptTest, SetPosLeavesAGapInTheFlatLook) {
  TStatItem item(TRect(0, 2, 10, 20), 3);
  struct {
    int newShell, next;
  } cases[] = {{0, 50}, {1, 52}};
  for (auto c : cases) {
    TSystem::GetSystem()->bNewShell = c.newShell;
    // The item covers 10 to 50 in both looks. Only the returned start for the next item differs:
    // 50, or 52 with the gap.
    EXPECT_EQ(item.SetPos(10, 40), c.next);
    EXPECT_EQ(item.rcItem.left, 10);
    EXPECT_EQ(item.rcItem.right, 50);
  }
  EXPECT_EQ(item.HelpID(), 3);
}

TEST_F(PromptTest, FramedLookDrawsItsFrame) {
  // The flag is changed before the window is made and painted, so its frame is drawn in the older
  // look.
  TSystem::GetSystem()->bNewShell = 0;
  TStatusWin framed(&frame, nullptr, kBarHeight, 0);
  framed.MoveWin(0, 140, kBarWidth, kBarHeight, 1);
  framed.Prompt("x", 1);
  kivo::ui::pumpUntilIdle();
  HDC dc = GetDC(framed.hWnd);
  EXPECT_EQ(GetPixel(dc, 50, 0), GetSysColor(COLOR_WINDOWFRAME));
  EXPECT_EQ(GetPixel(dc, 50, 1), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(GetPixel(dc, 50, kBarHeight - 1), GetSysColor(COLOR_BTNSHADOW));
  ReleaseDC(framed.hWnd, dc);
  DestroyWindow(framed.hWnd);
}

TEST_F(PromptTest, FocusControlsPromptTheirString) {
  class Child : public TWin {
   public:
    // The control id 101 is also the id of a string, and that is how the bar finds the text for
    // the focused control.
    explicit Child(TWin* parent) : TWin("RuvoPromptChild", parent, 101) { wca.x = wca.y = 0, wca.cx = wca.cy = 10; }
    ~Child() override {
      if (IsWindow(hWnd) && GetWin(hWnd) == this) DestroyWindow(hWnd);
    }
  } child(&frame);
  ASSERT_TRUE(child.Create());
  bar->SetFocusCtrl(app->hInst, child.hWnd, 0);
  EXPECT_EQ(bar->GetFocusId(), 101);
  EXPECT_EQ(bar->GetFocusWin(), child.hWnd);
  EXPECT_STREQ(bar->szPrompt, "Open a document");
  bar->SetFocusCtrl(app->hInst, nullptr, 0);
  EXPECT_EQ(bar->GetFocusId(), 0);
  EXPECT_STREQ(bar->szPrompt, "");
  bar->Prompt("x", 0);
  // Restoring returns to the text of the remembered control; with none remembered, the "x" gives
  // way to an empty prompt.
  bar->Restore(0);
  EXPECT_STREQ(bar->szPrompt, "");
}

TEST_F(PromptTest, DialogPromptLine) {
  TDlgPromptWin line(&frame, nullptr, 0);
  ASSERT_NE(line.hWnd, nullptr);
  SIZE x{};
  HDC dc = GetDC(frame.hWnd);
  GetTextExtentPoint32A(dc, "X", 1, &x);
  ReleaseDC(frame.hWnd, dc);
  TRect r;
  line.WindowRect(r);
  // The rectangle comes in screen coordinates and has to be made relative to the frame before it
  // is compared with the 1 pixel margins.
  frame.Screen2Client(r);
  EXPECT_EQ(r.Height(), x.cy);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.Width(), 500 - 2);
  EXPECT_EQ(r.bottom, 200 - 1);
  EXPECT_EQ(line.Prompt(app->hInst, 0, 6, 0), 0);
  line.Prompt("Tab\there", 1);
  EXPECT_STREQ(line.szPrompt, "Tab\there");
  EXPECT_EQ(line.Prompt(app->hInst, 300, 6, 1), 300);
  EXPECT_STREQ(line.szPrompt, "Tab\tseparated");
  DestroyWindow(line.hWnd);
}

}  // namespace
