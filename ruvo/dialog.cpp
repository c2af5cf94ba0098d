/*
 * Runs Windows dialogs as C++ objects. Create leaves the object in a thread-local slot, and
 * TheDlgProc picks it up at WM_INITDIALOG, ties it to the window and calls Init; later messages go
 * to the object found from the window. The control map joins item ids to control objects and
 * variables: Init links and fills the controls, and Ok reads them back before the window goes.
 * Command offers a notice to the always-notify control, then to the item's own control, and only
 * then treats it as a standard button. A modal Create returns when the dialog has ended, a
 * modeless one as soon as it is up.
 */
#include "ruvo/dialog.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/gdi/gdi.h"
#include "desktop/input.h"
#include "ruvo/app.h"
#include "ruvo/combo.h"
#include "ruvo/control.h"
#include "ruvo/dc.h"
#include "ruvo/edit.h"
#include "ruvo/listbox.h"
#include "ruvo/prompt.h"
#include "ruvo/util.h"

// Needs a real slot before the first Create: with this start value TlsSetValue fails and
// TheDlgProc finds no object. Being per thread, the slot lets two threads create dialogs at the
// same time.
DWORD TDialog::dwNewDlgTls = TLS_OUT_OF_INDEXES;

namespace {

// Made once and shared, because Windows does not delete a brush returned for a colour message; a
// new one each time would pile up.
HBRUSH faceBrush() {
  static HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  return brush;
}

// Class names are not case-sensitive, so they are compared in capitals. A name is cut to 15
// characters, and a failed call gives an empty string.
std::string upperClass(HWND h) {
  char name[16] = "";
  GetClassNameA(h, name, sizeof name);
  std::string s = name;
  for (auto& c : s) c = char(std::toupper((unsigned char)c));
  return s;
}

bool isDescendant(HWND ancestor, HWND h) { return h && (h == ancestor || IsChild(ancestor, h)); }

// Moves the standard ids 1 to 8 to the dialog's own range: with base 200, id 2 becomes 202 while 9
// stays 9.
int standardId(int id, int base) { return id >= 1 && id <= 8 ? id + base : id; }

}  // namespace

// --- TheDlgProc ----------------------------------------------------------------

LONG_PTR TheDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* d = static_cast<TDialog*>(TlsGetValue(TDialog::dwNewDlgTls));
    // Taken once, so that a later WM_INITDIALOG without a Create of its own finds null instead of
    // binding this object to a second window.
    TlsSetValue(TDialog::dwNewDlgTls, nullptr);
    if (!d) return TRUE;
    // Bound without subclassing: the dialog's procedure already leads here.
    d->hWnd = hwnd;
    SetWindowLongA(hwnd, GWL_USERDATA, LONG_PTR(d));
    SetPropA(hwnd, "RuvoHelpHook", HANDLE(1));
    d->pOldWndProc = reinterpret_cast<WNDPROC>(GetWindowLongA(hwnd, GWL_WNDPROC));
    return d->Init(HWND(wParam));
  }
  TWin* w = TWin::GetWin(hwnd);
  if (!w || !w->IsDialog()) return 0;
  auto* d = static_cast<TDialog*>(w);
  if (message == WM_DESTROY) {
    // The controls are told first, while their windows and this binding still exist. The binding
    // is cleared before the delete, so the destructor does not destroy the window again; after the
    // delete d must not be touched.
    d->NotifyClose();
    SetWindowLongA(hwnd, GWL_USERDATA, 0);
    RemovePropA(hwnd, "RuvoHelpHook");
    d->pOldWndProc = nullptr;
    if (d->bHeapObject) delete d;
    return 0;
  }
  TMsg msg{message, wParam, lParam, 0};
  int handled = d->DispatchEvent(msg);
  // For these messages Windows takes the dialog procedure's return value itself as the answer; for
  // others it reads DWL_MSGRESULT and the return value says just whether the message was handled.
  if ((message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) || message == WM_COMPAREITEM ||
      message == WM_VKEYTOITEM || message == WM_CHARTOITEM || message == WM_QUERYDRAGICON)
    return msg.result;
  SetWindowLongA(hwnd, DWL_MSGRESULT, msg.result);
  return handled;
}

// --- TDialog ---------------------------------------------------------------------

