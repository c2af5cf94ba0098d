// The caret, cursors, the clipboard, the keyboard state and the mouse
// settings of the desktop layer. The clipboard and the mouse settings are
// the process's own: other programs neither see nor change them.
#pragma once
#include "desktop/kernel/wintypes.h"

// The values are the Win32 format numbers, hence the gap between 2 and 7. Don't renumber them:
// they are passed as plain UINTs, so the compiler wouldn't notice a mismatch.
#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_OEMTEXT 7
#define CF_DIB 8

// A number dressed as a string pointer by MAKEINTRESOURCEA; it must not be read as text.
#define IDC_APPSTARTING MAKEINTRESOURCEA(32650)

#define SM_MOUSEPRESENT 19
#define SM_SWAPBUTTON 23

BOOL CreateCaret(HWND hwnd, HBITMAP shape, int width, int height);
BOOL DestroyCaret();
BOOL HideCaret(HWND hwnd);
BOOL ShowCaret(HWND hwnd);
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(POINT* point);
BOOL SetCaretBlinkTime(UINT ms);
UINT GetCaretBlinkTime();

int ShowCursor(BOOL show);
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
BOOL ClipCursor(const RECT* rect);
BOOL GetClipCursor(RECT* rect);
HCURSOR GetCursor();

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
HWND GetClipboardOwner();
BOOL IsClipboardFormatAvailable(UINT format);
int CountClipboardFormats();
UINT EnumClipboardFormats(UINT format);
int GetClipboardFormatNameA(UINT format, char* buffer, int size);
int GetPriorityClipboardFormat(UINT* formats, int count);

BOOL GetKeyboardState(BYTE* state);
BOOL SetKeyboardState(BYTE* state);
short GetAsyncKeyState(int virtualKey);
int GetKeyNameTextA(LONG lParam, char* buffer, int size);
UINT MapVirtualKeyA(UINT code, UINT mapType);
int GetKeyboardType(int which);
UINT GetKBCodePage();

BOOL SetDoubleClickTime(UINT ms);
BOOL SwapMouseButton(BOOL swap);

// GMEM_FIXED is 0 and can't be tested with a bit mask: a block is fixed when GMEM_MOVEABLE is
// absent.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GMEM_DDESHARE 0x2000
// Gives 0x0042, a moveable block filled with zeros.
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

HGLOBAL GlobalAlloc(UINT flags, size_t size);
// An HGLOBAL is a handle, not an address, for moveable blocks; the bytes are reached through the
// pointer returned here.
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);
size_t GlobalSize(HGLOBAL block);
