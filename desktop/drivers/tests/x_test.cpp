// The X presenter against a private Xvfb: screenshots equal the headless
// surfaces, and input from a second client reaches the window procedures.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "desktop/commdlg.h"
#include "desktop/drivers/presenters.h"
#include "desktop/gdi/gdi.h"
#include "desktop/headless.h"
#include "desktop/input.h"
#include "desktop/kernel/kernel.h"
#include "desktop/kernel/resformat.h"
#include "desktop/presenter.h"
#include "desktop/user.h"
#include "tests/support/testsupport.h"
#include "tests/support/xvfb.h"
// Xlib last: its macros (None, Bool, ...) must not reach the headers above.
#include "tests/support/xwindows.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;

using kivo::test::kXvfb;
using kivo::test::Xvfb;

// What the X server shows of a window's area, as the surfaces hold it
// (0xRRGGBB); empty when the server cannot give it.
std::vector<uint32_t> xPixels(Display* d, ::Window xw, int x, int y, int w, int h) {
  std::vector<uint32_t> out;
  XImage* img = XGetImage(d, xw, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (!img) return out;
  out.reserve(size_t(w) * size_t(h));
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) out.push_back(uint32_t(XGetPixel(img, i, j)) & 0xFFFFFF);
  XDestroyImage(img);
  return out;
}


struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  HWND hwnd;
};
std::vector<Seen>* seen = nullptr;

bool saw(UINT message, HWND hwnd = nullptr) {
  for (auto& s : *seen)
    if (s.message == message && (!hwnd || s.hwnd == hwnd)) return true;
  return false;
}

int count(UINT message, HWND hwnd) {
  int n = 0;
  for (auto& s : *seen) n += s.message == message && s.hwnd == hwnd;
  return n;
}

// Draws lines, text in the pinned outline font and ROP blits.
void paintPicture(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r;
  GetClientRect(h, &r);
  FillRect(dc, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(200, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  MoveToEx(dc, 5, 5, nullptr);
  LineTo(dc, 150, 90);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  LOGFONTA lf{};
  lf.lfHeight = -16;
  lf.lfWeight = 400;
  std::strcpy(lf.lfFaceName, "DejaVu Sans");
  HFONT font = CreateFontIndirectA(&lf);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  TextOutA(dc, 10, 60, "Kivo ABC-123", 12);
  SelectObject(dc, oldFont);
  DeleteObject(font);
  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 255));
  HGDIOBJ oldBrush = SelectObject(dc, hatch);
  PatBlt(dc, 100, 10, 60, 40, PATINVERT);
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bm = CreateBitmap(20, 20, 1, 1, nullptr);
  HGDIOBJ oldBm = SelectObject(mem, bm);
  PatBlt(mem, 0, 0, 20, 20, WHITENESS);
  PatBlt(mem, 5, 5, 10, 10, BLACKNESS);
  BitBlt(dc, 20, 20, 20, 20, mem, 0, 0, 0xB8074A);
  SelectObject(mem, oldBm);
  DeleteObject(bm);
  DeleteDC(mem);
  SelectObject(dc, oldBrush);
  DeleteObject(hatch);
  EndPaint(h, &ps);
}

LRESULT RecordProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (seen) seen->push_back(Seen{m, w, l, h});
  if (m == WM_PAINT && GetWindowLongA(h, GWL_USERDATA)) {
    paintPicture(h);
    return 0;
  }
  if (m == WM_CLOSE) return 0;  // recorded only
  return DefWindowProcA(h, m, w, l);
}

class XPresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // setup.sh installs it: a missing server fails, it does not skip.
    ASSERT_EQ(access(kXvfb, X_OK), 0) << kXvfb << " is missing (run setup.sh)";
    server_ = std::make_unique<Xvfb>();
    ASSERT_TRUE(server_->ok()) << "Xvfb did not start";
    auto p = kivo::ui::openXPresenter(server_->display().c_str());
    ASSERT_TRUE(p) << "cannot open " << server_->display();
    kivo::ui::setPresenter(std::move(p));
    peer_ = XOpenDisplay(server_->display().c_str());
    ASSERT_TRUE(peer_);
    seen = &events_;
    for (const char* name : {"XRecord", "XRecordDbl"}) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = RecordProc;
      wc.lpszClassName = name;
      wc.style = std::strcmp(name, "XRecordDbl") == 0 ? CS_DBLCLKS : 0;
      wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
      RegisterClassA(&wc);
    }
  }
  void TearDown() override {
    kivo::ui::destroyThreadWindows();
    UnregisterClassA("XRecord", nullptr);
    UnregisterClassA("XRecordDbl", nullptr);
    seen = nullptr;
    if (peer_) XCloseDisplay(peer_);
    kivo::ui::setPresenter(nullptr);
    server_.reset();
  }

  HWND make(const char* cls, const char* title, DWORD style, HWND parent, RECT r) {
    return CreateWindowExA(0, cls, title, style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent, nullptr,
                           nullptr, nullptr);
  }

  static bool pumpUntil(const std::function<bool()>& condition) { return kivo::test::pumpUntil(condition); }

  ::Window xWindowOf(const std::string& title) { return kivo::test::topLevelNamed(peer_, title); }
  // The X focus set on our window of that title, and seen by the program.
  bool focusOurs(HWND w, const char* title) {
    XSetInputFocus(peer_, xWindowOf(title), RevertToParent, CurrentTime);
    XSync(peer_, False);
    return pumpUntil([&] { return GetActiveWindow() == w && GetFocus() == w; });
  }
  // The clipboard as a second client reads it in the given format; false
  // when no answer comes.
  bool peerClipboard(Atom target, std::string* out) {
    ::Window mine = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 0, 0, 1, 1, 0, 0, 0);
    Atom prop = XInternAtom(peer_, "PEER_CLIP", False);
    XConvertSelection(peer_, XInternAtom(peer_, "CLIPBOARD", False), target, prop, mine, CurrentTime);
    XFlush(peer_);
    return pumpUntil([&] {
      XEvent ev;
      if (!XCheckTypedWindowEvent(peer_, mine, SelectionNotify, &ev)) return false;
      Atom type;
      int format;
      unsigned long n, after;
      unsigned char* data = nullptr;
      if (ev.xselection.property != None &&
          XGetWindowProperty(peer_, mine, prop, 0, 1024, True, AnyPropertyType, &type, &format, &n, &after, &data) ==
              Success &&
          data) {
        out->assign(reinterpret_cast<char*>(data), n);
        XFree(data);
      }
      return true;
    });
  }

  void click(int x, int y) {
    XTestFakeMotionEvent(peer_, 0, x, y, 0);
    XTestFakeButtonEvent(peer_, 1, True, 0);
    XTestFakeButtonEvent(peer_, 1, False, 0);
    XFlush(peer_);
  }

  std::unique_ptr<Xvfb> server_;
  Display* peer_ = nullptr;
  std::vector<Seen> events_;
  kivo::test::TempDir shots_;  // the screenshots, in the test's own temp folder
};

