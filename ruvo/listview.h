// The list view and header controls, and a report list that sorts by the
// clicked column and turns clicks and keys into its owner's commands.
#pragma once
#include "desktop/commctrl.h"
#include "ruvo/control.h"

// Wraps the list view and header controls, one message per method, so the results are the
// control's own. TRListView adds behaviour: it remembers a sort column and direction, lets a
// derived class order the items through Compare, and turns double-click, Enter, Insert and Delete
// into command ids for its owner. The ids start at 0, which means no command, and are set with
// LinkIdentifiers.
class TListView : public TControl {
 public:
  TListView(TWin* parent, int id, long style) : TControl(WC_LISTVIEWA, parent, id, style) {}

  // item->iItem asks for a position; a list with a sorting style may choose another, so go by the
  // returned index.
  int Insert(const LVITEM* item) { return int(SendMsg(LVM_INSERTITEMA, 0, LPARAM(item))); }
  int InsertColumn(int index, const LVCOLUMN* column) {
    return int(SendMsg(LVM_INSERTCOLUMNA, WPARAM(index), LPARAM(column)));
  }
  BOOL Clear() { return BOOL(SendMsg(LVM_DELETEALLITEMS, 0, LPARAM(0))); }
  BOOL Delete(int index) { return BOOL(SendMsg(LVM_DELETEITEM, WPARAM(index), LPARAM(0))); }
  BOOL DeleteColumn(int index) { return BOOL(SendMsg(LVM_DELETECOLUMN, WPARAM(index), LPARAM(0))); }
  BOOL Arrange(UINT code) { return BOOL(SendMsg(LVM_ARRANGE, code, LPARAM(0))); }
  // compare receives the lParam values of two items, not their indexes, and sort unchanged as its
  // third argument.
  BOOL SortItems(PFNLVCOMPARE compare, LPARAM sort) {
    return BOOL(SendMsg(LVM_SORTITEMS, WPARAM(sort), reinterpret_cast<LPARAM>(compare)));
  }
  BOOL EnsureVisible(int index, int partial) {
    return BOOL(SendMsg(LVM_ENSUREVISIBLE, WPARAM(index), MAKELPARAM(partial, 0)));
  }
  BOOL RedrawItems(int first, int last) { return BOOL(SendMsg(LVM_REDRAWITEMS, WPARAM(first), LPARAM(last))); }
  BOOL Update(int index) { return BOOL(SendMsg(LVM_UPDATE, WPARAM(index), LPARAM(0))); }
  BOOL Scroll(int dx, int dy) { return BOOL(SendMsg(LVM_SCROLL, WPARAM(dx), LPARAM(dy))); }
  int FindItem(int start, const LVFINDINFO* info) { return int(SendMsg(LVM_FINDITEMA, WPARAM(start), LPARAM(info))); }
  BOOL GetISearchString(char* out) { return BOOL(SendMsg(LVM_GETISEARCHSTRINGA, 0, out)); }
  UINT GetCallbackMask() { return UINT(SendMsg(LVM_GETCALLBACKMASK, 0, LPARAM(0))); }
  BOOL SetCallbackMask(UINT mask) { return BOOL(SendMsg(LVM_SETCALLBACKMASK, mask, LPARAM(0))); }
  // The search starts after index, which is itself left out; -1 starts at the first item, and -1
  // comes back when none is left.
  int GetNextItem(int index, UINT flags) { return int(SendMsg(LVM_GETNEXTITEM, WPARAM(index), MAKELPARAM(flags, 0))); }
  BOOL GetItem(LVITEM* item) { return BOOL(SendMsg(LVM_GETITEMA, 0, item)); }
  BOOL SetItem(const LVITEM* item) { return BOOL(SendMsg(LVM_SETITEMA, 0, LPARAM(item))); }
  UINT GetItemState(int index, UINT mask) { return UINT(SendMsg(LVM_GETITEMSTATE, WPARAM(index), LPARAM(mask))); }
  BOOL SetItemState(int index, UINT state, UINT mask);
  int GetItemCount() { return int(SendMsg(LVM_GETITEMCOUNT, 0, LPARAM(0))); }
  BOOL SetItemCount(int count) { return BOOL(SendMsg(LVM_SETITEMCOUNT, WPARAM(count), LPARAM(0))); }
  BOOL GetItemPosition(int index, TPoint* p) { return BOOL(SendMsg(LVM_GETITEMPOSITION, WPARAM(index), p)); }
  // The 32 form of the message takes a pointer to the point, so a coordinate such as 40000, too
  // big for a signed 16-bit half, survives.
  BOOL SetItemPosition(int index, TPoint p) { return BOOL(SendMsg(LVM_SETITEMPOSITION32, WPARAM(index), &p)); }
  BOOL GetItemRect(int index, TRect* r, int code) {
    // The message reads the wanted part, such as LVIR_BOUNDS, from left before it fills the
    // rectangle.
    if (r) r->left = code;
    return BOOL(SendMsg(LVM_GETITEMRECT, WPARAM(index), r));
  }
  // The low word is the horizontal spacing, the high word the vertical.
  DWORD GetItemSpacing(int small) { return DWORD(SendMsg(LVM_GETITEMSPACING, WPARAM(small), LPARAM(0))); }
  int GetItemText(int index, int sub, char* out, int size);
  BOOL SetItemText(int index, int sub, const char* text);
  BOOL GetColumn(int index, LVCOLUMN* c) { return BOOL(SendMsg(LVM_GETCOLUMNA, WPARAM(index), c)); }
  BOOL SetColumn(int index, LVCOLUMN* c) { return BOOL(SendMsg(LVM_SETCOLUMNA, WPARAM(index), c)); }
  int GetColumnWidth(int index) { return int(SendMsg(LVM_GETCOLUMNWIDTH, WPARAM(index), LPARAM(0))); }
  BOOL SetColumnWidth(int index, int width) {
    return BOOL(SendMsg(LVM_SETCOLUMNWIDTH, WPARAM(index), MAKELPARAM(width, 0)));
  }
  int GetCountPerPage() { return int(SendMsg(LVM_GETCOUNTPERPAGE, 0, LPARAM(0))); }
  UINT GetSelectedCount() { return UINT(SendMsg(LVM_GETSELECTEDCOUNT, 0, LPARAM(0))); }
  int GetTopIndex() { return int(SendMsg(LVM_GETTOPINDEX, 0, LPARAM(0))); }
  HIMAGELIST GetImageList(int kind) { return HIMAGELIST(SendMsg(LVM_GETIMAGELIST, WPARAM(kind), LPARAM(0))); }
  // Returns the list it replaces. Without LVS_SHAREIMAGELISTS the control destroys its image lists
  // itself, so a handle still owned by a TImageList would be destroyed twice.
  HIMAGELIST SetImageList(HIMAGELIST list, int kind) {
    return HIMAGELIST(SendMsg(LVM_SETIMAGELIST, WPARAM(kind), LPARAM(list)));
  }
  // The caller must destroy the returned image list; p receives the image's starting corner.
  HIMAGELIST CreateDragImage(int index, TPoint* p) {
    return HIMAGELIST(SendMsg(LVM_CREATEDRAGIMAGE, WPARAM(index), p));
  }
  int HitTest(LVHITTESTINFO* info) { return int(SendMsg(LVM_HITTEST, 0, info)); }
  // The control needs the focus first. The edit window is gone once editing ends, so its handle
  // must not be kept.
  HWND EditLabel(int index) { return HWND(SendMsg(LVM_EDITLABELA, WPARAM(index), LPARAM(0))); }
  HWND GetEditControl() { return HWND(SendMsg(LVM_GETEDITCONTROL, 0, LPARAM(0))); }
  COLORREF GetBkColor() { return COLORREF(SendMsg(LVM_GETBKCOLOR, 0, LPARAM(0))); }
  COLORREF GetTextColor() { return COLORREF(SendMsg(LVM_GETTEXTCOLOR, 0, LPARAM(0))); }
  COLORREF GetTextBkColor() { return COLORREF(SendMsg(LVM_GETTEXTBKCOLOR, 0, LPARAM(0))); }
  BOOL SetBkColor(COLORREF c) { return BOOL(SendMsg(LVM_SETBKCOLOR, 0, LPARAM(c))); }
  BOOL SetTextColor(COLORREF c) { return BOOL(SendMsg(LVM_SETTEXTCOLOR, 0, LPARAM(c))); }
  BOOL SetTextBkColor(COLORREF c) { return BOOL(SendMsg(LVM_SETTEXTBKCOLOR, 0, LPARAM(c))); }
  BOOL GetOrigin(TPoint* p) { return BOOL(SendMsg(LVM_GETORIGIN, 0, p)); }
  BOOL GetViewRect(TRect* r) { return BOOL(SendMsg(LVM_GETVIEWRECT, 0, r)); }
  int GetStringWidth(const char* text) { return int(SendMsg(LVM_GETSTRINGWIDTHA, 0, text)); }
};

