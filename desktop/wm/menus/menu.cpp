// Menus: handles with their items, menu templates, the system menu of a
// window, and popup menus tracked in a modal loop of their own.
#include "desktop/menu.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "desktop/gdi/gdi.h"
#include "desktop/kernel/kernel.h"
#include "desktop/kernel/resformat.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

using namespace kivo::ui;

namespace {

// One entry of a menu. A popup entry carries its submenu in popup and leaves id at 0; a command
// entry leaves popup null. The bitmap fields hold handles that the menu code draws with but does
// not delete.
struct Item {
  UINT flags = 0;  // MF_* state and kind bits, without MF_BYPOSITION
  UINT id = 0;
  HMENU popup = nullptr;
  std::string text;
  HBITMAP bitmap = nullptr;  // MF_BITMAP items
  UINT_PTR data = 0;         // MF_OWNERDRAW items
  HBITMAP unchecked = nullptr, checked = nullptr;
  bool isDefault = false;
};

struct Menu {
  bool popup = false;
  bool system = false;
  std::vector<Item> items;
};

// Every live menu, keyed by its handle value and guarded by wmLock. Map nodes do not move, so a
// Menu pointer survives the creation or removal of other menus, but not that of its own entry.
std::map<uintptr_t, Menu> menus;
// Counts up and is not wound back when a menu is destroyed, so a stale handle finds no entry
// instead of another menu.
uintptr_t nextMenu = 0x8000;
// System menus built on demand by GetSystemMenu. An entry must go when its menu is destroyed, or
// the window would be handed a dead handle.
std::map<HWND, HMENU> systemMenus;

// Takes no lock itself: the caller must hold wmLock for as long as it uses the returned pointer. A
// null or destroyed handle gives null.
Menu* menuOf(HMENU h) {
  auto it = menus.find(uintptr_t(h));
  return it == menus.end() ? nullptr : &it->second;
}

// The lock is recursive, so this also works from callers that already hold it, such as
// GetSystemMenu.
HMENU newMenu(bool popup) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  uintptr_t id = nextMenu++;
  menus[id].popup = popup;
  return HMENU(id);
}

// Destroys a menu with all its submenus. The caller holds wmLock.
void destroyMenu(HMENU h) {
  Menu* m = menuOf(h);
  if (!m) return;
  // The submenu handles are copied first because erasing the entry frees the item list. Erasing
  // before the recursion also ends a cycle: a menu met a second time is no longer found.
  std::vector<HMENU> subs;
  for (auto& i : m->items)
    if (i.popup) subs.push_back(i.popup);
  menus.erase(uintptr_t(h));
  for (HMENU s : subs) destroyMenu(s);
}

// The menu and index of an item: by position in this menu, or by command
// in this menu and its popups (depth first, the first match).
struct Found {
  // Null when nothing matched. Otherwise valid only under wmLock and until the menu's items
  // change, since index counts into its vector.
  Menu* menu = nullptr;
  size_t index = 0;
};

// By command, popup entries are searched through but do not match themselves. With File {Open 1,
// Exit 2} followed by Help 3, command 2 gives the File submenu and index 1, so callers must work
// on the returned menu and not on h. The depth limit stops a menu that contains itself.
Found findItem(HMENU h, UINT item, UINT flags, int depth = 0) {
  Menu* m = menuOf(h);
  if (!m || depth > 16) return {};
  if (flags & MF_BYPOSITION) return item < m->items.size() ? Found{m, item} : Found{};
  for (size_t i = 0; i < m->items.size(); ++i) {
    const Item& it = m->items[i];
    if (it.popup) {
      Found f = findItem(it.popup, item, flags, depth + 1);
      if (f.menu) return f;
    } else if (!(it.flags & MF_SEPARATOR) && it.id == item) {
      return {m, i};
    }
  }
  return {};
}

// Fills an item from the arguments of the append, insert and modify calls. It fails only when
// MF_POPUP comes with a handle that is not a live menu; the caller holds wmLock.
bool makeItem(UINT flags, UINT_PTR idOrPopup, const char* text, Item& out) {
  out = Item{};
  // MF_BYPOSITION describes the lookup, not the item, and a new item starts without the hilite.
  out.flags = flags & ~UINT(MF_BYPOSITION | MF_HILITE);
  if (flags & MF_POPUP) {
    if (!menuOf(HMENU(idOrPopup))) return false;
    out.popup = HMENU(idOrPopup);
    // A menu made by CreateMenu becomes a popup once it is attached to another.
    menus[idOrPopup].popup = true;
  } else {
    // Commands are kept to 16 bits, as WM_COMMAND and WM_MENUSELECT carry them in one word:
    // 0x12345 is stored as 0x2345.
    out.id = UINT(idOrPopup & 0xFFFF);
  }
  // A separator keeps its id but drops any text passed with it.
  if (flags & MF_SEPARATOR) return true;
  // For bitmap and owner-drawn items the text argument is not a string: it carries the handle or
  // the application's value, and must not be read as characters.
  if (flags & MF_BITMAP) out.bitmap = HBITMAP(const_cast<char*>(text));
  else if (flags & MF_OWNERDRAW) out.data = UINT_PTR(text);
  else if (text) out.text = text;
  return true;
}

// Shared by AppendMenuA and InsertMenuA. The new item goes in front of the one found.
bool insertItem(HMENU h, UINT position, UINT flags, UINT_PTR idOrPopup, const char* text) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Menu* m = menuOf(h);
  Item item;
  // The item is built before anything is changed, so a bad submenu handle leaves the menu as it
  // was.
  if (!m || !makeItem(flags, idOrPopup, text, item)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Position -1 is the append request that AppendMenuA makes.
  if (position == UINT(-1) && (flags & MF_BYPOSITION)) {
    m->items.push_back(item);
    return true;
  }
  Found f = findItem(h, position, flags);
  if (!f.menu) {
    // Inserting by position past the end appends, as by command when the
    // command is absent.
    if (flags & MF_BYPOSITION) m->items.push_back(item);
    else return false;
    return true;
  }
  // By command the match may lie in a submenu, so the insertion goes into f.menu and not into m.
  f.menu->items.insert(f.menu->items.begin() + long(f.index), item);
  return true;
}

// --- Popup windows ------------------------------------------------------

