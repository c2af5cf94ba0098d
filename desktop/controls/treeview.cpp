// The tree view ("SysTreeView32"): items in a tree, expanded and selected
// by messages, mouse and keys, each change told to the parent.
//
// Item handles are numbers of the control's own table, so a handle of a
// deleted item is refused rather than followed.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/commctrl.h"
#include "desktop/controls/ctlpaint.h"
#include "desktop/dialog.h"
#include "desktop/gdi/gdi.h"
#include "desktop/gdi/screen.h"
#include "desktop/user.h"

using namespace kivo::ui::ctl;
using kivo::ui::atScreenDpi;
using kivo::ui::ctlFill;
using kivo::ui::ctlLine;
using kivo::ui::setScrollShown;

namespace {

// Runs a tree control: treeProc turns window messages into calls on a Tree, which hangs on the
// window as a property from WM_NCCREATE to WM_NCDESTROY. The map in Tree owns the items, while the
// parent and child pointers between them only borrow. Rows are not stored: visibleRows walks the
// expanded items afresh, and painting, hit testing and scrolling share its indices. Changes to the
// tree end in redraw, which brings the scroll position back into range before invalidating.
// Notifications run the parent's code in mid-operation, so expand, selectCaret and mouseDown look
// their item up again by number afterwards.
constexpr const char* kProp = "KivoTreeView";
// The side of an expand button, and the step of a level, at the screen's
// resolution.
int buttonSide() { return atScreenDpi(9) | 1; }  // odd: the plus has a middle

// A node of the tree. The pointers own nothing; deleteItem must take an item out of its parent's
// list before the map frees it, or the list would dangle.
struct Item {
  // Also the handle given to programs. 0 belongs to the invisible root alone, and the walks up the
  // parents stop on it.
  uintptr_t id = 0;
  std::string text;
  // A cChildren above 0 announces children that may not be inserted yet, so that a button is
  // offered before they exist.
  int image = 0, selImage = 0, cChildren = 0;
  LPARAM param = 0;
  UINT state = 0;
  int width = -1;  // of the text in the tree's font, measured when first needed
  Item* parent = nullptr;
  std::vector<Item*> children;
};

// State of one control. Deleting it frees the items through the map, but not the image lists or
// the font, which are only held here.
struct Tree {
  HWND hwnd = nullptr;
  Item root;  // the invisible parent of the top-level items
  std::map<uintptr_t, std::unique_ptr<Item>> items;
  // Counts up from 1 and is not wound back when items go, so a stale handle does not come to mean
  // a newer item.
  uintptr_t nextId = 1;
  // The selected item, or null. Like drop, it is a bare pointer into the map, which deleteItem
  // clears when its item goes.
  Item* caret = nullptr;
  Item* drop = nullptr;
  HIMAGELIST normal = nullptr, stateList = nullptr;
  int indent = atScreenDpi(19);
  int top = 0;   // index of the first visible row shown
  int left = 0;  // pixels scrolled to the right
  HFONT font = nullptr;
  bool focused = false;
};

// Null before WM_NCCREATE has set the property and after WM_NCDESTROY has removed it.
Tree* treeOf(HWND h) { return static_cast<Tree*>(GetPropA(h, kProp)); }

// Turns a handle into an item by looking it up, never by casting it to a pointer. A null or
// outdated handle gives null, but TVI_ROOT gives the root, which callers that need a real item
// must refuse themselves.
Item* itemOf(Tree& t, HTREEITEM h) {
  if (h == TVI_ROOT) return &t.root;
  auto it = t.items.find(uintptr_t(h));
  return it == t.items.end() ? nullptr : it->second.get();
}

// The root has id 0 and so comes out as a null handle, the same as no item.
HTREEITEM handleOf(const Item* i) { return i && i->id ? HTREEITEM(i->id) : nullptr; }

// True also for an item that merely announces children, so the parent can insert them when it is
// told of the expansion.
bool hasChildren(const Item& i) { return !i.children.empty() || i.cChildren > 0; }
bool expanded(const Item& i) { return i.state & TVIS_EXPANDED; }

// Counts the ancestors below the root: 0 for a top-level item, 1 for its child.
int depthOf(const Item& i) {
  int d = 0;
  for (const Item* p = i.parent; p && p->id; p = p->parent) ++d;
  return d;
}

// Appends in display order, each item before its children. A collapsed item ends the descent, so
// expanded items beneath it stay out.
void collectVisible(const Item& from, std::vector<Item*>& out) {
  for (Item* c : from.children) {
    out.push_back(c);
    if (expanded(*c)) collectVisible(*c, out);
  }
}

// The rows as if the window were tall enough for all of them; a row's place in the list is the
// index that top counts in. The list is rebuilt on each call and goes stale as soon as an item is
// inserted, deleted, expanded or collapsed.
std::vector<Item*> visibleRows(Tree& t) {
  std::vector<Item*> rows;
  collectVisible(t.root, rows);
  return rows;
}

// The tallest of the text line and the image, each with 2 pixels to spare, and 16. A 13 pixel line
// with a 16 pixel image gives max(15, 18) = 18.
int rowHeight(Tree& t) {
  int h = lineHeight(t.hwnd, t.font) + 2;
  int cx = 0, cy = 0;
  if (t.normal && ImageList_GetIconSize(t.normal, &cx, &cy)) h = std::max(h, cy + 2);
  return std::max(h, 16);
}

// Counts whole rows only, so 200 pixels at 18 a row make 11. It is at least 1 even for an empty
// client area, which keeps paging and scroll ranges usable.
int pageRows(Tree& t) {
  RECT r;
  GetClientRect(t.hwnd, &r);
  return std::max(1, int((r.bottom - r.top) / rowHeight(t)));
}

// The number of indents before a row. With TVS_LINESATROOT everything moves one step right, which
// makes room for buttons on the top-level items.
int levelOf(Tree& t, const Item& i) {
  DWORD style = DWORD(GetWindowLongA(t.hwnd, GWL_STYLE));
  return depthOf(i) + ((style & TVS_LINESATROOT) ? 1 : 0);
}

// Measures on the first call and keeps the result in the item; the const_cast is there for that
// cache alone. Whatever changes the text or the font must set width back to -1, as applyItem and
// WM_SETFONT do.
int textWidth(Tree& t, const Item& i) {
  if (i.width >= 0) return i.width;
  HDC dc = GetDC(t.hwnd);
  SIZE sz{0, 0};
  if (dc) {
    FontIn f(dc, t.font);
    GetTextExtentPoint32A(dc, i.text.c_str(), int(i.text.size()), &sz);
    ReleaseDC(t.hwnd, dc);
  }
  const_cast<Item&>(i).width = sz.cx;
  return sz.cx;
}

// Where a row's parts lie in the client area, the horizontal scroll taken
// off (so parts scrolled out lie left of 0).
struct RowGeometry {
  bool button;  // a place for an expand button: the item has a parent or lines at the root
  int buttonX;  // its centre
  bool icon;    // an image list is set
  int iconX;
  int textX, textRight;
};

// The one source of horizontal positions for painting, hit testing and item rectangles, so that
// what is clicked matches what is drawn. With indent 19, level 2, no scroll and a 16 pixel image:
// x is 38, the button's centre 29, the icon at 40 and the text at 38 + 19 + 2 = 59.
RowGeometry geometry(Tree& t, const Item& i) {
  RowGeometry g{};
  int level = levelOf(t, i);
  int x = level * t.indent - t.left;
  g.button = level >= 1;
  g.buttonX = x - t.indent / 2;
  int cx = 0, cy = 0;
  g.icon = t.normal && ImageList_GetIconSize(t.normal, &cx, &cy);
  g.iconX = x + 2;
  if (g.icon) x += cx + 3;
  g.textX = x + 2;
  g.textRight = g.textX + textWidth(t, i) + 4;
  return g;
}

bool scrollsSideways(Tree& t) { return !(DWORD(GetWindowLongA(t.hwnd, GWL_STYLE)) & TVS_NOHSCROLL); }

// The width the shown rows need, measured from the unscrolled left edge.
int contentWidth(Tree& t, const std::vector<Item*>& rows) {
  int width = 0;
  // geometry has already taken the scroll off, so it is added back; otherwise the width would
  // shrink as the user scrolls right.
  for (Item* i : rows) width = std::max(width, geometry(t, *i).textRight + t.left);
  return width;
}

int clientWidth(Tree& t) {
  RECT r;
  GetClientRect(t.hwnd, &r);
  return std::max(1, int(r.right - r.left));
}

// Brings both scroll positions into range and sets the bars to match. Other code may therefore
// store any top or left, as long as this runs before the next paint.
void updateScrollBar(Tree& t) {
  auto shown = visibleRows(t);
  int rows = int(shown.size()), page = pageRows(t);
  // The last page stays full: 30 rows with a page of 10 allow a top of 20 at most. When all rows
  // fit, top is forced to 0.
  int maxTop = std::max(0, rows - page);
  t.top = std::clamp(t.top, 0, maxTop);
  setScrollShown(t.hwnd, SB_VERT, rows, page, t.top);
  // Long names and deep folders scroll sideways rather than being cut.
  int width = scrollsSideways(t) ? contentWidth(t, shown) : 0, client = clientWidth(t);
  // With TVS_NOHSCROLL the width is 0, so left always returns to 0.
  t.left = std::clamp(t.left, 0, std::max(0, width - client));
  setScrollShown(t.hwnd, SB_HORZ, width, client, t.left);
}

void redraw(Tree& t) {
  updateScrollBar(t);
  InvalidateRect(t.hwnd, nullptr, TRUE);
}

// Describes an item for a notification; null gives an all-zero structure. The text is lent, not
// copied, so the pointer holds only while the item lives and its text is unchanged.
void fillItem(const Item* i, TVITEMA& out) {
  out = TVITEMA{};
  if (!i) return;
  out.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_TEXT | TVIF_CHILDREN;
  out.hItem = handleOf(i);
  out.state = i->state;
  out.stateMask = 0xFFFF;
  out.lParam = i->param;
  out.iImage = i->image;
  out.iSelectedImage = i->selImage;
  out.cChildren = hasChildren(*i) ? 1 : 0;
  out.pszText = const_cast<char*>(i->text.c_str());
}

// Sends one tree notification and returns the parent's answer, which expand and selectCaret read
// as a refusal when it is nonzero. Either item may be null.
LRESULT notifyTree(Tree& t, UINT code, UINT action, const Item* oldItem, const Item* newItem) {
  NMTREEVIEWA nm{};
  nm.action = action;
  fillItem(oldItem, nm.itemOld);
  fillItem(newItem, nm.itemNew);
  return notifyParent(t.hwnd, nm.hdr, code);
}

// Deletes the subtree bottom up, last child first: for A with children B and C the parent hears of
// C, B, then A. Each notice goes out while the item is still in the map, so its handle and param
// can still be used. The caller must redraw, and must not pass the root.
void deleteItem(Tree& t, Item* i) {
  while (!i->children.empty()) deleteItem(t, i->children.back());
  notifyTree(t, TVN_DELETEITEM, 0, i, nullptr);
  if (t.caret == i) t.caret = nullptr;
  if (t.drop == i) t.drop = nullptr;
  if (Item* p = i->parent) p->children.erase(std::find(p->children.begin(), p->children.end(), i));
  // Last, because this frees the item that the lines above still use.
  t.items.erase(i->id);
}

// Copies just the fields named in the mask, for both insertion and TVM_SETITEMA. A null text
// becomes an empty one.
void applyItem(Item& i, const TVITEMA& in) {
  if (in.mask & TVIF_TEXT) {
    i.text = in.pszText ? in.pszText : "";
    i.width = -1;
  }
  if (in.mask & TVIF_IMAGE) i.image = in.iImage;
  if (in.mask & TVIF_SELECTEDIMAGE) i.selImage = in.iSelectedImage;
  if (in.mask & TVIF_PARAM) i.param = in.lParam;
  if (in.mask & TVIF_CHILDREN) i.cChildren = in.cChildren;
  // Bits outside stateMask are kept: state 0x22 with mask 0x20 and a new state of 0 becomes 0x02.
  if (in.mask & TVIF_STATE) i.state = (i.state & ~in.stateMask) | (in.state & in.stateMask);
}

// Ignores case first and lets case decide only between texts otherwise equal, so "ABC" comes
// before "abc" and 0 means identical texts.
int compareText(const Item* a, const Item* b) {
  int c = strcasecmp(a->text.c_str(), b->text.c_str());
  return c ? c : strcmp(a->text.c_str(), b->text.c_str());
}

HTREEITEM insertItem(Tree& t, const TVINSERTSTRUCTA& in) {
  // No parent given means the top level, but a handle that is not in the table refuses the
  // insertion.
  Item* parent = in.hParent ? itemOf(t, in.hParent) : &t.root;
  if (!parent) return nullptr;
  auto item = std::make_unique<Item>();
  item->id = t.nextId++;
  item->parent = parent;
  applyItem(*item, in.item);
  // A new item never starts selected, since the selection goes with t.caret, which insertion
  // leaves alone. The expanded bit survives only if the caller asked for it and applyItem took it
  // over.
  item->state &= ~(TVIS_SELECTED | TVIS_EXPANDED | TVIS_EXPANDEDONCE) | (in.item.state & TVIS_EXPANDED);
  Item* raw = item.get();
  auto& kids = parent->children;
  HTREEITEM after = in.hInsertAfter;
  if (after == TVI_FIRST) {
    kids.insert(kids.begin(), raw);
  } else if (after == TVI_SORT) {
    // Goes in before the first sibling that sorts after it, so equal texts keep their order of
    // arrival. The result is sorted only if the siblings already were.
    auto at = std::find_if(kids.begin(), kids.end(), [&](Item* k) { return compareText(raw, k) < 0; });
    kids.insert(at, raw);
  } else {
    // A handle that is unknown, or that belongs to an item under another parent, is not found
    // among the siblings, and the item then goes last.
    Item* prev = after && after != TVI_LAST ? itemOf(t, after) : nullptr;
    auto at = prev ? std::find(kids.begin(), kids.end(), prev) : kids.end();
    kids.insert(at == kids.end() ? kids.end() : at + 1, raw);
  }
  t.items[raw->id] = std::move(item);
  redraw(t);
  return HTREEITEM(raw->id);
}

// Expands or collapses; the parent hears of it when notify is set and may
// stop an expansion by answering nonzero.
BOOL expand(Tree& t, Item* i, UINT code, bool notify) {
  if (!i || i == &t.root) return FALSE;
  // Keeps the action and drops flags such as TVE_COLLAPSERESET, which is tested on code itself. A
  // toggle is then settled into one of the two plain actions, which is also what the parent is
  // told.
  UINT what = code & TVE_TOGGLE;
  if (what == TVE_TOGGLE) what = expanded(*i) ? TVE_COLLAPSE : TVE_EXPAND;
  if (what == TVE_EXPAND) {
    if (expanded(*i)) return TRUE;
    if (!hasChildren(*i)) return FALSE;
  } else if (what == TVE_COLLAPSE) {
    // An item already collapsed is normally done, but with TVE_COLLAPSERESET its children still
    // have to be deleted.
    if (!expanded(*i) && !(code & TVE_COLLAPSERESET)) return TRUE;
  } else {
    return FALSE;
  }
  // Kept as a number, because the pointer may not outlive the notification.
  uintptr_t id = i->id;
  if (notify && notifyTree(t, TVN_ITEMEXPANDING, what, nullptr, i)) return FALSE;
  i = itemOf(t, HTREEITEM(id));  // the parent may have changed the tree
  if (!i) return FALSE;
  if (what == TVE_EXPAND) {
    i->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
  } else {
    i->state &= ~TVIS_EXPANDED;
    if (code & TVE_COLLAPSERESET) {
      while (!i->children.empty()) deleteItem(t, i->children.back());
      // With the children gone, the next TVM_EXPAND counts as a first one again and notifies the
      // parent, which can then refill the item.
      i->state &= ~TVIS_EXPANDEDONCE;
    }
  }
  redraw(t);
  if (notify) notifyTree(t, TVN_ITEMEXPANDED, what, nullptr, i);
  return TRUE;
}

// Opens the collapsed ancestors from the top down, then scrolls no further than needed. The parent
// may refuse an expansion; the item then has no row and nothing scrolls.
void ensureVisible(Tree& t, Item* i) {
  std::vector<Item*> chain;
  for (Item* p = i->parent; p && p->id; p = p->parent) chain.push_back(p);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (!expanded(**it)) expand(t, *it, TVE_EXPAND, true);
  auto rows = visibleRows(t);
  int index = int(std::find(rows.begin(), rows.end(), i) - rows.begin());
  if (index >= int(rows.size())) return;
  int page = pageRows(t);
  if (index < t.top) t.top = index;
  else if (index >= t.top + page) t.top = index - page + 1;
  if (scrollsSideways(t)) {
    // The label comes into view, its start first when it is wider.
    RowGeometry g = geometry(t, *i);
    // Both edges are measured from the unscrolled left, so they stay valid while t.left changes
    // below. For a label from 40 to 180 in a width of 100, the first test sets left to 80 and the
    // second brings it back to 40.
    int from = (g.icon ? g.iconX : g.textX - 2) + t.left, to = g.textRight + t.left, width = clientWidth(t);
    if (to - t.left > width) t.left = to - width;
    if (from < t.left) t.left = from;
  }
  redraw(t);
}

// Moves the selection, or clears it when i is null. The parent is asked first and may refuse with
// a nonzero answer. Selecting the current item again notifies nobody and just scrolls it into
// view.
BOOL selectCaret(Tree& t, Item* i, UINT action) {
  if (i == t.caret) {
    if (i) ensureVisible(t, i);
    return TRUE;
  }
  Item* old = t.caret;
  uintptr_t id = i ? i->id : 0;
  if (notifyTree(t, TVN_SELCHANGING, action, old, i)) return FALSE;
  // The parent may have deleted the item while answering, so it is looked up again before use.
  i = id ? itemOf(t, HTREEITEM(id)) : nullptr;
  if (id && !i) return FALSE;
  // Reads t.caret afresh rather than old, since a deletion during the notification sets it to
  // null.
  if (t.caret) t.caret->state &= ~TVIS_SELECTED;
  t.caret = i;
  if (i) {
    i->state |= TVIS_SELECTED;
    ensureVisible(t, i);
  }
  redraw(t);
  notifyTree(t, TVN_SELCHANGED, action, old, t.caret);
  return TRUE;
}

// The item step places away under the same parent, or null past either end. The root has no parent
// and so no siblings.
Item* sibling(Item* i, int step) {
  if (!i || !i->parent) return nullptr;
  auto& kids = i->parent->children;
  auto at = std::find(kids.begin(), kids.end(), i) - kids.begin() + step;
  return at >= 0 && at < long(kids.size()) ? kids[size_t(at)] : nullptr;
}

// The first switch serves requests about the tree as a whole, which need no item; those in the
// second start from i. The root is allowed there, and TVGN_CHILD on it gives the first top-level
// item.
Item* nextItem(Tree& t, Item* i, UINT code) {
  switch (code) {
    case TVGN_ROOT: return t.root.children.empty() ? nullptr : t.root.children.front();
    case TVGN_CARET: return t.caret;
    case TVGN_DROPHILITE: return t.drop;
    case TVGN_FIRSTVISIBLE: {
      auto rows = visibleRows(t);
      return t.top < int(rows.size()) ? rows[size_t(t.top)] : nullptr;
    }
    // The last row of the expanded tree, whether or not it is scrolled into the window.
    case TVGN_LASTVISIBLE: {
      auto rows = visibleRows(t);
      return rows.empty() ? nullptr : rows.back();
    }
  }
  if (!i) return nullptr;
  switch (code) {
    case TVGN_NEXT: return sibling(i, 1);
    case TVGN_PREVIOUS: return sibling(i, -1);
    case TVGN_PARENT: return i->parent && i->parent->id ? i->parent : nullptr;
    case TVGN_CHILD: return i->children.empty() ? nullptr : i->children.front();
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
      auto rows = visibleRows(t);
      auto at = std::find(rows.begin(), rows.end(), i) - rows.begin();
      // An item under a collapsed parent has no row, hence no visible neighbour.
      if (at >= long(rows.size())) return nullptr;
      at += code == TVGN_NEXTVISIBLE ? 1 : -1;
      return at >= 0 && at < long(rows.size()) ? rows[size_t(at)] : nullptr;
    }
  }
  return nullptr;
}

