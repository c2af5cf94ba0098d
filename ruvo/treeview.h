// The tree view control and the tree of the computer's drives and folders
// that fills itself as the user opens it.
#pragma once
#include <string>

#include "desktop/commctrl.h"
#include "ruvo/control.h"

// Holds no state of its own: each inline method sends one tree-view message to the control window
// and casts the reply. The control owns the items, so an HTREEITEM kept by a caller goes stale
// once that item or one of its ancestors is deleted. The messages are the ANSI ones, so item text
// is passed as char.
class TTreeView : public TControl {
 public:
  TTreeView(TWin* parent, int id, long style) : TControl(WC_TREEVIEWA, parent, id, style) {}

  HTREEITEM Insert(TVINSERTSTRUCT* item) { return HTREEITEM(SendMsg(TVM_INSERTITEMA, 0, item)); }
  // Takes the item's whole subtree with it, so handles to its descendants go stale too.
  BOOL Delete(HTREEITEM item) { return BOOL(SendMsg(TVM_DELETEITEM, 0, LPARAM(item))); }
  BOOL DeleteAllItems() { return BOOL(SendMsg(TVM_DELETEITEM, 0, LPARAM(TVI_ROOT))); }
  BOOL Expand(HTREEITEM item, UINT code) { return BOOL(SendMsg(TVM_EXPAND, code, LPARAM(item))); }
  BOOL GetItemRect(HTREEITEM item, TRect* r, int textOnly);
  // Counts items under collapsed parents as well, not just those on display.
  UINT GetCount() { return UINT(SendMsg(TVM_GETCOUNT, 0, LPARAM(0))); }
  UINT GetIndent() { return UINT(SendMsg(TVM_GETINDENT, 0, LPARAM(0))); }
  BOOL SetIndent(UINT indent) { return BOOL(SendMsg(TVM_SETINDENT, indent, LPARAM(0))); }
  HIMAGELIST GetImageList(UINT kind) { return HIMAGELIST(SendMsg(TVM_GETIMAGELIST, kind, LPARAM(0))); }
  // Returns the list that was set before, or null. The control does not destroy image lists, so
  // the old and the new one both stay the caller's to free.
  HIMAGELIST SetImageList(HIMAGELIST list, UINT kind) {
    return HIMAGELIST(SendMsg(TVM_SETIMAGELIST, kind, LPARAM(list)));
  }
  // The accessors below differ only in the relation code passed here. Null means there is no such
  // item, which ends a walk: take GetChild for the first child, then GetNextSibling until it
  // returns null.
  HTREEITEM GetNextItem(HTREEITEM item, UINT code) { return HTREEITEM(SendMsg(TVM_GETNEXTITEM, code, LPARAM(item))); }
  HTREEITEM GetChild(HTREEITEM item) { return GetNextItem(item, TVGN_CHILD); }
  HTREEITEM GetNextSibling(HTREEITEM item) { return GetNextItem(item, TVGN_NEXT); }
  HTREEITEM GetPrevSibling(HTREEITEM item) { return GetNextItem(item, TVGN_PREVIOUS); }
  HTREEITEM GetParent(HTREEITEM item) { return GetNextItem(item, TVGN_PARENT); }
  // No item is passed because this code, like the caret, drop-highlight and root codes, asks about
  // the whole control.
  HTREEITEM GetFirstVisible() { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
  HTREEITEM GetNextVisible(HTREEITEM item) { return GetNextItem(item, TVGN_NEXTVISIBLE); }
  HTREEITEM GetPrevVisible(HTREEITEM item) { return GetNextItem(item, TVGN_PREVIOUSVISIBLE); }
  HTREEITEM GetSelection() { return GetNextItem(nullptr, TVGN_CARET); }
  HTREEITEM GetDropHilight() { return GetNextItem(nullptr, TVGN_DROPHILITE); }
  HTREEITEM GetRoot() { return GetNextItem(nullptr, TVGN_ROOT); }
  // This and the next two methods send the same message and differ only in the flag. The caret
  // flag moves the real selection and so raises the selection-change notifications; the drop flag
  // only highlights, and the last one scrolls.
  BOOL SelectItem(HTREEITEM item) { return BOOL(SendMsg(TVM_SELECTITEM, TVGN_CARET, LPARAM(item))); }
  BOOL SelectDropTarget(HTREEITEM item) { return BOOL(SendMsg(TVM_SELECTITEM, TVGN_DROPHILITE, LPARAM(item))); }
  BOOL SelectSetFirstVisible(HTREEITEM item) { return BOOL(SendMsg(TVM_SELECTITEM, TVGN_FIRSTVISIBLE, LPARAM(item))); }
  // The caller sets hItem and mask first; to get text, also pszText and cchTextMax.
  BOOL GetItem(TVITEM* item) { return BOOL(SendMsg(TVM_GETITEMA, 0, item)); }
  BOOL SetItem(TVITEM* item) { return BOOL(SendMsg(TVM_SETITEMA, 0, item)); }
  HWND EditLabel(HTREEITEM item) { return HWND(SendMsg(TVM_EDITLABELA, 0, LPARAM(item))); }
  HWND GetEditControl() { return HWND(SendMsg(TVM_GETEDITCONTROL, 0, LPARAM(0))); }
  // A nonzero cancel drops the typed text, zero keeps it.
  BOOL EndEditLabelNow(int cancel) { return BOOL(SendMsg(TVM_ENDEDITLABELNOW, WPARAM(cancel), LPARAM(0))); }
  // The number of items that fit in the window, not the number of items in the tree.
  UINT GetVisibleCount() { return UINT(SendMsg(TVM_GETVISIBLECOUNT, 0, LPARAM(0))); }
  BOOL EnsureVisible(HTREEITEM item) { return BOOL(SendMsg(TVM_ENSUREVISIBLE, 0, LPARAM(item))); }
  // Set info->pt in client coordinates before the call; the control fills in flags and hItem.
  HTREEITEM HitTest(TVHITTESTINFO* info) { return HTREEITEM(SendMsg(TVM_HITTEST, 0, info)); }
  // The caller owns the returned list and must destroy it after the drag.
  HIMAGELIST CreateDragImage(HTREEITEM item) { return HIMAGELIST(SendMsg(TVM_CREATEDRAGIMAGE, 0, LPARAM(item))); }
  BOOL SortChildren(HTREEITEM item, UINT recurse) { return BOOL(SendMsg(TVM_SORTCHILDREN, recurse, LPARAM(item))); }
  // The callback compares the lParam values of two items, so items sorted this way need a
  // meaningful lParam.
  BOOL SortChildrenCB(TVSORTCB* sort, UINT recurse) { return BOOL(SendMsg(TVM_SORTCHILDRENCB, recurse, sort)); }
  // The message carries no buffer size, so out must have room for the whole search string.
  BOOL GetISearchString(char* out) { return BOOL(SendMsg(TVM_GETISEARCHSTRINGA, 0, out)); }
};

// Drives are the mount table's: "/" and every mount point, each an item
// whose text ends with its path in parentheses. Paths are POSIX paths
// rebuilt from the item texts, which show folder names as spelled.
class TDirTree : public TTreeView {
 public:
  HIMAGELIST hImages;
  // A handle into the control's items, so it is valid only while that item exists.
  HTREEITEM hCurrent;
  // A bare pointer: the field does not keep the text alive by itself.
  const char* pszStartPath;
  int bSelecting;

