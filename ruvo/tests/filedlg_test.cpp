/*
 * Runs the folder picker and the open and save dialogs as a user would and checks what they hand
 * back. A Script object must exist before the dialog starts; its onOpen works the open dialog with
 * keys, messages or list selections, and the test checks the outcome once the call has returned.
 * Run gives 1 for a choice and 2 for a dialog that ended without one, while OpenDirDlg gives 0 for
 * a cancel. The fixture answers message boxes itself and keeps their texts, so a refusal can be
 * checked without blocking. Clearing bNewShell before the dialog object is made selects the older
 * kind of dialog.
 */
#include "ruvo/filedlg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/commctrl.h"
#include "desktop/controls.h"
#include "desktop/headless.h"
#include "ruvo/tests/fstree.h"
#include "ruvo/tests/testapp.h"

namespace {

using ruvotest::AppFixture;
using ruvotest::FolderTree;
using ruvotest::Script;

// The parent window handed to the dialogs.
class Owner : public ruvotest::OwnerWin {
 public:
  Owner() : OwnerWin("RuvoFileDlgOwner", 50, 50, 500, 400) {}
};

// Does not pump messages. A script that needs the effect at once must pump by itself, as the type
// list test does.
void key(int vk) {
  kivo::ui::injectKey(vk, true);
  kivo::ui::injectKey(vk, false);
}

// Gives an empty string if the directory cannot be read.
std::string cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// Reads a control of the dialog by its id. The buffer starts out empty, so a call that writes
// nothing gives an empty string.
std::string itemText(HWND dlg, int id) {
  char buf[4096] = "";
  GetDlgItemTextA(dlg, id, buf, sizeof buf);
  return buf;
}

class FileDlgTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    fs.mkdirs({"fixed/Docs/Sub", "fixed/docs", "fixed/KVO-manuals"});
    fs.file("fixed/notes.txt");
    fs.file("fixed/KVO-manuals/ABC-100.txt");
    fs.file("fixed/KVO-manuals/ABC-200.txt");
    fs.mount("fixed", "ext4", "/dev/kvoa1", false);
    fs.install();
    ASSERT_TRUE(owner.Create());
    kivo::ui::pumpUntilIdle();
    // Stands in for the real message boxes: it keeps the text and gives the default answer for the
    // box's type. A test that needs other answers installs its own handler.
    kivo::ui::setMessageBoxHandler([this](HWND, const char* text, const char*, UINT type) {
      boxes.push_back(text);
      return kivo::ui::defaultMessageBoxAnswer(type);
    });
  }
  FolderTree fs;
  Owner owner;
  std::vector<std::string> boxes;
};

// The path buffer is both input and output: it holds the start folder going in and the chosen
// folder coming out. Down from Docs lands on docs, not on Sub, because Docs is closed and docs is
// the next row.
TEST_F(FileDlgTest, FolderPickerDrivenByKeys) {
  struct {
    const char* what;
    bool withSubdirs;
    std::vector<int> keys;
    int result;
    std::string chosen;
  } cases[] = {
      {"Down then Enter picks the next folder", true, {VK_DOWN, VK_RETURN}, 1, "fixed/docs"},
      {"Enter keeps the start folder", false, {VK_RETURN}, 1, "fixed/Docs"},
      {"Escape cancels", true, {VK_DOWN, VK_ESCAPE}, 0, ""},
  };
  for (auto& c : cases) {
    char path[260];
    std::string start = fs.path("fixed/Docs");
    std::strcpy(path, start.c_str());
    // Starts at 0 so that a cancel can be told from a choice: the script ticks the box in both
    // cases that show it, but the value becomes 1 only if the dialog is accepted.
    int subdirs = 0;
    bool subdirsShown = false;
    Script script;
    script.onOpen = [&] {
      kivo::ui::pumpUntilIdle();  // the first paint fills the tree
      HWND dlg = GetActiveWindow();
      // Visibility is read while the dialog is open, since the control is gone once OpenDirDlg
      // returns.
      subdirsShown = IsWindowVisible(GetDlgItem(dlg, 59));
      if (c.withSubdirs) CheckDlgButton(dlg, 59, BST_CHECKED);
      for (int k : c.keys) key(k);
    };
    int r = OpenDirDlg(&owner, path, c.withSubdirs ? &subdirs : nullptr, "Library folder", 0);
    EXPECT_EQ(r, c.result) << c.what;
    // After a cancel the buffer must still hold the start folder.
    EXPECT_EQ(std::string(path), c.chosen.empty() ? start : fs.path(c.chosen)) << c.what;
    EXPECT_EQ(subdirsShown, c.withSubdirs) << c.what << ": a null pointer hides \"Subdirs\"";
    if (c.withSubdirs) {
      EXPECT_EQ(subdirs, c.result == 1 ? 1 : 0) << c.what;
    }
  }
}

