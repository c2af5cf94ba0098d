// The X presenter as the rest of the desktop sees the program: the
// resolution it draws at, the names, process and icon its windows carry,
// and its tray icon on the tray's own background. Each case on a private
// Xvfb, with a second client reading what a window manager or tray would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/dialog.h"
#include "desktop/drivers/presenters.h"
#include "desktop/gdi/gdi.h"
#include "desktop/headless.h"
#include "desktop/presenter.h"
#include "desktop/shell.h"
#include "desktop/user.h"
#include "tests/support/testsupport.h"
#include "tests/support/xvfb.h"
// Xlib last: its macros (None, Bool, ...) must not reach the headers above.
#include "tests/support/xwindows.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using kivo::test::kXvfb;
using kivo::test::pumpUntil;
using kivo::test::Xvfb;

constexpr uint32_t kRed = 0xFF0000;

// A 16 by 16 icon: red, in a transparent border two pixels wide.
HICON borderedIcon() {
  std::vector<uint32_t> color(16 * 16, 0);
  std::vector<unsigned char> mask(2 * 16, 0);  // rows of two bytes, 1 transparent
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      bool border = x < 2 || x > 13 || y < 2 || y > 13;
      if (border) mask[size_t(y) * 2 + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
      else color[size_t(y) * 16 + x] = kRed;
    }
  HBITMAP c = CreateBitmap(16, 16, 1, 32, color.data());
  HBITMAP m = CreateBitmap(16, 16, 1, 1, mask.data());
  ICONINFO info{TRUE, 0, 0, m, c};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(c);
  DeleteObject(m);
  return icon;
}

LRESULT PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// A property of 32-bit items (longs, as Xlib hands them out).
std::vector<unsigned long> longs(Display* d, ::Window w, const char* name, Atom type) {
  std::vector<unsigned long> out;
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 20, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      data && format == 32) {
    auto* v = reinterpret_cast<unsigned long*>(data);
    out.assign(v, v + count);
  }
  if (data) XFree(data);
  return out;
}

std::string text(Display* d, ::Window w, Atom property) {
  std::string out;
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 1024, False, AnyPropertyType, &actual, &format, &count, &after, &data) ==
          Success &&
      data && format == 8)
    out.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return out;
}


// The pictures of _NET_WM_ICON by their side (all of them square).
std::map<unsigned long, std::vector<uint32_t>> netIcons(const std::vector<unsigned long>& data) {
  std::map<unsigned long, std::vector<uint32_t>> out;
  for (size_t i = 0; i + 2 <= data.size();) {
    unsigned long w = data[i], h = data[i + 1];
    i += 2;
    if (w != h || i + w * h > data.size()) break;
    auto& px = out[w];
    for (size_t k = 0; k < w * h; ++k) px.push_back(uint32_t(data[i + k]));
    i += w * h;
  }
  return out;
}

class XLook : public ::testing::Test {
 protected:
  // The server, and the presenter on it; the resource database is set
  // first when given, as a desktop session sets it before programs start.
  void open(int serverDpi = 0, const std::string& resources = "") {
    ASSERT_EQ(access(kXvfb, X_OK), 0) << kXvfb << " is missing (run setup.sh)";
    server = std::make_unique<Xvfb>(640, 480, serverDpi);
    ASSERT_TRUE(server->ok()) << "Xvfb did not start";
    peer = XOpenDisplay(server->display().c_str());
    ASSERT_TRUE(peer);
    if (!resources.empty()) {
      XChangeProperty(peer, DefaultRootWindow(peer), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
      XSync(peer, False);
    }
    auto p = kivo::ui::openXPresenter(server->display().c_str());
    ASSERT_TRUE(p) << "cannot open " << server->display();
    kivo::ui::setPresenter(std::move(p));
  }
  void TearDown() override {
    kivo::ui::destroyThreadWindows();
    UnregisterClassA("LookProbe", nullptr);
    if (peer) XCloseDisplay(peer);
    kivo::ui::setPresenter(nullptr);
    server.reset();
  }
  HWND window(const char* title, HICON icon) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "LookProbe";
    wc.hIcon = icon;
    wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
    RegisterClassA(&wc);
    return CreateWindowExA(0, "LookProbe", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 200, 120, nullptr, nullptr,
                           nullptr, nullptr);
  }

  std::unique_ptr<Xvfb> server;
  Display* peer = nullptr;
  kivo::test::TempDir shots;  // the screenshots, in the test's own temp folder
};

