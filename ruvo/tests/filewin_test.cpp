/*
 * Checks the document handling of TFileWin: the question before a modified document is dropped,
 * the file commands, the title, the recorded window state, and the menu and help ids. DocWin
 * overrides the steps that would need a user or a real document, giving scripted answers and
 * recording the calls. The fixture answers message boxes with its answer member and keeps their
 * text, caption and type. A test thus sets the answers, starts a command or a close, and compares
 * the recorded calls with the state of the window.
 */
#include "ruvo/filewin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/headless.h"
#include "desktop/menu.h"
#include "ruvo/filedlg.h"
#include "ruvo/tests/testapp.h"

namespace {

using ruvotest::AppFixture;
using ruvotest::Script;

// A document window whose document work and save dialog the test scripts.
class DocWin : public TFileWin {
 public:
  DocWin() : TFileWin("RuvoDocWin", "KVO viewer") {
    wca.dwStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    wca.x = 40, wca.y = 30, wca.cx = 400, wca.cy = 300;
  }
  ~DocWin() override {
    // Several tests close the window while this object lives on, so the handle may be dead or may
    // belong to another object by now.
    if (IsWindow(hWnd) && GetWin(hWnd) == this) DestroyWindow(hWnd);
  }

  // The save dialog: a name to choose, or null for Cancel; a real dialog
  // when the test asks for one.
  const char* saveAnswer = nullptr;
  bool realSaveDlg = false;
  int saveDialogs = 0;
  // Gives the results of a real dialog, 1 for a chosen name and 2 for a cancel. The count goes up
  // in both modes, so a test can tell whether the dialog was asked for at all.
  int RunSaveDlg(TFileSaveDlg& dialog, int helpContext) override {
    ++saveDialogs;
    if (realSaveDlg) return TFileWin::RunSaveDlg(dialog, helpContext);
    if (!saveAnswer) return 2;
    // Copies without a length check, so a scripted name has to fit the dialog's buffer.
    std::strcpy(dialog.pszPath, saveAnswer);
    return 1;
  }
  // The open dialog's counterpart of saveAnswer: null stands for Cancel.
  const char* openAnswer = nullptr;
  int RunOpenDlg(TFileOpenDlg& dialog, int) override {
    if (!openAnswer) return 2;
    std::strcpy(dialog.pszPath, openAnswer);
    return 1;
  }

  int saveResult = 1;
  // Lists the attempts, not the successes: a path is recorded even when saveResult makes the save
  // fail.
  std::vector<std::string> saved, opened;
  int FileSave(const char* path) override {
    saved.push_back(path);
    return saveResult;
  }
  int FileOpen(const char* path) override {
    opened.push_back(path);
    return 1;
  }
  // Set to 0 to make New fail.
  int newResult = 1;
  int FileNew() override { return newResult; }

  // What the edit menu test makes the window report. The value of selected goes up to 3, not just
  // 0 or 1.
  int selected = 0, paste = 0, undo = 0;
  int AnySelected() override { return selected; }
  int CanPaste() const override { return paste; }
  int CanUndo() const override { return undo; }
  // A fixed id, so that the menu test can recognise a cascading menu by 700.
  int PopupMenuSelected(HMENU) override { return 700; }

  std::vector<int> reasons;
  // Notes the reason and leaves the decision to the base class, so the real question is still
  // asked.
  int AskSaveFile(const char* path, int reason) override {
    reasons.push_back(reason);
    return TFileWin::AskSaveFile(path, reason);
  }

  using TFileWin::iWinState;
  using TFileWin::rcWindow;
};

// The buffer has to hold the longest title that is tested: the caption and a path of kMaxPath - 1
// characters.
std::string windowText(HWND w) {
  char buf[8192] = "";
  GetWindowTextA(w, buf, sizeof buf);
  return buf;
}

class FileWinTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // Reads answer when the box is shown, so a test can change it between two commands.
    kivo::ui::setMessageBoxHandler([this](HWND, const char* text, const char* caption, UINT type) {
      boxes.push_back(text);
      captions.push_back(caption ? caption : "");
      types.push_back(type);
      return answer;
    });
  }
  std::vector<std::string> boxes, captions;
  std::vector<UINT> types;
  // Cancel by default, so a question that a test did not expect keeps the document and shows up in
  // the result.
  int answer = IDCANCEL;
};

