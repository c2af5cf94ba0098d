// The dialog manager: dialogs from templates (sizes in dialog units of
// the template's font), the dialog window procedure, modal loops with the
// owner disabled, and the keyboard interface of dialogs.
#include "desktop/dialog.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "desktop/controls.h"
#include "desktop/gdi/gdi.h"
#include "desktop/headless.h"
#include "desktop/kernel/kernel.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

using namespace kivo::ui;

namespace {

constexpr const char* kDialogClass = "#32770";

struct DialogState {
  DLGPROC proc = nullptr;
  LONG_PTR msgResult = 0;
  LONG_PTR user = 0;
  HFONT font = nullptr;
  bool ownFont = false;
  int baseX = 7, baseY = 13;
  int defId = IDOK;
  HWND lastFocus = nullptr;  // the item that gets the focus back on activation
  bool ended = false;
  LONG_PTR result = 0;
};

std::map<HWND, DialogState> dialogs;

DialogState* stateOf(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  auto it = dialogs.find(hwnd);
  return it == dialogs.end() ? nullptr : &it->second;
}

std::string readText(const char*& p, const char* end) {
  const char* nul = static_cast<const char*>(std::memchr(p, 0, size_t(end - p)));
  if (!nul) {
    p = end;
    return {};
  }
  std::string s(p, size_t(nul - p));
  p = nul + 1;
  return s;
}

std::string upper(const char* s) {
  std::string u = s ? s : "";
  for (auto& c : u) c = char(std::toupper((unsigned char)c));
  return u;
}

std::string classOf(HWND hwnd) {
  char name[64] = "";
  GetClassNameA(hwnd, name, sizeof name);
  return upper(name);
}

LRESULT dlgCode(HWND hwnd, MSG* msg) { return SendMessageA(hwnd, WM_GETDLGCODE, msg ? msg->wParam : 0, LPARAM(msg)); }

// The item's own visible style counts, not the dialog's: a dialog picks
// its first focus while it is still hidden.
bool isTabStop(HWND h) {
  LONG_PTR style = GetWindowLongA(h, GWL_STYLE);
  return (style & WS_TABSTOP) && (style & WS_VISIBLE) && IsWindowEnabled(h);
}

// The items in the template's order. A later item lies above the earlier
// ones (a group box below the buttons it frames), so the order of the
// dialog is the z-order read from the bottom.
std::vector<HWND> childrenOf(HWND dialog) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
  std::reverse(out.begin(), out.end());
  return out;
}

// Pushes a button: the way Enter, Esc and mnemonics reach commands.
void sendCommand(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  if (item && !IsWindowEnabled(item)) return;
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(item));
}

// Alt+letter (or a letter alone when the focus takes no characters): the
// item with that mnemonic; a static passes it on to the next item.
bool mnemonic(HWND dialog, char c) {
  auto kids = childrenOf(dialog);
  for (size_t i = 0; i < kids.size(); ++i) {
    char text[256];
    GetWindowTextA(kids[i], text, sizeof text);
    if (mnemonicOf(text) != c || !IsWindowEnabled(kids[i])) continue;
    HWND target = kids[i];
    if (classOf(target) == "STATIC") {
      target = nullptr;
      for (size_t k = i + 1; k < kids.size() && !target; ++k)
        if (isTabStop(kids[k])) target = kids[k];
      if (!target) return true;
    }
    LRESULT code = dlgCode(target, nullptr);
    SetFocus(target);
    // A field reached this way has its whole text selected, as by Tab.
    if (code & DLGC_HASSETSEL) SendMessageA(target, EM_SETSEL, 0, -1);
    else if (code & (DLGC_BUTTON | DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON | DLGC_RADIOBUTTON))
      SendMessageA(target, BM_CLICK, 0, 0);
    return true;
  }
  return false;
}

// Moves the default-button look to the focused push button, or back to
// the dialog's default when the focus leaves the push buttons.
void trackDefault(HWND dialog, HWND focus) {
  int defId = int(LOWORD(SendMessageA(dialog, DM_GETDEFID, 0, 0)));
  for (HWND c : childrenOf(dialog)) {
    LRESULT code = dlgCode(c, nullptr);
    if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) continue;
    bool focusIsPush = focus && (dlgCode(focus, nullptr) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON));
    bool shouldBeDefault = focusIsPush ? c == focus : GetDlgCtrlID(c) == defId;
    bool isDefault = code & DLGC_DEFPUSHBUTTON;
    if (shouldBeDefault != isDefault)
      SendMessageA(c, BM_SETSTYLE, shouldBeDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  }
}

