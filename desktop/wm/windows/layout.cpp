// The window manager's answers to drawing: where a window draws and which
// top-level window shows at a point.
#include "desktop/gdi/screen.h"

#include <mutex>

#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

namespace kivo::ui {
namespace {

RECT screenRectOf(const Window& w) {
  POINT p = w.parent ? clientOrigin(*w.parent) : POINT{0, 0};
  RECT r = w.rect;
  OffsetRect(&r, p.x, p.y);
  return r;
}

RECT clientScreenRect(const Window& w) {
  POINT o = clientOrigin(w);
  RECT c = clientArea(w);
  return RECT{o.x, o.y, o.x + c.right - c.left, o.y + c.bottom - c.top};
}

// Where a window may draw, in screen coordinates: its area inside every
// ancestor's client area, less the visible children that WS_CLIPCHILDREN
// keeps out and the siblings above it (its own or an ancestor's) that
// WS_CLIPSIBLINGS keeps out. Top-level windows have surfaces of their own
// and so never clip each other.
Region visibleArea(const Window& w, bool client) {
  Region vis(client ? clientScreenRect(w) : screenRectOf(w));
  if (client && (w.style & WS_CLIPCHILDREN))
    for (const Window* c : w.children)
      if (c->style & WS_VISIBLE) vis = Region::combine(vis, Region(screenRectOf(*c)), RGN_DIFF);
  for (const Window* cur = &w; cur->parent && cur->parent != desktop(); cur = cur->parent) {
    const Window* p = cur->parent;
    vis = Region::combine(vis, Region(clientScreenRect(*p)), RGN_AND);
    if (cur->style & WS_CLIPSIBLINGS)
      for (const Window* sib : p->children) {
        if (sib == cur) break;  // the rest lie below
        if (sib->style & WS_VISIBLE) vis = Region::combine(vis, Region(screenRectOf(*sib)), RGN_DIFF);
      }
  }
  return vis;
}

bool whereWindowDraws(HWND hwnd, bool client, const char* call, DrawingArea* out) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = ownWindow(hwnd, call);
  if (!w) return false;
  const Window* top = w;
  while (top->parent && top->parent != desktop()) top = top->parent;
  RECT area = client ? clientScreenRect(*w) : screenRectOf(*w);
  out->top = top->handle;
  out->origin = POINT{area.left - top->rect.left, area.top - top->rect.top};
  out->bounds = RECT{0, 0, area.right - area.left, area.bottom - area.top};
  out->vis = visibleArea(*w, client);
  out->vis.offset(-area.left, -area.top);
  return true;
}

bool liveWindowRect(HWND hwnd, RECT* rect) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = findWindow(hwnd);
  if (!w || w == desktop()) return false;
  if (rect) *rect = w->rect;
  return true;
}

HWND shownTopLevelAt(POINT p, RECT* rect) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  for (Window* t : desktop()->children) {
    if (!(t->style & WS_VISIBLE) || t->minimized || !PtInRect(&t->rect, p)) continue;
    *rect = t->rect;
    return t->handle;
  }
  return nullptr;
}

struct InstallLayout {
  InstallLayout() { setWindowLayout(WindowLayout{&whereWindowDraws, &liveWindowRect, &shownTopLevelAt}); }
} installLayout;

}  // namespace
}  // namespace kivo::ui