TEST_F(FileWinTest, ClosingAskedOnlyForAModifiedDocumentAndDropsItOnlyWhenAllowed) {
  struct {
    const char* what;
    int modified;
    const char* file;
    int answer;
    const char* saveAnswer;
    int saveResult;
    bool destroyed;
    std::vector<std::string> saved;
  } cases[] = {
      {"unmodified: no question", 0, "", IDCANCEL, nullptr, 1, true, {}},
      {"No drops it unsaved", 1, "/lib/KVO-100.kvo", IDNO, nullptr, 1, true, {}},
      {"Cancel keeps it", 1, "/lib/KVO-100.kvo", IDCANCEL, nullptr, 1, false, {}},
      {"Yes saves a named file", 1, "/lib/KVO-100.kvo", IDYES, nullptr, 1, true, {"/lib/KVO-100.kvo"}},
      {"a failed save keeps it", 1, "/lib/KVO-100.kvo", IDYES, nullptr, 0, false, {"/lib/KVO-100.kvo"}},
      {"Yes, then Cancel in the save dialog keeps it", 1, "", IDYES, nullptr, 1, false, {}},
      {"Yes, then a name in the save dialog", 1, "", IDYES, "/lib/ABC-7.kvo", 1, true, {"/lib/ABC-7.kvo"}},
  };
  for (auto& c : cases) {
    boxes.clear();
    DocWin w;
    ASSERT_TRUE(w.Create());
    w.FileName(c.file);
    // Must follow FileName, which clears the flag when it succeeds.
    w.Modified(c.modified);
    w.saveAnswer = c.saveAnswer;
    w.saveResult = c.saveResult;
    answer = c.answer;
    w.Close();
    // The window is checked after all pending messages have been handled, as a close may take
    // effect through them.
    kivo::ui::pumpUntilIdle();
    EXPECT_EQ(bool(!IsWindow(w.hWnd)), c.destroyed) << c.what;
    // The flag is 0 or 1 in these cases, so it is also the number of questions expected.
    EXPECT_EQ(boxes.size(), size_t(c.modified)) << c.what;
    EXPECT_EQ(w.saved, c.saved) << c.what;
    if (IsWindow(w.hWnd)) {
      EXPECT_EQ(w.Modified(), c.modified) << c.what << ": a kept document stays modified";
      EXPECT_EQ(std::string(w.FileName()), c.file) << c.what;
    }
    // The save dialog is needed only after Yes for a document without a name; a named one is saved
    // under its own path.
    EXPECT_EQ(w.saveDialogs, c.answer == IDYES && !*c.file ? 1 : 0) << c.what;
  }
}

TEST_F(FileWinTest, CloseCommandsAndShutdownGoThroughTheQuestion) {
  struct {
    int command;  // 0: WM_QUERYENDSESSION
    bool main;
    // The same command 55 gives reason 1 in an ordinary window and 3 in the program's main window.
    // The end of the session gives 3 as well.
    int reason;
  } cases[] = {{48, false, 1}, {55, false, 1}, {55, true, 3}, {0, false, 3}};
  for (auto& c : cases) {
    DocWin w;
    ASSERT_TRUE(w.Create());
    w.Modified(1);
    // Makes this window the main one for the length of the case.
    if (c.main) app->pMainWin = &w;
    answer = IDCANCEL;
    if (c.command) EXPECT_EQ(w.Command(c.command, 0), 1);
    else EXPECT_EQ(w.SendMsg(WM_QUERYENDSESSION, 0, LPARAM(0)), 0) << "Cancel refuses the end";
    EXPECT_TRUE(IsWindow(w.hWnd)) << c.command;
    EXPECT_EQ(w.reasons, std::vector<int>{c.reason}) << c.command;
    // The window object ends with this round of the loop, so the application must not keep a
    // pointer to it.
    app->pMainWin = nullptr;
  }
}

