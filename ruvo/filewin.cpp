/*
 * Turns menu commands and window messages into operations on one current document. Command runs
 * the dialogs and calls the virtual file operations, and a new name goes to FileName, which also
 * clears the modified flag and rewrites the title, only after the operation answers nonzero.
 * Closing, New and Open first pass through FileKillConfirm, where changes can be saved, dropped or
 * kept. The help context saved when a menu opens is put back by MenuSelected when it closes, so
 * MenuInit has to run first.
 */
#include "ruvo/filewin.h"

#include <cstring>
#include <string>

#include "desktop/menu.h"
#include "ruvo/app.h"
#include "ruvo/dialog.h"
#include "ruvo/filedlg.h"
#include "ruvo/print.h"
#include "ruvo/prompt.h"

int TFileWin::idOldHelp = 0;

namespace {

enum {
  kCmdExit = 48,
  kCmdAbout = 49,
  kCmdNew = 51,
  kCmdOpen = 52,
  kCmdSave = 53,
  kCmdSaveAs = 54,
  kCmdClose = 55,
  kCmdPrint = 56,
  kCmdUndo = 64,
  kCmdCut = 66,
  kCmdCopy = 67,
  kCmdPaste = 68,
  kCmdDelete = 69,
};

// Help contexts the dialogs run with.
enum { kHelpOpen = 1038, kHelpPrint = 57, kHelpAbout = 49 };

// Prompt ids of the cases without an item of their own.
enum { kPromptSeparator = 3, kPromptChildSysMenu = 112 };

// All bits are set, so this value has to be tested before any single flag: it would also match
// MF_SEPARATOR, MF_SYSMENU and MF_POPUP.
constexpr UINT kMenuClosed = UINT(-1);

// Null counts as an empty name. The strict comparison leaves room for the terminator: 4095
// characters fit, 4096 do not.
bool fits(const char* path) { return !path || std::strlen(path) < size_t(TFileWin::kMaxPath); }

}  // namespace

TFileWin::TFileWin(const char* className, const char* title)
    : TWin(className, nullptr, 0), pszCaption(nullptr), pszUntitled("untitled"), bModified(0), idSysPrompt(32),
      idMenuPrompt(81), rcWindow(), iWinState(0), bHasFocus(0) {
  szFileName[0] = '\0';
  wca.pszTitle = title;
}

// --- Window life -------------------------------------------------------------

int TFileWin::Create() {
  if (!TWin::Create()) return 0;
  GetWinState();
  return 1;
}

int TFileWin::Closed() {
  TApp* app = TApp::TheApp;
  if (QueryEnd(app && app->pMainWin == this)) Destroy();
  return 1;
}

int TFileWin::QueryEnd(int flag) { return FileKillConfirm(flag ? 3 : 1); }

int TFileWin::IntoFocus(TWin*) {
  bHasFocus = 1;
  return 0;
}

int TFileWin::OutofFocus(TWin*) {
  bHasFocus = 0;
  return 0;
}

void TFileWin::GetWinRect() { WindowRect(rcWindow); }

void TFileWin::GetWinState() {
  if (::IsZoomed(hWnd)) {
    iWinState = 2;
  } else if (::IsIconic(hWnd)) {
    iWinState = 1;
  } else {
    iWinState = 0;
    GetWinRect();
  }
}

int TFileWin::Sized(TRect&, UINT type) {
  switch (type) {
    case SIZE_RESTORED:
      iWinState = 0;
      GetWinRect();
      break;
    // Minimising adds bit 0 to the state before it: a maximised window goes from 2 to 3, a normal
    // one from 0 to 1. rcWindow keeps the last normal rectangle.
    case SIZE_MINIMIZED: iWinState |= 1; break;
    case SIZE_MAXIMIZED: iWinState = 2; break;
  }
  return 0;
}

// Asks the window itself: a move arrives before the size message that
// tells the new state.
int TFileWin::Moved(int, int) {
  if (!::IsIconic(hWnd) && !::IsZoomed(hWnd)) GetWinRect();
  return 0;
}

