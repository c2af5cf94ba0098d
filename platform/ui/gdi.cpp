// Device contexts, drawing objects and the pixel work behind them. Pixels
// are COLORREF values (0x00BBGGRR); a 1-bit bitmap keeps only black and
// white. Windows draw into the one screen surface, clipped to their area.
#include "platform/ui/gdi.h"

#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/fonts.h"
#include "platform/ui/kernel.h"
#include "platform/ui/user.h"
#include "platform/ui/wm.h"

namespace kivo::ui {
namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr int kCharWidth = 7, kCharHeight = 16, kAscent = 13;

// A pixel grid stored row by row. A negative size becomes 0, and px must stay declared after w and
// h because its initialiser reads them. Monochrome surfaces start black, colour ones white. get
// and put index without checking, so a caller has to ask inside first.
struct Surface {
  int w = 0, h = 0;
  bool mono = false;
  std::vector<COLORREF> px;
  Surface(int w_, int h_, bool mono_) : w(std::max(w_, 0)), h(std::max(h_, 0)), mono(mono_), px(size_t(w) * h, mono_ ? 0 : kWhite) {}
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  COLORREF get(int x, int y) const { return px[size_t(y) * w + x]; }
  void put(int x, int y, COLORREF c) { px[size_t(y) * w + x] = mono ? nearestMono(c) : (c & 0xFFFFFF); }
  // Averages the three channels and cuts at 128: RGB(128, 128, 128) becomes white, while RGB(255,
  // 100, 20) averages 125 and becomes black. Since put applies this, a monochrome surface holds no
  // values other than 0 and kWhite.
  static COLORREF nearestMono(COLORREF c) {
    return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3 >= 128 ? kWhite : 0;
  }
};

enum class Kind { Pen, Brush, Font, Bitmap, Region, Palette };

// One record serves all kinds of object, and kind tells which fields count. Copying an Object
// copies the shared_ptr, not the pixels, so two copies would draw on the same Surface; code that
// needs its own pixels has to clone the Surface.
struct Object {
  Object() = default;
  explicit Object(Kind k, bool stock_ = false, int style_ = 0, int width_ = 1, int hatch_ = 0, COLORREF color_ = 0)
      : kind(k), stock(stock_), style(style_), width(width_), hatch(hatch_), color(color_) {}
  Kind kind = Kind::Pen;
  bool stock = false;
  // Pen: style, width, colour. Brush: style, colour, hatch, pattern.
  int style = 0, width = 1, hatch = 0;
  COLORREF color = 0;
  std::shared_ptr<Surface> pattern;
  LOGFONTA font{};
  std::shared_ptr<OutlineFont> outline;  // opened on first use; null: built-in
  // Remembers a failed attempt as well, so a font that cannot be opened is not looked up again on
  // each text call.
  bool outlineTried = false;
  std::shared_ptr<Surface> bitmap;
  SIZE dimension{0, 0};
  RECT region{};
  std::vector<PALETTEENTRY> palette;
};

// Everything SaveDC copies and RestoreDC puts back. Objects are held as handles and looked up at
// each use. Extents are kept here, but toDevice works from the two origins alone.
struct State {
  HGDIOBJ pen, brush, font, bitmap, palette;
  COLORREF bk = kWhite, text = 0;
  int bkMode = OPAQUE, rop2 = R2_COPYPEN, polyFill = ALTERNATE, mapMode = MM_TEXT, stretch = BLACKONWHITE;
  UINT align = TA_LEFT | TA_TOP;
  POINT pos{0, 0}, brushOrg{0, 0}, viewportOrg{0, 0}, windowOrg{0, 0};
  SIZE viewportExt{1, 1}, windowExt{1, 1};
  bool clipped = false;
  RECT clip{};  // device coordinates
};

enum class DCKind { Window, Paint, Memory, Screen, Info };

// A DC maps logical to device coordinates through st, and device to surface coordinates by adding
// origin. bounds lies outside State on purpose: neither RestoreDC nor SelectClipRgn can widen a DC
// beyond its window or paint area.
struct DeviceContext {
  explicit DeviceContext(DCKind k = DCKind::Info) : kind(k) {}
  DCKind kind;
  HWND hwnd = nullptr;
  POINT origin{0, 0};  // where device 0, 0 lies on the surface
  RECT bounds{};       // the area it may draw into, device coordinates
  State st;
  std::vector<State> saved;
};

// Guards the tables, the counters and the pixels below. It is recursive because locked functions
// call other locking ones, for example SelectObject calling SelectClipRgn, or CreateBitmap calling
// SetBitmapBits.
std::recursive_mutex gdiMutex;
std::map<uintptr_t, Object> objects;
std::map<uintptr_t, DeviceContext> dcs;
// Stock handles start at 0x100 and created objects at 0x200, which keeps both clear of the values
// 1 to 31 that FillRect reads as system colours.
uintptr_t nextObject = 0x200, nextDC = 0x40000;
std::shared_ptr<Surface> screenSurface;

HGDIOBJ stockHandle(int i) { return HGDIOBJ(uintptr_t(0x100 + i)); }

// Runs its body just once: stock objects are never erased, so the table is not empty again
// afterwards. This also means it has to run before anything else is inserted, which is why
// addObject calls it first.
void makeStock() {
  if (!objects.empty()) return;
  auto add = [](int i, Object o) {
    o.stock = true;
    objects[uintptr_t(stockHandle(i))] = o;
  };
  const COLORREF grays[] = {kWhite, RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64), 0};
  for (int i = 0; i <= BLACK_BRUSH; ++i) add(i, Object{Kind::Brush, false, BS_SOLID, 1, 0, grays[i]});
  add(NULL_BRUSH, Object{Kind::Brush, false, BS_NULL});
  add(WHITE_PEN, Object{Kind::Pen, false, PS_SOLID, 1, 0, kWhite});
  add(BLACK_PEN, Object{Kind::Pen, false, PS_SOLID, 1, 0, 0});
  add(NULL_PEN, Object{Kind::Pen, false, PS_NULL});
  // These three share one built-in face. outlineOf returns null for stock fonts, so their text is
  // drawn by glyphPixel and no outline is opened for them.
  for (int i : {ANSI_VAR_FONT, SYSTEM_FONT, DEFAULT_GUI_FONT}) {
    Object f{Kind::Font};
    f.font.lfHeight = kCharHeight;
    std::strcpy(f.font.lfFaceName, "System");
    add(i, f);
  }
  Object pal{Kind::Palette};
  pal.palette = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  add(DEFAULT_PALETTE, pal);
  // The 1 by 1 monochrome bitmap every memory DC starts with.
  Object bm{Kind::Bitmap};
  bm.bitmap = std::make_shared<Surface>(1, 1, true);
  // Index 21 is the handle addDC puts into new memory DCs. It makes a fresh memory DC monochrome
  // until another bitmap is selected.
  add(21, bm);
}

// Returns null for an unknown handle. The pointer aims into a std::map, so adding other objects
// leaves it valid, but erasing this handle does not; use it only while gdiMutex is held.
Object* object(HGDIOBJ h) {
  makeStock();
  auto it = objects.find(uintptr_t(h));
  return it == objects.end() ? nullptr : &it->second;
}

HGDIOBJ addObject(Object o) {
  makeStock();
  uintptr_t id = nextObject++;
  objects[id] = std::move(o);
  return HGDIOBJ(id);
}

// Creates the screen on first use and replaces it with a new white one when the configured size
// changes, which drops the old pixels. Ask again for each drawing pass rather than keeping the
// reference.
Surface& screenSurfaceRef() {
  ScreenState& s = kivo::ui::screen();
  if (!screenSurface || screenSurface->w != s.cx || screenSurface->h != s.cy)
    screenSurface = std::make_shared<Surface>(s.cx, s.cy, false);
  return *screenSurface;
}

DeviceContext* dcOf(HDC h) {
  auto it = dcs.find(uintptr_t(h));
  return it == dcs.end() ? nullptr : &it->second;
}

// Fills in the default objects, whatever the caller left in st, and files the DC under a new
// handle. Kinds other than Memory get no bitmap because they draw on the screen surface or on
// nothing.
HDC addDC(DeviceContext dc) {
  makeStock();
  dc.st.pen = stockHandle(BLACK_PEN);
  dc.st.brush = stockHandle(WHITE_BRUSH);
  dc.st.font = stockHandle(SYSTEM_FONT);
  dc.st.palette = stockHandle(DEFAULT_PALETTE);
  dc.st.bitmap = dc.kind == DCKind::Memory ? stockHandle(21) : nullptr;
  uintptr_t id = nextDC++;
  dcs[id] = std::move(dc);
  return HDC(id);
}

// The surface a DC draws on, or null (information contexts).
Surface* target(DeviceContext& dc) {
  if (dc.kind == DCKind::Info) return nullptr;
  if (dc.kind == DCKind::Memory) {
    Object* b = object(dc.st.bitmap);
    return b && b->bitmap ? b->bitmap.get() : nullptr;
  }
  return &screenSurfaceRef();
}

// The drawable rectangle in device coordinates. A memory DC takes the size of its currently
// selected bitmap instead of bounds, so selecting a larger bitmap widens it at once. A user clip
// can only shrink the result.
RECT clipOf(DeviceContext& dc) {
  RECT r = dc.bounds;
  if (dc.kind == DCKind::Memory) {
    Surface* s = target(dc);
    r = RECT{0, 0, s ? s->w : 0, s ? s->h : 0};
  }
  if (dc.st.clipped) IntersectRect(&r, &r, &dc.st.clip);
  return r;
}

// Moves a point by the difference of the origins, without scaling. With windowOrg.x 10 and
// viewportOrg.x 5, logical x 12 becomes 12 - 10 + 5 = 7.
POINT toDevice(const DeviceContext& dc, int x, int y) {
  return POINT{x - dc.st.windowOrg.x + dc.st.viewportOrg.x, y - dc.st.windowOrg.y + dc.st.viewportOrg.y};
}

RECT toDevice(const DeviceContext& dc, const RECT& r) {
  POINT a = toDevice(dc, r.left, r.top), b = toDevice(dc, r.right, r.bottom);
  return RECT{a.x, a.y, b.x, b.y};
}

