/*
 * Turns drawing calls into palette indexes on a pixel grid, one byte for each pixel. The shape and
 * text methods end in dot(), which does the clipping, so they need no bounds checks of their own.
 * Only recolour(), remap() and shift() go over the pixel vector directly, since they rework a
 * finished picture. Later calls overwrite earlier ones, so the order of drawing decides what lies
 * on top. Text is built from the font table as small boxes.
 */
#include "base/web/toolbarimages/canvas.h"

#include <algorithm>
#include <cmath>

namespace kivo::gifgen {

// A colour's number is its position here, so a row may only move together with its name in the
// enum. A missing row would still compile and leave the last colour black.
const std::array<std::array<uint8_t, 3>, kColourCount> kPalette = {{
    {0xE5, 0xE5, 0xE5},  // Clear
    {0xFF, 0xFF, 0xFF},  // White
    {0x00, 0x00, 0x00},  // Black
    {0x33, 0x33, 0x33},  // Ink
    {0x80, 0x80, 0x80},  // Grey
    {0xC0, 0xC0, 0xC0},  // LightGrey
    {0xEE, 0xEE, 0xEE},  // Pale
    {0x2A, 0x62, 0xB8},  // Blue
    {0x9C, 0xC2, 0xEE},  // LightBlue
    {0x1A, 0x3A, 0x78},  // Navy
    {0xCC, 0x22, 0x22},  // Red
    {0xF0, 0x90, 0x90},  // LightRed
    {0x2E, 0x8B, 0x2E},  // Green
    {0x98, 0xD8, 0x98},  // LightGreen
    {0xFF, 0xCC, 0x33},  // Yellow
    {0xFF, 0xF4, 0xB0},  // PaleYellow
    {0xF0, 0x8A, 0x1A},  // Orange
    {0xEC, 0xC0, 0x58},  // Tan
    {0xA8, 0x7A, 0x1C},  // DarkTan
    {0x9A, 0xB0, 0xD0},  // LineBlue
    {0xFC, 0xFC, 0xFC},  // FrameLight
    {0x98, 0x98, 0x98},  // FrameDark
    {0xD5, 0xD5, 0xD5},  // PressedFace
    {0xF5, 0xF5, 0xF5},  // HoverFace
    {0xA8, 0xA8, 0xA8},  // DisabledInk
    {0xDA, 0xDA, 0xDA},  // DisabledFace
    {0xF6, 0xF6, 0xF6},  // TabTop
    {0xDC, 0xDC, 0xDC},  // TabBottom
    {0x8B, 0x5A, 0x2B},  // Brown
    {0x1E, 0x5E, 0x1E},  // DarkGreen
    {0x8A, 0x14, 0x14},  // DarkRed
    {0xEC, 0xEC, 0xEC},  // Watermark
}};

namespace {

// The 5x7 font: seven rows of five, '#' set, '.' clear, rows split by '|'.
struct Glyph {
  char c;
  // 41 characters, separators included, so pixel (row, col) sits at row * 6 + col. text() reads
  // there without checking the length.
  const char* rows;
};

// The '?' must stay the second entry, because glyph() falls back to it by position.
constexpr Glyph kFont[] = {
    {' ', ".....|.....|.....|.....|.....|.....|....."},
    {'?', ".###.|#...#|....#|...#.|..#..|.....|..#.."},
    {'!', "..#..|..#..|..#..|..#..|..#..|.....|..#.."},
    {'.', ".....|.....|.....|.....|.....|.##..|.##.."},
    {'-', ".....|.....|.....|#####|.....|.....|....."},
    {'+', ".....|..#..|..#..|#####|..#..|..#..|....."},
    {':', ".....|.##..|.##..|.....|.##..|.##..|....."},
    {'0', ".###.|#...#|#..##|#.#.#|##..#|#...#|.###."},
    {'1', "..#..|.##..|..#..|..#..|..#..|..#..|.###."},
    {'2', ".###.|#...#|....#|...#.|..#..|.#...|#####"},
    {'3', "#####|...#.|..#..|...#.|....#|#...#|.###."},
    {'4', "...#.|..##.|.#.#.|#..#.|#####|...#.|...#."},
    {'5', "#####|#....|####.|....#|....#|#...#|.###."},
    {'6', "..##.|.#...|#....|####.|#...#|#...#|.###."},
    {'7', "#####|....#|...#.|..#..|.#...|.#...|.#..."},
    {'8', ".###.|#...#|#...#|.###.|#...#|#...#|.###."},
    {'9', ".###.|#...#|#...#|.####|....#|...#.|.##.."},
    {'A', ".###.|#...#|#...#|#####|#...#|#...#|#...#"},
    {'B', "####.|#...#|#...#|####.|#...#|#...#|####."},
    {'C', ".###.|#...#|#....|#....|#....|#...#|.###."},
    {'D', "####.|#...#|#...#|#...#|#...#|#...#|####."},
    {'E', "#####|#....|#....|####.|#....|#....|#####"},
    {'F', "#####|#....|#....|####.|#....|#....|#...."},
    {'G', ".###.|#...#|#....|#.###|#...#|#...#|.####"},
    {'H', "#...#|#...#|#...#|#####|#...#|#...#|#...#"},
    {'I', ".###.|..#..|..#..|..#..|..#..|..#..|.###."},
    {'J', "..###|...#.|...#.|...#.|...#.|#..#.|.##.."},
    {'K', "#...#|#..#.|#.#..|##...|#.#..|#..#.|#...#"},
    {'L', "#....|#....|#....|#....|#....|#....|#####"},
    {'M', "#...#|##.##|#.#.#|#.#.#|#...#|#...#|#...#"},
    {'N', "#...#|#...#|##..#|#.#.#|#..##|#...#|#...#"},
    {'O', ".###.|#...#|#...#|#...#|#...#|#...#|.###."},
    {'P', "####.|#...#|#...#|####.|#....|#....|#...."},
    {'Q', ".###.|#...#|#...#|#...#|#.#.#|#..#.|.##.#"},
    {'R', "####.|#...#|#...#|####.|#.#..|#..#.|#...#"},
    {'S', ".####|#....|#....|.###.|....#|....#|####."},
    {'T', "#####|..#..|..#..|..#..|..#..|..#..|..#.."},
    {'U', "#...#|#...#|#...#|#...#|#...#|#...#|.###."},
    {'V', "#...#|#...#|#...#|#...#|#...#|.#.#.|..#.."},
    {'W', "#...#|#...#|#...#|#.#.#|#.#.#|#.#.#|.#.#."},
    {'X', "#...#|#...#|.#.#.|..#..|.#.#.|#...#|#...#"},
    {'Y', "#...#|#...#|.#.#.|..#..|..#..|..#..|..#.."},
    {'Z', "#####|....#|...#.|..#..|.#...|#....|#####"},
    {'a', ".....|.....|.###.|....#|.####|#...#|.####"},
    {'b', "#....|#....|#.##.|##..#|#...#|#...#|####."},
    {'c', ".....|.....|.###.|#....|#....|#...#|.###."},
    {'d', "....#|....#|.##.#|#..##|#...#|#...#|.####"},
    {'e', ".....|.....|.###.|#...#|#####|#....|.###."},
    {'f', "..##.|.#..#|.#...|###..|.#...|.#...|.#..."},
    {'g', ".....|.####|#...#|#...#|.####|....#|.###."},
    {'h', "#....|#....|#.##.|##..#|#...#|#...#|#...#"},
    {'i', "..#..|.....|.##..|..#..|..#..|..#..|.###."},
    {'j', "...#.|.....|..##.|...#.|...#.|#..#.|.##.."},
    {'k', "#....|#....|#..#.|#.#..|##...|#.#..|#..#."},
    {'l', ".##..|..#..|..#..|..#..|..#..|..#..|.###."},
    {'m', ".....|.....|##.#.|#.#.#|#.#.#|#...#|#...#"},
    {'n', ".....|.....|#.##.|##..#|#...#|#...#|#...#"},
    {'o', ".....|.....|.###.|#...#|#...#|#...#|.###."},
    {'p', ".....|.....|####.|#...#|####.|#....|#...."},
    {'q', ".....|.....|.##.#|#..##|.####|....#|....#"},
    {'r', ".....|.....|#.##.|##..#|#....|#....|#...."},
    {'s', ".....|.....|.###.|#....|.###.|....#|####."},
    {'t', ".#...|.#...|###..|.#...|.#...|.#..#|..##."},
    {'u', ".....|.....|#...#|#...#|#...#|#..##|.##.#"},
    {'v', ".....|.....|#...#|#...#|#...#|.#.#.|..#.."},
    {'w', ".....|.....|#...#|#...#|#.#.#|#.#.#|.#.#."},
    {'x', ".....|.....|#...#|.#.#.|..#..|.#.#.|#...#"},
    {'y', ".....|.....|#...#|#...#|.####|....#|.###."},
    {'z', ".....|.....|#####|...#.|..#..|.#...|#####"},
};

// Linear search, with upper and lower case kept apart. The reference points into the static table,
// so it stays valid.
const Glyph& glyph(char c) {
  for (const Glyph& g : kFont)
    if (g.c == c) return g;
  return kFont[1];  // '?' for what the font lacks
}

}  // namespace

// Coordinates may be negative or too large. They are tested first, because the index would
// otherwise land in another row or outside the vector.
void Canvas::dot(int x, int y, Colour c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  px_[static_cast<size_t>(y) * width_ + x] = c;
}

// Outside the canvas the answer is Clear, the same as for an undrawn pixel.
Colour Canvas::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return Clear;
  return static_cast<Colour>(px_[static_cast<size_t>(y) * width_ + x]);
}

