#include "ruvo/listbox.h"

#include <string>

#include "ruvo/app.h"
#include "ruvo/dc.h"

namespace {

// An item's text into the application's shared buffer, cut to its size.
const char* selectedText(TWin* list, int index) {
  static char fallback[1];
  fallback[0] = 0;
  TApp* app = TApp::TheApp;
  LRESULT n = list->SendMsg(LB_GETTEXTLEN, WPARAM(index), LPARAM(0));
  if (n < 0) return fallback;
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
  if (!list || !FirstItem()) return 0;
  list->SetRedraw(0);
  char text[256];
  while (NextItem()) {
    GetItemText(text, sizeof text);
    text[sizeof text - 1] = 0;
    // The data goes with the line the text went to (a sorted list puts it
    // in its place).
    int at = list->Append(text);
    if (at >= 0) list->SendMsg(LB_SETITEMDATA, WPARAM(at), LPARAM(GetItemData()));
  }
  if (redraw) list->SetRedraw(1);
  FirstItem();
  GetItemText(text, sizeof text);
  text[sizeof text - 1] = 0;
  if (list->Insert(text, 0) >= 0) list->SendMsg(LB_SETITEMDATA, 0, LPARAM(GetItemData()));
  if (redraw) list->Invalidate(1);
  return 1;
}

void TListBox::SetList(TListData* data, int redraw) {
  pListData = data;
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