// The sizes of a popup's rows and margins, at the screen's resolution as
// its text is.
int itemHeight() { return atScreenDpi(18); }
int separatorHeight() { return atScreenDpi(8); }
// The left column, kept free in each row for the check mark or its bitmap.
int checkWidth() { return atScreenDpi(18); }
// The right column, where the submenu arrow is drawn; shortcut texts end before it.
int rightWidth() { return atScreenDpi(18); }
constexpr const char* kPopupClass = "#32768";
// The popup window finds its level through a property: its user data
// stays free, as the library reads it as an object pointer.
constexpr const char* kLevelProp = "KivoMenuLevel";

// One open popup of the chain. Its window holds a pointer to this object in a property, so a Level
// must stay at its address while the window exists.
struct Level {
  HMENU menu = nullptr;
  HWND hwnd = nullptr;
  // Index of the hilited item, or -1 for none.
  int hilite = -1;
  std::vector<RECT> cells;  // item rectangles in the popup's client area
};

// Item bitmaps are drawn at their own size.
SIZE bitmapSize(HBITMAP b) {
  BITMAP bm{};
  if (b && GetObjectA(b, sizeof bm, &bm)) return SIZE{bm.bmWidth, bm.bmHeight};
  return SIZE{0, 0};
}

// Computes the item rectangles and the window size. If the scaled columns are 18 each and the row
// height 18, a single item with text 50 wide and shortcut 40 wide gives w = 50 + 40 + 16 = 106,
// width = 142, a cell from (1, 1) to (143, 19) and a window of 144 by 20.
void layoutLevel(Level& l, SIZE& size) {
  int width = 40, y = 1;  // the frame is drawn inside the client area
  std::vector<Item> items;
  {
    // The items are copied so that the measuring below runs without the lock.
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    if (Menu* m = menuOf(l.menu)) items = m->items;
  }
  l.cells.clear();
  HDC dc = GetDC(nullptr);
  for (const Item& it : items) {
    int h = itemHeight(), w = 0;
    if (it.flags & MF_SEPARATOR) {
      h = separatorHeight();
    } else if (it.flags & MF_BITMAP) {
      SIZE s = bitmapSize(it.bitmap);
      // Two pixels more than the bitmap leave one above and one below; paintLevel draws it one
      // pixel under the row's top.
      w = s.cx, h = std::max<int>(s.cy + 2, itemHeight());
    } else {
      std::string t = withoutMnemonic(it.text, nullptr);
      // A tab splits the label from the shortcut text. The two are measured apart, with a gap of
      // 16 between them.
      auto tab = t.find('\t');
      SIZE s{0, 0}, a{0, 0};
      GetTextExtentPoint32A(dc, t.c_str(), int(tab == std::string::npos ? t.size() : tab), &s);
      if (tab != std::string::npos) GetTextExtentPoint32A(dc, t.c_str() + tab + 1, int(t.size() - tab - 1), &a);
      w = s.cx + (a.cx ? a.cx + 16 : 0);
    }
    width = std::max(width, checkWidth() + w + rightWidth());
    // The left and right edges are filled in after the loop, when the widest item is known.
    l.cells.push_back(RECT{0, y, 0, y + h});
    y += h;
  }
  for (RECT& r : l.cells) r.left = 1, r.right = width + 1;
  ReleaseDC(nullptr, dc);
  size = SIZE{width + 2, y + 1};
}

