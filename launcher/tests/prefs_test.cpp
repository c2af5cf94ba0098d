// The preferences sheet on the headless screen, driven by injected clicks
// and keys, and what its OK does to the configuration and the servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "daemon/core/config.h"
#include "launcher/prefs.h"
#include "launcher/tests/launcherfixture.h"
#include "launcher/versions.h"

namespace {

using namespace launchertest;

using Step = std::function<void(TKivoPrefDlg& sheet)>;

// Runs one step on each opening of the sheet, once its modal loop is up:
// the loop offers every message to the message-filter hooks. A sheet that
// opens with no step left is a fault: it is cancelled and the program
// ends, so that the test cannot wait for ever.
class SheetScript {
 public:
  SheetScript(TKivoWin*& win, std::deque<Step> steps) : win_(win), steps_(std::move(steps)) {
    current = this;
    hook_ = SetWindowsHookExA(WH_MSGFILTER, Filter, nullptr, GetCurrentThreadId());
  }
  ~SheetScript() {
    UnhookWindowsHookEx(hook_);
    current = nullptr;
  }
  SheetScript(const SheetScript&) = delete;
  SheetScript& operator=(const SheetScript&) = delete;
  int openings = 0;
  bool done() const { return steps_.empty(); }

 private:
  // The step waits for a marker posted behind what the opening itself
  // posted (the pages' first commands), so it sees the sheet as a user
  // would; the marker is taken out of the dialog's loop.
  static constexpr UINT kStepMarker = WM_USER + 0x377;
  static LRESULT Filter(int code, WPARAM wParam, LPARAM lParam) {
    SheetScript* s = current;
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == MSGF_DIALOGBOX && s && s->win_ && s->win_->Prefs().sheet()) {
      TKivoPrefDlg& sheet = *s->win_->Prefs().sheet();
      HWND h = sheet.hWnd;
      if (msg && msg->hwnd == h && msg->message == kStepMarker) {
        if (s->steps_.empty()) {
          ADD_FAILURE() << "the preferences opened once more than expected";
          PostMessageA(h, WM_CLOSE, 0, 0);
          s->win_->PostCmd(CM_EXIT, 0);
        } else {
          Step step = std::move(s->steps_.front());
          s->steps_.pop_front();
          kivo::ui::pumpUntilIdle();  // the pages' paints
          step(sheet);
        }
        return 1;
      }
      if (h && h != s->last_ && IsWindowVisible(h)) {
        s->last_ = h;
        ++s->openings;
        PostMessageA(h, kStepMarker, 0, 0);
      }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static inline SheetScript* current = nullptr;
  TKivoWin*& win_;
  std::deque<Step> steps_;
  HWND last_ = nullptr;
  HHOOK hook_;
};

HWND Page(TKivoPrefDlg& sheet, int index) {
  return sheet.ppChildDlg && sheet.ppChildDlg[index] ? sheet.ppChildDlg[index]->hWnd : nullptr;
}

std::string ItemText(HWND dlg, int id) {
  char text[4096] = "";
  GetDlgItemTextA(dlg, id, text, sizeof text);
  return text;
}

bool Enabled(HWND dlg, int id) { return IsWindowEnabled(GetDlgItem(dlg, id)) != 0; }

// A click of the left button in the middle of a dialog item.
void Click(HWND dlg, int id) {
  RECT r;
  GetWindowRect(GetDlgItem(dlg, id), &r);
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  kivo::ui::injectMouse(WM_LBUTTONDOWN, p);
  kivo::ui::injectMouse(WM_LBUTTONUP, p);
  kivo::ui::pumpUntilIdle();
}

// Replaces the text of an edit field as a user would: focus, select all, type.
void Type(HWND dlg, int id, const std::string& text) {
  HWND edit = GetDlgItem(dlg, id);
  SetFocus(edit);
  SendMessageA(edit, EM_SETSEL, 0, -1);
  for (char c : text) {
    kivo::ui::injectKey(0, true, std::string(1, c));
    kivo::ui::injectKey(0, false);
  }
  kivo::ui::pumpUntilIdle();
}

void Ok(TKivoPrefDlg& sheet) { Click(sheet.hWnd, IDOK); }
void Cancel(TKivoPrefDlg& sheet) { Click(sheet.hWnd, IDCANCEL); }

std::string DaemonLibrary(const std::string& conf) {
  kivo::daemon::Config config(conf);
  config.registerKeywords(kivo::daemon::daemonKeywords());
  config.readFile();
  return config.text("LibraryPath").value_or("(none)");
}

class Preferences : public Supervisor {
 protected:
  // Opens the sheet on a page as the tray menu would, and runs it.
  void open(int command, std::deque<Step> steps, int expectedOpenings = -1) {
    SheetScript script(win, std::move(steps));
    int wanted = expectedOpenings < 0 ? 1 : expectedOpenings;
    win->PostCmd(command, 0);
    kivo::ui::pumpUntilIdle();
    EXPECT_EQ(script.openings, wanted);
    EXPECT_TRUE(script.done());
  }
  size_t browserCount() { return lines(browserLog).size(); }
  kivo::test::TempDir other;
};

TEST_F(Preferences, TheChoiceEnablesOnlyItsFields) {
  start();
  bool checked = false;
  open(CM_PREFERENCES, {[&](TKivoPrefDlg& sheet) {
         HWND page = Page(sheet, 0);
         ASSERT_TRUE(page);
         EXPECT_TRUE(IsWindowVisible(page));
         EXPECT_EQ(ItemText(page, IDC_DB_DIR), libraries.path());
         EXPECT_EQ(ItemText(page, IDC_DB_CONFFILE), home.path() + "/sys_structure.conf");
         EXPECT_EQ(ItemText(page, IDC_DB_DEFAULT), "subsyst.conf");
         struct Case {
           int click;
           bool dir, conf, def;
         } cases[] = {
             {0, true, false, false},  // as opened: "Single directory"
             {IDC_DB_MULTIPLE, false, true, true},
             {IDC_DB_SINGLE, true, false, false},
         };
         for (const Case& c : cases) {
           if (c.click) Click(page, c.click);
           EXPECT_EQ(Enabled(page, IDC_DB_DIR), c.dir) << c.click;
           EXPECT_EQ(Enabled(page, IDC_DB_CONFFILE), c.conf) << c.click;
           EXPECT_EQ(Enabled(page, IDC_DB_DEFAULT), c.def) << c.click;
         }
         checked = true;
         Cancel(sheet);
       }});
  EXPECT_TRUE(checked);
  // Cancelled without a change: nothing is restarted and no page comes
  // forward. The help opened next is the only page after the start page
  // (a page opened at the cancel would have been asked for before it).
  EXPECT_EQ(win->Supervisor().starts(SRV_KIVOVEXA), 1);
  EXPECT_FALSE(quit());
  win->ShowHelp(HELP_CONTEXT, HELP_KIVO_WINDOW);
  ASSERT_TRUE(waitUntil([&] { return browserCount() >= 2; }, 30s));
  std::vector<std::string> calls = lines(browserLog);
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.find("AC=HELP") != std::string::npos; }),
            1);
}

