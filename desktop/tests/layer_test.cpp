#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "desktop/headless.h"
#include "desktop/kernel/kernel.h"
#include "desktop/menu.h"
#include "desktop/user.h"

namespace {

std::vector<std::string>* journal = nullptr;

std::string nameOf(HWND h) {
  char buf[32];
  GetWindowTextA(h, buf, sizeof buf);
  return buf;
}

LRESULT JournalProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (journal) {
    if (m == WM_DESTROY) journal->push_back("destroy " + nameOf(h));
    if (m == WM_NCDESTROY) journal->push_back("ncdestroy " + nameOf(h));
    if (m == WM_CREATE) journal->push_back("create " + std::string(reinterpret_cast<CREATESTRUCTA*>(l)->lpszName));
    if (m == WM_SIZE) journal->push_back("size " + std::to_string(LOWORD(l)) + "x" + std::to_string(HIWORD(l)));
  }
  return DefWindowProcA(h, m, w, l);
}

class Layer : public ::testing::Test {
 protected:
  void SetUp() override {
    kivo::ui::setClock(&clock);
    kivo::ui::setScreenSize(800, 600);
    WNDCLASSA wc{};
    wc.lpfnWndProc = JournalProc;
    wc.lpszClassName = "Journal";
    RegisterClassA(&wc);
    journal = &events;
  }
  void TearDown() override {
    kivo::ui::destroyThreadWindows();
    journal = nullptr;
    UnregisterClassA("Journal", nullptr);
    kivo::ui::setClock(nullptr);
  }
  HWND make(const char* name, DWORD style, HWND parent, int x = 0, int y = 0, int cx = 100, int cy = 50) {
    return CreateWindowExA(0, "journal", name, style, x, y, cx, cy, parent, nullptr, nullptr, nullptr);
  }
  kivo::ui::FakeClock clock;
  std::vector<std::string> events;
};

TEST_F(Layer, CreationAndDestructionOrder) {
  HWND top = make("top", WS_POPUP | WS_BORDER, nullptr, 0, 0, 102, 52);
  HWND a = make("a", WS_CHILD, top);
  make("a1", WS_CHILD, a);
  make("b", WS_CHILD, top);
  EXPECT_EQ(events[0], "create top");
  EXPECT_EQ(events[1], "size 100x50");  // client area inside the border
  events.clear();
  EXPECT_TRUE(DestroyWindow(top));
  // WM_DESTROY parent first, WM_NCDESTROY children first.
  EXPECT_EQ(events, (std::vector<std::string>{"destroy top", "destroy b", "destroy a", "destroy a1", "ncdestroy a1",
                                              "ncdestroy a", "ncdestroy b", "ncdestroy top"}));
  EXPECT_FALSE(IsWindow(a));
  EXPECT_FALSE(DestroyWindow(a));  // a stale handle is refused
}

TEST_F(Layer, ClassNamesIgnoreCaseAndOwnedWindowsGoFirst) {
  HWND owner = make("owner", WS_POPUP, nullptr);
  HWND owned = make("owned", WS_POPUP, owner);
  EXPECT_EQ(GetParent(owned), owner);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
  EXPECT_EQ(FindWindowA("JOURNAL", "owner"), owner);
  events.clear();
  DestroyWindow(owner);
  EXPECT_EQ(events.front(), "destroy owned");
  WNDCLASSA wc{};
  wc.lpszClassName = "JOURNAL";
  wc.lpfnWndProc = DefWindowProcA;
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));
}

