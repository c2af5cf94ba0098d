// The common controls of the desktop layer: image lists, the tree view
// ("SysTreeView32"), the report list view ("SysListView32") and the header
// ("SysHeader32"). Message numbers and notification codes keep the values
// the library's callers know; label editing and drag images are refused.
#pragma once
#include "desktop/kernel/wintypes.h"

// The two handle types point to structs that are declared but not defined here, so callers can
// pass them about and compare them but cannot look inside. As the struct types differ, the
// compiler rejects an image list passed where a tree item is expected.
struct HIMAGELIST__;
typedef HIMAGELIST__* HIMAGELIST;
struct HTREEITEM__;
typedef HTREEITEM__* HTREEITEM;

#define WC_TREEVIEWA "SysTreeView32"
#define WC_LISTVIEWA "SysListView32"
#define WC_HEADERA "SysHeader32"

// Registers the three classes (also done by the first use of any of them).
void InitCommonControls();

// --- Notifications of every control ----------------------------------------
#define NM_CLICK (-2)
// The codes are negative. Held in an unsigned 32-bit field, NM_DBLCLK (-3) reads 0xFFFFFFFD, so
// compare both sides with the same signedness.
#define NM_DBLCLK (-3)
#define NM_RETURN (-4)
#define NM_SETFOCUS (-7)
#define NM_KILLFOCUS (-8)

// --- Image lists ---------------------------------------------------------------
#define ILC_MASK 0x0001
#define ILC_COLOR 0x0000
// A colour depth is combined with ILC_MASK by OR: a masked 32-bit list is 0x0021. ILC_COLOR is
// zero and cannot be tested for as a bit.
#define ILC_COLOR32 0x0020
#define ILD_NORMAL 0x0000
#define ILD_TRANSPARENT 0x0001
#define ILD_MASK 0x0010
#define ILD_SELECTED 0x0004
// RGB() leaves the top byte zero, so neither of these two markers can collide with a real colour.
// Compare the whole value; masking off the top byte would turn CLR_DEFAULT into black.
#define CLR_NONE 0xFFFFFFFFu
#define CLR_DEFAULT 0xFF000000u

// cx and cy set one size for the whole list, so images of different sizes need separate lists.
// Pair a created list with ImageList_Destroy.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor);
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
BOOL ImageList_Remove(HIMAGELIST list, int index);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color);
COLORREF ImageList_GetBkColor(HIMAGELIST list);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC dc, int x, int y, int dx, int dy, COLORREF bk, COLORREF fg,
                      UINT style);
// Dragging keeps its state but shows nothing.
BOOL ImageList_BeginDrag(HIMAGELIST list, int index, int dxHotspot, int dyHotspot);
// Ending and moving a drag take no list argument, so they depend on the state kept since
// ImageList_BeginDrag.
void ImageList_EndDrag();
BOOL ImageList_DragEnter(HWND lock, int x, int y);
BOOL ImageList_DragLeave(HWND lock);
BOOL ImageList_DragMove(int x, int y);
BOOL ImageList_DragShowNolock(BOOL show);

// --- Tree view ----------------------------------------------------------------
#define TVS_HASBUTTONS 0x0001
#define TVS_HASLINES 0x0002
#define TVS_LINESATROOT 0x0004
#define TVS_EDITLABELS 0x0008
#define TVS_DISABLEDRAGDROP 0x0010
#define TVS_SHOWSELALWAYS 0x0020
// The style bits of a control stay in the low 16 bits of the window style; 0x8000 is the last free
// place below the general WS_ bits.
#define TVS_NOHSCROLL 0x8000

