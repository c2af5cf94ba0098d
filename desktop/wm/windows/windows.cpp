// Window classes and window records: the table, the tree, user data and
// properties, and the answers the pieces above install. Nothing here sends
// a message.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <strings.h>

#include "desktop/gdi/gdi.h"
#include "desktop/kernel/kernel.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

namespace kivo::ui {
namespace {

// Owns each window record, keyed by its handle value. Parent, owner and child links elsewhere are
// raw pointers into these records, so erasing an entry destroys the window and leaves any link
// still aimed at it dangling. The map takes no lock itself; callers hold wmLock().
std::map<uintptr_t, std::unique_ptr<Window>>& table() {
  static std::map<uintptr_t, std::unique_ptr<Window>> t;
  return t;
}
// Window handles count up in steps of two from here, above the desktop's fixed 0xFFF0, so the two
// cannot collide.
uintptr_t nextHandle = 0x10000;

// Pairs of registering instance and class, in order of registration; a lookup takes the first
// match. System classes sit under a null instance. Windows share the record, so it outlives its
// removal from this list.
std::vector<std::pair<HINSTANCE, std::shared_ptr<WindowClass>>>& classes() {
  static std::vector<std::pair<HINSTANCE, std::shared_ptr<WindowClass>>> c;
  return c;
}
ATOM nextAtom = 0xC000;

bool sameName(const std::string& a, const char* b) { return b && strcasecmp(a.c_str(), b) == 0; }

BuiltinClasses builtin;
// The answers of the pieces above (wm.h).
bool (*dialogLong)(HWND, int, LONG_PTR*, bool) = nullptr;
OwnScrollBars bars;
std::map<HWND, HWND> combos;  // dropped list -> its combo box

// The classes every program finds without registering them. Those whose
// behaviour is not built yet act as plain windows.
void registerSystemClasses() {
  // Until both builtin callbacks are installed this returns without setting the flag, so a later
  // lookup tries again. Once they are there, the flag goes up before the loops, and the classes
  // are added a single time.
  static bool done = false;
  if (done || !builtin.systemClassProc || !builtin.commonControls) return;
  done = true;
  for (const char* name :
       {"BUTTON", "EDIT", "STATIC", "LISTBOX", "COMBOBOX", "ComboLBox", "SCROLLBAR", "#32770", "MDICLIENT"}) {
    auto c = std::make_shared<WindowClass>();
    c->name = name;
    c->wc.lpfnWndProc = builtin.systemClassProc(name);
    c->wc.hCursor = LoadCursorA(nullptr, std::strcmp(name, "EDIT") == 0 ? IDC_IBEAM : IDC_ARROW);
    c->wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
    c->wc.lpszClassName = nullptr;
    c->system = true;
    classes().push_back({nullptr, c});
  }
  for (auto [name, proc] : builtin.commonControls()) {
    auto c = std::make_shared<WindowClass>();
    c->name = name;
    c->wc.lpfnWndProc = proc;
    c->wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
    c->system = true;
    classes().push_back({nullptr, c});
  }
}

// The two strings point into the class record instead of being copied, so they stay valid only as
// long as that record lives.
void fillClassInfo(const WindowClass& c, WNDCLASSA* out) {
  *out = c.wc;
  out->lpszClassName = c.name.c_str();
  out->lpszMenuName = c.menuName.empty() ? nullptr : c.menuName.c_str();
}

HWND handleOf(const Window* w) { return w ? w->handle : nullptr; }

// Takes w out of its parent's child list but leaves w->parent as it was. The caller must then set
// a new parent or destroy the window.
void unlinkFromParent(Window* w) {
  if (!w->parent) return;
  auto& sib = w->parent->children;
  sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
}

}  // namespace

// Looks first for a class of exactly this instance, then, with fallBack, for a system or
// CS_GLOBALCLASS class of any instance. A program's own "BUTTON" therefore wins over the built-in
// one. Names compare without regard to case, and a null name matches nothing.
std::shared_ptr<WindowClass> findClass(HINSTANCE instance, const char* name, bool fallBack) {
  registerSystemClasses();
  for (auto& [inst, c] : classes())
    if (inst == instance && sameName(c->name, name)) return c;
  if (fallBack)
    for (auto& [inst, c] : classes())
      if ((c->system || (c->wc.style & CS_GLOBALCLASS)) && sameName(c->name, name)) return c;
  return nullptr;
}

// The caller must have set w->parent already, since it is used unchecked. The window goes to the
// front of the parent's children, which is the top of the stacking order. The table takes
// ownership; the returned pointer is good until removeWindow.
Window* addWindow(std::unique_ptr<Window> owned) {
  Window* w = owned.get();
  w->handle = HWND(nextHandle);
  nextHandle += 2;
  w->parent->children.insert(w->parent->children.begin(), w);
  table()[uintptr_t(w->handle)] = std::move(owned);
  return w;
}

// Collects into a separate list, so the caller does not iterate the table itself. The order is
// that of the handles, which for windows from addWindow is the order of creation.
std::vector<Window*> windowsOwnedBy(const Window* owner) {
  std::vector<Window*> owned;
  for (auto& [id, other] : table())
    if (other->owner == owner) owned.push_back(other.get());
  return owned;
}

// Detaches the window from its parent and from the windows it owns, then destroys the record, so w
// is dangling on return. Its children are not touched: their parent pointers would dangle too, so
// they have to be gone beforehand.
void removeWindow(Window* w) {
  unlinkFromParent(w);
  for (auto& [id, other] : table())
    if (other->owner == w) other->owner = nullptr;
  table().erase(uintptr_t(w->handle));
}

void setBuiltinClasses(const BuiltinClasses& classes) { builtin = classes; }
void setDialogLong(bool (*answer)(HWND, int, LONG_PTR*, bool)) { dialogLong = answer; }
void setOwnScrollBars(const OwnScrollBars& installed) { bars = installed; }
const OwnScrollBars& ownScrollBars() { return bars; }

HWND comboOfList(HWND list) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  auto it = combos.find(list);
  return it == combos.end() ? nullptr : it->second;
}