// right() and bottom() are inclusive: x = 3 and w = 2 fill columns 3 and 4. A width or height of 0
// or less draws nothing.
void Canvas::box(Box b, Colour c) {
  for (int y = b.y; y <= b.bottom(); ++y)
    for (int x = b.x; x <= b.right(); ++x) dot(x, y, c);
}

// Expects a width and height of at least 1. With w = 0, right() is x - 1 and line() would still
// draw two columns.
void Canvas::frame(Box b, Colour c) {
  line(b.x, b.y, b.right(), b.y, c);
  line(b.x, b.bottom(), b.right(), b.bottom(), c);
  line(b.x, b.y, b.x, b.bottom(), c);
  line(b.right(), b.y, b.right(), b.bottom(), c);
}

// dy is kept negative, so err weighs both axes in one number. From (0,0) to (3,1) err starts at 2
// and the points are (0,0), (1,0), (2,1), (3,1).
void Canvas::line(int x0, int y0, int x1, int y1, Colour c, int thick) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  // Offset of the stamp's top left pixel: thickness 1 and 2 give 0, thickness 3 gives -1. An even
  // thickness therefore grows to the right and downwards.
  const int lo = -(thick - 1) / 2;
  int err = dx + dy;
  while (true) {
    for (int ty = 0; ty < thick; ++ty)
      for (int tx = 0; tx < thick; ++tx) dot(x0 + lo + tx, y0 + lo + ty, c);
    // Tested after stamping, so the end point is drawn and a line of length zero gives one stamp.
    if (x0 == x1 && y0 == y1) break;
    // Both tests below need the error from before this step; a diagonal step passes both.
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

void Canvas::dotted(int x0, int y0, int x1, int y1, Colour c) {
  // Walks the whole rectangle between the ends, in either order, so a slanted pair would give a
  // chequered area instead of a line.
  for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
    for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
      if ((x + y) % 2 == 0) dot(x, y, c);
}

// A ring thicker than its radius: the inner limit becomes -0.75, which no distance falls below, so
// the centre is filled too.
void Canvas::disc(double cx, double cy, double r, Colour c) { ring(cx, cy, r, r + 1, c); }

void Canvas::ring(double cx, double cy, double r, double thick, Colour c) {
  for (int y = static_cast<int>(std::floor(cy - r)); y <= static_cast<int>(std::ceil(cy + r)); ++y)
    for (int x = static_cast<int>(std::floor(cx - r)); x <= static_cast<int>(std::ceil(cx + r)); ++x) {
      const double d = std::hypot(x - cx, y - cy);
      // The quarter pixel rounds off the edge. With r = 4 and thick = 1, distances above 3.25 up
      // to 4.25 are drawn: 4 on the axis is in, 3 is out.
      if (d <= r + 0.25 && d > r - thick + 0.25) dot(x, y, c);
    }
}

// Scans row by row, collects where the edges cross the row's centre and fills between pairs of
// crossings, so concave shapes work.
void Canvas::polygon(const std::vector<Point>& points, Colour fill) {
  if (points.size() < 3) return;
  for (int y = 0; y < height_; ++y) {
    const double sy = y + 0.5;
    std::vector<double> cuts;
    for (size_t i = 0; i < points.size(); ++i) {
      const Point& a = points[i];
      const Point& b = points[(i + 1) % points.size()];
      // Skips edges with both ends on the same side. That removes horizontal edges, so the
      // division below never meets zero, and counts a corner shared by two edges once, which keeps
      // the number of cuts even.
      if ((a.y + 0.5 <= sy) == (b.y + 0.5 <= sy)) continue;
      cuts.push_back(a.x + 0.5 + (sy - a.y - 0.5) * (b.x - a.x) / (b.y - a.y));
    }
    std::sort(cuts.begin(), cuts.end());
    // The left cut is inclusive, the right one exclusive. A rectangle from x = 2 to 6 has cuts 2.5
    // and 6.5 and fills 2 to 5; column 6, like the bottom row, comes from outline().
    for (size_t i = 0; i + 1 < cuts.size(); i += 2)
      for (int x = static_cast<int>(std::ceil(cuts[i] - 0.5)); x + 0.5 < cuts[i + 1]; ++x) dot(x, y, fill);
  }
}

void Canvas::outline(const std::vector<Point>& points, Colour c) {
  for (size_t i = 0; i < points.size(); ++i) {
    const Point& a = points[i];
    // The modulo joins the last point to the first and closes the shape.
    const Point& b = points[(i + 1) % points.size()];
    line(static_cast<int>(std::lround(a.x)), static_cast<int>(std::lround(a.y)), static_cast<int>(std::lround(b.x)),
         static_cast<int>(std::lround(b.y)), c);
  }
}

void Canvas::text(int x, int y, std::string_view s, Colour c, int scale, bool bold) {
  for (char ch : s) {
    const char* rows = glyph(ch).rows;
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        if (rows[row * 6 + col] == '#') {
          // Each set font pixel becomes a scale x scale block.
          box({x + col * scale, y + row * scale, scale, scale}, c);
          // The second block is one canvas pixel to the right at any scale, so bold adds one
          // column, not one font pixel.
          if (bold) box({x + col * scale + 1, y + row * scale, scale, scale}, c);
        }
    // Five columns and one blank, plus the bold column. textWidth() must use the same advance.
    x += 6 * scale + (bold ? 1 : 0);
  }
}

int Canvas::textWidth(std::string_view s, int scale, bool bold) {
  if (s.empty()) return 0;
  const int advance = 6 * scale + (bold ? 1 : 0);
  // The gap after the last character is taken off: "PDF" at scale 1 is 3 * 6 - 1 = 17 wide, in
  // bold 3 * 7 - 1 = 20.
  return static_cast<int>(s.size()) * advance - scale;
}

void Canvas::centredText(Box b, std::string_view s, Colour c, int scale, bool bold) {
  const int w = textWidth(s, scale, bold), h = textHeight(scale);
  // An odd spare row goes above the text and an odd spare column to its right. Text larger than
  // the box overhangs it.
  text(b.x + (b.w - w) / 2, b.y + (b.h - h + 1) / 2, s, c, scale, bold);
}

void Canvas::recolour(Colour from, Colour to) {
  for (uint8_t& p : px_)
    if (p == from) p = to;
}

void Canvas::remap(const std::array<Colour, kColourCount>& to) {
  // Each pixel is looked up once by its old value, so a result is not mapped again, as it could be
  // with a chain of recolour() calls.
  for (uint8_t& p : px_) p = to[p];
}

void Canvas::shift(int dx, int dy) {
  // Copies into a second buffer, because moving in place could overwrite pixels still to be read.
  std::vector<uint8_t> moved(px_.size(), Clear);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      // Looks backwards from target to source: after shift(1, 1), (5,5) holds the old (4,4), and
      // row 0 and column 0 stay clear.
      const int sx = x - dx, sy = y - dy;
      if (sx >= 0 && sy >= 0 && sx < width_ && sy < height_)
        moved[static_cast<size_t>(y) * width_ + x] = px_[static_cast<size_t>(sy) * width_ + sx];
    }
  px_.swap(moved);
}

}  // namespace kivo::gifgen