TEST_F(XPresenterTest, ScreenshotEqualsTheSurface) {
  HWND w = make("XRecord", "picture", WS_POPUP, nullptr, RECT{30, 40, 230, 160});
  SetWindowLongA(w, GWL_USERDATA, 1);
  ShowWindow(w, SW_SHOWNORMAL);
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("picture") != 0 && saw(WM_PAINT, w); }));
  RECT all{0, 0, 200, 120};
  std::vector<uint32_t> surface;
  ASSERT_TRUE(kivo::ui::surfacePixels(w, &all, &surface));
  std::vector<uint32_t> shot;
  bool same = pumpUntil([&] {
    shot = xPixels(peer_, xWindowOf("picture"), 0, 0, 200, 120);
    return shot == surface;
  });
  kivo::ui::writePng(shots_.file("x-screenshot.png"), 200, 120, shot);
  kivo::ui::writePng(shots_.file("x-surface.png"), 200, 120, surface);
  EXPECT_TRUE(same) << "the X window differs from the headless surface";
  // The picture is not blank: the line, the text and the blits are there.
  int colours = 0;
  for (uint32_t v : surface) colours += v != 0xFFFFFF;
  EXPECT_GT(colours, 300);

  // Exposed again (as when a window manager maps it in its frame): one
  // pump shows it again, without waiting for some later event.
  XClearArea(peer_, xWindowOf("picture"), 0, 0, 0, 0, True);
  XSync(peer_, False);
  kivo::ui::pumpUntilIdle();
  // Our drawing reaches the server in its own time: waited for, without
  // another pump.
  EXPECT_TRUE(kivo::test::waitUntil(
      [&] {
        shot = xPixels(peer_, xWindowOf("picture"), 0, 0, 200, 120);
        return shot == surface;
      },
      kivo::test::kWaitLimit))
      << "the exposed window stays blank until the next pump";
}

// Windows shown in one go stack on the display as their records do, and an
// owned window is transient for its owner.
TEST_F(XPresenterTest, WindowsShownTogetherStackAsRecorded) {
  HWND owner = make("XRecord", "owner", WS_POPUP | WS_VISIBLE, nullptr, RECT{50, 50, 350, 250});
  HWND box = make("XRecord", "box", WS_POPUP | WS_CAPTION | WS_VISIBLE, owner, RECT{100, 100, 300, 200});
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("owner") != 0 && xWindowOf("box") != 0; }));
  ::Window rootBack, parent, *children = nullptr, transientFor = 0;
  unsigned n = 0;
  ASSERT_TRUE(XQueryTree(peer_, DefaultRootWindow(peer_), &rootBack, &parent, &children, &n));
  std::vector<::Window> order(children, children + n);  // bottom-most first
  XFree(children);
  auto at = [&](::Window w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
  EXPECT_LT(at(xWindowOf("owner")), at(xWindowOf("box"))) << "the box is under its owner";
  EXPECT_TRUE(XGetTransientForHint(peer_, xWindowOf("box"), &transientFor));
  EXPECT_EQ(transientFor, xWindowOf("owner"));
  (void)box;
}

TEST_F(XPresenterTest, ClicksAndDoubleClicksReachTheChild) {
  HWND top = make("XRecord", "clicks", WS_POPUP | WS_VISIBLE, nullptr, RECT{100, 100, 300, 200});
  HWND plain = make("XRecord", "", WS_CHILD | WS_VISIBLE, top, RECT{10, 10, 90, 90});
  HWND dbl = make("XRecordDbl", "", WS_CHILD | WS_VISIBLE, top, RECT{100, 10, 180, 90});
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("clicks") != 0; }));
  XSync(peer_, False);
  click(100 + 10 + 7, 100 + 10 + 9);
  ASSERT_TRUE(pumpUntil([&] { return saw(WM_LBUTTONUP, plain); }));
  for (auto& s : events_)
    if (s.message == WM_LBUTTONDOWN && s.hwnd == plain) {
      EXPECT_EQ(GET_X_LPARAM(s.lParam), 7);
      EXPECT_EQ(GET_Y_LPARAM(s.lParam), 9);
    }
  click(100 + 10 + 7, 100 + 10 + 9);
  click(100 + 100 + 5, 100 + 20);
  click(100 + 100 + 5, 100 + 20);
  ASSERT_TRUE(pumpUntil([&] { return count(WM_LBUTTONUP, dbl) == 2; }));
  EXPECT_EQ(count(WM_LBUTTONDOWN, plain), 2);  // no CS_DBLCLKS: two downs
  EXPECT_EQ(count(WM_LBUTTONDBLCLK, plain), 0);
  EXPECT_EQ(count(WM_LBUTTONDOWN, dbl), 1);
  EXPECT_EQ(count(WM_LBUTTONDBLCLK, dbl), 1);
}

// Without a window manager nobody moves the keyboard: a click on a window
// of ours takes it from another program's window, and from another of
// ours, as a manager's click to focus would.
TEST_F(XPresenterTest, WithoutAManagerAClickGivesTheWindowTheKeyboard) {
  HWND first = make("XRecord", "first", WS_POPUP | WS_VISIBLE, nullptr, RECT{20, 20, 220, 120});
  HWND second = make("XRecord", "second", WS_POPUP | WS_VISIBLE, nullptr, RECT{300, 20, 500, 120});
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("first") && xWindowOf("second"); }));
  ::Window other = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 20, 200, 200, 100, 0, 0, 0);
  XMapWindow(peer_, other);
  XSync(peer_, False);
  auto focused = [&] {
    ::Window f = 0;
    int revert = 0;
    XGetInputFocus(peer_, &f, &revert);
    return f;
  };
  for (auto [hwnd, title, x] : {std::tuple{first, "first", 120}, std::tuple{second, "second", 400}}) {
    XSetInputFocus(peer_, other, RevertToParent, CurrentTime);
    XSync(peer_, False);
    ASSERT_EQ(focused(), other);
    click(x, 70);
    EXPECT_TRUE(pumpUntil([&] { return focused() == xWindowOf(title) && GetActiveWindow() == hwnd; }))
        << title << " did not take the keyboard";
  }
  // Two of ours: the click moves it from one to the other.
  click(120, 70);
  EXPECT_TRUE(pumpUntil([&] { return focused() == xWindowOf("first") && GetActiveWindow() == first; }));
}