// A null combo removes the entry, so comboOfList answers null for that list from then on.
void setComboOfList(HWND list, HWND combo) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  if (combo) combos[list] = combo;
  else combos.erase(list);
}

// Guards the window table, the tree and the classes. It must be recursive because calls here nest
// while holding it: SetParent, for one, calls GetDesktopWindow, which locks again. A Window
// pointer should not be used after the lock is let go unless something else keeps the window
// alive.
std::recursive_mutex& wmLock() {
  static std::recursive_mutex m;
  return m;
}

// The root of the tree, with no parent, made on first use and put in the table under its fixed
// handle. The rectangle is refreshed on every call, so it follows a change of screen size.
Window* desktop() {
  static Window* d = [] {
    auto w = std::make_unique<Window>();
    w->handle = HWND(uintptr_t(0xFFF0));
    w->style = WS_VISIBLE;
    Window* raw = w.get();
    table()[uintptr_t(raw->handle)] = std::move(w);
    return raw;
  }();
  d->rect = RECT{0, 0, screen().cx, screen().cy};
  return d;
}

Window* findWindow(HWND hwnd) {
  if (!hwnd) return nullptr;
  // Makes sure the desktop is in the table, so its handle resolves even if nothing has asked for
  // it before.
  desktop();
  auto it = table().find(uintptr_t(hwnd));
  return it == table().end() ? nullptr : it->second.get();
}

