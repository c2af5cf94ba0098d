// The window manager's records (inside the layer).
#pragma once
#include "desktop/gdi/screen.h"
#include "desktop/kernel/wintypes.h"
#include "desktop/wm/windows/queue.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kivo::ui {

struct WindowClass {
  WNDCLASSA wc{};
  std::string name;
  std::string menuName;
  bool system = false;
};

struct ScrollBarState {
  int pos = 0, min = 0, max = 0;
  UINT page = 0;
  int trackPos = 0;
};

// A bar's state: SB_HORZ and SB_VERT the window's own, SB_CTL the state of
// a "ScrollBar" control (kept in its vertical slot); null for others.
struct Window;
ScrollBarState* scrollBarOf(Window* w, int bar);
// The highest position: max less the page beyond the first line.
int scrollLimit(const ScrollBarState& s);

struct Window {
  HWND handle = nullptr;
  DWORD thread = 0;
  std::shared_ptr<Queue> queue;
  std::shared_ptr<WindowClass> cls;
  Window* parent = nullptr;  // the desktop for a top-level window
  Window* owner = nullptr;
  std::vector<Window*> children;  // in z-order, topmost first
  RECT rect{};  // in the parent's client coordinates (the screen for top-level)
  DWORD style = 0, exStyle = 0;
  int id = 0;
  HMENU menu = nullptr;
  HINSTANCE instance = nullptr;
  std::string text;
  LONG_PTR userData = 0;
  WNDPROC proc = nullptr;
  std::vector<std::pair<std::string, HANDLE>> props;
  RECT update{};
  bool updatePending = false;
  bool erasePending = false;
  bool redraw = true;
  bool destroying = false;
  bool minimized = false, maximized = false;
  RECT restoreRect{};
  ScrollBarState hscroll, vscroll;
};

// One lock over the window table and class registry: held only while
// records are looked up or changed, never while a window procedure runs.
std::recursive_mutex& wmLock();

// The window of a handle, when it exists (any thread).
Window* findWindow(HWND hwnd);
// The window of a handle when it belongs to the calling thread; logs and
// sets ERROR_WRONG_THREAD when another thread owns it.
Window* ownWindow(HWND hwnd, const char* call);
Window* desktop();

// The window table (windows.cpp), for creation and destruction above it:
// the class a window of a name gets (fallBack: also a system or global
// class of another module), a new record entered at the top of its
// parent's children under a fresh handle, the top-level windows an owner
// has, and a record taken out of the tree and the table.
std::shared_ptr<WindowClass> findClass(HINSTANCE instance, const char* name, bool fallBack);
Window* addWindow(std::unique_ptr<Window> w);
std::vector<Window*> windowsOwnedBy(const Window* owner);
void removeWindow(Window* w);

// The width of a scroll bar, the heights of a caption and a menu bar of
// ours, at the screen's resolution (GetSystemMetrics reports them).
int scrollBarSide();
int captionHeight();
int menuBarHeight();
// Client area inside the window rectangle, in the window's own coordinates
// (0, 0 is the window's top-left corner).
RECT clientArea(const Window& w);
// Offset of a window's client area on the screen.
POINT clientOrigin(const Window& w);
// The window of the calling thread whose update region waits for WM_PAINT.
HWND paintCandidate(DWORD thread);
// The deepest visible, enabled window under a screen point.
HWND windowAt(POINT screen, bool enabledOnly);

// Hooks (input.cpp): runs the WH_MOUSE hooks for a mouse message taken
// from the queue; nonzero discards it.
LRESULT runMouseHooks(const MSG& msg);
void removeThreadHooks(DWORD thread);

// Key and button state as input messages are taken from a queue.
void noteInputTaken(const MSG& msg);
// Key and button state as input is injected (the presenter).
extern short asyncKeys[256];
// Key state as the program took its input (GetKeyState).
extern short keyStates[256];
// Where the pointer is (GetCursorPos); the presenter moves it.
extern POINT pointerPos;
// SwapMouseButton's setting: the presenter swaps left and right.
bool buttonsSwapped();
// The id of a predefined cursor (IDC_ARROW ... as a number) behind a
// handle LoadCursorA gave without a module; 0 for others.
int predefinedCursor(HCURSOR cursor);
// A key-down message whose characters the presenter posted with it (a
// display's keyboard knows its layout); TranslateMessage adds none.
constexpr LPARAM kKeyHasText = LPARAM(1) << 25;

// Texts with '&' marks (menus, dialog items): the text without them and
// the place of the underlined character (-1: none); the mnemonic, upper-
// cased, or 0.
std::string withoutMnemonic(const std::string& s, int* underline);
char mnemonicOf(const std::string& s);

// The window manager is built bottom up (desktop/README.md): the records
// here ask the pieces above them through answers those pieces install as
// the library loads. Unset, a window has no such thing.
//
// The menu bar of a window (wm/menus): a click on it, in screen
// coordinates; true when it hit an item.
void setMenuBarClick(bool (*click)(HWND hwnd, POINT screen));
// The dialog's own values (DWL_MSGRESULT, DWL_USER, DWL_DLGPROC) behind
// Get/SetWindowLong of a dialog (wm/dialogmanager); false for other windows.
void setDialogLong(bool (*dialogLong)(HWND hwnd, int index, LONG_PTR* value, bool set));

// The window procedure of a system class ("BUTTON", "#32770", ...):
// DefWindowProcA for those that have no behaviour of their own.
WNDPROC systemClassProc(const char* name);
WNDPROC scrollBarClassProc();

// A window's own bars (WS_VSCROLL, WS_HSCROLL; wm/scrollbars): drawn in
// the frame area after each paint and when their values change; a press on
// one is taken before the window's procedure sees it (true when it was);
// WM_MOUSEWHEEL and WM_MOUSEHWHEEL scroll lines through the window's own
// bar, or pass to the parent of a window without one.
struct OwnScrollBars {
  void (*paint)(HWND hwnd) = nullptr;
  void (*redraw)(HWND hwnd, int bar) = nullptr;
  bool (*mouse)(const MSG& msg) = nullptr;
  LRESULT (*wheel)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
};
void setOwnScrollBars(const OwnScrollBars& bars);
const OwnScrollBars& ownScrollBars();
WNDPROC editClassProc();
WNDPROC listBoxClassProc();
WNDPROC comboBoxClassProc();
WNDPROC comboListClassProc();

// The answer of a message-box handler a test installed; false without one.
bool answerMessageBox(HWND owner, const char* text, const char* caption, UINT type, int* answer);

// The common controls' classes and procedures (commctrl.cpp).
std::vector<std::pair<const char*, WNDPROC>> commonControlClasses();

// The built-in classes' procedures live with the controls, above the window
// manager: the controls install them as the library loads.
struct BuiltinClasses {
  WNDPROC (*systemClassProc)(const char* name) = nullptr;
  std::vector<std::pair<const char*, WNDPROC>> (*commonControls)() = nullptr;
};
void setBuiltinClasses(const BuiltinClasses& classes);

// The caret comes off while its window paints and back after (caret.cpp).
void caretBeforePaint(HWND hwnd);
void caretAfterPaint(HWND hwnd);

// Focus bookkeeping when a window goes away (state.cpp).
void forgetWindow(Window* w);

// The combo box whose dropped list a window is, or null: such a list
// reports to the combo box and follows the pointer.
HWND comboOfList(HWND list);
void setComboOfList(HWND list, HWND combo);

}  // namespace kivo::ui
