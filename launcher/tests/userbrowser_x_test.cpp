// kivomain beside a tabbed browser, as a user meets it: on Xvfb under
// openbox, without a tray and with trayer, and under fluxbox, with the servers' stand-ins and
// a browser's stand-in that keeps one window per profile and opens every
// later page there as a tab (the window's title is the active tab's).
// No browser window is closed, whoever started the browser: the user's
// own, and the one the launcher started, where the user opened tabs of
// their own, keep their windows and tabs through the start, a library
// change and the end; each library view comes as a tab of its own library,
// and a start brings an open view forward. Screenshots go to the test's
// log folder.
#include <gtest/gtest.h>
#include <fcntl.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/tests/desktopfixture.h"

namespace {

using namespace std::chrono_literals;
using kivo::test::dialogFont;
using kivo::test::findText;
using kivo::test::kWaitLimit;
using kivo::test::readFile;
using kivo::test::waitUntil;
using launchertest::Geometry;
constexpr int kScreenW = 1024, kScreenH = 768;
const std::string kDoc = "ABC 1 - [KIVOwin] - Stand-in";
const std::string kMail = "Mail draft - Stand-in";
const char kDocUrl[] = "http://localhost:9032/kivoserv?DB=abc1.kvo";

// The desktop: a window manager, with or without a tray beside it.
struct Desk {
  const char* name;
  const char* wm;
  bool tray;
};
void PrintTo(const Desk& d, std::ostream* os) { *os << d.name; }

class UserBrowserX : public launchertest::DesktopFixture, public ::testing::WithParamInterface<Desk> {
 protected:
  std::vector<std::string> libraryFolders() const override { return {"libraries", "libraries2"}; }
  const char* windowManager() const override { return GetParam().wm; }
  std::vector<const char*> moreTools() const override {
    return GetParam().tray ? std::vector<const char*>{launchertest::kTrayer} : std::vector<const char*>{};
  }
  bool withTray() const { return GetParam().tray; }
  std::string shotName(const std::string& what) const { return what + "-" + GetParam().name + ".png"; }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DesktopFixture::SetUp());
    ASSERT_NO_FATAL_FAILURE(startDesktop(kScreenW, kScreenH));
    if (withTray()) {
      ASSERT_NO_FATAL_FAILURE(startTray());
    }
    env["BROWSER"] = KIVO_STANDIN_TABS;
    env["KIVO_STANDIN_PROFILE"] = profile.path();
    env["KIVO_BROWSER_LOG"] = browserLog;
  }
  void closeClients() override {
    for (auto* p : {&users, &leftOver}) p->stop(2000ms);
  }

  // The tabbed browser started by the user with one page.
  void startTabs(kivo::test::Process& p, const std::string& url) {
    std::map<std::string, std::string> e{{"DISPLAY", server->display()},
                                         {"KIVO_STANDIN_PROFILE", profile.path()},
                                         {"KIVO_BROWSER_LOG", ""},
                                         {"KIVO_TMP", temp.file("KIVO_TMP")}};
    ASSERT_TRUE(p.start(KIVO_STANDIN_TABS, {url}, e, logs.path()));
  }
  // The library view's window title of a folder of the home.
  std::string view(const std::string& folder = "libraries") const { return viewTitle(folder) + " - Stand-in"; }
  // A page opened in the running browser, or a tab of it made active.
  bool tell(const std::string& line) {
    int fd = open(profile.file("singleton").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return false;
    std::string text = line + "\n";
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
  }
  std::string tabsOf(::Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(peer, w, XInternAtom(peer, "_KIVO_STANDIN_TABS", False), 0, 1 << 16, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && format == 8)
      out.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return out;
  }
  ::Window waitClient(const std::string& title) {
    ::Window w = 0;
    waitUntil([&] { return (w = client(title)) != 0; }, kWaitLimit);
    return w;
  }
  void shootScreen(const std::string& file) { shoot(0, 0, kScreenW, kScreenH, file); }

  kivo::test::TempDir profile;
  kivo::test::Process users, leftOver;
};

