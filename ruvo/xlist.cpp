/*
 * Implements two list boxes that draw their own lines. In TXListBox a line's item data points to a
 * TListItem that the list owns, and except in mode 2 the last line is a placeholder for a new
 * entry. Button clicks reach NotifyCtrl, keys are turned into the same clicks, and the dialog
 * hears of changes through XLN notices, then writes edits back through ChangeItem; bItemNotify,
 * cleared meanwhile, breaks that circle. TCheckListBox leaves the text to the list and shows the
 * item data as the check mark. Both draw through LineDC and take their line height from cyItem,
 * which SetItemHeight sets.
 */
#include "ruvo/xlist.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "ruvo/app.h"
#include "ruvo/dc.h"
#include "ruvo/dialog.h"

namespace {

// Lines are drawn into a device context of the list, clipped to the line,
// and only when wholly visible (Win32s: into the one the list gave).
class LineDC {
 public:
  LineDC(TWin* list, DRAWITEMSTRUCT* d) {
    TSystem* sys = TSystem::GetSystem();
    if (sys && sys->iPlatform == 1) {
      hdc = d->hDC;
      return;
    }
    TRect client;
    list->ClientRect(client);
    // A line that sticks out leaves hdc null, and the callers then draw nothing: with a client
    // height of 100, a line from 90 to 106 is skipped.
    if (d->rcItem.top < client.top || d->rcItem.bottom > client.bottom) return;
    own = GetDC(list->hWnd);
    hdc = own;
    window = list->hWnd;
    IntersectClipRect(hdc, d->rcItem.left, d->rcItem.top, d->rcItem.right, d->rcItem.bottom);
    if (HFONT f = HFONT(list->SendMsg(WM_GETFONT, 0, LPARAM(0)))) oldFont = SelectObject(hdc, f);
  }
  ~LineDC() {
    if (!own) return;
    if (oldFont) SelectObject(own, oldFont);
    ReleaseDC(window, own);
  }
  LineDC(const LineDC&) = delete;
  LineDC& operator=(const LineDC&) = delete;
  HDC hdc = nullptr;

 private:
  HDC own = nullptr;
  HWND window = nullptr;
  HGDIOBJ oldFont = nullptr;
};

void fill(HDC dc, const RECT& r, int colorIndex) {
  HBRUSH b = CreateSolidBrush(GetSysColor(colorIndex));
  FillRect(dc, &r, b);
  DeleteObject(b);
}

}  // namespace

// --- TListItem ------------------------------------------------------------------------

TListItem::~TListItem() { std::free(pszText); }

void TListItem::Draw(TDC& dc, TRect& r, int) {
  if (pszText) dc.DrawTextA(r, pszText, 0, -1);
}

// Null text is stored as an empty string. If memory runs out, the old text stays and is returned.
// text must not point into pszText, which realloc may move before the copy.
char* TListItem::SetText(const char* text) {
  size_t n = std::strlen(text ? text : "");
  char* grown = static_cast<char*>(std::realloc(pszText, n + 1));
  if (!grown) return pszText;
  std::memcpy(grown, text ? text : "", n + 1);
  return pszText = grown;
}

int TXListData::FillList(TListBox* list, int redraw) {
  // The list must be a TXListBox, as the cast is unchecked. Its mode and button ids go in before
  // the lines, because its handlers read them.
  if (list) static_cast<TXListBox*>(list)->Properties(iMode, idAdd, idDelete);
  return TListData::FillList(list, redraw);
}

// --- TXListBox ------------------------------------------------------------------------

TXListBox::TXListBox(TDialog* dialog, int id)
    : TListBox(dialog, id, WS_VSCROLL | WS_BORDER | LBS_NOTIFY | LBS_USETABSTOPS), pDialog(dialog), cyItem(0),
      iDragItem(-1), idDelete(0), idAdd(0), bFocused(0), iMode(0), bItemNotify(1),
      pPrevNotify(dialog ? dialog->AlwaysNotify(this) : nullptr), nMaxCount(-1) {}

// Without a dialog pDialog is null, and the list then works without sending notices or setting
// buttons.
TControl* TXListBox::New(TWin* dialog, int id) {
  return new TXListBox(dialog && dialog->IsDialog() ? static_cast<TDialog*>(dialog) : nullptr, id);
}