// --- Dialogs -----------------------------------------------------------------

int TFileWin::RunDlg(TDialog& dialog, int helpContext) { return dialog.Run(helpContext, 2); }
int TFileWin::RunOpenDlg(TFileOpenDlg& dialog, int helpContext) { return RunDlg(dialog, helpContext); }
int TFileWin::RunSaveDlg(TFileSaveDlg& dialog, int helpContext) { return RunDlg(dialog, helpContext); }
int TFileWin::RunPrintDlg(TPrintDlg& dialog, int helpContext) { return RunDlg(dialog, helpContext); }

void TFileWin::DfltOpenName(char* buffer, int size) {
  if (buffer && size > 0) buffer[0] = '\0';
}

void TFileWin::DfltSaveName(char* buffer, int size) {
  if (buffer && size > 0) buffer[0] = '\0';
}

int TFileWin::AskSaveName(char* buffer) {
  buffer[0] = '\0';
  TFileSaveDlg dialog(this, buffer, nullptr, kMaxPath);
  return RunSaveDlg(dialog, 0) == 1;
}

int TFileWin::AboutDlg() {
  TModalDlg dialog("ABOUTDLG", this, nullptr, CW_USEDEFAULT, CW_USEDEFAULT);
  if (RunDlg(dialog, kHelpAbout) == -1) MessageBeep(0);
  return 1;
}

// --- The file and its title --------------------------------------------------

void TFileWin::FileInit(const char* path, const char* caption) {
  // Only the pointer is kept, so the text must outlive its use here. It is set first because
  // FileName builds the title from it.
  pszCaption = caption;
  if (!fits(path)) return;
  if (path && *path) FileOpen(path);
  FileName(path);
}

// The path must not point into szFileName, since strcpy does not allow overlap. With caption
// "Edit", "a.txt" gives "Edit - [a.txt]" and an empty name gives "Edit - [untitled]"; without a
// caption the title is left alone.
int TFileWin::FileName(const char* path) {
  if (!fits(path)) return 0;
  std::strcpy(szFileName, path ? path : "");
  Modified(0);
  if (!pszCaption) return 1;
  std::string title = pszCaption;
  if (pszUntitled) {
    title += " - [";
    title += szFileName[0] ? szFileName : pszUntitled;
    title += "]";
  }
  SetText(title.c_str());
  return 1;
}

// The whole path is always shown: the text has no fixed size.
int TFileWin::AskSaveFile(const char* path, int) {
  std::string text = "Save changes";
  if (ValidFileName()) {
    text += " to ";
    text += path ? path : "";
  }
  text += "?";
  MessageBeep(0);
  return MsgBox(text.c_str(), pszCaption, MB_YESNOCANCEL | MB_ICONQUESTION);
}

int TFileWin::FileKillConfirm(int reason) {
  if (!Modified()) return 1;
  int answer = AskSaveFile(FileName(), reason);
  // No lets the document go; Cancel, or a message box that failed, keeps it. After Yes the result
  // of the save decides, so a failed save also keeps it.
  if (answer != IDYES) return answer == IDNO ? 1 : 0;
  if (ValidFileName()) return FileSave(FileName());
  // The document is about to be dropped: its name and flag stay as they are.
  char buffer[kMaxPath];
  if (!AskSaveName(buffer)) return 0;
  return FileSave(buffer);
}

// --- Commands ----------------------------------------------------------------