TEST_F(Preferences, AConfigurationFileLibraryOpensWithMultipleDirectories) {
  const std::string conf = libraries.file("plant.conf");
  ASSERT_TRUE(writeFile(conf, "Name: KVO-Plant\nLabel: Plant\nLevel: 0\nPath: " + libraries.path() + "\n"));
  installConf("vexadaemon.conf", "LibraryPath \"" + conf + "\"\n");
  start();
  open(CM_PREFERENCES_LIBRARY, {[&](TKivoPrefDlg& sheet) {
         HWND page = Page(sheet, 0);
         EXPECT_EQ(IsDlgButtonChecked(page, IDC_DB_MULTIPLE), unsigned(BST_CHECKED));
         EXPECT_EQ(ItemText(page, IDC_DB_CONFFILE), conf);
         EXPECT_EQ(ItemText(page, IDC_DB_DIR), kivo::platform::defaultLibraryFolder());
         EXPECT_FALSE(Enabled(page, IDC_DB_DIR));
         Cancel(sheet);
       }});
}

TEST_F(Preferences, ANewFolderRestartsOnlyTheDaemonAndOpensTheLibraryView) {
  start();
  open(CM_PREFERENCES, {[&](TKivoPrefDlg& sheet) {
         Type(Page(sheet, 0), IDC_DB_DIR, other.path() + "/");
         Ok(sheet);
       }});
  EXPECT_FALSE(quit());
  EXPECT_TRUE(boxes.empty()) << boxes[0];
  EXPECT_EQ(DaemonLibrary(tmp + "/vexadaemon.conf"), other.path());
  EXPECT_EQ(win->Supervisor().starts(SRV_KIVOVEXA), 2);
  for (int s : {SRV_KIVO, SRV_KIVOSERV, SRV_KIVOHINT, SRV_KIVOWEB}) EXPECT_EQ(win->Supervisor().starts(s), 1) << kServers[s];
  ASSERT_TRUE(waitUntil([&] { return browserCount() == 2; }, 30s));
  EXPECT_EQ(lines(browserLog)[1], "1|http://localhost:9032/kivo");
}