// A tool window (a splash) is no task: task bars and pagers leave it out.
TEST_F(XPresenterTest, AToolWindowIsNoTask) {
  HWND tool = CreateWindowExA(WS_EX_TOOLWINDOW, "XRecord", "tool", WS_POPUP | WS_VISIBLE, 10, 10, 100, 50, nullptr,
                              nullptr, nullptr, nullptr);
  make("XRecord", "task", WS_POPUP | WS_VISIBLE, nullptr, RECT{200, 10, 300, 60});
  ASSERT_TRUE(tool);
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("tool") && xWindowOf("task"); }));
  auto states = [&](::Window w) {
    std::vector<std::string> out;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(peer_, w, XInternAtom(peer_, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                           &format, &n, &after, &data) == Success &&
        data)
      for (unsigned long i = 0; i < n; ++i) {
        char* name = XGetAtomName(peer_, Atom(reinterpret_cast<unsigned long*>(data)[i]));
        out.push_back(name);
        XFree(name);
      }
    if (data) XFree(data);
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(states(xWindowOf("tool")),
            (std::vector<std::string>{"_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_SKIP_TASKBAR"}));
  EXPECT_TRUE(states(xWindowOf("task")).empty());
}

TEST_F(XPresenterTest, KeysAndCloseRequests) {
  HWND w = make("XRecord", "keys", WS_POPUP | WS_VISIBLE, nullptr, RECT{10, 10, 110, 60});
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("keys") != 0; }));
  SetFocus(w);
  ::Window xw = xWindowOf("keys");
  XSetInputFocus(peer_, xw, RevertToParent, CurrentTime);
  KeyCode a = XKeysymToKeycode(peer_, XK_a);
  XTestFakeKeyEvent(peer_, a, True, 0);
  XTestFakeKeyEvent(peer_, a, False, 0);
  XFlush(peer_);
  ASSERT_TRUE(pumpUntil([&] { return saw(WM_KEYUP, w); }));
  bool down = false, chr = false;
  for (auto& s : events_) {
    down = down || (s.message == WM_KEYDOWN && s.wParam == 'A');
    chr = chr || (s.message == WM_CHAR && s.wParam == 'a');
  }
  EXPECT_TRUE(down);
  EXPECT_TRUE(chr);

  // The window manager's close button: WM_DELETE_WINDOW.
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xw;
  ev.xclient.message_type = XInternAtom(peer_, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = long(XInternAtom(peer_, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(peer_, xw, False, NoEventMask, &ev);
  XFlush(peer_);
  EXPECT_TRUE(pumpUntil([&] { return saw(WM_CLOSE, w); }));
}

// Keys go to the window that has the X focus, however the focus came
// there: moved while another client held the keyboard (as a manager
// focuses a new window while a menu's grab is still on) or following the
// pointer; a grab alone moves nothing.
TEST_F(XPresenterTest, KeysFollowTheFocusMovedDuringAGrab) {
  HWND first = make("XRecord", "first", WS_POPUP | WS_VISIBLE, nullptr, RECT{10, 10, 110, 60});
  HWND second = make("XRecord", "second", WS_POPUP | WS_VISIBLE, nullptr, RECT{200, 10, 300, 60});
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("first") != 0 && xWindowOf("second") != 0; }));
  ::Window mine = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 400, 10, 10, 10, 0, 0, 0);
  XMapWindow(peer_, mine);
  XSync(peer_, False);
  enum Grab { kNoGrab, kGrabOnOwnWindow, kGrabOnSecond };
  enum Move { kStay, kToSecond, kToThePointer };
  const struct {
    const char* what;
    Grab grab;
    Move move;  // where the focus goes, during the grab if there is one
    HWND want;
  } cases[] = {
      {"focus moved", kNoGrab, kToSecond, second},
      {"focus moved while another client holds the keyboard", kGrabOnOwnWindow, kToSecond, second},
      {"a grab reported on the second window, the focus left alone", kGrabOnSecond, kStay, first},
      {"focus following the pointer, which is on the second window", kNoGrab, kToThePointer, second},
  };
  const KeyCode a = XKeysymToKeycode(peer_, XK_a);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(focusOurs(first, "first"));
    events_.clear();
    if (c.grab != kNoGrab) {
      ::Window grabWindow = c.grab == kGrabOnSecond ? xWindowOf("second") : mine;
      ASSERT_EQ(XGrabKeyboard(peer_, grabWindow, False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    }
    if (c.move == kToSecond) XSetInputFocus(peer_, xWindowOf("second"), RevertToParent, CurrentTime);
    if (c.move == kToThePointer) {
      XTestFakeMotionEvent(peer_, 0, 250, 30, 0);
      XSetInputFocus(peer_, PointerRoot, RevertToParent, CurrentTime);
    }
    if (c.grab != kNoGrab) XUngrabKeyboard(peer_, CurrentTime);
    XTestFakeKeyEvent(peer_, a, True, 0);
    XTestFakeKeyEvent(peer_, a, False, 0);
    XSync(peer_, False);
    // The key comes after the focus events: once it is in, they were read.
    HWND got = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
      for (auto& s : events_)
        if (s.message == WM_KEYUP) got = s.hwnd;
      return got != nullptr;
    }));
    EXPECT_EQ(got, c.want) << "the key went to " << (got == first ? "first" : got == second ? "second" : "another");
    EXPECT_EQ(GetActiveWindow(), c.want);
  }
}

