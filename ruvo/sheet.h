// Tabbed dialogs: a modal sheet with a strip of painted tabs and one
// modeless child dialog per tab, all made when the sheet opens and stored
// only when every page agrees to close; Ctrl+Tab and Ctrl+Shift+Tab step
// through the tabs from anywhere in the sheet.
#pragma once
#include "ruvo/control.h"
#include "ruvo/dialog.h"

class TChildDlg;
class TSheet;
class TDC;
class TPen;

// Row 0 describes the sheet, rows 1 to n its pages in tab order.
struct TSheetMap {
  const char* caption;   // sheet: the title, or null; page: the tab's caption
  const char* resource;  // the dialog template; a page without one has no dialog
  TControlMap* map;
  int helpContext;       // sheet: for pages whose own is 0
  TChildDlg* (*factory)(const char* resource, TWin* parent, TControlMap* map);
};

class TChildDlg : public TModelessDlg {
 public:
  TChildDlg(const char* resource, TWin* parent, TControlMap* map, int x, int y)
      : TModelessDlg(resource, parent, map, x, y) {}
  TChildDlg(HINSTANCE instance, const char* resource, TWin* parent, TControlMap* map, int x, int y)
      : TModelessDlg(instance, resource, parent, map, x, y) {}
  // The library's page factory: at the template's position.
  static TChildDlg* NewChildDlg(const char* resource, TWin* parent, TControlMap* map);

  // Command 10: the page stores its data.
  int Command(int id, UINT code) override;
  void FocusChanged(int id) override { TDialog::FocusChanged(id); }
};

class TSheetDlg : public TModalDlg {
 public:
  int iPages;
  int iPage;
  int idSheet;
  TSheetMap* pSheetMap;
  const char** ppszTabText;
  TChildDlg** ppChildDlg;
  TSheet* pSheet;
  TSheetDlg* pNextSheetDlg;

  // The open sheets, newest first, and the keyboard hook they share.
  static TSheetDlg* DlgList;
  static HHOOK hDlgHook;

  TSheetDlg(TWin* parent, int pages, int sheetId, TSheetMap* map, int x, int y);
  TSheetDlg(HINSTANCE instance, TWin* parent, int pages, int sheetId, TSheetMap* map, int x, int y);
  ~TSheetDlg() override;
  TSheetDlg(const TSheetDlg&) = delete;
  TSheetDlg& operator=(const TSheetDlg&) = delete;

  int Mouse(UINT message, TPoint p, UINT keys) override;
  int Command(int id, UINT code) override;
  void FocusChanged(int id) override { TDialog::FocusChanged(id); }
  int InitDlg(int focusId, int) override;

  int Pages() const { return iPages; }
  int GetPage() const { return iPage; }
  TSheet* GetSheetCtrl() const { return pSheet; }
  // Before Run: the page shown first.
  int SetPage(int index);
  // Ends one page (command 10 when ok, else Cancel) and makes it again.
  int EndChildDlg(int index, int ok);

 protected:
  virtual TChildDlg* CreateChildDlg(int index, int show);
  TChildDlg* GetChildDlg(int index) { return ppChildDlg && index >= 0 && index < iPages ? ppChildDlg[index] : nullptr; }

 private:
  void EndChildDlg(int index, int id, UINT code);
  int GetFirstTabStopId(TDialog* page);
  void FreeArrays();
  static int InDlgList(TWin* win);
  // WH_MSGFILTER; lParam is the MSG.
  static LRESULT HookProc(int code, WPARAM wParam, LPARAM lParam);
};

// The tab strip: a "static" window that paints its tabs itself.
class TSheet : public TControl {
 public:
  const char** ppszTabText;
  int* piTabPos;   // n + 1 left edges, the last the end of the last tab
  int* pbEnabled;
  int iCount;
  int iActive;
  int iTabHeight;  // set by every paint
  int bFocus;

  TSheet(TWin* parent, int id, long style);
  ~TSheet() override;
  TSheet(const TSheet&) = delete;
  TSheet& operator=(const TSheet&) = delete;
  static TControl* New(TWin* dialog, int id) { return new TSheet(dialog, id, 9); }

  void SetDataLink(const char** captions, int n);
  void SetDataLink(void* data, int n) override { SetDataLink(static_cast<const char**>(data), n); }
  void EnablePage(int index, int enable);
  int PageEnabled(int index) const { return index >= 0 && index < iCount && pbEnabled ? pbEnabled[index] : 0; }
  int Active(int index) { return iActive = index; }
  void NextPage(int wrap);
  void PrevPage(int wrap);
  int MouseClick(TPoint p);

  int IsDialog() const override { return 2; }
  int Key(TMsg& msg) override;
  int IntoFocus(TWin*) override;
  int OutofFocus(TWin*) override;
  int Other(TMsg& msg) override;
  int Paint() override;
  // Our window layer has no transparent hit test: a press on the strip
  // goes on to the sheet, as a press through a plain static would.
  int Mouse(UINT message, TPoint p, UINT keys) override;

 private:
  void Select(int index);
  void Redraw();
  void DrawFocusRect();
  void DrawFocusRect(TDC& dc);
  void PaintFrame(TDC& dc, TRect& r, TPen& a, TPen& b);
  LRESULT TellParent(UINT message, WPARAM wParam);
};
