/*
 * Drives a report-style list with injected mouse and key input and checks both what it shows and
 * what its parent window is told. The fixture builds an owner window holding a list of two columns
 * and three rows. A heading click reaches the owner as a notification, which it hands back to the
 * list's ColumnClick; sorting then asks the list's Compare about pairs of row values.
 * Double-clicks and keys end as ids in the owner's command record. Injected input takes effect
 * while messages are pumped, so each check follows a pump.
 */
#include "ruvo/listview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop/headless.h"
#include "ruvo/tests/testapp.h"

namespace {

using ruvotest::AppFixture;

struct Manual {
  const char* code;
  const char* title;
};
// As listed, neither column is in order: by code the rows sort to 1, 0, 2 and by title to 2, 0, 1.
// A missing sort or one on the wrong column therefore shows.
const Manual kManuals[] = {{"KVO-300", "Setup"}, {"ABC-100", "Wiring"}, {"KVX-200", "Alarms"}};

// Rows carry the index of their manual; the view compares codes or titles.
class Manuals : public TRListView {
 public:
  explicit Manuals(TWin* owner) : TRListView(owner, 70, WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS) {
    wca.x = 0, wca.y = 0, wca.cx = 300, wca.cy = 200;
  }
  // a and b are the rows' lParam values, which the fixture sets to indexes into kManuals, so they
  // stay right when rows move. A row with any other lParam would read outside the array. Rows 0
  // and 1 compare "KVO-300" with "ABC-100" in column 0, which is positive, so row 1 sorts first.
  int Compare(LPARAM a, LPARAM b, int column) override {
    const Manual& x = kManuals[a];
    const Manual& y = kManuals[b];
    return column == 0 ? std::strcmp(x.code, y.code) : std::strcmp(x.title, y.title);
  }
  // Reads from the top row down, so the result shows the current sort order.
  std::vector<std::string> Column(int sub) {
    std::vector<std::string> out;
    for (int i = 0; i < GetItemCount(); ++i) {
      char buf[64];
      GetItemText(i, sub, buf, sizeof buf);
      out.push_back(buf);
    }
    return out;
  }
};

class Owner : public ruvotest::OwnerWin {
 public:
  Owner() : OwnerWin("RuvoListOwner", 20, 20, 400, 300) {}
  int Notify(int, NMHDR* h, long*) override {
    // list stays null until the fixture sets it, and notifications may come before that. The code
    // is cast to int because the field is unsigned while the LVN_ values are negative.
    if (list && h && int(h->code) == LVN_COLUMNCLICK) return list->ColumnClick(reinterpret_cast<NMLISTVIEW*>(h));
    return 0;
  }
  int Command(int id, UINT) override {
    commands.push_back(id);
    return 1;
  }
  Manuals* list = nullptr;
  std::vector<int> commands;
};

class ListViewTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(owner.Create());
    list = new Manuals(&owner);  // a heap object: its window deletes it
    owner.list = list;
    ASSERT_TRUE(list->Create());
    const char* heads[] = {"Code", "Title"};
    // clickHeading counts on the width of 120 given here.
    for (int c = 0; c < 2; ++c) {
      LVCOLUMN col{};
      col.mask = LVCF_TEXT | LVCF_WIDTH;
      col.pszText = const_cast<char*>(heads[c]);
      col.cx = 120;
      ASSERT_EQ(list->InsertColumn(c, &col), c);
    }
    for (int i = 0; i < 3; ++i) {
      LVITEM it{};
      it.mask = LVIF_TEXT | LVIF_PARAM;
      it.iItem = i;
      it.pszText = const_cast<char*>(kManuals[i].code);
      // Compare receives this value, not the row's position.
      it.lParam = i;
      ASSERT_EQ(list->Insert(&it), i);
      list->SetItemText(i, 1, kManuals[i].title);
    }
    list->LinkIdentifiers(501, 502, 503, 504);
    kivo::ui::pumpUntilIdle();
  }
  void clickHeading(int column) {
    HWND header = HWND(list->SendMsg(LVM_GETHEADER, 0, LPARAM(0)));
    ASSERT_NE(header, nullptr);
    // The point is in the header's own coordinates, halfway across a column: x is 60 for column 0
    // and 180 for column 1.
    POINT p{column * 120 + 60, 5};
    ClientToScreen(header, &p);
    kivo::ui::injectMouse(WM_LBUTTONDOWN, p);
    kivo::ui::injectMouse(WM_LBUTTONUP, p);
    kivo::ui::pumpUntilIdle();
  }
  // y is in the list's client coordinates. A double-click is sent as two full clicks close
  // together, not as a double-click message.
  void clickRow(int y, bool dbl = false) {
    POINT p{30, y};
    ClientToScreen(list->hWnd, &p);
    kivo::ui::injectMouse(WM_LBUTTONDOWN, p);
    kivo::ui::injectMouse(WM_LBUTTONUP, p);
    if (dbl) {
      kivo::ui::injectMouse(WM_LBUTTONDOWN, p);
      kivo::ui::injectMouse(WM_LBUTTONUP, p);
    }
    kivo::ui::pumpUntilIdle();
  }
  std::vector<int> selected() {
    std::vector<int> out;
    // Starting from -1 lets the search find row 0; afterwards each search starts behind the row
    // just found, until -1 ends it.
    for (int i = list->GetNextItem(-1, LVNI_SELECTED); i >= 0; i = list->GetNextItem(i, LVNI_SELECTED))
      out.push_back(i);
    return out;
  }
  Owner owner;
  Manuals* list = nullptr;
};

