// Types, handles, messages and constants of our desktop layer. The GUI
// library is written against these names; the values the library's callers
// depend on (mouse messages, dialog answers, wait results) keep their
// customary numbers, everything else is ours.
#pragma once
#include <cstddef>
#include <cstdint>

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
// Fixed at 32 bits, because unsigned long has 64 bits on 64-bit Linux. LONG is fixed for the same
// reason.
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef int32_t LONG;
// The _PTR types are as wide as a pointer, so a pointer or handle survives a round trip through
// them; through a DWORD it would lose its upper half on a 64-bit build.
typedef intptr_t LONG_PTR;
typedef uintptr_t UINT_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t WPARAM;  // pointer-sized: windows pass pointers through both
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef unsigned short ATOM;
// Red is in the low byte, then green, then blue, as RGB below packs them.
typedef DWORD COLORREF;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Opaque handles. Each is a number in a table of the layer, never a pointer
// into it, so a stale handle is refused instead of reaching freed memory.
#define UI_DECLARE_HANDLE(name) struct name##__; typedef struct name##__* name
// Each handle is a pointer to its own struct that is never defined, so the compiler rejects an
// HMENU where an HWND is due, and nothing can be read through one.
UI_DECLARE_HANDLE(HWND);
UI_DECLARE_HANDLE(HINSTANCE);
UI_DECLARE_HANDLE(HMENU);
UI_DECLARE_HANDLE(HICON);
UI_DECLARE_HANDLE(HACCEL);
UI_DECLARE_HANDLE(HHOOK);
UI_DECLARE_HANDLE(HDC);
UI_DECLARE_HANDLE(HGDIOBJ_);
UI_DECLARE_HANDLE(HBRUSH);
UI_DECLARE_HANDLE(HPEN);
UI_DECLARE_HANDLE(HFONT);
UI_DECLARE_HANDLE(HBITMAP);
UI_DECLARE_HANDLE(HRGN);
UI_DECLARE_HANDLE(HPALETTE);
UI_DECLARE_HANDLE(HRSRC);
UI_DECLARE_HANDLE(HDWP);
UI_DECLARE_HANDLE(HMONITOR);
#undef UI_DECLARE_HANDLE
// The same type as HICON, so the compiler does not tell icons from cursors.
typedef HICON HCURSOR;
// One type for both names: a handle from LoadLibraryA goes straight into addResource, which asks
// for an HINSTANCE.
typedef HINSTANCE HMODULE;
// An untyped pointer: typed handles convert to it silently, but the way back needs a cast and is
// not checked.
typedef void* HANDLE;
typedef void* HGDIOBJ;
// Unlike the table handles above, the HGLOBAL from LoadResource is the address of the resource
// bytes, and LockResource returns it unchanged.
typedef void* HGLOBAL;

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INFINITE 0xFFFFFFFFu

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LONG_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef LRESULT (*HOOKPROC)(int code, WPARAM, LPARAM);
// A placeholder signature: cast the result of GetProcAddress to the function's real type before
// calling it.
typedef void* (*FARPROC)();

#define LOWORD(v) ((WORD)((UINT_PTR)(v) & 0xFFFF))
// Takes bits 16 to 31 only, so the upper half of a 64-bit value is ignored.
#define HIWORD(v) ((WORD)(((UINT_PTR)(v) >> 16) & 0xFFFF))
#define LOBYTE(v) ((BYTE)((UINT_PTR)(v) & 0xFF))
// The WORD casts stop a negative low part from filling the high one: MAKELONG(-1, 2) is
// 0x0002FFFF.
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | (((DWORD)(WORD)(hi)) << 16)))
// Going through DWORD avoids sign extension when widening: MAKEWPARAM(0, 0x8000) is 0x80000000,
// with the upper 32 bits clear on a 64-bit build.
#define MAKEWPARAM(lo, hi) ((WPARAM)(DWORD)MAKELONG(lo, hi))
#define MAKELPARAM(lo, hi) ((LPARAM)(DWORD)MAKELONG(lo, hi))
// The cast to short restores the sign, which LOWORD alone loses: a low word of 0xFFF6 gives -10,
// not 65526. Coordinates left of or above the origin need this.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
// Carries an id in a pointer's place, cut to 16 bits. The result is not an address and must not be
// read as text; test with IS_INTRESOURCE first.
#define MAKEINTRESOURCEA(i) ((const char*)(UINT_PTR)((WORD)(i)))
// True for null as well, so code that treats null differently has to test for it beforehand.
#define IS_INTRESOURCE(p) (((UINT_PTR)(p) >> 16) == 0)
// RGB(0x11, 0x22, 0x33) is 0x00332211. Each part is cut to 8 bits, so 256 becomes 0, and the top
// byte stays 0.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)((c) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

