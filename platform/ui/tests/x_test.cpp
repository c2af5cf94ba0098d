// The X presenter against a private Xvfb: screenshots equal the headless
// surfaces, and input from a second client reaches the window procedures.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/headless.h"
#include "platform/ui/presenter.h"
#include "platform/ui/user.h"
#include "tests/support/requiretool.h"
#include "tests/support/testsupport.h"
// Xlib last: its macros (None, Bool, ...) must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;

// Started by absolute path, so PATH plays no part; the fixture checks the same path for execute
// permission first.
const char* const kXvfb = "/usr/bin/Xvfb";

// Xvfb on a display it picks itself (-displayfd), reachable only through
// its local socket; stopped at the end.
class Xvfb {
 public:
  // The server gets the pipe's write end by number and reports there which display it picked, so
  // the child must inherit that descriptor. Each early return leaves display_ empty, which is how
  // ok() learns of a failure.
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    bool started = process_.start(kXvfb, {"-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
                                          "640x480x24"});
    // With our copy of the write end closed, read() returns 0 as soon as the server dies, and the
    // loop ends at once instead of running to the deadline.
    close(fds[1]);
    std::string number;
    if (started) {
      // Bounded: the server writes its display number once it listens.
      auto end = std::chrono::steady_clock::now() + kivo::test::kWaitLimit;
      // The number may arrive in pieces, so bytes are gathered until the newline that marks it
      // complete.
      while (std::chrono::steady_clock::now() < end && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        // The short timeout brings control back to the deadline test even when the server stays
        // silent.
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[16];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
      }
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) return;
    // Reading "99\n" finds the newline at 2 and gives ":99", the form XOpenDisplay takes for a
    // local server.
    display_ = ":" + number.substr(0, number.find('\n'));
  }
  ~Xvfb() { process_.stop(1000ms); }
  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }
  // SIGKILL leaves the server no time for an orderly end, so its clients just see the connection
  // break. The wait then gives the process time to be gone before the test goes on.
  void kill() { process_.signal(SIGKILL), process_.wait(5000ms); }

 private:
  kivo::test::Process process_;
  std::string display_;
};

// One message as RecordProc received it; the window is kept so that a test can tell a parent's
// messages from a child's.
struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  HWND hwnd;
};
// Points at the running fixture's events_ from SetUp to TearDown, because a window procedure is a
// plain function and cannot reach the fixture. RecordProc checks it for null, but saw() and
// count() do not, so call those only from within a test.
std::vector<Seen>* seen = nullptr;

// A null hwnd matches the message on whichever window got it.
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
  // The white ground covers the whole client area, so the inverting blits below start from known
  // pixels.
  FillRect(dc, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(200, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  MoveToEx(dc, 5, 5, nullptr);
  LineTo(dc, 150, 90);
  // The old object goes back before the new one is deleted, since GDI objects must not be deleted
  // while selected. Font, brush and bitmap follow the same pattern.
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  LOGFONTA lf{};
  // A negative height asks for a character height of 16 pixels; a positive one would mean the cell
  // height, with internal leading included.
  lf.lfHeight = -16;
  lf.lfWeight = 400;
  std::strcpy(lf.lfFaceName, "DejaVu Sans");
  HFONT font = CreateFontIndirectA(&lf);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  // The length is passed by hand: "Kivo ABC-123" has 12 characters, and a changed text needs a
  // changed count.
  TextOutA(dc, 10, 60, "Kivo ABC-123", 12);
  SelectObject(dc, oldFont);
  DeleteObject(font);
  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 255));
  HGDIOBJ oldBrush = SelectObject(dc, hatch);
  PatBlt(dc, 100, 10, 60, 40, PATINVERT);
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bm = CreateBitmap(20, 20, 1, 1, nullptr);
  HGDIOBJ oldBm = SelectObject(mem, bm);
  // The bitmap was created without initial bits, so this fill is what defines its pixels. The
  // black square from 5 to 15 then leaves a white border 5 pixels wide.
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

// Records the message before acting on it. A nonzero GWL_USERDATA makes the window paint the
// picture; with zero, DefWindowProcA handles WM_PAINT and the window shows only its class
// background.
LRESULT RecordProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (seen) seen->push_back(Seen{m, w, l, h});
  if (m == WM_PAINT && GetWindowLongA(h, GWL_USERDATA)) {
    paintPicture(h);
    return 0;
  }
  // DefWindowProcA would destroy the window here, and the test wants it alive after the close
  // request.
  if (m == WM_CLOSE) return 0;  // recorded only
  return DefWindowProcA(h, m, w, l);
}

