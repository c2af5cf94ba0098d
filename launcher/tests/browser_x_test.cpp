// The browser's windows on a private Xvfb with a window manager (openbox):
// a fake browser, a second client, shows pages titled as the system's
// pages are; the launcher finds them in the manager's list and brings its
// own library view forward (the one that names its library), and closes
// none. A tabbed stand-in of the user's browser holds the user's pages and
// the system's.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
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
#include "platform/folders.h"
#include "tests/support/lines.h"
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
    // probe window is mapped again until the manager's own list holds it
    // (the desktop's list would show it without a manager too).
    ASSERT_TRUE(waitUntil(
        [&] {
          ::Window probe = browser->open("probe");
          bool managed = waitUntil([&] { return inClientList(probe); }, 1000ms, 10ms);
          browser->destroy(probe);
          return managed;
        },
        kivo::test::kWaitLimit, 10ms))
        << "openbox did not manage the display";
    auto p = kivo::ui::openXPresenter(server->display().c_str());
    ASSERT_TRUE(p) << "cannot open " << server->display();
    kivo::ui::setPresenter(std::move(p));
    env.set("KIVO_TMP", tmp.path());
    kivo::platform::resetTempFolder();
    ASSERT_TRUE(kivo::test::writeFile(tmp.file("vexadaemon.conf"), "ServerComment \"#Libraries in ABC\"\n"));
    env.set("KIVO_BROWSER_LOG", tmp.file("browser.log"));
    system = new TSystem;
    app = new LauncherApp;
    win = new TKivoWin;
    win->SetHost("localhost:9032");
    win->Supervisor().readKivoConf();
    win->Supervisor().readVexaConf();
  }
  void TearDown() override {
    for (auto& p : programs) p->stop(std::chrono::milliseconds(2000));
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
  std::vector<std::string> browserLog() { return kivo::test::readLines(tmp.file("browser.log")); }
  // Asks the manager to make the window active, as a click would.
  void activate(::Window w) { kivo::ui::activateDesktopWindow(w); }
  bool inList(::Window w) {
    browser->serve();
    for (auto& d : kivo::ui::desktopWindows())
      if (d.id == w) return true;
    return false;
  }
  bool inClientList(::Window w) {
    browser->serve();
    Display* d = XOpenDisplay(server->display().c_str());
    if (!d) return false;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False), 0, 4096, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && format == 32)
      for (unsigned long i = 0; i < count && !found; ++i) found = reinterpret_cast<long*>(data)[i] == long(w);
    if (data) XFree(data);
    XCloseDisplay(d);
    return found;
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

  // A browser's stand-in started as the user starts one, or (system) as
  // a launcher of this system starts it, with its temp folder; its
  // windows come.
  kivo::test::Process& startBrowser(const char* program, const std::string& url, bool system,
                                    std::map<std::string, std::string> more = {}) {
    programs.push_back(std::make_unique<kivo::test::Process>());
    if (!system) more["KIVO_TMP"] = "";
    more.emplace("KIVO_BROWSER_LOG", "");  // only the launcher's starts are counted
    EXPECT_TRUE(programs.back()->start(program, {url}, more, tmp.path()));
    return *programs.back();
  }
  // The listed windows of a process.
  std::vector<kivo::ui::DesktopWindow> windowsOf(pid_t pid) {
    std::vector<kivo::ui::DesktopWindow> out;
    for (auto& w : kivo::ui::desktopWindows())
      if (w.pid == pid) out.push_back(w);
    return out;
  }
  std::optional<kivo::ui::DesktopWindow> waitWindowOf(pid_t pid, const std::string& title) {
    std::optional<kivo::ui::DesktopWindow> found;
    serveUntil([&] {
      for (auto& w : windowsOf(pid))
        if (w.title == title) found = w;
      return found.has_value();
    });
    return found;
  }
  // A line to the tabbed stand-in of that profile: a URL or "show <n>".
  bool tell(const std::string& profile, const std::string& line) {
    int fd = open((profile + "/singleton").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return false;
    std::string text = line + "\n";
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
  }

  kivo::test::TempDir tmp;
  std::vector<std::unique_ptr<kivo::test::Process>> programs;
  std::unique_ptr<kivo::test::Xvfb> server;
  kivo::test::ScopedEnv env;
  kivo::test::Process manager;
  std::unique_ptr<FakeBrowser> browser;
  TSystem* system = nullptr;
  LauncherApp* app = nullptr;
  TKivoWin* win = nullptr;
};