TEST_F(Preferences, EucJpRestartsOnlyKivoservAndTheBoxShowsWhatKivoConfChooses) {
  start();
  const std::string conf = tmp + "/kivo.conf";
  // kivoserv is running again by the time its note shows: pages load while
  // the user reads it.
  std::vector<int> startsAtTheNote;
  kivo::ui::setMessageBoxHandler([&](HWND, const char* text, const char* title, UINT) {
    boxes.push_back(std::string(title ? title : "") + ": " + text);
    startsAtTheNote.push_back(win->Supervisor().starts(SRV_KIVOSERV));
    return IDOK;
  });
  for (int round : {1, 2}) {
    SCOPED_TRACE(round);
    boxes.clear();
    startsAtTheNote.clear();
    open(CM_PREFERENCES, {[&](TKivoPrefDlg& sheet) {
           HWND page = Page(sheet, 0);
           EXPECT_EQ(IsDlgButtonChecked(page, IDC_DB_JAPANESE), unsigned(round == 1 ? BST_UNCHECKED : BST_CHECKED));
           Click(page, IDC_DB_JAPANESE);
           Ok(sheet);
         }});
    EXPECT_FALSE(quit());
    EXPECT_EQ(win->Supervisor().starts(SRV_KIVOSERV), 1 + round);
    for (int s : {SRV_KIVOVEXA, SRV_KIVO, SRV_KIVOHINT, SRV_KIVOWEB}) EXPECT_EQ(win->Supervisor().starts(s), 1) << kServers[s];
    EXPECT_EQ(readFile(conf).find("CharEncoding") != std::string::npos, round == 1);
    EXPECT_EQ(readFile(conf).find("LanguageCodes") != std::string::npos, round == 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].find("KIVO Info: For this character encoding change to take effect"), 0u) << boxes[0];
    EXPECT_EQ(startsAtTheNote, std::vector<int>{1 + round}) << "kivoserv was not started before the note";
  }
}

TEST_F(Preferences, ATempConfigurationPathIsRememberedExpanded) {
  ASSERT_TRUE(kivo::platform::makeFolders(other.path() + "/sys"));
  const std::string conf = other.path() + "/sys/kvo.conf";
  ASSERT_TRUE(writeFile(conf, "Name: KVO-Plant\nLabel: Plant\n"));
  env.set("TEMP", other.path());
  start();
  open(CM_PREFERENCES, {[&](TKivoPrefDlg& sheet) {
         HWND page = Page(sheet, 0);
         Click(page, IDC_DB_MULTIPLE);
         Type(page, IDC_DB_CONFFILE, "%TEMP%\\sys\\kvo.conf");
         Ok(sheet);
       }});
  EXPECT_EQ(win->Prefs().confProposal(), conf);
  EXPECT_EQ(DaemonLibrary(tmp + "/vexadaemon.conf"), conf);
  EXPECT_NE(readFile(tmp + "/vexadaemon.conf").find("ServerComment\t\"#Libraries in KVO-Plant\""), std::string::npos);
  // The next opening proposes it.
  open(CM_PREFERENCES, {[&](TKivoPrefDlg& sheet) {
         EXPECT_EQ(ItemText(Page(sheet, 0), IDC_DB_CONFFILE), conf);
         Cancel(sheet);
       }});
}

