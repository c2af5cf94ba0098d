// Device contexts, drawing objects and the pixel work behind them. Pixels
// are COLORREF values (0x00BBGGRR); a 1-bit bitmap keeps only black and
// white. Every top-level window has a surface of its own that its children
// draw into, clipped to their visible region; the screen is those surfaces
// in z-order, with what screen DCs draw laid over them.
#include "desktop/gdi.h"
#include "desktop/printing.h"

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

#include "desktop/fonts.h"
#include "desktop/kernel.h"
#include "desktop/region.h"
#include "desktop/user.h"
#include "desktop/wm.h"

namespace kivo::ui {
namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
// The built-in glyph box ends on row 12 of the cell (see glyphPixel), so an ascent of 13 puts the
// baseline directly below it.
constexpr int kCharWidth = 7, kCharHeight = 16, kAscent = 13;

// get and put index px without a range check, so callers test inside first. A negative size
// becomes 0 and gives an empty surface. w and h are declared before px because px's initialiser
// reads them. A 1-bit surface starts black and a colour one white.
struct Surface {
  int w = 0, h = 0;
  bool mono = false;
  std::vector<COLORREF> px;
  Surface(int w_, int h_, bool mono_) : w(std::max(w_, 0)), h(std::max(h_, 0)), mono(mono_), px(size_t(w) * h, mono_ ? 0 : kWhite) {}
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  COLORREF get(int x, int y) const { return px[size_t(y) * w + x]; }
  // The mask drops the high byte of the colour, so later comparisons and XORs work on 24 bits
  // alone.
  void put(int x, int y, COLORREF c) { px[size_t(y) * w + x] = mono ? nearestMono(c) : (c & 0xFFFFFF); }
  static COLORREF nearestMono(COLORREF c) {
    // The mean of the three channels decides, with integer division: RGB(255, 129, 0) sums to 384,
    // gives 128 and turns white, while RGB(255, 128, 0) gives 127 and turns black.
    return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3 >= 128 ? kWhite : 0;
  }
};

enum class Kind { Pen, Brush, Font, Bitmap, Region, Palette };

// One record serves all kinds of object, and kind tells which fields count. Copying an Object
// shares its surfaces through the shared_ptrs, so code that needs an independent bitmap has to
// copy the Surface itself, as CreatePatternBrush does.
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
  // Kept apart from outline so that a font that failed to open isn't tried again for each
  // character measured: a null outline with this set means the built-in font.
  bool outlineTried = false;
  std::shared_ptr<Surface> bitmap;
  SIZE dimension{0, 0};
  Region region;
  std::vector<PALETTEENTRY> palette;
};

// Everything SaveDC and RestoreDC copy as one value. The handles refer to entries in objects and
// don't own them.
struct State {
  HGDIOBJ pen, brush, font, bitmap, palette;
  COLORREF bk = kWhite, text = 0;
  int bkMode = OPAQUE, rop2 = R2_COPYPEN, polyFill = ALTERNATE, mapMode = MM_TEXT, stretch = BLACKONWHITE;
  UINT align = TA_LEFT | TA_TOP;
  POINT pos{0, 0}, brushOrg{0, 0}, viewportOrg{0, 0}, windowOrg{0, 0};
  SIZE viewportExt{1, 1}, windowExt{1, 1};
  // False means the DC has no clip region of its own, which differs from an empty clip: with false
  // the whole visible area can be drawn on, with an empty clip nothing can.
  bool clipped = false;
  Region clip;  // device coordinates
};

enum class DCKind { Window, Paint, Memory, Screen, Info };

// Three coordinate systems meet here. Callers pass logical coordinates, toDevice turns them into
// device coordinates, where clip and vis live, and adding origin gives the pixel on the surface.
struct DeviceContext {
  explicit DeviceContext(DCKind k = DCKind::Info) : kind(k) {}
  DCKind kind;
  HWND hwnd = nullptr;
  HWND top = nullptr;  // the top-level window whose surface it draws on
  POINT origin{0, 0};  // where device 0, 0 lies on the surface
  RECT bounds{};       // the whole area, device coordinates
  // Worked out when the DC is made, so a window moved or covered afterwards doesn't change a DC
  // that is already out. For memory DCs clipOf uses the size of the selected bitmap instead.
  Region vis;          // the part of it that is visible, device coordinates
  State st;
  std::vector<State> saved;
};

// Guards all the tables below. It is recursive because public calls use each other while holding
// it, as SelectObject does with SelectClipRgn. Where the window lock is needed too, this one is
// taken first.
std::recursive_mutex gdiMutex;
// A std::map keeps its elements in place, so the pointers object and dcOf hand out survive the
// insertion of other entries and end when their own entry is erased.
std::map<uintptr_t, Object> objects;
std::map<uintptr_t, DeviceContext> dcs;
// Handles are counted up and not reused, so a deleted handle doesn't come to mean a newer object.
// Created objects begin above the stock handles, which start at 0x100.
uintptr_t nextObject = 0x200, nextDC = 0x40000;
std::map<uintptr_t, std::shared_ptr<Surface>> windowSurfaces;
// Keyed by top-level window and held in surface coordinates. ReleaseDC adds to it and
// takeDirtySurfaces empties it.
std::map<uintptr_t, RECT> dirtyAreas;  // drawn since the presenter last looked
// What screen DCs drew, as the difference to the windows beneath: drawing
// there shows over the windows and XOR drawing twice leaves them intact.
std::shared_ptr<Surface> overlay;
bool overlayChanged = false;  // a screen DC was released since the presenter looked

HGDIOBJ stockHandle(int i) { return HGDIOBJ(uintptr_t(0x100 + i)); }

void makeStock() {
  // The stock objects are made on first use. As DeleteObject leaves them in place, the map doesn't
  // become empty again and this runs once.
  if (!objects.empty()) return;
  auto add = [](int i, Object o) {
    o.stock = true;
    objects[uintptr_t(stockHandle(i))] = o;
  };
  // Ordered by stock index, WHITE_BRUSH (0) to BLACK_BRUSH (4), because the loop below uses the
  // index for both the handle and the colour.
  const COLORREF grays[] = {kWhite, RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64), 0};
  for (int i = 0; i <= BLACK_BRUSH; ++i) add(i, Object{Kind::Brush, false, BS_SOLID, 1, 0, grays[i]});
  add(NULL_BRUSH, Object{Kind::Brush, false, BS_NULL});
  add(WHITE_PEN, Object{Kind::Pen, false, PS_SOLID, 1, 0, kWhite});
  add(BLACK_PEN, Object{Kind::Pen, false, PS_SOLID, 1, 0, 0});
  add(NULL_PEN, Object{Kind::Pen, false, PS_NULL});
  // The stock fonts are the desktop's sans-serif face in the built-in
  // font's cell height, so that a layout made for one fits the other.
  for (int i : {ANSI_VAR_FONT, SYSTEM_FONT, DEFAULT_GUI_FONT}) {
    Object f{Kind::Font};
    f.font.lfHeight = kCharHeight;
    std::strcpy(f.font.lfFaceName, "DejaVu Sans");
    add(i, f);
  }
  Object pal{Kind::Palette};
  pal.palette = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  add(DEFAULT_PALETTE, pal);
  // The 1 by 1 monochrome bitmap every memory DC starts with.
  Object bm{Kind::Bitmap};
  bm.bitmap = std::make_shared<Surface>(1, 1, true);
  // addDC asks for this handle by the same number, so the two places have to change together.
  add(21, bm);
}

// Callers hold gdiMutex while they use the pointer. Making the stock objects here lets a stock
// handle resolve even if GetStockObject was not called before. An unknown or null handle gives
// null.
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

// A change of screen size replaces the overlay and drops what was drawn on it. The fill is needed
// because a new colour surface starts white, while here 0 stands for no difference from the
// windows.
Surface& overlayRef() {
  ScreenState& s = kivo::ui::screen();
  if (!overlay || overlay->w != s.cx || overlay->h != s.cy) {
    overlay = std::make_shared<Surface>(s.cx, s.cy, false);
    std::fill(overlay->px.begin(), overlay->px.end(), 0);
  }
  return *overlay;
}

// The surface of a top-level window, sized to the window: a resize keeps
// what fits.
Surface* windowSurface(HWND top) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Window* w = findWindow(top);
  // The desktop and windows that no longer exist get no surface, and an entry left from before is
  // dropped on the way.
  if (!w || w == desktop()) {
    windowSurfaces.erase(uintptr_t(top));
    return nullptr;
  }
  int cx = w->rect.right - w->rect.left, cy = w->rect.bottom - w->rect.top;
  auto& s = windowSurfaces[uintptr_t(top)];
  // The area a larger window gains stays white from the Surface constructor. The returned pointer
  // belongs to windowSurfaces and ends when a later call finds another size, so it isn't to be
  // kept beyond one drawing pass.
  if (!s || s->w != cx || s->h != cy) {
    auto n = std::make_shared<Surface>(cx, cy, false);
    if (s)
      for (int y = 0; y < std::min(cy, s->h); ++y)
        for (int x = 0; x < std::min(cx, s->w); ++x) n->px[size_t(y) * cx + x] = s->get(x, y);
    s = n;
  }
  return s.get();
}

// Runs whenever a window DC is made, which keeps the two tables from collecting entries for
// destroyed windows. Both loops continue from the iterator erase returns, since the erased one is
// no longer valid.
void forgetDeadSurfaces() {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  for (auto it = windowSurfaces.begin(); it != windowSurfaces.end();)
    it = findWindow(HWND(it->first)) ? std::next(it) : windowSurfaces.erase(it);
  for (auto it = dirtyAreas.begin(); it != dirtyAreas.end();)
    it = findWindow(HWND(it->first)) ? std::next(it) : dirtyAreas.erase(it);
}

