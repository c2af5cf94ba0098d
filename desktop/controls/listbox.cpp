// The "ListBox" system control: items of text and a value each, sorted or
// in the order added, single or multiple selection, owner-drawn items of
// one height (WM_MEASUREITEM, WM_DRAWITEM, WM_DELETEITEM, WM_COMPAREITEM to
// the parent), tab stops, and a vertical bar of its own in the frame.
// Combo boxes show their lists through the same code.
#include "desktop/controls/listdir.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "desktop/controls.h"
#include "desktop/controls/ctlpaint.h"
#include "desktop/wm/scrollbars/ctldraw.h"
#include "desktop/dialog.h"
#include "desktop/gdi/gdi.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

using namespace kivo::ui;

namespace {

struct Item {
  std::string text;
  // The caller's value; in a list without strings it is the item itself, and text stays empty.
  UINT_PTR data = 0;
  bool selected = false;
};

struct ListState {
  std::vector<Item> items;
  // Stays -1 while no item has the focus; insertItem and deleteItem move it along with its item.
  int current = -1;  // the focus item (single selection: the selected one)
  // The fixed end of a range chosen with Shift; -1 when there is none.
  int anchor = -1;
  // Index of the first item in view, kept by clampTop between 0 and the last position that still
  // fills the window.
  int top = 0;
  int itemHeight = 0;  // 0: from the font
  HFONT font = nullptr;
  std::vector<int> tabs;
  // tracking holds from a button press in a single-selection list until the release; measured
  // records that the parent was asked for a height.
  bool focused = false, tracking = false, measured = false;
  int horizontalExtent = 0;
  WORD locale = 0;
};

// Entries of a std::map stay in place while others come and go, so a ListState reference survives
// messages that create or destroy other lists.
std::map<HWND, ListState> lists;

ListState& stateOf(HWND h) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  // The first use of a window creates its default state. The lock covers the lookup, not what the
  // caller then does with the reference.
  return lists[h];
}

LONG_PTR styleOf(HWND h) { return GetWindowLongA(h, GWL_STYLE); }
bool ownerDraw(HWND h) { return styleOf(h) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE); }
// Owner-drawn lists hold bare values unless LBS_HASSTRINGS is set; all others hold text.
bool hasStrings(HWND h) { return !ownerDraw(h) || (styleOf(h) & LBS_HASSTRINGS); }
bool multiple(HWND h) { return styleOf(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL); }

// A list inside a combo box reports to the combo, as its own child would.
HWND reportTo(HWND h) {
  HWND owner = comboOfList(h);
  return owner ? owner : GetParent(h);
}

void notify(HWND h, int code) {
  // A combo's list reports even without LBS_NOTIFY, since the combo depends on hearing of it.
  if (!(styleOf(h) & LBS_NOTIFY) && !comboOfList(h)) return;
  // SendMessageA returns after the parent has handled the message, so the handler may already have
  // changed the list when the caller goes on.
  if (HWND parent = reportTo(h)) SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), code), LPARAM(h));
}

int fontHeight(HWND h, const ListState& st) {
  HDC dc = GetDC(h);
  HGDIOBJ old = st.font ? SelectObject(dc, st.font) : nullptr;
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  // The font belongs to whoever sent WM_SETFONT, so it is taken out of the context before the
  // context is released.
  if (old) SelectObject(dc, old);
  ReleaseDC(h, dc);
  // At least 1, because visibleCount and itemAt divide by the item height.
  return std::max(1, int(tm.tmHeight));
}

int itemHeightOf(HWND h, ListState& st) {
  // A height from LB_SETITEMHEIGHT or an earlier answer of the parent wins over both the question
  // and the font.
  if (st.itemHeight > 0) return st.itemHeight;
  if (ownerDraw(h) && !st.measured) {
    // Asked once of the parent for fixed owner-drawn items.
    st.measured = true;
    MEASUREITEMSTRUCT mi{UINT(comboOfList(h) ? ODT_COMBOBOX : ODT_LISTBOX), UINT(GetDlgCtrlID(h)), 0, 0,
                         UINT(fontHeight(h, st)), 0};
    if (HWND parent = reportTo(h)) SendMessageA(parent, WM_MEASUREITEM, WPARAM(mi.CtlID), LPARAM(&mi));
    // The font's height was filled in beforehand, so a parent that leaves the field alone fixes
    // that height for good.
    if (mi.itemHeight > 0) st.itemHeight = int(mi.itemHeight);
    if (st.itemHeight > 0) return st.itemHeight;
  }
  // Not stored, so lists without a fixed height follow a later WM_SETFONT.
  return fontHeight(h, st);
}

