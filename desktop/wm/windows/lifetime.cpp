// Creating and destroying windows, a window's text (asked by message) and
// the default window procedure: the top of the piece, which sends the
// messages of a window's life and calls every part below it.
#include <algorithm>
#include <cstring>

#include "desktop/gdi/gdi.h"
#include "desktop/kernel/kernel.h"
#include "desktop/presenter.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

using namespace kivo::ui;

namespace {

// The answer of wm/menus (wm.h).
bool (*menuBarClick)(HWND, POINT) = nullptr;

// Works on raw pointers, so the caller holds wmLock while it uses the list. For P with children A
// and B, where A has child C, parent first gives P, A, C, B; otherwise C, A, B, P.
void subtree(Window* w, std::vector<Window*>& out, bool parentFirst) {
  if (parentFirst) out.push_back(w);
  for (Window* c : w->children) subtree(c, out, parentFirst);
  if (!parentFirst) out.push_back(w);
}

}  // namespace

namespace kivo::ui {
void setMenuBarClick(bool (*click)(HWND, POINT)) { menuBarClick = click; }
}  // namespace kivo::ui


namespace {

// New windows without a place of their own open on the primary monitor.
RECT primaryWorkArea() {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  // The point is far up and to the left, where no monitor is expected, so the flag makes the
  // lookup fall back to the primary one.
  if (!GetMonitorInfoA(MonitorFromPoint(POINT{-32768, -32768}, MONITOR_DEFAULTTOPRIMARY), &info)) return screen().work;
  return info.rcWork;
}

}  // namespace

