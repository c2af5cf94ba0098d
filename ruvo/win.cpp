/*
 * Carries a window object from construction to its messages. The class-name constructor fills the
 * thread's one staging record, wca; derived classes may change it; Create then registers the class
 * if needed, makes the window and links it. Linking stores the object in the window's user data
 * and puts the application's procedure in place of the old one. A message that reaches MsgProc
 * goes through DispatchEvent to a virtual operation, and what stays unhandled goes to the old
 * procedure. As wca is shared, an object must be created before the next is constructed by class
 * name.
 */
#include "ruvo/win.h"

#include <cstdlib>

#include "desktop/gdi/gdi.h"
#include "desktop/kernel/kernel.h"
#include "ruvo/app.h"

thread_local WINCREATEARGS TWin::wca;
int TWin::bEatHelpMessage = 0;
DWORD TWin::dwNewWinTls = TLS_OUT_OF_INDEXES;

namespace {
const char kHelpHook[] = "RuvoHelpHook";
}

// --- Construction ----------------------------------------------------------

// Only the first constructor after an allocation claims it, and only when
// the block is this very object.
void TWin::ClaimHeapMark() {
  void* block = dwNewWinTls == TLS_OUT_OF_INDEXES ? nullptr : TlsGetValue(dwNewWinTls);
  // Emptied at once, so that a window held as a member, constructed after this base part, finds
  // null and is not taken for a heap block.
  if (dwNewWinTls != TLS_OUT_OF_INDEXES) TlsSetValue(dwNewWinTls, nullptr);
  bHeapObject = block == static_cast<void*>(this);
}

TWin::TWin(const char* className, TWin* parent, int id)
    : pOldWndProc(nullptr), pOldPromptWin(nullptr), iID(id), hWnd(nullptr) {
  ClaimHeapMark();
  TApp* app = TApp::TheApp;
  HWND parentWnd = parent ? parent->hWnd : nullptr;
  wca.wc.style = CS_HREDRAW | CS_VREDRAW;
  wca.wc.lpfnWndProc = DefWindowProcA;
  wca.wc.cbClsExtra = 0;
  wca.wc.cbWndExtra = 0;
  wca.wc.hInstance = app ? app->hInst : nullptr;
  wca.wc.hIcon = nullptr;
  wca.wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
  wca.wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
  wca.wc.lpszMenuName = nullptr;
  wca.wc.lpszClassName = className;
  wca.pszTitle = nullptr;
  // The handle decides, not the object: a parent that has no window yet gives style 0 and a null
  // hParent, hence a top-level window.
  wca.dwStyle = parentWnd ? WS_CHILD | WS_VISIBLE : 0;
  wca.dwExStyle = 0;
  wca.x = wca.y = wca.cx = wca.cy = CW_USEDEFAULT;
  wca.iId = id;
  wca.hParent = parentWnd;
  wca.pParam = nullptr;
}

// Wraps a window that already exists. GetWin will find the object, but the window keeps its
// procedure, pOldWndProc stays null and wca is not touched.
TWin::TWin(HWND window, int id) : pOldWndProc(nullptr), pOldPromptWin(nullptr), iID(id), hWnd(window) {
  ClaimHeapMark();
  SetWindowLongA(hWnd, GWL_USERDATA, LONG_PTR(this));
  ::SetPropA(hWnd, kHelpHook, HANDLE(1));
}

TWin::TWin(const TWin& o)
    : pOldWndProc(o.pOldWndProc), bHeapObject(o.bHeapObject), pOldPromptWin(o.pOldPromptWin), iID(o.iID),
      hWnd(o.hWnd) {}

TWin& TWin::operator=(const TWin& o) {
  pOldWndProc = o.pOldWndProc;
  bHeapObject = o.bHeapObject;
  pOldPromptWin = o.pOldPromptWin;
  iID = o.iID;
  hWnd = o.hWnd;
  return *this;
}

void* TWin::operator new(size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  if (dwNewWinTls != TLS_OUT_OF_INDEXES) TlsSetValue(dwNewWinTls, block);
  return block;
}

void TWin::operator delete(void* block) { std::free(block); }

