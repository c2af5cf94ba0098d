/*
 * Builds the preferences sheet, runs it and then applies what the user changed. run() fills
 * settings_ from the current configuration, lets the sheet edit it through control maps, and
 * compares the result with copies taken beforehand: a new encoding restarts kivoserv, a new
 * library path goes to the host's moveLibrary. The Library page enables the fields that suit the
 * chosen mode, and the About page shows versions and follows the clicks on its logo. Only one run
 * at a time is allowed, and exitPending() is asked again between the longer steps because an exit
 * can arrive meanwhile.
 */
#include "launcher/prefs.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "base/util/version.h"
#include "launcher/appsetup.h"
#include "launcher/confwriter.h"
#include "launcher/supervisor.h"
#include "launcher/splash.h"
#include "launcher/versions.h"
#include "ruvo/control.h"
#include "ruvo/edit.h"
#include "ruvo/filedlg.h"

namespace {

// Trailing slashes (and a trailing "/.") name the same folder.
std::string PlainFolder(std::string path) {
  // Both endings are stripped in turns: "/a/b/./" becomes "/a/b/.", then "/a/b". The size tests
  // keep a lone "/" from becoming empty.
  for (;;) {
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    else if (path.size() > 2 && path.compare(path.size() - 2, 2, "/.") == 0) path.resize(path.size() - 2);
    else return path;
  }
}

// The build date as the About page shows it: century, year, month, day.
std::string BuildDate() {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  char month[4] = {};
  int day = 0, year = 0;
  // __DATE__ has the form "Mar  5 2024". "Mar" stands at offset 6 of kMonths, and 6 / 3 + 1 gives
  // month 3; the result is "2024-03-05".
  std::sscanf(__DATE__, "%3s %d %d", month, &day, &year);
  const char* at = std::strstr(kMonths, month);
  int m = at ? int(at - kMonths) / 3 + 1 : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%d%02d-%02d-%02d", year / 100, year % 100, m, day);
  return text;
}

// The release is the text after the last blank of a version line.
std::string ReleaseOf(const std::string& version) { return version.substr(version.rfind(' ') + 1); }

// Notifications of the logo icon, two bits each: a click, a double click.
constexpr unsigned kClick = 1, kDouble = 2;
// The oldest click ends in the highest bits. Click, click, click, double gives 64 + 16 + 4 + 2 =
// 86.
constexpr unsigned Sequence(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 6 | b << 4 | c << 2 | d; }
// Click, click, double click: the logo window. Two double clicks: the
// second icon comes or goes.
constexpr unsigned kLogoSequence = Sequence(kClick, kClick, kClick, kDouble);
// A double click is reported as a click and then a double click, so two of them make four
// notifications: 64 + 32 + 4 + 2 = 102.
constexpr unsigned kIconSequence = Sequence(kClick, kDouble, kClick, kDouble);

}  // namespace

// --- The sheet --------------------------------------------------------------------

TKivoPrefDlg::TKivoPrefDlg(TWin* main, const ServerSupervisor* servers, TSheetMap* map)
    : TSheetDlg(main, 2, IDC_PREF_TABS, map, CW_USEDEFAULT, CW_USEDEFAULT), pMain(main), pServers(servers) {}

TKivoPrefDlg::~TKivoPrefDlg() = default;

int TKivoPrefDlg::Other(TMsg& msg) { return TSheetDlg::Other(msg); }

int TKivoPrefDlg::InitDlg(int focusId, int code) { return TSheetDlg::InitDlg(focusId, code); }

// --- The Library page -----------------------------------------------------------------

TKivoDbDlg::~TKivoDbDlg() = default;

TChildDlg* TKivoDbDlg::New(const char* resource, TWin* parent, TControlMap* map) {
  return new TKivoDbDlg(resource, parent, map);
}

