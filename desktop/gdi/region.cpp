/*
 * Does set arithmetic on pixel areas and turns polygons, ellipses and rounded rectangles into such
 * areas. Shapes are sampled row by row into spans, which fromRows cleans up and hands to addBand;
 * combine cuts two regions at their row edges and feeds addBand the same way. addBand joins equal
 * neighbouring bands, so a set of pixels ends up as one particular list of rectangles. The lookup
 * in contains and the comparison in operator== both rest on that form. Edges are half-open
 * throughout: left and top belong to a rectangle, right and bottom do not.
 */
#include "desktop/gdi/region.h"

#include <algorithm>
#include <cmath>

namespace kivo::ui {
namespace {

using Spans = std::vector<std::pair<int, int>>;

// Spans sorted and joined where they touch or overlap.
Spans normalise(Spans s) {
  std::sort(s.begin(), s.end());
  Spans out;
  for (auto& p : s) {
    // Rounding in polygon can leave a span with no pixels; it must not become a rectangle.
    if (p.first >= p.second) continue;
    // Spans 0-3 and 3-5 become 0-5. The max matters when one lies inside another: 0-10 and 2-4
    // must stay 0-10.
    if (!out.empty() && p.first <= out.back().second) out.back().second = std::max(out.back().second, p.second);
    else out.push_back(p);
  }
  return out;
}

// Decides one pixel from its membership in the two operands; an unknown mode gives back the first
// operand.
bool keep(int mode, bool inA, bool inB) {
  switch (mode) {
    case RGN_AND: return inA && inB;
    case RGN_OR: return inA || inB;
    case RGN_XOR: return inA != inB;
    case RGN_DIFF: return inA && !inB;
  }
  return inA;
}

// The spans of one band after combining the two operands' spans.
Spans combineSpans(const Spans& a, const Spans& b, int mode) {
  // Membership can change only at an edge of either operand, so testing the left end of each
  // interval settles all of it. With a = 0-10, b = 5-15 and RGN_XOR the cuts are 0, 5, 10, 15, and
  // 0-5 and 10-15 remain.
  std::vector<int> xs;
  for (auto& p : a) xs.push_back(p.first), xs.push_back(p.second);
  for (auto& p : b) xs.push_back(p.first), xs.push_back(p.second);
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  auto in = [](const Spans& s, int x) {
    for (auto& p : s)
      if (x >= p.first && x < p.second) return true;
    return false;
  };
  Spans out;
  for (size_t i = 0; i + 1 < xs.size(); ++i)
    if (keep(mode, in(a, xs[i]), in(b, xs[i]))) {
      // Joins kept neighbours so that spans are as long as possible; addBand would otherwise miss
      // equal bands that are merely cut differently.
      if (!out.empty() && out.back().second == xs[i]) out.back().second = xs[i + 1];
      else out.push_back({xs[i], xs[i + 1]});
    }
  return out;
}

// The spans of a region in the row band starting at y (bands never straddle
// a row edge taken from the region's own tops and bottoms).
Spans spansAt(const std::vector<RECT>& rects, int y) {
  Spans s;
  for (auto& r : rects)
    if (r.top <= y && y < r.bottom) s.push_back({r.left, r.right});
  return s;
}

}  // namespace

// Corners may come in either order; a rectangle without width or height gives the empty region.
Region::Region(const RECT& r) {
  RECT n{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
  if (n.left < n.right && n.top < n.bottom) rects_.push_back(n);
}

// Bands must arrive from top to bottom without overlap, with spans sorted and joined, since they
// are appended as they come.
void Region::addBand(int top, int bottom, const Spans& spans) {
  if (spans.empty() || top >= bottom) return;
  // Grow the previous band when it continues with the same spans.
  size_t n = rects_.size(), k = spans.size();
  if (n >= k && rects_[n - 1].bottom == top) {
    size_t first = n - k;
    // The last k rectangles must be the whole previous band: all of one top, with the one before
    // them belonging to another band. Otherwise the tail of a wider band could be stretched by
    // mistake.
    bool same = (first == 0 || rects_[first - 1].top != rects_[first].top) && rects_[first].top == rects_[n - 1].top;
    for (size_t i = 0; same && i < k; ++i)
      same = rects_[first + i].left == spans[i].first && rects_[first + i].right == spans[i].second;
    if (same) {
      for (size_t i = first; i < n; ++i) rects_[i].bottom = bottom;
      return;
    }
  }
  for (auto& p : spans) rects_.push_back(RECT{p.first, top, p.second, bottom});
}

Region Region::fromRows(int top, const std::vector<Spans>& rows) {
  Region r;
  for (size_t i = 0; i < rows.size(); ++i) r.addBand(top + int(i), top + int(i) + 1, normalise(rows[i]));
  return r;
}

Region Region::combine(const Region& a, const Region& b, int mode) {
  if (mode == RGN_COPY) return a;
  // The same cutting as in combineSpans, now by rows: between two neighbouring edges neither
  // operand changes, so one look at the upper edge is enough.
  std::vector<int> ys;
  for (auto& r : a.rects_) ys.push_back(r.top), ys.push_back(r.bottom);
  for (auto& r : b.rects_) ys.push_back(r.top), ys.push_back(r.bottom);
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  Region out;
  for (size_t i = 0; i + 1 < ys.size(); ++i)
    out.addBand(ys[i], ys[i + 1], combineSpans(spansAt(a.rects_, ys[i]), spansAt(b.rects_, ys[i]), mode));
  return out;
}

// Scan lines through the pixel centres; a pixel is in when its centre is.
Region Region::polygon(const POINT* pts, const int* counts, int polygons, int fillMode) {
  struct Edge {
    double x0, y0, x1, y1;
    int dir;
  };
  std::vector<Edge> edges;
  int top = 0, bottom = 0;
  bool any = false;
  const POINT* p = pts;
  for (int k = 0; k < polygons; ++k) {
    int n = counts[k];
    for (int i = 0; i < n; ++i) {
      POINT a = p[i], b = p[(i + 1) % n];
      if (!any) top = bottom = a.y, any = true;
      top = std::min({top, a.y, b.y});
      bottom = std::max({bottom, a.y, b.y});
      // Horizontal edges are left out: no line of pixel centres crosses them, and they would
      // divide by zero below. The direction, 1 down and -1 up, is what the winding count adds.
      if (a.y != b.y) edges.push_back(Edge{double(a.x), double(a.y), double(b.x), double(b.y), a.y < b.y ? 1 : -1});
    }
    p += n;
  }
  std::vector<Spans> rows;
  for (int y = top; y < bottom; ++y) {
    // Vertices have whole coordinates, so a line at a half never passes through one, and no
    // crossing is counted twice.
    double cy = y + 0.5;
    std::vector<std::pair<double, int>> xs;
    for (auto& e : edges) {
      double lo = std::min(e.y0, e.y1), hi = std::max(e.y0, e.y1);
      if (cy < lo || cy >= hi) continue;
      xs.push_back({e.x0 + (cy - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.dir});
    }
    std::sort(xs.begin(), xs.end());
    Spans row;
    int winding = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      winding += xs[i].second;
      bool inside = fillMode == WINDING ? winding != 0 : i % 2 == 0;
      // Rounds to the first pixel whose centre is at or right of the crossing: 3.2 gives 3, 3.6
      // gives 4. Used for both ends, it makes neighbouring shapes meet without gap or overlap.
      if (inside) row.push_back({int(std::ceil(xs[i].first - 0.5)), int(std::ceil(xs[i + 1].first - 0.5))});
    }
    rows.push_back(row);
  }
  return fromRows(top, rows);
}

// Corners as large as the box meet in the middle, leaving no straight sides.
Region Region::ellipse(const RECT& r) { return roundRect(r, r.right - r.left, r.bottom - r.top); }

// Corners are quarters of an ellipse of the corner size.
Region Region::roundRect(const RECT& in, int cw, int ch) {
  RECT r{std::min(in.left, in.right), std::min(in.top, in.bottom), std::max(in.left, in.right),
         std::max(in.top, in.bottom)};
  int w = r.right - r.left, h = r.bottom - r.top;
  cw = std::min(std::abs(cw), w), ch = std::min(std::abs(ch), h);
  if (cw < 2 || ch < 2) return Region(r);
  double rx = cw / 2.0, ry = ch / 2.0;
  std::vector<Spans> rows;
  for (int y = 0; y < h; ++y) {
    double cy = y + 0.5;
    // Distance into the corner band from the nearer edge.
    double dy = cy < ry ? ry - cy : (cy > h - ry ? cy - (h - ry) : 0);
    double inset = 0;
    if (dy > 0) {
      double t = 1 - (dy * dy) / (ry * ry);
      if (t <= 0) {
        rows.push_back({});
        continue;
      }
      // How far the curve lies in from the side at this row. In a 10 x 10 circle the top row has
      // dy 4.5, t 0.19 and an inset of about 2.82, so it covers pixels 3 to 6.
      inset = rx - rx * std::sqrt(t);
    }
    int left = int(std::ceil(inset - 0.5)), right = int(std::ceil(w - inset - 0.5));
    rows.push_back(Spans{{r.left + left, r.left + right}});
  }
  return fromRows(r.top, rows);
}

RECT Region::box() const {
  if (rects_.empty()) return RECT{0, 0, 0, 0};
  RECT b = rects_.front();
  for (auto& r : rects_) {
    b.left = std::min(b.left, r.left), b.right = std::max(b.right, r.right);
    b.top = std::min(b.top, r.top), b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

int Region::kind() const {
  if (rects_.empty()) return NULLREGION;
  return rects_.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool Region::contains(int x, int y) const {
  // Bands are sorted, so their bottoms are too.
  auto it = std::upper_bound(rects_.begin(), rects_.end(), y, [](int v, const RECT& r) { return v < r.bottom; });
  for (; it != rects_.end() && it->top <= y; ++it)
    if (x >= it->left && x < it->right) return true;
  return false;
}

bool Region::intersects(const RECT& r) const {
  for (auto& q : rects_)
    if (q.left < r.right && r.left < q.right && q.top < r.bottom && r.top < q.bottom) return true;
  return false;
}

void Region::offset(int dx, int dy) {
  for (auto& r : rects_) r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
}

// Comparing lists is enough because equal pixel sets are built into equal lists.
bool Region::operator==(const Region& o) const {
  if (rects_.size() != o.rects_.size()) return false;
  for (size_t i = 0; i < rects_.size(); ++i) {
    const RECT &a = rects_[i], &b = o.rects_[i];
    if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom) return false;
  }
  return true;
}

}  // namespace kivo::ui