// Gives each test a server of its own, a presenter connected to it, and peer_, a second connection
// that plays the other client. All of it runs on one thread, so the presenter gets on with its
// work only while the test pumps.
class XPresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KIVO_REQUIRE_TOOL(access(kXvfb, X_OK) == 0, "Xvfb");
    server_ = std::make_unique<Xvfb>();
    ASSERT_TRUE(server_->ok()) << "Xvfb did not start";
    auto p = kivo::ui::openXPresenter(server_->display().c_str());
    ASSERT_TRUE(p) << "cannot open " << server_->display();
    // Installed before the first make(), so that the windows are created with this presenter in
    // place.
    kivo::ui::setPresenter(std::move(p));
    peer_ = XOpenDisplay(server_->display().c_str());
    ASSERT_TRUE(peer_);
    seen = &events_;
    // The two classes differ in name and in CS_DBLCLKS alone, so a difference in their click
    // messages comes from that style.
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
    // Order matters: a class can be unregistered only once its windows are gone, and seen stays
    // set so that messages sent during destruction still have a list to go to. The server goes
    // last because both the presenter and the peer are connected to it.
    kivo::ui::destroyThreadWindows();
    UnregisterClassA("XRecord", nullptr);
    UnregisterClassA("XRecordDbl", nullptr);
    seen = nullptr;
    // Null when SetUp stopped early or when a test has closed the connection itself.
    if (peer_) XCloseDisplay(peer_);
    kivo::ui::setPresenter(nullptr);
    server_.reset();
  }

  // Takes edges, not sizes: {100, 100, 300, 200} makes a window 200 by 100. For a child the edges
  // count from the parent's client area.
  HWND make(const char* cls, const char* title, DWORD style, HWND parent, RECT r) {
    return CreateWindowExA(0, cls, title, style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent, nullptr,
                           nullptr, nullptr);
  }

  // Pumps the thread (and with it the presenter) until the condition holds.
  bool pumpUntil(const std::function<bool()>& condition) {
    // Pumping comes before each check, so a condition can look at recorded messages or X state
    // without pumping itself.
    return kivo::test::waitUntil(
        [&] {
          kivo::ui::pumpUntilIdle();
          return condition();
        },
        kivo::test::kWaitLimit, 10ms);
  }

  // The X window the presenter made for a title, found by the peer.
  ::Window xWindowOf(const std::string& title) {
    ::Window root = DefaultRootWindow(peer_), parent, *children = nullptr;
    unsigned n = 0;
    ::Window found = 0;
    // Only direct children of the root are searched. That is enough here, as no window manager is
    // running to put the windows into frames. A result of 0 means not there yet, which the tests
    // poll on.
    if (XQueryTree(peer_, root, &root, &parent, &children, &n)) {
      for (unsigned i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(peer_, children[i], &name) && name) {
          if (title == name) found = children[i];
          XFree(name);
        }
      }
      XFree(children);
    }
    return found;
  }

  // Takes root coordinates, not window coordinates. The flush is needed because Xlib buffers the
  // fake events, and without it the server might not see them while the test waits.
  void click(int x, int y) {
    XTestFakeMotionEvent(peer_, 0, x, y, 0);
    XTestFakeButtonEvent(peer_, 1, True, 0);
    XTestFakeButtonEvent(peer_, 1, False, 0);
    XFlush(peer_);
  }

  std::unique_ptr<Xvfb> server_;
  Display* peer_ = nullptr;
  // Never cleared during a test, so saw() and count() cover everything since SetUp.
  std::vector<Seen> events_;
};

// The edges 30 to 230 and 40 to 160 give 200 by 120, the size used for both pixel reads below;
// change them together.
TEST_F(XPresenterTest, ScreenshotEqualsTheSurface) {
  HWND w = make("XRecord", "picture", WS_POPUP, nullptr, RECT{30, 40, 230, 160});
  // Set while the window is still hidden, so that its first WM_PAINT already draws the picture.
  SetWindowLongA(w, GWL_USERDATA, 1);
  ShowWindow(w, SW_SHOWNORMAL);
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("picture") != 0 && saw(WM_PAINT, w); }));
  RECT all{0, 0, 200, 120};
  std::vector<uint32_t> surface;
  ASSERT_TRUE(kivo::ui::surfacePixels(w, &all, &surface));
  std::vector<uint32_t> shot;
  // The server may lag behind the surface, so the shot is taken again until both agree or time
  // runs out. The last shot stays in the vector for the file written below.
  bool same = pumpUntil([&] {
    XImage* img = XGetImage(peer_, xWindowOf("picture"), 0, 0, 200, 120, AllPlanes, ZPixmap);
    if (!img) return false;
    shot.clear();
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 200; ++x) shot.push_back(uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF);
    XDestroyImage(img);
    return shot == surface;
  });
  // Kept beside the test's output for a look when it fails.
  kivo::ui::writePng("x-screenshot.png", 200, 120, shot);
  kivo::ui::writePng("x-surface.png", 200, 120, surface);
  EXPECT_TRUE(same) << "the X window differs from the headless surface";
  // The picture is not blank: the line, the text and the blits are there.
  int colours = 0;
  // Counts the pixels that are not white, out of 24000, so two equally blank images cannot pass.
  for (uint32_t v : surface) colours += v != 0xFFFFFF;
  EXPECT_GT(colours, 300);
}