int TKivoDbDlg::InitDlg(int focusId, int code) {
  // Posted, so it is handled only after this function has returned and the base class has done its
  // part; CM_DB_INIT then reads the radio buttons.
  PostMessageA(hWnd, WM_COMMAND, MAKEWPARAM(CM_DB_INIT, 0), 0);
  return TChildDlg::InitDlg(focusId, code);
}

int TKivoDbDlg::Command(int id, UINT code) {
  switch (id) {
    case CM_DB_INIT:
      // The checked button's own command is sent to the page, so the rule for enabling the fields
      // stands in one place, for the start and for clicks alike.
      PostMessageA(hWnd, WM_COMMAND,
                   MAKEWPARAM(DlgButtonChecked(IDC_DB_SINGLE) == BST_CHECKED ? IDC_DB_SINGLE : IDC_DB_MULTIPLE, 0), 0);
      return 1;
    case IDC_DB_MULTIPLE:
    case IDC_DB_SINGLE:
      EnableDlgItem(IDC_DB_DIR, id == IDC_DB_SINGLE);
      EnableDlgItem(IDC_DB_CONFFILE, id == IDC_DB_MULTIPLE);
      EnableDlgItem(IDC_DB_DEFAULT, id == IDC_DB_MULTIPLE);
      return TChildDlg::Command(id, code);
    case IDC_DB_BROWSE:
      Browse();
      return 1;
  }
  return TChildDlg::Command(id, code);
}

// The pickers know the size of the field they fill: a longer choice is
// refused there, with a message, and never cut.
void TKivoDbDlg::Browse() {
  char title[128] = "";
  // The picker serves the field that belongs to the chosen mode. The buffers have one byte more
  // than the field's limit, for the ending zero, and a cancelled picker leaves the field as it
  // was.
  if (DlgButtonChecked(IDC_DB_SINGLE) == BST_CHECKED) {
    char path[kLibraryDirMax + 1] = "";
    GetDlgItemTextA(IDC_DB_DIR, path, sizeof path);
    LoadStringA(hInst, IDS_SELECT_DIR, title, sizeof title);
    if (OpenDirDlg(this, path, nullptr, title, 0, sizeof path)) SetDlgItemTextA(IDC_DB_DIR, path);
  } else {
    char path[kConfigFileMax + 1] = "";
    GetDlgItemTextA(IDC_DB_CONFFILE, path, sizeof path);
    LoadStringA(hInst, IDS_SELECT_CONFFILE, title, sizeof title);
    TFileOpenDlg dlg(this, path, title, 4096, sizeof path);
    if (dlg.Run(0, 2) == 1) SetDlgItemTextA(IDC_DB_CONFFILE, path);
  }
}

// --- The About page -----------------------------------------------------------------

TKivoAboutDlg::TKivoAboutDlg(const char* resource, TWin* parent, TControlMap* map)
    : TChildDlg(resource, parent, map, CW_USEDEFAULT, CW_USEDEFAULT) {
  auto* sheet = dynamic_cast<TKivoPrefDlg*>(parent);
  pMain = sheet ? sheet->pMain : nullptr;
  pServers = sheet ? sheet->pServers : nullptr;
}

TKivoAboutDlg::~TKivoAboutDlg() = default;

TChildDlg* TKivoAboutDlg::New(const char* resource, TWin* parent, TControlMap* map) {
  return new TKivoAboutDlg(resource, parent, map);
}