struct POINT { LONG x, y; };
struct POINTS { short x, y; };
struct SIZE { LONG cx, cy; };
struct RECT { LONG left, top, right, bottom; };

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  // May hold an id made by MAKEINTRESOURCEA instead of text.
  const char* lpszMenuName;
  const char* lpszClassName;
};

struct CREATESTRUCTA {
  void* lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  // Height comes before width and y before x, the reverse of WINDOWPOS, so a positional
  // initialiser must follow this order.
  int cy, cx, y, x;
  // Signed, so a style with WS_POPUP, the top bit, reads as a negative number here.
  LONG style;
  const char* lpszName;
  const char* lpszClass;
  DWORD dwExStyle;
};

struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x, y, cx, cy;
  UINT flags;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};

struct HELPINFO {
  UINT cbSize;
  int iContextType;
  int iCtrlId;
  HANDLE hItemHandle;
  UINT_PTR dwContextId;
  POINT MousePos;
};

struct TEXTMETRICA {
  LONG tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading;
  LONG tmAveCharWidth, tmMaxCharWidth, tmWeight, tmOverhang;
  LONG tmDigitizedAspectX, tmDigitizedAspectY;
  BYTE tmFirstChar, tmLastChar, tmDefaultChar, tmBreakChar;
  BYTE tmItalic, tmUnderlined, tmStruckOut, tmPitchAndFamily, tmCharSet;
};

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
};

// With natural alignment a padding byte follows fVirt, so an entry takes 6 bytes. RT_ACCELERATOR
// resources are arrays of this struct, so changing a field changes that format.
struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};

struct MOUSEHOOKSTRUCT {
  POINT pt;
  HWND hwnd;
  UINT wHitTestCode;
  UINT_PTR dwExtraInfo;
};

struct MINMAXINFO {
  POINT ptReserved, ptMaxSize, ptMaxPosition, ptMinTrackSize, ptMaxTrackSize;
};

// Version facts.
#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

// Waits.
#define WAIT_OBJECT_0 0u
#define WAIT_ABANDONED_0 128u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
// Wait results add the handle's index to a base. With at most 64 handles, 0 to 63 and 128 to 191
// stay clear of each other and of WAIT_TIMEOUT.
#define MAXIMUM_WAIT_OBJECTS 64
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY)
// Comes to 0xBF; QS_ALLINPUT adds the sent-message bit and comes to 0xFF.
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_ALLEVENTS | QS_SENDMESSAGE)

// Errors kept by SetLastError.
#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_PARAMETER 87
// Set by GetProcAddress for a missing symbol, while 126 below is for a missing module; the two are
// easily swapped.
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_INVALID_WINDOW_HANDLE 1400
#define ERROR_CLASS_ALREADY_EXISTS 1410
#define ERROR_CLASS_DOES_NOT_EXIST 1411
#define ERROR_WRONG_THREAD 1402  // ours: a window call from a thread that does not own the window
#define ERROR_RESOURCE_NOT_FOUND 1814
#define ERROR_TLS_EXHAUSTED 1815  // ours

// Cannot be a real index, as TlsAlloc hands out 0 to 127.
#define TLS_OUT_OF_INDEXES 0xFFFFFFFFu
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

// Resource types.
#define RT_CURSOR MAKEINTRESOURCEA(1)
// These expand to pointer casts, so they cannot be case labels, and strcmp must not be used on
// them. resourceKey turns this one into "#2".
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_MENU MAKEINTRESOURCEA(4)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_ACCELERATOR MAKEINTRESOURCEA(9)
#define RT_RCDATA MAKEINTRESOURCEA(10)

