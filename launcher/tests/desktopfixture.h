// kivomain as a desktop user meets it: the real program on Xvfb under the
// openbox window manager, with stand-ins for the servers in its home folder
// and a "browser" that notes each page it is asked to open. The fixture of
// the launcher's X tests; what they look at on the screen they read
// through a client of their own.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/gdi/gdi.h"
#include "desktop/headless.h"
#include "desktop/presenter.h"
#include "launcher/kivowin.h"
#include "launcher/tests/launcherfixture.h"
#include "launcher/tests/xscreen.h"
#include "platform/process.h"
#include "tests/support/lines.h"
#include "tests/support/testsupport.h"
#include "tests/support/xvfb.h"
// Xlib last: its macros (None, Bool, ...) must not reach the headers above.
#include "tests/support/xwindows.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

namespace launchertest {

inline const char kOpenbox[] = "/usr/bin/openbox";
inline const char kFluxbox[] = "/usr/bin/fluxbox";
inline const char kTrayer[] = "/usr/bin/trayer";
inline const char kTint2[] = "/usr/bin/tint2";
// The main window's title and the tray icon's tip once the launcher has
// read the fixture's port: they name the system by its address.
inline const char kMainTitle[] = "Kivo - localhost:9032";

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
};

// The browser: a client of its own showing pages titled as the system's
// are. Its windows take the close request, as a browser's do (the launcher
// closes the system's pages by their titles), so that the manager does not
// end the client instead; serve() closes those asked.
class StandInBrowser {
 public:
  explicit StandInBrowser(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    if (dpy_) deleteAtom_ = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
  }
  ~StandInBrowser() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  StandInBrowser(const StandInBrowser&) = delete;
  StandInBrowser& operator=(const StandInBrowser&) = delete;
  bool ok() const { return dpy_ != nullptr; }
  // A page window; maximised, the window manager sizes it to the free area.
  // `oldName` is its title of the old kind when that differs from the UTF-8
  // one. Full screen, it covers its monitor, panels too.
  ::Window open(const std::string& title, bool maximized, int width, int height, const char* oldName = nullptr,
                bool fullScreen = false) {
    ::Window w = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, unsigned(width), unsigned(height), 0, 0,
                                     0x3366AA);
    XSetWMProtocols(dpy_, w, &deleteAtom_, 1);
    XStoreName(dpy_, w, oldName ? oldName : title.c_str());
    XChangeProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_NAME", False), XInternAtom(dpy_, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    if (maximized) {
      Atom states[] = {XInternAtom(dpy_, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                       XInternAtom(dpy_, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
      XChangeProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(states), 2);
    } else if (fullScreen) {
      Atom state = XInternAtom(dpy_, "_NET_WM_STATE_FULLSCREEN", False);
      XChangeProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&state), 1);
    }
    XSelectInput(dpy_, w, StructureNotifyMask);
    XMapWindow(dpy_, w);
    XSync(dpy_, False);
    return w;
  }
  // Answers what came: a close request destroys its window.
  void serve() {
    while (XPending(dpy_)) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type == ClientMessage && Atom(ev.xclient.data.l[0]) == deleteAtom_) {
        closed.insert(ev.xclient.window);
        XDestroyWindow(dpy_, ev.xclient.window);
      }
    }
    XSync(dpy_, False);
  }
  void destroy(::Window w) {
    XDestroyWindow(dpy_, w);
    XSync(dpy_, False);
  }
  bool viewable(::Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable;
  }
  // The manager's active window, as this client reads it.
  ::Window active() {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    ::Window w = 0;
    if (XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False), 0, 1,
                           False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && count == 1)
      w = ::Window(reinterpret_cast<unsigned long*>(data)[0]);
    if (data) XFree(data);
    return w;
  }
  void iconify(::Window w) {
    XIconifyWindow(dpy_, w, DefaultScreen(dpy_));
    XSync(dpy_, False);
  }
  // The windows closed by a close request.
  std::set<::Window> closed;

 private:
  Display* dpy_;
  Atom deleteAtom_ = 0;
};

class DesktopFixture : public ::testing::Test {
 protected:
  using Shot = kivo::test::Shot;
  using XWindow = kivo::test::XWindow;

