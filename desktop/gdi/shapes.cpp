// Pixels, lines, polygons, rectangles, ellipses and fills.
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

// CLR_INVALID also answers for a point that is clipped away, not just for a bad DC.
COLORREF GetPixel(HDC h, int x, int y) {
  WITH_DC(h, CLR_INVALID);
  Canvas c(*dc);
  POINT d = toDevice(*dc, x, y);
  if (!c.ok() || !c.visible(d.x, d.y)) return CLR_INVALID;
  return c.get(d.x, d.y);
}

COLORREF SetPixel(HDC h, int x, int y, COLORREF color) {
  WITH_DC(h, CLR_INVALID);
  Canvas c(*dc);
  POINT d = toDevice(*dc, x, y);
  if (!c.ok() || !c.visible(d.x, d.y)) return CLR_INVALID;
  c.put(d.x, d.y, color);
  // Reads the pixel back, so the caller learns the colour as the surface holds it.
  return c.get(d.x, d.y);
}

// The position is kept in logical coordinates and converted when a line is drawn, so a later
// change of mapping applies to it.
BOOL MoveToEx(HDC h, int x, int y, POINT* old) {
  WITH_DC(h, FALSE);
  if (old) *old = dc->st.pos;
  dc->st.pos = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC h, int x, int y) {
  WITH_DC(h, FALSE);
  Canvas c(*dc);
  if (c.ok()) lineDevice(c, toDevice(*dc, dc->st.pos.x, dc->st.pos.y), toDevice(*dc, x, y), object(dc->st.pen), false);
  // The position moves even when there is no usable canvas, so a following LineTo starts where the
  // caller expects.
  dc->st.pos = POINT{x, y};
  return TRUE;
}

BOOL GetCurrentPositionEx(HDC h, POINT* pos) {
  WITH_DC(h, FALSE);
  if (pos) *pos = dc->st.pos;
  return TRUE;
}

// Draws through LineTo, which moves the current position; the old one is saved first and put back
// at the end.
BOOL Polyline(HDC h, const POINT* pts, int count) {
  if (!pts || count < 2) return FALSE;
  POINT old;
  MoveToEx(h, pts[0].x, pts[0].y, &old);
  for (int i = 1; i < count; ++i) LineTo(h, pts[i].x, pts[i].y);
  MoveToEx(h, old.x, old.y, nullptr);
  return TRUE;
}

// Filled with the brush by the even-odd rule (or winding), outlined with
// the pen.
BOOL Polygon(HDC h, const POINT* pts, int count) {
  if (!pts || count < 2) return FALSE;
  {
    WITH_DC(h, FALSE);
    Canvas c(*dc);
    if (!c.ok()) return FALSE;
    std::vector<POINT> d;
    // All points are converted once, so the filling and the outline work on the same device
    // points.
    for (int i = 0; i < count; ++i) d.push_back(toDevice(*dc, pts[i].x, pts[i].y));
    Object* brush = object(dc->st.brush);
    int top = d[0].y, bottom = d[0].y;
    for (auto& p : d) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    for (int y = top; y < bottom; ++y) {
      std::vector<std::pair<int, int>> xs;
      for (size_t i = 0; i < d.size(); ++i) {
        POINT a = d[i], b = d[(i + 1) % d.size()];
        // An edge owns its upper end but not its lower one, so a vertex between two edges running
        // the same way counts once. With edges 0-4 and 4-8, row 4 meets only the second.
        // Horizontal edges fail both tests, which keeps the division below from a zero divisor.
        if ((a.y <= y && b.y > y) || (b.y <= y && a.y > y)) {
          // Widened to 64 bits because the product can exceed an int. An edge from (0,0) to (10,4)
          // crosses row 2 at 2 * 10 / 4 = 5.
          int x = a.x + int((int64_t(y) - a.y) * (b.x - a.x) / (b.y - a.y));
          xs.push_back({x, a.y < b.y ? 1 : -1});
        }
      }
      std::sort(xs.begin(), xs.end());
      int winding = 0;
      for (size_t i = 0; i + 1 < xs.size() + 1 && i < xs.size(); ++i) {
        winding += xs[i].second;
        // With WINDING the span right of a crossing is inside while the directions so far do not
        // cancel; otherwise it is inside after the first, third, fifth crossing and so on.
        bool inside = dc->st.polyFill == WINDING ? winding != 0 : (i % 2 == 0);
        if (inside && i + 1 < xs.size()) fillDevice(c, RECT{xs[i].first, y, xs[i + 1].first, y + 1}, brush);
      }
    }
    Object* pen = object(dc->st.pen);
    // Drawn after the filling so that the pen lies on top; the remainder closes the figure from
    // the last point to the first.
    for (size_t i = 0; i < d.size(); ++i) lineDevice(c, d[i], d[(i + 1) % d.size()], pen, false);
  }
  return TRUE;
}

