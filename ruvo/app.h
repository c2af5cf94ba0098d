// The frame of a desktop program: modules, the system's facts, wait
// objects, the message loop and the application object.
#pragma once
#include "desktop/kernel/kernel.h"
#include "desktop/user.h"

class TWin;
class TModelessDlg;
class TPromptWin;

// Holds a module handle without owning it. The destructor is empty, so copying or destroying a
// TModule leaves the module itself as it was.
class TModule {
 public:
  HINSTANCE hInst;
  char* pszCmdLine;

  explicit TModule(const char* moduleName);
  explicit TModule(HINSTANCE instance);
  ~TModule() {}

  HINSTANCE operator()() const { return hInst; }
  HINSTANCE Handle() const { return hInst; }
  char* GetCmdLineEx() const { return pszCmdLine; }
  const char* GetCmdLine() const;
  DWORD GetFileName(char* buffer, DWORD size) const;
  FARPROC GetAddress(const char* name) const;
  FARPROC GetAddress(int ordinal) const;
  FARPROC GetAddress(const char* name, int ordinal) const;
  HMENU LoadMenuA(const char* name) const;
  HBITMAP LoadBitMap(const char* name) const;
  HBITMAP LoadBitMap(int id) const;
  HICON LoadIconA(const char* name) const;
  HICON LoadIconA(int id) const;
  HCURSOR LoadCursorA(const char* name) const;
  HCURSOR LoadCursorA(int id) const;
  int LoadStringA(UINT id, char* buffer, int size) const;
  HRSRC FindResourceA(const char* name, const char* type) const;
  DWORD LoadResource(const char* name, const char* type, char* buffer, DWORD size) const;
  DWORD LoadResource(int id, const char* type, char* buffer, DWORD size) const;

 protected:
  // For derived classes that find their handle later. Until they set hInst, Handle() and
  // operator() return null.
  TModule() : hInst(nullptr), pszCmdLine(nullptr) {}
};

// Unlike its base it can't be copied, so one object alone stands for the handle and the destructor
// runs once for it.
class TLib : public TModule {
 public:
  explicit TLib(const char* fileName);
  ~TLib();
  TLib(const TLib&) = delete;
  TLib& operator=(const TLib&) = delete;
};

class TSystem {
 public:
  int iPlatform;
  // Nonzero turns off the combo boxes' hand-drawn frames, even when the application's b3DLook is
  // set.
  int bNewShell;
  int bLargeFonts;
  UINT uSquareTextFormat;
  HINSTANCE hLibInst;

  TSystem();
  ~TSystem();
  static TSystem* GetSystem() { return pSystem; }
  // GetSystem returns this unchecked and it may be null; legacyLook in combo.cpp tests it before
  // reading bNewShell.
  static TSystem* pSystem;
};

// A handle that can be waited on, with the reaction to it. Copies share the same handle value, and
// nothing here closes it, so that stays with the code that opened it. Signaled does nothing unless
// a derived class overrides it.
class THandle {
 public:
  HANDLE hObject;
  explicit THandle(HANDLE h) : hObject(h) {}
  THandle(const THandle& other) : hObject(other.hObject) {}
  virtual void Signaled(DWORD) {}
};

class TThread {
 public:
  enum { kMaxWaitObjects = 63 };  // the system's 64 handles less the message queue

  THandle** ppWaitObjects;
  HANDLE* phWaitHandles;
  int nWaitObjects;
  BOOL bWaitAll;
  HANDLE hThread;
  DWORD dwThreadId;

  TThread();
  TThread(HANDLE thread, DWORD id);
  TThread(const TThread& other);
  TThread& operator=(const TThread&) = delete;
  ~TThread();