// The window is built and registered under the lock, then told about itself by messages with the
// lock released. Its procedure may do anything in those messages, even destroy the window, so
// later steps go by handle and look the window up again.
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y,
                     int width, int height, HWND parentHwnd, HMENU menuOrId, HINSTANCE instance, void* param) {
  HWND hwnd = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    auto cls = findClass(instance, className, true);
    if (!cls) {
      SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
      return nullptr;
    }
    Window* parent = nullptr;
    if (parentHwnd) {
      parent = findWindow(parentHwnd);
      if (!parent) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      // Only a child is refused a parent from another thread; a top-level window may still name
      // such a window as its owner.
      if (parent != desktop() && parent->thread != GetCurrentThreadId() && (style & WS_CHILD)) {
        logFault("CreateWindowExA refused: the parent belongs to another thread");
        SetLastError(ERROR_WRONG_THREAD);
        return nullptr;
      }
    } else if (style & WS_CHILD) {
      SetLastError(ERROR_INVALID_PARAMETER);  // a child needs a parent
      return nullptr;
    }
    auto owned = std::make_unique<Window>();
    Window* w = owned.get();
    w->thread = GetCurrentThreadId();
    w->queue = currentQueue();
    w->cls = cls;
    w->style = style;
    w->exStyle = exStyle;
    w->instance = instance;
    w->proc = cls->wc.lpfnWndProc ? cls->wc.lpfnWndProc : DefWindowProcA;
    if (style & WS_CHILD) {
      w->parent = parent;
      // The same argument is a child's numeric id but a top-level window's menu.
      w->id = int(uintptr_t(menuOrId));
    } else {
      w->parent = desktop();
      // The desktop does not count as an owner.
      w->owner = (parent && parent != desktop()) ? parent : nullptr;
      w->menu = menuOrId;
      // Owned windows stay with their owner's top-level window.
      while (w->owner && (w->owner->style & WS_CHILD)) w->owner = w->owner->parent;
    }
    if (width == CW_USEDEFAULT) {
      if (style & WS_CHILD) width = height = 0;
      else {
        RECT wa = primaryWorkArea();
        // A default size is three quarters of the work area: 1600 by 1200 gives 1200 by 900. A
        // height the caller gave is kept.
        width = (wa.right - wa.left) * 3 / 4;
        if (height == CW_USEDEFAULT || height == 0) height = (wa.bottom - wa.top) * 3 / 4;
      }
    }
    if (x == CW_USEDEFAULT) {
      if (style & WS_CHILD) x = y = 0;
      else {
        // Cascade from the work area's corner, as new top-level windows do;
        // a step that would push the window off the work area starts over
        // at the corner.
        static int cascade = 0;
        RECT wa = primaryWorkArea();
        int h = height == CW_USEDEFAULT ? 0 : height;
        // Offsets run from 0 to 168 in steps of 24. With a work area 1000 wide and a window 900
        // wide, steps up to 96 fit; 120 would reach 1020, so the cascade starts again at 0.
        int step = 24 * (cascade % 8);
        if (wa.left + step + width > wa.right || wa.top + step + h > wa.bottom) step = 0, cascade = 0;
        x = wa.left + step;
        // With a default x, only a popup keeps the y it asked for, and only if that is neither 0
        // nor the default.
        if (y == CW_USEDEFAULT || y == 0 || !(style & WS_POPUP)) y = wa.top + step;
        cascade++;
      }
    }
    if (y == CW_USEDEFAULT) y = 0;
    if (height == CW_USEDEFAULT) height = 0;
    w->rect = RECT{x, y, x + width, y + height};
    // addWindow takes over ownership; from here on only the handle is kept, as the object may go
    // away once the lock is released.
    hwnd = addWindow(std::move(owned))->handle;
  }

  // The position and size passed on are the resolved ones, not CW_USEDEFAULT. The structure lists
  // height before width and y before x.
  CREATESTRUCTA cs{param, instance, menuOrId, parentHwnd, height, width, y, x, LONG(style), title, className, exStyle};
  // FALSE from WM_NCCREATE or -1 from WM_CREATE cancels the creation; after a refused WM_NCCREATE,
  // WM_CREATE is not sent at all.
  if (!SendMessageA(hwnd, WM_NCCREATE, 0, LPARAM(&cs)) || SendMessageA(hwnd, WM_CREATE, 0, LPARAM(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // A handler may have destroyed the window and still reported success.
  if (!IsWindow(hwnd)) return nullptr;
  RECT rc;
  GetClientRect(hwnd, &rc);
  SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
  POINT origin{0, 0};
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    if (Window* ww = findWindow(hwnd)) {
      POINT o = clientOrigin(*ww);
      POINT p = ww->parent ? clientOrigin(*ww->parent) : POINT{0, 0};
      // WM_MOVE carries the client area's corner relative to the parent's client area: a child at
      // 10, 10 with a border of 2 reports 12, 12.
      origin = POINT{o.x - p.x, o.y - p.y};
    }
  }
  SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
  if (style & WS_VISIBLE) {
    {
      std::lock_guard<std::recursive_mutex> lock(wmLock());
      // The style was stored with WS_VISIBLE already set. Clearing it lets ShowWindow start from a
      // hidden window and really show it.
      if (Window* ww = findWindow(hwnd)) ww->style &= ~WS_VISIBLE;
    }
    // The extended style is read again because the creation messages may have changed it.
    const bool activates = !(style & WS_CHILD) && !(GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
    ShowWindow(hwnd, activates ? SW_SHOW : SW_SHOWNA);
  }
  return IsWindow(hwnd) ? hwnd : nullptr;
}

// Destroys the owned windows, then marks, hides and notifies the whole subtree, and frees it last.
// The lock is dropped between these steps because handlers run in them, so each step finds its
// windows again by handle.
BOOL DestroyWindow(HWND hwnd) {
  std::vector<HWND> ownedFirst;
  std::vector<HWND> order;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    Window* w = ownWindow(hwnd, "DestroyWindow");
    if (!w) return FALSE;
    // A nested call, as from a WM_DESTROY handler, ends here instead of starting the teardown
    // twice.
    if (w->destroying) return TRUE;
    // A combo box's dropped list goes with its combo box, which may still
    // read it while its dialog is destroyed.
    for (Window* other : windowsOwnedBy(w))
      if (!other->destroying && !comboOfList(other->handle)) ownedFirst.push_back(other->handle);
  }
  // Each owned window goes through its own full teardown while its owner still exists.
  for (HWND o : ownedFirst) DestroyWindow(o);
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    Window* w = findWindow(hwnd);
    // Handlers of the owned windows may already have destroyed this one.
    if (!w || w->destroying) return TRUE;
    std::vector<Window*> all;
    subtree(w, all, true);
    for (Window* x : all) {
      // The whole subtree is marked before any message goes out, so a handler that destroys one of
      // the children itself gets TRUE and changes nothing.
      x->destroying = true;
      order.push_back(x->handle);
    }
  }
  // Hidden first, so nothing of it is painted or activated again.
  if (IsWindowVisible(hwnd))
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  {
    // forgetWindow runs for the whole subtree before the first WM_DESTROY, while all these windows
    // can still be found.
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    for (HWND h : order)
      if (Window* x = findWindow(h)) forgetWindow(x);
  }
  // WM_DESTROY parent first, WM_NCDESTROY children first.
  for (HWND h : order) SendMessageA(h, WM_DESTROY, 0, 0);
  // Walking the parent-first list backwards puts every child before its parent: P, A, C, B becomes
  // B, C, A, P.
  for (auto it = order.rbegin(); it != order.rend(); ++it) SendMessageA(*it, WM_NCDESTROY, 0, 0);
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  auto q = currentQueue();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    Window* x = findWindow(*it);
    if (!x) continue;
    HWND gone = *it;
    // Timers of the window are dropped from the queue along with it, so none is left that names a
    // dead handle.
    q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == gone; }),
                    q->timers.end());
    // The objects are freed only now, after both rounds of messages, and children before parents.
    removeWindow(x);
  }
  return TRUE;
}