// Window messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_QUERYOPEN 0x0013
#define WM_ERASEBKGND 0x0014
#define WM_ENDSESSION 0x0016
#define WM_SETTINGCHANGE 0x001A
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
// Hit-test codes can be negative, so keep the result in a signed type.
#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
// The sizing borders and corners run from 10 to 17 without a gap, so a range test covers them.
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
// The SYS forms lie 4 above the plain ones: 0x0100 and 0x0104, 0x0102 and 0x0106.
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_DRAWITEM 0x002B
#define WM_MOUSEFIRST 0x0200
// Equal to WM_MOUSEFIRST, so a switch can name only one of them.
#define WM_MOUSEMOVE 0x0200
// Down, up and double-click repeat in steps of three per button. For 0x0205, the offset 4 from
// here gives button 1 (right) and action 1 (up).
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSEHWHEEL 0x020E
#define WM_MOUSELAST 0x020E
#define WHEEL_DELTA 120
#define WM_PARENTNOTIFY 0x0210
#define WM_CAPTURECHANGED 0x0215
#define WM_USER 0x0400

// Window styles.
#define WS_OVERLAPPED 0x00000000L
// The L suffix makes this a positive 64-bit value on 64-bit Linux. A LONG holding it is negative
// there, so test it with & and not with ==.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// Equals WS_BORDER | WS_DLGFRAME. A border alone makes style & WS_CAPTION nonzero, so compare the
// masked value with WS_CAPTION.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
// The same bit as WS_GROUP, and WS_MAXIMIZEBOX is the same as WS_TABSTOP; which one is meant
// depends on the kind of window.
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
// Comes to 0x00CF0000. WS_OVERLAPPED adds no bit, so it cannot be tested with a mask.
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
// A window that showing or a click does not activate (a dropped list, a
// splash).
#define WS_EX_NOACTIVATE 0x08000000L

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_PARENTDC 0x0080
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

// The smallest int, so it does not clash with a plausible position or size.
#define CW_USEDEFAULT ((int)0x80000000)

// GetWindowLong indexes.
#define GWL_WNDPROC (-4)
// The indexes are negative, which leaves zero and up free for offsets into a window's extra bytes
// (cbWndExtra).
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWL_ID (-12)

// GetWindow relations.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
// An alias of SW_SHOWNORMAL, as SW_MAXIMIZE is of SW_SHOWMAXIMIZED; a switch can name only one of
// each pair.
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// WM_SIZE types.
#define SIZE_RESTORED 0
// Numbered differently from the SW_ commands: minimized is 1 here and 2 there, maximized 2 here
// and 3 there.
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// SetWindowPos.
#define SWP_NOSIZE 0x0001
// The SWP_NO flags switch an action off, so leaving one out asks for that action: flags of 0 mean
// move, size and restack.
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOOWNERZORDER 0x0200
// These are markers, not windows, and must be told apart before a handle lookup. HWND_TOP is the
// null handle, so null does not mean "no position given" here.
#define HWND_TOP ((HWND)(intptr_t)0)
#define HWND_BOTTOM ((HWND)(intptr_t)1)
#define HWND_TOPMOST ((HWND)(intptr_t)-1)
#define HWND_NOTOPMOST ((HWND)(intptr_t)-2)
#define HWND_BROADCAST ((HWND)(intptr_t)0xFFFF)

// WM_ACTIVATE states.
#define WA_INACTIVE 0
// Both active states are nonzero, so a plain truth test separates them from WA_INACTIVE.
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// PeekMessage.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// Hooks.
#define WH_MSGFILTER (-1)
#define WH_MOUSE 7
#define HC_ACTION 0
#define MSGF_DIALOGBOX 0
#define MSGF_MENU 2

// Keys and mouse flags.
#define MK_LBUTTON 0x0001
// MK_ values are bits to be combined, while the VK_ values below are plain key numbers: MK_MBUTTON
// is 0x10, and so is VK_SHIFT.
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
// Return, Back, Tab, Escape and Space match their ASCII codes, but others do not: VK_LEFT, 0x25,
// is '%' as a character. Do not compare WM_CHAR values with these.
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_PACKET 0xE7
#define VK_F1 0x70
// Function keys are consecutive, so F5 is VK_F1 + 4, or 0x74.
#define VK_F10 0x79
// Bits for ACCEL::fVirt: a virtual key with Ctrl and Shift is 0x01 | 0x08 | 0x04, or 0x0D.
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