TEST_F(Preferences, APathWithAQuoteIsRefusedAndTheFileStays) {
  start();
  const std::string before = readFile(tmp + "/vexadaemon.conf");
  open(CM_PREFERENCES, {[&](TKivoPrefDlg& sheet) {
         Type(Page(sheet, 0), IDC_DB_DIR, other.path() + "/a\"b");
         Ok(sheet);
       }});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].find("KIVO Error: vexadaemon.conf cannot hold"), 0u) << boxes[0];
  EXPECT_EQ(readFile(tmp + "/vexadaemon.conf"), before);
  EXPECT_EQ(win->Supervisor().starts(SRV_KIVOVEXA), 1);
  EXPECT_FALSE(quit());
}

TEST_F(Preferences, AMissingLibraryAtStartOpensThePreferencesAndAGoodFolderStartsAllFive) {
  installConf("vexadaemon.conf", "LibraryPath \"" + libraries.file("gone") + "\"\n");
  SheetScript script(win, {[&](TKivoPrefDlg& sheet) {
                       EXPECT_EQ(ItemText(Page(sheet, 0), IDC_DB_DIR), libraries.file("gone"));
                       Type(Page(sheet, 0), IDC_DB_DIR, other.path());
                       Ok(sheet);
                     }});
  start();
  EXPECT_EQ(script.openings, 1);
  EXPECT_FALSE(quit());
  ASSERT_EQ(boxes.size(), 1u);  // the first "was not found"
  for (int s = 0; s < SRV_COUNT; ++s) EXPECT_EQ(running(s), 1) << kServers[s];
  EXPECT_EQ(win->Supervisor().starts(SRV_KIVOVEXA), 1);
  EXPECT_EQ(DaemonLibrary(tmp + "/vexadaemon.conf"), other.path());
  EXPECT_EQ(int(win->Supervisor().pending()), 0);
}

TEST_F(Preferences, AMissingLibraryIsNamedNothingStartsAndAnExitFromTheSheetEndsAll) {
  installConf("vexadaemon.conf", "LibraryPath \"" + libraries.file("gone") + "\"\n");
  SheetScript script(win, {[&](TKivoPrefDlg&) {
                       ASSERT_EQ(boxes.size(), 1u);
                       EXPECT_EQ(boxes[0], "KIVO Error: " + libraries.file("gone") +
                                               " was not found. \n\n Please specify a correct directory path in the "
                                               "Preferences window.");
                       for (int s = 0; s < SRV_COUNT; ++s) EXPECT_EQ(win->Supervisor().starts(s), 0) << kServers[s];
                       win->PostCmd(CM_EXIT, 0);
                     }});
  start();
  EXPECT_EQ(script.openings, 1);
  EXPECT_TRUE(quit());
  EXPECT_TRUE(nothingRuns());
}

// Cancel while the start waits for a usable library: no endless return of
// the error and the sheet; the user is asked, and OK ends KIVO.
TEST_F(Preferences, CancelWhileTheStartWaitsForALibraryAsksAndEndsKivo) {
  installConf("vexadaemon.conf", "LibraryPath \"" + libraries.file("gone") + "\"\n");
  SheetScript script(win, {[&](TKivoPrefDlg& sheet) { Cancel(sheet); }});
  start();
  EXPECT_EQ(script.openings, 1);
  ASSERT_EQ(boxes.size(), 2u);  // "was not found", then the question
  EXPECT_EQ(boxes[1],
            "KIVO: KIVO cannot start without a library directory it can use.\n\nClick OK to exit KIVO, or Cancel to "
            "choose a directory in the Preferences window.");
  EXPECT_TRUE(quit());
  EXPECT_TRUE(nothingRuns());
  for (int s = 0; s < SRV_COUNT; ++s) EXPECT_EQ(win->Supervisor().starts(s), 0) << kServers[s];
}

// A library folder that is a link loop is named as such, with what to do
// about it on this system.
TEST_F(Preferences, ALibraryFolderThatIsALinkLoopIsNamedSo) {
  const std::string loop = libraries.file("loop");
  ASSERT_EQ(::symlink("loop", loop.c_str()), 0);
  installConf("vexadaemon.conf", "LibraryPath \"" + loop + "\"\n");
  SheetScript script(win, {[&](TKivoPrefDlg&) {
                       ASSERT_EQ(boxes.size(), 1u);
                       EXPECT_EQ(boxes[0], "KIVO Error: " + loop +
                                               " is a symbolic link that leads back to itself (a link loop), so "
                                               "the KIVO library scanner cannot reach a folder there.\n\nPoint "
                                               "the link at an existing folder, or specify another directory path "
                                               "in the Preferences window.");
                       win->PostCmd(CM_EXIT, 0);
                     }});
  start();
  EXPECT_EQ(script.openings, 1);
  EXPECT_TRUE(quit());
  EXPECT_TRUE(nothingRuns());
}

