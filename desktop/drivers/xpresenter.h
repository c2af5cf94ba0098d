// The X presenter's class, its window records and the helpers its files
// share. Included by the X presenter's files only: it brings Xlib and its
// macros along, so it comes last.
#pragma once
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

namespace kivo::ui::xdriver {

using XWin = ::Window;
using XCursor = ::Cursor;

int keyToVk(KeySym ks);
unsigned keysymChar(KeySym ks);
std::string utf8Of(unsigned c);
std::string latin1Of(const std::string& utf8);
std::string utf8OfLatin1(const std::string& latin1);
std::vector<uint32_t> iconArgb(HICON icon, int side);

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
  // WS_EX_NOACTIVATE: the manager gives it no keyboard focus.
  bool noFocus = false;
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
extern XPresenter* lostWatch;

class XPresenter : public Presenter {
 public:
  explicit XPresenter(Display* dpy);
  ~XPresenter() override;
  const char* name() const override { return "x11"; }
  int descriptor() const override { return lost_ ? -1 : ConnectionNumber(dpy_); }
  bool queued() const override { return !lost_ && QLength(dpy_) > 0; }
  void pump() override;
  void bell() override;
  void flash(HWND hwnd, bool on) override;
  void setCursor(HCURSOR shape, bool shown) override;
  bool trayIcon(HWND owner, UINT id, UINT callback, HICON icon, const std::string& tip, bool modify) override;
  bool removeTrayIcon(HWND owner, UINT id) override;
  bool foreignClipboard() override;
  bool setClipboardText(const std::string& text) override;
  bool clipboardText(std::string* out) override;
  void foreground(HWND hwnd) override;
  void raise(HWND hwnd) override;
  bool moveResize(HWND hwnd, int hit, POINT at) override;
  void reserveEdge(HWND hwnd, UINT edge) override;

 private:
  // The display, its errors and the end of the session (xpresenter.cpp).
  bool onWindowThread(const char* call);
  void endSession();
  static int onError(Display* dpy, XErrorEvent* e);
  static int onIoError(Display*);
  // Replaces Xlib's exit: the loop notices and ends the session in order.
  static void onIoExit(Display*, void* self) { static_cast<XPresenter*>(self)->lost_ = true; }

  // Events (xevents.cpp).
  void followManagersMove();
  static UINT buttonMessage(unsigned button, bool down);
  void handle(XEvent& ev);
  void followConfigure(HWND hwnd, const XConfigureEvent& c);
  void followState(HWND hwnd);
  POINT screenPoint(HWND hwnd, int x, int y);
  void takeKeyboardOnPress(HWND hwnd, Time when);

  // The windows kept in step and shown (xsync.cpp).
  std::vector<TopLevel> topLevels();
  void sync();
  bool holdsFocus(XWin xw);
  void syncGrab(const std::vector<TopLevel>& tops);
  void putArea(HWND hwnd, RECT area);
  void present();
  void showOverlay(const RECT& box, std::vector<uint32_t>& px, const std::vector<uint8_t>& mask);

  // Making windows (xwindows.cpp).
  const char* windowType(const TopLevel& t);
  void create(const TopLevel& t);
  // A window without a sizing frame (a box, a sheet) has one size: the
  // manager offers no maximise or sizing for it.
  static bool fixedSize(const TopLevel& t) { return !(t.style & (WS_THICKFRAME | WS_MAXIMIZEBOX)); }
  void writeSizeHints(const TopLevel& t, XWin xw);
  void sayWhose(XWin xw);
  HICON iconOf(const TopLevel& t);
  XIcon* xIcon(HICON icon);
  void setNetIcon(const Shown& s);
  void writeHints(const Shown& s);
  void setTitle(Shown& s, const std::string& title);

  // The window manager: work area, monitors, activation, reserved edges,
  // minimised and maximised (xmanager.cpp).
  void readWorkArea();
  // The work area the other programs leave (the manager's, without the
  // strips our own windows keep): followed when it changes, and the
  // program's windows hear of it (WM_SETTINGCHANGE, SPI_SETWORKAREA).
  // With `probe`, where our strips may hide it, the manager is asked by
  // giving them up a moment.
  void followWorkArea(bool probe);
  RECT managersWorkArea(RECT fallback);
  RECT workAreaWithoutOurs();
  // The widest strips our windows keep at the top and bottom edges.
  void ourStrips(long* top, long* bottom);
  // The widest strips of other programs' windows that sit beyond ours
  // (stacked on them): true when there is one.
  bool stackedOnOurs(long top, long bottom, long* stackedTop, long* stackedBottom);
  // The other programs' reserved strips (their _NET_WM_STRUT), by window:
  // true when they changed since the last look.
  bool othersStrutsChanged();
  // A tray came (its selection's MANAGER announcement): the program's
  // windows hear "TaskbarCreated", as when a task bar starts.
  void announceTray();
  void readMonitors();
  bool managed(XWin xw);
  bool propertyChanged(XWin xw, Atom atom, std::chrono::milliseconds limit, XEvent* got);
  bool managerAnswered(std::chrono::milliseconds limit);
  Time serverTime();
  void askActivation(XWin xw);
  // Another program's window is active and fills its monitor.
  bool fullScreenActive();
  void syncStrut(HWND hwnd, Shown& s);
  bool windowManager();
  // Up to `most` values of a 32-bit property of that type (Xlib hands
  // them over as longs); none when the window has no such property.
  std::vector<long> longProperty(XWin xw, Atom name, Atom type, long most);
  std::vector<Atom> netStates(XWin xw);
  bool iccIconic(XWin xw);
  void askNetState(XWin xw, bool on, Atom first, Atom second = None);
  void askMaximized(Shown& s, bool on);
  void askIconic(Shown& s);

  // The tray icon (xtray.cpp).
  void handleTray(XWin xw, Tray& t, const XEvent& ev);
  XWin trayWindow(XWin manager, Colormap* colormap);
  void paintTray(XWin xw, Tray& t);
  void showTrayTip(XWin icon, const Tray& t);
  void hideTrayTip();

  // The clipboard (xclipboard.cpp).
  void answerSelection(const XSelectionRequestEvent& rq);

  // Cursors (xcursors.cpp).
  XCursor cursorOf(HCURSOR shape);
  XCursor pictureCursor(HCURSOR shape);
  XCursor blankCursor();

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
  std::map<XWin, std::vector<long>> otherStruts_;  // other programs' windows that reserve strips
  // Strips of ours given up or changed lately (top, bottom, when): the
  // manager's work area may still show them for a while.
  struct FormerStrip {
    long top, bottom;
    std::chrono::steady_clock::time_point until;
  };
  std::vector<FormerStrip> formerStrips_;
  Atom netClientList_ = 0, manager_ = 0, traySelection_ = 0;
  XCursor cursor_ = 0, blank_ = 0;
  XWin trayTip_ = 0;      // the tray icon's tip while it shows
  int randrEvent_ = -1;   // the first RandR event, or -1 without RandR
  DWORD thread_ = 0;
  HWND grabbed_ = nullptr;  // the popup menu that holds the grab
  XWin pressed_ = 0;        // the window of ours the last button press went to
  std::chrono::steady_clock::time_point pressedAt_;
  bool lost_ = false, ended_ = false;
  bool managerMoving_ = false;  // a move or size handed to the manager may go on
};

}  // namespace kivo::ui::xdriver