// These four are markers, not addresses of items: compare them before following a handle. The cast
// through intptr_t extends the sign, so in a 64-bit build TVI_ROOT becomes 0xFFFFFFFFFFFF0000 and
// TVI_FIRST, TVI_LAST and TVI_SORT the next three values.
#define TVI_ROOT ((HTREEITEM)(intptr_t)-0x10000)
#define TVI_FIRST ((HTREEITEM)(intptr_t)-0x0FFFF)
#define TVI_LAST ((HTREEITEM)(intptr_t)-0x0FFFE)
#define TVI_SORT ((HTREEITEM)(intptr_t)-0x0FFFD)

// Bits for TVITEMA.mask, which name the fields that count in a call. Text and parameter together
// are 0x0005; a field without its bit is not to be relied on.
#define TVIF_TEXT 0x0001
#define TVIF_IMAGE 0x0002
#define TVIF_PARAM 0x0004
#define TVIF_STATE 0x0008
#define TVIF_HANDLE 0x0010
#define TVIF_SELECTEDIMAGE 0x0020
#define TVIF_CHILDREN 0x0040

// State bits go with a mask of the bits meant: state 0x0010 with stateMask 0x0010 asks for bold
// and leaves the selection bit 0x0002 out of the change.
#define TVIS_SELECTED 0x0002
#define TVIS_DROPHILITED 0x0008
#define TVIS_BOLD 0x0010
#define TVIS_EXPANDED 0x0020
#define TVIS_EXPANDEDONCE 0x0040

// TVE_TOGGLE is 3, the same bits as collapse and expand together, so compare the action as a
// number: testing it with & TVE_COLLAPSE would also match a toggle. TVE_COLLAPSERESET is a flag
// added on top, as in 0x8001.
#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND 0x0002
#define TVE_TOGGLE 0x0003
#define TVE_COLLAPSERESET 0x8000

// Relation codes, not flags: TVGN_NEXTVISIBLE (6) contains the bits of TVGN_CHILD (4) and
// TVGN_PREVIOUS (2), so use equality or a switch.
#define TVGN_ROOT 0x0000
#define TVGN_NEXT 0x0001
#define TVGN_PREVIOUS 0x0002
#define TVGN_PARENT 0x0003
#define TVGN_CHILD 0x0004
#define TVGN_FIRSTVISIBLE 0x0005
#define TVGN_NEXTVISIBLE 0x0006
#define TVGN_PREVIOUSVISIBLE 0x0007
#define TVGN_DROPHILITE 0x0008
#define TVGN_CARET 0x0009
#define TVGN_LASTVISIBLE 0x000A

#define TVSIL_NORMAL 0
// The value 1 is not used, so an array indexed by these codes needs three places, not two.
#define TVSIL_STATE 2

#define TVHT_NOWHERE 0x0001
#define TVHT_ONITEMICON 0x0002
#define TVHT_ONITEMLABEL 0x0004
// The combined value is 0x0006, icon or label. A hit on the indent, the button or the space to the
// right does not match it.
#define TVHT_ONITEM (TVHT_ONITEMICON | TVHT_ONITEMLABEL)
#define TVHT_ONITEMINDENT 0x0008
#define TVHT_ONITEMBUTTON 0x0010
#define TVHT_ONITEMRIGHT 0x0020
// The outside bits can be combined: above and to the left is 0x0900.
#define TVHT_ABOVE 0x0100
#define TVHT_BELOW 0x0200
#define TVHT_TORIGHT 0x0400
#define TVHT_TOLEFT 0x0800

#define TVC_UNKNOWN 0x0000
#define TVC_BYMOUSE 0x0001
#define TVC_BYKEYBOARD 0x0002

