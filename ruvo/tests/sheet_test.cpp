// Tabbed dialogs run modally, headless, with injected keys and clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "desktop/controls.h"
#include "desktop/headless.h"
#include "ruvo/sheet.h"
#include "ruvo/spin.h"
#include "ruvo/tests/testapp.h"

namespace {

using ruvotest::AppFixture;
using ruvotest::Script;

// Set only while a test runs. Pages that report after the fixture has cleared it are ignored, so
// they cannot write into a log that is gone.
std::vector<std::string>* journal = nullptr;
void note(const std::string& s) {
  if (journal) journal->push_back(s);
}

// A page that notes its hide and show notices, its data and whether it
// may close.
class Page : public TChildDlg {
 public:
  Page(const char* resource, TWin* parent, TControlMap* map)
      : TChildDlg(resource, parent, map, CW_USEDEFAULT, CW_USEDEFAULT) {}
  // The page table stores this function, and the sheet calls it to make the page, so its signature
  // must fit the table's field.
  static TChildDlg* New(const char* resource, TWin* parent, TControlMap* map) { return new Page(resource, parent, map); }
  int Command(int id, UINT code) override {
    // Notices arrive as commands with id 100, the id the sheet below gives its tab strip: code 1
    // before a page is hidden, code 2 when it is shown.
    if (id == 100 && (code == 1 || code == 2)) {
      std::string what = std::string(code == 1 ? "hide " : "show ") + pszTemplate;
      // A combo box of the page: is its list open while the page hides?
      if (HWND combo = GetDlgItem(hWnd, 21); combo && code == 1)
        what += SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) ? " dropped" : " closed";
      note(what);
    }
    return TChildDlg::Command(id, code);
  }
  // Each question is noted, but a refusal is possible only when how is 0; any other way of closing
  // gets a yes.
  int QueryEnd(int how) override {
    note(std::string("query ") + pszTemplate);
    return how == 0 && refuse && std::strcmp(refuse, pszTemplate) == 0 ? 0 : 1;
  }
  // Noted before the base class moves the data, so the log keeps the order in which pages are
  // stored.
  void GetData() override {
    note(std::string("data ") + pszTemplate);
    TChildDlg::GetData();
  }
  // The template of the page that refuses to close.
  static inline const char* refuse = nullptr;
};

class Sheet : public TSheetDlg {
 public:
  Sheet(TWin* owner, TSheetMap* map, int pages) : TSheetDlg(owner, pages, 100, map, CW_USEDEFAULT, CW_USEDEFAULT) {}
  void GetData() override {
    note("data sheet");
    TSheetDlg::GetData();
  }
  int disableAtOpen = -1;
  using TSheetDlg::GetChildDlg;

 protected:
  TChildDlg* CreateChildDlg(int index, int show) override {
    // Disables the chosen page while the sheet is being opened, after a test has already selected
    // it with SetPage.
    if (index == disableAtOpen) pSheet->EnablePage(index, 0);
    return TSheetDlg::CreateChildDlg(index, show);
  }
};

// Steps run one after another, each once the loop has nothing left to do.
class Steps {
 public:
  // The steps call back into this object, so it has to be made before the dialog runs and must
  // outlive that run.
  explicit Steps(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) { arm(); }

 private:
  void arm() { script_.onOpen = [this] { tick(); }; }
  // Paints come only when nothing is posted: they are done here, or a
  // posted wake-up would always come first.
  void tick() {
    // The message is only looked at, not removed, so the dialog's own loop still receives
    // everything that was posted.
    MSG m;
    bool busy = false;
    for (int i = 0; i < 100 && (busy = PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) && m.message == WM_PAINT; ++i)
      UpdateWindow(m.hwnd);
    // A window that never stops asking for paints must not hang the test.
    if ((!busy || ++waits_ > 1000) && next_ < steps_.size()) {
      // The count covers ticks that found the queue busy; it starts again with each step, so every
      // step gets its own limit.
      waits_ = 0;
      steps_[next_++]();
    }
    // While steps remain, the hook is set again and an empty message is posted to wake the loop
    // for another tick. After the last step nothing is posted, and the dialog ends by what that
    // step asked for.
    if (next_ < steps_.size()) {
      arm();
      PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
    }
  }
  Script script_;
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
  int waits_ = 0;
};