// The tick is a short stroke down and a long one up, drawn twice, one pixel lower the second time,
// to make it thicker.
void drawCheck(HDC dc, int x, int yMid, COLORREF color) {
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old = SelectObject(dc, pen);
  for (int k = 0; k < 2; ++k) {
    MoveToEx(dc, x, yMid - 1 + k, nullptr);
    LineTo(dc, x + 2, yMid + 1 + k);
    LineTo(dc, x + 7, yMid - 4 + k);
  }
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Draws the whole popup from the cells of layoutLevel, so text, marks and hit testing agree on the
// rows.
void paintLevel(HWND hwnd, HDC dc, const Level& l) {
  RECT client;
  GetClientRect(hwnd, &client);
  HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_MENU));
  FillRect(dc, &client, face);
  DeleteObject(face);
  HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
  FrameRect(dc, &client, frame);
  DeleteObject(frame);
  std::vector<Item> items;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    if (Menu* m = menuOf(l.menu)) items = m->items;
  }
  SetBkMode(dc, TRANSPARENT);
  // The menu may have changed since it was laid out. Stopping at the shorter list keeps the index
  // inside both.
  for (size_t i = 0; i < items.size() && i < l.cells.size(); ++i) {
    const Item& it = items[i];
    RECT r = l.cells[i];
    if (it.flags & MF_SEPARATOR) {
      // A shadow line directly above a light one gives the engraved look.
      int y = (r.top + r.bottom) / 2;
      HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
      HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
      HGDIOBJ old = SelectObject(dc, shadow);
      MoveToEx(dc, r.left + 1, y - 1, nullptr);
      LineTo(dc, r.right - 1, y - 1);
      SelectObject(dc, light);
      MoveToEx(dc, r.left + 1, y, nullptr);
      LineTo(dc, r.right - 1, y);
      SelectObject(dc, old);
      DeleteObject(shadow);
      DeleteObject(light);
      continue;
    }
    bool hot = int(i) == l.hilite;
    bool gray = it.flags & (MF_GRAYED | MF_DISABLED);
    COLORREF text = GetSysColor(gray ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    if (hot) {
      HBRUSH b = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
      FillRect(dc, &r, b);
      DeleteObject(b);
    }
    int yMid = (r.top + r.bottom) / 2;
    // The item's own bitmap for its present state goes first. Without one, a checked item gets the
    // drawn tick and an unchecked one gets nothing.
    HBITMAP mark = (it.flags & MF_CHECKED) ? it.checked : it.unchecked;
    if (mark) {
      SIZE s = bitmapSize(mark);
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(mem, mark);
      BitBlt(dc, r.left + 2, yMid - s.cy / 2, s.cx, s.cy, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
    } else if (it.flags & MF_CHECKED) {
      drawCheck(dc, r.left + 5, yMid, text);
    }
    if (it.flags & MF_BITMAP) {
      SIZE s = bitmapSize(it.bitmap);
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(mem, it.bitmap);
      // A hilited bitmap is shown inverted, in place of the hilite colours that text gets.
      BitBlt(dc, r.left + checkWidth(), r.top + 1, s.cx, s.cy, mem, 0, 0, hot ? NOTSRCCOPY : SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
    } else {
      int underline;
      std::string t = withoutMnemonic(it.text, &underline);
      auto tab = t.find('\t');
      // Without a tab, substr(0, npos) takes the whole string as the label.
      std::string left = t.substr(0, tab), right = tab == std::string::npos ? "" : t.substr(tab + 1);
      TEXTMETRICA tm{};
      GetTextMetricsA(dc, &tm);
      int y = yMid - tm.tmHeight / 2;
      SetTextColor(dc, text);
      // The default item in bold.
      HFONT bold = nullptr;
      HGDIOBJ plain = nullptr;
      if (it.isDefault) {
        // SelectObject returns the font that was selected before, so the stock font is put in only
        // to learn the current one. The bold font is derived from that and keeps its face and
        // size.
        plain = SelectObject(dc, GetStockObject(SYSTEM_FONT));
        LOGFONTA lf{};
        if (plain && GetObjectA(plain, sizeof lf, &lf) == int(sizeof lf)) {
          lf.lfWeight = 700;
          bold = CreateFontIndirectA(&lf);
        }
        // If no bold font could be made, the plain one goes back and the item is drawn
        // unemphasised.
        SelectObject(dc, bold ? HGDIOBJ(bold) : plain);
      }
      TextOutA(dc, r.left + checkWidth(), y, left.c_str(), int(left.size()));
      if (bold) {
        // The bold font must leave the DC before it is deleted. The shortcut text that follows is
        // drawn in the plain font.
        SelectObject(dc, plain);
        DeleteObject(bold);
      }
      if (!right.empty()) {
        SIZE s;
        GetTextExtentPoint32A(dc, right.c_str(), int(right.size()), &s);
        TextOutA(dc, r.right - rightWidth() - s.cx, y, right.c_str(), int(right.size()));
      }
      // The index counts in the text without its ampersands, and left is the start of that text,
      // so it fits both. "Cu&t\tCtrl+X" gives left "Cut" and underline 2: the line starts after
      // the width of "Cu". A mnemonic behind the tab gets no line.
      if (underline >= 0 && size_t(underline) < left.size()) {
        SIZE before, ch;
        GetTextExtentPoint32A(dc, left.c_str(), underline, &before);
        GetTextExtentPoint32A(dc, left.c_str() + underline, 1, &ch);
        HPEN pen = CreatePen(PS_SOLID, 1, text);
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, r.left + checkWidth() + before.cx, y + tm.tmAscent + 1, nullptr);
        LineTo(dc, r.left + checkWidth() + before.cx + ch.cx, y + tm.tmAscent + 1);
        SelectObject(dc, old);
        DeleteObject(pen);
      }
    }
    if (it.popup) {
      // The arrow that marks a submenu.
      HPEN pen = CreatePen(PS_SOLID, 1, text);
      HGDIOBJ old = SelectObject(dc, pen);
      // Four vertical lines, each shorter by one pixel at both ends. LineTo leaves out its end
      // point, so they are 7, 5, 3 and 1 pixels high and form a triangle pointing right.
      for (int k = 0; k < 4; ++k) {
        MoveToEx(dc, r.right - 10 + k, yMid - 3 + k, nullptr);
        LineTo(dc, r.right - 10 + k, yMid + 4 - k);
      }
      SelectObject(dc, old);
      DeleteObject(pen);
    }
  }
}

class Tracker;
// The menu being tracked on this thread (the innermost), if any.
thread_local Tracker* activeTracker = nullptr;
// Declared ahead because popupProc needs it before Tracker is defined.
void cancelTracking();

LRESULT popupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The popup holds the capture while it is tracked, so code that starts another modal loop
  // reaches the menu by sending this message to the capture window.
  if (message == WM_CANCELMODE) {
    cancelTracking();
    return 0;
  }
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    // The property is set after CreateWindowExA returns; until then there is no level to paint.
    if (auto* l = static_cast<const Level*>(GetPropA(hwnd, kLevelProp))) paintLevel(hwnd, dc, *l);
    EndPaint(hwnd, &ps);
    return 0;
  }
  // Reports the background as erased: paintLevel fills the whole client area, and erasing first
  // would only flicker.
  if (message == WM_ERASEBKGND) return 1;
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Called for each popup that opens; once the class is known it returns at once.
void registerPopupClass() {
  WNDCLASSA wc{};
  if (GetClassInfoA(nullptr, kPopupClass, &wc)) return;
  wc.style = CS_SAVEBITS | CS_DBLCLKS | CS_GLOBALCLASS;
  wc.lpfnWndProc = popupProc;
  wc.lpszClassName = kPopupClass;
  RegisterClassA(&wc);
}

// Runs one TrackPopupMenu call. levels_ is the chain of open popups, the last being the deepest;
// keys act on that one, and the mouse may go back to an earlier one. Handlers do not leave the
// loop themselves: they set done_, and chosen_ for a command, and run() cleans up.
class Tracker {
 public:
  Tracker(HWND owner, UINT flags) : owner_(owner), flags_(flags) {}