TEST_F(FileWinTest, TheQuestionShowsTheWholePath) {
  std::string longPath = "/lib";
  while (longPath.size() < 3000) longPath += "/KVO-manuals-of-the-ABC-series";
  // Pieces of 30 characters are added to "/lib" until the length reaches 3000: 100 of them make
  // 3004, and this last name brings the path to 3016 characters. A question built in a short
  // buffer would cut it.
  longPath += "/ABC-100.kvo";
  struct {
    std::string file;
    std::string text;
  } cases[] = {
      {"", "Save changes?"},
      {"/lib/KVO-100.kvo", "Save changes to /lib/KVO-100.kvo?"},
      {longPath, "Save changes to " + longPath + "?"},
  };
  for (auto& c : cases) {
    boxes.clear(), captions.clear(), types.clear();
    DocWin w;
    ASSERT_TRUE(w.Create());
    // With a null path this opens nothing; it sets the caption, which the message box is then
    // expected to carry.
    w.FileInit(nullptr, "Kivo");
    ASSERT_TRUE(w.FileName(c.file.c_str()));
    // Comes after FileName, which would clear the flag again.
    w.Modified(1);
    answer = IDCANCEL;
    w.Close();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], c.text);
    EXPECT_EQ(captions[0], "Kivo");
    EXPECT_EQ(types[0], UINT(MB_YESNOCANCEL | MB_ICONQUESTION));
  }
}

TEST_F(FileWinTest, FileCommandsChangeNameAndFlagOnlyAfterSuccess) {
  struct {
    const char* what;
    int command;
    const char* file;
    const char* dialogAnswer;
    int result;  // of FileSave and FileNew
    const char* fileAfter;
    int modifiedAfter;
    std::vector<std::string> saved;
  } cases[] = {
      {"Save of a named file", 53, "/lib/KVO-1.kvo", nullptr, 1, "/lib/KVO-1.kvo", 0, {"/lib/KVO-1.kvo"}},
      {"a failed Save keeps the flag", 53, "/lib/KVO-1.kvo", nullptr, 0, "/lib/KVO-1.kvo", 1, {"/lib/KVO-1.kvo"}},
      {"Save untitled runs Save As", 53, "", "/lib/KVX-2.kvo", 1, "/lib/KVX-2.kvo", 0, {"/lib/KVX-2.kvo"}},
      {"a cancelled Save As leaves it modified", 53, "", nullptr, 1, "", 1, {}},
      {"Save As to another name", 54, "/lib/KVO-1.kvo", "/lib/KVO-3.kvo", 1, "/lib/KVO-3.kvo", 0, {"/lib/KVO-3.kvo"}},
      {"a failed Save As keeps the old name", 54, "/lib/KVO-1.kvo", "/lib/KVO-3.kvo", 0, "/lib/KVO-1.kvo", 1,
       {"/lib/KVO-3.kvo"}},
  };
  for (auto& c : cases) {
    DocWin w;
    ASSERT_TRUE(w.Create());
    w.FileName(c.file);
    w.Modified(1);
    w.saveAnswer = c.dialogAnswer;
    w.saveResult = c.result;
    // The command answers 1 even when the save fails or the dialog is cancelled. The result means
    // that the command was handled, not that it succeeded.
    EXPECT_EQ(w.Command(c.command, 0), 1) << c.what;
    // In the failed Save As the new path was tried, as the saved list shows, but the document
    // still carries the old name.
    EXPECT_EQ(std::string(w.FileName()), c.fileAfter) << c.what;
    EXPECT_EQ(w.Modified(), c.modifiedAfter) << c.what;
    EXPECT_EQ(w.saved, c.saved) << c.what;
    // Saving by command asks no question, so no case may show a box.
    EXPECT_TRUE(boxes.empty()) << c.what;
  }
}

TEST_F(FileWinTest, NewAndOpenAskFirstAndNameTheDocumentOnSuccess) {
  DocWin w;
  ASSERT_TRUE(w.Create());
  w.FileInit("", "Kivo");
  w.FileName("/lib/KVO-1.kvo");
  w.Modified(1);
  answer = IDCANCEL;
  w.openAnswer = "/lib/KVO-2.kvo";
  // Command 52 opens a document. The question comes before the open step, so after Cancel nothing
  // has been opened.
  w.SendCmd(52, 0);
  EXPECT_TRUE(w.opened.empty()) << "Cancel keeps the document";
  EXPECT_EQ(w.reasons, std::vector<int>{2});
  answer = IDNO;
  w.SendCmd(52, 0);
  EXPECT_EQ(w.opened, std::vector<std::string>{"/lib/KVO-2.kvo"});
  EXPECT_EQ(std::string(w.FileName()), "/lib/KVO-2.kvo");
  EXPECT_EQ(windowText(w.hWnd), "Kivo - [/lib/KVO-2.kvo]");
  // Marks the newly opened document as modified, so that New has something to ask about. The
  // answer is still No from the step above.
  w.Modified(1);
  w.newResult = 0;
  // Command 51 starts a new document. The question is passed with No, and then the scripted
  // FileNew fails.
  w.SendCmd(51, 0);
  EXPECT_EQ(std::string(w.FileName()), "/lib/KVO-2.kvo") << "a failed New keeps the document";
  w.newResult = 1;
  w.SendCmd(51, 0);
  EXPECT_EQ(std::string(w.FileName()), "");
  EXPECT_EQ(w.Modified(), 0);
  EXPECT_EQ(windowText(w.hWnd), "Kivo - [untitled]");
}

