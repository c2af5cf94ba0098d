// The X presenter: every top-level window becomes an X window that shows its
// surface with XPutImage; X input becomes the messages the headless screen
// injects. Xlib is not thread-safe, so the display is used on the window
// thread only. The pointer and keyboard are grabbed only while a popup menu
// is open, so that Esc and a click anywhere else reach it; the pointer is
// never warped: SetCursorPos and ClipCursor stay in the layer's books.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "desktop/drivers/presenters.h"
#include "desktop/gdi/gdi.h"
#include "desktop/headless.h"
#include "desktop/input.h"
#include "desktop/kernel/kernel.h"
#include "desktop/shell.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"
// Xlib last: its macros (None, Bool, ...) must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

namespace kivo::ui {
namespace {

using XWin = ::Window;
using XCursor = ::Cursor;

int keyToVk(KeySym ks) {
  if (ks >= XK_a && ks <= XK_z) return int('A' + (ks - XK_a));
  if (ks >= XK_A && ks <= XK_Z) return int('A' + (ks - XK_A));
  if (ks >= XK_0 && ks <= XK_9) return int('0' + (ks - XK_0));
  if (ks >= XK_F1 && ks <= XK_F12) return int(VK_F1 + (ks - XK_F1));
  switch (ks) {
    case XK_Return: case XK_KP_Enter: return VK_RETURN;
    case XK_Escape: return VK_ESCAPE;
    case XK_BackSpace: return VK_BACK;
    case XK_Tab: case XK_ISO_Left_Tab: return VK_TAB;
    case XK_space: return VK_SPACE;
    case XK_Left: return VK_LEFT;
    case XK_Right: return VK_RIGHT;
    case XK_Up: return VK_UP;
    case XK_Down: return VK_DOWN;
    case XK_Home: return VK_HOME;
    case XK_End: return VK_END;
    case XK_Prior: return VK_PRIOR;
    case XK_Next: return VK_NEXT;
    case XK_Insert: return VK_INSERT;
    case XK_Delete: return VK_DELETE;
    case XK_Shift_L: case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L: case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L: case XK_Alt_R: return VK_MENU;
  }
  return 0;
}

// The character a key gives, as Unicode: Latin-1 keysyms are their own
// code, keysyms from 0x1000000 carry one, the keypad gives its digits and
// signs; 0 for keys that give none here.
unsigned keysymChar(KeySym ks) {
  if ((ks >= 0x20 && ks <= 0x7E) || (ks >= 0xA0 && ks <= 0xFF)) return unsigned(ks);
  if (ks >= 0x1000100 && ks <= 0x110FFFF) return unsigned(ks - 0x1000000);
  if (ks >= XK_KP_0 && ks <= XK_KP_9) return unsigned('0' + (ks - XK_KP_0));
  switch (ks) {
    case XK_KP_Space: return ' ';
    case XK_KP_Multiply: return '*';
    case XK_KP_Add: return '+';
    case XK_KP_Subtract: return '-';
    case XK_KP_Decimal: return '.';
    case XK_KP_Divide: return '/';
    case XK_KP_Equal: return '=';
    case XK_EuroSign: return 0x20AC;
  }
  return 0;
}

std::string utf8Of(unsigned c) {
  std::string out;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

// STRING is Latin-1: characters beyond it become '?', and back.
std::string latin1Of(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = (unsigned char)utf8[i];
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (n == 2 && i + 1 < utf8.size()) {
      unsigned v = ((c & 0x1F) << 6) | ((unsigned char)utf8[i + 1] & 0x3F);
      out += v <= 0xFF ? char(v) : '?';
    } else {
      out += n == 1 && c < 0x80 ? char(c) : '?';
    }
    i += size_t(n);
  }
  return out;
}

std::string utf8OfLatin1(const std::string& latin1) {
  std::string out;
  for (unsigned char c : latin1) out += utf8Of(c);
  return out;
}

// The standard cursors in the cursor font.
unsigned fontShape(int id) {
  switch (id) {
    case 32513: return XC_xterm;               // I-beam
    case 32514: return XC_watch;               // wait
    case 32515: return XC_crosshair;           // cross
    case 32516: return XC_sb_up_arrow;         // up arrow
    case 32640: case 32646: return XC_fleur;   // size, size all
    case 32642: return XC_bottom_right_corner; // north-west to south-east
    case 32643: return XC_bottom_left_corner;  // north-east to south-west
    case 32644: return XC_sb_h_double_arrow;   // west-east
    case 32645: return XC_sb_v_double_arrow;   // north-south
    case 32648: return XC_circle;              // no
    case 32649: return XC_hand2;               // hand
    case 32650: return XC_watch;               // application starting
    case 32651: return XC_question_arrow;      // help
  }
  return XC_left_ptr;
}

// The resolution the desktop asks programs to draw at: Xft.dpi from the
// resource database, as toolkits and browsers read it; else the server's
// own from the screen's size in millimetres, which is only roughly known,
// so in steps of a quarter of 96 and never below 96.
int displayDpi(Display* dpy, int screenNo) {
  if (const char* resources = XResourceManagerString(dpy)) {
    XrmInitialize();
    double dpi = 0;
    if (XrmDatabase db = XrmGetStringDatabase(resources)) {
      char* type = nullptr;
      XrmValue value{};
      if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) dpi = std::strtod(value.addr, nullptr);
      XrmDestroyDatabase(db);
    }
    if (dpi >= 48 && dpi <= 960) return int(dpi + 0.5);
  }
  int mm = DisplayHeightMM(dpy, screenNo);
  if (mm <= 0) return 96;
  double dpi = DisplayHeight(dpy, screenNo) * 25.4 / mm;
  return std::max(96, int(dpi / 24 + 0.5) * 24);
}

// The names a window manager and task lists know the program's windows by
// (WM_CLASS): the instance is $RESOURCE_NAME or the program's file name, the
// class that name with a capital, as desktop entries match it.
std::pair<std::string, std::string> classNames() {
  std::string instance;
  if (const char* env = std::getenv("RESOURCE_NAME"); env && *env) instance = env;
  if (instance.empty()) {
    char path[4096] = "";
    GetModuleFileNameA(nullptr, path, sizeof path);
    instance = path;
    instance.erase(0, instance.rfind('/') + 1);
  }
  if (instance.empty()) instance = "kivo";
  std::string cls = instance;
  cls[0] = char(std::toupper(static_cast<unsigned char>(cls[0])));
  return {instance, cls};
}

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

struct TopLevel {
  HWND hwnd;
  RECT rect;
  bool visible;
  bool shown, minimized, maximized;  // WS_VISIBLE and the window's state
  std::string title, className;
  DWORD style, exStyle;
  HWND owner;
  HICON icon;  // the class's
};

struct Shown {
  XWin xw = 0;
  RECT rect{};
  bool mapped = false;
  // The states the window manager has, as far as we asked for them or
  // heard of them.
  bool iconic = false, zoomed = false;
  std::string title;
  int pending = 0;  // our move and size requests not yet seen back
  // What its WM_HINTS say: the icon, the urgency of FlashWindow, and an
  // iconic start for a window minimised before it was shown.
  HICON icon = nullptr;
  bool urgent = false, startIconic = false;
};

// An icon as the window manager takes it: pictures at several sizes for
// _NET_WM_ICON, and a pixmap with its mask for WM_HINTS.
struct XIcon {
  std::vector<unsigned long> net;
  Pixmap image = 0, mask = 0;
};

struct Tray {
  HWND owner = nullptr;
  UINT id = 0, callback = 0;
  HICON icon = nullptr;
  std::string tip;  // shown while the pointer rests on the icon
  std::vector<uint32_t> pixels;  // the icon drawn at size by size, as ARGB
  int size = 0;
  Time lastLeft = 0;
  Colormap colormap = 0;  // of the tray's own visual, when it gave one
};

class XPresenter;
XPresenter* lostWatch = nullptr;

class XPresenter : public Presenter {
 public:
  explicit XPresenter(Display* dpy) : dpy_(dpy) {
    screenNo_ = DefaultScreen(dpy_);
    root_ = RootWindow(dpy_, screenNo_);
    for (auto& [atom, name] : std::initializer_list<std::pair<Atom*, const char*>>{
             {&wmProtocols_, "WM_PROTOCOLS"},
             {&wmDelete_, "WM_DELETE_WINDOW"},
             {&netWmName_, "_NET_WM_NAME"},
             {&utf8_, "UTF8_STRING"},
             {&netWmType_, "_NET_WM_WINDOW_TYPE"},
             {&netWorkArea_, "_NET_WORKAREA"},
             {&clipboard_, "CLIPBOARD"},
             {&targets_, "TARGETS"},
             {&selection_, "KIVO_SELECTION"},
             {&netWmState_, "_NET_WM_STATE"},
             {&above_, "_NET_WM_STATE_ABOVE"},
             {&maxVert_, "_NET_WM_STATE_MAXIMIZED_VERT"},
             {&maxHorz_, "_NET_WM_STATE_MAXIMIZED_HORZ"},
             {&hidden_, "_NET_WM_STATE_HIDDEN"},
             {&wmState_, "WM_STATE"},
             {&wmCheck_, "_NET_SUPPORTING_WM_CHECK"},
             {&netWmPid_, "_NET_WM_PID"},
             {&netWmIcon_, "_NET_WM_ICON"}})
      *atom = XInternAtom(dpy_, name, False);
    std::tie(instanceName_, className_) = classNames();
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    hostName_ = host;
    // A window of our own for the clipboard: it owns the selection, and
    // leads the group of the program's windows.
    utility_ = XCreateSimpleWindow(dpy_, root_, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(dpy_, utility_, PropertyChangeMask);
    sayWhose(utility_);
    setScreenSize(DisplayWidth(dpy_, screenNo_), DisplayHeight(dpy_, screenNo_));
    setScreenDpi(displayDpi(dpy_, screenNo_));
    readWorkArea();
    int error = 0;
    if (XRRQueryExtension(dpy_, &randrEvent_, &error)) {
      XRRSelectInput(dpy_, root_, RRScreenChangeNotifyMask);
      readMonitors();
    } else {
      randrEvent_ = -1;
    }
    lostWatch = this;
    XSetErrorHandler(&XPresenter::onError);
    XSetIOErrorHandler(&XPresenter::onIoError);
    XSetIOErrorExitHandler(dpy_, &XPresenter::onIoExit, this);
  }

  ~XPresenter() override {
    if (lostWatch == this) lostWatch = nullptr;
    if (!lost_) XCloseDisplay(dpy_);  // a lost connection has nothing left to close safely
    setScreenDpi(96);  // the screen in memory has the plain resolution
  }

  const char* name() const override { return "x11"; }
  int descriptor() const override { return lost_ ? -1 : ConnectionNumber(dpy_); }

  void pump() override {
    if (lost_) return;
    if (!thread_) thread_ = GetCurrentThreadId();
    if (managerMoving_) followManagersMove();
    sync();
    present();
    while (!lost_ && XPending(dpy_)) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      handle(ev);
    }
    // What the events exposed is shown now, not at some later pump: a
    // window the manager has just mapped would stay blank till then.
    if (!lost_ && !dirty_.empty()) present();
    if (!lost_) XFlush(dpy_);
    if (lost_) endSession();
  }

