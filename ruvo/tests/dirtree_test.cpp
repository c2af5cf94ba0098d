/*
 * Checks the folder tree control TDirTree against folders and mounts laid out through FolderTree.
 * SetUp declares and installs the mounts and creates the parent window. A test then calls open()
 * to make the tree inside it and pumps messages, because the tree reads nothing until its first
 * paint. Notifications run from the tree to the parent's Notify and back into the tree's Notified.
 * The results are read from the item texts, from the current path and from the recorded
 * selections.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/headless.h"
#include "desktop/kernel/files.h"
#include "ruvo/tests/fstree.h"
#include "ruvo/tests/testapp.h"
#include "ruvo/treeview.h"

namespace {

using ruvotest::AppFixture;
using ruvotest::FolderTree;

// A parent that hands the tree's notifications to it, as the folder
// picker does.
class Holder : public TWin {
 public:
  Holder() : TWin("RuvoTreeHolder", nullptr, 0) {
    wca.dwStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    wca.x = 10, wca.y = 10, wca.cx = 400, wca.cy = 500;
  }
  ~Holder() override {
    // The window may already be gone, or its handle may no longer belong to this object, so both
    // are checked before it is destroyed.
    if (IsWindow(hWnd) && GetWin(hWnd) == this) DestroyWindow(hWnd);
  }
  // Answers 0 while no tree is set, which leaves the notification unhandled. The tree's own
  // LRESULT is narrowed to the long that the caller expects.
  int Notify(int, NMHDR* h, long* result) override {
    LRESULT r = 0;
    int handled = tree ? tree->Notified(h, &r) : 0;
    *result = long(r);
    return handled;
  }
  TDirTree* tree = nullptr;
};

// A tree that records its selections and lets a test find items by their text.
class Tree : public TDirTree {
 public:
  Tree(TWin* parent, const char* start) : TDirTree(parent, start, 58, WS_CHILD | WS_VISIBLE | 0x33) {
    wca.x = 0, wca.y = 0, wca.cx = 380, wca.cy = 460;
  }
  // Called with the path of a selection. The expansion test relies on this list to tell a folder
  // that was selected from one that merely became current.
  void Selected(const char* path) override { selected.push_back(path); }
  using TDirTree::GetPath;
  std::vector<std::string> selected;

  // Reads the label through a 300 byte buffer, so a test must not compare longer labels.
  std::string Text(HTREEITEM item) {
    char buf[300] = "";
    TVITEM it{};
    it.mask = TVIF_TEXT | TVIF_HANDLE;
    it.hItem = item;
    it.pszText = buf;
    it.cchTextMax = sizeof buf;
    GetItem(&it);
    return buf;
  }
  // Lists the items already in the control and triggers no reading. A folder that has not been
  // read yet therefore gives an empty list.
  std::vector<std::string> Children(HTREEITEM item) {
    std::vector<std::string> out;
    for (HTREEITEM c = GetChild(item); c; c = GetNextSibling(c)) out.push_back(Text(c));
    return out;
  }
  // Compares exactly, so "Docs" and "docs" are different children. Gives null if none matches.
  HTREEITEM Child(HTREEITEM item, const std::string& text) {
    for (HTREEITEM c = GetChild(item); c; c = GetNextSibling(c))
      if (Text(c) == text) return c;
    return nullptr;
  }
};

class DirTreeTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // Docs and docs differ in case alone, to test sorting and exact selection. The dot folder and
    // the plain file below are there to be left out of the tree.
    fs.mkdirs({"fixed/Docs/Sub/Deep", "fixed/docs", "fixed/Zeta/One", "fixed/alpha", "fixed/.hidden/In",
               "usb/A", "net"});
    fs.file("fixed/notes.txt");
    fs.mount("fixed", "ext4", "/dev/kvoa1", false);
    fs.mount("usb", "vfat", "/dev/kvob1", true);
    fs.mount("net", "nfs", "srv:/export/kvo", false);
    fs.install();
    ASSERT_TRUE(holder.Create());
  }
  void TearDown() override {
    kivo::ui::setMountSource("", "");
    AppFixture::TearDown();
  }
  // The tree inside the holder, painted once so that it fills itself.
  Tree& open(const std::string& start) {
    // Kept in the fixture so that the pointer handed to the tree is still good at the first paint,
    // after this function has returned.
    startPath = start;
    // A heap object: the window deletes it when it goes.
    tree = new Tree(&holder, startPath.c_str());
    // Set before Create, so that notifications sent during creation already reach the tree.
    holder.tree = tree;
    // An ASSERT would not compile here, as it returns without a value and this function must
    // return a reference.
    EXPECT_TRUE(tree->Create());
    return *tree;
  }
  // Presses and releases the key, then pumps, so that the caller can check the effect at once.
  void key(int vk) {
    kivo::ui::injectKey(vk, true);
    kivo::ui::injectKey(vk, false);
    kivo::ui::pumpUntilIdle();
  }
  FolderTree fs;
  Holder holder;
  std::string startPath;
  Tree* tree = nullptr;
};

TEST_F(DirTreeTest, FillsOnFirstPaintAndSelectsTheStartPath) {
  Tree& t = open(fs.path("fixed/Docs/Sub"));
  EXPECT_EQ(t.GetCount(), 0u) << "nothing is read before the tree is shown";
  kivo::ui::pumpUntilIdle();
  HTREEITEM root = t.GetRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(t.Text(root), "My Computer");
  // The kind of mount decides the label: the removable vfat one is a floppy, and "srv:/export/kvo"
  // is turned round into "/export/kvo on 'srv'". The test uses drives[1] below, so the order
  // matters.
  std::vector<std::string> drives = {"Harddisk (/)", "Harddisk (" + fs.path("fixed") + ")",
                                     "/export/kvo on 'srv' (" + fs.path("net") + ")",
                                     "Floppy (" + fs.path("usb") + ")"};
  EXPECT_EQ(t.Children(root), drives) << "the roots in path order";

  char path[4096];
  ASSERT_EQ(t.GetCurrPath(path, sizeof path), 1);
  EXPECT_EQ(std::string(path), fs.path("fixed/Docs/Sub"));
  HTREEITEM fixed = t.Child(root, drives[1]);
  // The sorting ignores case, which puts alpha before Docs, and the two spellings of docs stand
  // side by side.
  EXPECT_EQ(t.Children(fixed), (std::vector<std::string>{"alpha", "Docs", "docs", "Zeta"}))
      << "names keep their case; dot folders and files are absent";
  HTREEITEM docs = t.Child(fixed, "Docs");
  HTREEITEM sub = t.Child(docs, "Sub");
  ASSERT_NE(sub, nullptr) << "every level along the path is read";
  EXPECT_EQ(t.GetSelection(), sub);
  // Nobody expanded Sub or Zeta, yet their subfolders are already there.
  EXPECT_EQ(t.Children(sub), std::vector<std::string>{"Deep"}) << "a fixed disk reads one level further";
  EXPECT_EQ(t.Children(t.Child(fixed, "Zeta")), std::vector<std::string>{"One"});
}

// The folder and disk pictures are small icons at the screen's
// resolution: 16 pixels at 96 dpi, 32 at 192.
TEST_F(DirTreeTest, ItsIconsFollowTheScreensResolution) {
  // At 192 dpi the expected size is 16 * 192 / 96 = 32. The tree is never painted here; its image
  // list is there once Create has succeeded.
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    kivo::ui::setScreenDpi(dpi);
    Tree* t = new Tree(&holder, fs.path("fixed").c_str());
    ASSERT_TRUE(t->Create());
    int cx = 0, cy = 0;
    EXPECT_TRUE(ImageList_GetIconSize(t->hImages, &cx, &cy));
    EXPECT_EQ(cx, 16 * dpi / 96);
    EXPECT_EQ(cy, 16 * dpi / 96);
    // The tree object goes with its window, so t must not be used after this.
    t->Destroy();
  }
  // The resolution outlives the window, so it is put back for the tests that follow.
  kivo::ui::setScreenDpi(96);
}

TEST_F(DirTreeTest, FixedDisksAreNamedByTheirVolumeLabels) {
  fs.mkdirs({"data", "scratch", "long", "archive"});
  // The label holds its blank as the escape \x20, which the tree must decode: "KVO\x20DATA" is
  // shown as "Kvo data".
  fs.mount("data", "ext4", "/dev/kvoc1", false, "KVO\\x20DATA");
  fs.mount("long", "xfs", "/dev/kvoc2", false, "ABC-LIBRARIES-OF-THE-YEAR-2026-EXTRA");
  fs.mount("scratch", "ext4", "/dev/kvoc3", false);
  fs.mount("archive", "xfs", "/dev/kvoc4", false, "kvx");
  // Installed a second time because these mounts were added after SetUp had installed the first
  // ones.
  fs.install();
  Tree& t = open(fs.path("data"));
  kivo::ui::pumpUntilIdle();
  auto drives = t.Children(t.GetRoot());
  // Looks for single entries instead of comparing the whole list, since the mounts from SetUp are
  // among the roots too.
  for (const std::string& want : {"Kvo data (" + fs.path("data") + ")",  // all but the first letter lowered
                                  "Abc-libraries-of-the-year-20 (" + fs.path("long") + ")",  // 28 at most
                                  "Harddisk (" + fs.path("scratch") + ")",                 // no label
                                  "kvx (" + fs.path("archive") + ")"})  // the first is kept
    EXPECT_NE(std::find(drives.begin(), drives.end(), want), drives.end()) << want;
  char path[4096];
  ASSERT_EQ(t.GetCurrPath(path, sizeof path), 1) << "a labelled disk's path is its mount point";
  EXPECT_EQ(std::string(path), fs.path("data"));
}

TEST_F(DirTreeTest, SelectPrefersTheExactSpelling) {
  Tree& t = open(fs.path("fixed"));
  kivo::ui::pumpUntilIdle();
  struct {
    std::string asked, selected;
  } cases[] = {
      {"fixed/docs", "fixed/docs"},
      {"fixed/Docs", "fixed/Docs"},
      {"fixed/ALPHA", "fixed/alpha"},  // no exact one: the other case is taken
      {"fixed/Docs/Sub/Deep", "fixed/Docs/Sub/Deep"},
  };
  // The cases share one tree, so each Select starts from the selection the case before it left.
  for (auto& c : cases) {
    HTREEITEM item = t.Select(fs.path(c.asked).c_str());
    ASSERT_NE(item, nullptr) << c.asked;
    EXPECT_EQ(t.GetPath(item), fs.path(c.selected)) << c.asked;
  }
  // A missing folder gives null, not the nearest parent that exists.
  EXPECT_EQ(t.Select(fs.path("fixed/missing").c_str()), nullptr);
  EXPECT_EQ(t.Select(nullptr), nullptr);
}

TEST_F(DirTreeTest, RemovableMediaAreReadAtEveryExpansionFixedFoldersOnce) {
  Tree& t = open(fs.path("usb"));
  kivo::ui::pumpUntilIdle();
  // The injected keys go to the window with the focus.
  t.SetFocus();
  HTREEITEM usb = t.GetSelection();
  ASSERT_EQ(t.Text(usb), "Floppy (" + fs.path("usb") + ")");
  key(VK_RIGHT);
  EXPECT_EQ(t.Children(usb), std::vector<std::string>{"A"});
  // Made while the branch is open. Closing and opening it again is what brings B in.
  fs.mkdirs({"usb/B"});
  key(VK_LEFT);
  key(VK_RIGHT);
  EXPECT_EQ(t.Children(usb), (std::vector<std::string>{"A", "B"})) << "the medium is read again";

  // Moves the selection, so that the same keys now work on a folder of a fixed disk.
  HTREEITEM zeta = t.Select(fs.path("fixed/Zeta").c_str());
  ASSERT_NE(zeta, nullptr);
  key(VK_RIGHT);
  EXPECT_EQ(t.Children(zeta), std::vector<std::string>{"One"});
  fs.mkdirs({"fixed/Zeta/Two"});
  key(VK_LEFT);
  key(VK_RIGHT);
  EXPECT_EQ(t.Children(zeta), std::vector<std::string>{"One"}) << "a fixed folder is read once";
}

TEST_F(DirTreeTest, ExpandingAFixedFolderMakesItCurrent) {
  Tree& t = open(fs.path("fixed/alpha"));
  kivo::ui::pumpUntilIdle();
  HTREEITEM zeta = t.Child(t.Child(t.GetRoot(), "Harddisk (" + fs.path("fixed") + ")"), "Zeta");
  ASSERT_NE(zeta, nullptr);
  // A click on the expand button, left of the folder's picture.
  TRect r;
  ASSERT_TRUE(t.GetItemRect(zeta, &r, 1));
  // The rectangle covers the text alone, so the point goes 19 pixels left of it and then half an
  // indent further. With r.left at 100 and an indent of 20, x is 100 - 19 - 10 = 71.
  POINT p{r.left - 19 - int(t.GetIndent()) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(t.hWnd, &p);
  kivo::ui::injectMouse(WM_LBUTTONDOWN, p);
  kivo::ui::injectMouse(WM_LBUTTONUP, p);
  kivo::ui::pumpUntilIdle();
  // The current path and the selection part here: expanding moves the path to Zeta, while the one
  // recorded selection is still the start folder.
  EXPECT_EQ(t.GetCurrPath(), fs.path("fixed/Zeta"));
  EXPECT_NE(t.GetSelection(), zeta) << "expanded, not selected";
  EXPECT_EQ(t.selected, std::vector<std::string>{fs.path("fixed/alpha")});
}

TEST_F(DirTreeTest, APathThatDoesNotFitIsRefused) {
  Tree& t = open(fs.path("fixed/Docs/Sub/Deep"));
  kivo::ui::pumpUntilIdle();
  std::string whole = fs.path("fixed/Docs/Sub/Deep");
  // The filler shows whether a refused call wrote anything. A path of n characters needs n + 1
  // bytes, so n is refused and n + 1 accepted.
  std::vector<char> buf(whole.size() + 8, '#');
  EXPECT_EQ(t.GetCurrPath(buf.data(), int(whole.size())), 0) << "no room for the NUL";
  EXPECT_EQ(std::string(buf.begin(), buf.end()), std::string(buf.size(), '#')) << "nothing written";
  EXPECT_EQ(t.GetCurrPath(buf.data(), int(whole.size() + 1)), 1);
  EXPECT_EQ(std::string(buf.data()), whole);
}

}  // namespace
