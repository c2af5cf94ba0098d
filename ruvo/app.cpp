/*
 * Gives a windowed program its frame: access to a module's resources, a message loop that can also
 * wait on objects, and an application object that joins the two. Constructing a TApp sets TheApp
 * and allocates the thread-local slots for new windows and dialogs, so it comes before them. Init
 * then stores the command line and loads the accelerators, and Run shows the main window and
 * enters the loop of winThread. That loop offers a message to the MDI client, the accelerators and
 * the modeless dialogs in turn before dispatching it.
 */
#include "ruvo/app.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "desktop/gdi/gdi.h"
#include "desktop/presenter.h"
#include "ruvo/dialog.h"
#include "ruvo/win.h"

namespace {

// Filled in by RuvoAttach when the library is loaded and copied into hLibInst by TSystem; stays
// null if the lookup fails.
HINSTANCE libraryInstance = nullptr;
// Counts TWinThread objects, copies included: the first one allocates dwTLS and the last one frees
// it.
int liveWinThreads = 0;

// The library's own module, found from an address inside it.
__attribute__((constructor)) void RuvoAttach() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&RuvoAttach), &info) && info.dli_fname)
    libraryInstance = GetModuleHandleA(info.dli_fname);
}

}  // namespace

// --- TModule ---------------------------------------------------------------

TModule::TModule(const char* moduleName) : hInst(GetModuleHandleA(moduleName)), pszCmdLine(nullptr) {}
TModule::TModule(HINSTANCE instance) : hInst(instance), pszCmdLine(nullptr) {}

// Skips the program name and returns a pointer into the stored line, never null. Both `prog x y`
// and `"my prog" x y` give `x y`; a name alone or an unclosed quote gives an empty string.
const char* TModule::GetCmdLine() const {
  const char* line = pszCmdLine ? pszCmdLine : "";
  if (*line == '"') {
    const char* close = std::strchr(line + 1, '"');
    if (!close) return "";
    // Just one blank is skipped, so further blanks stay at the front of the result.
    return close[1] == ' ' ? close + 2 : close + 1;
  }
  const char* blank = std::strchr(line, ' ');
  return blank ? blank + 1 : "";
}

DWORD TModule::GetFileName(char* buffer, DWORD size) const { return GetModuleFileNameA(hInst, buffer, size); }
FARPROC TModule::GetAddress(const char* name) const { return GetProcAddress(hInst, name); }
FARPROC TModule::GetAddress(int ordinal) const { return GetProcAddress(hInst, MAKEINTRESOURCEA(ordinal)); }

// Succeeds only if the name and the ordinal lead to the same address, so a library that numbers
// its exports differently counts as having no match.
FARPROC TModule::GetAddress(const char* name, int ordinal) const {
  FARPROC byName = GetAddress(name);
  return byName && byName == GetAddress(ordinal) ? byName : nullptr;
}

// The leading :: reaches the API function; without it the member of the same name would hide it.
HMENU TModule::LoadMenuA(const char* name) const { return ::LoadMenuA(hInst, name); }
HBITMAP TModule::LoadBitMap(const char* name) const { return LoadBitmapA(hInst, name); }
HBITMAP TModule::LoadBitMap(int id) const { return LoadBitmapA(hInst, MAKEINTRESOURCEA(id)); }
HICON TModule::LoadIconA(const char* name) const { return ::LoadIconA(hInst, name); }
HICON TModule::LoadIconA(int id) const { return ::LoadIconA(hInst, MAKEINTRESOURCEA(id)); }
HCURSOR TModule::LoadCursorA(const char* name) const { return ::LoadCursorA(hInst, name); }
HCURSOR TModule::LoadCursorA(int id) const { return ::LoadCursorA(hInst, MAKEINTRESOURCEA(id)); }
int TModule::LoadStringA(UINT id, char* buffer, int size) const { return ::LoadStringA(hInst, id, buffer, size); }
HRSRC TModule::FindResourceA(const char* name, const char* type) const { return ::FindResourceA(hInst, name, type); }