  UINT run(HMENU menu, int x, int y) {
    // A menu does not open inside another window's capture.
    if (HWND c = GetCapture()) SendMessageA(c, WM_CANCELMODE, 0, 0);
    // Trackers can nest, as a message handled in the loop may open another menu. The outer one is
    // put back at the end.
    Tracker* outer = activeTracker;
    activeTracker = this;
    open(menu, x, y);
    // With the capture, mouse messages outside the popup also reach this loop, which is how a
    // click elsewhere closes the menu.
    SetCapture(levels_.back().hwnd);
    MSG msg;
    while (!done_) {
      if (!GetMessageA(&msg, nullptr, 0, 0)) {
        PostQuitMessage(int(msg.wParam));  // leave WM_QUIT to the caller's loop
        break;
      }
      // A message filter hook may take the message before the menu sees it.
      if (CallMsgFilterA(&msg, MSGF_MENU)) continue;
      // Key presses are consumed here and not dispatched, so the focused window does not see the
      // keys that drive the menu.
      if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) key(int(msg.wParam));
      else if ((msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) && msg.wParam == VK_MENU && altAlone_)
        done_ = true;
      else if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP || msg.message == WM_CHAR ||
               msg.message == WM_SYSCHAR)
        continue;
      else if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) mouse(msg);
      else DispatchMessageA(&msg);
      // done_ must be tested first: cancel() sets it and empties levels_, and back() on an empty
      // deque is undefined.
      if (!done_ && GetCapture() != levels_.back().hwnd) {
        // Something took the capture away: the menu closes.
        done_ = true;
      }
    }
    // Restored before the popups close, so a WM_CANCELMODE arriving from here on does not reach
    // this tracker.
    activeTracker = outer;
    if (!levels_.empty() && GetCapture() == levels_.back().hwnd) ReleaseCapture();
    while (!levels_.empty()) closeTop();
    // Flags 0xFFFF with a null menu are the standard way to tell the owner that the menu has
    // closed.
    notify(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    return chosen_;
  }

  // A modal loop starts elsewhere (WM_CANCELMODE): the menu goes from the
  // screen at once, with its capture, and its loop ends when control comes
  // back to it; nothing is chosen.
  void cancel() {
    // Set before the popups close; otherwise closeTop would give the capture back to each parent
    // in turn.
    done_ = true;
    chosen_ = 0;
    while (!levels_.empty()) closeTop();
  }

 private:
  // The owner is checked for each message, since any handler it runs may destroy it.
  void notify(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!(flags_ & TPM_NONOTIFY) && IsWindow(owner_)) SendMessageA(owner_, message, wParam, lParam);
  }

  // Opens one more popup at a screen point: the owner is told, then the menu is laid out, placed,
  // created and shown.
  void open(HMENU menu, int x, int y) {
    registerPopupClass();
    // Sent before the layout so that the owner can still change the items. The low word of lParam
    // is the item of the parent popup that opens this one, or 0 for the first.
    notify(WM_INITMENUPOPUP, WPARAM(menu), MAKELPARAM(levels_.empty() ? 0 : levels_.back().hilite, 0));
    levels_.push_back(Level{menu, nullptr, -1, {}});
    Level& l = levels_.back();
    SIZE size{0, 0};
    layoutLevel(l, size);
    // The alignment flags apply to the first popup alone; a submenu is placed by the cell it opens
    // from.
    if (levels_.size() == 1) {
      if (flags_ & TPM_RIGHTALIGN) x -= size.cx;
      else if (flags_ & TPM_CENTERALIGN) x -= size.cx / 2;
      if (flags_ & TPM_BOTTOMALIGN) y -= size.cy;
      else if (flags_ & TPM_VCENTERALIGN) y -= size.cy / 2;
    }
    // Within the monitor of the point.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (GetMonitorInfoA(MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST), &monitor)) area = monitor.rcMonitor;
    // A menu that does not fit beside or below the point opens on its other
    // side, so that the point stays at a corner and not over an item (the
    // button's release would choose that item).
    if (levels_.size() == 1) {
      // With a right edge at 800, a menu 100 wide opened at x = 750 would end at 850, so it moves
      // to 650 and ends at the point. It flips only if the other side has room.
      if (x + size.cx > area.right && x - size.cx >= area.left) x -= size.cx;
      if (y + size.cy > area.bottom && y - size.cy >= area.top) y -= size.cy;
    }
    // The last resort for submenus and menus that fit on neither side. The outer max wins, so a
    // menu larger than the monitor starts at its left or top edge.
    x = std::max(int(area.left), std::min(x, int(area.right) - size.cx));
    y = std::max(int(area.top), std::min(y, int(area.bottom) - size.cy));
    l.hwnd = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kPopupClass, "", WS_POPUP, x, y,
                             size.cx, size.cy, owner_, nullptr, nullptr, nullptr);
    // Must come before the window is shown, as painting reads the level from the property. The
    // pointer goes into levels_, which keeps its elements in place.
    SetPropA(l.hwnd, kLevelProp, &l);
    // Shown without activation, so the active window stays active while the menu is open.
    ShowWindow(l.hwnd, SW_SHOWNA);
    UpdateWindow(l.hwnd);
  }

  // The window goes before its Level is popped, because the window's property points at that
  // Level.
  void closeTop() {
    Level& l = levels_.back();
    if (GetCapture() == l.hwnd) ReleaseCapture();
    DestroyWindow(l.hwnd);
    levels_.pop_back();
    // The parent popup takes the capture, or run() would see it missing and close the whole menu.
    // When the menu is ending there is nobody to pass it to.
    if (!levels_.empty() && !done_) SetCapture(levels_.back().hwnd);
  }

  // Returns a copy, which stays usable after the lock is released and if a handler changes the
  // menu. ok is false for index -1, an index past the end and a destroyed menu.
  Item itemAt(const Level& l, int index, bool* ok) {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    Menu* m = menuOf(l.menu);
    *ok = m && index >= 0 && size_t(index) < m->items.size();
    return *ok ? m->items[size_t(index)] : Item{};
  }

  int count(const Level& l) {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    Menu* m = menuOf(l.menu);
    return m ? int(m->items.size()) : 0;
  }

  // Repaints first and then tells the owner, so the popup already shows the new item when
  // WM_MENUSELECT is handled.
  void hilite(int index, bool byMouse) {
    Level& l = levels_.back();
    if (l.hilite == index) return;
    l.hilite = index;
    InvalidateRect(l.hwnd, nullptr, FALSE);
    UpdateWindow(l.hwnd);
    bool ok;
    Item it = itemAt(l, index, &ok);
    // Index -1 only clears the hilite and sends nothing.
    if (!ok) return;
    UINT f = (it.flags & 0xFFFF) | (byMouse ? MF_MOUSESELECT : 0) | MF_HILITE;
    // WM_MENUSELECT names a submenu by its position and a command by its id.
    WPARAM which = it.popup ? WPARAM(index) : WPARAM(it.id);
    notify(WM_MENUSELECT, MAKEWPARAM(which, f), LPARAM(l.menu));
  }

  // Moves to the next item that is not a separator and wraps at the ends; disabled items are
  // stopped at. In {Open, separator, Exit}, down from 0 passes 1 and reaches 2, and up from 0
  // gives (0 - 1 + 3) % 3 = 2. At most n tries, so a menu of separators ends the search.
  void step(int dir) {
    Level& l = levels_.back();
    int n = count(l);
    if (!n) return;
    int i = l.hilite;
    for (int k = 0; k < n; ++k) {
      i = i < 0 ? (dir > 0 ? 0 : n - 1) : (i + dir + n) % n;
      bool ok;
      Item it = itemAt(l, i, &ok);
      if (ok && !(it.flags & MF_SEPARATOR)) {
        hilite(i, false);
        return;
      }
    }
  }

  // Chooses the item: a popup opens, an enabled command ends the loop.
  void choose(int index) {
    Level& l = levels_.back();
    bool ok;
    Item it = itemAt(l, index, &ok);
    // A separator or disabled item does nothing and leaves the menu open.
    if (!ok || (it.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED))) return;
    if (it.popup) {
      openSub(index);
      return;
    }
    // A command with id 0 ends the loop too, but looks to the caller like no choice.
    chosen_ = it.id;
    done_ = true;
  }

  void openSub(int index) {
    Level& l = levels_.back();
    bool ok;
    Item it = itemAt(l, index, &ok);
    if (!ok || !it.popup || (it.flags & (MF_GRAYED | MF_DISABLED))) return;
    RECT wr, cell = l.cells[size_t(index)];
    GetWindowRect(l.hwnd, &wr);
    // The capture passes from this popup to the new one; step() then hilites the submenu's first
    // usable row.
    ReleaseCapture();
    // The popup has no border, so a client cell plus the window's corner gives screen coordinates:
    // a window at (100, 200) and a cell with right 143 and top 19 open the submenu at (243, 219).
    open(it.popup, wr.left + cell.right, wr.top + cell.top);
    SetCapture(levels_.back().hwnd);
    step(1);
  }

  void key(int vk) {
    Level& l = levels_.back();
    // Alt pressed and let go alone closes the menu; Alt held with a letter
    // is that letter's mnemonic.
    altAlone_ = vk == VK_MENU;
    switch (vk) {
      case VK_DOWN: step(1); return;
      case VK_UP: step(-1); return;
      // With no hilite, step() starts from the end it is moving away from: the first item for
      // Home, the last for End. It also does the repainting.
      case VK_HOME: l.hilite = -1, step(1); return;
      case VK_END: l.hilite = -1, step(-1); return;
      case VK_RETURN:
      case VK_SPACE:
        if (l.hilite >= 0) choose(l.hilite);
        return;
      case VK_RIGHT:
        if (l.hilite >= 0) openSub(l.hilite);
        return;
      case VK_LEFT:
        // Goes back one popup; in the first one the key has no effect.
        if (levels_.size() > 1) closeTop();
        return;
      case VK_ESCAPE:
        if (levels_.size() > 1) closeTop();
        else done_ = true;
        return;
      case VK_MENU: return;
      case VK_F10: done_ = true; return;
    }
    // The virtual key codes of letters and digits equal their upper-case characters, the form in
    // which mnemonicOf returns a mnemonic.
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) mnemonic(char(vk));
  }

  // The first item with that mnemonic is hilited; when it is the only one,
  // it is chosen.
  void mnemonic(char c) {
    Level& l = levels_.back();
    int n = count(l), first = -1, matches = 0;
    for (int i = 0; i < n; ++i) {
      bool ok;
      Item it = itemAt(l, i, &ok);
      // Bitmap and owner-drawn items store no text, so they have no mnemonic.
      if (ok && !(it.flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && mnemonicOf(it.text) == c) {
        if (first < 0) first = i;
        ++matches;
      }
    }
    if (first < 0) return;
    hilite(first, false);
    if (matches == 1) choose(first);
  }

  // The level and item under a screen point; level -1 when outside all.
  std::pair<int, int> hit(POINT screen) {
    // Searched from the deepest popup, since a submenu may cover part of its parent and lies above
    // it.
    for (int k = int(levels_.size()) - 1; k >= 0; --k) {
      Level& l = levels_[size_t(k)];
      RECT wr;
      GetWindowRect(l.hwnd, &wr);
      if (!PtInRect(&wr, screen)) continue;
      POINT p = screen;
      ScreenToClient(l.hwnd, &p);
      for (size_t i = 0; i < l.cells.size(); ++i)
        if (PtInRect(&l.cells[i], p)) return {k, int(i)};
      // Over the popup but on no row, such as its frame: the level counts as hit, with no item.
      return {k, -1};
    }
    return {-1, -1};
  }

  void mouse(const MSG& msg) {
    POINT screen = msg.pt;
    auto [level, index] = hit(screen);
    bool down = msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN || msg.message == WM_MBUTTONDOWN ||
                msg.message == WM_LBUTTONDBLCLK || msg.message == WM_RBUTTONDBLCLK;
    // The right button chooses only when the caller asked for it with TPM_RIGHTBUTTON.
    bool up = msg.message == WM_LBUTTONUP || (msg.message == WM_RBUTTONUP && (flags_ & TPM_RIGHTBUTTON));
    if (level < 0) {
      if (down) done_ = true;  // a click outside closes, and goes nowhere
      // Moving or releasing outside leaves the menu open.
      return;
    }
    // Over an earlier popup, the deeper ones close until the next one belongs to the item under
    // the pointer. With three open, pointing at the item that opened the second keeps all three;
    // pointing at another item of the first closes the two behind it.
    while (int(levels_.size()) - 1 > level) {
      bool ok;
      Item it = itemAt(levels_[size_t(level)], index, &ok);
      if (ok && it.popup && levels_[size_t(level) + 1].menu == it.popup) break;
      closeTop();
    }
    // A submenu of the item under the pointer is still open. This also keeps the release that
    // follows the opening press from acting on the item again.
    if (int(levels_.size()) - 1 != level) return;
    if (msg.message == WM_MOUSEMOVE || down) {
      if (index >= 0) hilite(index, true);
      bool ok;
      Item it = itemAt(levels_.back(), index, &ok);
      // A submenu opens on the press, not on hovering.
      if (ok && it.popup && down) openSub(index);
    } else if (up && index >= 0) {
      choose(index);
    }
  }

  HWND owner_;
  UINT flags_;
  std::deque<Level> levels_;  // references stay valid as levels come and go
  bool done_ = false;
  bool altAlone_ = false;
  UINT chosen_ = 0;
};

