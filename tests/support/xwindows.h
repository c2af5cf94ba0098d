// What a second X client sees of the windows on a test's display: the
// top-level window of a title, and every window with its place on the
// screen. For the X tests, which link Xlib themselves.
#pragma once
#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

namespace kivo::test {

// The first child of the root whose name is the title; 0 when none.
inline ::Window topLevelNamed(Display* d, const std::string& title) {
  ::Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned n = 0;
  ::Window found = 0;
  if (XQueryTree(d, root, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(d, children[i], &name) && name) {
        if (title == name) found = children[i];
        XFree(name);
      }
    }
    XFree(children);
  }
  return found;
}

struct XWindow {
  ::Window id = 0;
  int x = 0, y = 0, w = 0, h = 0;  // on the screen
  bool viewable = false, overrideRedirect = false;
  std::string name;
};

// Every window of the display, depth first, with its place on the screen.
inline std::vector<XWindow> xWindows(Display* d) {
  const ::Window root = DefaultRootWindow(d);
  std::vector<XWindow> out;
  std::function<void(::Window, bool)> walk = [&](::Window w, bool topLevel) {
    ::Window rootBack, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &rootBack, &parent, &children, &n)) return;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(d, children[i], &a)) continue;
      XWindow info;
      info.id = children[i];
      ::Window child;
      XTranslateCoordinates(d, children[i], root, 0, 0, &info.x, &info.y, &child);
      info.w = a.width, info.h = a.height;
      info.viewable = a.map_state == IsViewable;
      info.overrideRedirect = topLevel && a.override_redirect;
      char* name = nullptr;
      if (XFetchName(d, children[i], &name) && name) {
        info.name = name;
        XFree(name);
      }
      out.push_back(info);
      walk(children[i], false);
    }
    if (children) XFree(children);
  };
  walk(root, true);
  return out;
}

// For a client that owns the tray selection: reads what has come and
// returns the window of a dock request among it, 0 when none came.
inline ::Window takeDockRequest(Display* d) {
  const Atom opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
  ::Window icon = 0;
  while (XPending(d)) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == ClientMessage && ev.xclient.message_type == opcode && ev.xclient.data.l[1] == 0)
      icon = ::Window(ev.xclient.data.l[2]);
  }
  return icon;
}

}  // namespace kivo::test
