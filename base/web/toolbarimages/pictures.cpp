/*
 * Draws a built-in image from its name alone. drawPicture() looks the name up in a pattern table,
 * and the function found there composes pictograms on the canvas; for toolbar buttons the look
 * given by the name's suffix is then applied to the result. The canvas is the state passed from
 * step to step. It has to arrive clear, because the button looks treat clear pixels as background.
 * Within a picture the order of calls matters, since later shapes cover earlier ones.
 */
#include "base/web/toolbarimages/pictures.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kivo::gifgen {

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// Names

bool endsWith(std::string_view s, std::string_view end) {
  // The length is compared first, because the subtraction is unsigned and would wrap round for a
  // name shorter than the ending.
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// '*' stands for any run of characters.
bool matches(std::string_view pattern, std::string_view name) {
  // Handles the first star here and leaves further ones to the recursion, so a pattern such as
  // "*toc_selected*" works.
  const size_t star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == name;
  // The text before the star must agree. A name shorter than that text fails here too, so the
  // substr() calls in the loop start within the name.
  if (name.substr(0, star) != pattern.substr(0, star)) return false;
  // Runs up to and including name.size(), so the star may stand for nothing: "a_help*" matches
  // "a_help".
  for (size_t i = star; i <= name.size(); ++i)
    if (matches(pattern.substr(star + 1), name.substr(i))) return true;
  return false;
}

// The look of a toolbar button, from the suffix of its image name.
enum class State { Normal, Hover, Pressed, Disabled };

// "_enabled" means the raised look under the mouse; the normal look has no suffix. Any other
// ending also counts as normal, so the spelling "_disable" matters.
State stateOf(std::string_view name) {
  if (endsWith(name, "_pressed")) return State::Pressed;
  if (endsWith(name, "_enabled")) return State::Hover;
  if (endsWith(name, "_disable")) return State::Disabled;
  return State::Normal;
}

// ---------------------------------------------------------------------------
// Pictograms: each draws into a box, so that one shape serves several sizes.

enum class Direction { Left, Right, Up, Down };

// The 17x17 area of a toolbar button's pictogram, centred.
Box iconArea(const Canvas& cv) { return {cv.width() / 2 - 8, cv.height() / 2 - 8, 17, 17}; }

// A block arrow: shaft and head, pointing in the direction.
void arrow(Canvas& cv, Box b, Direction d, Colour fill, Colour edge) {
  // Corners as fractions of the box, x to the right and y downwards, for an arrow pointing right
  // with its tip at (1, .5). The other directions are derived from it.
  static const double kRight[][2] = {{0, .32}, {.48, .32}, {.48, 0}, {1, .5}, {.48, 1}, {.48, .68}, {0, .68}};
  std::vector<Point> points;
  for (const auto& p : kRight) {
    double u = p[0], v = p[1];
    // Left mirrors the x axis. Down swaps the axes, which takes the tip from (1, .5) to (.5, 1).
    if (d == Direction::Left) u = 1 - u;
    if (d == Direction::Down) std::swap(u, v);
    if (d == Direction::Up) {
      // Up swaps the axes and flips the result, so the tip lands on (.5, 0). The old u is saved
      // because it is overwritten before its last use.
      const double t = u;
      u = v;
      v = 1 - t;
    }
    // Scales by size minus one so that fraction 1 falls on the box's last pixel: x = 5 and w = 15
    // give 5 to 19.
    points.push_back({b.x + u * (b.w - 1), b.y + v * (b.h - 1)});
  }
  cv.shape(points, fill, edge);
}

// A filled triangle pointing in the direction, within the box.
void triangle(Canvas& cv, Box b, Direction d, Colour c) {
  // The edge has the fill's colour, because the fill alone stops short of the right column and the
  // bottom row. An odd base width puts the tip on a whole pixel.
  switch (d) {
    case Direction::Up: cv.shape({{b.cx(), b.y}, {b.right(), b.bottom()}, {b.x, b.bottom()}}, c, c); break;
    case Direction::Down: cv.shape({{b.x, b.y}, {b.right(), b.y}, {b.cx(), b.bottom()}}, c, c); break;
    case Direction::Right: cv.shape({{b.x, b.y}, {b.right(), b.cy()}, {b.x, b.bottom()}}, c, c); break;
    case Direction::Left: cv.shape({{b.right(), b.y}, {b.right(), b.bottom()}, {b.x, b.cy()}}, c, c); break;
  }
}

// A sheet of paper with a folded corner and lines of text.
void page(Canvas& cv, Box b, Colour face = White, Colour edge = Ink, Colour lines = LineBlue) {
  // A third of the shorter side, at least 2 so that the fold shows on small sheets. A 12x16 page
  // gets 4.
  const int fold = std::max(2, std::min(b.w, b.h) / 3);
  // The outline cuts across the top right corner; the flap drawn next fills part of that gap.
  cv.shape({{b.x, b.y}, {b.right() - fold, b.y}, {b.right(), b.y + fold}, {b.right(), b.bottom()}, {b.x, b.bottom()}},
           face, edge);
  cv.shape({{b.right() - fold, b.y}, {b.right() - fold, b.y + fold}, {b.right(), b.y + fold}}, Pale, edge);
  // Every second row, inside the edge. Rows beside the fold end earlier: on a 12x16 page at (0,0)
  // row 3 ends at column 5 and row 5 at column 9.
  for (int y = b.y + 3; y <= b.bottom() - 2; y += 2)
    cv.line(b.x + 2, y, y <= b.y + fold ? b.right() - fold - 2 : b.right() - 2, y, lines);
}

// A yellow note with its bottom right corner turned up.
void note(Canvas& cv, Box b) {
  // A 14x14 note gets a fold of 4. The note's outline leaves that corner out and the flap is drawn
  // separately.
  const int fold = std::max(3, b.w / 3);
  cv.shape({{b.x, b.y}, {b.right(), b.y}, {b.right(), b.bottom() - fold}, {b.right() - fold, b.bottom()}, {b.x, b.bottom()}},
           Yellow, DarkTan);
  cv.shape({{b.right() - fold, b.bottom()}, {b.right() - fold, b.bottom() - fold}, {b.right(), b.bottom() - fold}}, Tan,
           DarkTan);
  // Rows that reach the turned corner are shortened. On a 14x14 note at (0,0) rows 3 and 6 end at
  // column 11, row 9 at column 7.
  for (int y = b.y + 3; y <= b.bottom() - 3; y += 3)
    cv.line(b.x + 2, y, y >= b.bottom() - fold ? b.right() - fold - 2 : b.right() - 2, y, DarkTan);
}

// A pencil lying from top right to bottom left, its tip at the end.
void pencil(Canvas& cv, int x0, int y0, int x1, int y1) {
  // The first point is the red end, the second the tip. Both end pieces run one pixel left and
  // down, so the second point must lie below and to the left of the first.
  cv.line(x0, y0, x1, y1, Orange, 3);
  cv.line(x0, y0, x0 - 1, y0 + 1, Red, 3);
  cv.line(x1, y1, x1 - 1, y1 + 1, Ink, 2);
}

void folder(Canvas& cv, Box b, bool open) {
  const int tab = std::max(4, b.w * 2 / 5);
  // The back starts two rows down while the tab is three rows high, so they share a row and look
  // joined. A 16x13 folder has a tab 6 wide and a back 11 high.
  const Box back{b.x, b.y + 2, b.w, b.h - 2};
  cv.box({b.x, b.y, tab, 3}, Tan);
  cv.frame({b.x, b.y, tab, 3}, DarkTan);
  // An open folder has a dark back because it is seen from inside; the bright lid is laid over it
  // below.
  cv.box(back, open ? DarkTan : Tan);
  cv.frame(back, DarkTan);
  if (!open) {
    cv.line(b.x + 1, back.y + 1, b.right() - 1, back.y + 1, PaleYellow);
    return;
  }
  const int lid = back.y + back.h * 2 / 5;
  // The lid leans to the right, one pixel past the box at its top right corner. Where the box
  // touches the canvas edge that pixel is dropped.
  cv.shape({{b.x + 3, lid}, {b.right() + 1, lid}, {b.right() - 2, b.bottom()}, {b.x, b.bottom()}}, Yellow, DarkTan);
}

// An upright book: cover, spine and the edge of its pages.
void book(Canvas& cv, Box b, Colour cover, Colour edge) {
  // The cover goes first and the frame, spine and page edge over it.
  cv.box(b, cover);
  cv.frame(b, edge);
  cv.line(b.x + 2, b.y + 1, b.x + 2, b.bottom() - 1, edge);
  cv.line(b.x + 3, b.bottom() - 1, b.right() - 1, b.bottom() - 1, White);
  // Needs a width of 9, where the label is 3 pixels wide. The 5 pixel books on the shelf stay
  // plain.
  if (b.w >= 9) cv.box({b.x + 4, b.y + 3, b.w - 6, 2}, White);
}

// A book lying flat, seen from the side: for stacks.
void flatBook(Canvas& cv, Box b, Colour cover, Colour edge) {
  cv.box(b, cover);
  cv.frame(b, edge);
  // Two light columns just inside the right frame stand for the pages, so the spine is on the
  // left.
  cv.line(b.right() - 2, b.y + 1, b.right() - 2, b.bottom() - 1, White);
  cv.line(b.right() - 1, b.y + 1, b.right() - 1, b.bottom() - 1, Pale);
}

void magnifier(Canvas& cv, Box b, Colour glass = LightBlue) {
  // The lens takes about two thirds of the box and sits at its top left, which leaves room for the
  // handle. A 12x12 box gives a radius of 3.96.
  const double r = std::min(b.w, b.h) * 0.33;
  const double cx = b.x + r + 0.5, cy = b.y + r + 0.5;
  cv.disc(cx, cy, r, glass);
  // A highlight at the upper left. The rim is drawn after the glass and covers its edge.
  cv.dot(static_cast<int>(cx - r / 2), static_cast<int>(cy - r / 2), White);
  cv.ring(cx, cy, r, std::max(1.5, r / 3), Ink);
  // Offset on both axes from the centre to where the handle starts. The rim crosses the diagonal
  // at about 0.71 r, so 0.75 r + 1 begins just outside it: 4 pixels for r = 3.96.
  const int from = static_cast<int>(std::lround(r * 0.75 + 1));
  // Ends one pixel short of the corner, because a stroke of thickness 2 also covers the next
  // column and row.
  cv.line(static_cast<int>(cx) + from, static_cast<int>(cy) + from, b.right() - 1, b.bottom() - 1, Ink,
          std::max(2, b.w / 6));
}

void printer(Canvas& cv, Box b) {
  // Three overlapping boxes, sized as shares of the area. In 17x17 the paper going in takes rows 0
  // to 5, the body 5 to 10 and the paper coming out 9 to 16.
  const Box paperIn{b.x + b.w / 4, b.y, b.w - 2 * (b.w / 4), b.h * 2 / 5};
  const Box body{b.x, b.y + b.h * 3 / 10, b.w, b.h * 2 / 5};
  const Box paperOut{b.x + b.w / 5, body.bottom() - 1, b.w - 2 * (b.w / 5), b.bottom() - body.bottom() + 2};
  // Drawn from back to front: the body hides the lower edge of the first sheet, and the second
  // sheet lies over the body.
  cv.box(paperIn, White);
  cv.frame(paperIn, Ink);
  cv.box(body, LightGrey);
  cv.frame(body, Ink);
  cv.dot(body.right() - 2, body.y + 2, Green);
  cv.box(paperOut, White);
  cv.frame(paperOut, Ink);
  for (int y = paperOut.y + 3; y < paperOut.bottom(); y += 2) cv.line(paperOut.x + 2, y, paperOut.right() - 2, y, LineBlue);
}

// A letter in a disc: the question mark of help, the i of information.
void badge(Canvas& cv, Box b, char letter, Colour fill, Colour edge) {
  const double r = std::min(b.w, b.h) / 2.0;
  cv.disc(b.cx(), b.cy(), r, fill);
  cv.ring(b.cx(), b.cy(), r, 1, edge);
  // The letter is 7 font pixels high, so this makes it about half the disc's height: radius 8.5
  // gives scale 1, radius 56.5 gives 8.
  const int scale = std::max(1, static_cast<int>(r / 7));
  // The view points at the parameter itself, which lives long enough for this call.
  cv.centredText(b, std::string_view(&letter, 1), White, scale, true);
}

std::vector<Point> starPoints(double cx, double cy, double outer, double inner) {
  std::vector<Point> points;
  for (int i = 0; i < 10; ++i) {
    // Steps of 36 degrees, outer and inner points in turn. y grows downwards, so -90 degrees puts
    // the first tip at the top.
    const double a = -kPi / 2 + i * kPi / 5, r = i % 2 ? inner : outer;
    points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return points;
}

void gear(Canvas& cv, double cx, double cy, double r, Colour fill, Colour edge) {
  std::vector<Point> points;
  const int teeth = 8;
  for (int i = 0; i < teeth; ++i) {
    // The half step turns the wheel so that gaps, not teeth, point straight up, down and sideways.
    const double a = (i + 0.5) * 2 * kPi / teeth, inner = r * 0.74;
    // Four corners for each tooth: up from the inner radius, across the top and down again. The
    // angles are in radians and must rise, or the outline would cross itself.
    for (auto [da, rr] : {std::pair{-0.26, inner}, {-0.15, r}, {0.15, r}, {0.26, inner}})
      points.push_back({cx + rr * std::cos(a + da), cy + rr * std::sin(a + da)});
  }
  cv.shape(points, fill, edge);
  // Punches the hub back to Clear after the wheel is filled, so the bar, or the face set by
  // buttonFace(), shows through. The ring then edges the hole.
  cv.disc(cx, cy, r * 0.32, Clear);
  cv.ring(cx, cy, r * 0.32 + 1, 1, edge);
}

// A funnel: the filter of the tables of contents.
void funnel(Canvas& cv, Box b, Colour fill, Colour edge) {
  // Half the width of the spout, at least 1 so that it stays visible in small icons. The left side
  // ends s higher than the right, which slants the spout's end.
  const double s = std::max(1.0, b.w / 8.0), neck = b.y + b.h * 0.5;
  cv.shape({{b.x, b.y}, {b.right(), b.y}, {b.cx() + s, neck}, {b.cx() + s, b.bottom()}, {b.cx() - s, b.bottom() - s},
            {b.cx() - s, neck}},
           fill, edge);
}

void plusMinusBox(Canvas& cv, int cx, int cy, bool plus) {
  // Covers cx - 4 to cx + 4 with an opaque white square, so tree lines must be drawn before it.
  cv.box({cx - 4, cy - 4, 9, 9}, White);
  cv.frame({cx - 4, cy - 4, 9, 9}, Grey);
  cv.line(cx - 2, cy, cx + 2, cy, Ink);
  if (plus) cv.line(cx, cy - 2, cx, cy + 2, Ink);
}

// A small round badge with a plus: something new.
void plusBadge(Canvas& cv, int cx, int cy) {
  cv.disc(cx, cy, 4, Green);
  cv.line(cx - 2, cy, cx + 2, cy, White);
  cv.line(cx, cy - 2, cx, cy + 2, White);
}

// Colourless copy for disabled buttons: dark colours become mid grey,
// light ones pale grey.
void greyOut(Canvas& cv) {
  // Built from the palette, so a new colour falls into a group by its own brightness. Navy (0.22)
  // becomes DisabledInk, Yellow (0.79) DisabledFace, White stays White.
  std::array<Colour, kColourCount> to{};
  for (int c = 0; c < kColourCount; ++c) {
    const auto& rgb = kPalette[static_cast<size_t>(c)];
    const double light = (0.3 * rgb[0] + 0.59 * rgb[1] + 0.11 * rgb[2]) / 255;
    // Clear is taken out first. Its grey has a brightness of 0.898 and would become DisabledFace,
    // which would fill the transparent background.
    to[static_cast<size_t>(c)] = c == Clear ? Clear : light > 0.9 ? White : light > 0.5 ? DisabledFace : DisabledInk;
  }
  // Must be a single pass, because White and the disabled colours are also entries of the table.
  cv.remap(to);
}

// A button face under the pictogram, with a bevel (corners left clear).
void buttonFace(Canvas& cv, Colour face, Colour topLeft, Colour bottomRight) {
  const Box b = cv.all();
  // Only clear pixels take the face colour, so the finished pictogram stays and its holes are
  // filled.
  cv.recolour(Clear, face);
  cv.line(b.x, b.y, b.right(), b.y, topLeft);
  cv.line(b.x, b.y, b.x, b.bottom(), topLeft);
  cv.line(b.x, b.bottom(), b.right(), b.bottom(), bottomRight);
  cv.line(b.right(), b.y, b.right(), b.bottom(), bottomRight);
  // Comes last, as the bevel lines run through the corners.
  for (auto [x, y] : {std::pair{b.x, b.y}, {b.right(), b.y}, {b.x, b.bottom()}, {b.right(), b.bottom()}}) cv.dot(x, y, Clear);
}

// The looks of one toolbar button: plain on the bar, raised under the mouse,
// sunken (and moved) when pressed, grey when disabled.
void applyState(Canvas& cv, State state) {
  // Works on the finished pictogram, so a button's drawing function needs no code for its looks.
  switch (state) {
    case State::Normal: break;
    case State::Hover: buttonFace(cv, HoverFace, White, FrameDark); break;
    case State::Pressed:
      // The shift has to come before the face: it leaves a clear row and column that the face then
      // fills, and a bevel drawn earlier would move along. Swapped bevel colours make the button
      // look sunken.
      cv.shift(1, 1);
      buttonFace(cv, PressedFace, FrameDark, White);
      break;
    case State::Disabled: greyOut(cv); break;
  }
}

// A light bar with a highlight on top and a line below.
void bar(Canvas& cv) {
  const Box b = cv.all();
  // The lower colour covers everything, then the upper half is painted over: with 19 rows, rows 0
  // to 8. The edge lines come last to stay visible.
  cv.fill(Pale);
  cv.box({0, 0, b.w, b.h / 2}, TabTop);
  cv.line(0, 0, b.right(), 0, White);
  cv.line(0, b.bottom(), b.right(), b.bottom(), FrameDark);
}

// ---------------------------------------------------------------------------
// The pictures by name. Each gets the canvas (clear, of the listed size) and
// the image name, for the few that vary by name.

using Draw = void (*)(Canvas&, std::string_view);

// Leaves the canvas clear, so the image is fully transparent. It lets blank names count as known.
void nothing(Canvas&, std::string_view) {}

// The inset leaves a 15x15 arrow with a free pixel on each side of the 17x17 area.
void backButton(Canvas& cv, std::string_view) { arrow(cv, iconArea(cv).inset(1), Direction::Left, Blue, Navy); }
void forwardButton(Canvas& cv, std::string_view) { arrow(cv, iconArea(cv).inset(1), Direction::Right, Blue, Navy); }
void upButton(Canvas& cv, std::string_view) { arrow(cv, iconArea(cv).inset(1), Direction::Up, Blue, Navy); }
void printButton(Canvas& cv, std::string_view) { printer(cv, iconArea(cv)); }
void helpButton(Canvas& cv, std::string_view) { badge(cv, iconArea(cv), '?', Blue, Navy); }
void infoButton(Canvas& cv, std::string_view) { badge(cv, iconArea(cv), 'i', Blue, Navy); }
void prefButton(Canvas& cv, std::string_view) {
  const Box b = iconArea(cv);
  // Radius 8 around the middle pixel spans the 17 pixels of the area.
  gear(cv, b.cx(), b.cy(), 8, Grey, Ink);
}

void compareButton(Canvas& cv, std::string_view) {
  const Box b = iconArea(cv);
  // Two pages of 8 with a blank column between them fill the width of 17. The second has red text
  // lines to tell them apart.
  page(cv, {b.x, b.y, 8, 12});
  page(cv, {b.x + 9, b.y, 8, 12}, White, Ink, LightRed);
  const int y = b.bottom() - 2;
  cv.line(b.x + 3, y, b.right() - 3, y, Green);
  // The triangles sit over the ends of the line and turn it into a double arrow. Height 5 around y
  // puts the tips on the line's row.
  triangle(cv, {b.x + 1, y - 2, 3, 5}, Direction::Left, Green);
  triangle(cv, {b.right() - 3, y - 2, 3, 5}, Direction::Right, Green);
}

void collapseAllButton(Canvas& cv, std::string_view) {
  const Box b = iconArea(cv);
  // Drawn first so that the two boxes cover its ends.
  cv.dotted(b.x + 4, b.y + 4, b.x + 4, b.y + 12, Grey);
  for (int y : {b.y + 4, b.y + 12}) {
    plusMinusBox(cv, b.x + 4, y, false);
    cv.line(b.x + 11, y, b.right(), y, Ink);
  }
}

void annotateButton(Canvas& cv, std::string_view) {
  const Box b = iconArea(cv);
  note(cv, {b.x, b.y + 2, 14, 14});
  // The tip ends at (9, 9) within the area, on the note, so the pencil must be drawn after it.
  pencil(cv, b.right() - 1, b.y + 1, b.x + 9, b.y + 9);
}

void searchNextButton(Canvas& cv, std::string_view) {
  const Box b = iconArea(cv);
  magnifier(cv, {b.x, b.y, 12, 12});
  // Placed over the lower end of the handle, so it comes after the magnifier.
  arrow(cv, {b.x + 9, b.y + 11, 8, 6}, Direction::Right, Green, DarkGreen);
}

void advancedSearchButton(Canvas& cv, std::string_view) {
  const Box b = iconArea(cv);
  magnifier(cv, {b.x, b.y + 2, 15, 15});
  // A plus from two strokes of thickness 2, placed to the right of the lens above the handle.
  cv.line(b.right() - 3, b.y, b.right() - 3, b.y + 6, Green, 2);
  cv.line(b.right() - 6, b.y + 3, b.right(), b.y + 3, Green, 2);
}

void findButton(Canvas& cv, std::string_view) {
  const Box b = iconArea(cv);
  for (int y = b.y + 1; y <= b.y + 10; y += 3) cv.line(b.x, y, b.x + 12, y, Ink);
  // The white glass hides the text lines behind it, so they seem to end at the lens.
  magnifier(cv, {b.x + 4, b.y + 4, 13, 13}, White);
}

void documentSearchButton(Canvas& cv, std::string_view) {
  const Box b = iconArea(cv);
  page(cv, {b.x + 1, b.y, 12, 15});
  magnifier(cv, {b.x + 6, b.y + 6, 11, 11});
}

void librariesButton(Canvas& cv, std::string_view) {
  const Box b = iconArea(cv);
  // The books end on row b.y + 14, just above the shelf on rows 15 and 16. When one is resized,
  // its top offset and height must still add up to 15.
  book(cv, {b.x + 1, b.y + 2, 5, 13}, Blue, Navy);
  book(cv, {b.x + 6, b.y + 4, 5, 11}, Red, DarkRed);
  book(cv, {b.x + 11, b.y + 1, 5, 14}, Green, DarkGreen);
  cv.line(b.x, b.bottom() - 1, b.right(), b.bottom() - 1, Brown, 2);
}

void contentsButton(Canvas& cv, std::string_view) {
  const Box b = iconArea(cv);
  // Left shift of each row: rows 0 and 3 are headings, the others entries below them.
  const int indent[] = {0, 3, 3, 0, 3};
  for (int i = 0; i < 5; ++i) {
    // Rows fall on b.y + 2, 5, 8, 11 and 14, with bullets two pixels high ending on the row of
    // their line.
    const int y = b.y + 1 + i * 3 + 1, x = b.x + 1 + indent[i];
    cv.box({x, y - 1, 2, 2}, Blue);
    cv.line(x + 4, y, b.right() - 1, y, Ink);
  }
}

void pdfButton(Canvas& cv, std::string_view) {
  const Box b = iconArea(cv);
  page(cv, {b.x + 2, b.y, 13, 17});
  // The red band is 19 wide, one pixel beyond the area on each side, because "PDF" takes 17 and
  // needs a margin.
  cv.box({b.x - 1, b.y + 7, 19, 9}, Red);
  cv.centredText({b.x - 1, b.y + 7, 19, 9}, "PDF", White);
}

void bookmarkButton(Canvas& cv, std::string_view) {
  const Box b = iconArea(cv);
  // The bottom middle point is 4 pixels higher than its neighbours, which cuts the notch of the
  // ribbon.
  cv.shape({{b.x + 4, b.y}, {b.right() - 4, b.y}, {b.right() - 4, b.bottom()}, {b.cx(), b.bottom() - 4},
            {b.x + 4, b.bottom()}},
           Red, DarkRed);
}

void starButton(Canvas& cv, std::string_view) {
  const Box b = iconArea(cv);
  // The star reaches 8.5 above its centre but only about 6.9 below, so the centre is moved down
  // half a pixel to balance it.
  cv.shape(starPoints(b.cx(), b.cy() + 0.5, 8.5, 3.6), Yellow, DarkTan);
}

void copyButton(Canvas& cv, std::string_view) {
  const Box b = iconArea(cv);
  page(cv, {b.x + 1, b.y, 11, 13});
  // The front sheet covers part of the first, so the order decides which looks like the copy on
  // top.
  page(cv, {b.x + 6, b.y + 4, 11, 13});
}

void saveButton(Canvas& cv, std::string_view) {
  const Box b = iconArea(cv).inset(1);
  // The two pixel cut at the top right is the bevelled corner of a diskette.
  cv.shape({{b.x, b.y}, {b.right() - 2, b.y}, {b.right(), b.y + 2}, {b.right(), b.bottom()}, {b.x, b.bottom()}}, Blue,
           Navy);
  const Box shutter{b.x + b.w / 4, b.y, b.w / 2, b.h * 2 / 5};
  cv.box(shutter, LightGrey);
  cv.frame(shutter, Navy);
  cv.line(shutter.right() - 2, shutter.y + 1, shutter.right() - 2, shutter.bottom() - 1, Navy);
  // Starts below the middle, clear of the shutter. With b 15 pixels square the shutter takes rows
  // 0 to 5 and the label 8 to 12.
  const Box label{b.x + 2, b.y + b.h / 2 + 1, b.w - 4, b.h / 2 - 2};
  cv.box(label, White);
  cv.line(label.x + 1, label.y + 2, label.right() - 1, label.y + 2, LineBlue);
}

void treeViewButton(Canvas& cv, std::string_view) {
  const Box b = iconArea(cv);
  folder(cv, {b.x, b.y, 8, 6}, false);
  cv.line(b.x + 10, b.y + 3, b.right(), b.y + 3, Ink);
  // The trunk starts just below the folder and ends on the last branch. The loop's bullets are
  // drawn after it, at the ends of the branches.
  cv.dotted(b.x + 2, b.y + 6, b.x + 2, b.y + 14, Grey);
  for (int y : {b.y + 9, b.y + 14}) {
    cv.dotted(b.x + 2, y, b.x + 6, y, Grey);
    cv.box({b.x + 7, y - 1, 3, 3}, Blue);
    cv.line(b.x + 12, y, b.right(), y, Ink);
  }
}

void indexViewButton(Canvas& cv, std::string_view) {
  const Box b = iconArea(cv);
  cv.text(b.x + 1, b.y, "AZ", Navy, 1, true);
  // Starts at row 10 because the letters take rows 0 to 6.
  for (int y = b.y + 10; y <= b.bottom(); y += 3) cv.line(b.x + 1, y, b.right() - 1, y, Ink);
}

// The word buttons ("search"): a raised button with the word and a
// magnifier, in its own four looks.
void wordButton(Canvas& cv, std::string_view name) {
  // Reads the look itself, since the face covers the whole canvas. Its table entries therefore
  // have button set to false; with true the look would be applied twice.
  const State state = stateOf(name);
  // The label is the name up to the first underscore: "search_new_pressed" shows "search". Without
  // an underscore the whole name is shown.
  const std::string_view word = name.substr(0, name.find('_'));
  const Box b = cv.all();
  const Colour face = state == State::Pressed ? PressedFace : state == State::Hover ? White : Pale;
  cv.fill(face);
  cv.line(1, 1, b.right() - 1, 1, state == State::Pressed ? FrameDark : White);
  cv.frame(b, FrameDark);
  for (auto [x, y] : {std::pair{0, 0}, {b.right(), 0}, {0, b.bottom()}, {b.right(), b.bottom()}}) cv.dot(x, y, Clear);
  // Moves only the contents when pressed, so the frame stays in place.
  const int shift = state == State::Pressed ? 1 : 0;
  // Magnifier, gap and word are centred as one block: for "search" 10 + 3 + 41 = 54 pixels.
  const int textWidth = Canvas::textWidth(word, 1, true), width = 10 + 3 + textWidth;
  const int x = (b.w - width) / 2 + shift, y = (b.h - 10) / 2 + shift;
  magnifier(cv, {x, y, 10, 10}, White);
  cv.text(x + 13, (b.h - 7) / 2 + shift, word, Navy, 1, true);
  // Last, so that face, frame and word turn grey together.
  if (state == State::Disabled) greyOut(cv);
}

void smallMagnifier(Canvas& cv, std::string_view) { magnifier(cv, {0, 1, 12, 12}, White); }

void separator(Canvas& cv, std::string_view) {
  const int x = cv.width() / 2 - 1;
  // A dark and a light column side by side look like a groove; three rows stay free above and
  // below.
  cv.line(x, 3, x, cv.height() - 4, FrameDark);
  cv.line(x + 1, 3, x + 1, cv.height() - 4, White);
}

// The logos: the word in the pixel font with an orange underline.
void logo(Canvas& cv, std::string_view word, int scale, int x) {
  const int w = Canvas::textWidth(word, scale, true), h = Canvas::textHeight(scale);
  // At scale 6 the gap is 6 and the underline 4 pixels; at scale 2 both are 2.
  const int gap = std::max(2, scale), line = std::max(2, scale / 2 + 1);
  const int y = (cv.height() - h - gap - line) / 2;
  // A negative x asks for centring; otherwise the word starts where the caller put it.
  if (x < 0) x = (cv.width() - w) / 2;
  cv.text(x, y, word, Navy, scale, true);
  cv.box({x, y + h + gap, w, line}, Orange);
}

void productLogo(Canvas& cv, std::string_view) { logo(cv, "kivo", 6, -1); }
void makerLogo(Canvas& cv, std::string_view) { logo(cv, "quillmet", 2, -1); }
void smallLogo(Canvas& cv, std::string_view) {
  // Book, gap and word are centred together (13 + 5 + 50 = 68), so logo() gets a fixed x and must
  // not centre the word itself.
  const int width = 13 + 5 + Canvas::textWidth("kivo", 2, true), x = (cv.width() - width) / 2;
  book(cv, {x, 3, 13, 16}, Blue, Navy);
  logo(cv, "kivo", 2, x + 18);
}

// The help page's picture: a window with a question mark and three
// sections (search, browse, print), each with its pictogram and lines of text.
void helpPicture(Canvas& cv, std::string_view) {
  const Box b = cv.all();
  cv.fill(White);
  cv.frame(b, LightGrey);
  // The layout uses fixed coordinates, so the canvas has to be large enough for lines up to column
  // 560 and the third section. Parts outside would be cut off silently.
  cv.box({0, 0, b.w, 40}, Blue);
  cv.text(16, 10, "kivo help", White, 3, true);
  badge(cv, {34, 90, 113, 113}, '?', Blue, Navy);
  struct Section {
    const char* title;
    // A plain function pointer, so the lambdas below may not capture. They bring pictograms with
    // different parameters to one signature.
    void (*icon)(Canvas&, Box);
  } sections[] = {
      {"Search", [](Canvas& c, Box box) { magnifier(c, box); }},
      {"Browse", [](Canvas& c, Box box) { folder(c, box, true); }},
      {"Print", [](Canvas& c, Box box) { printer(c, box); }},
  };
  // The sections start at rows 80, 180 and 280.
  int y = 80;
  for (const Section& s : sections) {
    s.icon(cv, {200, y, 32, 32});
    cv.text(248, y + 2, s.title, Navy, 2, true);
    // Uneven line ends make the bars look like a paragraph.
    const int ends[] = {560, 540, 480};
    for (int i = 0; i < 3; ++i) cv.line(248, y + 28 + i * 10, ends[i], y + 28 + i * 10, LightGrey, 3);
    y += 100;
  }
  cv.line(20, b.h - 40, b.w - 20, b.h - 40, LightGrey);
}

// The watermark behind preliminary documents.
void preliminary(Canvas& cv, std::string_view) {
  // 11 characters of 60 pixels less the last gap: 650.
  const int w = Canvas::textWidth("PRELIMINARY", 10);
  int row = 0;
  // 70 is the height of the text at scale 10, so a row that would be cut off at the bottom is left
  // out.
  for (int y = 80; y + 70 < cv.height(); y += 220, ++row)
    for (int x = row % 2 ? -w / 2 + 100 : 100; x < cv.width(); x += w + 150) cv.text(x, y, "PRELIMINARY", Watermark, 10);
}

void tabBar(Canvas& cv, std::string_view) { bar(cv); }

// Tree lines, 16x16: LI is a vertical line, CL an end (corner) and CT a
// junction (tee); M and P put a minus or plus box on the joint.
void treeLines(Canvas& cv, std::string_view name) {
  // The joint is at column and row 8. An even position and an even cell size keep the dot pattern
  // going into the next cell.
  const int c = 8;
  if (name == "LI") {
    cv.dotted(c, 0, c, cv.height() - 1, Grey);
    return;
  }
  // Apart from "LI" the name needs three characters, as the second and third are read without a
  // check. The table's names and libraryTreeLines() provide them.
  const bool corner = name[1] == 'L';
  // A corner stops at the joint, as nothing follows below; a tee runs on to the next row.
  cv.dotted(c, 0, c, corner ? c : cv.height() - 1, Grey);
  cv.dotted(c, c, cv.width() - 1, c, Grey);
  // After the lines, which the box has to cover. Any third character other than M or P means no
  // box.
  if (name[2] == 'M' || name[2] == 'P') plusMinusBox(cv, c, c, name[2] == 'P');
}

// The folders and documents of the trees, centred in their cell.
Box cell(const Canvas& cv, int w, int h) { return {(cv.width() - w) / 2, (cv.height() - h) / 2, w, h}; }

void closedFolder(Canvas& cv, std::string_view) { folder(cv, cell(cv, 16, 13), false); }
void openFolder(Canvas& cv, std::string_view) { folder(cv, cell(cv, 16, 13), true); }
void library(Canvas& cv, std::string_view) { book(cv, cell(cv, 12, 16), Blue, Navy); }
void collection(Canvas& cv, std::string_view) {
  const Box b = cell(cv, 15, 15);
  // Each book is 5 high at offsets 10, 5 and 0, so the stack has no gaps. Different left edges
  // make it look uneven.
  flatBook(cv, {b.x + 1, b.y + 10, 14, 5}, Blue, Navy);
  flatBook(cv, {b.x, b.y + 5, 13, 5}, Red, DarkRed);
  flatBook(cv, {b.x + 2, b.y, 12, 5}, Green, DarkGreen);
}

// The sheet is 16 high, or as high as a lower canvas allows.
void document(Canvas& cv, std::string_view) { page(cv, cell(cv, 12, std::min(16, cv.height()))); }
void highlightedDocument(Canvas& cv, std::string_view) {
  // The background comes first, as filling afterwards would wipe out the page.
  cv.fill(PaleYellow);
  page(cv, cell(cv, 12, 16));
}
void disabledChapter(Canvas& cv, std::string_view) { page(cv, cell(cv, 12, 16), Pale, DisabledInk, LightGrey); }
void multiDocument(Canvas& cv, std::string_view) {
  // The second sheet is offset by 3 in both directions and covers the first. On 16x16 each is
  // 11x13, ending at column 14 and row 15.
  page(cv, {1, 0, cv.width() - 5, cv.height() - 3});
  page(cv, {4, 3, cv.width() - 5, cv.height() - 3});
}
void pdfDocument(Canvas& cv, std::string_view) {
  page(cv, cell(cv, 12, 16));
  cv.box({0, cv.height() / 2 - 2, cv.width(), 5}, Red);
  cv.line(2, cv.height() / 2, cv.width() - 3, cv.height() / 2, White);
}
void externalDocument(Canvas& cv, std::string_view) {
  page(cv, cell(cv, 12, 16));
  arrow(cv, {0, 8, 9, 7}, Direction::Right, Blue, Navy);
}
void downloadDocument(Canvas& cv, std::string_view) {
  page(cv, cell(cv, 12, 16));
  arrow(cv, {7, 7, 9, 9}, Direction::Down, Green, DarkGreen);
}
void motherDocument(Canvas& cv, std::string_view) {
  page(cv, {4, 0, 9, 10});
  // The folder starts at row 5 and covers the lower half of the page, so the page seems to stick
  // out of it.
  folder(cv, {0, 5, 16, 11}, false);
}

// compare_new, compare_old, compare_changed_new, compare_changed_old: the
// newer document white, the older grey; a change is marked by an orange
// triangle, a new document by a plus.
void compareDocument(Canvas& cv, std::string_view name) {
  const bool old = endsWith(name, "_old");
  page(cv, {1, 1, 13, 18}, old ? Pale : White, old ? Grey : Ink, old ? LightGrey : LineBlue);
  // "changed" is tested first, so changed documents of either age get the triangle. Of the others
  // only the newer gets the plus; "compare_old" stays unmarked.
  if (contains(name, "changed"))
    cv.shape({{11, 11}, {15, 18}, {7, 18}}, Orange, Brown);
  else if (!old)
    plusBadge(cv, 11, 15);
}

void annotationMark(Canvas& cv, std::string_view) { note(cv, cv.all().inset(1)); }
void notes(Canvas& cv, std::string_view name) {
  note(cv, cv.all().inset(1));
  // The badge lies over the note's upper right, so it comes after it.
  if (endsWith(name, "_new")) plusBadge(cv, 14, 5);
}

void upTriangle(Canvas& cv, std::string_view) { triangle(cv, {3, 4, 11, 7}, Direction::Up, Ink); }
void downTriangle(Canvas& cv, std::string_view) { triangle(cv, {3, 5, 11, 7}, Direction::Down, Ink); }
void upDownTriangles(Canvas& cv, std::string_view) {
  triangle(cv, {4, 1, 9, 5}, Direction::Up, Ink);
  triangle(cv, {4, 10, 9, 5}, Direction::Down, Ink);
}
void categoryArrow(Canvas& cv, std::string_view) { triangle(cv, {6, 3, 6, 9}, Direction::Right, Ink); }

void checkmark(Canvas& cv, std::string_view) {
  // The two strokes share the point (5, 10), which makes the corner of the tick.
  cv.line(2, 7, 5, 10, Grey, 2);
  cv.line(5, 10, 12, 3, Grey, 2);
}

// The filter funnels: red when a filter is set, grey when not; "show" and
// "hide" add a small triangle below pointing down or up.
void filter(Canvas& cv, std::string_view name) {
  const bool red = contains(name, "red");
  const Colour fill = red ? Red : LightGrey, edge = red ? DarkRed : Grey;
  const bool show = contains(name, "_show_"), hide = contains(name, "_hide_");
  if (!show && !hide) {
    // The margin is a tenth of the width, at least one pixel.
    funnel(cv, cv.all().inset(std::max(1, cv.width() / 10)), fill, edge);
    return;
  }
  funnel(cv, {2, 2, cv.width() - 4, 20}, fill, edge);
  // Centres the triangle between row 24, below the funnel, and the bottom. On a height of 40 it
  // takes rows 30 to 33, with 6 free rows above and below.
  const Box below{cv.width() / 2 - 4, 24 + (cv.height() - 28) / 2, 9, 4};
  triangle(cv, below, show ? Direction::Down : Direction::Up, Ink);
}

// up/down_arrow(_full_fill)_content_rating: an outlined arrow, or a filled
// green (up) or red (down) one.
void ratingArrow(Canvas& cv, std::string_view name) {
  const bool up = name.substr(0, 2) == "up", full = contains(name, "full_fill");
  // Without "full_fill" the direction does not affect the colours: both arrows are white with a
  // grey edge.
  const Colour fill = !full ? White : up ? Green : Red, edge = !full ? Grey : up ? DarkGreen : DarkRed;
  arrow(cv, {4, 2, 16, 20}, up ? Direction::Up : Direction::Down, fill, edge);
}

void chapter(Canvas& cv, std::string_view) { page(cv, cv.all()); }

// The library view's own names for pictures of the lists above.
void libraryTreeLines(Canvas& cv, std::string_view name) {
  // a_li, a_cl, a_clm, a_clp, a_ct, a_ctm, a_ctp: the tree lines' letters.
  std::string code;
  // Drops "a_" and raises the letters to capitals, so "a_ctm" becomes "CTM".
  for (char ch : name.substr(2)) code += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  // treeLines() reads a third character, so "CL" and "CT" are filled up to "CL1" and "CT1", the
  // forms without a box. "LI" is compared as a whole and must stay as it is.
  if (code.size() == 2 && code != "LI") code += '1';
  treeLines(cv, code);
}
void librarySearchButton(Canvas& cv, std::string_view name) {
  // Cuts off the 8 characters of "a_search" and puts "search" in front, because wordButton() takes
  // its label up to the first underscore and would show "a". The temporary string lives until the
  // call returns.
  wordButton(cv, std::string("search") + std::string(name.substr(8)));
}
void checkBox(Canvas& cv, std::string_view) {
  const Box b = cell(cv, 11, 11);
  cv.box(b, White);
  cv.frame(b, Grey);
}
void blueDot(Canvas& cv, std::string_view) { cv.fill(Blue); }
void person(Canvas& cv, std::string_view) {
  const double cx = (cv.width() - 1) / 2.0;
  // Sizes are shares of the canvas, so the figure scales with it. The body is drawn after the head
  // and covers any overlap at the neck.
  cv.disc(cx, cv.height() * 0.3, cv.width() * 0.18, Navy);
  cv.shape({{cx - cv.width() * 0.35, cv.height() - 2.0}, {cx - cv.width() * 0.2, cv.height() * 0.55},
            {cx + cv.width() * 0.2, cv.height() * 0.55}, {cx + cv.width() * 0.35, cv.height() - 2.0}},
           Blue, Navy);
}

struct Picture {
  const char* pattern;  // the image name; '*' stands for any text
  // Called without a null test, so each entry needs a function; nothing() serves for blank images.
  Draw draw;
  // False also for pictures that read the suffix themselves, such as the word buttons.
  bool button;  // a toolbar button: the name's suffix picks its look
};

// First match wins, so the exact names come before patterns they also match.
const Picture kPictures[] = {
    // The library view's list (libview/images.txt).
    {"a_kivo_logo", productLogo, false},
    {"a_kivo", productLogo, false},
    {"a_quillmet", makerLogo, false},
    {"a_quillmet_1", smallLogo, false},
    {"a_help_main*", helpPicture, false},
    {"a_bl", nothing, false},
    {"a_white", nothing, false},
    {"a_filler", nothing, false},
    {"blue", blueDot, false},
    {"a_li", libraryTreeLines, false},
    {"a_cl", libraryTreeLines, false},
    {"a_clm", libraryTreeLines, false},
    {"a_clp", libraryTreeLines, false},
    {"a_ct", libraryTreeLines, false},
    {"a_ctm", libraryTreeLines, false},
    {"a_ctp", libraryTreeLines, false},
    {"a_cf", closedFolder, false},
    {"a_treeview_grayedfolder", closedFolder, false},
    {"a_of", openFolder, false},
    {"a_open_folder", openFolder, false},
    {"a_grey_open_folder", openFolder, false},
    {"a_checkbox", checkBox, false},
    {"a_cbsearch", checkBox, false},
    {"a_fs_checkbox", checkBox, false},
    {"a_checkmark", checkmark, false},
    {"a_compare*", compareButton, true},
    {"a_downloadpb*", downloadDocument, false},
    {"a_fs_download", downloadDocument, false},
    {"a_download*", downloadDocument, true},
    {"a_publish*", externalDocument, false},
    {"a_fs_publish", externalDocument, false},
    {"a_help*", helpButton, true},
    {"a_libsearch*", findButton, true},
    {"a_adv_lib_1", advancedSearchButton, true},
    {"a_preferences_filter", filter, false},
    {"a_folder_filter", filter, false},
    {"a_preferences*", prefButton, true},
    {"a_pref_1", prefButton, true},
    {"a_print*", printButton, true},
    {"a_search_1", smallMagnifier, false},
    {"a_search*", librarySearchButton, false},
    {"a_showlibs*", librariesButton, true},
    {"a_show_tree_1", librariesButton, true},
    {"a_multi_lib_1", librariesButton, true},
    {"a_home_1", upButton, true},
    {"a_subscription*", starButton, true},
    {"a_separator*", separator, false},
    {"a_pipe_1", separator, false},
    {"a_zdf", pdfDocument, false},
    {"a_zhl", document, false},
    {"a_zpr", preliminary, false},
    {"a_zsw", downloadDocument, false},
    {"a_gen", multiDocument, false},
    {"a_sln", collection, false},
    {"a_grey_library", library, false},
    {"a_titlekvo", library, false},
    {"a_fs_titlekvo", library, false},
    {"a_adv_titlekvo", library, false},
    {"a_user*", person, false},
    {"a_space", nothing, false},
    {"space", nothing, false},
    {"BL", nothing, false},
    {"separator", separator, false},
    {"kivo_logo", productLogo, false},
    {"logo_new", smallLogo, false},
    {"qmt_logo", makerLogo, false},
    {"help_main", helpPicture, false},
    {"PREL", preliminary, false},
    {"*toc_selected*", tabBar, false},
    {"fil_153x19", tabBar, false},
    {"back", backButton, true},
    {"forward*", forwardButton, true},
    {"move", forwardButton, true},
    {"up_new*", upButton, true},
    {"print_*", printButton, true},
    {"help_*", helpButton, true},
    {"info_new*", infoButton, true},
    {"pref_new*", prefButton, true},
    {"comp_new*", compareButton, true},
    {"clall_new*", collapseAllButton, true},
    {"annot_new*", annotateButton, true},
    {"search_new", smallMagnifier, false},
    {"searchnext*", searchNextButton, true},
    {"search*", wordButton, false},
    {"advsearch*", advancedSearchButton, true},
    {"find*", findButton, true},
    {"a_docsearch*", documentSearchButton, true},
    {"showlibs*", librariesButton, true},
    {"toc*", contentsButton, true},
    {"pdf_reduced", pdfDocument, false},
    {"pdf*", pdfButton, true},
    {"bookmark_new", starButton, true},
    {"bookmark*", bookmarkButton, true},
    {"copy*", copyButton, true},
    {"save*", saveButton, true},
    {"tree_view", treeViewButton, true},
    {"index_view", indexViewButton, true},
    {"LI", treeLines, false},
    {"CL1", treeLines, false},
    {"CLM", treeLines, false},
    {"CLP", treeLines, false},
    {"CT1", treeLines, false},
    {"CTM", treeLines, false},
    {"CTP", treeLines, false},
    {"CF", closedFolder, false},
    {"cl", closedFolder, false},
    {"OF", openFolder, false},
    {"ct", openFolder, false},
    {"kvo", library, false},
    {"a_kvo", library, false},
    {"sln", collection, false},
    {"HD", document, false},
    {"document_icon", document, false},
    {"hd_light3", highlightedDocument, false},
    {"enable_chapter", chapter, false},
    {"disable_chapter", disabledChapter, false},
    {"MD", multiDocument, false},
    {"MD1", multiDocument, false},
    {"PD", pdfDocument, false},
    {"XD", externalDocument, false},
    {"DL", downloadDocument, false},
    {"mom_doc_img", motherDocument, false},
    {"compare_*", compareDocument, false},
    {"annmark", annotationMark, false},
    {"notes*", notes, false},
    {"up_arrow", upTriangle, false},
    {"down_arrow", downTriangle, false},
    {"up_down_arrow", upDownTriangles, false},
    {"arrow_category", categoryArrow, false},
    {"a_checkmark_grey", checkmark, false},
    {"filter_*", filter, false},
    {"*filter", filter, false},
    {"*_content_rating", ratingArrow, false},
};

}  // namespace

// Returns false for an unknown name and leaves the canvas as it was, so the caller can tell a
// missing picture from a blank one.
bool drawPicture(std::string_view name, Canvas& canvas) {
  for (const Picture& p : kPictures) {
    // Order example: "search_new" stops at its exact entry and gets the small magnifier, while
    // "search_new_pressed" goes on to "search*" and becomes a word button.
    if (!matches(p.pattern, name)) continue;
    p.draw(canvas, name);
    // After drawing, as the look reworks the pixels already there. "find_new_disable" is drawn in
    // colour by findButton() and then turned grey.
    if (p.button) applyState(canvas, stateOf(name));
    return true;
  }
  return false;
}

}  // namespace kivo::gifgen
