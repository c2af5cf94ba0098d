// The top-level window of a document program: one current file, its
// modified flag, the standard File, Edit and Help commands, the title
// "caption - [file]", the window's normal rectangle and state, and a prompt
// for every menu item the pointer crosses. The document's own work is left
// to the virtual operations a derived class overrides; the defaults fail.
#pragma once
#include "ruvo/win.h"

class TDialog;
class TFileOpenDlg;
class TFileSaveDlg;
class TPrintDlg;

class TFileWin : public TWin {
 public:
  // The longest path the system takes, with its terminating zero: a file
  // name that does not fit is refused, never cut.
  enum { kMaxPath = 4096 };

  char szFileName[kMaxPath];
  const char* pszCaption;
  const char* pszUntitled;
  int bModified;
  int idSysPrompt;
  int idMenuPrompt;
  TRect rcWindow;
  int iWinState;
  int bHasFocus;

  // The help context the application had when a menu opened.
  static int idOldHelp;

  explicit TFileWin(const char* className = "RFILEWIN", const char* title = nullptr);
  TFileWin(const TFileWin& other) = default;
  TFileWin& operator=(const TFileWin& other) = default;

  int Create() override;
  int Closed() override;
  int QueryEnd(int flag) override;
  int IntoFocus(TWin*) override;
  int OutofFocus(TWin*) override;
  int MenuInit(HMENU menu) override;
  int MenuSelected(int item, UINT flags, HMENU menu) override;
  int Moved(int x, int y) override;
  int Sized(TRect& r, UINT type) override;
  int Command(int id, UINT code) override;

 protected:
  virtual void GetWinRect();
  virtual int RunDlg(TDialog& dialog, int helpContext);
  virtual int RunOpenDlg(TFileOpenDlg& dialog, int helpContext);
  virtual int RunSaveDlg(TFileSaveDlg& dialog, int helpContext);
  virtual int RunPrintDlg(TPrintDlg& dialog, int helpContext);

 public:
  virtual int PopupMenuSelected(HMENU) { return 0; }
  virtual int Prompt(int id, WORD how);
  virtual void Prompt(char* text);
  virtual void DfltOpenName(char* buffer, int size);
  virtual void DfltSaveName(char* buffer, int size);
  virtual const char* FileName() const { return szFileName; }
  // 1 when the name was taken; 0 when it is too long (nothing changes).
  virtual int FileName(const char* path);
  virtual int ValidFileName() const { return szFileName[0] != '\0'; }
  virtual int AskSaveFile(const char* path, int reason);
  virtual int Modified() const { return bModified; }
  virtual int Modified(int modified) { return bModified = modified; }
  virtual int AboutDlg();
  virtual int FileNew() { return 0; }
  virtual int FileOpen(const char*) { return 0; }
  virtual int FileSave(const char*) { return 0; }
  virtual int FilePrint(TPrintDlg*) { return 0; }
  virtual int EditCut() { return 0; }
  virtual int EditCopy() { return 0; }
  virtual int EditPaste() { return 0; }
  virtual int EditDelete() { return 0; }
  virtual int EditUndo() { return 0; }
  // Bit 0: something can be copied; bit 1: something can be cut or deleted.
  virtual int AnySelected() { return 0; }
  virtual int CanPaste() const { return 0; }
  virtual int CanUndo() const { return 0; }
  virtual const char* UndoName() const { return nullptr; }

  void FileInit(const char* path, const char* caption);
  const char* Caption() const { return pszCaption; }
  void Caption(const char* caption) { pszCaption = caption; }
  const char* Untitled() const { return pszUntitled; }
  void Untitled(const char* untitled) { pszUntitled = untitled; }
  int HasFocus() const { return bHasFocus; }
  int WinState() const { return iWinState; }

 protected:
  void GetWinState();

 private:
  // Whether the current document may be dropped: 1 New and ending, 2 Open,
  // 3 ending the application's main window.
  int FileKillConfirm(int reason);
  // Runs the save dialog into buffer; 1 when a name was chosen.
  int AskSaveName(char* buffer);
};