TEST_F(FileWinTest, YesThenCancelInTheRealSaveDialogKeepsTheWindow) {
  DocWin w;
  ASSERT_TRUE(w.Create());
  w.Modified(1);
  // Uses the base class's dialog in place of the scripted answer, so that the cancel travels back
  // through the real code.
  w.realSaveDlg = true;
  answer = IDYES;
  Script script;
  script.onOpen = [] {
    // Lets the dialog finish opening before Escape is sent to it.
    kivo::ui::pumpUntilIdle();
    kivo::ui::injectKey(VK_ESCAPE, true);
    kivo::ui::injectKey(VK_ESCAPE, false);
  };
  w.Close();
  kivo::ui::pumpUntilIdle();
  EXPECT_TRUE(IsWindow(w.hWnd));
  EXPECT_EQ(w.saveDialogs, 1);
  EXPECT_TRUE(w.saved.empty());
  EXPECT_EQ(w.Modified(), 1);
}

TEST_F(FileWinTest, Title) {
  // With its NUL this needs kMaxPath + 1 bytes, one more than the limit. The longest name accepted
  // further down is one character shorter.
  std::string tooLong(TFileWin::kMaxPath, 'x');
  tooLong[0] = '/';
  struct {
    const char* what;
    const char* caption;
    const char* untitled;
    std::string file;
    std::string title;
  } cases[] = {
      {"no caption: the text stays", nullptr, "untitled", "/lib/KVO-1.kvo", "KVO viewer"},
      {"untitled", "Kivo", "untitled", "", "Kivo - [untitled]"},
      {"named", "Kivo", "untitled", "/lib/KVO-1.kvo", "Kivo - [/lib/KVO-1.kvo]"},
      {"no untitled text: the caption alone", "Kivo", nullptr, "/lib/KVO-1.kvo", "Kivo"},
  };
  for (auto& c : cases) {
    DocWin w;
    ASSERT_TRUE(w.Create());
    w.Caption(c.caption);
    w.Untitled(c.untitled);
    // Set first, so that the check below shows that giving the document a name clears the flag.
    w.Modified(1);
    EXPECT_TRUE(w.FileName(c.file.c_str())) << c.what;
    EXPECT_EQ(windowText(w.hWnd), c.title) << c.what;
    EXPECT_EQ(w.Modified(), 0) << c.what;
    EXPECT_EQ(w.ValidFileName(), c.file.empty() ? 0 : 1) << c.what;
  }
  DocWin w;
  ASSERT_TRUE(w.Create());
  // A path given here is opened through FileOpen, which is why the recorded list has one entry.
  w.FileInit("/lib/KVO-1.kvo", "Kivo");
  EXPECT_EQ(w.opened, std::vector<std::string>{"/lib/KVO-1.kvo"});
  w.Modified(1);
  EXPECT_FALSE(w.FileName(tooLong.c_str())) << "a name longer than the system takes is refused";
  // A refused name changes neither the old name nor the flag.
  EXPECT_EQ(std::string(w.FileName()), "/lib/KVO-1.kvo");
  EXPECT_EQ(w.Modified(), 1);
  w.FileInit(tooLong.c_str(), "Kivo");
  EXPECT_EQ(w.opened.size(), 1u) << "nor opened";
  // The largest length that still leaves room for the NUL.
  std::string longest(TFileWin::kMaxPath - 1, 'y');
  EXPECT_TRUE(w.FileName(longest.c_str()));
  EXPECT_EQ(std::string(w.FileName()), longest) << "never cut";
  EXPECT_EQ(windowText(w.hWnd), "Kivo - [" + longest + "]");
}

