// Time and date edits in the regional format, and the date dialog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "desktop/headless.h"
#include "ruvo/calendar.h"
#include "ruvo/combo.h"
#include "ruvo/datedlg.h"
#include "ruvo/datetime.h"
#include "ruvo/tests/testapp.h"
#include "tests/support/testsupport.h"

namespace {

using ruvotest::AppFixture;
using ruvotest::Script;

// The regional settings of our key file, in place for one test.
class Regional {
 public:
  // HOME is copied into old before setenv replaces it, because the pointer from getenv need not
  // survive that call. The key file must be written before a dialog opens, as the edits take their
  // format from it.
  explicit Regional(const std::string& lines) {
    const char* home = std::getenv("HOME");
    if (home) old = home;
    setenv("HOME", dir.path().c_str(), 1);
    std::system(("mkdir -p '" + dir.path() + "/.config/kivo'").c_str());
    kivo::test::writeFile(dir.path() + "/.config/kivo/registry", lines);
  }
  // This body runs before the members are destroyed, so HOME no longer points at dir when the
  // temporary directory goes. A HOME that was not set before is removed again, not left empty.
  ~Regional() {
    if (old) setenv("HOME", old->c_str(), 1);
    else unsetenv("HOME");
  }

 private:
  kivo::test::TempDir dir;
  std::optional<std::string> old;
};

class EditDlg : public TModelessDlg {
 public:
  // The base is built before map, so its constructor gets the address of rows that are filled in
  // only afterwards. A row ties a control id to its variable and to the function that makes the
  // control.
  EditDlg(TTimeData* time, TDateData* date)
      : TModelessDlg("DATEEDITDLG", nullptr, map, 0, 0),
        map{{60, time, 12, TTimeEdit::New, nullptr}, {62, date, 12, TDateEdit::New, nullptr},
            {0, nullptr, 0, nullptr, nullptr}} {}
  TControlMap map[3];
};

class DateTimeTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    TSpinBut::Register();
  }
  // The settings go in first so that the dialog is created under them. On a second call emplace
  // destroys the old Regional, which restores the real HOME, before the new one records it.
  void Open(const std::string& regional) {
    settings.emplace(regional);
    dlg.emplace(&time, &date);
    ASSERT_EQ(dlg->Run(0), 0);
    timeEdit = static_cast<TTimeEdit*>(dlg->GetControl(60));
    dateEdit = static_cast<TDateEdit*>(dlg->GetControl(62));
    ASSERT_TRUE(timeEdit && dateEdit);
  }
  void TearDown() override {
    if (dlg && IsWindow(dlg->hWnd)) dlg->Destroy();
    dlg.reset();
    settings.reset();
    AppFixture::TearDown();
  }
  // Typed into the edit, which then loses the focus.
  std::string Type(TEdit* e, const char* text) {
    // The edit must hold the focus first, or moving it to Cancel would be no loss of focus. The
    // text read back is the edit's own rewriting: 930 returns as 09:30.
    e->SetFocus();
    e->SetText(text);
    kivo::ui::pumpUntilIdle();
    ::SetFocus(GetDlgItem(dlg->hWnd, IDCANCEL));
    kivo::ui::pumpUntilIdle();
    char shown[64];
    e->GetText(shown, sizeof shown);
    return shown;
  }
  // Month and day count from 0 while the text counts from 1: for 3.4.05, the 3rd of April, month
  // is 3 and day is 2.
  unsigned hour = 0, minute = 0, second = 0, year = 2001, month = 0, day = 0;
  TTimeData time{&hour, &minute, nullptr};
  TDateData date{&year, &month, &day};
  std::optional<Regional> settings;
  std::optional<EditDlg> dlg;
  TTimeEdit* timeEdit = nullptr;
  TDateEdit* dateEdit = nullptr;
};