int TKivoAboutDlg::InitDlg(int focusId, int code) {
  // The installed versions come in the order kivo, kivoserv, kivohint,
  // kivovexa, kivoweb; kivoweb's stands first on the page.
  static const int kInstalledIds[SRV_COUNT] = {IDC_ABOUT_KIVO, IDC_ABOUT_KIVO + 1, IDC_ABOUT_KIVO + 2,
                                               IDC_ABOUT_KIVO + 3, IDC_ABOUT_KIVOWEB};
  static const char* const kNames[SRV_COUNT] = {"kivo", "kivoserv", "kivohint", "kivovexa", "kivoweb"};
  for (int i = 0; i < SRV_COUNT; ++i) {
    const std::string installed = pServers ? pServers->version(i) : std::string();
    const std::string builtIn = ExpectedVersion(kNames[i]);
    SetDlgItemTextA(kInstalledIds[i], installed.c_str());
    // Only the first 19 characters count, and upper or lower case does not matter. The built-in
    // release is shown only beside an installed version that differs; an empty installed version
    // gets a blank.
    bool differs = !installed.empty() && strncasecmp(installed.c_str(), builtIn.c_str(), 19) != 0;
    SetDlgItemTextA(IDC_ABOUT_BUILT_KIVO + i, differs ? ReleaseOf(builtIn).c_str() : " ");
  }
  SetDlgItemTextA(IDC_ABOUT_PRODUCT, (std::string("Kivo ") + kivo::kReleaseCode).c_str());
  SetDlgItemTextA(IDC_ABOUT_NUMBER, kivo::kProductNumber);
  SetDlgItemTextA(IDC_ABOUT_DATE, BuildDate().c_str());
  SetDlgItemTextA(IDC_ABOUT_BLANK, " ");
  SendDlgItemMsg(IDC_ABOUT_LOGO, STM_SETICON, WPARAM(LoadIconA(hInst, MAKEINTRESOURCEA(IDI_ABOUT_LOGO))), 0);
  SendDlgItemMsg(IDC_ABOUT_SECRET, STM_SETICON, WPARAM(LoadIconA(hInst, MAKEINTRESOURCEA(IDI_ABOUT_SECRET))), 0);
  ShowWindow(GetDlgItem(hWnd, IDC_ABOUT_SECRET), SW_HIDE);
  uClicks = 0;
  return TChildDlg::InitDlg(focusId, code);
}

int TKivoAboutDlg::Command(int id, UINT code) {
  if (id == IDC_ABOUT_LOGO && (code == STN_CLICKED || code == STN_DBLCLK)) {
    // Each notification shifts in two bits and the mask keeps the last four. From 0 the logo
    // sequence runs 1, 5, 21, 86; a fifth notification pushes the oldest out, so stray clicks
    // before a sequence do no harm.
    uClicks = (uClicks << 2 | (code == STN_CLICKED ? kClick : kDouble)) & 0xFF;
    if (uClicks == kLogoSequence) {
      uClicks = 0;
      ShowLogoWin(this);
    } else if (uClicks == kIconSequence) {
      uClicks = 0;
      HWND icon = GetDlgItem(hWnd, IDC_ABOUT_SECRET);
      ShowWindow(icon, IsWindowVisible(icon) ? SW_HIDE : SW_SHOW);
    }
    return 1;
  }
  if (id == IDC_ABOUT_SECRET && code == STN_CLICKED) {
    if (pMain) {
      int answer = MessageBoxA(hWnd, "Show the Kivo window?", "KIVO", MB_OKCANCEL | MB_ICONQUESTION);
      if (answer == IDOK) {
        pMain->Show(SW_SHOW);
        UpdateWindow(pMain->hWnd);
      } else {
        pMain->Show(SW_HIDE);
      }
    }
    return 1;
  }
  return TChildDlg::Command(id, code);
}

// --- Running the sheet and applying it ---------------------------------------------------

// The fields show a library path: a folder (or what cannot be examined)
// as the single directory, a file as the configuration file.
static void FillLibraryFields(TKivoSettings& settings, const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    settings.iLibChoice = TKivoSettings::SINGLE_DIR;
    TKivoSettings::SetField(settings.szLibraryDir, kLibraryDirMax, PlainFolder(path));
  } else {
    settings.iLibChoice = TKivoSettings::MULTIPLE_DIRS;
    TKivoSettings::SetField(settings.szConfigFile, kConfigFileMax, path);
    TKivoSettings::SetField(settings.szLibraryDir, kLibraryDirMax, settings.sLibraryDirCopy);
  }
}