void cancelTracking() {
  if (activeTracker) activeTracker->cancel();
}

// The menu bar: the top-level items in a row above the client area.
struct BarCell {
  // Relative to the window's corner, as the bar lies outside the client area and is drawn through
  // a window DC.
  RECT rect;  // window coordinates
  // Position in the menu. It differs from the cell's place in the list when a separator comes
  // before it.
  size_t index;
};

// Used for both drawing and hit testing, so the two cannot disagree. Without a window, a menu, or
// for a child window, it returns no cells and leaves menu as the caller set it.
std::vector<BarCell> barCells(HWND hwnd, HMENU& menu, RECT& band) {
  std::vector<BarCell> cells;
  std::vector<Item> items;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    Window* w = ownWindow(hwnd, "DrawMenuBar");
    if (!w || !w->menu || (w->style & WS_CHILD)) return cells;
    menu = w->menu;
    RECT c = clientArea(*w);
    int width = w->rect.right - w->rect.left;
    // The right margin repeats the left one: a window 300 wide with a client area starting at 4
    // gets a band from 4 to 296.
    band = RECT{c.left, c.top - GetSystemMetrics(SM_CYMENU), width - c.left, c.top};
    if (Menu* m = menuOf(menu)) items = m->items;
  }
  HDC dc = GetDC(nullptr);
  int x = band.left;
  for (size_t i = 0; i < items.size(); ++i) {
    // Separators take no room in the bar: {File, separator, Help} gives two cells, with indices 0
    // and 2.
    if (items[i].flags & MF_SEPARATOR) continue;
    std::string t = withoutMnemonic(items[i].text, nullptr);
    SIZE s{0, 0};
    GetTextExtentPoint32A(dc, t.c_str(), int(t.size()), &s);
    // Room for both sides of the text; DrawMenuBar starts the text atScreenDpi(8) into the cell.
    int pad = atScreenDpi(16);
    cells.push_back({RECT{x, band.top, x + s.cx + pad, band.bottom}, i});
    x += s.cx + pad;
  }
  ReleaseDC(nullptr, dc);
  return cells;
}

