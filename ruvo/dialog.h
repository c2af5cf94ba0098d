// Dialogs: a window the system makes from a template, its messages
// through TheDlgProc, its items bound to control objects and through them
// to the application's data by a TControlMap.
#pragma once
#include "desktop/dialog.h"
#include "ruvo/win.h"

class TControl;
class TPromptWin;

// One row per bound item; a table ends with a row whose id is 0. The
// dialog writes the control field.
struct TControlMap {
  int id;
  void* data;
  int length;  // below 1 links no data
  TControl* (*factory)(TWin* dialog, int id);
  TControl* control;
};

LONG_PTR TheDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

class TDialog : public TWin {
  friend LONG_PTR TheDlgProc(HWND, UINT, WPARAM, LPARAM);

 public:
  TPromptWin* pPromptWin;
  TControlMap* pCtrlMap;
  TControl* pAlwaysNotify;
  int bModified;
  int bActive;
  int bLocalPrompt;
  const char* pszTitle;
  HINSTANCE hInst;
  const char* pszTemplate;
  const void* pTemplate;
  DLGPROC pDlgProc;
  int idHelp;
  int iRetCode;
  int idHelpBase;
  int iRunMode;
  HFONT hFont;

  static DWORD dwNewDlgTls;

  TDialog(HINSTANCE instance, const char* templateName, TWin* parent, TControlMap* map, int x, int y);
  ~TDialog() override;

  long MsgProc(TMsg& msg) override;
  TPromptWin* GetPromptWin() const override { return pPromptWin; }
  int IsDialog() const override { return 1; }
  int Create() override;
  int HelpContext(HELPINFO* info) override;
  int Activated(UINT state, int minimized) override;
  int Closed() override;
  int Scrolled(UINT, int, int) override { return 1; }
  int Other(TMsg& msg) override;
  int Command(int id, UINT code) override;
  int Notify(int id, NMHDR* header, long* result) override;
  int Paint() override;

  virtual void UpdateFocus();
  virtual void FocusChanged(int) {}
  virtual int DialogMessage(MSG& msg, int) { return IsDialogMessageA(hWnd, &msg); }
  virtual void InitDlgEx() {}
  virtual void DoneDlgEx() {}
  virtual void NotifyClose();
  virtual int InitDlg(int focusId, int) { return focusId; }
  virtual void GetData();
  virtual void SetData();
  virtual int Ok(int);
  virtual int Cancel(int);
  virtual int CtlColor(HDC dc, HWND control, WORD type, HBRUSH& brush);
  virtual void SetDlgItemPrompt(int id);

  int Run(int helpContext, int mode);
  int ReturnCode() const { return iRetCode; }
  int Modified() const { return bModified; }
  int Modified(int value) { return bModified = value; }
  int IsActive() const { return bActive; }
  void SetTitle(const char* title);
  void SetLocalPrompt() { bLocalPrompt = 1; }
  TControl* AlwaysNotify(TControl* control);
  TControl* GetControl(int id);
  HWND FocusDlgItem(int id);
  int Focused();
  int AutoCheckRadioButton(int id);
  int EnableDlgItem(int id, int enable) { return EnableWindow(GetDlgItem(hWnd, id), enable); }
  int DlgItemEnabled(int id) { return IsWindowEnabled(GetDlgItem(hWnd, id)); }
  BOOL CheckDlgButton(int id, UINT check) { return ::CheckDlgButton(hWnd, id, check); }
  UINT DlgButtonChecked(int id) { return IsDlgButtonChecked(hWnd, id); }
  void SetDlgButtonStyle(int id, DWORD style, int redraw) {
    SendDlgItemMessageA(hWnd, id, BM_SETSTYLE, WPARAM(style & 0xFFFF), redraw);
  }
  LRESULT SendDlgItemMsg(int id, UINT m, WPARAM w, LPARAM l) { return SendDlgItemMessageA(hWnd, id, m, w, l); }
  UINT GetDlgItemTextA(int id, char* buffer, int size) { return ::GetDlgItemTextA(hWnd, id, buffer, size); }
  BOOL SetDlgItemTextA(int id, const char* text) { return ::SetDlgItemTextA(hWnd, id, text); }
  // The path shortened to the item's width; an empty path is set as it is.
  BOOL SetDlgItemFile(int id, const char* path);
  BOOL MapRect(TRect& r) { return MapDialogRect(hWnd, &r); }
  int DefaultID() { return int(LOWORD(SendMsg(DM_GETDEFID, 0, LPARAM(0)))); }
  int DefaultID(int id) { return int(SendMsg(DM_SETDEFID, WPARAM(id), LPARAM(0))); }
  void CursorToButton(int id);
  // Binds an object of the legacy look to a child that has none: group
  // boxes, gray and etched frames, edits.
  void AutoCreateControl(HWND child);

 protected:
  void EndDlg(int code) {
    iRetCode = code;
    Destroy();
  }
  void LoadError();
  static void SetDlgPos(HWND dialog, HWND owner, TPoint position);
  // The owner and the requested position, kept from the creation
  // arguments at construction: window objects made in between (the
  // controls of a first run) change those.
  HWND hOwner;
  TPoint ptRequested;

 private:
  int Init(HWND proposedFocus);
  void LinkControls();
};

class TModalDlg : public TDialog {
 public:
  TModalDlg(const char* templateName, TWin* parent, TControlMap* map, int x, int y);
  TModalDlg(HINSTANCE instance, const char* templateName, TWin* parent, TControlMap* map, int x, int y)
      : TDialog(instance, templateName, parent, map, x, y) {}

  int Create() override;
  void Destroy() override { EndDialog(hWnd, iRetCode); }
  void DlgStarted(TModalDlg* dialog) override;
  void InitDlgEx() override;
  void DoneDlgEx() override;
};

// Registered with the thread's message loop from construction to
// destruction, which offers it every message (DialogMessage).
class TModelessDlg : public TDialog {
 public:
  TModelessDlg* pNextDlg = nullptr;

  TModelessDlg(const char* templateName, TWin* parent, TControlMap* map, int x, int y);
  TModelessDlg(HINSTANCE instance, const char* templateName, TWin* parent, TControlMap* map, int x, int y);
  ~TModelessDlg() override;

  int Create() override;
  int Run(int helpContext);
};
