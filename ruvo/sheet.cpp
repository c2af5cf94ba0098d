/*
 * Runs a modal dialog whose tab strip switches between child dialogs. The strip and the sheet talk
 * through WM_COMMAND with the strip's id: code 1 hides the active tab's page, code 2 shows it, and
 * 3 and 4, posted by the keyboard hook, step forwards and backwards. InitDlg must link the
 * captions to the strip before it asks whether a page is enabled. Painting computes the tab
 * positions and row height that hit testing and the focus rectangle use later.
 */
#include "ruvo/sheet.h"

#include <cctype>
#include <cstring>

#include "ruvo/app.h"
#include "ruvo/dc.h"
#include "ruvo/gdiobj.h"

TSheetDlg* TSheetDlg::DlgList = nullptr;
HHOOK TSheetDlg::hDlgHook = nullptr;

namespace {

// The buffer starts zeroed and holds 15 letters, so a longer class name is cut and cannot equal
// the 8-letter one; a failed call leaves it empty.
bool isComboBox(HWND h) {
  char name[16] = "";
  if (!h) return false;
  GetClassNameA(h, name, sizeof name);
  for (char& c : name) c = char(std::toupper((unsigned char)c));
  return std::strcmp(name, "COMBOBOX") == 0;
}

}  // namespace

// --- TChildDlg -------------------------------------------------------------------

TChildDlg* TChildDlg::NewChildDlg(const char* resource, TWin* parent, TControlMap* map) {
  return new TChildDlg(resource, parent, map, CW_USEDEFAULT, CW_USEDEFAULT);
}

int TChildDlg::Command(int id, UINT code) {
  if (id == 10 && code == 0) GetData();
  return TDialog::Command(id, code);
}

// --- TSheetDlg -------------------------------------------------------------------

TSheetDlg::TSheetDlg(TWin* parent, int pages, int sheetId, TSheetMap* map, int x, int y)
    : TSheetDlg(TApp::TheApp ? TApp::TheApp->hInst : nullptr, parent, pages, sheetId, map, x, y) {}

TSheetDlg::TSheetDlg(HINSTANCE instance, TWin* parent, int pages, int sheetId, TSheetMap* map, int x, int y)
    : TModalDlg(instance, map ? map[0].resource : nullptr, parent, map ? map[0].map : nullptr, x, y),
      iPages(pages < 0 ? 0 : pages), iPage(0), idSheet(sheetId), pSheetMap(map), ppszTabText(nullptr),
      ppChildDlg(nullptr), pSheet(nullptr), pNextSheetDlg(DlgList) {}

// A sheet stays listed from its first InitDlg until here, not just while it is on screen. The last
// one to go takes the hook with it.
TSheetDlg::~TSheetDlg() {
  if (DlgList == this) {
    DlgList = pNextSheetDlg;
  } else {
    for (TSheetDlg* s = DlgList; s; s = s->pNextSheetDlg)
      if (s->pNextSheetDlg == this) {
        s->pNextSheetDlg = pNextSheetDlg;
        break;
      }
  }
  if (!DlgList && hDlgHook) {
    UnhookWindowsHookEx(hDlgHook);
    hDlgHook = nullptr;
  }
  FreeArrays();
}

void TSheetDlg::FreeArrays() {
  delete[] ppszTabText;
  delete[] ppChildDlg;
  ppszTabText = nullptr;
  ppChildDlg = nullptr;
}

int TSheetDlg::InDlgList(TWin* win) {
  for (TSheetDlg* s = DlgList; s; s = s->pNextSheetDlg)
    if (static_cast<TWin*>(s) == win) return 1;
  return 0;
}