  // The tools a fixture's tests start besides Xvfb and the window manager.
  virtual std::vector<const char*> moreTools() const { return {kTrayer}; }
  // The window manager: openbox, or fluxbox with its tool bar along the
  // bottom (a panel), which holds a tray of its own when asked; null for
  // none.
  virtual const char* windowManager() const { return kOpenbox; }
  virtual bool fluxboxTray() const { return false; }
  // The library folders in the home folder, each with a library; the
  // servers' configuration names the first.
  virtual std::vector<std::string> libraryFolders() const { return {"libraries"}; }
  // Other clients of the display, closed before the window manager stops.
  virtual void closeClients() {}

  // The home folder; the screen comes with startDesktop.
  void SetUp() override {
    std::vector<const char*> tools{kivo::test::kXvfb};
    if (windowManager()) tools.push_back(windowManager());
    for (const char* tool : moreTools()) tools.push_back(tool);
    for (const char* tool : tools) ASSERT_EQ(access(tool, X_OK), 0) << tool << " is missing (run setup.sh)";
    kivo::ui::setPresenter(nullptr);  // this process draws in memory only
    for (const char* name : kServers) {
      std::string target = home.file(name);
      ASSERT_TRUE(writeFile(target, readFile(KIVO_STANDIN)));
      ASSERT_EQ(chmod(target.c_str(), 0755), 0);
    }
    for (const std::string& folder : libraryFolders()) {
      ASSERT_EQ(mkdir(home.file(folder).c_str(), 0700), 0);
      ASSERT_TRUE(writeFile(home.file(folder) + "/ABC 1.kvo", "x"));
    }
    ASSERT_TRUE(writeFile(home.file("kivo.conf"), "HttpdPort       :9032\n"));
    ASSERT_TRUE(writeFile(home.file("vexadaemon.conf"),
                          "LibraryPath \"" + home.file(libraryFolders().front()) + "\"\n"));
    browserLog = logs.file("browser.calls");
    ASSERT_TRUE(writeFile(logs.file("browser.sh"), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + browserLog + "'\n"));
    ASSERT_EQ(chmod(logs.file("browser.sh").c_str(), 0755), 0);
  }

  // The launcher first, its servers, the tray, the fixture's other
  // clients, and the window manager before its screen.
  void TearDown() override {
    launcher.stop(std::chrono::milliseconds(5000));
    for (const char* name : kServers)
      kivo::platform::stopProcesses(kivo::test::processesOfExecutable(home.file(name)),
                                    std::chrono::milliseconds(0));
    tray.stop(std::chrono::milliseconds(2000));
    browser.reset();
    closeClients();
    wm.stop(std::chrono::milliseconds(2000));
    if (peer) XCloseDisplay(peer);
    server.reset();
  }