int TFileWin::Command(int id, UINT) {
  switch (id) {
    case kCmdExit:
    case kCmdClose: SendMsg(WM_CLOSE, 0, LPARAM(0)); return 1;
    case kCmdAbout: return AboutDlg();
    case kCmdNew:
      if (FileKillConfirm(1) && FileNew()) FileName("");
      return 1;
    case kCmdOpen: {
      // Asked before the dialog opens. Answering No and then cancelling the dialog leaves the
      // document, its name and its modified flag as they were.
      if (!FileKillConfirm(2)) return 1;
      char buffer[kMaxPath] = "";
      TFileOpenDlg dialog(this, buffer, nullptr, kMaxPath, kMaxPath);
      if (RunOpenDlg(dialog, kHelpOpen) == 1 && FileOpen(buffer)) FileName(buffer);
      return 1;
    }
    case kCmdSave:
      if (ValidFileName()) {
        if (FileSave(szFileName)) Modified(0);
        return 1;
      }
      [[fallthrough]];
    case kCmdSaveAs: {
      char buffer[kMaxPath];
      if (AskSaveName(buffer) && FileSave(buffer)) FileName(buffer);
      return 1;
    }
    case kCmdPrint: {
      TPrintDlg dialog(this);
      if (RunPrintDlg(dialog, kHelpPrint) == 1) return FilePrint(&dialog);
      return 1;
    }
    case kCmdUndo: return EditUndo();
    case kCmdCut: return EditCut();
    case kCmdCopy: return EditCopy();
    case kCmdPaste: return EditPaste();
    case kCmdDelete: return EditDelete();
  }
  return 0;
}

// --- Menus and prompts -------------------------------------------------------

int TFileWin::MenuInit(HMENU menu) {
  // Saved before the menu is compared, so popup and system menus record it too.
  if (TApp::TheApp) idOldHelp = TApp::TheApp->idHelpContext;
  if (menu != GetMenu(hWnd)) return 0;
  int selected = AnySelected();
  auto enable = [menu](int id, bool on) { EnableMenuItem(menu, UINT(id), MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
  enable(kCmdCut, selected & 2);
  enable(kCmdDelete, selected & 2);
  enable(kCmdCopy, selected & 1);
  enable(kCmdPaste, CanPaste() != 0);
  enable(kCmdUndo, CanUndo() != 0);
  return 1;
}

int TFileWin::MenuSelected(int item, UINT flags, HMENU menu) {
  int id;
  WORD how;
  if (flags == kMenuClosed) {
    id = idOldHelp, how = 1;
  } else if (flags & MF_SEPARATOR) {
    id = kPromptSeparator, how = 2;
  } else if (flags & MF_SYSMENU) {
    // Keeps five bits of the system command: SC_CLOSE, 0xF060, gives 6, and 6 + 32 - 16 is prompt
    // 22. With the default idSysPrompt the results run from 16 to 47.
    if ((item & 0xF000) == 0xF000) id = ((item >> 4) & 0x1F) + idSysPrompt - 16, how = 3;
    else if (item == 0) id = idSysPrompt, how = 3;
    else id = item, how = 5;
  } else if (flags & MF_POPUP) {
    how = 4;
    if (menu && menu == GetMenu(hWnd)) {
      // A bitmap first: the system menu of a maximised child window.
      UINT first = GetMenuState(menu, 0, MF_BYPOSITION);
      // GetMenuState answers -1 on failure, which has the MF_BITMAP bit set too and must be ruled
      // out first.
      bool bitmapFirst = first != UINT(-1) && (first & MF_BITMAP);
      if (bitmapFirst && item == 0) id = kPromptChildSysMenu, how = 3;
      else id = item + idMenuPrompt - (bitmapFirst ? 1 : 0);
    } else {
      id = PopupMenuSelected(GetSubMenu(menu, item));
    }
  } else {
    id = item, how = 5;
  }
  int context = Prompt(id, how);
  if (TApp::TheApp) TApp::TheApp->idHelpContext = context;
  return 1;
}

int TFileWin::Prompt(int id, WORD how) {
  TApp* app = TApp::TheApp;
  // Id 0, the default answer of PopupMenuSelected, shows nothing. Whatever is returned here
  // becomes the application's help context in MenuSelected.
  if (app && app->pCurPromptWin && id) return app->pCurPromptWin->Prompt(app->hInst, id, how, 0);
  return id;
}

void TFileWin::Prompt(char* text) {
  TApp* app = TApp::TheApp;
  if (app && app->pCurPromptWin) app->pCurPromptWin->Prompt(text, 1);
}
