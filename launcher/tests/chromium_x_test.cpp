// kivomain with the real servers and the real Chromium as the user's
// browser, on Xvfb under openbox with a tray, fluxbox with its own tray and
// no window manager, at 96 and 192 dots per inch. Chromium keeps every tab
// through the launcher's start, a library change and Close, whether the
// user or the launcher started it; each change brings a view of the new
// library, and a start brings the open view forward; a stopped server's
// question comes over a full-screen Chromium with the keyboard.
// The tabs are read from Chromium's own list (its debugging port);
// screenshots go to the test's log folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "launcher/tests/desktopfixture.h"

namespace {

using kivo::test::kWaitLimit;
using kivo::test::waitUntil;
using kivo::test::XWindow;
using launchertest::Geometry;

const char kChromium[] = "/usr/bin/chromium";
const char kServerNames[][10] = {"kivovexa", "kivo", "kivoserv", "kivohint", "kivoweb"};

struct Desk {
  const char* name;
  const char* wm;  // null: none
  bool tray;       // openbox with trayer; fluxbox with its tool bar's own
  int dpi;
};

std::vector<Desk> desks() {
  std::vector<Desk> out;
  for (int dpi : {96, 192})
    for (Desk d : {Desk{"OpenboxWithTray", launchertest::kOpenbox, true, 0},
                   Desk{"FluxboxWithTray", launchertest::kFluxbox, true, 0},
                   Desk{"NoManager", nullptr, false, 0}}) {
      d.dpi = dpi;
      out.push_back(d);
    }
  return out;
}

void PrintTo(const Desk& d, std::ostream* os) { *os << d.name << " at " << d.dpi << " dpi"; }

std::string deskName(const ::testing::TestParamInfo<Desk>& i) {
  return std::string(i.param.name) + std::to_string(i.param.dpi) + "dpi";
}

// A page of Chromium's list: its title and address.
struct Tab {
  std::string title, url;
};

// The value of a string field of a JSON object, unescaped enough for the
// titles and addresses here.
std::string jsonField(const std::string& object, const std::string& name) {
  const std::string key = "\"" + name + "\": \"";
  size_t at = object.find(key);
  if (at == std::string::npos) return "";
  std::string out;
  for (size_t i = at + key.size(); i < object.size() && object[i] != '"'; ++i) {
    if (object[i] == '\\' && i + 1 < object.size()) {
      ++i;
      if (object[i] == 'u' && i + 4 < object.size()) {
        out += char(std::stoi(object.substr(i + 1, 4), nullptr, 16));
        i += 4;
        continue;
      }
    }
    out += object[i];
  }
  return out;
}

class ChromiumX : public launchertest::DesktopFixture, public ::testing::WithParamInterface<Desk> {
 protected:
  std::vector<std::string> libraryFolders() const override { return {"libraries", "libraries2"}; }
  const char* windowManager() const override { return GetParam().wm; }
  bool fluxboxTray() const override { return GetParam().tray; }
  std::vector<const char*> moreTools() const override {
    return GetParam().tray && GetParam().wm == launchertest::kOpenbox ? std::vector<const char*>{launchertest::kTrayer}
                                                                      : std::vector<const char*>{};
  }
  bool withTray() const { return GetParam().tray; }
  int scale() const { return GetParam().dpi / 96; }
  int screenW() const { return 1024 * scale(); }
  int screenH() const { return 768 * scale(); }
  std::string shotName(const std::string& what) const {
    return what + "-" + GetParam().name + std::to_string(GetParam().dpi) + ".png";
  }