  TDirTree(TWin* parent, const char* startPath, int id, long style);
  ~TDirTree() override;

  HTREEITEM Select(const char* path);
  // The current folder's path; 0 without current item or when it does
  // not fit in size bytes.
  int GetCurrPath(char* out, int size);
  std::string GetCurrPath();
  int Notified(NMHDR* header, LRESULT* result);
  // Does nothing here; a derived class overrides it to react to a selection.
  virtual void Selected(const char*) {}

  int Create() override;
  int Command(int id, UINT code) override;
  int Paint() override;

 protected:
  void AddDrives();
  HTREEITEM InsertFloppyDrive(const char* root);
  HTREEITEM InsertHardDisk(const char* root, const char* label);
  HTREEITEM InsertNetworkDrive(const char* root, const char* source);
  HTREEITEM InsertCDRomDrive(const char* root);
  HTREEITEM InsertRamDisk(const char* root);
  HTREEITEM InsertItem(const char* text, int image, LPARAM data, HTREEITEM parent, HTREEITEM after);
  int AddFolders(HTREEITEM item);
  void AddSubFolders(HTREEITEM item);
  int GetPath(HTREEITEM item, char* out, int size);
  std::string GetPath(HTREEITEM item);

 private:
  LPARAM ItemData(HTREEITEM item);
  std::string ItemText(HTREEITEM item);
};