// One drawing pass: the DC, its surface and the clip, fixed at the start.
struct Canvas {
  DeviceContext& dc;
  Surface* s;
  RECT clip;
  explicit Canvas(DeviceContext& d) : dc(d), s(target(d)), clip(clipOf(d)) {}
  bool ok() const { return s != nullptr; }
  bool visible(int dx, int dy) const {
    POINT p{dx, dy};
    return PtInRect(&clip, p) && s->inside(dx + dc.origin.x, dy + dc.origin.y);
  }
  COLORREF get(int dx, int dy) const { return s->get(dx + dc.origin.x, dy + dc.origin.y); }
  void put(int dx, int dy, COLORREF c) {
    if (visible(dx, dy)) s->put(dx + dc.origin.x, dy + dc.origin.y, c);
  }
};

// Combines pen and destination for line drawing. Modes without a case of their own act like
// R2_COPYPEN. The mask keeps the inverted and XORed results within 24 bits.
int ropBits(int rop2, COLORREF pen, COLORREF dst) {
  switch (rop2) {
    case R2_BLACK: return 0;
    case R2_WHITE: return kWhite;
    case R2_NOT: return ~dst & kWhite;
    case R2_XORPEN: return (pen ^ dst) & kWhite;
    case R2_NOP: return dst;
  }
  return pen;
}

void penPixel(Canvas& c, int dx, int dy, COLORREF color) {
  // The destination is read to compute the mix, and get has no bounds check, so this test has to
  // come first even though put tests again.
  if (!c.visible(dx, dy)) return;
  c.put(dx, dy, COLORREF(ropBits(c.dc.st.rop2, color, c.get(dx, dy))));
}

// The brush colour at a device pixel; false where the brush leaves it.
bool brushPixel(DeviceContext& dc, const Object* b, int dx, int dy, COLORREF& out) {
  if (!b || b->style == BS_NULL) return false;
  if (b->style == BS_SOLID) {
    out = b->color;
    return true;
  }
  // The second modulo keeps the phase right left of and above the origin: an offset of -3 gives -3
  // % 8 = -3, then 5, so the pattern runs on without a mirror seam. The 8 pixel phase serves the
  // hatches; pattern brushes use their own size.
  int px = ((dx - dc.st.brushOrg.x) % 8 + 8) % 8, py = ((dy - dc.st.brushOrg.y) % 8 + 8) % 8;
  if (b->style == BS_PATTERN && b->pattern && b->pattern->w && b->pattern->h) {
    Surface& p = *b->pattern;
    COLORREF v = p.get(((dx - dc.st.brushOrg.x) % p.w + p.w) % p.w, ((dy - dc.st.brushOrg.y) % p.h + p.h) % p.h);
    // A monochrome pattern carries no colours: its white bits take the DC's background colour and
    // its black bits the text colour at the time of drawing, so one brush can look different in
    // two DCs.
    out = p.mono ? (v ? dc.st.bk : dc.st.text) : v;
    return true;
  }
  bool line = false;
  switch (b->hatch) {
    case HS_HORIZONTAL: line = py == 0; break;
    case HS_VERTICAL: line = px == 0; break;
    case HS_FDIAGONAL: line = px == py; break;
    case HS_BDIAGONAL: line = px == 7 - py; break;
    case HS_CROSS: line = px == 0 || py == 0; break;
    case HS_DIAGCROSS: line = px == py || px == 7 - py; break;
  }
  // Between the hatch lines, opaque mode paints the background colour and transparent mode reports
  // no colour, which makes fillDevice leave the pixel as it is.
  if (line) out = b->color;
  else if (dc.st.bkMode == OPAQUE) out = dc.st.bk;
  else return false;
  return true;
}

// Clips first, so a huge rectangle costs only its visible part. Brush pixels replace what is
// there; rop2 is not applied to fills. A null brush pointer paints nothing, because brushPixel
// refuses it.
void fillDevice(Canvas& c, RECT r, const Object* brush) {
  IntersectRect(&r, &r, &c.clip);
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      COLORREF v;
      if (brushPixel(c.dc, brush, x, y, v)) c.put(x, y, v);
    }
}

// Bresenham's line, with dy kept negative so that one error term serves both axes. From (0, 0) to
// (4, 2) it visits (0, 0), (1, 1), (2, 1) and (3, 2); with last false the end point stays
// untouched, so joined segments do not draw their common pixel twice under an XOR pen.
void lineDevice(Canvas& c, POINT a, POINT b, const Object* pen, bool last) {
  if (!pen || pen->style == PS_NULL) return;
  int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y), sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int err = dx + dy, x = a.x, y = a.y, step = 0;
  // Reach on each side of the path: width 3 gives 1, so each step stamps a 3 by 3 block; width 1
  // gives 0, a single pixel.
  int half = (std::max(pen->width, 1) - 1) / 2;
  for (;;) {
    bool end = x == b.x && y == b.y;
    if (end && !last) break;  // lines leave out their last pixel
    // step counts pixels along the line. A dashed pen draws steps 0 to 5 and skips 6 to 11; other
    // styles that are not solid draw every second pixel. The count begins anew with each segment.
    bool on = pen->style == PS_SOLID || (pen->style == PS_DASH ? (step / 6) % 2 == 0 : step % 2 == 0);
    if (on)
      for (int oy = -half; oy <= half; ++oy)
        for (int ox = -half; ox <= half; ++ox) penPixel(c, x + ox, y + oy, pen->color);
    if (end) break;
    ++step;
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
}

// ROP3 over pattern, source and destination, bit by bit.
COLORREF rop3(DWORD rop, COLORREF p, COLORREF s, COLORREF d) {
  unsigned code = (rop >> 16) & 0xFF;
  COLORREF out = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (!(code & (1u << i))) continue;
    out |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return out & kWhite;
}

// Compares the half of the truth table where the source is set with the half where it is clear;
// equal halves mean the source has no influence. For SRCCOPY (0xCC) they are 0x33 and 0, so it is
// needed. For PATCOPY (0xF0) both are 0x30, so it is not.
bool usesSource(DWORD rop) {
  unsigned code = (rop >> 16) & 0xFF;
  return ((code >> 2) & 0x33) != (code & 0x33);
}

// The built-in font: a 7 by 16 cell; a character shows as a box with a mark
// that depends on its code, enough to find text on a surface.
bool glyphPixel(unsigned char ch, int x, int y) {
  if (ch == ' ') return false;  // control characters show as a box
  // The box covers columns 1 to 5 and rows 3 to 12 of the cell. The eight inner rows of its middle
  // column show the character's bits, lowest on top: 'A' is 0x41, so bits 0 and 6 mark cell rows 4
  // and 10 in column 3.
  int gx = x - 1, gy = y - 3;
  if (gx < 0 || gx > 4 || gy < 0 || gy > 9) return false;
  if (gx == 0 || gx == 4 || gy == 0 || gy == 9) return true;
  return gx == 2 && ((ch >> (gy - 1)) & 1);
}

// Decides between outline and built-in text for each text function, so measuring and drawing
// agree. Null means the built-in font: for a stock font, a handle that is no longer a font, or a
// font that could not be opened. The owning Object keeps the outline alive.
OutlineFont* outlineOf(DeviceContext& dc) {
  Object* f = object(dc.st.font);
  if (!f || f->kind != Kind::Font || f->stock) return nullptr;
  if (!f->outlineTried) {
    f->outline = openOutlineFont(f->font);
    f->outlineTried = true;
  }
  return f->outline.get();
}

// The built-in values are height, ascent, average width, widest character and weight, in that
// order.
FontMetrics metricsOf(DeviceContext& dc) {
  if (OutlineFont* o = outlineOf(dc)) return outlineMetrics(*o);
  return FontMetrics{kCharHeight, kAscent, kCharWidth, kCharWidth, 400};
}

int charWidth(DeviceContext& dc, unsigned char ch) {
  OutlineFont* o = outlineOf(dc);
  return o ? outlineAdvance(*o, ch) : kCharWidth;
}

int textWidth(DeviceContext& dc, const char* text, int count) {
  OutlineFont* o = outlineOf(dc);
  if (!o) return kCharWidth * count;
  int w = 0;
  for (int i = 0; i < count; ++i) w += outlineAdvance(*o, (unsigned char)text[i]);
  return w;
}

// Draws from the top left corner in device coordinates, one cell per character. Alignment and the
// logical mapping are the caller's work. In opaque mode the cell is painted with the background
// colour before its glyph, or the glyph would be covered.
void drawChars(Canvas& c, int dx, int dy, const char* text, int count) {
  OutlineFont* o = outlineOf(c.dc);
  FontMetrics m = metricsOf(c.dc);
  int x = dx;
  for (int i = 0; i < count; ++i) {
    unsigned char ch = (unsigned char)text[i];
    int adv = o ? outlineAdvance(*o, ch) : kCharWidth;
    if (c.dc.st.bkMode == OPAQUE)
      for (int y = 0; y < m.height; ++y)
        for (int k = 0; k < adv; ++k) c.put(x + k, dy + y, c.dc.st.bk);
    if (o) {
      outlineGlyph(*o, ch, [&](int gx, int gy) { c.put(x + gx, dy + gy, c.dc.st.text); });
    } else {
      for (int y = 0; y < kCharHeight; ++y)
        for (int k = 0; k < kCharWidth; ++k)
          if (glyphPixel(ch, k, y)) c.put(x + k, dy + y, c.dc.st.text);
    }
    x += adv;
  }
}

// Width of a text with its tabs expanded from a start position.
int tabbedWidth(DeviceContext& dc, const char* text, int count, int tabs, const int* stops, int origin, int start,
                std::vector<std::pair<int, int>>* runs) {
  // Widths are added up from start, while tab stops are measured from origin. With the built-in
  // font a default stop comes every 8 * 7 = 56 pixels: for "ab\tc" from 0 the text reaches 14, the
  // tab moves to 56 and the result is 63.
  const int avg = metricsOf(dc).aveWidth;
  int x = start;
  int i = 0;
  while (i < count) {
    int j = i;
    while (j < count && text[j] != '\t') ++j;
    // Records where each piece of text begins, as x position and index into text. Empty pieces
    // between adjacent tabs are left out, so every run has at least one character.
    if (runs && j > i) runs->push_back({x, i});
    x += textWidth(dc, text + i, j - i);
    if (j < count) {
      int rel = x - origin, next;
      // Adding 1 after the division makes a tab move on even when the text ends exactly on a stop:
      // at 56 it goes to 112. A single given stop repeats in the same way.
      if (tabs <= 0 || !stops) next = (rel / (8 * avg) + 1) * 8 * avg;
      else if (tabs == 1) next = stops[0] > 0 ? (rel / stops[0] + 1) * stops[0] : rel + avg;
      else {
        next = -1;
        for (int k = 0; k < tabs; ++k)
          if (stops[k] > rel) {
            next = stops[k];
            break;
          }
        // Past the last of several stops, a tab still advances, by one average character width.
        if (next < 0) next = rel + avg;
      }
      x = origin + next;
    }
    i = j + 1;
  }
  return x - start;
}

}  // namespace