TListItem* TXListBox::GetItem(int index) {
  LRESULT v = SendMsg(LB_GETITEMDATA, WPARAM(index), LPARAM(0));
  return v == LB_ERR ? nullptr : reinterpret_cast<TListItem*>(v);
}

void TXListBox::SetDataLink(TListData* data, int maxCount) {
  SetList(data, 1);
  nMaxCount = maxCount;
}

void TXListBox::Send(UINT code) {
  if (pDialog) pDialog->SendMsg(WM_COMMAND, MAKEWPARAM(idCtrl, code), LPARAM(hWnd));
}

// An id of 0 means that the dialog has no such button.
void TXListBox::EnableItem(int id, int on) {
  if (pDialog && id) pDialog->EnableDlgItem(id, on);
}

// Of 4 lines, index 3 is the placeholder; no selection (-1) counts as one only in an empty list.
int TXListBox::IsPlaceholder(int index) {
  if (iMode == 2) return 0;
  int n = Count();
  return index < 0 ? n == 0 : index >= n - 1;
}

TListItem* TXListBox::AddItem(int index) {
  // Count() includes the placeholder: with a limit of 3, three items and the placeholder make 4,
  // and a further one is refused with a beep.
  if (nMaxCount != -1 && Count() > nMaxCount) {
    MessageBeep(MB_OK);
    return nullptr;
  }
  return pListData ? static_cast<TXListData*>(pListData)->AddItem(index) : nullptr;
}

int TXListBox::DelItem(int index) {
  return pListData ? static_cast<TXListData*>(pListData)->DelItem(index) : 0;
}

// Matches the dialog's buttons to the selected item's validity; does nothing while bItemNotify is
// cleared, when the commands set the buttons themselves.
void TXListBox::ItemChanged() {
  int sel = GetSel();
  if (!bItemNotify || sel < 0 || !pDialog) return;
  TListItem* item = GetItem(sel);
  int valid = IsPlaceholder(sel) || (item && item->IsValid());
  EnableItem(idAdd, valid);
  if (valid) {
    EnableItem(IDOK, 1);
    pDialog->DefaultID(IDOK);
  } else {
    // The default moves to Cancel before OK is disabled, so that it does not rest on a disabled
    // button.
    pDialog->DefaultID(IDCANCEL);
    EnableItem(IDOK, 0);
  }
}

// The first notice goes out with bItemNotify cleared, so that the dialog
// filling its fields in answer does not write back; the second with it set.
void TXListBox::SelChange() {
  int placeholder = IsPlaceholder(GetSel());
  if (bItemNotify) {
    bItemNotify = 0;
    Send(placeholder ? XLN_NOITEM : XLN_ITEM);
    bItemNotify = 1;
    Send(placeholder ? XLN_NOITEMEDIT : XLN_ITEMEDIT);
  } else {
    // A command that cleared bItemNotify is at work: one notice, and no write-back from the
    // dialog.
    Send(placeholder ? XLN_NOITEM : XLN_ITEM);
  }
  EnableItem(idDelete, !placeholder);
  ItemChanged();
}

int TXListBox::NotifyChain(int id, UINT code) { return pPrevNotify ? pPrevNotify->NotifyCtrl(id, code) : 1; }

int TXListBox::NotifyCtrl(int id, UINT code) {
  if (id == 0) {
    int sel = GetSel(), real = iMode == 2 || (sel >= 0 && sel < Count() - 1);
    Send(real ? XLN_ITEM : XLN_NOITEM);
    Send(real ? XLN_ITEMEDIT : XLN_NOITEMEDIT);
    EnableItem(idDelete, real);
    return 0;
  }
  if (id == idCtrl) {
    if (code == LBN_SELCHANGE) SelChange();
    else if (code == LBN_DBLCLK) Send(XLN_ADDED);
    return 0;
  }
  if (code != BN_CLICKED) return 0;
  if (idAdd && id == idAdd) return AddCommand(id, code);
  if (idDelete && id == idDelete) return DeleteCommand(id, code);
  return 0;
}