// Message numbers are a base plus an offset, so TVM_GETITEMA is 0x110C. The bases of list view,
// tree view and header lie 0x100 apart; an offset of 0x100 or more would run into the next
// control's range. Offset 3 has no name here.
#define TV_FIRST 0x1100
#define TVM_INSERTITEMA (TV_FIRST + 0)
#define TVM_DELETEITEM (TV_FIRST + 1)
#define TVM_EXPAND (TV_FIRST + 2)
#define TVM_GETITEMRECT (TV_FIRST + 4)
#define TVM_GETCOUNT (TV_FIRST + 5)
#define TVM_GETINDENT (TV_FIRST + 6)
#define TVM_SETINDENT (TV_FIRST + 7)
#define TVM_GETIMAGELIST (TV_FIRST + 8)
#define TVM_SETIMAGELIST (TV_FIRST + 9)
#define TVM_GETNEXTITEM (TV_FIRST + 10)
#define TVM_SELECTITEM (TV_FIRST + 11)
#define TVM_GETITEMA (TV_FIRST + 12)
#define TVM_SETITEMA (TV_FIRST + 13)
#define TVM_EDITLABELA (TV_FIRST + 14)
#define TVM_GETEDITCONTROL (TV_FIRST + 15)
#define TVM_GETVISIBLECOUNT (TV_FIRST + 16)
#define TVM_HITTEST (TV_FIRST + 17)
#define TVM_CREATEDRAGIMAGE (TV_FIRST + 18)
#define TVM_SORTCHILDREN (TV_FIRST + 19)
#define TVM_ENSUREVISIBLE (TV_FIRST + 20)
#define TVM_SORTCHILDRENCB (TV_FIRST + 21)
#define TVM_ENDEDITLABELNOW (TV_FIRST + 22)
#define TVM_GETISEARCHSTRINGA (TV_FIRST + 23)

// Notification codes count downwards from their base: TVN_SELCHANGEDA is -402. The bases -100,
// -300 and -400 keep list view, header and tree view codes apart in a parent that handles all
// three.
#define TVN_FIRST (-400)
#define TVN_SELCHANGINGA (TVN_FIRST - 1)
#define TVN_SELCHANGEDA (TVN_FIRST - 2)
#define TVN_ITEMEXPANDINGA (TVN_FIRST - 5)
#define TVN_ITEMEXPANDEDA (TVN_FIRST - 6)
#define TVN_DELETEITEMA (TVN_FIRST - 9)
#define TVN_KEYDOWN (TVN_FIRST - 12)
// The names without the A are the same numbers, so a switch that lists both spellings fails to
// compile with a duplicate case.
#define TVN_SELCHANGING TVN_SELCHANGINGA
#define TVN_SELCHANGED TVN_SELCHANGEDA
#define TVN_ITEMEXPANDING TVN_ITEMEXPANDINGA
#define TVN_ITEMEXPANDED TVN_ITEMEXPANDEDA
#define TVN_DELETEITEM TVN_DELETEITEMA

// One struct serves both directions: pszText is text to store when setting, and the caller's
// buffer when reading, with cchTextMax as its size. Set mask before the call, since it decides
// which of the other fields have a meaning.
struct TVITEMA {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  char* pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
};
typedef TVITEMA TVITEM;

struct TVINSERTSTRUCTA {
  HTREEITEM hParent;
  // Takes either a sibling's handle or one of the markers TVI_FIRST, TVI_LAST and TVI_SORT.
  HTREEITEM hInsertAfter;
  TVITEMA item;
};
typedef TVINSERTSTRUCTA TVINSERTSTRUCT;

struct NMTREEVIEWA {
  // The header has to stay the first field: a WM_NOTIFY handler receives an NMHDR pointer and
  // casts it to this struct once it has read the code.
  NMHDR hdr;
  UINT action;
  TVITEMA itemOld;
  TVITEMA itemNew;
  POINT ptDrag;
};
typedef NMTREEVIEWA NMTREEVIEW;

// The caller fills pt; the answer comes back in flags (TVHT_*) and hItem.
struct TVHITTESTINFO {
  POINT pt;
  UINT flags;
  HTREEITEM hItem;
};

// The first two arguments are the lParam values of two items, not their handles, so items need a
// meaningful lParam before such a sort. The third is TVSORTCB.lParam.
typedef int (*PFNTVCOMPARE)(LPARAM a, LPARAM b, LPARAM sort);
struct TVSORTCB {
  HTREEITEM hParent;
  PFNTVCOMPARE lpfnCompare;
  LPARAM lParam;
};