// Keys are only put into the input queue here. Their effect shows once the loop has run, which is
// why tests look at it in the next step.
void key(int vk) {
  kivo::ui::injectKey(vk, true);
  kivo::ui::injectKey(vk, false);
}

// Held keys go down before the main key and come up after it, so the modifiers are down when it is
// handled.
void chord(std::vector<int> held, int vk) {
  for (int h : held) kivo::ui::injectKey(h, true);
  key(vk);
  for (int h : held) kivo::ui::injectKey(h, false);
}

class SheetTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // Page one contains a spin edit, whose window class must exist before the page is created.
    TSpinBut::Register();
    journal = &log;
    // This is a static member, so a refusal set by an earlier test would otherwise still hold.
    Page::refuse = nullptr;
  }
  void TearDown() override {
    journal = nullptr;
    AppFixture::TearDown();
  }
  int active() { return sheet->GetSheetCtrl()->iActive; }
  // Null when the sheet has no dialog for that page.
  HWND pageWindow(int index) {
    TChildDlg* d = sheet->GetChildDlg(index);
    return d ? d->hWnd : nullptr;
  }
  // A point in the middle of tab i of the strip, on the screen.
  POINT tabPoint(int i) {
    TSheet* s = sheet->GetSheetCtrl();
    // The strip keeps one position more than it has tabs, so tab i lies between entries i and i +
    // 1. The values are real only after the strip's first paint.
    POINT p{(s->piTabPos[i] + s->piTabPos[i + 1]) / 2, s->iTabHeight / 2};
    ClientToScreen(s->hWnd, &p);
    return p;
  }
  void click(POINT p) {
    kivo::ui::injectMouse(WM_LBUTTONDOWN, p);
    kivo::ui::injectMouse(WM_LBUTTONUP, p);
  }
  std::vector<std::string> log;
  char library[64] = "ABC-KVO";
  long year = 2026;
  TSpinData yearData{&year, 1990, 2100, 1};
  char other[64] = "KVX";
  // Each row ties a control id to the variable it loads from and stores to; a row with id 0 ends
  // the table.
  TControlMap oneMap[3] = {{11, library, 60, TEdit::New, nullptr},
                           {12, &yearData, 4, TSpinEdit::New, nullptr},
                           {0, nullptr, 0, nullptr, nullptr}};
  TControlMap threeMap[2] = {{31, other, 60, TEdit::New, nullptr}, {0, nullptr, 0, nullptr, nullptr}};
  // The first entry describes the sheet itself: its title, its template and help context 7. Pages
  // follow, so page 0 is entry 1. A page with help context 0 uses the sheet's.
  TSheetMap map[4] = {{"Preferences", "SHEETDLG", nullptr, 7, nullptr},
                      {"Library", "PAGEONE", oneMap, 0, Page::New},
                      {"Lists", "PAGETWO", nullptr, 9, Page::New},
                      {"Other", "PAGETHREE", threeMap, 0, Page::New}};
  Sheet* sheet = nullptr;
};

TEST_F(SheetTest, OpensAllPagesShowsOneAndStoresOnlyWhenAllAgree) {
  Sheet dlg(nullptr, map, 3);
  sheet = &dlg;
  int hidden = 0;
  Steps steps({[&] {
                 EXPECT_EQ(TSheetDlg::DlgList, &dlg);
                 EXPECT_NE(TSheetDlg::hDlgHook, nullptr);
                 char title[32];
                 GetWindowTextA(dlg.hWnd, title, sizeof title);
                 EXPECT_STREQ(title, "Preferences");
                 for (int i = 0; i < 3; ++i) ASSERT_NE(pageWindow(i), nullptr) << i;
                 EXPECT_TRUE(IsWindowVisible(pageWindow(0)));
                 // Kept in a variable so that it can be checked after the dialog has closed.
                 hidden = !IsWindowVisible(pageWindow(1)) + !IsWindowVisible(pageWindow(2));
                 EXPECT_EQ(app->idHelpContext, 7) << "the page has none: the sheet's";
                 EXPECT_EQ(GetFocus(), dlg.GetSheetCtrl()->hWnd) << "the strip, the first tab stop, keeps it";
                 SetDlgItemTextA(pageWindow(0), 11, "KVO-LIB");
                 SetDlgItemTextA(pageWindow(2), 31, "KVX-2");
                 Page::refuse = "PAGETWO";
                 // The command is posted, so the closing is tried after this step has returned.
                 dlg.PostCmd(IDOK, 0);
               },
               [&] {
                 EXPECT_TRUE(IsWindow(dlg.hWnd)) << "a page refused";
                 for (int i = 0; i < 3; ++i) EXPECT_TRUE(IsWindow(pageWindow(i))) << i;
                 EXPECT_STREQ(library, "ABC-KVO") << "nothing stored";
                 // Drops the first, refused round, so the log compared below holds just the second
                 // one.
                 log.clear();
                 Page::refuse = nullptr;
                 dlg.PostCmd(IDOK, 0);
               }});
  // Run gives 1 after OK and 2 after Cancel.
  EXPECT_EQ(dlg.Run(0, 0), 1);
  EXPECT_EQ(hidden, 2);
  // Every page is asked before any page stores, and the sheet's own data comes last. A refusal can
  // therefore never leave some variables changed and others not.
  EXPECT_EQ(log, (std::vector<std::string>{"query PAGEONE", "query PAGETWO", "query PAGETHREE", "data PAGEONE",
                                           "data PAGETWO", "data PAGETHREE", "data sheet"}));
  EXPECT_STREQ(library, "KVO-LIB");
  EXPECT_STREQ(other, "KVX-2");
  EXPECT_EQ(year, 2026);
}

