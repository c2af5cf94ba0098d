// Owner-drawn list boxes: the extended list, which edits a list of the
// application's objects together with the Add and Delete buttons of its
// dialog, and the check list.
#pragma once
#include "ruvo/listbox.h"

class TDC;
class TDialog;

// The object a line of an extended list carries as its data.
class TListItem {
 public:
  char* pszText;  // owned, malloc'd

  // Takes over a malloc'd text.
  explicit TListItem(char* text) : pszText(text) {}
  virtual ~TListItem();
  TListItem(const TListItem&) = delete;
  TListItem& operator=(const TListItem&) = delete;

  virtual void Draw(TDC& dc, TRect& r, int selected);
  virtual int IsValid() { return 1; }
  // The buffer grows to hold the new text.
  char* SetText(const char* text);
};

class TXListData : public TListData {
 public:
  int iMode;
  int idAdd;
  int idDelete;

  TXListData(int* sel, int mode, int addId, int deleteId)
      : TListData(sel), iMode(mode), idAdd(addId), idDelete(deleteId) {}

  int FillList(TListBox* list, int redraw) override;
  virtual TListItem* AddItem(int) { return nullptr; }
  virtual int DelItem(int) { return 0; }
};

// Codes the extended list sends its dialog (WM_COMMAND with its own id).
enum {
  XLN_NOITEM = 0x10,     // selection changed, first notice: no real item
  XLN_ITEM = 0x11,       // first notice: a real item
  XLN_ITEMEDIT = 0x12,   // second notice: a real item
  XLN_NOITEMEDIT = 0x13, // second notice: no real item
  XLN_ADDED = 0x14,      // an item was added, or a line double-clicked
  CLN_TOGGLED = 0x1C,    // a check-list line was toggled
};

// Modes: 0 and 1 keep a placeholder line for a new entry at the end (1
// lets the user move items), 2 appends new items.
class TXListBox : public TListBox {
 public:
  TDialog* pDialog;
  int cyItem;
  int iDragItem;  // the line being moved, -1 when none
  int idDelete;
  int idAdd;
  int bFocused;
  int iMode;
  int bItemNotify;  // 0 while the list notifies the dialog itself
  TControl* pPrevNotify;
  int nMaxCount;  // the largest line count that still allows Add; -1 no limit

  TXListBox(TDialog* dialog, int id);
  static TControl* New(TWin* dialog, int id);

  virtual TListItem* AddItem(int index);
  virtual int DelItem(int index);
  virtual void ItemChanged();
  virtual void ItemSwapped(int, int) {}
  virtual void DeleteAll();

  int Key(TMsg& msg) override;
  int IntoFocus(TWin*) override {
    bFocused = 1;
    return 0;
  }
  int OutofFocus(TWin*) override {
    bFocused = 0;
    return 0;
  }
  int Mouse(UINT message, TPoint p, UINT keys) override;
  void SetDataLink(void* data, int maxCount) override { SetDataLink(static_cast<TListData*>(data), maxCount); }
  void SetDataLink(TListData* data, int maxCount);
  int NotifyCtrl(int id, UINT code) override;
  void NotifyClose() override;
  int DrawItem(DRAWITEMSTRUCT* d) override;
  int DeleteItem(DELETEITEMSTRUCT* d) override;
  int MeasureItem(MEASUREITEMSTRUCT* m) override;

  void Properties(int mode, int addId, int deleteId) { iMode = mode, idAdd = addId, idDelete = deleteId; }
  char* GetText(int index);
  void SetText(int index, const char* text);
  // The application's edit of the selected item, written back.
  void ChangeItem(const char* text);
  void InvalidateItem(int index, int n);
  void SetItemHeight(int height);
  TListItem* GetItem(int index);

 protected:
  int DelayItemDraw(int index) { return index == iDragItem; }
  int NotifyChain(int id, UINT code);
  void SelChange();
  int SwapItem(int from, int to, DRAWITEMSTRUCT* d);
  void CheckItemSwap(DRAWITEMSTRUCT* d);
  void DrawTheItem(DRAWITEMSTRUCT* d);

 private:
  void Send(UINT code);
  int IsPlaceholder(int index);
  int AddCommand(int id, UINT code);
  int DeleteCommand(int id, UINT code);
  void EnableItem(int id, int on);
  void RepaintLines(int first, int last);
};

// A check box before every line, toggled by a click in it or the space bar;
// the state is the line's data (0 or 1).
class TCheckListBox : public TListBox {
 public:
  int bFocused;
  int cyItem;

  TCheckListBox(TWin* parent, int id, long style) : TListBox(parent, id, style), bFocused(1), cyItem(0) {}
  static TControl* New(TWin* dialog, int id) {
    return new TCheckListBox(dialog, id, WS_VSCROLL | WS_BORDER | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS);
  }

  int Key(TMsg& msg) override;
  int IntoFocus(TWin*) override {
    bFocused = 1;
    return 0;
  }
  int OutofFocus(TWin*) override {
    bFocused = 0;
    return 0;
  }
  int Mouse(UINT message, TPoint p, UINT keys) override;
  int DrawItem(DRAWITEMSTRUCT* d) override;
  int MeasureItem(MEASUREITEMSTRUCT* m) override {
    m->itemHeight = UINT(cyItem);
    return 1;
  }

  int AppendCheck(const char* text, int state);
  int InsertCheck(const char* text, int index, int state);
  void SetCheck(int index, int state) { SendMsg(LB_SETITEMDATA, WPARAM(index), LPARAM(state != 0)); }
  int GetCheck(int index) { return int(SendMsg(LB_GETITEMDATA, WPARAM(index), LPARAM(0))); }
  void SetItemHeight(int height);
  void Toggle(int index);

 private:
  void DrawLine(DRAWITEMSTRUCT* d);
};
