// Path texts, the scroll-bar control object and the legacy look's objects
// of a dialog, headless on the fake clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "desktop/headless.h"
#include "ruvo/control.h"
#include "ruvo/dialog.h"
#include "ruvo/tests/testapp.h"

namespace {

using ruvotest::AppFixture;

const char kLong[] = "/srv/libraries/ABC/kvo-manuals/release-2026/volume-one/chapter.sgml";

std::string textOf(HWND h) {
  char buf[1024];
  GetWindowTextA(h, buf, sizeof buf);
  return buf;
}

void key(int vk) {
  kivo::ui::injectKey(vk, true);
  kivo::ui::injectKey(vk, false);
  // Lets the control handle the key fully before the caller looks at its state.
  kivo::ui::pumpUntilIdle();
}

// key pumps while Ctrl is still down, so the control sees the two together. Releasing Ctrl before
// that pump would make it a plain key.
void ctrlKey(int vk) {
  kivo::ui::injectKey(VK_CONTROL, true);
  key(vk);
  kivo::ui::injectKey(VK_CONTROL, false);
  kivo::ui::pumpUntilIdle();
}

class PathTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    map[0] = {40, const_cast<char*>(path.c_str()), 1, TXStatic::New, nullptr};
    map[1] = {41, const_cast<char*>(longPath.c_str()), 1, TFileStatic::New, nullptr};
    map[2] = {42, &scrollPos, 1, TScrlBar::New, nullptr};
    // The map is passed without a length; the entry with id 0 ends it.
    map[3] = {0, nullptr, 0, nullptr, nullptr};
    for (int i = 0; i < 40; ++i) longPath += "/folder-" + std::to_string(i);
    longPath += "/KVO-1.sgml";
    // Appending may have moved the string's storage, so the pointer taken for map[1] above could
    // be stale and is taken again. The finished path has 401 characters: 390 for the forty folders
    // and 11 for the name.
    map[1].data = const_cast<char*>(longPath.c_str());
    dlg = new TModelessDlg("PATHDLG", nullptr, map, CW_USEDEFAULT, CW_USEDEFAULT);
    ASSERT_EQ(dlg->Create(), 1);
    kivo::ui::pumpUntilIdle();
    xs = static_cast<TXStatic*>(dlg->GetControl(40));
    ASSERT_NE(xs, nullptr);
  }
  void TearDown() override {
    // The dialog's controls are linked to path, longPath and scrollPos, so it goes while these
    // members still exist.
    delete dlg;
    AppFixture::TearDown();
  }
  std::string path = kLong, longPath;
  int scrollPos = 0;
  TControlMap map[4];
  TModelessDlg* dlg = nullptr;
  TXStatic* xs = nullptr;
};

TEST_F(PathTest, ShortenedUntilFocusedThenWholeAndScrolled) {
  dlg->FocusDlgItem(IDOK);  // the path was the first tab stop
  kivo::ui::pumpUntilIdle();
  std::string shown = textOf(xs->hWnd);
  EXPECT_NE(shown.find("..."), std::string::npos) << shown;
  EXPECT_LT(shown.size(), path.size());
  xs->SetFocus();
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(xs->bFocused, 1);
  EXPECT_EQ(textOf(xs->hWnd), path) << "focused: the whole path";
  key(VK_END);
  EXPECT_EQ(xs->iCaret, int(path.size()));
  // iFirst is the index of the first character shown. After End it is above 0, and the window text
  // is the path from there on.
  EXPECT_GT(xs->iFirst, 0);
  std::string tail = textOf(xs->hWnd);
  EXPECT_EQ(tail, path.substr(size_t(xs->iFirst))) << "the tail shows";
  key(VK_HOME);
  EXPECT_EQ(xs->iFirst, 0);
  EXPECT_EQ(textOf(xs->hWnd), path);
  dlg->FocusDlgItem(IDOK);
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(xs->bFocused, 0);
  EXPECT_EQ(textOf(xs->hWnd), shown) << "the short form again";
}

TEST_F(PathTest, CtrlArrowsStepByFolder) {
  struct {
    const char* path;
    int from;
    bool right;
    int to;
  } cases[] = {
      {"C:\\KVO\\manuals\\ABC.sgml", 3, true, 7},   // from "KVO" past the backslash to "manuals"
      {"/srv/libraries/ABC/x.sgml", 5, true, 15},   // from "libraries" to "ABC"
      {"/srv/libraries/ABC/x.sgml", 17, false, 15}, // back to the start of "ABC"
      {"/srv/libraries/ABC/x.sgml", 15, false, 5},  // and to the previous folder
  };
  for (auto& c : cases) {
    // The link is a raw pointer, so the text is stored in the member, which outlives the control,
    // and is then linked and loaded anew.
    path = c.path;
    xs->SetDataLink(path.c_str());
    xs->SetData();
    xs->SetFocus();
    kivo::ui::pumpUntilIdle();
    // Set after the focus change, so that nothing moves the caret between here and the key.
    xs->iCaret = c.from;
    ctrlKey(c.right ? VK_RIGHT : VK_LEFT);
    EXPECT_EQ(xs->iCaret, c.to) << c.path << " from " << c.from;
    // Leaves the control, so that the next case begins with a fresh focus change.
    dlg->FocusDlgItem(IDOK);
    kivo::ui::pumpUntilIdle();
  }
}