// Narrows bounds to the paint rectangle instead of setting a clip, so the window code can neither
// remove the limit with SelectClipRgn nor lose it through RestoreDC. paint is in the client
// coordinates of the window. A null DC from GetDC is passed on.
HDC makePaintDC(HWND hwnd, const RECT& paint) {
  std::lock_guard<std::recursive_mutex> lock(gdiMutex);
  HDC dc = GetDC(hwnd);
  if (DeviceContext* d = dcOf(dc)) {
    d->kind = DCKind::Paint;
    IntersectRect(&d->bounds, &d->bounds, &paint);
  }
  return dc;
}

// Takes surface coordinates and ignores windows and clips. Outside the screen it gives
// CLR_INVALID.
COLORREF screenPixel(int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(gdiMutex);
  Surface& s = screenSurfaceRef();
  return s.inside(x, y) ? s.get(x, y) : CLR_INVALID;
}

// Writes the DC's whole area as a PNG, ignoring the clip. Pixels are copied under the lock, and
// compressing and file writing follow after it is released, so a slow disk does not hold up
// drawing.
bool dumpPng(HDC h, const std::string& path) {
  std::vector<unsigned char> raw;
  int w, ht;
  {
    std::lock_guard<std::recursive_mutex> lock(gdiMutex);
    DeviceContext* dc = dcOf(h);
    if (!dc) return false;
    Canvas c(*dc);
    if (!c.ok()) return false;
    RECT area = dc->kind == DCKind::Memory ? RECT{0, 0, c.s->w, c.s->h} : dc->bounds;
    w = area.right - area.left;
    ht = area.bottom - area.top;
    for (int y = area.top; y < area.bottom; ++y) {
      // Each PNG row starts with its filter type, 0 for none. A 10 by 4 picture thus gives 4 * (1
      // + 30) = 124 bytes before compression.
      raw.push_back(0);
      for (int x = area.left; x < area.right; ++x) {
        // A window may reach past the screen edge; such pixels have no place on the surface and
        // come out black.
        COLORREF v = c.s->inside(x + dc->origin.x, y + dc->origin.y) ? c.get(x, y) : 0;
        raw.push_back(GetRValue(v));
        raw.push_back(GetGValue(v));
        raw.push_back(GetBValue(v));
      }
    }
  }
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<unsigned char> z(size);
  if (compress(z.data(), &size, raw.data(), uLong(raw.size())) != Z_OK) return false;
  z.resize(size);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // PNG numbers are big-endian whatever the machine's byte order.
  auto be = [](std::vector<unsigned char>& v, uint32_t n) {
    for (int s = 24; s >= 0; s -= 8) v.push_back((unsigned char)(n >> s));
  };
  // A chunk is length, type, data and checksum. The length counts only the data, while the CRC
  // covers type and data, hence the offset of 4 that skips the length field.
  auto chunk = [&](const char* type, const std::vector<unsigned char>& data) {
    std::vector<unsigned char> out;
    be(out, uint32_t(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uint32_t crc = uint32_t(crc32(0, out.data() + 4, uInt(out.size() - 4)));
    be(out, crc);
    std::fwrite(out.data(), 1, out.size(), f);
  };
  static const unsigned char sig[] = {137, 80, 78, 71, 13, 10, 26, 10};
  std::fwrite(sig, 1, 8, f);
  std::vector<unsigned char> ihdr;
  be(ihdr, uint32_t(w));
  be(ihdr, uint32_t(ht));
  // 8 bits per channel and colour type 2, plain RGB, to match the three bytes per pixel collected
  // above; then the standard compression, standard filtering and no interlacing.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", z);
  chunk("IEND", {});
  return std::fclose(f) == 0;
}

}  // namespace kivo::ui

using namespace kivo::ui;

// Both macros declare fixed names, gdiLock and dc, so they fit once into a scope, and the lock
// lasts until that scope ends. WITH_DC returns fail from the calling function when the handle is
// unknown.
#define GDI_LOCK std::lock_guard<std::recursive_mutex> gdiLock(gdiMutex)
#define WITH_DC(h, fail)       \
  GDI_LOCK;                    \
  DeviceContext* dc = dcOf(h); \
  if (!dc) return fail

HGDIOBJ GetStockObject(int index) {
  GDI_LOCK;
  makeStock();
  return objects.count(uintptr_t(stockHandle(index))) ? stockHandle(index) : nullptr;
}

// Stock objects and objects selected somewhere are not deleted.
BOOL DeleteObject(HGDIOBJ h) {
  GDI_LOCK;
  Object* o = object(h);
  if (!o) return FALSE;
  if (o->stock) return TRUE;
  // A selected object is refused, so callers first select the previous one back and then delete,
  // as penLine does. Reporting TRUE for stock objects lets callers delete whatever they hold
  // without asking where it came from.
  for (auto& [id, dc] : dcs)
    if (dc.st.pen == h || dc.st.brush == h || dc.st.font == h || dc.st.bitmap == h || dc.st.palette == h) return FALSE;
  objects.erase(uintptr_t(h));
  return TRUE;
}

// Returns the size the structure needs even when out is null or too small, in which case nothing
// is copied. A caller can therefore ask first and allocate afterwards.
int GetObjectA(HGDIOBJ h, int size, void* out) {
  GDI_LOCK;
  Object* o = object(h);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Pen: {
      LOGPEN p{UINT(o->style), POINT{o->width, 0}, o->color};
      if (out && size >= int(sizeof p)) std::memcpy(out, &p, sizeof p);
      return sizeof p;
    }
    case Kind::Brush: {
      LOGBRUSH b{UINT(o->style), o->color, UINT_PTR(o->hatch)};
      if (out && size >= int(sizeof b)) std::memcpy(out, &b, sizeof b);
      return sizeof b;
    }
    case Kind::Font:
      if (out && size >= int(sizeof(LOGFONTA))) std::memcpy(out, &o->font, sizeof(LOGFONTA));
      return sizeof(LOGFONTA);
    case Kind::Bitmap: {
      Surface& s = *o->bitmap;
      int bits = s.mono ? 1 : 32;
      // Row bytes are rounded up to 16 bits, the layout GetBitmapBits writes: 10 monochrome pixels
      // need 2 bytes, 10 colour pixels 40. The bits pointer is null because pixels are not
      // exposed.
      BITMAP b{0, s.w, s.h, ((s.w * bits + 15) / 16) * 2, 1, WORD(bits), nullptr};
      if (out && size >= int(sizeof b)) std::memcpy(out, &b, sizeof b);
      return sizeof b;
    }
    case Kind::Palette: {
      WORD n = WORD(o->palette.size());
      if (out && size >= 2) std::memcpy(out, &n, 2);
      return n;  // asked without a buffer: the entry count
    }
    case Kind::Region: return 0;
  }
  return 0;
}

DWORD GetObjectType(HGDIOBJ h) {
  GDI_LOCK;
  if (dcOf(HDC(h))) return OBJ_DC;
  Object* o = object(h);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Pen: return OBJ_PEN;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Font: return OBJ_FONT;
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Region: return OBJ_REGION;
    case Kind::Palette: return OBJ_PAL;
  }
  return 0;
}

// The kind of the object picks the slot, and the handle it displaces is returned so the caller can
// put it back. Null means that nothing changed.
HGDIOBJ SelectObject(HDC h, HGDIOBJ obj) {
  WITH_DC(h, nullptr);
  Object* o = object(obj);
  if (!o) return nullptr;
  HGDIOBJ old = nullptr;
  switch (o->kind) {
    case Kind::Pen: old = dc->st.pen; dc->st.pen = obj; break;
    case Kind::Brush: old = dc->st.brush; dc->st.brush = obj; break;
    case Kind::Font: old = dc->st.font; dc->st.font = obj; break;
    case Kind::Palette: old = dc->st.palette; dc->st.palette = obj; break;
    case Kind::Bitmap:
      if (dc->kind != DCKind::Memory) return nullptr;
      for (auto& [id, other] : dcs)  // a bitmap lives in one memory DC at a time
        if (&other != dc && other.st.bitmap == obj) return nullptr;
      old = dc->st.bitmap;
      dc->st.bitmap = obj;
      break;
    case Kind::Region: {
      // A region is copied into the clip rather than held, so there is no old handle to give back;
      // the result is a region code and must not be selected again.
      SelectClipRgn(h, HRGN(obj));
      return HGDIOBJ(uintptr_t(SIMPLEREGION));
    }
  }
  return old;
}

BOOL UnrealizeObject(HGDIOBJ h) {
  GDI_LOCK;
  return object(h) != nullptr;
}

// A fixed colour scheme; an index without a case gives 0, which is black.
DWORD GetSysColor(int index) {
  switch (index) {
    case COLOR_BTNSHADOW: return RGB(128, 128, 128);
    case COLOR_BTNHIGHLIGHT: return kWhite;
    case COLOR_BTNFACE: return RGB(192, 192, 192);
    case COLOR_WINDOW: return kWhite;
    case COLOR_MENU: return RGB(192, 192, 192);
    case COLOR_HIGHLIGHT: return RGB(0, 0, 128);
    case COLOR_HIGHLIGHTTEXT: return kWhite;
    case COLOR_GRAYTEXT: return RGB(128, 128, 128);
  }
  return 0;
}