TEST_F(SheetTest, CancelStoresNothingAndEndsEveryPage) {
  Sheet dlg(nullptr, map, 3);
  sheet = &dlg;
  Steps steps({[&] {
    SetDlgItemTextA(pageWindow(0), 11, "KVO-LIB");
    // Escape goes through the normal key path and ends the sheet like Cancel; the edited text must
    // not reach its variable.
    key(VK_ESCAPE);
  }});
  EXPECT_EQ(dlg.Run(0, 0), 2);
  EXPECT_STREQ(library, "ABC-KVO");
  EXPECT_EQ(std::count(log.begin(), log.end(), "query PAGEONE"), 1) << "the page was cancelled";
}

TEST_F(SheetTest, CtrlTabStepsOverEnabledTabsFromANestedControl) {
  Sheet dlg(nullptr, map, 3);
  sheet = &dlg;
  std::vector<int> seen;
  auto look = [&] { seen.push_back(active()); };
  Steps steps({[&] {
                 // With the middle tab disabled, Ctrl+Tab goes from 0 to 2, then round the end to
                 // 0, and with Shift back round the start to 2.
                 dlg.GetSheetCtrl()->EnablePage(1, 0);
                 SetFocus(GetDlgItem(pageWindow(0), 12));  // the spin edit inside page 0
                 chord({VK_CONTROL}, VK_TAB);
               },
               [&] {
                 look();
                 EXPECT_EQ(GetFocus(), GetDlgItem(pageWindow(2), 31)) << "the Tab itself was swallowed";
                 chord({VK_CONTROL}, VK_TAB);
               },
               [&] {
                 look();
                 chord({VK_CONTROL, VK_SHIFT}, VK_TAB);
               },
               [&] {
                 look();
                 // Read before the dialog is disabled, because disabling takes the focus away.
                 HWND focus = GetFocus();
                 EnableWindow(dlg.hWnd, FALSE);
                 chord({VK_CONTROL}, VK_TAB);
                 note(focus == GetDlgItem(pageWindow(2), 31) ? "focus in page three" : "focus elsewhere");
               },
               [&] {
                 look();
                 EXPECT_EQ(GetFocus(), nullptr) << "disabling took the focus, and no Tab gave it to an item";
                 // Enabled again before the Cancel that ends the run.
                 EnableWindow(dlg.hWnd, TRUE);
                 dlg.PostCmd(IDCANCEL, 0);
               }});
  dlg.Run(0, 0);
  // The last two entries are equal: the Ctrl+Tab sent to the disabled dialog changed nothing.
  EXPECT_EQ(seen, (std::vector<int>{2, 0, 2, 2}));
  EXPECT_EQ(log, (std::vector<std::string>{"show PAGEONE", "hide PAGEONE", "show PAGETHREE", "hide PAGETHREE",
                                           "show PAGEONE", "hide PAGEONE", "show PAGETHREE", "focus in page three",
                                           "query PAGEONE", "query PAGETWO", "query PAGETHREE"}))
      << "page two never shown; every Cancel asked its page";
}

