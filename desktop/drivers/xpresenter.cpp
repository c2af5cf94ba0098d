// The X presenter: every top-level window becomes an X window that shows its
// surface with XPutImage; X input becomes the messages the headless screen
// injects. Xlib is not thread-safe, so the display is used on the window
// thread only. The pointer and keyboard are grabbed only while a popup menu
// is open, so that Esc and a click anywhere else reach it; the pointer is
// never warped: SetCursorPos and ClipCursor stay in the layer's books.
// Here: opening the display, the pump, and a display lost or in error; the
// class's other parts are in the x*.cpp files beside this one.
#include "desktop/drivers/xpresenter.h"

namespace kivo::ui {

namespace xdriver {

namespace {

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

}  // namespace

XPresenter* lostWatch = nullptr;

XPresenter::XPresenter(Display* dpy) : dpy_(dpy) {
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
  XSelectInput(dpy_, utility_, PropertyChangeMask | StructureNotifyMask);
  sayWhose(utility_);
  setScreenSize(DisplayWidth(dpy_, screenNo_), DisplayHeight(dpy_, screenNo_));
  setScreenDpi(displayDpi(dpy_, screenNo_));
  netClientList_ = XInternAtom(dpy_, "_NET_CLIENT_LIST", False);
  manager_ = XInternAtom(dpy_, "MANAGER", False);
  traySelection_ = XInternAtom(dpy_, ("_NET_SYSTEM_TRAY_S" + std::to_string(screenNo_)).c_str(), False);
  // The root's properties (the work area, the manager's list) and the
  // announcements of new selection owners (a tray) come to us.
  XSelectInput(dpy_, root_, PropertyChangeMask | StructureNotifyMask);
  readWorkArea();
  othersStrutsChanged();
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

XPresenter::~XPresenter() {
  if (lostWatch == this) lostWatch = nullptr;
  if (!lost_) XCloseDisplay(dpy_);  // a lost connection has nothing left to close safely
  setScreenDpi(96);  // the screen in memory has the plain resolution
}

void XPresenter::pump() {
  if (lost_) return;
  if (!thread_) thread_ = GetCurrentThreadId();
  if (managerMoving_) followManagersMove();
  sync();
  present();
  // Xlib reads the server's events while a large write waits (a picture
  // put while the server is busy): those are served here too, for the
  // loop's wait on the connection would not see them.
  do {
    while (!lost_ && XPending(dpy_)) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      handle(ev);
    }
    // What the events exposed is shown now, not at some later pump: a
    // window the manager has just mapped would stay blank till then.
    if (!lost_ && !dirty_.empty()) present();
    if (!lost_) XFlush(dpy_);
  } while (!lost_ && QLength(dpy_) > 0);
  if (lost_) endSession();
}

void XPresenter::bell() {
  if (!onWindowThread("MessageBeep") || lost_) return;
  XBell(dpy_, 0);
  XFlush(dpy_);
}

void XPresenter::flash(HWND hwnd, bool on) {
  if (!onWindowThread("FlashWindow") || lost_) return;
  auto it = shown_.find(hwnd);
  if (it == shown_.end()) return;
  it->second.urgent = on;
  writeHints(it->second);
}

bool XPresenter::onWindowThread(const char* call) {
  if (!thread_ || thread_ == GetCurrentThreadId()) return true;
  logFault(std::string(call) + " refused: the display belongs to the window thread");
  return false;
}

// The display is gone: the program's top-level windows hear of the end
// of the session, and the screen goes on in memory only.
void XPresenter::endSession() {
  if (ended_) return;
  ended_ = true;
  logFault("the X display was lost; the session ends");
  for (const TopLevel& t : topLevels()) SendMessageA(t.hwnd, WM_ENDSESSION, TRUE, 0);
}

int XPresenter::onError(Display* dpy, XErrorEvent* e) {
  char text[128];
  XGetErrorText(dpy, e->error_code, text, sizeof text);
  logFault(std::string("X error: ") + text + " (request " + std::to_string(int(e->request_code)) + ")");
  return 0;
}

int XPresenter::onIoError(Display*) {
  if (lostWatch) lostWatch->lost_ = true;
  return 0;
}

}  // namespace xdriver

std::unique_ptr<Presenter> openXPresenter(const char* display) {
  Display* dpy = XOpenDisplay(display);
  if (!dpy) return nullptr;
  return std::make_unique<xdriver::XPresenter>(dpy);
}

}  // namespace kivo::ui
