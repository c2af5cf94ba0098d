/*
 * Checks how TWin objects and their windows fit together: who deletes whom, which virtual method
 * each message reaches, and how focus, timers, help, threads and deferred moves behave. Recorder
 * writes each dispatched call to a list as text, and the tests create a window, send or queue
 * messages and compare that list. A constructor fills one creation record shared by all windows, a
 * test may change it, and Create then uses it, so these steps must follow one another without
 * another constructor between them.
 */
#include "ruvo/win.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ruvo/tests/testapp.h"

namespace {

using ruvotest::AppFixture;

// Records every operation the dispatch calls, with its arguments.
class Recorder : public TWin {
 public:
  // The class name and parent go into the shared creation record, so Create should follow before
  // the next object is constructed, unless both want the same values.
  explicit Recorder(TWin* parent = nullptr, int id = 0, const char* cls = "RuvoTestWin")
      : TWin(cls, parent, id) {}
  // A test object takes its window with it, so no window outlives the
  // object its user data points to.
  ~Recorder() override {
    if (destroyedFlag) *destroyedFlag = true;
    if (IsWindow(hWnd) && GetWin(hWnd) == this) DestroyWindow(hWnd);
  }
  int Moved(int x, int y) override { return log("Moved", x, y); }
  int Sized(TRect& r, UINT type) override { return log("Sized", r.right - r.left, r.bottom - r.top, int(type)); }
  int Activated(UINT state, int minimized) override { return log("Activated", int(state), minimized); }
  // -100 marks a focus partner that has no TWin object, apart from the real ids used here.
  int IntoFocus(TWin* w) override { return log("IntoFocus", w ? w->iID : -100); }
  int OutofFocus(TWin* w) override { return log("OutofFocus", w ? w->iID : -100); }
  int Enabled(int on) override { return log("Enabled", on); }
  // Painting is counted separately and not logged, so it cannot change what last() returns.
  int Paint() override {
    ++paints;
    return 0;  // not handled: the default procedure validates
  }
  int Closed() override { return log("Closed"); }
  // The value left in result becomes the answer to SendMessage, 77 in the dispatch table.
  int Notify(int id, NMHDR* h, long* result) override {
    *result = 77;
    return log("Notify", id, int(h->code));
  }
  int Key(TMsg& m) override { return log("Key", int(m.message), int(m.wParam)); }
  int Command(int id, UINT code) override { return log("Command", id, int(code)); }
  int SysCommand(int cmd, TPoint p) override { return log("SysCommand", cmd, p.x, p.y); }
  int Timer(int id) override { return log("Timer", id); }
  int Scrolled(UINT code, int id, int pos) override { return log("Scrolled", int(code), id, pos); }
  int MenuInit(HMENU) override { return log("MenuInit"); }
  int MenuSelected(int item, UINT flags, HMENU menu) override {
    return log("MenuSelected", item, int(flags), menu ? 1 : 0);
  }
  int Mouse(UINT msg, TPoint p, UINT keys) override { return log("Mouse", int(msg), p.x, p.y, int(keys)); }
  int HelpContext(HELPINFO*) override { return log("HelpContext"); }
  int Other(TMsg& m) override {
    if (m.message == WM_USER + 5) {
      m.result = LRESULT(m.wParam) * 10;  // what MsgProc answers for a handled message
      return log("Other", int(m.wParam));
    }
    // Other messages are left unhandled and go on to the previous window procedure.
    return 0;
  }

  // Writes all four numbers, also unused ones, so entries have one form: Moved(-5, 7) becomes
  // "Moved -5 7 0 0". It returns 1, which tells the dispatch that the message was handled.
  int log(const char* what, int a = 0, int b = 0, int c = 0, int d = 0) {
    calls.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) +
                    " " + std::to_string(d));
    return 1;
  }
  std::string last() const { return calls.empty() ? "" : calls.back(); }
  std::vector<std::string> calls;
  int paints = 0;
  // Points at a variable of the test, which has to outlive this object.
  bool* destroyedFlag = nullptr;
};

// The virtual destructor gives Holder a table pointer of its own at the front, so inner does not
// lie where the heap block begins.
class Holder {
 public:
  Holder() : inner(nullptr, 5) {}
  virtual ~Holder() = default;
  Recorder inner;
};