// The user's browser runs with a draft in one tab and a page the system
// left in the active one. The start leaves it whole and opens the library
// view as a tab there; a library change with a document tab in front
// opens a new view beside it; the end leaves the window and every tab.
TEST_P(UserBrowserX, TheUsersBrowserKeepsItsWindowAndTabsThroughStartChangeAndEnd) {
  ASSERT_NO_FATAL_FAILURE(startTabs(users, "title:Mail draft"));
  const ::Window window = waitClient(kMail);
  ASSERT_NE(window, 0u) << desktopState();
  ASSERT_TRUE(tell(kDocUrl));
  ASSERT_EQ(waitClient(kDoc), window);

  ASSERT_NO_FATAL_FAILURE(startLauncher());
  ASSERT_EQ(waitClient(view()), window) << "the start closed the user's browser: " << desktopState();
  EXPECT_EQ(tabsOf(window), "Mail draft\nABC 1 - [KIVOwin]\n" + viewTitle() + "\n");
  EXPECT_TRUE(users.running());

  // A document opened from the view comes in front of it.
  ASSERT_TRUE(tell(kDocUrl));
  ASSERT_EQ(waitClient(kDoc), window);
  ASSERT_NO_FATAL_FAILURE(changeLibrary(withTray()));
  EXPECT_TRUE(waitUntil([&] { return browserCalls().size() == 2; }, kWaitLimit)) << "no library view after the change";
  EXPECT_EQ(browserCalls().back(), "http://localhost:9032/kivo");
  EXPECT_EQ(waitClient(view("libraries2")), window) << desktopState();
  shootScreen(shotName("change"));
  EXPECT_TRUE(users.running()) << "the change closed the user's browser";
  const std::string tabs =
      "Mail draft\nABC 1 - [KIVOwin]\n" + viewTitle() + "\nABC 1 - [KIVOwin]\n" + viewTitle("libraries2") + "\n";
  EXPECT_EQ(tabsOf(window), tabs);

  // The end (as Close) with a page of the system in front.
  ASSERT_TRUE(launcher.signal(SIGTERM));
  EXPECT_EQ(launcher.wait(kWaitLimit).value_or(-1), 0) << launcher.err();
  EXPECT_TRUE(users.running()) << "the end closed the user's browser";
  EXPECT_EQ(client(view("libraries2")), window);
  EXPECT_EQ(tabsOf(window), tabs);
  shootScreen(shotName("end"));
}

// No browser runs: the launcher starts one, where the user opens a tab of
// their own and goes back to the system's. A library change and the end
// close nothing: the user's tab stays, and the change's view comes as a
// tab of the new library. The next start brings that view forward and
// opens no other.
TEST_P(UserBrowserX, TheBrowserTheLauncherStartedKeepsTheUsersTabs) {
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  const ::Window window = waitClient(view());
  ASSERT_NE(window, 0u) << "no library view after the start: " << desktopState();
  const long pid = property(window, XInternAtom(peer, "_NET_WM_PID", False));
  ASSERT_TRUE(tell("title:Mail draft"));
  ASSERT_EQ(waitClient(kMail), window);
  ASSERT_TRUE(tell("show 0"));
  ASSERT_EQ(waitClient(view()), window);

  ASSERT_NO_FATAL_FAILURE(changeLibrary(withTray()));
  EXPECT_TRUE(waitUntil([&] { return browserCalls().size() == 2; }, kWaitLimit)) << "no library view after the change";
  EXPECT_EQ(waitClient(view("libraries2")), window) << desktopState();
  const std::string tabs = viewTitle() + "\nMail draft\n" + viewTitle("libraries2") + "\n";
  EXPECT_EQ(tabsOf(window), tabs);
  shootScreen(shotName("own-change"));

  ASSERT_TRUE(launcher.signal(SIGTERM));
  EXPECT_EQ(launcher.wait(kWaitLimit).value_or(-1), 0) << launcher.err();
  EXPECT_EQ(property(window, XInternAtom(peer, "_NET_WM_PID", False)), pid) << "the end closed the browser";
  EXPECT_EQ(tabsOf(window), tabs);

  // Another start: the open view of its library comes forward, with
  // another program's window over it.
  ASSERT_NO_FATAL_FAILURE(startBrowser());
  const ::Window other = browser->open("Weather in Kivotown - Browser", false, 700, 500);
  ASSERT_NE(waitClient("Weather in Kivotown - Browser"), 0u);
  activateAsUser(other);
  ASSERT_TRUE(waitUntil([&] { return active() == other; }, kWaitLimit));
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  EXPECT_TRUE(waitUntil([&] { return active() == window; }, kWaitLimit)) << "the start did not bring the view";
  EXPECT_EQ(browserCalls().size(), 2u) << "the start opened another view";
  EXPECT_EQ(tabsOf(window), tabs);
}