void focusItem(HWND dialog, HWND item) {
  if (!item) return;
  if (DialogState* st = stateOf(dialog)) st->lastFocus = item;
  SetFocus(item);
  // A field the dialog moves to shows all its text selected, so that typing
  // replaces it.
  if (dlgCode(item, nullptr) & DLGC_HASSETSEL) SendMessageA(item, EM_SETSEL, 0, -1);
  trackDefault(dialog, item);
}

HWND makeDialog(HINSTANCE instance, const void* data, size_t size, HWND owner, DLGPROC proc, LPARAM param,
                bool modal) {
  if (!data || size < sizeof(DLGTEMPLATE)) return nullptr;
  DLGTEMPLATE t;
  std::memcpy(&t, data, sizeof t);
  const char* p = static_cast<const char*>(data) + sizeof t;
  const char* end = static_cast<const char*>(data) + size;
  std::string menu = readText(p, end), cls = readText(p, end), title = readText(p, end);
  HFONT font = nullptr;
  if (t.style & DS_SETFONT) {
    WORD points = 0;
    if (end - p >= 2) std::memcpy(&points, p, 2);
    p += 2;
    std::string face = p < end ? readText(p, end) : "";
    LOGFONTA lf{};
    lf.lfHeight = -LONG(points) * screenDpi() / 72;  // points at the screen's resolution
    lf.lfWeight = 400;
    std::strncpy(lf.lfFaceName, face.c_str(), sizeof lf.lfFaceName - 1);
    font = CreateFontIndirectA(&lf);
  }
  DialogState st;
  st.proc = proc;
  st.font = font;
  st.ownFont = font != nullptr;
  {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    if (tm.tmAveCharWidth > 0) st.baseX = tm.tmAveCharWidth;
    if (tm.tmHeight > 0) st.baseY = tm.tmHeight;
    if (old) SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
  }
  auto toPx = [&](int v, bool vertical) { return vertical ? v * st.baseY / 8 : v * st.baseX / 4; };
  DWORD style = t.style & ~DWORD(DS_SETFONT);
  bool visible = style & WS_VISIBLE;
  style &= ~DWORD(WS_VISIBLE);
  RECT frame{0, 0, toPx(t.cx, false), toPx(t.cy, true)};
  AdjustWindowRectEx(&frame, style, !menu.empty(), t.dwExtendedStyle);
  int x = toPx(t.x, false), y = toPx(t.y, true);
  if (!(style & WS_CHILD) && owner) {
    RECT o;
    GetWindowRect(owner, &o);
    if (!(style & DS_CENTER)) x += o.left, y += o.top;
  }
  int w = frame.right - frame.left, h = frame.bottom - frame.top;
  if (style & DS_CENTER) {
    // Centred on the owner's monitor (the primary without one), never
    // across the seam of two.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (GetMonitorInfoA(MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), &monitor)) area = monitor.rcWork;
    x = area.left + (area.right - area.left - w) / 2;
    y = area.top + (area.bottom - area.top - h) / 2;
  }
  HMENU dialogMenu = menu.empty() ? nullptr : LoadMenuA(instance, menu.c_str());
  HWND dlg = CreateWindowExA(t.dwExtendedStyle, cls.empty() ? kDialogClass : cls.c_str(), title.c_str(), style, x, y,
                             w, h, owner, dialogMenu, instance, nullptr);
  if (!dlg) return nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    dialogs[dlg] = st;
  }
  // The items, each on a 4-byte boundary of the template.
  const char* base = static_cast<const char*>(data);
  for (WORD i = 0; i < t.cdit; ++i) {
    while ((p - base) % 4) ++p;
    if (end - p < long(sizeof(DLGITEMTEMPLATE))) break;
    DLGITEMTEMPLATE it;
    std::memcpy(&it, p, sizeof it);
    p += sizeof it;
    std::string itemClass = readText(p, end), text = readText(p, end);
    WORD extra = 0;
    if (end - p >= 2) std::memcpy(&extra, p, 2);
    p += 2 + extra;
    HWND item = CreateWindowExA(it.dwExtendedStyle, itemClass.c_str(), text.c_str(), it.style | WS_CHILD,
                                toPx(it.x, false), toPx(it.y, true), toPx(it.cx, false), toPx(it.cy, true), dlg,
                                HMENU(uintptr_t(it.id)), instance, nullptr);
    if (!item) continue;
    if (font) SendMessageA(item, WM_SETFONT, WPARAM(font), FALSE);
  }
  // The first tab stop is proposed for the focus.
  HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
  // Asked for the default focus, the first tab stop is looked up again: the
  // procedure may have moved it (a radio group's chosen button).
  if (SendMessageA(dlg, WM_INITDIALOG, WPARAM(first), param) && IsWindow(dlg) &&
      (first = GetNextDlgTabItem(dlg, nullptr, FALSE)))
    focusItem(dlg, first);
  else trackDefault(dlg, GetFocus());
  if (visible || modal) {
    // Showing activates the dialog; the focus stays where the
    // initialisation put it.
    HWND focus = GetFocus();
    if (DialogState* s = stateOf(dlg); s && focus && IsChild(dlg, focus)) s->lastFocus = focus;
    ShowWindow(dlg, SW_SHOWNORMAL);
    if (focus && IsChild(dlg, focus) && GetFocus() != focus) SetFocus(focus);
    UpdateWindow(dlg);
  }
  return dlg;
}

