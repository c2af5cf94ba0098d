// The main window on a private Xvfb: without a tray manager it shows
// itself; with one (a fake here, from a second client) its icon docks by
// the XEmbed tray protocol and a right click on it opens the tray menu.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/util/version.h"
#include "desktop/drivers/presenters.h"
#include "desktop/gdi/gdi.h"
#include "desktop/headless.h"
#include "desktop/kernel/kernel.h"
#include "desktop/menu.h"
#include "desktop/presenter.h"
#include "launcher/appsetup.h"
#include "launcher/kivowin.h"
#include "launcher/splash.h"
#include "launcher/tests/launcherfixture.h"
#include "tests/support/testsupport.h"
#include "tests/support/xvfb.h"
// Xlib last: its macros (None, Bool, ...) must not reach the headers above.
#include "tests/support/xwindows.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace std::chrono_literals;
using launchertest::LauncherApp;

// Notes the items of the menu it pops up, and closes it with Esc.
class TMenuProbe : public TKivoWin {
 public:
  std::vector<std::string> items;
  UINT defaultItem = 0;
  // The items are read as the menu is about to open, when it is already filled. Messages other
  // than WM_INITMENUPOPUP go on to TKivoWin, so the window otherwise behaves as the launcher's
  // own.
  int Other(TMsg& msg) override {
    if (msg.message == WM_INITMENUPOPUP) {
      HMENU menu = HMENU(msg.wParam);
      // FALSE asks for the command id and not the position, so the result can be compared with
      // CM_PREFERENCES.
      defaultItem = GetMenuDefaultItem(menu, FALSE, 0);
      for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        // Cleared for each item, so a separator, which has no text, is noted as an empty string.
        char text[64] = "";
        GetMenuStringA(menu, UINT(i), text, sizeof text, MF_BYPOSITION);
        items.push_back(text);
      }
      // The keys are injected from inside the handler, since the menu would otherwise stay open
      // waiting for a choice.
      kivo::ui::injectKey(VK_ESCAPE, true);
      kivo::ui::injectKey(VK_ESCAPE, false);
      return 0;
    }
    return TKivoWin::Other(msg);
  }
};

// Each test gets its own X server with two connections to it: the presenter's, through which the
// launcher draws, and peer, which looks at the display and sends input as another program would.
class TrayX : public ::testing::Test {
 protected:
  // The order matters: the presenter needs the running server, and KIVO_TMP is set before the
  // system and application objects are made. A failed ASSERT here skips the test body but not
  // TearDown, which therefore has to cope with members that are still null.
  void SetUp() override {
    ASSERT_EQ(access(kivo::test::kXvfb, X_OK), 0) << kivo::test::kXvfb << " is missing (run setup.sh)";
    server = std::make_unique<kivo::test::Xvfb>();
    ASSERT_TRUE(server->ok()) << "Xvfb did not start";
    auto p = kivo::ui::openXPresenter(server->display().c_str());
    ASSERT_TRUE(p) << "cannot open " << server->display();
    kivo::ui::setPresenter(std::move(p));
    peer = XOpenDisplay(server->display().c_str());
    ASSERT_TRUE(peer);
    env.set("KIVO_TMP", tmp.path());
    system = new TSystem;
    app = new LauncherApp;
  }
  // Takes things down from the inside out: the window before the application and system objects,
  // and both X connections before the server. Xlib by default ends the whole process when a
  // connection it still uses breaks.
  void TearDown() override {
    delete win;
    kivo::ui::destroyThreadWindows();
    delete app;
    delete system;
    if (peer) XCloseDisplay(peer);
    kivo::ui::setPresenter(nullptr);
    server.reset();
  }
  static bool pumpUntil(const std::function<bool()>& condition) { return kivo::test::pumpUntil(condition); }
  // A top-level X window of that name that is mapped.
  ::Window mapped(const std::string& title) {
    ::Window root = DefaultRootWindow(peer), parent, *children = nullptr;
    unsigned n = 0;
    ::Window found = 0;
    // Looks only at the root's direct children. That is enough here, as no window manager runs
    // that would put the windows into frames.
    if (XQueryTree(peer, root, &root, &parent, &children, &n)) {
      for (unsigned i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(peer, children[i], &name) && name) {
          if (title == name && XGetWindowAttributes(peer, children[i], &a) && a.map_state == IsViewable)
            found = children[i];
          XFree(name);
        }
      }
      XFree(children);
    }
    // Zero means no such window is viewable, so callers can wait for it to appear (!= 0) or to go
    // away (== 0).
    return found;
  }

  kivo::test::TempDir tmp;
  kivo::test::ScopedEnv env;
  std::unique_ptr<kivo::test::Xvfb> server;
  Display* peer = nullptr;
  TSystem* system = nullptr;
  LauncherApp* app = nullptr;
  // Made by the tests that need it. The splash test leaves it null, and deleting null does
  // nothing.
  TMenuProbe* win = nullptr;
};

