// Combo boxes filled from a data source, and the history combo that keeps
// the most recently entered texts in a settings file.
#pragma once
#include "ruvo/control.h"

class TComboBox;
class TDeskTop;
class TPropList;
struct GUID;

class TComboData {
 public:
  int* pSel;       // the application's index of the selected item, or null
  char* pszText;   // the edit field's text, or null
  int nMaxItems;   // most items DropDown keeps; 0: no limit

  TComboData(int* sel, int maxItems, char* text) : pSel(sel), pszText(text), nMaxItems(maxItems) {}
  virtual ~TComboData() {}

  virtual int FillList(TComboBox* combo, int redraw);
  virtual int FirstItem() { return 0; }
  virtual int NextItem() { return 0; }
  virtual void GetItemText(char* buffer, int size) {
    if (buffer && size > 0) buffer[0] = 0;
  }
  virtual ULONG_PTR GetItemData() { return 0; }
  virtual void Selected(const char*, ULONG_PTR) {}
};

// The history block: NUL-terminated texts, most recent first, ended by an
// empty text; its size counts every byte. Blocks are malloc'd.
class THistData : public TComboData {
  friend class THistCombo;

 public:
  enum { kMaxText = 259 };  // longest history text

  char* pszCur;
  int iSel;
  char* pHist;  // owned
  int cbHist;
  TDeskTop* pDeskTop;
  TPropList* pPropList;
  GUID* pGuid;
  int idDeskTop;

  // Takes over a block the caller made with malloc (or null).
  THistData(char* text, int maxItems, char* history);
  THistData(char* text, int maxItems, TDeskTop* desk, int key);
  THistData(char* text, int maxItems, TPropList* props, GUID* guid);
  ~THistData() override;
  THistData(const THistData&) = delete;
  THistData& operator=(const THistData&) = delete;

  int FirstItem() override;
  int NextItem() override;
  void GetItemText(char* buffer, int size) override;

  // A new block with the stored history, or null when there is none or it
  // is damaged (no end before the record's end). Texts are cut to kMaxText.
  static char* GetHist(TDeskTop* desk, int key, int* size = nullptr);
  static char* GetHist(TPropList* props, GUID* guid, int* size = nullptr);
  // Stores the current block and frees it (nothing for key 0 or no GUID).
  void PutHist(TDeskTop* desk, int key);
  void PutHist(TPropList* props, GUID* guid);

 private:
  void PutHist();
  void TakeBlock(char* block, int size);
};

class TComboBox : public TControl {
 public:
  TComboData* pComboData;
  char* pszText;
  int nMaxLen;  // the edit field's text limit (and the size of pszText)

  TComboBox(TWin* parent, int id, long style)
      : TControl("ComboBox", parent, id, style), pComboData(nullptr), pszText(nullptr), nMaxLen(0) {}
  static TControl* New(TWin* dialog, int id) {
    return new TComboBox(dialog, id, WS_BORDER | CBS_AUTOHSCROLL | CBS_DROPDOWN);
  }

  void SetDataLink(void* data, int maxLen) override { SetDataLink(static_cast<TComboData*>(data), maxLen); }
  void SetDataLink(TComboData* data, int maxLen) { SetList(data, maxLen, 1); }
  int GetData() override;
  void SetData() override;
  int Paint() override {
    Paint3D();
    return 0;
  }

  void SetList(TComboData* data, int maxLen, int redraw);
  // The typed text moves to the top of the list (drop-down combos).
  void DropDown();

