// Making the X window of a top-level window: its type, size hints, owner,
// icon, WM_HINTS and title.
#include "desktop/drivers/xpresenter.h"

namespace kivo::ui::xdriver {

// An icon's picture at side by side as ARGB, drawn once on black and once
// on white: the pixels that differ are the transparent ones.
std::vector<uint32_t> iconArgb(HICON icon, int side) {
  auto drawn = [&](COLORREF ground) {
    std::vector<uint32_t> out(size_t(side) * side);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bm = CreateCompatibleBitmap(screen, side, side);
    HGDIOBJ old = SelectObject(dc, bm);
    RECT all{0, 0, side, side};
    HBRUSH brush = CreateSolidBrush(ground);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    DrawIconEx(dc, 0, 0, icon, side, side, 0, nullptr, DI_NORMAL);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        COLORREF c = GetPixel(dc, x, y);
        out[size_t(y) * side + x] = uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
      }
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return out;
  };
  std::vector<uint32_t> black = drawn(RGB(0, 0, 0)), white = drawn(RGB(255, 255, 255));
  for (size_t i = 0; i < black.size(); ++i) black[i] = black[i] == white[i] ? (0xFF000000u | black[i]) : 0;
  return black;
}

const char* XPresenter::windowType(const TopLevel& t) {
  if (t.className == "RToolTipWin") return "_NET_WM_WINDOW_TYPE_TOOLTIP";
  if (t.className == "#32768") return "_NET_WM_WINDOW_TYPE_POPUP_MENU";
  if (t.className == "ComboLBox") return "_NET_WM_WINDOW_TYPE_COMBO";
  if ((t.style & WS_CAPTION) == WS_CAPTION) return t.owner ? "_NET_WM_WINDOW_TYPE_DIALOG" : "_NET_WM_WINDOW_TYPE_NORMAL";
  // An ownerless pop-up (the splash, the launcher's bar) is a normal
  // window without the manager's frame: a splash type would keep it above
  // the message boxes of the start, out of the user's reach.
  if (t.style & WS_POPUP) return t.owner ? "_NET_WM_WINDOW_TYPE_DIALOG" : "_NET_WM_WINDOW_TYPE_NORMAL";
  return "_NET_WM_WINDOW_TYPE_NORMAL";
}