// Left-over views in the user's browser, of another library and, in
// front, of the system's own library at another system's address: neither
// is this system's, so the start opens the system's own view. A library
// change with the other system's view of the new library in front opens a
// view of the new library, and asks nobody to refresh the other's.
TEST_P(UserBrowserX, AViewOfAnotherLibraryOrAddressIsNotTakenForTheSystems) {
  const std::string elsewhere = "Libraries in /elsewhere [KIVOwin]";
  const std::string sameFolder = viewTitle("libraries", "localhost:9132");
  const std::string newFolder = viewTitle("libraries2", "localhost:9132");
  ASSERT_NO_FATAL_FAILURE(startTabs(users, "title:" + elsewhere));
  const ::Window window = waitClient(elsewhere + " - Stand-in");
  ASSERT_NE(window, 0u) << desktopState();
  ASSERT_TRUE(tell("title:" + sameFolder));
  ASSERT_EQ(waitClient(sameFolder + " - Stand-in"), window);
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  EXPECT_EQ(waitClient(view()), window) << "no view of the system's library: " << desktopState();
  EXPECT_EQ(browserCalls(), std::vector<std::string>{"http://localhost:9032/kivo"});
  EXPECT_EQ(tabsOf(window), elsewhere + "\n" + sameFolder + "\n" + viewTitle() + "\n");

  ASSERT_TRUE(tell("title:" + newFolder));
  ASSERT_EQ(waitClient(newFolder + " - Stand-in"), window);
  ASSERT_NO_FATAL_FAILURE(changeLibrary(withTray()));
  EXPECT_TRUE(waitUntil([&] { return browserCalls().size() == 2; }, kWaitLimit))
      << "no view of the new library: " << desktopState();
  EXPECT_EQ(waitClient(view("libraries2")), window) << desktopState();
  EXPECT_FALSE(shown("KIVO Message")) << desktopState();
  EXPECT_EQ(tabsOf(window),
            elsewhere + "\n" + sameFolder + "\n" + viewTitle() + "\n" + newFolder + "\n" + viewTitle("libraries2") + "\n");
  shootScreen(shotName("other-address"));
}