class THdrCtrl : public TControl {
 public:
  THdrCtrl(TWin* parent, int id, long style) : TControl(WC_HEADERA, parent, id, style) {}

  int Insert(int index, const HDITEM* item) { return int(SendMsg(HDM_INSERTITEMA, WPARAM(index), LPARAM(item))); }
  BOOL Delete(int index) { return BOOL(SendMsg(HDM_DELETEITEM, WPARAM(index), LPARAM(0))); }
  BOOL GetItem(int index, HDITEM* item) { return BOOL(SendMsg(HDM_GETITEMA, WPARAM(index), item)); }
  BOOL SetItem(int index, const HDITEM* item) { return BOOL(SendMsg(HDM_SETITEMA, WPARAM(index), LPARAM(item))); }
  int GetCount() { return int(SendMsg(HDM_GETITEMCOUNT, 0, LPARAM(0))); }
  int HitTest(HDHITTESTINFO* info) { return int(SendMsg(HDM_HITTEST, 0, info)); }
  // Computes the header's size and place for the given rectangle without moving the window; the
  // caller applies the result.
  BOOL Layout(HDLAYOUT* layout) { return BOOL(SendMsg(HDM_LAYOUT, 0, layout)); }
};

class TRListView : public TListView {
 public:
  // Starts as the parent. While it is null, commands are dropped.
  TWin* pOwner;
  int idInsertCmd;
  int idDeleteCmd;
  int idDblClkCmd;
  int idReturnCmd;
  // When zero, CompareFunc negates what Compare returns.
  int bAscending;
  int iSortColumn;

  TRListView(TWin* parent, int id, long style)
      : TListView(parent, id, style), pOwner(parent), idInsertCmd(0), idDeleteCmd(0), idDblClkCmd(0),
        idReturnCmd(0), bAscending(1), iSortColumn(0) {}

  // The arguments come in another order than the fields, and as all are int a mix-up still
  // compiles.
  void LinkIdentifiers(int dblClk, int insert, int del, int ret) {
    idDblClkCmd = dblClk, idInsertCmd = insert, idDeleteCmd = del, idReturnCmd = ret;
  }
  void FocusItem(int index);
  BOOL Sort(int column);
  // Repeats the last sort without turning its direction, e.g. after items were added.
  BOOL SortLast() { return Sort(iSortColumn); }
  BOOL ColumnClick(NMLISTVIEW* nm);
  // Static because the control calls a plain function pointer; view carries the object.
  static int CompareFunc(LPARAM a, LPARAM b, LPARAM view);

  int Mouse(UINT message, TPoint p, UINT keys) override;
  int Key(TMsg& msg) override;

 protected:
  // Return a negative, zero or positive value as the first item goes before, with or after the
  // second in ascending order of the given column. This default treats all items as equal.
  virtual int Compare(LPARAM, LPARAM, int) { return 0; }
};
