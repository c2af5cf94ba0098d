/*
 * Connects control objects to the child windows of a dialog, copies check states to and from the
 * application's variables, and draws frames for the legacy look. A TControl first looks for an
 * existing window with its id, and Create makes a new one only if there is none. Groups hold no
 * list of their buttons: they find them by the ids that follow their own. The frame classes' Paint
 * methods return 0 when the legacy look is off, and 1 when they have painted.
 */
#include "ruvo/control.h"

#include <cstring>
#include <string>

#include "ruvo/app.h"
#include "ruvo/dc.h"
#include "ruvo/dialog.h"

// --- TControl --------------------------------------------------------------------

TControl::TControl(const char* className, TWin* parent, int id, long style)
    : TWin(className, parent, id), idCtrl(id), hParentWnd(wca.hParent) {
  // The style counts only if Create makes the window; an existing item keeps its own.
  wca.dwStyle |= DWORD(style);
  // Works at once if the parent's window and the item exist; otherwise Create tries again.
  TryLink();
}

TControl::~TControl() {}

int TControl::TryLink() {
  if (hWnd) return 1;
  HWND item = hParentWnd ? GetDlgItem(hParentWnd, idCtrl) : nullptr;
  if (!item) return 0;
  LinkWindow(item);
  return 1;
}

int TControl::Create() { return TryLink() || TWin::Create(); }

TDialog* TControl::ParentDialog() {
  // The parent may have no object, or one that isn't a dialog, so both are checked before the
  // cast.
  TWin* p = GetWin(::GetParent(hWnd));
  return p && p->IsDialog() ? static_cast<TDialog*>(p) : nullptr;
}

// --- TButton ---------------------------------------------------------------------

int TButton::GetData() {
  // Without a linked variable nothing is read and no change is reported.
  if (!pData) return 0;
  int old = *pData;
  *pData = GetCheck();
  return *pData != old;
}

void TButton::SetData() {
  if (pData) SetCheck(*pData);
}

// Plain radio buttons are not checked by the system: the dialog's group
// that owns this one does it.
int TButton::NotifyCtrl(int id, UINT code) {
  if ((Style() & 0xF) != BS_RADIOBUTTON || code != BN_CLICKED) return 0;
  TDialog* d = ParentDialog();
  return d ? d->AutoCheckRadioButton(id) : 0;
}

// --- Button groups ------------------------------------------------------------------

TButton* TBGroup::GetGroupButton(int index) {
  HWND parent = ::GetParent(hWnd);
  // Button ids follow the group's id without gaps: in group 100, index 2 is the item 103.
  HWND item = GetDlgItem(parent, idCtrl + 1 + index);
  if (!item) return nullptr;
  TWin* bound = GetWin(item);
  // IsControl doesn't tell kinds of control apart, so the ids after the group must belong to
  // buttons.
  if (bound && bound->IsControl()) return static_cast<TButton*>(bound);
  // An item without an object gets one here, and the TControl constructor links it to the window.
  return new TButton(GetWin(parent), idCtrl + 1 + index, 0);
}

int TRBGroup::GetSel() {
  for (int i = 0; i < nButtons; ++i)
    if (TButton* b = GetGroupButton(i); b && b->GetCheck()) return i;
  return -1;
}

void TRBGroup::SetSel(int index) {
  // An index that matches no button, such as the -1 from GetSel, clears them all.
  for (int i = 0; i < nButtons; ++i)
    if (TButton* b = GetGroupButton(i)) b->SetCheck(i == index);
}

int TRBGroup::GetData() {
  if (!pData) return 0;
  int old = *pData;
  *pData = GetSel();
  return *pData != old;
}

void TRBGroup::SetData() {
  if (pData) SetSel(*pData);
}

void TCBGroup::GetSel(int* states) {
  // The array must have room for nButtons values; a missing button counts as unchecked.
  for (int i = 0; states && i < nButtons; ++i) {
    TButton* b = GetGroupButton(i);
    states[i] = b ? b->GetCheck() : 0;
  }
}

