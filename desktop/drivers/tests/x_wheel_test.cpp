// The wheel on a private Xvfb: buttons 4 to 7 of the display come to the
// focus window as turns of the wheel, up, down, left and right.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "desktop/drivers/presenters.h"
#include "desktop/headless.h"
#include "desktop/input.h"
#include "desktop/presenter.h"
#include "desktop/user.h"
#include "tests/support/xvfb.h"
// Xlib last: its macros (None, Bool, ...) must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

struct Turn {
  UINT message;
  int delta;
};
std::vector<Turn>* turns = nullptr;

LRESULT WheelProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if ((m == WM_MOUSEWHEEL || m == WM_MOUSEHWHEEL) && turns) {
    turns->push_back(Turn{m, short(HIWORD(w))});
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

TEST(XWheel, ButtonsFourToSevenTurnTheWheelOfTheFocusWindow) {
  ASSERT_EQ(access(kivo::test::kXvfb, X_OK), 0) << kivo::test::kXvfb << " is missing (run setup.sh)";
  kivo::test::Xvfb server;
  ASSERT_TRUE(server.ok()) << "Xvfb did not start";
  auto p = kivo::ui::openXPresenter(server.display().c_str());
  ASSERT_TRUE(p);
  kivo::ui::setPresenter(std::move(p));
  std::vector<Turn> seen;
  turns = &seen;
  WNDCLASSA wc{};
  wc.lpfnWndProc = WheelProc;
  wc.lpszClassName = "WheelProbe";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "WheelProbe", "Wheel", WS_POPUP | WS_VISIBLE, 20, 20, 200, 150, nullptr, nullptr,
                           nullptr, nullptr);
  SetFocus(w);
  Display* peer = XOpenDisplay(server.display().c_str());
  ASSERT_TRUE(peer);
  // Moves until the window takes the pointer, then turns the wheel.
  ASSERT_TRUE(kivo::test::pumpUntil([&] {
    XTestFakeMotionEvent(peer, 0, 80, 80, 0);
    XFlush(peer);
    kivo::ui::pumpUntilIdle();
    POINT at;
    GetCursorPos(&at);
    return at.x == 80 && at.y == 80;
  }));
  for (unsigned button : {4u, 5u, 6u, 7u}) {
    XTestFakeButtonEvent(peer, button, True, 0);
    XTestFakeButtonEvent(peer, button, False, 0);
  }
  XFlush(peer);
  ASSERT_TRUE(kivo::test::pumpUntil([&] { return seen.size() >= 4; }));
  std::vector<std::pair<UINT, int>> got;
  for (const Turn& t : seen) got.push_back({t.message, t.delta});
  EXPECT_EQ(got, (std::vector<std::pair<UINT, int>>{{WM_MOUSEWHEEL, WHEEL_DELTA},
                                                   {WM_MOUSEWHEEL, -WHEEL_DELTA},
                                                   {WM_MOUSEHWHEEL, -WHEEL_DELTA},
                                                   {WM_MOUSEHWHEEL, WHEEL_DELTA}}));
  XCloseDisplay(peer);
  kivo::ui::destroyThreadWindows();
  UnregisterClassA("WheelProbe", nullptr);
  turns = nullptr;
  kivo::ui::setPresenter(nullptr);
}

}  // namespace