  void bell() override {
    if (!onWindowThread("MessageBeep") || lost_) return;
    XBell(dpy_, 0);
    XFlush(dpy_);
  }

  void flash(HWND hwnd, bool on) override {
    if (!onWindowThread("FlashWindow") || lost_) return;
    auto it = shown_.find(hwnd);
    if (it == shown_.end()) return;
    it->second.urgent = on;
    writeHints(it->second);
  }

  void setCursor(HCURSOR shape, bool shown) override {
    if (!onWindowThread("SetCursor") || lost_) return;
    XCursor c = shown ? cursorOf(shape) : blankCursor();
    if (c == cursor_) return;
    cursor_ = c;
    for (auto& [hwnd, s] : shown_) XDefineCursor(dpy_, s.xw, c);
    XFlush(dpy_);
  }

  // The tray icon is an XEmbed client: a small window of ours that the
  // tray manager (the owner of _NET_SYSTEM_TRAY_S<screen>) is asked to dock.
  bool trayIcon(HWND owner, UINT id, UINT callback, HICON icon, const std::string& tip, bool modify) override {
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

  bool removeTrayIcon(HWND owner, UINT id) override {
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

  bool foreignClipboard() override {
    if (!onWindowThread("GetClipboardData") || lost_) return false;
    XWin owner = XGetSelectionOwner(dpy_, clipboard_);
    return owner != None && owner != utility_;
  }

  bool setClipboardText(const std::string& text) override {
    if (!onWindowThread("SetClipboardData") || lost_) return false;
    clipText_ = text;
    XSetSelectionOwner(dpy_, clipboard_, utility_, CurrentTime);
    XFlush(dpy_);
    return XGetSelectionOwner(dpy_, clipboard_) == utility_;
  }

  // Another client's text is asked for and waited on boundedly.
  bool clipboardText(std::string* out) override {
    if (!onWindowThread("GetClipboardData") || lost_) return false;
    XWin owner = XGetSelectionOwner(dpy_, clipboard_);
    if (owner == utility_) {
      *out = clipText_;
      return true;
    }
    if (owner == None) return false;
    Atom target = utf8_;
    XConvertSelection(dpy_, clipboard_, target, selection_, utility_, CurrentTime);
    XFlush(dpy_);
    // Real time: another program answers at its own pace, whatever clock
    // the program's timers read.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      XEvent ev;
      if (XCheckTypedWindowEvent(dpy_, utility_, SelectionNotify, &ev)) {
        if (ev.xselection.property == None) {
          if (target != utf8_) return false;
          target = XA_STRING;  // an owner of Latin-1 text only
          XConvertSelection(dpy_, clipboard_, target, selection_, utility_, CurrentTime);
          XFlush(dpy_);
          continue;
        }
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy_, utility_, selection_, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                               &after, &data) != Success)
          return false;
        out->assign(reinterpret_cast<char*>(data), format == 8 ? count : 0);
        XFree(data);
        if (target == XA_STRING) *out = utf8OfLatin1(*out);
        return true;
      }
      if (std::chrono::steady_clock::now() >= end || lost_) return false;
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      poll(&p, 1, 50);
    }
  }