// The windows' pixel at a screen point, the overlay left out.
COLORREF windowsPixel(int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  // The desktop's children are ordered from the top down, so the first visible window that
  // contains the point decides. A window that has no surface yet, or whose surface is smaller than
  // its rectangle there, counts as white.
  for (Window* t : desktop()->children) {
    if (!(t->style & WS_VISIBLE) || t->minimized) continue;
    POINT p{x, y};
    if (!PtInRect(&t->rect, p)) continue;
    auto it = windowSurfaces.find(uintptr_t(t->handle));
    int sx = x - t->rect.left, sy = y - t->rect.top;
    return it != windowSurfaces.end() && it->second->inside(sx, sy) ? it->second->get(sx, sy) : kWhite;
  }
  return kWhite;
}

// XOR undoes the difference that Canvas::put stored. The overlay is read without a range check, so
// the point has to lie on the screen.
COLORREF composedPixel(int x, int y) { return windowsPixel(x, y) ^ overlayRef().get(x, y); }

DeviceContext* dcOf(HDC h) {
  auto it = dcs.find(uintptr_t(h));
  return it == dcs.end() ? nullptr : &it->second;
}

// Gives each new DC its default tools. A bitmap is set for memory DCs alone; the other kinds get
// their surface from target by kind.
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
  if (dc.kind == DCKind::Screen) return &overlayRef();
  return windowSurface(dc.top);
}

// A clip region that leaves everything: what ExcludeClipRect starts from.
const Region& everything() {
  // 2^28 is far beyond any screen yet well inside a 32-bit int, which leaves room to offset the
  // region without overflow.
  static const Region r(RECT{-(1 << 28), -(1 << 28), 1 << 28, 1 << 28});
  return r;
}

// The region that drawing may touch: the visible part, cut by the DC's own clip if it has one. A
// memory DC follows the size of its bitmap at the moment of the call, and without a bitmap the
// region is empty.
Region clipOf(DeviceContext& dc) {
  Region r = dc.vis;
  if (dc.kind == DCKind::Memory) {
    Surface* s = target(dc);
    r = Region(RECT{0, 0, s ? s->w : 0, s ? s->h : 0});
  }
  return dc.st.clipped ? Region::combine(r, dc.st.clip, RGN_AND) : r;
}

// Logical and device units are the same size here and just the two origins shift them. With
// windowOrg.x 100 and viewportOrg.x 10, logical x 120 becomes 120 - 100 + 10 = 30. DPtoLP and
// GetClipBox do the reverse and have to match.
POINT toDevice(const DeviceContext& dc, int x, int y) {
  return POINT{x - dc.st.windowOrg.x + dc.st.viewportOrg.x, y - dc.st.windowOrg.y + dc.st.viewportOrg.y};
}

// Corners are converted as they come, not sorted, so callers that accept reversed rectangles order
// them before or after.
RECT toDevice(const DeviceContext& dc, const RECT& r) {
  POINT a = toDevice(dc, r.left, r.top), b = toDevice(dc, r.right, r.bottom);
  return RECT{a.x, a.y, b.x, b.y};
}

// One drawing pass: the DC, its surface and the clip, fixed at the start.
struct Canvas {
  DeviceContext& dc;
  Surface* s;
  Region clip;
  bool screen;  // the overlay: reads and writes see the composed screen
  explicit Canvas(DeviceContext& d) : dc(d), s(target(d)), clip(clipOf(d)), screen(d.kind == DCKind::Screen) {}
  bool ok() const { return s != nullptr; }
  // Two tests in two coordinate systems: the clip is in device coordinates, the surface bounds
  // need origin added. Both must pass before a pixel is read or written by index.
  bool visible(int dx, int dy) const {
    return clip.contains(dx, dy) && s->inside(dx + dc.origin.x, dy + dc.origin.y);
  }
  COLORREF get(int dx, int dy) const {
    int x = dx + dc.origin.x, y = dy + dc.origin.y;
    return screen ? composedPixel(x, y) : s->get(x, y);
  }
  void put(int dx, int dy, COLORREF c) {
    if (!visible(dx, dy)) return;
    int x = dx + dc.origin.x, y = dy + dc.origin.y;
    // Stores the difference that makes the composed result equal c. Over a white window, red
    // 0x0000FF is stored as 0xFFFF00, and XOR with white gives 0x0000FF again. Drawing the
    // window's own colour stores 0, which clears the overlay there.
    if (screen) s->put(x, y, (c & kWhite) ^ windowsPixel(x, y));
    else s->put(x, y, c);
  }
  // Calls f for every visible device pixel of a rectangle.
  template <class F>
  void each(RECT r, F f) {
    for (const RECT& q : clip.rects()) {
      RECT i;
      if (!IntersectRect(&i, &r, &q)) continue;
      for (int y = i.top; y < i.bottom; ++y)
        for (int x = i.left; x < i.right; ++x)
          if (s->inside(x + dc.origin.x, y + dc.origin.y)) f(x, y);
    }
  }
  // The same for every pixel of a region.
  template <class F>
  void each(const Region& rgn, F f) {
    Region in = Region::combine(rgn, clip, RGN_AND);
    for (const RECT& q : in.rects())
      for (int y = q.top; y < q.bottom; ++y)
        for (int x = q.left; x < q.right; ++x)
          if (s->inside(x + dc.origin.x, y + dc.origin.y)) f(x, y);
  }
};

// Combines pen and destination as the DC's line mode asks. R2_COPYPEN and the modes not listed
// give the plain pen colour.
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