// The main window's end ends the program: help is closed and the loop is
// told to quit.
TWin::~TWin() {
  TApp* app = TApp::TheApp;
  if (app && app->pMainWin == this) {
    if (app->bHelpUsed && app->pszHelpFile) WinHelpA(hWnd, app->pszHelpFile, HELP_QUIT, 0);
    app->Quit(0);
  }
}

// --- Creation --------------------------------------------------------------

int TWin::Create() {
  if (hWnd) return 1;
  WNDCLASSA existing;
  // Looks under the program's instance, then among the system's classes, and registers only when
  // both fail. An existing class keeps its own icon, menu and style, whatever wca.wc says.
  if (!GetClassInfoA(wca.wc.hInstance, wca.wc.lpszClassName, &existing) &&
      !GetClassInfoA(nullptr, wca.wc.lpszClassName, &existing) && !RegisterClassA(&wca.wc))
    return 0;
  // For a child window the menu argument carries the control id; for others it is a menu handle,
  // and an id of 0 leaves the class menu in force.
  HWND window = CreateWindowExA(wca.dwExStyle, wca.wc.lpszClassName, wca.pszTitle, wca.dwStyle, wca.x, wca.y, wca.cx,
                                wca.cy, wca.hParent, HMENU(intptr_t(wca.iId)), wca.wc.hInstance, wca.pParam);
  // Messages sent while CreateWindowExA runs come before the link and go to the class's own
  // procedure. A null window leaves hWnd null, which makes Create return 0.
  LinkWindow(window);
  UpdatePromptWin(1);
  return hWnd != nullptr;
}

int TWin::Create(const char* title) {
  // Keeps the pointer, so the text must last until the window is made; if the window exists
  // already, its title does not change.
  wca.pszTitle = title;
  return Create();
}

void TWin::Destroy() { DestroyWindow(hWnd); }

void TWin::LinkWindow(HWND window) {
  hWnd = window;
  if (!window) return;
  // The object goes in before the procedure is swapped, so the first message through the new
  // procedure already finds it.
  SetWindowLongA(window, GWL_USERDATA, LONG_PTR(this));
  ::SetPropA(window, kHelpHook, HANDLE(1));
  // Must be read before the swap: otherwise DfltMsgProc would hand messages back to the
  // application's own procedure.
  pOldWndProc = reinterpret_cast<WNDPROC>(GetWindowLongA(window, GWL_WNDPROC));
  if (TApp::TheApp) SetWindowLongA(window, GWL_WNDPROC, LONG_PTR(TApp::TheApp->pfnWndProc));
}

void TWin::UnlinkWindow() {
  if (!hWnd) return;
  if (pOldWndProc) {
    SetWindowLongA(hWnd, GWL_WNDPROC, LONG_PTR(pOldWndProc));
    pOldWndProc = nullptr;
  }
  SetWindowLongA(hWnd, GWL_USERDATA, 0);
  ::RemovePropA(hWnd, kHelpHook);
}

TWin* TWin::GetWin(HWND window) {
  // User data of another thread's window need not be an object pointer, so such windows give null,
  // as do destroyed ones.
  if (!window || !IsWindow(window) || GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) return nullptr;
  return reinterpret_cast<TWin*>(GetWindowLongA(window, GWL_USERDATA));
}

// Belongs between the constructor and Create, which reads the changed record. Menu and icon count
// only if Create registers the class.
void TWin::InitAsMain(DWORD style) {
  wca.dwStyle = style;
  wca.wc.lpszMenuName = "AppMenu";
  HICON icon = TApp::TheApp ? ::LoadIconA(TApp::TheApp->hInst, MAKEINTRESOURCEA(1)) : nullptr;
  wca.wc.hIcon = icon ? icon : ::LoadIconA(nullptr, IDI_APPLICATION);
}

void TWin::SetParent(TWin* parent) { ::SetParent(hWnd, parent ? parent->hWnd : nullptr); }

// --- Messages --------------------------------------------------------------

long TWin::MsgProc(TMsg& msg) {
  // These two bypass the handled test, because for them 0 is an answer, a refusal, and must not
  // fall through to the default procedure.
  switch (msg.message) {
    case WM_QUERYENDSESSION: return QueryEnd(1);
    case WM_QUERYOPEN: return QueryMaximize();
  }
  if (DispatchEvent(msg)) return long(msg.result);
  return DfltMsgProc(msg);
}