int TSheetDlg::InitDlg(int focusId, int) {
  if (!pSheetMap) iPages = 0;
  // Tested before this sheet is linked below; afterwards the list would not be empty and no hook
  // would be set.
  if (!DlgList) hDlgHook = SetWindowsHookExA(WH_MSGFILTER, HookProc, TApp::TheApp ? TApp::TheApp->hInst : nullptr,
                                             GetCurrentThreadId());
  // A sheet run a second time is in the list already.
  if (!InDlgList(this)) {
    pNextSheetDlg = DlgList;
    DlgList = this;
  }
  if (pSheetMap && pSheetMap[0].caption) SetText(pSheetMap[0].caption);
  pSheet = dynamic_cast<TSheet*>(GetControl(idSheet));
  if (!pSheet) pSheet = new TSheet(this, idSheet, 9);
  FreeArrays();
  ppszTabText = new const char*[size_t(iPages) + 1];
  for (int i = 0; i < iPages; ++i) ppszTabText[i] = pSheetMap[i + 1].caption;
  pSheet->SetDataLink(ppszTabText, iPages);
  ppChildDlg = new TChildDlg*[size_t(iPages) + 1]();
  for (int i = iPages - 1; i >= 0; --i)
    if ((ppChildDlg[i] = CreateChildDlg(i, 0))) ppChildDlg[i]->Hide();
  // Catches a page number out of range, such as SetPage(5) on a sheet of three pages.
  if (!pSheet->PageEnabled(iPage)) iPage = 0;
  pSheet->iActive = iPage;
  // Posted, so the first page is shown by the same handler as a tab change, once messages are
  // processed again.
  PostMsg(WM_COMMAND, MAKEWPARAM(idSheet, 2), 0);
  return focusId;
}

// A page whose window cannot be made is no page: the show handler tries
// again when its tab is chosen.
TChildDlg* TSheetDlg::CreateChildDlg(int index, int) {
  if (!pSheetMap || index < 0 || index >= iPages) return nullptr;
  TSheetMap& row = pSheetMap[index + 1];
  if (!row.resource || !row.factory) return nullptr;
  TChildDlg* dlg = row.factory(row.resource, this, row.map);
  if (!dlg) return nullptr;
  dlg->Run(0);
  if (!dlg->hWnd) {
    if (dlg->bHeapObject) delete dlg;
    return nullptr;
  }
  return dlg;
}

// Stores the index without checking it or switching pages; InitDlg corrects one that is out of
// range.
int TSheetDlg::SetPage(int index) {
  iPage = index;
  if (pSheet) pSheet->iActive = index;
  return index;
}

int TSheetDlg::GetFirstTabStopId(TDialog* page) {
  HWND first = GetNextDlgTabItem(page->hWnd, nullptr, FALSE);
  return first ? GetDlgCtrlID(first) : 0;
}

void TSheetDlg::EndChildDlg(int index, int id, UINT code) {
  TChildDlg* page = GetChildDlg(index);
  if (!page) return;
  // The slot is emptied first, as the page may be gone once it has handled the command.
  ppChildDlg[index] = nullptr;
  page->SendMsg(WM_COMMAND, MAKEWPARAM(id, code), LPARAM(0));
}

int TSheetDlg::EndChildDlg(int index, int ok) {
  if (index < 0 || index >= iPages || !ppChildDlg) return 0;
  if (TChildDlg* page = ppChildDlg[index]) page->SendCmd(ok ? 10 : IDCANCEL, 0);
  ppChildDlg[index] = CreateChildDlg(index, pSheet && index == pSheet->iActive);
  return 1;
}