// Each call makes a separate DC with default state, so settings made on one do not show up on the
// next, and each has to be returned through ReleaseDC. The window lock is dropped at the end of
// the inner block, before the drawing lock is taken.
HDC GetDC(HWND hwnd) {
  DeviceContext dc{DCKind::Window};
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    if (!hwnd) {
      dc.kind = DCKind::Screen;
      dc.bounds = RECT{0, 0, kivo::ui::screen().cx, kivo::ui::screen().cy};
    } else {
      Window* w = ownWindow(hwnd, "GetDC");
      if (!w) return nullptr;
      dc.hwnd = hwnd;
      // origin is the client area's place on the screen at this moment. It is stored, not looked
      // up again, so a DC kept while the window moves goes on drawing at the old place.
      dc.origin = clientOrigin(*w);
      RECT c = clientArea(*w);
      dc.bounds = RECT{0, 0, c.right - c.left, c.bottom - c.top};
    }
  }
  GDI_LOCK;
  return addDC(dc);
}

HDC GetWindowDC(HWND hwnd) {
  DeviceContext dc{DCKind::Window};
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    Window* w = ownWindow(hwnd, "GetWindowDC");
    if (!w) return nullptr;
    dc.hwnd = hwnd;
    RECT r;
    GetWindowRect(hwnd, &r);
    // Same as GetDC, but measured from the outer window rectangle, so device 0, 0 is the corner of
    // the frame and the non-client parts can be painted.
    dc.origin = POINT{r.left, r.top};
    dc.bounds = RECT{0, 0, r.right - r.left, r.bottom - r.top};
  }
  GDI_LOCK;
  return addDC(dc);
}

int ReleaseDC(HWND, HDC h) {
  GDI_LOCK;
  DeviceContext* dc = dcOf(h);
  // Memory and information contexts were created, not borrowed, and must go through DeleteDC; here
  // they are left alone and 0 is returned.
  if (!dc || dc->kind == DCKind::Memory || dc->kind == DCKind::Info) return 0;
  dcs.erase(uintptr_t(h));
  return 1;
}

HDC CreateDCA(const char* driver, const char*, const char*, const DEVMODEA*) {
  if (!driver || strcasecmp(driver, "DISPLAY") != 0) return nullptr;  // no printers yet
  DeviceContext dc{DCKind::Screen};
  dc.bounds = RECT{0, 0, kivo::ui::screen().cx, kivo::ui::screen().cy};
  GDI_LOCK;
  return addDC(dc);
}

HDC CreateICA(const char* driver, const char*, const char*, const DEVMODEA*) {
  if (!driver || strcasecmp(driver, "DISPLAY") != 0) return nullptr;
  GDI_LOCK;
  // An information context has no surface: it answers questions about text and capabilities, while
  // functions that need a Canvas find ok false.
  return addDC(DeviceContext{DCKind::Info});
}

HDC CreateCompatibleDC(HDC like) {
  GDI_LOCK;
  // The model DC only has to exist; nothing is copied from it. Null is accepted and gives the same
  // result.
  if (like && !dcOf(like)) return nullptr;
  return addDC(DeviceContext{DCKind::Memory});
}

BOOL DeleteDC(HDC h) {
  GDI_LOCK;
  DeviceContext* dc = dcOf(h);
  if (!dc) return FALSE;
  dcs.erase(uintptr_t(h));
  return TRUE;
}

int GetDeviceCaps(HDC h, int index) {
  WITH_DC(h, 0);
  switch (index) {
    case HORZRES: return kivo::ui::screen().cx;
    case VERTRES: return kivo::ui::screen().cy;
    case BITSPIXEL: {
      // Without a surface, as for an information context, the answer is the 32 bits of the screen.
      Surface* s = target(*dc);
      return s && s->mono ? 1 : 32;
    }
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
  }
  return 0;
}

// Returns the new depth, starting at 1, which RestoreDC accepts as an absolute level. The
// position, clip and selected handles are part of the copy.
int SaveDC(HDC h) {
  WITH_DC(h, 0);
  dc->saved.push_back(dc->st);
  return int(dc->saved.size());
}

BOOL RestoreDC(HDC h, int saved) {
  WITH_DC(h, FALSE);
  int n = int(dc->saved.size());
  // Negative values count from the top, positive ones name a level. With three saved states, -1
  // gives index 2 and 1 gives index 0. Levels above the restored one are discarded with it, so
  // restoring 1 empties the stack.
  int index = saved < 0 ? n + saved : saved - 1;
  if (index < 0 || index >= n) return FALSE;
  dc->st = dc->saved[size_t(index)];
  dc->saved.resize(size_t(index));
  return TRUE;
}

// Printer escapes come with printing.
int Escape(HDC, int, int, const char*, void*) { return -1; }

HPEN CreatePen(int style, int width, COLORREF color) {
  GDI_LOCK;
  // A width of 0 or less becomes 1. Masking the colour removes the top byte, so later comparisons
  // see plain 24-bit values.
  return HPEN(addObject(Object{Kind::Pen, false, style, std::max(width, 1), 0, color & kWhite}));
}

HPEN CreatePenIndirect(const LOGPEN* p) {
  return p ? CreatePen(int(p->lopnStyle), p->lopnWidth.x, p->lopnColor) : nullptr;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  GDI_LOCK;
  return HBRUSH(addObject(Object{Kind::Brush, false, BS_SOLID, 1, 0, color & kWhite}));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
  GDI_LOCK;
  return HBRUSH(addObject(Object{Kind::Brush, false, BS_HATCHED, 1, hatch, color & kWhite}));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  GDI_LOCK;
  Object* b = object(bitmap);
  if (!b || b->kind != Kind::Bitmap) return nullptr;
  Object o{Kind::Brush, false, BS_PATTERN};
  // Surface is copied through its copy constructor, so later drawing on the bitmap does not alter
  // the brush either.
  o.pattern = std::make_shared<Surface>(*b->bitmap);  // a copy: the bitmap may go
  return HBRUSH(addObject(o));
}

// lbHatch has two meanings: a hatch style for BS_HATCHED and a bitmap handle for BS_PATTERN.
HBRUSH CreateBrushIndirect(const LOGBRUSH* b) {
  if (!b) return nullptr;
  switch (b->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(b->lbColor);
    case BS_NULL: {
      GDI_LOCK;
      return HBRUSH(addObject(Object{Kind::Brush, false, BS_NULL}));
    }
    case BS_HATCHED: return CreateHatchBrush(int(b->lbHatch), b->lbColor);
    case BS_PATTERN: return CreatePatternBrush(HBITMAP(b->lbHatch));
  }
  return nullptr;
}

HFONT CreateFontIndirectA(const LOGFONTA* f) {
  if (!f) return nullptr;
  GDI_LOCK;
  Object o{Kind::Font};
  // Only the description is stored. The face is opened by outlineOf at the first text call, so
  // creating a font succeeds even when no matching face exists.
  o.font = *f;
  return HFONT(addObject(o));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits, const void* data) {
  // The product is computed in 64 bits so large sizes cannot wrap before the test; the limit is
  // 2^26 pixels, for example 8192 by 8192. Zero sizes pass and give an empty surface.
  if (width < 0 || height < 0 || planes != 1 || (bits != 1 && bits != 32) || width * int64_t(height) > (1 << 26))
    return nullptr;
  GDI_LOCK;
  Object o{Kind::Bitmap};
  o.bitmap = std::make_shared<Surface>(width, height, bits == 1);
  HBITMAP h = HBITMAP(addObject(o));
  // The byte count follows from the 16-bit row padding: 17 monochrome pixels take 4 bytes a row,
  // so data must hold 4 * height bytes. Without data the surface keeps its starting colour.
  if (data) SetBitmapBits(h, DWORD(((width * bits + 15) / 16) * 2 * height), data);
  return h;
}

HBITMAP CreateBitmapIndirect(const BITMAP* b) {
  return b ? CreateBitmap(b->bmWidth, b->bmHeight, b->bmPlanes, b->bmBitsPixel, b->bmBits) : nullptr;
}

// Follows the bitmap selected in a memory DC. A fresh memory DC holds the 1 by 1 monochrome one
// and therefore yields a monochrome bitmap; pass the window's DC to get colour.
HBITMAP CreateCompatibleBitmap(HDC h, int width, int height) {
  bool mono = false;
  {
    WITH_DC(h, nullptr);
    Surface* s = target(*dc);
    mono = dc->kind == DCKind::Memory && s && s->mono;
  }
  return CreateBitmap(width, height, 1, mono ? 1 : 32, nullptr);
}

// Device-independent rows bottom-up (a negative height: top-down), each
// padded to 4 bytes; 1, 4 and 8 bits index the colour table.
HBITMAP CreateDIBitmap(HDC, const BITMAPINFOHEADER* hdr, DWORD init, const void* bits, const BITMAPINFO* info, UINT) {
  if (!hdr || hdr->biSize < sizeof(BITMAPINFOHEADER) || hdr->biWidth <= 0 || hdr->biHeight == 0 ||
      hdr->biCompression != BI_RGB)
    return nullptr;
  int w = hdr->biWidth, h = std::abs(hdr->biHeight), bpp = hdr->biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return nullptr;
  HBITMAP result = CreateBitmap(w, h, 1, 32, nullptr);
  // Without CBM_INIT or bits the new white bitmap is returned as it is. The same happens to
  // indexed data that comes without a colour table, since its indexes would have no meaning.
  if (!result || !(init & CBM_INIT) || !bits) return result;
  if (bpp <= 8 && !info) return result;
  GDI_LOCK;
  Surface& s = *object(result)->bitmap;
  // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, and (120 + 31) / 32 * 4 gives 16
  // bytes.
  size_t stride = ((size_t(w) * bpp + 31) / 32) * 4;
  const auto* p = static_cast<const unsigned char*>(bits);
  for (int row = 0; row < h; ++row) {
    const unsigned char* line = p + stride * size_t(row);
    // With a positive height the first stored row is the lowest: of 10 rows, row 0 goes to y 9.
    int y = hdr->biHeight > 0 ? h - 1 - row : row;
    for (int x = 0; x < w; ++x) {
      COLORREF c;
      if (bpp <= 8) {
        int perByte = 8 / bpp;
        // The leftmost pixel sits in the highest bits. At 4 bits, x 0 needs a shift of 4 and x 1 a
        // shift of 0; at 1 bit, x 0 needs a shift of 7.
        int shift = (perByte - 1 - x % perByte) * bpp;
        int index = (line[x / perByte] >> shift) & ((1 << bpp) - 1);
        const RGBQUAD& q = info->bmiColors[index];
        c = RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
      } else {
        const unsigned char* q = line + size_t(x) * (bpp / 8);
        // Stored as blue, green, red. At 32 bits the fourth byte is skipped.
        c = RGB(q[2], q[1], q[0]);
      }
      s.put(x, y, c);
    }
  }
  return result;
}

