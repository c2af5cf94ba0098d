// The window manager (EWMH): the work area and monitors, activation and
// reserved edges, minimised and maximised.
#include "desktop/drivers/xpresenter.h"

namespace kivo::ui::xdriver {

// The program brings its window forward: the manager is asked, for
// only it can raise a window over another program's and give it the
// keyboard.
void XPresenter::foreground(HWND hwnd) {
  if (!onWindowThread("SetForegroundWindow") || lost_) return;
  auto it = shown_.find(hwnd);
  if (it != shown_.end() && it->second.mapped && managed(it->second.xw)) askActivation(it->second.xw);
}

// The manager is asked as a pager asks (_NET_RESTACK_WINDOW), which it
// grants without focus-stealing rules, and as a window asks to be raised,
// for a manager that takes only that; without one the window is raised.
// A manager that raises only the window with the keyboard and restacks
// only below a sibling still puts a window on top of its layer as it
// comes back from the one above: the window is kept above for a moment
// first, unless it is kept above already.
void XPresenter::raise(HWND hwnd) {
  if (!onWindowThread("SetWindowPos") || lost_) return;
  auto it = shown_.find(hwnd);
  if (it == shown_.end() || !it->second.mapped || it->second.iconic) return;
  const XWin xw = it->second.xw;
  if (!windowManager() || !managed(xw)) {
    XRaiseWindow(dpy_, xw);
    XFlush(dpy_);
    return;
  }
  std::vector<Atom> states = netStates(xw);
  if (std::find(states.begin(), states.end(), above_) == states.end())
    for (bool on : {true, false}) askNetState(xw, on, above_);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xw;
  ev.xclient.message_type = XInternAtom(dpy_, "_NET_RESTACK_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;      // source: a pager
  ev.xclient.data.l[1] = None;   // no sibling
  ev.xclient.data.l[2] = Above;  // detail
  XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XRaiseWindow(dpy_, xw);
  XFlush(dpy_);
}

// A press on the window's own frame: the manager moves or sizes it from
// the pointer, as it does from its own frames (_NET_WM_MOVERESIZE).
bool XPresenter::moveResize(HWND hwnd, int hit, POINT at) {
  if (!onWindowThread("SC_MOVE") || lost_ || !windowManager()) return false;
  auto it = shown_.find(hwnd);
  if (it == shown_.end() || !it->second.mapped) return false;
  // The directions of the hint, from HTLEFT to HTBOTTOMRIGHT; 8 moves.
  static const long kDirection[] = {7, 3, 1, 0, 2, 5, 6, 4};
  long direction = hit == HTCAPTION ? 8 : hit >= HTLEFT && hit <= HTBOTTOMRIGHT ? kDirection[hit - HTLEFT] : -1;
  if (direction < 0) return false;
  // The press holds the pointer for us: the manager takes it over.
  XUngrabPointer(dpy_, CurrentTime);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = it->second.xw;
  ev.xclient.message_type = XInternAtom(dpy_, "_NET_WM_MOVERESIZE", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = at.x;  // the press: the window keeps its offset from the pointer
  ev.xclient.data.l[1] = at.y;
  ev.xclient.data.l[2] = direction;
  ev.xclient.data.l[3] = Button1;
  ev.xclient.data.l[4] = 1;  // an application's request
  XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(dpy_);
  // The release goes to the manager: the button is up for us already.
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  asyncKeys[VK_LBUTTON] = 0;
  // While the manager moves it, the pointer's button is asked of the
  // server (GetAsyncKeyState): a window can tell the drop from a pause.
  managerMoving_ = true;
  return true;
}

void XPresenter::reserveEdge(HWND hwnd, UINT edge) {
  if (!onWindowThread("SHAppBarMessage") || lost_) return;
  if (edge == ABE_TOP || edge == ABE_BOTTOM) edges_[hwnd] = edge;
  else edges_.erase(hwnd);
  auto it = shown_.find(hwnd);
  if (it != shown_.end()) syncStrut(hwnd, it->second);
  XFlush(dpy_);
}

void XPresenter::readWorkArea() { setWorkArea(managersWorkArea(workArea())); }

RECT XPresenter::managersWorkArea(RECT fallback) {
  std::vector<long> v = longProperty(root_, netWorkArea_, XA_CARDINAL, 4);
  if (v.size() < 4 || v[2] <= 0 || v[3] <= 0) return fallback;
  return RECT{int(v[0]), int(v[1]), int(v[0] + v[2]), int(v[1] + v[3])};
}

// The manager's work area leaves out every strip, ours too; our windows
// measure themselves against what the others leave. Where one of our
// strips is the widest on its edge, the manager's edge is ours and tells
// nothing of the others': the known one stays.
// So is an edge where another program's window keeps a wider strip but
// sits beyond ours (another bar stacked on ours, which measured itself
// against it): its strip covers ours and tells nothing either.
RECT XPresenter::workAreaWithoutOurs() {
  RECT known = workArea(), wm = managersWorkArea(known);
  long top = 0, bottom = 0;
  ourStrips(&top, &bottom);
  const long height = DisplayHeight(dpy_, screenNo_);
  long stackedTop = 0, stackedBottom = 0;
  stackedOnOurs(top, bottom, &stackedTop, &stackedBottom);
  // An edge the manager still draws at one of our former strips is ours too.
  bool formerTop = false, formerBottom = false;
  const auto now = std::chrono::steady_clock::now();
  formerStrips_.erase(std::remove_if(formerStrips_.begin(), formerStrips_.end(),
                                     [&](const FormerStrip& f) { return f.until < now; }),
                      formerStrips_.end());
  for (const FormerStrip& f : formerStrips_) {
    formerTop |= f.top > 0 && wm.top == f.top;
    formerBottom |= f.bottom > 0 && wm.bottom == height - f.bottom;
  }
  RECT out = wm;
  if (formerTop || (top > 0 && (wm.top >= top || (stackedTop > 0 && wm.top == stackedTop)))) out.top = known.top;
  if (formerBottom ||
      (bottom > 0 && (wm.bottom <= height - bottom || (stackedBottom > 0 && wm.bottom == height - stackedBottom))))
    out.bottom = known.bottom;
  return out;
}

void XPresenter::ourStrips(long* top, long* bottom) {
  *top = *bottom = 0;
  for (const auto& [hwnd, strut] : struts_)
    if (strut.size() >= 4) *top = std::max(*top, strut[2]), *bottom = std::max(*bottom, strut[3]);
}

bool XPresenter::stackedOnOurs(long top, long bottom, long* stackedTop, long* stackedBottom) {
  *stackedTop = *stackedBottom = 0;
  const long height = DisplayHeight(dpy_, screenNo_);
  XSync(dpy_, False);
  auto* before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  for (const auto& [xw, strut] : otherStruts_) {
    bool wider = (top > 0 && strut[2] > top) || (bottom > 0 && strut[3] > bottom);
    XWindowAttributes a;
    int x = 0, y = 0;
    XWin child;
    if (!wider || !XGetWindowAttributes(dpy_, xw, &a) || !XTranslateCoordinates(dpy_, xw, root_, 0, 0, &x, &y, &child))
      continue;
    if (top > 0 && strut[2] > top && y >= top) *stackedTop = std::max(*stackedTop, strut[2]);
    if (bottom > 0 && strut[3] > bottom && y + a.height <= height - bottom)
      *stackedBottom = std::max(*stackedBottom, strut[3]);
  }
  XSync(dpy_, False);
  XSetErrorHandler(before);
  return *stackedTop > 0 || *stackedBottom > 0;
}

void XPresenter::followWorkArea(bool probe) {
  RECT area = workAreaWithoutOurs();
  long top = 0, bottom = 0, stackedTop = 0, stackedBottom = 0;
  ourStrips(&top, &bottom);
  // A strip stacked on ours would stand in the manager's answer for the
  // others': then none is asked for.
  if (probe && (top > 0 || bottom > 0) && !stackedOnOurs(top, bottom, &stackedTop, &stackedBottom)) {
    // Our strips given up for a moment: the manager's work area once it
    // has read that is the others', changed or not (the same where theirs
    // cover ours, and a manager may then leave the property alone); else
    // a change it makes within a second; else the known one stays. Then
    // they are kept again as they were.
    long none[12] = {};
    Atom partial = XInternAtom(dpy_, "_NET_WM_STRUT_PARTIAL", False), plain = XInternAtom(dpy_, "_NET_WM_STRUT", False);
    auto write = [&](const Shown& s, const long* values) {
      XChangeProperty(dpy_, s.xw, partial, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(values), 12);
      XChangeProperty(dpy_, s.xw, plain, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(values), 4);
    };
    for (const auto& [hwnd, strut] : struts_)
      if (auto it = shown_.find(hwnd); it != shown_.end() && !strut.empty()) write(it->second, none);
    XFlush(dpy_);
    const bool answered = managerAnswered(std::chrono::seconds(1));
    XEvent ev;
    if (propertyChanged(root_, netWorkArea_, std::chrono::milliseconds(answered ? 0 : 1000), &ev) || answered)
      area = managersWorkArea(area);
    for (const auto& [hwnd, strut] : struts_)
      if (auto it = shown_.find(hwnd); it != shown_.end() && strut.size() == 12) write(it->second, strut.data());
    XFlush(dpy_);
  }
  const RECT known = workArea();
  if (EqualRect(&area, &known)) return;
  setWorkArea(area);
  for (const TopLevel& t : topLevels()) PostMessageA(t.hwnd, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
}

bool XPresenter::othersStrutsChanged() {
  std::map<XWin, std::vector<long>> now;
  // A window may go while it is asked about: no fault of ours.
  XSync(dpy_, False);
  auto* before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Atom partial = XInternAtom(dpy_, "_NET_WM_STRUT_PARTIAL", False), plain = XInternAtom(dpy_, "_NET_WM_STRUT", False);
  for (long w : longProperty(root_, netClientList_, XA_WINDOW, 4096)) {
    XWin xw = XWin(w);
    if (byX_.count(xw)) continue;
    std::vector<long> strut = longProperty(xw, partial, XA_CARDINAL, 4);
    if (strut.size() < 4) strut = longProperty(xw, plain, XA_CARDINAL, 4);
    strut.resize(4, 0);
    if (strut[0] || strut[1] || strut[2] || strut[3]) now[xw] = strut;
  }
  XSync(dpy_, False);
  XSetErrorHandler(before);
  bool changed = now != otherStruts_;
  otherStruts_ = std::move(now);
  return changed;
}

void XPresenter::announceTray() {
  UINT created = RegisterWindowMessageA("TaskbarCreated");
  for (const TopLevel& t : topLevels()) PostMessageA(t.hwnd, created, 0, 0);
}

// The monitors as RandR (1.5) tells them, the primary marked; a server
// without them shows the whole screen as one.
void XPresenter::readMonitors() {
  int major = 0, minor = 0;
  std::vector<RECT> rects;
  size_t primary = 0;
  if (XRRQueryVersion(dpy_, &major, &minor) && (major > 1 || (major == 1 && minor >= 5))) {
    int n = 0;
    XRRMonitorInfo* found = XRRGetMonitors(dpy_, root_, True, &n);
    bool marked = false;
    for (int i = 0; found && i < n; ++i) {
      const XRRMonitorInfo& m = found[i];
      rects.push_back(RECT{m.x, m.y, m.x + m.width, m.y + m.height});
      if (m.primary && !marked) primary = rects.size() - 1, marked = true;
      // Without a primary the one at the screen's origin stands for it.
      if (!marked && m.x == 0 && m.y == 0) primary = rects.size() - 1;
    }
    if (found) XRRFreeMonitors(found);
  }
  setMonitors(rects, primary);
}

// The manager's own windows (menus, tips, lists) are not its to activate.
bool XPresenter::managed(XWin xw) {
  XWindowAttributes a;
  return XGetWindowAttributes(dpy_, xw, &a) && !a.override_redirect;
}

// Waits at most `limit` for a change of the property on the window.
bool XPresenter::propertyChanged(XWin xw, Atom atom, std::chrono::milliseconds limit, XEvent* got) {
  struct Want {
    XWin window;
    Atom atom;
  } want{xw, atom};
  auto matches = [](Display*, XEvent* e, XPointer arg) -> Bool {
    auto* w = reinterpret_cast<Want*>(arg);
    return e->type == PropertyNotify && e->xproperty.window == w->window && e->xproperty.atom == w->atom;
  };
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (XCheckIfEvent(dpy_, got, matches, reinterpret_cast<XPointer>(&want))) return true;
    if (std::chrono::steady_clock::now() >= end || lost_) return false;
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&p, 1, 20);
  }
}

// The manager has handled what we asked before: it answers a move of our
// unshown window (a request it takes in turn, as it does every one of a
// window it does not manage) within the limit.
bool XPresenter::managerAnswered(std::chrono::milliseconds limit) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy_, utility_, &a)) return false;
  XMoveWindow(dpy_, utility_, a.x == 0 ? 1 : 0, 0);
  XFlush(dpy_);
  auto moved = [](Display*, XEvent* e, XPointer arg) -> Bool {
    return e->type == ConfigureNotify && e->xconfigure.window == *reinterpret_cast<XWin*>(arg);
  };
  const auto end = std::chrono::steady_clock::now() + limit;
  XEvent got;
  for (;;) {
    if (XCheckIfEvent(dpy_, &got, moved, reinterpret_cast<XPointer>(&utility_))) return true;
    if (std::chrono::steady_clock::now() >= end || lost_) return false;
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&p, 1, 20);
  }
}