// --- Header -------------------------------------------------------------------
#define HDS_BUTTONS 0x0002

// These bits differ from the list view's column bits: text is 0x0002 here but 0x0004 in LVCF_TEXT,
// so a mask cannot be copied from one struct to the other.
#define HDI_WIDTH 0x0001
#define HDI_TEXT 0x0002
#define HDI_FORMAT 0x0004
#define HDI_LPARAM 0x0008
#define HDI_IMAGE 0x0020
#define HDI_ORDER 0x0080

// Alignment is a number in the low two bits with left as zero. Mask with 3 before comparing: a
// right-aligned text column has 0x4001.
#define HDF_LEFT 0x0000
#define HDF_RIGHT 0x0001
#define HDF_CENTER 0x0002
#define HDF_STRING 0x4000

#define HHT_NOWHERE 0x0001
#define HHT_ONHEADER 0x0002
#define HHT_ONDIVIDER 0x0004
#define HHT_ABOVE 0x0100
#define HHT_BELOW 0x0200
#define HHT_TORIGHT 0x0400
#define HHT_TOLEFT 0x0800

#define HDM_FIRST 0x1200
#define HDM_GETITEMCOUNT (HDM_FIRST + 0)
#define HDM_INSERTITEMA (HDM_FIRST + 1)
#define HDM_DELETEITEM (HDM_FIRST + 2)
#define HDM_GETITEMA (HDM_FIRST + 3)
#define HDM_SETITEMA (HDM_FIRST + 4)
#define HDM_LAYOUT (HDM_FIRST + 5)
#define HDM_HITTEST (HDM_FIRST + 6)

#define HDN_FIRST (-300)
#define HDN_ITEMCLICKA (HDN_FIRST - 2)
#define HDN_ITEMCLICK HDN_ITEMCLICKA

struct HDITEMA {
  UINT mask;
  int cxy;
  char* pszText;
  HBITMAP hbm;
  int cchTextMax;
  int fmt;
  LPARAM lParam;
  int iImage;
  int iOrder;
};
typedef HDITEMA HDITEM;

struct HDHITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
};

struct HDLAYOUT {
  // Both fields point to the caller's own structs, which must exist while HDM_LAYOUT runs.
  RECT* prc;
  WINDOWPOS* pwpos;
};

struct NMHEADERA {
  NMHDR hdr;
  int iItem;
  int iButton;
  HDITEMA* pitem;
};
typedef NMHEADERA NMHEADER;

// --- List view -----------------------------------------------------------------
#define LVS_ICON 0x0000
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
// The view type is a two-bit number. LVS_LIST (3) includes the bit of LVS_REPORT (1), so test
// (style & LVS_TYPEMASK) == LVS_REPORT rather than the bit alone.
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_NOSORTHEADER 0x8000
#define LVS_NOCOLUMNHEADER 0x4000

#define LVIF_TEXT 0x0001
#define LVIF_IMAGE 0x0002
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008

#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002

#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002

#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2

#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002

#define LVFI_PARAM 0x0001
#define LVFI_STRING 0x0002
#define LVFI_PARTIAL 0x0008

#define LVHT_NOWHERE 0x0001
#define LVHT_ONITEMICON 0x0002
#define LVHT_ONITEMLABEL 0x0004
#define LVHT_ONITEM (LVHT_ONITEMICON | LVHT_ONITEMLABEL)
// Above and below have other values here than in the tree view and the header, where they are
// 0x0100 and 0x0200. Test a result with the names of its own control.
#define LVHT_ABOVE 0x0008
#define LVHT_BELOW 0x0010

#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1