TDialog::TDialog(HINSTANCE instance, const char* templateName, TWin* parent, TControlMap* map, int x, int y)
    : TWin(nullptr, parent, 0), pPromptWin(parent ? parent->GetPromptWin() : nullptr), pCtrlMap(map),
      pAlwaysNotify(nullptr), bModified(0), bActive(0), bLocalPrompt(0), pszTitle(nullptr), hInst(instance),
      pszTemplate(templateName), pTemplate(nullptr), pDlgProc(TheDlgProc), idHelp(0), iRetCode(0), idHelpBase(0),
      iRunMode(2), hFont(nullptr), hOwner(wca.hParent), ptRequested(x, y) {
  if (TApp::TheApp) TApp::TheApp->SetTheDlgProc(TheDlgProc);
  wca.x = x;
  wca.y = y;
  wca.pszTitle = nullptr;
}

TDialog::~TDialog() {
  if (IsWindow(hWnd) && GetWin(hWnd) == this) {
    // Unbinding first makes the WM_DESTROY that follows find no object, so TheDlgProc neither
    // calls into a half-destroyed dialog nor deletes it a second time. NotifyClose is therefore
    // not run on this path.
    SetWindowLongA(hWnd, GWL_USERDATA, 0);
    DestroyWindow(hWnd);
  }
}

long TDialog::MsgProc(TMsg& msg) {
  return long(CallWindowProcA(reinterpret_cast<WNDPROC>(GetWindowLongA(hWnd, GWL_WNDPROC)), hWnd, msg.message,
                              msg.wParam, msg.lParam));
}

int TDialog::Create() {
  TlsSetValue(dwNewDlgTls, this);
  return 1;
}