// Scroll bars.
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_LINEUP 0
#define SB_LINEDOWN 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_BOTTOM 7
#define SB_ENDSCROLL 8
// The horizontal names repeat the vertical values, so one switch serves both bars but must not
// list both sets.
#define SB_LINELEFT 0
#define SB_LINERIGHT 1
#define SB_PAGELEFT 2
#define SB_PAGERIGHT 3
#define SB_LEFT 6
#define SB_RIGHT 7

// System commands.
#define SC_SIZE 0xF000
// The low four bits are 0 in all these codes; by custom wParam is masked with 0xFFF0 before
// comparing.
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120

// Menu flags.
#define MF_POPUP 0x0010
#define MF_SYSMENU 0x2000

// Message boxes.
#define MB_OK 0x0000
// The button sets are numbers in the lowest hex digit, not bits: 5 is MB_RETRYCANCEL, not two sets
// joined. Mask with 0x0F for buttons, 0xF0 for the icon and 0xF00 for the default button; 0x0124
// is Yes/No, question icon, second button.
#define MB_OKCANCEL 0x0001
#define MB_ABORTRETRYIGNORE 0x0002
#define MB_YESNOCANCEL 0x0003
#define MB_YESNO 0x0004
#define MB_RETRYCANCEL 0x0005
#define MB_ICONHAND 0x0010
#define MB_ICONERROR 0x0010
#define MB_ICONQUESTION 0x0020
#define MB_ICONEXCLAMATION 0x0030
#define MB_ICONWARNING 0x0030
#define MB_ICONASTERISK 0x0040
#define MB_ICONINFORMATION 0x0040
#define MB_DEFBUTTON1 0x0000
#define MB_DEFBUTTON2 0x0100
#define MB_DEFBUTTON3 0x0200
#define MB_APPLMODAL 0x0000
#define MB_SYSTEMMODAL 0x1000
#define MB_TASKMODAL 0x2000
// Answers start at 1, which leaves 0 free to mean that no box was shown.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9

// Help.
#define HELP_CONTEXT 0x0001
#define HELP_QUIT 0x0002
#define HELP_HELPONHELP 0x0004
#define HELP_CONTEXTPOPUP 0x0008
#define HELP_FINDER 0x000B

// System metrics (our screen: the presenter sets its size).
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CYMENU 15
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXSMICON 49
#define SM_CYSMICON 50
// Setting is the lower number and getting the higher one.
#define SPI_SETWORKAREA 0x002F
#define SPI_GETWORKAREA 0x0030

// Predefined icons and cursors (resource ids with a null instance).
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_SIZENWSE MAKEINTRESOURCEA(32642)
#define IDC_SIZENESW MAKEINTRESOURCEA(32643)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_SIZEALL MAKEINTRESOURCEA(32646)
#define IDC_SIZENS MAKEINTRESOURCEA(32645)
#define IDC_SIZEWE MAKEINTRESOURCEA(32644)
#define IDC_NO MAKEINTRESOURCEA(32648)
// Shares its number with IDC_ARROW, and IDI_HAND with IDC_IBEAM, so an id alone does not tell
// whether an icon or a cursor is meant.
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define IDI_HAND MAKEINTRESOURCEA(32513)
#define IDI_QUESTION MAKEINTRESOURCEA(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEA(32515)
#define IDI_ASTERISK MAKEINTRESOURCEA(32516)

// Stock objects.
#define WHITE_BRUSH 0
// Brushes, pens, fonts and the palette share one numbering, continued by ANSI_VAR_FONT and
// DEFAULT_PALETTE further down; a new stock object needs a number unused by all of them.
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17
// The COLOR_ indexes are a separate numbering, so 0 here is unrelated to WHITE_BRUSH.
#define COLOR_SCROLLBAR 0
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_GRAYTEXT 17
#define COLOR_BTNFACE 15