#define LVM_FIRST 0x1000
#define LVM_GETBKCOLOR (LVM_FIRST + 0)
#define LVM_SETBKCOLOR (LVM_FIRST + 1)
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_GETITEMA (LVM_FIRST + 5)
#define LVM_SETITEMA (LVM_FIRST + 6)
#define LVM_INSERTITEMA (LVM_FIRST + 7)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETCALLBACKMASK (LVM_FIRST + 10)
#define LVM_SETCALLBACKMASK (LVM_FIRST + 11)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_FINDITEMA (LVM_FIRST + 13)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_SETITEMPOSITION (LVM_FIRST + 15)
#define LVM_GETITEMPOSITION (LVM_FIRST + 16)
#define LVM_GETSTRINGWIDTHA (LVM_FIRST + 17)
#define LVM_HITTEST (LVM_FIRST + 18)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_SCROLL (LVM_FIRST + 20)
#define LVM_REDRAWITEMS (LVM_FIRST + 21)
#define LVM_ARRANGE (LVM_FIRST + 22)
#define LVM_EDITLABELA (LVM_FIRST + 23)
#define LVM_GETEDITCONTROL (LVM_FIRST + 24)
#define LVM_GETCOLUMNA (LVM_FIRST + 25)
#define LVM_SETCOLUMNA (LVM_FIRST + 26)
#define LVM_INSERTCOLUMNA (LVM_FIRST + 27)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_CREATEDRAGIMAGE (LVM_FIRST + 33)
#define LVM_GETVIEWRECT (LVM_FIRST + 34)
#define LVM_GETTEXTCOLOR (LVM_FIRST + 35)
#define LVM_SETTEXTCOLOR (LVM_FIRST + 36)
#define LVM_GETTEXTBKCOLOR (LVM_FIRST + 37)
#define LVM_SETTEXTBKCOLOR (LVM_FIRST + 38)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_GETORIGIN (LVM_FIRST + 41)
#define LVM_UPDATE (LVM_FIRST + 42)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_GETITEMTEXTA (LVM_FIRST + 45)
#define LVM_SETITEMTEXTA (LVM_FIRST + 46)
#define LVM_SETITEMCOUNT (LVM_FIRST + 47)
#define LVM_SORTITEMS (LVM_FIRST + 48)
#define LVM_SETITEMPOSITION32 (LVM_FIRST + 49)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_GETITEMSPACING (LVM_FIRST + 51)
#define LVM_GETISEARCHSTRINGA (LVM_FIRST + 52)
// Listed last but numbered 31, between LVM_SETCOLUMNWIDTH (30) and LVM_CREATEDRAGIMAGE (33). Look
// here too before giving an offset a new name.
#define LVM_GETHEADER (LVM_FIRST + 31)

#define LVN_FIRST (-100)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_DELETEITEM (LVN_FIRST - 3)
#define LVN_COLUMNCLICK (LVN_FIRST - 8)
#define LVN_KEYDOWN (LVN_FIRST - 55)

struct LVITEMA {
  UINT mask;
  int iItem;
  // Zero means the item itself, the first column; further columns count from 1.
  int iSubItem;
  UINT state;
  UINT stateMask;
  char* pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};
typedef LVITEMA LVITEM;

struct LVCOLUMNA {
  UINT mask;
  int fmt;
  int cx;
  char* pszText;
  int cchTextMax;
  int iSubItem;
};
typedef LVCOLUMNA LVCOLUMN;

// flags decides what is compared: LVFI_PARAM goes with lParam, LVFI_STRING and LVFI_PARTIAL with
// psz.
struct LVFINDINFOA {
  UINT flags;
  const char* psz;
  LPARAM lParam;
  POINT pt;
  UINT vkDirection;
};
typedef LVFINDINFOA LVFINDINFO;

struct LVHITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
  int iSubItem;
};

struct NMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  // New and old state together show what changed. With old 0x0001 and new 0x0003, new & ~old gives
  // 0x0002: the item has just been selected.
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
};

typedef int (*PFNLVCOMPARE)(LPARAM a, LPARAM b, LPARAM sort);
