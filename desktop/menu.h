// Menus of the desktop layer: menu handles with their items, templates,
// the system menu, and popup menus with their own modal loop.
#pragma once
#include "desktop/kernel/wintypes.h"

struct MENUITEMTEMPLATEHEADER;

// Some bits have two meanings, told apart by the call they are used in: 0x0080 is MF_CHANGE or
// MF_HILITE, 0x0100 is MF_APPEND or MF_OWNERDRAW, 0x1000 is MF_REMOVE or MF_DEFAULT.
#define MF_INSERT 0x0000
#define MF_CHANGE 0x0080
#define MF_APPEND 0x0100
#define MF_DELETE 0x0200
#define MF_REMOVE 0x1000
// Zero, so an item argument is a command id unless MF_BYPOSITION is set. Test for MF_BYPOSITION,
// since masking with this one never matches. With 0x0400, item 2 is the third entry.
#define MF_BYCOMMAND 0x0000
#define MF_BYPOSITION 0x0400
#define MF_SEPARATOR 0x0800
#define MF_ENABLED 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_UNCHECKED 0x0000
#define MF_CHECKED 0x0008
#define MF_STRING 0x0000
#define MF_BITMAP 0x0004
#define MF_OWNERDRAW 0x0100
#define MF_MENUBARBREAK 0x0020
#define MF_MENUBREAK 0x0040
#define MF_UNHILITE 0x0000
#define MF_HILITE 0x0080
#define MF_HELP 0x4000
#define MF_MOUSESELECT 0x8000
#define MF_DEFAULT 0x1000

// The zero values here cannot be tested with a mask: left button, left and top alignment hold when
// no competing bit is set.
#define TPM_LEFTBUTTON 0x0000
#define TPM_RIGHTBUTTON 0x0002
#define TPM_LEFTALIGN 0x0000
#define TPM_CENTERALIGN 0x0004
#define TPM_RIGHTALIGN 0x0008
#define TPM_TOPALIGN 0x0000
#define TPM_VCENTERALIGN 0x0010
#define TPM_BOTTOMALIGN 0x0020
#define TPM_NONOTIFY 0x0080
// Makes TrackPopupMenu return the chosen command id instead of a success flag, and 0 when nothing
// is chosen.
#define TPM_RETURNCMD 0x0100

#define SC_SEPARATOR 0xF00F

HMENU CreatePopupMenu();
BOOL IsMenu(HMENU menu);
HMENU LoadMenuIndirectA(const MENUITEMTEMPLATEHEADER* menuTemplate);
HMENU GetSubMenu(HMENU menu, int position);
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuStringA(HMENU menu, UINT item, char* buffer, int size, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
BOOL HiliteMenuItem(HWND hwnd, HMENU menu, UINT item, UINT flags);
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, const char* text);
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, const char* text);
BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, const char* text);
// Detaches a popup without destroying it, so its handle stays valid and the caller must free it;
// DeleteMenu destroys the popup along with the item.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
// The default item is drawn in bold; -1 (as UINT) makes none the default.
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags);
BOOL SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked, HBITMAP checked);
LONG GetMenuCheckMarkDimensions();
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* ignored);

namespace kivo::ui {
// Menus alive now (tests check that nothing is left behind).
int liveMenuCount();
}  // namespace kivo::ui