// The check for calls that only the window's own thread may make. The desktop is refused like an
// unknown handle; a window of another thread is also logged under the name in call. On null the
// last error is already set, so callers just return.
Window* ownWindow(HWND hwnd, const char* call) {
  Window* w = findWindow(hwnd);
  if (!w || w == desktop()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (w->thread != GetCurrentThreadId()) {
    logFault(std::string(call) + " refused: the window belongs to another thread");
    SetLastError(ERROR_WRONG_THREAD);
    return nullptr;
  }
  return w;
}

// The parts of a window that grow with the screen's resolution; the
// frames' lines stay one pixel wide.
int scrollBarSide() { return atScreenDpi(16); }
int captionHeight() { return atScreenDpi(20); }
int menuBarHeight() { return atScreenDpi(20); }

// Frame sizes of ours, also reported by GetSystemMetrics.
RECT clientArea(const Window& w) {
  // A top-level window with a title bar gets its frame from the desktop's
  // window manager, around the window: none of it is inside.
  bool managed = !(w.style & WS_CHILD) && (w.style & WS_CAPTION) == WS_CAPTION;
  int border = 0;
  if (managed) border = 0;
  else if (w.style & WS_THICKFRAME) border = 4;
  else if (w.style & WS_DLGFRAME) border = 3;
  else if (w.style & WS_BORDER) border = 1;
  if (w.exStyle & WS_EX_CLIENTEDGE) border += 2;
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together, hence the comparison with the
  // whole mask: a window with just a border has no title bar. A managed window gets no caption
  // here, but its menu bar still takes room inside.
  int caption = (w.style & WS_CAPTION) == WS_CAPTION && !managed ? captionHeight() : 0;
  int menu = (!(w.style & WS_CHILD) && w.menu) ? menuBarHeight() : 0;
  int width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
  // Relative to the window's own top left corner. A 100 by 50 child with WS_BORDER and
  // WS_EX_CLIENTEDGE has a border of 1 + 2 = 3, giving 3, 3, 97, 47; a vertical scroll bar 16 wide
  // then moves the right edge to 81.
  RECT r{border, border + caption + menu, width - border, height - border};
  if (w.style & WS_VSCROLL) r.right -= scrollBarSide();
  if (w.style & WS_HSCROLL) r.bottom -= scrollBarSide();
  // A window smaller than its frame gets an empty client area, never one of negative size.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// Screen position of the client area's corner, summed up the parent chain. With a parent whose
// client origin is 100, 100, a child at 10, 20 with a one pixel border gives 111, 121.
POINT clientOrigin(const Window& w) {
  if (&w == desktop()) return POINT{0, 0};
  POINT p{0, 0};
  if (w.parent) p = clientOrigin(*w.parent);
  RECT c = clientArea(w);
  return POINT{p.x + w.rect.left + c.left, p.y + w.rect.top + c.top};
}

}  // namespace kivo::ui

using namespace kivo::ui;

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc || !wc->lpszClassName || !*wc->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  // Only the same instance counts as a clash, so a program may register a name that a system class
  // or another instance already uses.
  if (findClass(wc->hInstance, wc->lpszClassName, false)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_shared<WindowClass>();
  c->wc = *wc;
  c->name = wc->lpszClassName;
  // An integer resource id is not a string and must not be read as one; only real names are
  // copied.
  if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) c->menuName = wc->lpszMenuName;
  classes().push_back({wc->hInstance, c});
  return nextAtom++;
}

BOOL UnregisterClassA(const char* name, HINSTANCE instance) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  auto& cs = classes();
  for (auto it = cs.begin(); it != cs.end(); ++it)
    if (it->first == instance && !it->second->system && sameName(it->second->name, name)) {
      cs.erase(it);  // windows of the class keep their shared record
      return TRUE;
    }
  SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
  return FALSE;
}

BOOL GetClassInfoA(HINSTANCE instance, const char* name, WNDCLASSA* out) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  auto c = findClass(instance, name, false);
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (out) fillClassInfo(*c, out);
  return TRUE;
}

namespace {
// Gives the address of a pointer-sized field, so one path can both read and write it. GCL_STYLE is
// handled by the callers because the style is a narrower UINT. Other indexes yield null.
ULONG_PTR* classSlot(WNDCLASSA& wc, int index) {
  switch (index) {
    case GCL_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR*>(&wc.hbrBackground);
    case GCL_HCURSOR: return reinterpret_cast<ULONG_PTR*>(&wc.hCursor);
  }
  return nullptr;
}
}  // namespace

ULONG_PTR GetClassLongA(HWND hwnd, int index) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = findWindow(hwnd);
  if (!w || !w->cls) return 0;
  if (index == GCL_STYLE) return w->cls->wc.style;
  ULONG_PTR* slot = classSlot(w->cls->wc, index);
  return slot ? *slot : 0;
}

ULONG_PTR SetClassLongA(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = ownWindow(hwnd, "SetClassLongA");
  if (!w || !w->cls) return 0;
  ULONG_PTR old;
  if (index == GCL_STYLE) {
    old = w->cls->wc.style;
    // The record is shared, so this changes the style for all windows of the class, not just this
    // one.
    w->cls->wc.style = UINT(value);
    return old;
  }
  ULONG_PTR* slot = classSlot(w->cls->wc, index);
  if (!slot) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  old = *slot;
  *slot = ULONG_PTR(value);
  return old;
}

int GetClassNameA(HWND hwnd, char* buffer, int size) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = findWindow(hwnd);
  if (!w || !w->cls || !buffer || size <= 0) return 0;
  // The size includes the terminator: "BUTTON" with a size of 4 yields "BUT" and returns 3.
  int n = std::min<int>(int(w->cls->name.size()), size - 1);
  std::memcpy(buffer, w->cls->name.data(), size_t(n));
  buffer[n] = '\0';
  return n;
}

BOOL IsWindow(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = findWindow(hwnd);
  return w && w != desktop();
}

BOOL IsChild(HWND parent, HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* p = findWindow(parent);
  Window* w = findWindow(hwnd);
  if (!p || !w) return FALSE;
  // The climb stops at the first window without WS_CHILD, so a popup is no child of its owner. A
  // window is not its own child either.
  for (Window* x = w; x && (x->style & WS_CHILD); x = x->parent)
    if (x->parent == p) return TRUE;
  return FALSE;
}