// The visibility test comes first because get reads the surface without one.
void penPixel(Canvas& c, int dx, int dy, COLORREF color) {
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
  // The double remainder keeps the pattern continuous left of and above the brush origin: for an
  // offset of -3, -3 % 8 is -3, plus 8 is 5, so the cell column is 5. Brushes are anchored to
  // device coordinates, not to the shape, so neighbouring fills join up.
  int px = ((dx - dc.st.brushOrg.x) % 8 + 8) % 8, py = ((dy - dc.st.brushOrg.y) % 8 + 8) % 8;
  if (b->style == BS_PATTERN && b->pattern && b->pattern->w && b->pattern->h) {
    Surface& p = *b->pattern;
    COLORREF v = p.get(((dx - dc.st.brushOrg.x) % p.w + p.w) % p.w, ((dy - dc.st.brushOrg.y) % p.h + p.h) % p.h);
    // A 1-bit pattern takes its colours from the DC at drawing time: set pixels the background
    // colour, clear ones the text colour.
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
  // Between the hatch lines an opaque DC paints its background colour, while a transparent one
  // leaves the pixel as it was.
  if (line) out = b->color;
  else if (dc.st.bkMode == OPAQUE) out = dc.st.bk;
  else return false;
  return true;
}

void fillDevice(Canvas& c, RECT r, const Object* brush) {
  c.each(r, [&](int x, int y) {
    COLORREF v;
    if (brushPixel(c.dc, brush, x, y, v)) c.put(x, y, v);
  });
}

void fillRegion(Canvas& c, const Region& rgn, const Object* brush) {
  c.each(rgn, [&](int x, int y) {
    COLORREF v;
    if (brushPixel(c.dc, brush, x, y, v)) c.put(x, y, v);
  });
}

// Bresenham's line, with dy kept negative so that err serves both axes. From (0, 0) to (3, 1), dx
// is 3, dy is -1 and err starts at 2; the steps visit (0, 0), (1, 0), (2, 1) and (3, 1). The last
// is drawn only when last is set.
void lineDevice(Canvas& c, POINT a, POINT b, const Object* pen, bool last) {
  if (!pen || pen->style == PS_NULL) return;
  int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y), sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int err = dx + dy, x = a.x, y = a.y, step = 0;
  // The pen is a square of 2 * half + 1 pixels around each point: widths 1 and 2 give one pixel, 3
  // and 4 give three, 5 gives five.
  int half = (std::max(pen->width, 1) - 1) / 2;
  for (;;) {
    bool end = x == b.x && y == b.y;
    if (end && !last) break;  // lines leave out their last pixel
    // step starts at 0 for each line, so the pattern begins anew with each segment. PS_DASH is six
    // pixels on and six off; the other broken styles alternate single pixels.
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

// Compares the table entries with the source set against those with it clear; if they agree, the
// source has no influence. 0xCC (SRCCOPY) gives 0x33 against 0 and needs a source, 0xF0 (PATCOPY)
// gives 0x30 both times and doesn't.
bool usesSource(DWORD rop) {
  unsigned code = (rop >> 16) & 0xFF;
  return ((code >> 2) & 0x33) != (code & 0x33);
}

// The built-in font, for tests that ask for it by the name "System": a 7 by
// 16 cell; a character shows as a box with a mark that depends on its code,
// enough to find text on a surface.
bool glyphPixel(unsigned char ch, int x, int y) {
  // The frame is 5 by 10 pixels, and the middle column shows the eight bits of the code, lowest on
  // top. 'A' is 0x41, so bits 0 and 6 set the marks at y 4 and y 10.
  if (ch == ' ') return false;  // control characters show as a box
  int gx = x - 1, gy = y - 3;
  if (gx < 0 || gx > 4 || gy < 0 || gy > 9) return false;
  if (gx == 0 || gx == 4 || gy == 0 || gy == 9) return true;
  return gx == 2 && ((ch >> (gy - 1)) & 1);
}

// Opened on the first measurement or drawing and kept in the font object, so all DCs that select
// the font share it. Null tells callers to use the built-in cells.
OutlineFont* outlineOf(DeviceContext& dc) {
  Object* f = object(dc.st.font);
  if (!f || f->kind != Kind::Font) return nullptr;
  if (!f->outlineTried) {
    f->outline = openOutlineFont(f->font);
    f->outlineTried = true;
  }
  return f->outline.get();
}

// Measuring and drawing both take their line height and ascent from here, so layout and output
// agree for either sort of font.
FontMetrics metricsOf(DeviceContext& dc) {
  if (OutlineFont* o = outlineOf(dc)) return outlineMetrics(*o);
  return FontMetrics{kCharHeight, kAscent, kCharWidth, kCharWidth, 400};
}

int charWidth(DeviceContext& dc, unsigned char ch) {
  OutlineFont* o = outlineOf(dc);
  return o ? outlineAdvance(*o, ch) : kCharWidth;
}

// Adds up the same advances drawChars moves by, so a measured text ends where the drawn one does.
int textWidth(DeviceContext& dc, const char* text, int count) {
  OutlineFont* o = outlineOf(dc);
  if (!o) return kCharWidth * count;
  int w = 0;
  for (int i = 0; i < count; ++i) w += outlineAdvance(*o, (unsigned char)text[i]);
  return w;
}

void drawChars(Canvas& c, int dx, int dy, const char* text, int count) {
  OutlineFont* o = outlineOf(c.dc);
  FontMetrics m = metricsOf(c.dc);
  int x = dx;
  for (int i = 0; i < count; ++i) {
    unsigned char ch = (unsigned char)text[i];
    int adv = o ? outlineAdvance(*o, ch) : kCharWidth;
    // In opaque mode the whole cell, advance wide and line high, is painted before its glyph; the
    // other order would wipe the glyph out.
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
  const int avg = metricsOf(dc).aveWidth;
  int x = start;
  int i = 0;
  while (i < count) {
    int j = i;
    while (j < count && text[j] != '\t') ++j;
    if (runs && j > i) runs->push_back({x, i});
    x += textWidth(dc, text + i, j - i);
    if (j < count) {
      int rel = x - origin, next;
      // Without stops a tab goes to the next multiple of eight average widths from origin: with
      // avg 7 and rel 20 that is (20 / 56 + 1) * 56 = 56. A text that is already on a stop moves
      // to the next one, so a tab has some width.
      if (tabs <= 0 || !stops) next = (rel / (8 * avg) + 1) * 8 * avg;
      else if (tabs == 1) next = stops[0] > 0 ? (rel / stops[0] + 1) * stops[0] : rel + avg;
      else {
        next = -1;
        // With several stops the first one beyond the current position is taken, which needs them
        // in ascending order. Past the last one a tab is one average width.
        for (int k = 0; k < tabs; ++k)
          if (stops[k] > rel) {
            next = stops[k];
            break;
          }
        if (next < 0) next = rel + avg;
      }
      x = origin + next;
    }
    i = j + 1;
  }
  return x - start;
}

}  // namespace

// An ordinary client DC whose visible part is cut down to paint, given in client coordinates. The
// new kind still passes ReleaseDC, which reports the reduced area as drawn.
HDC makePaintDC(HWND hwnd, const RECT& paint) {
  std::lock_guard<std::recursive_mutex> lock(gdiMutex);
  HDC dc = GetDC(hwnd);
  if (DeviceContext* d = dcOf(dc)) {
    d->kind = DCKind::Paint;
    d->vis = Region::combine(d->vis, Region(paint), RGN_AND);
  }
  return dc;
}

COLORREF screenPixel(int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(gdiMutex);
  Surface& s = overlayRef();
  return s.inside(x, y) ? composedPixel(x, y) : CLR_INVALID;
}

// Hands each dirty area over once: the table is cleared under the same lock, so drawing released
// afterwards goes into the next round.
std::vector<std::pair<HWND, RECT>> takeDirtySurfaces() {
  std::lock_guard<std::recursive_mutex> lock(gdiMutex);
  std::vector<std::pair<HWND, RECT>> out;
  for (auto& [top, r] : dirtyAreas)
    if (!IsRectEmpty(&r)) out.push_back({HWND(top), r});
  dirtyAreas.clear();
  return out;
}

// Returns false when no screen DC was released since the last call. True with an empty box says
// that the overlay has become blank, so a caller showing an earlier one has to take it away.
bool takeOverlay(RECT* box, std::vector<uint32_t>* px, std::vector<uint8_t>* mask) {
  std::lock_guard<std::recursive_mutex> lock(gdiMutex);
  if (!overlayChanged) return false;
  overlayChanged = false;
  Surface& o = overlayRef();
  // Starts inside out, left and top at the far edges and right and bottom at 0, so the first
  // differing pixel sets all four sides and left >= right afterwards means none was found.
  RECT b{o.w, o.h, 0, 0};
  for (int y = 0; y < o.h; ++y)
    for (int x = 0; x < o.w; ++x)
      if (o.get(x, y)) b.left = std::min(b.left, LONG(x)), b.top = std::min(b.top, LONG(y)),
                       b.right = std::max(b.right, LONG(x + 1)), b.bottom = std::max(b.bottom, LONG(y + 1));
  px->clear();
  mask->clear();
  if (b.left >= b.right) {
    *box = RECT{0, 0, 0, 0};
    return true;
  }
  *box = b;
  for (int y = b.top; y < b.bottom; ++y)
    for (int x = b.left; x < b.right; ++x) {
      COLORREF c = composedPixel(x, y);
      // COLORREF has red in the low byte, the output has it in the third: 0x0000FF becomes
      // 0xFF0000.
      px->push_back(uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c));
      // The mask marks the pixels where the overlay differs from the windows; the others in the
      // box carry the plain window pixel.
      mask->push_back(o.get(x, y) ? 1 : 0);
    }
  return true;
}

bool surfacePixels(HWND top, RECT* area, std::vector<uint32_t>* out) {
  std::lock_guard<std::recursive_mutex> lock(gdiMutex);
  Surface* s = windowSurface(top);
  if (!s || !area) return false;
  RECT all{0, 0, s->w, s->h};
  // area is both input and output: it is cut to the surface, and the pixels returned row by row
  // belong to the cut rectangle. If nothing is left, out isn't touched.
  if (!IntersectRect(area, area, &all)) return false;
  out->clear();
  out->reserve(size_t(area->right - area->left) * (area->bottom - area->top));
  for (int y = area->top; y < area->bottom; ++y)
    for (int x = area->left; x < area->right; ++x) {
      COLORREF c = s->get(x, y);
      out->push_back(uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c));
    }
  return true;
}

bool dumpPng(HDC h, const std::string& path) {
  std::vector<uint32_t> px;
  int w, ht;
  {
    std::lock_guard<std::recursive_mutex> lock(gdiMutex);
    DeviceContext* dc = dcOf(h);
    if (!dc) return false;
    Canvas c(*dc);
    if (!c.ok()) return false;
    // A memory DC has no bounds of its own, so its bitmap gives the size. The pixels are copied
    // under the lock, and the compression and file writing run after it is released.
    RECT area = dc->kind == DCKind::Memory ? RECT{0, 0, c.s->w, c.s->h} : dc->bounds;
    w = area.right - area.left;
    ht = area.bottom - area.top;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x) {
        COLORREF v = c.s->inside(x + dc->origin.x, y + dc->origin.y) ? c.get(x, y) : 0;
        px.push_back(uint32_t(GetRValue(v)) << 16 | uint32_t(GetGValue(v)) << 8 | GetBValue(v));
      }
  }
  return writePng(path, w, ht, px);
}

bool writePng(const std::string& path, int w, int ht, const std::vector<uint32_t>& px) {
  // The pixel count must match the size exactly, since the loop below indexes px by row and
  // column.
  if (w < 0 || ht < 0 || px.size() != size_t(w) * size_t(ht)) return false;
  std::vector<unsigned char> raw;
  for (int y = 0; y < ht; ++y) {
    // Each PNG row starts with a filter byte; 0 means the bytes that follow are unfiltered.
    raw.push_back(0);
    for (int x = 0; x < w; ++x) {
      uint32_t v = px[size_t(y) * w + x];
      raw.push_back((unsigned char)(v >> 16));
      raw.push_back((unsigned char)(v >> 8));
      raw.push_back((unsigned char)v);
    }
  }
  // compress needs a buffer for the worst case and then sets size to what it used, so z is cut to
  // that before it is written.
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<unsigned char> z(size);
  if (compress(z.data(), &size, raw.data(), uLong(raw.size())) != Z_OK) return false;
  z.resize(size);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  auto be = [](std::vector<unsigned char>& v, uint32_t n) {
    for (int s = 24; s >= 0; s -= 8) v.push_back((unsigned char)(n >> s));
  };
  // A PNG chunk is a big-endian length, a four-letter type, the data and a CRC. The CRC covers
  // type and data but not the length, hence the offset of 4.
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
  // Eight bits per channel and colour type 2, RGB without alpha, which matches the three bytes per
  // pixel put into raw.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", z);
  chunk("IEND", {});
  // Closing writes out what is still buffered, so an error at that point also makes the call fail.
  return std::fclose(f) == 0;
}

}  // namespace kivo::ui

using namespace kivo::ui;

#define GDI_LOCK std::lock_guard<std::recursive_mutex> gdiLock(gdiMutex)
// Declares the lock and dc in the scope of its caller and returns fail from the calling function
// for an unknown handle. The lock lasts to the end of that scope, which is why some functions open
// a block around it.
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
  for (auto& [id, dc] : dcs)
    if (dc.st.pen == h || dc.st.brush == h || dc.st.font == h || dc.st.bitmap == h || dc.st.palette == h) return FALSE;
  objects.erase(uintptr_t(h));
  return TRUE;
}