// running_ covers the whole of run(), sheet_ only the time a dialog is open. While changes are
// being applied there is nothing to bring forward, but the 1 still keeps run() from starting a
// second time.
int LauncherPreferences::raise() {
  if (!running_) return 0;
  if (sheet_ && sheet_->hWnd) SetForegroundWindow(sheet_->hWnd);
  return 1;
}

void LauncherPreferences::close() {
  // Posted, so the sheet ends in its own message loop and run() goes on to its closing steps.
  if (sheet_ && sheet_->hWnd) PostMessageA(sheet_->hWnd, WM_CLOSE, 0, 0);
}

int LauncherPreferences::run(int page) {
  if (raise()) return 0;
  running_ = true;
  // From here on run() has no early return: endWork() and running_ = false at the end must be
  // reached, or raise() would turn away later runs.
  host_.beginWork();
  TWin& main = host_.sheetOwner();
  const HWND hWnd = main.hWnd;
  servers_.readVexaConf();
  if (confProposal_.empty()) confProposal_ = servers_.installDir() + "sys_structure.conf";
  // The proposal goes in first, since FillLibraryFields overwrites this field when the library
  // path is itself a file.
  TKivoSettings::SetField(settings_.szConfigFile, kConfigFileMax, confProposal_);
  FillLibraryFields(settings_, servers_.libraryPath());
  // The box shows what kivo.conf chooses now.
  std::string kivoConf;
  bool missing;
  if (kivo::launcher::ReadWholeFile(servers_.tmpDir() + "/kivo.conf", &kivoConf, &missing))
    settings_.bJapanese = kivo::launcher::KivoConfJapanese(kivoConf) ? 1 : 0;

  // Copies of the state before the sheet, for the comparisons below. They are taken after the
  // fields are filled, or the filling itself would look like a change.
  const int choiceBefore = settings_.iLibChoice, japaneseBefore = settings_.bJapanese;
  const std::string dirBefore = PlainFolder(settings_.szLibraryDir), confBefore = settings_.szConfigFile;
  const bool unusableBefore = !servers_.libraryPathUsable();

  TControlMap dbMap[] = {
      {IDC_DB_GROUP, &settings_.iLibChoice, 2, TRBGroup::New, nullptr},
      {IDC_DB_DIR, settings_.szLibraryDir, kLibraryDirMax, TEdit::New, nullptr},
      {IDC_DB_CONFFILE, settings_.szConfigFile, kConfigFileMax, TEdit::New, nullptr},
      {IDC_DB_DEFAULT, settings_.szDefaultLibrary, kConfigFileMax, TEdit::New, nullptr},
      {IDC_DB_JAPANESE, &settings_.bJapanese, 1, TButton::New, nullptr},
      {0, nullptr, 0, nullptr, nullptr},
  };
  TSheetMap map[] = {
      {nullptr, "PREFERENCES_DLG", nullptr, HELP_PREFERENCES, nullptr},
      {"Library", "PREFDB_DLG", dbMap, HELP_PREF_LIBRARY, TKivoDbDlg::New},
      {"About", "ABOUT_DLG", nullptr, HELP_PREF_ABOUT, TKivoAboutDlg::New},
  };
  SetWindowPos(hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow(hWnd);
  bool ok = false;
  int lastPage = page >= 0 ? page : settings_.iLastPage;
  for (;;) {
    TKivoPrefDlg dlg(&main, &servers_, map);
    dlg.SetPage(lastPage);
    // sheet_ points to a local object, so it is set just for the run and cleared before dlg goes
    // out of scope.
    sheet_ = &dlg;
    ok = dlg.Run(HELP_PREFERENCES, 2) == IDOK;
    sheet_ = nullptr;
    lastPage = dlg.GetPage();
    // A first start that waits for a usable library path cannot go on
    // without one: Cancel asks whether to end KIVO, or to choose again.
    if (ok || !unusableBefore || !servers_.pending() || host_.exitPending()) break;
    // Any answer but Cancel ends KIVO, so a message box that fails, and gives 0, does not bring
    // the sheet back again and again.
    if (MessageBoxA(hWnd,
                    "KIVO cannot start without a library directory it can use.\n\nClick OK to exit KIVO, or "
                    "Cancel to choose a directory in the Preferences window.",
                    "KIVO", MB_OKCANCEL | MB_ICONQUESTION) != IDCANCEL) {
      host_.fail();
      break;
    }
  }

  if (ok && !host_.exitPending() && settings_.bJapanese != japaneseBefore) {
    // Another encoding: only kivoserv reads it.
    servers_.setBusy(true);
    // While a first start is pending, the page servers are not started yet: only the file is
    // written, and their later start finds it.
    if (!servers_.pending()) {
      servers_.killServer(SRV_KIVOSERV);
      servers_.removePidFile(SRV_KIVOSERV);
    }
    // A failed write is reported, but kivoserv is started again below all the same, so the system
    // is not left without it.
    const bool written = servers_.writeKivoConf(settings_.bJapanese != 0) != 0;
    if (!written) MessageBoxA(hWnd, "Unable to update kivo.conf file", "KIVO Error", MB_OK | MB_ICONERROR);
    // kivoserv runs again before the note is read: pages load meanwhile.
    if (!servers_.pending() && !host_.exitPending()) {
      if (servers_.startServer(SRV_KIVOSERV) == 1)
        MessageBoxA(hWnd, "Unable to start kivoserv", "KIVO Error", MB_OK | MB_ICONERROR);
      if (!host_.exitPending() && servers_.checkServers() != 0) host_.fail();
    }
    if (written && !servers_.pending() && !host_.exitPending()) {
      MessageBoxA(hWnd,
                  "For this character encoding change to take effect, please force reload\n(Ctrl+F5) the library "
                  "page you are viewing.\n\nAlternatively, you may clear the browsing history/data from the\n"
                  "browser settings and open the library again.",
                  "KIVO Info", MB_OK | MB_ICONINFORMATION);
    }
    servers_.setBusy(false);
  }
  SetWindowPos(hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  std::string confFile = settings_.szConfigFile;
  if (std::optional<std::string> expanded = ExpandEnvPath(confFile.c_str())) confFile = *expanded;
  // Trailing slashes make no change: "/music/" and "/music" are equal. When the path was unusable
  // before, OK alone counts as a change, so the same path is tried again, for example after its
  // folder has been created.
  const bool changed = PlainFolder(settings_.szLibraryDir) != dirBefore || confBefore != settings_.szConfigFile ||
                       settings_.iLibChoice != choiceBefore || (unusableBefore && ok);
  if (host_.exitPending()) {
    // The sheet was closed by the exit.
  } else if (changed) {
    // In CD mode the daemon reads a configuration of its own, so that mode is ended before the
    // library is moved.
    servers_.setCdDaemon(false);
    confProposal_ = confFile;
    const std::string path =
        settings_.iLibChoice == TKivoSettings::SINGLE_DIR ? std::string(settings_.szLibraryDir) : confFile;
    // Anything but 0 skips the rest, and the library view is opened only when no exit has come up
    // during the steps before it.
    if (host_.moveLibrary(path) == 0 && !host_.exitPending()) {
      servers_.restartStoppedPageServers();
      if (!host_.exitPending() && servers_.checkServers() != 0) host_.fail();
      if (!host_.exitPending()) host_.showLibrary(true);
    }
  } else if (ok) {
    // Cancel, or OK with nothing to apply that moves the library: only OK
    // brings the library view.
    if (servers_.checkServers() != 0) host_.fail();
    else host_.showLibrary(false);
  }
  // Kept for a later run(-1), which opens the sheet on this page.
  settings_.iLastPage = lastPage;
  host_.endWork();
  running_ = false;
  return ok ? 1 : 0;
}