void XPresenter::create(const TopLevel& t) {
  std::string type = windowType(t);
  XSetWindowAttributes a{};
  a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                 KeyReleaseMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask | StructureNotifyMask |
                 PropertyChangeMask;
  // Menus, lists and tips sit exactly where the program puts them.
  a.override_redirect = type.find("TOOLTIP") != std::string::npos || type.find("POPUP_MENU") != std::string::npos ||
                        type.find("COMBO") != std::string::npos;
  a.background_pixel = WhitePixel(dpy_, screenNo_);
  int w = std::max(1, int(t.rect.right - t.rect.left)), h = std::max(1, int(t.rect.bottom - t.rect.top));
  XWin xw = XCreateWindow(dpy_, root_, t.rect.left, t.rect.top, unsigned(w), unsigned(h), 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWEventMask | CWOverrideRedirect | CWBackPixel, &a);
  XSetWMProtocols(dpy_, xw, &wmDelete_, 1);
  sayWhose(xw);
  if (cursor_) XDefineCursor(dpy_, xw, cursor_);
  Atom typeAtom = XInternAtom(dpy_, type.c_str(), False);
  XChangeProperty(dpy_, xw, netWmType_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&typeAtom), 1);
  std::vector<Atom> states;
  if (t.exStyle & WS_EX_TOPMOST) states.push_back(above_);
  // A tool window (a splash) is no task: task bars and pagers leave it out.
  if ((t.exStyle & WS_EX_TOOLWINDOW) && !a.override_redirect)
    states.insert(states.end(), {XInternAtom(dpy_, "_NET_WM_STATE_SKIP_TASKBAR", False),
                                 XInternAtom(dpy_, "_NET_WM_STATE_SKIP_PAGER", False)});
  if (!states.empty())
    XChangeProperty(dpy_, xw, netWmState_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(states.data()),
                    int(states.size()));
  if ((t.style & WS_POPUP) && (t.style & WS_CAPTION) != WS_CAPTION && !a.override_redirect) {
    long motif[5] = {2, 0, 0, 0, 0};  // the decorations flag, and none of them
    Atom hints = XInternAtom(dpy_, "_MOTIF_WM_HINTS", False);
    XChangeProperty(dpy_, xw, hints, hints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
  } else if ((t.style & WS_CAPTION) == WS_CAPTION && fixedSize(t) && !a.override_redirect) {
    // A box of one size: moved, minimised and closed, never sized or
    // maximised, and without the frame's maximise button (managers that
    // draw it whatever the size hints say read this).
    long motif[5] = {1 | 2, 4 | 8 | 32, 2 | 8 | 16 | 32, 0, 0};
    Atom hints = XInternAtom(dpy_, "_MOTIF_WM_HINTS", False);
    XChangeProperty(dpy_, xw, hints, hints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
  }
  writeSizeHints(t, xw);
  if (t.owner) {
    auto o = shown_.find(t.owner);
    if (o != shown_.end()) XSetTransientForHint(dpy_, xw, o->second.xw);
  }
  Shown s;
  s.xw = xw;
  s.rect = t.rect;
  s.icon = iconOf(t);
  s.noFocus = (t.exStyle & WS_EX_NOACTIVATE) != 0;
  if (s.noFocus) {
    // A user time of 0: the manager does not focus it as it maps it.
    long never = 0;
    XChangeProperty(dpy_, xw, XInternAtom(dpy_, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&never), 1);
  }
  writeHints(s);
  setNetIcon(s);
  shown_[t.hwnd] = s;
  byX_[xw] = t.hwnd;
  setTitle(shown_[t.hwnd], t.title);
}

// The place and size the program gave, and the bounds of its size.
void XPresenter::writeSizeHints(const TopLevel& t, XWin xw) {
  int w = std::max(1, int(t.rect.right - t.rect.left)), h = std::max(1, int(t.rect.bottom - t.rect.top));
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = USPosition | USSize;
  hints->x = t.rect.left, hints->y = t.rect.top, hints->width = w, hints->height = h;
  if (fixedSize(t)) {
    hints->flags |= PMinSize | PMaxSize;
    hints->min_width = hints->max_width = w;
    hints->min_height = hints->max_height = h;
    XSetWMNormalHints(dpy_, xw, hints);
    XFree(hints);
    return;
  }
  // Filled with no bounds first, as the system fills it: a window may
  // bound one side only (a fixed height, any width).
  MINMAXINFO mmi{};
  mmi.ptMinTrackSize = POINT{0, 0};
  mmi.ptMaxTrackSize = POINT{32767, 32767};
  SendMessageA(t.hwnd, WM_GETMINMAXINFO, 0, LPARAM(&mmi));
  if (mmi.ptMinTrackSize.x > 0 && mmi.ptMinTrackSize.y > 0) {
    hints->flags |= PMinSize;
    hints->min_width = mmi.ptMinTrackSize.x, hints->min_height = mmi.ptMinTrackSize.y;
  }
  if (mmi.ptMaxTrackSize.x > 0 && mmi.ptMaxTrackSize.y > 0 &&
      (mmi.ptMaxTrackSize.x < 32767 || mmi.ptMaxTrackSize.y < 32767)) {
    hints->flags |= PMaxSize;
    hints->max_width = mmi.ptMaxTrackSize.x, hints->max_height = mmi.ptMaxTrackSize.y;
  }
  XSetWMNormalHints(dpy_, xw, hints);
  XFree(hints);
}

// Whose a window is: the program's names, its process and its machine.
void XPresenter::sayWhose(XWin xw) {
  XClassHint* names = XAllocClassHint();
  names->res_name = instanceName_.data();
  names->res_class = className_.data();
  XSetClassHint(dpy_, xw, names);
  XFree(names);
  long pid = long(getpid());
  XChangeProperty(dpy_, xw, netWmPid_, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
  XChangeProperty(dpy_, xw, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hostName_.data()), int(hostName_.size()));
}

// A window's icon: its class's own, else the program's (its icon
// resource 1), so that dialogs show it in task lists as well.
HICON XPresenter::iconOf(const TopLevel& t) {
  if (!programIconLooked_) {
    programIcon_ = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1));
    genericIcon_ = LoadIconA(nullptr, IDI_APPLICATION);
    programIconLooked_ = true;
  }
  if (t.icon && t.icon != genericIcon_) return t.icon;
  return programIcon_ ? programIcon_ : t.icon;
}

