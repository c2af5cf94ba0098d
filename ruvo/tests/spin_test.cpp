// Text, spin and fixed-point edits with the spin button, headless on the
// fake clock with injected input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "desktop/gdi/gdi.h"
#include "desktop/headless.h"
#include "desktop/input.h"
#include "desktop/presenter.h"
#include "platform/folders.h"
#include "ruvo/dialog.h"
#include "ruvo/spin.h"
#include "ruvo/tests/testapp.h"
#include "tests/support/testsupport.h"

namespace {

using ruvotest::AppFixture;

// Counts the beeps.
class BellPresenter : public kivo::ui::Presenter {
 public:
  // The count is borrowed: it must outlive the presenter. In EditTest it is the fixture's own
  // beeps, and TearDown replaces the presenter before the fixture goes.
  explicit BellPresenter(int* count) : count_(count) {}
  const char* name() const override { return "bell"; }
  void bell() override { ++*count_; }

 private:
  int* count_;
};

std::string textOf(HWND h) {
  char buf[256] = "";
  GetWindowTextA(h, buf, sizeof buf);
  return buf;
}

void pump() { kivo::ui::pumpUntilIdle(); }

void key(int vk) {
  kivo::ui::injectKey(vk, true);
  kivo::ui::injectKey(vk, false);
  pump();
}

// key() pumps while the modifier is still down, so the key is handled as a combination. Letting go
// of the modifier before that pump could turn Alt+Up into a plain Up.
void withKey(int modifier, int vk) {
  kivo::ui::injectKey(modifier, true);
  key(vk);
  kivo::ui::injectKey(modifier, false);
  pump();
}

// Each character as a key of its own; the key code is a letter's, so that
// no character counts as an arrow key.
void type(const std::string& text) {
  for (char c : text) {
    kivo::ui::injectKey('Q', true, std::string(1, c));
    kivo::ui::injectKey('Q', false);
  }
  pump();
}

class EditTest : public AppFixture {
 public:
  // The base comes first, since it sets up the clock, the system object and the application.
  // bSpinAltOnly is static and outlives a test, so it is cleared here and again in TearDown.
  void SetUp() override {
    AppFixture::SetUp();
    kivo::ui::setPresenter(std::make_unique<BellPresenter>(&beeps));
    TSpinBut::Register();
    TEdit::bSpinAltOnly = 0;
  }
  // The dialog goes first, while the application and its window procedure still exist; the base
  // then destroys the remaining windows. A test that deletes dlg itself must set it to null, or it
  // would be deleted twice here.
  void TearDown() override {
    delete dlg;
    TEdit::bSpinAltOnly = 0;
    AppFixture::TearDown();
    kivo::ui::setPresenter(nullptr);
  }
  // A failed ASSERT leaves just this function, not the calling test, so callers check the control
  // they fetch before using it. Passing a null map opens the dialog without binding its items.
  void open(TControlMap* map) {
    dlg = new TModelessDlg("SPINDLG", nullptr, map, CW_USEDEFAULT, CW_USEDEFAULT);
    ASSERT_EQ(dlg->Create(), 1);
    pump();
  }
  HWND item(int id) { return GetDlgItem(dlg->hWnd, id); }
  // A press (and release) on one half of the spin button.
  POINT arrowPoint(bool up) {
    // The bottom of a RECT is exclusive, so both points lie two pixels inside their edge. With top
    // 10 and bottom 30 the rows are 12 and 27, the last row being 29.
    RECT r;
    GetWindowRect(item(13), &r);
    return POINT{(r.left + r.right) / 2, up ? r.top + 2 : r.bottom - 3};
  }
  // Press and release are queued together and the fake clock stands still, so a click gives one
  // step and no repeat. The release follows the button that was pressed.
  void click(bool up, UINT down = WM_LBUTTONDOWN) {
    POINT p = arrowPoint(up);
    kivo::ui::injectMouse(down, p);
    kivo::ui::injectMouse(down == WM_LBUTTONDOWN ? WM_LBUTTONUP : WM_RBUTTONUP, p);
    pump();
  }
  int beeps = 0;
  TModelessDlg* dlg = nullptr;
};

// --- Spin edits --------------------------------------------------------------

class SpinTest : public EditTest {
 public:
  // The edit works on the member value through its address, so a test can compare the stored
  // number with the shown text. Replacing data frees the previous TSpinData, so an earlier dialog
  // must be deleted before this is called again.
  void openSpin(long value, long min, long max, long step) {
    this->value = value;
    data = std::make_unique<TSpinData>(&this->value, min, max, step);
    map[0] = {12, data.get(), 8, TSpinEdit::New, nullptr};
    map[1] = {0, nullptr, 0, nullptr, nullptr};
    open(map);
    // The cast passes a null through, so edit is null when item 12 got no control.
    edit = static_cast<TSpinEdit*>(dlg->GetControl(12));
  }
  std::string shown() { return textOf(item(12)); }
  long value = 0;
  std::unique_ptr<TSpinData> data;
  TControlMap map[2];
  TSpinEdit* edit = nullptr;
};

TEST_F(SpinTest, Cases) {
  struct Case {
    const char* what;
    long value, min, max, step;
    // What the case observes: the edit's text unless it says otherwise.
    std::function<std::string(SpinTest&)> act;
    std::string expect;
    // Read from the rows below: 2 when the text is at or above the upper limit, 8 when it is at
    // the lower one, 0 in between.
    int disabled;  // the button's arrows afterwards
    int beeps;
  };
  // Focus selects the whole text, so what is typed next replaces it: "12" typed over 4 gives "12",
  // not "412".
  auto focus = [](SpinTest& t) {
    t.edit->SetFocus();
    pump();
  };
  // The steps are cut at the limits: in the first row 9 + 2 = 11 becomes 10.
  Case cases[] = {
      {"up at 9 gives 10 and disables itself", 9, 0, 10, 2,
       [](SpinTest& t) { t.click(true); return t.shown(); }, "10", 2, 0},
      {"a press on the disabled up arrow does nothing", 10, 0, 10, 2,
       [](SpinTest& t) {
         t.click(true);
         return t.shown() + (GetCapture() ? " captured" : "");
       },
       "10", 2, 0},
      {"typed beyond the range: kept until GetData clamps", 4, 0, 10, 2,
       [&](SpinTest& t) {
         focus(t);
         type("12");
         // Taken before GetData, because GetData changes the stored value. The text already says
         // 12 while value is still 4; GetData then stores 10 and returns 1 for the change.
         std::string before = t.shown() + " " + std::to_string(t.value);
         int changed = t.edit->GetData();
         return before + " -> " + std::to_string(t.value) + " " + std::to_string(changed);
       },
       "12 4 -> 10 1", 2, 0},
      {"back in the range the arrows enable again", 4, 0, 10, 2,
       [&](SpinTest& t) {
         focus(t);
         type("12");
         key(VK_BACK);
         return t.shown();
       },
       "1", 0, 0},
      {"holding the down arrow: at once, after 400 ms, every 50 ms", 10, 0, 10, 2,
       [this](SpinTest& t) {
         POINT p = t.arrowPoint(false);
         kivo::ui::injectMouse(WM_LBUTTONDOWN, p);
         pump();
         std::string seen = t.shown();
         // The press has already given 8. At 399 ms nothing has moved, at 400 it is 6, at 449
         // still 6, at 450 it is 4, at 500 2 and at 550 0; the last two ticks stay on the limit.
         // The pump after each advance lets a timer that is due run.
         for (int ms : {399, 1, 49, 1, 50, 50, 50, 50}) {
           clock.advance(uint64_t(ms));
           pump();
           seen += "," + t.shown();
         }
         kivo::ui::injectMouse(WM_LBUTTONUP, p);
         pump();
         return seen + (t.edit->pSpinBut->idTimer ? " timer" : "");
       },
       "8,8,6,6,4,2,0,0,0", 8, 0},
      {"right click on the upper half: the upper limit", 4, 0, 10, 2,
       [](SpinTest& t) { t.click(true, WM_RBUTTONDOWN); return t.shown(); }, "10", 2, 0},
      {"right click on the lower half: the lower limit", 4, 0, 10, 2,
       [](SpinTest& t) { t.click(false, WM_RBUTTONDOWN); return t.shown(); }, "0", 8, 0},
      {"Up and Down keys step", 4, 0, 10, 2,
       [&](SpinTest& t) {
         focus(t);
         key(VK_UP);
         std::string s = t.shown();
         key(VK_DOWN);
         key(VK_DOWN);
         return s + "," + t.shown();
       },
       "6,2", 0, 0},
      {"a step past the limit stops on it", 3, 0, 10, 2,
       [&](SpinTest& t) {
         // 3 - 2 = 1, then 1 - 2 = -1, which is cut to the lower limit 0.
         focus(t);
         key(VK_DOWN);
         key(VK_DOWN);
         return t.shown();
       },
       "0", 8, 0},
      {"Alt only: Up moves nothing, Alt+Up steps", 4, 0, 10, 2,
       [&](SpinTest& t) {
         TEdit::bSpinAltOnly = 1;
         focus(t);
         key(VK_UP);
         std::string s = t.shown();
         withKey(VK_MENU, VK_UP);
         return s + "," + t.shown();
       },
       "4,6", 0, 0},
      {"a refused character beeps and leaves the text", 4, 0, 10, 2,
       [&](SpinTest& t) {
         focus(t);
         // End drops the selection made on focus, so the 5 is added after the 4. The x is refused
         // with one beep, and 45 lies above the range, which disables the up arrow.
         key(VK_END);
         type("x5");
         return t.shown();
       },
       "45", 2, 1},
      {"step -1: unsigned, digits only", 7, 0, 100, -1,
       [&](SpinTest& t) {
         focus(t);
         // The minus is refused with a beep, and the 4 replaces the selected 7. Up then gives 5:
         // the sign of the step bars negative input, while its size, 1, is still what an arrow key
         // adds.
         type("-4");
         std::string s = t.shown() + " " + t.edit->GetLegalChars();
         key(VK_UP);
         return s + "," + t.shown();
       },
       "4 0123456789,5", 0, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one fixture, so what an earlier row left in the counter and the static flag
    // is cleared before the next dialog opens.
    beeps = 0;
    TEdit::bSpinAltOnly = 0;
    openSpin(c.value, c.min, c.max, c.step);
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(edit->pSpinBut, nullptr);
    // The action has to run before the checks below, which look at the state it leaves behind.
    EXPECT_EQ(c.act(*this), c.expect);
    EXPECT_EQ(edit->pSpinBut->fDisabled, c.disabled);
    EXPECT_EQ(beeps, c.beeps);
    EXPECT_EQ(edit->pSpinBut->iPressed, 0);
    delete dlg;
    dlg = nullptr;
  }
}

TEST_F(SpinTest, StepZeroHasNoButtonAndArrowsFallThrough) {
  // With a step of 0 the dialog's item 13 stays without a control object, and the Up key leaves
  // the text as it was.
  openSpin(4, 0, 10, 0);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->pSpinBut, nullptr);
  EXPECT_EQ(dlg->GetControl(13), nullptr);
  edit->SetFocus();
  pump();
  key(VK_UP);
  EXPECT_EQ(shown(), "4");
}

TEST_F(SpinTest, LinkingAgainKeepsOneButton) {
  openSpin(4, 0, 10, 2);
  TSpinBut* first = edit->pSpinBut;
  TSpinData other(&value, 0, 20, 5);
  // The same button has to pick up the new step and range: 4 + 5 = 9, where the old step would
  // have given 6.
  edit->SetDataLink(&other, 8);
  EXPECT_EQ(edit->pSpinBut, first);
  EXPECT_EQ(first->pSpinData, &other);
  click(true);
  EXPECT_EQ(shown(), "9");
}

TEST_F(SpinTest, ButtonMadeBesideAnEditWithoutOne) {
  value = 3;
  data = std::make_unique<TSpinData>(&value, 0, 10, 1);
  map[0] = {14, data.get(), 8, TSpinEdit::New, nullptr};  // no item 15
  map[1] = {0, nullptr, 0, nullptr, nullptr};
  open(map);
  auto* e = static_cast<TSpinEdit*>(dlg->GetControl(14));
  ASSERT_NE(e->pSpinBut, nullptr);
  RECT er, br;
  GetWindowRect(e->hWnd, &er);
  GetWindowRect(e->pSpinBut->hWnd, &br);
  EXPECT_EQ(br.left, er.right);
  EXPECT_EQ(br.top, er.top);
  EXPECT_EQ(br.bottom, er.bottom);
  // click() aims at item 13, which belongs to the other edit, so the press is aimed by hand at the
  // button just made. One step takes 3 to 4.
  POINT p{(br.left + br.right) / 2, br.top + 2};
  kivo::ui::injectMouse(WM_LBUTTONDOWN, p);
  kivo::ui::injectMouse(WM_LBUTTONUP, p);
  pump();
  EXPECT_EQ(textOf(e->hWnd), "4");
}

TEST_F(SpinTest, DisabledEditDisablesItsButtonAndGreysTheArrows) {
  openSpin(4, 0, 10, 2);
  RECT r;
  GetWindowRect(item(13), &r);
  pump();
  // Pixels of the text colour in the up arrow's 10 by 6 box.
  auto arrowInk = [&]() {
    // The box is centred in the upper half of the button. In a button 16 wide and 24 high it
    // starts 3 pixels from the left and (12 - 6) / 2 = 3 from the top.
    int x0 = r.left + (r.right - r.left - 10) / 2, y0 = r.top + ((r.bottom - r.top) / 2 - 6) / 2, n = 0;
    for (int y = y0; y < y0 + 6; ++y)
      for (int x = x0; x < x0 + 10; ++x) n += kivo::ui::screenPixel(x, y) == GetSysColor(COLOR_BTNTEXT);
    return n;
  };
  EXPECT_EQ(arrowInk(), 20) << "the arrow's 20 pixels";
  // Just the edit is disabled here; the checks below show that its button follows.
  EnableWindow(edit->hWnd, FALSE);
  pump();
  EXPECT_FALSE(IsWindowEnabled(item(13)));
  EXPECT_EQ(edit->pSpinBut->bEnabled, 0);
  EXPECT_EQ(arrowInk(), 0) << "the arrow drawn in the shadow colour";
}

// --- Fixed-point edits -----------------------------------------------------------

TEST_F(EditTest, FixedPointTexts) {
  // The number is held as a whole count of the last decimal place: 1234 with two decimals is
  // 12.34. Small values are padded with zeros, and -5 keeps its sign although its whole part is 0.
  struct {
    int decimals;
    long value;
    const char* shown;
  } shows[] = {{2, 1234, "12.34"}, {2, 5, "0.05"}, {2, 0, "0.00"}, {1, 250, "25.0"}, {4, 12345, "1.2345"},
               {2, -125, "-1.25"}, {2, -5, "-0.05"}};
  // Missing decimals count as zeros, so "2.5" is 250, and surplus ones are cut, not rounded, so
  // "2.567" is 256. An empty text reads as 100, not as 0.
  struct {
    const char* typed;
    long read;
  } reads[] = {{"", 100}, {"2.5", 250}, {"2", 200}, {"2.567", 256}, {".5", 50}, {"123.45", 12345}};
  long v = 0;
  TFloatData data(&v, 0, 100000, 1, 2);
  TControlMap map[] = {{14, &data, 10, TFloatEdit::New, nullptr}, {0, nullptr, 0, nullptr, nullptr}};
  open(map);
  auto* f = static_cast<TFloatEdit*>(dlg->GetControl(14));
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->chDecimal, '.');
  for (auto& s : shows) {
    f->nDecimals = s.decimals;
    // lScale must be ten to the power of nDecimals, as both are set by hand here. Anything but one
    // or two decimals gets 10000, so a row with three would need its own branch.
    f->lScale = s.decimals == 1 ? 10 : s.decimals == 2 ? 100 : 10000;
    f->SetValue(s.value);
    EXPECT_EQ(textOf(f->hWnd), s.shown) << s.value;
    EXPECT_EQ(f->GetValue(), s.value) << s.shown << " reads back";
  }
  f->nDecimals = 2, f->lScale = 100;
  for (auto& r : reads) {
    SetWindowTextA(f->hWnd, r.typed);
    EXPECT_EQ(f->GetValue(), r.read) << '"' << r.typed << '"';
  }
  SetWindowTextA(f->hWnd, "999.99");
  EXPECT_EQ(f->GetData(), 1);
  EXPECT_EQ(v, 99999) << "stored without clamping to the step or range";
}

