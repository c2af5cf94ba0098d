// Regions as sets of pixels: disjoint rectangles in bands (rows of equal
// top and bottom, sorted by top, then left), so that unions, differences,
// ellipses and polygons clip exactly. Inside the layer.
#pragma once
#include <vector>

#include "desktop/kernel/wintypes.h"

namespace kivo::ui {

class Region {
 public:
  Region() = default;
  explicit Region(const RECT& r);
  // The pixels whose centres lie inside the shape.
  static Region polygon(const POINT* points, const int* counts, int polygons, int fillMode);
  static Region ellipse(const RECT& r);
  static Region roundRect(const RECT& r, int cornerWidth, int cornerHeight);
  // RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF (a less b), RGN_COPY (a).
  static Region combine(const Region& a, const Region& b, int mode);

  bool empty() const { return rects_.empty(); }
  RECT box() const;
  int kind() const;  // NULLREGION, SIMPLEREGION or COMPLEXREGION
  bool contains(int x, int y) const;
  bool intersects(const RECT& r) const;
  void offset(int dx, int dy);
  const std::vector<RECT>& rects() const { return rects_; }
  bool operator==(const Region& o) const;

 private:
  using Spans = std::vector<std::pair<int, int>>;
  // One row of spans per pixel row from top; equal neighbours merge.
  static Region fromRows(int top, const std::vector<Spans>& rows);
  void addBand(int top, int bottom, const Spans& spans);
  std::vector<RECT> rects_;
};

}  // namespace kivo::ui