TEST_F(Layer, PositionsAndHitTesting) {
  HWND top = make("top", WS_POPUP | WS_VISIBLE, nullptr, 100, 100, 300, 200);
  HWND child = make("child", WS_CHILD | WS_VISIBLE, top, 10, 10, 50, 50);
  HWND hidden = make("hidden", WS_CHILD, top, 100, 10, 50, 50);
  EXPECT_EQ(WindowFromPoint(POINT{115, 115}), child);
  EXPECT_EQ(WindowFromPoint(POINT{205, 115}), top);  // the hidden child is not hit
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{105, 15}), hidden);
  POINT p{0, 0};
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 110);
  EXPECT_EQ(p.y, 110);
  events.clear();
  MoveWindow(child, 20, 30, 60, 70, TRUE);
  EXPECT_EQ(events, std::vector<std::string>{"size 60x70"});
  RECT r;
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 120);
  EXPECT_EQ(r.bottom, 200);
  kivo::ui::setWorkArea(RECT{0, 0, 800, 560});
  HWND frame = make("frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr);
  ShowWindow(frame, SW_SHOWMAXIMIZED);
  GetWindowRect(frame, &r);
  EXPECT_EQ(r.bottom, 560);
  EXPECT_TRUE(IsZoomed(frame));
  ShowWindow(frame, SW_RESTORE);
  EXPECT_FALSE(IsZoomed(frame));
}

// A top-level window with a title bar is framed by the desktop's window
// manager outside it: its whole rectangle is client area, and
// AdjustWindowRectEx agrees. Other windows keep their frames inside.
TEST_F(Layer, TitledTopLevelWindowsLeaveTheirFrameToTheManager) {
  struct Case {
    DWORD style;
    HWND parent;
    int cx, cy;  // the client area of a 200x100 window
  };
  HWND top = make("top", WS_POPUP, nullptr, 0, 0, 400, 300);
  for (const Case& c : {Case{WS_POPUP | WS_CAPTION | WS_SYSMENU, nullptr, 200, 100},
                        Case{WS_OVERLAPPEDWINDOW, nullptr, 200, 100}, Case{WS_POPUP | WS_BORDER, nullptr, 198, 98},
                        Case{WS_CHILD | WS_CAPTION, top, 194, 74}}) {
    HWND w = make("w", c.style, c.parent, 0, 0, 200, 100);
    RECT r;
    GetClientRect(w, &r);
    EXPECT_EQ(r.right, c.cx) << std::hex << c.style;
    EXPECT_EQ(r.bottom, c.cy) << std::hex << c.style;
    RECT a{0, 0, c.cx, c.cy};
    AdjustWindowRectEx(&a, c.style, FALSE, 0);
    EXPECT_EQ(a.right - a.left, 200) << std::hex << c.style;
    EXPECT_EQ(a.bottom - a.top, 100) << std::hex << c.style;
    DestroyWindow(w);
  }
}

TEST_F(Layer, MouseHookCanSwallowInput) {
  HWND top = make("top", WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 100, 100);
  static int seen = 0;
  seen = 0;
  HHOOK hook = SetWindowsHookExA(
      WH_MOUSE,
      [](int code, WPARAM w, LPARAM l) -> LRESULT {
        ++seen;
        auto* m = reinterpret_cast<MOUSEHOOKSTRUCT*>(l);
        return code == HC_ACTION && w == WM_MOUSEMOVE && m->pt.x == 5;  // swallow the move at x 5
      },
      nullptr, GetCurrentThreadId());
  kivo::ui::injectMouse(WM_MOUSEMOVE, POINT{5, 5});
  kivo::ui::injectMouse(WM_MOUSEMOVE, POINT{6, 5});
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, top);
  EXPECT_EQ(GET_X_LPARAM(m.lParam), 6);
  EXPECT_EQ(seen, 2);
  UnhookWindowsHookEx(hook);
}

