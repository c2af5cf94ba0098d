// X events: input becomes the messages the headless screen injects, and
// the window manager's moves, sizes and states are followed.
#include "desktop/drivers/xpresenter.h"

namespace kivo::ui::xdriver {

void XPresenter::followManagersMove() {
  XWin rootBack = 0, child = 0;
  int rx, ry, wx, wy;
  unsigned mask = 0;
  bool down = XQueryPointer(dpy_, root_, &rootBack, &child, &rx, &ry, &wx, &wy, &mask) && (mask & Button1Mask);
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  asyncKeys[VK_LBUTTON] = down ? short(0x8000) : 0;
  if (!down) managerMoving_ = false;
}

UINT XPresenter::buttonMessage(unsigned button, bool down) {
  switch (button) {
    case Button1: return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case Button2: return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    case Button3: return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
  }
  return 0;  // the wheel and others
}

void XPresenter::handle(XEvent& ev) {
  if (randrEvent_ >= 0 && ev.type == randrEvent_ + RRScreenChangeNotify) {
    XRRUpdateConfiguration(&ev);
    // The work area is not read again: it would now leave out the strips
    // our own windows keep, which they measure themselves against.
    setScreenSize(DisplayWidth(dpy_, screenNo_), DisplayHeight(dpy_, screenNo_));
    readMonitors();
    return;
  }
  if (ev.xany.window == root_) {
    if (ev.type == PropertyNotify && ev.xproperty.atom == netWorkArea_) followWorkArea(false);
    // A window that keeps a strip came or went: where ours hide the
    // manager's answer, it is asked.
    else if (ev.type == PropertyNotify && ev.xproperty.atom == netClientList_ && othersStrutsChanged())
      followWorkArea(true);
    else if (ev.type == ClientMessage && ev.xclient.message_type == manager_ &&
             Atom(ev.xclient.data.l[1]) == traySelection_)
      announceTray();
    return;
  }
  if (auto tray = trays_.find(ev.xany.window); tray != trays_.end()) {
    handleTray(tray->first, tray->second, ev);
    return;
  }
  auto found = byX_.find(ev.xany.window);
  HWND hwnd = found == byX_.end() ? nullptr : found->second;
  switch (ev.type) {
    case Expose:
      if (hwnd) {
        RECT r{ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width, ev.xexpose.y + ev.xexpose.height};
        RECT& d = dirty_[hwnd];
        if (IsRectEmpty(&d)) d = r;
        else UnionRect(&d, &d, &r);
      }
      break;
    case ButtonPress:
    case ButtonRelease:
      if (hwnd && ev.type == ButtonPress) {
        pressed_ = ev.xany.window;
        pressedAt_ = std::chrono::steady_clock::now();
        if (ev.xbutton.button <= Button3) takeKeyboardOnPress(hwnd, ev.xbutton.time);
      }
      if (hwnd) {
        POINT at = screenPoint(hwnd, ev.xbutton.x, ev.xbutton.y);
        if (UINT m = buttonMessage(ev.xbutton.button, ev.type == ButtonPress)) injectMouse(m, at);
        // Buttons 4-7 are the wheel's notches: up, down, left, right.
        else if (ev.type == ButtonPress && ev.xbutton.button >= 4 && ev.xbutton.button <= 7) {
          unsigned b = ev.xbutton.button;
          injectWheel(b == 4 || b == 7 ? WHEEL_DELTA : -WHEEL_DELTA, b >= 6, at);
        }
      }
      break;
    case MotionNotify:
      if (hwnd) injectMouse(WM_MOUSEMOVE, screenPoint(hwnd, ev.xmotion.x, ev.xmotion.y));
      break;
    case EnterNotify:  // the window learns where the pointer came in
      if (hwnd && ev.xcrossing.mode == NotifyNormal)
        injectMouse(WM_MOUSEMOVE, screenPoint(hwnd, ev.xcrossing.x, ev.xcrossing.y));
      break;
    case FocusIn:
      // Focus moved under a grab (a manager focusing a new window while a
      // menu's grab is on) is real; the grab's own coming and going is
      // not, and its end may name a window older than one we asked to
      // activate. Focus on the pointer's window (NotifyPointer) counts:
      // the keys do come to it.
      if (hwnd && (ev.xfocus.mode == NotifyNormal || ev.xfocus.mode == NotifyWhileGrabbed) &&
          GetActiveWindow() != hwnd)
        SetActiveWindow(hwnd);
      break;
    case ConfigureNotify:
      if (hwnd) followConfigure(hwnd, ev.xconfigure);
      break;
    case PropertyNotify:
      if (hwnd && (ev.xproperty.atom == netWmState_ || ev.xproperty.atom == wmState_)) followState(hwnd);
      break;
    case KeyPress:
    case KeyRelease: {
      int vk = keyToVk(XLookupKeysym(&ev.xkey, 0));
      // The layout's character with Shift and the locks applied; Ctrl
      // and Alt combinations are left to TranslateMessage.
      KeySym ks = NoSymbol;
      char ignored[16];
      XLookupString(&ev.xkey, ignored, sizeof ignored, &ks, nullptr);
      unsigned ch = ev.type == KeyPress && !(ev.xkey.state & (ControlMask | Mod1Mask)) ? keysymChar(ks) : 0;
      if (!vk && ch) vk = VK_PACKET;
      // The modifiers as X had them before this key: one let go while
      // another client had the keyboard never came to us, and Alt held on
      // would make every key a system key.
      setModifierKeys(ev.xkey.state & ShiftMask, ev.xkey.state & ControlMask, ev.xkey.state & Mod1Mask);
      if (vk) injectKey(vk, ev.type == KeyPress, ch ? utf8Of(ch) : std::string());
      break;
    }
    case MappingNotify:
      XRefreshKeyboardMapping(&ev.xmapping);
      break;
    case ClientMessage:
      if (hwnd && ev.xclient.message_type == wmProtocols_ && Atom(ev.xclient.data.l[0]) == wmDelete_)
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
      break;
    case SelectionRequest:
      answerSelection(ev.xselectionrequest);
      break;
    case SelectionClear:
      clipText_.clear();
      break;
  }
}

// A window manager placed or sized the window: the record follows, so
// that it is not moved back at the next reconcile.
// Our own requests come back as real events and are passed over; a
// manager's move comes as a synthetic one in screen coordinates, its
// resize as a real one.
void XPresenter::followConfigure(HWND hwnd, const XConfigureEvent& c) {
  Shown& s = shown_[hwnd];
  if (!c.send_event && s.pending > 0) {
    --s.pending;
    return;
  }
  int x = c.send_event ? c.x : s.rect.left, y = c.send_event ? c.y : s.rect.top;
  RECT r{x, y, x + c.width, y + c.height};
  if (EqualRect(&r, &s.rect)) return;
  s.rect = r;
  SetWindowPos(hwnd, nullptr, x, y, c.width, c.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The manager minimised, maximised or restored the window: the record
// follows, and the program hears of it as from its own ShowWindow.
void XPresenter::followState(HWND hwnd) {
  Shown& s = shown_[hwnd];
  std::vector<Atom> states = netStates(s.xw);
  auto has = [&](Atom a) { return std::find(states.begin(), states.end(), a) != states.end(); };
  bool iconic = has(hidden_) || iccIconic(s.xw);
  bool zoomed = has(maxVert_) && has(maxHorz_);
  if (iconic != s.iconic) {
    s.iconic = iconic;
    // Back from the icon as it was: maximised or not.
    if (iconic && !IsIconic(hwnd)) ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
    else if (!iconic && IsIconic(hwnd)) ShowWindow(hwnd, zoomed ? SW_SHOWMAXIMIZED : SW_RESTORE);
  }
  if (zoomed != s.zoomed) {
    s.zoomed = zoomed;
    if (!iconic && zoomed != bool(IsZoomed(hwnd))) ShowWindow(hwnd, zoomed ? SW_SHOWMAXIMIZED : SW_RESTORE);
  }
}

// Without a window manager nobody gives a clicked window the keyboard: it
// takes it itself, and comes up, as a manager's click to focus would. A
// window disabled under a box hands both to the box.
void XPresenter::takeKeyboardOnPress(HWND hwnd, Time when) {
  auto it = shown_.find(hwnd);
  if (it == shown_.end() || !managed(it->second.xw) || windowManager()) return;
  if (!IsWindowEnabled(hwnd)) it = shown_.find(GetActiveWindow());
  if (it == shown_.end() || !it->second.mapped || it->second.iconic) return;
  XRaiseWindow(dpy_, it->second.xw);
  XSetInputFocus(dpy_, it->second.xw, RevertToParent, when);
}

POINT XPresenter::screenPoint(HWND hwnd, int x, int y) {
  const RECT& r = shown_[hwnd].rect;
  return POINT{r.left + x, r.top + y};
}

}  // namespace kivo::ui::xdriver