int TXListBox::AddCommand(int id, UINT code) {
  int index = GetSel();
  if (index < 0) index = 0;
  // Keeps SelChange and ChangeItem quiet until the end; each way out has to set it to 1 again.
  bItemNotify = 0;
  TListItem* item = AddItem(index);
  if (!item) {
    bItemNotify = 1;
    return 0;
  }
  SetRedraw(0);
  int at = iMode == 2 ? Append("") : Insert("", index);
  if (at < 0) {
    // No line owns the item yet, so it is freed here.
    delete item;
    SetRedraw(1);
    bItemNotify = 1;
    return 0;
  }
  // From here on the list owns the item, and DeleteItem frees it.
  SendMsg(LB_SETITEMDATA, WPARAM(at), reinterpret_cast<void*>(item));
  SetSel(at);  // the line that holds the new item (appended in mode 2)
  SelChange();
  SetRedraw(1);
  Invalidate(1);
  if (pDialog) pDialog->Modified(1);
  Send(XLN_ADDED);
  if (pDialog) pDialog->SetDlgButtonStyle(idAdd, BS_PUSHBUTTON, 1);
  if (item->IsValid()) {
    EnableItem(idAdd, nMaxCount == -1 || Count() <= nMaxCount);
    if (pDialog) pDialog->DefaultID(IDOK);
  } else {
    if (pDialog) pDialog->DefaultID(IDCANCEL);
    EnableItem(IDOK, 0);
    EnableItem(idAdd, 0);
  }
  EnableItem(idDelete, 1);
  bItemNotify = 1;
  return NotifyChain(id, code);
}

int TXListBox::DeleteCommand(int id, UINT code) {
  int index = GetSel();
  bItemNotify = 0;
  if (index < 0 || !DelItem(index)) {
    bItemNotify = 1;
    return 0;
  }
  Delete(index);
  int n = Count();
  SetSel(index < n ? index : n - 1);
  // Focus goes back to the list, because the clicked button may be disabled below and would keep
  // the keyboard with it.
  SetFocus();
  if (pDialog) pDialog->SetDlgButtonStyle(idDelete, BS_PUSHBUTTON, 1);
  SelChange();
  if (pDialog) pDialog->Modified(1);
  int sel = GetSel();
  EnableItem(idDelete, n > 1 && sel >= 0 && sel < (iMode == 2 ? n : n - 1));
  EnableItem(idAdd, nMaxCount == -1 || n <= nMaxCount);
  if (pDialog && pDialog->DlgItemEnabled(IDOK)) pDialog->DefaultID(IDOK);
  bItemNotify = 1;
  return NotifyChain(id, code);
}

// Insert and Delete become clicks of the dialog's buttons, so both ways run the same command. They
// return 1 even when nothing could be done, which keeps them from the list.
int TXListBox::Key(TMsg& msg) {
  if (msg.message == WM_KEYDOWN) {
    int sel = GetSel(), n = Count();
    switch (msg.wParam) {
      case VK_INSERT:
        if (idAdd && pDialog) pDialog->SendMsg(WM_COMMAND, MAKEWPARAM(idAdd, BN_CLICKED), LPARAM(GetDlgItem(pDialog->hWnd, idAdd)));
        return 1;
      case VK_DELETE:
        if (idDelete && pDialog && sel >= 0 && sel < (idAdd ? n - 1 : n))
          pDialog->SendMsg(WM_COMMAND, MAKEWPARAM(idDelete, BN_CLICKED), LPARAM(GetDlgItem(pDialog->hWnd, idDelete)));
        return 1;
      case VK_SHIFT:
        // Holding Shift picks up the selected line; arrow keys then move the selection, and
        // CheckItemSwap carries the item along.
        if (iMode == 1) iDragItem = sel;
        return 0;
    }
  } else if (msg.message == WM_KEYUP && msg.wParam == VK_SHIFT && iMode == 1) {
    iDragItem = -1;
  }
  return 0;
}