  int AddWaitObject(THandle* object);
  int DelWaitObject(THandle* object);
  THandle* GetWaitObject(int index) const;
  int NumObjects() const { return nWaitObjects; }
  DWORD Wait(DWORD ms, DWORD wakeMask);
  // Returns the suspend count from before the call, or DWORD(-1) on failure. The thread runs again
  // when the count reaches zero, so two Suspend calls need two Resume calls.
  DWORD Resume() { return ResumeThread(hThread); }
  DWORD Suspend() { return SuspendThread(hThread); }
  // While the thread runs, the code stored is STILL_ACTIVE (259), so a thread that ends with 259
  // can't be told from a running one.
  BOOL GetExitCode(DWORD* code) { return GetExitCodeThread(hThread, code); }
  int GetPriority() { return GetThreadPriority(hThread); }
  BOOL SetPriority(int priority) { return SetThreadPriority(hThread, priority); }
};

class TWinThread : public TThread {
  friend class TApp;

 public:
  TModelessDlg* pModelessDlgs;
  HHOOK hMsgFilterHook;
  HWND hMainWnd;
  HACCEL hAccel;

  static DWORD dwTLS;

  TWinThread();
  TWinThread(HANDLE thread, DWORD id);
  TWinThread(const TWinThread& other);
  ~TWinThread();

  HACCEL LoadAccel(HINSTANCE instance, const char* name);
  HACCEL GetAccel() const { return hAccel; }
  void EnableAccelInDlgs(int enable);
  void AddDialog(TModelessDlg* dlg);
  void RemoveDialog(TModelessDlg* dlg);

 protected:
  int Run(HWND mainWindow, HWND mdiClient);

 private:
  void Register();
  int DialogMsg(MSG* msg);
  static LRESULT FilterHookProc(int code, WPARAM wParam, LPARAM msg);
};

class TApp : public TModule {
  friend class TModelessDlg;

 public:
  int iExitCode;
  int nCmdShow;
  TWin* pMainWin;
  WNDPROC pfnWndProc;
  DLGPROC pfnDlgProc;
  HWND hMDIClient;
  // Scratch text shared by the whole program. TComboBox::GetData puts the selected item here, cut
  // to 1023 characters, and passes the pointer on, so a receiver that needs the text later must
  // copy it.
  char szText[1024];
  int b3DLook;
  int idHelpContext;
  char* pszHelpFile;
  int bHelpUsed;
  TPromptWin* pCurPromptWin;
  TWinThread winThread;
  // Takes the same arguments as DoAssert, so that function or a replacement fits.
  void (*pfnAssert)(const char* expression, const char* file, UINT line);

  // May be null; the controls test it before they read b3DLook or szText.
  static TApp* TheApp;

  TApp(HINSTANCE instance, WNDPROC windowProcedure);
  TApp(const TApp& other);
  ~TApp();

  virtual int Main() = 0;
  virtual void Quit(int code);

  HACCEL LoadAccel(const char* name);
  void EnableAccelInDlgs(int enable) { winThread.EnableAccelInDlgs(enable); }
  static TApp* GetApp() { return TheApp; }
  TWin* GetMainWin() const { return pMainWin; }
  WNDPROC GetWndProc() const { return pfnWndProc; }
  DLGPROC GetDlgProc() const { return pfnDlgProc; }
  void SetTheDlgProc(DLGPROC proc) { pfnDlgProc = proc; }

 protected:
  void Init(HINSTANCE instance, char* commandLine, int showCommand);
  int Run(int showCommand);
  // SW_SHOWDEFAULT uses the show state that the starting program gave to CreateProcess.
  int Run() { return Run(SW_SHOWDEFAULT); }
  void Done() {}

 private:
  // Private, so that outside TApp only its friend TModelessDlg gets at the dialog list through the
  // application; the list itself belongs to winThread.
  void AddDialog(TModelessDlg* dlg) { winThread.AddDialog(dlg); }
  void RemoveDialog(TModelessDlg* dlg) { winThread.RemoveDialog(dlg); }
};

// The attribute lets the compiler check the arguments against the format. Text that may hold a
// percent sign must be passed as an argument to "%s".
int ErrorBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DoAssert(const char* expression, const char* file, UINT line);