// Returns the full size even when less was copied: a 300-byte resource with a 100-byte buffer
// copies 100 and returns 300. A null buffer just asks for the size, and 0 means the resource was
// not found or not loaded. No terminator is added.
DWORD TModule::LoadResource(const char* name, const char* type, char* buffer, DWORD size) const {
  HRSRC res = FindResourceA(name, type);
  if (!res) return 0;
  HGLOBAL data = ::LoadResource(hInst, res);
  if (!data) return 0;
  DWORD total = SizeofResource(hInst, res);
  if (buffer) std::memcpy(buffer, LockResource(data), total < size ? total : size);
  return total;
}

DWORD TModule::LoadResource(int id, const char* type, char* buffer, DWORD size) const {
  return LoadResource(MAKEINTRESOURCEA(id), type, buffer, size);
}

// --- TLib ------------------------------------------------------------------

TLib::TLib(const char* fileName) : TModule(LoadLibraryA(fileName)) {}

TLib::~TLib() {
  // hInst is null when the load failed. Addresses and resources taken from the library must not be
  // used after this.
  if (hInst) FreeLibrary(hInst);
}

// --- TSystem ---------------------------------------------------------------

TSystem* TSystem::pSystem = nullptr;

TSystem::TSystem() {
  kivo::ui::presenter();  // chosen now: the screen facts come from it
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  GetVersionExA(&v);
  switch (v.dwPlatformId) {
    case VER_PLATFORM_WIN32s: iPlatform = 1; break;
    case VER_PLATFORM_WIN32_WINDOWS: iPlatform = 2; break;
    case VER_PLATFORM_WIN32_NT: iPlatform = 3; break;
    default: iPlatform = 0;
  }
  // Platform 2 always counts as new; platform 3 does from major version 4 on, so 3.51 gives 0 and
  // 4.0 gives 1.
  bNewShell = iPlatform == 2 || (iPlatform == 3 && v.dwMajorVersion > 3);
  bLargeFonts = 0;
  // An information context is enough, as nothing is drawn. If it cannot be had, the flag keeps its
  // 0.
  if (HDC ic = CreateICA("DISPLAY", nullptr, nullptr, nullptr)) {
    TEXTMETRICA tm;
    // A default font 16 pixels high counts as normal, one of 20 as large.
    if (GetTextMetricsA(ic, &tm)) bLargeFonts = tm.tmHeight > 17;
    DeleteDC(ic);
  }
  uSquareTextFormat = RegisterClipboardFormatA("SquareText");
  hLibInst = libraryInstance;
  pSystem = this;
}

TSystem::~TSystem() { pSystem = nullptr; }

// --- TThread ---------------------------------------------------------------

TThread::TThread()
    : ppWaitObjects(nullptr), phWaitHandles(nullptr), nWaitObjects(0), bWaitAll(0),
      hThread(GetCurrentThread()), dwThreadId(GetCurrentThreadId()) {}

TThread::TThread(HANDLE thread, DWORD id)
    : ppWaitObjects(nullptr), phWaitHandles(nullptr), nWaitObjects(0), bWaitAll(0), hThread(thread), dwThreadId(id) {}

// A copy gets arrays of its own: each object frees what it holds.
TThread::TThread(const TThread& o) : TThread(o.hThread, o.dwThreadId) {
  bWaitAll = o.bWaitAll;
  // The arrays exist only once an object has been added. The copy has its own arrays, but they
  // point to the same THandle objects.
  if (o.ppWaitObjects) {
    ppWaitObjects = new THandle*[kMaxWaitObjects];
    phWaitHandles = new HANDLE[kMaxWaitObjects];
    std::memcpy(ppWaitObjects, o.ppWaitObjects, sizeof(THandle*) * kMaxWaitObjects);
    std::memcpy(phWaitHandles, o.phWaitHandles, sizeof(HANDLE) * kMaxWaitObjects);
    nWaitObjects = o.nWaitObjects;
  }
}

