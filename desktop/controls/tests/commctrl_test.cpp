/*
 * Tests the tree view, the list view, image lists, the drive list and the file functions through
 * the calls a program would make. The control tests share a fixture whose parent window notes the
 * notifications it gets, so a test can compare them with an expected sequence. Controls are driven
 * by messages or by injected input, which takes effect once pumpUntilIdle has run. The drive and
 * file tests build small folders under /tmp and remove them again.
 */
#include "desktop/commctrl.h"
#include "desktop/controls.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "desktop/gdi/gdi.h"
#include "desktop/headless.h"
#include "desktop/kernel/files.h"
#include "desktop/kernel/kernel.h"
#include "desktop/user.h"

namespace {

// The parent of the controls: notes every notification and answers
// TVN_ITEMEXPANDING with what the test wants.
struct Notes {
  // Holds just the notifications that codeName knows, in order of arrival; tests clear it before
  // the step they want to look at.
  std::vector<std::string> codes;
  LRESULT expandingAnswer = 0;
  std::vector<LPARAM> deleted;
};
// A window procedure can't be given the fixture, so it finds the running test's Notes here. Null
// between tests.
Notes* notes = nullptr;

// An empty name means the code is not noted. A code added here will show up in the exact sequences
// that tests compare, and may break them.
std::string codeName(int code) {
  switch (code) {
    case TVN_SELCHANGING: return "selchanging";
    case TVN_SELCHANGED: return "selchanged";
    case TVN_ITEMEXPANDING: return "expanding";
    case TVN_ITEMEXPANDED: return "expanded";
    case TVN_DELETEITEM: return "delete";
    case LVN_COLUMNCLICK: return "columnclick";
    case LVN_ITEMCHANGED: return "itemchanged";
    case NM_CLICK: return "click";
  }
  return "";
}

// The param of a deleted item is taken from itemOld. Returning expandingAnswer lets a test refuse
// an expansion: nonzero keeps the item closed.
LRESULT ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY && notes) {
    auto* hdr = reinterpret_cast<NMHDR*>(l);
    std::string name = codeName(int(hdr->code));
    if (!name.empty()) notes->codes.push_back(name);
    if (int(hdr->code) == TVN_DELETEITEM) notes->deleted.push_back(reinterpret_cast<NMTREEVIEW*>(l)->itemOld.lParam);
    if (int(hdr->code) == TVN_ITEMEXPANDING) return notes->expandingAnswer;
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

class CommonControls : public ::testing::Test {
 protected:
  // The fake clock and the fixed screen size keep timing and geometry the same on each machine.
  // The class must be registered before the parent is created, and notes is set first so that
  // nothing sent during creation is missed.
  void SetUp() override {
    kivo::ui::setClock(&clock);
    kivo::ui::setScreenSize(800, 600);
    WNDCLASSA wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = "CtlParent";
    RegisterClassA(&wc);
    notes = &n;
    parent = CreateWindowExA(0, "CtlParent", "parent", WS_POPUP | WS_VISIBLE, 0, 0, 400, 400, nullptr, nullptr,
                             nullptr, nullptr);
  }
  // The windows go first, while their class, notes and the clock are still there for the messages
  // that destruction sends. The class can be unregistered only when no window uses it.
  void TearDown() override {
    kivo::ui::destroyThreadWindows();
    notes = nullptr;
    UnregisterClassA("CtlParent", nullptr);
    kivo::ui::setClock(nullptr);
  }
  HWND child(const char* cls, DWORD style, int cx = 200, int cy = 160) {
    // For a child window the menu argument is its identifier, here 7 for every control.
    return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | style, 0, 0, cx, cy, parent, HMENU(intptr_t(7)),
                           nullptr, nullptr);
  }
  // Appends under the given parent unless told otherwise. data becomes the item's lParam, by which
  // tests recognise it in sorts and deletions.
  HTREEITEM insert(HWND tree, HTREEITEM under, const char* text, LPARAM data, HTREEITEM after = TVI_LAST) {
    TVINSERTSTRUCTA in{};
    in.hParent = under;
    in.hInsertAfter = after;
    in.item.mask = TVIF_TEXT | TVIF_PARAM;
    in.item.pszText = const_cast<char*>(text);
    in.item.lParam = data;
    return HTREEITEM(SendMessageA(tree, TVM_INSERTITEMA, 0, LPARAM(&in)));
  }
  std::string text(HWND tree, HTREEITEM item) {
    // Texts longer than 63 characters would not fit here; the names in these tests are shorter.
    char buf[64] = "";
    TVITEMA it{};
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = buf;
    it.cchTextMax = sizeof buf;
    SendMessageA(tree, TVM_GETITEMA, 0, LPARAM(&it));
    return buf;
  }
  // Walks from the first child along its siblings, so the result is the order the tree keeps,
  // whether or not the item is expanded.
  std::vector<std::string> children(HWND tree, HTREEITEM item) {
    std::vector<std::string> out;
    for (auto c = HTREEITEM(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, LPARAM(item))); c;
         c = HTREEITEM(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(c))))
      out.push_back(text(tree, c));
    return out;
  }
  kivo::ui::FakeClock clock;
  Notes n;
  HWND parent = nullptr;
};