HMENU systemMenuTemplate(HMENU m) {
  AppendMenuA(m, MF_STRING, SC_RESTORE, "&Restore");
  AppendMenuA(m, MF_STRING, SC_MOVE, "&Move");
  AppendMenuA(m, MF_STRING, SC_SIZE, "&Size");
  AppendMenuA(m, MF_STRING, SC_MINIMIZE, "Mi&nimize");
  AppendMenuA(m, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
  AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(m, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
  return m;
}

// Reads one level of a menu template; null on a malformed one.
bool readLevel(HMENU m, const unsigned char*& p, const unsigned char* end, int depth) {
  // Bounds the recursion, whose depth comes from the template's data.
  if (depth > 16) return false;
  for (;;) {
    if (end - p < 2) return false;
    WORD option = WORD(p[0] | (p[1] << 8));
    p += 2;
    UINT_PTR id = 0;
    // Only command entries have an id word; in a popup entry the text follows the option word
    // directly.
    if (!(option & MF_POPUP)) {
      if (end - p < 2) return false;
      id = WORD(p[0] | (p[1] << 8));
      p += 2;
    }
    // The terminator is looked for only up to end, so an unterminated text counts as malformed.
    const unsigned char* nul = static_cast<const unsigned char*>(std::memchr(p, 0, size_t(end - p)));
    if (!nul) return false;
    std::string text(reinterpret_cast<const char*>(p), size_t(nul - p));
    p = nul + 1;
    UINT flags = option & ~UINT(MF_END | MF_POPUP);
    if (option & MF_POPUP) {
      HMENU sub = newMenu(true);
      if (!readLevel(sub, p, end, depth + 1) || !AppendMenuA(m, flags | MF_POPUP, UINT_PTR(sub), text.c_str())) {
        // Not attached to m yet, so nobody else would destroy it. Submenus attached earlier go
        // with m when the top caller destroys that.
        DestroyMenu(sub);
        return false;
      }
    } else if (option & MF_SEPARATOR) {
      AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuA(m, flags, id, text.c_str());
    }
    // Tested after the entry is added, as the flag sits on the level's last one. A submenu's own
    // end was already consumed by the nested call; this option is the popup entry's.
    if (option & MF_END) return true;
  }
}

HMENU menuFromTemplate(const void* data, size_t size) {
  if (!data || size < sizeof(MENUITEMTEMPLATEHEADER)) return nullptr;
  MENUITEMTEMPLATEHEADER h;
  std::memcpy(&h, data, sizeof h);
  // The offset counts from the end of the header to the first entry.
  const auto* p = static_cast<const unsigned char*>(data) + sizeof h + h.offset;
  const auto* end = static_cast<const unsigned char*>(data) + size;
  if (h.versionNumber != 0 || p >= end) return nullptr;
  HMENU m = newMenu(false);
  // On failure, destroying the root also removes the submenus already attached to it.
  if (!readLevel(m, p, end, 0)) {
    DestroyMenu(m);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return m;
}

}  // namespace

namespace kivo::ui {
// Drops each marking ampersand and turns a double one into a single. "Save && E&xit" becomes "Save
// & Exit" with underline 8, the place of the x. Only the first mnemonic is reported, -1 means
// none, and an ampersand at the very end is kept as text.
std::string withoutMnemonic(const std::string& s, int* underline) {
  std::string out;
  if (underline) *underline = -1;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&' && i + 1 < s.size()) {
      ++i;
      if (s[i] != '&' && underline && *underline < 0) *underline = int(out.size());
    }
    out += s[i];
  }
  return out;
}

// Skips double ampersands as withoutMnemonic does: "Save && E&xit" gives 'X'. The result is upper
// case, or 0 without a mnemonic.
char mnemonicOf(const std::string& s) {
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == '&') {
      if (s[i + 1] != '&') return char(std::toupper((unsigned char)s[i + 1]));
      ++i;
    }
  return 0;
}

