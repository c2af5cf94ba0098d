// The "ComboBox" system control: an edit field (drop-down) or a face that
// shows the selected item (drop-down list), a button, and a list that opens
// as a popup window of its own ("ComboLBox") below the control. The items
// live in that list; the combo box speaks for it to its parent.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "desktop/controls.h"
#include "desktop/wm/scrollbars/ctldraw.h"
#include "desktop/dialog.h"
#include "desktop/gdi/gdi.h"
#include "desktop/controls/listdir.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

using namespace kivo::ui;

namespace {

// The id only has to be there for the child window; the WM_COMMAND branch of comboProc recognises
// the edit field by its handle.
constexpr int kEditId = 1001;

// State of one combo box. `sel` is the committed selection, -1 for none. It is kept apart from the
// list's own cursor, which moves freely while the list is open and is either taken over or put
// back by closeUp. `edit` stays null for a drop-down list, and code throughout tests it to tell
// the two kinds apart. `droppedHeight` counts the face as well as the list below it.
struct ComboState {
  HWND edit = nullptr, list = nullptr;
  int sel = -1;
  int droppedHeight = 100, faceHeight = 0;
  bool dropped = false, focused = false, extendedUi = false;
  HFONT font = nullptr;
};

// Entries are guarded by wmLock() when looked up or erased. A std::map keeps references to its
// other entries valid across inserts and erasures, and the message handlers rely on that when they
// hold a ComboState&.
std::map<HWND, ComboState> combos;

// The first lookup for a window creates a default entry, so a message that comes before WM_CREATE
// finds null handles and no selection. The lock covers the lookup only, not the use of the
// returned reference, which ends its life when WM_NCDESTROY erases the entry.
ComboState& stateOf(HWND h) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  return combos[h];
}

LONG_PTR styleOf(HWND h) { return GetWindowLongA(h, GWL_STYLE); }
LONG_PTR kindOf(HWND h) { return styleOf(h) & 3; }
// The kind sits in the low two bits of the style. Everything but CBS_DROPDOWNLIST counts as having
// an edit field, so CBS_SIMPLE is handled like a drop-down.
bool hasEdit(HWND h) { return kindOf(h) != CBS_DROPDOWNLIST; }

// The message is sent, not posted: the parent's handler runs to its end before this returns and
// may send messages back to the combo box. State the parent may ask for, such as the new
// selection, must therefore be stored before the call.
void notify(HWND h, int code) {
  if (HWND parent = GetParent(h)) SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), code), LPARAM(h));
}

int buttonWidth() { return GetSystemMetrics(SM_CXVSCROLL); }

// Gives an empty string for a missing list, a negative index or an index the list refuses. The
// buffer has one byte more than the reported length for the terminator, and is then cut at the
// first zero: "Red" reports 3, gets 4 bytes and ends up as 3.
std::string itemText(const ComboState& st, int i) {
  if (!st.list || i < 0) return {};
  LRESULT n = SendMessageA(st.list, LB_GETTEXTLEN, WPARAM(i), 0);
  if (n < 0) return {};
  std::string s(size_t(n) + 1, '\0');
  SendMessageA(st.list, LB_GETTEXT, WPARAM(i), LPARAM(s.data()));
  s.resize(std::strlen(s.c_str()));
  return s;
}

// The shown text follows the selection.
void showSelection(HWND h, ComboState& st) {
  if (st.edit) {
    std::string t = itemText(st, st.sel);
    SetWindowTextA(st.edit, t.c_str());
    // Selects the whole text, so that typing replaces it.
    SendMessageA(st.edit, EM_SETSEL, 0, -1);
  }
  InvalidateRect(h, nullptr, TRUE);
}

// Commits a selection and brings list and face into line with it. An index outside the list clears
// the selection: with 3 items, 2 is kept but 3 becomes -1. It does not tell the parent; callers
// that act on a key press send CBN_SELCHANGE themselves, while those that serve a program's
// message do not.
void select(HWND h, ComboState& st, int i) {
  int n = st.list ? int(SendMessageA(st.list, LB_GETCOUNT, 0, 0)) : 0;
  st.sel = i >= 0 && i < n ? i : -1;
  if (st.list) SendMessageA(st.list, LB_SETCURSEL, WPARAM(st.sel), 0);
  showSelection(h, st);
}