TEST_F(CommonControls, TreeInsertsWhereAskedAndSorts) {
  HWND tree = child(WC_TREEVIEWA, TVS_HASBUTTONS | TVS_HASLINES);
  HTREEITEM root = insert(tree, TVI_ROOT, "Library", 1);
  insert(tree, root, "KVO-2", 2);
  insert(tree, root, "KVO-1", 3, TVI_FIRST);
  // TVI_SORT puts "abc" before "KVO-1", which holds only if case is ignored: by byte value 'a'
  // comes after 'K'.
  insert(tree, root, "abc", 4, TVI_SORT);
  HTREEITEM last = insert(tree, root, "KVX-9", 5);
  insert(tree, root, "KVO-5", 6, last);
  EXPECT_EQ(children(tree, root), (std::vector<std::string>{"abc", "KVO-1", "KVO-2", "KVX-9", "KVO-5"}));
  EXPECT_TRUE(SendMessageA(tree, TVM_SORTCHILDREN, 0, LPARAM(root)));
  EXPECT_EQ(children(tree, root), (std::vector<std::string>{"abc", "KVO-1", "KVO-2", "KVO-5", "KVX-9"}));
  // The callback sees the lParams. b - a puts the larger first, so data 6, 5, 4, 3, 2 gives KVO-5,
  // KVX-9, abc, KVO-1, KVO-2.
  TVSORTCB byData{root, [](LPARAM a, LPARAM b, LPARAM) { return int(b - a); }, 0};
  EXPECT_TRUE(SendMessageA(tree, TVM_SORTCHILDRENCB, 0, LPARAM(&byData)));
  EXPECT_EQ(children(tree, root), (std::vector<std::string>{"KVO-5", "KVX-9", "abc", "KVO-1", "KVO-2"}));
  // The root and its five children.
  EXPECT_EQ(SendMessageA(tree, TVM_GETCOUNT, 0, 0), 6);
  EXPECT_EQ(insert(tree, HTREEITEM(intptr_t(0x4242)), "stale", 0), nullptr) << "an unknown parent is refused";
}

TEST_F(CommonControls, TreeExpansionAndSelectionAreTold) {
  HWND tree = child(WC_TREEVIEWA, TVS_HASBUTTONS | TVS_HASLINES);
  HTREEITEM root = insert(tree, TVI_ROOT, "Library", 1);
  HTREEITEM folder = insert(tree, root, "Manuals", 2);
  HTREEITEM leaf = insert(tree, folder, "ABC-100", 3);
  // Drops whatever the insertions reported, so that the comparison below sees only the expansion.
  n.codes.clear();
  EXPECT_TRUE(SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, LPARAM(root)));
  EXPECT_EQ(n.codes, (std::vector<std::string>{"expanding", "expanded"}));
  n.codes.clear();
  SendMessageA(tree, TVM_EXPAND, TVE_COLLAPSE, LPARAM(root));
  SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, LPARAM(root));
  EXPECT_TRUE(n.codes.empty()) << "a program's expansion is told the first time only";

  // Selecting an item opens its parents; the parent may refuse.
  n.expandingAnswer = 1;
  // The root is already open, so only "Manuals" has to be asked about. Its refusal leaves
  // "expanding" without "expanded", yet the selection still moves to the leaf.
  n.codes.clear();
  EXPECT_TRUE(SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(leaf)));
  EXPECT_EQ(n.codes, (std::vector<std::string>{"selchanging", "expanding", "selchanged"}));
  TVITEMA it{};
  it.mask = TVIF_STATE;
  it.hItem = folder;
  it.stateMask = TVIS_EXPANDED;
  SendMessageA(tree, TVM_GETITEMA, 0, LPARAM(&it));
  EXPECT_EQ(it.state & TVIS_EXPANDED, 0u) << "the refusal keeps it closed";
  // Without this the Right key below would be refused as well.
  n.expandingAnswer = 0;
  EXPECT_EQ(HTREEITEM(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)), leaf);

  // The user's keys: Left on a closed item goes to its parent, Right opens.
  SetFocus(tree);
  n.codes.clear();
  kivo::ui::injectKey(VK_LEFT, true);
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(HTREEITEM(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)), folder);
  kivo::ui::injectKey(VK_RIGHT, true);
  kivo::ui::pumpUntilIdle();
  // Left causes the two selection notices and Right the two for expansion; the user's expansion is
  // reported in full.
  EXPECT_EQ(n.codes, (std::vector<std::string>{"selchanging", "selchanged", "expanding", "expanded"}));
  // The leaf can follow as the next visible item only because its folder is open now.
  EXPECT_EQ(HTREEITEM(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, LPARAM(folder))), leaf);
}