// The size of the structure is returned even when out is null or too small and nothing was copied,
// so a caller can ask for the size first. A palette answers with its entry count instead.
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
      // Rows are padded to 16 bits: a 1-bit bitmap 17 wide has ((17 + 15) / 16) * 2 = 4 bytes per
      // row. bmBits stays null, the pixels are read with GetBitmapBits.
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
  // DC handles live in a table of their own and are looked up before the objects.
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

// Returns the handle selected before, which the caller needs to restore the DC. A region is the
// exception: it is copied as the clip, and the value returned is the kind of the resulting region,
// not a handle.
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
      // The other kinds draw on a window's surface or the overlay, so a bitmap would have no
      // meaning there.
      if (dc->kind != DCKind::Memory) return nullptr;
      for (auto& [id, other] : dcs)  // a bitmap lives in one memory DC at a time
        if (&other != dc && other.st.bitmap == obj) return nullptr;
      old = dc->st.bitmap;
      dc->st.bitmap = obj;
      break;
    case Kind::Region: return HGDIOBJ(uintptr_t(SelectClipRgn(h, HRGN(obj))));
  }
  return old;
}

BOOL UnrealizeObject(HGDIOBJ h) {
  GDI_LOCK;
  return object(h) != nullptr;
}

// An index that isn't listed gives 0, black. FillRect uses these colours for brushes passed as
// index + 1.
DWORD GetSysColor(int index) {
  switch (index) {
    case COLOR_SCROLLBAR: return RGB(224, 224, 224);
    case COLOR_BTNSHADOW: return RGB(128, 128, 128);
    case COLOR_BTNHIGHLIGHT: return kWhite;
    case COLOR_BTNFACE: return RGB(192, 192, 192);
    case COLOR_WINDOW: return kWhite;
    case COLOR_MENU: return RGB(192, 192, 192);
    case COLOR_HIGHLIGHT: return RGB(0, 0, 128);
    case COLOR_HIGHLIGHTTEXT: return kWhite;
    case COLOR_GRAYTEXT: return RGB(128, 128, 128);
    case COLOR_INFOBK: return RGB(255, 255, 225);
  }
  return 0;
}

namespace {

// A window's rect is relative to its parent's client area, so the parent's client origin is added.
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
  // Climbs from the window to its top-level ancestor and stops there. At each level the parent's
  // client area cuts the region, and with WS_CLIPSIBLINGS so do the visible siblings in front of
  // the current window.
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

// Makes a DC for the client area or the whole window. Everything about the window is read under
// the window lock and stored in the DC, so later drawing needs just the top-level handle to find
// the surface.
HDC windowDC(HWND hwnd, bool client, const char* call) {
  DeviceContext dc{DCKind::Window};
  GDI_LOCK;  // before the window lock, as everywhere
  forgetDeadSurfaces();
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    Window* w = ownWindow(hwnd, call);
    if (!w) return nullptr;
    const Window* top = w;
    while (top->parent && top->parent != desktop()) top = top->parent;
    RECT area = client ? clientScreenRect(*w) : screenRectOf(*w);
    dc.hwnd = hwnd;
    dc.top = top->handle;
    // Offset of the drawing area on the top-level surface: with the top-level window at (100, 50)
    // and the area at (130, 90) it is (30, 40), and device point (0, 0) lands on that pixel.
    dc.origin = POINT{area.left - top->rect.left, area.top - top->rect.top};
    dc.bounds = RECT{0, 0, area.right - area.left, area.bottom - area.top};
    dc.vis = visibleArea(*w, client);
    // visibleArea works in screen coordinates; the DC keeps the region relative to its own corner.
    dc.vis.offset(-area.left, -area.top);
  }
  return addDC(dc);
}

}  // namespace

// Without a window the DC covers the whole screen and draws on the overlay, over all windows.
HDC GetDC(HWND hwnd) {
  if (hwnd) return windowDC(hwnd, true, "GetDC");
  DeviceContext dc{DCKind::Screen};
  GDI_LOCK;
  dc.bounds = RECT{0, 0, kivo::ui::screen().cx, kivo::ui::screen().cy};
  dc.vis = Region(dc.bounds);
  return addDC(dc);
}

HDC GetWindowDC(HWND hwnd) { return windowDC(hwnd, false, "GetWindowDC"); }

// This is the point at which drawing is reported to the presenter. Memory and information DCs are
// refused with 0; they are ended with DeleteDC.
int ReleaseDC(HWND, HDC h) {
  GDI_LOCK;
  DeviceContext* dc = dcOf(h);
  if (!dc || dc->kind == DCKind::Memory || dc->kind == DCKind::Info) return 0;
  if (dc->top) {
    // The box of the whole visible area counts as drawn, whatever was really touched. It is moved
    // from device to surface coordinates and joined with what is already waiting for the same
    // top-level window.
    RECT drawn = dc->vis.box();
    OffsetRect(&drawn, dc->origin.x, dc->origin.y);
    RECT& d = dirtyAreas[uintptr_t(dc->top)];
    if (IsRectEmpty(&d)) d = drawn;
    else UnionRect(&d, &d, &drawn);
  }
  if (dc->kind == DCKind::Screen) overlayChanged = true;
  dcs.erase(uintptr_t(h));
  return 1;
}

// The driver name DISPLAY, in any case, gives a DC for the screen; a null or different name goes
// to the printing code.
HDC CreateDCA(const char* driver, const char* device, const char* output, const DEVMODEA*) {
  if (!driver || strcasecmp(driver, "DISPLAY") != 0) return kivo::ui::createPrinterDC(driver, device, output, false);
  DeviceContext dc{DCKind::Screen};
  dc.bounds = RECT{0, 0, kivo::ui::screen().cx, kivo::ui::screen().cy};
  dc.vis = Region(dc.bounds);
  GDI_LOCK;
  return addDC(dc);
}

HDC CreateICA(const char* driver, const char* device, const char* output, const DEVMODEA*) {
  if (!driver || strcasecmp(driver, "DISPLAY") != 0) return kivo::ui::createPrinterDC(driver, device, output, true);
  GDI_LOCK;
  return addDC(DeviceContext{DCKind::Info});
}

// The given DC is just checked for validity; nothing is taken over from it. The new DC starts with
// the 1 by 1 monochrome bitmap.
HDC CreateCompatibleDC(HDC like) {
  GDI_LOCK;
  if (like && !dcOf(like)) return nullptr;
  return addDC(DeviceContext{DCKind::Memory});
}

BOOL DeleteDC(HDC h) {
  kivo::ui::forgetPrinterDC(h);
  GDI_LOCK;
  DeviceContext* dc = dcOf(h);
  if (!dc) return FALSE;
  if (dc->kind == DCKind::Screen) overlayChanged = true;
  dcs.erase(uintptr_t(h));
  return TRUE;
}

int GetDeviceCaps(HDC h, int index) {
  // Printer DCs are answered by the printing code, and other handles fall through to the values of
  // the screen.
  if (int v; kivo::ui::printerCaps(h, index, &v)) return v;
  WITH_DC(h, 0);
  switch (index) {
    case HORZRES: return kivo::ui::screen().cx;
    case VERTRES: return kivo::ui::screen().cy;
    case BITSPIXEL: {
      Surface* s = target(*dc);
      return s && s->mono ? 1 : 32;
    }
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
  }
  return 0;
}

// The result is the number of states saved so far, which is also the level RestoreDC accepts for
// this one.
int SaveDC(HDC h) {
  WITH_DC(h, 0);
  dc->saved.push_back(dc->st);
  return int(dc->saved.size());
}

BOOL RestoreDC(HDC h, int saved) {
  WITH_DC(h, FALSE);
  int n = int(dc->saved.size());
  // A negative number counts back from the newest and a positive one is the level SaveDC returned.
  // With three states saved, -1 gives index 2 and 1 gives index 0; 0 gives -1 and fails. The
  // restored state and all newer ones are dropped.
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
  // Width 0 becomes one pixel, and the mask removes the high byte of the colour. The style is
  // stored as given.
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
  o.pattern = std::make_shared<Surface>(*b->bitmap);  // a copy: the bitmap may go
  return HBRUSH(addObject(o));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* b) {
  if (!b) return nullptr;
  switch (b->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(b->lbColor);
    case BS_NULL: {
      GDI_LOCK;
      return HBRUSH(addObject(Object{Kind::Brush, false, BS_NULL}));
    }
    case BS_HATCHED: return CreateHatchBrush(int(b->lbHatch), b->lbColor);
    // For a pattern brush lbHatch carries the bitmap's handle instead of a hatch number.
    case BS_PATTERN: return CreatePatternBrush(HBITMAP(b->lbHatch));
  }
  return nullptr;
}

HFONT CreateFontIndirectA(const LOGFONTA* f) {
  if (!f) return nullptr;
  GDI_LOCK;
  Object o{Kind::Font};
  o.font = *f;
  return HFONT(addObject(o));
}

namespace kivo::ui {
// The object is made on the first call and the same handle is returned from then on, so callers
// must not delete it.
HFONT testFont() {
  static HFONT font = [] {
    LOGFONTA lf{};
    lf.lfHeight = kCharHeight;
    std::strcpy(lf.lfFaceName, "System");
    return CreateFontIndirectA(&lf);
  }();
  return font;
}
}  // namespace kivo::ui

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits, const void* data) {
  // The product is taken in 64 bits so that a huge size can't wrap round below the limit of 2^26
  // pixels. Just one plane with 1 or 32 bits is accepted.
  if (width < 0 || height < 0 || planes != 1 || (bits != 1 && bits != 32) || width * int64_t(height) > (1 << 26))
    return nullptr;
  GDI_LOCK;
  Object o{Kind::Bitmap};
  o.bitmap = std::make_shared<Surface>(width, height, bits == 1);
  HBITMAP h = HBITMAP(addObject(o));
  // The initial data has rows padded to 2 bytes: a 1-bit bitmap 10 wide and 4 high reads ((10 +
  // 15) / 16) * 2 * 4 = 8 bytes, which the caller has to supply.
  if (data) SetBitmapBits(h, DWORD(((width * bits + 15) / 16) * 2 * height), data);
  return h;
}