int visibleCount(HWND h, ListState& st) {
  RECT r;
  GetClientRect(h, &r);
  // Whole items only: a client height of 100 with items of 16 gives 6. A window lower than one
  // item still counts as 1, which keeps paging and scrolling going.
  return std::max(1, int(r.bottom) / itemHeightOf(h, st));
}

void clampTop(HWND h, ListState& st) {
  // With 20 items and 6 in view the top may go up to 14; a list that fits entirely stays at 0.
  int most = std::max(0, int(st.items.size()) - visibleCount(h, st));
  st.top = std::clamp(st.top, 0, most);
}

void showItem(HWND h, ListState& st, int i) {
  if (i < 0) return;
  int n = visibleCount(h, st);
  if (i < st.top) st.top = i;
  else if (i >= st.top + n) st.top = i - n + 1;
  clampTop(h, st);
}

// Sorted insertion: strings without case, owner-drawn items without
// strings by the parent's WM_COMPAREITEM.
int sortedPlace(HWND h, const ListState& st, const Item& item) {
  bool strings = hasStrings(h);
  HWND parent = reportTo(h);
  // The scan stops at the first item that the new one sorts before, so equal items keep the order
  // in which they were added. It relies on the list already being sorted.
  for (size_t i = 0; i < st.items.size(); ++i) {
    int cmp;
    if (strings) {
      cmp = strcasecmp(item.text.c_str(), st.items[i].text.c_str());
    } else {
      // The new item has no index yet, so it goes as item -1 with its value; the parent compares
      // the two values.
      COMPAREITEMSTRUCT c{UINT(ODT_LISTBOX), UINT(GetDlgCtrlID(h)), h, UINT(-1), item.data, UINT(i), st.items[i].data, 0};
      // Without a parent to ask, 1 sends the new item to the end.
      cmp = parent ? int(SendMessageA(parent, WM_COMPAREITEM, WPARAM(c.CtlID), LPARAM(&c))) : 1;
    }
    if (cmp < 0) return int(i);
  }
  return int(st.items.size());
}

LRESULT insertItem(HWND h, ListState& st, int at, LPARAM value, bool sorted) {
  Item item;
  // Text is copied, so the caller may free its string afterwards; a null pointer becomes empty
  // text.
  if (hasStrings(h)) item.text = value ? reinterpret_cast<const char*>(value) : "";
  else item.data = UINT_PTR(value);
  if (sorted) at = sortedPlace(h, st, item);
  // LB_ADDSTRING passes -1 to append, and an index beyond the end means the same.
  if (at < 0 || at > int(st.items.size())) at = int(st.items.size());
  st.items.insert(st.items.begin() + at, item);
  // Focus and anchor stay with their items: with the focus on 3, an insertion at 3 or before moves
  // it to 4.
  if (st.current >= at) ++st.current;
  if (st.anchor >= at) ++st.anchor;
  InvalidateRect(h, nullptr, TRUE);
  return at;
}

void deleteItem(HWND h, ListState& st, int i) {
  // The index must be valid. The parent is told before the erase, while the item and its value are
  // still there, so that it can free what the value refers to.
  if (ownerDraw(h) || !hasStrings(h)) {
    DELETEITEMSTRUCT d{UINT(ODT_LISTBOX), UINT(GetDlgCtrlID(h)), UINT(i), h, st.items[size_t(i)].data};
    if (HWND parent = reportTo(h)) SendMessageA(parent, WM_DELETEITEM, WPARAM(d.CtlID), LPARAM(&d));
  }
  st.items.erase(st.items.begin() + i);
  // Deleting the focus item leaves no focus; deleting one before it moves the index down by one,
  // so the focus stays on the same item.
  if (st.current == i) st.current = -1;
  else if (st.current > i) --st.current;
  if (st.anchor >= int(st.items.size())) st.anchor = -1;
  // Fewer items may leave the top too far down to fill the window.
  clampTop(h, st);
  InvalidateRect(h, nullptr, TRUE);
}