// The view of another library (another system's, or one of this system
// before a change) is not this system's, nor another system's view of the
// same library: only the view that names its library and address comes
// forward.
TEST_F(BrowserX, OnlyTheViewOfTheSystemsLibraryComesForward) {
  ::Window doc = browser->open("KVO-7 Service Manual - [KIVOwin] - Fake Browser");
  ::Window others = browser->open("Libraries in ABCD [KIVOwin] - localhost:9032 - Fake Browser");
  ::Window sameFolder = browser->open("Libraries in ABC [KIVOwin] - localhost:9132 - Fake Browser");
  ::Window lib = browser->open("Libraries in ABC [KIVOwin] - localhost:9032 - Fake Browser");
  ::Window other = browser->open("Weather in Kivotown - Fake Browser");
  // The help library's pages have titles of their own, without the marker.
  ::Window help = browser->open("Kivo Help - Fake Browser");
  ::Window aboutHelp = browser->open("About Kivo Help - Fake Browser");
  ASSERT_TRUE(listed({doc, others, sameFolder, lib, other, help, aboutHelp}));
  std::map<unsigned long, std::string> titles;
  for (auto& w : kivo::ui::desktopWindows()) titles[w.id] = w.title;
  EXPECT_EQ(titles[lib], "Libraries in ABC [KIVOwin] - localhost:9032 - Fake Browser") << "the UTF-8 title";

  std::vector<kivo::ui::DesktopWindow> docs;
  LibraryViewSearch libs{win->Supervisor().libraryViewTitle(), {}};
  EXPECT_EQ(libs.title, "Libraries in ABC [KIVOwin] - localhost:9032");
  WalkBrowserWins(FindDocBrowserWinProc, LPARAM(&docs));
  WalkBrowserWins(FindLibBrowserWinProc, LPARAM(&libs));
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].id, doc);
  ASSERT_EQ(libs.found.size(), 1u);
  EXPECT_EQ(libs.found[0].id, lib);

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

  // Once the system's view is gone, neither the other library's nor the
  // other system's is taken for it.
  browser->destroy(lib);
  ASSERT_TRUE(serveUntil([&] { return !inList(lib); }));
  EXPECT_EQ(win->ShowLibraryView(0), 0);
  EXPECT_EQ(win->ShowLibraryView(1), 0);
  EXPECT_TRUE(browser->closed.empty());
}

// A library folder named in UTF-8: its view's page is ISO-8859-1, so the
// browser titles the window with each of the name's bytes as a letter.
// Show Library View still brings that view, and not another folder's.
TEST_F(BrowserX, AViewOfAFolderNamedInUtf8IsFoundAsTheBrowserTitlesIt) {
  const std::string folder = "/home/ana/T\xC3\xA9l\xC3\xA9" "chargements";
  ASSERT_TRUE(kivo::test::writeFile(tmp.file("vexadaemon.conf"), "ServerComment \"#Libraries in " + folder + "\"\n"));
  win->Supervisor().readVexaConf();
  const std::string address = " - " + win->Supervisor().address() + " - Fake Browser";
  ::Window others = browser->open("Libraries in /home/ana/Tlchargements [KIVOwin]" + address);
  ::Window lib = browser->open("Libraries in /home/ana/T\xC3\x83\xC2\xA9l\xC3\x83\xC2\xA9" "chargements [KIVOwin]" + address);
  ::Window other = browser->open("Weather in Kivotown - Fake Browser");
  ASSERT_TRUE(listed({others, lib, other}));
  activate(other);
  ASSERT_TRUE(serveUntil([&] { return browser->active() == other; }));
  EXPECT_EQ(win->ShowLibraryView(0), 1);
  EXPECT_TRUE(serveUntil([&] { return browser->active() == lib; }));
}

// The launcher's help opens as a tab over the library view in the user's
// browser: Show Library View brings that window forward and opens no
// other view; after a library change, or once the user's own page or
// another library's view is in front there, a new view is to open.
TEST_F(BrowserX, ShowLibraryViewFindsTheViewBehindTheHelpTab) {
  kivo::test::TempDir profile;
  auto& users = startBrowser(KIVO_STANDIN_TABS, "title:Mail draft", false, {{"KIVO_STANDIN_PROFILE", profile.path()}});
  ASSERT_TRUE(waitWindowOf(users.pid(), "Mail draft - Stand-in"));
  ::Window other = browser->open("Weather in Kivotown - Fake Browser");
  ASSERT_TRUE(listed({other}));
  env.set("BROWSER", KIVO_STANDIN_TABS);
  env.set("KIVO_STANDIN_PROFILE", profile.path());
  ASSERT_EQ(win->LaunchBrowser("http://localhost:9032/kivo"), 1);
  auto view = waitWindowOf(users.pid(), "Libraries in ABC [KIVOwin] - localhost:9032 - Stand-in");
  ASSERT_TRUE(view);
  ASSERT_EQ(win->ShowHelp(HELP_CONTEXT, 7), TRUE);
  ASSERT_TRUE(waitWindowOf(users.pid(), "Kivo Help - Stand-in"));
  activate(other);
  ASSERT_TRUE(serveUntil([&] { return browser->active() == other; }));

  EXPECT_EQ(win->ShowLibraryView(0), 1);
  EXPECT_TRUE(serveUntil([&] { return browser->active() == view->id; })) << "the view's window did not come";
  EXPECT_EQ(browserLog().size(), 2u) << "another view was opened";
  EXPECT_EQ(win->ShowLibraryView(1), 0) << "after a change the view behind is not reloaded";

  ASSERT_TRUE(tell(profile.path(), "show 0"));
  ASSERT_TRUE(waitWindowOf(users.pid(), "Mail draft - Stand-in"));
  EXPECT_EQ(win->ShowLibraryView(0), 0);
  ASSERT_TRUE(tell(profile.path(), "title:Libraries in ABCD [KIVOwin]"));
  ASSERT_TRUE(waitWindowOf(users.pid(), "Libraries in ABCD [KIVOwin] - Stand-in"));
  EXPECT_EQ(win->ShowLibraryView(0), 0) << "another library's view was taken for the system's";
  EXPECT_TRUE(users.running());
}