// Module bitmaps are stored as bitmap files without their 14-byte header.
HBITMAP LoadBitmapA(HINSTANCE module, const char* name) {
  HRSRC r = FindResourceA(module, name, RT_BITMAP);
  if (!r) return nullptr;
  DWORD size = SizeofResource(module, r);
  const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, r)));
  if (size < sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPINFOHEADER hdr;
  // Copied out rather than read in place, so the resource data needs no particular alignment for
  // these fields.
  std::memcpy(&hdr, data, sizeof hdr);
  // Expects a full colour table: 4 bits mean 16 entries of 4 bytes, so the pixels begin 64 bytes
  // after the header. Above 8 bits there is no table.
  size_t table = hdr.biBitCount <= 8 ? (size_t(1) << hdr.biBitCount) * 4 : 0;
  size_t stride = ((size_t(std::max<LONG>(hdr.biWidth, 0)) * hdr.biBitCount + 31) / 32) * 4;
  // Header, table and rows together must fit into the resource, because CreateDIBitmap gets no
  // size and reads as far as the header tells it to.
  if (hdr.biSize != sizeof hdr || sizeof hdr + table + stride * size_t(std::abs(hdr.biHeight)) > size) return nullptr;
  return CreateDIBitmap(nullptr, &hdr, CBM_INIT, data + sizeof hdr + table,
                        reinterpret_cast<const BITMAPINFO*>(data), DIB_RGB_COLORS);
}

LONG GetBitmapBits(HBITMAP h, LONG count, void* out) {
  GDI_LOCK;
  Object* o = object(h);
  if (!o || o->kind != Kind::Bitmap || !out) return 0;
  Surface& s = *o->bitmap;
  auto* p = static_cast<unsigned char*>(out);
  LONG n = 0;
  // One bit per pixel, leftmost in the highest bit, white as 1. Padding bits past the width stay
  // 0. count may end the copy in the middle of a row, and the return value says how many bytes
  // were written.
  if (s.mono) {
    int stride = ((s.w + 15) / 16) * 2;
    for (int y = 0; y < s.h; ++y)
      for (int b = 0; b < stride && n < count; ++b, ++n) {
        unsigned char v = 0;
        for (int k = 0; k < 8; ++k)
          if (b * 8 + k < s.w && s.get(b * 8 + k, y)) v |= 0x80 >> k;
        p[n] = v;
      }
    return n;
  }
  // Only whole pixels are written: with count 10, two pixels or 8 bytes.
  for (size_t i = 0; i < s.px.size() && n + 4 <= count; ++i, n += 4) {
    COLORREF c = s.px[i];
    p[n] = GetBValue(c), p[n + 1] = GetGValue(c), p[n + 2] = GetRValue(c), p[n + 3] = 0;
  }
  return n;
}

LONG SetBitmapBits(HBITMAP h, DWORD count, const void* in) {
  GDI_LOCK;
  Object* o = object(h);
  if (!o || o->kind != Kind::Bitmap || !in) return 0;
  Surface& s = *o->bitmap;
  const auto* p = static_cast<const unsigned char*>(in);
  DWORD n = 0;
  if (s.mono) {
    int stride = ((s.w + 15) / 16) * 2;
    for (int y = 0; y < s.h; ++y)
      for (int b = 0; b < stride && n < count; ++b, ++n)
        for (int k = 0; k < 8; ++k)
          if (b * 8 + k < s.w) s.px[size_t(y) * s.w + b * 8 + k] = (p[n] & (0x80 >> k)) ? kWhite : 0;
    return LONG(n);
  }
  for (size_t i = 0; i < s.px.size() && n + 4 <= count; ++i, n += 4) s.px[i] = RGB(p[n + 2], p[n + 1], p[n]);
  return LONG(n);
}

BOOL GetBitmapDimensionEx(HBITMAP h, SIZE* size) {
  GDI_LOCK;
  Object* o = object(h);
  if (!o || o->kind != Kind::Bitmap || !size) return FALSE;
  *size = o->dimension;
  return TRUE;
}

BOOL SetBitmapDimensionEx(HBITMAP h, int cx, int cy, SIZE* old) {
  GDI_LOCK;
  Object* o = object(h);
  if (!o || o->kind != Kind::Bitmap) return FALSE;
  if (old) *old = o->dimension;
  o->dimension = SIZE{cx, cy};
  return TRUE;
}

HRGN CreateRectRgn(int l, int t, int r, int b) {
  GDI_LOCK;
  Object o{Kind::Region};
  // Sorting the corners lets callers pass them in any order, and a region's left is never greater
  // than its right.
  o.region = RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
  return HRGN(addObject(o));
}

HRGN CreateRectRgnIndirect(const RECT* r) { return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr; }

// Regions are rectangles: a polygon's region is its bounding box.
HRGN CreatePolygonRgn(const POINT* pts, int count, int) {
  if (!pts || count < 3) return nullptr;
  RECT r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (int i = 1; i < count; ++i) {
    r.left = std::min(r.left, pts[i].x), r.right = std::max(r.right, pts[i].x);
    r.top = std::min(r.top, pts[i].y), r.bottom = std::max(r.bottom, pts[i].y);
  }
  return CreateRectRgnIndirect(&r);
}

HPALETTE CreatePalette(const LOGPALETTE* p) {
  if (!p) return nullptr;
  GDI_LOCK;
  Object o{Kind::Palette};
  o.palette.assign(p->palPalEntry, p->palPalEntry + p->palNumEntries);
  return HPALETTE(addObject(o));
}

// Palettes are kept and handed back; with 32-bit surfaces they change no
// pixel.
HPALETTE SelectPalette(HDC h, HPALETTE p, BOOL) { return HPALETTE(SelectObject(h, p)); }
UINT RealizePalette(HDC) { return 0; }
BOOL UpdateColors(HDC) { return TRUE; }

BOOL ResizePalette(HPALETTE h, UINT n) {
  GDI_LOCK;
  Object* o = object(h);
  if (!o || o->kind != Kind::Palette || o->stock) return FALSE;
  o->palette.resize(n);
  return TRUE;
}

UINT GetNearestPaletteIndex(HPALETTE h, COLORREF c) {
  GDI_LOCK;
  Object* o = object(h);
  if (!o || o->kind != Kind::Palette || o->palette.empty()) return CLR_INVALID;
  // Distance is the sum of the channel differences. In the default palette, RGB(128, 128, 128) is
  // 384 away from black and 381 from white, so index 1 wins. On a tie the lower index stays.
  UINT best = 0;
  int bestDist = 1 << 30;
  for (UINT i = 0; i < o->palette.size(); ++i) {
    auto& e = o->palette[i];
    int d = std::abs(e.peRed - GetRValue(c)) + std::abs(e.peGreen - GetGValue(c)) + std::abs(e.peBlue - GetBValue(c));
    if (d < bestDist) bestDist = d, best = i;
  }
  return best;
}

UINT GetPaletteEntries(HPALETTE h, UINT start, UINT count, PALETTEENTRY* out) {
  GDI_LOCK;
  Object* o = object(h);
  if (!o || o->kind != Kind::Palette || start >= o->palette.size()) return 0;
  // Cut to the entries from start on: in a palette of 16, start 10 and count 20 give 6. The
  // earlier test on start keeps this subtraction from wrapping. With a null out, only the count is
  // returned.
  UINT n = std::min<UINT>(count, UINT(o->palette.size()) - start);
  if (out) std::copy_n(o->palette.begin() + start, n, out);
  return n;
}

UINT SetPaletteEntries(HPALETTE h, UINT start, UINT count, const PALETTEENTRY* in) {
  GDI_LOCK;
  Object* o = object(h);
  // Stock palettes are shared by all DCs and stay unchanged.
  if (!o || o->kind != Kind::Palette || o->stock || !in || start >= o->palette.size()) return 0;
  UINT n = std::min<UINT>(count, UINT(o->palette.size()) - start);
  std::copy_n(in, n, o->palette.begin() + start);
  return n;
}

BOOL AnimatePalette(HPALETTE h, UINT start, UINT count, const PALETTEENTRY* in) {
  return SetPaletteEntries(h, start, count, in) > 0;
}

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
  // Read back because a monochrome surface rounds the colour: the caller learns what was stored,
  // not what was asked for. The pen's drawing mode plays no part here.
  return c.get(d.x, d.y);
}

BOOL MoveToEx(HDC h, int x, int y, POINT* old) {
  WITH_DC(h, FALSE);
  if (old) *old = dc->st.pos;
  // The position is kept in logical coordinates and converted when a line is drawn, so changing an
  // origin between MoveToEx and LineTo moves the start of the line too.
  dc->st.pos = POINT{x, y};
  return TRUE;
}

// The position advances even when there is no surface to draw on, so a sequence of calls behaves
// the same on an information context.
BOOL LineTo(HDC h, int x, int y) {
  WITH_DC(h, FALSE);
  Canvas c(*dc);
  if (c.ok()) lineDevice(c, toDevice(*dc, dc->st.pos.x, dc->st.pos.y), toDevice(*dc, x, y), object(dc->st.pen), false);
  dc->st.pos = POINT{x, y};
  return TRUE;
}

BOOL GetCurrentPositionEx(HDC h, POINT* pos) {
  WITH_DC(h, FALSE);
  if (pos) *pos = dc->st.pos;
  return TRUE;
}