// Closes the list and settles which selection counts. With `take` the list's cursor becomes the
// selection; without it the old one stands. The parent hears CBN_SELCHANGE only if the selection
// really changed, then how the choice ended, then CBN_CLOSEUP.
void closeUp(HWND h, ComboState& st, bool take) {
  if (!st.dropped) return;
  // Cleared before the capture is released: the release makes the list receive WM_CAPTURECHANGED,
  // and comboListProc would otherwise close the list a second time, as a cancel.
  st.dropped = false;
  if (GetCapture() == st.list) ReleaseCapture();
  ShowWindow(st.list, SW_HIDE);
  int chosen = int(SendMessageA(st.list, LB_GETCURSEL, 0, 0));
  if (take && chosen >= 0 && chosen != st.sel) {
    st.sel = chosen;
    showSelection(h, st);
    notify(h, CBN_SELCHANGE);
  } else {
    // The cursor may have wandered while the list was open; put it back on the committed item.
    SendMessageA(st.list, LB_SETCURSEL, WPARAM(st.sel), 0);
  }
  notify(h, take ? CBN_SELENDOK : CBN_SELENDCANCEL);
  notify(h, CBN_CLOSEUP);
}

// Screen rectangle for the list, also computed when it is closed. With rows of 16, a dropped
// height of 100 and a face of 22, the limit is 78: 3 items need 3 * 16 + 2 = 50 and get it, 10
// items need 162 and are cut to 78. An empty list still gets one row, and the limit never falls
// below one row.
RECT dropRect(HWND h, ComboState& st) {
  RECT w;
  GetWindowRect(h, &w);
  int ih = int(SendMessageA(st.list, LB_GETITEMHEIGHT, 0, 0));
  int n = int(SendMessageA(st.list, LB_GETCOUNT, 0, 0));
  int most = std::max(ih + 2, st.droppedHeight - (w.bottom - w.top));
  int height = std::min(most, std::max(1, n) * ih + 2);
  // Example of the flip below: a control from y 560 to 582 with a list 50 high would end at 632.
  // On a screen 600 high it moves by 560 - 50 - 582 = -72 and spans 510 to 560, resting on the
  // control's top edge.
  RECT r{w.left, w.bottom, w.right, w.bottom + height};
  // Above the control when it does not fit below it.
  if (r.bottom > GetSystemMetrics(SM_CYSCREEN) && w.top - height >= 0) OffsetRect(&r, 0, w.top - height - w.bottom);
  return r;
}

