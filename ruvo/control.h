// Control objects: bound to a dialog item (or making their own child
// window), with the data link through which a dialog shows and fills the
// application's data, and the simple controls.
#pragma once
#include <string>

#include "desktop/controls.h"
#include "desktop/dialog.h"
#include "ruvo/win.h"

// Wraps dialog items in window objects and ties them to the application's variables. SetDataLink
// stores a pointer, SetData shows the variable it points at, and GetData is the way back from the
// control. The links made here keep the pointer and copy nothing, so a linked variable or text
// must outlive its use by the control. The static New functions have matching signatures, so a
// dialog can make a control from just itself and an item id.
class TDialog;
class TFont;

// The virtual functions default to doing nothing or returning 0, so a derived control overrides
// just what it supports. The int of SetDataLink has no fixed meaning here: the groups below read
// it as a button count, while the button, the static texts and the scroll bar ignore it.
class TControl : public TWin {
 public:
  int idCtrl;

  ~TControl() override;
  int IsControl() const override { return 1; }
  int Create() override;
  int Paint() override { return 0; }

  virtual void SetDataLink(void*, int) {}
  virtual int GetData() { return 0; }
  virtual void SetData() {}
  // Number of further dialog items that belong to this control. The two groups return their button
  // count, and their members have the ids directly after their own: a group with id 200 and 3
  // buttons covers 201 to 203.
  virtual int Owns() { return 0; }
  virtual int NotifyCtrl(int, UINT) { return 0; }
  virtual void NotifyClose() { SendMsg(WM_COMMAND, 0, LPARAM(0)); }
  virtual int DrawItem(DRAWITEMSTRUCT*) { return 0; }
  virtual int DeleteItem(DELETEITEMSTRUCT*) { return 0; }
  virtual int MeasureItem(MEASUREITEMSTRUCT*) { return 0; }

  int GetID() const { return idCtrl; }

 protected:
  TControl(const char* className, TWin* parent, int id, long style);
  int TryLink();
  void Paint3D() {}
  TDialog* ParentDialog();

 private:
  HWND hParentWnd;
};

class TButton : public TControl {
 public:
  int* pData;

  TButton(TWin* parent, int id, long style) : TControl("Button", parent, id, style), pData(nullptr) {}
  static TControl* New(TWin* dialog, int id) { return new TButton(dialog, id, 0); }

  // This form is the one reached through a TControl pointer. The cast is unchecked, so data must
  // really point to an int; the overload below lets the compiler check that.
  void SetDataLink(void* data, int) override { pData = static_cast<int*>(data); }
  void SetDataLink(int* data) { pData = data; }
  int GetData() override;
  void SetData() override;
  int NotifyCtrl(int id, UINT code) override;

  int GetCheck() { return int(SendMsg(BM_GETCHECK, 0, LPARAM(0))); }
  void SetCheck(int check) { SendMsg(BM_SETCHECK, WPARAM(check), LPARAM(0)); }
  UINT GetState() { return UINT(SendMsg(BM_GETSTATE, 0, LPARAM(0))); }
  void SetState(int state) { SendMsg(BM_SETSTATE, WPARAM(state), LPARAM(0)); }
  // The masks keep the low 16 bits, where the button styles lie; window styles in the high word
  // are dropped before the message is sent.
  void SetStyle(long style, int redraw) { SendMsg(BM_SETSTYLE, WPARAM(style & 0xFFFF), LPARAM(redraw & 0xFFFF)); }
};

// A group box; the legacy look paints its frame.
class TBGroup : public TControl {
 public:
  TBGroup(TWin* parent, int id, long style) : TControl("Button", parent, id, style) {}
  int Paint() override;

 protected:
  // Member i of the group is item id + 1 + i, with an object bound to it.
  TButton* GetGroupButton(int index);
};

// Radio buttons share one int: the selection passes through GetSel and SetSel as a single index,
// unlike the check box group, which passes an array of states.
class TRBGroup : public TBGroup {
 public:
  int nButtons;
  int* pData;

  TRBGroup(TWin* parent, int id, long style) : TBGroup(parent, id, style), nButtons(0), pData(nullptr) {}
  static TControl* New(TWin* dialog, int id) { return new TRBGroup(dialog, id, BS_GROUPBOX); }

  void SetDataLink(void* data, int count) override { SetDataLink(static_cast<int*>(data), count); }
  // A null pointer cuts the link but keeps the old count, so Owns still covers the member buttons.
  // After a link with count 3, SetDataLink(nullptr, 0) leaves nButtons at 3.
  void SetDataLink(int* data, int count) { pData = data, nButtons = data ? count : nButtons; }
  int GetData() override;
  void SetData() override;
  int Owns() override { return nButtons; }
  int GetSel();
  void SetSel(int index);
};

// Check boxes are independent of one another, so the link is an array of int states and not one
// index. The count given with the link is also what Owns reports.
class TCBGroup : public TBGroup {
 public:
  int nButtons;
  int* pData;

  TCBGroup(TWin* parent, int id, long style) : TBGroup(parent, id, style), nButtons(0), pData(nullptr) {}
  static TControl* New(TWin* dialog, int id) { return new TCBGroup(dialog, id, BS_GROUPBOX); }

  void SetDataLink(void* data, int count) override { SetDataLink(static_cast<int*>(data), count); }
  // As in the radio group, unlinking keeps nButtons, because the buttons still belong to the group
  // when no data is attached.
  void SetDataLink(int* data, int count) { pData = data, nButtons = data ? count : nButtons; }
  int GetData() override;
  // The linked array goes to SetSel as it is, so an unlinked group calls SetSel with null.
  void SetData() override { SetSel(pData); }
  int Owns() override { return nButtons; }
  void GetSel(int* states);
  void SetSel(int* states);
  void SetAll(int state);
};