TEST_F(CommonControls, TreeDeletionTellsEveryItemAndForgetsHandles) {
  HWND tree = child(WC_TREEVIEWA, 0);
  HTREEITEM root = insert(tree, TVI_ROOT, "Library", 1);
  HTREEITEM folder = insert(tree, root, "Manuals", 2);
  insert(tree, folder, "ABC-100", 3);
  insert(tree, folder, "ABC-200", 4);
  SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(folder));
  EXPECT_TRUE(SendMessageA(tree, TVM_DELETEITEM, 0, LPARAM(folder)));
  // A set, since the order in which a branch reports its items is left open; what counts is that
  // the folder and both its children are told.
  EXPECT_EQ(std::set<LPARAM>(n.deleted.begin(), n.deleted.end()), (std::set<LPARAM>{2, 3, 4}));
  EXPECT_EQ(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0), 0) << "the selection went with it";
  EXPECT_FALSE(SendMessageA(tree, TVM_DELETEITEM, 0, LPARAM(folder))) << "a stale handle is refused";
  TVITEMA it{};
  it.mask = TVIF_TEXT;
  it.hItem = folder;
  EXPECT_FALSE(SendMessageA(tree, TVM_GETITEMA, 0, LPARAM(&it)));
  // Only the root is left of four items.
  EXPECT_EQ(SendMessageA(tree, TVM_GETCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessageA(tree, TVM_EDITLABELA, 0, LPARAM(root)), 0) << "labels are not edited";
}

TEST_F(CommonControls, TreeHitTestFindsButtonIconAndLabel) {
  HWND tree = child(WC_TREEVIEWA, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT);
  HIMAGELIST images = ImageList_Create(16, 16, ILC_MASK, 1, 0);
  SendMessageA(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, LPARAM(images));
  HTREEITEM root = insert(tree, TVI_ROOT, "Library", 1);
  insert(tree, root, "ABC-100", 2);
  RECT label;
  // TVM_GETITEMRECT takes the item's handle from the start of the rectangle it will fill, so the
  // handle is copied in first. The TRUE in the message asks for the label alone, not the whole
  // row.
  std::memcpy(&label, &root, sizeof root);
  ASSERT_TRUE(SendMessageA(tree, TVM_GETITEMRECT, TRUE, LPARAM(&label)));
  int indent = int(SendMessageA(tree, TVM_GETINDENT, 0, 0));
  int mid = (label.top + label.bottom) / 2;
  struct {
    int x, y;
    UINT flags;
    // The points run from left to right along the root's row: button in the first indent, then
    // icon, label and the space beyond. Height 150 lies below the two rows, and -5 is left of the
    // window. The last two must return no item.
    bool item;
  } cases[] = {
      {indent / 2, mid, TVHT_ONITEMBUTTON, true},
      {indent + 5, mid, TVHT_ONITEMICON, true},
      {int(label.left) + 4, mid, TVHT_ONITEMLABEL, true},
      {int(label.right) + 10, mid, TVHT_ONITEMRIGHT, true},
      {10, 150, TVHT_NOWHERE, false},
      {-5, mid, TVHT_TOLEFT, false},
  };
  for (auto& c : cases) {
    TVHITTESTINFO info{POINT{c.x, c.y}, 0, nullptr};
    HTREEITEM hit = HTREEITEM(SendMessageA(tree, TVM_HITTEST, 0, LPARAM(&info)));
    EXPECT_EQ(info.flags, c.flags) << c.x << "," << c.y;
    EXPECT_EQ(hit, c.item ? root : nullptr) << c.x << "," << c.y;
  }
  // The test made the image list and destroys it; the tree only used it.
  ImageList_Destroy(images);
}