HBITMAP CreateBitmapIndirect(const BITMAP* b) {
  return b ? CreateBitmap(b->bmWidth, b->bmHeight, b->bmPlanes, b->bmBitsPixel, b->bmBits) : nullptr;
}

// The result is monochrome if the memory DC holds a monochrome bitmap, as a fresh one does. To get
// a colour bitmap, callers pass a window or screen DC.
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
  // The bitmap has 32 bits whatever the depth of the input. Without CBM_INIT or without data it is
  // returned blank, that is white.
  HBITMAP result = CreateBitmap(w, h, 1, 32, nullptr);
  if (!result || !(init & CBM_INIT) || !bits) return result;
  if (bpp <= 8 && !info) return result;
  GDI_LOCK;
  Surface& s = *object(result)->bitmap;
  // Rows are rounded up to whole 32-bit words: five pixels of 24 bits are 120 bits, (120 + 31) /
  // 32 = 4 words, so 16 bytes.
  size_t stride = ((size_t(w) * bpp + 31) / 32) * 4;
  const auto* p = static_cast<const unsigned char*>(bits);
  for (int row = 0; row < h; ++row) {
    const unsigned char* line = p + stride * size_t(row);
    // With a positive height the first stored row is the lowest: for h 3, row 0 goes to y 2.
    int y = hdr->biHeight > 0 ? h - 1 - row : row;
    for (int x = 0; x < w; ++x) {
      COLORREF c;
      if (bpp <= 8) {
        int perByte = 8 / bpp;
        // The leftmost pixel sits in the highest bits. With 4 bits per pixel, x 0 is shifted by 4
        // and x 1 by 0; with 1 bit, x 0 is shifted by 7.
        int shift = (perByte - 1 - x % perByte) * bpp;
        int index = (line[x / perByte] >> shift) & ((1 << bpp) - 1);
        const RGBQUAD& q = info->bmiColors[index];
        c = RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
      } else {
        const unsigned char* q = line + size_t(x) * (bpp / 8);
        // The bytes of a direct-colour pixel are stored blue, green, red.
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
  // Copied out because the resource data need not be aligned for the structure.
  std::memcpy(&hdr, data, sizeof hdr);
  // A full colour table is expected, 2^bits entries of 4 bytes: 8 bits mean 1024 bytes between
  // header and pixels, and above 8 bits there is none.
  size_t table = hdr.biBitCount <= 8 ? (size_t(1) << hdr.biBitCount) * 4 : 0;
  size_t stride = ((size_t(std::max<LONG>(hdr.biWidth, 0)) * hdr.biBitCount + 31) / 32) * 4;
  // The header must have exactly this size because the colour table is read right behind it.
  // Header, table and rows together have to fit into the resource before any of it is decoded.
  if (hdr.biSize != sizeof hdr || sizeof hdr + table + stride * size_t(std::abs(hdr.biHeight)) > size) return nullptr;
  return CreateDIBitmap(nullptr, &hdr, CBM_INIT, data + sizeof hdr + table,
                        reinterpret_cast<const BITMAPINFO*>(data), DIB_RGB_COLORS);
}

// Writes at most count bytes and returns how many. 1-bit rows are padded to 2 bytes with the
// leftmost pixel in the top bit; 32-bit pixels go out as blue, green, red, 0 and are not split
// when the buffer ends.
LONG GetBitmapBits(HBITMAP h, LONG count, void* out) {
  GDI_LOCK;
  Object* o = object(h);
  if (!o || o->kind != Kind::Bitmap || !out) return 0;
  Surface& s = *o->bitmap;
  auto* p = static_cast<unsigned char*>(out);
  LONG n = 0;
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
  for (size_t i = 0; i < s.px.size() && n + 4 <= count; ++i, n += 4) {
    COLORREF c = s.px[i];
    p[n] = GetBValue(c), p[n + 1] = GetGValue(c), p[n + 2] = GetRValue(c), p[n + 3] = 0;
  }
  return n;
}

// The reverse of GetBitmapBits, in the same layout. If the data ends early the remaining pixels
// keep their values, and padding bits beyond the width are ignored.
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

namespace {
// Takes the lock itself, because the functions that create regions call it without holding one.
HRGN addRegion(Region r) {
  GDI_LOCK;
  Object o{Kind::Region};
  o.region = std::move(r);
  return HRGN(addObject(std::move(o)));
}

// Null for an unknown handle and for an object of another kind, so callers need just one test.
// They hold the lock while they use the pointer.
Region* regionOf(HRGN h) {
  Object* o = object(h);
  return o && o->kind == Kind::Region ? &o->region : nullptr;
}
}  // namespace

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

HRGN CreatePolyPolygonRgn(const POINT* pts, const int* counts, int polygons, int fillMode) {
  if (!pts || !counts || polygons <= 0) return nullptr;
  for (int i = 0; i < polygons; ++i)
    if (counts[i] < 2) return nullptr;
  return addRegion(Region::polygon(pts, counts, polygons, fillMode));
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  GDI_LOCK;
  // RGN_COPY doesn't use b, which may then be null; ra takes its place to pass the check below.
  // dst may be the same region as a or b, since the result is assigned after it has been computed.
  Region *d = regionOf(dst), *ra = regionOf(a), *rb = mode == RGN_COPY ? ra : regionOf(b);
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
  // The region is in logical coordinates, so a copy is moved by where logical (0, 0) lies on the
  // device. The caller's region stays as it was.
  Region d = *r;
  POINT o = toDevice(*dc, 0, 0);
  d.offset(o.x, o.y);
  fillRegion(c, d, b);
  return TRUE;
}

BOOL PaintRgn(HDC h, HRGN rgn) {
  HBRUSH brush;
  {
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
    // A pixel belongs to the inside if the region shifted to all four diagonals still covers it;
    // the frame is the rest. For a 10 by 10 square with w and h 1 the shifts leave 1 to 9 in both
    // directions, so a ring one pixel wide remains.
    for (int dy : {-ht, ht})
      for (int dx : {-w, w}) {
        Region moved = *r;
        moved.offset(dx, dy);
        inner = Region::combine(inner, moved, RGN_AND);
      }
    inner = Region::combine(*r, inner, RGN_DIFF);
  }
  // FillRgn takes a handle, so the frame becomes a region object for the length of the call.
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
  c.each(d, [&](int x, int y) { c.put(x, y, ~c.get(x, y) & kWhite); });
  return TRUE;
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
  // Added entries are zero, which is black.
  o->palette.resize(n);
  return TRUE;
}

UINT GetNearestPaletteIndex(HPALETTE h, COLORREF c) {
  GDI_LOCK;
  Object* o = object(h);
  if (!o || o->kind != Kind::Palette || o->palette.empty()) return CLR_INVALID;
  UINT best = 0;
  int bestDist = 1 << 30;
  for (UINT i = 0; i < o->palette.size(); ++i) {
    auto& e = o->palette[i];
    // The distance is the sum of the channel differences. The strict comparison below keeps the
    // lowest index when several entries are equally near.
    int d = std::abs(e.peRed - GetRValue(c)) + std::abs(e.peGreen - GetGValue(c)) + std::abs(e.peBlue - GetBValue(c));
    if (d < bestDist) bestDist = d, best = i;
  }
  return best;
}

UINT GetPaletteEntries(HPALETTE h, UINT start, UINT count, PALETTEENTRY* out) {
  GDI_LOCK;
  Object* o = object(h);
  if (!o || o->kind != Kind::Palette || start >= o->palette.size()) return 0;
  // The count is cut to the entries that exist from start on. Without a buffer the call still
  // tells how many that is.
  UINT n = std::min<UINT>(count, UINT(o->palette.size()) - start);
  if (out) std::copy_n(o->palette.begin() + start, n, out);
  return n;
}

UINT SetPaletteEntries(HPALETTE h, UINT start, UINT count, const PALETTEENTRY* in) {
  GDI_LOCK;
  Object* o = object(h);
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
  // Reads the pixel back, so on a 1-bit bitmap the caller learns whether it became black or white.
  return c.get(d.x, d.y);
}

BOOL MoveToEx(HDC h, int x, int y, POINT* old) {
  WITH_DC(h, FALSE);
  if (old) *old = dc->st.pos;
  dc->st.pos = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC h, int x, int y) {
  WITH_DC(h, FALSE);
  Canvas c(*dc);
  // The end point isn't drawn, so in a chain of lines each joint is drawn once, by the line that
  // starts there. With R2_XORPEN a second drawing would erase it.
  if (c.ok()) lineDevice(c, toDevice(*dc, dc->st.pos.x, dc->st.pos.y), toDevice(*dc, x, y), object(dc->st.pen), false);
  // The position moves on even if the DC has no surface to draw on.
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
  // LineTo moves the current position, which Polyline isn't meant to change, so it is remembered
  // and put back.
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
    for (int i = 0; i < count; ++i) d.push_back(toDevice(*dc, pts[i].x, pts[i].y));
    Object* brush = object(dc->st.brush);
    int top = d[0].y, bottom = d[0].y;
    for (auto& p : d) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    // One pass per row: collect where the edges cross it, sort the crossings by x and fill the
    // spans between them. The lowest row is left out, as with rectangles.
    for (int y = top; y < bottom; ++y) {
      std::vector<std::pair<int, int>> xs;
      for (size_t i = 0; i < d.size(); ++i) {
        POINT a = d[i], b = d[(i + 1) % d.size()];
        // An edge covers its upper end but not its lower one, so a corner shared by two edges
        // isn't counted twice and horizontal edges have no crossing.
        if ((a.y <= y && b.y > y) || (b.y <= y && a.y > y)) {
          // The multiplication is done in 64 bits because the product of two coordinate
          // differences can exceed an int.
          int x = a.x + int((int64_t(y) - a.y) * (b.x - a.x) / (b.y - a.y));
          xs.push_back({x, a.y < b.y ? 1 : -1});
        }
      }
      std::sort(xs.begin(), xs.end());
      int winding = 0;
      for (size_t i = 0; i + 1 < xs.size() + 1 && i < xs.size(); ++i) {
        winding += xs[i].second;
        // With ALTERNATE the spans after the 1st, 3rd, 5th crossing are filled. With WINDING edges
        // going down count +1 and those going up -1, and a span is filled while the sum isn't 0,
        // so areas enclosed twice in the same direction stay filled.
        bool inside = dc->st.polyFill == WINDING ? winding != 0 : (i % 2 == 0);
        if (inside && i + 1 < xs.size()) fillDevice(c, RECT{xs[i].first, y, xs[i + 1].first, y + 1}, brush);
      }
    }
    Object* pen = object(dc->st.pen);
    // The modulo closes the outline back to the first point. Each edge omits its last pixel, which
    // the next edge draws as its first.
    for (size_t i = 0; i < d.size(); ++i) lineDevice(c, d[i], d[(i + 1) % d.size()], pen, false);
  }
  return TRUE;
}

BOOL PolyPolygon(HDC h, const POINT* pts, const int* counts, int polygons) {
  if (!pts || !counts) return FALSE;
  for (int i = 0; i < polygons; ++i) {
    Polygon(h, pts, counts[i]);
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
  // The outline takes the outermost pixels of the rectangle, so the fill is one pixel smaller on
  // each side; without a pen it covers everything. For 0, 0, 10, 10 the outline lies on 0 and 9
  // and the fill covers 1 to 8.
  if (outline) InflateRect(&inner, -1, -1);
  fillDevice(c, inner, object(dc->st.brush));
  if (outline) {
    POINT p[] = {{d.left, d.top}, {d.right - 1, d.top}, {d.right - 1, d.bottom - 1}, {d.left, d.bottom - 1}};
    for (int i = 0; i < 4; ++i) lineDevice(c, p[i], p[(i + 1) % 4], pen, false);
  }
  return TRUE;
}

namespace {

enum class Curve { Ellipse, RoundRect, Arc, Chord, Pie };

// The part of an ellipse that an arc from one radial to the next sweeps,
// counter-clockwise as seen on the screen.
struct Sweep {
  double cx, cy, a0 = 0, span = 0;
  bool full = true;
  static double angle(double cx, double cy, double x, double y) {
    // y is negated because it grows downwards on the screen; angles thus run counter-clockwise,
    // from 0 up to 2 pi.
    double a = std::atan2(-(y - cy), x - cx);
    return a < 0 ? a + 2 * M_PI : a;
  }
  bool in(double x, double y) const {
    if (full) return true;
    // The angle from the start of the sweep, brought into 0 to 2 pi so that a sweep across 0
    // works. With a0 at 270 and span at 180 degrees, a point at 10 gives -260, then 100, and lies
    // inside.
    double d = angle(cx, cy, x, y) - a0;
    if (d < 0) d += 2 * M_PI;
    return d <= span;
  }
};

// Where the line from the centre towards a radial point leaves the ellipse.
POINT onEllipse(const RECT& d, POINT radial) {
  double cx = (d.left + d.right) / 2.0, cy = (d.top + d.bottom) / 2.0;
  double rx = (d.right - d.left) / 2.0, ry = (d.bottom - d.top) / 2.0;
  double dx = radial.x - cx, dy = radial.y - cy;
  // A radial point on the centre has no direction and would lead to a division by zero; it is
  // taken as pointing right.
  if (dx == 0 && dy == 0) dx = 1;
  double t = 1 / std::sqrt((dx * dx) / (rx * rx) + (dy * dy) / (ry * ry));
  // Pixel centres lie at half coordinates, so half a pixel is taken off before rounding to an
  // index.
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
  // A box without any area isn't an error: nothing is drawn and the call succeeds.
  if (d.right - d.left < 1 || d.bottom - d.top < 1) return TRUE;
  Object* pen = object(dc->st.pen);
  bool outline = pen && pen->style != PS_NULL;
  int pw = outline ? std::max(pen->width, 1) : 0;
  RECT in = d;
  // The outline lies wholly inside the bounding box, as the ring between the shape and the same
  // shape in a box smaller by the pen width on each side. Without a pen the two are equal and the
  // ring is empty.
  InflateRect(&in, -pw, -pw);
  auto shape = [&](const RECT& box, int shrink) {
    if (box.right <= box.left || box.bottom <= box.top) return Region();
    // The corner ellipses lose the pen width on both sides so that the ring keeps its thickness
    // round the corners: a corner 20 wide and a pen of 3 leave 14.
    if (kind == Curve::RoundRect) return Region::roundRect(box, cw - 2 * shrink, ch - 2 * shrink);
    return Region::ellipse(box);
  };
  Region outer = shape(d, 0), inner = shape(in, pw);
  Region ring = Region::combine(outer, inner, RGN_DIFF);

  Sweep sw;
  sw.cx = (d.left + d.right) / 2.0, sw.cy = (d.top + d.bottom) / 2.0;
  POINT a{}, b{};
  if (kind == Curve::Arc || kind == Curve::Chord || kind == Curve::Pie) {
    POINT f = toDevice(*dc, from.x, from.y), t = toDevice(*dc, to.x, to.y);
    sw.a0 = Sweep::angle(sw.cx, sw.cy, f.x, f.y);
    double a1 = Sweep::angle(sw.cx, sw.cy, t.x, t.y);
    sw.span = a1 - sw.a0;
    // An arc from 90 to 0 degrees has the difference -90 and so sweeps 270. Equal angles give 0,
    // which becomes the full ellipse.
    if (sw.span <= 0) sw.span += 2 * M_PI;
    sw.full = false;
    a = onEllipse(d, f), b = onEllipse(d, t);
  }
  // Which side of the chord the arc lies on: that of the arc's middle.
  double mid = sw.a0 + sw.span / 2;
  double mx = sw.cx + (d.right - d.left) / 2.0 * std::cos(mid), my = sw.cy - (d.bottom - d.top) / 2.0 * std::sin(mid);
  // The sign of the cross product with the chord a to b tells the side of the line a point is on.
  // Comparing it with the sign for the middle of the arc selects the part to fill, whichever way
  // the chord runs.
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
    // The inside is filled first and the outline with its cutting lines follows, so the pen lies
    // on top where they meet. An arc has no inside to fill.
    c.each(inner, [&](int x, int y) {
      COLORREF v;
      if (inFill(x, y) && brushPixel(*dc, brush, x, y, v)) c.put(x, y, v);
    });
  }
  if (!outline) return TRUE;
  c.each(ring, [&](int x, int y) {
    if (sw.in(x + 0.5, y + 0.5)) penPixel(c, x, y, pen->color);
  });
  POINT centre{int(std::floor(sw.cx)), int(std::floor(sw.cy))};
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
  // Four strips one pixel wide inside the rectangle. They share the corners, which does no harm
  // because a fill gives the same result twice.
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
    if ((x + y) % 2 == 0 && c.visible(x, y)) c.put(x, y, c.get(x, y) ^ kWhite);
  };
  for (int x = d.left; x < d.right; ++x) {
    flip(x, d.top);
    // In a frame one pixel high the top and bottom rows are the same, and flipping a pixel twice
    // would undo it. For the same reason the sides below leave out the corners, and a frame one
    // pixel wide has just one side.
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
  // Nothing is painted if the starting point is itself the border colour or, for a surface fill,
  // not of the given colour.
  if (!fillable(start.x, start.y)) return FALSE;
  std::vector<bool> seen(size_t(c.s->w) * c.s->h);
  // A list of points still to visit replaces recursion, so a large area can't exhaust the call
  // stack. Neighbours are the four pixels beside, above and below; diagonal gaps stop the fill.
  std::vector<POINT> todo{start};
  std::vector<POINT> area;
  while (!todo.empty()) {
    POINT p = todo.back();
    todo.pop_back();
    // Must come before the key is computed: it guarantees that the point lies on the surface and
    // the index into seen is in range.
    if (!c.visible(p.x, p.y)) continue;
    size_t key = size_t(p.y + dc->origin.y) * c.s->w + size_t(p.x + dc->origin.x);
    if (seen[key] || !fillable(p.x, p.y)) continue;
    seen[key] = true;
    area.push_back(p);
    todo.push_back({p.x + 1, p.y}), todo.push_back({p.x - 1, p.y});
    todo.push_back({p.x, p.y + 1}), todo.push_back({p.x, p.y - 1});
  }
  // Painting waits until the area is known, because fillable reads the surface and would take
  // pixels already painted for something else.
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
  // An operation that needs a source has none here and is refused.
  if (!c.ok() || usesSource(rop)) return FALSE;
  RECT d = toDevice(*dc, RECT{x, y, x + w, y + ht});
  // Negative sizes extend to the left or upwards: x 10 with w -4 covers 6 to 9.
  if (d.right < d.left) std::swap(d.left, d.right);
  if (d.bottom < d.top) std::swap(d.top, d.bottom);
  Object* brush = object(dc->st.brush);
  c.each(d, [&](int px, int py) {
    COLORREF p = 0;
    // Where the brush gives no colour p stays 0. Operations such as DSTINVERT don't depend on the
    // pattern, so they work with any brush selected.
    brushPixel(*dc, brush, px, py, p);
    c.put(px, py, rop3(rop, p, 0, c.get(px, py)));
  });
  return TRUE;
}

// Stretching picks the nearest source pixel. A monochrome source becomes
// the destination's text colour (0) and background colour (1); a colour
// source going to monochrome is white where it has the source's background
// colour.
BOOL StretchBlt(HDC h, int x, int y, int w, int ht, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
  if (!usesSource(rop)) return PatBlt(h, x, y, w, ht, rop);
  GDI_LOCK;
  DeviceContext* dc = dcOf(h);
  DeviceContext* sdc = dcOf(src);
  if (!dc || !sdc || w == 0 || ht == 0 || sw == 0 || sh == 0) return FALSE;
  Canvas c(*dc), s(*sdc);
  if (!c.ok() || !s.ok()) return FALSE;
  // A copy first, so a DC may blit onto itself.
  std::vector<COLORREF> source(size_t(std::abs(sw)) * std::abs(sh), 0);
  // Marks the source pixels that could be read. Destination pixels that map to one outside the
  // source's visible area are left alone.
  std::vector<bool> has(source.size(), false);
  for (int j = 0; j < std::abs(sh); ++j)
    for (int i = 0; i < std::abs(sw); ++i) {
      POINT d = toDevice(*sdc, sx + (sw < 0 ? -i - 1 : i), sy + (sh < 0 ? -j - 1 : j));
      // A memory DC can be read anywhere on its bitmap, even outside its clip region, which limits
      // drawing alone.
      if (s.visible(d.x, d.y) || (sdc->kind == DCKind::Memory && s.s->inside(d.x, d.y))) {
        source[size_t(j) * std::abs(sw) + i] = s.s->get(d.x + sdc->origin.x, d.y + sdc->origin.y);
        has[size_t(j) * std::abs(sw) + i] = true;
      }
    }
  bool monoToColor = s.s->mono && !c.s->mono, colorToMono = !s.s->mono && c.s->mono;
  Object* brush = object(dc->st.brush);
  for (int j = 0; j < std::abs(ht); ++j)
    for (int i = 0; i < std::abs(w); ++i) {
      // Integer division repeats or skips source pixels evenly: from sw 2 to w 4, i 0 and 1 read
      // column 0 and i 2 and 3 read column 1. The product is formed in 64 bits.
      int si = int(int64_t(i) * std::abs(sw) / std::abs(w)), sj = int(int64_t(j) * std::abs(sh) / std::abs(ht));
      if (sw * w < 0) si = std::abs(sw) - 1 - si;
      if (sh * ht < 0) sj = std::abs(sh) - 1 - sj;
      size_t k = size_t(sj) * std::abs(sw) + si;
      if (!has[k]) continue;
      COLORREF sv = source[k];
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
  return StretchBlt(h, x, y, w, ht, src, sx, sy, w, ht, rop);
}

LONG TabbedTextOutA(HDC h, int x, int y, const char* text, int count, int tabs, const int* stops, int origin) {
  if (!text) return 0;
  if (count < 0) count = int(std::strlen(text));
  WITH_DC(h, 0);
  std::vector<std::pair<int, int>> runs;
  // The runs come back with x as their start, so rx is already a logical position, while origin
  // just sets where the tab stops are counted from.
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
          RECT gap = toDevice(*dc, RECT{pos, y, rx, y + height});
          // A brush that exists for this fill alone: it has no handle and isn't entered in
          // objects.
          Object bk{Kind::Brush, false, BS_SOLID, 1, 0, dc->st.bk};
          fillDevice(c, gap, &bk);
        }
        int end = start;
        while (end < count && text[end] != '\t') ++end;
        pos = rx + textWidth(*dc, text + start, end - start);
      }
    }
  }
  return MAKELONG(width, height);
}