BOOL Polyline(HDC h, const POINT* pts, int count) {
  if (!pts || count < 2) return FALSE;
  POINT old;
  // Draws through LineTo, which uses the current position; the old one is saved here and put back
  // after the last segment, so the caller does not notice.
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
    for (int i = 0; i < count; ++i) d.push_back(toDevice(*dc, pts[i].x, pts[i].y));
    Object* brush = object(dc->st.brush);
    int top = d[0].y, bottom = d[0].y;
    for (auto& p : d) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    // Scan line fill: for each row the crossings with all edges are collected, sorted from left to
    // right, and the spans between them painted. The bottom row is left out, in the same way as a
    // span's right end.
    for (int y = top; y < bottom; ++y) {
      std::vector<std::pair<int, int>> xs;
      for (size_t i = 0; i < d.size(); ++i) {
        POINT a = d[i], b = d[(i + 1) % d.size()];
        // An edge covers its upper end but not its lower one, so a corner shared by two edges on a
        // side counts once. Horizontal edges never match, which also keeps the division below from
        // dividing by zero.
        if ((a.y <= y && b.y > y) || (b.y <= y && a.y > y)) {
          int x = a.x + int((int64_t(y) - a.y) * (b.x - a.x) / (b.y - a.y));
          // The sign is the direction, 1 for downwards and -1 for upwards; the winding rule sums
          // it, while the even-odd rule ignores it.
          xs.push_back({x, a.y < b.y ? 1 : -1});
        }
      }
      std::sort(xs.begin(), xs.end());
      int winding = 0;
      for (size_t i = 0; i + 1 < xs.size() + 1 && i < xs.size(); ++i) {
        winding += xs[i].second;
        // The even-odd rule paints after crossings 0, 2 and so on. Two overlapping shapes run in
        // the same direction give a sum of 2 in the overlap, so WINDING fills it where even-odd
        // leaves a hole.
        bool inside = dc->st.polyFill == WINDING ? winding != 0 : (i % 2 == 0);
        if (inside && i + 1 < xs.size()) fillDevice(c, RECT{xs[i].first, y, xs[i + 1].first, y + 1}, brush);
      }
    }
    Object* pen = object(dc->st.pen);
    // The last edge returns to the first point. Each edge leaves out its end pixel, which is the
    // next one's first, so corners are drawn once.
    for (size_t i = 0; i < d.size(); ++i) lineDevice(c, d[i], d[(i + 1) % d.size()], pen, false);
  }
  return TRUE;
}

BOOL PolyPolygon(HDC h, const POINT* pts, const int* counts, int polygons) {
  if (!pts || !counts) return FALSE;
  for (int i = 0; i < polygons; ++i) {
    Polygon(h, pts, counts[i]);
    // The polygons lie one after another in pts: counts of 3 and 4 use points 0 to 2, then 3 to 6.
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
  // The fill stays off the outline's pixels, which matters when the pen mixes with what is below
  // it. For 0, 0, 10, 5 the outline runs from (0, 0) to (9, 4) and the brush gets columns 1 to 8
  // and rows 1 to 3. Without a pen the fill takes the full area.
  if (outline) InflateRect(&inner, -1, -1);
  fillDevice(c, inner, object(dc->st.brush));
  if (outline) {
    POINT p[] = {{d.left, d.top}, {d.right - 1, d.top}, {d.right - 1, d.bottom - 1}, {d.left, d.bottom - 1}};
    for (int i = 0; i < 4; ++i) lineDevice(c, p[i], p[(i + 1) % 4], pen, false);
  }
  return TRUE;
}

BOOL Ellipse(HDC h, int l, int t, int r, int b) {
  WITH_DC(h, FALSE);
  Canvas c(*dc);
  if (!c.ok()) return FALSE;
  RECT d = toDevice(*dc, RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)});
  // The centre lies between pixels for even sizes: a width of 10 from 0 gives 4.5 with a radius of
  // 5, so columns 0 and 9 are equally far away and the shape is symmetric.
  double cx = (d.left + d.right - 1) / 2.0, cy = (d.top + d.bottom - 1) / 2.0;
  double rx = (d.right - d.left) / 2.0, ry = (d.bottom - d.top) / 2.0;
  if (rx <= 0 || ry <= 0) return TRUE;
  Object* brush = object(dc->st.brush);
  Object* pen = object(dc->st.pen);
  auto inside = [&](double x, double y, double shrink) {
    double a = rx - shrink, bb = ry - shrink;
    if (a <= 0 || bb <= 0) return false;
    return (x - cx) * (x - cx) / (a * a) + (y - cy) * (y - cy) / (bb * bb) <= 1.0;
  };
  for (int y = d.top; y < d.bottom; ++y)
    for (int x = d.left; x < d.right; ++x) {
      if (!inside(x, y, 0)) continue;
      // The outline is the set of pixels within the ellipse but not within one that is 1 smaller
      // in both radii. Its thickness does not depend on the pen's width. When a radius is 1 or
      // less, inside reports false for the smaller one and all pixels count as outline.
      bool edge = pen && pen->style != PS_NULL && !inside(x, y, 1);
      COLORREF v;
      if (edge) penPixel(c, x, y, pen->color);
      else if (brushPixel(*dc, brush, x, y, v)) c.put(x, y, v);
    }
  return TRUE;
}

// Rounded corners, arcs, chords and pies are drawn plainly: a rectangle
// and the whole ellipse.
BOOL RoundRect(HDC h, int l, int t, int r, int b, int, int) { return Rectangle(h, l, t, r, b); }
BOOL Arc(HDC h, int l, int t, int r, int b, int, int, int, int) {
  // An arc has no interior, so the null brush is selected for the call and the caller's brush put
  // back after it.
  HGDIOBJ old = SelectObject(h, GetStockObject(NULL_BRUSH));
  BOOL ok = Ellipse(h, l, t, r, b);
  SelectObject(h, old);
  return ok;
}
BOOL Chord(HDC h, int l, int t, int r, int b, int, int, int, int) { return Ellipse(h, l, t, r, b); }
BOOL Pie(HDC h, int l, int t, int r, int b, int, int, int, int) { return Ellipse(h, l, t, r, b); }