namespace {

// A click on the menu bar of a window (DefWindowProcA asks).
bool menuBarClick(HWND hwnd, POINT screen) {
  HMENU menu = nullptr;
  RECT band{}, wr;
  auto cells = barCells(hwnd, menu, band);
  GetWindowRect(hwnd, &wr);
  // The cells are in window coordinates, so the window's corner is taken off the screen point.
  POINT p{screen.x - wr.left, screen.y - wr.top};
  for (const BarCell& c : cells) {
    if (!PtInRect(&c.rect, p)) continue;
    HMENU sub = GetSubMenu(menu, int(c.index));
    UINT id = GetMenuItemID(menu, int(c.index));
    // A click on a disabled item is used up without any effect.
    if (GetMenuState(menu, UINT(c.index), MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED)) return true;
    if (sub) {
      // This sets the flag only; DrawMenuBar makes it visible. Both are repeated after the popup
      // closes to take the hilite away.
      HiliteMenuItem(hwnd, menu, UINT(c.index), MF_BYPOSITION | MF_HILITE);
      DrawMenuBar(hwnd);
      // Returns once the popup has closed, with the chosen command already posted to the window.
      TrackPopupMenu(sub, TPM_LEFTALIGN | TPM_LEFTBUTTON, wr.left + c.rect.left, wr.top + c.rect.bottom, 0, hwnd,
                     nullptr);
      HiliteMenuItem(hwnd, menu, UINT(c.index), MF_BYPOSITION | MF_UNHILITE);
      DrawMenuBar(hwnd);
    } else {
      PostMessageA(hwnd, WM_COMMAND, WPARAM(id), 0);
    }
    return true;
  }
  return false;
}

// A static object whose constructor registers the handler during static initialisation, so the
// window code can reach the menu bar through the hook.
struct InstallMenuBar {
  InstallMenuBar() { setMenuBarClick(&menuBarClick); }
} installMenuBar;

}  // namespace

int liveMenuCount() {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  return int(menus.size());
}
}  // namespace kivo::ui

HMENU CreateMenu() { return newMenu(false); }
HMENU CreatePopupMenu() { return newMenu(true); }

BOOL IsMenu(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  return menuOf(menu) != nullptr;
}

// Destroys the attached submenus as well. A menu that should outlive its parent must be detached
// with RemoveMenu first.
BOOL DestroyMenu(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  if (!menuOf(menu)) return FALSE;
  for (auto it = systemMenus.begin(); it != systemMenus.end(); ++it)
    if (it->second == menu) {
      // Without this, GetSystemMenu would go on returning the destroyed handle; now it builds a
      // new menu.
      systemMenus.erase(it);
      break;
    }
  destroyMenu(menu);
  return TRUE;
}

HMENU LoadMenuA(HINSTANCE module, const char* name) {
  HRSRC r = FindResourceA(module, name, RT_MENU);
  if (!r) return nullptr;
  return menuFromTemplate(LockResource(LoadResource(module, r)), SizeofResource(module, r));
}

// The template's size is not given: it is read up to its last MF_END.
HMENU LoadMenuIndirectA(const MENUITEMTEMPLATEHEADER* menuTemplate) {
  return menuFromTemplate(menuTemplate, size_t(1) << 20);
}

HMENU GetSubMenu(HMENU menu, int position) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Menu* m = menuOf(menu);
  if (!m || position < 0 || size_t(position) >= m->items.size()) return nullptr;
  return m->items[size_t(position)].popup;
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  if (!IsWindow(hwnd)) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  auto it = systemMenus.find(hwnd);
  // Reverting throws the window's copy away and returns null; the next call builds a fresh one.
  if (revert) {
    if (it != systemMenus.end()) {
      destroyMenu(it->second);
      systemMenus.erase(it);
    }
    return nullptr;
  }
  // The same menu is returned each time, so changes an application makes to it last.
  if (it != systemMenus.end()) return it->second;
  HMENU m = systemMenuTemplate(newMenu(true));
  // Makes TrackPopupMenu post WM_SYSCOMMAND for its items instead of WM_COMMAND.
  menuOf(m)->system = true;
  systemMenus[hwnd] = m;
  return m;
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Menu* m = menuOf(menu);
  return m ? int(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Menu* m = menuOf(menu);
  if (!m || position < 0 || size_t(position) >= m->items.size()) return UINT(-1);
  const Item& it = m->items[size_t(position)];
  return it.popup ? UINT(-1) : it.id;
}

// For a popup entry the high byte of the low word is the submenu's item count: a grayed one with
// three items gives 0x300 | 0x01 | 0x10 = 0x311. A missing item gives UINT(-1).
UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Found f = findItem(menu, item, flags);
  if (!f.menu) return UINT(-1);
  const Item& it = f.menu->items[f.index];
  if (it.popup) {
    Menu* sub = menuOf(it.popup);
    return (UINT(sub ? sub->items.size() : 0) << 8) | (it.flags & 0xFF) | MF_POPUP;
  }
  return (it.flags & 0xFFFF) | (it.isDefault ? MF_DEFAULT : 0);
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Menu* m = menuOf(menu);
  if (!m) return FALSE;
  // Stays -1 when the item is UINT(-1), and the loop at the end then clears any default.
  int chosen = -1;
  if (item != UINT(-1)) {
    // Only this menu is searched, not its submenus. An unknown item returns before anything is
    // changed.
    for (size_t i = 0; i < m->items.size() && chosen < 0; ++i)
      if (byPosition ? i == item : (!m->items[i].popup && m->items[i].id == item)) chosen = int(i);
    if (chosen < 0) return FALSE;
  }
  for (size_t i = 0; i < m->items.size(); ++i) m->items[i].isDefault = int(i) == chosen;
  return TRUE;
}

UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Menu* m = menuOf(menu);
  if (!m) return UINT(-1);
  for (size_t i = 0; i < m->items.size(); ++i)
    if (m->items[i].isDefault) return byPosition ? UINT(i) : m->items[i].id;
  return UINT(-1);
}