  // The screen, its resource database and monitors (set before any
  // program starts, as a session does; monitors as x, y, width, height,
  // the first the primary) and the window manager, which has announced
  // itself; call under ASSERT_NO_FATAL_FAILURE.
  void startDesktop(int width, int height, const std::string& resources = "",
                    const std::vector<RECT>& monitors = {}) {
    server = std::make_unique<kivo::test::Xvfb>(width, height);
    ASSERT_TRUE(server->ok()) << "Xvfb did not start";
    peer = XOpenDisplay(server->display().c_str());
    ASSERT_TRUE(peer);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows come and go while we look
    root = DefaultRootWindow(peer);
    if (!resources.empty()) {
      XChangeProperty(peer, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
      XSync(peer, False);
    }
    if (!monitors.empty()) {
      ASSERT_NO_FATAL_FAILURE(setMonitors(monitors));
    }
    env = {{"DISPLAY", server->display()}, {"KIVO_TMP", temp.file("KIVO_TMP")}, {"KIVO_HOME", home.path()},
           {"BROWSER", logs.file("browser.sh")}, {"KIVO_HEADLESS", "0"}, {"HOME", temp.path()},
           {"XDG_CACHE_HOME", temp.file("cache")}};
    if (!windowManager()) return;
    if (std::string(windowManager()) == kFluxbox) {
      ASSERT_EQ(mkdir(home.file(".fluxbox").c_str(), 0700), 0);
      ASSERT_TRUE(writeFile(home.file(".fluxbox/init"),
                            std::string("session.screen0.toolbar.visible: true\n"
                                        "session.screen0.toolbar.placement: BottomCenter\n"
                                        "session.screen0.toolbar.widthPercent: 100\n"
                                        "session.screen0.toolbar.maxOver: false\n"
                                        "session.screen0.toolbar.autoHide: false\n"
                                        "session.screen0.focusModel: ClickFocus\n"
                                        // Else the focused window comes up again a moment after
                                        // it took the keyboard, over what a test raised meanwhile.
                                        "session.screen0.autoRaise: false\n"
                                        "session.styleOverlay: " + home.file(".fluxbox/overlay") + "\n"
                                        "session.screen0.toolbar.tools: clock, iconbar") +
                                (fluxboxTray() ? ", systemtray\n" : "\n")));
      // No wallpaper: its setter, missing here, would put up a message
      // window of its own that takes the focus at some moment of the test.
      ASSERT_TRUE(writeFile(home.file(".fluxbox/overlay"), "background: unset\n"));
    }
    ASSERT_TRUE(wm.start(windowManager(), {}, {{"DISPLAY", server->display()}, {"HOME", home.path()}}, logs.path()));
    Atom check = XInternAtom(peer, "_NET_SUPPORTING_WM_CHECK", False);
    ASSERT_TRUE(waitUntil([&] { return property(root, check) != 0; }, kivo::test::kWaitLimit)) << wm.err();
    // The manager announces itself before the end of its start, and a
    // window mapped meanwhile may never be taken on: the clients come
    // once it has taken on one.
    ASSERT_TRUE(managesWindows(kivo::test::kWaitLimit)) << "the window manager takes no window on: " << wm.err();
  }

  // The browser's stand-in, a client of the screen until the end. Call
  // under ASSERT_NO_FATAL_FAILURE.
  void startBrowser() {
    browser = std::make_unique<StandInBrowser>(server->display());
    ASSERT_TRUE(browser->ok());
  }

  // RandR monitors on the screen, the first the primary; they hold while
  // this client stays connected. Call under ASSERT_NO_FATAL_FAILURE.
  void setMonitors(const std::vector<RECT>& monitors) {
    XRRScreenResources* res = XRRGetScreenResources(peer, root);
    ASSERT_TRUE(res && res->noutput >= 1);
    for (size_t i = 0; i < monitors.size(); ++i) {
      XRRMonitorInfo* m = XRRAllocateMonitor(peer, 1);
      m->name = XInternAtom(peer, ("KIVO-" + std::to_string(i)).c_str(), False);
      m->primary = i == 0;
      m->automatic = False;
      m->x = monitors[i].left, m->y = monitors[i].top;
      m->width = monitors[i].right - monitors[i].left, m->height = monitors[i].bottom - monitors[i].top;
      m->mwidth = m->width * 254 / 960, m->mheight = m->height * 254 / 960;
      // The first takes the screen's one output, which leaves it only this monitor.
      m->noutput = i == 0 ? 1 : 0;
      if (i == 0) m->outputs[0] = res->outputs[0];
      XRRSetMonitor(peer, root, m);
      XRRFreeMonitors(m);
    }
    XRRFreeScreenResources(res);
    int n = 0;
    XRRMonitorInfo* got = XRRGetMonitors(peer, root, True, &n);
    if (got) XRRFreeMonitors(got);
    ASSERT_EQ(n, int(monitors.size())) << "the server does not take the monitors";
  }

  // A tray: trayer along the bottom, or another program; started once it
  // owns the tray selection. Call under ASSERT_NO_FATAL_FAILURE.
  void startTray() {
    startTray(kTrayer, {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "100",
                        "--heighttype", "pixel", "--height", "28"});
  }
  void startTray(const char* program, const std::vector<std::string>& args) {
    ASSERT_TRUE(tray.start(program, args, {{"DISPLAY", server->display()}, {"HOME", home.path()}}, logs.path()));
    Atom selection = XInternAtom(peer, "_NET_SYSTEM_TRAY_S0", False);
    ASSERT_TRUE(waitUntil([&] { return XGetSelectionOwner(peer, selection) != 0; }, kivo::test::kWaitLimit))
        << tray.err();
  }

  // Started once it has opened the start page in the "browser".
  void startLauncher() {
    ASSERT_TRUE(launcher.start(KIVOMAIN, {}, env, logs.path()));
    ASSERT_TRUE(waitUntil([&] { return browserCalls().size() >= 1; }, kivo::test::kWaitLimit)) << launcher.err();
  }

  std::vector<std::string> browserCalls() { return kivo::test::readLines(browserLog); }
  // The library view's title of a library folder of the home (its page's
  // title, as the daemon's comment makes it), at the system's address.
  std::string viewTitle(const std::string& folder = "libraries", const std::string& address = "localhost:9032") const {
    return "Libraries in " + home.file(folder) + " [KIVOwin] - " + address;
  }

  // A window property of 32-bit values; as a single value, 0 when it is
  // not one.
  std::vector<long> longs(::Window w, Atom name, Atom type = AnyPropertyType) {
    std::vector<long> out;
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(peer, w, name, 0, 1 << 20, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data && format == 32) {
      auto* v = reinterpret_cast<long*>(data);  // format 32 comes as longs
      out.assign(v, v + count);
    }
    if (data) XFree(data);
    return out;
  }
  std::vector<long> longs(::Window w, const char* name) { return longs(w, XInternAtom(peer, name, False)); }

  // A window's title (WM_NAME), "" without one.
  std::string nameOf(::Window w) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(peer, w, &name) && name) {
      out = name;
      XFree(name);
    }
    return out;
  }
  // Asks the manager to make the window active, as the user's click on
  // a task bar would (source 2, which no focus-stealing guard holds back).
  void activateAsUser(::Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(peer, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(peer, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(peer);
  }
  // The window the manager has made active, 0 for none.
  ::Window active() {
    std::vector<long> a = longs(root, "_NET_ACTIVE_WINDOW");
    return a.empty() ? 0 : ::Window(a[0]);
  }
  // Where a window is on the screen, 0s when it is gone.
  Geometry geometry(::Window w) {
    Geometry g;
    XWindowAttributes a;
    ::Window child;
    if (!XGetWindowAttributes(peer, w, &a)) return g;
    XTranslateCoordinates(peer, w, root, 0, 0, &g.x, &g.y, &child);
    g.w = a.width, g.h = a.height;
    return g;
  }

  // A window the manager lists, by its title; 0 when none is.
  ::Window client(const std::string& title) {
    for (long w : longs(root, "_NET_CLIENT_LIST"))
      if (nameOf(::Window(w)) == title) return ::Window(w);
    return 0;
  }
  long property(::Window w, Atom name) {
    std::vector<long> v = longs(w, name);
    return v.size() == 1 ? v[0] : 0;
  }

  std::vector<XWindow> windows() { return kivo::test::xWindows(peer); }

  // The window manager takes a window of this client on (and lets it go
  // again) within the time.
  bool managesWindows(std::chrono::milliseconds limit) {
    ::Window probe = XCreateSimpleWindow(peer, root, 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(peer, probe);
    XSync(peer, False);
    // A manager may keep a request it has read from the server unhandled
    // until more comes: each look sends it a change of a root property.
    const Atom nudge = XInternAtom(peer, "_KIVO_TEST_NUDGE", False);
    long looks = 0;
    auto listed = [&] {
      ++looks;
      XChangeProperty(peer, root, nudge, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&looks), 1);
      XSync(peer, False);
      for (long w : longs(root, "_NET_CLIENT_LIST"))
        if (::Window(w) == probe) return true;
      return false;
    };
    const bool managed = waitUntil(listed, limit);
    XDestroyWindow(peer, probe);
    XSync(peer, False);
    return managed && waitUntil([&] { return !listed(); }, limit);
  }

  // What the display and the programs show, for a failure's message: the
  // named windows (those not viewable in parentheses), the manager's list,
  // which programs run, and what the launcher wrote.
  std::string desktopState() {
    std::string out = "windows:";
    for (const XWindow& w : windows())
      if (!w.name.empty()) out += w.viewable ? " [" + w.name + "]" : " ([" + w.name + "])";
    out += "; managed:";
    for (long w : longs(root, "_NET_CLIENT_LIST")) out += " [" + nameOf(::Window(w)) + "]";
    if (windowManager())
      out += std::string("; window manager ") + (wm.running() ? "runs" : "ended") +
             (managesWindows(std::chrono::milliseconds(10000)) ? " and manages a new window"
                                                                : " and manages no new window") +
             ": " + wm.err();
    out += std::string("; launcher ") + (launcher.running() ? "runs" : "ended") + ": " + launcher.err() + launcher.out();
    return out;
  }
  std::optional<XWindow> shown(const std::string& name) {
    for (const XWindow& w : windows())
      if (w.viewable && w.name == name) return w;
    return std::nullopt;
  }
  bool waitShown(const std::string& name, XWindow* out = nullptr) {
    return waitUntil(
        [&] {
          auto w = shown(name);
          if (w && out) *out = *w;
          return w.has_value();
        },
        kivo::test::kWaitLimit);
  }

  // The X input focus is in the window or one of its children: keys sent
  // now reach it.
  bool hasFocus(::Window w) {
    ::Window f = 0;
    int revert = 0;
    XGetInputFocus(peer, &f, &revert);
    while (w && f && f != PointerRoot && f != root) {
      if (f == w) return true;
      ::Window rootBack, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(peer, f, &rootBack, &parent, &children, &n)) return false;
      if (children) XFree(children);
      f = parent;
    }
    return false;
  }

  // Window a lies above window b: their frames (the root's children, which
  // XQueryTree gives bottom first) in that order. Not the manager's stacking
  // list, which fluxbox keeps in the order the windows came.
  bool above(::Window a, ::Window b) {
    auto frame = [&](::Window w) {
      ::Window rootBack = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      while (w && XQueryTree(peer, w, &rootBack, &parent, &children, &n)) {
        if (children) XFree(children);
        if (parent == root) return w;
        w = parent;
      }
      return ::Window(0);
    };
    ::Window rootBack = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(peer, root, &rootBack, &parent, &children, &n)) return false;
    std::vector<::Window> stack(children, children + n);
    if (children) XFree(children);
    auto at = [&](::Window w) { return std::find(stack.begin(), stack.end(), frame(w)) - stack.begin(); };
    return at(a) < long(stack.size()) && at(b) < at(a);
  }

  // No client holds a grab of the keyboard: this one can take it (and gives
  // it back at once).
  bool keyboardFree() {
    const bool free = XGrabKeyboard(peer, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    if (free) XUngrabKeyboard(peer, CurrentTime);
    XSync(peer, False);
    return free;
  }

  // No client holds a grab of the pointer (a press still being handled):
  // a click sent now goes to the window under it.
  bool pointerFree() {
    const bool free =
        XGrabPointer(peer, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) ==
        GrabSuccess;
    if (free) XUngrabPointer(peer, CurrentTime);
    XSync(peer, False);
    return free;
  }

  // Keys sent next reach the named window: it is shown, holds the focus,
  // and no grab (a closing menu's) keeps the keyboard.
  bool waitKeysReach(const std::string& name) {
    return waitUntil(
        [&] {
          auto w = shown(name);
          return w && hasFocus(w->id) && keyboardFree();
        },
        kivo::test::kWaitLimit);
  }

  // The program's open popup menu: a top-level window that the window
  // manager leaves alone, of the menu's window type.
  std::optional<XWindow> openMenu() {
    Atom type = XInternAtom(peer, "_NET_WM_WINDOW_TYPE", False);
    Atom menu = XInternAtom(peer, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    for (const XWindow& w : windows())
      if (w.viewable && w.overrideRedirect && Atom(property(w.id, type)) == menu) return w;
    return std::nullopt;
  }

  // A part of the screen, also written to the log folder under the file
  // name when one is given.
  Shot shoot(int x, int y, int w, int h, const std::string& file) {
    Shot s{x, y, w, h, {}};
    XImage* img = XGetImage(peer, root, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!img) return Shot{};
    s.px.reserve(size_t(w) * h);
    for (int yy = 0; yy < h; ++yy)
      for (int xx = 0; xx < w; ++xx) s.px.push_back(uint32_t(XGetPixel(img, xx, yy)) & 0xFFFFFF);
    XDestroyImage(img);
    if (!file.empty()) kivo::ui::writePng(logs.file(file), w, h, s.px);
    return s;
  }
  Shot shoot(const XWindow& w, const std::string& file) { return shoot(w.x, w.y, w.w, w.h, file); }

  // Waits until the text shows in the window; its centre on the screen.
  std::optional<POINT> waitText(const std::string& window, const kivo::test::Ink& text, COLORREF ink,
                                const std::string& file, std::optional<COLORREF> paper = std::nullopt) {
    std::optional<POINT> at;
    waitUntil(
        [&] {
          auto w = shown(window);
          if (w) at = kivo::test::findText(shoot(*w, file), text, ink, paper);
          return at.has_value();
        },
        kivo::test::kWaitLimit);
    return at;
  }
  std::optional<POINT> waitText(const std::string& window, const std::string& text, HFONT font, COLORREF ink,
                                std::optional<COLORREF> paper = std::nullopt) {
    return waitText(window, kivo::test::inkOf(text, font), ink, "last.png", paper);
  }

  void click(int x, int y, unsigned button = 1, int times = 1) {
    XTestFakeMotionEvent(peer, 0, x, y, 0);
    for (int i = 0; i < times; ++i) {
      XTestFakeButtonEvent(peer, button, True, 0);
      XTestFakeButtonEvent(peer, button, False, 0);
    }
    XFlush(peer);
  }
  void click(POINT p, unsigned button = 1, int times = 1) { click(p.x, p.y, button, times); }

  // Wheel notches at a place: X buttons 4 (up) and 5 (down).
  void wheel(int x, int y, unsigned button, int notches = 3) {
    XTestFakeMotionEvent(peer, 0, x, y, 0);
    for (int i = 0; i < notches; ++i) {
      XTestFakeButtonEvent(peer, button, True, 0);
      XTestFakeButtonEvent(peer, button, False, 0);
    }
    XFlush(peer);
  }

  void key(KeySym sym, KeySym held = 0) {
    KeyCode code = XKeysymToKeycode(peer, sym), mod = held ? XKeysymToKeycode(peer, held) : 0;
    if (mod) XTestFakeKeyEvent(peer, mod, True, 0);
    XTestFakeKeyEvent(peer, code, True, 0);
    XTestFakeKeyEvent(peer, code, False, 0);
    if (mod) XTestFakeKeyEvent(peer, mod, False, 0);
    XFlush(peer);
  }

  // The tray icon: a window named as the program, docked in the tray.
  std::optional<Geometry> trayIcon(const std::string& title = kMainTitle) {
    std::optional<Geometry> found;
    kivo::test::waitUntil(
        [&] {
          for (const XWindow& w : windows())
            if (w.viewable && w.name == title && w.w >= 16 && w.h >= 16 && w.w <= 64 &&
                w.y > DisplayHeight(peer, DefaultScreen(peer)) - 100)
              found = Geometry{w.x, w.y, w.w, w.h};
          return found.has_value();
        },
        kivo::test::kWaitLimit);
    return found;
  }

  // Another library folder in the preferences, as the user chooses it: the
  // sheet from the tray's double click or the window's button, the old
  // folder with a 2, OK; at the screen's resolution (kivo::ui::screenDpi).
  void changeLibrary(bool viaTray, const std::string& mainTitle = kMainTitle) {
    const int dpi = kivo::ui::screenDpi();
    struct Font {
      HFONT f;
      ~Font() { DeleteObject(f); }
    } font{kivo::test::dialogFont(dpi)};
    if (viaTray) {
      // The icon is listed a moment before the tray has docked it, where a
      // click misses: the double click again while no sheet comes.
      for (int attempt = 0; attempt < 3 && !shown("KIVO Preferences"); ++attempt) {
        std::optional<Geometry> icon = trayIcon(mainTitle);
        ASSERT_TRUE(icon) << "no icon in the tray: " << desktopState();
        ASSERT_TRUE(kivo::test::waitUntil([&] { return pointerFree(); }, kivo::test::kWaitLimit));
        click(icon->x + icon->w / 2, icon->y + icon->h / 2, 1, 2);
        kivo::test::waitUntil([&] { return shown("KIVO Preferences").has_value(); }, std::chrono::seconds(10));
      }
    } else {
      XWindow main;
      ASSERT_TRUE(waitShown(mainTitle, &main)) << desktopState();
      Geometry g = geometry(main.id);
      RECT r = drawnHere(TOOL_PREFERENCES);
      ASSERT_TRUE(kivo::test::waitUntil([&] { return pointerFree(); }, kivo::test::kWaitLimit));
      click(g.x + (r.left + r.right) / 2, g.y + (r.top + r.bottom) / 2);
    }
    ASSERT_TRUE(waitKeysReach("KIVO Preferences")) << launcher.err() << desktopState();
    auto browse = waitText("KIVO Preferences", "Browse...", font.f, GetSysColor(COLOR_BTNTEXT));
    ASSERT_TRUE(browse) << "no legible Browse... in the sheet";
    // The directory field lies left of Browse...: Tab comes to it with its
    // text selected.
    const uint32_t highlight = kivo::test::rgbOf(GetSysColor(COLOR_HIGHLIGHT));
    auto fieldSelected = [&] {
      kivo::test::Shot row = shoot(browse->x - 330 * dpi / 96, browse->y - 4 * dpi / 96, 270 * dpi / 96, 9 * dpi / 96, "");
      return std::find(row.px.begin(), row.px.end(), highlight) != row.px.end();
    };
    for (int tabs = 0; tabs < 6 && !fieldSelected(); ++tabs) {
      key(XK_Tab);
      kivo::test::waitUntil(fieldSelected, std::chrono::milliseconds(2000));
    }
    ASSERT_TRUE(fieldSelected()) << "Tab does not reach the directory field";
    key(XK_End);
    key(XK_2);
    ASSERT_TRUE(waitText("KIVO Preferences", "libraries2", font.f, GetSysColor(COLOR_WINDOWTEXT)))
        << "the field did not take the typing";
    auto ok = waitText("KIVO Preferences", "OK", font.f, GetSysColor(COLOR_BTNTEXT), GetSysColor(COLOR_BTNFACE));
    ASSERT_TRUE(ok) << "no legible OK in the sheet";
    ASSERT_TRUE(kivo::test::waitUntil([&] { return pointerFree(); }, kivo::test::kWaitLimit));
    click(*ok);
    const std::string conf = temp.file("KIVO_TMP/vexadaemon.conf");
    ASSERT_TRUE(
        kivo::test::waitUntil(
            [&] { return kivo::test::readFile(conf).find(home.file("libraries2")) != std::string::npos; },
            kivo::test::kWaitLimit))
        << "the new folder was not saved (OK clicked at " << ok->x << "," << ok->y << "; last.png in "
        << logs.path() << "): " << launcher.err() << desktopState();
  }

  // The main window made here on the headless screen, as the program makes
  // it: where one of its tool buttons lies in it, and its pixels when asked.
  RECT drawnHere(int button, std::vector<uint32_t>* drawn = nullptr) {
    kivo::test::ScopedEnv scoped;
    scoped.set("KIVO_TMP", temp.file("here"));
    RECT place{};
    {
      TSystem system;
      LauncherApp app;
      auto* win = new TKivoWin;
      if (win->Create()) {
        kivo::ui::pumpUntilIdle();
        RECT frame;
        GetWindowRect(win->hWnd, &frame);
        if (drawn) {
          RECT all{0, 0, frame.right - frame.left, frame.bottom - frame.top};
          kivo::ui::surfacePixels(win->hWnd, &all, drawn);
        }
        GetWindowRect(GetDlgItem(win->Bar()->hWnd, button), &place);
        OffsetRect(&place, -frame.left, -frame.top);
      }
      delete win;
      kivo::ui::destroyThreadWindows();
    }
    return place;
  }

  kivo::test::TempDir home, temp, logs;
  std::unique_ptr<kivo::test::Xvfb> server;
  Display* peer = nullptr;
  ::Window root = 0;
  kivo::test::Process wm, tray, launcher;
  std::unique_ptr<StandInBrowser> browser;  // with startBrowser
  std::string browserLog;
  std::map<std::string, std::string> env;  // the launcher's, once the desktop runs
};

}  // namespace launchertest