int TSheetDlg::Command(int id, UINT code) {
  if (id == idSheet && pSheet && ppChildDlg) {
    switch (code) {
      case 1: {
        TChildDlg* page = GetChildDlg(pSheet->iActive);
        if (!page) return 1;
        // An open list of a page's combo box closes before its page hides.
        HWND focus = GetFocus();
        // The focus may be on the edit field inside a combo box, whose parent is then the combo
        // box itself.
        HWND combo = isComboBox(focus) ? focus : isComboBox(::GetParent(focus)) ? ::GetParent(focus) : nullptr;
        if (combo) SendMessageA(combo, CB_SHOWDROPDOWN, FALSE, 0);
        page->SendMsg(WM_COMMAND, MAKEWPARAM(idSheet, 1), LPARAM(0));
        page->Hide();
        return 1;
      }
      case 2: {
        // Without a prompt window nothing records the focus: the strip knows.
        int onTabs = pPromptWin ? Focused() == idSheet : pSheet->bFocus;
        iPage = pSheet->iActive;
        if (iPage < 0 || iPage >= iPages) return 1;
        if (!ppChildDlg[iPage]) ppChildDlg[iPage] = CreateChildDlg(iPage, 1);
        TChildDlg* page = ppChildDlg[iPage];
        if (!page) return 1;
        int help = pSheetMap[iPage + 1].helpContext ? pSheetMap[iPage + 1].helpContext : pSheetMap[0].helpContext;
        if (help) HelpID(help);
        page->Show(SW_SHOW);
        page->SendMsg(WM_COMMAND, MAKEWPARAM(idSheet, 2), LPARAM(0));
        // If the focus was not on the tabs, it goes to the page's first tab stop. Otherwise, or
        // when the page has none, the strip gets it, so the arrow keys can keep switching.
        if (!onTabs) {
          if (int first = GetFirstTabStopId(page)) {
            page->PostMsg(WM_NEXTDLGCTL, WPARAM(GetDlgItem(page->hWnd, first)), 1);
            return 1;
          }
        }
        pSheet->Update();
        PostMsg(WM_NEXTDLGCTL, WPARAM(pSheet->hWnd), 1);
        return 1;
      }
      case 3: pSheet->NextPage(1); return 1;
      case 4: pSheet->PrevPage(1); return 1;
    }
  }
  if (code == 0 && ppChildDlg) {
    switch (id) {
      case IDOK:
        // Nothing is stored unless every page agrees.
        for (int i = 0; i < iPages; ++i)
          if (ppChildDlg[i] && !ppChildDlg[i]->QueryEnd(0)) return 1;
        // The pages get 10, not IDOK, because that is the command on which TChildDlg::Command
        // stores the data.
        for (int i = 0; i < iPages; ++i) EndChildDlg(i, 10, 0);
        return TDialog::Command(IDOK, 0);
      case 10:
      case IDCANCEL:
      case IDNO:
        for (int i = 0; i < iPages; ++i) EndChildDlg(i, id, 0);
        return TDialog::Command(id, 0);
    }
  }
  return TDialog::Command(id, code);
}

int TSheetDlg::Mouse(UINT message, TPoint p, UINT) {
  if (message != WM_LBUTTONDOWN || !pSheet || !pSheet->hWnd) return 0;
  MapWindowPoints(hWnd, pSheet->hWnd, &p, 1);
  return pSheet->MouseClick(p);
}

// Ctrl+Tab anywhere in an open sheet, nested controls of its pages too.
LRESULT TSheetDlg::HookProc(int code, WPARAM wParam, LPARAM lParam) {
  auto* msg = reinterpret_cast<MSG*>(lParam);
  if (code == MSGF_DIALOGBOX && msg && msg->message == WM_KEYDOWN && msg->wParam == VK_TAB &&
      GetKeyState(VK_CONTROL) < 0) {
    // The nearest sheet above the control wins. GetParent also returns a popup's owner, so a
    // dialog opened over a sheet can lead to it too.
    for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
      TWin* w = GetWin(h);
      if (!w || !InDlgList(w)) continue;
      auto* sheet = static_cast<TSheetDlg*>(w);
      // A disabled sheet, such as one under another modal dialog, is not switched, but the key is
      // still swallowed.
      if (IsWindowEnabled(h))
        PostMessageA(h, WM_COMMAND, MAKEWPARAM(sheet->idSheet, GetKeyState(VK_SHIFT) < 0 ? 4 : 3), 0);
      return 1;
    }
  }
  return CallNextHookEx(hDlgHook, code, wParam, lParam);
}

