// The X windows kept in step with the window records, the grab of an open
// popup menu, and the surfaces shown.
#include "desktop/drivers/xpresenter.h"

namespace kivo::ui::xdriver {

std::vector<TopLevel> XPresenter::topLevels() {
  std::vector<TopLevel> out;
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  DWORD me = GetCurrentThreadId();
  for (Window* t : desktop()->children)
    if (t->thread == me)
      out.push_back(TopLevel{t->handle, t->rect, (t->style & WS_VISIBLE) && !t->minimized,
                             (t->style & WS_VISIBLE) != 0, t->minimized, t->maximized, t->text,
                             t->cls ? t->cls->name : "", t->style, t->exStyle,
                             t->owner ? t->owner->handle : nullptr, t->cls ? t->cls->wc.hIcon : nullptr});
  return out;
}

// The X windows follow the window records.
void XPresenter::sync() {
  std::vector<TopLevel> tops = topLevels();
  std::map<HWND, bool> live;
  // A window of ours with the keyboard goes away: the keyboard goes to the
  // program's active window (a closed picker's sheet), not to whatever the
  // manager would focus next (another program's window). A window the
  // user clicked a moment ago counts as holding it: the click may close it
  // before the manager has moved the focus to it.
  bool handBack = false;
  const bool justPressed = std::chrono::steady_clock::now() - pressedAt_ < std::chrono::seconds(1);
  auto clicked = [&](XWin xw) { return justPressed && pressed_ == xw; };
  // Bottom-most first (the records list the topmost first): windows
  // mapped in one go stack as the records say, and an owner has its X
  // window before the windows it owns.
  for (auto top = tops.rbegin(); top != tops.rend(); ++top) {
    const TopLevel& t = *top;
    live[t.hwnd] = true;
    if (!shown_.count(t.hwnd)) create(t);
    Shown& s = shown_[t.hwnd];
    if (!EqualRect(&s.rect, &t.rect)) {
      // A fixed size that changes: its bounds first, or the manager keeps the old one.
      if (fixedSize(t) && (s.rect.right - s.rect.left != t.rect.right - t.rect.left ||
                           s.rect.bottom - s.rect.top != t.rect.bottom - t.rect.top))
        writeSizeHints(t, s.xw);
      XMoveResizeWindow(dpy_, s.xw, t.rect.left, t.rect.top, unsigned(std::max(1, int(t.rect.right - t.rect.left))),
                        unsigned(std::max(1, int(t.rect.bottom - t.rect.top))));
      s.rect = t.rect;
      ++s.pending;
    }
    if (s.title != t.title) setTitle(s, t.title);
    if (HICON icon = iconOf(t); icon != s.icon) {
      s.icon = icon;
      writeHints(s);
      setNetIcon(s);
    }
    if (t.maximized != s.zoomed) askMaximized(s, t.maximized);
    // With a window manager a minimised window is iconified, so the
    // user can bring it back; without one it is simply not shown.
    bool iconic = t.shown && t.minimized && windowManager();
    bool visible = t.visible || iconic;
    if (iconic && !s.iconic) askIconic(s);
    if (visible != s.mapped || (!iconic && s.iconic && visible)) {
      // Shown as it is now: an iconic start asked for earlier is over.
      if (visible && !iconic && s.startIconic) {
        s.startIconic = false;
        writeHints(s);
      }
      if (visible) XMapRaised(dpy_, s.xw);
      else handBack |= holdsFocus(s.xw) || clicked(s.xw), XUnmapWindow(dpy_, s.xw);
      s.mapped = visible;
      if (visible) dirty_[t.hwnd] = RECT{0, 0, t.rect.right - t.rect.left, t.rect.bottom - t.rect.top};
      // A window that shows as the active one (a box or sheet the program
      // opens) comes to the front with the focus, over other programs.
      if (visible && !iconic && t.hwnd == GetActiveWindow() && managed(s.xw)) askActivation(s.xw);
    }
    if (!iconic) s.iconic = false;
    syncStrut(t.hwnd, s);
  }
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (live.count(it->first)) {
      ++it;
      continue;
    }
    if (grabbed_ == it->first) grabbed_ = nullptr;  // X ends a grab with its window
    edges_.erase(it->first);
    if (auto strut = struts_.find(it->first); strut != struts_.end() && strut->second.size() >= 4)
      formerStrips_.push_back(FormerStrip{strut->second[2], strut->second[3],
                                          std::chrono::steady_clock::now() + std::chrono::seconds(3)});
    struts_.erase(it->first);
    byX_.erase(it->second.xw);
    handBack |= it->second.mapped && (holdsFocus(it->second.xw) || clicked(it->second.xw));
    if (pressed_ == it->second.xw) pressed_ = 0;
    XDestroyWindow(dpy_, it->second.xw);
    it = shown_.erase(it);
  }
  if (handBack) {
    auto active = shown_.find(GetActiveWindow());
    if (active != shown_.end() && active->second.mapped && !active->second.iconic && managed(active->second.xw))
      askActivation(active->second.xw);
  }
  syncGrab(tops);
}