// Events the display has already read (here: while a watch's callback asks
// the server something, as bringing a window forward does) end the
// program's wait at once: the wait on the connection would never see them.
TEST_F(XPresenterTest, AKeyReadDuringACallbackEndsTheWait) {
  HWND w = make("XRecord", "read", WS_POPUP | WS_VISIBLE, nullptr, RECT{10, 10, 110, 60});
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("read") != 0; }));
  ASSERT_TRUE(focusOurs(w, "read"));
  events_.clear();
  HANDLE signal = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_TRUE(signal);
  const KeyCode a = XKeysymToKeycode(peer_, XK_a);
  kivo::ui::addThreadWatch(signal, [&] {
    kivo::ui::removeThreadWatch(signal);
    XTestFakeKeyEvent(peer_, a, True, 0);
    XTestFakeKeyEvent(peer_, a, False, 0);
    XSync(peer_, False);  // the key is on its way to us before the question below
    SetForegroundWindow(w);
  });
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);  // only the key can end the wait
  SetEvent(signal);
  // Left waiting, it ends only when its time is up (and pumps then).
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_ALLINPUT), WAIT_OBJECT_0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 9s) << "the wait slept on the key";
  bool down = false;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) down = down || (msg.message == WM_KEYDOWN && msg.hwnd == w);
  EXPECT_TRUE(down);
  CloseHandle(signal);
}

// A modifier let go while another client's window has the keyboard is
// never reported to us; the next key of ours must not take it as still
// held: Alt would make Esc a system key (a dialog no longer cancels),
// Ctrl would make letters accelerators, Shift would turn Tab backwards.
TEST_F(XPresenterTest, ModifiersLetGoElsewhereAreNotHeldOn) {
  HWND w = make("XRecord", "mods", WS_POPUP | WS_VISIBLE, nullptr, RECT{10, 10, 110, 60});
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("mods") != 0; }));
  ::Window other = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 400, 10, 10, 10, 0, 0, 0);
  XMapWindow(peer_, other);
  XSync(peer_, False);
  const struct {
    const char* what;
    KeySym modifier;
    int vk;
  } cases[] = {
      {"Alt", XK_Alt_L, VK_MENU},
      {"Ctrl", XK_Control_L, VK_CONTROL},
      {"Shift", XK_Shift_L, VK_SHIFT},
  };
  const KeyCode esc = XKeysymToKeycode(peer_, XK_Escape);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(focusOurs(w, "mods"));
    const KeyCode mod = XKeysymToKeycode(peer_, c.modifier);
    XTestFakeKeyEvent(peer_, mod, True, 0);
    XSync(peer_, False);
    ASSERT_TRUE(pumpUntil([&] { return GetKeyState(c.vk) < 0 && GetAsyncKeyState(c.vk) < 0; }));
    // Let go on the other client's window, then back to ours.
    XSetInputFocus(peer_, other, RevertToParent, CurrentTime);
    XTestFakeKeyEvent(peer_, mod, False, 0);
    XSetInputFocus(peer_, xWindowOf("mods"), RevertToParent, CurrentTime);
    events_.clear();
    XTestFakeKeyEvent(peer_, esc, True, 0);
    XTestFakeKeyEvent(peer_, esc, False, 0);
    XSync(peer_, False);
    ASSERT_TRUE(pumpUntil([&] {
      for (auto& s : events_)
        if ((s.message == WM_KEYUP || s.message == WM_SYSKEYUP) && s.wParam == VK_ESCAPE) return true;
      return false;
    }));
    std::vector<UINT> got;
    for (auto& s : events_)
      if (s.wParam == VK_ESCAPE && (s.message == WM_KEYDOWN || s.message == WM_KEYUP || s.message == WM_SYSKEYDOWN ||
                                    s.message == WM_SYSKEYUP))
        got.push_back(s.message);
    EXPECT_EQ(got, (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP})) << "Esc came as system keys";
    EXPECT_GE(GetKeyState(c.vk), 0) << "still held for the program";
    EXPECT_GE(GetAsyncKeyState(c.vk), 0) << "still held for the display";
  }
}

TEST_F(XPresenterTest, ClipboardTextReachesAnotherClient) {
  HWND w = make("XRecord", "clip", WS_POPUP | WS_VISIBLE, nullptr, RECT{10, 10, 110, 60});
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("clip") != 0; }));
  (void)w;
  ASSERT_TRUE(kivo::ui::presenter().setClipboardText("KVO-100 \"quoted\" text"));
  std::string text;
  ASSERT_TRUE(peerClipboard(XInternAtom(peer_, "UTF8_STRING", False), &text));
  EXPECT_EQ(text, "KVO-100 \"quoted\" text");
}

TEST_F(XPresenterTest, CaptureWithoutAButtonTakesNoGrab) {
  HWND w = make("XRecord", "capture", WS_POPUP | WS_VISIBLE, nullptr, RECT{10, 10, 110, 60});
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("capture") != 0; }));
  SetCapture(w);
  kivo::ui::pumpUntilIdle();
  ::Window mine = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 0, 0, 1, 1, 0, 0, 0);
  XMapWindow(peer_, mine);
  XSync(peer_, False);
  EXPECT_EQ(XGrabPointer(peer_, mine, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime),
            GrabSuccess);
  XUngrabPointer(peer_, CurrentTime);
  ReleaseCapture();
}

// A window manager's move (a synthetic ConfigureNotify) moves the record;
// FlashWindow sets the urgency hint.
TEST_F(XPresenterTest, ManagerMovesAndUrgency) {
  HWND w = make("XRecord", "moved", WS_POPUP | WS_VISIBLE, nullptr, RECT{10, 10, 110, 60});
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("moved") != 0; }));
  ::Window xw = xWindowOf("moved");
  XEvent ev{};
  ev.xconfigure.type = ConfigureNotify;
  ev.xconfigure.event = xw;
  ev.xconfigure.window = xw;
  ev.xconfigure.x = 200, ev.xconfigure.y = 150, ev.xconfigure.width = 100, ev.xconfigure.height = 50;
  XSendEvent(peer_, xw, False, StructureNotifyMask, &ev);
  XFlush(peer_);
  RECT r{};
  EXPECT_TRUE(pumpUntil([&] {
    GetWindowRect(w, &r);
    return r.left == 200 && r.top == 150;
  }));
  EXPECT_EQ(r.right - r.left, 100);
  FlashWindow(w, TRUE);
  EXPECT_TRUE(pumpUntil([&] {
    XWMHints* h = XGetWMHints(peer_, xw);
    bool urgent = h && (h->flags & XUrgencyHint);
    if (h) XFree(h);
    return urgent;
  }));
}

