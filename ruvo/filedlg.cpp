#include "ruvo/filedlg.h"

#include <cstring>
#include <string>

#include "desktop/kernel/files.h"
#include "ruvo/app.h"
#include "ruvo/treeview.h"
#include "ruvo/util.h"

namespace {

constexpr int kDefault = CW_USEDEFAULT + 1;  // centred on the owner
constexpr DWORD kOpenFlags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ENABLEHOOK | OFN_HIDEREADONLY;
constexpr DWORD kSaveFlags = OFN_PATHMUSTEXIST | OFN_ENABLEHOOK | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;

bool newShell() { return TSystem::GetSystem() && TSystem::GetSystem()->bNewShell; }

DLGPROC hookProc() { return TApp::TheApp && TApp::TheApp->pfnDlgProc ? TApp::TheApp->pfnDlgProc : TheDlgProc; }

}  // namespace

// --- TFileOpenDlg ----------------------------------------------------------------

TFileOpenDlg::TFileOpenDlg(TWin* parent, char* path, const char* title, UINT bufferSize, UINT pathSize)
    : TModalDlg(nullptr, nullptr, parent, nullptr, kDefault, kDefault), pszFile(new char[bufferSize ? bufferSize : 1]),
      pszPath(path), uPathSize(pathSize), pszNextFile(nullptr), ptPos(kDefault, kDefault), ofn{} {
  idHelpBase = 1033;
  // The frame is placed when it is ready (CDN_INITDONE); the hook dialog
  // inside it stays where the frame puts it.
  ptRequested = TPoint(CW_USEDEFAULT, CW_USEDEFAULT);
  pszFile[0] = '\0';
  if (path) SaveStrnCpy(pszFile, path, int(bufferSize ? bufferSize - 1 : 0));
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = parent ? parent->hWnd : nullptr;
  ofn.lpstrFile = pszFile;
  ofn.nMaxFile = bufferSize;
  ofn.lpstrTitle = title;
  ofn.nFilterIndex = 1;
  ofn.lpstrFilter = "Any file (*.*)\0*.*\0";
  ofn.lpfnHook = hookProc();
  ofn.Flags = kOpenFlags | (newShell() ? OFN_EXPLORER : 0);
  iRetCode = 2;
}

TFileOpenDlg::~TFileOpenDlg() { delete[] pszFile; }

void TFileOpenDlg::SetTemplate(const char* name) {
  ofn.Flags |= OFN_ENABLETEMPLATE;
  ofn.hInstance = TApp::TheApp ? TApp::TheApp->hInst : nullptr;
  ofn.lpTemplateName = name;
}

void TFileOpenDlg::SetDlgPosition(TPoint p) {
  ptPos = p;
  wca.x = p.x, wca.y = p.y;
}

// The dialog is told its first folder; the working directory stays as it is.
void TFileOpenDlg::ChangeDir() {
  strInitDir.clear();
  if (!*pszFile) return;
  char full[4096];
  char* part = nullptr;
  DWORD n = GetFullPathNameA(pszFile, sizeof full, full, &part);
  if (!n || n >= sizeof full) return;
  if (part) {
    strInitDir.assign(full, size_t(part - full));
    if (strInitDir.size() > 1) strInitDir.pop_back();  // the separator, unless it is the root
    std::memmove(pszFile, part, std::strlen(part) + 1);
  } else {
    strInitDir = full;
    pszFile[0] = '\0';
  }
  ofn.lpstrInitialDir = strInitDir.c_str();
}

void TFileOpenDlg::ResetDir() {
  ofn.lpstrInitialDir = nullptr;
  hWnd = nullptr;
}

int TFileOpenDlg::Create() { return RunDialog(GetOpenFileNameA); }

int TFileOpenDlg::RunDialog(BOOL (*show)(OPENFILENAMEA*)) {
  pszNextFile = nullptr;
  bNextDone = 0;
  iRetCode = 2;
  ChangeDir();
  TDialog::Create();
  BOOL ok = show(&ofn);
  TlsSetValue(dwNewDlgTls, nullptr);
  if (ok && pszPath) {
    // The older dialog writes "folder name name ..." in one line; a single
    // choice there is a plain path, given back like one.
    char* next = !(ofn.Flags & OFN_ALLOWMULTISELECT) ? nullptr
                 : (ofn.Flags & OFN_EXPLORER)        ? pszFile + ofn.nFileOffset
                                                     : std::strchr(pszFile, ' ');
    if (next) {
      pszNextFile = next;
      pszPath[0] = '\0';
    } else if (std::strlen(pszFile) < uPathSize) {
      SaveStrnCpy(pszPath, pszFile, int(uPathSize) - 1);
    } else {
      // Only the older dialog gets here (the newer one is stopped at
      // CDN_FILEOK): a path cut short would name another file.
      kivo::ui::setCommDlgError(FNERR_BUFFERTOOSMALL);
      ok = FALSE;
      iRetCode = 2;  // the hook saw OK already
    }
  }
  if (ok) iRetCode = 1;
  ResetDir();
  return ok ? 1 : 0;
}