int TXListBox::Mouse(UINT message, TPoint p, UINT) {
  if (iMode != 1) return 0;
  if (message == WM_LBUTTONDOWN) {
    int top = GetTopIndex(), height = GetItemHeight(top);
    iDragItem = top + (height > 0 ? p.y / height : 0);
    TSystem* sys = TSystem::GetSystem();
    if (HCURSOR swap = ::LoadCursorA(sys ? sys->hLibInst : nullptr, "SWAPCURSOR")) SetCursor(swap);
  } else if (message == WM_LBUTTONUP) {
    iDragItem = -1;
    SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
  }
  return 0;
}

void TXListBox::RepaintLines(int first, int last) {
  TRect r;
  if (!GetItemRect(first, &r)) return;
  TRect client;
  ClientRect(client);
  r.bottom = r.top + (last - first + 1) * (cyItem > 0 ? cyItem : GetItemHeight(first));
  InvalidateRect(hWnd, &r, FALSE);
  // Paints at once, while SwapItem and CheckItemSwap still hold iDragItem at -1.
  UpdateWindow(hWnd);
}

int TXListBox::SwapItem(int from, int to, DRAWITEMSTRUCT* d) {
  int n = Count();
  if (from == to || from < 0 || to < 0 || from >= n - 1 || to >= n - 1) return 0;
  LRESULT moved = SendMsg(LB_GETITEMDATA, WPARAM(from), LPARAM(0));
  int step = from < to ? 1 : -1;
  for (int i = from; i != to; i += step)
    SendMsg(LB_SETITEMDATA, WPARAM(i), SendMsg(LB_GETITEMDATA, WPARAM(i + step), LPARAM(0)));
  SendMsg(LB_SETITEMDATA, WPARAM(to), moved);
  // The draw request was filled before the move; DrawItem paints from it next.
  if (d) d->itemData = ULONG_PTR(moved);
  int lower = from < to ? from : to, upper = from < to ? to : from;
  int dragging = iDragItem;
  // Without this the repaint below could come back through DrawItem and swap again.
  iDragItem = -1;
  RepaintLines(lower, upper);
  iDragItem = dragging;
  ItemSwapped(lower, upper);
  return 1;
}

// Called when a line becomes selected during a drag: the dragged item follows the selection to it.
// Afterwards iDragItem is the new line, even if the swap was refused.
void TXListBox::CheckItemSwap(DRAWITEMSTRUCT* d) {
  int line = int(d->itemID);
  if (iMode != 1 || iDragItem < 0 || line == iDragItem) return;
  int from = iDragItem;
  if (!SwapItem(from, line, d)) {
    iDragItem = -1;
    RepaintLines(from, from);
  }
  iDragItem = line;
}

int TXListBox::DrawItem(DRAWITEMSTRUCT* d) {
  if (!d) return 0;
  d->rcItem.bottom = d->rcItem.top + cyItem;
  switch (d->itemAction) {
    case ODA_DRAWENTIRE: DrawTheItem(d); return 1;
    case ODA_SELECT:
      if (d->itemState & ODS_SELECTED) {
        CheckItemSwap(d);
        DrawTheItem(d);
      } else if (!DelayItemDraw(int(d->itemID))) {
        DrawTheItem(d);
      }
      return 1;
    case ODA_FOCUS:
      // DrawFocusRect inverts; losing the focus redraws the line instead. An index of -1 stands
      // for an empty list.
      if ((d->itemState & ODS_FOCUS) || int(d->itemID) < 0) ::DrawFocusRect(d->hDC, &d->rcItem);
      else DrawTheItem(d);
      return 1;
  }
  return 0;
}