// Minimised and maximised go both ways through the window manager's
// states: the program's requests reach it, and what it decides (the
// user's minimise, maximise and restore) reaches the window record. The
// peer plays the manager.
TEST_F(XPresenterTest, MinimisedAndMaximisedFollowTheManager) {
  ::Window root = DefaultRootWindow(peer_);
  ::Window check = XCreateSimpleWindow(peer_, root, 0, 0, 1, 1, 0, 0, 0);
  Atom checkAtom = XInternAtom(peer_, "_NET_SUPPORTING_WM_CHECK", False);
  XChangeProperty(peer_, root, checkAtom, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&check), 1);
  XSelectInput(peer_, root, SubstructureNotifyMask);
  XSync(peer_, False);
  Atom state = XInternAtom(peer_, "_NET_WM_STATE", False);
  Atom maxV = XInternAtom(peer_, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  Atom maxH = XInternAtom(peer_, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  Atom hidden = XInternAtom(peer_, "_NET_WM_STATE_HIDDEN", False);
  Atom changeState = XInternAtom(peer_, "WM_CHANGE_STATE", False);

  HWND w = make("XRecord", "states", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, RECT{20, 20, 220, 120});
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("states") != 0; }));
  ::Window xw = xWindowOf("states");
  auto request = [&](Atom type, long first) {
    return pumpUntil([&] {
      XEvent ev;
      while (XCheckTypedEvent(peer_, ClientMessage, &ev))
        if (ev.xclient.window == xw && ev.xclient.message_type == type && ev.xclient.data.l[0] == first) return true;
      return false;
    });
  };
  auto managerSets = [&](std::vector<Atom> atoms) {
    XChangeProperty(peer_, xw, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(atoms.data()),
                    int(atoms.size()));
    XFlush(peer_);
  };

  ShowWindow(w, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(request(state, 1)) << "maximise asks the manager to add the maximised states";
  ShowWindow(w, SW_MINIMIZE);
  EXPECT_TRUE(request(changeState, IconicState)) << "minimise iconifies";

  // The user restores it from the icon, still maximised.
  managerSets({maxV, maxH});
  EXPECT_TRUE(pumpUntil([&] { return !IsIconic(w) && IsZoomed(w); }));
  // ... then un-maximises it, then minimises it.
  managerSets({});
  EXPECT_TRUE(pumpUntil([&] { return !IsZoomed(w) && !IsIconic(w); }));
  EXPECT_TRUE(IsWindowVisible(w));
  managerSets({hidden});
  EXPECT_TRUE(pumpUntil([&] { return IsIconic(w) != 0; }));
  ShowWindow(w, SW_RESTORE);
  kivo::ui::pumpUntilIdle();
  XWindowAttributes a{};
  XGetWindowAttributes(peer_, xw, &a);
  EXPECT_EQ(a.map_state, IsViewable) << "restored by the program: mapped again";

  XDeleteProperty(peer_, root, checkAtom);
  XDestroyWindow(peer_, check);
  XSync(peer_, False);
}

// The screen DC's XOR drawing shows in an overlay of its own; drawn twice,
// it is gone and what lay beneath shows again.
TEST_F(XPresenterTest, ScreenDrawingShowsAboveTheWindows) {
  HWND w = make("XRecord", "under", WS_POPUP | WS_VISIBLE, nullptr, RECT{100, 100, 300, 200});
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("under") != 0; }));
  auto rootPixels = [&](int x, int y, int cx, int cy) {
    return xPixels(peer_, DefaultRootWindow(peer_), x, y, cx, cy);
  };
  auto invert = [&] {
    HDC screen = GetDC(nullptr);
    PatBlt(screen, 150, 120, 40, 20, DSTINVERT);
    ReleaseDC(nullptr, screen);
  };
  invert();
  EXPECT_TRUE(pumpUntil([&] {
    auto px = rootPixels(150, 120, 40, 20);
    return !px.empty() && std::all_of(px.begin(), px.end(), [](uint32_t v) { return v == 0; });
  })) << "the inverted white window shows black";
  invert();
  EXPECT_TRUE(pumpUntil([&] {
    auto px = rootPixels(150, 120, 40, 20);
    return !px.empty() && std::all_of(px.begin(), px.end(), [](uint32_t v) { return v == 0xFFFFFF; });
  })) << "the window shows again";
  (void)w;
}

TEST_F(XPresenterTest, LosingTheServerEndsTheSession) {
  HWND w = make("XRecord", "end", WS_POPUP | WS_VISIBLE, nullptr, RECT{10, 10, 110, 60});
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("end") != 0; }));
  XCloseDisplay(peer_);
  peer_ = nullptr;
  server_->kill();
  EXPECT_TRUE(pumpUntil([&] { return saw(WM_ENDSESSION, w); }));
  // The program goes on: its windows still answer.
  EXPECT_TRUE(IsWindow(w));
  EXPECT_EQ(SendMessageA(w, WM_GETTEXTLENGTH, 0, 0), 3);
}

// The pointer's image as the display shows it.
struct CursorImage {
  int w = 0, h = 0, xhot = 0, yhot = 0;
  std::vector<uint32_t> argb;
  bool operator==(const CursorImage& o) const {
    return w == o.w && h == o.h && xhot == o.xhot && yhot == o.yhot && argb == o.argb;
  }
  uint32_t at(int x, int y) const { return argb[size_t(y) * w + x]; }
};

CursorImage cursorImage(Display* d) {
  CursorImage out;
  XFixesCursorImage* img = XFixesGetCursorImage(d);
  if (!img) return out;
  out.w = img->width, out.h = img->height, out.xhot = img->xhot, out.yhot = img->yhot;
  for (int i = 0; i < out.w * out.h; ++i) out.argb.push_back(uint32_t(img->pixels[i]));
  XFree(img);
  return out;
}

// A 16x16 cursor picture with its hot spot at (3, 4): magenta (clear)
// ground, a white bar in row 1, a black square from (4, 4) to (11, 11).
std::string cursorResource() {
  std::string d;
  CURSORHEADER hot{3, 4};
  d.append(reinterpret_cast<const char*>(&hot), sizeof hot);
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = 16, h.biHeight = 16, h.biPlanes = 1, h.biBitCount = 24;
  d.append(reinterpret_cast<const char*>(&h), sizeof h);
  for (int row = 15; row >= 0; --row)  // bottom-up
    for (int x = 0; x < 16; ++x) {
      bool black = x >= 4 && x < 12 && row >= 4 && row < 12, white = row == 1 && x >= 1 && x < 15;
      unsigned char px[3] = {255, 0, 255};  // blue, green, red
      if (black) px[0] = px[1] = px[2] = 0;
      if (white) px[0] = px[1] = px[2] = 255;
      d.append(reinterpret_cast<const char*>(px), 3);
    }
  return d;
}