TEST_F(FileDlgTest, OpensInTheFolderOfTheGivenFileAndNeverChangesTheWorkingDirectory) {
  std::string before = cwd();
  // Another thread, like a server started while the dialog runs, looks at
  // the working directory when asked.
  HANDLE ask = CreateEventA(nullptr, FALSE, FALSE, nullptr), told = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Written by the watcher before it sets told, and compared after the join, so the two threads
  // never touch it at the same time.
  std::string during;
  std::thread watcher([&] {
    // If the question never comes, the wait ends after a minute and the string stays empty, which
    // makes the comparison below fail instead of hanging the test.
    if (WaitForSingleObject(ask, 60000) == WAIT_OBJECT_0) during = cwd();
    SetEvent(told);
  });
  char path[260];
  std::strcpy(path, fs.path("fixed/notes.txt").c_str());
  TFileOpenDlg dlg(&owner, path, "Open a document", 4096);
  std::string folderShown, nameShown;
  // Set to values that differ from the expected 0 and 9, so a message that fills in nothing is
  // noticed.
  DWORD selFrom = 1, selTo = 0;
  HWND focus = nullptr, nameField = nullptr;
  Script script;
  script.onOpen = [&] {
    HWND frame = GetActiveWindow();
    folderShown = itemText(frame, IDC_FILE_FOLDER);
    nameShown = itemText(frame, IDC_FILE_NAME);
    nameField = GetDlgItem(frame, IDC_FILE_NAME);
    focus = GetFocus();
    SendMessageA(nameField, EM_GETSEL, WPARAM(&selFrom), LPARAM(&selTo));
    // The dialog is held open until the watcher has looked. Pressing Enter first could close it,
    // and the reading would then say nothing about a running dialog.
    SetEvent(ask);
    WaitForSingleObject(told, 60000);
    key(VK_RETURN);
  };
  EXPECT_EQ(dlg.Run(0, 2), 1);
  // The thread must have ended before the handles it waits on are closed.
  watcher.join();
  CloseHandle(ask);
  CloseHandle(told);
  EXPECT_EQ(folderShown, fs.path("fixed"));
  EXPECT_EQ(nameShown, "notes.txt") << "the bare name is proposed";
  EXPECT_EQ(focus, nameField);
  EXPECT_EQ(selFrom, 0u) << "typing replaces the proposed name";
  // Nine is the length of "notes.txt", so the whole name is selected.
  EXPECT_EQ(selTo, 9u) << "typing replaces the proposed name";
  EXPECT_EQ(during, before);
  EXPECT_EQ(cwd(), before);
  EXPECT_EQ(std::string(path), fs.path("fixed/notes.txt"));
  char out[260];
  // On success the function returns the buffer it was given, and null once there is nothing left.
  EXPECT_EQ(dlg.GetNextFile(out, sizeof out), out);
  EXPECT_EQ(std::string(out), fs.path("fixed/notes.txt"));
  EXPECT_EQ(dlg.GetNextFile(out, sizeof out), nullptr) << "a single choice is given once";
}