TEST_F(SheetTest, TabWalksTheShownPagesItemsAndSkipsTheHiddenPages) {
  Sheet dlg(nullptr, map, 3);
  sheet = &dlg;
  std::vector<int> hidden;
  Steps steps({[&] {
                 SetFocus(GetDlgItem(pageWindow(0), 11));
                 chord({}, VK_TAB);
               },
               [&] {
                 EXPECT_EQ(GetFocus(), GetDlgItem(pageWindow(0), 12)) << "Tab stays in the page";
                 chord({VK_SHIFT}, VK_TAB);
               },
               [&] {
                 EXPECT_EQ(GetFocus(), GetDlgItem(pageWindow(0), 11)) << "Shift+Tab goes back in the page";
                 // A round of Tabs never lands in a hidden page.
                 for (int i = 0; i < 8; ++i) {
                   chord({}, VK_TAB);
                   // The queue is emptied inside the step, since each Tab must be handled before
                   // its focus is read.
                   kivo::ui::pumpUntilIdle();
                   HWND focus = GetFocus();
                   if (IsChild(pageWindow(1), focus) || IsChild(pageWindow(2), focus)) hidden.push_back(i);
                 }
                 dlg.PostCmd(IDCANCEL, 0);
               }});
  dlg.Run(0, 0);
  EXPECT_TRUE(hidden.empty());
}

TEST_F(SheetTest, ArrowKeysOnTheStripStopAtTheEnds) {
  Sheet dlg(nullptr, map, 3);
  sheet = &dlg;
  std::vector<int> seen;
  auto look = [&] { seen.push_back(active()); };
  Steps steps({[&] {
                 dlg.GetSheetCtrl()->SetFocus();
                 key(VK_LEFT);
               },
               [&] {
                 look();  // no wrap at the start
                 key(VK_RIGHT);
               },
               [&] {
                 look();
                 EXPECT_EQ(GetFocus(), dlg.GetSheetCtrl()->hWnd) << "the focus stays on the tabs";
                 EXPECT_EQ(app->idHelpContext, 9) << "the page's own help context";
                 // From here the right arrow is tried with Shift, Ctrl and Alt in turn; none of
                 // them may move the tab, so the page stays 1 three times.
                 chord({VK_SHIFT}, VK_RIGHT);
               },
               [&] {
                 look();
                 chord({VK_CONTROL}, VK_RIGHT);
               },
               [&] {
                 look();
                 chord({VK_MENU}, VK_RIGHT);
               },
               [&] {
                 look();
                 key(VK_RIGHT);
               },
               [&] {
                 look();
                 key(VK_RIGHT);
               },
               [&] {
                 look();  // no wrap at the end
                 dlg.PostCmd(IDCANCEL, 0);
               }});
  dlg.Run(0, 0);
  // Left at the start stays on 0, a plain right goes to 1, the three chords leave it, the next
  // right goes to 2 and the last one stays there.
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 1, 1, 1, 2, 2}));
}

TEST_F(SheetTest, ChoosingATabClosesAnOpenComboListFirst) {
  Sheet dlg(nullptr, map, 3);
  sheet = &dlg;
  // Page 1 is the one with the combo box, so the sheet is moved there first.
  Steps steps({[&] { dlg.GetSheetCtrl()->NextPage(0); },
               [&] {
                 HWND combo = GetDlgItem(pageWindow(1), 21);
                 SetFocus(combo);
                 SendMessageA(combo, CB_ADDSTRING, 0, LPARAM("ABC"));
                 SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
                 EXPECT_TRUE(SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0));
                 // Cleared so that the first entry afterwards is the hide notice of this page.
                 log.clear();
                 chord({VK_CONTROL}, VK_TAB);
               },
               [&] {
                 EXPECT_FALSE(SendMessageA(GetDlgItem(pageWindow(1), 21), CB_GETDROPPEDSTATE, 0, 0));
                 dlg.PostCmd(IDCANCEL, 0);
               }});
  dlg.Run(0, 0);
  ASSERT_GE(log.size(), 1u);
  // The notice already finds the list closed, so the closing comes before the page is told to
  // hide.
  EXPECT_EQ(log[0], "hide PAGETWO closed");
}