BOOL TextOutA(HDC h, int x, int y, const char* text, int count) {
  if (!text || count < 0) return FALSE;
  WITH_DC(h, FALSE);
  int width = textWidth(*dc, text, count);
  FontMetrics m = metricsOf(*dc);
  UINT align = dc->st.align;
  // The alignment values share bits: TA_CENTER contains the bit of TA_RIGHT, and TA_BASELINE that
  // of TA_BOTTOM. The full pattern therefore has to be compared first, or centred text would be
  // treated as right-aligned.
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

namespace {

// One line of DrawText: its characters and which of them a prefix '&'
// marks for underlining.
struct TextLine {
  std::string text;
  // Byte positions in text. Whatever cuts or joins a line has to move them along, as fitEllipsis
  // and the line breaking do.
  std::vector<size_t> marks;
};

int lineWidth(HDC h, const std::string& t) {
  SIZE sz{0, 0};
  GetTextExtentPoint32A(h, t.data(), int(t.size()), &sz);
  return int(sz.cx);
}

// Fits a line into width with "...": at the end (cut after a whole word
// with DT_WORD_ELLIPSIS), or for a path in place of the folders before the
// last component. Marks that fall into the cut go.
void fitEllipsis(HDC h, TextLine& line, int width, UINT format) {
  if (lineWidth(h, line.text) <= width) return;
  const std::string& t = line.text;
  if (format & DT_PATH_ELLIPSIS) {
    size_t slash = t.find_last_of("\\/");
    if (slash != std::string::npos && slash > 0) {
      std::string tail = t.substr(slash);
      // Tries the longest beginning first and takes one character less each time, down to none.
      // For "C:\\docs\\a.txt" the last component with its backslash stays and the part before it
      // shrinks.
      for (size_t keep = slash; keep-- > 0;) {
        std::string tryText = t.substr(0, keep) + "..." + tail;
        if (lineWidth(h, tryText) <= width) {
          std::vector<size_t> marks;
          for (size_t m : line.marks)
            if (m < keep) marks.push_back(m);
            else if (m >= slash) marks.push_back(m - slash + keep + 3);
          line = TextLine{tryText, marks};
          return;
        }
      }
      line = TextLine{"..." + tail, {}};
      // If even the dots and the last component are too wide, the text is cut further at its end,
      // provided one of the end flags allows it.
      if (lineWidth(h, line.text) <= width || !(format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS))) return;
    }
  }
  if (!(format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS))) return;
  std::string s = line.text;
  size_t keep = s.size();
  while (keep > 0) {
    --keep;
    if ((format & DT_WORD_ELLIPSIS) && !(format & DT_END_ELLIPSIS)) {
      // Goes back to the last blank at or before keep. "one two six" is tried as "one two...",
      // then "one..."; when no blank is left, single characters are dropped. DT_END_ELLIPSIS takes
      // precedence and cuts at any character.
      size_t blank = s.rfind(' ', keep);
      keep = blank == std::string::npos ? keep : blank;
    }
    if (lineWidth(h, s.substr(0, keep) + "...") <= width) break;
  }
  std::vector<size_t> marks;
  for (size_t m : line.marks)
    if (m < keep) marks.push_back(m);
  line = TextLine{s.substr(0, keep) + "...", marks};
}

}  // namespace

