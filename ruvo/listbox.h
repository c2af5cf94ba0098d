// List boxes filled from a data source of the application, which learns
// the user's choice when the dialog reads its data.
#pragma once
#include "ruvo/control.h"

class TListBox;

// Enumerates items (a text and a value each; the value holds a pointer, so
// an object can be a line's data): FirstItem positions on
// the first and says whether there is one, NextItem advances and says
// whether there still is a current item.
class TListData {
 public:
  int* pSel;  // the application's index of the selected item, or null

  explicit TListData(int* sel) : pSel(sel) {}
  virtual ~TListData() {}

  // Fills the control: the first item stays on top even when it sorts.
  // 0 when there is no item.
  virtual int FillList(TListBox* list, int redraw);
  virtual int FirstItem() { return 0; }
  virtual int NextItem() { return 0; }
  virtual void GetItemText(char* buffer, int size) {
    if (buffer && size > 0) buffer[0] = 0;
  }
  virtual ULONG_PTR GetItemData() { return 0; }
  virtual void Selected(const char*, ULONG_PTR) {}
};

class TListBox : public TControl {
 public:
  TListData* pListData;

  TListBox(TWin* parent, int id, long style) : TControl("ListBox", parent, id, style), pListData(nullptr) {}
  static TControl* New(TWin* dialog, int id) {
    return new TListBox(dialog, id, WS_VSCROLL | WS_BORDER | LBS_NOTIFY | LBS_USETABSTOPS);
  }

  void SetDataLink(void* data, int) override { SetDataLink(static_cast<TListData*>(data)); }
  void SetDataLink(TListData* data) { SetList(data, 1); }
  int GetData() override;
  void SetData() override;
  int Paint() override {
    Paint3D();
    return 0;
  }

  void SetList(TListData* data, int redraw);
  void SetIntegralHeight(int count, int itemHeight);

  int Count() { return int(SendMsg(LB_GETCOUNT, 0, LPARAM(0))); }
  void Clear() { SendMsg(LB_RESETCONTENT, 0, LPARAM(0)); }
  int Delete(int index) { return int(SendMsg(LB_DELETESTRING, WPARAM(index), LPARAM(0))); }
  int Append(const char* text) { return int(SendMsg(LB_ADDSTRING, 0, text)); }
  int Insert(const char* text, int index) { return int(SendMsg(LB_INSERTSTRING, WPARAM(index), text)); }
  int Dir(UINT attributes, const char* pattern) { return int(SendMsg(LB_DIR, WPARAM(attributes), pattern)); }
  int GetItemHeight(int index) { return int(SendMsg(LB_GETITEMHEIGHT, WPARAM(index), LPARAM(0))); }
  int SetItemHeight(int index, int height) {
    return int(SendMsg(LB_SETITEMHEIGHT, WPARAM(index), LPARAM(MAKELPARAM(height, 0))));
  }
  int GetItemRect(int index, TRect* r) { return SendMsg(LB_GETITEMRECT, WPARAM(index), static_cast<RECT*>(r)) != LB_ERR; }
  int SetTabStops(int* stops, int count) { return int(SendMsg(LB_SETTABSTOPS, WPARAM(count), stops)); }
  int GetSel() { return int(SendMsg(LB_GETCURSEL, 0, LPARAM(0))); }
  int GetSel(char* text) { return GetSel(GetSel(), text); }
  int GetSel(int index, char* text) { return int(SendMsg(LB_GETTEXT, WPARAM(index), text)); }
  int GetSelLen(int index) { return int(SendMsg(LB_GETTEXTLEN, WPARAM(index), LPARAM(0))); }
  int SetSel(int index) { return int(SendMsg(LB_SETCURSEL, WPARAM(index), LPARAM(0))); }
  int SetSel(const char* text, int start) { return int(SendMsg(LB_SELECTSTRING, WPARAM(start), text)); }
  int GetTopIndex() { return int(SendMsg(LB_GETTOPINDEX, 0, LPARAM(0))); }
  int SetTopIndex(int index) { return int(SendMsg(LB_SETTOPINDEX, WPARAM(index), LPARAM(0))); }
  int FindString(int start, const char* text) { return int(SendMsg(LB_FINDSTRING, WPARAM(start), text)); }
  int FindStringExact(int start, const char* text) { return int(SendMsg(LB_FINDSTRINGEXACT, WPARAM(start), text)); }
  int GetSelMultiple() { return int(SendMsg(LB_GETSEL, 0, LPARAM(0))); }
  int SetSelMultiple(int select, int index) {
    return SendMsg(LB_SETSEL, WPARAM(select), LPARAM(index)) != LB_ERR;
  }
  int SelItemRange(int select, int first, int last) {
    return int(SendMsg(LB_SELITEMRANGE, WPARAM(select), LPARAM(MAKELPARAM(first, last))));
  }
  int GetSelCount() { return int(SendMsg(LB_GETSELCOUNT, 0, LPARAM(0))); }
  int GetSelItems(int count, int* items) { return int(SendMsg(LB_GETSELITEMS, WPARAM(count), items)); }
  int GetAnchorIndex() { return int(SendMsg(LB_GETANCHORINDEX, 0, LPARAM(0))); }
  int SetAnchorIndex(int index) { return SendMsg(LB_SETANCHORINDEX, WPARAM(index), LPARAM(0)) != LB_ERR; }
  int GetCaretIndex() { return int(SendMsg(LB_GETCARETINDEX, 0, LPARAM(0))); }
  int SetCaretIndex(int index, int partlyVisible) {
    return SendMsg(LB_SETCARETINDEX, WPARAM(index), LPARAM(!partlyVisible)) != LB_ERR;
  }
  int GetHorizontalExtent() { return int(SendMsg(LB_GETHORIZONTALEXTENT, 0, LPARAM(0))); }
  void SetHorizontalExtent(int width) { SendMsg(LB_SETHORIZONTALEXTENT, WPARAM(width), LPARAM(0)); }
  void SetColumnWidth(int width) { SendMsg(LB_SETCOLUMNWIDTH, WPARAM(width), LPARAM(0)); }
  WORD GetLocale() { return WORD(SendMsg(LB_GETLOCALE, 0, LPARAM(0))); }
  WORD SetLocale(WORD locale) { return WORD(SendMsg(LB_SETLOCALE, WPARAM(locale), LPARAM(0))); }
  ULONG_PTR GetItemData() { return ULONG_PTR(SendMsg(LB_GETITEMDATA, WPARAM(GetSel()), LPARAM(0))); }

 protected:
  void Paint3D();
};
