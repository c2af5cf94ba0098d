/*
 * Passes item text and state to the control through LVITEM structures, and gives the report list
 * its sorting, selection and input. A header click goes from ColumnClick to Sort and on to
 * CompareFunc, which the control calls for pairs of items and which asks the virtual Compare.
 * Mouse works out the clicked row and selects it with FocusItem; Mouse and Key also issue the
 * commands linked to them.
 */
#include "ruvo/listview.h"

BOOL TListView::SetItemState(int index, UINT state, UINT mask) {
  LVITEM item{};
  item.state = state;
  // Only the state bits set in the mask change.
  item.stateMask = mask;
  return BOOL(SendMsg(LVM_SETITEMSTATE, WPARAM(index), &item));
}

int TListView::GetItemText(int index, int sub, char* out, int size) {
  LVITEM item{};
  item.iSubItem = sub;
  item.pszText = out;
  item.cchTextMax = size;
  return int(SendMsg(LVM_GETITEMTEXTA, WPARAM(index), &item));
}

BOOL TListView::SetItemText(int index, int sub, const char* text) {
  LVITEM item{};
  item.iSubItem = sub;
  item.pszText = const_cast<char*>(text);
  return BOOL(SendMsg(LVM_SETITEMTEXTA, WPARAM(index), &item));
}

// --- TRListView --------------------------------------------------------------------

int TRListView::CompareFunc(LPARAM a, LPARAM b, LPARAM view) {
  auto* self = reinterpret_cast<TRListView*>(view);
  int c = self->Compare(a, b, self->iSortColumn);
  return self->bAscending ? c : -c;
}

BOOL TRListView::Sort(int column) {
  iSortColumn = column;
  return SortItems(CompareFunc, reinterpret_cast<LPARAM>(this));
}

BOOL TRListView::ColumnClick(NMLISTVIEW* nm) {
  if (!nm) return FALSE;
  // Decided before Sort overwrites iSortColumn: clicking column 2 after column 1 gives ascending,
  // clicking 2 again gives descending.
  bAscending = nm->iSubItem != iSortColumn ? 1 : !bAscending;
  return Sort(nm->iSubItem);
}

// Leaves index as the one selected and focused row; a negative index clears them all.
void TRListView::FocusItem(int index) {
  for (int i = GetNextItem(-1, LVNI_ALL); i >= 0; i = GetNextItem(i, LVNI_ALL))
    if (i != index && GetItemState(i, LVIS_SELECTED | LVIS_FOCUSED)) SetItemState(i, 0, LVIS_SELECTED | LVIS_FOCUSED);
  if (index >= 0) SetItemState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

int TRListView::Mouse(UINT message, TPoint p, UINT) {
  if (message == WM_LBUTTONUP) return 1;
  if ((message != WM_LBUTTONDOWN && message != WM_LBUTTONDBLCLK) || GetItemCount() == 0) return 0;
  SetFocus();
  int top = GetTopIndex();
  TRect r;
  if (!GetItemRect(top, &r, LVIR_BOUNDS) || r.Height() <= 0) return 0;
  // With top row 10 starting at y 20, rows 16 high and a click at y 55, 35 / 16 = 2 gives row 12.
  // A click just above r.top would also divide to 0, hence the test of p.y below.
  int row = top + (p.y - r.top) / r.Height();
  // Below the last row nothing is chosen: every row loses the selection.
  FocusItem(row < GetItemCount() && p.y >= r.top ? row : -1);
  if (message == WM_LBUTTONDBLCLK && idDblClkCmd && pOwner) pOwner->PostCmd(idDblClkCmd, 0);
  return 1;
}

int TRListView::Key(TMsg& msg) {
  if (msg.message != WM_KEYDOWN) return 0;
  int id;
  switch (msg.wParam) {
    case VK_RETURN: id = idReturnCmd; break;
    case VK_INSERT: id = idInsertCmd; break;
    case VK_DELETE: id = idDeleteCmd; break;
    default: return 0;
  }
  if (id && pOwner) pOwner->SendCmd(id, 0);
  // Enter, Insert and Delete count as handled even when no command is linked.
  return 1;
}
