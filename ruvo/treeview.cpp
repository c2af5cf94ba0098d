/*
 * Shows the machine's drives and folders as a tree and reports the path of the folder selected.
 * The first paint posts a command that inserts the drives and selects the start path; folders are
 * then read from disk as items are selected or expanded. Each item's data holds flags for its
 * drive kind and whether it has been read, while paths are not stored but rebuilt from the item
 * texts, so a drive's text must end with its mount path in parentheses. On fixed and RAM disks one
 * level more than is open gets read, so that the tree knows which folders can be expanded.
 * hCurrent links the notifications with the posted commands and the path queries.
 */
#include "ruvo/treeview.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/kernel/files.h"
#include "ruvo/app.h"
#include "ruvo/imagelist.h"
#include "ruvo/input.h"
#include "ruvo/util.h"

// --- TImageList ---------------------------------------------------------------

int TImageList::AddIcon(int id) {
  HINSTANCE inst = TApp::TheApp ? TApp::TheApp->hInst : nullptr;
  return AddIcon(::LoadIconA(inst, MAKEINTRESOURCEA(id)));
}

// Without a window the coordinates are relative to the screen.
BOOL TImageList::DragEnter(TWin* win, TPoint p) { return ImageList_DragEnter(win ? win->hWnd : nullptr, p.x, p.y); }

BOOL TImageList::DragLeave(TWin* win) { return ImageList_DragLeave(win ? win->hWnd : nullptr); }

// --- TTreeView ------------------------------------------------------------------

BOOL TTreeView::GetItemRect(HTREEITEM item, TRect* r, int textOnly) {
  if (!r) return FALSE;
  // The message reads the item's handle from the start of the rectangle it is about to fill, so
  // the handle must be put there first.
  std::memcpy(static_cast<RECT*>(r), &item, sizeof item);
  return BOOL(SendMsg(TVM_GETITEMRECT, WPARAM(textOnly), static_cast<void*>(static_cast<RECT*>(r))));
}

// --- TDirTree -------------------------------------------------------------------