// The separator comes from the key file; every edit keeps its own filter.
TEST_F(EditTest, FixedPointSeparatorAndOwnFilters) {
  kivo::test::TempDir home;
  const char* oldHome = std::getenv("HOME");
  // Copied before setenv, which may invalidate the pointer from getenv. Afterwards oldHome just
  // tells whether HOME was set at all.
  std::string saved = oldHome ? oldHome : "";
  setenv("HOME", home.path().c_str(), 1);
  ASSERT_TRUE(kivo::platform::makeFolders(home.path() + "/.config/kivo", 0700));
  ASSERT_TRUE(kivo::test::writeFile(home.file(".config/kivo/registry"), "International.sDecimal=,\n"));
  long v = 1234;
  TFloatData data(&v, 0, 100000, 5, 2);
  TControlMap map[] = {{14, &data, 10, TFloatEdit::New, nullptr}, {0, nullptr, 0, nullptr, nullptr}};
  open(map);
  auto* comma = static_cast<TFloatEdit*>(dlg->GetControl(14));
  // Rewritten between the making of the two edits: each takes its separator when it is made, so
  // the first keeps the comma and the second gets the point.
  ASSERT_TRUE(kivo::test::writeFile(home.file(".config/kivo/registry"), "International.sDecimal=.\n"));
  TFloatEdit* point = new TFloatEdit(dlg, 11);
  if (oldHome) setenv("HOME", saved.c_str(), 1);
  else unsetenv("HOME");
  EXPECT_EQ(comma->chDecimal, ',');
  EXPECT_EQ(point->chDecimal, '.');
  EXPECT_STREQ(comma->GetLegalChars(), ",0123456789") << "the second edit left the first one's filter alone";
  EXPECT_STREQ(point->GetLegalChars(), ".0123456789");
  EXPECT_EQ(textOf(comma->hWnd), "12,34");
  comma->SetFocus();
  pump();
  key(VK_END);
  // The point is refused with a beep and the 7 is appended, so the text has three decimals and the
  // value remains 1234.
  type(".7");
  EXPECT_EQ(beeps, 1) << "a point is no separator here";
  EXPECT_EQ(textOf(comma->hWnd), "12,347");
  EXPECT_EQ(comma->GetValue(), 1234) << "cut to two decimals";
}