TEST_F(CommonControls, TreeScrollsToKeepTheSelectionInView) {
  HWND tree = child(WC_TREEVIEWA, TVS_HASBUTTONS, 200, 60);
  HTREEITEM last = nullptr;
  // Twenty rows in a window 60 pixels high, so that they can't fit.
  for (int i = 0; i < 20; ++i) last = insert(tree, TVI_ROOT, ("KVO-" + std::to_string(i)).c_str(), i);
  int page = int(SendMessageA(tree, TVM_GETVISIBLECOUNT, 0, 0));
  ASSERT_GT(page, 0);
  ASSERT_LT(page, 20);
  SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(last));
  auto first = HTREEITEM(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
  // The last row sits at the bottom of the view: with 3 rows to a page the first visible one would
  // be 20 - 3 = 17.
  EXPECT_EQ(text(tree, first), "KVO-" + std::to_string(20 - page));
  SendMessageA(tree, WM_VSCROLL, SB_TOP, 0);
  first = HTREEITEM(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
  EXPECT_EQ(text(tree, first), "KVO-0");
  RECT r;
  // The FALSE below asks for the whole row. Its rectangle is given even out of view, at or past
  // the lower edge of 60.
  std::memcpy(&r, &last, sizeof last);
  ASSERT_TRUE(SendMessageA(tree, TVM_GETITEMRECT, FALSE, LPARAM(&r)));
  EXPECT_GE(r.top, 60) << "scrolled out of view below";
}

// Deep folders with long names scroll sideways: the selection's label comes
// into view and the bar's range is the width beyond the client area.
// The highest position a bar takes: its last page in view.
static int highestPos(HWND h, int bar) {
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(h, bar, &si);
  // With a range of 0 to 199 and a page of 120 the last page starts at 199 - 119 = 80. A page of 0
  // leaves nMax itself, and the result is never below nMin.
  return std::max(si.nMin, si.nMax - std::max(0, int(si.nPage) - 1));
}

TEST_F(CommonControls, TreeScrollsSidewaysToShowADeepLabel) {
  // The same deep tree is built twice, once free to scroll sideways and once with TVS_NOHSCROLL;
  // each pass destroys its own tree.
  for (DWORD noScroll : {DWORD(0), DWORD(TVS_NOHSCROLL)}) {
    HWND tree = child(WC_TREEVIEWA, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | noScroll, 120, 160);
    HTREEITEM at = TVI_ROOT;
    for (int i = 0; i < 6; ++i) {
      // Each new item becomes the parent of the next, so the sixth is indented five levels deeper
      // than the first.
      at = insert(tree, at, ("KVO-manuals-of-release-" + std::to_string(i)).c_str(), i);
    }
    SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(at));
    RECT label;
    std::memcpy(&label, &at, sizeof at);
    ASSERT_TRUE(SendMessageA(tree, TVM_GETITEMRECT, TRUE, LPARAM(&label)));
    int maxPos = highestPos(tree, SB_HORZ);
    int pos = GetScrollPos(tree, SB_HORZ);
    if (noScroll) {
      EXPECT_EQ(maxPos, 0) << "no sideways scrolling asked";
      EXPECT_GT(label.right, 120) << "the label is cut at the edge";
      DestroyWindow(tree);
      continue;
    }
    EXPECT_GT(maxPos, 0);
    EXPECT_GT(pos, 0);
    EXPECT_GE(label.left, 0) << "the label's start is in view";
    // Three pixels into the label as now shown. The hit test must take the scroll position into
    // account to find the item there.
    TVHITTESTINFO hit{POINT{label.left + 3, (label.top + label.bottom) / 2}, 0, nullptr};
    EXPECT_EQ(HTREEITEM(SendMessageA(tree, TVM_HITTEST, 0, LPARAM(&hit))), at);
    EXPECT_EQ(hit.flags, UINT(TVHT_ONITEMLABEL)) << "hits follow the scrolled picture";

    SendMessageA(tree, WM_HSCROLL, SB_LEFT, 0);
    EXPECT_EQ(GetScrollPos(tree, SB_HORZ), 0);
    RECT moved;
    std::memcpy(&moved, &at, sizeof at);
    ASSERT_TRUE(SendMessageA(tree, TVM_GETITEMRECT, TRUE, LPARAM(&moved)));
    // Going back to position 0 moves the label right by exactly the distance scrolled before.
    EXPECT_EQ(moved.left, label.left + pos);
    SendMessageA(tree, WM_HSCROLL, SB_RIGHT, 0);
    EXPECT_EQ(GetScrollPos(tree, SB_HORZ), maxPos) << "never past the widest row";
    SendMessageA(tree, WM_HSCROLL, SB_LINELEFT, 0);
    EXPECT_LT(GetScrollPos(tree, SB_HORZ), maxPos);
    // Far beyond the range, to show that a dragged thumb is held to the same limit as SB_RIGHT.
    SendMessageA(tree, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 5000), 0);
    EXPECT_EQ(GetScrollPos(tree, SB_HORZ), maxPos);

    // With the deep rows collapsed away nothing is wide: back to the start.
    auto top = HTREEITEM(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    SendMessageA(tree, TVM_EXPAND, TVE_COLLAPSE, LPARAM(top));
    maxPos = highestPos(tree, SB_HORZ);
    // Only the short root row remains, so the range shrinks and the old position has to shrink
    // with it.
    EXPECT_LT(maxPos, pos);
    EXPECT_LE(GetScrollPos(tree, SB_HORZ), maxPos);
    DestroyWindow(tree);
  }
}