// Finds the item under a point and the part that was hit. Outside the client area only the
// direction flags are set, and two may combine at a corner; inside, exactly one flag is set.
void hitTest(Tree& t, TVHITTESTINFO& info) {
  info.hItem = nullptr;
  RECT r;
  GetClientRect(t.hwnd, &r);
  POINT p = info.pt;
  info.flags = 0;
  if (p.y < 0) info.flags |= TVHT_ABOVE;
  if (p.y >= r.bottom) info.flags |= TVHT_BELOW;
  if (p.x < 0) info.flags |= TVHT_TOLEFT;
  if (p.x >= r.right) info.flags |= TVHT_TORIGHT;
  if (info.flags) return;
  auto rows = visibleRows(t);
  // With rows 18 high and top 3, a y of 40 lands on row 3 + 2 = 5.
  int index = t.top + p.y / rowHeight(t);
  if (index >= int(rows.size())) {
    info.flags = TVHT_NOWHERE;
    return;
  }
  Item* i = rows[size_t(index)];
  info.hItem = handleOf(i);
  RowGeometry g = geometry(t, *i);
  DWORD style = DWORD(GetWindowLongA(t.hwnd, GWL_STYLE));
  // A button counts only where one is drawn, with a pixel of grace on each side: a side of 9
  // accepts 5 pixels either way from the centre. Height is not checked, so the whole row height
  // works.
  if (g.button && (style & TVS_HASBUTTONS) && hasChildren(*i) && std::abs(p.x - g.buttonX) <= buttonSide() / 2 + 1)
    info.flags = TVHT_ONITEMBUTTON;
  else if (g.icon && p.x >= g.iconX && p.x < g.textX - 2)
    info.flags = TVHT_ONITEMICON;
  else if (p.x >= g.textX && p.x < g.textRight)
    info.flags = TVHT_ONITEMLABEL;
  else
    info.flags = p.x < (g.icon ? g.iconX : g.textX) ? TVHT_ONITEMINDENT : TVHT_ONITEMRIGHT;
}

