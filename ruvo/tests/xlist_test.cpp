// The extended list with its Add and Delete buttons, and the check list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/gdi/gdi.h"
#include "desktop/headless.h"
#include "ruvo/app.h"
#include "ruvo/dialog.h"
#include "ruvo/tests/testapp.h"
#include "ruvo/xlist.h"

namespace {

using ruvotest::AppFixture;

// A text starting with '!' is not valid.
class Item : public TListItem {
 public:
  explicit Item(const char* text) : TListItem(strdup(text)) {}
  // Judges the item's current pszText. An empty text, as on the placeholder line, counts as valid
  // because its first character is the terminator and not '!'.
  int IsValid() override { return pszText[0] != '!'; }
};

// The items, then in modes 0 and 1 the placeholder line.
class Items : public TXListData {
 public:
  // The base receives the address of sel before sel is initialised, so its constructor must not
  // read through it. 50 and 51 are the ids of the buttons that the tests press to add and to
  // delete.
  Items(std::vector<std::string> texts, int mode) : TXListData(&sel, mode, 50, 51), texts(std::move(texts)) {
    if (mode != 2) this->texts.push_back("");
  }
  // cur is the read position: FirstItem rewinds it, NextItem steps it, and both return 0 once it
  // is past the end. GetItemText and GetItemData index texts with it unchecked, so they may be
  // called only after one of these returned 1.
  int FirstItem() override { return (cur = 0) < texts.size(); }
  int NextItem() override { return ++cur < texts.size(); }
  void GetItemText(char* buffer, int size) override { snprintf(buffer, size_t(size), "%s", texts[cur].c_str()); }
  ULONG_PTR GetItemData() override { return ULONG_PTR(new Item(texts[cur].c_str())); }
  // Records where the list wants the item and hands back a fresh one. texts stays as it was, so it
  // holds the starting content and not a mirror of the list.
  TListItem* AddItem(int index) override {
    added.push_back(index);
    return new Item(newText.c_str());
  }
  // The index is recorded before the answer is given, so a refused delete appears in deleted too.
  int DelItem(int index) override {
    deleted.push_back(index);
    return allowDelete;
  }
  int sel = 0;
  std::vector<std::string> texts;
  size_t cur = 0;
  std::vector<int> added, deleted;
  std::string newText = "KVX-NEW";
  int allowDelete = 1;
};

class ItemDlg : public TModelessDlg {
 public:
  // The base gets the address of map before its rows are filled, so they must not be read until
  // construction has finished.
  ItemDlg(Items& data, int maxCount)
      : TModelessDlg("XLISTDLG", nullptr, map, 0, 0),
        map{{45, &data, maxCount, TXListBox::New, nullptr}, {46, nullptr, 0, TCheckListBox::New, nullptr},
            {0, nullptr, 0, nullptr, nullptr}} {}
  int Command(int id, UINT code) override {
    // Keeps only codes from 0x10 up, in order of arrival. LBN_SELCHANGE, which is 1, is therefore
    // left out, and tests can compare codes exactly. Every command still goes on to the base.
    if ((id == 45 || id == 46) && code >= 0x10) codes.push_back(code);
    return TModelessDlg::Command(id, code);
  }
  TControlMap map[3];
  std::vector<UINT> codes;
};

// Opens one dialog at a time over an Items source. dlg refers to data, so data is declared first
// and outlives it when the fixture is destroyed.
class XListTest : public AppFixture {
 protected:
  void Open(std::vector<std::string> texts, int mode, int maxCount = 100) {
    // The old dialog's window must be gone before data is replaced, because its map points at the
    // old Items.
    if (dlg && IsWindow(dlg->hWnd)) dlg->Destroy();
    data = std::make_unique<Items>(std::move(texts), mode);
    dlg.emplace(*data, maxCount);  // not on the heap: a heap dialog deletes itself
    // A failed ASSERT leaves only Open, not the test that called it.
    ASSERT_EQ(dlg->Run(0), 0);
    list = static_cast<TXListBox*>(dlg->GetControl(45));
    ASSERT_NE(list, nullptr);
    // LinePoint and the pixel count in CheckList both assume lines of 16 pixels.
    list->SetItemHeight(16);
    kivo::ui::pumpUntilIdle();
    // Drops the notices sent while opening, so each test sees just those it causes.
    dlg->codes.clear();
  }
  void TearDown() override {
    if (dlg && IsWindow(dlg->hWnd)) dlg->Destroy();
    AppFixture::TearDown();
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    // A null text becomes "(none)", since a std::string cannot be built from null and the
    // placeholder's "" must stay distinguishable.
    for (int i = 0; i < list->Count(); ++i) out.push_back(list->GetText(i) ? list->GetText(i) : "(none)");
    return out;
  }
  // A Win32 list box sends no LBN_SELCHANGE when a program sets the selection, so it is sent to
  // the dialog by hand, as a user's click would cause it.
  void Select(int line) {
    list->SetSel(line);
    dlg->SendMsg(WM_COMMAND, MAKEWPARAM(45, LBN_SELCHANGE), LPARAM(list->hWnd));
  }
  void Key(TWin* w, int vk) {
    w->SendMsg(WM_KEYDOWN, WPARAM(vk), LPARAM(0));
    w->SendMsg(WM_KEYUP, WPARAM(vk), LPARAM(0));
  }
  POINT LinePoint(TWin* w, int line, int x = 40) {
    POINT p{x, line * 16 + 8};
    ClientToScreen(w->hWnd, &p);
    return p;
  }
  std::unique_ptr<Items> data;
  std::optional<ItemDlg> dlg;
  TXListBox* list = nullptr;
};

TEST_F(XListTest, PlaceholderSelection) {
  Open({"KVO-1", "KVO-2", "KVO-3"}, 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"KVO-1", "KVO-2", "KVO-3", ""}));
  // Index 3 is the placeholder, after three real items. Moving onto it and later back to a real
  // item must give two different pairs of notices.
  Select(3);
  EXPECT_EQ(dlg->codes, (std::vector<UINT>{0x10, 0x13}));
  EXPECT_FALSE(dlg->DlgItemEnabled(51)) << "nothing to delete on the placeholder";
  Key(list, VK_DELETE);
  EXPECT_EQ(list->Count(), 4);
  EXPECT_TRUE(data->deleted.empty());
  dlg->codes.clear();
  Select(1);
  EXPECT_EQ(dlg->codes, (std::vector<UINT>{0x11, 0x12}));
  EXPECT_TRUE(dlg->DlgItemEnabled(51));
  Key(list, VK_DELETE);
  EXPECT_EQ(data->deleted, std::vector<int>{1});
  EXPECT_EQ(Texts(), (std::vector<std::string>{"KVO-1", "KVO-3", ""}));
  // KVO-3 moved up into index 1, so the selection stays at the same index on the next item.
  EXPECT_EQ(list->GetSel(), 1);
  EXPECT_EQ(dlg->Modified(), 1);
  data->allowDelete = 0;
  dlg->SendCmd(51, BN_CLICKED);
  EXPECT_EQ(list->Count(), 3) << "the data source refused";
}