LRESULT BeamProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

TEST_F(XPresenterTest, CursorShapesReachTheDisplay) {
  // What the font's shapes look like, through a window of the peer's own.
  auto reference = [&](unsigned shape) {
    XTestFakeMotionEvent(peer_, 0, 5, 470, 0);  // over the root window
    XSync(peer_, False);
    CursorImage before = cursorImage(peer_), img;
    ::Window probe = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 500, 400, 60, 60, 0, 0, 0);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    XChangeWindowAttributes(peer_, probe, CWOverrideRedirect, &a);
    ::Cursor c = XCreateFontCursor(peer_, shape);
    XDefineCursor(peer_, probe, c);
    XMapRaised(peer_, probe);
    XSync(peer_, False);
    XTestFakeMotionEvent(peer_, 0, 530, 430, 0);
    XSync(peer_, False);
    kivo::test::waitUntil(
        [&] {
          img = cursorImage(peer_);
          return !img.argb.empty() && !(img == before);
        },
        kivo::test::kWaitLimit, 10ms);
    XDestroyWindow(peer_, probe);
    XFreeCursor(peer_, c);
    XSync(peer_, False);
    return img;
  };
  CursorImage watch = reference(XC_watch), beam = reference(XC_xterm);
  ASSERT_FALSE(watch.argb.empty());
  ASSERT_FALSE(watch == beam);

  WNDCLASSA wc{};
  wc.lpfnWndProc = BeamProc;
  wc.lpszClassName = "XBeam";
  wc.hCursor = LoadCursorA(nullptr, IDC_IBEAM);
  RegisterClassA(&wc);
  HWND top = make("XRecord", "cursor", WS_POPUP | WS_VISIBLE, nullptr, RECT{100, 100, 300, 200});
  make("XBeam", "", WS_CHILD | WS_VISIBLE, top, RECT{120, 10, 190, 90});
  SetClassLongA(top, GCL_HCURSOR, LONG_PTR(LoadCursorA(nullptr, IDC_ARROW)));  // the parent's is not the child's
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("cursor") != 0; }));
  XTestFakeMotionEvent(peer_, 0, 150, 150, 0);
  XSync(peer_, False);
  ASSERT_TRUE(pumpUntil([&] { return saw(WM_MOUSEMOVE, top); }));

  SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  EXPECT_TRUE(pumpUntil([&] { return cursorImage(peer_) == watch; })) << "the wait cursor";

  // A hidden cursor shows nothing; shown again, the shape is back.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_TRUE(pumpUntil([&] {
    CursorImage img = cursorImage(peer_);
    return !img.argb.empty() && std::all_of(img.argb.begin(), img.argb.end(), [](uint32_t v) { return !(v >> 24); });
  })) << "hidden";
  EXPECT_EQ(ShowCursor(TRUE), 0);
  EXPECT_TRUE(pumpUntil([&] { return cursorImage(peer_) == watch; })) << "shown again";

  // A cursor of the program's resources, with its hot spot.
  HINSTANCE module = GetModuleHandleA(nullptr);
  std::string data = cursorResource();
  ASSERT_TRUE(kivo::ui::addResource(module, RT_CURSOR, "KVOPOINTER", data.data(), data.size()));
  SetCursor(LoadCursorA(module, "KVOPOINTER"));
  CursorImage own;
  EXPECT_TRUE(pumpUntil([&] {
    own = cursorImage(peer_);
    return own.w == 16 && own.h == 16;
  }));
  if (own.w == 16 && own.h == 16) {
    EXPECT_EQ(own.xhot, 3);
    EXPECT_EQ(own.yhot, 4);
    EXPECT_EQ(own.at(0, 0) >> 24, 0u) << "magenta is clear";
    EXPECT_EQ(own.at(6, 6), 0xFF000000u) << "the black square";
    EXPECT_EQ(own.at(7, 1), 0xFFFFFFFFu) << "the white bar";
  }
  kivo::ui::removeResource(module, RT_CURSOR, "KVOPOINTER");

  // The pointer over a child whose class has the I-beam: WM_SETCURSOR
  // sets it.
  XTestFakeMotionEvent(peer_, 0, 100 + 150, 100 + 50, 0);
  XSync(peer_, False);
  EXPECT_TRUE(pumpUntil([&] { return cursorImage(peer_) == beam; })) << "the class cursor of the child";
  kivo::ui::destroyThreadWindows();
  UnregisterClassA("XBeam", nullptr);
}

// SetCursorPos and ClipCursor are kept in the layer's books: the user's
// pointer is neither moved nor held.
TEST_F(XPresenterTest, PointerIsNeverMovedOrHeld) {
  HWND w = make("XRecord", "pointer", WS_POPUP | WS_VISIBLE, nullptr, RECT{10, 10, 210, 110});
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("pointer") != 0; }));
  XTestFakeMotionEvent(peer_, 0, 50, 60, 0);
  XSync(peer_, False);
  ASSERT_TRUE(pumpUntil([&] { return saw(WM_MOUSEMOVE, w); }));
  EXPECT_TRUE(SetCursorPos(300, 200));
  RECT clip{100, 100, 120, 120};
  EXPECT_TRUE(ClipCursor(&clip));
  kivo::ui::pumpUntilIdle();
  POINT p{};
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 119);
  EXPECT_EQ(p.y, 119);
  ::Window root, child;
  int rx = 0, ry = 0, wx, wy;
  unsigned mask;
  XQueryPointer(peer_, DefaultRootWindow(peer_), &root, &child, &rx, &ry, &wx, &wy, &mask);
  EXPECT_EQ(rx, 50);
  EXPECT_EQ(ry, 60);
  ::Window mine = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 0, 0, 1, 1, 0, 0, 0);
  XMapWindow(peer_, mine);
  XSync(peer_, False);
  EXPECT_EQ(XGrabPointer(peer_, mine, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime),
            GrabSuccess);
  XUngrabPointer(peer_, CurrentTime);
  ClipCursor(nullptr);
}

