#include "ruvo/tests/testapp.h"

// The application's window procedure, as every program on the library
// writes it: WM_DESTROY unlinks the object (and deletes it when it was made
// with new); every other message goes to the object's MsgProc.
LRESULT TheWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  TWin* win = TWin::GetWin(hwnd);
  if (!win) return 0;
  if (message == WM_DESTROY) {
    win->UnlinkWindow();
    if (win->bHeapObject) delete win;
    return 0;
  }
  TMsg msg{message, wParam, lParam, 0};
  return win->MsgProc(msg);
}