TEST_F(FileDlgTest, TwoChosenFilesComeOneByOne) {
  char path[260];
  // The trailing slash gives a folder to start in and proposes no file name.
  std::strcpy(path, fs.path("fixed/KVO-manuals/").c_str());
  TFileOpenDlg dlg(&owner, path, "Open", 4096);
  // Has to be set before Run, which shows the dialog with these flags.
  dlg.ofn.Flags |= OFN_ALLOWMULTISELECT;
  Script script;
  script.onOpen = [&] {
    HWND frame = GetActiveWindow();
    // Both rows chosen in the list, as Ctrl+click would.
    HWND list = GetDlgItem(frame, IDC_FILE_LIST);
    LVITEMA sel{};
    sel.state = sel.stateMask = LVIS_SELECTED;
    // The rows are matched by name because the list also holds the ".." row, so fixed row numbers
    // would not do.
    for (int i = 0; i < int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); ++i) {
      char name[64] = "";
      LVITEMA t{};
      t.pszText = name, t.cchTextMax = sizeof name;
      SendMessageA(list, LVM_GETITEMTEXTA, WPARAM(i), LPARAM(&t));
      if (std::string(name).find("ABC-") == 0) SendMessageA(list, LVM_SETITEMSTATE, WPARAM(i), LPARAM(&sel));
    }
    // The name field follows the list. Quotes keep the names apart, so a blank inside a name would
    // not split it.
    EXPECT_EQ(itemText(frame, IDC_FILE_NAME), "\"ABC-100.txt\" \"ABC-200.txt\"");
    // Posted, not sent, so that the script returns before the dialog handles OK and closes.
    PostMessageA(frame, WM_COMMAND, IDOK, 0);
  };
  ASSERT_EQ(dlg.Run(0, 2), 1);
  // With several files there is no single path to give back, so the names come from GetNextFile
  // alone.
  EXPECT_EQ(std::string(path), "") << "the caller's buffer is emptied";
  char out[260];
  ASSERT_NE(dlg.GetNextFile(out, sizeof out), nullptr);
  EXPECT_EQ(std::string(out), fs.path("fixed/KVO-manuals/ABC-100.txt"));
  ASSERT_NE(dlg.GetNextFile(out, sizeof out), nullptr);
  EXPECT_EQ(std::string(out), fs.path("fixed/KVO-manuals/ABC-200.txt"));
  EXPECT_EQ(dlg.GetNextFile(out, sizeof out), nullptr);
}

// The list's columns grow with the screen's resolution as the list does:
// at twice the resolution they fill the same share of it.
TEST_F(FileDlgTest, TheColumnsGrowWithTheResolutionAsTheListDoes) {
  double share[2] = {0, 0};
  int nameWidth[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    // Set before the dialog is made, so that its layout and columns are worked out at this
    // resolution.
    kivo::ui::setScreenDpi(i == 0 ? 96 : 192);
    char path[260];
    std::strcpy(path, fs.path("fixed/KVO-manuals/").c_str());
    TFileOpenDlg dlg(&owner, path, "Open", 4096);
    Script script;
    script.onOpen = [&] {
      HWND frame = GetActiveWindow();
      HWND list = GetDlgItem(frame, IDC_FILE_LIST);
      RECT r;
      GetClientRect(list, &r);
      int sum = 0;
      // Adds up the three columns. Divided by the list's inner width, the sum gives a share that
      // can be compared between resolutions.
      for (int c = 0; c < 3; ++c) sum += int(SendMessageA(list, LVM_GETCOLUMNWIDTH, WPARAM(c), 0));
      nameWidth[i] = int(SendMessageA(list, LVM_GETCOLUMNWIDTH, 0, 0));
      // A list without width gives 0, which then fails the 0.8 check below instead of dividing by
      // zero.
      share[i] = r.right > 0 ? double(sum) / r.right : 0;
      PostMessageA(frame, WM_COMMAND, IDCANCEL, 0);
    };
    dlg.Run(0, 2);
  }
  // Put back for the tests that follow, as the setting outlives the dialog.
  kivo::ui::setScreenDpi(96);
  EXPECT_GT(share[0], 0.8);
  EXPECT_NEAR(share[1], share[0], 0.05) << "the columns keep their widths in a wider list";
  EXPECT_EQ(nameWidth[1], 2 * nameWidth[0]);
}

// Rows of the dialog's file list, folders included.
std::vector<std::string> rows(HWND frame) {
  HWND list = GetDlgItem(frame, IDC_FILE_LIST);
  std::vector<std::string> out;
  for (int i = 0; i < int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); ++i) {
    // A fresh buffer for each row, so that a read that fails cannot repeat the previous name.
    char name[260] = "";
    LVITEMA t{};
    t.pszText = name, t.cchTextMax = sizeof name;
    SendMessageA(list, LVM_GETITEMTEXTA, WPARAM(i), LPARAM(&t));
    out.push_back(name);
  }
  return out;
}