// Fails for null, for the root and for items under a collapsed parent, as none has a row. An item
// merely scrolled away still gets a rectangle, which may lie above 0 or below the client area.
BOOL itemRect(Tree& t, Item* i, bool textOnly, RECT* out) {
  auto rows = visibleRows(t);
  auto at = std::find(rows.begin(), rows.end(), i) - rows.begin();
  if (!i || at >= long(rows.size())) return FALSE;
  int h = rowHeight(t);
  RECT client;
  GetClientRect(t.hwnd, &client);
  int y = int(at - t.top) * h;
  if (textOnly) {
    RowGeometry g = geometry(t, *i);
    *out = RECT{g.textX - 2, y, g.textRight, y + h};
  } else {
    *out = RECT{0, y, client.right, y + h};
  }
  return TRUE;
}

void sortChildren(Item* i, bool recurse, const std::function<bool(Item*, Item*)>& less) {
  // The sort is stable, so items that compare equal keep their present order.
  std::stable_sort(i->children.begin(), i->children.end(), less);
  if (recurse)
    for (Item* c : i->children) sortChildren(c, true, less);
}

// Draws from the first shown row until one starts below the client area, so a partly visible last
// row is included. In each row the lines come first, and the button is then filled over their
// crossing.
void paint(Tree& t, HDC dc) {
  RECT client;
  GetClientRect(t.hwnd, &client);
  ctlFill(dc, client, GetSysColor(COLOR_WINDOW));
  FontIn f(dc, t.font);
  DWORD style = DWORD(GetWindowLongA(t.hwnd, GWL_STYLE));
  auto rows = visibleRows(t);
  int h = rowHeight(t);
  COLORREF lineColor = GetSysColor(COLOR_BTNSHADOW);
  for (int r = t.top; r < int(rows.size()); ++r) {
    int y = (r - t.top) * h;
    if (y >= client.bottom) break;
    Item& i = *rows[size_t(r)];
    RowGeometry g = geometry(t, i);
    int mid = y + h / 2;
    if ((style & TVS_HASLINES) && g.button) {
      // The stroke to this item, the one on to its next sibling, and the
      // strokes of the ancestors that have siblings below.
      ctlLine(dc, lineColor, g.buttonX, mid, g.buttonX + t.indent / 2 + 1, mid, PS_DOT);
      ctlLine(dc, lineColor, g.buttonX, y, g.buttonX, sibling(&i, 1) ? y + h : mid + 1, PS_DOT);
      // One indent left is the parent's button column: from 29 with indent 19 it is 10. The loop
      // goes a column left for each ancestor and stops at the tree's left edge, as top-level items
      // without TVS_LINESATROOT have no column.
      int x = g.buttonX - t.indent;
      for (Item* p = i.parent; p && p->id && x >= -t.left; p = p->parent, x -= t.indent)
        if (sibling(p, 1)) ctlLine(dc, lineColor, x, y, x, y + h, PS_DOT);
    }
    if ((style & TVS_HASBUTTONS) && g.button && hasChildren(i)) {
      int half = buttonSide() / 2;
      // Right and bottom are exclusive, hence the + 1: with half 4 the box spans 9 pixels, with
      // the centre in the middle.
      RECT b{g.buttonX - half, mid - half, g.buttonX + half + 1, mid + half + 1};
      ctlFill(dc, b, GetSysColor(COLOR_WINDOW));
      HBRUSH frame = CreateSolidBrush(lineColor);
      FrameRect(dc, &b, frame);
      DeleteObject(frame);
      ctlLine(dc, 0, b.left + 2, mid, b.right - 2, mid);
      // The upright stroke turns the minus into a plus and is drawn only while collapsed.
      if (!expanded(i)) ctlLine(dc, 0, g.buttonX, b.top + 2, g.buttonX, b.bottom - 2);
    }
    // Without focus the selection is hidden unless TVS_SHOWSELALWAYS is set. The icon below goes
    // by the state bit alone and keeps its selected image.
    bool selected = (i.state & TVIS_SELECTED) && (t.focused || (style & TVS_SHOWSELALWAYS));
    if (g.icon) {
      int cx = 0, cy = 0;
      ImageList_GetIconSize(t.normal, &cx, &cy);
      ImageList_Draw(t.normal, (i.state & TVIS_SELECTED) ? i.selImage : i.image, dc, g.iconX, y + (h - cy) / 2,
                     ILD_TRANSPARENT);
    }
    RECT label{g.textX - 2, y, g.textRight, y + h};
    bool hilite = selected || &i == t.drop;
    // Without focus a selection turns to the button face colour, while a drop target is
    // highlighted fully in either case.
    if (hilite) ctlFill(dc, label, GetSysColor(t.focused || &i == t.drop ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    RECT text{g.textX, y, g.textRight, y + h};
    cellText(dc, i.text, text,
             GetSysColor(hilite && (t.focused || &i == t.drop) ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    if (&i == t.caret && t.focused) DrawFocusRect(dc, &label);
  }
}

void scrollTo(Tree& t, int top) {
  t.top = top;
  redraw(t);
}

// Tells the parent of the key, then moves the caret or opens and closes items. The parent's answer
// is not used, and the rows are gathered after it so that changes it made are seen.
LRESULT keyDown(Tree& t, int vk) {
  NMHDR hdr{};
  struct {
    // The header must stay first, as the parent gets a pointer to it and reaches the key from
    // there.
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
  } key{};
  key.wVKey = WORD(vk);
  notifyParent(t.hwnd, key.hdr, TVN_KEYDOWN);
  auto rows = visibleRows(t);
  Item* c = t.caret;
  // -1 without a caret, so that the down key then picks row 0.
  auto at = c ? std::find(rows.begin(), rows.end(), c) - rows.begin() : -1;
  auto pick = [&](long index) {
    if (rows.empty()) return;
    // Keeps the keys free of range checks: a step past either end stops at the first or last row.
    index = std::clamp(index, 0L, long(rows.size()) - 1);
    selectCaret(t, rows[size_t(index)], TVC_BYKEYBOARD);
  };
  switch (vk) {
    case VK_UP: pick(at <= 0 ? 0 : at - 1); break;
    case VK_DOWN: pick(at + 1); break;
    case VK_HOME: pick(0); break;
    case VK_END: pick(long(rows.size()) - 1); break;
    // Pages overlap by one row: from row 20 with a page of 10, page up goes to 11 and page down to
    // 29.
    case VK_PRIOR: pick(at - pageRows(t) + 1); break;
    case VK_NEXT: pick(at + pageRows(t) - 1); break;
    // Right opens a closed item and, once it is open, steps to its first child. Left does the
    // reverse, closing first and then stepping to the parent.
    case VK_RIGHT:
      if (c && hasChildren(*c) && !expanded(*c)) expand(t, c, TVE_EXPAND, true);
      else if (c && expanded(*c) && !c->children.empty()) selectCaret(t, c->children.front(), TVC_BYKEYBOARD);
      break;
    case VK_LEFT:
      if (c && expanded(*c)) expand(t, c, TVE_COLLAPSE, true);
      else if (c && c->parent && c->parent->id) selectCaret(t, c->parent, TVC_BYKEYBOARD);
      break;
    case 0x6B:  // the keypad's plus
      if (c) expand(t, c, TVE_EXPAND, true);
      break;
    case 0x6D:  // the keypad's minus
      if (c) expand(t, c, TVE_COLLAPSE, true);
      break;
    case VK_RETURN: notifyParent(t.hwnd, hdr, NM_RETURN); break;
    default: return 1;
  }
  return 0;
}

// Takes the focus, then acts on the part hit. A button toggles on a double click as well, so rapid
// presses all count. A press in the indent does nothing and is not reported.
LRESULT mouseDown(Tree& t, LPARAM lParam, bool dbl) {
  if (GetFocus() != t.hwnd) SetFocus(t.hwnd);
  TVHITTESTINFO info{POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, 0, nullptr};
  hitTest(t, info);
  Item* i = itemOf(t, info.hItem);
  NMHDR hdr{};
  if (i && info.flags == TVHT_ONITEMBUTTON) {
    expand(t, i, TVE_TOGGLE, true);
  } else if (i && (info.flags & (TVHT_ONITEM | TVHT_ONITEMRIGHT))) {
    // A nonzero answer cancels the usual action; otherwise the item is looked up again, as the
    // parent may have deleted it.
    if (notifyParent(t.hwnd, hdr, dbl ? NM_DBLCLK : NM_CLICK)) return 0;
    i = itemOf(t, info.hItem);
    if (!i) return 0;
    if (dbl) expand(t, i, TVE_TOGGLE, true);
    else selectCaret(t, i, TVC_BYMOUSE);
  }
  return 0;
}

// The window procedure. Creation comes before the null check because no Tree exists yet, and
// destruction removes the property before deleting, so later messages go to DefWindowProcA.
LRESULT treeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Tree* t = treeOf(hwnd);
  if (message == WM_NCCREATE) {
    auto* fresh = new Tree;
    fresh->hwnd = hwnd;
    SetPropA(hwnd, kProp, fresh);
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  if (message == WM_NCDESTROY && t) {
    RemovePropA(hwnd, kProp);
    delete t;
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  if (!t) return DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
    case TVM_INSERTITEMA: return lParam ? LRESULT(insertItem(*t, *reinterpret_cast<TVINSERTSTRUCTA*>(lParam))) : 0;
    case TVM_DELETEITEM: {
      HTREEITEM h = HTREEITEM(lParam);
      // No handle, like TVI_ROOT, empties the whole tree, with a notice for each item.
      if (!h || h == TVI_ROOT) {
        while (!t->root.children.empty()) deleteItem(*t, t->root.children.back());
        t->top = 0;
      } else {
        Item* i = itemOf(*t, h);
        if (!i) return FALSE;
        deleteItem(*t, i);
      }
      redraw(*t);
      return TRUE;
    }
    case TVM_EXPAND: {
      Item* i = itemOf(*t, HTREEITEM(lParam));
      // Told to the parent only the first time, as a program that expands
      // an item knows it already.
      return i ? expand(*t, i, UINT(wParam), !(i->state & TVIS_EXPANDEDONCE)) : FALSE;
    }
    case TVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r) return FALSE;
      HTREEITEM h;
      // The caller passes the item's handle in the first bytes of the rectangle, so it is copied
      // out before itemRect overwrites them.
      std::memcpy(&h, r, sizeof h);
      return itemRect(*t, itemOf(*t, h), wParam != 0, r);
    }
    case TVM_GETCOUNT: return LRESULT(t->items.size());
    case TVM_GETINDENT: return t->indent;
    case TVM_SETINDENT:
      t->indent = std::max(int(wParam), 8);
      redraw(*t);
      return 0;
    case TVM_GETIMAGELIST: return LRESULT(wParam == TVSIL_STATE ? t->stateList : t->normal);
    case TVM_SETIMAGELIST: {
      HIMAGELIST& slot = wParam == TVSIL_STATE ? t->stateList : t->normal;
      HIMAGELIST old = slot;
      slot = HIMAGELIST(lParam);
      redraw(*t);
      return LRESULT(old);
    }
    case TVM_GETNEXTITEM: {
      HTREEITEM h = HTREEITEM(lParam);
      Item* from = h ? itemOf(*t, h) : nullptr;
      // An outdated handle is an error, not the same as none, even for requests that need no item.
      if (h && !from) return 0;
      return LRESULT(handleOf(nextItem(*t, from, UINT(wParam))));
    }
    case TVM_SELECTITEM: {
      HTREEITEM h = HTREEITEM(lParam);
      Item* i = h ? itemOf(*t, h) : nullptr;
      if (h && !i) return FALSE;
      switch (wParam) {
        case TVGN_CARET: return selectCaret(*t, i, TVC_UNKNOWN);
        case TVGN_DROPHILITE:
          t->drop = i;
          redraw(*t);
          return TRUE;
        case TVGN_FIRSTVISIBLE: {
          if (!i) return FALSE;
          // The ancestors must be open before the row is looked for. scrollTo then puts that row
          // first, except near the end, where top is held back: row 25 of 30 with a page of 10
          // leaves top at 20.
          ensureVisible(*t, i);
          auto rows = visibleRows(*t);
          scrollTo(*t, int(std::find(rows.begin(), rows.end(), i) - rows.begin()));
          return TRUE;
        }
      }
      return FALSE;
    }
    case TVM_GETITEMA:
    case TVM_SETITEMA: {
      auto* in = reinterpret_cast<TVITEMA*>(lParam);
      Item* i = in ? itemOf(*t, in->hItem) : nullptr;
      if (!i || i == &t->root) return FALSE;
      if (message == TVM_SETITEMA) {
        applyItem(*i, *in);
        redraw(*t);
        return TRUE;
      }
      if ((in->mask & TVIF_TEXT) && in->pszText && in->cchTextMax > 0) {
        // One place is kept for the terminator: a buffer of 5 receives "fold" from "folder".
        size_t n = std::min(i->text.size(), size_t(in->cchTextMax - 1));
        std::memcpy(in->pszText, i->text.data(), n);
        in->pszText[n] = '\0';
      }
      if (in->mask & TVIF_IMAGE) in->iImage = i->image;
      if (in->mask & TVIF_SELECTEDIMAGE) in->iSelectedImage = i->selImage;
      if (in->mask & TVIF_PARAM) in->lParam = i->param;
      if (in->mask & TVIF_CHILDREN) in->cChildren = hasChildren(*i) ? 1 : 0;
      if (in->mask & TVIF_STATE) in->state = i->state & in->stateMask;
      return TRUE;
    }
    case TVM_EDITLABELA:
    case TVM_GETEDITCONTROL:
    case TVM_CREATEDRAGIMAGE:
    case TVM_ENDEDITLABELNOW: return 0;  // label editing and drag images are not offered
    case TVM_GETISEARCHSTRINGA:
      if (lParam) *reinterpret_cast<char*>(lParam) = '\0';
      return 0;
    case TVM_GETVISIBLECOUNT: return pageRows(*t);
    case TVM_ENSUREVISIBLE: {
      Item* i = itemOf(*t, HTREEITEM(lParam));
      if (!i || i == &t->root) return FALSE;
      ensureVisible(*t, i);
      return TRUE;
    }
    case TVM_HITTEST: {
      auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
      if (!info) return 0;
      hitTest(*t, *info);
      return LRESULT(info->hItem);
    }
    case TVM_SORTCHILDREN:
    case TVM_SORTCHILDRENCB: {
      Item* i = nullptr;
      std::function<bool(Item*, Item*)> less;
      if (message == TVM_SORTCHILDREN) {
        i = lParam ? itemOf(*t, HTREEITEM(lParam)) : &t->root;
        less = [](Item* a, Item* b) { return compareText(a, b) < 0; };
      } else {
        auto* cb = reinterpret_cast<TVSORTCB*>(lParam);
        if (!cb || !cb->lpfnCompare) return FALSE;
        i = cb->hParent ? itemOf(*t, cb->hParent) : &t->root;
        // cb is the caller's structure, captured by pointer; that holds because the sorting is
        // over before this message returns.
        less = [cb](Item* a, Item* b) { return cb->lpfnCompare(a->param, b->param, cb->lParam) < 0; };
      }
      if (!i) return FALSE;
      sortChildren(i, wParam != 0, less);
      redraw(*t);
      return TRUE;
    }
    case WM_SETFONT:
      t->font = HFONT(wParam);
      // Old widths belong to the old font, and they must be reset before the redraw, which
      // measures again for the scroll bar.
      for (auto& [id, item] : t->items) item->width = -1;
      if (lParam) redraw(*t);
      return 0;
    case WM_GETFONT: return LRESULT(t->font);
    // In a dialog the arrow keys would otherwise move between controls and not reach keyDown.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      t->focused = message == WM_SETFOCUS;
      // The colours of the selection and the focus rectangle depend on focused.
      InvalidateRect(hwnd, nullptr, TRUE);
      NMHDR hdr{};
      notifyParent(hwnd, hdr, t->focused ? NM_SETFOCUS : NM_KILLFOCUS);
      return 0;
    }
    case WM_KEYDOWN: return keyDown(*t, int(wParam));
    case WM_LBUTTONDOWN: return mouseDown(*t, lParam, false);
    case WM_LBUTTONDBLCLK: return mouseDown(*t, lParam, true);
    case WM_VSCROLL: {
      // The count includes items under collapsed parents and so may exceed the rows; the redraw in
      // scrollTo brings top back into range.
      scrollTo(*t, scrolledTop(wParam, t->top, pageRows(*t), int(t->items.size())));
      return 0;
    }
    case WM_HSCROLL: {
      int step = std::max(8, t->indent), page = clientWidth(*t);
      int left = t->left;
      switch (LOWORD(wParam)) {
        case SB_LINELEFT: left -= step; break;
        case SB_LINERIGHT: left += step; break;
        case SB_PAGELEFT: left -= page; break;
        case SB_PAGERIGHT: left += page; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: left = short(HIWORD(wParam)); break;
        case SB_LEFT: left = 0; break;
        // Deliberately beyond the last position; the clamp leaves the content's right edge at the
        // window's.
        case SB_RIGHT: left = contentWidth(*t, visibleRows(*t)); break;
      }
      t->left = left;  // kept in range by the redraw
      redraw(*t);
      return 0;
    }
    case WM_SIZE: updateScrollBar(*t); return 0;
    // paint fills the entire client area itself, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      paint(*t, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

namespace kivo::ui {
// Gives access to the procedure from outside the unnamed namespace. As its state hangs on each
// window, the one procedure serves any number of trees.
WNDPROC treeViewProc() { return treeProc; }
}  // namespace kivo::ui