// Tree and list views show a bar of their own while their rows exceed
// the view; a click on it and the wheel scroll them.
TEST_F(CommonControls, ViewsShowABarWhileTheirRowsExceedTheView) {
  // Takes client coordinates, which may lie beyond the client area to reach the scroll bar. Down
  // and up are queued, and the pump delivers them.
  auto clickAt = [](HWND h, POINT p) {
    ClientToScreen(h, &p);
    kivo::ui::injectMouse(WM_LBUTTONDOWN, p);
    kivo::ui::injectMouse(WM_LBUTTONUP, p);
    kivo::ui::pumpUntilIdle();
  };
  // TVS_NOHSCROLL keeps a lower bar from appearing, so the upright bar's arrow is in the bottom
  // corner.
  HWND tree = child(WC_TREEVIEWA, TVS_HASBUTTONS | TVS_NOHSCROLL, 200, 100);
  auto first = [&] { return SendMessageA(tree, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0); };
  std::vector<HTREEITEM> items;
  for (int i = 0; i < 3; ++i) items.push_back(insert(tree, TVI_ROOT, ("KVO-" + std::to_string(i)).c_str(), i));
  EXPECT_FALSE(GetWindowLongA(tree, GWL_STYLE) & WS_VSCROLL) << "three rows fit";
  for (int i = 3; i < 30; ++i) items.push_back(insert(tree, TVI_ROOT, ("KVO-" + std::to_string(i)).c_str(), i));
  ASSERT_TRUE(GetWindowLongA(tree, GWL_STYLE) & WS_VSCROLL);
  RECT c;
  GetClientRect(tree, &c);
  // The bar takes 16 pixels off the client width, so c.right + 8 below is its middle.
  EXPECT_EQ(c.right, 200 - 16);
  clickAt(tree, POINT{c.right + 8, c.bottom - 4});  // the lower arrow
  EXPECT_EQ(HTREEITEM(first()), items[1]);
  SetFocus(tree);
  kivo::ui::injectWheel(-WHEEL_DELTA, false, POINT{50, 50});
  kivo::ui::pumpUntilIdle();
  // One click on the arrow moved one row, and one notch of the wheel moves three more: 1 + 3 = 4.
  EXPECT_EQ(HTREEITEM(first()), items[4]);
  // Back to the first three rows, which fitted at the start. The bar must go and the view return
  // to the first row.
  for (size_t i = 3; i < items.size(); ++i) SendMessageA(tree, TVM_DELETEITEM, 0, LPARAM(items[i]));
  EXPECT_FALSE(GetWindowLongA(tree, GWL_STYLE) & WS_VSCROLL) << "gone again";
  EXPECT_EQ(HTREEITEM(first()), items[0]);

  HWND list = child(WC_LISTVIEWA, LVS_REPORT, 200, 100);
  LVCOLUMNA col{};
  col.mask = LVCF_TEXT | LVCF_WIDTH;
  col.cx = 150;
  col.pszText = const_cast<char*>("Name");
  SendMessageA(list, LVM_INSERTCOLUMNA, 0, LPARAM(&col));
  for (int i = 0; i < 30; ++i) {
    std::string text = "ABC-" + std::to_string(i);
    LVITEMA it{};
    it.mask = LVIF_TEXT;
    it.iItem = i;
    // The list stores its own copy of the text, so this string may end with the loop pass.
    it.pszText = text.data();
    SendMessageA(list, LVM_INSERTITEMA, 0, LPARAM(&it));
  }
  ASSERT_TRUE(GetWindowLongA(list, GWL_STYLE) & WS_VSCROLL);
  GetClientRect(list, &c);
  clickAt(list, POINT{c.right + 8, c.bottom - 4});
  // One row down, the same step as in the tree.
  EXPECT_EQ(SendMessageA(list, LVM_GETTOPINDEX, 0, 0), 1);
}