  void SetUp() override {
    ASSERT_EQ(access(kChromium, X_OK), 0) << kChromium << " is missing (run setup.sh)";
    ASSERT_NO_FATAL_FAILURE(DesktopFixture::SetUp());
    // The real servers in place of the stand-ins, on ports of their own,
    // with a sample library in each folder.
    for (const char* name : kServerNames) {
      const std::string from = kivo::test::binPath(name), to = home.file(name);
      std::remove(to.c_str());
      if (link(from.c_str(), to.c_str()) != 0) {
        ASSERT_TRUE(kivo::test::writeFile(to, kivo::test::readFile(from)));
        ASSERT_EQ(chmod(to.c_str(), 0755), 0);
      }
    }
    const std::string samples = kivo::test::binPath("kivoweb").substr(0, kivo::test::binPath("kivoweb").rfind('/')) +
                                "/libraries/";
    const std::pair<const char*, const char*> libraries[] = {{"libraries", "opsmanual.kvo"},
                                                             {"libraries2", "install_r2a.kvo"}};
    for (const auto& [folder, library] : libraries) {
      std::remove((home.file(folder) + "/ABC 1.kvo").c_str());
      ASSERT_TRUE(kivo::test::writeFile(home.file(folder) + "/" + library, kivo::test::readFile(samples + library)));
    }
    webPort = writeSystemConf(home.path(), "libraries");
    ASSERT_NE(webPort, 0);
    mainTitle = "Kivo - localhost:" + std::to_string(webPort);
    view = "http://localhost:" + std::to_string(webPort) + "/kivo";

    ASSERT_NO_FATAL_FAILURE(
        startDesktop(screenW(), screenH(), "Xft.dpi:\t" + std::to_string(GetParam().dpi) + "\n"));
    kivo::ui::setScreenDpi(GetParam().dpi);
    if (withTray() && GetParam().wm == launchertest::kOpenbox) {
      ASSERT_NO_FATAL_FAILURE(startTray());
    }
    // The user's browser, as the user starts it and as $BROWSER names it:
    // every start after the first hands its page to the running one.
    devtoolsPort = kivo::test::freePort();
    const std::string script = logs.file("chromium.sh");
    ASSERT_TRUE(kivo::test::writeFile(
        script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + browserLog + "'\nexec " + kChromium +
                    " --no-sandbox --user-data-dir='" + profile.path() +
                    "' --no-first-run --no-default-browser-check --disable-gpu --password-store=basic "
                    "--disable-dev-shm-usage --remote-debugging-port=" +
                    std::to_string(devtoolsPort) + " \"$@\"\n"));
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    env["BROWSER"] = script;
  }
  void TearDown() override {
    DesktopFixture::TearDown();
    kivo::ui::setScreenDpi(96);
  }
  // Chromium goes before the manager and the screen; one the launcher
  // started and left is ended too (the test's own, by its profile).
  void closeClients() override {
    users.stop(std::chrono::milliseconds(5000));
    for (pid_t pid : chromiums()) kill(pid, SIGTERM);
    waitUntil([&] { return chromiums().empty(); }, kWaitLimit);
    for (pid_t pid : chromiums()) kill(pid, SIGKILL);
  }

  // Chromium's main processes on this test's profile.
  std::vector<pid_t> chromiums() {
    std::vector<pid_t> out;
    for (pid_t pid : kivo::test::processesOfExecutable("/usr/lib/chromium/chromium")) {
      std::string cmd = kivo::test::readFile("/proc/" + std::to_string(pid) + "/cmdline");
      if (cmd.find("--type=") == std::string::npos && cmd.find(profile.path()) != std::string::npos)
        out.push_back(pid);
    }
    return out;
  }

  // The user's Chromium with its first page.
  void startUsersChromium(const std::vector<std::string>& args) {
    ASSERT_TRUE(users.start(env["BROWSER"], args,
                            {{"DISPLAY", server->display()}, {"HOME", temp.path()},
                             {"XDG_CACHE_HOME", temp.file("cache")}},
                            logs.path()));
    ASSERT_TRUE(waitUntil([&] { return !tabs().empty(); }, kWaitLimit)) << "Chromium shows no page";
  }

