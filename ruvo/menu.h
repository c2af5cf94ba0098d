// Menus in the library's terms: one menu handle per object, never
// destroyed unless Destroy is called.
#pragma once
#include "desktop/menu.h"
#include "desktop/user.h"
#include "ruvo/gdiobj.h"
#include "ruvo/geometry.h"

class TWin;

// Copying an object copies just the handle, so several objects can name one menu, and once it is
// destroyed through one of them the handle in the others is stale.
class TMenu {
 public:
  HMENU hMenu;

  TMenu() : hMenu(CreateMenu()) {}
  explicit TMenu(HMENU menu) : hMenu(menu) {}
  explicit TMenu(MENUITEMTEMPLATEHEADER& menuTemplate) : hMenu(LoadMenuIndirectA(&menuTemplate)) {}
  explicit TMenu(TWin* win);
  TMenu(const TMenu& o) = default;
  // The previous menu is left as it was, so a caller that still has to free it must keep its
  // handle before assigning.
  TMenu& operator=(HMENU menu) { hMenu = menu; return *this; }
  TMenu& operator=(const TMenu& o) = default;
  ~TMenu() {}

  void Destroy();
  HMENU operator()() const { return hMenu; }
  bool operator==(const TMenu& o) const { return hMenu == o.hMenu; }

  int Count() const { return GetMenuItemCount(hMenu); }
  UINT ItemID(int position) const { return GetMenuItemID(hMenu, position); }
  int ItemPos(int id) const;
  int SubMenuIndex(HMENU sub) const;
  int SubMenuIndex(const TMenu& sub) const { return SubMenuIndex(sub.hMenu); }
  // Without MF_BYPOSITION in flags, item is a command id; with it, a zero-based position.
  // CheckItem, EnableItem, Insert, Modify, Remove and Delete read their flags the same way.
  UINT State(int item, UINT flags) const { return GetMenuState(hMenu, UINT(item), flags); }
  int GetText(int item, char* buffer, int size, UINT flags) const {
    return GetMenuStringA(hMenu, UINT(item), buffer, size, flags);
  }
  // MF_UNCHECKED is zero, so a zero check needs no flag of its own to clear the mark.
  DWORD CheckItem(int item, int check, UINT flags) {
    return CheckMenuItem(hMenu, UINT(item), flags | (check ? MF_CHECKED : 0));
  }
  BOOL EnableItem(int item, int enable, UINT flags) {
    return EnableMenuItem(hMenu, UINT(item), flags | (enable ? 0 : MF_GRAYED));
  }
  BOOL HiliteItem(TWin* win, int item, int hilite, UINT flags);
  BOOL TrackPopup(TWin* owner, TPoint screenPoint);

  BOOL Append(int id, const char* text, UINT flags) { return AppendMenuA(hMenu, flags, UINT_PTR(id), text); }
  // The submenu's handle travels in the place of the id. From then on the parent menu destroys the
  // submenu together with itself, so sub must not be destroyed separately.
  BOOL Append(TMenu& sub, const char* text) { return AppendMenuA(hMenu, MF_POPUP, UINT_PTR(sub.hMenu), text); }
  BOOL AppendSep() { return AppendMenuA(hMenu, MF_SEPARATOR, 0, nullptr); }
  HMENU AppendPopup(const char* text);
  BOOL Insert(int position, int id, const char* text, UINT flags) {
    return InsertMenuA(hMenu, UINT(position), flags, UINT_PTR(id), text);
  }
  BOOL Insert(int position, TMenu& sub, const char* text, UINT flags) {
    return InsertMenuA(hMenu, UINT(position), flags | MF_POPUP, UINT_PTR(sub.hMenu), text);
  }
  BOOL InsertSep(int position, UINT flags) {
    return InsertMenuA(hMenu, UINT(position), flags | MF_SEPARATOR, 0, nullptr);
  }
  HMENU InsertPopup(int position, const char* text, UINT flags);
  BOOL Modify(int position, int id, const char* text, UINT flags) {
    return ModifyMenuA(hMenu, UINT(position), flags, UINT_PTR(id), text);
  }
  // A submenu that the replaced item opened is destroyed by ModifyMenuA, which makes older handles
  // to it stale.
  BOOL Modify(int position, TMenu& sub, const char* text, UINT flags) {
    return ModifyMenuA(hMenu, UINT(position), flags | MF_POPUP, UINT_PTR(sub.hMenu), text);
  }
  // Detaches a submenu but leaves it alive for reuse, whereas Delete destroys it along with the
  // item.
  BOOL Remove(int position, UINT flags) { return RemoveMenu(hMenu, UINT(position), flags); }
  BOOL Delete(int position, UINT flags) { return DeleteMenu(hMenu, UINT(position), flags); }
  // The menu does not take over the bitmaps, so both must stay alive as long as the item shows
  // them.
  BOOL SetBitMaps(int position, TBitMap& unchecked, TBitMap& checked, UINT flags) {
    return SetMenuItemBitmaps(hMenu, UINT(position), flags, unchecked.GetHandle(), checked.GetHandle());
  }
};

// The handle is null when the item at that position opens no submenu.
class TSubMenu : public TMenu {
 public:
  TSubMenu(TMenu& menu, int position) : TMenu(GetSubMenu(menu.hMenu, position)) {}
};

class TPopupMenu : public TMenu {
 public:
  TPopupMenu() : TMenu(CreatePopupMenu()) {}
};

class TSysMenu : public TMenu {
 public:
  explicit TSysMenu(TWin* win);
  void Revert(TWin* win);
};
