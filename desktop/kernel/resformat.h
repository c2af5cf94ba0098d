// Binary forms of module resources, as the resource compiler writes them
// and the layer reads them. Little-endian, packed, 8-bit text.
//
//   RT_STRING       the text, NUL-terminated (one resource per string id)
//   RT_BITMAP       a bitmap file without its 14-byte file header
//   RT_ICON         the same as a bitmap; magenta (255, 0, 255) pixels are
//                   transparent
//   RT_CURSOR       CURSORHEADER, then the picture as for RT_ICON
//   RT_MENU         MENUITEMTEMPLATEHEADER, then the items (below)
//   RT_ACCELERATOR  an array of ACCEL
//   RT_DIALOG       DLGTEMPLATE and its strings, then the items (below)
#pragma once
#include "desktop/kernel/wintypes.h"

#pragma pack(push, 1)
struct CURSORHEADER {
  WORD xHotspot, yHotspot;
};

// A menu template: the header, then items in order. Each item is the WORD
// mtOption (MF_* flags; MF_END marks the last item of a level), the WORD
// mtID unless the item is MF_POPUP, and its NUL-terminated text. A popup's
// items follow it directly.
struct MENUITEMTEMPLATEHEADER {
  WORD versionNumber;  // 0
  WORD offset;         // bytes from the end of the header to the first item
};

// A dialog template: this record, then three NUL-terminated strings (menu,
// class, title: empty for none), then, with DS_SETFONT, a WORD point size
// and the face name. Each of the cdit items starts on a 4-byte boundary of
// the template: DLGITEMTEMPLATE, the class name, the title (a title "#n"
// names resource n, for icons of "Static" items) and a WORD count of
// creation bytes that follow.
struct DLGTEMPLATE {
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;
  short x, y, cx, cy;
};

struct DLGITEMTEMPLATE {
  DWORD style;
  DWORD dwExtendedStyle;
  short x, y, cx, cy;
  WORD id;
};
#pragma pack(pop)

#define MF_END 0x0080
#define DS_SETFONT 0x40L