TEST_F(Preferences, AboutPageShowsTheBuiltInReleaseOnlyWhereTheInstalledOneDiffers) {
  ASSERT_TRUE(kivo::platform::makeFolders(tmp));
  ASSERT_TRUE(writeFile(tmp + "/kivoweb.version", "KVX 172 1143/1 R09Z\n"));
  start();
  boxes.clear();
  // The start's own opening of the library view is on record first.
  ASSERT_TRUE(waitUntil([&] { return browserCount() == 1; }, 30s));
  size_t browsed = browserCount();
  open(CM_ABOUT, {[&](TKivoPrefDlg& sheet) {
         HWND page = Page(sheet, 1);
         EXPECT_TRUE(IsWindowVisible(page));
         EXPECT_FALSE(IsWindowVisible(Page(sheet, 0)));
         EXPECT_EQ(ItemText(page, IDC_ABOUT_KIVOWEB), "KVX 172 1143/1 R09Z");
         EXPECT_EQ(ItemText(page, 1541), "R12A");
         EXPECT_EQ(ItemText(page, IDC_ABOUT_KIVO + 1), ExpectedVersion("kivoserv"));
         for (int id = 1537; id <= 1540; ++id) EXPECT_EQ(ItemText(page, id), " ") << id;
         EXPECT_EQ(ItemText(page, IDC_ABOUT_NUMBER), "KVO 112 3001/1");
         // Two double clicks on the logo show the second icon, two more
         // hide it; a click on it asks whether to show the window.
         HWND secret = GetDlgItem(page, IDC_ABOUT_SECRET);
         EXPECT_FALSE(IsWindowVisible(secret));
         for (bool shown : {true, false}) {
           for (int i = 0; i < 4; ++i) Click(page, IDC_ABOUT_LOGO);
           EXPECT_EQ(IsWindowVisible(secret) != 0, shown);
           if (shown) {
             Click(page, IDC_ABOUT_SECRET);
             EXPECT_EQ(boxes, std::vector<std::string>{"KIVO: Show the Kivo window?"});
           }
           clock.advance(1000);
         }
         // Click, click, double click: the logo window.
         EXPECT_FALSE(FindWindowA("KivoLogoWin", nullptr));
         Click(page, IDC_ABOUT_LOGO);
         clock.advance(1000);
         Click(page, IDC_ABOUT_LOGO);
         clock.advance(1000);
         Click(page, IDC_ABOUT_LOGO);
         Click(page, IDC_ABOUT_LOGO);
         HWND logo = FindWindowA("KivoLogoWin", nullptr);
         EXPECT_TRUE(logo);
         if (logo) DestroyWindow(logo);
         Cancel(sheet);
       }});
  // Cancelled on the About page: nothing is checked or opened.
  EXPECT_EQ(browserCount(), browsed);
  EXPECT_EQ(win->Prefs().settings().iLastPage, 1);
}

TEST_F(Preferences, ASecondOpeningWhileTheSheetRunsReturnsAtOnce) {
  start();
  int second = -1;
  open(CM_PREFERENCES, {[&](TKivoPrefDlg& sheet) {
         second = win->Preferences(1);
         EXPECT_EQ(win->Prefs().sheet(), &sheet);
         Cancel(sheet);
       }});
  EXPECT_EQ(second, 0);
}

TEST_F(Preferences, ExitWhileTheSheetRunsClosesItAndStopsEverything) {
  start();
  open(CM_PREFERENCES, {[&](TKivoPrefDlg&) { win->PostCmd(CM_EXIT, 0); }});
  EXPECT_TRUE(quit());
  EXPECT_EQ(win->Prefs().sheet(), nullptr);
  EXPECT_TRUE(nothingRuns());
}

}  // namespace
