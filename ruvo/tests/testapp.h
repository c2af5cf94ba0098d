// A headless application for the tests: the system object, an application
// with the customary window procedure, a fake clock and a clean desktop.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/headless.h"
#include "platform/ui/kernel.h"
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

}  // namespace ruvotest