  // The pages Chromium shows, newest first, as its debugging port lists them.
  std::vector<Tab> tabs() {
    std::vector<Tab> out;
    int fd = kivo::test::connectTcp(devtoolsPort, std::chrono::milliseconds(500));
    if (fd < 0) return out;
    // Chromium keeps the connection: the reply ends at its length.
    const std::string host = "127.0.0.1:" + std::to_string(devtoolsPort);
    kivo::test::sendAll(fd, "GET /json/list HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    std::string reply;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      const size_t head = reply.find("\r\n\r\n");
      const size_t length = reply.find("Content-Length:");
      if (head != std::string::npos && length != std::string::npos &&
          reply.size() >= head + 4 + std::strtoul(reply.c_str() + length + 15, nullptr, 10))
        break;
      pollfd p{fd, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      char buf[65536];
      ssize_t n = left.count() > 0 && poll(&p, 1, int(left.count())) == 1 ? read(fd, buf, sizeof buf) : 0;
      if (n <= 0) break;
      reply.append(buf, size_t(n));
    }
    close(fd);
    size_t at = reply.find('[');
    while (at != std::string::npos && (at = reply.find('{', at)) != std::string::npos) {
      const size_t end = reply.find('}', at);
      if (end == std::string::npos) break;
      const std::string object = reply.substr(at, end - at);
      if (jsonField(object, "type") == "page") out.push_back({jsonField(object, "title"), jsonField(object, "url")});
      at = end;
    }
    return out;
  }
  std::string tabList() {
    std::string out;
    for (const Tab& t : tabs()) out += "[" + t.title + " | " + t.url + "] ";
    return out;
  }
  // A system's kivo.conf and vexadaemon.conf in `folder`, each server on a
  // free port, the library folder one of the home's: its web port, or 0.
  int writeSystemConf(const std::string& folder, const std::string& libraries) {
    const int web = kivo::test::freePort(), daemon = kivo::test::freePort();
    auto line = [](const char* key, int port) { return std::string(key) + std::to_string(port) + "\n"; };
    const std::string kivoConf = line("HttpdPort :", web) + line("KivoPort :", kivo::test::freePort()) +
                                 line("KivoservPort :", kivo::test::freePort()) +
                                 line("KivohintPort :", kivo::test::freePort()) + line("VexaDaemon localhost:", daemon);
    const std::string daemonConf = line("WellKnownPort ", daemon) + "AnswerBroadcasts no\nLibraryPath \"" +
                                   home.file(libraries) + "\"\n";
    const bool written = kivo::test::writeFile(folder + "/kivo.conf", kivoConf) &&
                         kivo::test::writeFile(folder + "/vexadaemon.conf", daemonConf);
    return written ? web : 0;
  }
  // The launcher started, and its library view shown.
  void startWithView() {
    ASSERT_TRUE(launcher.start(KIVOMAIN, {}, env, logs.path()));
    ASSERT_TRUE(waitUntil([&] { return showsView(); }, kWaitLimit))
        << "no library view: " << tabList() << desktopState();
  }

  // A page loaded and titled: the library view at the address, or any
  // page whose title holds the text.
  bool isView(const Tab& t) const { return isViewAt(t, view); }
  static bool isViewAt(const Tab& t, const std::string& at) { return t.url == at || t.url.rfind(at + "?", 0) == 0; }
  bool showsView(const std::string& folder = "libraries") { return showsViewAt(view, folder); }
  bool showsViewAt(const std::string& at, const std::string& folder) {
    for (const Tab& t : tabs())
      if (isViewAt(t, at) && t.title.find(home.file(folder) + " [KIVOwin]") != std::string::npos) return true;
    return false;
  }
  bool showsTitle(const std::string& text) {
    for (const Tab& t : tabs())
      if (t.title.find(text) != std::string::npos) return true;
    return false;
  }
  size_t viewTabs() {
    size_t n = 0;
    for (const Tab& t : tabs()) n += isView(t);
    return n;
  }

  // Chromium's shown windows, by their titles (in UTF-8 only).
  std::vector<XWindow> chromiumWindows() {
    std::vector<XWindow> out;
    const std::string tail = " - Chromium";
    const Atom name = XInternAtom(peer, "_NET_WM_NAME", False), utf8 = XInternAtom(peer, "UTF8_STRING", False);
    for (XWindow w : windows()) {
      if (!w.viewable) continue;
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(peer, w.id, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
              Success &&
          data && format == 8)
        w.name.assign(reinterpret_cast<char*>(data), count);
      if (data) XFree(data);
      if (w.name.size() > tail.size() && w.name.compare(w.name.size() - tail.size(), tail.size(), tail) == 0)
        out.push_back(w);
    }
    return out;
  }
  // A Chromium window's title holds the text: its page is painted.
  bool windowShows(const std::string& text) {
    for (const XWindow& w : chromiumWindows())
      if (w.name.find(text) != std::string::npos) return true;
    return false;
  }
  // Chromium has painted a page of the system under its tool bars: the
  // left of the band where the first rows lie shows the pages' link blue.
  bool pagePainted() {
    for (const XWindow& w : chromiumWindows()) {
      kivo::test::Shot band = shoot(w.x, w.y + 100 * scale(), w.w / 2, 200 * scale(), "");
      for (uint32_t px : band.px) {
        const uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
        if (b > 120 && r < 60 && g < 120) return true;
      }
    }
    return false;
  }
  long pidOf(::Window w) { return property(w, XInternAtom(peer, "_NET_WM_PID", False)); }

  void shootScreen(const std::string& what) { shoot(0, 0, screenW(), screenH(), shotName(what)); }

  // The bar with the keyboard, as the user takes it: a click on a part of
  // it that no Chromium window covers (without a manager Chromium's window
  // lies over most of the screen, the bar under it).
  void takeBar() { takeBar(mainTitle); }
  void takeBar(const std::string& title) {
    XWindow bar;
    ASSERT_TRUE(waitShown(title, &bar)) << desktopState();
    std::optional<std::pair<int, int>> free;
    for (int y = bar.y + bar.h - 2; y > bar.y && !free; y -= 2)
      for (int x = bar.x + bar.w - 4; x > bar.x && !free; x -= 8) {
        bool covered = false;
        for (const XWindow& w : chromiumWindows())
          covered = covered || (x >= w.x && x < w.x + w.w && y >= w.y && y < w.y + w.h);
        if (!covered) free = std::make_pair(x, y);
      }
    ASSERT_TRUE(free) << "Chromium covers the whole bar: " << desktopState();
    ASSERT_TRUE(waitUntil([&] { return pointerFree(); }, kWaitLimit));
    click(free->first, free->second);
    ASSERT_TRUE(waitKeysReach(title)) << desktopState();
  }

  // "Show Library View" of the system its bar's title names: the item of
  // its tray icon's menu, or Alt+L on its bar.
  void showLibraryView(const std::string& title) {
    if (!withTray()) {
      ASSERT_NO_FATAL_FAILURE(takeBar(title));
      key(XK_l, XK_Alt_L);
      return;
    }
    std::optional<Geometry> icon = trayIcon(title);
    ASSERT_TRUE(icon) << "no icon of " << title << ": " << desktopState();
    ASSERT_TRUE(waitUntil([&] { return pointerFree(); }, kWaitLimit));
    click(icon->x + icon->w / 2, icon->y + icon->h / 2, 3);
    std::optional<XWindow> menu;
    ASSERT_TRUE(waitUntil([&] { return (menu = openMenu()).has_value(); }, kWaitLimit)) << "no menu at " << title;
    std::optional<POINT> item;
    ASSERT_TRUE(waitUntil(
        [&] {
          item = kivo::test::findText(shoot(*menu, shotName("menu")), "View", kivo::test::menuFont(),
                                      GetSysColor(COLOR_MENUTEXT));
          return item.has_value();
        },
        kWaitLimit))
        << "no legible Show Library View in " << shotName("menu") << " (" << logs.path() << ")";
    XTestFakeMotionEvent(peer, 0, item->x, item->y, 0);  // the item lights up under the pointer first
    click(*item);
    EXPECT_TRUE(waitUntil([&] { return !openMenu(); }, kWaitLimit));
  }

  // A page opened as the user opens one in the running Chromium.
  void openPage(const std::string& url) {
    ASSERT_EQ(kivo::test::run(env["BROWSER"], {url}, {{"DISPLAY", server->display()}, {"HOME", temp.path()}},
                              kWaitLimit)
                  .code,
              0);
  }

  // A library of the system opened in front (the frame set of its
  // documents), then another library folder in the preferences.
  void changeWithADocumentInFront() {
    ASSERT_NO_FATAL_FAILURE(openPage(view + "serv?DB=opsmanual.kvo"));
    ASSERT_TRUE(waitUntil(
        [&] {
          std::vector<Tab> t = tabs();
          return !t.empty() && t.front().url.find("kivoserv") != std::string::npos &&
                 t.front().title.find("[KIVOwin]") != std::string::npos;
        },
        kWaitLimit))
        << tabList();
    if (!withTray()) {
      ASSERT_NO_FATAL_FAILURE(takeBar());
    }
    ASSERT_NO_FATAL_FAILURE(changeLibrary(withTray(), mainTitle));
  }

  // Close on the bar (Alt+C), as the user ends the system; with a tray,
  // where the bar is hidden, the end as the session's.
  void closeSystem() {
    if (!withTray()) {
      ASSERT_NO_FATAL_FAILURE(takeBar());
      key(XK_c, XK_Alt_L);
    } else {
      ASSERT_TRUE(launcher.signal(SIGTERM));
    }
    EXPECT_EQ(launcher.wait(kWaitLimit).value_or(-1), 0) << launcher.err();
  }

  kivo::test::TempDir profile;
  kivo::test::Process users;
  int webPort = 0, devtoolsPort = 0;
  std::string mainTitle, view;
};

// The user's Chromium runs with a draft in one tab and, in front, a view
// of another library. The launcher's start leaves it whole and shows its
// own view as a tab there; a change of library with a document in front
// opens a new view beside it; Close leaves the browser, its window and
// every tab.
TEST_P(ChromiumX, TheUsersChromiumKeepsEveryTabThroughStartChangeAndClose) {
  ASSERT_NO_FATAL_FAILURE(startUsersChromium({"data:text/html,<title>Mail draft</title><textarea>Dear ABC</textarea>"}));
  // A view another system left, of another library: it is not this system's.
  ASSERT_NO_FATAL_FAILURE(openPage("data:text/html,<title>Libraries in /elsewhere [KIVOwin]</title>left"));
  ASSERT_TRUE(waitUntil([&] { return showsTitle("Libraries in /elsewhere"); }, kWaitLimit)) << tabList();
  std::vector<pid_t> before;
  ASSERT_TRUE(waitUntil([&] { return (before = chromiums()).size() == 1; }, kWaitLimit));

  ASSERT_NO_FATAL_FAILURE(startWithView());
  EXPECT_TRUE(users.running()) << "the start closed the user's Chromium";
  // The start's own Chromium hands its page over and ends.
  EXPECT_TRUE(waitUntil([&] { return chromiums() == before; }, kWaitLimit));
  EXPECT_TRUE(showsTitle("Mail draft")) << tabList();
  EXPECT_TRUE(showsTitle("Libraries in /elsewhere")) << tabList();
  shootScreen("users-start");

  ASSERT_NO_FATAL_FAILURE(changeWithADocumentInFront());
  EXPECT_TRUE(waitUntil([&] { return viewTabs() == 2 && showsView("libraries2"); }, kWaitLimit))
      << "no new library view after the change: " << tabList() << desktopState();
  EXPECT_TRUE(users.running()) << "the change closed the user's Chromium";
  EXPECT_TRUE(showsTitle("Mail draft")) << tabList();
  EXPECT_FALSE(shown("KIVO Error")) << desktopState();
  EXPECT_TRUE(waitUntil([&] { return windowShows(home.file("libraries2")) && pagePainted(); }, kWaitLimit))
      << desktopState();
  shootScreen("users-change");

  ASSERT_NO_FATAL_FAILURE(closeSystem());
  EXPECT_TRUE(users.running()) << "Close ended the user's Chromium";
  EXPECT_TRUE(waitUntil([&] { return chromiums() == before; }, kWaitLimit)) << tabList();
  EXPECT_TRUE(showsTitle("Mail draft")) << tabList();
  EXPECT_EQ(viewTabs(), 2u) << tabList();
  EXPECT_FALSE(chromiumWindows().empty()) << desktopState();
  shootScreen("users-close");
}

// No Chromium runs: the launcher starts one for the view, and the user
// opens a page of their own in it with typed text. A change of library
// with a document in front closes nothing and brings a view of the new
// library; Close leaves that Chromium with every tab; the next start
// brings the open view forward and opens no other.
TEST_P(ChromiumX, TheChromiumTheLauncherStartedKeepsTheUsersTabs) {
  ASSERT_NO_FATAL_FAILURE(startWithView());
  std::vector<pid_t> first;
  ASSERT_TRUE(waitUntil([&] { return (first = chromiums()).size() == 1; }, kWaitLimit));
  std::vector<XWindow> windows;
  ASSERT_TRUE(waitUntil([&] { return !(windows = chromiumWindows()).empty(); }, kWaitLimit)) << desktopState();
  if (windowManager()) {
    EXPECT_EQ(pidOf(windows.front().id), long(first.front()));
  }
  ASSERT_NO_FATAL_FAILURE(openPage("data:text/html,<title>Mail draft</title><textarea>Dear ABC</textarea>"));
  ASSERT_TRUE(waitUntil([&] { return showsTitle("Mail draft"); }, kWaitLimit)) << tabList();

  ASSERT_NO_FATAL_FAILURE(changeWithADocumentInFront());
  EXPECT_TRUE(waitUntil([&] { return viewTabs() == 2 && showsView("libraries2"); }, kWaitLimit))
      << "no library view of the new library after the change: " << tabList() << desktopState();
  EXPECT_EQ(chromiums(), first) << "the change closed the Chromium the launcher started";
  EXPECT_TRUE(showsTitle("Mail draft")) << tabList();
  EXPECT_FALSE(shown("KIVO Error")) << desktopState();
  EXPECT_TRUE(waitUntil([&] { return windowShows(home.file("libraries2")) && pagePainted(); }, kWaitLimit))
      << desktopState();
  shootScreen("own-change");

  const size_t pages = tabs().size();
  ASSERT_NO_FATAL_FAILURE(closeSystem());
  EXPECT_EQ(chromiums(), first) << "Close ended the Chromium the launcher started";
  EXPECT_TRUE(showsTitle("Mail draft")) << tabList();
  EXPECT_EQ(tabs().size(), pages) << tabList();
  shootScreen("own-close");

  // Another program's window over it, then the start.
  ASSERT_TRUE(waitUntil([&] { return !(windows = chromiumWindows()).empty(); }, kWaitLimit)) << desktopState();
  const ::Window chromium = windows.front().id;
  ASSERT_NO_FATAL_FAILURE(startBrowser());
  const ::Window other = browser->open("Weather in Kivotown - Browser", false, screenW() / 2, screenH() / 2);
  ASSERT_TRUE(waitUntil([&] { return above(other, chromium); }, kWaitLimit)) << desktopState();
  const size_t calls = browserCalls().size();
  ASSERT_TRUE(launcher.start(KIVOMAIN, {}, env, logs.path()));
  EXPECT_TRUE(waitUntil([&] { return above(chromium, other); }, kWaitLimit))
      << "the start did not bring the view: " << desktopState();
  EXPECT_TRUE(windowShows(home.file("libraries2"))) << desktopState();
  EXPECT_EQ(browserCalls().size(), calls) << "the start opened another view: " << tabList();
  EXPECT_EQ(viewTabs(), 2u) << tabList();
  shootScreen("own-restart");
}

// A server stops while the user reads in a full-screen Chromium: the
// question comes over it, legible, with the keyboard, and Return answers
// it (Restart).
TEST_P(ChromiumX, AStoppedServersQuestionComesOverAFullScreenChromium) {
  ASSERT_NO_FATAL_FAILURE(startWithView());
  std::vector<XWindow> windows;
  ASSERT_TRUE(waitUntil([&] { return !(windows = chromiumWindows()).empty(); }, kWaitLimit)) << desktopState();
  const ::Window page = windows.front().id;
  ASSERT_TRUE(waitUntil([&] { return pointerFree(); }, kWaitLimit));
  click(windows.front().x + windows.front().w / 2, windows.front().y + windows.front().h / 2);
  ASSERT_TRUE(waitUntil([&] { return hasFocus(page); }, kWaitLimit)) << "the page has no keyboard";
  // Full screen is the manager's to give; without one the page lies over
  // most of the screen as it is.
  if (windowManager()) {
    key(XK_F11);
    ASSERT_TRUE(waitUntil(
        [&] {
          Geometry g = geometry(page);
          return g.w == screenW() && g.h == screenH();
        },
        kWaitLimit))
        << "Chromium is not full screen: " << desktopState();
  }

  const std::string hintPid = temp.file("KIVO_TMP/kivohint.pid");
  ASSERT_TRUE(kivo::test::fileExists(hintPid));
  kivo::platform::stopProcesses(kivo::test::processesOfExecutable(home.file("kivohint")),
                                std::chrono::milliseconds(2000));
  std::remove(hintPid.c_str());
  XWindow box;
  EXPECT_TRUE(waitUntil(
      [&] {
        auto b = shown("KIVO Process Monitor");
        if (b) box = *b;
        return b && hasFocus(b->id);
      },
      kWaitLimit))
      << "the question has not the keyboard: " << desktopState();
  HFONT font = kivo::test::dialogFont(GetParam().dpi);
  auto restart = waitText("KIVO Process Monitor", kivo::test::inkOf("Restart", font), GetSysColor(COLOR_BTNTEXT),
                          shotName("over-full-screen"));
  DeleteObject(font);
  EXPECT_TRUE(restart) << "the question is hidden under Chromium";
  key(XK_Return);
  EXPECT_TRUE(waitUntil([&] { return !shown("KIVO Process Monitor"); }, kWaitLimit));
  EXPECT_TRUE(waitUntil([&] { return kivo::test::fileExists(hintPid); }, kWaitLimit)) << "kivohint was not restarted";
  EXPECT_TRUE(launcher.running());
}

INSTANTIATE_TEST_SUITE_P(Desktops, ChromiumX, ::testing::ValuesIn(desks()), deskName);

// A second system beside the fixture's: a temp folder, ports and library
// folder of its own, the same install folder and the same Chromium.
class TwoSystemsChromiumX : public ChromiumX {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ChromiumX::SetUp());
    const std::string tmp = secondTemp.file("KIVO_TMP");
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    secondPort = writeSystemConf(tmp, "libraries2");
    ASSERT_NE(secondPort, 0);
    secondEnv = env;
    secondEnv["KIVO_TMP"] = tmp;
    secondTitle = "Kivo - localhost:" + std::to_string(secondPort);
    secondView = "http://localhost:" + std::to_string(secondPort) + "/kivo";
  }
  void TearDown() override {
    second.stop(std::chrono::milliseconds(5000));
    ChromiumX::TearDown();
  }
  // Another window over Chromium, as the user brings it (without a
  // manager, raised by itself).
  void bringOver(::Window over, ::Window under) {
    if (windowManager()) {
      activateAsUser(over);
    } else {
      XRaiseWindow(peer, over);
      XFlush(peer);
    }
    ASSERT_TRUE(waitUntil([&] { return above(over, under); }, kWaitLimit)) << desktopState();
  }
  // The second system started, and its library view shown.
  void startSecondWithView() {
    ASSERT_TRUE(second.start(KIVOMAIN, {}, secondEnv, logs.path()));
    ASSERT_TRUE(waitUntil([&] { return showsViewAt(secondView, "libraries2"); }, kWaitLimit))
        << "no library view of the second system: " << tabList() << second.err();
  }
  size_t viewsAt(const std::string& at) {
    size_t n = 0;
    for (const Tab& t : tabs()) n += isViewAt(t, at);
    return n;
  }
  size_t callsFor(const std::string& at) {
    std::vector<std::string> calls = browserCalls();
    return size_t(std::count(calls.begin(), calls.end(), at));
  }