// Selects the list rows whose names are given, as Ctrl+clicks would.
void chooseRows(HWND frame, const std::vector<std::string>& names) {
  HWND list = GetDlgItem(frame, IDC_FILE_LIST);
  // Holds one entry for each row in order, so an index into it is also the row number for the
  // message below. A name that is not in the list is passed over silently, and rows selected
  // earlier stay selected.
  auto all = rows(frame);
  LVITEMA sel{};
  sel.state = sel.stateMask = LVIS_SELECTED;
  for (size_t i = 0; i < all.size(); ++i)
    if (std::find(names.begin(), names.end(), all[i]) != names.end())
      SendMessageA(list, LVM_SETITEMSTATE, WPARAM(i), LPARAM(&sel));
}

// The older dialog answers a multiple choice in one line, the folder and
// the names separated by blanks; the library reads it name by name.
TEST_F(FileDlgTest, OlderDialogGivesTheChosenFilesOneByOne) {
  // Must come before the dialog object is made: the ASSERT below finds the flag OFN_EXPLORER
  // already absent right after construction.
  system->bNewShell = 0;
  // The blank makes this name ambiguous in a line separated by blanks: "ABC-100.txt KVO
  // manual.txt" would read as three names. The dialog therefore refuses it among others.
  fs.file("fixed/KVO-manuals/KVO manual.txt");
  std::string folder = fs.path("fixed/KVO-manuals");
  struct {
    const char* what;
    std::vector<std::string> chosen;
    int result;
    std::string path;                // the caller's buffer afterwards
    std::vector<std::string> files;  // from GetNextFile
    bool refused;
  } cases[] = {
      {"two files", {"ABC-100.txt", "ABC-200.txt"}, 1, "", {folder + "/ABC-100.txt", folder + "/ABC-200.txt"}, false},
      {"one file is a plain path", {"ABC-200.txt"}, 1, folder + "/ABC-200.txt", {folder + "/ABC-200.txt"}, false},
      {"a name with a blank among others", {"ABC-100.txt", "KVO manual.txt"}, 2, folder + "/", {}, true},
  };
  for (auto& c : cases) {
    // The boxes are counted per case, so those of the case before must go.
    boxes.clear();
    char path[260];
    std::strcpy(path, (folder + "/").c_str());
    TFileOpenDlg dlg(&owner, path, "Open", 4096);
    ASSERT_FALSE(dlg.ofn.Flags & OFN_EXPLORER) << c.what;
    dlg.ofn.Flags |= OFN_ALLOWMULTISELECT;
    bool stillOpen = false;
    Script script;
    script.onOpen = [&] {
      HWND frame = GetActiveWindow();
      chooseRows(frame, c.chosen);
      // Sent, not posted, so that the dialog has already accepted or refused when the next line
      // looks at it.
      SendMessageA(frame, WM_COMMAND, IDOK, 0);
      // An accepted dialog may be destroyed by now, so the handle is checked before its visibility
      // is.
      stillOpen = IsWindow(frame) && IsWindowVisible(frame);
      // A refused choice leaves the dialog running. Without this cancel Run would not return.
      if (stillOpen) PostMessageA(frame, WM_COMMAND, IDCANCEL, 0);
    };
    EXPECT_EQ(dlg.Run(0, 2), c.result) << c.what;
    EXPECT_EQ(stillOpen, c.refused) << c.what;
    EXPECT_EQ(boxes.size(), c.refused ? 1u : 0u) << c.what;
    EXPECT_EQ(std::string(path), c.path) << c.what;
    char out[260];
    // The refused case lists no files, so this loop does nothing for it.
    for (const std::string& want : c.files) {
      ASSERT_EQ(dlg.GetNextFile(out, sizeof out), out) << c.what;
      EXPECT_EQ(std::string(out), want) << c.what;
    }
    if (c.result == 1) {
      EXPECT_EQ(dlg.GetNextFile(out, sizeof out), nullptr) << c.what << ": null after the last";
      EXPECT_EQ(dlg.GetNextFile(out, sizeof out), nullptr) << c.what << ": and stays null";
    }
  }
}

