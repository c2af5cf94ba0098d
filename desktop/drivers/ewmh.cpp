// The window manager's list of client windows and its request to raise
// one, each over a short connection of its own: a window may vanish while
// it is asked about, and the presenter's connection is not disturbed by
// what goes wrong here. Without a manager the top-level windows are the
// root's shown children, raised directly, as the manager would.
#include "desktop/drivers/ewmh.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kivo::ui {

namespace {

// A window that vanished between the list and the question is no fault.
int ignoreError(Display*, XErrorEvent*) { return 0; }

class Connection {
 public:
  Connection() : dpy_(XOpenDisplay(nullptr)) {
    if (dpy_) old_ = XSetErrorHandler(ignoreError);
  }
  ~Connection() {
    if (!dpy_) return;
    XSync(dpy_, False);
    XSetErrorHandler(old_);
    XCloseDisplay(dpy_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Display* get() const { return dpy_; }
  Atom atom(const char* name) const { return XInternAtom(dpy_, name, False); }

  // A property as bytes (format 8) or longs (format 32); empty when missing.
  std::vector<unsigned char> bytes(::Window w, Atom property, Atom type) const {
    std::vector<unsigned char> out;
    fetch(w, property, type, 8, [&](unsigned char* data, unsigned long n) { out.assign(data, data + n); });
    return out;
  }
  std::vector<unsigned long> longs(::Window w, Atom property, Atom type) const {
    std::vector<unsigned long> out;
    fetch(w, property, type, 32, [&](unsigned char* data, unsigned long n) {
      auto* v = reinterpret_cast<unsigned long*>(data);  // format 32 comes as longs
      out.assign(v, v + n);
    });
    return out;
  }

 private:
  template <typename Take>
  void fetch(::Window w, Atom property, Atom type, int format, Take take) const {
    Atom actual;
    int actualFormat;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, w, property, 0, 1 << 16, False, type, &actual, &actualFormat, &count, &after,
                           &data) == Success &&
        data && actualFormat == format)
      take(data, count);
    if (data) XFree(data);
  }

  Display* dpy_;
  int (*old_)(Display*, XErrorEvent*) = nullptr;
};

// A request to the manager about a window: a client message to the root.
bool askManager(const Connection& c, unsigned long id, const char* request, long first, long second) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = ::Window(id);
  ev.xclient.message_type = c.atom(request);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = first;
  ev.xclient.data.l[1] = second;
  ::Window root = DefaultRootWindow(c.get());
  return XSendEvent(c.get(), root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev) != 0;
}

// A manager runs while the root names a check window that names itself
// (one that ended may leave the root's property behind).
bool managerRuns(const Connection& c, ::Window root) {
  const Atom check = c.atom("_NET_SUPPORTING_WM_CHECK");
  std::vector<unsigned long> named = c.longs(root, check, XA_WINDOW);
  if (named.size() != 1) return false;
  std::vector<unsigned long> self = c.longs(named[0], check, XA_WINDOW);
  return self.size() == 1 && self[0] == named[0];
}

// Without a manager: the root's children that are shown, in stacking order.
std::vector<unsigned long> shownTopLevels(const Connection& c, ::Window root) {
  std::vector<unsigned long> out;
  ::Window rootBack, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(c.get(), root, &rootBack, &parent, &children, &n)) return out;
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(c.get(), children[i], &a) && a.map_state == IsViewable && !a.override_redirect)
      out.push_back(children[i]);
  }
  if (children) XFree(children);
  return out;
}

// Source indication 2: asked for by the user through a tool of the desktop,
// which managers honour without their focus-stealing guard.
constexpr long kFromUser = 2;

}  // namespace

std::vector<DesktopWindow> desktopWindows() {
  std::vector<DesktopWindow> out;
  Connection c;
  if (!c.get()) return out;
  ::Window root = DefaultRootWindow(c.get());
  Atom utf8 = c.atom("UTF8_STRING"), netName = c.atom("_NET_WM_NAME"), netPid = c.atom("_NET_WM_PID");
  const bool managed = managerRuns(c, root);
  const std::vector<unsigned long> listed =
      managed ? c.longs(root, c.atom("_NET_CLIENT_LIST"), XA_WINDOW) : shownTopLevels(c, root);
  for (unsigned long w : listed) {
    auto title = c.bytes(w, netName, utf8);
    if (title.empty()) title = c.bytes(w, XA_WM_NAME, XA_STRING);  // older programs: Latin-1 or plain ASCII
    if (title.empty() && !managed) continue;  // without a manager, untitled ones are no program's main windows
    std::vector<unsigned long> pid = c.longs(w, netPid, XA_CARDINAL);
    out.push_back(DesktopWindow{w, std::string(title.begin(), title.end()), pid.size() == 1 ? long(pid[0]) : 0});
  }
  return out;
}

bool activateDesktopWindow(unsigned long id) {
  Connection c;
  if (!c.get()) return false;
  if (managerRuns(c, DefaultRootWindow(c.get()))) return askManager(c, id, "_NET_ACTIVE_WINDOW", kFromUser, CurrentTime);
  XRaiseWindow(c.get(), ::Window(id));
  XSetInputFocus(c.get(), ::Window(id), RevertToParent, CurrentTime);
  return true;
}

}  // namespace kivo::ui