  kivo::test::TempDir secondTemp;
  kivo::test::Process second;
  std::map<std::string, std::string> secondEnv;
  int secondPort = 0;
  std::string secondTitle, secondView;
};

// The first system's launcher started Chromium; the second system's view
// came into it as a tab. The second's "Show Library View" brings its own
// view forward and adds no tab, each time; the first's, with the second's
// view in front, does not take that view for its own and opens a view of
// its own address, also after a change to the second's library folder;
// the first's Close leaves every tab, the second's too.
TEST_P(TwoSystemsChromiumX, EachSystemFindsOnlyItsOwnViewInOneChromium) {
  ASSERT_NO_FATAL_FAILURE(startWithView());
  std::vector<pid_t> chromium;
  ASSERT_TRUE(waitUntil([&] { return (chromium = chromiums()).size() == 1; }, kWaitLimit));
  ASSERT_NO_FATAL_FAILURE(startSecondWithView());
  EXPECT_TRUE(waitUntil([&] { return chromiums() == chromium; }, kWaitLimit))
      << "the second start's Chromium kept running beside the first";
  std::vector<XWindow> windows;
  ASSERT_TRUE(waitUntil([&] { return (windows = chromiumWindows()).size() == 1; }, kWaitLimit)) << desktopState();
  const ::Window page = windows.front().id;
  ASSERT_TRUE(waitUntil([&] { return windowShows(home.file("libraries2") + " [KIVOwin]"); }, kWaitLimit))
      << desktopState();
  ASSERT_NO_FATAL_FAILURE(startBrowser());
  const ::Window other = browser->open("Weather in Kivotown - Browser", false, screenW() / 2, screenH() / 2);

  // Each time another window comes over it, the second system brings its
  // view back, and opens none.
  for (int round = 0; round < 2; ++round) {
    ASSERT_NO_FATAL_FAILURE(bringOver(other, page));
    ASSERT_NO_FATAL_FAILURE(showLibraryView(secondTitle));
    EXPECT_TRUE(waitUntil([&] { return above(page, other); }, kWaitLimit))
        << "the second system's view did not come: " << desktopState();
    EXPECT_EQ(callsFor(secondView), 1u) << "the second system opened another view: " << tabList();
    EXPECT_EQ(viewsAt(secondView), 1u) << tabList();
  }
  shootScreen("two-second-view");

  // The first system's view lies behind the second's in the one window,
  // out of sight: a view of the first's own address opens, over the
  // second's, which is not taken for it.
  ASSERT_NO_FATAL_FAILURE(bringOver(other, page));
  ASSERT_NO_FATAL_FAILURE(showLibraryView(mainTitle));
  EXPECT_TRUE(waitUntil([&] { return callsFor(view) == 2 && viewsAt(view) == 2; }, kWaitLimit))
      << "the first system opened no view of its own: " << tabList();
  EXPECT_TRUE(waitUntil([&] { return windowShows(home.file("libraries") + " [KIVOwin]") && above(page, other); },
                        kWaitLimit))
      << desktopState();
  EXPECT_FALSE(shown("KIVO Message")) << desktopState();
  EXPECT_EQ(viewsAt(secondView), 1u) << tabList();
  shootScreen("two-first-view");

  // The user brings the second system's view in front again, and the first
  // system changes to the second's library folder: their views' titles
  // differ only in the address, and the first opens a view of its own
  // rather than asking for the second's to be refreshed.
  ASSERT_NO_FATAL_FAILURE(openPage(secondView));
  ASSERT_TRUE(waitUntil([&] { return viewsAt(secondView) == 2 && windowShows(home.file("libraries2")); }, kWaitLimit))
      << tabList();
  ASSERT_NO_FATAL_FAILURE(changeLibrary(withTray(), mainTitle));
  EXPECT_TRUE(waitUntil([&] { return callsFor(view) == 3 && showsViewAt(view, "libraries2"); }, kWaitLimit))
      << "no view of the new library at the first system's address: " << tabList() << desktopState();
  EXPECT_FALSE(shown("KIVO Message")) << desktopState();
  EXPECT_EQ(viewsAt(secondView), 2u) << tabList();
  EXPECT_TRUE(waitUntil(
      [&] { return windowShows(":" + std::to_string(webPort) + " - Chromium") && pagePainted(); }, kWaitLimit))
      << desktopState();
  shootScreen("two-same-folder");

  // The first system's end closes no tab.
  const size_t pages = tabs().size();
  ASSERT_NO_FATAL_FAILURE(closeSystem());
  EXPECT_EQ(chromiums(), chromium) << "Close ended the Chromium";
  EXPECT_EQ(tabs().size(), pages) << tabList();
  EXPECT_EQ(viewsAt(secondView), 2u) << "the first system's Close closed the second's views: " << tabList();
  EXPECT_TRUE(second.running()) << second.err();
  shootScreen("two-first-closed");
}