TThread::~TThread() {
  // Frees the arrays alone: the wait objects and hThread belong to others.
  delete[] ppWaitObjects;
  delete[] phWaitHandles;
}

// Returns 0 for a null object, one without a handle, or a full list. The two arrays run in
// parallel: the wait takes the handles, and the index it reports picks the object. The handle is
// copied here, so a later change to hObject goes unnoticed.
int TThread::AddWaitObject(THandle* object) {
  if (!object || !object->hObject || nWaitObjects >= kMaxWaitObjects) return 0;
  if (!ppWaitObjects) {
    ppWaitObjects = new THandle*[kMaxWaitObjects]();
    phWaitHandles = new HANDLE[kMaxWaitObjects]();
  }
  ppWaitObjects[nWaitObjects] = object;
  phWaitHandles[nWaitObjects] = object->hObject;
  ++nWaitObjects;
  return 1;
}

int TThread::DelWaitObject(THandle* object) {
  for (int i = 0; i < nWaitObjects; ++i)
    if (ppWaitObjects[i] == object) {
      // Closing the gap keeps the order, which matters because a wait reports the lowest signaled
      // index. Removing B from A, B, C leaves A, C and a null slot.
      for (int j = i + 1; j < nWaitObjects; ++j) {
        ppWaitObjects[j - 1] = ppWaitObjects[j];
        phWaitHandles[j - 1] = phWaitHandles[j];
      }
      --nWaitObjects;
      ppWaitObjects[nWaitObjects] = nullptr;
      phWaitHandles[nWaitObjects] = nullptr;
      return 1;
    }
  return 0;
}

THandle* TThread::GetWaitObject(int index) const {
  return index >= 0 && index < nWaitObjects ? ppWaitObjects[index] : nullptr;
}

DWORD TThread::Wait(DWORD ms, DWORD wakeMask) {
  // With nothing to wait on this returns 0 at once. In Run that equals the object count of 0, so
  // control goes to the message branch, where GetMessageA does the blocking.
  if (nWaitObjects == 0) return 0;
  return MsgWaitForMultipleObjects(DWORD(nWaitObjects), phWaitHandles, bWaitAll, ms, wakeMask);
}

// --- TWinThread ------------------------------------------------------------

DWORD TWinThread::dwTLS = TLS_OUT_OF_INDEXES;

void TWinThread::Register() {
  if (liveWinThreads++ == 0) dwTLS = TlsAlloc();
  // The slot belongs to the calling thread, whatever id the object carries, so build the object on
  // the thread it serves or FilterHookProc will not find it.
  TlsSetValue(dwTLS, this);
  pModelessDlgs = nullptr;
  hMsgFilterHook = nullptr;
  hMainWnd = nullptr;
  hAccel = nullptr;
}

TWinThread::TWinThread() { Register(); }
TWinThread::TWinThread(HANDLE thread, DWORD id) : TThread(thread, id) { Register(); }

// A copy does not take over the original's hook: only the object that
// installed it removes it.
TWinThread::TWinThread(const TWinThread& o) : TThread(o) {
  // A copy is counted, since its destructor counts down, but the thread's slot keeps pointing at
  // the original.
  ++liveWinThreads;
  pModelessDlgs = o.pModelessDlgs;
  hMsgFilterHook = nullptr;
  hMainWnd = o.hMainWnd;
  hAccel = o.hAccel;
}

TWinThread::~TWinThread() {
  // The hook goes first because FilterHookProc reads the slot that may be freed below.
  EnableAccelInDlgs(0);
  // Clears the slot only if it holds this object, so a copy that goes away leaves the original
  // registered.
  if (TlsGetValue(dwTLS) == this) TlsSetValue(dwTLS, nullptr);
  if (--liveWinThreads == 0) {
    TlsFree(dwTLS);
    dwTLS = TLS_OUT_OF_INDEXES;
  }
}

HACCEL TWinThread::LoadAccel(HINSTANCE instance, const char* name) {
  hAccel = LoadAcceleratorsA(instance, name);
  return hAccel;
}