const void* templateOf(HINSTANCE instance, const char* name, size_t& size) {
  HRSRC r = FindResourceA(instance, name, RT_DIALOG);
  if (!r) return nullptr;
  size = SizeofResource(instance, r);
  return LockResource(LoadResource(instance, r));
}

LONG_PTR runModal(HWND dlg, HWND owner) {
  // The dialog's loop does not run inside another window's capture (an
  // open menu's): that window gives it up first, or the dialog would see
  // no mouse input.
  if (HWND c = GetCapture(); c && c != dlg && !IsChild(dlg, c)) SendMessageA(c, WM_CANCELMODE, 0, 0);
  bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  MSG msg;
  LONG_PTR result = -1;
  for (;;) {
    DialogState* st = stateOf(dlg);
    if (!st || st->ended) {
      if (st) result = st->result;
      break;
    }
    if (!GetMessageA(&msg, nullptr, 0, 0)) {
      PostQuitMessage(int(msg.wParam));  // the caller's loop ends as well
      break;
    }
    if (CallMsgFilterA(&msg, MSGF_DIALOGBOX)) continue;
    if (!IsDialogMessageA(dlg, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  if (IsWindow(dlg)) {
    if (owner && IsWindow(owner)) SetActiveWindow(owner);
    DestroyWindow(dlg);
  }
  return result;
}

}  // namespace

HWND CreateDialogIndirectParamA(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM param) {
  // Without its size the template is read as far as its items reach.
  return makeDialog(instance, dialogTemplate, size_t(1) << 20, owner, proc, param, false);
}

HWND CreateDialogParamA(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM param) {
  size_t size = 0;
  const void* t = templateOf(instance, name, size);
  return t ? makeDialog(instance, t, size, owner, proc, param, false) : nullptr;
}

LONG_PTR DialogBoxIndirectParamA(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND owner, DLGPROC proc,
                                 LPARAM param) {
  HWND dlg = makeDialog(instance, dialogTemplate, size_t(1) << 20, owner, proc, param, true);
  return dlg ? runModal(dlg, owner) : -1;
}

LONG_PTR DialogBoxParamA(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM param) {
  size_t size = 0;
  const void* t = templateOf(instance, name, size);
  if (!t) return -1;
  HWND dlg = makeDialog(instance, t, size, owner, proc, param, true);
  return dlg ? runModal(dlg, owner) : -1;
}

BOOL EndDialog(HWND dialog, LONG_PTR result) {
  DialogState* st = stateOf(dialog);
  if (!st) return FALSE;
  st->ended = true;
  st->result = result;
  ShowWindow(dialog, SW_HIDE);
  PostMessageA(dialog, WM_NULL, 0, 0);  // wakes the modal loop
  return TRUE;
}

// The system's dialog procedure: the application's procedure first; what
// it leaves, the defaults.
LRESULT DefDlgProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogState* st = stateOf(hwnd);
  if (st && st->proc) {
    st->msgResult = 0;
    LONG_PTR handled = st->proc(hwnd, message, wParam, lParam);
    st = stateOf(hwnd);
    bool direct = (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) || message == WM_COMPAREITEM ||
                  message == WM_VKEYTOITEM || message == WM_CHARTOITEM || message == WM_QUERYDRAGICON ||
                  message == WM_INITDIALOG;
    if (direct && (handled || message == WM_INITDIALOG)) return handled;
    if (handled) return st ? st->msgResult : 0;
  }
  switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_ACTIVATE:
      // A dialog keeps its focus item while another window is active.
      if (st && LOWORD(wParam) == WA_INACTIVE) {
        HWND f = GetFocus();
        if (f && IsChild(hwnd, f)) st->lastFocus = f;
        return 0;
      }
      if (st) {
        HWND target = st->lastFocus && IsChild(hwnd, st->lastFocus) ? st->lastFocus : GetNextDlgTabItem(hwnd, nullptr, FALSE);
        if (target) {
          SetFocus(target);
          return 0;
        }
      }
      break;
    case WM_GETMINMAXINFO:
      // Without a sizing frame a dialog keeps the size it was made with.
      if (!(GetWindowLongA(hwnd, GWL_STYLE) & (WS_CHILD | WS_THICKFRAME))) {
        RECT r;
        GetWindowRect(hwnd, &r);
        auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
        mmi->ptMinTrackSize = mmi->ptMaxTrackSize = POINT{r.right - r.left, r.bottom - r.top};
        return 0;
      }
      break;
    case WM_GETFONT: return st ? LRESULT(st->font) : 0;
    case WM_SETFONT:
      if (st) st->font = HFONT(wParam);
      return 0;
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(hwnd, IDCANCEL);
      if (!cancel || IsWindowEnabled(cancel)) PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), LPARAM(cancel));
      return 0;
    }
    case DM_GETDEFID: return st ? MAKELONG(st->defId, DC_HASDEFID) : 0;
    case DM_SETDEFID:
      if (st) {
        st->defId = int(wParam);
        trackDefault(hwnd, GetFocus());
      }
      return TRUE;
    case WM_NEXTDLGCTL: {
      HWND target = LOWORD(lParam) ? HWND(wParam) : GetNextDlgTabItem(hwnd, GetFocus(), wParam != 0);
      focusItem(hwnd, target);
      return 0;
    }
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(HDC(wParam), &r, HBRUSH(uintptr_t(COLOR_BTNFACE + 1)));
      return 1;
    }
    case WM_NCDESTROY:
      if (st) {
        if (st->ownFont) DeleteObject(st->font);
        std::lock_guard<std::recursive_mutex> lock(wmLock());
        dialogs.erase(hwnd);
      }
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