  // The program brings its window forward: the manager is asked, for
  // only it can raise a window over another program's and give it the
  // keyboard.
  void foreground(HWND hwnd) override {
    if (!onWindowThread("SetForegroundWindow") || lost_) return;
    auto it = shown_.find(hwnd);
    if (it != shown_.end() && it->second.mapped && managed(it->second.xw)) askActivation(it->second.xw);
  }

  // A press on the window's own frame: the manager moves or sizes it from
  // the pointer, as it does from its own frames (_NET_WM_MOVERESIZE).
  bool moveResize(HWND hwnd, int hit, POINT at) override {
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

  void reserveEdge(HWND hwnd, UINT edge) override {
    if (!onWindowThread("SHAppBarMessage") || lost_) return;
    if (edge == ABE_TOP || edge == ABE_BOTTOM) edges_[hwnd] = edge;
    else edges_.erase(hwnd);
    auto it = shown_.find(hwnd);
    if (it != shown_.end()) syncStrut(hwnd, it->second);
    XFlush(dpy_);
  }

 private:
  bool onWindowThread(const char* call) {
    if (!thread_ || thread_ == GetCurrentThreadId()) return true;
    logFault(std::string(call) + " refused: the display belongs to the window thread");
    return false;
  }

  void followManagersMove() {
    XWin rootBack = 0, child = 0;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    bool down = XQueryPointer(dpy_, root_, &rootBack, &child, &rx, &ry, &wx, &wy, &mask) && (mask & Button1Mask);
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    asyncKeys[VK_LBUTTON] = down ? short(0x8000) : 0;
    if (!down) managerMoving_ = false;
  }

  void readWorkArea() {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, root_, netWorkArea_, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count >= 4) {
      auto* v = reinterpret_cast<long*>(data);
      setWorkArea(RECT{int(v[0]), int(v[1]), int(v[0] + v[2]), int(v[1] + v[3])});
    }
    if (data) XFree(data);
  }

