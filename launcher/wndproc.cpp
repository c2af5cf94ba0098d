// The application's window procedure: WM_DESTROY unlinks the object (and
// deletes it when it was made with new); every other message goes to the
// object's MsgProc.
#include "ruvo/win.h"

LRESULT TheWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  TWin* win = TWin::GetWin(hwnd);
  if (!win) return DefWindowProcA(hwnd, message, wParam, lParam);
  if (message == WM_DESTROY) {
    win->UnlinkWindow();
    if (win->bHeapObject) delete win;
    return 0;
  }
  TMsg msg{message, wParam, lParam, 0};
  return win->MsgProc(msg);
}