TEST_F(CommonControls, MaskedImagesLeaveTheBackground) {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP target = CreateCompatibleBitmap(screen, 32, 16);
  HGDIOBJ old = SelectObject(mem, target);
  PatBlt(mem, 0, 0, 32, 16, BLACKNESS);
  // A strip of two pictures: red with a magenta hole, then blue.
  HBITMAP strip = CreateCompatibleBitmap(screen, 32, 16);
  HDC src = CreateCompatibleDC(screen);
  HGDIOBJ oldSrc = SelectObject(src, strip);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x)
      SetPixel(src, x, y, x < 16 ? (x < 8 ? RGB(255, 0, 255) : RGB(255, 0, 0)) : RGB(0, 0, 255));
  // The strip is taken out of src before the image list reads it, since a bitmap can be selected
  // into only one device context at a time.
  SelectObject(src, oldSrc);
  HIMAGELIST list = ImageList_Create(16, 16, ILC_MASK, 2, 0);
  // The result is the index of the first picture added. The strip is 32 pixels wide and the
  // pictures 16, so one call adds two.
  EXPECT_EQ(ImageList_AddMasked(list, strip, RGB(255, 0, 255)), 0);
  EXPECT_EQ(ImageList_GetImageCount(list), 2);
  EXPECT_TRUE(ImageList_Draw(list, 0, mem, 0, 0, ILD_TRANSPARENT));
  EXPECT_TRUE(ImageList_Draw(list, 1, mem, 16, 0, ILD_NORMAL));
  // x 2 is in the magenta half of the first picture and shows the black painted before; x 12 is in
  // its red half, and x 20 in the second picture.
  EXPECT_EQ(GetPixel(mem, 2, 2), RGB(0, 0, 0)) << "the masked part shows what was there";
  EXPECT_EQ(GetPixel(mem, 12, 2), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(mem, 20, 2), RGB(0, 0, 255));
  EXPECT_FALSE(ImageList_Draw(list, 2, mem, 0, 0, ILD_NORMAL)) << "no such picture";
  EXPECT_TRUE(ImageList_BeginDrag(list, 0, 0, 0));
  EXPECT_TRUE(ImageList_DragMove(5, 5));
  ImageList_EndDrag();
  EXPECT_FALSE(ImageList_DragMove(5, 5)) << "no drag after its end";
  ImageList_Destroy(list);
  // A destroyed list answers 0, as if it had no pictures.
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  DeleteObject(strip);
  DeleteDC(src);
  // The first bitmap is put back so that target is free to be deleted.
  SelectObject(mem, old);
  DeleteObject(target);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

TEST_F(CommonControls, ListViewKeepsRowsColumnsAndStates) {
  HWND list = child(WC_LISTVIEWA, LVS_REPORT | LVS_SINGLESEL);
  const char* heads[] = {"Code", "Title"};
  for (int c = 0; c < 2; ++c) {
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = const_cast<char*>(heads[c]);
    col.cx = 90;
    // The message returns the position the column got, here the one asked for.
    EXPECT_EQ(SendMessageA(list, LVM_INSERTCOLUMNA, WPARAM(c), LPARAM(&col)), c);
  }
  HWND header = HWND(SendMessageA(list, LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 2);
  const char* codes[] = {"KVO-1", "ABC-2", "KVX-3"};
  for (int i = 0; i < 3; ++i) {
    LVITEMA it{};
    it.mask = LVIF_TEXT | LVIF_PARAM;
    it.iItem = 99;  // past the end: appended
    it.pszText = const_cast<char*>(codes[i]);
    it.lParam = i;
    EXPECT_EQ(SendMessageA(list, LVM_INSERTITEMA, 0, LPARAM(&it)), i);
  }
  LVFINDINFOA find{};
  find.flags = LVFI_STRING;
  find.psz = "abc-2";
  // Starting from -1 includes row 0. The search text is in lower case and still finds "ABC-2".
  EXPECT_EQ(SendMessageA(list, LVM_FINDITEMA, WPARAM(-1), LPARAM(&find)), 1);
  find.flags = LVFI_PARAM;
  find.lParam = 2;
  EXPECT_EQ(SendMessageA(list, LVM_FINDITEMA, WPARAM(-1), LPARAM(&find)), 2);

  LVITEMA state{};
  state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(list, LVM_SETITEMSTATE, 0, LPARAM(&state));
  // The focus moves from row 0 to row 2, but the selection of row 0 stays, so two rows count as
  // selected. LVS_SINGLESEL limits clicks, not this message.
  SendMessageA(list, LVM_SETITEMSTATE, 2, LPARAM(&state));
  EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED), 2) << "one focused row";
  EXPECT_EQ(SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0), 2);

  // Room for three characters and the final zero, so "KVO-1" must be cut.
  char small[4];
  LVITEMA get{};
  get.pszText = small;
  get.cchTextMax = sizeof small;
  EXPECT_EQ(SendMessageA(list, LVM_GETITEMTEXTA, 0, LPARAM(&get)), 3) << "cut to the buffer, never past it";
  EXPECT_STREQ(small, "KVO");

  // A click on a heading is the owner's LVN_COLUMNCLICK.
  n.codes.clear();
  // The columns are 90 wide, so x 130 is well inside the second heading, away from the edges
  // between columns.
  POINT p{130, 4};
  ClientToScreen(header, &p);
  kivo::ui::injectMouse(WM_LBUTTONDOWN, p);
  kivo::ui::injectMouse(WM_LBUTTONUP, p);
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(std::count(n.codes.begin(), n.codes.end(), "columnclick"), 1);

  EXPECT_TRUE(SendMessageA(list, LVM_DELETEITEM, 1, 0));
  EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 2);
  // Two rows are left, so index 5 is refused.
  EXPECT_FALSE(SendMessageA(list, LVM_DELETEITEM, 5, 0));
  EXPECT_EQ(SendMessageA(list, LVM_EDITLABELA, 0, 0), 0);
}