TEST_F(ListViewTest, AHeadingClickedTwiceSortsAscendingThenDescending) {
  clickHeading(1);
  EXPECT_EQ(list->Column(1), (std::vector<std::string>{"Alarms", "Setup", "Wiring"}));
  clickHeading(1);
  EXPECT_EQ(list->Column(1), (std::vector<std::string>{"Wiring", "Setup", "Alarms"}));
  EXPECT_EQ(list->Column(0), (std::vector<std::string>{"ABC-100", "KVO-300", "KVX-200"})) << "rows keep their texts";
  clickHeading(0);
  EXPECT_EQ(list->Column(0), (std::vector<std::string>{"ABC-100", "KVO-300", "KVX-200"}))
      << "a new column starts ascending";
  clickHeading(0);
  EXPECT_EQ(list->Column(0), (std::vector<std::string>{"KVX-200", "KVO-300", "ABC-100"}));
  // Repeats the last sort without turning its direction round, so the codes stay descending.
  list->SortLast();
  EXPECT_EQ(list->Column(0), (std::vector<std::string>{"KVX-200", "KVO-300", "ABC-100"})) << "the same order again";
}

TEST_F(ListViewTest, ClicksFocusOneRowAndBelowTheRowsClearTheSelection) {
  TRect top;
  ASSERT_TRUE(list->GetItemRect(0, &top, LVIR_BOUNDS));
  // Two pixels into row 1, whose top is one row height below that of row 0.
  clickRow(top.top + top.Height() + 2);
  EXPECT_EQ(selected(), std::vector<int>{1});
  EXPECT_EQ(list->GetNextItem(-1, LVNI_FOCUSED), 1);
  clickRow(top.top + 2);
  EXPECT_EQ(selected(), std::vector<int>{0}) << "one focused row";
  // Five row heights down would be row 5, and the last row is 2.
  clickRow(top.top + 5 * top.Height());
  EXPECT_TRUE(selected().empty()) << "a click below the last row";
  EXPECT_EQ(list->GetNextItem(-1, LVNI_FOCUSED), -1);
  clickRow(top.top + 2, true);
  // The record is not cleared in this test, so it also shows that the single clicks before sent no
  // command.
  EXPECT_EQ(owner.commands, std::vector<int>{501}) << "a double-click is the owner's command";
}

TEST_F(ListViewTest, KeysBecomeTheOwnersCommands) {
  list->SetFocus();
  // The expected ids are those given to LinkIdentifiers: Insert sends the second, Delete the third
  // and Enter the fourth. Down only moves within the list.
  struct {
    int vk;
    std::vector<int> commands;
  } cases[] = {{VK_RETURN, {504}}, {VK_INSERT, {502}}, {VK_DELETE, {503}}, {VK_DOWN, {}}};
  for (auto& c : cases) {
    owner.commands.clear();
    kivo::ui::injectKey(c.vk, true);
    kivo::ui::injectKey(c.vk, false);
    kivo::ui::pumpUntilIdle();
    EXPECT_EQ(owner.commands, c.commands) << c.vk;
  }
  list->LinkIdentifiers(0, 0, 0, 0);
  owner.commands.clear();
  kivo::ui::injectKey(VK_RETURN, true);
  kivo::ui::pumpUntilIdle();
  EXPECT_TRUE(owner.commands.empty()) << "no command without an id";
}

TEST_F(ListViewTest, LabelEditingAndDragImagesAreRefused) {
  EXPECT_EQ(list->EditLabel(0), nullptr);
  EXPECT_EQ(list->GetEditControl(), nullptr);
  TPoint p;
  EXPECT_EQ(list->CreateDragImage(0, &p), nullptr);
  EXPECT_EQ(list->GetItemCount(), 3);
}

}  // namespace
