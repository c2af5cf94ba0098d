// The base of every window class: one object per window, found through
// the window's user data, with each message turned into a call of one of
// its virtual operations.
#pragma once
#include <cstddef>

#include "desktop/user.h"
#include "ruvo/geometry.h"

class TPromptWin;
class TModalDlg;

// A message as the operations see it; result is what MsgProc answers when
// an operation handled the message.
struct TMsg {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result;
};

// Creation parameters: the window class, then the arguments of
// CreateWindowExA.
struct WINCREATEARGS {
  WNDCLASSA wc;
  const char* pszTitle;
  DWORD dwStyle;
  DWORD dwExStyle;
  int x, y, cx, cy;
  int iId;
  HWND hParent;
  void* pParam;

  // Sets nothing: TWin's class-name constructor fills in every field.
  WINCREATEARGS() {}
  WINCREATEARGS& operator=(const WINCREATEARGS&) = default;
  int id() const { return iId; }
};

// The application's window procedure (the program supplies it).
LRESULT TheWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Each operation answers whether it handled its message. Nonzero makes MsgProc return
// TMsg::result; 0 passes the message to the procedure the window had before. The wrappers further
// down act on hWnd directly, so they need a window already created or wrapped.
class TWin {
  friend LRESULT TheWndProc(HWND, UINT, WPARAM, LPARAM);
  friend LONG_PTR TheDlgProc(HWND, UINT, WPARAM, LPARAM);
  friend class TDialog;
  friend class TControl;

 public:
  // Null for a wrapped window and again after UnlinkWindow; DfltMsgProc calls it for what is left
  // unhandled.
  WNDPROC pOldWndProc;
  // 1 only when the object starts exactly where operator new's block does; objects on the stack or
  // inside others get 0.
  int bHeapObject;
  TPromptWin* pOldPromptWin;
  // The id given to the constructor; GetID asks the window itself and may differ.
  int iID;
  // Null until LinkWindow; Create takes a set handle to mean that the window exists.
  HWND hWnd;

  // The staging record: per thread, since every window call stays on the
  // thread that made the application.
  static thread_local WINCREATEARGS wca;
  static int bEatHelpMessage;
  // Thread storage index through which operator new passes a block's address to the constructor.
  static DWORD dwNewWinTls;

  TWin(const char* className, TWin* parent, int id);
  TWin(HWND window, int id);
  TWin(const TWin& other);
  TWin& operator=(const TWin& other);

  static void* operator new(size_t size);
  static void operator delete(void* block);

  // The 31 operations, in slot order.
  virtual long MsgProc(TMsg& msg);
  // The base answers with the application's current prompt window; a class with its own returns
  // that, and UpdatePromptWin makes it current.
  virtual TPromptWin* GetPromptWin() const;
  virtual ~TWin();
  // Stands in for a type test: TXListBox::New casts to TDialog on a nonzero answer, so return that
  // only from a TDialog.
  virtual int IsDialog() const { return 0; }
  virtual int IsControl() const { return 0; }
  virtual int Create();
  virtual void Destroy();
  virtual void DlgStarted(TModalDlg*) {}
  virtual int OwnHelpID(TPoint) const { return iID; }
  virtual int Help(int context, UINT command, HWND window);
  // The defaults from here to Paint return 0, not handled, except QueryEnd and QueryMaximize.
  virtual int HelpContext(HELPINFO*) { return 0; }
  virtual int Activated(UINT, int) { return 0; }
  // With 0 the default procedure goes on to destroy the window; return nonzero to keep it open.
  virtual int Closed() { return 0; }
  virtual int Enabled(int) { return 0; }
  // Gets key down, key up and character messages alike, so test msg.message first.
  virtual int Key(TMsg&) { return 0; }
  virtual int IntoFocus(TWin*) { return 0; }
  virtual int OutofFocus(TWin*) { return 0; }
  virtual int MenuInit(HMENU) { return 0; }
  virtual int MenuSelected(int, UINT, HMENU) { return 0; }
  virtual int Mouse(UINT, TPoint, UINT) { return 0; }
  virtual int Moved(int, int) { return 0; }
  // The answer goes back to the system as it is: 0 refuses to end the session.
  virtual int QueryEnd(int) { return 1; }
  // 0 keeps a minimized window minimized.
  virtual int QueryMaximize() { return 1; }
  // Takes the scroll code, the bar's id (-1 or -2 for the window's own bars) and the 16-bit
  // position.
  virtual int Scrolled(UINT, int, int) { return 0; }
  virtual int Sized(TRect&, UINT) { return 0; }
  virtual int Timer(int) { return 0; }
  virtual int Other(TMsg&) { return 0; }
  virtual int SysCommand(int, TPoint) { return 0; }
  virtual int Command(int, UINT) { return 0; }
  // The return value says only whether the notice was handled; the answer itself goes through the
  // last argument.
  virtual int Notify(int, NMHDR*, long*) { return 0; }
  // An override that returns nonzero must validate the window, as BeginPaint does, or WM_PAINT
  // comes again without end.
  virtual int Paint() { return 0; }