void dropDown(HWND h, ComboState& st) {
  if (st.dropped || !st.list) return;
  // Sent before the list is measured, so that a parent which fills the list in its handler gets a
  // rectangle that fits the new items.
  notify(h, CBN_DROPDOWN);
  RECT r = dropRect(h, st);
  SetWindowPos(st.list, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
  SendMessageA(st.list, LB_SETCURSEL, WPARAM(st.sel), 0);
  ShowWindow(st.list, SW_SHOWNA);
  // Set before the focus moves, so that the edit field and the control already treat keys as
  // belonging to an open list.
  st.dropped = true;
  if (hasEdit(h)) SetFocus(st.edit);
  else if (GetFocus() != h) SetFocus(h);
  // With the capture the list also gets clicks made outside it, which is how comboListProc learns
  // that it should close.
  SetCapture(st.list);
}

// Keys of the control (or of its edit field) that the combo box acts on.
bool comboKey(HWND h, ComboState& st, WPARAM vk) {
  bool alt = GetKeyState(VK_MENU) < 0;
  // VK_F1 + 3 is F4. It opens and closes the list, as Alt with an arrow does, and closing this way
  // accepts the current item.
  if (vk == (VK_F1 + 3) || (alt && (vk == VK_DOWN || vk == VK_UP))) {
    if (st.dropped) closeUp(h, st, true);
    else dropDown(h, st);
    return true;
  }
  if (st.dropped) {
    switch (vk) {
      case VK_RETURN: closeUp(h, st, true); return true;
      case VK_ESCAPE: closeUp(h, st, false); return true;
      case VK_UP: case VK_DOWN: case VK_PRIOR: case VK_NEXT: case VK_HOME: case VK_END:
        // Moves only the list's cursor. `sel` stays as it was, so Escape can still go back to it.
        SendMessageA(st.list, WM_KEYDOWN, vk, 0);
        return true;
    }
    return false;
  }
  if (vk == VK_UP || vk == VK_DOWN) {
    int n = int(SendMessageA(st.list, LB_GETCOUNT, 0, 0));
    int to = std::clamp(st.sel + (vk == VK_UP ? -1 : 1), 0, n - 1);
    if (n > 0 && to != st.sel) {
      select(h, st, to);
      notify(h, CBN_SELCHANGE);
    }
    // Used up even when the selection did not move, so that the edit field does not move its caret
    // instead.
    return true;
  }
  return false;
}

// The edit field of a drop-down combo: arrows and the open list belong to
// the combo box.
LRESULT comboEditProc(HWND e, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND h = GetParent(e);
  switch (message) {
    case WM_GETDLGCODE: {
      LRESULT code = editClassProc()(e, message, wParam, lParam);
      // While the list is open the field asks for all keys; otherwise a dialog would use Enter and
      // Escape for its own buttons before they could close the list.
      return stateOf(h).dropped ? code | DLGC_WANTALLKEYS : code;
    }
    case WM_KEYDOWN:
      // The arrows and F4 concern the combo box at any time, other keys only while the list is
      // open. What comboKey turns down goes on to the edit field as ordinary typing.
      if (wParam == VK_UP || wParam == VK_DOWN || wParam == (VK_F1 + 3) || stateOf(h).dropped)
        if (comboKey(h, stateOf(h), wParam)) return 0;
      break;
    case WM_CHAR:
      if (stateOf(h).dropped && (wParam == '\r' || wParam == 27)) return 0;
      break;
  }
  return editClassProc()(e, message, wParam, lParam);
}

// The dropped list: a click in it chooses, a click beside it closes.
LRESULT comboListProc(HWND l, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null when the list is not tied to a combo box, as during its destruction; it then behaves as a
  // plain list box.
  HWND h = comboOfList(l);
  if (h && (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP)) {
    RECT c;
    GetClientRect(l, &c);
    // The coordinates must be read as signed. With the capture held, a click left of or above the
    // list gives negative values: 0xFFF6 means -10, not 65526.
    POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
    bool inside = PtInRect(&c, p);
    if (message == WM_LBUTTONDOWN && !inside) {
      RECT w;
      GetWindowRect(l, &w);
      POINT s = p;
      ClientToScreen(l, &s);
      // A point outside the client area but inside the window lies on the scroll bar or border,
      // and goes to the list box as usual. A press on the combo box's own button also arrives here
      // because of the capture, so it closes the list and does not open it again.
      if (!PtInRect(&w, s)) {  // beside the list (its bar is inside)
        closeUp(h, stateOf(h), false);
        return 0;
      }
    }
    if (message == WM_LBUTTONUP && inside) {
      closeUp(h, stateOf(h), true);  // first: the list's own release of the capture must not cancel
      listBoxClassProc()(l, message, wParam, lParam);
      return 0;
    }
  }
  // Another window took the capture, so clicks beside the list would no longer be seen; close it
  // as a cancel. closeUp's own release does not get this far, because `dropped` is already false
  // by then.
  if (message == WM_CAPTURECHANGED && h && stateOf(h).dropped && HWND(lParam) != l) closeUp(h, stateOf(h), false);
  return listBoxClassProc()(l, message, wParam, lParam);
}

void paintFace(HWND h, HDC dc, ComboState& st) {
  RECT r;
  GetClientRect(h, &r);
  FillRect(dc, &r, ctlColor(h, dc, WM_CTLCOLOREDIT, COLOR_WINDOW));
  RECT button{r.right - buttonWidth(), r.top, r.right, r.bottom};
  // With an edit field the child window covers this area and draws the text itself.
  if (!hasEdit(h)) {
    RECT face{r.left + 1, r.top + 1, button.left - 1, r.bottom - 1};
    bool owner = styleOf(h) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE);
    // With nothing selected there is no item to hand to the parent, so the plain branch runs with
    // an empty text.
    if (owner && st.sel >= 0) {
      DRAWITEMSTRUCT d{UINT(ODT_COMBOBOX), UINT(GetDlgCtrlID(h)), UINT(st.sel), ODA_DRAWENTIRE,
                       UINT((st.focused ? ODS_SELECTED | ODS_FOCUS : 0) | 0x1000 /* the face */), h, dc, face,
                       UINT_PTR(SendMessageA(st.list, LB_GETITEMDATA, WPARAM(st.sel), 0))};
      if (HWND parent = GetParent(h)) SendMessageA(parent, WM_DRAWITEM, WPARAM(d.CtlID), LPARAM(&d));
    } else {
      std::string t = itemText(st, st.sel);
      if (st.focused) ctlFill(dc, face, GetSysColor(COLOR_HIGHLIGHT));
      HGDIOBJ old = st.font ? SelectObject(dc, st.font) : nullptr;
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(st.focused ? COLOR_HIGHLIGHTTEXT
                                              : IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
      SIZE size{0, 0};
      GetTextExtentPoint32A(dc, t.c_str(), int(t.size()), &size);
      // Centres the text by its measured height: a face from 1 to 21 with text 16 high starts at
      // (1 + 21 - 16) / 2 = 3.
      TextOutA(dc, face.left + 1, (face.top + face.bottom - size.cy) / 2, t.c_str(), int(t.size()));
      if (old) SelectObject(dc, old);
      if (st.focused) DrawFocusRect(dc, &face);
    }
  }
  ctlFill(dc, button, GetSysColor(COLOR_BTNFACE));
  ctlBevel(dc, button, st.dropped);
  ctlArrow(dc, button, 1, GetSysColor(IsWindowEnabled(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
}

// Forwards a list message; the answer of CB_ERR and LB_ERR is the same.
LRESULT toList(ComboState& st, UINT message, WPARAM wParam, LPARAM lParam) {
  // The list is missing before WM_CREATE has made it and after WM_DESTROY has taken it down;
  // callers then see an ordinary error.
  return st.list ? SendMessageA(st.list, message, wParam, lParam) : CB_ERR;
}

// Window procedure of the control. WM_CREATE builds the list and, where wanted, the edit field;
// WM_DESTROY removes the list, and WM_NCDESTROY drops the state last. Most CB_ messages are passed
// to the list under their LB_ counterparts, with `sel` adjusted where items shift. Branches that
// break instead of returning end in DefWindowProcA.
LRESULT comboProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      // Scroll-bar styles are meant for the dropped list, which always has
      // its bar: the box itself shows none.
      SetWindowLongA(h, GWL_STYLE, styleOf(h) & ~LONG_PTR(WS_VSCROLL | WS_HSCROLL));
      break;
    case WM_CREATE: {
      ComboState& st = stateOf(h);
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      // The height given at creation is that of the control with its list open. Of 100, with a
      // font 16 high, the face takes 22 and 78 remain for the list.
      st.droppedHeight = cs ? cs->cy : 100;
      HDC dc = GetDC(h);
      TEXTMETRICA tm{};
      GetTextMetricsA(dc, &tm);
      ReleaseDC(h, dc);
      st.faceHeight = int(tm.tmHeight) + 6;
      LONG_PTR style = styleOf(h);
      DWORD listStyle = WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_HASSTRINGS;
      if (style & CBS_SORT) listStyle |= LBS_SORT;
      if (style & CBS_OWNERDRAWFIXED) listStyle |= LBS_OWNERDRAWFIXED;
      // Without CBS_HASSTRINGS an owner-drawn list keeps only the program's item values, not
      // texts.
      if ((style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) && !(style & CBS_HASSTRINGS))
        listStyle &= ~DWORD(LBS_HASSTRINGS);
      // A popup is owned by a top-level window, so climb past all child windows to find it.
      HWND top = h;
      while (GetWindowLongA(top, GWL_STYLE) & WS_CHILD) top = GetParent(top);
      st.list = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, "ComboLBox", "", listStyle, 0, 0, 10, 10, top,
                                nullptr, nullptr, nullptr);
      // This link is what lets comboListProc find its combo box; until it is set the list acts as
      // a plain list box.
      setComboOfList(st.list, h);
      if (hasEdit(h)) {
        RECT r{0, 0, cs ? cs->cx : 100, st.faceHeight};
        st.edit = CreateWindowExA(0, "Edit", cs && cs->lpszName ? cs->lpszName : "",
                                  WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 1, 1, r.right - buttonWidth() - 2,
                                  st.faceHeight - 2, h, HMENU(uintptr_t(kEditId)), nullptr, nullptr);
        // Replaced only after creation, so the field's own creation messages go to the plain edit
        // procedure.
        SetWindowLongA(st.edit, GWL_WNDPROC, LONG_PTR(comboEditProc));
      }
      // The control shows its face only; the list takes the rest of the
      // height it was given.
      if (cs) SetWindowPos(h, nullptr, 0, 0, cs->cx, st.faceHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE: {
      ComboState& st = stateOf(h);
      // Leaves one pixel on each side and the button free: at width 120 with a button of 16 the
      // field is 102 wide. The lower bound of 1 keeps a very small control from asking for a
      // negative size.
      if (st.edit) MoveWindow(st.edit, 1, 1, std::max(1, LOWORD(lParam) - buttonWidth() - 2), std::max(1, HIWORD(lParam) - 2), TRUE);
      return 0;
    }
    case WM_GETDLGCODE:
      // Arrows and letters change the selection, so a dialog must not use them to move the focus.
      // Enter and Escape are claimed only while there is a list to close.
      return DLGC_WANTARROWS | DLGC_WANTCHARS | (stateOf(h).dropped ? DLGC_WANTALLKEYS : 0);
    case WM_SETFONT: {
      ComboState& st = stateOf(h);
      st.font = HFONT(wParam);
      if (st.edit) SendMessageA(st.edit, WM_SETFONT, wParam, lParam);
      if (st.list) SendMessageA(st.list, WM_SETFONT, wParam, lParam);
      if (lParam) InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case WM_GETFONT: return LRESULT(stateOf(h).font);
    case WM_SETTEXT: {
      ComboState& st = stateOf(h);
      DefWindowProcA(h, message, wParam, lParam);
      if (st.edit) return SendMessageA(st.edit, WM_SETTEXT, wParam, lParam);
      // Without an edit field, setting the text means selecting the item with exactly that text,
      // searched from the first item on. If there is none the selection stays and the caller gets
      // an error.
      int i = int(toList(st, LB_FINDSTRINGEXACT, WPARAM(-1), lParam));
      if (i < 0) return CB_ERR;
      select(h, st, i);
      return TRUE;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      ComboState& st = stateOf(h);
      if (st.edit) return SendMessageA(st.edit, message, wParam, lParam);
      std::string t = itemText(st, st.sel);
      if (message == WM_GETTEXTLENGTH) return LRESULT(t.size());
      auto* buf = reinterpret_cast<char*>(lParam);
      if (!buf || !wParam) return 0;
      // wParam counts the terminator too: "Green" with a buffer of 4 gives "Gre" and returns 3.
      size_t n = std::min<size_t>(t.size(), wParam - 1);
      std::memcpy(buf, t.data(), n);
      buf[n] = '\0';
      return LRESULT(n);
    }
    case WM_SETFOCUS: {
      ComboState& st = stateOf(h);
      if (st.edit) {
        SetFocus(st.edit);
        SendMessageA(st.edit, EM_SETSEL, 0, -1);
      }
      // `focused` drives only the highlighted face, which a control with an edit field does not
      // draw.
      st.focused = !st.edit;
      InvalidateRect(h, nullptr, TRUE);
      notify(h, CBN_SETFOCUS);
      return 0;
    }
    case WM_KILLFOCUS: {
      ComboState& st = stateOf(h);
      st.focused = false;
      HWND to = HWND(wParam);
      // Focus going to the control's own edit field or list has not left the combo box, so the
      // list stays open and the parent is not told.
      if (to != st.edit && to != st.list) {
        closeUp(h, st, false);
        notify(h, CBN_KILLFOCUS);
      }
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case WM_COMMAND: {
      ComboState& st = stateOf(h);
      // The second test keeps a command without a sender, whose lParam is 0, from matching a null
      // `edit`. The field's messages during its own creation are ignored as well, as `edit` is not
      // stored yet.
      if (HWND(lParam) == st.edit && st.edit) {
        if (HIWORD(wParam) == EN_CHANGE) notify(h, CBN_EDITCHANGE);
        else if (HIWORD(wParam) == EN_UPDATE) notify(h, CBN_EDITUPDATE);
        else if (HIWORD(wParam) == EN_KILLFOCUS && GetFocus() != h && GetFocus() != st.list) {
          closeUp(h, st, false);
          notify(h, CBN_KILLFOCUS);
        }
      }
      return 0;
    }
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM: {
      // The list's owner-draw questions, asked of the parent as the combo's.
      HWND parent = GetParent(h);
      if (!parent) return 0;
      UINT id = UINT(GetDlgCtrlID(h));
      switch (message) {
        case WM_DRAWITEM: {
          auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
          d->CtlType = ODT_COMBOBOX, d->CtlID = id;
          break;
        }
        case WM_MEASUREITEM: {
          // The structure is relabelled in place and the same pointer sent on, so the height the
          // parent writes into it goes straight back to the list.
          auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
          m->CtlType = ODT_COMBOBOX, m->CtlID = id;
          break;
        }
        case WM_DELETEITEM: {
          auto* d = reinterpret_cast<DELETEITEMSTRUCT*>(lParam);
          d->CtlType = ODT_COMBOBOX, d->CtlID = id, d->hwndItem = h;
          break;
        }
        default: {
          auto* c = reinterpret_cast<COMPAREITEMSTRUCT*>(lParam);
          c->CtlType = ODT_COMBOBOX, c->CtlID = id, c->hwndItem = h;
        }
      }
      return SendMessageA(parent, message, WPARAM(id), lParam);
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      ComboState& st = stateOf(h);
      RECT r;
      GetClientRect(h, &r);
      // With an edit field only the button opens the list; without one the whole face does.
      bool onButton = short(LOWORD(lParam)) >= r.right - buttonWidth();
      if (!hasEdit(h) || onButton) {
        if (st.dropped) closeUp(h, st, true);
        else dropDown(h, st);
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (comboKey(h, stateOf(h), wParam)) return 0;
      break;
    case WM_CHAR: {
      // A letter picks the next item that starts with it.
      ComboState& st = stateOf(h);
      if (hasEdit(h) || wParam < 0x20) return 0;
      char text[2] = {char(wParam), 0};
      // The search starts after the current item and wraps round, so pressing a letter again steps
      // through the items that begin with it. If the current item is the only one, it is found
      // again and nothing is sent.
      int i = int(toList(st, LB_FINDSTRING, WPARAM(st.sel), LPARAM(text)));
      if (i >= 0 && i != st.sel) {
        select(h, st, i);
        notify(h, CBN_SELCHANGE);
      }
      return 0;
    }
    case CB_ADDSTRING: return toList(stateOf(h), LB_ADDSTRING, wParam, lParam);
    case CB_INSERTSTRING: {
      ComboState& st = stateOf(h);
      LRESULT at = toList(st, LB_INSERTSTRING, wParam, lParam);
      // Keeps `sel` on the same item when one goes in at or before it: with 2 selected, an insert
      // at 1 makes it 3, an insert at 3 leaves it.
      if (at >= 0 && st.sel >= at) ++st.sel;
      return at;
    }
    case CB_DELETESTRING: {
      ComboState& st = stateOf(h);
      LRESULT left = toList(st, LB_DELETESTRING, wParam, lParam);
      if (left >= 0) {
        // Deleting the selected item leaves no selection; deleting an earlier one moves the index
        // down, so 4 becomes 3 after item 1 goes. Text in an edit field is left alone.
        if (st.sel == int(wParam)) st.sel = -1;
        else if (st.sel > int(wParam)) --st.sel;
        InvalidateRect(h, nullptr, TRUE);
      }
      return left;
    }
    case CB_RESETCONTENT: {
      ComboState& st = stateOf(h);
      toList(st, LB_RESETCONTENT, 0, 0);
      st.sel = -1;
      if (st.edit) SetWindowTextA(st.edit, "");
      InvalidateRect(h, nullptr, TRUE);
      return CB_OKAY;
    }
    case CB_GETCOUNT: return toList(stateOf(h), LB_GETCOUNT, 0, 0);
    case CB_GETLBTEXT: return toList(stateOf(h), LB_GETTEXT, wParam, lParam);
    case CB_GETLBTEXTLEN: return toList(stateOf(h), LB_GETTEXTLEN, wParam, lParam);
    case CB_FINDSTRING: return toList(stateOf(h), LB_FINDSTRING, wParam, lParam);
    case CB_FINDSTRINGEXACT: return toList(stateOf(h), LB_FINDSTRINGEXACT, wParam, lParam);
    case CB_GETITEMDATA: return toList(stateOf(h), LB_GETITEMDATA, wParam, lParam);
    case CB_SETITEMDATA: return toList(stateOf(h), LB_SETITEMDATA, wParam, lParam);
    case CB_GETCURSEL: return stateOf(h).sel;
    case CB_SETCURSEL: {
      ComboState& st = stateOf(h);
      select(h, st, int(wParam));
      // An index out of range has become -1 in select, which is also the value of CB_ERR.
      return st.sel;
    }
    case CB_SELECTSTRING: {
      ComboState& st = stateOf(h);
      int i = int(toList(st, LB_FINDSTRING, wParam, lParam));
      if (i >= 0) select(h, st, i);
      return i;
    }
    case CB_SHOWDROPDOWN: {
      ComboState& st = stateOf(h);
      if (wParam) dropDown(h, st);
      else closeUp(h, st, false);
      return TRUE;
    }
    case CB_GETDROPPEDSTATE: return stateOf(h).dropped;
    case CB_GETDROPPEDCONTROLRECT: {
      ComboState& st = stateOf(h);
      if (lParam) *reinterpret_cast<RECT*>(lParam) = dropRect(h, st);
      return TRUE;
    }
    case CB_LIMITTEXT: {
      ComboState& st = stateOf(h);
      // The comma yields TRUE after the send, whatever the edit field answers.
      return st.edit ? (SendMessageA(st.edit, EM_LIMITTEXT, wParam, 0), TRUE) : CB_ERR;
    }
    case CB_GETEDITSEL: {
      ComboState& st = stateOf(h);
      return st.edit ? SendMessageA(st.edit, EM_GETSEL, wParam, lParam) : CB_ERR;
    }
    case CB_SETEDITSEL: {
      ComboState& st = stateOf(h);
      if (!st.edit) return CB_ERR;
      // Read as signed, so that 0xFFFF reaches the edit field as -1, its value for "to the end" or
      // "no selection", and not as 65535.
      SendMessageA(st.edit, EM_SETSEL, WPARAM(short(LOWORD(lParam))), LPARAM(short(HIWORD(lParam))));
      return TRUE;
    }
    case CB_SETITEMHEIGHT: {
      ComboState& st = stateOf(h);
      // A negative index means the face, anything else the list rows. The list gets index 0
      // whichever row was named.
      if (int(wParam) >= 0) return toList(st, LB_SETITEMHEIGHT, 0, lParam);
      st.faceHeight = LOWORD(lParam);
      RECT w;
      GetWindowRect(h, &w);
      SetWindowPos(h, nullptr, 0, 0, w.right - w.left, st.faceHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case CB_GETITEMHEIGHT: {
      ComboState& st = stateOf(h);
      return int(wParam) < 0 ? st.faceHeight : toList(st, LB_GETITEMHEIGHT, 0, 0);
    }
    case CB_SETEXTENDEDUI: stateOf(h).extendedUi = wParam != 0; return CB_OKAY;
    case CB_GETEXTENDEDUI: return stateOf(h).extendedUi;
    case CB_GETLOCALE: return toList(stateOf(h), LB_GETLOCALE, 0, 0);
    case CB_SETLOCALE: return toList(stateOf(h), LB_SETLOCALE, wParam, 0);
    case CB_DIR: return listDirectory(h, CB_ADDSTRING, UINT(wParam), reinterpret_cast<const char*>(lParam));
    case WM_ENABLE: {
      ComboState& st = stateOf(h);
      if (st.edit) EnableWindow(st.edit, BOOL(wParam));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      paintFace(h, dc, stateOf(h));
      EndPaint(h, &ps);
      ctlFrame(h);
      return 0;
    }
    // paintFace fills the whole client area, so erasing first would only cause flicker.
    case WM_ERASEBKGND: return 1;
    case WM_DESTROY: {
      ComboState& st = stateOf(h);
      if (st.list) {
        // Untied first, so that messages the list receives while it is being destroyed no longer
        // reach the combo box. The list is a popup, not a child, and has to be destroyed here by
        // hand; the edit field goes with its parent.
        setComboOfList(st.list, nullptr);
        DestroyWindow(st.list);
        st.list = nullptr;
      }
      break;
    }
    case WM_NCDESTROY: {
      std::lock_guard<std::recursive_mutex> lock(wmLock());
      // Left until the last message, because any earlier stateOf call would simply create the
      // entry anew.
      combos.erase(h);
      break;
    }
  }
  return DefWindowProcA(h, message, wParam, lParam);
}

}  // namespace

namespace kivo::ui {
// The procedures have internal linkage; these two functions are how code outside this namespace
// gets hold of them to register the classes.
WNDPROC comboBoxClassProc() { return comboProc; }
WNDPROC comboListClassProc() { return comboListProc; }
}  // namespace kivo::ui