TEST_F(XPresenterTest, ClicksAndDoubleClicksReachTheChild) {
  HWND top = make("XRecord", "clicks", WS_POPUP | WS_VISIBLE, nullptr, RECT{100, 100, 300, 200});
  // Child edges are relative to the popup, whose client area starts at its own corner: this one
  // begins at 110,110 on the screen and the next at 200,110.
  HWND plain = make("XRecord", "", WS_CHILD | WS_VISIBLE, top, RECT{10, 10, 90, 90});
  HWND dbl = make("XRecordDbl", "", WS_CHILD | WS_VISIBLE, top, RECT{100, 10, 180, 90});
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("clicks") != 0; }));
  XSync(peer_, False);
  // Popup offset plus child offset plus 7 and 9, so the child must see 7 and 9 as its own client
  // coordinates.
  click(100 + 10 + 7, 100 + 10 + 9);
  ASSERT_TRUE(pumpUntil([&] { return saw(WM_LBUTTONUP, plain); }));
  // This loop checks nothing if no button-down came; the count of two further down covers that
  // case.
  for (auto& s : events_)
    if (s.message == WM_LBUTTONDOWN && s.hwnd == plain) {
      EXPECT_EQ(GET_X_LPARAM(s.lParam), 7);
      EXPECT_EQ(GET_Y_LPARAM(s.lParam), 9);
    }
  click(100 + 10 + 7, 100 + 10 + 9);
  click(100 + 100 + 5, 100 + 20);
  click(100 + 100 + 5, 100 + 20);
  // Input arrives in order, so the second release on the last child means the earlier clicks have
  // been handled too.
  ASSERT_TRUE(pumpUntil([&] { return count(WM_LBUTTONUP, dbl) == 2; }));
  EXPECT_EQ(count(WM_LBUTTONDOWN, plain), 2);  // no CS_DBLCLKS: two downs
  EXPECT_EQ(count(WM_LBUTTONDBLCLK, plain), 0);
  // With CS_DBLCLKS the second press comes as WM_LBUTTONDBLCLK in place of a second
  // WM_LBUTTONDOWN, while both releases still come as WM_LBUTTONUP.
  EXPECT_EQ(count(WM_LBUTTONDOWN, dbl), 1);
  EXPECT_EQ(count(WM_LBUTTONDBLCLK, dbl), 1);
}

TEST_F(XPresenterTest, KeysAndCloseRequests) {
  HWND w = make("XRecord", "keys", WS_POPUP | WS_VISIBLE, nullptr, RECT{10, 10, 110, 60});
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("keys") != 0; }));
  // Two focuses are needed: SetFocus picks the window inside the program, and XSetInputFocus tells
  // the server which X window gets the keys, as no window manager does so here.
  SetFocus(w);
  ::Window xw = xWindowOf("keys");
  XSetInputFocus(peer_, xw, RevertToParent, CurrentTime);
  // XTest takes keycodes, and these depend on the server's keyboard map, so the code is looked up.
  KeyCode a = XKeysymToKeycode(peer_, XK_a);
  XTestFakeKeyEvent(peer_, a, True, 0);
  XTestFakeKeyEvent(peer_, a, False, 0);
  XFlush(peer_);
  ASSERT_TRUE(pumpUntil([&] { return saw(WM_KEYUP, w); }));
  bool down = false, chr = false;
  for (auto& s : events_) {
    // WM_KEYDOWN carries the virtual key, 'A' even without Shift, while WM_CHAR carries the typed
    // character 'a'.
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
  // An empty event mask makes the server deliver to the client that created the window, whatever
  // events it has selected.
  XSendEvent(peer_, xw, False, NoEventMask, &ev);
  XFlush(peer_);
  EXPECT_TRUE(pumpUntil([&] { return saw(WM_CLOSE, w); }));
}