TEST_F(FileDlgTest, OlderDialogRefusesAPathLongerThanTheCallersBuffer) {
  system->bNewShell = 0;
  std::string start = fs.path("fixed/notes.txt");
  // Exactly large enough for the start path and its NUL. The typed "KVO-manuals/ABC-100.txt" has
  // 23 characters against the 9 of "notes.txt", so it cannot fit.
  std::vector<char> path(start.size() + 1);
  std::strcpy(path.data(), start.c_str());
  TFileOpenDlg dlg(&owner, path.data(), "Open", 4096, UINT(start.size() + 1));
  Script script;
  script.onOpen = [&] {
    HWND frame = GetActiveWindow();
    SetDlgItemTextA(frame, IDC_FILE_NAME, "KVO-manuals/ABC-100.txt");
    // No cancel follows: the older dialog ends by itself when the path does not fit. The result is
    // 2, as for a cancel, and GetError tells the two apart.
    SendMessageA(frame, WM_COMMAND, IDOK, 0);
  };
  EXPECT_EQ(dlg.Run(0, 2), 2) << "never cut to another file's name";
  EXPECT_EQ(std::string(path.data()), start);
  EXPECT_EQ(dlg.GetError(), DWORD(FNERR_BUFFERTOOSMALL));
}

// A dialog that records the notes it gets from the frame.
class TypedOpenDlg : public TFileOpenDlg {
 public:
  using TFileOpenDlg::TFileOpenDlg;
  // Records the code first and then lets the base class do its normal work, so the dialog behaves
  // as it would without the recording.
  int Notify(int id, NMHDR* header, long* result) override {
    if (header) codes.push_back(int(header->code));
    return TFileOpenDlg::Notify(id, header, result);
  }
  std::vector<int> codes;
};

TEST_F(FileDlgTest, TypeListAndNameFieldAreWorkedByKeys) {
  fs.file("fixed/KVO-manuals/ABC-150.pdf");
  char path[260];
  std::strcpy(path, fs.path("fixed/KVO-manuals/").c_str());
  TypedOpenDlg dlg(&owner, path, "Open a manual", 4096);
  // Pairs of a shown text and its patterns, each ended by a NUL. The empty string that closes the
  // list comes from the NUL the compiler adds after the last \0. Several patterns for one type are
  // separated by semicolons.
  dlg.SetFilter("Text files (*.txt)\0*.txt\0Manuals (ABC-1*)\0ABC-1*;*.kvx\0Every file\0*.*\0");
  std::vector<std::string> firstRows, typedRows;
  std::string firstType, typedType, typedName;
  Script script;
  script.onOpen = [&] {
    HWND frame = GetActiveWindow();
    HWND types = GetDlgItem(frame, IDC_FILE_TYPE);
    firstRows = rows(frame);
    firstType = itemText(frame, IDC_FILE_TYPE);
    SetFocus(types);
    key(VK_DOWN);  // the next type
    // The new type has to be handled before the rows are read, or they would still be those of the
    // first type.
    kivo::ui::pumpUntilIdle();
    typedRows = rows(frame);
    typedType = itemText(frame, IDC_FILE_TYPE);
    SetFocus(GetDlgItem(frame, IDC_FILE_NAME));
    for (char ch : std::string("ABC-150.pdf")) {
      // A lower case letter is sent with the key code of its capital, and the dot and the hyphen
      // have codes of their own; capitals and digits are their own codes. So 'p' becomes key 0x50
      // and carries the text "p".
      int vk = ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch == '.' ? 0xBE : ch == '-' ? 0xBD : ch;
      kivo::ui::injectKey(vk, true, std::string(1, ch));
      kivo::ui::injectKey(vk, false);
    }
    kivo::ui::pumpUntilIdle();
    typedName = itemText(frame, IDC_FILE_NAME);
    key(VK_RETURN);
  };
  ASSERT_EQ(dlg.Run(0, 2), 1);
  EXPECT_EQ(firstType, "Text files (*.txt)");
  // The pdf file exists but does not match *.txt. The parent folder's row is not subject to the
  // filter.
  EXPECT_EQ(firstRows, (std::vector<std::string>{"..", "ABC-100.txt", "ABC-200.txt"}));
  EXPECT_EQ(typedType, "Manuals (ABC-1*)");
  // ABC-1* lets in 100 and 150 but not 200.
  EXPECT_EQ(typedRows, (std::vector<std::string>{"..", "ABC-100.txt", "ABC-150.pdf"}));
  EXPECT_NE(std::find(dlg.codes.begin(), dlg.codes.end(), CDN_TYPECHANGE), dlg.codes.end());
  EXPECT_EQ(typedName, "ABC-150.pdf");
  EXPECT_EQ(std::string(path), fs.path("fixed/KVO-manuals/ABC-150.pdf"));
  // The index counts from 1, so 2 is the second pair of the filter.
  EXPECT_EQ(dlg.ofn.nFilterIndex, 2u) << "the chosen type is told back";
}

