#include "desktop/shell.h"

#include <cstring>
#include <string>

#include "desktop/presenter.h"

BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) {
  if (!data) return FALSE;
  kivo::ui::Presenter& p = kivo::ui::presenter();
  switch (message) {
    case NIM_ADD:
    case NIM_MODIFY: {
      std::string tip = (data->uFlags & NIF_TIP) ? std::string(data->szTip, strnlen(data->szTip, sizeof data->szTip))
                                                 : std::string();
      return p.trayIcon(data->hWnd, data->uID, (data->uFlags & NIF_MESSAGE) ? data->uCallbackMessage : 0,
                        (data->uFlags & NIF_ICON) ? data->hIcon : nullptr, tip, message == NIM_MODIFY)
                 ? TRUE
                 : FALSE;
    }
    case NIM_DELETE:
      return p.removeTrayIcon(data->hWnd, data->uID) ? TRUE : FALSE;
  }
  return FALSE;
}