// Lines split at line feeds (a carriage return is dropped), prefixes
// resolved ("&&" is one '&', "&x" underlines x), tabs expanded, long lines
// broken at blanks when asked, then cut with an ellipsis when asked.
int DrawTextA(HDC h, const char* text, int count, RECT* rect, UINT format) {
  if (!text || !rect) return 0;
  if (count < 0) count = int(std::strlen(text));
  // There is one line from the start, so an empty text still has the height of one.
  std::vector<TextLine> lines(1);
  for (int i = 0; i < count; ++i) {
    char ch = text[i];
    if (ch == '\n' && !(format & DT_SINGLELINE)) {
      lines.emplace_back();
      continue;
    }
    if (ch == '\r' || ch == '\n') continue;
    if (ch == '&' && !(format & DT_NOPREFIX)) {
      if (i + 1 < count && text[i + 1] == '&') lines.back().text += '&', ++i;
      else if (i + 1 < count && text[i + 1] != '\n' && text[i + 1] != '\r') lines.back().marks.push_back(lines.back().text.size());
      continue;
    }
    if (ch == '\t' && (format & DT_EXPANDTABS)) {
      // Tabs advance to the next multiple of eight characters, not pixels: after "ab" six blanks
      // are added.
      do lines.back().text += ' '; while (lines.back().text.size() % 8);
      continue;
    }
    lines.back().text += ch;
  }
  int width = rect->right - rect->left;
  TEXTMETRICA tm;
  // Also the check that the DC exists, as everything after it relies on the line height.
  if (!GetTextMetricsA(h, &tm)) return 0;
  if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE) && width > 0) {
    std::vector<TextLine> broken;
    for (auto& l : lines) {
      TextLine rest = l;
      while (lineWidth(h, rest.text) > width && rest.text.size() > 1) {
        // At least one character goes on each line, even if it is wider than the rectangle, so the
        // loop gets shorter text each time and ends.
        size_t perLine = 1;
        while (perLine < rest.text.size() && lineWidth(h, rest.text.substr(0, perLine + 1)) <= width) ++perLine;
        // The search includes the first character that no longer fits, since a blank there isn't
        // drawn. With 7-pixel characters and width 50, "one two six" fits 7 characters; the blank
        // at index 7 is the cut, and the lines are "one two" and "six". A word too long for a line
        // is split.
        size_t cut = rest.text.rfind(' ', perLine);
        if (cut == std::string::npos || cut == 0) cut = perLine;
        size_t skip = cut < rest.text.size() && rest.text[cut] == ' ' ? 1 : 0;
        TextLine head{rest.text.substr(0, cut), {}}, tail{rest.text.substr(cut + skip), {}};
        for (size_t m : rest.marks)
          if (m < cut) head.marks.push_back(m);
          else if (m >= cut + skip) tail.marks.push_back(m - cut - skip);
        broken.push_back(head);
        rest = tail;
      }
      broken.push_back(rest);
    }
    lines = broken;
  }
  if ((format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) && width >= 0)
    for (auto& l : lines) fitEllipsis(h, l, width, format);
  int widest = 0;
  for (auto& l : lines) widest = std::max(widest, lineWidth(h, l.text));
  int lineHeight = int(tm.tmHeight);
  int height = int(lines.size()) * lineHeight;
  // Measures without drawing: right and bottom of the rectangle are set to the text as broken and
  // cut so far, and left and top stay.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + widest;
    rect->bottom = rect->top + height;
    return height;
  }
  int y = rect->top;
  // Vertical placement applies to single lines alone; text of several lines starts at the top.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = (rect->top + rect->bottom - lineHeight) / 2;
    else if (format & DT_BOTTOM) y = rect->bottom - lineHeight;
  }
  // Saved because clipping to the rectangle changes the DC's clip, which RestoreDC brings back.
  // The rectangle is combined with the existing clip, so text still can't leave an area the caller
  // has set.
  int saved = SaveDC(h);
  if (!(format & DT_NOCLIP)) IntersectClipRect(h, rect->left, rect->top, rect->right, rect->bottom);
  // The positions computed below are the top left corners, so an alignment chosen by the caller
  // would shift the text a second time.
  UINT oldAlign = SetTextAlign(h, TA_LEFT | TA_TOP);
  HPEN underline = CreatePen(PS_SOLID, 1, GetTextColor(h));
  for (auto& l : lines) {
    int lw = lineWidth(h, l.text);
    int x = rect->left;
    if (format & DT_CENTER) x = (rect->left + rect->right - lw) / 2;
    else if (format & DT_RIGHT) x = rect->right - lw;
    if (!(format & DT_PREFIXONLY)) TextOutA(h, x, y, l.text.c_str(), int(l.text.size()));
    if (!(format & DT_HIDEPREFIX)) {
      HGDIOBJ oldPen = SelectObject(h, underline);
      int oldRop = SetROP2(h, R2_COPYPEN);
      for (size_t m : l.marks) {
        if (m >= l.text.size()) continue;
        // The underline spans from the width of the text before the character to the width
        // including it, one row below the baseline row.
        int from = x + lineWidth(h, l.text.substr(0, m)), to = x + lineWidth(h, l.text.substr(0, m + 1));
        MoveToEx(h, from, y + int(tm.tmAscent) + 1, nullptr);
        LineTo(h, to, y + int(tm.tmAscent) + 1);
      }
      SetROP2(h, oldRop);
      // The old pen has to be back before the underline pen is deleted, because DeleteObject
      // refuses a selected object.
      SelectObject(h, oldPen);
    }
    y += lineHeight;
  }
  DeleteObject(underline);
  SetTextAlign(h, oldAlign);
  RestoreDC(h, saved);
  return height;
}