// The order matters: controls are linked before InitDlg, so it can use them, and filled after it,
// so values it puts into the linked variables are shown. The result tells Windows whether to set
// the focus itself: 1 yes, 0 no.
int TDialog::Init(HWND proposedFocus) {
  bActive = 1;
  InitDlgEx();
  hFont = HFONT(SendMsg(WM_GETFONT, 0, LPARAM(0)));
  if (ptRequested.x != CW_USEDEFAULT || ptRequested.y != CW_USEDEFAULT) SetDlgPos(hWnd, hOwner, ptRequested);
  bModified = 0;
  LinkControls();
  if (pszTitle) SetText(pszTitle);
  int focusId = proposedFocus ? short(GetDlgCtrlID(proposedFocus)) : 0;
  int wanted = InitDlg(focusId, 0);
  if (bLocalPrompt) {
    int height;
    {
      TWinDC dc(this);
      TPoint size;
      dc.TextExtent("X", 1, &size);
      height = size.y;
    }
    TRect r;
    WindowRect(r);
    SetWindowPos(hWnd, nullptr, 0, 0, r.Width(), r.Height() + height, SWP_NOMOVE | SWP_NOZORDER);
    pPromptWin = new TDlgPromptWin(this, hFont, height);
  }
  if (pAlwaysNotify) pAlwaysNotify->NotifyCtrl(0, 0);
  SetData();
  // InitDlg returns the id that should have the focus; the proposed one leaves the work to
  // Windows. For another item only a button is focused below, so for any other class InitDlg must
  // have set the focus itself.
  if (wanted == focusId) return 1;
  HWND target = GetDlgItem(hWnd, wanted);
  if (target && upperClass(target) == "BUTTON") {
    // The default look moves from the button that has it (a radio button
    // proposed for the focus keeps its own style).
    for (HWND had : {proposedFocus, GetDlgItem(hWnd, DefaultID())})
      if (had && upperClass(had) == "BUTTON" && (GetWindowLongA(had, GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON)
        SendMessageA(had, BM_SETSTYLE, BS_PUSHBUTTON, FALSE);
    ::SetFocus(target);
    SendMessageA(target, BM_SETSTYLE, BS_DEFPUSHBUTTON, FALSE);
    DefaultID(wanted);
  }
  return 0;
}

void TDialog::LinkControls() {
  for (TControlMap* row = pCtrlMap; row && row->id; ++row) {
    HWND item = GetDlgItem(hWnd, row->id);
    if (!item) continue;
    TWin* bound = GetWin(item);
    // A control object already bound to the item is kept; otherwise the row's factory makes one.
    // Without either the row holds null, which SetData and GetData skip.
    TControl* c = bound && bound->IsControl() ? static_cast<TControl*>(bound)
                  : row->factory                 ? row->factory(this, row->id)
                                                 : nullptr;
    row->control = c;
    if (!c) continue;
    bool linked = row->data && row->length >= 1;
    c->SetDataLink(linked ? row->data : nullptr, linked ? row->length : 0);
  }
}

void TDialog::SetData() {
  for (TControlMap* row = pCtrlMap; row && row->id; ++row)
    if (row->control) row->control->SetData();
}

void TDialog::GetData() {
  // bModified is only ever raised here, so one changed control marks the whole dialog.
  for (TControlMap* row = pCtrlMap; row && row->id; ++row)
    if (row->control && row->control->GetData()) bModified = 1;
}

int TDialog::Ok(int) {
  // Must come before Destroy, as the values are read from the controls.
  GetData();
  iRetCode = 1;
  Destroy();
  return 1;
}

int TDialog::Cancel(int) {
  if (QueryEnd(1)) {
    iRetCode = 2;
    Destroy();
  }
  // The command counts as handled even when QueryEnd refuses and the dialog stays open.
  return 1;
}

int TDialog::Closed() {
  Command(IDCANCEL, 0);
  return 0;
}

int TDialog::Command(int id, UINT code) {
  if (pAlwaysNotify && pAlwaysNotify->NotifyCtrl(id, code)) return 1;
  // The always-notify control has heard it already, its own notices too.
  if (TControl* c = GetControl(id); c && c != pAlwaysNotify && c->NotifyCtrl(id, code)) return 1;
  // A plain button click has code 0; other codes are notices, which must not end the dialog.
  if (code) return 0;
  switch (id) {
    case IDOK:
    case 8: return Ok(0);
    case IDCANCEL: return Cancel(0);
    case IDYES:
    case IDNO:
      // Ends without GetData, so the linked variables keep their old values.
      iRetCode = id;
      Destroy();
      return 1;
    case IDHELP: Help(0, HELP_CONTEXT, nullptr); return 1;
  }
  return 0;
}

int TDialog::Other(TMsg& msg) {
  switch (msg.message) {
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM: {
      TControl* c = GetControl(int(msg.wParam));
      if (!c) return 0;
      if (msg.message == WM_DRAWITEM) msg.result = c->DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(msg.lParam));
      else if (msg.message == WM_MEASUREITEM)
        msg.result = c->MeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(msg.lParam));
      else msg.result = c->DeleteItem(reinterpret_cast<DELETEITEMSTRUCT*>(msg.lParam));
      return 1;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSCROLLBAR:
    // These messages serve as a cue that the focus may have moved; returning 0 leaves the colours
    // to Windows.
    case WM_USER: UpdateFocus(); return 0;
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC: {
      UpdateFocus();
      HBRUSH brush = nullptr;
      // The type is the distance from WM_CTLCOLORMSGBOX: 2 for a list box, 3 a button, 4 the
      // dialog, 6 a static. CtlColor tests these numbers.
      if (!CtlColor(HDC(msg.wParam), HWND(msg.lParam), WORD(msg.message - WM_CTLCOLORMSGBOX), brush)) return 0;
      msg.result = LRESULT(brush);
      return 1;
    }
  }
  return 0;
}

int TDialog::Notify(int, NMHDR* header, long*) {
  if (header && int(header->code) == -205 && idHelp) {  // PSN_HELP
    Help(idHelp, HELP_CONTEXT, nullptr);
    return 1;
  }
  return 0;
}

int TDialog::Activated(UINT state, int) {
  bActive = state != 0;
  if (state) {
    UpdateFocus();
    if (idHelp) HelpID(idHelp);
  }
  return 0;
}

int TDialog::HelpContext(HELPINFO* info) {
  if (bEatHelpMessage) {
    bEatHelpMessage = 0;
    return 1;
  }
  if (!(Style() & DS_CONTEXTHELP)) {
    // Without context help in the style, the request is posted as an IDHELP command and so takes
    // the Help button's path through Command.
    PostCmd(IDHELP, 0);
    bEatHelpMessage = 0;
    return 1;
  }
  int id = info ? int(info->dwContextId) : 0;
  if (!id && info) id = short(info->iCtrlId);
  if (id < 1 || (id >= 144 && id <= 159)) return 1;
  POINT p;
  GetCursorPos(&p);
  // Over a spin button 79 is used whatever the control's id; otherwise the standard ids are
  // shifted by idHelpBase.
  if (HWND under = WindowFromPoint(p); under && upperClass(under) == "RSPINBUTTON") id = 79;
  else id = standardId(id, idHelpBase);
  return Help(id, HELP_CONTEXTPOPUP, nullptr);
}

// The legacy look, only where the system's shell draws no frames itself.
int TDialog::Paint() {
  TApp* app = TApp::TheApp;
  TSystem* sys = TSystem::GetSystem();
  if (!app || !app->b3DLook || !sys || sys->bNewShell) return 0;
  if (!(Style() & WS_CHILD)) {
    TWinDC dc(this);
    TRect r;
    ClientRect(r);
    r.right -= 1, r.bottom -= 1;
    dc.PaintShadow(r, 0);
  }
  // Children that already have an object are skipped, so repeated painting makes each control
  // once.
  for (HWND c = GetWindow(hWnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) AutoCreateControl(c);
  return 0;
}

void TDialog::AutoCreateControl(HWND child) {
  if (!child || GetDlgCtrlID(child) == -1 || GetWin(child)) return;
  std::string cls = upperClass(child);
  long style = long(GetWindowLongA(child, GWL_STYLE));
  int id = GetDlgCtrlID(child);
  TControl* made = nullptr;
  // The group box test compares the whole low style word, so a further bit set there rules the
  // button out, whereas the static tests mask out just the type bits.
  if (cls == "BUTTON" && (style & 0xFFFF) == BS_GROUPBOX) made = new TBGroup(this, id, 0);
  else if (cls == "STATIC" && (style & 0x1F) == SS_GRAYFRAME) made = new TGrayFrame(this, id, 0);
  else if (cls == "STATIC" && (style & 0x1F) == SS_ETCHEDFRAME) made = new TEtchedFrame(this, id, 0);
  else if (cls == "EDIT") made = new TEdit(this, id, 0);
  else if (cls == "LISTBOX") made = new TListBox(this, id, 0);
  else if (cls == "COMBOBOX") made = new TComboBox(this, id, 0);
  (void)made;  // a heap object: it goes with its window
}

BOOL TDialog::SetDlgItemFile(int id, const char* path) {
  HWND item = GetDlgItem(hWnd, id);
  if (!item || !path) return FALSE;
  if (!*path) return ::SetDlgItemTextA(hWnd, id, path);
  RECT r;
  GetClientRect(item, &r);
  std::vector<char> out(std::strlen(path) + 8);
  TWinDC dc(this);
  // ShortenPath measures with the font in the DC, so the dialog's font goes in first to match what
  // the item shows. It is taken out before dc is released. r.right is the full width, as a client
  // area starts at 0.
  HGDIOBJ old = hFont ? SelectObject(dc.hDC, hFont) : nullptr;
  ShortenPath(out.data(), int(out.size()), path, dc, r.right);
  if (old) SelectObject(dc.hDC, old);
  return ::SetDlgItemTextA(hWnd, id, out.data());
}

int TDialog::CtlColor(HDC dc, HWND control, WORD type, HBRUSH& brush) {
  TApp* app = TApp::TheApp;
  TSystem* sys = TSystem::GetSystem();
  if (!app || !app->b3DLook || !sys || sys->bNewShell) return 0;
  if (type == 2 && upperClass(control) == "COMBOBOX" && (GetWindowLongA(control, GWL_STYLE) & 3) == 2) {
    brush = HBRUSH(GetStockObject(NULL_BRUSH));
    return 1;
  }
  if (type == 3 || type == 4 || type == 6) {
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    brush = faceBrush();
    return 1;
  }
  return 0;
}

void TDialog::UpdateFocus() {
  if (!pPromptWin) return;
  HWND focus = GetFocus();
  // Returns early when nothing changed or the focus is outside the dialog, which keeps the
  // frequent calls cheap and FocusChanged free of repeats.
  if (!focus || focus == pPromptWin->GetFocusWin() || !isDescendant(hWnd, focus)) return;
  HWND parent = ::GetParent(focus);
  if (upperClass(focus) == "COMBOBOX" && (GetWindowLongA(focus, GWL_STYLE) & 3) != 3 && parent &&
      isDescendant(hWnd, parent) && GetDlgCtrlID(parent) > 0)
    focus = parent;
  int id = standardId(short(GetDlgCtrlID(focus)), idHelpBase);
  pPromptWin->SetFocusCtrl(hInst, focus, id);
  FocusChanged(id);
}

void TDialog::SetDlgItemPrompt(int id) {
  if (pPromptWin) pPromptWin->Prompt(hInst, standardId(id, idHelpBase), 6, 0);
}

void TDialog::NotifyClose() {
  for (HWND c = GetWindow(hWnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    TWin* w = GetWin(c);
    if (w && w->IsControl()) static_cast<TControl*>(w)->NotifyClose();
  }
  if (pPromptWin) pPromptWin->Prompt(nullptr, 0);
  DoneDlgEx();
}

int TDialog::Run(int helpContext, int mode) {
  TApp* app = TApp::TheApp;
  // Saved before HelpID and the dialog can change them and put back after Create. For a modal
  // dialog that is after it has closed.
  char* helpFile = app ? app->pszHelpFile : nullptr;
  int context = app ? app->idHelpContext : 0;
  if (helpContext) {
    idHelp = helpContext;
    HelpID(helpContext);
  }
  iRunMode = mode;
  Create();
  if (app) {
    app->pszHelpFile = helpFile;
    app->idHelpContext = context;
  }
  return iRetCode;
}

void TDialog::SetTitle(const char* title) {
  // Only the pointer is kept. Before the window exists the text is used later, in Init, so it must
  // live until then.
  pszTitle = title;
  if (hWnd) SetText(title);
}

TControl* TDialog::AlwaysNotify(TControl* control) {
  TControl* old = pAlwaysNotify;
  pAlwaysNotify = control;
  return old;
}

TControl* TDialog::GetControl(int id) {
  TWin* w = GetWin(GetDlgItem(hWnd, id));
  return w && w->IsControl() ? static_cast<TControl*>(w) : nullptr;
}

HWND TDialog::FocusDlgItem(int id) {
  HWND item = GetDlgItem(hWnd, id);
  // WM_NEXTDLGCTL, unlike a plain SetFocus, also moves the default button's look; the 1 says that
  // the first parameter is a window handle.
  SendMsg(WM_NEXTDLGCTL, WPARAM(item), LPARAM(1));
  UpdateFocus();
  return item;
}

int TDialog::Focused() {
  if (!pPromptWin) return 0;
  HWND f = pPromptWin->GetFocusWin();
  return f ? GetDlgCtrlID(f) : 0;
}

int TDialog::AutoCheckRadioButton(int id) {
  if (!pCtrlMap || !id) return 0;
  for (TControlMap* row = pCtrlMap; row->id; ++row) {
    // A control that owns n buttons has them at the n ids after its own. For row id 100 owning 3,
    // id 102 gets checked and 101 and 103 cleared.
    int n = row->control ? row->control->Owns() : 0;
    if (n && id >= row->id + 1 && id <= row->id + n) {
      CheckRadioButton(hWnd, row->id + 1, row->id + n, id);
      return 1;
    }
  }
  return 0;
}

void TDialog::CursorToButton(int id) {
  HWND item = GetDlgItem(hWnd, id);
  if (!item) return;
  RECT r;
  GetClientRect(item, &r);
  POINT p{r.right / 2, r.bottom * 2 / 3};
  ClientToScreen(item, &p);
  SetCursorPos(p.x, p.y);
}

void TDialog::LoadError() {
  if (IS_INTRESOURCE(pszTemplate))
    ErrorBox("Cannot load dialog box from resource: %d", int(WORD(UINT_PTR(pszTemplate))));
  else
    ErrorBox("Cannot load dialog box from resource: %s", pszTemplate);
}

// Each coordinate may be a pixel value or one of three codes: CW_USEDEFAULT keeps the current
// place, one more centres on the owner, two more centres on the monitor. Without an owner, or with
// a minimized one, the second code turns into the third.
void TDialog::SetDlgPos(HWND dialog, HWND owner, TPoint pos) {
  RECT d;
  GetWindowRect(dialog, &d);
  int w = d.right - d.left, h = d.bottom - d.top;
  bool usable = owner && !::IsIconic(owner);
  auto place = [&](int v, int current, int ownerStart, int ownerExtent, int extent, int workStart, int workEnd,
                   int screenStart, int screenEnd) {
    if (v == CW_USEDEFAULT + 1) {
      // An owner starting at 100 and 400 wide puts a dialog of 200 at 100 + (200 >> 1) = 200.
      if (!usable) v = CW_USEDEFAULT + 2;
      else v = ownerStart + ((ownerExtent - extent) >> 1);
    }
    if (usable && v != CW_USEDEFAULT && v != CW_USEDEFAULT + 2) {
      // In a work area from 0 to 1000 a dialog of 300 asked for 900 moves to 700. The start is
      // checked last, so a dialog larger than the area keeps its top left corner in view.
      if (v > workEnd - extent) v = workEnd - extent;
      if (v < workStart) v = workStart;
    }
    if (v == CW_USEDEFAULT + 2) return screenStart + (screenEnd - screenStart - extent) / 2;
    if (v == CW_USEDEFAULT) return current;
    return v;
  };
  RECT o{0, 0, 0, 0}, work{0, 0, 0, 0};
  RECT all{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner) GetWindowRect(owner, &o);
  // The owner's monitor (the primary without one) and its work area: a
  // dialog never straddles two monitors.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoA(MonitorFromWindow(usable ? owner : nullptr, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
    work = monitor.rcWork;
    all = monitor.rcMonitor;
  } else {
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  }
  int x = place(pos.x, d.left, o.left, o.right - o.left, w, work.left, work.right, all.left, all.right);
  int y = place(pos.y, d.top, o.top, o.bottom - o.top, h, work.top, work.bottom, all.top, all.bottom);
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// --- TModalDlg --------------------------------------------------------------------

TModalDlg::TModalDlg(const char* templateName, TWin* parent, TControlMap* map, int x, int y)
    : TDialog(TApp::TheApp ? TApp::TheApp->hInst : nullptr, templateName, parent, map, x, y) {}

int TModalDlg::Create() {
  TDialog::Create();
  LONG_PTR result =
      pTemplate ? DialogBoxIndirectParamA(hInst, static_cast<const DLGTEMPLATE*>(pTemplate), hOwner, pDlgProc, 0)
                : DialogBoxParamA(hInst, pszTemplate, hOwner, pDlgProc, 0);
  // TheDlgProc has emptied the slot unless creation failed before WM_INITDIALOG; then this keeps
  // the object from being bound to a later dialog.
  TlsSetValue(dwNewDlgTls, nullptr);
  iRetCode = int(result);
  // The window is gone once the call returns, so the handle must not be used again.
  hWnd = nullptr;
  if (result == -1) {
    LoadError();
    return 0;
  }
  return 1;
}

void TModalDlg::DlgStarted(TModalDlg* dialog) {
  // Reports travel up the chain of owners. When a nested dialog ends it passes null, and this
  // dialog, if still active, names itself instead, so its owner goes on seeing an open dialog.
  if (!dialog && bActive) dialog = this;
  if (TWin* parent = GetWin(hOwner)) parent->DlgStarted(dialog);
}

void TModalDlg::InitDlgEx() {
  if (TWin* parent = GetWin(hOwner)) parent->DlgStarted(this);
}

void TModalDlg::DoneDlgEx() {
  if (TWin* parent = GetWin(hOwner)) parent->DlgStarted(nullptr);
}

// --- TModelessDlg -------------------------------------------------------------------

TModelessDlg::TModelessDlg(const char* templateName, TWin* parent, TControlMap* map, int x, int y)
    : TModelessDlg(TApp::TheApp ? TApp::TheApp->hInst : nullptr, templateName, parent, map, x, y) {}

TModelessDlg::TModelessDlg(HINSTANCE instance, const char* templateName, TWin* parent, TControlMap* map, int x,
                           int y)
    : TDialog(instance, templateName, parent, map, x, y) {
  // Registration lasts as long as the object, not the window; the destructor undoes it.
  if (TApp::TheApp) TApp::TheApp->AddDialog(this);
}

TModelessDlg::~TModelessDlg() {
  if (TApp::TheApp) TApp::TheApp->RemoveDialog(this);
}

int TModelessDlg::Create() {
  TDialog::Create();
  HWND w = pTemplate ? CreateDialogIndirectParamA(hInst, static_cast<const DLGTEMPLATE*>(pTemplate), hOwner,
                                                  pDlgProc, 0)
                     : CreateDialogParamA(hInst, pszTemplate, hOwner, pDlgProc, 0);
  TlsSetValue(dwNewDlgTls, nullptr);
  if (!w) {
    LoadError();
    return 0;
  }
  return 1;
}

int TModelessDlg::Run(int helpContext) {
  if (helpContext) {
    idHelp = helpContext;
    HelpID(helpContext);
  }
  Create();
  // The dialog is normally still open at this point, so this is not yet the user's answer.
  return iRetCode;
}