namespace {

// Flags in an item's data, beside the drive kind from kindOf in the low bits. kNoFolder marks
// items without a path: "My Computer" and the placeholders. A fixed drive already read holds 0x100
// + 0x10 + 2 = 0x112.
constexpr LPARAM kNoFolder = 0x20, kDrive = 0x100, kRead = 0x10;
constexpr int kImgComputer = 1, kImgFolder = 2, kImgOpenFolder = 3, kImgFloppy = 5, kImgHardDisk = 7, kImgNet = 8,
              kImgCdRom = 10, kImgRamDisk = 11;
// Folder names are at most 255 bytes; a drive text holds its mount path.
constexpr int kTextSize = 4096 + 320;

// The mount path in a drive item's text: from "(/" to the closing ')'.
bool drivePath(const std::string& text, std::string& out) {
  // In "Floppy (/mnt/a)" the parenthesis is at 7 and the length 15, so 15 - 7 - 2 = 6 characters
  // from position 8 give "/mnt/a". A match is never empty: it holds at least the "/".
  size_t open = text.find("(/");
  if (open == std::string::npos || text.back() != ')') return false;
  out = text.substr(open + 1, text.size() - open - 2);
  return true;
}

// The drive kind of the folders on a path: 1 removable, 2 fixed or RAM, 0 other.
int kindOf(const char* path) {
  switch (GetDriveTypeA(path)) {
    case DRIVE_REMOVABLE: return 1;
    case DRIVE_FIXED:
    case DRIVE_RAMDISK: return 2;
  }
  return 0;
}

// Components of an absolute path below a mount point.
std::vector<std::string> componentsBelow(const std::string& path, const std::string& root) {
  std::vector<std::string> parts;
  // Starts past the slash that follows the root: at 7 for "/mnt/a", at 1 for "/". Doubled slashes
  // add no empty part, and a path equal to the root gives an empty list.
  size_t at = root == "/" ? 1 : root.size() + 1;
  while (at < path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return parts;
}

// The character after the root must be a slash or the end: "/mnt/a" holds "/mnt/a/x" but not
// "/mnt/ab".
bool holds(const std::string& root, const std::string& path) {
  if (root == "/") return true;
  return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

TDirTree::TDirTree(TWin* parent, const char* startPath, int id, long style)
    : TTreeView(parent, id, style), hImages(ImageList_Create(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), ILC_MASK, 12, 0)), hCurrent(nullptr),
      pszStartPath(startPath), bSelecting(0) {
  HINSTANCE lib = TSystem::GetSystem() ? TSystem::GetSystem()->hLibInst : nullptr;
  // Index -1 appends, so the loop order decides the image numbers that the kImg constants refer
  // to.
  for (int i = 0; i < 12; ++i) ImageList_ReplaceIcon(hImages, -1, ::LoadIconA(lib, MAKEINTRESOURCEA(512 + i)));
  if (hWnd) {
    // A tree bound to a dialog item takes the tree styles asked for.
    Style(Style() | (style & 0xFFFF));
    // A control that already exists here does not go through Create, so it gets its images now.
    SetImageList(hImages, TVSIL_NORMAL);
  }
}

// The tree control does not destroy an image list it was given, so that is done here.
TDirTree::~TDirTree() { ImageList_Destroy(hImages); }

int TDirTree::Create() {
  if (!TTreeView::Create()) return 0;
  SetImageList(hImages, TVSIL_NORMAL);
  return 1;
}

LPARAM TDirTree::ItemData(HTREEITEM item) {
  TVITEM it{};
  it.mask = TVIF_PARAM | TVIF_HANDLE;
  it.hItem = item;
  return GetItem(&it) ? it.lParam : 0;
}

std::string TDirTree::ItemText(HTREEITEM item) {
  std::vector<char> buf(kTextSize, '\0');
  TVITEM it{};
  it.mask = TVIF_TEXT | TVIF_HANDLE;
  it.hItem = item;
  it.pszText = buf.data();
  it.cchTextMax = kTextSize;
  return GetItem(&it) ? std::string(buf.data()) : std::string();
}

HTREEITEM TDirTree::InsertItem(const char* text, int image, LPARAM data, HTREEITEM parent, HTREEITEM after) {
  TVINSERTSTRUCT in{};
  in.hParent = parent;
  in.hInsertAfter = after;
  in.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
  in.item.pszText = const_cast<char*>(text);
  in.item.iImage = image;
  // A selected folder shows the open folder; other items keep their picture.
  in.item.iSelectedImage = image == kImgFolder ? kImgOpenFolder : image;
  in.item.lParam = data;
  return Insert(&in);
}

HTREEITEM TDirTree::InsertFloppyDrive(const char* root) {
  std::string text = std::string("Floppy (") + root + ")";
  HTREEITEM item = InsertItem(text.c_str(), kImgFloppy, kDrive | 1, GetRoot(), TVI_LAST);
  // The placeholder child gives the drive an expand button without touching the disk. AddFolders
  // replaces it when the drive is read.
  InsertItem("Folder", kImgFolder, kNoFolder, item, TVI_LAST);
  return item;
}

// The volume label names the disk, shown with all but its first letter in
// lower case; a disk without one is a "Harddisk".
HTREEITEM TDirTree::InsertHardDisk(const char* root, const char* label) {
  // At most 28 bytes of the label are used, and it need not be terminated within them. "DATA" on
  // "/home" shows as "Data (/home)".
  std::string name = label ? std::string(label, strnlen(label, 28)) : "";
  for (size_t i = 1; i < name.size(); ++i) name[i] = char(std::tolower((unsigned char)name[i]));
  std::string text = !name.empty() ? name + " (" + root + ")" : std::string("Harddisk (") + root + ")";
  HTREEITEM item = InsertItem(text.c_str(), kImgHardDisk, kDrive | 2, GetRoot(), TVI_LAST);
  AddFolders(item);
  return item;
}

HTREEITEM TDirTree::InsertNetworkDrive(const char* root, const char* source) {
  std::string s = source ? source : "", text;
  // "//server/share" and "server:/export" name their server; other sources
  // are shown as they are.
  size_t split = s.compare(0, 2, "//") == 0 ? s.find('/', 2) : s.find(":/");
  if (s.compare(0, 2, "//") == 0 && split != std::string::npos)
    text = s.substr(split + 1) + " on '" + s.substr(2, split - 2) + "' (" + root + ")";
  else if (split != std::string::npos && split > 0)
    text = s.substr(split + 1) + " on '" + s.substr(0, split) + "' (" + root + ")";
  else if (!s.empty())
    text = s + " (" + root + ")";
  else
    text = std::string("Network drive (") + root + ")";
  HTREEITEM item = InsertItem(text.c_str(), kImgNet, kDrive, GetRoot(), TVI_LAST);
  InsertItem("Folder", kImgFolder, kNoFolder, item, TVI_LAST);
  return item;
}

HTREEITEM TDirTree::InsertCDRomDrive(const char* root) {
  std::string text = std::string("CD-ROM (") + root + ")";
  HTREEITEM item = InsertItem(text.c_str(), kImgCdRom, kDrive, GetRoot(), TVI_LAST);
  InsertItem("Folder", kImgFolder, kNoFolder, item, TVI_LAST);
  return item;
}

// RAM disks (tmpfs) hold folders like any fixed disk: read at once.
HTREEITEM TDirTree::InsertRamDisk(const char* root) {
  std::string text = std::string("Ram disk (") + root + ")";
  HTREEITEM item = InsertItem(text.c_str(), kImgRamDisk, kDrive | 2, GetRoot(), TVI_LAST);
  AddFolders(item);
  return item;
}

void TDirTree::AddDrives() {
  TWaitCursor wait;
  // This item must come first, because the insert methods hang their drives below GetRoot().
  HTREEITEM root = InsertItem("My Computer", kImgComputer, kNoFolder, TVI_ROOT, TVI_LAST);
  for (const auto& d : kivo::ui::listDrives()) {
    switch (d.type) {
      case DRIVE_REMOVABLE: InsertFloppyDrive(d.root.c_str()); break;
      case DRIVE_FIXED: {
        char label[32] = "";
        if (!GetVolumeInformationA(d.root.c_str(), label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0))
          label[0] = '\0';
        InsertHardDisk(d.root.c_str(), label);
        break;
      }
      case DRIVE_REMOTE: InsertNetworkDrive(d.root.c_str(), d.source.c_str()); break;
      case DRIVE_CDROM: InsertCDRomDrive(d.root.c_str()); break;
      case DRIVE_RAMDISK: InsertRamDisk(d.root.c_str()); break;
    }
  }
  Expand(root, TVE_EXPAND);
  // Stays null when the start path is empty or cannot be found; GetCurrPath then gives an empty
  // path.
  hCurrent = Select(pszStartPath);
}

// Returns 1 when the folders are in the tree, also when they were read earlier, and 0 for an item
// without a path or a folder that cannot be read.
int TDirTree::AddFolders(HTREEITEM item) {
  LPARAM data = ItemData(item);
  if (data & kRead) return 1;
  TWaitCursor wait;
  std::string path = GetPath(item);
  if (path.empty()) return 0;
  int kind = kindOf(path.c_str());
  std::vector<char> pattern(path.size() + 8);
  DirPlusFile(pattern.data(), int(pattern.size()), path.c_str(), "*.*");
  // The names are gathered before the tree is touched, so a failed read leaves the old children
  // standing.
  std::vector<std::string> found;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(pattern.data(), &fd);
  if (h == INVALID_HANDLE_VALUE) {
    // An empty folder lists nothing; only a folder that cannot be read fails.
    if (!DirExists(path.c_str()) || GetLastError() != ERROR_FILE_NOT_FOUND) return 0;
  } else {
    do {
      if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) &&
          fd.cFileName[0] != '.')
        found.push_back(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  // Removes the placeholder as well as folders from an earlier read. The first child is fetched
  // anew each time because the previous one is gone.
  for (HTREEITEM c = GetChild(item); c; c = GetChild(item)) Delete(c);
  for (const std::string& name : found) {
    HTREEITEM folder = InsertItem(name.c_str(), kImgFolder, kind, item, TVI_LAST);
    // Looking inside each folder could be slow on these drives, so a placeholder provides the
    // expand button. Folders on fixed and RAM disks get theirs when AddSubFolders finds something
    // in them.
    if (kind == 1 || kind == 0) InsertItem("Folder", kImgFolder, kNoFolder, folder, TVI_LAST);
  }
  // Removable media, and the roots of network drives and CD-ROMs, are read
  // again each time they are opened.
  if (!(kind == 1 || (kind == 0 && (data & kDrive)))) {
    TVITEM it{};
    it.mask = TVIF_PARAM | TVIF_HANDLE;
    it.hItem = item;
    it.lParam = data | kRead;
    SetItem(&it);
  }
  SortChildren(item, 0);
  return 1;
}

void TDirTree::AddSubFolders(HTREEITEM item) {
  if (!item) return;
  TWaitCursor wait;
  // Reads the contents of each child, not of item itself. Children already read return at once.
  for (HTREEITEM c = GetChild(item); c; c = GetNextSibling(c)) AddFolders(c);
}

std::string TDirTree::GetPath(HTREEITEM item) {
  if (!item || (ItemData(item) & kNoFolder)) return "";
  std::vector<std::string> names;
  HTREEITEM drive = nullptr;
  // Climbs from the item to its drive, collecting names from the innermost outwards. The limit
  // stops the climb: with 100 names collected no drive is found and the path comes out empty.
  for (HTREEITEM i = item; i && names.size() < 100; i = GetParent(i)) {
    if (ItemData(i) & kDrive) {
      drive = i;
      break;
    }
    names.push_back(ItemText(i));
  }
  std::string path;
  if (!drive || !drivePath(ItemText(drive), path)) return "";
  // A mount path of "/" already ends in a slash: "/" and "home" give "/home", while "/mnt/a" and
  // "x" give "/mnt/a/x".
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += (path.back() == '/' ? "" : "/") + *it;
  return path;
}

int TDirTree::GetPath(HTREEITEM item, char* out, int size) {
  std::string path = GetPath(item);
  // All or nothing: a path that does not fit with its terminator leaves out untouched. A path of
  // 10 bytes needs a size of 11.
  if (path.empty() || !out || size <= 0 || path.size() >= size_t(size)) return 0;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return 1;
}

int TDirTree::GetCurrPath(char* out, int size) { return hCurrent ? GetPath(hCurrent, out, size) : 0; }

std::string TDirTree::GetCurrPath() { return hCurrent ? GetPath(hCurrent) : ""; }

// Opens the way to path level by level, reading folders as it goes, and returns its item, or null
// with the selection unchanged when a part is missing. A relative path is made absolute first.
HTREEITEM TDirTree::Select(const char* path) {
  HTREEITEM root = GetRoot();
  if (!path || !*path || !root) return nullptr;
  std::string full = path;
  if (full[0] != '/') {
    std::vector<char> buf(4096);
    DWORD n = GetFullPathNameA(path, DWORD(buf.size()), buf.data(), nullptr);
    if (!n || n >= buf.size()) return nullptr;
    full = buf.data();
  }
  // The drive that holds the path is the one with the longest mount path.
  HTREEITEM drive = nullptr;
  std::string driveRoot;
  for (HTREEITEM d = GetChild(root); d; d = GetNextSibling(d)) {
    std::string r;
    if (!drivePath(ItemText(d), r)) break;
    // With drives at "/" and "/home", both hold "/home/x", and "/home" wins by its length.
    if (holds(r, full) && (!drive || r.size() > driveRoot.size())) drive = d, driveRoot = r;
  }
  if (!drive) return nullptr;
  auto readLevel = [&](HTREEITEM i) {
    AddFolders(i);
    // Bit 2 marks fixed and RAM disks, whose children are read as well so that their expand
    // buttons are right.
    if (ItemData(i) & 2) AddSubFolders(i);
  };
  readLevel(drive);
  HTREEITEM at = drive;
  for (const std::string& name : componentsBelow(full, driveRoot)) {
    // "Docs" and "docs" are two folders: the exact spelling wins, the
    // other case only when there is no exact one.
    HTREEITEM exact = nullptr, folded = nullptr;
    for (HTREEITEM c = GetChild(at); c && !exact; c = GetNextSibling(c)) {
      std::string text = ItemText(c);
      if (text == name) exact = c;
      else if (!folded && FileEqual(text.c_str(), name.c_str())) folded = c;
    }
    at = exact ? exact : folded;
    if (!at) return nullptr;
    readLevel(at);
  }
  // Selecting can expand the folders above the item. Their levels have just been read, so the flag
  // makes Notified ignore the expansion; the change of selection is still handled.
  bSelecting = 1;
  SelectItem(at);
  bSelecting = 0;
  return at;
}

int TDirTree::Notified(NMHDR* header, LRESULT* result) {
  if (!header) return 0;
  if (result) *result = 0;
  auto* nm = reinterpret_cast<NMTREEVIEW*>(header);
  switch (int(header->code)) {
    case TVN_SELCHANGED: {
      hCurrent = nm->itemNew.hItem;
      if (!hCurrent) return 1;
      LPARAM data = ItemData(hCurrent);
      TVITEM it{};
      it.mask = TVIF_STATE | TVIF_HANDLE;
      it.hItem = hCurrent;
      it.stateMask = TVIS_EXPANDED;
      GetItem(&it);
      // Only a closed item is read again, since reading deletes the children and would collapse an
      // open one under the user.
      if (!(it.state & TVIS_EXPANDED) && (data & 1)) {
        // Removable media may have changed: their folders are read again.
        TVITEM unread{};
        unread.mask = TVIF_PARAM | TVIF_HANDLE;
        unread.hItem = hCurrent;
        unread.lParam = data & ~kRead;
        SetItem(&unread);
        AddFolders(hCurrent);
      }
      std::string path = GetCurrPath();
      // Items without a path, such as "My Computer", are not reported.
      if (!path.empty()) Selected(path.c_str());
      return 1;
    }
    case TVN_ITEMEXPANDING: {
      if (bSelecting) return 1;
      LPARAM data = nm->itemNew.lParam;
      // AddFolders runs as part of this condition, after the tests that rule out closing, items
      // already read and items without a folder. It stands before the test of result, so reading
      // happens even when result is null; a 1 there refuses the expansion.
      if (nm->action == TVE_EXPAND && !(nm->itemNew.state & TVIS_EXPANDED) && !(data & (kRead | kNoFolder)) &&
          !AddFolders(nm->itemNew.hItem) && result)
        *result = 1;
      return 1;
    }
    case TVN_ITEMEXPANDED:
      if (bSelecting) return 1;
      if (nm->action == TVE_EXPAND && (nm->itemNew.lParam & 2)) {
        // The posted command carries no item, so hCurrent tells it which one was opened.
        // GetCurrPath therefore names the expanded folder from here on, until the next selection.
        hCurrent = nm->itemNew.hItem;
        PostCmd(0, 2);
      }
      return 1;
  }
  return 0;
}

int TDirTree::Command(int id, UINT code) {
  if (id) return 0;
  if (code == 1) {
    // Every paint posts this command; once a root exists, later ones do nothing.
    if (!GetRoot()) AddDrives();
    return 1;
  }
  if (code == 2) {
    // Painting first lets the opened folder appear before the possibly long read of the level
    // below.
    Update();
    AddSubFolders(hCurrent);
    return 1;
  }
  return 0;
}

// The first paint fills the tree: a tree that is never shown reads no disk.
int TDirTree::Paint() {
  // Posted rather than called, so the disks are not read in the middle of painting.
  PostCmd(0, 1);
  return 0;
}