  // The monitors as RandR (1.5) tells them, the primary marked; a server
  // without them shows the whole screen as one.
  void readMonitors() {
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

  std::vector<TopLevel> topLevels() {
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

  const char* windowType(const TopLevel& t) {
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

  void create(const TopLevel& t) {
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
    if (t.exStyle & WS_EX_TOPMOST)
      XChangeProperty(dpy_, xw, netWmState_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&above_), 1);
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
    writeHints(s);
    setNetIcon(s);
    shown_[t.hwnd] = s;
    byX_[xw] = t.hwnd;
    setTitle(shown_[t.hwnd], t.title);
  }

  // A window without a sizing frame (a box, a sheet) has one size: the
  // manager offers no maximise or sizing for it.
  static bool fixedSize(const TopLevel& t) { return !(t.style & (WS_THICKFRAME | WS_MAXIMIZEBOX)); }

  // The place and size the program gave, and the bounds of its size.
  void writeSizeHints(const TopLevel& t, XWin xw) {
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
  void sayWhose(XWin xw) {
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
  HICON iconOf(const TopLevel& t) {
    if (!programIconLooked_) {
      programIcon_ = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1));
      genericIcon_ = LoadIconA(nullptr, IDI_APPLICATION);
      programIconLooked_ = true;
    }
    if (t.icon && t.icon != genericIcon_) return t.icon;
    return programIcon_ ? programIcon_ : t.icon;
  }

  XIcon* xIcon(HICON icon) {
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

  void setNetIcon(const Shown& s) {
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
  void writeHints(const Shown& s) {
    XWMHints* h = XAllocWMHints();
    h->flags = InputHint | WindowGroupHint;
    h->input = True;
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

  void setTitle(Shown& s, const std::string& title) {
    s.title = title;
    XStoreName(dpy_, s.xw, title.c_str());
    XChangeProperty(dpy_, s.xw, netWmName_, utf8_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
  }

  // The X windows follow the window records.
  void sync() {
    std::vector<TopLevel> tops = topLevels();
    std::map<HWND, bool> live;
    // A window of ours with the keyboard goes away: the keyboard goes to the
    // program's active window (a closed picker's sheet), not to whatever the
    // manager would focus next (another program's window).
    bool handBack = false;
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
        else handBack |= holdsFocus(s.xw), XUnmapWindow(dpy_, s.xw);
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
      struts_.erase(it->first);
      byX_.erase(it->second.xw);
      handBack |= it->second.mapped && holdsFocus(it->second.xw);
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

  bool holdsFocus(XWin xw) {
    XWin focused = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &focused, &revert);
    return focused == xw;
  }

  // An open popup menu holds the capture: it gets the pointer and the
  // keyboard of the whole display, as the user expects of a menu, until
  // it closes. A grab that fails (another client holds one) is tried again
  // at the next pump.
  void syncGrab(const std::vector<TopLevel>& tops) {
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

  void putArea(HWND hwnd, RECT area) {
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

  void present() {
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
  void showOverlay(const RECT& box, std::vector<uint32_t>& px, const std::vector<uint8_t>& mask) {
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

  static UINT buttonMessage(unsigned button, bool down) {
    switch (button) {
      case Button1: return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
      case Button2: return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
      case Button3: return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    }
    return 0;  // the wheel and others
  }

  void handle(XEvent& ev) {
    if (randrEvent_ >= 0 && ev.type == randrEvent_ + RRScreenChangeNotify) {
      XRRUpdateConfiguration(&ev);
      // The work area is not read again: it would now leave out the strips
      // our own windows keep, which they measure themselves against.
      setScreenSize(DisplayWidth(dpy_, screenNo_), DisplayHeight(dpy_, screenNo_));
      readMonitors();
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
  void followConfigure(HWND hwnd, const XConfigureEvent& c) {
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

  // --- Activation and reserved edges (EWMH) ---

  // The manager's own windows (menus, tips, lists) are not its to activate.
  bool managed(XWin xw) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy_, xw, &a) && !a.override_redirect;
  }

  // The server's time now: the time stamp of a property change of ours.
  Time serverTime() {
    Atom stamp = XInternAtom(dpy_, "KIVO_TIME_STAMP", False);
    XChangeProperty(dpy_, utility_, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XFlush(dpy_);
    struct Want {
      XWin window;
      Atom atom;
    } want{utility_, stamp};
    auto matches = [](Display*, XEvent* e, XPointer arg) -> Bool {
      auto* w = reinterpret_cast<Want*>(arg);
      return e->type == PropertyNotify && e->xproperty.window == w->window && e->xproperty.atom == w->atom;
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
      XEvent ev;
      if (XCheckIfEvent(dpy_, &ev, matches, reinterpret_cast<XPointer>(&want))) return ev.xproperty.time;
      if (std::chrono::steady_clock::now() >= end || lost_) return CurrentTime;
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      poll(&p, 1, 50);
    }
  }

  // Asks the manager to activate the window (source: an application, at
  // the server's time now), which also stands as the window's last user
  // time. Without a manager the window is raised and focused directly.
  void askActivation(XWin xw) {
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
    ev.xclient.data.l[0] = 1;  // an application's request
    ev.xclient.data.l[1] = stamp;
    ev.xclient.data.l[2] = byX_.count(focused) ? long(focused) : 0;  // our window that has the focus
    XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  }

  // A shown window that claimed an edge keeps the strip it covers there
  // (_NET_WM_STRUT_PARTIAL, and _NET_WM_STRUT for older managers); a hidden
  // one, or one that gave the edge back, keeps none.
  void syncStrut(HWND hwnd, Shown& s) {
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

  // --- Minimised and maximised (EWMH) ---

  bool windowManager() {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(dpy_, root_, wmCheck_, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                                    &data) == Success &&
                 data && count == 1;
    if (data) XFree(data);
    return found;
  }

  std::vector<Atom> netStates(XWin xw) {
    std::vector<Atom> out;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, xw, netWmState_, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32) {
      auto* atoms = reinterpret_cast<Atom*>(data);
      out.assign(atoms, atoms + count);
    }
    if (data) XFree(data);
    return out;
  }

  bool iccIconic(XWin xw) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool iconic = XGetWindowProperty(dpy_, xw, wmState_, 0, 2, False, wmState_, &type, &format, &count, &after,
                                     &data) == Success &&
                  data && format == 32 && count >= 1 && reinterpret_cast<long*>(data)[0] == IconicState;
    if (data) XFree(data);
    return iconic;
  }

  // A shown window asks the manager; one not yet shown carries the state
  // in its property for the manager to find when it maps it.
  void askMaximized(Shown& s, bool on) {
    s.zoomed = on;
    if (s.mapped) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = s.xw;
      ev.xclient.message_type = netWmState_;
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = on ? 1 : 0;  // add or remove
      ev.xclient.data.l[1] = long(maxVert_);
      ev.xclient.data.l[2] = long(maxHorz_);
      ev.xclient.data.l[3] = 1;  // an application's request
      XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
      return;
    }
    std::vector<Atom> states = netStates(s.xw);
    states.erase(std::remove_if(states.begin(), states.end(), [&](Atom a) { return a == maxVert_ || a == maxHorz_; }),
                 states.end());
    if (on) states.insert(states.end(), {maxVert_, maxHorz_});
    XChangeProperty(dpy_, s.xw, netWmState_, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states.data()), int(states.size()));
  }

  void askIconic(Shown& s) {
    s.iconic = true;
    if (s.mapped) {
      XIconifyWindow(dpy_, s.xw, screenNo_);
      return;
    }
    s.startIconic = true;
    writeHints(s);
  }

  // The manager minimised, maximised or restored the window: the record
  // follows, and the program hears of it as from its own ShowWindow.
  void followState(HWND hwnd) {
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

  POINT screenPoint(HWND hwnd, int x, int y) {
    const RECT& r = shown_[hwnd].rect;
    return POINT{r.left + x, r.top + y};
  }

  void answerSelection(const XSelectionRequestEvent& rq) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = rq.display;
    reply.requestor = rq.requestor;
    reply.selection = rq.selection;
    reply.target = rq.target;
    reply.time = rq.time;
    reply.property = rq.property == None ? rq.target : rq.property;
    if (rq.selection != clipboard_) {
      reply.property = None;
    } else if (rq.target == targets_) {
      Atom offered[] = {targets_, utf8_, XA_STRING};
      XChangeProperty(dpy_, rq.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(offered), 3);
    } else if (rq.target == utf8_ || rq.target == XA_STRING) {
      std::string text = rq.target == utf8_ ? clipText_ : latin1Of(clipText_);
      XChangeProperty(dpy_, rq.requestor, reply.property, rq.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    } else {
      reply.property = None;
    }
    XSendEvent(dpy_, rq.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
  }

  // The display is gone: the program's top-level windows hear of the end
  // of the session, and the screen goes on in memory only.
  void endSession() {
    if (ended_) return;
    ended_ = true;
    logFault("the X display was lost; the session ends");
    for (const TopLevel& t : topLevels()) SendMessageA(t.hwnd, WM_ENDSESSION, TRUE, 0);
  }

  // Clicks on the icon go to its owner as the callback message; a second
  // left press within the double-click time is the double click.
  void handleTray(XWin xw, Tray& t, const XEvent& ev) {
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
      case DestroyNotify:
        hideTrayTip();
        if (t.colormap) XFreeColormap(dpy_, t.colormap);
        trays_.erase(xw);
        break;
    }
  }

  // The icon's window: in the tray's visual when the tray names a 32-bit
  // one, so that the transparent pixels let the panel show through; else in
  // the screen's, on its parent's background (the panel's, once docked).
  XWin trayWindow(XWin manager, Colormap* colormap) {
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
  void paintTray(XWin xw, Tray& t) {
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
  void showTrayTip(XWin icon, const Tray& t) {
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

  void hideTrayTip() {
    if (!trayTip_) return;
    XDestroyWindow(dpy_, trayTip_);
    trayTip_ = 0;
    XFlush(dpy_);
  }

  static int onError(Display* dpy, XErrorEvent* e) {
    char text[128];
    XGetErrorText(dpy, e->error_code, text, sizeof text);
    logFault(std::string("X error: ") + text + " (request " + std::to_string(int(e->request_code)) + ")");
    return 0;
  }

  static int onIoError(Display*) {
    if (lostWatch) lostWatch->lost_ = true;
    return 0;
  }

  // Replaces Xlib's exit: the loop notices and ends the session in order.
  static void onIoExit(Display*, void* self) { static_cast<XPresenter*>(self)->lost_ = true; }

  // X cursors by handle, made once: the standard ones from the cursor
  // font, the program's own from their pictures.
  XCursor cursorOf(HCURSOR shape) {
    if (!shape) return None;
    auto it = cursors_.find(shape);
    if (it != cursors_.end()) return it->second;
    XCursor c = None;
    if (int id = predefinedCursor(shape)) c = XCreateFontCursor(dpy_, fontShape(id));
    else c = pictureCursor(shape);
    cursors_[shape] = c;
    return c;
  }

  // Two colours only in the core protocol: dark pixels black, light ones
  // white, the mask's transparent pixels left out.
  XCursor pictureCursor(HCURSOR shape) {
    ICONINFO info{};
    if (!GetIconInfo(shape, &info)) {
      DeleteObject(info.hbmMask);
      DeleteObject(info.hbmColor);
      return None;
    }
    BITMAP bm{};
    GetObjectA(info.hbmColor, sizeof bm, &bm);
    int w = bm.bmWidth, h = bm.bmHeight;
    std::vector<unsigned char> color(size_t(w) * h * 4), mask(size_t((w + 15) / 16) * 2 * h);
    GetBitmapBits(info.hbmColor, LONG(color.size()), color.data());
    GetBitmapBits(info.hbmMask, LONG(mask.size()), mask.data());
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    int xStride = (w + 7) / 8, mStride = ((w + 15) / 16) * 2;
    std::vector<char> src(size_t(xStride) * h, 0), shapeMask(size_t(xStride) * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        bool transparent = mask[size_t(y) * mStride + x / 8] & (0x80 >> (x % 8));
        if (transparent) continue;
        const unsigned char* p = &color[(size_t(y) * w + x) * 4];
        shapeMask[size_t(y) * xStride + x / 8] |= char(1 << (x % 8));
        if (p[0] + p[1] + p[2] < 3 * 128) src[size_t(y) * xStride + x / 8] |= char(1 << (x % 8));
      }
    Pixmap sp = XCreateBitmapFromData(dpy_, root_, src.data(), unsigned(w), unsigned(h));
    Pixmap mp = XCreateBitmapFromData(dpy_, root_, shapeMask.data(), unsigned(w), unsigned(h));
    XColor black{}, white{};
    white.red = white.green = white.blue = 0xFFFF;
    black.flags = white.flags = DoRed | DoGreen | DoBlue;
    XCursor c = XCreatePixmapCursor(dpy_, sp, mp, &black, &white, std::min<unsigned>(info.xHotspot, unsigned(w - 1)),
                                    std::min<unsigned>(info.yHotspot, unsigned(h - 1)));
    XFreePixmap(dpy_, sp);
    XFreePixmap(dpy_, mp);
    return c;
  }

  XCursor blankCursor() {
    if (!blank_) {
      char none = 0;
      Pixmap p = XCreateBitmapFromData(dpy_, root_, &none, 1, 1);
      XColor black{};
      blank_ = XCreatePixmapCursor(dpy_, p, p, &black, &black, 0, 0);
      XFreePixmap(dpy_, p);
    }
    return blank_;
  }

  Display* dpy_;
  int screenNo_;
  XWin root_, utility_ = 0, overlay_ = 0;
  Atom wmProtocols_, wmDelete_, netWmName_, utf8_, netWmType_, netWorkArea_, clipboard_, targets_, selection_,
      netWmState_, above_, maxVert_ = 0, maxHorz_ = 0, hidden_ = 0, wmState_ = 0, wmCheck_ = 0, netWmPid_ = 0,
      netWmIcon_ = 0;
  std::string instanceName_, className_, hostName_;
  std::map<HICON, XIcon> xIcons_;
  HICON programIcon_ = nullptr, genericIcon_ = nullptr;
  bool programIconLooked_ = false;
  std::map<HWND, Shown> shown_;
  std::map<XWin, HWND> byX_;
  std::map<HWND, RECT> dirty_;
  std::string clipText_;
  std::map<HCURSOR, XCursor> cursors_;
  static constexpr int kTraySize = 22, kIconSize = 16;
  std::map<XWin, Tray> trays_;
  std::map<HWND, UINT> edges_;               // the edges claimed (SHAppBarMessage)
  std::map<HWND, std::vector<long>> struts_;  // the strips reserved now
  XCursor cursor_ = 0, blank_ = 0;
  XWin trayTip_ = 0;      // the tray icon's tip while it shows
  int randrEvent_ = -1;   // the first RandR event, or -1 without RandR
  DWORD thread_ = 0;
  HWND grabbed_ = nullptr;  // the popup menu that holds the grab
  bool lost_ = false, ended_ = false;
  bool managerMoving_ = false;  // a move or size handed to the manager may go on
};

}  // namespace

std::unique_ptr<Presenter> openXPresenter(const char* display) {
  Display* dpy = XOpenDisplay(display);
  if (!dpy) return nullptr;
  return std::make_unique<XPresenter>(dpy);
}

}  // namespace kivo::ui