TEST_F(FileWinTest, WindowStateAndNormalRectangle) {
  DocWin w;
  ASSERT_TRUE(w.Create());
  TRect normal;
  // Filled in by the window and used as the reference for the recorded rectangle, which has to
  // describe the window in its normal state.
  w.WindowRect(normal);
  EXPECT_EQ(w.WinState(), 0);
  EXPECT_EQ(w.rcWindow, normal);

  w.MoveWin(60, 50, 420, 310, 1);
  // Read again after the move, because from here on the moved rectangle is the one that must be
  // kept.
  w.WindowRect(normal);
  EXPECT_EQ(w.rcWindow, normal) << "a move of a normal window is recorded";

  w.Maximize();
  EXPECT_EQ(w.WinState(), 2);
  // The window does move, but the recorded rectangle must not follow while it is maximised, or its
  // normal place would be lost.
  w.SetPos(5, 5);
  EXPECT_EQ(w.rcWindow, normal) << "moving a maximised window";
  w.Minimize();
  EXPECT_EQ(w.WinState(), 3) << "minimised from maximised";
  w.SetPos(7, 7);
  EXPECT_EQ(w.rcWindow, normal) << "moving a minimised window";
  // Goes straight back to state 0, although the window was maximised before it was minimised.
  w.Restore();
  EXPECT_EQ(w.WinState(), 0);
  TRect now;
  w.WindowRect(now);
  EXPECT_EQ(w.rcWindow, now) << "restoring records the rectangle";

  DocWin m;
  // Changed before Create, so that the window starts out maximised and Maximize is then called on
  // one that already is.
  m.wca.dwStyle |= WS_MAXIMIZE;
  ASSERT_TRUE(m.Create());
  m.Maximize();
  EXPECT_EQ(m.WinState(), 2);
}

TEST_F(FileWinTest, EditAndUnknownCommands) {
  DocWin w;
  ASSERT_TRUE(w.Create());
  // A result of 0 means that the command was not carried out.
  for (int id : {50, 57, 63, 65, 70, 47}) EXPECT_EQ(w.Command(id, 0), 0) << id;
  for (int id : {64, 66, 67, 68, 69}) EXPECT_EQ(w.Command(id, 0), 0) << id << ": the default fails";
}

TEST_F(FileWinTest, EditItemsFollowTheSelectionOnlyInTheMenuBar) {
  DocWin w;
  ASSERT_TRUE(w.Create());
  HMENU bar = CreateMenu(), edit = CreatePopupMenu();
  for (int id : {64, 66, 67, 68, 69}) AppendMenuA(edit, MF_STRING, UINT_PTR(id), "item");
  AppendMenuA(bar, MF_POPUP, UINT_PTR(edit), "&Edit");
  // From here on this is the window's menu bar, the one menu whose items MenuInit is expected to
  // adjust.
  w.SetMenu(bar);
  // Looks the item up by its id, which also finds it inside the Edit menu below the bar.
  auto grayed = [&](int id) { return (GetMenuState(bar, UINT(id), MF_BYCOMMAND) & MF_GRAYED) != 0; };

  app->idHelpContext = 77;
  EXPECT_EQ(w.MenuInit(edit), 0) << "not the menu bar";
  // The help context is saved even though this menu is not the bar.
  EXPECT_EQ(TFileWin::idOldHelp, 77);
  for (int id : {64, 66, 67, 68, 69}) EXPECT_FALSE(grayed(id)) << id << " is left as it is";

  struct {
    int selected, paste, undo;
    std::vector<int> enabled;
  } cases[] = {
      {0, 0, 0, {}},
      {1, 0, 0, {67}},
      {2, 0, 0, {66, 69}},
      {3, 1, 1, {64, 66, 67, 68, 69}},
  };
  for (auto& c : cases) {
    w.selected = c.selected, w.paste = c.paste, w.undo = c.undo;
    EXPECT_EQ(w.MenuInit(bar), 1);
    for (int id : {64, 66, 67, 68, 69}) {
      bool on = std::find(c.enabled.begin(), c.enabled.end(), id) != c.enabled.end();
      EXPECT_EQ(grayed(id), !on) << "item " << id << " with selection " << c.selected;
    }
  }
}

