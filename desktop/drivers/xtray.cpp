// The tray icon: an XEmbed client window, its clicks, its picture and its
// tip.
#include "desktop/drivers/xpresenter.h"

namespace kivo::ui::xdriver {

// The tray icon is an XEmbed client: a small window of ours that the
// tray manager (the owner of _NET_SYSTEM_TRAY_S<screen>) is asked to dock.
bool XPresenter::trayIcon(HWND owner, UINT id, UINT callback, HICON icon, const std::string& tip, bool modify) {
  if (!onWindowThread("Shell_NotifyIcon") || lost_) return false;
  for (auto& [xw, t] : trays_)
    if (t.owner == owner && t.id == id) {
      if (!modify) return false;
      if (callback) t.callback = callback;
      if (icon) t.icon = icon, t.size = 0;
      t.tip = tip;
      XStoreName(dpy_, xw, tip.c_str());
      XClearArea(dpy_, xw, 0, 0, 0, 0, True);
      XFlush(dpy_);
      return true;
    }
  if (modify) return false;
  std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screenNo_);
  XWin manager = XGetSelectionOwner(dpy_, XInternAtom(dpy_, selection.c_str(), False));
  if (manager == None) return false;
  Tray t;
  t.owner = owner, t.id = id, t.callback = callback, t.icon = icon, t.tip = tip;
  XWin xw = trayWindow(manager, &t.colormap);
  sayWhose(xw);
  // The size it would like; a tray may give it another, and it paints
  // the icon at what it gets.
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = PSize | PMinSize | PBaseSize;
  hints->width = hints->base_width = kTraySize;
  hints->height = hints->base_height = kTraySize;
  hints->min_width = hints->min_height = kTraySize;
  XSetWMNormalHints(dpy_, xw, hints);
  XFree(hints);
  long info[2] = {0, 1};  // XEmbed version 0, mapped
  Atom xembedInfo = XInternAtom(dpy_, "_XEMBED_INFO", False);
  XChangeProperty(dpy_, xw, xembedInfo, xembedInfo, 32, PropModeReplace, reinterpret_cast<unsigned char*>(info), 2);
  XStoreName(dpy_, xw, tip.c_str());
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = manager;
  ev.xclient.message_type = XInternAtom(dpy_, "_NET_SYSTEM_TRAY_OPCODE", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = CurrentTime;
  ev.xclient.data.l[1] = 0;  // SYSTEM_TRAY_REQUEST_DOCK
  ev.xclient.data.l[2] = long(xw);
  XSendEvent(dpy_, manager, False, NoEventMask, &ev);
  XFlush(dpy_);
  trays_[xw] = std::move(t);
  return true;
}

bool XPresenter::removeTrayIcon(HWND owner, UINT id) {
  if (!onWindowThread("Shell_NotifyIcon") || lost_) return false;
  for (auto it = trays_.begin(); it != trays_.end(); ++it)
    if (it->second.owner == owner && it->second.id == id) {
      hideTrayTip();
      XDestroyWindow(dpy_, it->first);
      if (it->second.colormap) XFreeColormap(dpy_, it->second.colormap);
      XFlush(dpy_);
      trays_.erase(it);
      return true;
    }
  return false;
}

// Clicks on the icon go to its owner as the callback message; a second
// left press within the double-click time is the double click.
void XPresenter::handleTray(XWin xw, Tray& t, const XEvent& ev) {
  switch (ev.type) {
    case Expose:
      if (ev.xexpose.count == 0) paintTray(xw, t);
      break;
    case EnterNotify:
      if (ev.xcrossing.mode == NotifyNormal) showTrayTip(xw, t);
      break;
    case LeaveNotify:
      hideTrayTip();
      break;
    case ButtonPress:
      hideTrayTip();
      [[fallthrough]];
    case ButtonRelease: {
      UINT m = buttonMessage(ev.xbutton.button, ev.type == ButtonPress);
      if (!m || !t.callback) break;
      // The owner's menu opens where the user clicked.
      SetCursorPos(ev.xbutton.x_root, ev.xbutton.y_root);
      if (m == WM_LBUTTONDOWN) {
        if (t.lastLeft && ev.xbutton.time - t.lastLeft <= GetDoubleClickTime()) {
          m = WM_LBUTTONDBLCLK;
          t.lastLeft = 0;
        } else {
          t.lastLeft = ev.xbutton.time ? ev.xbutton.time : 1;
        }
      }
      PostMessageA(t.owner, t.callback, WPARAM(t.id), LPARAM(m));
      break;
    }
    case ConfigureNotify:  // a new size: the icon is drawn again to fit
      XClearArea(dpy_, xw, 0, 0, 0, 0, True);
      break;
    case ReparentNotify:
      // The tray ended: the server hands its icons back to the screen,
      // where ours would stand alone. It goes, and so does a destroyed one.
      if (ev.xreparent.parent != root_) break;
      XDestroyWindow(dpy_, xw);
      [[fallthrough]];
    case DestroyNotify: {
      hideTrayTip();
      if (t.colormap) XFreeColormap(dpy_, t.colormap);
      const HWND owner = t.owner;
      const UINT id = t.id;
      trays_.erase(xw);
      PostMessageA(owner, RegisterWindowMessageA(kTrayGoneMessage), WPARAM(id), 0);
      break;
    }
  }
}

// The icon's window: in the tray's visual when the tray names a 32-bit
// one, so that the transparent pixels let the panel show through; else in
// the screen's, on its parent's background (the panel's, once docked).
XWin XPresenter::trayWindow(XWin manager, Colormap* colormap) {
  XSetWindowAttributes a{};
  a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask | EnterWindowMask |
                 LeaveWindowMask;
  unsigned long mask = CWEventMask;
  Visual* visual = CopyFromParent;
  int depth = CopyFromParent;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy_, manager, XInternAtom(dpy_, "_NET_SYSTEM_TRAY_VISUAL", False), 0, 1, False,
                         XA_VISUALID, &type, &format, &count, &after, &data) == Success &&
      data && format == 32 && count == 1) {
    XVisualInfo wanted{};
    wanted.visualid = VisualID(*reinterpret_cast<unsigned long*>(data));
    wanted.screen = screenNo_;
    int n = 0;
    if (XVisualInfo* found = XGetVisualInfo(dpy_, VisualIDMask | VisualScreenMask, &wanted, &n)) {
      if (n > 0 && found->depth == 32) {
        visual = found->visual;
        depth = 32;
        *colormap = XCreateColormap(dpy_, root_, visual, AllocNone);
        a.colormap = *colormap;
        a.background_pixel = 0;  // transparent
        a.border_pixel = 0;
        mask |= CWColormap | CWBackPixel | CWBorderPixel;
      }
      XFree(found);
    }
  }
  if (data) XFree(data);
  if (depth != 32) {
    a.background_pixmap = ParentRelative;
    mask |= CWBackPixmap;
  }
  return XCreateWindow(dpy_, root_, 0, 0, kTraySize, kTraySize, 0, depth, InputOutput, visual, mask, &a);
}