namespace kivo::ui {
namespace {

// Get/SetWindowLong of a dialog's own values.
bool dialogLong(HWND hwnd, int index, LONG_PTR* value, bool set) {
  DialogState* st = stateOf(hwnd);
  if (!st) return false;
  LONG_PTR* slot = index == DWL_MSGRESULT ? &st->msgResult
                   : index == DWL_USER   ? &st->user
                   : index == DWL_DLGPROC ? reinterpret_cast<LONG_PTR*>(&st->proc)
                                          : nullptr;
  if (!slot) return false;
  LONG_PTR old = *slot;
  if (set) *slot = *value;
  *value = old;
  return true;
}

struct InstallDialogLong {
  InstallDialogLong() { setDialogLong(&dialogLong); }
} installDialogLong;

}  // namespace
}  // namespace kivo::ui

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  DialogState* st = stateOf(dialog);
  if (!st || !rect) return FALSE;
  rect->left = rect->left * st->baseX / 4;
  rect->right = rect->right * st->baseX / 4;
  rect->top = rect->top * st->baseY / 8;
  rect->bottom = rect->bottom * st->baseY / 8;
  return TRUE;
}

// The system font's units, at the screen's resolution.
LONG GetDialogBaseUnits() { return LONG(MAKELONG(atScreenDpi(7), atScreenDpi(13))); }

// The items Tab walks: those of a shown, enabled child dialog (a page of a
// tabbed dialog) stand in its place, so Tab moves through the page's
// items; a hidden page offers none.
static std::vector<HWND> tabOrderOf(HWND dialog) {
  std::vector<HWND> out;
  for (HWND k : childrenOf(dialog)) {
    if ((GetWindowLongA(k, GWL_STYLE) & WS_CHILD) && stateOf(k)) {
      if ((GetWindowLongA(k, GWL_STYLE) & WS_VISIBLE) && IsWindowEnabled(k)) {
        std::vector<HWND> inner = tabOrderOf(k);
        out.insert(out.end(), inner.begin(), inner.end());
      }
    } else {
      out.push_back(k);
    }
  }
  return out;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  auto kids = tabOrderOf(dialog);
  std::vector<HWND> stops;
  for (HWND k : kids)
    if (isTabStop(k)) stops.push_back(k);
  if (stops.empty()) return nullptr;
  auto it = std::find(stops.begin(), stops.end(), control);
  if (it == stops.end()) {
    if (!control) return previous ? stops.back() : stops.front();
    // A control without a tab stop: the next stop after it in z-order.
    auto pos = std::find(kids.begin(), kids.end(), control);
    for (auto k = pos; k != kids.end(); ++k)
      if (isTabStop(*k)) return *k;
    return stops.front();
  }
  size_t i = size_t(it - stops.begin());
  return previous ? stops[(i + stops.size() - 1) % stops.size()] : stops[(i + 1) % stops.size()];
}