TEST_F(FileWinTest, MenuPromptIds) {
  DocWin w;
  ASSERT_TRUE(w.Create());
  HMENU bar = CreateMenu(), file = CreatePopupMenu(), recent = CreatePopupMenu();
  AppendMenuA(file, MF_POPUP, UINT_PTR(recent), "&Recent");
  AppendMenuA(bar, MF_POPUP, UINT_PTR(file), "&File");
  AppendMenuA(bar, MF_POPUP, UINT_PTR(CreatePopupMenu()), "&Edit");
  w.SetMenu(bar);
  // Set by hand, since no MenuInit runs here. It is the id that has to come back when the menu
  // closes.
  TFileWin::idOldHelp = 44;
  struct {
    const char* what;
    int item;
    UINT flags;
    HMENU menu;
    int id;
  } cases[] = {
      {"menu closed", 0, 0xFFFFu, nullptr, 44},
      {"separator", 0, MF_SEPARATOR, file, 3},
      {"SC_SIZE", 0xF000, MF_SYSMENU, nullptr, 16},
      {"SC_MOVE", 0xF010, MF_SYSMENU, nullptr, 17},
      {"SC_MINIMIZE", 0xF020, MF_SYSMENU, nullptr, 18},
      {"SC_CLOSE", 0xF060, MF_SYSMENU, nullptr, 22},
      {"SC_RESTORE", 0xF120, MF_SYSMENU, nullptr, 34},
      {"the system menu itself", 0, MF_SYSMENU | MF_POPUP, nullptr, 32},
      {"another system menu item", 900, MF_SYSMENU, nullptr, 900},
      {"first pull-down", 0, MF_POPUP, bar, 81},
      {"second pull-down", 1, MF_POPUP, bar, 82},
      {"a cascading menu", 0, MF_POPUP, file, 700},
      {"a command", 51, 0, file, 51},
  };
  for (auto& c : cases) {
    // The low word of the first parameter carries the item and the high word the flags; the second
    // parameter carries the menu.
    w.SendMsg(WM_MENUSELECT, MAKEWPARAM(c.item, c.flags), LPARAM(c.menu));
    EXPECT_EQ(app->idHelpContext, c.id) << c.what;
  }

  // A maximised child window's system menu comes first in the bar, as a bitmap.
  HMENU childBar = CreateMenu();
  // The bitmap entry has an id of its own, 112, and is left out of the count: File is at position
  // 1 here but still gives 81, as it did at position 0.
  AppendMenuA(childBar, MF_POPUP | MF_BITMAP, UINT_PTR(CreatePopupMenu()), nullptr);
  AppendMenuA(childBar, MF_POPUP, UINT_PTR(CreatePopupMenu()), "&File");
  w.SetMenu(childBar);
  // The window no longer owns this bar once it has been replaced, so nothing else would free it.
  DestroyMenu(bar);
  w.SendMsg(WM_MENUSELECT, MAKEWPARAM(0, MF_POPUP), LPARAM(childBar));
  EXPECT_EQ(app->idHelpContext, 112);
  w.SendMsg(WM_MENUSELECT, MAKEWPARAM(1, MF_POPUP), LPARAM(childBar));
  EXPECT_EQ(app->idHelpContext, 81);
}

TEST_F(FileWinTest, AboutBox) {
  DocWin w;
  ASSERT_TRUE(w.Create());
  std::string title;
  Script script;
  script.onOpen = [&] {
    kivo::ui::pumpUntilIdle();
    title = windowText(GetActiveWindow());
    // Enter closes the box; without it the command would not return.
    kivo::ui::injectKey(VK_RETURN, true);
    kivo::ui::injectKey(VK_RETURN, false);
  };
  app->idHelpContext = 5;
  EXPECT_EQ(w.Command(49, 0), 1);
  EXPECT_EQ(title, "About KVO viewer");
  EXPECT_EQ(app->idHelpContext, 5) << "the help context comes back after the box";
  EXPECT_TRUE(boxes.empty());

  // A program without the template gets a beep and the loader's message.
  HINSTANCE own = app->hInst;
  // Another loaded module stands in for a program without the template. The next two checks make
  // sure that it was found and really is a different one.
  app->hInst = GetModuleHandleA("ruvo32");
  ASSERT_NE(app->hInst, nullptr);
  ASSERT_NE(app->hInst, own);
  EXPECT_EQ(w.Command(49, 0), 1);
  // Put back before the result is checked, so that the application ends the test with its own
  // module.
  app->hInst = own;
  EXPECT_EQ(boxes, std::vector<std::string>{"Cannot load dialog box from resource: ABOUTDLG"});
}

TEST_F(FileWinTest, FocusFlag) {
  DocWin w, other;
  ASSERT_TRUE(w.Create());
  ASSERT_TRUE(other.Create());
  w.SetFocus();
  EXPECT_EQ(w.HasFocus(), 1);
  // Giving the focus to a second window is what takes it from the first, whose flag must then
  // drop.
  other.SetFocus();
  EXPECT_EQ(w.HasFocus(), 0);
}

}  // namespace
