// What list and combo boxes share inside the library: filling the box from
// an application's data source.
#pragma once
#include "ruvo/win.h"

namespace itemsource {

// Fills the box from the source (FirstItem, NextItem, GetItemText and
// GetItemData, as TListData and TComboData have them); setItemData is the
// box's message that gives a line its value. The first item stays on top
// even when the box sorts. 0 when there is no item.
template <class Source, class Box>
int FillBox(Source& source, Box* box, UINT setItemData, int redraw) {
  if (!box || !source.FirstItem()) return 0;
  box->SetRedraw(0);
  char text[256];
  while (source.NextItem()) {
    source.GetItemText(text, sizeof text);
    text[sizeof text - 1] = 0;
    // The value goes with the line the text went to (a sorted box puts it
    // in its place).
    int at = box->Append(text);
    if (at >= 0) box->SendMsg(setItemData, WPARAM(at), LPARAM(source.GetItemData()));
  }
  if (redraw) box->SetRedraw(1);
  source.FirstItem();
  source.GetItemText(text, sizeof text);
  text[sizeof text - 1] = 0;
  if (box->Insert(text, 0) >= 0) box->SendMsg(setItemData, 0, LPARAM(source.GetItemData()));
  if (redraw) box->Invalidate(1);
  return 1;
}

}  // namespace itemsource