// A modal dialog runs its own message loop, which Run never sees, so a message filter hook is
// needed to apply accelerators there. Enabling twice keeps the one hook.
void TWinThread::EnableAccelInDlgs(int enable) {
  if (enable) {
    if (!hMsgFilterHook) {
      HINSTANCE inst = TApp::TheApp ? TApp::TheApp->hInst : nullptr;
      hMsgFilterHook = SetWindowsHookExA(WH_MSGFILTER, FilterHookProc, inst, dwThreadId);
    }
  } else if (hMsgFilterHook) {
    UnhookWindowsHookEx(hMsgFilterHook);
    hMsgFilterHook = nullptr;
  }
}

LRESULT TWinThread::FilterHookProc(int code, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<TWinThread*>(TlsGetValue(dwTLS));
  // The hook contract requires negative codes to be passed on without acting on them.
  if (code < 0) return CallNextHookEx(self ? self->hMsgFilterHook : nullptr, code, wParam, lParam);
  if (code != MSGF_DIALOGBOX || !self) return 0;
  MSG* msg = reinterpret_cast<MSG*>(lParam);
  // Returning 1 tells the dialog's loop that the message is used up. The command goes to the main
  // window, not to the dialog.
  return self->hAccel && TranslateAcceleratorA(self->hMainWnd, self->hAccel, msg) ? 1 : 0;
}

// Adds at the front, so the newest dialog is asked first in DialogMsg. The link lives in the
// dialog itself, so it can be in one list only and must be removed before it is destroyed.
void TWinThread::AddDialog(TModelessDlg* dlg) {
  if (!dlg) return;
  dlg->pNextDlg = pModelessDlgs;
  pModelessDlgs = dlg;
}

void TWinThread::RemoveDialog(TModelessDlg* dlg) {
  // Walking the links rather than the dialogs lets the head be removed like any other entry; a
  // dialog not in the list changes nothing.
  for (TModelessDlg** link = &pModelessDlgs; *link; link = &(*link)->pNextDlg)
    if (*link == dlg) {
      *link = dlg->pNextDlg;
      dlg->pNextDlg = nullptr;
      return;
    }
}

int TWinThread::DialogMsg(MSG* msg) {
  for (TModelessDlg* d = pModelessDlgs; d; d = d->pNextDlg)
    if (d->hWnd && d->DialogMessage(*msg, 0)) return 1;
  return 0;
}