void TCBGroup::SetSel(int* states) {
  for (int i = 0; states && i < nButtons; ++i)
    if (TButton* b = GetGroupButton(i)) b->SetCheck(states[i]);
}

void TCBGroup::SetAll(int state) {
  for (int i = 0; i < nButtons; ++i)
    if (TButton* b = GetGroupButton(i)) b->SetCheck(state);
}

int TCBGroup::GetData() {
  if (!pData) return 0;
  int changed = 0;
  // Runs to the end even after a difference, since each state has to be copied out.
  for (int i = 0; i < nButtons; ++i) {
    TButton* b = GetGroupButton(i);
    int now = b ? b->GetCheck() : 0;
    if (now != pData[i]) changed = 1;
    pData[i] = now;
  }
  return changed;
}

namespace {
bool legacyLook() { return TApp::TheApp && TApp::TheApp->b3DLook; }

void lineTo(TDC& dc, TPen& pen, int x1, int y1, int x2, int y2) {
  dc.Select(pen);
  dc.MoveTo(x1, y1);
  dc.LineTo(x2, y2);
}
}  // namespace

// The frame 7 pixels below the top, the caption over its top line.
int TBGroup::Paint() {
  // Leaves before the paint DC is made, so no painting has begun when 0 is returned.
  if (!legacyLook()) return 0;
  TPaintDC dc(this);
  TRect r;
  ClientRect(r);
  r.top += 7;
  r.right -= 1, r.bottom -= 1;
  TPen shadow(GetSysColor(COLOR_BTNSHADOW), PS_SOLID, 1), light(GetSysColor(COLOR_BTNHIGHLIGHT), PS_SOLID, 1);
  // Draws left and top with the first pen, then right and bottom with the second. Each LineTo
  // starts where the last one ended, so the order of the calls matters.
  auto box = [&](TRect b, TPen& first, TPen& second) {
    lineTo(dc, first, b.left, b.bottom, b.left, b.top);
    dc.LineTo(b.right, b.top);
    dc.Select(second);
    dc.LineTo(b.right, b.bottom);
    dc.LineTo(b.left, b.bottom);
  };
  box(r, shadow, light);
  TRect inner(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
  // The same box one pixel further in with the pens swapped makes the line look like a groove.
  box(inner, light, shadow);
  char text[254] = "";
  GetText(text, sizeof text);
  if (text[0]) {
    // The spaces, painted with an opaque background, break the frame's top line on both sides of
    // the caption.
    std::string caption = std::string(" ") + text + " ";
    TDialog* d = ParentDialog();
    HGDIOBJ old = d && d->hFont ? SelectObject(dc.hDC, d->hFont) : nullptr;
    dc.BkMode(OPAQUE);
    dc.BkColor(GetSysColor(COLOR_BTNFACE));
    dc.TextColor(GetSysColor(COLOR_BTNTEXT));
    ::TextOutA(dc.hDC, 5, 1, caption.c_str(), int(caption.size()));
    if (old) SelectObject(dc.hDC, old);
  }
  // The pens are declared after dc and so destroyed before it; neither may still be selected then.
  dc.Select(static_cast<TPen*>(nullptr));
  return 1;
}

// --- Statics --------------------------------------------------------------------------

int TGrayFrame::Paint() {
  if (!legacyLook()) return 0;
  TPaintDC dc(this);
  TRect r;
  ClientRect(r);
  dc.PaintShadow(r, 0);
  return 1;
}

int TEtchedFrame::Paint() {
  if (!legacyLook()) return 0;
  TPaintDC dc(this);
  TRect r;
  ClientRect(r);
  dc.PaintShadow(r, 0);
  // The second frame lies one pixel inside the first: 0, 0, 100, 50 becomes 1, 1, 99, 49.
  TRect inner(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
  dc.PaintShadow(inner, 1);
  return 1;
}

int TStaticIcon::Paint() {
  TPaintDC dc(this);
  // Without an icon the window still counts as painted and stays blank.
  if (hIcon) DrawIcon(dc.hDC, 0, 0, hIcon);
  return 1;
}