int FillRect(HDC h, const RECT* rect, HBRUSH brush) {
  if (!rect) return 0;
  // A system colour index + 1 stands for a brush of that colour.
  if (uintptr_t(brush) >= 1 && uintptr_t(brush) <= 31) {
    // The temporary brush has a handle above 31, so the inner call goes straight on to the fill.
    // COLOR_WINDOW + 1 passed as a brush fills white this way.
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
  // Four strips one pixel thick, all inside the rectangle. They overlap at the corners, which is
  // harmless because a fill replaces pixels instead of mixing them.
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
    // The pattern depends on device coordinates rather than on the rectangle's corner, so the
    // second drawing hits the same pixels as long as the rectangle has not moved.
    if ((x + y) % 2 == 0 && c.visible(x, y)) c.put(x, y, c.get(x, y) ^ kWhite);
  };
  for (int x = d.left; x < d.right; ++x) {
    flip(x, d.top);
    // A frame one pixel high has the same top and bottom row; flipping it twice would erase it.
    // The column loop leaves out both rows for the same reason, as the corners are already done.
    if (d.bottom - 1 > d.top) flip(x, d.bottom - 1);
  }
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
  if (!fillable(start.x, start.y)) return FALSE;
  // Works in two passes: the area is collected first and painted afterwards. Painting at once
  // would change the colours that fillable tests. Marks are kept per surface pixel, so the DC's
  // origin is added for the key.
  std::vector<bool> seen(size_t(c.s->w) * c.s->h);
  std::vector<POINT> todo{start};
  std::vector<POINT> area;
  while (!todo.empty()) {
    POINT p = todo.back();
    todo.pop_back();
    if (!c.visible(p.x, p.y)) continue;
    size_t key = size_t(p.y + dc->origin.y) * c.s->w + size_t(p.x + dc->origin.x);
    if (seen[key] || !fillable(p.x, p.y)) continue;
    seen[key] = true;
    area.push_back(p);
    // Only the four direct neighbours spread the fill, so a diagonal border line one pixel wide
    // holds it back. An explicit stack replaces recursion, whose depth would grow with the area.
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

BOOL PatBlt(HDC h, int x, int y, int w, int ht, DWORD rop) {
  WITH_DC(h, FALSE);
  Canvas c(*dc);
  // A raster operation that needs a source has none here and is refused; StretchBlt and BitBlt
  // send only the others.
  if (!c.ok() || usesSource(rop)) return FALSE;
  RECT d = toDevice(*dc, RECT{x, y, x + w, y + ht});
  // A negative width or height extends to the left or upwards: x 10 with w -3 covers columns 7 to
  // 9.
  if (d.right < d.left) std::swap(d.left, d.right);
  if (d.bottom < d.top) std::swap(d.top, d.bottom);
  IntersectRect(&d, &d, &c.clip);
  Object* brush = object(dc->st.brush);
  for (int py = d.top; py < d.bottom; ++py)
    for (int px = d.left; px < d.right; ++px) {
      COLORREF p = 0;
      brushPixel(*dc, brush, px, py, p);
      c.put(px, py, rop3(rop, p, 0, c.get(px, py)));
    }
  return TRUE;
}

// Stretching picks the nearest source pixel. A monochrome source becomes
// the destination's text colour (0) and background colour (1); a colour
// source going to monochrome is white where it has the source's background
// colour.
BOOL StretchBlt(HDC h, int x, int y, int w, int ht, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
  // Without need of a source, src may be null or invalid, so this comes before the handles are
  // checked.
  if (!usesSource(rop)) return PatBlt(h, x, y, w, ht, rop);
  GDI_LOCK;
  DeviceContext* dc = dcOf(h);
  DeviceContext* sdc = dcOf(src);
  if (!dc || !sdc || w == 0 || ht == 0 || sw == 0 || sh == 0) return FALSE;
  Canvas c(*dc), s(*sdc);
  if (!c.ok() || !s.ok()) return FALSE;
  // A copy first, so a DC may blit onto itself.
  std::vector<COLORREF> source(size_t(std::abs(sw)) * std::abs(sh), 0);
  std::vector<bool> has(source.size(), false);
  for (int j = 0; j < std::abs(sh); ++j)
    for (int i = 0; i < std::abs(sw); ++i) {
      POINT d = toDevice(*sdc, sx + (sw < 0 ? -i - 1 : i), sy + (sh < 0 ? -j - 1 : j));
      // Source pixels that do not exist are marked as missing, and the destination keeps its own
      // pixels there. A memory source is read in full even when a clip is set on it; a window
      // source only where it is visible.
      if (s.visible(d.x, d.y) || (sdc->kind == DCKind::Memory && s.s->inside(d.x, d.y))) {
        source[size_t(j) * std::abs(sw) + i] = s.s->get(d.x + sdc->origin.x, d.y + sdc->origin.y);
        has[size_t(j) * std::abs(sw) + i] = true;
      }
    }
  bool monoToColor = s.s->mono && !c.s->mono, colorToMono = !s.s->mono && c.s->mono;
  Object* brush = object(dc->st.brush);
  for (int j = 0; j < std::abs(ht); ++j)
    for (int i = 0; i < std::abs(w); ++i) {
      // Maps each destination pixel back to the source, rounding down. Stretching 2 to 4 pixels
      // reads 0, 0, 1, 1; shrinking 4 to 2 reads 0 and 2. The product is 64 bits wide to avoid
      // overflow.
      int si = int(int64_t(i) * std::abs(sw) / std::abs(w)), sj = int(int64_t(j) * std::abs(sh) / std::abs(ht));
      if (sw * w < 0) si = std::abs(sw) - 1 - si;
      if (sh * ht < 0) sj = std::abs(sh) - 1 - sj;
      size_t k = size_t(sj) * std::abs(sw) + si;
      if (!has[k]) continue;
      COLORREF sv = source[k];
      // The two colours come from the destination DC, but the reverse conversion takes its
      // background colour from the source DC; set them on the right one before a blit.
      if (monoToColor) sv = sv ? dc->st.bk : dc->st.text;
      else if (colorToMono) sv = sv == (sdc->st.bk & kWhite) ? kWhite : 0;
      POINT d = toDevice(*dc, x + (w < 0 ? -i - 1 : i), y + (ht < 0 ? -j - 1 : j));
      if (!c.visible(d.x, d.y)) continue;
      COLORREF p = 0;
      brushPixel(*dc, brush, d.x, d.y, p);
      c.put(d.x, d.y, rop3(rop, p, sv, c.get(d.x, d.y)));
    }
  return TRUE;
}

BOOL BitBlt(HDC h, int x, int y, int w, int ht, HDC src, int sx, int sy, DWORD rop) {
  if (!usesSource(rop)) return PatBlt(h, x, y, w, ht, rop);
  // Equal sizes on both sides make the mapping one to one.
  return StretchBlt(h, x, y, w, ht, src, sx, sy, w, ht, rop);
}

// Icons have no pixels of their own yet: a framed square of the icon size.
BOOL DrawIcon(HDC h, int x, int y, HICON icon) {
  if (!icon) return FALSE;
  RECT r{x, y, x + 32, y + 32};
  return FrameRect(h, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
}

LONG TabbedTextOutA(HDC h, int x, int y, const char* text, int count, int tabs, const int* stops, int origin) {
  if (!text) return 0;
  if (count < 0) count = int(std::strlen(text));
  WITH_DC(h, 0);
  std::vector<std::pair<int, int>> runs;
  // x is the start for the text and origin the base of the tab stops, so pieces written with
  // several calls line up when origin stays the same.
  int width = tabbedWidth(*dc, text, count, tabs, stops, origin, x, &runs);
  const int height = metricsOf(*dc).height;
  Canvas c(*dc);
  if (c.ok()) {
    for (auto& [rx, start] : runs) {
      int end = start;
      while (end < count && text[end] != '\t') ++end;
      POINT d = toDevice(*dc, rx, y);
      drawChars(c, d.x, d.y, text + start, end - start);
    }
    // Opaque text also fills the gaps the tabs leave.
    if (dc->st.bkMode == OPAQUE) {
      int pos = x;
      for (auto& [rx, start] : runs) {
        if (rx > pos) {
          // pos is the end of the previous run, so the gap between it and the next run is painted
          // in the background colour. Characters paint their own cells in drawChars.
          RECT gap = toDevice(*dc, RECT{pos, y, rx, y + height});
          Object bk{Kind::Brush, false, BS_SOLID, 1, 0, dc->st.bk};
          fillDevice(c, gap, &bk);
        }
        int end = start;
        while (end < count && text[end] != '\t') ++end;
        pos = rx + textWidth(*dc, text + start, end - start);
      }
    }
  }
  // Width in the low word, height in the high word.
  return MAKELONG(width, height);
}

BOOL TextOutA(HDC h, int x, int y, const char* text, int count) {
  if (!text || count < 0) return FALSE;
  WITH_DC(h, FALSE);
  int width = textWidth(*dc, text, count);
  FontMetrics m = metricsOf(*dc);
  UINT align = dc->st.align;
  // TA_CENTER contains the bit of TA_RIGHT, and TA_BASELINE that of TA_BOTTOM, so the full value
  // has to be compared first; testing the single bit first would treat centred text as
  // right-aligned.
  if ((align & TA_CENTER) == TA_CENTER) x -= width / 2;
  else if (align & TA_RIGHT) x -= width;
  if ((align & TA_BASELINE) == TA_BASELINE) y -= m.ascent;
  else if (align & TA_BOTTOM) y -= m.height;
  Canvas c(*dc);
  if (!c.ok()) return FALSE;
  POINT d = toDevice(*dc, x, y);
  drawChars(c, d.x, d.y, text, count);  // tabs are characters here
  return TRUE;
}

int DrawTextA(HDC h, const char* text, int count, RECT* rect, UINT format) {
  if (!text || !rect) return 0;
  if (count < 0) count = int(std::strlen(text));
  // Lines: split at line feeds (a carriage return is dropped), prefixes
  // resolved, tabs expanded, long lines broken at blanks when asked.
  std::vector<std::string> lines(1);
  for (int i = 0; i < count; ++i) {
    char ch = text[i];
    if (ch == '\n' && !(format & DT_SINGLELINE)) {
      lines.emplace_back();
      continue;
    }
    if (ch == '\r' || ch == '\n') continue;
    if (ch == '&' && !(format & DT_NOPREFIX)) {
      // "&&" gives one ampersand, while a single one is dropped without marking the next
      // character: "&File" is drawn as "File".
      if (i + 1 < count && text[i + 1] == '&') lines.back() += '&', ++i;
      continue;
    }
    if (ch == '\t' && (format & DT_EXPANDTABS)) {
      // Pads to the next multiple of 8 characters and adds at least one blank: after "ab" six
      // follow, after eight characters another eight.
      do lines.back() += ' '; while (lines.back().size() % 8);
      continue;
    }
    lines.back() += ch;
  }
  int width = rect->right - rect->left;
  TEXTMETRICA tm;
  // Fails for an unknown DC, so the calls below can count on a valid handle.
  if (!GetTextMetricsA(h, &tm)) return 0;
  auto measure = [&](const std::string& t) {
    SIZE sz{0, 0};
    GetTextExtentPoint32A(h, t.c_str(), int(t.size()), &sz);
    return int(sz.cx);
  };
  if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE) && width > 0) {
    std::vector<std::string> broken;
    for (auto& l : lines) {
      std::string rest = l;
      // Each round removes at least one character, because perLine starts at 1 and a cut at 0 is
      // replaced by it; so the loop ends even when the width is less than one character.
      while (measure(rest) > width && rest.size() > 1) {
        size_t perLine = 1;
        while (perLine < rest.size() && measure(rest.substr(0, perLine + 1)) <= width) ++perLine;
        // Breaks at the last blank that fits, or within the word when there is none. With 7 pixel
        // characters and a width of 70, "hello world again" fits 10 characters, has its blank at
        // 5, and ends up as "hello", "world" and "again".
        size_t cut = rest.rfind(' ', perLine);
        if (cut == std::string::npos || cut == 0) cut = perLine;
        broken.push_back(rest.substr(0, cut));
        rest = rest.substr(cut);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      }
      broken.push_back(rest);
    }
    lines = broken;
  }
  int widest = 0;
  for (auto& l : lines) widest = std::max(widest, measure(l));
  int lineHeight = int(tm.tmHeight);
  int height = int(lines.size()) * lineHeight;
  // Only measures: the rectangle shrinks or grows to the text, with left and top kept, and nothing
  // is drawn. The width limits wrapping above but is then replaced by that of the widest line.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + widest;
    rect->bottom = rect->top + height;
    return height;
  }
  int y = rect->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = (rect->top + rect->bottom - lineHeight) / 2;
    else if (format & DT_BOTTOM) y = rect->bottom - lineHeight;
  }
  // Restored at the end to undo the clip set on the next line, which could otherwise only be
  // narrowed further.
  int saved = SaveDC(h);
  if (!(format & DT_NOCLIP)) IntersectClipRect(h, rect->left, rect->top, rect->right, rect->bottom);
  // Positions are worked out below for the top left corner; a different alignment set by the
  // caller would shift the lines a second time.
  UINT oldAlign = SetTextAlign(h, TA_LEFT | TA_TOP);
  for (auto& l : lines) {
    int lw = measure(l);
    int x = rect->left;
    if (format & DT_CENTER) x = (rect->left + rect->right - lw) / 2;
    else if (format & DT_RIGHT) x = rect->right - lw;
    TextOutA(h, x, y, l.c_str(), int(l.size()));
    y += lineHeight;
  }
  SetTextAlign(h, oldAlign);
  RestoreDC(h, saved);
  return height;
}

// Gray text: the text drawn in the brush's colour.
BOOL GrayStringA(HDC h, HBRUSH brush, void*, LPARAM data, int count, int x, int y, int, int) {
  const char* text = reinterpret_cast<const char*>(data);
  if (!text) return FALSE;
  if (count <= 0) count = int(std::strlen(text));
  LOGBRUSH lb{};
  // The colour is taken from the brush's description, and an unknown handle ends the call before
  // any DC state is changed.
  if (!GetObjectA(brush, sizeof lb, &lb)) return FALSE;
  COLORREF old = SetTextColor(h, lb.lbColor);
  int mode = SetBkMode(h, TRANSPARENT);
  BOOL ok = TextOutA(h, x, y, text, count);
  SetBkMode(h, mode);
  SetTextColor(h, old);
  return ok;
}

BOOL GetTextExtentPoint32A(HDC h, const char* text, int count, SIZE* size) {
  WITH_DC(h, FALSE);
  // An empty text may be null: it measures 0 wide but still one line high.
  if (!size || count < 0 || (!text && count)) return FALSE;
  *size = SIZE{textWidth(*dc, text, count), metricsOf(*dc).height};
  return TRUE;
}

DWORD GetTabbedTextExtentA(HDC h, const char* text, int count, int tabs, const int* stops) {
  WITH_DC(h, 0);
  if (!text || count < 0) return 0;
  return DWORD(MAKELONG(tabbedWidth(*dc, text, count, tabs, stops, 0, 0, nullptr), metricsOf(*dc).height));
}