// --- Text edits ------------------------------------------------------------------

class Watcher : public TEdit {
 public:
  Watcher(TWin* parent, int id) : TEdit(parent, id, 0) {}
  // Matches the factory slot of TControlMap, so the dialog itself creates the Watcher for the
  // item.
  static TControl* New(TWin* dialog, int id) { return new Watcher(dialog, id); }
  void Changed() override { ++changes; }
  int changes = 0;
};

TEST_F(EditTest, TextDataFilterAndChanges) {
  // Eight characters, the limit given in the map, and the terminating zero.
  char name[9] = "KVO-12";
  TControlMap map[] = {{11, name, 8, Watcher::New, nullptr},
                       {16, nullptr, 0, TMultiEdit::New, nullptr},
                       {0, nullptr, 0, nullptr, nullptr}};
  open(map);
  auto* e = static_cast<Watcher*>(dlg->GetControl(11));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(textOf(e->hWnd), "KVO-12");
  EXPECT_EQ(e->GetData(), 0) << "unchanged";
  e->SetFocus();
  pump();
  int start = -1, end = -1;
  EXPECT_EQ(e->GetSel(start, end), 1);
  EXPECT_EQ(end - start, 6) << "the whole text selected on focus";
  e->SetLegalChars("ABCKVOX-0123456789");
  int before = e->changes;
  // The filter is case-sensitive: X is allowed but x is not. The other five characters pass, the
  // first of them replacing the selected text, which still counts as one change.
  type("ABC-7x");
  EXPECT_EQ(textOf(e->hWnd), "ABC-7");
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(e->changes - before, 5) << "one change per accepted character";
  type("\b\xe9");  // a control character and one with the top bit pass
  EXPECT_EQ(beeps, 1);
  // Six digits are more than the room left, so the text stops at eight characters.
  type("123456");
  EXPECT_EQ(textOf(e->hWnd).size(), 8u) << "the limit of the data link";
  EXPECT_EQ(e->GetData(), 1);
  EXPECT_STREQ(name, textOf(e->hWnd).c_str());
  e->SetDataLink(static_cast<char*>(nullptr), 0);
  EXPECT_EQ(e->GetData(), 0) << "no buffer: nothing read";
  auto* multi = static_cast<TMultiEdit*>(dlg->GetControl(16));
  SetWindowTextA(multi->hWnd, "ABC\r\nKVO-1\r\nKVX");
  multi->SetFocus();
  pump();
  EXPECT_EQ(multi->GetSel(start, end), 0) << "no selection on focus";
  EXPECT_EQ(multi->NumLines(), 3);
  EXPECT_EQ(multi->LineLen(1), 5);
  EXPECT_EQ(multi->LinePos(2), 12);
  EXPECT_EQ(multi->LineFromChar(6), 1);
  char line[16];
  int n = multi->GetLine(1, line, sizeof line);
  EXPECT_EQ(std::string(line, size_t(n)), "KVO-1");
  // EM_GETLINE expects the buffer size in the first two bytes of the buffer, so a one-byte buffer
  // cannot be used.
  EXPECT_EQ(multi->GetLine(1, line, 1), 0) << "no room for the size";
  multi->LineScroll(0, 2);
  EXPECT_EQ(multi->GetFirstVisible(), 2);
  EXPECT_EQ(multi->Format(1), 1);
}