TEST_F(SheetTest, ClicksOnTheTabs) {
  Sheet dlg(nullptr, map, 3);
  sheet = &dlg;
  std::vector<int> seen;
  Steps steps({[&] {
                 dlg.GetSheetCtrl()->EnablePage(2, 0);
                 click(tabPoint(0));  // the current tab
               },
               [&] {
                 seen.push_back(active());
                 EXPECT_EQ(GetFocus(), dlg.GetSheetCtrl()->hWnd) << "only the focus moved";
                 EXPECT_EQ(std::count(log.begin(), log.end(), "hide PAGEONE"), 0);
                 click(tabPoint(2));  // disabled
               },
               [&] {
                 seen.push_back(active());
                 POINT below = tabPoint(1);
                 // One tab height below the middle of the tab is half a height under the row,
                 // where a click must choose nothing.
                 below.y += dlg.GetSheetCtrl()->iTabHeight;
                 click(below);
               },
               [&] {
                 seen.push_back(active());
                 click(tabPoint(1));
               },
               [&] {
                 seen.push_back(active());
                 EXPECT_EQ(GetFocus(), dlg.GetSheetCtrl()->hWnd) << "the focus was on the tabs: it stays there";
                 // The focus is moved into the page to show the other case: a click on a tab then
                 // puts it on the new page's first control, not on the strip.
                 SetFocus(GetDlgItem(pageWindow(1), 22));
                 click(tabPoint(0));
               },
               [&] {
                 seen.push_back(active());
                 EXPECT_EQ(GetFocus(), GetDlgItem(pageWindow(0), 11)) << "from a page: the new page's first stop";
                 dlg.PostCmd(IDCANCEL, 0);
               }});
  dlg.Run(0, 0);
  // The current tab, the disabled tab and the point below the row all leave page 0; only the last
  // two clicks change it.
  EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 1, 0}));
}

TEST_F(SheetTest, SetPageChoosesTheFirstPageUnlessItIsDisabled) {
  // Counted beforehand, so the comparison at the end holds whatever hooks are already installed.
  int hooks = kivo::ui::hookCount(WH_MSGFILTER);
  // With -1 no page is disabled and the chosen page 2 opens. With 2 that page is disabled during
  // opening, and page 0 is shown instead.
  for (int disabled : {-1, 2}) {
    Sheet dlg(nullptr, map, 3);
    sheet = &dlg;
    dlg.disableAtOpen = disabled;
    EXPECT_EQ(dlg.SetPage(2), 2);
    int shown = -1;
    Steps steps({[&] {
      shown = active();
      EXPECT_TRUE(IsWindowVisible(pageWindow(shown)));
      dlg.PostCmd(IDCANCEL, 0);
    }});
    dlg.Run(0, 0);
    EXPECT_EQ(shown, disabled == 2 ? 0 : 2) << disabled;
    // The page number can still be read after the dialog has closed, and it is the page really
    // shown, not the one asked for.
    EXPECT_EQ(dlg.GetPage(), shown);
  }
  EXPECT_EQ(TSheetDlg::DlgList, nullptr);
  EXPECT_EQ(TSheetDlg::hDlgHook, nullptr);
  EXPECT_EQ(kivo::ui::hookCount(WH_MSGFILTER), hooks) << "the last sheet took its hook with it";
}

TEST_F(SheetTest, StripStateAndEnabling) {
  // The strip is used without creating its window, so nothing is ever painted and only its state
  // is tested.
  TSheet strip(nullptr, 0, 9);
  const char* captions[] = {"A", "B", "C"};
  strip.SetDataLink(captions, 3);
  EXPECT_EQ(strip.PageEnabled(3), 0);
  EXPECT_EQ(strip.PageEnabled(-1), 0);
  EXPECT_EQ(strip.piTabPos[3], 3) << "0, 1, 2, 3 until the first paint";
  EXPECT_EQ(strip.MouseClick(TPoint(1, 1)), 0) << "nothing painted: no tab row";
  // Page 1 is made current and then disabled, which moves the choice to 0. Disabling 0 moves it to
  // 2, as 1 is already out.
  strip.Active(1);
  strip.EnablePage(1, 0);
  EXPECT_EQ(strip.iActive, 0) << "the current page disabled: the first enabled one";
  strip.EnablePage(0, 0);
  EXPECT_EQ(strip.iActive, 2);
  strip.EnablePage(2, 0);
  EXPECT_EQ(strip.iActive, 2) << "none left: nothing selected";
  // With no enabled page to find, the search in either direction must come to an end and leave the
  // number as it was.
  strip.NextPage(1);
  strip.PrevPage(1);
  EXPECT_EQ(strip.iActive, 2);
}

}  // namespace