// The server's time now: the time stamp of a property change of ours.
Time XPresenter::serverTime() {
  Atom stamp = XInternAtom(dpy_, "KIVO_TIME_STAMP", False);
  XChangeProperty(dpy_, utility_, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XFlush(dpy_);
  XEvent ev;
  return propertyChanged(utility_, stamp, std::chrono::seconds(2), &ev) ? ev.xproperty.time : CurrentTime;
}

// Asks the manager to activate the window (source: an application, at
// the server's time now), which also stands as the window's last user
// time. Without a manager the window is raised and focused directly.
void XPresenter::askActivation(XWin xw) {
  Time now = serverTime();
  long stamp = long(now);
  XChangeProperty(dpy_, xw, XInternAtom(dpy_, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&stamp), 1);
  if (!windowManager()) {
    XRaiseWindow(dpy_, xw);
    XSetInputFocus(dpy_, xw, RevertToParent, now);
    return;
  }
  XWin focused = 0;
  int revert;
  XGetInputFocus(dpy_, &focused, &revert);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xw;
  ev.xclient.message_type = XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False);
  ev.xclient.format = 32;
  // An application's request; over another program's full-screen window,
  // which some managers keep in front with the keyboard against such a
  // request (the box would wait unseen beneath it), the request is made
  // as the user's own, which they honour.
  ev.xclient.data.l[0] = fullScreenActive() ? 2 : 1;
  ev.xclient.data.l[1] = stamp;
  ev.xclient.data.l[2] = byX_.count(focused) ? long(focused) : 0;  // our window that has the focus
  XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

bool XPresenter::fullScreenActive() {
  std::vector<long> active = longProperty(root_, XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 1);
  if (active.empty() || !active[0] || byX_.count(XWin(active[0]))) return false;
  // The window may go while it is asked about: no fault of ours.
  XSync(dpy_, False);
  auto* before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  std::vector<Atom> states = netStates(XWin(active[0]));
  XSync(dpy_, False);
  XSetErrorHandler(before);
  Atom fullScreen = XInternAtom(dpy_, "_NET_WM_STATE_FULLSCREEN", False);
  return std::find(states.begin(), states.end(), fullScreen) != states.end();
}

// A shown window that claimed an edge keeps the strip it covers there
// (_NET_WM_STRUT_PARTIAL, and _NET_WM_STRUT for older managers); a hidden
// one, or one that gave the edge back, keeps none.
void XPresenter::syncStrut(HWND hwnd, Shown& s) {
  std::vector<long> strut;
  auto edge = edges_.find(hwnd);
  if (edge != edges_.end() && s.mapped && !s.iconic) {
    const RECT& r = s.rect;
    strut.assign(12, 0);
    if (edge->second == ABE_TOP) {
      strut[2] = std::max(0L, long(r.bottom));
      strut[8] = r.left, strut[9] = r.right - 1;
    } else {
      strut[3] = std::max(0L, long(DisplayHeight(dpy_, screenNo_) - r.top));
      strut[10] = r.left, strut[11] = r.right - 1;
    }
  }
  auto kept = struts_.find(hwnd);
  if (kept == struts_.end() ? strut.empty() : kept->second == strut) return;
  if (kept != struts_.end() && kept->second.size() >= 4)
    formerStrips_.push_back(
        FormerStrip{kept->second[2], kept->second[3], std::chrono::steady_clock::now() + std::chrono::seconds(3)});
  struts_[hwnd] = strut;
  Atom partial = XInternAtom(dpy_, "_NET_WM_STRUT_PARTIAL", False), plain = XInternAtom(dpy_, "_NET_WM_STRUT", False);
  // A strip given back is written as none (zeros) rather than deleted:
  // some managers keep a strut whose property went away.
  long values[12] = {};
  std::copy(strut.begin(), strut.end(), values);
  XChangeProperty(dpy_, s.xw, partial, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(values),
                  12);
  XChangeProperty(dpy_, s.xw, plain, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(values), 4);
}

bool XPresenter::windowManager() { return longProperty(root_, wmCheck_, XA_WINDOW, 1).size() == 1; }

std::vector<long> XPresenter::longProperty(XWin xw, Atom name, Atom type, long most) {
  std::vector<long> out;
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy_, xw, name, 0, most, False, type, &actual, &format, &count, &after, &data) == Success &&
      data && actual == type && format == 32) {
    auto* v = reinterpret_cast<long*>(data);
    out.assign(v, v + count);
  }
  if (data) XFree(data);
  return out;
}