// Drawing.
struct LOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;
  COLORREF lopnColor;
};
struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  // Pointer-sized, so it can carry a bitmap handle for a pattern brush as well as an HS_ number.
  UINT_PTR lbHatch;
};
struct LOGFONTA {
  LONG lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
  BYTE lfItalic, lfUnderline, lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision, lfQuality, lfPitchAndFamily;
  // Room for 31 characters and the NUL.
  char lfFaceName[32];
};
struct BITMAP {
  LONG bmType, bmWidth, bmHeight, bmWidthBytes;
  WORD bmPlanes, bmBitsPixel;
  void* bmBits;
};
// 40 bytes without padding. An RT_BITMAP resource has no file header, so its data begins with this
// record.
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth, biHeight;
  WORD biPlanes, biBitCount;
  DWORD biCompression, biSizeImage;
  LONG biXPelsPerMeter, biYPelsPerMeter;
  DWORD biClrUsed, biClrImportant;
};
struct RGBQUAD {
  // Blue comes first, the opposite of PALETTEENTRY and of the byte order in a COLORREF, so copying
  // between them must swap red and blue.
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // Stands for a table of variable length: 256 colours need 40 + 256 * 4 = 1064 bytes, not
  // sizeof(BITMAPINFO).
  RGBQUAD bmiColors[1];
};
#pragma pack(push, 2)
// Packing to 2 keeps this at the 14 bytes it has in a file; otherwise two padding bytes would
// follow bfType and make it 16.
struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1, bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)
struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};
struct LOGPALETTE {
  WORD palVersion, palNumEntries;
  // The first of palNumEntries entries: allocate 4 bytes plus 4 for each, so 68 for 16 colours.
  PALETTEENTRY palPalEntry[1];
};
struct DEVMODEA;
struct ICONINFO {
  BOOL fIcon;
  DWORD xHotspot, yHotspot;
  HBITMAP hbmMask, hbmColor;
};

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_NULL 5
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW 1
#define BS_HATCHED 2
#define BS_PATTERN 3
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5
#define R2_BLACK 1
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOP 11
#define R2_COPYPEN 13
#define R2_WHITE 16
#define TRANSPARENT 1
#define OPAQUE 2
#define MM_TEXT 1
#define ALTERNATE 1
#define WINDING 2
#define BLACKONWHITE 1
// Bits 16 to 23 hold the truth table of the operation, with source 0xCC, destination 0xAA and
// pattern 0xF0. SRCAND is 0xCC & 0xAA = 0x88, and SRCINVERT is 0xCC ^ 0xAA = 0x66.
#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define MERGECOPY 0x00C000CAu
#define PATCOPY 0x00F00021u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u
#define TA_LEFT 0
#define TA_TOP 0
#define TA_RIGHT 2
// Contains the TA_RIGHT bit, as TA_BASELINE contains TA_BOTTOM, so mask the whole field and
// compare: (align & 6) == 6 is centred.
#define TA_CENTER 6
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define DT_TOP 0x0000
#define DT_LEFT 0x0000
#define DT_CENTER 0x0001
#define DT_RIGHT 0x0002
#define DT_VCENTER 0x0004
#define DT_BOTTOM 0x0008
#define DT_WORDBREAK 0x0010
#define DT_SINGLELINE 0x0020
#define DT_EXPANDTABS 0x0040
#define DT_NOCLIP 0x0100
#define DT_CALCRECT 0x0400
#define DT_NOPREFIX 0x0800
#define DT_PATH_ELLIPSIS 0x4000
#define DT_END_ELLIPSIS 0x8000
#define DT_WORD_ELLIPSIS 0x40000
#define DT_HIDEPREFIX 0x100000
#define DT_PREFIXONLY 0x200000
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5
#define DI_MASK 1
#define DI_IMAGE 2
// DI_MASK | DI_IMAGE.
#define DI_NORMAL 3
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_INSIDEFRAME 6
#define CBM_INIT 4
#define DIB_RGB_COLORS 0
#define BI_RGB 0
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
// A region result, not a code for SetLastError.
#define ERROR_REGION 0
// RGB leaves the top byte 0, so no colour it makes can equal this.
#define CLR_INVALID 0xFFFFFFFFu
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define COLOR_BTNSHADOW 16
#define COLOR_BTNTEXT 18
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_WINDOWTEXT 8
#define ANSI_VAR_FONT 12
#define DRAFT_QUALITY 1
#define VARIABLE_PITCH 2
#define FIXED_PITCH 1
// The family takes the high hex digit and the pitch the low one, so both fit in lfPitchAndFamily:
// VARIABLE_PITCH | FF_SWISS is 0x22.
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define TRUETYPE_FONTTYPE 4
#define DEFAULT_PALETTE 15

// A 64-bit count in two halves, low one first. Widen the high half to 64 bits before shifting it
// by 32, and do not cast the struct's address to a 64-bit pointer, as it is only 4-byte aligned.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