void clear(HWND h, ListState& st) {
  while (!st.items.empty()) deleteItem(h, st, int(st.items.size()) - 1);
  // Items went from the last to the first through deleteItem, so an owner-drawn list's parent got
  // WM_DELETEITEM for each one and no other item had to move.
  st.current = st.anchor = -1;
  st.top = 0;
}

RECT itemRect(HWND h, ListState& st, int i);

bool drawingOn(HWND h) {
  // The lock keeps the Window found here valid while its redraw flag is read; being recursive, it
  // can be taken again by a caller that holds it.
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = findWindow(h);
  return w && w->redraw && IsWindowVisible(h);
}

// One owned line drawn at once for a change of its selection (ODA_SELECT)
// or focus (ODA_FOCUS), as an owner-drawn list does without a full paint;
// the line -1 is the focus of an empty list.
void drawAction(HWND h, ListState& st, int i, UINT action) {
  if (i >= int(st.items.size()) || !drawingOn(h)) return;
  // An empty list has no line of its own, so its focus is drawn in the place of the top row.
  RECT r = itemRect(h, st, i < 0 ? st.top : i);
  // The state is read from the list at this moment, so callers must update selected, current and
  // focused before calling.
  UINT state = (i >= 0 && st.items[size_t(i)].selected ? ODS_SELECTED : 0) | (st.focused && i == st.current ? ODS_FOCUS : 0);
  HDC dc = GetDC(h);
  // The parent draws into this context, so it finds the list's font already selected.
  HGDIOBJ old = st.font ? SelectObject(dc, st.font) : nullptr;
  DRAWITEMSTRUCT d{UINT(comboOfList(h) ? ODT_COMBOBOX : ODT_LISTBOX), UINT(GetDlgCtrlID(h)), UINT(i), action, state,
                   h, dc, r, i >= 0 ? st.items[size_t(i)].data : 0};
  if (HWND parent = reportTo(h)) SendMessageA(parent, WM_DRAWITEM, WPARAM(d.CtlID), LPARAM(&d));
  if (old) SelectObject(dc, old);
  ReleaseDC(h, dc);
}

void selectOnly(HWND h, ListState& st, int i) {
  // Position and selection are noted before the change; the code below compares them with the new
  // state to decide which lines to draw.
  int before = st.current, top = st.top;
  bool wasSelected = before >= 0 && before < int(st.items.size()) && st.items[size_t(before)].selected;
  for (auto& it : st.items) it.selected = false;
  if (i >= 0 && i < int(st.items.size())) st.items[size_t(i)].selected = true;
  st.current = i;
  showItem(h, st, i);
  // Single lines are enough only if nothing moved: once showItem has scrolled, every row shows
  // another item and the whole window must be painted.
  if (!ownerDraw(h) || multiple(h) || comboOfList(h) || st.top != top) {
    InvalidateRect(h, nullptr, TRUE);
    return;
  }
  // Owner-drawn lines hear of the change one by one: the old line loses
  // focus and selection, the new one gains them.
  if (before != i && before >= 0 && before < int(st.items.size())) {
    if (st.focused) {
      // drawAction gives ODS_FOCUS to the line equal to current, and -2 matches no line, not even
      // the empty list's -1.
      st.current = -2;  // neither line holds the focus meanwhile
      drawAction(h, st, before, ODA_FOCUS);
    }
    if (wasSelected) drawAction(h, st, before, ODA_SELECT);
    st.current = i;
  }
  // An item that was already selected needs no drawing. Going from 2 to 5 with the focus draws
  // focus and selection of 2, then selection and focus of 5.
  if (i >= 0 && i < int(st.items.size()) && !(before == i && wasSelected)) {
    drawAction(h, st, i, ODA_SELECT);
    if (st.focused && before != i) drawAction(h, st, i, ODA_FOCUS);
  }
}