BOOL PolyPolygon(HDC h, const POINT* pts, const int* counts, int polygons) {
  if (!pts || !counts) return FALSE;
  for (int i = 0; i < polygons; ++i) {
    Polygon(h, pts, counts[i]);
    // The points of all polygons lie one after another, so pts steps past those just drawn.
    // Polygon draws nothing for a count below two.
    pts += counts[i];
  }
  return TRUE;
}

BOOL Rectangle(HDC h, int l, int t, int r, int b) {
  WITH_DC(h, FALSE);
  Canvas c(*dc);
  if (!c.ok()) return FALSE;
  RECT d = toDevice(*dc, RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)});
  Object* pen = object(dc->st.pen);
  bool outline = pen && pen->style != PS_NULL;
  RECT inner = d;
  // With a pen, the outermost ring of pixels belongs to the outline and the brush starts one pixel
  // in; without one, the brush fills up to the edge.
  if (outline) InflateRect(&inner, -1, -1);
  fillDevice(c, inner, object(dc->st.brush));
  if (outline) {
    // Right and bottom are exclusive, so a rectangle 0, 0, 10, 5 has its last corner at pixel 9,
    // 4.
    POINT p[] = {{d.left, d.top}, {d.right - 1, d.top}, {d.right - 1, d.bottom - 1}, {d.left, d.bottom - 1}};
    for (int i = 0; i < 4; ++i) lineDevice(c, p[i], p[(i + 1) % 4], pen, false);
  }
  return TRUE;
}

namespace {

// Selects the steps in drawCurve: the last three are cut by radials, and Arc alone has no filling.
enum class Curve { Ellipse, RoundRect, Arc, Chord, Pie };

// The part of an ellipse that an arc from one radial to the next sweeps,
// counter-clockwise as seen on the screen.
struct Sweep {
  double cx, cy, a0 = 0, span = 0;
  bool full = true;
  static double angle(double cx, double cy, double x, double y) {
    // Screen y grows downwards, so it is negated to make angles grow counter-clockwise. The result
    // lies between 0 and a full turn; a point straight above the centre gives a quarter turn.
    double a = std::atan2(-(y - cy), x - cx);
    return a < 0 ? a + 2 * M_PI : a;
  }
  bool in(double x, double y) const {
    if (full) return true;
    double d = angle(cx, cy, x, y) - a0;
    // Handles a sweep that passes angle zero: from a start of 350 degrees, a point at 10 gives
    // -340, which becomes 20.
    if (d < 0) d += 2 * M_PI;
    return d <= span;
  }
};

// Where the line from the centre towards a radial point leaves the ellipse.
POINT onEllipse(const RECT& d, POINT radial) {
  double cx = (d.left + d.right) / 2.0, cy = (d.top + d.bottom) / 2.0;
  double rx = (d.right - d.left) / 2.0, ry = (d.bottom - d.top) / 2.0;
  double dx = radial.x - cx, dy = radial.y - cy;
  // A radial point on the centre has no direction and would divide by zero, so it counts as
  // pointing right.
  if (dx == 0 && dy == 0) dx = 1;
  // The factor that brings the radial onto the curve: with rx 10 and a point 20 to the right of
  // the centre it is 0.5.
  double t = 1 / std::sqrt((dx * dx) / (rx * rx) + (dy * dy) / (ry * ry));
  return POINT{int(std::lround(cx + t * dx - 0.5)), int(std::lround(cy + t * dy - 0.5))};
}

// Ellipses and rounded rectangles, whole or cut by two radials: the
// inside filled with the brush, the outline of the pen's width drawn with
// the pen and the line mode.
BOOL drawCurve(HDC h, Curve kind, RECT r, int cw, int ch, POINT from, POINT to) {
  WITH_DC(h, FALSE);
  Canvas c(*dc);
  if (!c.ok()) return FALSE;
  RECT d = toDevice(*dc, RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                              std::max(r.top, r.bottom)});
  // Less than a pixel in either direction leaves nothing to draw, which is still success. It also
  // keeps the radii in onEllipse above zero.
  if (d.right - d.left < 1 || d.bottom - d.top < 1) return TRUE;
  Object* pen = object(dc->st.pen);
  bool outline = pen && pen->style != PS_NULL;
  // A pen of width 0 still draws one pixel.
  int pw = outline ? std::max(pen->width, 1) : 0;
  RECT in = d;
  InflateRect(&in, -pw, -pw);
  auto shape = [&](const RECT& box, int shrink) {
    // A pen thicker than half the box leaves no inside, so the ring becomes the whole shape.
    if (box.right <= box.left || box.bottom <= box.top) return Region();
    if (kind == Curve::RoundRect) return Region::roundRect(box, cw - 2 * shrink, ch - 2 * shrink);
    return Region::ellipse(box);
  };
  Region outer = shape(d, 0), inner = shape(in, pw);
  // The ring is what the pen paints. A box 10 wide with a pen of 2 has an inside 6 wide, and the
  // two areas share no pixel, so brush and pen do not overlap here.
  Region ring = Region::combine(outer, inner, RGN_DIFF);