// The icon fills the square the tray gave the window: in a 32-bit visual
// its transparent pixels are transparent there; in the screen's, only its
// opaque pixels are drawn over the background.
void XPresenter::paintTray(XWin xw, Tray& t) {
  if (!t.icon) return;
  XWindowAttributes wa;
  if (!XGetWindowAttributes(dpy_, xw, &wa) || (wa.depth != 24 && wa.depth != 32)) return;
  int side = std::max(1, std::min(wa.width, wa.height));
  if (t.size != side) {
    t.pixels = iconArgb(t.icon, side);
    t.size = side;
  }
  std::vector<uint32_t> px = t.pixels;
  int x = (wa.width - side) / 2, y = (wa.height - side) / 2;
  XImage* img = XCreateImage(dpy_, wa.visual, unsigned(wa.depth), ZPixmap, 0, reinterpret_cast<char*>(px.data()),
                             unsigned(side), unsigned(side), 32, side * 4);
  if (!img) return;
  GC gc = XCreateGC(dpy_, xw, 0, nullptr);
  Pixmap shape = 0;
  if (wa.depth != 32) {
    XClearArea(dpy_, xw, 0, 0, 0, 0, False);
    int stride = (side + 7) / 8;
    std::vector<char> bits(size_t(stride) * side, 0);
    for (int yy = 0; yy < side; ++yy)
      for (int xx = 0; xx < side; ++xx)
        if (px[size_t(yy) * side + xx] >> 24) bits[size_t(yy) * stride + xx / 8] |= char(1 << (xx % 8));
    shape = XCreateBitmapFromData(dpy_, xw, bits.data(), unsigned(side), unsigned(side));
    XSetClipMask(dpy_, gc, shape);
    XSetClipOrigin(dpy_, gc, x, y);
  }
  XPutImage(dpy_, xw, gc, img, 0, 0, x, y, unsigned(side), unsigned(side));
  if (shape) XFreePixmap(dpy_, shape);
  XFreeGC(dpy_, gc);
  img->data = nullptr;
  XDestroyImage(img);
}