BOOL GetCharWidthA(HDC h, UINT first, UINT last, int* widths) {
  WITH_DC(h, FALSE);
  if (!widths || last < first) return FALSE;
  // widths must have room for last - first + 1 values; the first goes to index 0, not to index
  // first.
  for (UINT i = first; i <= last; ++i) widths[i - first] = charWidth(*dc, (unsigned char)i);
  return TRUE;
}

int GetTextFaceA(HDC h, int size, char* face) {
  WITH_DC(h, 0);
  Object* f = object(dc->st.font);
  // Reports the face actually drawn: a requested name that could not be opened yields "System".
  const char* name = f && f->font.lfFaceName[0] && outlineOf(*dc) ? f->font.lfFaceName : "System";
  // Asked without a buffer, the length includes the final null, 7 for "System"; after copying it
  // does not, which gives 6.
  if (!face || size <= 0) return int(std::strlen(name)) + 1;
  std::snprintf(face, size_t(size), "%s", name);
  return int(std::strlen(face));
}

// The stock fonts are the built-in one: 7 pixels a character, 16 high.
BOOL GetTextMetricsA(HDC h, TEXTMETRICA* tm) {
  WITH_DC(h, FALSE);
  if (!tm) return FALSE;
  FontMetrics m = metricsOf(*dc);
  *tm = TEXTMETRICA{};
  tm->tmHeight = m.height;
  tm->tmAscent = m.ascent;
  tm->tmDescent = m.height - m.ascent;
  tm->tmAveCharWidth = m.aveWidth;
  tm->tmMaxCharWidth = m.maxWidth;
  tm->tmWeight = m.weight;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 32;
  tm->tmLastChar = 255;
  tm->tmDefaultChar = '?';
  tm->tmBreakChar = ' ';
  tm->tmPitchAndFamily = 0;
  return TRUE;
}

BOOL SetTextJustification(HDC h, int, int) {
  WITH_DC(h, FALSE);
  return TRUE;
}

DWORD SetMapperFlags(HDC h, DWORD) {
  WITH_DC(h, DWORD(-1));
  return 0;
}

namespace {
// Clips are single rectangles, so there is no complex region to report, just empty or simple.
int regionKind(DeviceContext& dc) {
  RECT r = clipOf(dc);
  return IsRectEmpty(&r) ? NULLREGION : SIMPLEREGION;
}
}  // namespace

// A clip that is not a rectangle any more keeps its bounding rectangle.
int ExcludeClipRect(HDC h, int l, int t, int r, int b) {
  WITH_DC(h, ERROR_REGION);
  RECT cur = clipOf(*dc), ex = toDevice(*dc, RECT{l, t, r, b});
  // Only a strip along a whole side can be cut off. From 0, 0, 100, 50 without 0, 0, 100, 20
  // remains 0, 20, 100, 50. A hole in the middle or at a corner changes nothing, and excluding
  // everything leaves an empty rectangle.
  if (ex.left <= cur.left && ex.right >= cur.right) {
    if (ex.top <= cur.top && ex.bottom > cur.top) cur.top = std::min(ex.bottom, cur.bottom);
    else if (ex.bottom >= cur.bottom && ex.top < cur.bottom) cur.bottom = std::max(ex.top, cur.top);
  } else if (ex.top <= cur.top && ex.bottom >= cur.bottom) {
    if (ex.left <= cur.left && ex.right > cur.left) cur.left = std::min(ex.right, cur.right);
    else if (ex.right >= cur.right && ex.left < cur.right) cur.right = std::max(ex.left, cur.left);
  }
  dc->st.clipped = true;
  dc->st.clip = cur;
  return regionKind(*dc);
}

int IntersectClipRect(HDC h, int l, int t, int r, int b) {
  WITH_DC(h, ERROR_REGION);
  RECT cur = clipOf(*dc), in = toDevice(*dc, RECT{l, t, r, b});
  IntersectRect(&cur, &cur, &in);
  // The result becomes the clip in device coordinates, so later changes of the origins do not move
  // it. It can only get smaller this way; SelectClipRgn with null or RestoreDC opens it up again.
  dc->st.clipped = true;
  dc->st.clip = cur;
  return regionKind(*dc);
}

int OffsetClipRgn(HDC h, int x, int y) {
  WITH_DC(h, ERROR_REGION);
  if (dc->st.clipped) OffsetRect(&dc->st.clip, x, y);
  return regionKind(*dc);
}

int GetClipBox(HDC h, RECT* rect) {
  WITH_DC(h, ERROR_REGION);
  if (!rect) return ERROR_REGION;
  // The mapping of toDevice undone, so the caller can compare the box with its own drawing
  // coordinates.
  RECT r = clipOf(*dc);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  // Back to logical coordinates.
  *rect = RECT{a.x + dc->st.windowOrg.x - dc->st.viewportOrg.x, a.y + dc->st.windowOrg.y - dc->st.viewportOrg.y,
               b.x + dc->st.windowOrg.x - dc->st.viewportOrg.x, b.y + dc->st.windowOrg.y - dc->st.viewportOrg.y};
  return regionKind(*dc);
}

int ExcludeUpdateRgn(HDC h, HWND hwnd) {
  RECT u;
  // With nothing to update there is nothing to exclude, and the present state of the clip is
  // reported.
  if (!GetUpdateRect(hwnd, &u, FALSE)) {
    WITH_DC(h, ERROR_REGION);
    return regionKind(*dc);
  }
  return ExcludeClipRect(h, u.left, u.top, u.right, u.bottom);
}

int SelectClipRgn(HDC h, HRGN region) {
  WITH_DC(h, ERROR_REGION);
  if (!region) {
    // Lifts the user's clip only; bounds still limits the DC, so a window cannot draw outside its
    // area.
    dc->st.clipped = false;
    return SIMPLEREGION;
  }
  Object* o = object(region);
  if (!o || o->kind != Kind::Region) return ERROR_REGION;
  dc->st.clipped = true;
  // Copied, so the region may be changed or deleted afterwards without effect on the DC.
  dc->st.clip = o->region;  // region coordinates are device coordinates
  return regionKind(*dc);
}

BOOL PtVisible(HDC h, int x, int y) {
  WITH_DC(h, FALSE);
  RECT r = clipOf(*dc);
  return PtInRect(&r, toDevice(*dc, x, y));
}

BOOL RectVisible(HDC h, const RECT* rect) {
  if (!rect) return FALSE;
  WITH_DC(h, FALSE);
  RECT r = clipOf(*dc), d = toDevice(*dc, *rect), out;
  return IntersectRect(&out, &r, &d);
}

// Generates a getter and a setter for one State field. The setter returns the former value, which
// lets callers such as DrawTextA put it back, and both return fail for an unknown DC.
#define DC_ATTRIBUTE(Type, Get, SetName, field, fail)     \
  Type Get(HDC h) {                                       \
    WITH_DC(h, fail);                                     \
    return Type(dc->st.field);                            \
  }                                                       \
  Type SetName(HDC h, Type value) {                       \
    WITH_DC(h, fail);                                     \
    Type old = Type(dc->st.field);                        \
    dc->st.field = decltype(dc->st.field)(value);         \
    return old;                                           \
  }

DC_ATTRIBUTE(COLORREF, GetBkColor, SetBkColor, bk, CLR_INVALID)
DC_ATTRIBUTE(COLORREF, GetTextColor, SetTextColor, text, CLR_INVALID)
DC_ATTRIBUTE(int, GetBkMode, SetBkMode, bkMode, 0)
DC_ATTRIBUTE(int, GetROP2, SetROP2, rop2, 0)
DC_ATTRIBUTE(int, GetPolyFillMode, SetPolyFillMode, polyFill, 0)
DC_ATTRIBUTE(int, GetMapMode, SetMapMode, mapMode, 0)
DC_ATTRIBUTE(int, GetStretchBltMode, SetStretchBltMode, stretch, 0)
DC_ATTRIBUTE(UINT, GetTextAlign, SetTextAlign, align, 0)

#define DC_POINT(Get, SetName, field, T)                  \
  BOOL Get(HDC h, T* out) {                               \
    WITH_DC(h, FALSE);                                    \
    if (out) *out = dc->st.field;                         \
    return TRUE;                                          \
  }                                                       \
  BOOL SetName(HDC h, int x, int y, T* old) {             \
    WITH_DC(h, FALSE);                                    \
    if (old) *old = dc->st.field;                         \
    dc->st.field = T{x, y};                               \
    return TRUE;                                          \
  }

DC_POINT(GetBrushOrgEx, SetBrushOrgEx, brushOrg, POINT)
DC_POINT(GetViewportOrgEx, SetViewportOrgEx, viewportOrg, POINT)
DC_POINT(GetWindowOrgEx, SetWindowOrgEx, windowOrg, POINT)
DC_POINT(GetViewportExtEx, SetViewportExtEx, viewportExt, SIZE)
DC_POINT(GetWindowExtEx, SetWindowExtEx, windowExt, SIZE)

BOOL GetAspectRatioFilterEx(HDC h, SIZE* s) {
  WITH_DC(h, FALSE);
  if (s) *s = SIZE{0, 0};
  return TRUE;
}

BOOL GetDCOrgEx(HDC h, POINT* p) {
  WITH_DC(h, FALSE);
  // The offset from the DC's device coordinates to the surface: the client or window corner for
  // window DCs, and 0, 0 for memory DCs.
  if (p) *p = dc->origin;
  return TRUE;
}

BOOL DPtoLP(HDC h, POINT* pts, int count) {
  WITH_DC(h, FALSE);
  for (int i = 0; pts && i < count; ++i) {
    // The inverse of toDevice: with window origin 10 and viewport origin 5, device 7 becomes 12
    // again.
    pts[i].x += dc->st.windowOrg.x - dc->st.viewportOrg.x;
    pts[i].y += dc->st.windowOrg.y - dc->st.viewportOrg.y;
  }
  return TRUE;
}

BOOL LPtoDP(HDC h, POINT* pts, int count) {
  WITH_DC(h, FALSE);
  for (int i = 0; pts && i < count; ++i) pts[i] = toDevice(*dc, pts[i].x, pts[i].y);
  return TRUE;
}

COLORREF GetNearestColor(HDC h, COLORREF color) {
  WITH_DC(h, CLR_INVALID);
  Surface* s = target(*dc);
  // Predicts what Surface::put would store, so a caller can learn the result without drawing.
  return s && s->mono ? Surface::nearestMono(color) : (color & kWhite);
}