TEST_F(DateTimeTest, TypedInTheRegionalFormat) {
  const std::string h24 = "International.iTime=1\nInternational.sTime=:\nInternational.sShortDate=dd.MM.yyyy\n";
  const std::string h12 = "International.iTime=0\nInternational.sTime=:\nInternational.s1159=AM\n"
                          "International.s2359=PM\nInternational.sShortDate=dd.MM.yyyy\n";
  // Fields are clamped one by one: 2575 splits into 25 and 75 and becomes 23:59, and month 13
  // becomes December, stored as 11. The day is held to the month's length, so the 31st of February
  // 2001 becomes the 28th, stored as 27.
  struct {
    const std::string* regional;
    bool isDate;
    const char* typed;
    unsigned a, b, c;  // hour, minute or year, month, day
    const char* shown;
  } cases[] = {
      {&h24, false, "930", 9, 30, 0, "09:30"},
      {&h24, false, "2575", 23, 59, 0, "23:59"},
      {&h24, false, "7:5", 7, 5, 0, "07:05"},
      {&h12, false, "9:30 pm", 21, 30, 0, "09:30 pm"},
      {&h12, false, "12:15 pm", 0, 15, 0, "00:15 am"},
      {&h12, false, "12:00", 12, 0, 0, "12:00 am"},
      {&h24, true, "3.4.05", 2005, 3, 2, "03.04.2005"},
      {&h24, true, "31.02.2001", 2001, 1, 27, "28.02.2001"},
      {&h24, true, "3405", 2005, 3, 2, "03.04.2005"},
      {&h24, true, "1.13.1999", 1999, 11, 0, "01.12.1999"},
      {&h24, true, "0.2.2004", 2004, 1, 28, "29.02.2004"},
  };
  for (auto& c : cases) {
    hour = minute = 0;
    year = 2001, month = day = 0;
    Open(*c.regional);
    std::string shown = Type(c.isDate ? static_cast<TEdit*>(dateEdit) : timeEdit, c.typed);
    if (c.isDate) {
      EXPECT_EQ(year, c.a) << c.typed;
      EXPECT_EQ(month, c.b) << c.typed;
      EXPECT_EQ(day, c.c) << c.typed;
    } else {
      EXPECT_EQ(hour, c.a) << c.typed;
      EXPECT_EQ(minute, c.b) << c.typed;
    }
    EXPECT_EQ(shown, c.shown) << c.typed;
    // The window has to go while its dialog object still exists, since the next Open replaces that
    // object.
    dlg->Destroy();
  }
}

TEST_F(DateTimeTest, ArrowsStepTheFieldUnderTheCaret) {
  year = 1901, month = 5, day = 9;
  hour = 10, minute = 59;
  Open("International.iTime=1\nInternational.sTime=:\nInternational.sShortDate=dd.MM.yyyy\n");
  EXPECT_EQ(Type(dateEdit, "10.06.1901"), "10.06.1901");
  dateEdit->SetFocus();
  // In 10.06.1901 the year fills positions 6 to 9, so 7 is inside it.
  dateEdit->SetSel(7, 7);  // in the year
  // The first press reaches 1900 and the other two change nothing. The variable follows each key
  // without a loss of focus.
  for (int i = 0; i < 3; ++i) dateEdit->SendMsg(WM_KEYDOWN, VK_DOWN, LPARAM(0));
  EXPECT_EQ(year, 1900u) << "stops at 1900";
  year = 9998;
  dateEdit->SetData();
  dateEdit->SetSel(7, 7);
  for (int i = 0; i < 3; ++i) dateEdit->SendMsg(WM_KEYDOWN, VK_UP, LPARAM(0));
  EXPECT_EQ(year, 9999u) << "stops at 9999";
  dateEdit->SetSel(1, 1);  // the caret moves to the day: the arrows follow its limits
  dateEdit->PostCmd(3, 0);
  kivo::ui::pumpUntilIdle();
  // The day has index 2, its place in TDateData, although it comes first in the text.
  EXPECT_EQ(dateEdit->iField, 2);
  dateEdit->SendMsg(WM_KEYDOWN, VK_UP, LPARAM(0));
  EXPECT_EQ(day, 10u);
  EXPECT_EQ(year, 9999u);

  timeEdit->SetFocus();
  timeEdit->SetData();
  timeEdit->SetSel(4, 4);  // in the minutes
  timeEdit->PostCmd(3, 0);
  kivo::ui::pumpUntilIdle();
  timeEdit->SendMsg(WM_KEYDOWN, VK_UP, LPARAM(0));
  // The minute stops at its limit without a carry: the hour is still 10, as the single step to 11
  // below shows.
  EXPECT_EQ(minute, 59u);
  ASSERT_NE(timeEdit->pSpinBut, nullptr);
  EXPECT_TRUE(timeEdit->pSpinBut->fDisabled & 2) << "the up arrow is off at 59";
  timeEdit->SetSel(1, 1);  // back in the hours
  timeEdit->PostCmd(3, 0);
  kivo::ui::pumpUntilIdle();
  // Moving to the hours judges the arrow afresh: 10 can still go up, so the bit is cleared.
  EXPECT_FALSE(timeEdit->pSpinBut->fDisabled & 2);
  timeEdit->SendMsg(WM_KEYDOWN, VK_UP, LPARAM(0));
  EXPECT_EQ(hour, 11u);
}

// The date dialog, run modally; the script acts once it is up.
class DateDlgTest : public AppFixture {
 protected:
  HWND Dialog() { return FindWindowA(nullptr, "Date"); }
  TCalenderCtrl* Calendar() {
    return static_cast<TCalenderCtrl*>(TWin::GetWin(GetDlgItem(Dialog(), 104)));
  }
  // The day counts from 0. DayRect is relative to the calendar while the injected mouse takes
  // screen positions, hence ClientToScreen. Two presses at one point make the double click.
  void Click(TCalenderCtrl* cal, int day, bool twice) {
    TRect r = cal->DayRect(day);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(cal->hWnd, &p);
    for (int i = 0; i < (twice ? 2 : 1); ++i) {
      kivo::ui::injectMouse(WM_LBUTTONDOWN, p);
      kivo::ui::injectMouse(WM_LBUTTONUP, p);
    }
  }
};