std::vector<Atom> XPresenter::netStates(XWin xw) {
  std::vector<Atom> out;
  for (long a : longProperty(xw, netWmState_, XA_ATOM, 64)) out.push_back(Atom(a));
  return out;
}

bool XPresenter::iccIconic(XWin xw) {
  std::vector<long> state = longProperty(xw, wmState_, wmState_, 2);
  return !state.empty() && state[0] == IconicState;
}

// A shown window's state added or removed: the manager's to change.
void XPresenter::askNetState(XWin xw, bool on, Atom first, Atom second) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xw;
  ev.xclient.message_type = netWmState_;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = on ? 1 : 0;  // add or remove
  ev.xclient.data.l[1] = long(first);
  ev.xclient.data.l[2] = long(second);
  ev.xclient.data.l[3] = 1;  // an application's request
  XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

// A shown window asks the manager; one not yet shown carries the state
// in its property for the manager to find when it maps it.
void XPresenter::askMaximized(Shown& s, bool on) {
  s.zoomed = on;
  if (s.mapped) {
    askNetState(s.xw, on, maxVert_, maxHorz_);
    return;
  }
  std::vector<Atom> states = netStates(s.xw);
  states.erase(std::remove_if(states.begin(), states.end(), [&](Atom a) { return a == maxVert_ || a == maxHorz_; }),
               states.end());
  if (on) states.insert(states.end(), {maxVert_, maxHorz_});
  XChangeProperty(dpy_, s.xw, netWmState_, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(states.data()), int(states.size()));
}

void XPresenter::askIconic(Shown& s) {
  s.iconic = true;
  if (s.mapped) {
    XIconifyWindow(dpy_, s.xw, screenNo_);
    return;
  }
  s.startIconic = true;
  writeHints(s);
}

}  // namespace kivo::ui::xdriver