int GetMenuStringA(HMENU menu, UINT item, char* buffer, int size, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Found f = findItem(menu, item, flags);
  if (!f.menu) return 0;
  const Item& it = f.menu->items[f.index];
  if (it.flags & (MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR)) {
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  // Without a buffer the call returns the full length of the text.
  if (!buffer || size <= 0) return int(it.text.size());
  // Truncates to leave room for the terminator: "Open" into 4 bytes gives "Ope" and returns 3.
  size_t n = std::min(it.text.size(), size_t(size - 1));
  std::memcpy(buffer, it.text.data(), n);
  buffer[n] = '\0';
  return int(n);
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Found f = findItem(menu, item, flags);
  if (!f.menu) return DWORD(-1);
  Item& it = f.menu->items[f.index];
  DWORD old = it.flags & MF_CHECKED;
  // Only the check bit is taken from flags, so a lookup bit such as MF_BYPOSITION does not get
  // into the item.
  it.flags = (it.flags & ~UINT(MF_CHECKED)) | (flags & MF_CHECKED);
  return old;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Found f = findItem(menu, item, flags);
  if (!f.menu) return -1;
  Item& it = f.menu->items[f.index];
  UINT old = it.flags & (MF_GRAYED | MF_DISABLED);
  // MF_ENABLED is zero, so passing it clears both bits. The result is the old state: 0 means the
  // item was enabled, and -1 that it was not found.
  it.flags = (it.flags & ~UINT(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return BOOL(old);
}

// Changes the flag without drawing; the caller follows with DrawMenuBar.
BOOL HiliteMenuItem(HWND hwnd, HMENU menu, UINT item, UINT flags) {
  if (!IsWindow(hwnd)) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Found f = findItem(menu, item, flags);
  if (!f.menu) return FALSE;
  Item& it = f.menu->items[f.index];
  it.flags = (it.flags & ~UINT(MF_HILITE)) | (flags & MF_HILITE);
  return TRUE;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, const char* text) {
  return insertItem(menu, UINT(-1), flags | MF_BYPOSITION, idOrPopup, text);
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, const char* text) {
  return insertItem(menu, position, flags, idOrPopup, text);
}

BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, const char* text) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Found f = findItem(menu, position, flags);
  Item item;
  if (!f.menu || !makeItem(flags, idOrPopup, text, item)) return FALSE;
  Item& old = f.menu->items[f.index];
  // The check bitmaps belong to the position and survive the change; the default mark is not
  // carried over.
  item.checked = old.checked, item.unchecked = old.unchecked;
  // The replaced submenu is destroyed, unless the new item uses the same one.
  if (old.popup && old.popup != item.popup) destroyMenu(old.popup);
  old = item;
  return TRUE;
}

// Takes the entry out but leaves its submenu alive, so the submenu can be attached elsewhere; the
// caller must then destroy it. DeleteMenu destroys it at once.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Found f = findItem(menu, position, flags);
  if (!f.menu) return FALSE;
  f.menu->items.erase(f.menu->items.begin() + long(f.index));
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Found f = findItem(menu, position, flags);
  if (!f.menu) return FALSE;
  // Read before the erase, which frees the item holding the handle.
  HMENU popup = f.menu->items[f.index].popup;
  f.menu->items.erase(f.menu->items.begin() + long(f.index));
  if (popup) destroyMenu(popup);
  return TRUE;
}

BOOL SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked, HBITMAP checked) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Found f = findItem(menu, position, flags);
  if (!f.menu) return FALSE;
  f.menu->items[f.index].unchecked = unchecked;
  f.menu->items[f.index].checked = checked;
  return TRUE;
}

BOOL DrawMenuBar(HWND hwnd) {
  HMENU menu = nullptr;
  RECT band{};
  auto cells = barCells(hwnd, menu, band);
  // No bar to draw. This counts as success as long as the window exists.
  if (!menu) return IsWindow(hwnd);
  HDC dc = GetWindowDC(hwnd);
  if (!dc) return FALSE;
  HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_MENU));
  FillRect(dc, &band, face);
  DeleteObject(face);
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  for (const BarCell& c : cells) {
    UINT state = GetMenuState(menu, UINT(c.index), MF_BYPOSITION);
    char text[256];
    GetMenuStringA(menu, UINT(c.index), text, sizeof text, MF_BYPOSITION);
    std::string t = withoutMnemonic(text, nullptr);
    if (state & MF_HILITE) {
      HBRUSH b = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
      FillRect(dc, &c.rect, b);
      DeleteObject(b);
    }
    // Gray wins over the hilite colour, so a disabled item still looks disabled on the hilited
    // background.
    SetTextColor(dc, GetSysColor(state & (MF_GRAYED | MF_DISABLED) ? COLOR_GRAYTEXT
                                 : state & MF_HILITE                ? COLOR_HIGHLIGHTTEXT
                                                                    : COLOR_MENUTEXT));
    TextOutA(dc, c.rect.left + atScreenDpi(8), (c.rect.top + c.rect.bottom - tm.tmHeight) / 2, t.c_str(), int(t.size()));
  }
  ReleaseDC(hwnd, dc);
  return TRUE;
}

HMENU GetMenu(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = findWindow(hwnd);
  return w && !(w->style & WS_CHILD) ? w->menu : nullptr;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    Window* w = ownWindow(hwnd, "SetMenu");
    if (!w || (w->style & WS_CHILD)) return FALSE;
    // The previous menu is neither destroyed nor returned; it remains the caller's. A null menu
    // removes the bar.
    w->menu = menu;
  }
  // The menu bar takes its height from the client area.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  if (menu) DrawMenuBar(hwnd);
  return TRUE;
}

LONG GetMenuCheckMarkDimensions() { return LONG(MAKELPARAM(atScreenDpi(13), atScreenDpi(13))); }

// Without TPM_RETURNCMD the chosen command is posted to the owner as
// WM_COMMAND (WM_SYSCOMMAND for a system menu) and the result says whether
// the menu could be shown.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  bool system;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    Menu* m = menuOf(menu);
    if (!m || !ownWindow(owner, "TrackPopupMenu")) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Read now, because the menu may be destroyed by a handler while it is tracked.
    system = m->system;
  }
  // Sent once per call and outside the lock, before the WM_INITMENUPOPUP that each popup sends as
  // it opens.
  if (!(flags & TPM_NONOTIFY)) SendMessageA(owner, WM_INITMENU, WPARAM(menu), 0);
  UINT chosen = Tracker(owner, flags).run(menu, x, y);
  // Here 0 means that nothing was chosen, and no command is posted.
  if (flags & TPM_RETURNCMD) return BOOL(chosen);
  // Posted, so the command runs after the menu's loop has ended. The owner is checked again
  // because it may have gone while the menu was open.
  if (chosen && IsWindow(owner)) PostMessageA(owner, system ? WM_SYSCOMMAND : WM_COMMAND, WPARAM(chosen), 0);
  return TRUE;
}