// A group starts at an item with WS_GROUP and runs to the next one.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  auto kids = childrenOf(dialog);
  auto pos = std::find(kids.begin(), kids.end(), control);
  if (pos == kids.end()) return nullptr;
  size_t i = size_t(pos - kids.begin()), start = i, stop = i;
  while (start > 0 && !(GetWindowLongA(kids[start], GWL_STYLE) & WS_GROUP)) --start;
  while (stop + 1 < kids.size() && !(GetWindowLongA(kids[stop + 1], GWL_STYLE) & WS_GROUP)) ++stop;
  size_t n = stop - start + 1;
  for (size_t step = 1; step <= n; ++step) {
    size_t k = previous ? start + (i - start + n * 2 - step) % n : start + (i - start + step) % n;
    if (IsWindowVisible(kids[k]) && IsWindowEnabled(kids[k])) return kids[k];
  }
  return control;
}

// Keyboard messages of the dialog or its items go to the dialog's
// keyboard interface; every other message of theirs is dispatched here.
BOOL IsDialogMessageA(HWND dialog, MSG* msg) {
  if (!msg || !dialog || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  HWND focus = msg->hwnd;
  LRESULT code = focus == dialog ? 0 : dlgCode(focus, msg);
  if (msg->message == WM_KEYDOWN && !(code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE))) {
    switch (msg->wParam) {
      case VK_TAB:
        if (!(code & DLGC_WANTTAB)) {
          HWND next = GetNextDlgTabItem(dialog, focus == dialog ? nullptr : focus, GetKeyState(VK_SHIFT) < 0);
          focusItem(dialog, next);
          return TRUE;
        }
        break;
      case VK_LEFT:
      case VK_UP:
      case VK_RIGHT:
      case VK_DOWN:
        if (!(code & DLGC_WANTARROWS) && focus != dialog) {
          bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
          HWND next = GetNextDlgGroupItem(dialog, focus, back);
          if (next && next != focus) {
            focusItem(dialog, next);
            if (dlgCode(next, nullptr) & DLGC_RADIOBUTTON) SendMessageA(next, BM_CLICK, 0, 0);
          }
          return TRUE;
        }
        break;
      case VK_RETURN: {
        // A focused push button answers for itself to its own dialog, which
        // may be a page inside this one.
        if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) sendCommand(GetParent(focus), GetDlgCtrlID(focus));
        else sendCommand(dialog, int(LOWORD(SendMessageA(dialog, DM_GETDEFID, 0, 0))));
        return TRUE;
      }
      case VK_ESCAPE: sendCommand(dialog, IDCANCEL); return TRUE;
    }
  }
  // A character message carries one byte. A larger value cut to a char would
  // pick another item's mnemonic, and 0 is that of the items without one.
  const bool oneByte = msg->wParam > 0 && msg->wParam <= 0xFF;
  if (msg->message == WM_SYSCHAR && oneByte && mnemonic(dialog, char(std::toupper(int(msg->wParam))))) return TRUE;
  if (msg->message == WM_CHAR && oneByte && !(code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) &&
      std::isalnum(int(msg->wParam)) && mnemonic(dialog, char(std::toupper(int(msg->wParam)))))
    return TRUE;
  if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) TranslateMessage(msg);
  DispatchMessageA(msg);
  if (msg->message == WM_LBUTTONDOWN || msg->message == WM_KEYDOWN) trackDefault(dialog, GetFocus());
  return TRUE;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageA(item, message, wParam, lParam) : 0;
}

BOOL SetDlgItemTextA(HWND dialog, int id, const char* text) {
  HWND item = GetDlgItem(dialog, id);
  return item && SetWindowTextA(item, text);
}

UINT GetDlgItemTextA(HWND dialog, int id, char* buffer, int size) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) {
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  return UINT(GetWindowTextA(item, buffer, size));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  SendMessageA(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) { return UINT(SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0)); }

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  bool any = false;
  for (int id = first; id <= last; ++id)
    if (HWND item = GetDlgItem(dialog, id)) {
      SendMessageA(item, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
      any = true;
    }
  return any;
}