TEST_F(AppFixture, HeapObjectsGoWithTheirWindowStackObjectsStay) {
  bool heapGone = false;
  auto* heap = new Recorder;
  heap->destroyedFlag = &heapGone;
  EXPECT_EQ(heap->bHeapObject, 1);
  ASSERT_TRUE(heap->Create());
  // Deletes the object as well; heap must not be used after this line.
  DestroyWindow(heap->hWnd);
  EXPECT_TRUE(heapGone);

  bool stackGone = false;
  Recorder local;
  local.destroyedFlag = &stackGone;
  EXPECT_EQ(local.bHeapObject, 0);
  ASSERT_TRUE(local.Create());
  HWND old = local.hWnd;
  local.Destroy();
  EXPECT_FALSE(stackGone);
  // This is why the destructors in the tests check a handle with IsWindow before they use it.
  EXPECT_EQ(local.hWnd, old);  // stale, not cleared
  EXPECT_FALSE(IsWindow(old));
  local.destroyedFlag = nullptr;
}

TEST_F(AppFixture, OnlyTheFirstObjectOfAnAllocationIsMarked) {
  auto* outer = new Recorder;
  EXPECT_EQ(outer->bHeapObject, 1);
  delete outer;
  auto* holder = new Holder;  // not a TWin at the block's start
  // If inner were marked, the end of its window would delete an address that new never returned.
  EXPECT_EQ(holder->inner.bHeapObject, 0);
  delete holder;
}

TEST_F(AppFixture, SecondConstructorReplacesTheCreationRecord) {
  Recorder first(nullptr, 0, "RuvoFirstClass");
  Recorder second(nullptr, 0, "RuvoSecondClass");
  // The record now holds the second object's class, so the first object's window is made with it.
  ASSERT_TRUE(first.Create());
  char name[64];
  GetClassNameA(first.hWnd, name, sizeof name);
  EXPECT_STREQ(name, "RuvoSecondClass");
  HWND made = first.hWnd;
  EXPECT_EQ(first.Create(), 1);  // already has a window
  EXPECT_EQ(first.hWnd, made);
}

TEST_F(AppFixture, SystemClassNeedsNoRegistration) {
  Recorder parent;
  ASSERT_TRUE(parent.Create());
  Recorder button(&parent, 12, "BUTTON");
  ASSERT_TRUE(button.Create("OK"));
  WNDCLASSA wc;
  // The class belongs to the system, so a lookup under the application's own instance finds
  // nothing.
  EXPECT_FALSE(GetClassInfoA(app->hInst, "BUTTON", &wc));  // nothing registered in our instance
  char name[16];
  GetClassNameA(button.hWnd, name, sizeof name);
  EXPECT_STREQ(name, "BUTTON");
  EXPECT_EQ(button.GetID(), 12);
  EXPECT_EQ(parent.GetChild(12), &button);
  EXPECT_TRUE(parent.ChildExists(12));
  EXPECT_EQ(button.GetParent(), &parent);
  char text[8];
  button.GetText(text, sizeof text);
  EXPECT_STREQ(text, "OK");
  EXPECT_EQ(button.GetPropA("ruvohelphook"), HANDLE(1));
  EXPECT_TRUE(button.Style() & WS_CHILD);
}

TEST_F(AppFixture, RegisterRuvoClassLeavesAnExistingClass) {
  // A null procedure becomes DefWindowProcA, and the cursor value 1 ends up as the arrow.
  ATOM atom = RegisterRuvoClass(app->hInst, "RuvoSpin", CS_DBLCLKS, nullptr, HCURSOR(uintptr_t(1)), nullptr,
                                nullptr, nullptr, 0, 0);
  // Atoms for class names given as strings start at 0xC000, which sets a new registration apart
  // from the answer 1 below.
  EXPECT_GE(atom, 0xC000);
  WNDCLASSA wc;
  ASSERT_TRUE(GetClassInfoA(app->hInst, "ruvospin", &wc));
  EXPECT_EQ(wc.lpfnWndProc, DefWindowProcA);
  EXPECT_EQ(wc.hCursor, LoadCursorA(IDC_ARROW));
  // Class names ignore case, so this finds the existing class, answers 1 and leaves its style as
  // it was.
  EXPECT_EQ(RegisterRuvoClass(app->hInst, "RUVOSPIN", 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), 1);
  ASSERT_TRUE(GetClassInfoA(app->hInst, "RuvoSpin", &wc));
  EXPECT_EQ(wc.style, UINT(CS_DBLCLKS));
  // The class would otherwise stay registered for later tests in the same process.
  UnregisterClassA("RuvoSpin", app->hInst);
}