  Sweep sw;
  sw.cx = (d.left + d.right) / 2.0, sw.cy = (d.top + d.bottom) / 2.0;
  POINT a{}, b{};
  if (kind == Curve::Arc || kind == Curve::Chord || kind == Curve::Pie) {
    POINT f = toDevice(*dc, from.x, from.y), t = toDevice(*dc, to.x, to.y);
    sw.a0 = Sweep::angle(sw.cx, sw.cy, f.x, f.y);
    double a1 = Sweep::angle(sw.cx, sw.cy, t.x, t.y);
    sw.span = a1 - sw.a0;
    // Brings the sweep into a positive turn: from 270 to 90 degrees gives -180, hence 180. Two
    // equal radials give the full ellipse.
    if (sw.span <= 0) sw.span += 2 * M_PI;
    sw.full = false;
    a = onEllipse(d, f), b = onEllipse(d, t);
  }
  // Which side of the chord the arc lies on: that of the arc's middle.
  double mid = sw.a0 + sw.span / 2;
  double mx = sw.cx + (d.right - d.left) / 2.0 * std::cos(mid), my = sw.cy - (d.bottom - d.top) / 2.0 * std::sin(mid);
  // The sign tells on which side of the line from a to b a point lies; the halves move the line to
  // pixel centres. A chord's filling keeps the pixels on the side where the arc's middle is.
  auto side = [&](double x, double y) { return (b.x - a.x) * (y - (a.y + 0.5)) - (b.y - a.y) * (x - (a.x + 0.5)); };
  bool arcSide = side(mx, my) > 0;
  auto inFill = [&](int x, int y) {
    double px = x + 0.5, py = y + 0.5;
    if (kind == Curve::Pie) return sw.in(px, py);
    if (kind == Curve::Chord) return (side(px, py) > 0) == arcSide;
    return true;
  };

  if (kind != Curve::Arc) {
    Object* brush = object(dc->st.brush);
    c.each(inner, [&](int x, int y) {
      COLORREF v;
      // brushPixel puts the colour in v; where it returns false the pixel is left as it was.
      if (inFill(x, y) && brushPixel(*dc, brush, x, y, v)) c.put(x, y, v);
    });
  }
  if (!outline) return TRUE;
  c.each(ring, [&](int x, int y) {
    // Only the part of the ring within the sweep is drawn; whole shapes have full set, so all of
    // it passes.
    if (sw.in(x + 0.5, y + 0.5)) penPixel(c, x, y, pen->color);
  });
  POINT centre{int(std::floor(sw.cx)), int(std::floor(sw.cy))};
  // The straight edges that close the figure: two radii for a pie, one line for a chord. An arc
  // stays open.
  if (kind == Curve::Pie) {
    lineDevice(c, centre, a, pen, true);
    lineDevice(c, centre, b, pen, true);
  } else if (kind == Curve::Chord) {
    lineDevice(c, a, b, pen, true);
  }
  return TRUE;
}

}  // namespace

BOOL Ellipse(HDC h, int l, int t, int r, int b) { return drawCurve(h, Curve::Ellipse, RECT{l, t, r, b}, 0, 0, {}, {}); }

BOOL RoundRect(HDC h, int l, int t, int r, int b, int w, int ht) {
  return drawCurve(h, Curve::RoundRect, RECT{l, t, r, b}, w, ht, {}, {});
}

BOOL Arc(HDC h, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  return drawCurve(h, Curve::Arc, RECT{l, t, r, b}, 0, 0, POINT{x1, y1}, POINT{x2, y2});
}

BOOL Chord(HDC h, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  return drawCurve(h, Curve::Chord, RECT{l, t, r, b}, 0, 0, POINT{x1, y1}, POINT{x2, y2});
}

BOOL Pie(HDC h, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  return drawCurve(h, Curve::Pie, RECT{l, t, r, b}, 0, 0, POINT{x1, y1}, POINT{x2, y2});
}

int FillRect(HDC h, const RECT* rect, HBRUSH brush) {
  if (!rect) return 0;
  // A system colour index + 1 stands for a brush of that colour.
  if (uintptr_t(brush) >= 1 && uintptr_t(brush) <= 31) {
    // The temporary brush is needed only for the nested call and is deleted straight after. Zero
    // is outside this range and goes on to the object lookup.
    HBRUSH sys = CreateSolidBrush(GetSysColor(int(uintptr_t(brush)) - 1));
    int done = FillRect(h, rect, sys);
    DeleteObject(sys);
    return done;
  }
  WITH_DC(h, 0);
  Object* b = object(brush);
  if (!b || b->kind != Kind::Brush) return 0;
  Canvas c(*dc);
  if (!c.ok()) return 0;
  fillDevice(c, toDevice(*dc, *rect), b);
  return 1;
}