TEST_F(XListTest, AddInsertsBeforeThePlaceholder) {
  Open({"KVO-1", "KVO-2"}, 0);
  Select(2);
  dlg->codes.clear();
  dlg->SendCmd(50, BN_CLICKED);
  // The data source is asked for index 2, the placeholder's own place; the new item takes it and
  // the placeholder moves to 3.
  EXPECT_EQ(data->added, std::vector<int>{2});
  EXPECT_EQ(Texts(), (std::vector<std::string>{"KVO-1", "KVO-2", "KVX-NEW", ""}));
  EXPECT_EQ(list->GetSel(), 2);
  EXPECT_EQ(dlg->codes, (std::vector<UINT>{0x11, 0x14})) << "one notice while adding, then the addition";
  EXPECT_EQ(dlg->Modified(), 1);
  EXPECT_TRUE(dlg->DlgItemEnabled(51));
  EXPECT_EQ(dlg->DefaultID(), IDOK);

  Open({"ABC-1"}, 2);  // mode 2: no placeholder, appended
  list->SetSel(0);
  dlg->SendCmd(50, BN_CLICKED);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"ABC-1", "KVX-NEW"}));
  EXPECT_EQ(list->GetSel(), 1);
}

TEST_F(XListTest, LineLimitBeeps) {
  // Two items and the placeholder make 3 lines, which does not yet exceed the limit of 3, so the
  // first addition still goes through.
  Open({"KVO-1", "KVO-2"}, 0, 3);
  Select(2);
  dlg->SendCmd(50, BN_CLICKED);
  EXPECT_EQ(list->Count(), 4);
  EXPECT_FALSE(dlg->DlgItemEnabled(50)) << "four lines exceed the limit of 3";
  int bells = kivo::ui::bellCount();
  Key(list, VK_INSERT);
  EXPECT_EQ(list->Count(), 4) << "no fifth line";
  EXPECT_EQ(kivo::ui::bellCount(), bells + 1);
  // The refused insert must stop before AddItem is called, hence a single entry.
  EXPECT_EQ(data->added.size(), 1u);
}