// Each key gives the one character of the display's layout, as the bytes
// of its UTF-8 form; Ctrl combinations keep TranslateMessage's rule.
TEST_F(XPresenterTest, KeysGiveUtf8Characters) {
  HWND w = make("XRecord", "utf8", WS_POPUP | WS_VISIBLE, nullptr, RECT{10, 10, 110, 60});
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("utf8") != 0; }));
  SetFocus(w);
  XSetInputFocus(peer_, xWindowOf("utf8"), RevertToParent, CurrentTime);
  // Three free key codes get an e-acute, a Cyrillic O and the euro sign.
  int low, high;
  XDisplayKeycodes(peer_, &low, &high);
  std::vector<KeyCode> free;
  for (int kc = high; kc >= low && free.size() < 3; --kc) {
    int per;
    KeySym* syms = XGetKeyboardMapping(peer_, KeyCode(kc), 1, &per);
    bool unused = true;
    for (int i = 0; i < per; ++i) unused = unused && syms[i] == NoSymbol;
    XFree(syms);
    if (unused) free.push_back(KeyCode(kc));
  }
  ASSERT_EQ(free.size(), 3u);
  KeySym chosen[] = {XK_eacute, 0x100041E, XK_EuroSign};
  for (int i = 0; i < 3; ++i) XChangeKeyboardMapping(peer_, free[size_t(i)], 1, &chosen[i], 1);
  XSync(peer_, False);
  auto press = [&](KeyCode kc) {
    XTestFakeKeyEvent(peer_, kc, True, 0);
    XTestFakeKeyEvent(peer_, kc, False, 0);
  };
  KeyCode shift = XKeysymToKeycode(peer_, XK_Shift_L), ctrl = XKeysymToKeycode(peer_, XK_Control_L);
  XTestFakeKeyEvent(peer_, shift, True, 0);
  press(XKeysymToKeycode(peer_, XK_a));
  XTestFakeKeyEvent(peer_, shift, False, 0);
  for (KeyCode kc : free) press(kc);
  XTestFakeKeyEvent(peer_, ctrl, True, 0);
  press(XKeysymToKeycode(peer_, XK_b));
  XTestFakeKeyEvent(peer_, ctrl, False, 0);
  XFlush(peer_);
  std::string chars;
  EXPECT_TRUE(pumpUntil([&] {
    chars.clear();
    for (auto& s : events_)
      if (s.message == WM_CHAR && s.hwnd == w) chars += char(s.wParam);
    return chars.size() >= 1 + 2 + 2 + 3 + 1;
  }));
  EXPECT_EQ(chars, "A\xC3\xA9\xD0\x9E\xE2\x82\xAC\x02");
}

// Text set through the clipboard calls reaches another client; what
// another client offers comes back through them.
TEST_F(XPresenterTest, ClipboardCallsShareTextBothWays) {
  HWND w = make("XRecord", "board", WS_POPUP | WS_VISIBLE, nullptr, RECT{10, 10, 110, 60});
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("board") != 0; }));
  const std::string text = "KVO-7 Gr\xC3\xBC\xC3\x9F\x65";
  ASSERT_TRUE(OpenClipboard(w));
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
  CloseClipboard();

  std::string utf8, latin1;
  ASSERT_TRUE(peerClipboard(XInternAtom(peer_, "UTF8_STRING", False), &utf8));
  EXPECT_EQ(utf8, text);
  ASSERT_TRUE(peerClipboard(XA_STRING, &latin1));
  EXPECT_EQ(latin1, "KVO-7 Gr\xFC\xDF\x65") << "STRING is Latin-1";

  // Another client takes the clipboard and answers on a thread of its own
  // (the program waits for it inside GetClipboardData).
  std::atomic<bool> owned{false}, stop{false};
  std::thread other([&] {
    Display* d = XOpenDisplay(server_->display().c_str());
    if (!d) return;
    ::Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom cb = XInternAtom(d, "CLIPBOARD", False), utf = XInternAtom(d, "UTF8_STRING", False);
    XSetSelectionOwner(d, cb, win, CurrentTime);
    XSync(d, False);
    owned = XGetSelectionOwner(d, cb) == win;
    const std::string offer = "ABC-42 from the other client";
    while (!stop) {
      pollfd pfd{ConnectionNumber(d), POLLIN, 0};
      poll(&pfd, 1, 20);
      while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type != SelectionRequest) continue;
        XSelectionRequestEvent& rq = ev.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = rq.requestor, reply.selection = rq.selection, reply.target = rq.target;
        reply.time = rq.time, reply.property = None;
        if (rq.target == utf) {
          XChangeProperty(d, rq.requestor, rq.property, utf, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(offer.data()), int(offer.size()));
          reply.property = rq.property;
        }
        XSendEvent(d, rq.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(d);
      }
    }
    XCloseDisplay(d);
  });
  EXPECT_TRUE(kivo::test::waitUntil([&] { return owned.load(); }, kivo::test::kWaitLimit, 10ms));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_TRUE(OpenClipboard(w));
  HANDLE got = GetClipboardData(CF_TEXT);
  std::string read = got ? static_cast<const char*>(GlobalLock(got)) : "";
  if (got) GlobalUnlock(got);
  CloseClipboard();
  stop = true;
  other.join();
  EXPECT_EQ(read, "ABC-42 from the other client");
}

// The drawn message box shows on the display exactly as on its surface.
TEST_F(XPresenterTest, MessageBoxScreenshotEqualsItsSurface) {
  HWND box = kivo::ui::createMessageBox(nullptr, "Library KVO-7 has changed on disk.\nShow the new release?",
                                        "Kivo question", MB_YESNOCANCEL | MB_ICONQUESTION);
  ASSERT_NE(box, nullptr);
  RECT r;
  GetWindowRect(box, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("Kivo question") != 0; }));
  RECT all{0, 0, w, h};
  std::vector<uint32_t> surface, shot;
  bool same = pumpUntil([&] {
    if (!kivo::ui::surfacePixels(box, &all, &surface)) return false;
    shot = xPixels(peer_, xWindowOf("Kivo question"), 0, 0, w, h);
    return shot == surface;
  });
  kivo::ui::writePng(shots_.file("x-messagebox.png"), w, h, shot);
  kivo::ui::writePng(shots_.file("x-messagebox-surface.png"), w, h, surface);
  EXPECT_TRUE(same) << "the box on the display differs from its surface";
  // Drawn: the icon's blue, the text's ink and the buttons' faces are there.
  int blue = 0, dark = 0;
  for (uint32_t v : surface) {
    blue += v == 0x0040C0;
    dark += v == 0;
  }
  EXPECT_GT(blue, 100);
  EXPECT_GT(dark, 100);
  DestroyWindow(box);
}