bool XPresenter::holdsFocus(XWin xw) {
  XWin focused = 0;
  int revert = 0;
  XGetInputFocus(dpy_, &focused, &revert);
  return focused == xw;
}

// An open popup menu holds the capture: it gets the pointer and the
// keyboard of the whole display, as the user expects of a menu, until
// it closes. A grab that fails (another client holds one) is tried again
// at the next pump.
void XPresenter::syncGrab(const std::vector<TopLevel>& tops) {
  HWND want = nullptr;
  if (HWND c = GetCapture())
    for (const TopLevel& t : tops)
      if (t.hwnd == c && t.className == "#32768" && shown_[c].mapped) want = c;
  if (want == grabbed_) return;
  if (grabbed_) {
    XUngrabPointer(dpy_, CurrentTime);
    XUngrabKeyboard(dpy_, CurrentTime);
    grabbed_ = nullptr;
  }
  if (!want) return;
  XWin xw = shown_[want].xw;
  unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
  if (XGrabPointer(dpy_, xw, False, mask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) != GrabSuccess)
    return;
  if (XGrabKeyboard(dpy_, xw, False, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess) {
    XUngrabPointer(dpy_, CurrentTime);
    return;
  }
  grabbed_ = want;
}

void XPresenter::putArea(HWND hwnd, RECT area) {
  auto it = shown_.find(hwnd);
  if (it == shown_.end() || !it->second.mapped) return;
  std::vector<uint32_t> px;
  if (!surfacePixels(hwnd, &area, &px) || px.empty()) return;
  int w = area.right - area.left, h = area.bottom - area.top;
  Visual* visual = DefaultVisual(dpy_, screenNo_);
  XImage* img = XCreateImage(dpy_, visual, unsigned(DefaultDepth(dpy_, screenNo_)), ZPixmap, 0,
                             reinterpret_cast<char*>(px.data()), unsigned(w), unsigned(h), 32, w * 4);
  if (!img) return;
  XPutImage(dpy_, it->second.xw, DefaultGC(dpy_, screenNo_), img, 0, 0, area.left, area.top, unsigned(w),
            unsigned(h));
  img->data = nullptr;  // the vector owns the pixels
  XDestroyImage(img);
}

void XPresenter::present() {
  for (auto& [hwnd, r] : takeDirtySurfaces()) {
    RECT& d = dirty_[hwnd];
    if (IsRectEmpty(&d)) d = r;
    else UnionRect(&d, &d, &r);
  }
  for (auto& [hwnd, r] : dirty_) putArea(hwnd, r);
  dirty_.clear();
  RECT box;
  std::vector<uint32_t> px;
  std::vector<uint8_t> mask;
  if (takeOverlay(&box, &px, &mask)) showOverlay(box, px, mask);
}

// What screen DCs draw (the XOR frames of dragging) goes into a window of
// its own above the others, shaped to the changed pixels and letting
// input through: the root window is never drawn on.
void XPresenter::showOverlay(const RECT& box, std::vector<uint32_t>& px, const std::vector<uint8_t>& mask) {
  if (IsRectEmpty(&box)) {
    if (overlay_) XUnmapWindow(dpy_, overlay_);
    return;
  }
  int w = box.right - box.left, h = box.bottom - box.top;
  if (!overlay_) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    overlay_ = XCreateWindow(dpy_, root_, box.left, box.top, unsigned(w), unsigned(h), 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect, &a);
    XShapeCombineRectangles(dpy_, overlay_, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  }
  XMoveResizeWindow(dpy_, overlay_, box.left, box.top, unsigned(w), unsigned(h));
  std::vector<XRectangle> runs;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w;) {
      if (!mask[size_t(y) * w + x]) {
        ++x;
        continue;
      }
      int from = x;
      while (x < w && mask[size_t(y) * w + x]) ++x;
      runs.push_back(XRectangle{short(from), short(y), (unsigned short)(x - from), 1});
    }
  XShapeCombineRectangles(dpy_, overlay_, ShapeBounding, 0, 0, runs.data(), int(runs.size()), ShapeSet, YSorted);
  XMapRaised(dpy_, overlay_);
  XImage* img = XCreateImage(dpy_, DefaultVisual(dpy_, screenNo_), unsigned(DefaultDepth(dpy_, screenNo_)), ZPixmap,
                             0, reinterpret_cast<char*>(px.data()), unsigned(w), unsigned(h), 32, w * 4);
  if (!img) return;
  XPutImage(dpy_, overlay_, DefaultGC(dpy_, screenNo_), img, 0, 0, 0, 0, unsigned(w), unsigned(h));
  img->data = nullptr;
  XDestroyImage(img);
}

}  // namespace kivo::ui::xdriver