TEST_F(TrayX, WithoutATrayManagerTheWindowShowsItsButtonsAsDrawn) {
  win = new TMenuProbe;
  ASSERT_TRUE(win->Create());
  EXPECT_FALSE(win->TrayIcon());
  ASSERT_TRUE(pumpUntil([&] { return mapped("Kivo") != 0; }));
  for (int id : {TOOL_LIBRARYVIEW, TOOL_PREFERENCES, TOOL_ABOUT, TOOL_CLOSE})
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(win->Bar()->hWnd, id))) << id;
  // What the display shows is what the headless screen drew.
  RECT frame;
  GetWindowRect(win->hWnd, &frame);
  RECT r{0, 0, frame.right - frame.left, frame.bottom - frame.top};
  std::vector<uint32_t> surface, shot;
  // Drawing reaches the X server with a delay, so both pictures are taken afresh each round until
  // they agree or the wait ends.
  bool same = pumpUntil([&] {
    surface.clear();
    if (!kivo::ui::surfacePixels(win->hWnd, &r, &surface)) return false;
    XImage* img = XGetImage(peer, mapped("Kivo"), 0, 0, unsigned(r.right), unsigned(r.bottom), AllPlanes, ZPixmap);
    if (!img) return false;
    shot.clear();
    // Row by row from the top, to match the order of the surface's pixels. The mask keeps the 24
    // colour bits: 0xFF102030 would become 0x102030.
    for (int y = 0; y < r.bottom; ++y)
      for (int x = 0; x < r.right; ++x) shot.push_back(uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF);
    XDestroyImage(img);
    // The buttons' pictures are there, and shown as drawn.
    int colours = 0;
    // Counts the pixels that differ from the first one, not the distinct colours. A window of one
    // plain colour gives 0 and fails, even if both pictures are equal.
    for (uint32_t v : surface) colours += v != surface[0];
    return colours > 100 && shot == surface;
  });
  EXPECT_TRUE(same) << "the X window differs from the headless surface, or shows no buttons";
}