TEST_F(FileDlgTest, AChoiceThatDoesNotFitTheCallersBufferIsRefused) {
  std::string start = fs.path("fixed/notes.txt");
  // The vector is 16 bytes longer than the size told to the dialog. The limit under test is the
  // size passed to the constructor, not the real one.
  std::vector<char> path(start.size() + 1 + 16, 'x');
  std::strcpy(path.data(), start.c_str());
  // The caller's buffer holds the start path but not the longer choice.
  TFileOpenDlg dlg(&owner, path.data(), "Open", 4096, UINT(start.size() + 1));
  bool stillOpen = false;
  Script script;
  script.onOpen = [&] {
    HWND frame = GetActiveWindow();
    SetDlgItemTextA(frame, IDC_FILE_NAME, "KVO-manuals/ABC-100.txt");
    SendMessageA(frame, WM_COMMAND, IDOK, 0);
    // The message above was handled before it returned, so a window that is still visible means
    // that OK was refused.
    stillOpen = IsWindowVisible(frame);
    PostMessageA(frame, WM_COMMAND, IDCANCEL, 0);
  };
  EXPECT_EQ(dlg.Run(0, 2), 2);
  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("too long"), std::string::npos) << boxes[0];
  // Unlike the older dialog, this one shows a message and stays open, so the run ends through the
  // cancel and leaves no error behind.
  EXPECT_EQ(std::string(path.data()), start) << "the caller's buffer is left as it was";
  EXPECT_EQ(dlg.GetError(), 0u) << "a cancel is no failure";
}

TEST_F(FileDlgTest, RefusedNamesKeepTheDialogOpen) {
  struct {
    bool save;
    const char* typed;
    const char* message;  // part of the message shown
  } cases[] = {
      {false, "missing.txt", "File not found"},
      {false, "nowhere/ABC-1.txt", "folder does not exist"},
      {true, "notes.txt", "already exists"},  // answered No
  };
  for (auto& c : cases) {
    boxes.clear();
    // Replaces the handler from SetUp, so that the question about overwriting is answered No,
    // which has to count as a refusal.
    kivo::ui::setMessageBoxHandler([this](HWND, const char* text, const char*, UINT type) {
      boxes.push_back(text);
      // The low four bits of the type hold the set of buttons; the mask drops the icon and the
      // other flags.
      return (type & 0xF) == MB_YESNO ? IDNO : IDOK;
    });
    char path[260];
    std::strcpy(path, fs.path("fixed/").c_str());
    // Objects on the stack: a heap dialog goes with its window.
    TFileSaveDlg saveDlg(&owner, path, "Save");
    TFileOpenDlg openDlg(&owner, path, "Open", 4096);
    // Both dialogs are built on the same path buffer, but only the one picked here is run.
    TFileOpenDlg* dlg = c.save ? &saveDlg : &openDlg;
    bool stillOpen = false;
    Script script;
    script.onOpen = [&] {
      HWND frame = GetActiveWindow();
      SetDlgItemTextA(frame, IDC_FILE_NAME, c.typed);
      SendMessageA(frame, WM_COMMAND, IDOK, 0);
      stillOpen = IsWindowVisible(frame);
      PostMessageA(frame, WM_COMMAND, IDCANCEL, 0);
    };
    EXPECT_EQ(dlg->Run(0, 2), 2) << c.typed;
    EXPECT_TRUE(stillOpen) << c.typed;
    ASSERT_EQ(boxes.size(), 1u) << c.typed;
    EXPECT_NE(boxes[0].find(c.message), std::string::npos) << boxes[0];
  }
}

TEST_F(FileDlgTest, SaveAnswersTheTypedNameInTheShownFolder) {
  char path[260];
  // Only the folder is given. The name typed below is bare, and the dialog joins the two into the
  // full path.
  std::strcpy(path, fs.path("fixed/Docs/").c_str());
  TFileSaveDlg dlg(&owner, path, "Save the list");
  Script script;
  script.onOpen = [&] {
    HWND frame = GetActiveWindow();
    SetDlgItemTextA(frame, IDC_FILE_NAME, "KVO-list.txt");
    key(VK_RETURN);
  };
  EXPECT_EQ(dlg.Run(0, 2), 1);
  EXPECT_EQ(std::string(path), fs.path("fixed/Docs/KVO-list.txt"));
  // The file does not exist yet, so there is nothing to ask about overwriting.
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