TEST_F(Layer, WaitsAndTheFakeClock) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> waited{false};
  std::thread ticker([&] {
    while (!waited) {
      clock.advance(10);
      std::this_thread::yield();
    }
  });
  uint64_t before = clock.nowMs();
  EXPECT_EQ(WaitForSingleObject(event, 40), WAIT_TIMEOUT);  // ends once the clock passes 40 ms
  waited = true;
  ticker.join();
  EXPECT_GE(clock.nowMs() - before, 40u);
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // auto-reset
  HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  std::vector<HANDLE> many(64, manual);
  EXPECT_EQ(MsgWaitForMultipleObjects(64, many.data(), FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  EXPECT_EQ(MsgWaitForMultipleObjects(63, many.data(), FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
  ResetEvent(manual);
  PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &manual, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  MSG m;
  EXPECT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(WaitForSingleObject(HANDLE(uintptr_t(0x77)), 0), WAIT_FAILED);
  CloseHandle(event);
  CloseHandle(manual);
}

TEST_F(Layer, SendsBetweenThreadsRunOnTheOwnerAndServeEachOther) {
  HWND mine = make("mine", WS_POPUP, nullptr);
  DWORD ranOn = 0;
  static HWND theirs = nullptr;
  std::atomic<bool> ready{false}, stop{false};
  std::thread other([&] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_USER) return SendMessageA(HWND(w), WM_USER + 1, 0, 0) + 1;  // sends back while we wait
      return DefWindowProcA(h, m, w, l);
    };
    wc.lpszClassName = "Theirs";
    wc.hInstance = HINSTANCE(uintptr_t(1));
    RegisterClassA(&wc);
    theirs = CreateWindowExA(0, "Theirs", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
    ready = true;
    MSG m;
    while (!stop) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    DestroyWindow(theirs);
  });
  while (!ready) std::this_thread::yield();
  SetWindowLongA(mine, GWL_WNDPROC, LONG_PTR(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER + 1) return 41;
    return DefWindowProcA(h, m, w, l);
  }));
  EXPECT_EQ(SendMessageA(theirs, WM_USER, WPARAM(mine), 0), 42);
  ranOn = GetWindowThreadProcessId(theirs, nullptr);
  EXPECT_NE(ranOn, GetCurrentThreadId());
  EXPECT_FALSE(ShowWindow(theirs, SW_SHOW));  // not ours to show
  stop = true;
  PostMessageA(theirs, WM_NULL, 0, 0);
  other.join();
}

// New top-level windows at the default place cascade from the work
// area's corner, but never so far that they leave it.
TEST_F(Layer, DefaultPositionsCascadeWithinTheWorkArea) {
  kivo::ui::setWorkArea(RECT{0, 0, 800, 600});
  std::vector<int> lefts;
  for (int i = 0; i < 10; ++i) {
    HWND w = make("wide", WS_POPUP, nullptr, CW_USEDEFAULT, CW_USEDEFAULT, 780, 40);
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_LE(r.right, 800) << "window " << i;
    EXPECT_GE(r.left, 0);
    lefts.push_back(r.left);
  }
  HWND a = make("a", WS_POPUP, nullptr, CW_USEDEFAULT, CW_USEDEFAULT, 100, 40);
  HWND b = make("b", WS_POPUP, nullptr, CW_USEDEFAULT, CW_USEDEFAULT, 100, 40);
  RECT ra, rb;
  GetWindowRect(a, &ra);
  GetWindowRect(b, &rb);
  EXPECT_NE(ra.left, rb.left) << "small windows still cascade";
}