char* TFileOpenDlg::GetNextFile(char* out, int size) {
  if (!out || size <= 0) return nullptr;
  if (!pszNextFile) {
    if (bNextDone || !pszPath || std::strlen(pszPath) >= size_t(size)) return nullptr;
    bNextDone = 1;
    std::memcpy(out, pszPath, std::strlen(pszPath) + 1);
    return out;
  }
  if (!(ofn.Flags & OFN_EXPLORER)) {
    // The older line: the folder up to the first blank, then the names
    // each after a blank.
    const char* name = pszNextFile + 1;
    const char* end = std::strchr(name, ' ');
    std::string file = end ? std::string(name, size_t(end - name)) : std::string(name);
    std::string dir(pszFile, size_t(std::strchr(pszFile, ' ') - pszFile));
    if (file.empty() || !FileExpand(out, size, file.c_str(), dir.c_str())) return nullptr;
    pszNextFile = const_cast<char*>(end);
    if (!end) bNextDone = 1;  // no single path follows the last name
    return out;
  }
  if (!*pszNextFile || ofn.nFileOffset == 0) return nullptr;
  // Several names follow the folder and its NUL; one chosen name follows
  // the folder and its separator.
  std::string dir = pszFile[ofn.nFileOffset - 1] ? std::string(pszFile, ofn.nFileOffset - 1) : std::string(pszFile);
  if (dir.empty()) dir = "/";
  char* name = pszNextFile;
  if (!FileExpand(out, size, name, dir.c_str())) return nullptr;
  pszNextFile += std::strlen(name) + 1;
  return out;
}

void TFileOpenDlg::EndDlg(int code) {
  iRetCode = code;
  Destroy();
}

// The frame ends the dialog: the hook dialog inside it goes with it.
void TFileOpenDlg::Destroy() {
  HWND frame = (ofn.Flags & OFN_EXPLORER) ? ::GetParent(hWnd) : hWnd;
  if (frame) SendMessageA(frame, WM_COMMAND, IDCANCEL, 0);
}

int TFileOpenDlg::Command(int id, UINT) {
  switch (id) {
    case 1:
    case 2:
    case 6:
    case 7: iRetCode = id; return 0;
    case 9:
    case pshHelp: return Help(0, HELP_CONTEXT, nullptr);
  }
  return 0;
}

int TFileOpenDlg::Notify(int id, NMHDR* header, long* result) {
  if (header && (ofn.Flags & OFN_EXPLORER)) {
    switch (int(header->code)) {
      case CDN_FILEOK:
        if (!(ofn.Flags & OFN_ALLOWMULTISELECT) && pszPath && std::strlen(pszFile) >= uPathSize) {
          std::string text = "The path is too long (at most " + std::to_string(uPathSize - 1) + " characters):\n" +
                             std::string(pszFile);
          MessageBoxA(::GetParent(hWnd), text.c_str(), ofn.lpstrTitle, MB_OK | MB_ICONWARNING);
          if (result) *result = 1;  // the dialog stays open
          return 1;
        }
        SendMsg(WM_COMMAND, IDOK, LPARAM(0));
        break;
      case CDN_HELP: Help(0, HELP_CONTEXT, nullptr); break;
      case CDN_INITDONE: SetDlgPos(::GetParent(hWnd), ofn.hwndOwner, ptPos); break;
    }
  }
  return TDialog::Notify(id, header, result);
}

// --- TFileSaveDlg ----------------------------------------------------------------

TFileSaveDlg::TFileSaveDlg(TWin* parent, char* path, const char* title, UINT pathSize)
    : TFileOpenDlg(parent, path, title, 4096, pathSize) {
  idHelpBase = 1035;
  ofn.Flags = kSaveFlags | (newShell() ? OFN_EXPLORER : 0);
}

int TFileSaveDlg::Create() {
  ofn.Flags &= ~DWORD(OFN_ALLOWMULTISELECT);
  return RunDialog(GetSaveFileNameA);
}

// --- TDirOpenDlg -----------------------------------------------------------------

TDirOpenDlg::TDirOpenDlg(TWin* parent, char* path, int* subdirs, const char* title, int pathSize)
    : TModalDlg(TSystem::GetSystem() ? TSystem::GetSystem()->hLibInst : nullptr, "DIROPENDLG", parent, nullptr,
                kDefault, kDefault),
      pszPath(path), pbSubdirs(subdirs), pTree(nullptr), iPathSize(pathSize) {
  SetTitle(title);
}

void TDirOpenDlg::SetDlgPosition(TPoint p) {
  wca.x = p.x, wca.y = p.y;
  ptRequested = p;
}

int TDirOpenDlg::InitDlg(int focusId, int) {
  pTree = new TDirTree(this, pszPath, 58, 0x50000033);
  if (pbSubdirs) CheckDlgButton(59, *pbSubdirs ? BST_CHECKED : BST_UNCHECKED);
  else ShowWindow(GetDlgItem(hWnd, 59), SW_HIDE);
  return focusId;
}

int TDirOpenDlg::Command(int id, UINT code) {
  if (id == IDOK && code == 0) {
    if (!pTree || !pszPath || !pTree->GetCurrPath(pszPath, iPathSize)) return TDialog::Command(IDCANCEL, 0);
    if (pbSubdirs) *pbSubdirs = DlgButtonChecked(59) == BST_CHECKED;
  }
  return TDialog::Command(id, code);
}

int TDirOpenDlg::Notify(int id, NMHDR* header, long* result) {
  if (id == 58 && pTree) {
    LRESULT r = 0;
    int handled = pTree->Notified(header, &r);
    if (result) *result = long(r);
    return handled;
  }
  return TDialog::Notify(id, header, result);
}

int OpenDirDlg(TWin* parent, char* path, int* subdirs, const char* title, int helpContext, int pathSize) {
  TDirOpenDlg dlg(parent, path, subdirs, title, pathSize);
  return dlg.Run(helpContext, 2) == 1 ? 1 : 0;
}