// The resolution comes from Xft.dpi, else from the server's own in steps
// of a quarter of 96; the stock fonts and the metrics grow with it, and
// the screen in memory is back at 96 once the display is closed.
TEST_F(XLook, TheDisplaysResolutionSizesFontsAndMetrics) {
  struct Case {
    int serverDpi;
    const char* resources;
    int dpi;
  };
  const Case cases[] = {
      {0, "", 96},                                   // Xvfb's own 100 is a plain screen
      {0, "Xft.antialias:\t1\nXft.dpi:\t192\n", 192},  // as desktop sessions set it
      {192, "", 192},
      {96, "Xft.dpi: 144\n", 144},  // the resource wins over the server
      {200, "", 192},
      {96, "Xft.dpi: nonsense\n", 96},
  };
  HDC dc = GetDC(nullptr);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  TEXTMETRICA plain{};
  GetTextMetricsA(dc, &plain);
  ReleaseDC(nullptr, dc);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("server ") + std::to_string(c.serverDpi) + ", resources \"" + c.resources + "\"");
    ASSERT_NO_FATAL_FAILURE(open(c.serverDpi, c.resources));
    EXPECT_EQ(kivo::ui::screenDpi(), c.dpi);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), c.dpi);
    SelectObject(screen, GetStockObject(SYSTEM_FONT));
    TEXTMETRICA tm{};
    GetTextMetricsA(screen, &tm);
    ReleaseDC(nullptr, screen);
    EXPECT_NEAR(tm.tmHeight, plain.tmHeight * c.dpi / 96.0, 2.0);  // the outline face's own rounding
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), (16 * c.dpi + 48) / 96);
    EXPECT_EQ(GetSystemMetrics(SM_CYMENU), (20 * c.dpi + 48) / 96);
    EXPECT_EQ(LOWORD(GetDialogBaseUnits()), (7 * c.dpi + 48) / 96);
    if (peer) XCloseDisplay(peer);
    peer = nullptr;
    kivo::ui::setPresenter(nullptr);
    server.reset();
    EXPECT_EQ(kivo::ui::screenDpi(), 96);
  }
}

// Every window says whose it is: the program's names (WM_CLASS), its
// process and machine, and its icon at several sizes with its transparent
// pixels (_NET_WM_ICON) and as a pixmap (WM_HINTS), which urgency keeps.
TEST_F(XLook, WindowsCarryTheProgramsNamesProcessAndIcon) {
  kivo::test::ScopedEnv env;
  env.unset("RESOURCE_NAME");
  ASSERT_NO_FATAL_FAILURE(open());
  HWND w = window("Look", borderedIcon());
  ASSERT_TRUE(pumpUntil([&] { return kivo::test::topLevelNamed(peer, "Look") != 0; }));
  ::Window xw = kivo::test::topLevelNamed(peer, "Look");

  XClassHint names{};
  ASSERT_TRUE(XGetClassHint(peer, xw, &names));
  EXPECT_STREQ(names.res_name, "desktop_drivers_tests") << "the program's file name";
  EXPECT_STREQ(names.res_class, "Desktop_drivers_tests");
  XFree(names.res_name);
  XFree(names.res_class);
  EXPECT_EQ(longs(peer, xw, "_NET_WM_PID", XA_CARDINAL), std::vector<unsigned long>{(unsigned long)getpid()});
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(text(peer, xw, XA_WM_CLIENT_MACHINE), host);

  auto icons = netIcons(longs(peer, xw, "_NET_WM_ICON", XA_CARDINAL));
  for (unsigned long side : {16ul, 32ul, 48ul}) {
    SCOPED_TRACE(side);
    ASSERT_TRUE(icons.count(side));
    const auto& px = icons[side];
    EXPECT_EQ(px[0] >> 24, 0u) << "the corner is transparent";
    EXPECT_EQ(px[(side / 2) * side + side / 2], 0xFF000000u | kRed) << "the middle is opaque red";
  }

  XWMHints* hints = XGetWMHints(peer, xw);
  ASSERT_TRUE(hints);
  EXPECT_TRUE((hints->flags & IconPixmapHint) && (hints->flags & IconMaskHint) && hints->icon_pixmap);
  EXPECT_TRUE((hints->flags & InputHint) && hints->input);
  EXPECT_TRUE(hints->flags & WindowGroupHint);
  ::Window leader = hints->window_group;
  XFree(hints);
  // The leader of the group says whose it is as well.
  EXPECT_EQ(longs(peer, leader, "_NET_WM_PID", XA_CARDINAL), std::vector<unsigned long>{(unsigned long)getpid()});

  FlashWindow(w, TRUE);
  EXPECT_TRUE(pumpUntil([&] {
    XWMHints* h = XGetWMHints(peer, xw);
    bool both = h && (h->flags & XUrgencyHint) && (h->flags & IconPixmapHint);
    if (h) XFree(h);
    return both;
  })) << "flashing dropped the icon from the hints";
}