class TStatic : public TControl {
 public:
  // Borrowed text: SetData reads through this pointer, so the characters must still exist at that
  // time, not just when the link is made.
  const char* pszText;

  TStatic(TWin* parent, int id, long style) : TControl("Static", parent, id, style), pszText(nullptr) {}
  // SS_NOPREFIX makes Windows show an ampersand as it stands instead of underlining the next
  // character.
  static TControl* New(TWin* dialog, int id) { return new TStatic(dialog, id, SS_NOPREFIX); }

  void SetDataLink(void* data, int) override { pszText = static_cast<const char*>(data); }
  void SetDataLink(const char* text) { pszText = text; }
  void SetData() override {
    // Without a link the control keeps the text it already has.
    if (pszText) SetText(pszText);
  }
};

class TEtchedFrame : public TStatic {
 public:
  TEtchedFrame(TWin* parent, int id, long style) : TStatic(parent, id, style) {}
  static TControl* New(TWin* dialog, int id) { return new TEtchedFrame(dialog, id, SS_ETCHEDFRAME); }
  int Paint() override;
};

class TGrayFrame : public TStatic {
 public:
  TGrayFrame(TWin* parent, int id, long style) : TStatic(parent, id, style) {}
  static TControl* New(TWin* dialog, int id) { return new TGrayFrame(dialog, id, SS_GRAYFRAME); }
  int Paint() override;
};

class TStaticIcon : public TStatic {
 public:
  // The handle is borrowed. This class has no destructor that destroys it, so whoever loaded the
  // icon remains responsible for it.
  HICON hIcon;

  TStaticIcon(TWin* parent, int id, long style) : TStatic(parent, id, style), hIcon(nullptr) {}
  static TControl* New(TWin* dialog, int id) { return new TStaticIcon(dialog, id, SS_ICON); }
  void SetDataLink(void* data, int) override { hIcon = static_cast<HICON>(data); }
  void SetDataLink(HICON icon) { hIcon = icon; }
  // The link here is an icon, so the text step inherited from TStatic is switched off.
  void SetData() override {}
  int Paint() override;
};

// A path shortened to the control's width.
class TFileStatic : public TStatic {
 public:
  // Kept apart from the inherited pszText, which the links of this class leave null. The full path
  // stays with the caller, while szShown holds the shortened form.
  const char* pszPath;
  std::string szShown;  // the path as last shortened (any length)

  TFileStatic(TWin* parent, int id) : TStatic(parent, id, SS_LEFTNOWORDWRAP), pszPath(nullptr) {}
  static TControl* New(TWin* dialog, int id) { return new TFileStatic(dialog, id); }
  void SetDataLink(void* data, int) override { pszPath = static_cast<const char*>(data); }
  void SetDataLink(const char* path) { pszPath = path; }
  void SetData() override;
};

// A path text that takes the focus: focused it shows the whole path,
// scrolled to a one-pixel caret that the keys and the mouse move.
class TXStatic : public TFileStatic {
 public:
  int iCaret = 0;
  int iFirst = 0;
  int iLength = 0;
  int iScrollDir = 0;
  int bCursorSet = 0;
  int bFocused = 0;
  int bCaptured = 0;
  TFont* pFont = nullptr;
  int cyLine = 0;

  TXStatic(TWin* parent, int id) : TFileStatic(parent, id) {}
  ~TXStatic() override;
  static TControl* New(TWin* dialog, int id) { return new TXStatic(dialog, id); }

  int Create() override { return TControl::Create(); }
  int Key(TMsg& msg) override;
  int IntoFocus(TWin*) override;
  int OutofFocus(TWin*) override;
  int Mouse(UINT message, TPoint p, UINT keys) override;
  int Timer(int id) override;
  int Other(TMsg& msg) override;

 private:
  void PlaceCaret(int index);
  int IndexAt(int x);
  int NextWord();
  int PrevWord();
  void EndCapture();
  int TextWidth(int from, int to);
};

class TScrlBar : public TControl {
 public:
  int* pData;

  TScrlBar(TWin* parent, int id, long style) : TControl("ScrollBar", parent, id, style), pData(nullptr) {}
  static TControl* New(TWin* dialog, int id) { return new TScrlBar(dialog, id, SBS_VERT); }

  void SetDataLink(void* data, int) override { pData = static_cast<int*>(data); }
  void SetDataLink(int* data) { pData = data; }
  int GetData() override;
  // Moves the thumb to the linked position and redraws the bar; an unlinked bar stays where it is.
  void SetData() override {
    if (pData) ScrollPos(*pData, 1);
  }

  int ScrollPos() { return GetScrollPos(hWnd, SB_CTL); }
  // Returns the position the bar had before the change, as SetScrollPos does.
  int ScrollPos(int pos, int redraw) { return SetScrollPos(hWnd, SB_CTL, pos, redraw); }
  void ScrollRange(int& min, int& max) { GetScrollRange(hWnd, SB_CTL, &min, &max); }
  void ScrollRange(int min, int max, int redraw) { SetScrollRange(hWnd, SB_CTL, min, max, redraw); }
  // With nMax as given for SetScrollInfo below, page 10 and count 91 make nMax 100. Windows lets
  // the thumb travel up to nMax - page + 1, here 91, so count is the highest position that can be
  // reached.
  int ScrollInfo(int pos, int page, int min, int count, UINT mask);
  void ShowScrollBar(int show) { ::ShowScrollBar(hWnd, SB_CTL, show); }
};

// SetScrollInfo with redraw: nMax is page + count - 1.
int SetScrollInfo(HWND hwnd, int bar, int pos, int page, int min, int count, UINT mask);

