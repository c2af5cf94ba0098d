// The preferences sheet of the launcher: the Library page (where the
// libraries are, and the Japanese encoding) and the About page (the
// installed versions).
#pragma once
#include <string>

#include "launcher/settings.h"
#include "ruvo/sheet.h"

class ServerSupervisor;

// Items of PREFERENCES_DLG, PREFDB_DLG and ABOUT_DLG, and their help ids.
enum {
  IDC_PREF_TABS = 560,
  CM_DB_INIT = 523,
  IDC_DB_GROUP = 640,
  IDC_DB_MULTIPLE = 641,
  IDC_DB_SINGLE = 642,
  IDC_DB_DIR = 644,
  IDC_DB_CONFFILE = 645,
  IDC_DB_DEFAULT = 646,
  IDC_DB_BROWSE = 647,
  IDC_DB_JAPANESE = 632,
  IDS_SELECT_DIR = 650,
  IDS_SELECT_CONFFILE = 651,
  IDC_ABOUT_KIVOWEB = 579,
  IDC_ABOUT_PRODUCT = 580,
  IDC_ABOUT_KIVO = 581,  // 581 to 584: kivo, kivoserv, kivohint, kivovexa
  IDC_ABOUT_BUILT_KIVO = 1537,  // 1537 to 1541: kivo, kivoserv, kivohint, kivovexa, kivoweb
  IDC_ABOUT_DATE = 593,
  IDC_ABOUT_BLANK = 594,
  IDC_ABOUT_NUMBER = 595,
  IDC_ABOUT_LOGO = 596,
  IDC_ABOUT_SECRET = 597,
  IDI_ABOUT_LOGO = 1035,
  IDI_ABOUT_SECRET = 598,
  HELP_PREFERENCES = 1025,
  HELP_PREF_LIBRARY = 1027,
  HELP_PREF_ABOUT = 1029,
  HELP_KIVO_WINDOW = 1023,  // the window with the tool bar, where there is no tray
};

class TKivoPrefDlg : public TSheetDlg {
 public:
  TWin* pMain;
  const ServerSupervisor* pServers;  // the installed versions, for the About page

  TKivoPrefDlg(TWin* main, const ServerSupervisor* servers, TSheetMap* map);
  ~TKivoPrefDlg() override;
  int Other(TMsg& msg) override;
  int InitDlg(int focusId, int code) override;
};

class TKivoDbDlg : public TChildDlg {
 public:
  TKivoDbDlg(const char* resource, TWin* parent, TControlMap* map)
      : TChildDlg(resource, parent, map, CW_USEDEFAULT, CW_USEDEFAULT) {}
  ~TKivoDbDlg() override;
  static TChildDlg* New(const char* resource, TWin* parent, TControlMap* map);

  int Command(int id, UINT code) override;
  int InitDlg(int focusId, int code) override;

 private:
  void Browse();
};

class TKivoAboutDlg : public TChildDlg {
 public:
  TKivoAboutDlg(const char* resource, TWin* parent, TControlMap* map);
  ~TKivoAboutDlg() override;
  static TChildDlg* New(const char* resource, TWin* parent, TControlMap* map);

  int Mouse(UINT, TPoint, UINT) override { return 0; }
  int Command(int id, UINT code) override;
  int InitDlg(int focusId, int code) override;

 private:
  TWin* pMain;
  const ServerSupervisor* pServers;
  unsigned uClicks = 0;  // the last clicks on the logo, two bits each
};

// What the preferences need of the window that opens them.
class PreferencesHost {
 public:
  // The main window: the sheet's parent, kept on top while it runs.
  virtual TWin& sheetOwner() = 0;
  // An exit asked for meanwhile: it waits for the sheet's end.
  virtual bool exitPending() const = 0;
  // Ends the program after a failure.
  virtual void fail() = 0;
  // The sheet and what it applies run: hand-overs and findings wait.
  virtual void beginWork() = 0;
  virtual void endWork() = 0;
  // Moves the daemon to another library path: 0 when done.
  virtual int moveLibrary(const std::string& path) = 0;
  // The library view: an open one brought forward (after a change the user
  // is told to reload it), else opened.
  virtual void showLibrary(bool afterChange) = 0;

 protected:
  ~PreferencesHost() = default;
};

// The preferences sheet's runs: what it shows, and what OK applies (another
// library path, another encoding).
class LauncherPreferences {
 public:
  LauncherPreferences(PreferencesHost& host, ServerSupervisor& servers) : host_(host), servers_(servers) {}

  // Opens the sheet on a page (0 Library, 1 About, -1 the last one) and
  // applies what changed: 1 on OK.
  int run(int page);
  // Brings the running sheet forward: 1 when one runs.
  int raise();
  // Closes a running sheet (the exit); its run then ends the exit.
  void close();
  TKivoSettings& settings() { return settings_; }
  // The configuration file proposed for multiple directories.
  const std::string& confProposal() const { return confProposal_; }
  // The sheet while it runs.
  TKivoPrefDlg* sheet() const { return sheet_; }

 private:
  PreferencesHost& host_;
  ServerSupervisor& servers_;
  TKivoSettings settings_;
  std::string confProposal_;
  TKivoPrefDlg* sheet_ = nullptr;
  bool running_ = false;
};