XIcon* XPresenter::xIcon(HICON icon) {
  if (!icon) return nullptr;
  auto it = xIcons_.find(icon);
  if (it != xIcons_.end()) return &it->second;
  XIcon& x = xIcons_[icon];
  for (int side : {16, 24, 32, 48, 64}) {
    std::vector<uint32_t> px = iconArgb(icon, side);
    x.net.push_back(static_cast<unsigned long>(side));
    x.net.push_back(static_cast<unsigned long>(side));
    x.net.insert(x.net.end(), px.begin(), px.end());
  }
  // The picture and its mask at the classic icon size, for managers that
  // read only WM_HINTS.
  const int side = 32;
  std::vector<uint32_t> px = iconArgb(icon, side);
  int stride = (side + 7) / 8;
  std::vector<char> bits(size_t(stride) * side, 0);
  for (int y = 0; y < side; ++y)
    for (int xx = 0; xx < side; ++xx)
      if (px[size_t(y) * side + xx] >> 24) bits[size_t(y) * stride + xx / 8] |= char(1 << (xx % 8));
  x.mask = XCreateBitmapFromData(dpy_, root_, bits.data(), unsigned(side), unsigned(side));
  int depth = DefaultDepth(dpy_, screenNo_);
  x.image = XCreatePixmap(dpy_, root_, unsigned(side), unsigned(side), unsigned(depth));
  XImage* img = XCreateImage(dpy_, DefaultVisual(dpy_, screenNo_), unsigned(depth), ZPixmap, 0,
                             reinterpret_cast<char*>(px.data()), unsigned(side), unsigned(side), 32, side * 4);
  if (img) {
    XPutImage(dpy_, x.image, DefaultGC(dpy_, screenNo_), img, 0, 0, 0, 0, unsigned(side), unsigned(side));
    img->data = nullptr;
    XDestroyImage(img);
  }
  return &x;
}

void XPresenter::setNetIcon(const Shown& s) {
  XIcon* x = xIcon(s.icon);
  if (!x) {
    XDeleteProperty(dpy_, s.xw, netWmIcon_);
    return;
  }
  XChangeProperty(dpy_, s.xw, netWmIcon_, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(x->net.data()), int(x->net.size()));
}

// WM_HINTS whole, as one request sets them all: input, the group of the
// program's windows, the icon, the urgency and an iconic start.
void XPresenter::writeHints(const Shown& s) {
  XWMHints* h = XAllocWMHints();
  h->flags = InputHint | WindowGroupHint;
  h->input = s.noFocus ? False : True;
  h->window_group = utility_;
  if (s.urgent) h->flags |= XUrgencyHint;
  if (s.startIconic) {
    h->flags |= StateHint;
    h->initial_state = IconicState;
  }
  if (XIcon* x = xIcon(s.icon)) {
    h->flags |= IconPixmapHint | IconMaskHint;
    h->icon_pixmap = x->image;
    h->icon_mask = x->mask;
  }
  XSetWMHints(dpy_, s.xw, h);
  XFree(h);
}

void XPresenter::setTitle(Shown& s, const std::string& title) {
  s.title = title;
  XStoreName(dpy_, s.xw, title.c_str());
  XChangeProperty(dpy_, s.xw, netWmName_, utf8_, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
}

}  // namespace kivo::ui::xdriver
