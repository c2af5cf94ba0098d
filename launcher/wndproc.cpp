// The application's window procedure and the hooks of its thread.
#include "launcher/appsetup.h"
#include "ruvo/app.h"

HHOOK helpHook = nullptr;
HHOOK mouseHook = nullptr;

namespace {
// The window MouseHookProc last recorded; null before the first mouse message and again once that
// window is found destroyed.
HWND windowUnderMouse = nullptr;
}

// WM_DESTROY unlinks the object (and deletes it when it was made with new)
// and never reaches MsgProc; every other message goes to MsgProc.
LRESULT TheWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  TWin* win = TWin::GetWin(hwnd);
  if (!win) return 0;
  if (message == WM_DESTROY) {
    // bHeapObject is read after this call, so unlinking must leave the object alive; the delete
    // comes last.
    win->UnlinkWindow();
    if (win->bHeapObject) delete win;
    return 0;
  }
  TMsg msg{message, wParam, lParam, 0};
  return win->MsgProc(msg);
}

// Acts on the help key pressed without Alt, Ctrl or Shift in a dialog or menu loop; GetKeyState is
// negative while a key is down. The message still goes on to the next hook.
LRESULT FilterF1(int code, WPARAM wParam, LPARAM message) {
  const MSG* msg = reinterpret_cast<const MSG*>(message);
  if ((code == MSGF_DIALOGBOX || code == MSGF_MENU) && msg && msg->message == WM_KEYDOWN &&
      GetKeyState(VK_MENU) >= 0 && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_SHIFT) >= 0) {
    HWND active = GetActiveWindow();
    if (active && GetPropA(active, "RuvoHelpHook") && int(msg->wParam) == kHelpKey) {
      TWin::bEatHelpMessage = 1;
      TApp* app = TApp::TheApp;
      if (app && app->pMainWin && app->pMainWin->hWnd) app->pMainWin->PostCmd(CM_HELP, 0);
    }
  }
  return CallNextHookEx(helpHook, code, wParam, message);
}

void InstallHelpHook() {
  // The null check keeps a second call from hooking twice and losing the first handle.
  if (!helpHook) helpHook = SetWindowsHookExA(WH_MSGFILTER, FilterF1, nullptr, GetCurrentThreadId());
}

LRESULT MouseHookProc(int code, WPARAM wParam, LPARAM mouse) {
  const auto* m = reinterpret_cast<const MOUSEHOOKSTRUCT*>(mouse);
  if (code >= 0 && m && m->hwnd != windowUnderMouse) {
    if (windowUnderMouse && !IsWindow(windowUnderMouse)) {
      windowUnderMouse = nullptr;
    } else {
      // Moving from window A to B tells A, if it has a TWin, with B as wParam and the screen point
      // in lParam.
      if (windowUnderMouse && TWin::GetWin(windowUnderMouse))
        SendMessageA(windowUnderMouse, kMsgPointerLeft, WPARAM(m->hwnd), MAKELPARAM(m->pt.x, m->pt.y));
      windowUnderMouse = m->hwnd;
    }
  }
  return CallNextHookEx(mouseHook, code, wParam, mouse);
}
