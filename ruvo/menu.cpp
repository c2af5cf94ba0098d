/*
 * Finds, highlights and adds entries through a Win32 menu handle, and opens a window's menu bar or
 * system menu. New popups are created empty and returned as raw handles for the caller to fill.
 * Once attached, a popup belongs to its menu and is destroyed with it.
 */
#include "ruvo/menu.h"

#include "ruvo/win.h"

TMenu::TMenu(TWin* win) : hMenu(win ? GetMenu(win->hWnd) : nullptr) {}

void TMenu::Destroy() {
  DestroyMenu(hMenu);
  hMenu = nullptr;
}

int TMenu::ItemPos(int id) const {
  int n = Count();
  // Looks at this level only; entries that open a submenu are passed over, and the first match
  // wins.
  for (int i = 0; i < n; ++i)
    if (GetSubMenu(hMenu, i) == nullptr && int(ItemID(i)) == id) return i;
  return -1;
}

int TMenu::SubMenuIndex(HMENU sub) const {
  int n = Count();
  for (int i = 0; i < n; ++i)
    if (sub && GetSubMenu(hMenu, i) == sub) return i;
  return -1;
}

BOOL TMenu::HiliteItem(TWin* win, int item, int hilite, UINT flags) {
  // item is a command id unless flags holds MF_BYPOSITION.
  return win ? HiliteMenuItem(win->hWnd, hMenu, UINT(item), flags | (hilite ? MF_HILITE : 0)) : FALSE;
}

BOOL TMenu::TrackPopup(TWin* owner, TPoint screenPoint) {
  return TrackPopupMenu(hMenu, TPM_LEFTBUTTON, screenPoint.x, screenPoint.y, 0, owner ? owner->hWnd : nullptr,
                        nullptr);
}

// The new menu is destroyed again when it cannot be appended.
HMENU TMenu::AppendPopup(const char* text) {
  HMENU sub = CreateMenu();
  if (AppendMenuA(hMenu, MF_POPUP, UINT_PTR(sub), text)) return sub;
  DestroyMenu(sub);
  return nullptr;
}

HMENU TMenu::InsertPopup(int position, const char* text, UINT flags) {
  HMENU sub = CreateMenu();
  // Without MF_BYPOSITION in flags, position is the command id of the entry to insert before.
  if (InsertMenuA(hMenu, UINT(position), flags | MF_POPUP, UINT_PTR(sub), text)) return sub;
  DestroyMenu(sub);
  return nullptr;
}

TSysMenu::TSysMenu(TWin* win) : TMenu(win ? GetSystemMenu(win->hWnd, FALSE) : HMENU(nullptr)) {}

// With TRUE, Windows restores the default system menu and returns null, so hMenu is null
// afterwards; a new TSysMenu gets the restored one.
void TSysMenu::Revert(TWin* win) { hMenu = win ? GetSystemMenu(win->hWnd, TRUE) : nullptr; }