class Drives : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it must be writable and not a pointer to a
    // literal.
    char name[] = "/tmp/kivo-mounts-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override {
    kivo::ui::setMountSource("", "");
    std::string cmd;
    // rmdir removes only empty folders, so the files go first and then the folders from the
    // innermost out. Calls for things a test did not create simply fail.
    unlink((dir + "/mountinfo").c_str());
    unlink((dir + "/sys/class/block/kvoc1/removable").c_str());
    rmdir((dir + "/sys/class/block/kvoc1").c_str());
    rmdir((dir + "/sys/class/block").c_str());
    rmdir((dir + "/sys/class").c_str());
    rmdir((dir + "/sys").c_str());
    rmdir(dir.c_str());
  }
  std::string dir;
};

TEST_F(Drives, TheMountTableAsDrives) {
  // Parents come before children, as mkdir makes one level at a time.
  for (const char* d : {"/sys", "/sys/class", "/sys/class/block", "/sys/class/block/kvoc1"})
    mkdir((dir + d).c_str(), 0700);
  // This flag is what sets the stick apart from the other disks, which have no such file here and
  // count as fixed.
  std::ofstream(dir + "/sys/class/block/kvoc1/removable") << "1\n";
  // Lines as in Linux's mountinfo. The optional fields before the lone "-" number none, one or
  // two, so a reader must look for the "-" and not count fields. A space in a path is written
  // \040. The lines for /proc, /sys, /run/user and the cgroup mount are there to be left out of
  // the result.
  std::ofstream(dir + "/mountinfo")
      << "21 1 0:20 / /proc rw - proc proc rw\n"
         "22 1 0:21 / /sys rw - sysfs sysfs rw\n"
         "23 1 8:1 / / rw shared:1 - ext4 /dev/kvoa1 rw\n"
         "24 23 8:2 / /srv/KVO\\040data rw shared:2 master:1 - xfs /dev/kvoa2 rw\n"
         "25 23 0:40 / /mnt/share rw - cifs //files/kvo rw\n"
         "26 23 11:0 / /media/disc rw - iso9660 /dev/sr0 ro\n"
         "27 23 0:41 / /tmp rw - tmpfs tmpfs rw\n"
         "28 23 0:42 / /run/user rw - tmpfs tmpfs rw\n"
         "29 23 8:33 / /media/stick rw - vfat /dev/kvoc1 rw\n"
         "30 23 0:43 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
  kivo::ui::setMountSource(dir + "/mountinfo", dir + "/sys");
  struct Want {
    std::string root;
    UINT type;
  };
  // Sorted by root, not in the order of the table. Of the two tmpfs mounts only /tmp is expected.
  std::vector<Want> want = {{"/", DRIVE_FIXED},           {"/media/disc", DRIVE_CDROM},
                            {"/media/stick", DRIVE_REMOVABLE}, {"/mnt/share", DRIVE_REMOTE},
                            {"/srv/KVO data", DRIVE_FIXED},  {"/tmp", DRIVE_RAMDISK}};
  auto drives = kivo::ui::listDrives();
  // Stops the test on a wrong size, since the loop below indexes drives by want.
  ASSERT_EQ(drives.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(drives[i].root, want[i].root);
    EXPECT_EQ(drives[i].type, want[i].type) << want[i].root;
  }
  EXPECT_EQ(drives[3].source, "//files/kvo");
  EXPECT_EQ(GetDriveTypeA("/media/stick/ABC"), UINT(DRIVE_REMOVABLE)) << "the mount that holds the path";
  // Matching has to end at a path separator. "/media/sticky" is not under "/media/stick", so it
  // falls back to "/", which is fixed.
  EXPECT_EQ(GetDriveTypeA("/media/sticky"), UINT(DRIVE_FIXED)) << "a name that only begins like a mount";
  EXPECT_EQ(GetDriveTypeA("relative"), UINT(DRIVE_NO_ROOT_DIR));

  char label[32] = "x", fs[16] = "";
  // The slash at the end is accepted. label starts as "x" so that an untouched buffer would be
  // noticed.
  EXPECT_TRUE(GetVolumeInformationA("/srv/KVO data/", label, sizeof label, nullptr, nullptr, nullptr, fs, sizeof fs));
  EXPECT_STREQ(label, "") << "no link under disk/by-label leads to the device";
  EXPECT_STREQ(fs, "xfs");
  EXPECT_FALSE(GetVolumeInformationA("/srv", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0))
      << "a folder that is no mount point";
}

