// A small drawing toolkit for the build-time image generator: a fixed palette,
// a canvas of palette indexes with lines, boxes, circles, polygons and a 5x7
// pixel font.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kivo::gifgen {

// Colour 0 is transparent in every image; its RGB is the toolbar's grey, so
// a viewer that ignores transparency still shows the button on its bar.
enum Colour : uint8_t {
  Clear,
  White,
  Black,
  Ink,
  Grey,
  LightGrey,
  Pale,
  Blue,
  LightBlue,
  Navy,
  Red,
  LightRed,
  Green,
  LightGreen,
  Yellow,
  PaleYellow,
  Orange,
  Tan,
  DarkTan,
  LineBlue,
  FrameLight,
  FrameDark,
  PressedFace,
  HoverFace,
  DisabledInk,
  DisabledFace,
  TabTop,
  TabBottom,
  Brown,
  DarkGreen,
  DarkRed,
  Watermark,
  kColourCount
};

// RGB of each colour, in enum order.
extern const std::array<std::array<uint8_t, 3>, kColourCount> kPalette;

struct Point {
  // Templated so that integer coordinates convert without narrowing errors.
  template <typename X, typename Y>
  Point(X px, Y py) : x(static_cast<double>(px)), y(static_cast<double>(py)) {}
  double x, y;
};

// A rectangle in pixels: the area a pictogram is drawn into.
struct Box {
  int x, y, w, h;
  int right() const { return x + w - 1; }
  int bottom() const { return y + h - 1; }
  double cx() const { return x + (w - 1) / 2.0; }
  double cy() const { return y + (h - 1) / 2.0; }
  Box inset(int d) const { return {x + d, y + d, w - 2 * d, h - 2 * d}; }
};

class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height), px_(static_cast<size_t>(width) * height, Clear) {}

  int width() const { return width_; }
  int height() const { return height_; }
  Box all() const { return {0, 0, width_, height_}; }
  const std::vector<uint8_t>& pixels() const { return px_; }

  // Pixels outside the canvas are ignored, so shapes may overhang.
  void dot(int x, int y, Colour c);
  Colour at(int x, int y) const;
  void fill(Colour c) { box(all(), c); }
  void box(Box b, Colour c);
  void frame(Box b, Colour c);
  // A line of the given thickness (Bresenham, each point stamped as a square).
  void line(int x0, int y0, int x1, int y1, Colour c, int thick = 1);
  // Every other pixel of a horizontal or vertical line, on even x+y, so that
  // dotted lines of neighbouring cells meet.
  void dotted(int x0, int y0, int x1, int y1, Colour c);
  // Pixels whose centre lies within r of the centre.
  void disc(double cx, double cy, double r, Colour c);
  // Pixels whose centre lies between r - thick and r from the centre.
  void ring(double cx, double cy, double r, double thick, Colour c);
  // Filled polygon (even-odd rule, pixel centres), optionally outlined.
  void polygon(const std::vector<Point>& points, Colour fill);
  void outline(const std::vector<Point>& points, Colour c);
  void shape(const std::vector<Point>& points, Colour fill, Colour edge) {
    polygon(points, fill);
    outline(points, edge);
  }
  // Text in the 5x7 font, each font pixel scale x scale; bold doubles the
  // strokes one pixel to the right.
  void text(int x, int y, std::string_view s, Colour c, int scale = 1, bool bold = false);
  // Text centred on the box.
  void centredText(Box b, std::string_view s, Colour c, int scale = 1, bool bold = false);
  static int textWidth(std::string_view s, int scale = 1, bool bold = false);
  static int textHeight(int scale = 1) { return 7 * scale; }

  // Replaces one colour by another everywhere.
  void recolour(Colour from, Colour to);
  // Replaces every colour c by to[c] in one pass.
  void remap(const std::array<Colour, kColourCount>& to);
  // Moves the whole picture by (dx, dy); uncovered pixels become clear.
  void shift(int dx, int dy);

 private:
  int width_, height_;
  std::vector<uint8_t> px_;
};

}  // namespace kivo::gifgen