TEST_F(PathTest, DragLeftScrollsOneCharacterPer20Ms) {
  xs->SetFocus();
  kivo::ui::pumpUntilIdle();
  key(VK_END);
  int first = xs->iFirst;
  // There must be several characters hidden on the left for the drag to scroll back over.
  ASSERT_GT(first, 2);
  RECT r;
  GetWindowRect(xs->hWnd, &r);
  kivo::ui::injectMouse(WM_LBUTTONDOWN, POINT{r.left + 4, r.top + 3});
  kivo::ui::pumpUntilIdle();  // captured from here on
  // 20 pixels left of the control: the move still reaches it because the press captured the mouse.
  kivo::ui::injectMouse(WM_MOUSEMOVE, POINT{r.left - 20, r.top + 3});
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(xs->bCaptured, 1);
  EXPECT_EQ(xs->iScrollDir, -1);
  EXPECT_EQ(xs->iCaret, first) << "the caret goes to the first shown character";
  // Time moves only through the fake clock, so each advance of 20 ms gives one step. With 30
  // characters hidden, 30 steps bring the caret to 0, and iFirst follows since the caret is the
  // first character shown.
  for (int step = 1; step <= first; ++step) {
    clock.advance(20);
    kivo::ui::pumpUntilIdle();
    ASSERT_EQ(xs->iCaret, first - step) << "one character per 20 ms";
    EXPECT_EQ(xs->iFirst, first - step);
  }
  // One tick more than there are characters: it finds nothing left to scroll and stops.
  clock.advance(20);
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(xs->iScrollDir, 0) << "at the first character the timer ends";
  kivo::ui::injectMouse(WM_LBUTTONUP, POINT{r.left - 20, r.top + 3});
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(xs->bCaptured, 0);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(PathTest, LongPathsAndSetDlgItemFile) {
  std::string shown = textOf(GetDlgItem(dlg->hWnd, 41));
  EXPECT_GT(longPath.size(), 260u);
  EXPECT_NE(shown.find("..."), std::string::npos);
  EXPECT_NE(shown.find("KVO-1.sgml"), std::string::npos) << "the name stays: " << shown;
  dlg->SetDlgItemFile(41, longPath.c_str());
  // Setting the same path again must give the same short form.
  EXPECT_EQ(textOf(GetDlgItem(dlg->hWnd, 41)), shown);
  dlg->SetDlgItemFile(41, "");
  EXPECT_EQ(textOf(GetDlgItem(dlg->hWnd, 41)), "");
}

TEST_F(PathTest, ScrollBarLinksItsPosition) {
  auto* sb = static_cast<TScrlBar*>(dlg->GetControl(42));
  ASSERT_NE(sb, nullptr);
  // Position 30, page 10, minimum 0 and count 100 give a top of range of 10 + 100 - 1 = 109. The
  // highest position still showing a full page is 109 - 10 + 1 = 100, which is where 500 ends up
  // below.
  EXPECT_EQ(sb->ScrollInfo(30, 10, 0, 100, SIF_ALL), 30);
  int lo = -1, hi = -1;
  sb->ScrollRange(lo, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 109) << "page + count - 1";
  sb->ScrollPos(500, 1);
  EXPECT_EQ(sb->ScrollPos(), 100) << "the last page";
  // GetData copies the bar's position into scrollPos and returns 1 only if that changed it.
  // SetData goes the other way, from scrollPos to the bar.
  EXPECT_EQ(sb->GetData(), 1);
  EXPECT_EQ(scrollPos, 100);
  EXPECT_EQ(sb->GetData(), 0) << "unchanged";
  scrollPos = 7;
  sb->SetData();
  EXPECT_EQ(sb->ScrollPos(), 7);
}

TEST_F(PathTest, LegacyLookBindsGroupBoxesAndFrames) {
  // Both settings are in place before Create, so that the dialog is built under the legacy look.
  app->b3DLook = 1;
  system->bNewShell = 0;
  TModelessDlg groups("GROUPDLG", nullptr, nullptr, CW_USEDEFAULT, CW_USEDEFAULT);
  ASSERT_EQ(groups.Create(), 1);
  ShowWindow(groups.hWnd, SW_SHOWNORMAL);
  kivo::ui::pumpUntilIdle();
  // GetWin gives the object bound to a window handle. The cast also yields null when there is
  // none, so this checks both that an object exists and that it has the right type.
  EXPECT_NE(dynamic_cast<TBGroup*>(TWin::GetWin(GetDlgItem(groups.hWnd, 20))), nullptr);
  EXPECT_NE(dynamic_cast<TBGroup*>(TWin::GetWin(GetDlgItem(groups.hWnd, 30))), nullptr);
  EXPECT_EQ(TWin::GetWin(GetDlgItem(groups.hWnd, 21)), nullptr) << "a radio button gets nothing";
  app->b3DLook = 0;
}

}  // namespace
