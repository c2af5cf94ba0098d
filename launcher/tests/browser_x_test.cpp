// The browser's windows on a private Xvfb with a window manager (openbox):
// a fake browser, a second client, shows pages titled as the system's
// pages are; the launcher finds them in the manager's list, brings the
// library view forward and closes the pages it should, and no others.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "desktop/drivers/ewmh.h"
#include "desktop/drivers/presenters.h"
#include "desktop/headless.h"
#include "desktop/presenter.h"
#include "launcher/kivowin.h"
#include "launcher/tests/desktopfixture.h"
#include "launcher/tests/launcherfixture.h"
#include "tests/support/testsupport.h"
#include "tests/support/xvfb.h"
// Xlib last: its macros (None, Bool, ...) must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using launchertest::LauncherApp;
using kivo::test::waitUntil;

constexpr const char* kOpenbox = "/usr/bin/openbox";

// The fake browser: top-level windows that close when the manager asks; the
// old kind of title differs, as only the UTF-8 one counts.
class FakeBrowser : public launchertest::StandInBrowser {
 public:
  using StandInBrowser::StandInBrowser;
  ::Window open(const std::string& title) { return StandInBrowser::open(title, false, 300, 200, "fake"); }
};

class BrowserX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kivo::test::kXvfb, X_OK), 0) << kivo::test::kXvfb << " is missing (run setup.sh)";
    ASSERT_EQ(access(kOpenbox, X_OK), 0) << kOpenbox << " is missing (run setup.sh)";
    server = std::make_unique<kivo::test::Xvfb>();
    ASSERT_TRUE(server->ok()) << "Xvfb did not start";
    // The desktop's windows are looked up on $DISPLAY, as on a desktop.
    env.set("DISPLAY", server->display());
    ASSERT_TRUE(manager.start(kOpenbox, {"--sm-disable"}, {{"HOME", tmp.path()}}, tmp.path()));
    browser = std::make_unique<FakeBrowser>(server->display());
    ASSERT_TRUE(browser->ok());
    // The manager announces itself before it manages what is mapped: a
    // probe window is mapped again until the manager lists it.
    ASSERT_TRUE(waitUntil(
        [&] {
          ::Window probe = browser->open("probe");
          bool managed = waitUntil([&] { return inList(probe); }, 1000ms, 10ms);
          browser->destroy(probe);
          return managed;
        },
        kivo::test::kWaitLimit, 10ms))
        << "openbox did not manage the display";
    auto p = kivo::ui::openXPresenter(server->display().c_str());
    ASSERT_TRUE(p) << "cannot open " << server->display();
    kivo::ui::setPresenter(std::move(p));
    env.set("KIVO_TMP", tmp.path());
    system = new TSystem;
    app = new LauncherApp;
    win = new TKivoWin;
    win->SetHost("localhost:9032");
  }
  void TearDown() override {
    delete win;
    kivo::ui::destroyThreadWindows();
    delete app;
    delete system;
    kivo::ui::setPresenter(nullptr);
    kivo::ui::setMessageBoxHandler(nullptr);
    browser.reset();
    manager.stop(5s);
    server.reset();
  }
  bool inList(::Window w) {
    browser->serve();
    for (auto& d : kivo::ui::desktopWindows())
      if (d.id == w) return true;
    return false;
  }
  // Waits until the manager lists every window of the fake browser.
  bool listed(const std::vector<::Window>& windows) {
    return serveUntil([&] {
      for (::Window w : windows)
        if (!inList(w)) return false;
      return true;
    });
  }
  bool serveUntil(const std::function<bool()>& condition) {
    return waitUntil(
        [&] {
          browser->serve();
          return condition();
        },
        kivo::test::kWaitLimit, 10ms);
  }

  kivo::test::TempDir tmp;
  std::unique_ptr<kivo::test::Xvfb> server;
  kivo::test::ScopedEnv env;
  kivo::test::Process manager;
  std::unique_ptr<FakeBrowser> browser;
  TSystem* system = nullptr;
  LauncherApp* app = nullptr;
  TKivoWin* win = nullptr;
};