// The second system runs, its view in Chromium; the first system's library
// folder is gone, and at its start the user chooses the second's folder in
// the preferences. The first opens a view of its own, and does not take
// the second's, whose title differs from its own only in the address.
TEST_P(TwoSystemsChromiumX, AStartThatWaitsForAFolderOpensItsOwnViewBesideAnotherSystemsOfIt) {
  ASSERT_NO_FATAL_FAILURE(startSecondWithView());
  ASSERT_EQ(rename(home.file("libraries").c_str(), home.file("gone").c_str()), 0);
  ASSERT_TRUE(launcher.start(KIVOMAIN, {}, env, logs.path()));
  ASSERT_TRUE(waitKeysReach("KIVO Error")) << desktopState();
  key(XK_Return);
  ASSERT_TRUE(waitShown("KIVO Preferences")) << desktopState();
  // The sheet is open: the folder with a 2 in it, and OK.
  ASSERT_NO_FATAL_FAILURE(changeLibrary(withTray(), mainTitle));
  EXPECT_TRUE(waitUntil([&] { return callsFor(view) == 1 && showsViewAt(view, "libraries2"); }, kWaitLimit))
      << "no view of the chosen library at the first system's address: " << tabList() << desktopState();
  EXPECT_FALSE(shown("KIVO Message")) << "the second system's view was taken for the first's: " << desktopState();
  EXPECT_EQ(viewsAt(secondView), 1u) << tabList();
  EXPECT_TRUE(waitUntil(
      [&] { return windowShows(":" + std::to_string(webPort) + " - Chromium") && pagePainted(); }, kWaitLimit))
      << desktopState();
  shootScreen("two-start-waits");
}

// Two of the desktops, to stay quick: each system's icon in the tray.
INSTANTIATE_TEST_SUITE_P(Desktops, TwoSystemsChromiumX,
                         ::testing::Values(Desk{"OpenboxWithTray", launchertest::kOpenbox, true, 96},
                                           Desk{"FluxboxWithTray", launchertest::kFluxbox, true, 96}),
                         deskName);

}  // namespace
