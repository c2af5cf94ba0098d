// The open and save dialogs, the folder picker and its one-call form.
//
// The dialogs open in the folder of the path they are given without
// changing the process's working directory, and they know the size of the
// caller's path buffer (260 bytes unless told): a choice that does not fit
// is refused with a message and the dialog stays open.
#pragma once
#include <string>

#include "desktop/commdlg.h"
#include "ruvo/dialog.h"

class TDirTree;

class TFileOpenDlg : public TModalDlg {
 public:
  std::string strInitDir;  // the folder the dialog opens in (from the path given)
  char* pszFile;           // internal name buffer (owned)
  char* pszPath;           // the caller's buffer
  UINT uPathSize;
  char* pszNextFile;
  TPoint ptPos;
  OPENFILENAME ofn;

  TFileOpenDlg(TWin* parent, char* path, const char* title, UINT bufferSize, UINT pathSize = 260);
  ~TFileOpenDlg() override;
  TFileOpenDlg(const TFileOpenDlg&) = delete;
  TFileOpenDlg& operator=(const TFileOpenDlg&) = delete;

  void SetFilter(const char* filter) { ofn.lpstrFilter = filter; }
  void SetTemplate(const char* name);
  void SetDlgPosition(TPoint p);
  // The chosen paths one by one; null after the last, or when one does
  // not fit in size bytes.
  char* GetNextFile(char* out, int size);
  DWORD GetError() { return CommDlgExtendedError(); }
  void EndDlg(int code);

  int Create() override;
  void Destroy() override;
  int Other(TMsg& msg) override { return TDialog::Other(msg); }
  int Command(int id, UINT code) override;
  int Notify(int id, NMHDR* header, long* result) override;

 protected:
  void ChangeDir();
  void ResetDir();
  // Runs the system's dialog (open or save) between ChangeDir and ResetDir.
  int RunDialog(BOOL (*show)(OPENFILENAMEA*));
  int bNextDone = 0;
};

class TFileSaveDlg : public TFileOpenDlg {
 public:
  TFileSaveDlg(TWin* parent, char* path, const char* title, UINT pathSize = 260);
  int Create() override;
};

class TDirOpenDlg : public TModalDlg {
 public:
  char* pszPath;
  int* pbSubdirs;
  TDirTree* pTree;
  int iPathSize;

  TDirOpenDlg(TWin* parent, char* path, int* subdirs, const char* title, int pathSize = 260);
  void SetDlgPosition(TPoint p);

  int InitDlg(int focusId, int) override;
  int Command(int id, UINT code) override;
  int Notify(int id, NMHDR* header, long* result) override;
};

int OpenDirDlg(TWin* parent, char* path, int* subdirs, const char* title, int helpContext, int pathSize = 260);
