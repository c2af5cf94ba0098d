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