TEST_F(XLook, ResourceNameNamesTheInstance) {
  kivo::test::ScopedEnv env;
  env.set("RESOURCE_NAME", "kvoreader");
  ASSERT_NO_FATAL_FAILURE(open());
  window("Named", nullptr);
  ASSERT_TRUE(pumpUntil([&] { return kivo::test::topLevelNamed(peer, "Named") != 0; }));
  XClassHint names{};
  ASSERT_TRUE(XGetClassHint(peer, kivo::test::topLevelNamed(peer, "Named"), &names));
  EXPECT_STREQ(names.res_name, "kvoreader");
  EXPECT_STREQ(names.res_class, "Kvoreader");
  XFree(names.res_name);
  XFree(names.res_class);
}

// A tray of the peer's on a dark panel: once docked, the icon's transparent
// pixels show the panel (in the screen's visual, the parent's background;
// in a 32-bit visual the tray names, transparent pixels), its others the
// picture.
TEST_F(XLook, TheTrayIconSitsOnThePanelsBackground) {
  const uint32_t panel = 0x203040;
  for (bool argb : {false, true}) {
    SCOPED_TRACE(argb ? "a 32-bit tray visual" : "the screen's visual");
    ASSERT_NO_FATAL_FAILURE(open());
    ::Window root = DefaultRootWindow(peer);
    // Along the bottom, clear of the owner's window.
    ::Window manager = XCreateSimpleWindow(peer, root, 0, 440, 200, 40, 0, 0, panel);
    XVisualInfo vi{};
    if (argb) {
      ASSERT_TRUE(XMatchVisualInfo(peer, DefaultScreen(peer), 32, TrueColor, &vi)) << "no 32-bit visual";
      unsigned long id = vi.visualid;
      XChangeProperty(peer, manager, XInternAtom(peer, "_NET_SYSTEM_TRAY_VISUAL", False), XA_VISUALID, 32,
                      PropModeReplace, reinterpret_cast<unsigned char*>(&id), 1);
    }
    XSetSelectionOwner(peer, XInternAtom(peer, "_NET_SYSTEM_TRAY_S0", False), manager, CurrentTime);
    XMapWindow(peer, manager);
    XSync(peer, False);

    HWND owner = window("Tray owner", nullptr);
    NOTIFYICONDATAA data{sizeof data, owner, 1, NIF_ICON | NIF_MESSAGE | NIF_TIP, WM_USER + 1, borderedIcon(), "KVO"};
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
    ::Window icon = 0;
    ASSERT_TRUE(pumpUntil([&] { return (icon = kivo::test::takeDockRequest(peer)) != 0; }));
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(peer, icon, &a));
    EXPECT_EQ(a.depth, argb ? 32 : DefaultDepth(peer, DefaultScreen(peer)));
    XClassHint names{};
    ASSERT_TRUE(XGetClassHint(peer, icon, &names)) << "the icon says whose it is too";
    XFree(names.res_name);
    XFree(names.res_class);

    // Docked at 24 by 24, as trays size their icons.
    XReparentWindow(peer, icon, manager, 10, 8);
    XResizeWindow(peer, icon, 24, 24);
    XMapWindow(peer, icon);
    XSync(peer, False);
    std::vector<uint32_t> shot;
    auto pictureIs = [&](uint32_t corner, uint32_t middle) {
      return pumpUntil([&] {
        XImage* img = XGetImage(peer, argb ? icon : manager, argb ? 0 : 10, argb ? 0 : 8, 24, 24, AllPlanes, ZPixmap);
        if (!img) return false;
        shot.clear();
        for (int y = 0; y < 24; ++y)
          for (int x = 0; x < 24; ++x) shot.push_back(uint32_t(XGetPixel(img, x, y)) & (argb ? 0xFFFFFFFF : 0xFFFFFF));
        XDestroyImage(img);
        return shot[0] == corner && shot[23] == corner && shot[23 * 24] == corner && shot[12 * 24 + 12] == middle;
      });
    };
    if (argb) {
      EXPECT_TRUE(pictureIs(0, 0xFF000000u | kRed)) << "corner " << std::hex << shot[0] << ", middle " << shot[300];
    } else {
      EXPECT_TRUE(pictureIs(panel, kRed)) << "corner " << std::hex << shot[0] << ", middle " << shot[300];
    }
    for (auto& px : shot) px &= 0xFFFFFF;
    kivo::ui::writePng(shots.file(argb ? "tray-argb.png" : "tray-parent.png"), 24, 24, shot);

    Shell_NotifyIconA(NIM_DELETE, &data);
    kivo::ui::destroyThreadWindows();
    UnregisterClassA("LookProbe", nullptr);
    XCloseDisplay(peer);
    peer = nullptr;
    kivo::ui::setPresenter(nullptr);
    server.reset();
  }
}

}  // namespace
