// List and combo boxes filled from data sources, and the history combo.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ruvo/combo.h"
#include "ruvo/desktop.h"
#include "ruvo/dialog.h"
#include "ruvo/listbox.h"
#include "ruvo/proplist.h"
#include "ruvo/tests/testapp.h"

namespace {

using ruvotest::AppFixture;

// A data source over a table of texts and values.
template <class Base>
class Table : public Base {
 public:
  // The arguments after the rows reach Base by copy, so the tests pass addresses for whatever the
  // control has to write back, such as the selected index.
  template <class... Args>
  explicit Table(std::vector<std::pair<std::string, ULONG_PTR>> rows, Args... args) : Base(args...), items(std::move(rows)) {}
  // Starting over resets cur, and the answer says whether there is a row to read. For an empty
  // table it is 0, and the text and value must not be asked for then.
  int FirstItem() override { return (cur = 0) < items.size(); }
  int NextItem() override { return ++cur < items.size(); }
  void GetItemText(char* buffer, int size) override { snprintf(buffer, size_t(size), "%s", items[cur].first.c_str()); }
  ULONG_PTR GetItemData() override { return items[cur].second; }
  // Keeps a record of each call, so that a test can count how often a choice was reported as well
  // as what it was.
  void Selected(const char* text, ULONG_PTR value) override { chosen.emplace_back(text, value); }
  std::vector<std::pair<std::string, ULONG_PTR>> items, chosen;
  // The row that FirstItem and NextItem have reached, and from which the text and value are read.
  size_t cur = 0;
};

// Ties one dialog template to the map a test supplies, so each test decides which control ids get
// a data source.
class ListDlg : public TModelessDlg {
 public:
  explicit ListDlg(TControlMap* map) : TModelessDlg("LISTDLG", nullptr, map, 0, 0) {}
};

// Given an index and a buffer, GetSel reads the text of that item and leaves the selection alone.
std::vector<std::string> lines(TListBox* l) {
  std::vector<std::string> out;
  char text[300];
  for (int i = 0; i < l->Count(); ++i) {
    l->GetSel(i, text);
    out.push_back(text);
  }
  return out;
}

// The same for combo boxes; a history combo is accepted here too, through its base class.
std::vector<std::string> lines(TComboBox* c) {
  std::vector<std::string> out;
  char text[300];
  for (int i = 0; i < c->Count(); ++i) {
    c->GetSel(i, text);
    out.push_back(text);
  }
  return out;
}

using ListsTest = AppFixture;

TEST_F(ListsTest, SortedListKeepsTheFirstItemOnTop) {
  int sorted = 2, plain = 0;
  // The first row stays on top of the sorted list and the rest are ordered below it, so the table
  // is deliberately out of order.
  Table<TListData> a({{"KVO-3", 3}, {"KVX-2", 2}, {"ABC-1", 1}, {"ABC-0", 0}}, &sorted);
  Table<TListData> b({{"KVO-3", 3}, {"KVX-2", 2}, {"ABC-1", 1}}, &plain);
  // The map is passed without a length; the row with id 0 ends it.
  TControlMap map[] = {{40, &a, 1, TListBox::New, nullptr}, {41, &b, 1, TListBox::New, nullptr}, {0, nullptr, 0, nullptr, nullptr}};
  ListDlg dlg(map);
  ASSERT_EQ(dlg.Run(0), 0);
  auto* s = static_cast<TListBox*>(dlg.GetControl(40));
  auto* p = static_cast<TListBox*>(dlg.GetControl(41));
  ASSERT_TRUE(s && p);
  EXPECT_EQ(lines(s), (std::vector<std::string>{"KVO-3", "ABC-0", "ABC-1", "KVX-2"}));
  EXPECT_EQ(lines(p), (std::vector<std::string>{"KVO-3", "KVX-2", "ABC-1"}));
  for (int i = 0; i < 4; ++i) {
    char text[16];
    s->GetSel(i, text);
    // Each value equals the digit at index 4 of its text, so a match shows that the values moved
    // along with the texts during sorting.
    EXPECT_EQ(ULONG_PTR(s->SendMsg(LB_GETITEMDATA, WPARAM(i), LPARAM(0))), ULONG_PTR(text[4] - '0')) << text;
  }
  // The index counts rows as shown, not as supplied: 2 is ABC-1 here.
  EXPECT_EQ(s->GetSel(), 2) << "the selection from the data";
  EXPECT_EQ(p->GetSel(), 0);

  p->SetSel(1);
  // GetData answers 1 when the selection differs from the stored index. It then writes the new
  // index back and reports the item to Selected.
  EXPECT_EQ(p->GetData(), 1);
  EXPECT_EQ(plain, 1);
  ASSERT_EQ(b.chosen.size(), 1u);
  EXPECT_EQ(b.chosen[0], (std::pair<std::string, ULONG_PTR>{"KVX-2", 2}));
  EXPECT_EQ(p->GetData(), 0) << "the same index again";
  p->SetSel(-1);
  // Losing the selection counts as a change and stores -1, but there is no item to report. The two
  // reports are KVX-2 from before and KVO-3 from the repeated call's place in the sequence is not
  // among them.
  EXPECT_EQ(p->GetData(), 1);
  EXPECT_EQ(plain, -1) << "no selection";
  EXPECT_EQ(b.chosen.size(), 2u) << "nothing chosen, nothing told";
  dlg.Destroy();
}

TEST_F(ListsTest, OneItemOrNone) {
  int one = 0, none = 3;
  Table<TListData> a({{"KVO-1", 9}}, &one);
  Table<TListData> b({}, &none);
  TControlMap map[] = {{40, &a, 1, TListBox::New, nullptr}, {41, &b, 1, TListBox::New, nullptr}, {0, nullptr, 0, nullptr, nullptr}};
  ListDlg dlg(map);
  dlg.Run(0);
  auto* l = static_cast<TListBox*>(dlg.GetControl(40));
  auto* e = static_cast<TListBox*>(dlg.GetControl(41));
  EXPECT_EQ(lines(l), std::vector<std::string>{"KVO-1"});
  EXPECT_EQ(l->GetItemData(), 9u);
  // FirstItem answers 0 for the empty table, so nothing is added, and the stored index 3 finds no
  // item to select.
  EXPECT_EQ(b.FillList(e, 1), 0);
  EXPECT_EQ(e->Count(), 0);
  EXPECT_EQ(e->GetSel(), -1);
  dlg.Destroy();
}

TEST_F(ListsTest, ComboDataAndEditText) {
  int sel = 1, listSel = 0;
  // Matches neither item, so the edit field must take its text from here and not from the selected
  // row.
  char text[32] = "ABC-7";
  Table<TComboData> a({{"KVO-1", 1}, {"KVO-2", 2}}, &sel, 0, text);
  Table<TComboData> b({{"KVX-1", 1}, {"KVX-2", 2}}, &listSel, 0, nullptr);
  TControlMap map[] = {{42, &a, 32, TComboBox::New, nullptr}, {43, &b, 16, TComboBox::New, nullptr}, {0, nullptr, 0, nullptr, nullptr}};
  ListDlg dlg(map);
  dlg.Run(0);
  auto* c = static_cast<TComboBox*>(dlg.GetControl(42));
  auto* d = static_cast<TComboBox*>(dlg.GetControl(43));
  char now[32];
  c->GetText(now, sizeof now);
  EXPECT_STREQ(now, "ABC-7") << "the edit shows the data's text";
  // Nothing has been edited since the dialog opened, so there is no change to report.
  EXPECT_EQ(c->GetData(), 0);
  c->SetText("KVO-9");
  EXPECT_EQ(c->GetData(), 1) << "a drop-down combo reports a changed text";
  EXPECT_STREQ(text, "KVO-9");
  // This combo was given no text buffer, so a change is judged by the index.
  d->SetSel(1);
  EXPECT_EQ(d->GetData(), 1) << "a drop-down list reports a changed index";
  EXPECT_EQ(listSel, 1);
  ASSERT_EQ(b.chosen.size(), 1u);
  EXPECT_EQ(b.chosen[0].first, "KVX-2");
  dlg.Destroy();
}

TEST_F(ListsTest, IntegralHeight) {
  int sel = 0;
  Table<TListData> a({{"KVO-1", 1}}, &sel);
  TControlMap map[] = {{41, &a, 1, TListBox::New, nullptr}, {0, nullptr, 0, nullptr, nullptr}};
  ListDlg dlg(map);
  dlg.Run(0);
  auto* l = static_cast<TListBox*>(dlg.GetControl(41));
  // The sizes before the change give the border, which is the window height less the client
  // height.
  TRect w0, c0;
  l->WindowRect(w0);
  l->ClientRect(c0);
  l->SetIntegralHeight(3, 15);
  TRect w, c;
  l->WindowRect(w);
  l->ClientRect(c);
  // 3 items of 15 pixels each.
  EXPECT_EQ(c.Height(), 45);
  EXPECT_EQ(w.Width(), w0.Width());
  EXPECT_EQ(w.Height() - c.Height(), w0.Height() - c0.Height()) << "the border stays";
  l->SetItemHeight(0, 10);
  // With zeros the present height and item height are used: 45 / 10 leaves 4 whole items, or 40
  // pixels.
  l->SetIntegralHeight(0, 0);
  l->ClientRect(c);
  EXPECT_EQ(c.Height(), 40) << "the whole items that fitted, in the item height";
  dlg.Destroy();
}

// The history of a drop-down combo: typed texts come to the top when the
// list opens.
class HistoryTest : public AppFixture {
 protected:
  std::vector<std::string> history(int key) {
    std::vector<std::string> out;
    // A null buffer asks for the size alone. The block is a run of null-terminated texts closed by
    // an empty one, and the loop steps over each text and its terminator.
    UINT n = desk.Get(key, nullptr, 0);
    std::string block(n, '\0');
    desk.Get(key, block.data(), 0);
    for (size_t pos = 0; pos < block.size() && block[pos]; pos += out.back().size() + 1) out.push_back(block.c_str() + pos);
    return out;
  }
  // The length is passed along because the block has nulls inside it.
  void store(int key, const std::string& block) { desk.Put(key, block.data(), UINT(block.size())); }
  TDeskTop desk{"KVO", "HISTORY", 1};
};

TEST_F(HistoryTest, TypedTextsComeToTheTop) {
  // The length is explicit because a string built from the literal alone would stop at the first
  // null: 5 texts of 6 bytes and the closing null make 31.
  store(5, std::string("KVO-5\0KVO-4\0KVO-3\0KVO-2\0KVO-1\0\0", 31));
  char text[260] = "";
  // The first 5 limits how many texts are kept, and the last one is the key they are stored under.
  THistData data(text, 5, &desk, 5);
  TControlMap map[] = {{42, &data, 260, THistCombo::New, nullptr}, {0, nullptr, 0, nullptr, nullptr}};
  ListDlg dlg(map);
  dlg.Run(0);
  auto* c = static_cast<THistCombo*>(dlg.GetControl(42));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(lines(c), (std::vector<std::string>{"KVO-5", "KVO-4", "KVO-3", "KVO-2", "KVO-1"}));
  c->SetText("ABC-6");
  c->ShowDropDown(1);  // the list opens: CBN_DROPDOWN
  c->ShowDropDown(0);
  EXPECT_EQ(lines(c), (std::vector<std::string>{"ABC-6", "KVO-5", "KVO-4", "KVO-3", "KVO-2"})) << "the oldest dropped";
  c->SetText("KVO-3");
  c->ShowDropDown(1);
  c->ShowDropDown(0);
  EXPECT_EQ(lines(c), (std::vector<std::string>{"KVO-3", "ABC-6", "KVO-5", "KVO-4", "KVO-2"})) << "moved, not doubled";
  c->SetSel(2);
  // Setting the selection from code sends no notification, so the test sends the one a user's
  // choice would cause.
  c->NotifyCtrl(42, CBN_SELCHANGE);
  char now[260];
  c->GetText(now, sizeof now);
  EXPECT_STREQ(now, "KVO-5") << "a chosen item goes to the edit field";
  c->SetText("KVX-7");
  dlg.SendCmd(IDOK, 0);  // closing stores the list with the text typed last
  EXPECT_STREQ(text, "KVX-7");
  // The list was not opened after KVX-7 was typed, so closing has to add it. It goes to the top
  // and KVO-2 falls off the end.
  EXPECT_EQ(history(5), (std::vector<std::string>{"KVX-7", "KVO-3", "ABC-6", "KVO-5", "KVO-4"}));
  EXPECT_EQ(data.pHist, nullptr) << "the block went with the store";
  data.PutHist(&desk, 5);
  EXPECT_EQ(history(5).size(), 5u) << "a second store stores nothing";
}

TEST_F(HistoryTest, EmptyListStoresNothing) {
  // A record under a neighbouring key shows that a missing key is not answered with another one's
  // history, and that closing leaves the other record alone.
  store(6, std::string("KVO-1\0\0", 7));
  char text[260] = "";
  THistData data(text, 5, &desk, 7);  // nothing under key 7
  EXPECT_EQ(data.pHist, nullptr);
  TControlMap map[] = {{42, &data, 260, THistCombo::New, nullptr}, {0, nullptr, 0, nullptr, nullptr}};
  ListDlg dlg(map);
  dlg.Run(0);
  EXPECT_EQ(static_cast<TComboBox*>(dlg.GetControl(42))->Count(), 0);
  dlg.SendCmd(IDOK, 0);
  EXPECT_EQ(desk.Get(7, nullptr, 0), 0u);
  EXPECT_EQ(history(6), std::vector<std::string>{"KVO-1"});
}

TEST_F(HistoryTest, StoredBlocksAreChecked) {
  std::string longText(300, 'k');
  struct {
    const char* what;
    std::string record;
    std::vector<std::string> items;  // empty: refused
  } cases[] = {
      {"sound", std::string("KVO-1\0KVO-2\0\0", 13), {"KVO-1", "KVO-2"}},
      {"no end", std::string("KVO-1\0KVO-2\0", 12), {}},
      {"no terminator at all", "KVO-1", {}},
      {"only the end", std::string("\0", 1), {}},
      {"a long text cut", longText + std::string("\0KVO\0\0", 6), {longText.substr(0, 259), "KVO"}},
      {"bytes after the end", std::string("KVO-1\0\0junk", 11), {"KVO-1"}},
  };
  // A block is accepted only if an empty text closes it, so 12 bytes holding two terminated texts
  // are refused, while bytes after the close are ignored. A text of 300 characters is cut to 259,
  // which with its null fills 260 bytes.
  for (auto& c : cases) {
    store(9, c.record);
    int size = -1;
    char* block = THistData::GetHist(&desk, 9, &size);
    std::vector<std::string> got;
    // A refused block comes back as null, which the loop must test before reading.
    for (char* p = block; p && *p; p += std::strlen(p) + 1) got.push_back(p);
    EXPECT_EQ(got, c.items) << c.what;
    EXPECT_EQ(block == nullptr, c.items.empty()) << c.what;
    // The caller owns the block that GetHist returns; freeing null does nothing.
    std::free(block);
  }

  TPropList props("KVO", 1);
  GUID guid = {0x4B564F00, 1, 2, {'K', 'V', 'X', 0, 0, 0, 0, 1}};
  props.Set(&guid, 0, "ABC-1\0\0", 7);
  char text[260] = "";
  THistData data(text, 3, &props, &guid);
  ASSERT_NE(data.pHist, nullptr);
  // The size covers both nulls: 5 characters, the terminator and the closing empty text.
  EXPECT_EQ(data.cbHist, 7);
  EXPECT_EQ(data.FirstItem(), 1);
  EXPECT_EQ(data.NextItem(), 0);
}

}  // namespace