int findString(HWND h, const ListState& st, int after, const char* text, bool exact) {
  if (!text) return LB_ERR;
  size_t n = st.items.size(), len = std::strlen(text);
  for (size_t k = 1; k <= n; ++k) {
    // The search starts behind after and wraps round to end on after itself: with 5 items and
    // after 3 it visits 4, 0, 1, 2, 3.
    size_t i = (size_t(after + 1) + k - 1) % n;
    // Any negative start means from the first item; the unsigned sum above would not give that for
    // values below -1.
    if (after < 0) i = k - 1;
    const Item& it = st.items[i];
    if (!hasStrings(h)) {
      if (it.data == UINT_PTR(text)) return int(i);
      continue;
    }
    // Case is ignored both ways. Without exact, the item need only begin with the text, so an
    // empty text matches the first item tried.
    bool hit = exact ? strcasecmp(it.text.c_str(), text) == 0 : strncasecmp(it.text.c_str(), text, len) == 0;
    if (hit) return int(i);
  }
  return LB_ERR;
}

RECT itemRect(HWND h, ListState& st, int i) {
  RECT r;
  GetClientRect(h, &r);
  int ih = itemHeightOf(h, st);
  // In client coordinates, with rows above the top getting negative ones: item 7 with top 4 and
  // height 16 spans 48 to 64.
  return RECT{0, (i - st.top) * ih, r.right, (i - st.top + 1) * ih};
}