void TXListBox::DrawTheItem(DRAWITEMSTRUCT* d) {
  auto* item = reinterpret_cast<TListItem*>(d->itemData);
  if (int(d->itemID) < 0 || !item) return;
  LineDC line(this, d);
  if (!line.hdc) return;
  int selected = (d->itemState & ODS_SELECTED) != 0;
  fill(line.hdc, d->rcItem, selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  TDC dc(line.hdc);
  dc.BkMode(TRANSPARENT);
  dc.TextColor(GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  TRect r(d->rcItem.left, d->rcItem.top, d->rcItem.right, d->rcItem.bottom);
  item->Draw(dc, r, selected);
  dc.hDC = nullptr;  // borrowed: the line's context goes back by itself
}

int TXListBox::DeleteItem(DELETEITEMSTRUCT* d) {
  if (d) delete reinterpret_cast<TListItem*>(d->itemData);
  if (pDialog) pDialog->Modified(1);
  return 1;
}

int TXListBox::MeasureItem(MEASUREITEMSTRUCT* m) {
  if (m) m->itemHeight = UINT(cyItem);
  return 1;
}

void TXListBox::DeleteAll() {
  for (int i = Count() - 1; i >= 0; --i) {
    delete GetItem(i);
    // Cleared so that the later delete message for this line does not free the item again.
    SendMsg(LB_SETITEMDATA, WPARAM(i), LPARAM(0));
  }
}

// Frees the items while the window can still be asked for them. The dialog's notice slot is given
// back only if no other control has taken it since.
void TXListBox::NotifyClose() {
  DeleteAll();
  // The slot goes back to the control that had it.
  if (pDialog && pDialog->pAlwaysNotify == this) pDialog->AlwaysNotify(pPrevNotify);
  TListBox::NotifyClose();
}

char* TXListBox::GetText(int index) {
  TListItem* item = GetItem(index);
  return item ? item->pszText : nullptr;
}

void TXListBox::SetText(int index, const char* text) {
  if (TListItem* item = GetItem(index)) item->SetText(text);
}

// The dialog's way to write an edited text back. Ignored while bItemNotify is 0, as during the
// first notice of SelChange, when the dialog is merely filling its fields.
void TXListBox::ChangeItem(const char* text) {
  int sel = GetSel();
  TListItem* item = sel >= 0 ? GetItem(sel) : nullptr;
  if (!bItemNotify || !item) return;
  item->SetText(text);
  InvalidateItem(sel, 1);
  ItemChanged();
}

void TXListBox::InvalidateItem(int index, int n) {
  TRect r;
  if (n < 1 || !GetItemRect(index, &r)) return;
  r.bottom = r.top + (n + 1) * cyItem;
  InvalidateRect(hWnd, &r, FALSE);
}

// The list's own line height follows, so that lines and drawing agree.
void TXListBox::SetItemHeight(int height) {
  cyItem = height;
  TListBox::SetItemHeight(0, height);
  SetIntegralHeight(0, height);
}

// --- TCheckListBox ----------------------------------------------------------------------

int TCheckListBox::AppendCheck(const char* text, int state) {
  int i = Append(text);
  if (i >= 0) SetCheck(i, state);
  return i;
}

int TCheckListBox::InsertCheck(const char* text, int index, int state) {
  int i = Insert(text, index);
  if (i >= 0) SetCheck(i, state);
  return i;
}

void TCheckListBox::SetItemHeight(int height) {
  // cyItem also sets the width of the check cell at the left of each line.
  cyItem = height;
  TListBox::SetItemHeight(0, height);
  SetIntegralHeight(0, height);
}

void TCheckListBox::Toggle(int index) {
  if (index < 0 || index >= Count()) return;
  SetCheck(index, !GetCheck(index));
  int y = (index - GetTopIndex()) * cyItem;
  RECT cell{0, y, cyItem, y + cyItem};
  InvalidateRect(hWnd, &cell, TRUE);
  UpdateWindow(hWnd);
  if (bFocused) {
    TRect client;
    ClientRect(client);
    // The same rectangle as in DrawItem: DrawFocusRect inverts, so both must cover the same
    // pixels.
    RECT text{cyItem + 1, y, client.right, y + cyItem};
    HDC dc = GetDC(hWnd);
    ::DrawFocusRect(dc, &text);
    ReleaseDC(hWnd, dc);
  }
  // Sent last, so the parent can already read the new state.
  if (HWND parent = ::GetParent(hWnd)) SendMessageA(parent, WM_COMMAND, MAKEWPARAM(idCtrl, CLN_TOGGLED), LPARAM(hWnd));
}

int TCheckListBox::Mouse(UINT message, TPoint p, UINT) {
  if (message == WM_LBUTTONDOWN && p.x < cyItem && cyItem > 0) {
    int index = GetTopIndex() + p.y / cyItem;
    if (index < Count()) {
      SetSel(index);
      Toggle(index);
    }
  }
  return 0;
}

int TCheckListBox::Key(TMsg& msg) {
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_SPACE) Toggle(GetSel());
  return 0;
}

int TCheckListBox::DrawItem(DRAWITEMSTRUCT* d) {
  if (!d) return 0;
  d->rcItem.bottom = d->rcItem.top + cyItem;
  switch (d->itemAction) {
    case ODA_DRAWENTIRE:
    case ODA_SELECT: DrawLine(d); return 1;
    case ODA_FOCUS: {
      RECT text = d->rcItem;
      // The rectangle leaves out the check cell. Gaining and losing the focus share this call,
      // since a second drawing removes the first.
      text.left += cyItem + 1;
      ::DrawFocusRect(d->hDC, &text);
      return 1;
    }
  }
  return 0;
}

void TCheckListBox::DrawLine(DRAWITEMSTRUCT* d) {
  int index = int(d->itemID);
  if (index < 0) return;
  LineDC line(this, d);
  if (!line.hdc) return;
  HDC dc = line.hdc;
  const RECT& r = d->rcItem;
  int selected = (d->itemState & ODS_SELECTED) != 0;
  RECT text{r.left + cyItem + 1, r.top, r.right, r.bottom};
  fill(dc, text, selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  RECT cell{r.left, r.top, r.left + cyItem + 1, r.bottom};
  // The check cell keeps the window colour even on a selected line.
  fill(dc, cell, COLOR_WINDOW);
  LRESULT len = SendMsg(LB_GETTEXTLEN, WPARAM(index), LPARAM(0));
  if (len >= 0) {
    std::string s(size_t(len) + 1, '\0');
    SendMsg(LB_GETTEXT, WPARAM(index), s.data());
    if (s.size() > 256) s.resize(256);  // line texts are at most 255 characters
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    ::TextOutA(dc, text.left + 2, r.top, s.c_str(), int(std::strlen(s.c_str())));
  }
  TSystem* sys = TSystem::GetSystem();
  int newShell = sys && sys->bNewShell;
  RECT box;
  if (newShell) {
    // Centres a 10-pixel box: at a height of 16 it starts 3 pixels down and 3 pixels in.
    int top = r.top + (cyItem - 10) / 2;
    box = RECT{r.left + (top - r.top), top, r.left + (top - r.top) + 10, top + 10};
  } else {
    box = RECT{r.left + 1, r.top + 1, r.left + cyItem - 2, r.bottom - 2};
  }
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(newShell ? COLOR_BTNSHADOW : COLOR_WINDOWTEXT));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  MoveToEx(dc, box.left, box.top, nullptr);
  // LineTo leaves out its end point, which the next side then covers.
  LineTo(dc, box.right - 1, box.top);
  LineTo(dc, box.right - 1, box.bottom - 1);
  LineTo(dc, box.left, box.bottom - 1);
  LineTo(dc, box.left, box.top);
  int checked = int(d->itemData) != 0;
  if (checked && newShell) {
    // The mark in the window's text colour where the bitmap is dark.
    if (HBITMAP mark = LoadBitmapA(sys->hLibInst, MAKEINTRESOURCEA(34))) {
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ oldBitmap = SelectObject(mem, mark);
      HBRUSH ink = CreateSolidBrush(GetSysColor(COLOR_WINDOWTEXT));
      HGDIOBJ oldBrush = SelectObject(dc, ink);
      BITMAP bm{};
      GetObjectA(mark, sizeof bm, &bm);
      BitBlt(dc, box.left + 2, box.top + 2, bm.bmWidth, bm.bmHeight, mem, 0, 0, 0x00B8074A);
      SelectObject(dc, oldBrush);
      DeleteObject(ink);
      SelectObject(mem, oldBitmap);
      DeleteDC(mem);
      DeleteObject(mark);
    }
  } else if (checked) {
    MoveToEx(dc, box.left, box.top, nullptr);
    LineTo(dc, box.right - 1, box.bottom - 1);
    MoveToEx(dc, box.right - 1, box.top, nullptr);
    LineTo(dc, box.left, box.bottom - 1);
  }
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}