// A click of another client on a button of a running box answers it.
struct BoxClicker {
  Display* peer;
  bool clicked = false;
};
BoxClicker* clicker = nullptr;

LRESULT ClickWhenShown(int code, WPARAM, LPARAM) {
  if (code != MSGF_DIALOGBOX || !clicker || clicker->clicked) return 0;
  HWND box = GetActiveWindow();
  HWND no = box ? GetDlgItem(box, IDNO) : nullptr;
  if (!no || !IsWindowVisible(box)) return 0;
  // Once the box's X window is viewable, the pointer goes to No and clicks.
  ::Window xw = kivo::test::topLevelNamed(clicker->peer, "Kivo answer");
  XWindowAttributes a;
  if (!xw || !XGetWindowAttributes(clicker->peer, xw, &a) || a.map_state != IsViewable) return 0;
  RECT r;
  GetWindowRect(no, &r);
  XTestFakeMotionEvent(clicker->peer, 0, (r.left + r.right) / 2, (r.top + r.bottom) / 2, 0);
  XTestFakeButtonEvent(clicker->peer, 1, True, 0);
  XTestFakeButtonEvent(clicker->peer, 1, False, 0);
  XFlush(clicker->peer);
  clicker->clicked = true;
  return 0;
}

TEST_F(XPresenterTest, MessageBoxAnswersAClick) {
  BoxClicker state{peer_};
  clicker = &state;
  HHOOK hook = SetWindowsHookExA(WH_MSGFILTER, ClickWhenShown, nullptr, GetCurrentThreadId());
  UINT_PTR tick = SetTimer(nullptr, 0, 20, nullptr);  // keeps the box's loop turning
  int answer = MessageBoxA(nullptr, "Stop the library daemon?", "Kivo answer", MB_YESNO | MB_ICONEXCLAMATION);
  KillTimer(nullptr, tick);
  UnhookWindowsHookEx(hook);
  clicker = nullptr;
  EXPECT_TRUE(state.clicked);
  EXPECT_EQ(answer, IDNO);
}

// The open dialog on the display: once its X window is viewable it shows
// what its surface holds, and a name typed by another client's keys and
// Return chooses that file. Past the wait limit the dialog is cancelled,
// so a fault ends the test instead of hanging it.
struct DialogTypist {
  Display* peer;
  std::string title, typed;
  int step = 0;
  bool sameAsSurface = false;
  std::chrono::steady_clock::time_point deadline;
};
DialogTypist* typist = nullptr;

bool shotEqualsSurface(Display* peer, ::Window xw, HWND frame) {
  RECT r;
  GetWindowRect(frame, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  RECT all{0, 0, w, h};
  std::vector<uint32_t> surface;
  if (!kivo::ui::surfacePixels(frame, &all, &surface)) return false;
  return xPixels(peer, xw, 0, 0, w, h) == surface;
}

LRESULT TypeWhenShown(int code, WPARAM, LPARAM) {
  if (code != MSGF_DIALOGBOX || !typist) return 0;
  DialogTypist& t = *typist;
  HWND frame = GetActiveWindow();
  if (!frame || !GetDlgItem(frame, IDC_FILE_NAME)) return 0;
  if (std::chrono::steady_clock::now() > t.deadline) {
    PostMessageA(frame, WM_COMMAND, IDCANCEL, 0);
    typist = nullptr;
    return 0;
  }
  ::Window xw = kivo::test::topLevelNamed(t.peer, t.title);
  XWindowAttributes a;
  if (!xw || !XGetWindowAttributes(t.peer, xw, &a) || a.map_state != IsViewable) return 0;
  if (t.step == 0) {
    // Drawn alike on the display and on the surface before any key.
    if (!shotEqualsSurface(t.peer, xw, frame)) return 0;
    t.sameAsSurface = true;
    t.step = 1;
  }
  if (t.step == 1) {
    XSetInputFocus(t.peer, xw, RevertToParent, CurrentTime);
    for (char ch : t.typed) {
      KeySym sym = ch == '-' ? XK_minus : ch == '.' ? XK_period : KeySym(ch);
      KeyCode kc = XKeysymToKeycode(t.peer, sym);
      XTestFakeKeyEvent(t.peer, kc, True, 0);
      XTestFakeKeyEvent(t.peer, kc, False, 0);
    }
    KeyCode ret = XKeysymToKeycode(t.peer, XK_Return);
    XTestFakeKeyEvent(t.peer, ret, True, 0);
    XTestFakeKeyEvent(t.peer, ret, False, 0);
    XFlush(t.peer);
    t.step = 2;
  }
  return 0;
}

TEST_F(XPresenterTest, OpenDialogTakesANameTypedOnTheDisplay) {
  char dirName[] = "/tmp/kivo-xdlg-XXXXXX";
  ASSERT_NE(mkdtemp(dirName), nullptr);
  std::string dir = dirName;
  std::string file = dir + "/kvo-7.txt";
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("KVO", f);
  std::fclose(f);
  char chosen[4096] = "";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFile = chosen;
  ofn.nMaxFile = sizeof chosen;
  ofn.lpstrInitialDir = dir.c_str();
  ofn.lpstrTitle = "Open KVO manual";
  ofn.lpstrFilter = "Text files (*.txt)\0*.txt\0";
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER;
  DialogTypist state{peer_, "Open KVO manual", "kvo-7.txt", 0, false,
                     std::chrono::steady_clock::now() + kivo::test::kWaitLimit};
  typist = &state;
  HHOOK hook = SetWindowsHookExA(WH_MSGFILTER, TypeWhenShown, nullptr, GetCurrentThreadId());
  UINT_PTR tick = SetTimer(nullptr, 0, 20, nullptr);  // keeps the dialog's loop turning
  BOOL ok = GetOpenFileNameA(&ofn);
  KillTimer(nullptr, tick);
  UnhookWindowsHookEx(hook);
  typist = nullptr;
  EXPECT_TRUE(state.sameAsSurface) << "the dialog on the display differs from its surface";
  EXPECT_EQ(state.step, 2) << "the keys were never typed";
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::string(chosen), file);
  unlink(file.c_str());
  rmdir(dir.c_str());
}

}  // namespace