// Gray text: the text drawn in the brush's colour.
BOOL GrayStringA(HDC h, HBRUSH brush, void*, LPARAM data, int count, int x, int y, int, int) {
  const char* text = reinterpret_cast<const char*>(data);
  if (!text) return FALSE;
  // data holds the address of the text; a count of 0 or less means that it ends with a null
  // character.
  if (count <= 0) count = int(std::strlen(text));
  LOGBRUSH lb{};
  if (!GetObjectA(brush, sizeof lb, &lb)) return FALSE;
  COLORREF old = SetTextColor(h, lb.lbColor);
  // Transparent mode keeps the background as it is. Mode and colour are put back afterwards, also
  // when the drawing failed.
  int mode = SetBkMode(h, TRANSPARENT);
  BOOL ok = TextOutA(h, x, y, text, count);
  SetBkMode(h, mode);
  SetTextColor(h, old);
  return ok;
}

BOOL GetTextExtentPoint32A(HDC h, const char* text, int count, SIZE* size) {
  WITH_DC(h, FALSE);
  // A null text is accepted with count 0 and measures 0 wide at the full line height.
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
  // The range includes last, so widths needs last - first + 1 elements. Codes are reduced to one
  // byte.
  for (UINT i = first; i <= last; ++i) widths[i - first] = charWidth(*dc, (unsigned char)i);
  return TRUE;
}

int GetTextFaceA(HDC h, int size, char* face) {
  WITH_DC(h, 0);
  Object* f = object(dc->st.font);
  // The name of the selected font is reported if its outline could be opened; otherwise text
  // appears in the built-in font, whose name is "System".
  const char* name = f && f->font.lfFaceName[0] && outlineOf(*dc) ? f->font.lfFaceName : "System";
  // Without a buffer the result is the size needed with the terminating null; with one it is the
  // length of the name copied, which may have been shortened.
  if (!face || size <= 0) return int(std::strlen(name)) + 1;
  std::snprintf(face, size_t(size), "%s", name);
  return int(std::strlen(face));
}

BOOL GetTextMetricsA(HDC h, TEXTMETRICA* tm) {
  WITH_DC(h, FALSE);
  if (!tm) return FALSE;
  FontMetrics m = metricsOf(*dc);
  *tm = TEXTMETRICA{};
  tm->tmHeight = m.height;
  tm->tmAscent = m.ascent;
  // Ascent and descent add up to the line height.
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
int regionKind(DeviceContext& dc) { return clipOf(dc).kind(); }

// Combines the DC's own clip region (everything when it has none) with a
// region in device coordinates.
int combineClip(DeviceContext& dc, const Region& r, int mode) {
  dc.st.clip = Region::combine(dc.st.clipped ? dc.st.clip : everything(), r, mode);
  dc.st.clipped = true;
  return regionKind(dc);
}
}  // namespace

int ExcludeClipRect(HDC h, int l, int t, int r, int b) {
  WITH_DC(h, ERROR_REGION);
  return combineClip(*dc, Region(toDevice(*dc, RECT{l, t, r, b})), RGN_DIFF);
}

int IntersectClipRect(HDC h, int l, int t, int r, int b) {
  WITH_DC(h, ERROR_REGION);
  return combineClip(*dc, Region(toDevice(*dc, RECT{l, t, r, b})), RGN_AND);
}

int OffsetClipRgn(HDC h, int x, int y) {
  WITH_DC(h, ERROR_REGION);
  // Without a clip region there is nothing to move, and the visible area stays where it is.
  if (dc->st.clipped) dc->st.clip.offset(x, y);
  return regionKind(*dc);
}

int GetClipBox(HDC h, RECT* rect) {
  WITH_DC(h, ERROR_REGION);
  if (!rect) return ERROR_REGION;
  Region clip = clipOf(*dc);
  RECT r = clip.box();
  // Back to logical coordinates.
  int dx = dc->st.windowOrg.x - dc->st.viewportOrg.x, dy = dc->st.windowOrg.y - dc->st.viewportOrg.y;
  *rect = RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  return clip.kind();
}

// The update region is a rectangle (the union of what was invalidated).
int ExcludeUpdateRgn(HDC h, HWND hwnd) {
  RECT u;
  // With nothing to update the clip stays as it is, and its kind is reported.
  if (!GetUpdateRect(hwnd, &u, FALSE)) {
    WITH_DC(h, ERROR_REGION);
    return regionKind(*dc);
  }
  WITH_DC(h, ERROR_REGION);
  return combineClip(*dc, Region(u), RGN_DIFF);
}

int SelectClipRgn(HDC h, HRGN region) { return ExtSelectClipRgn(h, region, RGN_COPY); }

// Region coordinates are device coordinates; a null region with RGN_COPY
// removes the clip.
int ExtSelectClipRgn(HDC h, HRGN region, int mode) {
  WITH_DC(h, ERROR_REGION);
  if (!region) {
    if (mode != RGN_COPY) return ERROR_REGION;
    dc->st.clipped = false;
    dc->st.clip = Region();
    return regionKind(*dc);
  }
  Region* r = regionOf(region);
  if (!r || mode < RGN_AND || mode > RGN_COPY) return ERROR_REGION;
  if (mode == RGN_COPY) {
    // The DC keeps a copy, so the caller can change or delete the region afterwards.
    dc->st.clip = *r;
    dc->st.clipped = true;
    return regionKind(*dc);
  }
  return combineClip(*dc, *r, mode);
}

// Returns 1 and copies the DC's own clip, without the visible area, into region; 0 means there is
// no clip and region is unchanged, -1 that a handle is invalid.
int GetClipRgn(HDC h, HRGN region) {
  WITH_DC(h, -1);
  Region* r = regionOf(region);
  if (!r) return -1;
  if (!dc->st.clipped) return 0;
  *r = dc->st.clip;
  return 1;
}

BOOL PtVisible(HDC h, int x, int y) {
  WITH_DC(h, FALSE);
  POINT p = toDevice(*dc, x, y);
  return clipOf(*dc).contains(p.x, p.y);
}

BOOL RectVisible(HDC h, const RECT* rect) {
  if (!rect) return FALSE;
  WITH_DC(h, FALSE);
  return clipOf(*dc).intersects(toDevice(*dc, *rect));
}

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

// Each line below makes a getter and a setter for one field of the state. The setter returns the
// former value, or the last argument for an unknown DC, and stores the new one without checking
// it.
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
  if (p) *p = dc->origin;
  return TRUE;
}

BOOL DPtoLP(HDC h, POINT* pts, int count) {
  WITH_DC(h, FALSE);
  for (int i = 0; pts && i < count; ++i) {
    // The reverse of toDevice: with windowOrg.x 100 and viewportOrg.x 10, device x 30 becomes 120.
    // A null array is accepted and nothing is converted.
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
  // On a monochrome bitmap the answer follows the rule Surface::put uses, so it is the colour that
  // would really be stored.
  return s && s->mono ? Surface::nearestMono(color) : (color & kWhite);
}