int GetWindowTextA(HWND hwnd, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Terminated first, so the caller has an empty string even if the window procedure writes
  // nothing.
  buffer[0] = '\0';
  return int(SendMessageA(hwnd, WM_GETTEXT, WPARAM(size), LPARAM(buffer)));
}

// Asked by message, so a window procedure that keeps its text elsewhere can answer for itself.
int GetWindowTextLengthA(HWND hwnd) { return int(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL SetWindowTextA(HWND hwnd, const char* text) { return BOOL(SendMessageA(hwnd, WM_SETTEXT, 0, LPARAM(text))); }

namespace {

// Where a point (on the screen) lies on a window's own sizing frame: only
// a top-level window without the window manager's frame (no caption) has
// one, of the frame's thickness on every side.
LRESULT frameHit(HWND hwnd, POINT p) {
  RECT r;
  const DWORD style = DWORD(GetWindowLongA(hwnd, GWL_STYLE));
  // WS_CAPTION is made of two bits, one of them WS_BORDER, so the whole mask is compared; a border
  // alone is no caption.
  if ((style & WS_CHILD) || (style & WS_CAPTION) == WS_CAPTION || !(style & WS_THICKFRAME)) return HTCLIENT;
  if (!GetWindowRect(hwnd, &r) || !PtInRect(&r, p)) return HTNOWHERE;
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  // The frame's thickness is the gap between the window's left edge and its client area. With
  // edges at 100 and 104 it is 4, so x from 100 to 103 is the left side.
  const int border = origin.x - r.left;
  const bool left = p.x < r.left + border, right = p.x >= r.right - border;
  const bool top = p.y < r.top + border, bottom = p.y >= r.bottom - border;
  // Top and bottom are tested before the sides, so that the corners are found as corners.
  if (top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
  if (bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  return HTCLIENT;
}

const char* sizingCursor(int hit) {
  switch (hit) {
    case HTLEFT: case HTRIGHT: return IDC_SIZEWE;
    case HTTOP: case HTBOTTOM: return IDC_SIZENS;
    case HTTOPLEFT: case HTBOTTOMRIGHT: return IDC_SIZENWSE;
    case HTTOPRIGHT: case HTBOTTOMLEFT: return IDC_SIZENESW;
  }
  // Null tells WM_SETCURSOR that the hit is not on the sizing frame.
  return nullptr;
}

}  // namespace

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CANCELMODE:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_LBUTTONDOWN: {
      // A click above the client area may land on the menu bar.
      POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
      // ClientToScreen changes p in place, so the menu bar gets a screen point.
      if (p.y < 0 && menuBarClick && ClientToScreen(hwnd, &p) && menuBarClick(hwnd, p)) return 0;
      break;
    }
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      if (cs && cs->lpszName) {
        std::lock_guard<std::recursive_mutex> lock(wmLock());
        if (Window* w = ownWindow(hwnd, "DefWindowProcA")) w->text = cs->lpszName;
      }
      return TRUE;
    }
    case WM_SETTEXT: {
      std::lock_guard<std::recursive_mutex> lock(wmLock());
      Window* w = ownWindow(hwnd, "DefWindowProcA");
      if (!w) return FALSE;
      // A null text clears the title.
      w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      return TRUE;
    }
    case WM_GETTEXT: {
      std::lock_guard<std::recursive_mutex> lock(wmLock());
      Window* w = ownWindow(hwnd, "DefWindowProcA");
      char* buf = reinterpret_cast<char*>(lParam);
      if (!w || !buf || wParam == 0) return 0;
      // The size in wParam includes the terminator: "Hello" with a size of 4 copies "Hel" and
      // returns 3.
      size_t n = std::min<size_t>(w->text.size(), wParam - 1);
      std::memcpy(buf, w->text.data(), n);
      buf[n] = '\0';
      return LRESULT(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::recursive_mutex> lock(wmLock());
      Window* w = ownWindow(hwnd, "DefWindowProcA");
      return w ? LRESULT(w->text.size()) : 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Nothing is drawn, but BeginPaint still has to run: it is what marks the window as painted,
      // and without it WM_PAINT would keep coming.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush = nullptr;
      {
        std::lock_guard<std::recursive_mutex> lock(wmLock());
        if (Window* w = ownWindow(hwnd, "DefWindowProcA")) brush = w->cls->wc.hbrBackground;
      }
      // Returning 0 tells the sender that the background was not erased.
      if (!brush) return 0;
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(HDC(wParam), &r, brush);
      return 1;
    }
    case WM_SETREDRAW: {
      std::lock_guard<std::recursive_mutex> lock(wmLock());
      if (Window* w = ownWindow(hwnd, "DefWindowProcA")) w->redraw = wParam != 0;
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!wp) return 0;
      // WM_MOVE and WM_SIZE come from here, so a window procedure that handles this message
      // without passing it on does not get them from this path.
      if (!(wp->flags & SWP_NOMOVE)) {
        POINT o{0, 0};
        {
          std::lock_guard<std::recursive_mutex> lock(wmLock());
          if (Window* w = findWindow(hwnd)) {
            POINT c = clientOrigin(*w), p = clientOrigin(*w->parent);
            o = POINT{c.x - p.x, c.y - p.y};
          }
        }
        SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(o.x, o.y));
      }
      if (!(wp->flags & SWP_NOSIZE)) {
        RECT r;
        GetClientRect(hwnd, &r);
        UINT type = IsZoomed(hwnd) ? SIZE_MAXIMIZED : IsIconic(hwnd) ? SIZE_MINIMIZED : SIZE_RESTORED;
        SendMessageA(hwnd, WM_SIZE, type, MAKELPARAM(r.right, r.bottom));
      }
      return 0;
    }
    case WM_ACTIVATE:
      // The high word is set for a minimized window, which takes no focus. Focus already inside
      // the window stays where it is.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) {
        HWND f = GetFocus();
        if (!f || (f != hwnd && !IsChild(hwnd, f))) SetFocus(hwnd);
      }
      return 0;
    case WM_SYSCOMMAND: {
      const POINT at{short(LOWORD(lParam)), short(HIWORD(lParam))};  // where the press was, on the screen
      // The low four bits are masked off because they carry the edge or the hit code, not the
      // command.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessageA(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        case SC_MOVE: presenter().moveResize(hwnd, HTCAPTION, at); break;
        case SC_SIZE:
          // Edges 1 to 8 map onto the hit codes from HTLEFT to HTBOTTOMRIGHT: 3 gives HTLEFT + 2,
          // which is HTTOP. Other values do nothing.
          if ((wParam & 0xF) >= 1 && (wParam & 0xF) <= 8) presenter().moveResize(hwnd, int(HTLEFT + (wParam & 0xF) - 1), at);
          break;
      }
      return 0;
    }
    case WM_HELP: {
      // The request climbs from child to parent until a procedure answers it or it reaches a
      // top-level window.
      HWND parent = (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr;
      return parent ? SendMessageA(parent, WM_HELP, wParam, lParam) : 1;
    }
    case WM_QUERYENDSESSION:
    case WM_QUERYOPEN:
    case WM_NCACTIVATE:
      return TRUE;
    case WM_MOUSEACTIVATE:
      return 1;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      return ownScrollBars().wheel ? ownScrollBars().wheel(hwnd, message, wParam, lParam) : 0;
    case WM_NCHITTEST:
      return frameHit(hwnd, POINT{short(LOWORD(lParam)), short(HIWORD(lParam))});
    case WM_NCLBUTTONDOWN:
      // The window manager moves or sizes the window while the button is
      // held, as from its own frame.
      if (wParam == HTCAPTION) return SendMessageA(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
      // The reverse of the SC_SIZE mapping above: HTTOPLEFT lies 3 after HTLEFT and so becomes
      // edge 4.
      if (wParam >= HTLEFT && wParam <= HTBOTTOMRIGHT)
        return SendMessageA(hwnd, WM_SYSCOMMAND, SC_SIZE | (wParam - HTLEFT + 1), lParam);
      return 0;
    case WM_SETCURSOR: {
      // The parent may decide first; else the class's cursor in the client area.
      if (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD)
        if (HWND parent = GetParent(hwnd); parent && SendMessageA(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      // Asked by a child, a parent sets nothing itself.
      if (HWND(wParam) != hwnd) return FALSE;
      // The window's own sizing frame shows which way it sizes.
      if (const char* sizing = sizingCursor(short(LOWORD(lParam)))) {
        SetCursor(LoadCursorA(nullptr, sizing));
        return TRUE;
      }
      // Outside the client area the class cursor does not apply, and FALSE leaves the cursor as it
      // is.
      if (LOWORD(lParam) != HTCLIENT) return FALSE;
      HCURSOR cursor = HCURSOR(GetClassLongA(hwnd, GCL_HCURSOR));
      if (!cursor) return FALSE;
      SetCursor(cursor);
      return TRUE;
    }
  }
  return 0;
}