int FrameRect(HDC h, const RECT* r, HBRUSH brush) {
  if (!r || IsRectEmpty(r)) return 0;
  // Four strips one unit wide, lying inside the rectangle. They overlap at the corners. The first
  // strip that cannot be filled ends the call with 0.
  RECT sides[] = {{r->left, r->top, r->right, r->top + 1},
                  {r->left, r->bottom - 1, r->right, r->bottom},
                  {r->left, r->top, r->left + 1, r->bottom},
                  {r->right - 1, r->top, r->right, r->bottom}};
  for (auto& s : sides)
    if (!FillRect(h, &s, brush)) return 0;
  return 1;
}

BOOL InvertRect(HDC h, const RECT* r) {
  return r && PatBlt(h, r->left, r->top, r->right - r->left, r->bottom - r->top, DSTINVERT);
}

// A dotted frame drawn with XOR: drawn twice, it is gone.
BOOL DrawFocusRect(HDC h, const RECT* r) {
  if (!r) return FALSE;
  WITH_DC(h, FALSE);
  Canvas c(*dc);
  if (!c.ok()) return FALSE;
  RECT d = toDevice(*dc, *r);
  auto flip = [&](int x, int y) {
    // Every second pixel, chosen by device position, so a second call with the same rectangle
    // meets the same pixels and restores them.
    if ((x + y) % 2 == 0 && c.visible(x, y)) c.put(x, y, c.get(x, y) ^ kWhite);
  };
  for (int x = d.left; x < d.right; ++x) {
    flip(x, d.top);
    // In a frame one row high, top and bottom are the same pixels; flipping them twice would erase
    // the frame.
    if (d.bottom - 1 > d.top) flip(x, d.bottom - 1);
  }
  // Leaves out the first and last row, whose end pixels the loop above has already flipped.
  for (int y = d.top + 1; y < d.bottom - 1; ++y) {
    flip(d.left, y);
    if (d.right - 1 > d.left) flip(d.right - 1, y);
  }
  return TRUE;
}

// Surface fill: type 0 stops at the border colour, type 1 (FLOODFILLSURFACE)
// fills the area of the given colour.
BOOL ExtFloodFill(HDC h, int x, int y, COLORREF color, UINT type) {
  WITH_DC(h, FALSE);
  Canvas c(*dc);
  POINT start = toDevice(*dc, x, y);
  if (!c.ok() || !c.visible(start.x, start.y)) return FALSE;
  Object* brush = object(dc->st.brush);
  auto fillable = [&](int px, int py) {
    COLORREF v = c.get(px, py);
    return type == 0 ? v != (color & kWhite) : v == (color & kWhite);
  };
  // A start on the border colour, or for type 1 on a different colour, fills nothing and reports
  // failure.
  if (!fillable(start.x, start.y)) return FALSE;
  std::vector<bool> seen(size_t(c.s->w) * c.s->h);
  // An explicit stack in place of recursion, since an area can hold as many pixels as the surface.
  std::vector<POINT> todo{start};
  // Pixels are collected first and painted afterwards: painting during the search would change the
  // colours that fillable compares.
  std::vector<POINT> area;
  while (!todo.empty()) {
    POINT p = todo.back();
    todo.pop_back();
    // Must come before the key is worked out, as neighbours are pushed without a check and may lie
    // outside the surface.
    if (!c.visible(p.x, p.y)) continue;
    // The flags cover the surface, not the DC, so the DC's origin is added. With origin 5, 2 on a
    // surface 100 wide, point 1, 1 has key 3 * 100 + 6 = 306.
    size_t key = size_t(p.y + dc->origin.y) * c.s->w + size_t(p.x + dc->origin.x);
    if (seen[key] || !fillable(p.x, p.y)) continue;
    seen[key] = true;
    area.push_back(p);
    // Spreads to the four direct neighbours, so a diagonal line one pixel wide still holds the
    // fill back.
    todo.push_back({p.x + 1, p.y}), todo.push_back({p.x - 1, p.y});
    todo.push_back({p.x, p.y + 1}), todo.push_back({p.x, p.y - 1});
  }
  for (auto& p : area) {
    COLORREF v;
    if (brushPixel(*dc, brush, p.x, p.y, v)) c.put(p.x, p.y, v);
  }
  return TRUE;
}

BOOL FloodFill(HDC h, int x, int y, COLORREF border) { return ExtFloodFill(h, x, y, border, 0); }
