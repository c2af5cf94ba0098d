// The list view ("SysListView32"): rows of texts in columns, drawn as a
// report under a header child whatever the view style; the other views
// keep their data but look the same.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/commctrl.h"
#include "desktop/controls/ctlpaint.h"
#include "desktop/dialog.h"
#include "desktop/user.h"

using namespace kivo::ui::ctl;
using kivo::ui::ctlFill;
using kivo::ui::ctlLine;
using kivo::ui::setScrollShown;

namespace {

// The window property that ties a control to its List; listProc sets it in WM_NCCREATE and removes
// it in WM_NCDESTROY.
constexpr const char* kProp = "KivoListView";

// texts starts with one empty string and setText only lets it grow, so texts[0] can be read
// without a check, as LVM_FINDITEMA does. The image belongs to the whole row, not to a sub-item.
struct Row {
  std::vector<std::string> texts{std::string()};
  int image = 0;
  LPARAM param = 0;
  UINT state = 0;
};

// Entry i of List::columns belongs to item i of the header, so an insertion or deletion must reach
// both. subItem is the index into Row::texts that the column shows.
struct ColumnInfo {
  int fmt = LVCFMT_LEFT, subItem = 0;
};

// The state of one control, which lives as long as its window. top is the first row drawn; redraw
// brings it back into range. anchor is the row a Shift click extends from, or -1; as it is an
// index, code that moves rows must adjust or clear it. The font and the image lists stay the
// caller's and are not freed here.
struct List {
  HWND hwnd = nullptr, header = nullptr;
  std::vector<Row> rows;
  std::vector<ColumnInfo> columns;  // the texts and widths live in the header
  int top = 0;
  HFONT font = nullptr;
  HIMAGELIST images[2] = {nullptr, nullptr};
  COLORREF bk, text, textBk;
  UINT callbackMask = 0;
  bool focused = false;
  int anchor = -1;
};

// Null until WM_NCCREATE has set the property, and again once WM_NCDESTROY has removed it.
List* listOf(HWND h) { return static_cast<List*>(GetPropA(h, kProp)); }

DWORD styleOf(List& l) { return DWORD(GetWindowLongA(l.hwnd, GWL_STYLE)); }

// The rows start below this height, so an absent or hidden header gives them the whole client
// area.
int headerHeight(List& l) {
  if (!l.header || !IsWindowVisible(l.header)) return 0;
  RECT r;
  GetWindowRect(l.header, &r);
  return r.bottom - r.top;
}

// The text height plus 2, or the small icon's height plus 1 if that is more: a line of 13 with
// icons of 16 gives max(15, 17) = 17.
int rowHeight(List& l) {
  int h = lineHeight(l.hwnd, l.font) + 2;
  int cx = 0, cy = 0;
  if (l.images[LVSIL_SMALL] && ImageList_GetIconSize(l.images[LVSIL_SMALL], &cx, &cy)) h = std::max(h, cy + 1);
  return h;
}

// Counts whole rows below the header: 100 pixels with a header of 20 and rows of 17 give 80 / 17 =
// 4. The minimum of 1 keeps scrolling defined in a window too low for a single row.
int perPage(List& l) {
  RECT r;
  GetClientRect(l.hwnd, &r);
  return std::max(1, int(r.bottom - r.top - headerHeight(l)) / rowHeight(l));
}

// 0 stands for no header as well as for an index the header refuses, so sums over the columns need
// no special case.
int columnWidth(List& l, int index) {
  HDITEMA item{};
  item.mask = HDI_WIDTH;
  if (!l.header || !SendMessageA(l.header, HDM_GETITEMA, WPARAM(index), LPARAM(&item))) return 0;
  return item.cxy;
}

int columnCount(List& l) { return l.header ? int(SendMessageA(l.header, HDM_GETITEMCOUNT, 0, 0)) : 0; }

int totalWidth(List& l) {
  int w = 0;
  for (int i = 0; i < columnCount(l); ++i) w += columnWidth(l, i);
  return w;
}

// HDM_LAYOUT only works out where the header belongs in the client area; SetWindowPos then puts it
// there. It has to run again when the window's size or the font changes.
void layoutHeader(List& l) {
  if (!l.header) return;
  RECT r;
  GetClientRect(l.hwnd, &r);
  WINDOWPOS pos{};
  HDLAYOUT layout{&r, &pos};
  SendMessageA(l.header, HDM_LAYOUT, 0, LPARAM(&layout));
  SetWindowPos(l.header, nullptr, pos.x, pos.y, pos.cx, pos.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Run this after a change to the number of rows, their height or top. Callers may leave top out of
// range: with 30 rows and 4 to a page it is clamped to 0..26 before the scroll bar is set from it.
void redraw(List& l) {
  int maxTop = std::max(0, int(l.rows.size()) - perPage(l));
  l.top = std::clamp(l.top, 0, maxTop);
  setScrollShown(l.hwnd, SB_VERT, int(l.rows.size()), perPage(l), l.top);
  InvalidateRect(l.hwnd, nullptr, TRUE);
}

bool valid(List& l, int index) { return index >= 0 && index < int(l.rows.size()); }

// The row's param is copied into the notice, so a row about to be deleted must still be in place
// here. An index outside the rows, such as the -1 of a column click, leaves lParam 0.
LRESULT notifyRow(List& l, UINT code, int index, int sub, UINT newState, UINT oldState, UINT changed) {
  NMLISTVIEW nm{};
  nm.iItem = index;
  nm.iSubItem = sub;
  nm.uNewState = newState, nm.uOldState = oldState, nm.uChanged = changed;
  if (valid(l, index)) nm.lParam = l.rows[size_t(index)].param;
  return notifyParent(l.hwnd, nm.hdr, code);
}

// Changes only the bits in mask: a selected row (2) given state LVIS_FOCUSED (1) with mask 3
// becomes (2 & ~3) | (1 & 3) = 1. When a row gains the focus, the row that had it loses it first
// through a nested call; that call only clears the bit, so it goes no deeper. If nothing changes
// there is no repaint and no notice.
void setState(List& l, int index, UINT state, UINT mask) {
  Row& r = l.rows[size_t(index)];
  UINT old = r.state, now = (old & ~mask) | (state & mask);
  // One focused row at most.
  if ((now & LVIS_FOCUSED) && !(old & LVIS_FOCUSED))
    for (int i = 0; i < int(l.rows.size()); ++i)
      if (i != index && (l.rows[size_t(i)].state & LVIS_FOCUSED)) setState(l, i, 0, LVIS_FOCUSED);
  if (now == old) return;
  // Stored before the notice goes out, so a parent that asks for the state while handling it gets
  // the new one.
  r.state = now;
  InvalidateRect(l.hwnd, nullptr, TRUE);
  notifyRow(l, LVN_ITEMCHANGED, index, 0, now, old, LVIF_STATE);
}

// Writing past the last text fills the gap with empty ones: sub 3 on a fresh row makes four texts.
// A null text is stored as an empty one.
void setText(Row& r, int sub, const char* text) {
  if (sub < 0) return;
  if (size_t(sub) >= r.texts.size()) r.texts.resize(size_t(sub) + 1);
  r.texts[size_t(sub)] = text ? text : "";
}

// In client coordinates, and negative for rows scrolled off above: with a header of 20, rows of 17
// and top 5, row 7 starts at 20 + 2 * 17 = 54 and row 3 at -14.
int rowTop(List& l, int index) { return headerHeight(l) + (index - l.top) * rowHeight(l); }

// The rectangle may lie outside the client area, as the row need not be in view. A bad index or a
// null out gives FALSE and writes nothing.
BOOL itemRect(List& l, int index, int code, RECT* out) {
  if (!valid(l, index) || !out) return FALSE;
  int y = rowTop(l, index), h = rowHeight(l);
  RECT client;
  GetClientRect(l.hwnd, &client);
  int width = std::max(totalWidth(l), int(client.right));
  // These 18 pixels for the icon are written out in hitTest and paint too; the three must agree,
  // or clicks and rectangles no longer fit the picture.
  int icon = l.images[LVSIL_SMALL] ? 16 + 2 : 0;
  switch (code) {
    case LVIR_ICON: *out = RECT{0, y, icon, y + h}; break;
    // The right edge is never left of the icon's, even when the first column is narrower than 18
    // pixels.
    case LVIR_LABEL: *out = RECT{icon, y, std::max(icon, columnWidth(l, 0)), y + h}; break;
    default: *out = RECT{0, y, width, y + h}; break;
  }
  return TRUE;
}

// Fills info as well as returning the row. On a miss iItem is -1 and flags tells where the point
// lies; a point right of the last column but still in the client area hits the row with iSubItem
// 0.
int hitTest(List& l, LVHITTESTINFO& info) {
  RECT client;
  GetClientRect(l.hwnd, &client);
  info.iItem = -1, info.iSubItem = 0;
  int head = headerHeight(l);
  if (info.pt.y < head) {
    info.flags = LVHT_ABOVE;
    return -1;
  }
  // Points above the rows have already returned, so the dividend is not negative. Division rounds
  // toward zero, and a point just above the rows would otherwise count as the top row.
  int index = l.top + (info.pt.y - head) / rowHeight(l);
  if (!valid(l, index) || info.pt.x < 0 || info.pt.x >= std::max(totalWidth(l), int(client.right))) {
    info.flags = index >= int(l.rows.size()) ? LVHT_BELOW | LVHT_NOWHERE : LVHT_NOWHERE;
    return -1;
  }
  info.iItem = index;
  info.flags = l.images[LVSIL_SMALL] && info.pt.x < 18 ? LVHT_ONITEMICON : LVHT_ONITEMLABEL;
  int x = 0;
  for (int c = 0; c < columnCount(l); ++c) {
    x += columnWidth(l, c);
    if (info.pt.x < x) {
      info.iSubItem = c;
      break;
    }
  }
  return index;
}

// Scrolls no further than needed: with 4 rows to a page and top 0, row 9 gives top 9 - 4 + 1 = 6,
// which shows rows 6 to 9.
void ensureVisible(List& l, int index) {
  if (!valid(l, index)) return;
  int page = perPage(l);
  if (index < l.top) l.top = index;
  else if (index >= l.top + page) l.top = index - page + 1;
  redraw(l);
}

// The other rows are deselected first, so the parent hears of the losses before the gain. The row
// itself is skipped there, so one already selected and focused causes no notice. An index of -1
// clears the selection and leaves the focused row as it is.
void selectOnly(List& l, int index) {
  for (int i = 0; i < int(l.rows.size()); ++i)
    if (i != index && (l.rows[size_t(i)].state & LVIS_SELECTED)) setState(l, i, 0, LVIS_SELECTED);
  if (valid(l, index)) {
    setState(l, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ensureVisible(l, index);
  }
}

// Takes the focus, changes the selection, then tells the parent, which can therefore read the new
// selection while handling NM_CLICK. Ctrl is tested before Shift, so with both held the row is
// toggled. With LVS_SINGLESEL both keys are ignored and the click selects one row.
void click(List& l, LPARAM lParam, WPARAM keys, bool dbl) {
  if (GetFocus() != l.hwnd) SetFocus(l.hwnd);
  LVHITTESTINFO info{POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, 0, -1, 0};
  int index = hitTest(l, info);
  bool multi = !(styleOf(l) & LVS_SINGLESEL);
  if (index < 0) {
    if (!dbl) selectOnly(l, -1);
  } else if (dbl) {
    // The first click of the pair chose the row already.
  } else if (multi && (keys & MK_CONTROL)) {
    // The mask covers both bits, so a selected row given only LVIS_FOCUSED is deselected yet takes
    // the focus, while an unselected one gets both.
    setState(l, index, l.rows[size_t(index)].state & LVIS_SELECTED ? LVIS_FOCUSED : LVIS_SELECTED | LVIS_FOCUSED,
             LVIS_SELECTED | LVIS_FOCUSED);
    l.anchor = index;
  } else if (multi && (keys & MK_SHIFT) && valid(l, l.anchor)) {
    // Rows outside the range are deselected, and anchor stays put so that the next Shift click
    // starts from the same row: with anchor 2, a click on 5 selects 2 to 5 and one on 1 then
    // selects 1 to 2.
    int a = std::min(l.anchor, index), b = std::max(l.anchor, index);
    for (int i = 0; i < int(l.rows.size()); ++i) setState(l, i, i >= a && i <= b ? LVIS_SELECTED : 0, LVIS_SELECTED);
    setState(l, index, LVIS_FOCUSED, LVIS_FOCUSED);
  } else {
    selectOnly(l, index);
    l.anchor = index;
  }
  NMHDR hdr{};
  notifyParent(l.hwnd, hdr, dbl ? NM_DBLCLK : NM_CLICK);
}

int focusedRow(List& l) {
  for (int i = 0; i < int(l.rows.size()); ++i)
    if (l.rows[size_t(i)].state & LVIS_FOCUSED) return i;
  return -1;
}

// Moves the selection by key. Ctrl and Shift are not consulted, so a move ends with one selected
// row, which is also the new anchor.
void keyDown(List& l, int vk) {
  struct {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
  } nm{};
  nm.wVKey = WORD(vk);
  notifyParent(l.hwnd, nm.hdr, LVN_KEYDOWN);
  // Read after the notice, because the parent may have added or deleted rows while handling
  // LVN_KEYDOWN. With no focused row f is -1, and both Up and Down lead to row 0.
  int f = focusedRow(l), n = int(l.rows.size());
  if (!n) return;
  int to = -1;
  switch (vk) {
    case VK_UP: to = std::max(f - 1, 0); break;
    case VK_DOWN: to = std::min(f + 1, n - 1); break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n - 1; break;
    // A page step is one row short of the page, so one row stays in view for orientation: from row
    // 3 with 4 to a page, Page Down goes to 3 + 4 - 1 = 6.
    case VK_PRIOR: to = std::max(f - perPage(l) + 1, 0); break;
    case VK_NEXT: to = std::min(f + perPage(l) - 1, n - 1); break;
    case VK_RETURN: {
      NMHDR hdr{};
      notifyParent(l.hwnd, hdr, NM_RETURN);
      return;
    }
  }
  if (to >= 0) {
    selectOnly(l, to);
    l.anchor = to;
  }
}

// Draws the whole client area, background first, since WM_ERASEBKGND leaves the erasing to it.
// Rows run from top until one would start at or below the lower edge, so a row cut by that edge is
// still drawn.
void paint(List& l, HDC dc) {
  RECT client;
  GetClientRect(l.hwnd, &client);
  COLORREF bk = l.bk == CLR_NONE ? GetSysColor(COLOR_WINDOW) : l.bk;
  ctlFill(dc, client, bk);
  FontIn f(dc, l.font);
  // At least one column, so a list without header items still shows its rows, with the first text
  // across the full client width.
  int h = rowHeight(l), head = headerHeight(l), columns = std::max(columnCount(l), 1);
  // Without the focus the selection is hidden unless LVS_SHOWSELALWAYS asks for it; it is then
  // drawn in the button colour with the ordinary text colour.
  bool showSel = l.focused || (styleOf(l) & LVS_SHOWSELALWAYS);
  for (int i = l.top; i < int(l.rows.size()); ++i) {
    int y = head + (i - l.top) * h;
    if (y >= client.bottom) break;
    const Row& r = l.rows[size_t(i)];
    bool sel = (r.state & LVIS_SELECTED) && showSel;
    int x = 0;
    for (int c = 0; c < columns; ++c) {
      int w = columnCount(l) ? columnWidth(l, c) : client.right;
      int sub = c < int(l.columns.size()) ? l.columns[size_t(c)].subItem : c;
      RECT cell{x, y, x + w, y + h};
      if (c == 0 && l.images[LVSIL_SMALL]) {
        ImageList_Draw(l.images[LVSIL_SMALL], r.image, dc, x + 1, y, ILD_TRANSPARENT);
        cell.left += 18;
      }
      // The bar for the whole row is drawn with the first column, before the texts of the later
      // ones, which it would otherwise cover. It starts at cell.left, so the icon keeps its own
      // background.
      if (sel && c == 0) ctlFill(dc, RECT{cell.left, y, std::max(totalWidth(l), x + w), y + h},
                                  GetSysColor(l.focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
      std::string text = size_t(sub) < r.texts.size() ? r.texts[size_t(sub)] : "";
      RECT t{cell.left + 3, y, cell.right - 3, y + h};
      bool right = c < int(l.columns.size()) && (l.columns[size_t(c)].fmt & 3) == LVCFMT_RIGHT;
      cellText(dc, text, t,
               sel && l.focused ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                : (l.text == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : l.text),
               right);
      x += w;
    }
    if ((r.state & LVIS_FOCUSED) && l.focused) {
      RECT fr{0, y, std::max(totalWidth(l), int(client.right)), y + h};
      DrawFocusRect(dc, &fr);
    }
  }
}

// Runs at WM_CREATE and again before a column is inserted, so a window that got the report style
// only after its creation receives its header then. An existing header is kept.
void makeHeader(List& l) {
  DWORD style = styleOf(l);
  if (l.header || (style & LVS_TYPEMASK) != LVS_REPORT || (style & LVS_NOCOLUMNHEADER)) return;
  DWORD hs = WS_CHILD | WS_VISIBLE | ((style & LVS_NOSORTHEADER) ? 0 : HDS_BUTTONS);
  // Created with no size; layoutHeader gives it one, and does so after the font is set because the
  // height can depend on it.
  l.header = CreateWindowExA(0, WC_HEADERA, "", hs, 0, 0, 0, 0, l.hwnd, nullptr, nullptr, nullptr);
  if (l.font) SendMessageA(l.header, WM_SETFONT, WPARAM(l.font), 0);
  layoutHeader(l);
}

// Cuts to the buffer and always ends the text when it writes: "KVO-1" into 4 bytes gives "KVO". A
// null or empty buffer is left alone.
void copyText(const std::string& s, char* out, int size) {
  if (!out || size <= 0) return;
  size_t n = std::min(s.size(), size_t(size - 1));
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

// Keeps the header's items and l.columns in step, since the texts and widths are in one and the
// alignment and sub-item in the other. An index is checked against l.columns before the header is
// asked.
LRESULT columnMessage(List& l, UINT message, WPARAM wParam, LPARAM lParam) {
  int index = int(wParam);
  auto* col = reinterpret_cast<LVCOLUMNA*>(lParam);
  switch (message) {
    case LVM_INSERTCOLUMNA: {
      if (!col) return -1;
      makeHeader(l);
      if (!l.header) return -1;
      HDITEMA hi{};
      hi.mask = HDI_FORMAT;
      hi.fmt = HDF_STRING | ((col->mask & LVCF_FMT) ? col->fmt & 3 : 0);
      if (col->mask & LVCF_WIDTH) hi.mask |= HDI_WIDTH, hi.cxy = col->cx;
      if (col->mask & LVCF_TEXT) hi.mask |= HDI_TEXT, hi.pszText = col->pszText;
      index = std::clamp(index, 0, int(l.columns.size()));
      // The header goes first: if it refuses, l.columns has not been touched and the two still
      // match.
      if (SendMessageA(l.header, HDM_INSERTITEMA, WPARAM(index), LPARAM(&hi)) < 0) return -1;
      ColumnInfo c;
      c.fmt = hi.fmt & 3;
      // Without LVCF_SUBITEM the column shows the text at the position it was inserted at. Later
      // insertions to its left move the column but don't change this number.
      c.subItem = (col->mask & LVCF_SUBITEM) ? col->iSubItem : index;
      l.columns.insert(l.columns.begin() + index, c);
      redraw(l);
      return index;
    }
    case LVM_DELETECOLUMN:
      if (index < 0 || index >= int(l.columns.size())) return FALSE;
      SendMessageA(l.header, HDM_DELETEITEM, WPARAM(index), 0);
      l.columns.erase(l.columns.begin() + index);
      redraw(l);
      return TRUE;
    case LVM_GETCOLUMNA:
    case LVM_SETCOLUMNA: {
      if (!col || index < 0 || index >= int(l.columns.size())) return FALSE;
      HDITEMA hi{};
      if (message == LVM_SETCOLUMNA) {
        if (col->mask & LVCF_WIDTH) hi.mask |= HDI_WIDTH, hi.cxy = col->cx;
        if (col->mask & LVCF_TEXT) hi.mask |= HDI_TEXT, hi.pszText = col->pszText;
        if (col->mask & LVCF_FMT) l.columns[size_t(index)].fmt = col->fmt & 3;
        if (col->mask & LVCF_SUBITEM) l.columns[size_t(index)].subItem = col->iSubItem;
        SendMessageA(l.header, HDM_SETITEMA, WPARAM(index), LPARAM(&hi));
        redraw(l);
        return TRUE;
      }
      hi.mask = HDI_WIDTH | ((col->mask & LVCF_TEXT) ? HDI_TEXT : 0);
      hi.pszText = col->pszText, hi.cchTextMax = col->cchTextMax;
      SendMessageA(l.header, HDM_GETITEMA, WPARAM(index), LPARAM(&hi));
      if (col->mask & LVCF_WIDTH) col->cx = hi.cxy;
      if (col->mask & LVCF_FMT) col->fmt = l.columns[size_t(index)].fmt;
      if (col->mask & LVCF_SUBITEM) col->iSubItem = l.columns[size_t(index)].subItem;
      return TRUE;
    }
    case LVM_GETCOLUMNWIDTH: return index >= 0 && index < int(l.columns.size()) ? columnWidth(l, index) : 0;
    case LVM_SETCOLUMNWIDTH: {
      if (index < 0 || index >= int(l.columns.size())) return FALSE;
      HDITEMA hi{};
      hi.mask = HDI_WIDTH;
      hi.cxy = std::max(int(short(LOWORD(lParam))), 0);
      SendMessageA(l.header, HDM_SETITEMA, WPARAM(index), LPARAM(&hi));
      redraw(l);
      return TRUE;
    }
  }
  return 0;
}

// Insert, get and set item take the row from item->iItem; the other messages take it from wParam.
// Mixing the two up reads the wrong row, as callers usually leave the unused one 0.
LRESULT itemMessage(List& l, UINT message, WPARAM wParam, LPARAM lParam) {
  int index = int(wParam);
  auto* item = reinterpret_cast<LVITEMA*>(lParam);
  switch (message) {
    case LVM_INSERTITEMA: {
      if (!item || item->iSubItem != 0) return -1;
      Row r;
      if (item->mask & LVIF_TEXT) setText(r, 0, item->pszText);
      if (item->mask & LVIF_IMAGE) r.image = item->iImage;
      if (item->mask & LVIF_PARAM) r.param = item->lParam;
      if (item->mask & LVIF_STATE) r.state = item->state & item->stateMask;
      // Too large an index appends: iItem 99 with 2 rows gives 2, and this clamped position is
      // what the caller gets back.
      int at = std::clamp(item->iItem, 0, int(l.rows.size()));
      l.rows.insert(l.rows.begin() + at, r);
      // The anchor follows its row down. An anchor of -1 is below any position and stays -1.
      if (l.anchor >= at) ++l.anchor;
      redraw(l);
      return at;
    }
    case LVM_DELETEITEM:
      if (!valid(l, index)) return FALSE;
      // Told before the row is erased, because notifyRow reads the param that the owner may need
      // to free its data.
      notifyRow(l, LVN_DELETEITEM, index, 0, 0, 0, 0);
      l.rows.erase(l.rows.begin() + index);
      if (l.anchor >= index) --l.anchor;
      redraw(l);
      return TRUE;
    case LVM_DELETEALLITEMS:
      // From last to first while the rows are still in place, so each notice carries a valid index
      // and param.
      for (int i = int(l.rows.size()) - 1; i >= 0; --i) notifyRow(l, LVN_DELETEITEM, i, 0, 0, 0, 0);
      l.rows.clear();
      l.top = 0, l.anchor = -1;
      redraw(l);
      return TRUE;
    case LVM_GETITEMA:
    case LVM_SETITEMA: {
      if (!item || !valid(l, item->iItem)) return FALSE;
      Row& r = l.rows[size_t(item->iItem)];
      if (message == LVM_SETITEMA) {
        if (item->mask & LVIF_TEXT) setText(r, item->iSubItem, item->pszText);
        if (item->mask & LVIF_IMAGE) r.image = item->iImage;
        if (item->mask & LVIF_PARAM) r.param = item->lParam;
        if (item->mask & LVIF_STATE) setState(l, item->iItem, item->state, item->stateMask);
        InvalidateRect(l.hwnd, nullptr, TRUE);
        return TRUE;
      }
      if (item->mask & LVIF_TEXT)
        copyText(size_t(item->iSubItem) < r.texts.size() ? r.texts[size_t(item->iSubItem)] : "", item->pszText,
                 item->cchTextMax);
      if (item->mask & LVIF_IMAGE) item->iImage = r.image;
      if (item->mask & LVIF_PARAM) item->lParam = r.param;
      if (item->mask & LVIF_STATE) item->state = r.state & item->stateMask;
      return TRUE;
    }
    case LVM_GETITEMSTATE: return valid(l, index) ? LRESULT(l.rows[size_t(index)].state & UINT(lParam)) : 0;
    case LVM_SETITEMSTATE:
      if (!item) return FALSE;
      // Index -1 addresses every row. The focus still ends up on one row, the last, because
      // setState takes it from the row before.
      if (index == -1) {
        for (int i = 0; i < int(l.rows.size()); ++i) setState(l, i, item->state, item->stateMask);
        return TRUE;
      }
      if (!valid(l, index)) return FALSE;
      setState(l, index, item->state, item->stateMask);
      return TRUE;
    case LVM_GETITEMTEXTA: {
      if (!item || !valid(l, index)) return 0;
      const Row& r = l.rows[size_t(index)];
      std::string s = item->iSubItem >= 0 && size_t(item->iSubItem) < r.texts.size() ? r.texts[size_t(item->iSubItem)] : "";
      copyText(s, item->pszText, item->cchTextMax);
      // The length of what was copied, after any cut, not that of the stored text.
      return item->pszText && item->cchTextMax > 0 ? LRESULT(std::strlen(item->pszText)) : 0;
    }
    case LVM_SETITEMTEXTA:
      if (!item || !valid(l, index)) return FALSE;
      setText(l.rows[size_t(index)], item->iSubItem, item->pszText);
      InvalidateRect(l.hwnd, nullptr, TRUE);
      return TRUE;
  }
  return 0;
}

// The List is made at WM_NCCREATE and freed at WM_NCDESTROY; messages outside that span find no
// List and get the default handling. In between, column and item messages go to their own
// functions and the rest is answered here.
LRESULT listProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  List* l = listOf(hwnd);
  if (message == WM_NCCREATE) {
    auto* fresh = new List;
    fresh->hwnd = hwnd;
    // The colours have no initial values in List and must be set here. CLR_NONE as background and
    // CLR_DEFAULT as text make paint use the system colours.
    fresh->bk = CLR_NONE, fresh->text = CLR_DEFAULT, fresh->textBk = CLR_NONE;
    SetPropA(hwnd, kProp, fresh);
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  if (message == WM_NCDESTROY && l) {
    // The property goes before the List, so listOf can't return a freed pointer to a later
    // message.
    RemovePropA(hwnd, kProp);
    delete l;
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  if (!l) return DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_CREATE: makeHeader(*l); return 0;
    case LVM_INSERTCOLUMNA:
    case LVM_DELETECOLUMN:
    case LVM_GETCOLUMNA:
    case LVM_SETCOLUMNA:
    case LVM_GETCOLUMNWIDTH:
    case LVM_SETCOLUMNWIDTH: return columnMessage(*l, message, wParam, lParam);
    case LVM_INSERTITEMA:
    case LVM_DELETEITEM:
    case LVM_DELETEALLITEMS:
    case LVM_GETITEMA:
    case LVM_SETITEMA:
    case LVM_GETITEMSTATE:
    case LVM_SETITEMSTATE:
    case LVM_GETITEMTEXTA:
    case LVM_SETITEMTEXTA: return itemMessage(*l, message, wParam, lParam);
    case LVM_GETITEMCOUNT: return LRESULT(l->rows.size());
    case LVM_SETITEMCOUNT: l->rows.reserve(size_t(std::max(int(wParam), 0))); return TRUE;
    case LVM_GETHEADER: return LRESULT(l->header);
    case LVM_GETNEXTITEM: {
      UINT flags = LOWORD(lParam);
      // A row must have all the wanted bits. Without either flag want is 0 and the next row
      // matches. The search starts after wParam, so -1 begins at row 0.
      UINT want = ((flags & LVNI_FOCUSED) ? LVIS_FOCUSED : 0) | ((flags & LVNI_SELECTED) ? LVIS_SELECTED : 0);
      for (int i = int(wParam) + 1; i < int(l->rows.size()); ++i)
        if ((l->rows[size_t(i)].state & want) == want) return i;
      return -1;
    }
    case LVM_FINDITEMA: {
      auto* fi = reinterpret_cast<LVFINDINFOA*>(lParam);
      if (!fi) return -1;
      size_t n = fi->psz ? std::strlen(fi->psz) : 0;
      for (int i = int(wParam) + 1; i < int(l->rows.size()); ++i) {
        const Row& r = l->rows[size_t(i)];
        if ((fi->flags & LVFI_PARAM) && r.param == fi->lParam) return i;
        // Case is ignored, and LVFI_PARTIAL compares only the first n bytes: "kv" finds "KVO-1".
        // Only the first text of a row is searched.
        if ((fi->flags & (LVFI_STRING | LVFI_PARTIAL)) && fi->psz &&
            ((fi->flags & LVFI_PARTIAL) ? strncasecmp(r.texts[0].c_str(), fi->psz, n) == 0
                                        : strcasecmp(r.texts[0].c_str(), fi->psz) == 0))
          return i;
      }
      return -1;
    }
    case LVM_SORTITEMS: {
      auto compare = reinterpret_cast<PFNLVCOMPARE>(lParam);
      if (!compare) return FALSE;
      LPARAM sort = LPARAM(wParam);
      // The callback gets the params of two rows, not their indices. Whole rows are moved, so
      // selection and focus travel with them, and rows that compare equal keep their order.
      std::stable_sort(l->rows.begin(), l->rows.end(),
                       [&](const Row& a, const Row& b) { return compare(a.param, b.param, sort) < 0; });
      // An index from before the sort would now name some other row.
      l->anchor = -1;
      redraw(*l);
      return TRUE;
    }
    case LVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      // The caller passes the wanted part in r->left, which is read here before itemRect
      // overwrites the rectangle.
      return itemRect(*l, int(wParam), r ? int(r->left) : LVIR_BOUNDS, r);
    }
    case LVM_GETITEMPOSITION: {
      RECT r;
      auto* p = reinterpret_cast<POINT*>(lParam);
      if (!p || !itemRect(*l, int(wParam), LVIR_BOUNDS, &r)) return FALSE;
      *p = POINT{r.left, r.top};
      return TRUE;
    }
    case LVM_SETITEMPOSITION:
    case LVM_SETITEMPOSITION32: return FALSE;  // a report places its rows itself
    case LVM_GETITEMSPACING: return MAKELONG(totalWidth(*l), rowHeight(*l));
    case LVM_GETSTRINGWIDTHA: {
      auto* s = reinterpret_cast<const char*>(lParam);
      HDC dc = GetDC(hwnd);
      SIZE sz{0, 0};
      // The block ends FontIn before ReleaseDC, while the device context is still held.
      if (dc && s) {
        FontIn f(dc, l->font);
        GetTextExtentPoint32A(dc, s, int(std::strlen(s)), &sz);
      }
      if (dc) ReleaseDC(hwnd, dc);
      return sz.cx;
    }
    case LVM_HITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
      return info ? hitTest(*l, *info) : -1;
    }
    case LVM_ENSUREVISIBLE:
      if (!valid(*l, int(wParam))) return FALSE;
      ensureVisible(*l, int(wParam));
      return TRUE;
    case LVM_SCROLL:
      // The distance is in pixels but the list moves by whole rows: 40 pixels with rows of 17 are
      // 2 rows, and less than one row moves nothing. redraw clamps the result.
      l->top += int(lParam) / rowHeight(*l);
      redraw(*l);
      return TRUE;
    case LVM_REDRAWITEMS:
    case LVM_UPDATE:
    case LVM_ARRANGE: InvalidateRect(hwnd, nullptr, TRUE); return TRUE;
    case LVM_EDITLABELA:
    case LVM_GETEDITCONTROL:
    case LVM_CREATEDRAGIMAGE: return 0;  // label editing and drag images are not offered
    case LVM_GETISEARCHSTRINGA:
      if (lParam) *reinterpret_cast<char*>(lParam) = '\0';
      return 0;
    case LVM_GETCALLBACKMASK: return l->callbackMask;
    case LVM_SETCALLBACKMASK: l->callbackMask = UINT(wParam); return TRUE;
    case LVM_GETIMAGELIST: return wParam <= 1 ? LRESULT(l->images[wParam]) : 0;
    case LVM_SETIMAGELIST: {
      // wParam indexes the two-element array, so larger values must stop here. The previous image
      // list is handed back and stays the caller's to destroy.
      if (wParam > 1) return 0;
      HIMAGELIST old = l->images[wParam];
      l->images[wParam] = HIMAGELIST(lParam);
      redraw(*l);
      return LRESULT(old);
    }
    case LVM_GETBKCOLOR: return l->bk;
    case LVM_SETBKCOLOR: l->bk = COLORREF(lParam), InvalidateRect(hwnd, nullptr, TRUE); return TRUE;
    case LVM_GETTEXTCOLOR: return l->text;
    case LVM_SETTEXTCOLOR: l->text = COLORREF(lParam), InvalidateRect(hwnd, nullptr, TRUE); return TRUE;
    case LVM_GETTEXTBKCOLOR: return l->textBk;
    case LVM_SETTEXTBKCOLOR: l->textBk = COLORREF(lParam); return TRUE;
    case LVM_GETTOPINDEX: return l->top;
    case LVM_GETCOUNTPERPAGE: return perPage(*l);
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(l->rows.begin(), l->rows.end(), [](const Row& r) { return r.state & LVIS_SELECTED; });
    case LVM_GETORIGIN: {
      auto* p = reinterpret_cast<POINT*>(lParam);
      if (!p) return FALSE;
      *p = POINT{0, l->top * rowHeight(*l)};
      return TRUE;
    }
    case LVM_GETVIEWRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r) return FALSE;
      *r = RECT{0, 0, totalWidth(*l), int(l->rows.size()) * rowHeight(*l)};
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      // code is unsigned while the HDN_ values are negative, hence the cast. A click on a heading
      // becomes the list's own LVN_COLUMNCLICK, with the header item as sub-item and -1 for the
      // row.
      if (hdr && hdr->hwndFrom == l->header && int(hdr->code) == HDN_ITEMCLICK) {
        notifyRow(*l, LVN_COLUMNCLICK, -1, reinterpret_cast<NMHEADERA*>(hdr)->iItem, 0, 0, 0);
        return 0;
      }
      return 0;
    }
    case WM_SETFONT:
      l->font = HFONT(wParam);
      if (l->header) SendMessageA(l->header, WM_SETFONT, wParam, lParam);
      // Another font can change the header's height and with it where the rows start, so the
      // layout comes before the redraw.
      layoutHeader(*l);
      if (lParam) redraw(*l);
      return 0;
    case WM_GETFONT: return LRESULT(l->font);
    // The header is placed first, since redraw counts the rows below it.
    case WM_SIZE: layoutHeader(*l), redraw(*l); return 0;
    // Tells a dialog to leave the arrow keys to the list instead of moving the focus with them.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      l->focused = message == WM_SETFOCUS;
      InvalidateRect(hwnd, nullptr, TRUE);
      NMHDR hdr{};
      notifyParent(hwnd, hdr, l->focused ? NM_SETFOCUS : NM_KILLFOCUS);
      return 0;
    }
    case WM_KEYDOWN: keyDown(*l, int(wParam)); return 0;
    case WM_LBUTTONDOWN: click(*l, lParam, wParam, false); return 0;
    case WM_LBUTTONDBLCLK: click(*l, lParam, wParam, true); return 0;
    case WM_VSCROLL: {
      l->top = scrolledTop(wParam, l->top, perPage(*l), int(l->rows.size()));
      redraw(*l);
      return 0;
    }
    // Nonzero reports the background as erased; paint fills it, which avoids a flash between the
    // two.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      paint(*l, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

namespace kivo::ui {
// The one way in from outside: everything else here is in the unnamed namespace.
WNDPROC listViewProc() { return listProc; }
}  // namespace kivo::ui