void paintItem(HWND h, HDC dc, ListState& st, int i) {
  RECT r = itemRect(h, st, i);
  const Item& it = st.items[size_t(i)];
  bool focusMark = st.focused && i == st.current;
  if (ownerDraw(h)) {
    // The parent draws the whole line, selection and focus included, so nothing is added after the
    // message.
    DRAWITEMSTRUCT d{UINT(comboOfList(h) ? ODT_COMBOBOX : ODT_LISTBOX), UINT(GetDlgCtrlID(h)), UINT(i),
                     ODA_DRAWENTIRE, UINT((it.selected ? ODS_SELECTED : 0) | (focusMark ? ODS_FOCUS : 0)),
                     h, dc, r, it.data};
    if (HWND parent = reportTo(h)) SendMessageA(parent, WM_DRAWITEM, WPARAM(d.CtlID), LPARAM(&d));
    return;
  }
  // Unselected lines need no fill, since WM_PAINT has already filled the whole client area.
  if (it.selected) ctlFill(dc, r, GetSysColor(COLOR_HIGHLIGHT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(it.selected ? COLOR_HIGHLIGHTTEXT
                                           : IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  if (styleOf(h) & LBS_USETABSTOPS) {
    // Tab stops in dialog units of the average character (4 per character);
    // without any, one every 32.
    std::vector<int> px;
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    // A stop of 32 with characters 8 wide lies at 32 * 8 / 4 = 64 pixels.
    for (int t : st.tabs) px.push_back(t * std::max(1, int(tm.tmAveCharWidth)) / 4);
    if (px.empty()) px.push_back(32 * std::max(1, int(tm.tmAveCharWidth)) / 4);
    // The last argument is where the text starts, so the stops count from the text and not from
    // the window's edge.
    TabbedTextOutA(dc, r.left + 2, r.top, it.text.c_str(), int(it.text.size()), int(px.size()), px.data(), r.left + 2);
  } else {
    TextOutA(dc, r.left + 2, r.top, it.text.c_str(), int(it.text.size()));
  }
  if (focusMark) DrawFocusRect(dc, &r);
}

// The frame's own bar shows the items in view among all of them.
void syncBar(HWND h, ListState& st) {
  if (!(styleOf(h) & WS_VSCROLL)) return;
  int n = visibleCount(h, st), count = int(st.items.size());
  // A bar with a page stops at maximum - page + 1. With 20 items and 6 in view that is 19 - 6 + 1
  // = 14, the same limit as clampTop's.
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, count - 1), UINT(n), st.top, 0};
  // No redraw is asked for here; WM_PAINT calls this just before ctlFrame. Changes of top or item
  // count reach the bar through the invalidation that follows them.
  SetScrollInfo(h, SB_VERT, &si, FALSE);
}

void scrollTo(HWND h, ListState& st, int top) {
  st.top = top;
  clampTop(h, st);
  InvalidateRect(h, nullptr, TRUE);
}

void choose(HWND h, ListState& st, int i, bool ctrl, bool shift) {
  if (i < 0 || i >= int(st.items.size())) return;
  LONG_PTR style = styleOf(h);
  // In this style a click toggles one item and leaves the others alone, whatever keys are held.
  if (style & LBS_MULTIPLESEL) {
    st.items[size_t(i)].selected = !st.items[size_t(i)].selected;
    st.current = st.anchor = i;
  } else if ((style & LBS_EXTENDEDSEL) && shift && st.anchor >= 0) {
    // The range replaces the earlier selection, and the anchor stays put so that the next Shift
    // click spans from the same item. Anchor 3 and item 1 select 1 to 3.
    for (size_t k = 0; k < st.items.size(); ++k)
      st.items[k].selected = int(k) >= std::min(st.anchor, i) && int(k) <= std::max(st.anchor, i);
    st.current = i;
  } else if ((style & LBS_EXTENDEDSEL) && ctrl) {
    st.items[size_t(i)].selected = !st.items[size_t(i)].selected;
    st.current = st.anchor = i;
  } else {
    // Without a modifier, or without an anchor for Shift, the item becomes the sole selection and
    // the new anchor.
    selectOnly(h, st, i);
    st.anchor = i;
  }
  showItem(h, st, i);
  InvalidateRect(h, nullptr, TRUE);
}

int itemAt(HWND h, ListState& st, int y) {
  // With top 4 and height 16, y = 40 hits item 4 + 2 = 6. A point above the window gives the item
  // before the top, or -1 at the start of the list; below the last item it is -1.
  int i = st.top + (y < 0 ? -1 : y / itemHeightOf(h, st));
  return i < int(st.items.size()) ? i : -1;
}

LRESULT listProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Tells the dialog manager to leave arrow keys and characters to the list.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
      stateOf(h).font = HFONT(wParam);
      if (lParam) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return LRESULT(stateOf(h).font);
    case LB_ADDSTRING: return insertItem(h, stateOf(h), -1, lParam, styleOf(h) & LBS_SORT);
    case LB_INSERTSTRING: return insertItem(h, stateOf(h), int(wParam), lParam, false);
    case LB_DELETESTRING: {
      ListState& st = stateOf(h);
      // wParam is unsigned, so this one test also turns away -1; other cases below rely on the
      // same.
      if (wParam >= st.items.size()) return LB_ERR;
      deleteItem(h, st, int(wParam));
      return LRESULT(st.items.size());
    }
    case LB_RESETCONTENT: clear(h, stateOf(h)); return 0;
    case LB_GETCOUNT: return LRESULT(stateOf(h).items.size());
    case LB_GETTEXT:
    case LB_GETTEXTLEN: {
      ListState& st = stateOf(h);
      if (wParam >= st.items.size()) return LB_ERR;
      const Item& it = st.items[wParam];
      if (!hasStrings(h)) {
        // Without strings the caller gets the value itself, so its buffer must hold a UINT_PTR.
        if (message == LB_GETTEXT && lParam) std::memcpy(reinterpret_cast<void*>(lParam), &it.data, sizeof it.data);
        return sizeof(UINT_PTR);
      }
      // The terminating zero is copied too, so the buffer needs one byte more than LB_GETTEXTLEN
      // reports.
      if (message == LB_GETTEXT && lParam) std::memcpy(reinterpret_cast<char*>(lParam), it.text.c_str(), it.text.size() + 1);
      return LRESULT(it.text.size());
    }
    case LB_GETITEMDATA: {
      ListState& st = stateOf(h);
      return wParam < st.items.size() ? LRESULT(st.items[wParam].data) : LB_ERR;
    }
    case LB_SETITEMDATA: {
      ListState& st = stateOf(h);
      if (wParam >= st.items.size()) return LB_ERR;
      st.items[wParam].data = UINT_PTR(lParam);
      return 0;
    }
    case LB_GETCURSEL: {
      ListState& st = stateOf(h);
      if (multiple(h)) return st.current;
      // The focus alone is not a selection: LB_SETCARETINDEX can put it on an item that is not
      // selected.
      return st.current >= 0 && st.items[size_t(st.current)].selected ? st.current : LB_ERR;
    }
    case LB_SETCURSEL: {
      ListState& st = stateOf(h);
      if (multiple(h)) return LB_ERR;
      int i = int(wParam);
      // An index out of range clears the selection. The result is then LB_ERR, even when the
      // caller passed -1 for just that purpose.
      selectOnly(h, st, i >= 0 && i < int(st.items.size()) ? i : -1);
      return i >= 0 && i < int(st.items.size()) ? i : LB_ERR;
    }
    case LB_SETSEL: {
      ListState& st = stateOf(h);
      if (!multiple(h)) return LB_ERR;
      int i = int(lParam);
      if (i >= int(st.items.size())) return LB_ERR;
      for (size_t k = 0; k < st.items.size(); ++k)
        if (i < 0 || int(k) == i) st.items[k].selected = wParam != 0;
      if (i >= 0) st.current = i;
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case LB_GETSEL: {
      ListState& st = stateOf(h);
      return wParam < st.items.size() ? LRESULT(st.items[wParam].selected) : LB_ERR;
    }
    case LB_SELITEMRANGE: {
      ListState& st = stateOf(h);
      if (!multiple(h)) return LB_ERR;
      int a = LOWORD(lParam), b = HIWORD(lParam);
      // The two ends may come in either order, and the part beyond the last item is ignored.
      for (int k = std::min(a, b); k <= std::max(a, b) && k < int(st.items.size()); ++k) st.items[size_t(k)].selected = wParam != 0;
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case LB_GETSELCOUNT: {
      ListState& st = stateOf(h);
      if (!multiple(h)) return LB_ERR;
      return std::count_if(st.items.begin(), st.items.end(), [](const Item& i) { return i.selected; });
    }
    case LB_GETSELITEMS: {
      ListState& st = stateOf(h);
      if (!multiple(h)) return LB_ERR;
      auto* out = reinterpret_cast<int*>(lParam);
      int n = 0;
      // Stops after wParam entries, the room that the caller's array has.
      for (size_t k = 0; k < st.items.size() && n < int(wParam); ++k)
        if (st.items[k].selected) out[n++] = int(k);
      return n;
    }
    case LB_SELECTSTRING: {
      ListState& st = stateOf(h);
      int i = findString(h, st, int(wParam), reinterpret_cast<const char*>(lParam), false);
      // With multiple selection the match is returned but nothing is selected.
      if (i >= 0 && !multiple(h)) selectOnly(h, st, i);
      return i;
    }
    case LB_FINDSTRING: return findString(h, stateOf(h), int(wParam), reinterpret_cast<const char*>(lParam), false);
    case LB_FINDSTRINGEXACT: return findString(h, stateOf(h), int(wParam), reinterpret_cast<const char*>(lParam), true);
    case LB_GETTOPINDEX: return stateOf(h).top;
    case LB_SETTOPINDEX: {
      ListState& st = stateOf(h);
      // An empty list takes any index, and scrollTo brings it back to 0.
      if (wParam >= st.items.size() && !st.items.empty()) return LB_ERR;
      scrollTo(h, st, int(wParam));
      return 0;
    }
    case LB_SETTABSTOPS: {
      ListState& st = stateOf(h);
      auto* stops = reinterpret_cast<const int*>(lParam);
      st.tabs.clear();
      if (wParam == 1 && stops) {
        // A single stop is a distance to repeat: 20 gives stops at 20, 40 and so on up to 640.
        for (int k = 1; k <= 32; ++k) st.tabs.push_back(stops[0] * k);
      } else {
        // A count of 0 leaves no stops, and paintItem falls back to its default spacing.
        for (WPARAM k = 0; stops && k < wParam; ++k) st.tabs.push_back(stops[k]);
      }
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LB_GETITEMHEIGHT: return itemHeightOf(h, stateOf(h));
    case LB_SETITEMHEIGHT: {
      ListState& st = stateOf(h);
      int v = LOWORD(lParam);
      if (v <= 0 || v > 255) return LB_ERR;
      st.itemHeight = v;
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case LB_GETITEMRECT: {
      ListState& st = stateOf(h);
      if (wParam >= st.items.size() || !lParam) return LB_ERR;
      *reinterpret_cast<RECT*>(lParam) = itemRect(h, st, int(wParam));
      return 0;
    }
    case LB_ITEMFROMPOINT: {
      ListState& st = stateOf(h);
      // The cast to short keeps the sign, so a point above the window does not turn into a large
      // y.
      int i = itemAt(h, st, short(HIWORD(lParam)));
      // The high word tells that the point was outside: below a list of 10 items the answer is
      // item 9 with 1.
      return i < 0 ? MAKELONG(std::max<int>(0, int(st.items.size()) - 1), 1) : MAKELONG(i, 0);
    }
    case LB_GETANCHORINDEX: return stateOf(h).anchor;
    case LB_SETANCHORINDEX: {
      ListState& st = stateOf(h);
      if (wParam >= st.items.size()) return LB_ERR;
      st.anchor = int(wParam);
      return 0;
    }
    case LB_GETCARETINDEX: return stateOf(h).current;
    case LB_SETCARETINDEX: {
      ListState& st = stateOf(h);
      if (wParam >= st.items.size()) return LB_ERR;
      st.current = int(wParam);
      showItem(h, st, st.current);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case LB_GETHORIZONTALEXTENT: return stateOf(h).horizontalExtent;
    case LB_SETHORIZONTALEXTENT: stateOf(h).horizontalExtent = int(wParam); return 0;
    case LB_SETCOLUMNWIDTH: return 0;  // one column only
    case LB_GETLOCALE: return stateOf(h).locale;
    case LB_SETLOCALE: {
      WORD old = stateOf(h).locale;
      stateOf(h).locale = WORD(wParam);
      return old;
    }
    case LB_DIR: return listDirectory(h, LB_ADDSTRING, UINT(wParam), reinterpret_cast<const char*>(lParam));
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      ListState& st = stateOf(h);
      // Set first, because drawAction reads it to decide on ODS_FOCUS.
      st.focused = message == WM_SETFOCUS;
      if (ownerDraw(h) && !multiple(h) && !comboOfList(h)) drawAction(h, st, st.current, ODA_FOCUS);
      else InvalidateRect(h, nullptr, TRUE);
      notify(h, message == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      ListState& st = stateOf(h);
      POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
      // A combo's list leaves the focus where it is.
      if (GetFocus() != h && !comboOfList(h)) SetFocus(h);
      int i = itemAt(h, st, p.y);
      if (i < 0) return 0;
      // Noted before choose changes them, so that LBN_SELCHANGE is left out when a click on a
      // single-selection list changes nothing.
      int before = st.current;
      bool wasSelected = st.items[size_t(i)].selected;
      choose(h, st, i, wParam & MK_CONTROL, wParam & MK_SHIFT);
      st.tracking = !multiple(h);
      // With the capture, moves and the release arrive here even when the pointer has left the
      // window.
      if (st.tracking) SetCapture(h);
      if (before != i || !wasSelected || multiple(h)) notify(h, LBN_SELCHANGE);
      if (message == WM_LBUTTONDBLCLK) notify(h, LBN_DBLCLK);
      return 0;
    }
    case WM_MOUSEMOVE: {
      ListState& st = stateOf(h);
      bool hover = comboOfList(h) != nullptr;  // a dropped list follows the pointer
      if (!st.tracking && !hover) return 0;
      RECT c;
      GetClientRect(h, &c);
      int y = short(HIWORD(lParam)), x = short(LOWORD(lParam));
      if (x < 0 || x >= c.right) return 0;
      // Dragging above the window takes the item before the top, and showItem scrolls to it.
      // Below, y is held on the last row: a height of 100 with items of 16 gives the cut-off
      // seventh row, which scrolls up by one.
      int i = y < 0 ? std::max(0, st.top - 1) : itemAt(h, st, std::min<int>(y, c.bottom - 1));
      if (i >= 0 && i != st.current) {
        selectOnly(h, st, i);
        // Mere hovering over a dropped list moves the highlight without a message; the button must
        // be down for one.
        if (st.tracking) notify(h, LBN_SELCHANGE);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      ListState& st = stateOf(h);
      st.tracking = false;
      if (GetCapture() == h) ReleaseCapture();
      return 0;
    }
    case WM_KEYDOWN: {
      ListState& st = stateOf(h);
      int n = int(st.items.size()), to = st.current;
      switch (wParam) {
        case VK_UP: to = std::max(0, st.current - 1); break;
        case VK_DOWN: to = std::min(n - 1, st.current + 1); break;
        // A page overlaps by one item: with 6 in view, Page Up goes from 10 to 5.
        case VK_PRIOR: to = std::max(0, st.current - visibleCount(h, st) + 1); break;
        case VK_NEXT: to = std::min(n - 1, st.current + visibleCount(h, st) - 1); break;
        case VK_HOME: to = 0; break;
        case VK_END: to = n - 1; break;
        case VK_SPACE:
          if (multiple(h) && st.current >= 0) {
            // Passing ctrl as true makes an LBS_EXTENDEDSEL list toggle the item as
            // LBS_MULTIPLESEL does, keeping the other selections.
            choose(h, st, st.current, true, false);
            notify(h, LBN_SELCHANGE);
          }
          return 0;
        default: return DefWindowProcA(h, message, wParam, lParam);
      }
      // Home or Up gives 0 even in an empty list, hence the test of n as well.
      if (n == 0 || to < 0) return 0;
      if (multiple(h)) {
        // With multiple selection the keys move the focus and leave the selection to the space
        // bar.
        st.current = to;
        showItem(h, st, to);
        InvalidateRect(h, nullptr, TRUE);
      } else if (to != st.current || !st.items[size_t(to)].selected) {
        selectOnly(h, st, to);
        notify(h, LBN_SELCHANGE);
      }
      return 0;
    }
    case WM_CHAR: {
      // A letter goes to the next item that starts with it.
      ListState& st = stateOf(h);
      char text[2] = {char(wParam), 0};
      if (!hasStrings(h) || static_cast<unsigned char>(text[0]) < 0x20) return 0;
      // Starting behind the focus item makes a repeated letter step through all items that begin
      // with it, and wrap round.
      int i = findString(h, st, st.current, text, false);
      if (i >= 0 && i != st.current && !multiple(h)) {
        selectOnly(h, st, i);
        notify(h, LBN_SELCHANGE);
      }
      return 0;
    }
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_PAINT: {
      ListState& st = stateOf(h);
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT r;
      GetClientRect(h, &r);
      FillRect(dc, &r, ctlColor(h, dc, WM_CTLCOLORLISTBOX, COLOR_WINDOW));
      HGDIOBJ old = st.font ? SelectObject(dc, st.font) : nullptr;
      // One more than the whole rows, so that the item cut off at the bottom edge is drawn too.
      int n = visibleCount(h, st) + 1;
      for (int i = st.top; i < int(st.items.size()) && i < st.top + n; ++i) paintItem(h, dc, st, i);
      if (old) SelectObject(dc, old);
      syncBar(h, st);
      EndPaint(h, &ps);
      ctlFrame(h);
      return 0;
    }
    case WM_VSCROLL: {
      ListState& st = stateOf(h);
      scrollTo(h, st, ctl::scrolledTop(wParam, st.top, visibleCount(h, st), int(st.items.size())));
      return 0;
    }
    // Reported as erased, since WM_PAINT fills the background itself.
    case WM_ERASEBKGND: return 1;
    // Done while the window still exists, so that the parent can get its WM_DELETEITEM messages.
    case WM_DESTROY: clear(h, stateOf(h)); break;
    case WM_NCDESTROY: {
      std::lock_guard<std::recursive_mutex> lock(wmLock());
      // The state goes with the window's last message; a later stateOf for the same handle would
      // start a fresh one.
      lists.erase(h);
      break;
    }
  }
  return DefWindowProcA(h, message, wParam, lParam);
}

}  // namespace

namespace kivo::ui {
// Hands out listProc, which the unnamed namespace hides from other files.
WNDPROC listBoxClassProc() { return listProc; }
}  // namespace kivo::ui