TEST(Files, FindFirstFileListsNamesWithoutDotEntries) {
  char name[] = "/tmp/kivo-find-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  std::string dir = name;
  mkdir((dir + "/Docs").c_str(), 0700);
  std::ofstream(dir + "/ABC-1.txt") << "x";
  std::ofstream(dir + "/.hidden") << "x";
  std::vector<std::string> seen;
  std::vector<DWORD> attrs;
  WIN32_FIND_DATAA d;
  // "*.*" has to match "Docs" too, though that name has no dot.
  HANDLE h = FindFirstFileA((dir + "/*.*").c_str(), &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  do {
    seen.push_back(d.cFileName);
    attrs.push_back(d.dwFileAttributes);
    EXPECT_EQ(d.cAlternateFileName[0], '\0');
  } while (FindNextFileA(h, &d));
  EXPECT_TRUE(FindClose(h));
  EXPECT_FALSE(FindClose(h)) << "closed once";
  // Sorted as a copy because the folder's order is not fixed, while seen must stay in step with
  // attrs for the checks below.
  std::vector<std::string> sorted = seen;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{".hidden", "ABC-1.txt", "Docs"}));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(bool(attrs[i] & FILE_ATTRIBUTE_HIDDEN), seen[i][0] == '.') << seen[i];
    EXPECT_EQ(bool(attrs[i] & FILE_ATTRIBUTE_DIRECTORY), seen[i] == "Docs") << seen[i];
  }
  h = FindFirstFileA((dir + "/*.txt").c_str(), &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(d.cFileName, "ABC-1.txt");
  // Only one name ends in .txt, so the first call found it and there is no next.
  EXPECT_FALSE(FindNextFileA(h, &d));
  FindClose(h);
  EXPECT_EQ(FindFirstFileA((dir + "/missing/*").c_str(), &d), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  // The files go before the folder that holds them, or the last rmdir would fail.
  unlink((dir + "/ABC-1.txt").c_str());
  unlink((dir + "/.hidden").c_str());
  rmdir((dir + "/Docs").c_str());
  rmdir(dir.c_str());
}

TEST(Files, FullPathNames) {
  struct {
    const char* in;
    // "." and ".." are resolved, ".." at the root stays there, double slashes become one, and a
    // slash at the end is kept.
    const char* out;
  } cases[] = {
      {"/a/./b/../c", "/a/c"},
      {"/../x", "/x"},
      {"/", "/"},
      {"/a//b/", "/a/b/"},
  };
  for (auto& c : cases) {
    char buf[64];
    char* part = nullptr;
    DWORD n = GetFullPathNameA(c.in, sizeof buf, buf, &part);
    EXPECT_EQ(std::string(buf), c.out) << c.in;
    // On success the result is the length without the final zero.
    EXPECT_EQ(n, std::strlen(c.out)) << c.in;
  }
  char tiny[4] = "###";
  // On a buffer too small the final zero is counted: 8 characters plus 1 make 9. The marks in tiny
  // show that it was not touched.
  EXPECT_EQ(GetFullPathNameA("/kvo/abc", sizeof tiny, tiny, nullptr), 9u) << "the size needed, nothing written";
  EXPECT_STREQ(tiny, "###");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  char buf[4200];
  GetFullPathNameA("KVO-1.txt", sizeof buf, buf, nullptr);
  // In the root folder the current path already ends in a slash, so no second one is expected.
  EXPECT_EQ(std::string(buf), std::string(cwd) + (std::string(cwd) == "/" ? "" : "/") + "KVO-1.txt");
}

}  // namespace