// --- TSheet ----------------------------------------------------------------------

TSheet::TSheet(TWin* parent, int id, long style)
    : TControl("static", parent, id, style), ppszTabText(nullptr), piTabPos(nullptr), pbEnabled(nullptr),
      iCount(0), iActive(0), iTabHeight(0), bFocus(0) {}

TSheet::~TSheet() {
  delete[] piTabPos;
  delete[] pbEnabled;
}

// Keeps the caller's caption array without copying or owning it, so the array must outlive its use
// here. The positions are placeholders until Paint measures the tabs; before the first paint
// iTabHeight is 0 and MouseClick rejects every point.
void TSheet::SetDataLink(const char** captions, int n) {
  delete[] piTabPos;
  delete[] pbEnabled;
  ppszTabText = captions;
  iCount = n < 0 ? 0 : n;
  piTabPos = new int[size_t(iCount) + 1];
  pbEnabled = new int[size_t(iCount) + 1];
  for (int i = 0; i <= iCount; ++i) piTabPos[i] = i, pbEnabled[i] = 1;
}

LRESULT TSheet::TellParent(UINT message, WPARAM wParam) {
  HWND parent = ::GetParent(hWnd);
  return parent ? SendMessageA(parent, message, wParam, message == WM_COMMAND ? LPARAM(hWnd) : 0) : 0;
}

// The old page hides before the new one shows.
void TSheet::Select(int index) {
  if (index == iActive) return;
  TellParent(WM_COMMAND, MAKEWPARAM(idCtrl, 1));
  // Must change between the two commands, since the sheet reads it for both: from tab 0 to tab 2,
  // command 1 hides page 0 and command 2 shows page 2.
  iActive = index;
  TellParent(WM_COMMAND, MAKEWPARAM(idCtrl, 2));
  Redraw();
}

// Looks to the right of the active tab, then, with wrap, from the left end up to it. With four
// tabs, tab 2 active and tab 3 disabled, wrap leads to tab 0 if that is enabled; without wrap
// nothing changes.
void TSheet::NextPage(int wrap) {
  int found = -1;
  for (int i = iActive + 1; i < iCount && found < 0; ++i)
    if (pbEnabled[i]) found = i;
  for (int i = 0; wrap && i < iActive && found < 0; ++i)
    if (pbEnabled[i]) found = i;
  if (found >= 0) Select(found);
}

void TSheet::PrevPage(int wrap) {
  int found = -1;
  for (int i = iActive - 1; i >= 0 && found < 0; --i)
    if (pbEnabled[i]) found = i;
  for (int i = iCount - 1; wrap && i > iActive && found < 0; --i)
    if (pbEnabled[i]) found = i;
  if (found >= 0) Select(found);
}

// Disabling the active tab moves to the first enabled one from the left. The flag is cleared
// before the search, so the tab cannot find itself; with none left the strip is disabled and the
// page stays.
void TSheet::EnablePage(int index, int enable) {
  enable = enable != 0;
  if (index < 0 || index >= iCount || pbEnabled[index] == enable) return;
  pbEnabled[index] = enable;
  Redraw();
  int first = -1;
  for (int i = 0; i < iCount && first < 0; ++i)
    if (pbEnabled[i]) first = i;
  if (first < 0) Enable(FALSE);
  if (index == iActive && !enable && first >= 0) Select(first);
}