long TWin::DfltMsgProc(TMsg& msg) {
  return long(CallWindowProcA(pOldWndProc, hWnd, msg.message, msg.wParam, msg.lParam));
}

int TWin::DispatchEvent(TMsg& msg) {
  const UINT m = msg.message;
  const int low = LOWORD(msg.wParam), high = HIWORD(msg.wParam);
  // Signed 16-bit halves, so a window left of the screen's origin gets its negative position:
  // 0xFFF6 becomes -10.
  const short x = short(LOWORD(msg.lParam)), y = short(HIWORD(msg.lParam));
  switch (m) {
    case WM_MOVE: return Moved(x, y);
    case WM_SIZE: {
      TRect r;
      ClientRect(r);
      r.right = r.left + x;
      r.bottom = r.top + y;
      return Sized(r, UINT(msg.wParam));
    }
    case WM_ACTIVATE: {
      // The prompt window changes before the operation on activation and after it on deactivation,
      // so that Activated runs while this window's prompt is current.
      if (low) UpdatePromptWin(UINT(low));
      int handled = Activated(UINT(low), high);
      if (!low) UpdatePromptWin(0);
      return handled;
    }
    case WM_SETFOCUS: return IntoFocus(IsWindow(HWND(msg.wParam)) ? GetWin(HWND(msg.wParam)) : nullptr);
    case WM_KILLFOCUS: return OutofFocus(IsWindow(HWND(msg.wParam)) ? GetWin(HWND(msg.wParam)) : nullptr);
    case WM_ENABLE: return Enabled(int(msg.wParam));
    case WM_PAINT: return Paint();
    case WM_CLOSE: return Closed();
    case WM_NOTIFY: return Notify(int(msg.wParam), reinterpret_cast<NMHDR*>(msg.lParam), &msg.result);
    case WM_HELP: return HelpContext(reinterpret_cast<HELPINFO*>(msg.lParam));
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_DEADCHAR: return Key(msg);
    case WM_COMMAND: return Command(low, UINT(high));
    case WM_SYSCOMMAND: return SysCommand(low, TPoint(x, y));
    case WM_TIMER: return Timer(int(msg.wParam));
    case WM_HSCROLL:
    case WM_VSCROLL: {
      // Own scroll bars have no window: -2 horizontal, -1 vertical.
      int id = msg.lParam ? GetDlgCtrlID(HWND(msg.lParam)) : (m == WM_HSCROLL ? -2 : -1);
      // The position has 16 bits only: 70000 arrives as 4464.
      return Scrolled(UINT(low), id, high);
    }
    case WM_INITMENU: return MenuInit(HMENU(msg.wParam));
    case WM_MENUSELECT:
      // A closed menu sends flags 0xFFFF: they arrive with every bit set.
      return MenuSelected(low, UINT(int(short(high))), HMENU(msg.lParam));
  }
  if (m >= WM_MOUSEMOVE && m <= WM_MBUTTONDBLCLK) return Mouse(m, TPoint(x, y), UINT(msg.wParam));
  return Other(msg);
}

// --- Prompt windows and help -----------------------------------------------

TPromptWin* TWin::GetPromptWin() const { return TApp::TheApp ? TApp::TheApp->pCurPromptWin : nullptr; }

void TWin::UpdatePromptWin(UINT flag) {
  TApp* app = TApp::TheApp;
  if (!app) return;
  if (!flag) {
    if (pOldPromptWin) app->pCurPromptWin = pOldPromptWin;
    return;
  }
  // Saved before the search, so deactivation can bring back what was current. The base
  // GetPromptWin returns that same pointer, and the climb through the parents starts only when
  // this window offers none.
  pOldPromptWin = app->pCurPromptWin;
  TPromptWin* prompt = GetPromptWin();
  for (TWin* w = this; !prompt;) {
    w = GetWin(::GetParent(w->hWnd));
    if (!w) return;
    prompt = w->GetPromptWin();
  }
  app->pCurPromptWin = prompt;
}