  int Count() { return int(SendMsg(CB_GETCOUNT, 0, LPARAM(0))); }
  void Clear() { SendMsg(CB_RESETCONTENT, 0, LPARAM(0)); }
  int Delete(int index) { return int(SendMsg(CB_DELETESTRING, WPARAM(index), LPARAM(0))); }
  int Append(const char* text) { return int(SendMsg(CB_ADDSTRING, 0, text)); }
  int Insert(const char* text, int index) { return int(SendMsg(CB_INSERTSTRING, WPARAM(index), text)); }
  int Dir(UINT attributes, const char* pattern) { return int(SendMsg(CB_DIR, WPARAM(attributes), pattern)); }
  int GetItemHeight(int index) { return int(SendMsg(CB_GETITEMHEIGHT, WPARAM(index), LPARAM(0))); }
  int SetItemHeight(int index, int height) {
    return int(SendMsg(CB_SETITEMHEIGHT, WPARAM(index), LPARAM(MAKELPARAM(height, 0))));
  }
  int GetSel() { return int(SendMsg(CB_GETCURSEL, 0, LPARAM(0))); }
  int GetSel(char* text) { return GetSel(GetSel(), text); }
  int GetSel(int index, char* text) { return int(SendMsg(CB_GETLBTEXT, WPARAM(index), text)); }
  int GetSelLen(int index) { return int(SendMsg(CB_GETLBTEXTLEN, WPARAM(index), LPARAM(0))); }
  int SetSel(int index) { return int(SendMsg(CB_SETCURSEL, WPARAM(index), LPARAM(0))); }
  int SetSel(const char* text, int start) { return int(SendMsg(CB_SELECTSTRING, WPARAM(start), text)); }
  void SetMaxLen(int length) { SendMsg(CB_LIMITTEXT, WPARAM(length), LPARAM(0)); }
  int SetItemData(int index, ULONG_PTR value) { return int(SendMsg(CB_SETITEMDATA, WPARAM(index), LPARAM(value))); }
  ULONG_PTR GetItemData() { return GetItemData(GetSel()); }
  ULONG_PTR GetItemData(int index) { return ULONG_PTR(SendMsg(CB_GETITEMDATA, WPARAM(index), LPARAM(0))); }
  DWORD GetTextSel() { return DWORD(SendMsg(CB_GETEDITSEL, 0, LPARAM(0))); }
  void GetTextSel(WORD& start, WORD& end) {
    DWORD s = GetTextSel();
    start = LOWORD(s), end = HIWORD(s);
  }
  int SetTextSel(int start, int end) { return int(SendMsg(CB_SETEDITSEL, 0, LPARAM(MAKELPARAM(start, end)))); }
  int ShowDropDown(int show) { return int(SendMsg(CB_SHOWDROPDOWN, WPARAM(show), LPARAM(0))); }
  int IsDropped() { return int(SendMsg(CB_GETDROPPEDSTATE, 0, LPARAM(0))); }
  void GetDropRect(TRect* r) { SendMsg(CB_GETDROPPEDCONTROLRECT, 0, static_cast<RECT*>(r)); }
  int FindString(int start, const char* text) { return int(SendMsg(CB_FINDSTRING, WPARAM(start), text)); }
  int FindStringExact(int start, const char* text) { return int(SendMsg(CB_FINDSTRINGEXACT, WPARAM(start), text)); }
  int GetExtendedUI() { return int(SendMsg(CB_GETEXTENDEDUI, 0, LPARAM(0))); }
  int SetExtendedUI(int on) { return SendMsg(CB_SETEXTENDEDUI, WPARAM(on), LPARAM(0)) == CB_OKAY; }
  WORD GetLocale() { return WORD(SendMsg(CB_GETLOCALE, 0, LPARAM(0))); }
  WORD SetLocale(WORD locale) { return WORD(SendMsg(CB_SETLOCALE, WPARAM(locale), LPARAM(0))); }

 protected:
  void Paint3D();
};

// A drop-down combo whose list is its data source's history: the text
// typed moves to the top when the list opens and when the dialog closes,
// and the list is stored back at closing.
class THistCombo : public TComboBox {
 public:
  THistCombo(TWin* parent, int id) : TComboBox(parent, id, WS_BORDER | CBS_AUTOHSCROLL | CBS_DROPDOWN) {}
  static TControl* New(TWin* dialog, int id) { return new THistCombo(dialog, id); }

  int NotifyCtrl(int id, UINT code) override;
  void NotifyClose() override;
};
