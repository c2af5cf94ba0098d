/*
 * Moves data between a list box and the application's TListData. SetList empties the box, has the
 * source fill it and selects the line pSel names; SetData only repeats that selection. GetData
 * goes the other way, writing the current index to pSel and passing the chosen line's text and
 * value to Selected. That text sits in a shared buffer, so it lasts only until the buffer's next
 * use.
 */
#include "ruvo/listbox.h"

#include <string>

#include "ruvo/app.h"
#include "ruvo/dc.h"
#include "ruvo/itemsource.h"

namespace {

// An item's text into the application's shared buffer, cut to its size.
const char* selectedText(TWin* list, int index) {
  static char fallback[1];
  fallback[0] = 0;
  TApp* app = TApp::TheApp;
  LRESULT n = list->SendMsg(LB_GETTEXTLEN, WPARAM(index), LPARAM(0));
  if (n < 0) return fallback;
  // LB_GETTEXTLEN leaves out the terminator, hence one more byte.
  std::string text(size_t(n) + 1, '\0');
  list->SendMsg(LB_GETTEXT, WPARAM(index), text.data());
  if (!app) return fallback;
  snprintf(app->szText, sizeof app->szText, "%s", text.c_str());
  return app->szText;
}

bool legacyLook() {
  TSystem* sys = TSystem::GetSystem();
  return TApp::TheApp && TApp::TheApp->b3DLook && sys && !sys->bNewShell;
}

}  // namespace

int TListData::FillList(TListBox* list, int redraw) {
  return itemsource::FillBox(*this, list, LB_SETITEMDATA, redraw);
}

void TListBox::SetList(TListData* data, int redraw) {
  pListData = data;
  // Null unlinks the source but leaves the lines in the box.
  if (!data) return;
  Clear();
  if (data->FillList(this, redraw)) SetSel(data->pSel ? *data->pSel : 0);
}

void TListBox::SetData() {
  if (pListData && pListData->pSel) SetSel(*pListData->pSel);
}

int TListBox::GetData() {
  if (!pListData) return 0;
  int sel = GetSel();
  // Compared before pSel is overwritten: with 2 stored and 4 selected, GetData returns 1 and
  // stores 4. With no selection a negative index is stored and Selected is not called.
  int changed = pListData->pSel && *pListData->pSel != sel;
  if (pListData->pSel) *pListData->pSel = sel;
  if (sel >= 0) pListData->Selected(selectedText(this, sel), ULONG_PTR(SendMsg(LB_GETITEMDATA, WPARAM(sel), LPARAM(0))));
  return changed;
}

void TListBox::SetIntegralHeight(int count, int itemHeight) {
  if (itemHeight <= 0) itemHeight = GetItemHeight(0);
  if (itemHeight <= 0) return;
  TRect window, client;
  WindowRect(window);
  ClientRect(client);
  // Without a count, keeps the whole rows that fit: client height 100 and item height 16 give 6,
  // so with a border of 4 the window becomes 6 * 16 + 4 = 100 high.
  if (count <= 0) count = client.Height() / itemHeight;
  int border = window.Height() - client.Height();
  SetWindowPos(hWnd, nullptr, 0, 0, window.Width(), count * itemHeight + border, SWP_NOMOVE | SWP_NOZORDER);
}

// The sunken frame of the legacy look, drawn in the parent around the list
// and its scroll bar.
void TListBox::Paint3D() {
  TWin* parent = GetParent();
  if (!legacyLook() || !parent) return;
  TRect r;
  WindowRect(r);
  parent->Screen2Client(r);
  r.left -= 2, r.top -= 2, r.right += 1, r.bottom += 1;
  if (Style() & WS_VSCROLL) r.right += GetSystemMetrics(SM_CXVSCROLL) - 1;
  TWinDC dc(parent);
  dc.PaintShadow(r, 1);
}