TEST_F(EditTest, PasteLeavesThePastedTextSelected) {
  char text[32] = "ABC-";
  TControlMap map[] = {{11, text, 30, TEdit::New, nullptr}, {0, nullptr, 0, nullptr, nullptr}};
  open(map);
  auto* e = static_cast<TEdit*>(dlg->GetControl(11));
  // The argument of Paste decides whether the clipboard is emptied afterwards. The clipboard and
  // the text are set up anew on each pass.
  for (int empty : {0, 1}) {
    ASSERT_TRUE(OpenClipboard(e->hWnd));
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
    std::memcpy(GlobalLock(block), "KVX-9", 6);
    GlobalUnlock(block);
    // Once this succeeds the clipboard owns the block, so it is not freed here.
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
    e->SetText("ABC-");
    // The caret stands after the four characters; five pasted ones make the selection 4 to 9.
    e->SetSel(4, 4);
    e->Paste(empty);
    EXPECT_EQ(textOf(e->hWnd), "ABC-KVX-9");
    int start = 0, end = 0;
    e->GetSel(start, end);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 9);
    EXPECT_EQ(IsClipboardFormatAvailable(CF_TEXT), empty ? FALSE : TRUE) << empty;
  }
}

TEST_F(EditTest, EditsWithoutObjectAreBoundForTheLegacyLook) {
  open(nullptr);
  EXPECT_EQ(dlg->GetControl(11), nullptr);
  // Without a map, item 11 has no object until this call makes one. It has no buffer linked, and a
  // second call must keep the same object.
  dlg->AutoCreateControl(item(11));
  auto* e = dynamic_cast<TEdit*>(dlg->GetControl(11));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->pszBuffer, nullptr);
  dlg->AutoCreateControl(item(11));
  EXPECT_EQ(dlg->GetControl(11), e) << "bound once";
}

}  // namespace