// The icon's tip, as the desktop's own tips look: the text in the tip
// colours with a frame, by the icon (above it on a bottom panel), on the
// icon's monitor. It goes when the pointer leaves or clicks.
void XPresenter::showTrayTip(XWin icon, const Tray& t) {
  hideTrayTip();
  if (t.tip.empty()) return;
  XWindowAttributes wa;
  int ix = 0, iy = 0;
  XWin child;
  if (!XGetWindowAttributes(dpy_, icon, &wa) || !XTranslateCoordinates(dpy_, icon, root_, 0, 0, &ix, &iy, &child))
    return;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SIZE text{};
  GetTextExtentPoint32A(dc, t.tip.c_str(), int(t.tip.size()), &text);
  const int pad = atScreenDpi(3);
  int w = int(text.cx) + 2 * pad + 2, h = int(text.cy) + 2 * pad;
  HBITMAP bm = CreateBitmap(w, h, 1, 32, nullptr);
  HGDIOBJ oldBm = SelectObject(dc, bm);
  RECT all{0, 0, w, h};
  HBRUSH ground = CreateSolidBrush(GetSysColor(COLOR_INFOBK)), edge = CreateSolidBrush(GetSysColor(COLOR_INFOTEXT));
  FillRect(dc, &all, ground);
  FrameRect(dc, &all, edge);
  DeleteObject(ground);
  DeleteObject(edge);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
  TextOutA(dc, pad + 1, pad, t.tip.c_str(), int(t.tip.size()));
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      COLORREF c = GetPixel(dc, x, y);
      px[size_t(y) * w + x] = uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
    }
  SelectObject(dc, oldBm);
  SelectObject(dc, oldFont);
  DeleteObject(bm);
  DeleteDC(dc);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT area{0, 0, DisplayWidth(dpy_, screenNo_), DisplayHeight(dpy_, screenNo_)};
  if (GetMonitorInfoA(MonitorFromPoint(POINT{ix + wa.width / 2, iy + wa.height / 2}, MONITOR_DEFAULTTONEAREST),
                      &monitor))
    area = monitor.rcMonitor;
  int x = std::max(int(area.left), std::min(ix + wa.width / 2 - w / 2, int(area.right) - w));
  int y = iy + wa.height + 2;
  if (y + h > area.bottom) y = iy - 2 - h;
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = WhitePixel(dpy_, screenNo_);
  trayTip_ = XCreateWindow(dpy_, root_, x, std::max(int(area.top), y), unsigned(w), unsigned(h), 0, CopyFromParent,
                           InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  Atom type = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
  XChangeProperty(dpy_, trayTip_, netWmType_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&type), 1);
  XStoreName(dpy_, trayTip_, t.tip.c_str());
  // Shown first, then drawn: a window not yet mapped keeps nothing.
  XMapRaised(dpy_, trayTip_);
  XImage* img = XCreateImage(dpy_, DefaultVisual(dpy_, screenNo_), unsigned(DefaultDepth(dpy_, screenNo_)), ZPixmap,
                             0, reinterpret_cast<char*>(px.data()), unsigned(w), unsigned(h), 32, w * 4);
  if (img) {
    Pixmap picture = XCreatePixmap(dpy_, trayTip_, unsigned(w), unsigned(h), unsigned(DefaultDepth(dpy_, screenNo_)));
    XPutImage(dpy_, picture, DefaultGC(dpy_, screenNo_), img, 0, 0, 0, 0, unsigned(w), unsigned(h));
    img->data = nullptr;
    XDestroyImage(img);
    XSetWindowBackgroundPixmap(dpy_, trayTip_, picture);
    XFreePixmap(dpy_, picture);
    XClearWindow(dpy_, trayTip_);
  }
  XFlush(dpy_);
}

void XPresenter::hideTrayTip() {
  if (!trayTip_) return;
  XDestroyWindow(dpy_, trayTip_);
  trayTip_ = 0;
  XFlush(dpy_);
}

}  // namespace kivo::ui::xdriver
