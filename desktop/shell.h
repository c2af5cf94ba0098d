// The desktop shell's part of the layer: the notification (tray) icon,
// and the messages by which programs hand data to one another.
#pragma once
#include "desktop/kernel/wintypes.h"

#define WM_COPYDATA 0x004A
#define WM_DEVICECHANGE 0x0219

struct COPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  void* lpData;
};

#define NIM_ADD 0
#define NIM_MODIFY 1
#define NIM_DELETE 2
#define NIF_MESSAGE 0x1
#define NIF_ICON 0x2
#define NIF_TIP 0x4

struct NOTIFYICONDATAA {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  char szTip[128];
};

// The icon docks in the desktop's system tray; a click on it is posted to
// hWnd as uCallbackMessage with wParam uID and lParam the mouse message.
// FALSE when the desktop has no tray (always so without a display).
BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data);
// The registered message posted to hWnd (wParam uID) when the tray that
// held the icon ends: the icon is gone with it, until a tray comes
// ("TaskbarCreated") and takes a new one.
inline constexpr const char* kTrayGoneMessage = "TaskbarGone";

// Application bars: a window that keeps a strip along a screen edge for
// itself. ABM_NEW registers it, ABM_SETPOS claims the edge uEdge (the strip
// it covers there, following its moves), ABM_REMOVE gives it back; the
// window's end gives it back as well.
#define ABM_NEW 0x0
#define ABM_REMOVE 0x1
#define ABM_QUERYPOS 0x2
#define ABM_SETPOS 0x3
#define ABE_LEFT 0
#define ABE_TOP 1
#define ABE_RIGHT 2
#define ABE_BOTTOM 3

struct APPBARDATA {
  DWORD cbSize;
  HWND hWnd;
  UINT uCallbackMessage;
  UINT uEdge;
  RECT rc;
  LPARAM lParam;
};

// TRUE when done; ABM_QUERYPOS and ABM_SETPOS leave rc as it is.
UINT_PTR SHAppBarMessage(DWORD message, APPBARDATA* data);