// Returns the exit code carried by WM_QUIT, or -1 when waiting or fetching fails.
int TWinThread::Run(HWND mainWindow, HWND mdiClient) {
  hMainWnd = mainWindow;
  for (;;) {
    // Taken before the wait, because the result is read against the number waited on. With n = 2,
    // a result of 0 or 1 names an object and 2 means messages have arrived.
    DWORD n = DWORD(nWaitObjects);
    DWORD r = Wait(INFINITE, QS_ALLINPUT);
    if (r == n) {
      MSG msg;
      for (;;) {
        if (n) {
          // The queue is emptied before waiting again, as the wait wakes only for new input and
          // would sleep over messages already seen.
          if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) break;
          // PeekMessageA hands over WM_QUIT like any other message, whereas GetMessageA reports it
          // by returning 0.
          if (msg.message == WM_QUIT) return int(msg.wParam);
        } else {
          BOOL got = GetMessageA(&msg, nullptr, 0, 0);
          if (got == -1) return -1;
          if (!got) return int(msg.wParam);
        }
        // The first taker ends the message's path, so a key used as an accelerator does not reach
        // a dialog or become a character.
        if (mdiClient && TranslateMDISysAccel(mdiClient, &msg)) continue;
        if (hAccel && TranslateAcceleratorA(hMainWnd, hAccel, &msg)) continue;
        if (DialogMsg(&msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        // A wait object added while serving ends the blocking GetMessage.
        if (!n && nWaitObjects) break;
      }
    } else if (r < n) {
      ppWaitObjects[r]->Signaled(0);
    } else if (r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + n) {
      ppWaitObjects[r - WAIT_ABANDONED_0]->Signaled(WAIT_ABANDONED_0);
    } else if (r == WAIT_FAILED) {
      return -1;
    }
  }
}

// --- TApp ------------------------------------------------------------------

TApp* TApp::TheApp = nullptr;

TApp::TApp(HINSTANCE instance, WNDPROC windowProcedure)
    : TModule(instance), iExitCode(0), nCmdShow(0), pMainWin(nullptr), pfnWndProc(windowProcedure),
      pfnDlgProc(nullptr), hMDIClient(nullptr), szText{}, b3DLook(1), idHelpContext(0), pszHelpFile(nullptr),
      bHelpUsed(0), pCurPromptWin(nullptr), pfnAssert(nullptr) {
  TheApp = this;
  TWin::dwNewWinTls = TlsAlloc();
  TDialog::dwNewDlgTls = TlsAlloc();
}

TApp::TApp(const TApp& o)
    : TModule(o.hInst), iExitCode(o.iExitCode), nCmdShow(o.nCmdShow), pMainWin(o.pMainWin),
      pfnWndProc(o.pfnWndProc), pfnDlgProc(o.pfnDlgProc), hMDIClient(o.hMDIClient), b3DLook(o.b3DLook),
      idHelpContext(o.idHelpContext), pszHelpFile(o.pszHelpFile), bHelpUsed(o.bHelpUsed),
      pCurPromptWin(o.pCurPromptWin), winThread(o.winThread), pfnAssert(o.pfnAssert) {
  // The base constructor sets pszCmdLine to null, so it is carried over here. TheApp and the
  // thread-local slots stay as they are.
  pszCmdLine = o.pszCmdLine;
  std::memcpy(szText, o.szText, sizeof szText);
}

// Only the application object itself gives back the process-wide state; a
// copy going away leaves it to the original.
TApp::~TApp() {
  if (TheApp != this) return;
  TlsFree(TWin::dwNewWinTls);
  TWin::dwNewWinTls = TLS_OUT_OF_INDEXES;
  TlsFree(TDialog::dwNewDlgTls);
  TDialog::dwNewDlgTls = TLS_OUT_OF_INDEXES;
  TheApp = nullptr;
}

// Ignores the first two arguments. The line stored is the full one with the program name, as
// GetCmdLine expects.
void TApp::Init(HINSTANCE, char*, int showCommand) {
  nCmdShow = showCommand;
  pszCmdLine = const_cast<char*>(GetCommandLineA());
  if (FindResourceA("AppAccel", RT_ACCELERATOR)) winThread.LoadAccel(hInst, "AppAccel");
}

int TApp::Run(int showCommand) {
  // Without a main window the loop still runs, with a null target for accelerators.
  HWND main = pMainWin ? pMainWin->hWnd : nullptr;
  if (main) {
    ShowWindow(main, showCommand);
    UpdateWindow(main);
  }
  iExitCode = winThread.Run(main, hMDIClient);
  return iExitCode;
}

// Only queues the request for the calling thread, so call it on the thread that runs the loop; Run
// returns the code once it fetches WM_QUIT.
void TApp::Quit(int code) { PostQuitMessage(code); }

HACCEL TApp::LoadAccel(const char* name) { return winThread.LoadAccel(hInst, name); }

// --- Free functions --------------------------------------------------------

// Measured first, so a long text is shown whole and nothing is written past
// the buffer.
int ErrorBox(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // Measuring uses up the first argument list, so the second pass needs its own copy.
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // One extra byte holds the terminator. A formatting error gives a negative length and so an
  // empty text.
  std::vector<char> text(size_t(length > 0 ? length : 0) + 1, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  return MessageBoxA(nullptr, text.data(), nullptr, MB_ICONEXCLAMATION);
}

void DoAssert(const char* expression, const char* file, UINT line) {
  // Without an application object or a handler the call does nothing, and execution goes on after
  // the failed assertion.
  if (TApp::TheApp && TApp::TheApp->pfnAssert) TApp::TheApp->pfnAssert(expression, file, line);
}