TEST_F(XListTest, InvalidItemMakesCancelTheDefault) {
  Open({"KVO-1", "!broken"}, 0);
  Select(1);
  EXPECT_FALSE(dlg->DlgItemEnabled(IDOK));
  EXPECT_FALSE(dlg->DlgItemEnabled(50));
  EXPECT_EQ(dlg->DefaultID(), IDCANCEL);
  // Changing the selected item's text must bring a new validity check, without another selection
  // change.
  list->ChangeItem("KVO-2");
  EXPECT_STREQ(list->GetText(1), "KVO-2");
  EXPECT_TRUE(dlg->DlgItemEnabled(IDOK));
  EXPECT_TRUE(dlg->DlgItemEnabled(50));
  EXPECT_EQ(dlg->DefaultID(), IDOK);
  data->newText = "!new";
  dlg->SendCmd(50, BN_CLICKED);
  EXPECT_FALSE(dlg->DlgItemEnabled(IDOK)) << "a new invalid item";
  EXPECT_EQ(dlg->DefaultID(), IDCANCEL);
}

TEST_F(XListTest, DraggingMovesItems) {
  struct {
    int from, to;
    std::vector<std::string> after;
  } cases[] = {
      {0, 2, {"KVO-2", "KVO-3", "KVO-1", ""}},
      {2, 0, {"KVO-3", "KVO-1", "KVO-2", ""}},
      {0, 3, {"KVO-1", "KVO-2", "KVO-3", ""}},  // onto the placeholder: nothing
  };
  // The dialog is opened anew for each case, so every drag starts from the same order.
  for (auto& c : cases) {
    Open({"KVO-1", "KVO-2", "KVO-3"}, 1);
    kivo::ui::injectMouse(WM_LBUTTONDOWN, LinePoint(list, c.from));
    // Each injected event is pumped through before the next one, so the list handles press, move
    // and release as separate steps.
    kivo::ui::pumpUntilIdle();
    kivo::ui::injectMouse(WM_MOUSEMOVE, LinePoint(list, c.to));
    kivo::ui::pumpUntilIdle();
    kivo::ui::injectMouse(WM_LBUTTONUP, LinePoint(list, c.to));
    kivo::ui::pumpUntilIdle();
    EXPECT_EQ(Texts(), c.after) << c.from << " to " << c.to;
    EXPECT_EQ(list->iDragItem, -1);
    dlg->Destroy();
  }
}

TEST_F(XListTest, CheckList) {
  Open({"KVO-1"}, 0);
  auto* checks = static_cast<TCheckListBox*>(dlg->GetControl(46));
  ASSERT_NE(checks, nullptr);
  checks->SetItemHeight(16);
  checks->AppendCheck("ABC-1", 0);
  checks->AppendCheck("ABC-2", 1);
  EXPECT_EQ(checks->InsertCheck("ABC-0", 0, 0), 0);
  kivo::ui::pumpUntilIdle();
  // Counts the pixels in window text colour within the 16 by 16 cell at the left of a line, which
  // shows the mark without fixing its exact shape.
  auto inkInCell = [&](int line) {
    HDC dc = GetDC(checks->hWnd);
    int n = 0;
    for (int y = line * 16; y < line * 16 + 16; ++y)
      for (int x = 0; x < 16; ++x) n += GetPixel(dc, x, y) == GetSysColor(COLOR_WINDOWTEXT);
    ReleaseDC(checks->hWnd, dc);
    return n;
  };
  int unchecked = inkInCell(1);
  EXPECT_GT(inkInCell(2), unchecked) << "a checked line shows its mark";
  dlg->codes.clear();
  // x 5 lies inside the 16 pixel check cell; x 60 further down lies on the text.
  kivo::ui::injectMouse(WM_LBUTTONDOWN, LinePoint(checks, 1, 5));
  kivo::ui::injectMouse(WM_LBUTTONUP, LinePoint(checks, 1, 5));
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(checks->GetCheck(1), 1) << "a click in the check cell toggles";
  EXPECT_EQ(checks->GetSel(), 1);
  EXPECT_EQ(std::count(dlg->codes.begin(), dlg->codes.end(), 0x1C), 1);
  EXPECT_GT(inkInCell(1), unchecked);
  kivo::ui::injectMouse(WM_LBUTTONDOWN, LinePoint(checks, 0, 60));
  kivo::ui::injectMouse(WM_LBUTTONUP, LinePoint(checks, 0, 60));
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(checks->GetSel(), 0);
  EXPECT_EQ(checks->GetCheck(0), 0) << "a click on the text only selects";
  Key(checks, VK_SPACE);
  EXPECT_EQ(checks->GetCheck(0), 1);
  // One notice came from the click in the cell and one from the space key; the click on the text
  // added none.
  EXPECT_EQ(std::count(dlg->codes.begin(), dlg->codes.end(), 0x1C), 2);
}

TEST_F(XListTest, ItemsGoWithTheDialog) {
  Open({"KVO-1", "KVO-2"}, 0);
  // Destroy ends the window, but the object lives on in the optional, so its field can still be
  // read through d.
  TDialog* d = &*dlg;
  EXPECT_EQ(d->pAlwaysNotify, list);
  dlg->Destroy();
  EXPECT_EQ(d->pAlwaysNotify, nullptr) << "the slot goes back";
}

}  // namespace