// The point is in strip coordinates. A tab includes its left edge but not its right: with edges at
// 0, 50 and 90, x = 50 hits tab 1. A press on the active tab only takes the focus.
int TSheet::MouseClick(TPoint p) {
  if (iCount == 0 || p.y < 1 || p.y > iTabHeight) return 0;
  int hit = -1;
  for (int i = 0; i < iCount && hit < 0; ++i)
    if (piTabPos[i] <= p.x && piTabPos[i + 1] > p.x && pbEnabled[i]) hit = i;
  if (hit < 0) return 0;
  if (hit != iActive) {
    Select(hit);
  } else if (!bFocus) {
    bFocus = 1;
    SetFocus();
    TellParent(WM_USER, 0);
  }
  return 1;
}

int TSheet::Mouse(UINT message, TPoint p, UINT keys) {
  if (message != WM_LBUTTONDOWN) return 0;
  HWND parent = ::GetParent(hWnd);
  if (!parent) return 0;
  MapWindowPoints(hWnd, parent, &p, 1);
  SendMessageA(parent, message, WPARAM(keys), MAKELPARAM(p.x, p.y));
  return 1;
}

// Arrow keys stop at the ends, unlike Ctrl+Tab, which wraps. With Shift, Ctrl or Alt down a key is
// consumed and does nothing here.
int TSheet::Key(TMsg& msg) {
  if (msg.message != WM_KEYDOWN || !bFocus) return 0;
  if (GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return 1;
  if (msg.wParam == VK_LEFT) PrevPage(0);
  else if (msg.wParam == VK_RIGHT) NextPage(0);
  else return 0;
  return 1;
}

int TSheet::Other(TMsg& msg) {
  if (msg.message != WM_GETDLGCODE) return 0;
  // Without this the dialog manager would use the arrow keys to move the focus, and Key would not
  // see them.
  msg.result = DLGC_WANTARROWS;
  return 1;
}

int TSheet::IntoFocus(TWin*) {
  bFocus = 1;
  DrawFocusRect();
  return 0;
}

// Windows XORs a focus rectangle, so drawing the same one again removes it. bFocus is cleared
// first, because a pending paint goes by it.
int TSheet::OutofFocus(TWin*) {
  bFocus = 0;
  DrawFocusRect();
  TellParent(WM_USER, 0);
  return 0;
}

// Drawn only on a painted strip: a pending paint draws it itself.
void TSheet::DrawFocusRect() {
  RECT pending;
  if (GetUpdateRect(hWnd, &pending, FALSE)) return;
  TWinDC dc(this);
  DrawFocusRect(dc);
}

void TSheet::DrawFocusRect(TDC& dc) {
  if (iActive < 0 || iActive >= iCount || !piTabPos) return;
  dc.BkColor(GetSysColor(COLOR_BTNFACE));
  // For a tab from 0 to 50 in a row 20 high this is (4, 3) to (47, 19), inside the tab's borders.
  TRect r(piTabPos[iActive] + 4, 3, piTabPos[iActive + 1] - 3, iTabHeight - 1);
  dc.DrawFocusRect(r);
}

// The tab row only: the page body does not change.
void TSheet::Redraw() {
  TRect r;
  ClientRect(r);
  r.bottom = r.top + iTabHeight + 1;
  Invalidate(r, 1);
  Update();
}

// The top edge is left to the tab row. LineTo omits its end point, so the last line must aim at
// top - 1 to reach the pixel at top.
void TSheet::PaintFrame(TDC& dc, TRect& r, TPen& a, TPen& b) {
  dc.Select(a);
  dc.MoveTo(r.left, r.top);
  dc.LineTo(r.left, r.bottom);
  dc.Select(b);
  dc.LineTo(r.right, r.bottom);
  dc.LineTo(r.right, r.top - 1);
}

int TSheet::Paint() {
  TPaintDC dc(this);
  TRect R;
  ClientRect(R);
  TPoint x1;
  dc.TextExtent("X", 1, &x1);
  iTabHeight = x1.y + 4;
  TPen frame(GetSysColor(COLOR_WINDOWFRAME), PS_SOLID, 1), light(GetSysColor(COLOR_BTNHIGHLIGHT), PS_SOLID, 1),
      face(GetSysColor(COLOR_BTNFACE), PS_SOLID, 1), shadow(GetSysColor(COLOR_BTNSHADOW), PS_SOLID, 1);
  TBrush faceBrush(GetSysColor(COLOR_BTNFACE));
  dc.Fill(R, faceBrush);
  int rowBottom = R.top + iTabHeight;
  TRect body(R.left, rowBottom, R.right - 1, R.bottom - 1);
  PaintFrame(dc, body, light, frame);
  TRect inner(body.left + 1, body.top + 1, body.right - 1, body.bottom - 1);
  PaintFrame(dc, inner, face, shadow);
  HWND parent = ::GetParent(hWnd);
  HFONT font = parent ? HFONT(SendMessageA(parent, WM_GETFONT, 0, 0)) : nullptr;
  HGDIOBJ oldFont = font ? SelectObject(dc.hDC, font) : nullptr;
  dc.BkColor(GetSysColor(COLOR_BTNFACE));
  dc.BkMode(TRANSPARENT);
  int x = R.left;
  for (int i = 0; ppszTabText && i < iCount; ++i) {
    const char* text = ppszTabText[i] ? ppszTabText[i] : "";
    int len = int(std::strlen(text));
    piTabPos[i] = x;
    int w = int(LOWORD(GetTabbedTextExtentA(dc.hDC, text, len, 0, nullptr))) + 16;
    bool current = i == iActive;
    // The active tab reaches two pixels beyond its slot on each side, the others stay two inside.
    // A 40-pixel caption gives w = 56; at x = 56 the active tab spans 54 to 114, another one 58 to
    // 110.
    int left = current ? x - 2 : x + 2, right = current ? x + w + 2 : x + w - 2, top = current ? R.top : R.top + 2;
    int ty = current ? R.top + 3 : R.top + 5;
    if (pbEnabled[i]) {
      dc.TextColor(GetSysColor(COLOR_BTNTEXT));
      TabbedTextOutA(dc.hDC, x + 8, ty, text, len, 0, nullptr, 0);
    } else {
      dc.TextColor(GetSysColor(COLOR_BTNHIGHLIGHT));
      TabbedTextOutA(dc.hDC, x + 9, ty + 1, text, len, 0, nullptr, 0);
      dc.TextColor(GetSysColor(COLOR_BTNSHADOW));
      TabbedTextOutA(dc.hDC, x + 8, ty, text, len, 0, nullptr, 0);
    }
    dc.Select(light);
    // The tab right of the active one gets no left edge, as the active tab overlaps it there; the
    // test further down drops the right edge of the tab before it.
    if (i != iActive + 1) {
      dc.MoveTo(left, rowBottom - 1);
      dc.LineTo(left, top + 2);
      dc.LineTo(left + 2, top);
    } else {
      dc.MoveTo(left + 2, top);
    }
    dc.LineTo(right - 2, top);
    if (!current) {
      dc.MoveTo(x, rowBottom);
      dc.LineTo(x + w, rowBottom);
    }
    if (i != iActive - 1) {
      dc.Select(shadow);
      dc.MoveTo(right - 2, top + 1);
      dc.LineTo(right - 2, rowBottom);
      dc.Select(frame);
      dc.MoveTo(right - 1, top + 2);
      dc.LineTo(right - 1, rowBottom);
    }
    x += w;
  }
  // Closes the last tab's range for MouseClick and DrawFocusRect.
  if (piTabPos) piTabPos[iCount] = x;
  dc.Select(light);
  dc.MoveTo(x, rowBottom);
  dc.LineTo(R.right, rowBottom);
  // The local pens are destroyed before dc, and GDI does not delete a pen that is still selected.
  dc.Select(static_cast<TPen*>(nullptr));
  if (oldFont) SelectObject(dc.hDC, oldFont);
  if (bFocus) DrawFocusRect(dc);
  return 1;
}