// Two monitors side by side, the right one primary, a panel along the
// bottom: points, rectangles and windows find their monitor (or none, the
// primary or the nearest off all of them), each with its part of the work
// area; new windows, maximised ones and centred dialogs keep to one.
TEST_F(Layer, MonitorsSplitTheScreen) {
  kivo::ui::setScreenSize(1600, 600);
  kivo::ui::setWorkArea(RECT{0, 0, 1600, 570});
  const RECT left{0, 0, 800, 600}, right{800, 0, 1600, 600};
  kivo::ui::setMonitors({left, right}, 1);
  auto info = [](HMONITOR m) {
    MONITORINFO i{};
    i.cbSize = sizeof i;
    EXPECT_TRUE(GetMonitorInfoA(m, &i));
    return i;
  };
  struct Case {
    POINT p;
    DWORD flags;
    int monitor;  // 0 left, 1 right, -1 none
  } cases[] = {
      {{10, 10}, MONITOR_DEFAULTTONULL, 0},      {{799, 599}, MONITOR_DEFAULTTONULL, 0},
      {{800, 0}, MONITOR_DEFAULTTONULL, 1},      {{-5, 10}, MONITOR_DEFAULTTONULL, -1},
      {{-5, 10}, MONITOR_DEFAULTTOPRIMARY, 1},   {{-5, 10}, MONITOR_DEFAULTTONEAREST, 0},
      {{1700, 900}, MONITOR_DEFAULTTONEAREST, 1},
  };
  for (const Case& c : cases) {
    HMONITOR m = MonitorFromPoint(c.p, c.flags);
    if (c.monitor < 0) {
      EXPECT_EQ(m, nullptr) << c.p.x << "," << c.p.y;
      continue;
    }
    ASSERT_NE(m, nullptr) << c.p.x << "," << c.p.y;
    const RECT found = info(m).rcMonitor;
    EXPECT_TRUE(EqualRect(&found, c.monitor ? &right : &left)) << c.p.x << "," << c.p.y;
  }
  // A rectangle across the seam belongs where most of it is.
  RECT across{700, 100, 1000, 200};
  EXPECT_EQ(info(MonitorFromRect(&across, MONITOR_DEFAULTTONULL)).rcMonitor.left, 800);
  MONITORINFO primary = info(MonitorFromPoint(POINT{-1, -1}, MONITOR_DEFAULTTOPRIMARY));
  EXPECT_EQ(primary.dwFlags, DWORD(MONITORINFOF_PRIMARY));
  EXPECT_EQ(primary.rcWork.bottom, 570);
  EXPECT_EQ(primary.rcWork.left, 800);
  EXPECT_EQ(info(MonitorFromPoint(POINT{1, 1}, MONITOR_DEFAULTTONULL)).dwFlags, 0u);
  MONITORINFO tooSmall{};
  tooSmall.cbSize = 4;
  EXPECT_FALSE(GetMonitorInfoA(MonitorFromPoint(POINT{1, 1}, MONITOR_DEFAULTTONULL), &tooSmall));
  EXPECT_FALSE(GetMonitorInfoA(nullptr, &primary));

  // A new window without a place opens on the primary monitor; one
  // maximised on the left fills the left's work area only.
  HWND fresh = make("fresh", WS_POPUP, nullptr, CW_USEDEFAULT, CW_USEDEFAULT, 100, 40);
  RECT r;
  GetWindowRect(fresh, &r);
  EXPECT_GE(r.left, 800);
  HWND frame = make("frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 100, 100, 300, 200);
  ShowWindow(frame, SW_SHOWMAXIMIZED);
  GetWindowRect(frame, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 800);
  EXPECT_EQ(r.bottom, 570);

  // A box without an owner is centred on the primary monitor's work area;
  // one owned by a window on the left monitor on that one.
  for (HWND owner : {HWND(nullptr), frame}) {
    ShowWindow(frame, SW_RESTORE);
    HWND box = kivo::ui::createMessageBox(owner, "Library KVO-7 changed.", "Kivo", MB_OK);
    ASSERT_NE(box, nullptr);
    GetWindowRect(box, &r);
    const RECT area = owner ? RECT{0, 0, 800, 570} : primary.rcWork;
    EXPECT_LE(std::abs((r.left + r.right) / 2 - (area.left + area.right) / 2), 1) << (owner ? "owned" : "unowned");
    EXPECT_LE(std::abs((r.top + r.bottom) / 2 - (area.top + area.bottom) / 2), 1) << (owner ? "owned" : "unowned");
    DestroyWindow(box);
  }

  // Back to one monitor: the whole screen.
  kivo::ui::setMonitors({}, 0);
  EXPECT_EQ(info(MonitorFromPoint(POINT{1500, 10}, MONITOR_DEFAULTTONULL)).rcMonitor.right, 1600);
  kivo::ui::setMonitors({left, right}, 7);  // a primary that is none: the first
  EXPECT_EQ(info(MonitorFromPoint(POINT{-1, -1}, MONITOR_DEFAULTTOPRIMARY)).rcMonitor.left, 0);
}

// A command that opens a modal box while a popup menu is open (a posted
// double click on a tray icon): the menu gives up its capture and closes,
// and the box takes the mouse.
TEST_F(Layer, AModalBoxInsideAMenuLoopTakesTheMouse) {
  static int answer = 0;
  answer = 0;
  WNDCLASSA wc{};
  wc.lpszClassName = "MenuOwner";
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER + 1) {
      PostMessageA(h, WM_USER + 2, 0, 0);
      answer = kivo::ui::runMessageBox(h, "Open the preferences?", "Kivo question", MB_OKCANCEL);
      return 0;
    }
    if (m == WM_USER + 2) {
      // Inside the box's loop: a click on OK, then Esc twice should the
      // click go astray (Cancel, and the menu's end).
      HWND box = FindWindowA(nullptr, "Kivo question");
      HWND ok = GetDlgItem(box, IDOK);
      RECT r{};
      GetWindowRect(ok, &r);
      POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      kivo::ui::injectMouse(WM_LBUTTONDOWN, at);
      kivo::ui::injectMouse(WM_LBUTTONUP, at);
      for (int i = 0; i < 2; ++i) {
        kivo::ui::injectKey(VK_ESCAPE, true);
        kivo::ui::injectKey(VK_ESCAPE, false);
      }
      return 0;
    }
    return DefWindowProcA(h, m, w, l);
  };
  RegisterClassA(&wc);
  HWND owner = CreateWindowExA(0, "MenuOwner", "owner", WS_POPUP | WS_VISIBLE, 600, 500, 100, 50, nullptr, nullptr,
                               nullptr, nullptr);
  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING, 544, "&Preferences...");
  AppendMenuA(menu, MF_STRING, 548, "Close");
  PostMessageA(owner, WM_USER + 1, 0, 0);
  UINT chosen = UINT(TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, owner, nullptr));
  EXPECT_EQ(answer, IDOK) << "the click did not reach the box";
  EXPECT_EQ(chosen, 0u);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(FindWindowA("#32768", nullptr), nullptr) << "the menu stayed on the screen";
  DestroyMenu(menu);
  DestroyWindow(owner);
  UnregisterClassA("MenuOwner", nullptr);
}

// A thread's watch is served by whatever loop waits for messages (here a
// modal box's), as a message sent from another thread would be.
TEST_F(Layer, ThreadWatchesAreServedByModalLoopsToo) {
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  HANDLE h = kivo::ui::wrapDescriptor(fd, true);
  HWND owner = make("owner", WS_POPUP | WS_VISIBLE, nullptr);
  int served = 0;
  kivo::ui::addThreadWatch(h, [&] {
    uint64_t v;
    EXPECT_EQ(read(fd, &v, sizeof v), ssize_t(sizeof v));
    ++served;
    // Seen inside the box: it ends it.
    PostMessageA(FindWindowA(nullptr, "Kivo question"), WM_COMMAND, IDCANCEL, 0);
  });
  std::thread writer([fd] {
    uint64_t one = 1;
    EXPECT_EQ(write(fd, &one, sizeof one), ssize_t(sizeof one));
  });
  EXPECT_EQ(kivo::ui::runMessageBox(owner, "Waiting", "Kivo question", MB_OKCANCEL), IDCANCEL);
  writer.join();
  EXPECT_EQ(served, 1);
  kivo::ui::removeThreadWatch(h);
  CloseHandle(h);
}

}  // namespace