HWND GetParent(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = findWindow(hwnd);
  if (!w || w == desktop()) return nullptr;
  // A child answers with its parent in the tree, any other window with its owner, which may be
  // null.
  if (w->style & WS_CHILD) return handleOf(w->parent);
  return handleOf(w->owner);
}

HWND SetParent(HWND hwnd, HWND parentHwnd) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = ownWindow(hwnd, "SetParent");
  if (!w) return nullptr;
  Window* p = parentHwnd ? findWindow(parentHwnd) : desktop();
  if (!p) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Starts at the new parent itself, so making a window its own parent is refused too. A cycle
  // would make the walks up and down the tree endless. Nothing has been changed yet when this
  // fails.
  for (Window* x = p; x; x = x->parent)
    if (x == w) {
      SetLastError(ERROR_INVALID_PARAMETER);  // into its own subtree
      return nullptr;
    }
  Window* old = w->parent;
  unlinkFromParent(w);
  w->parent = p;
  p->children.insert(p->children.begin(), w);
  return old == desktop() ? GetDesktopWindow() : handleOf(old);
}

HWND GetWindow(HWND hwnd, UINT relation) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = findWindow(hwnd);
  if (!w) return nullptr;
  // Child and owner are answered before the parent check, so both also work on the desktop, which
  // has no siblings.
  if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front()->handle;
  if (relation == GW_OWNER) return handleOf(w->owner);
  if (!w->parent) return nullptr;
  auto& sib = w->parent->children;
  auto it = std::find(sib.begin(), sib.end(), w);
  switch (relation) {
    case GW_HWNDFIRST: return sib.front()->handle;
    case GW_HWNDLAST: return sib.back()->handle;
    // Children are kept topmost first, so next means one further down and previous one further up;
    // past either end the answer is null.
    case GW_HWNDNEXT: return (it == sib.end() || it + 1 == sib.end()) ? nullptr : (*(it + 1))->handle;
    case GW_HWNDPREV: return (it == sib.begin() || it == sib.end()) ? nullptr : (*(it - 1))->handle;
  }
  return nullptr;
}

HWND GetTopWindow(HWND hwnd) { return GetWindow(hwnd ? hwnd : GetDesktopWindow(), GW_CHILD); }

HWND GetDesktopWindow() {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  return desktop()->handle;
}

HWND GetDlgItem(HWND parent, int id) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* p = findWindow(parent);
  if (!p) return nullptr;
  // Direct children only; if several share an id, the topmost is found.
  for (Window* c : p->children)
    if (c->id == id) return c->handle;
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = findWindow(hwnd);
  return w ? w->id : 0;
}

HWND FindWindowA(const char* className, const char* title) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  // Searches top-level windows from the top down. A null class or title matches anything; the
  // class ignores case while the title must match exactly.
  for (Window* w : desktop()->children) {
    if (w->destroying) continue;
    if (className && !sameName(w->cls->name, className)) continue;
    if (title && w->text != title) continue;
    return w->handle;
  }
  return nullptr;
}

namespace kivo::ui {

HWND windowAt(POINT pt, bool enabledOnly) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  std::function<Window*(Window*)> search = [&](Window* parent) -> Window* {
    for (Window* c : parent->children) {
      if (!(c->style & WS_VISIBLE) || c->destroying) continue;
      POINT po = parent == desktop() ? POINT{0, 0} : clientOrigin(*parent);
      // Child rectangles are relative to the parent's client area. With that at 100, 100, a child
      // of 10, 20, 60, 40 covers 110, 120 to 160, 140 on the screen, right and bottom edges
      // excluded.
      RECT r{c->rect.left + po.x, c->rect.top + po.y, c->rect.right + po.x, c->rect.bottom + po.y};
      if (!PtInRect(&r, pt)) continue;
      // A child shows only inside its parent's client area: the parent's
      // frame stays the parent's even where a child reaches under it.
      if (parent != desktop()) {
        RECT c = clientArea(*parent);
        RECT inside{po.x, po.y, po.x + c.right - c.left, po.y + c.bottom - c.top};
        if (!PtInRect(&inside, pt)) continue;
      }
      if (enabledOnly && (c->style & WS_DISABLED)) return c;  // a disabled window swallows the point
      // The deepest hit wins. If no child of c contains the point, c itself is the answer, and
      // siblings below c are not tried.
      if (Window* deeper = search(c)) return deeper;
      return c;
    }
    return nullptr;
  };
  return handleOf(search(desktop()));
}