TEST_F(AppFixture, DispatchTable) {
  Recorder w;
  ASSERT_TRUE(w.Create());
  Recorder bar(&w, 33, "SCROLLBAR");
  ASSERT_TRUE(bar.Create());
  // Read as a signed number the code is -101, the form in which Notify gets it.
  NMHDR hdr{bar.hWnd, 33, 0xFFFFFF9Bu};
  // Packed coordinates are signed 16-bit values, so 0x8000 arrives as -32768. A scroll from the
  // window's own bars has id -2 for horizontal and -1 for vertical, while one from a control
  // carries its id, here 33. Menu flags of 0xFFFF arrive as -1.
  struct Case {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::string want;
    LRESULT result;
  } cases[] = {
      {WM_MOVE, 0, MAKELPARAM(-5, 7), "Moved -5 7 0 0", 0},
      {WM_SIZE, SIZE_RESTORED, MAKELPARAM(0x8000, 20), "Sized -32768 20 0 0", 0},
      {WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(100, 50), "Sized 100 50 2 0", 0},
      {WM_ENABLE, 1, 0, "Enabled 1 0 0 0", 0},
      {WM_CLOSE, 0, 0, "Closed 0 0 0 0", 0},
      {WM_NOTIFY, 33, LPARAM(&hdr), "Notify 33 -101 0 0", 77},
      {WM_KEYDOWN, VK_F1, 0, "Key 256 112 0 0", 0},
      {WM_CHAR, 'a', 0, "Key 258 97 0 0", 0},
      {WM_COMMAND, MAKEWPARAM(101, 1), 0, "Command 101 1 0 0", 0},
      {WM_SYSCOMMAND, SC_CLOSE, MAKELPARAM(-1, 3), "SysCommand 61536 -1 3 0", 0},
      {WM_TIMER, 4, 0, "Timer 4 0 0 0", 0},
      {WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 40), 0, "Scrolled 5 -2 40 0", 0},
      {WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0, "Scrolled 1 -1 0 0", 0},
      {WM_VSCROLL, MAKEWPARAM(SB_PAGEUP, 0), LPARAM(bar.hWnd), "Scrolled 2 33 0 0", 0},
      {WM_INITMENU, 0, 0, "MenuInit 0 0 0 0", 0},
      {WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0, "MenuSelected 0 -1 0 0", 0},
      {WM_MENUSELECT, MAKEWPARAM(7, MF_POPUP), 0, "MenuSelected 7 16 0 0", 0},
      {WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-2, 9), "Mouse 512 -2 9 1", 0},
      {WM_MBUTTONDBLCLK, 0, MAKELPARAM(1, 1), "Mouse 521 1 1 0", 0},
      {WM_HELP, 0, 0, "HelpContext 0 0 0 0", 0},
      {WM_USER + 5, 8, 0, "Other 8 0 0 0", 80},
  };
  for (const auto& c : cases) {
    // Only calls caused by this row remain. The rows share one window, which outlives WM_CLOSE
    // because Closed reports it as handled.
    w.calls.clear();
    LRESULT r = SendMessageA(w.hWnd, c.message, c.wParam, c.lParam);
    EXPECT_EQ(w.last(), c.want) << "message " << c.message;
    EXPECT_EQ(r, c.result) << "message " << c.message;
  }
  // Unhandled messages reach the window's previous procedure.
  SetWindowTextA(w.hWnd, "title");
  EXPECT_EQ(SendMessageA(w.hWnd, WM_GETTEXTLENGTH, 0, 0), 5);
  EXPECT_EQ(SendMessageA(w.hWnd, WM_QUERYENDSESSION, 0, 0), 1);
  EXPECT_EQ(SendMessageA(w.hWnd, WM_QUERYOPEN, 0, 0), 1);
}

