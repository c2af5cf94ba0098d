// A headless application for the tests: the system object, an application
// with the customary window procedure, a fake clock and a clean desktop.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "desktop/headless.h"
#include "desktop/kernel/kernel.h"
#include "ruvo/app.h"
#include "ruvo/win.h"

namespace ruvotest {

class TestApp final : public TApp {
 public:
  TestApp() : TApp(GetModuleHandleA(nullptr), TheWndProc) {}
  int Main() override { return Run(SW_SHOWNORMAL); }
  using TApp::Init;
  using TApp::Run;
};

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    kivo::ui::setClock(&clock);
    kivo::ui::setScreenSize(1024, 768);
    system = new TSystem;
    app = new TestApp;
  }
  void TearDown() override {
    kivo::ui::destroyThreadWindows();
    kivo::ui::setMessageBoxHandler(nullptr);
    kivo::ui::setWinHelpHandler(nullptr);
    delete app;
    delete system;
    kivo::ui::setClock(nullptr);
  }
  kivo::ui::FakeClock clock;
  TSystem* system = nullptr;
  TestApp* app = nullptr;
};

// A shown top-level window of its own class at a place, the owner of what
// a test opens; destroyed with the object.
class OwnerWin : public TWin {
 public:
  OwnerWin(const char* className, int x, int y, int cx, int cy) : TWin(className, nullptr, 0) {
    wca.dwStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    wca.x = x, wca.y = y, wca.cx = cx, wca.cy = cy;
  }
  ~OwnerWin() override {
    if (IsWindow(hWnd) && GetWin(hWnd) == this) DestroyWindow(hWnd);
  }
};

// Runs a step once a modal loop (a tracked menu, a modal dialog) is up:
// the loop offers each message to the message-filter hook before it acts
// on it; a posted WM_NULL wakes the loop for the hook.
class Script {
 public:
  Script() {
    current = this;
    hook = SetWindowsHookExA(WH_MSGFILTER, Filter, nullptr, GetCurrentThreadId());
    PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
  }
  ~Script() {
    UnhookWindowsHookEx(hook);
    current = nullptr;
  }
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;
  std::function<void()> onOpen;

 private:
  static LRESULT Filter(int code, WPARAM, LPARAM lParam) {
    auto* msg = reinterpret_cast<MSG*>(lParam);
    if ((code != MSGF_MENU && code != MSGF_DIALOGBOX) || !current || msg->message != WM_NULL || msg->hwnd) return 0;
    auto step = std::move(current->onOpen);
    current->onOpen = nullptr;
    if (step) step();
    return 1;
  }
  static inline Script* current = nullptr;
  HHOOK hook;
};

}  // namespace ruvotest