TEST_F(DateDlgTest, OpensOnTheLastDayThatExists) {
  unsigned y = 2001, m = 1, d = 30;
  Script script;
  // 99 is no day, so a script that never ran cannot pass.
  unsigned shown = 99;
  script.onOpen = [&] {
    ASSERT_NE(Calendar(), nullptr);
    shown = *Calendar()->pDay;
    PostMessageA(Dialog(), WM_COMMAND, IDOK, 0);
  };
  EXPECT_EQ(ShowCalender(nullptr, &y, &m, &d), 1);
  EXPECT_EQ(shown, 27u);
  EXPECT_EQ(d, 27u);
}

TEST_F(DateDlgTest, ChangingTheMonthKeepsADayThatExists) {
  unsigned y = 2001, m = 0, d = 30;
  Script script;
  script.onOpen = [&] {
    // CB_SETCURSEL sends no notification, so the CBN_SELCHANGE that a user would cause is sent by
    // hand.
    SendDlgItemMessageA(Dialog(), 101, CB_SETCURSEL, 3, 0);
    SendMessageA(Dialog(), WM_COMMAND, MAKEWPARAM(101, CBN_SELCHANGE), LPARAM(GetDlgItem(Dialog(), 101)));
    PostMessageA(Dialog(), WM_COMMAND, IDOK, 0);
  };
  EXPECT_EQ(ShowCalender(nullptr, &y, &m, &d), 1);
  EXPECT_EQ(m, 3u);
  EXPECT_EQ(d, 29u) << "the 30th of April";
}

TEST_F(DateDlgTest, DoubleClickEndsWithOk) {
  unsigned y = 2005, m = 6, d = 0;
  Script script;
  // No command is posted here, so only the double click can end the modal loop.
  script.onOpen = [&] { Click(Calendar(), 9, true); };
  EXPECT_EQ(ShowCalender(nullptr, &y, &m, &d), 1);
  EXPECT_EQ(d, 9u);
  EXPECT_EQ(m, 6u);
  EXPECT_EQ(y, 2005u);
}

TEST_F(DateDlgTest, CancelLeavesTheVariables) {
  unsigned y = 2005, m = 6, d = 3;
  Script script;
  unsigned typedYear = 0;
  script.onOpen = [&] {
    SendDlgItemMessageA(Dialog(), 101, CB_SETCURSEL, 1, 0);
    SendMessageA(Dialog(), WM_COMMAND, MAKEWPARAM(101, CBN_SELCHANGE), LPARAM(GetDlgItem(Dialog(), 101)));
    SetDlgItemTextA(Dialog(), 102, "12000");  // beyond the range: the nearer bound
    // Read without pumping, so the typed year must already have been taken over inside
    // SetDlgItemTextA.
    typedYear = static_cast<TDateDlg*>(TWin::GetWin(Dialog()))->iYear;
    Click(Calendar(), 12, false);
    PostMessageA(Dialog(), WM_COMMAND, IDCANCEL, 0);
  };
  EXPECT_EQ(ShowCalender(nullptr, &y, &m, &d), 2);
  EXPECT_EQ(typedYear, 9999u);
  EXPECT_EQ(y, 2005u);
  EXPECT_EQ(m, 6u);
  EXPECT_EQ(d, 3u);
}

TEST_F(DateDlgTest, KeysAndTheFirstRow) {
  unsigned y = 2000, m = 0, d = 0;  // the 1st of January 2000 was a Saturday
  Script script;
  TRect first, second;
  int firstCol = -1;
  script.onOpen = [&] {
    TCalenderCtrl* cal = Calendar();
    firstCol = cal->iFirstCol;
    first = cal->DayRect(0);
    second = cal->DayRect(1);
    cal->SetFocus();
    // Up and Down move by 7 and the ends hold: from 30, Up gives 23 and Down 30 again, while Right
    // at 30 and Left at 0 stay put.
    struct {
      int vk;
      unsigned day;
    } keys[] = {{VK_END, 30}, {VK_RIGHT, 30}, {VK_UP, 23}, {VK_DOWN, 30}, {VK_HOME, 0}, {VK_LEFT, 0}, {VK_DOWN, 7}};
    for (auto& k : keys) {
      cal->SendMsg(WM_KEYDOWN, WPARAM(k.vk), LPARAM(0));
      EXPECT_EQ(*cal->pDay, k.day) << k.vk;
    }
    PostMessageA(Dialog(), WM_COMMAND, IDOK, 0);
  };
  EXPECT_EQ(ShowCalender(nullptr, &y, &m, &d), 1);
  // Columns count from 0 with Sunday first, so Saturday is 6 and the 2nd starts the next row.
  EXPECT_EQ(firstCol, 6);
  EXPECT_GT(first.left, second.left) << "the 1st alone in the last column";
  EXPECT_GT(second.top, first.top);
  EXPECT_EQ(d, 7u);
}

}  // namespace