TEST_F(XPresenterTest, ClipboardTextReachesAnotherClient) {
  HWND w = make("XRecord", "clip", WS_POPUP | WS_VISIBLE, nullptr, RECT{10, 10, 110, 60});
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("clip") != 0; }));
  (void)w;
  // X keeps no copy of the text: the owner of the selection hands it over when another client
  // asks, so the presenter must still be pumped afterwards.
  ASSERT_TRUE(kivo::ui::presenter().setClipboardText("KVO-100 \"quoted\" text"));
  ::Window mine = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(peer_, "CLIPBOARD", False), utf8 = XInternAtom(peer_, "UTF8_STRING", False),
       prop = XInternAtom(peer_, "PEER_CLIP", False);
  // Asks the owner to write the text as UTF-8 into PEER_CLIP on the peer's own window; a
  // SelectionNotify reports the result.
  XConvertSelection(peer_, clipboard, utf8, prop, mine, CurrentTime);
  XFlush(peer_);
  std::string text;
  ASSERT_TRUE(pumpUntil([&] {
    XEvent ev;
    // Must not block: the presenter answers on this same thread, so waiting inside Xlib would keep
    // the answer from ever being sent.
    if (!XCheckTypedWindowEvent(peer_, mine, SelectionNotify, &ev)) return false;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    // No property means the owner refused. Returning true ends the wait at once, and the empty
    // text then fails the comparison.
    if (ev.xselection.property == None) return true;
    // The length counts 32-bit units, so 1024 allows 4096 bytes. True deletes the property once it
    // is read to the end.
    XGetWindowProperty(peer_, mine, prop, 0, 1024, True, AnyPropertyType, &type, &format, &n, &after, &data);
    if (data) {
      text.assign(reinterpret_cast<char*>(data), n);
      XFree(data);
    }
    return true;
  }));
  EXPECT_EQ(text, "KVO-100 \"quoted\" text");
}

TEST_F(XPresenterTest, CaptureWithoutAButtonTakesNoGrab) {
  HWND w = make("XRecord", "capture", WS_POPUP | WS_VISIBLE, nullptr, RECT{10, 10, 110, 60});
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("capture") != 0; }));
  SetCapture(w);
  // Gives the presenter its chance to react to the capture before the peer tries the pointer.
  kivo::ui::pumpUntilIdle();
  ::Window mine = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 0, 0, 1, 1, 0, 0, 0);
  // A grab on an unmapped window fails with GrabNotViewable, so the window is mapped and the
  // server caught up with first.
  XMapWindow(peer_, mine);
  XSync(peer_, False);
  // The server refuses with AlreadyGrabbed while another client holds the pointer, so success
  // shows that the presenter does not.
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
  // The event only claims a move; the X window itself stays where it is. What is tested is that
  // the window's record follows the reported position.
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
    // The property is read anew on each try, and Xlib allocates the result, so it is freed each
    // time.
    XWMHints* h = XGetWMHints(peer_, xw);
    bool urgent = h && (h->flags & XUrgencyHint);
    if (h) XFree(h);
    return urgent;
  }));
}

// The screen DC's XOR drawing shows in an overlay of its own; drawn twice,
// it is gone and what lay beneath shows again.
TEST_F(XPresenterTest, ScreenDrawingShowsAboveTheWindows) {
  HWND w = make("XRecord", "under", WS_POPUP | WS_VISIBLE, nullptr, RECT{100, 100, 300, 200});
  ASSERT_TRUE(pumpUntil([&] { return xWindowOf("under") != 0; }));
  // Reads from the root, so the pixels are those visible on the screen, whichever window they
  // belong to. A failed read gives an empty vector, which callers must rule out because all_of
  // holds for an empty range.
  auto rootPixels = [&](int x, int y, int cx, int cy) {
    std::vector<uint32_t> out;
    XImage* img = XGetImage(peer_, DefaultRootWindow(peer_), x, y, unsigned(cx), unsigned(cy), AllPlanes, ZPixmap);
    if (!img) return out;
    for (int j = 0; j < cy; ++j)
      for (int i = 0; i < cx; ++i) out.push_back(uint32_t(XGetPixel(img, i, j)) & 0xFFFFFF);
    XDestroyImage(img);
    return out;
  };
  // Inverting twice restores the pixels: white 0xFFFFFF becomes 0 and then 0xFFFFFF again. The
  // area lies wholly inside the white window.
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
  // Closed before the server dies, because Xlib's default handler ends the process when a
  // connection breaks. The null keeps TearDown from closing it twice.
  XCloseDisplay(peer_);
  peer_ = nullptr;
  server_->kill();
  EXPECT_TRUE(pumpUntil([&] { return saw(WM_ENDSESSION, w); }));
  // The program goes on: its windows still answer.
  EXPECT_TRUE(IsWindow(w));
  // The title "end" has three characters.
  EXPECT_EQ(SendMessageA(w, WM_GETTEXTLENGTH, 0, 0), 3);
}

}  // namespace