TEST_F(BrowserX, WithoutADisplayOfItsOwnTheLauncherLeavesTheDesktopAlone) {
  ::Window lib = browser->open("Libraries in ABC [KIVOwin] - localhost:9032 - Fake Browser");
  ASSERT_TRUE(listed({lib}));
  kivo::ui::setPresenter(nullptr);  // headless, with $DISPLAY still set
  EXPECT_EQ(win->ShowLibraryView(0), 0);
  // A window mapped after it is listed after any request it had sent.
  ::Window later = browser->open("Later - Fake Browser");
  ASSERT_TRUE(listed({lib, later}));
  EXPECT_TRUE(browser->closed.empty());
}

// Without a window manager the shown top-level windows stand for the
// manager's list: Show Library View finds the view in the user's browser
// and brings it up.
TEST(BrowserNoManagerX, WithoutAManagerTheViewIsFound) {
  ASSERT_EQ(access(kivo::test::kXvfb, X_OK), 0) << kivo::test::kXvfb << " is missing (run setup.sh)";
  kivo::test::TempDir tmp, profile;
  kivo::test::Xvfb server;
  ASSERT_TRUE(server.ok()) << "Xvfb did not start";
  kivo::test::ScopedEnv env(kivo::platform::resetTempFolder);
  env.set("DISPLAY", server.display());
  env.set("KIVO_TMP", tmp.path());
  kivo::platform::resetTempFolder();
  ASSERT_TRUE(kivo::test::writeFile(tmp.file("vexadaemon.conf"), "ServerComment \"#Libraries in ABC\"\n"));
  kivo::test::Process users, other;
  ASSERT_TRUE(users.start(KIVO_STANDIN_TABS, {"http://localhost:9032/kivo"},
                          {{"KIVO_STANDIN_PROFILE", profile.path()}, {"KIVO_BROWSER_LOG", ""}}, tmp.path()));
  ASSERT_TRUE(other.start(KIVO_STANDIN_BROWSER, {"http://localhost:9032/kivoserv?DB=abc1.kvo"},
                          {{"KIVO_BROWSER_LOG", ""}}, tmp.path()));
  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_TRUE(d);
  auto shown = [&](const std::string& title) {
    ::Window rootBack, parent, *children = nullptr;
    unsigned n = 0;
    bool found = false;
    if (XQueryTree(d, DefaultRootWindow(d), &rootBack, &parent, &children, &n))
      for (unsigned i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(d, children[i], &name) && name) {
          found = title == name && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable;
          XFree(name);
        }
      }
    if (children) XFree(children);
    return found;
  };
  ASSERT_TRUE(waitUntil([&] { return shown("Libraries in ABC [KIVOwin] - localhost:9032 - Stand-in"); },
                        kivo::test::kWaitLimit));
  ASSERT_TRUE(waitUntil([&] { return shown("ABC 1 - [KIVOwin] - Stand-in"); }, kivo::test::kWaitLimit));
  auto p = kivo::ui::openXPresenter(server.display().c_str());
  ASSERT_TRUE(p);
  kivo::ui::setPresenter(std::move(p));
  {
    TSystem system;
    LauncherApp app;
    auto* win = new TKivoWin;
    win->SetHost("localhost:9032");
    win->Supervisor().readKivoConf();
    win->Supervisor().readVexaConf();
    EXPECT_EQ(win->ShowLibraryView(0), 1);
    delete win;
    kivo::ui::destroyThreadWindows();
  }
  kivo::ui::setPresenter(nullptr);
  EXPECT_TRUE(shown("Libraries in ABC [KIVOwin] - localhost:9032 - Stand-in"));
  EXPECT_TRUE(shown("ABC 1 - [KIVOwin] - Stand-in"));
  EXPECT_TRUE(users.running());
  EXPECT_TRUE(other.running());
  XCloseDisplay(d);
  users.stop(std::chrono::milliseconds(2000));
  other.stop(std::chrono::milliseconds(2000));
}

}  // namespace