TEST_F(AppFixture, FocusAndActivationReachTheObjects) {
  Recorder main(nullptr, 1);
  ASSERT_TRUE(main.Create());
  Recorder a(&main, 2), b(&main, 3);
  ASSERT_TRUE(a.Create());
  ASSERT_TRUE(b.Create());
  main.Show(SW_SHOWNORMAL);
  // Only the first entry is compared, since showing a window can cause further calls.
  EXPECT_EQ(main.calls.front(), "Activated 1 0 0 0");
  a.SetFocus();
  b.SetFocus();
  EXPECT_EQ(a.last(), "OutofFocus 3 0 0 0");
  EXPECT_EQ(b.last(), "IntoFocus 2 0 0 0");
  EXPECT_EQ(TWin::GetFocusWin(), &b);
  EXPECT_EQ(TWin::GetActiveWin(), &main);
  b.Enable(0);
  EXPECT_EQ(b.last(), "Enabled 0 0 0 0");
  // A disabled window cannot keep the keyboard focus.
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(AppFixture, PaintTimersAndInputThroughTheQueue) {
  WNDCLASSA wc{};
  // Windows turns a quick second press into a double-click message only for classes with this
  // style.
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = app->hInst;
  wc.lpszClassName = "RuvoClicks";
  ASSERT_TRUE(RegisterClassA(&wc));
  Recorder w(nullptr, 0, "RuvoClicks");
  // Set after the constructor, which fills the record, and before Create, which reads it.
  TWin::wca.dwStyle = WS_POPUP | WS_VISIBLE;
  TWin::wca.x = 100, TWin::wca.y = 100, TWin::wca.cx = 200, TWin::wca.cy = 100;
  ASSERT_TRUE(w.Create());
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(w.paints, 1);
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(w.paints, 1);  // validated by the default procedure
  // The corners are reversed: right and bottom lie before left and top.
  TRect part(5, 5, 0, 0);
  w.Invalidate(part, 1);  // normalised first
  TRect update;
  EXPECT_TRUE(w.UpdateRect(update, 0));
  EXPECT_TRUE(update == TRect(0, 0, 5, 5));
  w.Update();
  EXPECT_EQ(w.paints, 2);

  w.SetTimer(7, 100, nullptr);
  // One millisecond short of the period the timer must not have fired; the next step makes it due.
  clock.advance(99);
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(w.last().rfind("Timer", 0), std::string::npos);
  clock.advance(1);
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(w.last(), "Timer 7 0 0 0");
  w.KillTimer(7);

  w.calls.clear();
  POINT at{110, 120};
  kivo::ui::injectMouse(WM_LBUTTONDOWN, at);
  kivo::ui::injectMouse(WM_LBUTTONUP, at);
  clock.advance(100);
  // 100 ms after the first press this one counts as a double click, message 515. The next comes
  // 600 ms later, beyond the double-click time, and is a plain press, 513, again.
  kivo::ui::injectMouse(WM_LBUTTONDOWN, at);
  kivo::ui::injectMouse(WM_LBUTTONUP, at);
  clock.advance(600);
  kivo::ui::injectMouse(WM_LBUTTONDOWN, at);
  kivo::ui::pumpUntilIdle();
  std::vector<std::string> mice;
  for (auto& c : w.calls)
    if (c.rfind("Mouse", 0) == 0) mice.push_back(c);
  // Screen point (110, 120) is (10, 20) in a window placed at (100, 100). The last number is the
  // key state: 1 while the left button is down.
  EXPECT_EQ(mice, (std::vector<std::string>{"Mouse 513 10 20 1", "Mouse 514 10 20 0", "Mouse 515 10 20 1",
                                             "Mouse 514 10 20 0", "Mouse 513 10 20 1"}));
  UnregisterClassA("RuvoClicks", app->hInst);
}

TEST_F(AppFixture, HelpCallsWinHelp) {
  struct Call {
    UINT command;
    UINT_PTR data;
  };
  std::vector<Call> calls;
  // The handler reads this through a reference, so a later change makes WinHelp appear to fail.
  BOOL answer = TRUE;
  kivo::ui::setWinHelpHandler([&](HWND, const char*, UINT command, UINT_PTR data) {
    calls.push_back({command, data});
    return answer;
  });
  Recorder w;
  ASSERT_TRUE(w.Create());
  EXPECT_EQ(w.Help(3, HELP_CONTEXT, nullptr), 0);  // no help file
  EXPECT_TRUE(calls.empty());

  char file[] = "kivo.hlp";
  w.HelpFile(file);
  w.HelpID(0);
  TWin::bEatHelpMessage = 1;
  // Contexts are not all passed on as given: 3 asks for the help finder and 50, further down, for
  // help on using help.
  EXPECT_EQ(w.Help(3, HELP_CONTEXT, nullptr), 1);
  EXPECT_EQ(TWin::bEatHelpMessage, 0);
  EXPECT_EQ(w.Help(0, HELP_CONTEXT, nullptr), 0);  // no context anywhere
  w.HelpID(50);
  // A context of 0 falls back on the id set with HelpID; with that at 0 too, the call above gave
  // up without reaching the handler.
  EXPECT_EQ(w.Help(0, HELP_CONTEXT, nullptr), 1);
  answer = FALSE;
  EXPECT_EQ(w.Help(1200, HELP_CONTEXTPOPUP, nullptr), 0);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].command, UINT(HELP_FINDER));
  EXPECT_EQ(calls[1].command, UINT(HELP_HELPONHELP));
  EXPECT_EQ(calls[2].command, UINT(HELP_CONTEXTPOPUP));
  EXPECT_EQ(calls[2].data, 1200u);
  EXPECT_EQ(app->bHelpUsed, 1);

  // The main window's end closes help and ends the loop.
  calls.clear();
  {
    // The block ends the main window while pMainWin still points at it. Help is closed because the
    // calls above set bHelpUsed.
    Recorder main;
    ASSERT_TRUE(main.Create());
    app->pMainWin = &main;
  }
  app->pMainWin = nullptr;
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].command, UINT(HELP_QUIT));
  MSG m;
  // Also takes the quit message out of the queue, where it would end a later message loop of this
  // thread.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_QUIT));
  app->pszHelpFile = nullptr;
}