int TWin::HelpID() const { return TApp::TheApp ? TApp::TheApp->idHelpContext : 0; }
void TWin::HelpID(int context) {
  if (TApp::TheApp) TApp::TheApp->idHelpContext = context;
}
char* TWin::HelpFile() const { return TApp::TheApp ? TApp::TheApp->pszHelpFile : nullptr; }
void TWin::HelpFile(char* name) {
  if (TApp::TheApp) TApp::TheApp->pszHelpFile = name;
}

int TWin::Help(int context, UINT command, HWND window) {
  bEatHelpMessage = 0;
  TApp* app = TApp::TheApp;
  if (!app || !app->pszHelpFile) return 0;
  HWND owner = window ? window : hWnd;
  BOOL ok;
  if (context == 3) {
    ok = WinHelpA(owner, app->pszHelpFile, HELP_FINDER, 0);
  } else {
    // Replaced before the next test, so an application context of 50 opens the help on help too,
    // while one of 3 is passed on as a plain context, the finder test being past.
    if (context == 0) context = app->idHelpContext;
    if (context == 50) ok = WinHelpA(owner, app->pszHelpFile, HELP_HELPONHELP, 0);
    else if (context == 0) return 0;
    else ok = WinHelpA(owner, app->pszHelpFile, command, UINT_PTR(context));
  }
  if (ok) app->bHelpUsed = 1;
  return ok;
}

// --- Wrappers that need more than one call ---------------------------------

LRESULT TWin::NotifyParent(int code) {
  HWND parent = ::GetParent(hWnd);
  if (!parent) return 0;
  return SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetID(), code), LPARAM(hWnd));
}

BOOL TWin::Validate(TRect& r) {
  TRect n = r;
  n.Normalize();
  return ValidateRect(hWnd, &n);
}

BOOL TWin::Invalidate(TRect& r, int erase) {
  TRect n = r;
  n.Normalize();
  return InvalidateRect(hWnd, &n, erase);
}

// --- Free functions --------------------------------------------------------

ATOM RegisterRuvoClass(HINSTANCE instance, const char* className, UINT classStyle, WNDPROC procedure,
                       HCURSOR cursor, HBRUSH background, HICON icon, const char* menuName, int classExtra,
                       int windowExtra) {
  WNDCLASSA wc;
  // An existing class answers 1, not its atom, so use the result only as success or failure.
  if (GetClassInfoA(instance, className, &wc)) return 1;
  wc.style = classStyle;
  wc.lpfnWndProc = procedure ? procedure : DefWindowProcA;
  wc.cbClsExtra = classExtra;
  wc.cbWndExtra = windowExtra;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hCursor = cursor == HCURSOR(uintptr_t(1)) ? ::LoadCursorA(nullptr, IDC_ARROW) : cursor;
  wc.hbrBackground = background;
  wc.lpszMenuName = menuName;
  wc.lpszClassName = className;
  return RegisterClassA(&wc);
}

HICON LoadIconA(const char* name) { return ::LoadIconA(nullptr, name); }
HCURSOR LoadCursorA(const char* name) { return ::LoadCursorA(nullptr, name); }

void ActivateWindow(HWND window) {
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  else SetForegroundWindow(window);
}

void TWinDefer::Position(TWin* win, int x, int y, int cx, int cy, UINT flags) {
  // Each call may return a new handle, which must replace the old one for the next call and for
  // the destructor.
  if (win) hDWP = DeferWindowPos(hDWP, win->hWnd, HWND_TOP, x, y, cx, cy, flags);
}

// Starts with window itself and skips siblings without an object; at the end pCurrent becomes
// null, so Next keeps returning null until First is called.
TWin* TChildWinList::From(HWND window) {
  for (; window; window = GetWindow(window, GW_HWNDNEXT))
    if (TWin* w = TWin::GetWin(window)) return pCurrent = w;
  return pCurrent = nullptr;
}

TWin* TChildWinList::First() { return From(pParent ? GetWindow(pParent->hWnd, GW_CHILD) : nullptr); }

// Reads the current object's handle, so that object and its window must still exist.
TWin* TChildWinList::Next() { return pCurrent ? From(GetWindow(pCurrent->hWnd, GW_HWNDNEXT)) : nullptr; }
