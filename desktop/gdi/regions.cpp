// Regions and drawing with them.
#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "desktop/gdi/fonts.h"
#include "desktop/gdi/gdi.h"
#include "desktop/gdi/gdistate.h"
#include "desktop/gdi/printing.h"
#include "desktop/gdi/rects.h"
#include "desktop/gdi/region.h"
#include "desktop/kernel/kernel.h"

using namespace kivo::ui;
using namespace kivo::ui::gdi;

namespace {
// Stores the region as a new object. The caller owns the handle and ends it with DeleteObject, as
// FrameRgn does.
HRGN addRegion(Region r) {
  GDI_LOCK;
  Object o{Kind::Region};
  o.region = std::move(r);
  return HRGN(addObject(std::move(o)));
}
}  // namespace

// Null for a handle that is no region. The pointer leads into the stored object, so callers keep
// GDI_LOCK while they use it.
Region* kivo::ui::gdi::regionOf(HRGN h) {
  Object* o = object(h);
  return o && o->kind == Kind::Region ? &o->region : nullptr;
}

HRGN CreateRectRgn(int l, int t, int r, int b) { return addRegion(Region(RECT{l, t, r, b})); }

HRGN CreateRectRgnIndirect(const RECT* r) { return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr; }

HRGN CreateEllipticRgn(int l, int t, int r, int b) { return addRegion(Region::ellipse(RECT{l, t, r, b})); }

HRGN CreateEllipticRgnIndirect(const RECT* r) {
  return r ? CreateEllipticRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}

HRGN CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
  return addRegion(Region::roundRect(RECT{l, t, r, b}, w, h));
}

HRGN CreatePolygonRgn(const POINT* pts, int count, int fillMode) {
  if (!pts || count < 3) return nullptr;
  return addRegion(Region::polygon(pts, &count, 1, fillMode));
}

// Two points are enough here, where CreatePolygonRgn asks for three; a single polygon below that
// refuses the whole call.
HRGN CreatePolyPolygonRgn(const POINT* pts, const int* counts, int polygons, int fillMode) {
  if (!pts || !counts || polygons <= 0) return nullptr;
  for (int i = 0; i < polygons; ++i)
    if (counts[i] < 2) return nullptr;
  return addRegion(Region::polygon(pts, counts, polygons, fillMode));
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  GDI_LOCK;
  // RGN_COPY needs no second source, so the first stands in for it and b may be null.
  Region *d = regionOf(dst), *ra = regionOf(a), *rb = mode == RGN_COPY ? ra : regionOf(b);
  // The target must already exist, and it may also be a source: combine builds a separate result
  // before it is assigned.
  if (!d || !ra || !rb || mode < RGN_AND || mode > RGN_COPY) return ERROR_REGION;
  *d = Region::combine(*ra, *rb, mode);
  return d->kind();
}

int OffsetRgn(HRGN h, int x, int y) {
  GDI_LOCK;
  Region* r = regionOf(h);
  if (!r) return ERROR_REGION;
  r->offset(x, y);
  return r->kind();
}

BOOL SetRectRgn(HRGN h, int l, int t, int r, int b) {
  GDI_LOCK;
  Region* rgn = regionOf(h);
  if (!rgn) return FALSE;
  *rgn = Region(RECT{l, t, r, b});
  return TRUE;
}

// Both the box and the kind come from the region; an empty one gives a zero box and NULLREGION.
int GetRgnBox(HRGN h, RECT* box) {
  GDI_LOCK;
  Region* r = regionOf(h);
  if (!r || !box) return ERROR_REGION;
  *box = r->box();
  return r->kind();
}

BOOL PtInRegion(HRGN h, int x, int y) {
  GDI_LOCK;
  Region* r = regionOf(h);
  return r && r->contains(x, y);
}

BOOL RectInRegion(HRGN h, const RECT* rect) {
  GDI_LOCK;
  Region* r = regionOf(h);
  return r && rect && r->intersects(*rect);
}

BOOL EqualRgn(HRGN a, HRGN b) {
  GDI_LOCK;
  Region *ra = regionOf(a), *rb = regionOf(b);
  return ra && rb && *ra == *rb;
}

BOOL FillRgn(HDC h, HRGN rgn, HBRUSH brush) {
  WITH_DC(h, FALSE);
  Region* r = regionOf(rgn);
  Object* b = object(brush);
  if (!r || !b || b->kind != Kind::Brush) return FALSE;
  Canvas c(*dc);
  if (!c.ok()) return FALSE;
  // Region coordinates are logical. A copy is moved by the device position of the logical origin,
  // so the caller's region stays where it was.
  Region d = *r;
  POINT o = toDevice(*dc, 0, 0);
  d.offset(o.x, o.y);
  fillRegion(c, d, b);
  return TRUE;
}

BOOL PaintRgn(HDC h, HRGN rgn) {
  HBRUSH brush;
  {
    // The inner scope ends this use of the DC before FillRgn starts its own.
    WITH_DC(h, FALSE);
    brush = HBRUSH(dc->st.brush);
  }
  return FillRgn(h, rgn, brush);
}

// The pixels of the region that lie within w and h of its outside.
BOOL FrameRgn(HDC h, HRGN rgn, HBRUSH brush, int w, int ht) {
  Region inner;
  {
    GDI_LOCK;
    Region* r = regionOf(rgn);
    if (!r) return FALSE;
    inner = *r;
    // A pixel stays in inner only if the region also covers it after each of four diagonal shifts.
    // For a 10 x 10 square with w and ht of 1 that leaves the middle 8 x 8, and the difference is
    // a ring one pixel wide.
    for (int dy : {-ht, ht})
      for (int dx : {-w, w}) {
        Region moved = *r;
        moved.offset(dx, dy);
        inner = Region::combine(inner, moved, RGN_AND);
      }
    inner = Region::combine(*r, inner, RGN_DIFF);
  }
  // FillRgn takes a handle, so the ring becomes a region object for the length of the call.
  HRGN frame = addRegion(inner);
  BOOL ok = FillRgn(h, frame, brush);
  DeleteObject(frame);
  return ok;
}

BOOL InvertRgn(HDC h, HRGN rgn) {
  WITH_DC(h, FALSE);
  Region* r = regionOf(rgn);
  Canvas c(*dc);
  if (!r || !c.ok()) return FALSE;
  Region d = *r;
  POINT o = toDevice(*dc, 0, 0);
  d.offset(o.x, o.y);
  // The mask drops the bits above the colour that the complement sets. Inverting twice restores
  // the pixels.
  c.each(d, [&](int x, int y) { c.put(x, y, ~c.get(x, y) & kWhite); });
  return TRUE;
}