// The launcher's help opens as a tab over the library view in the user's
// browser. Show Library View (Alt+L on the window, or the tray menu's
// item) brings that window forward from behind another program's, and
// opens no other view.
TEST_P(UserBrowserX, ShowLibraryViewFindsTheViewBehindTheHelpTab) {
  ASSERT_NO_FATAL_FAILURE(startTabs(users, "title:Mail draft"));
  const ::Window window = waitClient(kMail);
  ASSERT_NE(window, 0u) << desktopState();
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  ASSERT_EQ(waitClient(view()), window) << desktopState();
  ASSERT_NO_FATAL_FAILURE(startBrowser());
  const ::Window other = browser->open("Weather in Kivotown - Browser", false, 700, 500);
  ASSERT_NE(waitClient("Weather in Kivotown - Browser"), 0u);
  auto toOther = [&] {
    activateAsUser(other);
    ASSERT_TRUE(waitUntil([&] { return active() == other; }, kWaitLimit)) << "the other program's window did not come";
  };
  // Show Library View as the user asks for it, with the window or the tray.
  auto showLibraryView = [&](const std::string& file) {
    if (!withTray()) {
      ::Window main = waitClient(launchertest::kMainTitle);
      Geometry bar = geometry(main);
      click(bar.x + bar.w - 40, bar.y + bar.h / 2);
      ASSERT_TRUE(waitKeysReach(launchertest::kMainTitle)) << desktopState();
      key(XK_l, XK_Alt_L);
      return;
    }
    std::optional<Geometry> icon = trayIcon();
    ASSERT_TRUE(icon) << "no icon in the tray";
    ASSERT_TRUE(waitUntil([&] { return pointerFree(); }, kWaitLimit));
    click(icon->x + icon->w / 2, icon->y + icon->h / 2, 3);
    std::optional<XWindow> menu;
    ASSERT_TRUE(waitUntil([&] { return (menu = openMenu()).has_value(); }, kWaitLimit)) << "no menu";
    std::optional<POINT> item;
    ASSERT_TRUE(waitUntil(
        [&] {
          item = findText(shoot(*menu, file), "View", kivo::test::menuFont(), GetSysColor(COLOR_MENUTEXT));
          return item.has_value();
        },
        kWaitLimit))
        << "no legible Show Library View in " << file << " (" << logs.path() << ")";
    XTestFakeMotionEvent(peer, 0, item->x, item->y, 0);
    click(*item);
    ASSERT_TRUE(waitUntil([&] { return !openMenu(); }, kWaitLimit));
  };

  if (!withTray()) {
    // F1 on the window: the help, as a tab over the view.
    ::Window main = waitClient(launchertest::kMainTitle);
    Geometry bar = geometry(main);
    click(bar.x + bar.w - 40, bar.y + bar.h / 2);
    ASSERT_TRUE(waitKeysReach(launchertest::kMainTitle)) << desktopState();
    key(XK_F1);
  } else {
    // The view seen once, then a help tab over it.
    ASSERT_NO_FATAL_FAILURE(toOther());
    ASSERT_NO_FATAL_FAILURE(showLibraryView("menu-first.png"));
    ASSERT_TRUE(waitUntil([&] { return active() == window; }, kWaitLimit)) << "the view did not come";
    ASSERT_TRUE(tell("http://localhost:9032/kivoserv?AC=HELP"));
  }
  ASSERT_EQ(waitClient("Kivo Help - Stand-in"), window) << desktopState();
  const size_t calls = browserCalls().size();
  ASSERT_NO_FATAL_FAILURE(toOther());
  ASSERT_NO_FATAL_FAILURE(showLibraryView("menu.png"));
  EXPECT_TRUE(waitUntil([&] { return active() == window; }, kWaitLimit)) << "the view's window did not come";
  shootScreen(shotName("behind-help"));
  EXPECT_EQ(browserCalls().size(), calls) << "another library view was opened";
  EXPECT_NE(tabsOf(window).find(viewTitle() + "\n"), std::string::npos);
}

// The browser refuses the start page (its profile is still taken by one
// that is ending, and nobody takes the page over): the launcher says so,
// as when the browser cannot be started, and runs on.
TEST_P(UserBrowserX, ABrowserThatRefusesThePageIsReported) {
  ASSERT_TRUE(kivo::test::writeFile(profile.file("SingletonLock"), ""));
  ASSERT_NO_FATAL_FAILURE(startLauncher());
  XWindow box;
  ASSERT_TRUE(waitShown("KIVO Error", &box)) << "no message: " << desktopState();
  EXPECT_TRUE(waitText("KIVO Error", "OK", dialogFont(), GetSysColor(COLOR_BTNTEXT))) << "no legible OK";
  shoot(box, shotName("refused"));
  EXPECT_EQ(client(view()), 0u);
  ASSERT_TRUE(waitKeysReach("KIVO Error")) << desktopState();
  key(XK_Return);
  EXPECT_TRUE(waitUntil([&] { return !shown("KIVO Error"); }, kWaitLimit));
  EXPECT_TRUE(launcher.running());
}

INSTANTIATE_TEST_SUITE_P(Desktop, UserBrowserX,
                         ::testing::Values(Desk{"Openbox", launchertest::kOpenbox, false},
                                           Desk{"OpenboxWithTray", launchertest::kOpenbox, true},
                                           Desk{"Fluxbox", launchertest::kFluxbox, false}),
                         [](const ::testing::TestParamInfo<Desk>& i) { return std::string(i.param.name); });

}  // namespace
