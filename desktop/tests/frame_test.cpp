// A top-level window's own sizing frame (a pop-up without the window
// manager's caption): where a point lies on it, what a press there becomes,
// and that the desktop is asked to move or size the window from it; and
// what the program brings forward is asked of the desktop too.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/headless.h"
#include "desktop/kernel/kernel.h"
#include "desktop/presenter.h"
#include "desktop/shell.h"
#include "desktop/user.h"

namespace {

// The desktop's side, as it was asked.
struct Asked {
  std::vector<std::string> calls;
};
Asked* asked = nullptr;

class RecordingPresenter final : public kivo::ui::Presenter {
 public:
  const char* name() const override { return "recording"; }
  void foreground(HWND) override { asked->calls.push_back("foreground"); }
  bool moveResize(HWND, int hit, POINT at) override {
    asked->calls.push_back("moveResize " + std::to_string(hit) + " at " + std::to_string(at.x) + "," +
                           std::to_string(at.y));
    return true;
  }
  void reserveEdge(HWND, UINT edge) override { asked->calls.push_back("edge " + std::to_string(int(edge))); }
};

std::vector<std::string>* seen = nullptr;

LRESULT RecordProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (seen && m == WM_NCLBUTTONDOWN) seen->push_back("nclbuttondown " + std::to_string(int(w)));
  if (seen && m == WM_LBUTTONDOWN) {
    char name[16];
    GetWindowTextA(h, name, sizeof name);
    seen->push_back(std::string("lbuttondown ") + name);
  }
  return DefWindowProcA(h, m, w, l);
}

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    kivo::ui::setClock(&clock);
    kivo::ui::setScreenSize(800, 600);
    kivo::ui::setPresenter(std::make_unique<RecordingPresenter>());
    asked = &desk;
    seen = &messages;
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordProc;
    wc.lpszClassName = "FrameRecord";
    RegisterClassA(&wc);
    // A bar as the launcher's: a sizing frame, no caption, a child that
    // reaches under the frame at the top.
    bar = CreateWindowExA(0, "FrameRecord", "bar", WS_POPUP | WS_THICKFRAME | WS_VISIBLE, 100, 200, 400, 36, nullptr,
                          nullptr, nullptr, nullptr);
    child = CreateWindowExA(0, "FrameRecord", "child", WS_CHILD | WS_VISIBLE, 0, -3, 392, 32, bar, nullptr, nullptr,
                            nullptr);
    kivo::ui::pumpUntilIdle();
  }
  void TearDown() override {
    kivo::ui::destroyThreadWindows();
    UnregisterClassA("FrameRecord", nullptr);
    kivo::ui::setPresenter(nullptr);
    asked = nullptr;
    seen = nullptr;
    kivo::ui::setClock(nullptr);
  }
  LRESULT hit(int x, int y) { return SendMessageA(bar, WM_NCHITTEST, 0, MAKELPARAM(x, y)); }
  void press(int x, int y) {
    kivo::ui::injectMouse(WM_LBUTTONDOWN, POINT{x, y});
    kivo::ui::pumpUntilIdle();
    kivo::ui::injectMouse(WM_LBUTTONUP, POINT{x, y});
    kivo::ui::pumpUntilIdle();
  }

  kivo::ui::FakeClock clock;
  Asked desk;
  std::vector<std::string> messages;
  HWND bar = nullptr, child = nullptr;
};

// The frame is 4 pixels wide on every side; the corners are both sides'.
TEST_F(Frame, PointsOnTheFrameNameTheirSide) {
  const struct {
    int x, y;
    LRESULT hit;
  } cases[] = {
      {300, 200, HTTOP},      {300, 203, HTTOP},       {300, 204, HTCLIENT},   {300, 235, HTBOTTOM},
      {100, 218, HTLEFT},     {499, 218, HTRIGHT},     {100, 200, HTTOPLEFT},  {499, 235, HTBOTTOMRIGHT},
      {499, 200, HTTOPRIGHT}, {100, 235, HTBOTTOMLEFT}, {99, 218, HTNOWHERE}, {300, 218, HTCLIENT},
  };
  for (const auto& c : cases) EXPECT_EQ(hit(c.x, c.y), c.hit) << c.x << "," << c.y;
  // A child, and a window with the manager's caption, have no frame of their own.
  EXPECT_EQ(SendMessageA(child, WM_NCHITTEST, 0, MAKELPARAM(104, 204)), HTCLIENT);
  HWND framed = CreateWindowExA(0, "FrameRecord", "framed", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                nullptr, nullptr, nullptr);
  EXPECT_EQ(SendMessageA(framed, WM_NCHITTEST, 0, MAKELPARAM(1, 1)), HTCLIENT);
}

// A press on the frame is the frame's, even where the child reaches under
// it: the desktop moves or sizes the window from the press; inside the
// client area the child gets it.
TEST_F(Frame, APressOnTheFrameMovesOrSizesTheWindowThroughTheDesktop) {
  press(300, 201);
  press(101, 218);
  press(300, 218);
  EXPECT_EQ(messages, (std::vector<std::string>{"nclbuttondown 12", "nclbuttondown 10", "lbuttondown child"}));
  EXPECT_EQ(desk.calls, (std::vector<std::string>{"moveResize 12 at 300,201", "moveResize 10 at 101,218"}));
}

// SC_MOVE goes to the desktop as a move (HTCAPTION); the program brings a
// shown window forward through the desktop, a hidden one not.
TEST_F(Frame, MovesAndForegroundRequestsReachTheDesktop) {
  SendMessageA(bar, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, MAKELPARAM(150, 210));
  HWND hidden = CreateWindowExA(0, "FrameRecord", "hidden", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  SetForegroundWindow(hidden);
  SetForegroundWindow(bar);
  EXPECT_EQ(desk.calls, (std::vector<std::string>{"moveResize 2 at 150,210", "foreground"}));
  EXPECT_EQ(GetActiveWindow(), bar);
}

// An application bar keeps the top or bottom edge; a side edge, or giving
// it back, keeps none.
TEST_F(Frame, ApplicationBarsClaimTheTopOrBottomEdge) {
  APPBARDATA data{};
  data.cbSize = sizeof data;
  data.hWnd = bar;
  EXPECT_TRUE(SHAppBarMessage(ABM_NEW, &data));
  for (UINT edge : {UINT(ABE_BOTTOM), UINT(ABE_TOP), UINT(ABE_LEFT)}) {
    data.uEdge = edge;
    EXPECT_TRUE(SHAppBarMessage(ABM_SETPOS, &data));
  }
  EXPECT_TRUE(SHAppBarMessage(ABM_REMOVE, &data));
  data.hWnd = nullptr;
  EXPECT_FALSE(SHAppBarMessage(ABM_SETPOS, &data));
  const std::string none = std::to_string(int(~0u));
  EXPECT_EQ(desk.calls, (std::vector<std::string>{"edge 3", "edge 1", "edge " + none, "edge " + none}));
}

}  // namespace