TEST_F(BrowserX, TheLibraryViewComesForwardAndOnlyTheSystemsPagesClose) {
  ::Window doc = browser->open("KVO-7 Service Manual - [KIVOwin] - Fake Browser");
  ::Window lib = browser->open("Libraries in ABC - [KIVOwin] - Fake Browser");
  ::Window other = browser->open("Weather in Kivotown - Fake Browser");
  // The help library's pages have titles of their own, without the marker.
  ::Window help = browser->open("Kivo Help - Fake Browser");
  ::Window aboutHelp = browser->open("About Kivo Help - Fake Browser");
  ASSERT_TRUE(listed({doc, lib, other, help, aboutHelp}));
  std::map<unsigned long, std::string> titles;
  for (auto& w : kivo::ui::desktopWindows()) titles[w.id] = w.title;
  EXPECT_EQ(titles[lib], "Libraries in ABC - [KIVOwin] - Fake Browser") << "the UTF-8 title";

  std::vector<kivo::ui::DesktopWindow> docs, libs;
  WalkBrowserWins(FindDocBrowserWinProc, LPARAM(&docs));
  WalkBrowserWins(FindLibBrowserWinProc, LPARAM(&libs));
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].id, doc);
  ASSERT_EQ(libs.size(), 1u);
  EXPECT_EQ(libs[0].id, lib);

  // Show Library View: the minimised library view comes back, in front.
  browser->iconify(lib);
  ASSERT_TRUE(serveUntil([&] { return !browser->viewable(lib); }));
  EXPECT_EQ(win->ShowLibraryView(0), 1);
  EXPECT_TRUE(serveUntil([&] { return browser->viewable(lib) && browser->active() == lib; }));
  EXPECT_EQ(win->StartUrl(), "http://localhost:9032/kivo");

  // After a library change the user is asked to reload it.
  std::string said;
  kivo::ui::setMessageBoxHandler([&](HWND, const char* text, const char* caption, UINT) {
    said = std::string(caption) + ": " + text;
    return IDOK;
  });
  EXPECT_EQ(win->ShowLibraryView(1), IDOK);
  EXPECT_EQ(said,
            "KIVO Message: The library directory selection is saved. Please refresh the Library\nView page ( "
            "\"http://localhost:9032/kivo\" ) to see the change.");

  // A library change closes the document pages only: the help stays.
  WalkBrowserWins(CloseOtherBrowserWinProc, 0);
  ASSERT_TRUE(serveUntil([&] { return browser->closed.count(doc) != 0; }));
  EXPECT_EQ(browser->closed, (std::set<::Window>{doc}));
  // At exit every page of the system goes, the help's too, and nothing else.
  CloseAllBrowserWins();
  ASSERT_TRUE(serveUntil([&] { return browser->closed.count(lib) != 0 && browser->closed.count(help) != 0; }));
  ASSERT_TRUE(listed({other, aboutHelp}));
  EXPECT_EQ(browser->closed, (std::set<::Window>{doc, lib, help}));
  EXPECT_TRUE(browser->viewable(other));
  EXPECT_TRUE(browser->viewable(aboutHelp));
}

TEST_F(BrowserX, WithoutADisplayOfItsOwnTheLauncherLeavesTheDesktopAlone) {
  ::Window lib = browser->open("Libraries in ABC - [KIVOwin] - Fake Browser");
  ASSERT_TRUE(listed({lib}));
  kivo::ui::setPresenter(nullptr);  // headless, with $DISPLAY still set
  EXPECT_EQ(win->ShowLibraryView(0), 0);
  CloseAllBrowserWins();
  // A window mapped after it is listed after any request it had sent.
  ::Window later = browser->open("Later - Fake Browser");
  ASSERT_TRUE(listed({lib, later}));
  EXPECT_TRUE(browser->closed.empty());
}

}  // namespace