TEST_F(AppFixture, OtherThreadsSendButDoNotTouchWindows) {
  Recorder w;
  ASSERT_TRUE(w.Create());
  HWND hwnd = w.hWnd;
  std::atomic<bool> done{false};
  LRESULT sent = 0;
  BOOL moved = TRUE;
  DWORD error = 0;
  std::thread other([&] {
    // Only the thread that made a window may move it; from here the call fails and leaves a reason
    // in GetLastError.
    moved = SetWindowPos(hwnd, nullptr, 1, 1, 5, 5, SWP_NOZORDER);
    error = GetLastError();
    sent = SendMessageA(hwnd, WM_USER + 5, 4, 0);  // runs on the window's thread
    // Set before the wake-up message is posted, so the waiting loop finds it true when it looks
    // again.
    done = true;
    PostMessageA(hwnd, WM_NULL, 0, 0);  // wakes the loop below for its last look
  });
  while (!done) {
    MSG m;
    // This thread has to keep serving messages: the other thread's SendMessage waits until the
    // window's own thread has handled it, so joining first would block both.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }
  // After the join the plain variables written by the other thread can be read without a lock.
  other.join();
  EXPECT_FALSE(moved);
  EXPECT_EQ(error, DWORD(ERROR_WRONG_THREAD));
  EXPECT_EQ(sent, 40);
  EXPECT_EQ(w.last(), "Other 4 0 0 0");
}

TEST_F(AppFixture, DeferredMovesAndChildLists) {
  Recorder parent;
  TWin::wca.dwStyle = WS_POPUP;
  TWin::wca.x = TWin::wca.y = 0, TWin::wca.cx = 400, TWin::wca.cy = 300;
  ASSERT_TRUE(parent.Create());
  Recorder a(&parent, 1), b(&parent, 2);
  ASSERT_TRUE(a.Create());
  // A child without a TWin object behind it, for the list below.
  HWND bare = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 1, 1, parent.hWnd, nullptr, nullptr, nullptr);
  ASSERT_TRUE(bare);
  ASSERT_TRUE(b.Create());
  {
    // The moves are collected and carried out together when this object is destroyed, which is why
    // it has a block of its own.
    TWinDefer defer(2);
    TRect r(10, 20, 60, 40);
    defer.Position(&a, r, SWP_NOZORDER);
    // This form takes position and size, so the window ends at 5 + 7 = 12 and 6 + 8 = 14.
    defer.Position(&b, 5, 6, 7, 8, SWP_NOZORDER);
    TRect still;
    a.WindowRect(still);
    EXPECT_EQ(still.left, 0);  // nothing moves before the end
  }
  // The second argument makes the rectangle relative to the parent instead of the screen.
  EXPECT_TRUE(TRect(a.hWnd, parent.hWnd) == TRect(10, 20, 60, 40));
  EXPECT_TRUE(TRect(b.hWnd, parent.hWnd) == TRect(5, 6, 12, 14));
  TChildWinList list(&parent);
  std::vector<int> ids;
  for (TWin* c = list.First(); c; c = list.Next()) ids.push_back(c->iID);
  EXPECT_EQ(ids, (std::vector<int>{2, 1}));  // newest on top; the bare window is skipped
}

TEST_F(AppFixture, ActivateWindowRestoresAnIcon) {
  Recorder w;
  TWin::wca.dwStyle = WS_OVERLAPPEDWINDOW;
  ASSERT_TRUE(w.Create());
  w.Show(SW_SHOWNORMAL);
  w.Minimize();
  EXPECT_TRUE(w.IsIconic());
  // Making a minimized window active is not enough: it must also be restored from its icon.
  ActivateWindow(w.hWnd);
  EXPECT_FALSE(w.IsIconic());
  EXPECT_EQ(GetActiveWindow(), w.hWnd);
}

}  // namespace