  // A derived class that overrides Create() hides this overload unless it names it in a using
  // declaration.
  int Create(const char* title);
  // Null for windows of other threads and for windows without an object, so the lookups built on
  // it need a test.
  static TWin* GetWin(HWND window);
  static TWin* GetActiveWin() { return GetWin(GetActiveWindow()); }
  static TWin* GetFocusWin() { return GetWin(GetFocus()); }
  static TWin* FindWin(const char* className, const char* title) { return GetWin(FindWindowA(className, title)); }
  static TWin* WinFromPoint(TPoint p) { return GetWin(WindowFromPoint(p)); }
  void SetParent(TWin* parent);
  int HelpID() const;
  void HelpID(int context);
  char* HelpFile() const;
  void HelpFile(char* name);

  LRESULT SendMsg(TMsg& msg) { return SendMessageA(hWnd, msg.message, msg.wParam, msg.lParam); }
  LRESULT SendMsg(UINT m, WPARAM w, LPARAM l) { return SendMessageA(hWnd, m, w, l); }
  // With these pointer overloads a bare 0 as the last argument is ambiguous, hence the LPARAM(0)
  // in the calls below.
  LRESULT SendMsg(UINT m, WPARAM w, void* l) { return SendMessageA(hWnd, m, w, LPARAM(l)); }
  LRESULT SendMsg(UINT m, WPARAM w, const char* l) { return SendMessageA(hWnd, m, w, LPARAM(l)); }
  BOOL PostMsg(UINT m, WPARAM w, LPARAM l) { return PostMessageA(hWnd, m, w, l); }
  LRESULT SendCmd(int id, UINT code) { return SendMsg(WM_COMMAND, MAKEWPARAM(id, code), LPARAM(0)); }
  BOOL PostCmd(int id, UINT code) { return PostMsg(WM_COMMAND, MAKEWPARAM(id, code), 0); }
  // A zero lParam marks the window's own bar, so the receiver's Scrolled gets id -1; pos is cut to
  // 16 bits.
  LRESULT SendVScroll(int code, int pos) { return SendMsg(WM_VSCROLL, MAKEWPARAM(code, pos), LPARAM(0)); }
  LRESULT SendHScroll(int code, int pos) { return SendMsg(WM_HSCROLL, MAKEWPARAM(code, pos), LPARAM(0)); }
  BOOL PostVScroll(int code, int pos) { return PostMsg(WM_VSCROLL, MAKEWPARAM(code, pos), 0); }
  BOOL PostHScroll(int code, int pos) { return PostMsg(WM_HSCROLL, MAKEWPARAM(code, pos), 0); }
  LRESULT NotifyParent(int code);
  // The leading :: is needed here and below, since the plain name would find the member itself.
  HANDLE GetPropA(const char* name) { return ::GetPropA(hWnd, name); }
  BOOL SetPropA(const char* name, HANDLE value) { return ::SetPropA(hWnd, name, value); }
  HANDLE RemovePropA(const char* name) { return ::RemovePropA(hWnd, name); }
  int GetID() { return int(GetWindowLongA(hWnd, GWL_ID)); }
  TWin* GetParent() { return GetWin(::GetParent(hWnd)); }
  TWin* GetTopChild() { return GetWin(GetTopWindow(hWnd)); }
  TWin* ChildFromPoint(TPoint p) { return GetWin(ChildWindowFromPoint(hWnd, p)); }
  // Null may mean no such child or a child without an object; ChildExists tells the two apart.
  TWin* GetChild(int id) { return GetWin(GetDlgItem(hWnd, id)); }
  int ChildExists(int id) { return GetDlgItem(hWnd, id) != nullptr; }
  BOOL ClientRect(TRect& r) { return GetClientRect(hWnd, &r); }
  BOOL WindowRect(TRect& r) { return GetWindowRect(hWnd, &r); }
  BOOL UpdateRect(TRect& r, int erase) { return GetUpdateRect(hWnd, &r, erase); }
  BOOL Validate() { return ValidateRect(hWnd, nullptr); }
  BOOL Validate(TRect& r);
  BOOL Invalidate(int erase) { return InvalidateRect(hWnd, nullptr, erase); }
  BOOL Invalidate(TRect& r, int erase);
  BOOL SetPos(int x, int y) { return SetWindowPos(hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }
  BOOL SetPos(TPoint p) { return SetPos(p.x, p.y); }
  BOOL SetSize(int cx, int cy) { return SetWindowPos(hWnd, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER); }
  BOOL MoveWin(TRect& r, int repaint) { return MoveWindow(hWnd, r.left, r.top, r.Width(), r.Height(), repaint); }
  BOOL MoveWin(int x, int y, int cx, int cy, int repaint) { return MoveWindow(hWnd, x, y, cx, cy, repaint); }
  // A null w becomes a null handle, which is HWND_TOP.
  BOOL SetAfter(TWin* w) { return SetAfter(w ? w->hWnd : nullptr); }
  BOOL SetAfter(HWND after) { return SetWindowPos(hWnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }
  BOOL BringToTop() { return BringWindowToTop(hWnd); }
  BOOL BringToBottom() { return SetWindowPos(hWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }
  BOOL SetForeground() { return SetForegroundWindow(hWnd); }
  UINT_PTR SetTimer(UINT id, UINT ms, TIMERPROC proc) { return ::SetTimer(hWnd, id, ms, proc); }
  BOOL KillTimer(UINT id) { return ::KillTimer(hWnd, id); }
  int MsgBox(const char* text, const char* caption, UINT type) { return MessageBoxA(hWnd, text, caption, type); }
  int MsgBox(const char* text, UINT type) { return MessageBoxA(hWnd, text, nullptr, type); }
  BOOL Client2Screen(TPoint& p) { return ClientToScreen(hWnd, &p); }
  BOOL Client2Screen(TRect& r) { return ClientToScreen(hWnd, &r.Org()) && ClientToScreen(hWnd, &r.End()); }
  BOOL Screen2Client(TPoint& p) { return ScreenToClient(hWnd, &p); }
  BOOL Screen2Client(TRect& r) { return ScreenToClient(hWnd, &r.Org()) && ScreenToClient(hWnd, &r.End()); }
  BOOL ScrollWin(int dx, int dy) { return ScrollWindow(hWnd, dx, dy, nullptr, nullptr); }
  BOOL ScrollWin(int dx, int dy, TRect* scroll, TRect* clip) { return ScrollWindow(hWnd, dx, dy, scroll, clip); }
  int ScrollPos(int bar, int pos, int redraw) { return SetScrollPos(hWnd, bar, pos, redraw); }
  BOOL ScrollRange(int bar, int lo, int hi, int redraw) { return SetScrollRange(hWnd, bar, lo, hi, redraw); }
  HWND SetFocus() { return ::SetFocus(hWnd); }
  // Turning drawing on again repaints nothing by itself, so follow it with Invalidate, as
  // TXListBox::AddCommand does.
  LRESULT SetRedraw(int on) { return SendMsg(WM_SETREDRAW, WPARAM(on), LPARAM(0)); }
  BOOL Update() { return UpdateWindow(hWnd); }
  BOOL Show(int command) { return ShowWindow(hWnd, command); }
  BOOL Hide() { return ShowWindow(hWnd, SW_HIDE); }
  BOOL ShowOwnedPopups(int show) { return ::ShowOwnedPopups(hWnd, show); }
  BOOL SetText(const char* text) { return SetWindowTextA(hWnd, text); }
  // The length leaves out the terminator: for a result of 4 pass a size of at least 5 to the other
  // overload.
  int GetText() { return GetWindowTextLengthA(hWnd); }
  int GetText(char* buffer, int size) { return GetWindowTextA(hWnd, buffer, size); }
  // Asks through WM_CLOSE, so Closed can refuse; Destroy does not ask.
  LRESULT Close() { return SendMsg(WM_CLOSE, 0, LPARAM(0)); }
  // CloseWindow minimizes; it does not destroy.
  BOOL Minimize() { return CloseWindow(hWnd); }
  BOOL Maximize() { return ShowWindow(hWnd, SW_SHOWMAXIMIZED); }
  BOOL Restore() { return ShowWindow(hWnd, SW_RESTORE); }
  BOOL OpenIcon() { return ::OpenIcon(hWnd); }
  BOOL IsIconic() { return ::IsIconic(hWnd); }
  BOOL IsMinimized() { return ::IsIconic(hWnd); }
  BOOL IsMaximized() { return ::IsZoomed(hWnd); }
  BOOL IsZoomed() { return ::IsZoomed(hWnd); }
  BOOL IsEnabled() { return IsWindowEnabled(hWnd); }
  BOOL IsVisible() { return IsWindowVisible(hWnd); }
  BOOL Enable(int on) { return EnableWindow(hWnd, on); }
  BOOL Flash(int invert) { return FlashWindow(hWnd, invert); }
  int GetClassNameA(char* buffer, int size) { return ::GetClassNameA(hWnd, buffer, size); }
  long Style() { return long(GetWindowLongA(hWnd, GWL_STYLE)); }
  // Returns the previous style. A changed frame shows only after SetWindowPos with
  // SWP_FRAMECHANGED.
  long Style(long style) { return long(SetWindowLongA(hWnd, GWL_STYLE, style)); }
  BOOL SetMenu(HMENU menu) { return ::SetMenu(hWnd, menu); }
  BOOL DrawMenu() { return DrawMenuBar(hWnd); }

 protected:
  void InitAsMain(DWORD style);

 private:
  void LinkWindow(HWND window);
  void UnlinkWindow();
  int DispatchEvent(TMsg& msg);
  long DfltMsgProc(TMsg& msg);
  void UpdatePromptWin(UINT flag);
  void ClaimHeapMark();
};

ATOM RegisterRuvoClass(HINSTANCE instance, const char* className, UINT classStyle, WNDPROC procedure,
                       HCURSOR cursor, HBRUSH background, HICON icon, const char* menuName, int classExtra,
                       int windowExtra);
HICON LoadIconA(const char* name);
HCURSOR LoadCursorA(const char* name);
void ActivateWindow(HWND window);

// Moves several windows at once.
class TWinDefer {
 public:
  HDWP hDWP;
  // The count is a first estimate; the windows move together when the destructor ends the batch,
  // so their new places hold only after this object's scope.
  explicit TWinDefer(int count) : hDWP(BeginDeferWindowPos(count)) {}
  ~TWinDefer() { EndDeferWindowPos(hDWP); }
  // A copy would end the same batch twice.
  TWinDefer(const TWinDefer&) = delete;
  TWinDefer& operator=(const TWinDefer&) = delete;
  void Position(TWin* win, int x, int y, int cx, int cy, UINT flags);
  void Position(TWin* win, TRect& r, UINT flags) { Position(win, r.left, r.top, r.Width(), r.Height(), flags); }
};

// The child windows of a window that have an object.
class TChildWinList {
 public:
  TWin* pParent;
  TWin* pCurrent;
  // Next gives null until First has been called.
  explicit TChildWinList(TWin* parent) : pParent(parent), pCurrent(nullptr) {}
  TWin* First();
  TWin* Next();

 private:
  TWin* From(HWND window);
};