TEST_F(TrayX, WithATrayManagerTheIconDocksAndARightClickOpensTheMenu) {
  // The fake manager: owns the tray selection of screen 0.
  ::Window manager = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 200, 40, 0, 0, 0);
  // Owning this selection is what makes a client the tray manager. It must be in place before
  // Create, because the test expects the icon right after it.
  XSetSelectionOwner(peer, XInternAtom(peer, "_NET_SYSTEM_TRAY_S0", False), manager, CurrentTime);
  XMapWindow(peer, manager);
  // The launcher uses another connection, so the server must have handled these requests before
  // the window looks for a manager.
  XSync(peer, False);
  ASSERT_EQ(XGetSelectionOwner(peer, XInternAtom(peer, "_NET_SYSTEM_TRAY_S0", False)), manager);

  win = new TMenuProbe;
  ASSERT_TRUE(win->Create());
  EXPECT_TRUE(win->TrayIcon());
  EXPECT_FALSE(IsWindowVisible(win->hWnd));

  // The dock request comes to the manager.
  ::Window icon = 0;
  ASSERT_TRUE(pumpUntil([&] { return (icon = kivo::test::takeDockRequest(peer)) != 0; }));
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  Atom xembedInfo = XInternAtom(peer, "_XEMBED_INFO", False);
  ASSERT_EQ(XGetWindowProperty(peer, icon, xembedInfo, 0, 2, False, AnyPropertyType, &type, &format, &count, &after,
                               &data),
            Success);
  ASSERT_EQ(count, 2u);
  // Xlib hands out 32-bit property items as an array of long, whatever the size of a long. Item 0
  // is the protocol version and item 1 the flags, whose lowest bit asks for the icon to be mapped.
  EXPECT_EQ(reinterpret_cast<long*>(data)[1], 1);  // mapped
  XFree(data);
  char* tip = nullptr;
  ASSERT_TRUE(XFetchName(peer, icon, &tip));
  EXPECT_STREQ(tip, "Kivo");
  XFree(tip);

  // Docked: the manager takes it in and shows it.
  XReparentWindow(peer, icon, manager, 10, 10);
  XMapWindow(peer, icon);
  XSync(peer, False);
  // Viewable means that the icon and its parent are both mapped. A click sent earlier could miss
  // the icon.
  ASSERT_TRUE(pumpUntil([&] {
    XWindowAttributes a;
    return XGetWindowAttributes(peer, icon, &a) && a.map_state == IsViewable;
  }));
  // The manager lies at 0,0 and the icon at 10,10 inside it, so 20,20 on the screen is 10 pixels
  // into the icon each way.
  XTestFakeMotionEvent(peer, 0, 20, 20, 0);
  XTestFakeButtonEvent(peer, 3, True, 0);
  XTestFakeButtonEvent(peer, 3, False, 0);
  // Only the launcher's side is pumped from here on, so the click would otherwise stay in peer's
  // output buffer.
  XFlush(peer);
  ASSERT_TRUE(pumpUntil([&] { return !win->items.empty(); }));
  EXPECT_EQ(win->items, (std::vector<std::string>{"&Preferences...", "Show &Library View", "&About...", "", "&Close"}));
  EXPECT_EQ(win->defaultItem, UINT(CM_PREFERENCES));
}

TEST_F(TrayX, SplashShowsAndClosesWithoutHoldingThePointer) {
  TAppSetup setup(0);
  // Puts the pointer at a known place before the splash appears, so that a move by the splash
  // would show in the checks below.
  XTestFakeMotionEvent(peer, 0, 10, 10, 0);
  XSync(peer, False);
  ShowSplash();
  ASSERT_TRUE(SplashWindow());
  const std::string title = std::string("KIVO ") + kivo::kReleaseCode;
  ASSERT_TRUE(pumpUntil([&] { return mapped(title) != 0; }));
  // The splash neither grabs nor moves the display's pointer: another
  // client takes it at once.
  int x = 0, y = 0, wx, wy;
  unsigned mask;
  ::Window rootBack, child;
  XQueryPointer(peer, DefaultRootWindow(peer), &rootBack, &child, &x, &y, &wx, &wy, &mask);
  // The grab fails with AlreadyGrabbed while another client holds the pointer, so success shows
  // that the splash does not.
  EXPECT_EQ(XGrabPointer(peer, DefaultRootWindow(peer), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                         None, CurrentTime),
            GrabSuccess);
  XUngrabPointer(peer, CurrentTime);
  int x2 = -1, y2 = -1;
  XQueryPointer(peer, DefaultRootWindow(peer), &rootBack, &child, &x2, &y2, &wx, &wy, &mask);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 10);
  EXPECT_EQ(x2, x);
  EXPECT_EQ(y2, y);
  CloseSplash();
  EXPECT_FALSE(SplashWindow());
  EXPECT_TRUE(pumpUntil([&] { return mapped(title) == 0; }));
}

}  // namespace