HWND paintCandidate(DWORD thread) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  std::function<Window*(Window*)> search = [&](Window* parent) -> Window* {
    for (Window* c : parent->children) {
      if (!(c->style & WS_VISIBLE) || c->destroying) continue;
      // A parent is found before its children. A window with redraw off is passed over but its
      // children are still searched, whereas a hidden window hides its whole subtree. Windows of
      // other threads are searched through as well.
      if (c->thread == thread && c->updatePending && c->redraw) return c;
      if (Window* deeper = search(c)) return deeper;
    }
    return nullptr;
  };
  return handleOf(search(desktop()));
}

}  // namespace kivo::ui

HWND WindowFromPoint(POINT pt) { return windowAt(pt, false); }

HWND ChildWindowFromPoint(HWND parent, POINT pt) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* p = findWindow(parent);
  if (!p) return nullptr;
  // The point is in the parent's client coordinates. Only direct children are looked at, hidden
  // and disabled ones included; elsewhere in the client area the parent itself is the answer.
  for (Window* c : p->children)
    if (PtInRect(&c->rect, pt)) return c->handle;
  RECT cr = clientArea(*p);
  RECT whole{0, 0, cr.right - cr.left, cr.bottom - cr.top};
  return PtInRect(&whole, pt) ? parent : nullptr;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = findWindow(hwnd);
  if (!w) return 0;
  if (processId) *processId = GetCurrentProcessId();
  return w->thread;
}

LONG_PTR GetWindowLongA(HWND hwnd, int index) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = ownWindow(hwnd, "GetWindowLongA");
  if (!w) return 0;
  LONG_PTR dialogValue = 0;
  // The GWL_ indexes are negative, so they never reach this hook. Other indexes go to it first,
  // and if it declines they end in the invalid parameter error below.
  if (index >= 0 && dialogLong && dialogLong(hwnd, index, &dialogValue, false)) return dialogValue;
  switch (index) {
    case GWL_WNDPROC: return LONG_PTR(w->proc);
    case GWL_USERDATA: return w->userData;
    case GWL_STYLE: return LONG_PTR(w->style);
    case GWL_EXSTYLE: return LONG_PTR(w->exStyle);
    case GWL_ID: return w->id;
    case GWL_HINSTANCE: return LONG_PTR(w->instance);
    case GWL_HWNDPARENT: return LONG_PTR((w->style & WS_CHILD) ? handleOf(w->parent) : handleOf(w->owner));
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

LONG_PTR SetWindowLongA(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = ownWindow(hwnd, "SetWindowLongA");
  if (!w) return 0;
  // The hook takes the new value through old and leaves its answer there, which is returned as the
  // previous value. If it declines, old is reset.
  LONG_PTR old = value;
  if (index >= 0 && dialogLong && dialogLong(hwnd, index, &old, true)) return old;
  old = 0;
  switch (index) {
    case GWL_WNDPROC:
      old = LONG_PTR(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWL_USERDATA: old = w->userData; w->userData = value; return old;
    // Only the stored bits change; nothing is moved or repainted here. Later calls such as
    // clientArea work from the new style.
    case GWL_STYLE: old = LONG_PTR(w->style); w->style = DWORD(value); return old;
    case GWL_EXSTYLE: old = LONG_PTR(w->exStyle); w->exStyle = DWORD(value); return old;
    case GWL_ID: old = w->id; w->id = int(value); return old;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

HANDLE GetPropA(HWND hwnd, const char* name) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = ownWindow(hwnd, "GetPropA");
  if (!w || !name) return nullptr;
  for (auto& [n, v] : w->props)
    if (sameName(n, name)) return v;
  return nullptr;
}

BOOL SetPropA(HWND hwnd, const char* name, HANDLE value) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = ownWindow(hwnd, "SetPropA");
  if (!w || !name) return FALSE;
  // An existing name, compared without case, has its value replaced, so a window holds each name
  // at most once and RemovePropA can stop at the first match.
  for (auto& [n, v] : w->props)
    if (sameName(n, name)) {
      v = value;
      return TRUE;
    }
  w->props.push_back({name, value});
  return TRUE;
}

HANDLE RemovePropA(HWND hwnd, const char* name) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = ownWindow(hwnd, "RemovePropA");
  if (!w || !name) return nullptr;
  for (auto it = w->props.begin(); it != w->props.end(); ++it)
    if (sameName(it->first, name)) {
      HANDLE v = it->second;
      w->props.erase(it);
      return v;
    }
  return nullptr;
}
