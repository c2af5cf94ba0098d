/*
 * Translates tray icon and screen-edge requests into presenter calls and keeps no state of its
 * own; null data and unknown messages give FALSE.
 */
#include "desktop/shell.h"

#include <cstring>
#include <string>

#include "desktop/presenter.h"
#include "desktop/user.h"

BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) {
  if (!data) return FALSE;
  kivo::ui::Presenter& p = kivo::ui::presenter();
  switch (message) {
    case NIM_ADD:
    case NIM_MODIFY: {
      // strnlen stops at the end of the field when the tip fills it without a terminator.
      std::string tip = (data->uFlags & NIF_TIP) ? std::string(data->szTip, strnlen(data->szTip, sizeof data->szTip))
                                                 : std::string();
      // A field whose flag is missing goes as 0, null or empty, also for NIM_MODIFY.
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

UINT_PTR SHAppBarMessage(DWORD message, APPBARDATA* data) {
  if (!data || !IsWindow(data->hWnd)) return FALSE;
  kivo::ui::Presenter& p = kivo::ui::presenter();
  switch (message) {
    // Accepted with the caller's rectangle unchanged; an edge is reserved only at ABM_SETPOS.
    case ABM_NEW:
    case ABM_QUERYPOS:
      return TRUE;
    case ABM_SETPOS:
      // Only the top and bottom edges: a bar along a side would take the
      // whole height of the screen.
      p.reserveEdge(data->hWnd, data->uEdge == ABE_TOP || data->uEdge == ABE_BOTTOM ? data->uEdge : ~0u);
      return TRUE;
    case ABM_REMOVE:
      // ~0u stands for no edge, as for a side bar above.
      p.reserveEdge(data->hWnd, ~0u);
      return TRUE;
  }
  return FALSE;
}
