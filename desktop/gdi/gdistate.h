// What the drawing calls share: the object and device-context tables, the
// surfaces of the top-level windows and the screen, and the pixel work
// behind them. Pixels are COLORREF values (0x00BBGGRR); a 1-bit bitmap keeps
// only black and white. Every top-level window has a surface of its own that
// its children draw into, clipped to their visible region; the screen is
// those surfaces in z-order, with what screen DCs draw laid over them.
// Everything here is used under gdiMutex.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "desktop/gdi/fonts.h"
#include "desktop/gdi/rects.h"
#include "desktop/gdi/region.h"
#include "desktop/kernel/wintypes.h"

namespace kivo::ui::gdi {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr int kCharWidth = 7, kCharHeight = 16, kAscent = 13;

struct Surface {
  int w = 0, h = 0;
  bool mono = false;
  std::vector<COLORREF> px;
  Surface(int w_, int h_, bool mono_) : w(std::max(w_, 0)), h(std::max(h_, 0)), mono(mono_), px(size_t(w) * h, mono_ ? 0 : kWhite) {}
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  COLORREF get(int x, int y) const { return px[size_t(y) * w + x]; }
  void put(int x, int y, COLORREF c) { px[size_t(y) * w + x] = mono ? nearestMono(c) : (c & 0xFFFFFF); }
  static COLORREF nearestMono(COLORREF c) {
    return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3 >= 128 ? kWhite : 0;
  }
};

enum class Kind { Pen, Brush, Font, Bitmap, Region, Palette };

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
  bool outlineTried = false;
  std::shared_ptr<Surface> bitmap;
  SIZE dimension{0, 0};
  Region region;
  std::vector<PALETTEENTRY> palette;
};

struct State {
  HGDIOBJ pen, brush, font, bitmap, palette;
  COLORREF bk = kWhite, text = 0;
  int bkMode = OPAQUE, rop2 = R2_COPYPEN, polyFill = ALTERNATE, mapMode = MM_TEXT, stretch = BLACKONWHITE;
  UINT align = TA_LEFT | TA_TOP;
  POINT pos{0, 0}, brushOrg{0, 0}, viewportOrg{0, 0}, windowOrg{0, 0};
  SIZE viewportExt{1, 1}, windowExt{1, 1};
  bool clipped = false;
  Region clip;  // device coordinates
};

enum class DCKind { Window, Paint, Memory, Screen, Info };

struct DeviceContext {
  explicit DeviceContext(DCKind k = DCKind::Info) : kind(k) {}
  DCKind kind;
  HWND hwnd = nullptr;
  HWND top = nullptr;  // the top-level window whose surface it draws on
  POINT origin{0, 0};  // where device 0, 0 lies on the surface
  RECT bounds{};       // the whole area, device coordinates
  Region vis;          // the part of it that is visible, device coordinates
  State st;
  std::vector<State> saved;
};

extern std::recursive_mutex gdiMutex;
extern std::map<uintptr_t, Object> objects;
extern std::map<uintptr_t, DeviceContext> dcs;
extern uintptr_t nextObject, nextDC;
extern std::map<uintptr_t, std::shared_ptr<Surface>> windowSurfaces;
extern std::map<uintptr_t, RECT> dirtyAreas;  // drawn since the presenter last looked
// What screen DCs drew, as the difference to the windows beneath: drawing
// there shows over the windows and XOR drawing twice leaves them intact.
extern std::shared_ptr<Surface> overlay;
extern bool overlayChanged;  // a screen DC was released since the presenter looked

// Objects.
HGDIOBJ stockHandle(int i);
void makeStock();
Object* object(HGDIOBJ h);
HGDIOBJ addObject(Object o);
Region* regionOf(HRGN h);

// Surfaces and the screen.
Surface& overlayRef();
// The surface of a top-level window, sized to the window: a resize keeps
// what fits.
Surface* windowSurface(HWND top);
void forgetDeadSurfaces();
// The windows' pixel at a screen point, the overlay left out.
COLORREF windowsPixel(int x, int y);
COLORREF composedPixel(int x, int y);

// Device contexts.
DeviceContext* dcOf(HDC h);
HDC addDC(DeviceContext dc);
// The surface a DC draws on, or null (information contexts).
Surface* target(DeviceContext& dc);
// A clip region that leaves everything: what ExcludeClipRect starts from.
const Region& everything();
Region clipOf(DeviceContext& dc);
POINT toDevice(const DeviceContext& dc, int x, int y);
RECT toDevice(const DeviceContext& dc, const RECT& r);

// One drawing pass: the DC, its surface and the clip, fixed at the start.
struct Canvas {
  DeviceContext& dc;
  Surface* s;
  Region clip;
  bool screen;  // the overlay: reads and writes see the composed screen
  explicit Canvas(DeviceContext& d) : dc(d), s(target(d)), clip(clipOf(d)), screen(d.kind == DCKind::Screen) {}
  bool ok() const { return s != nullptr; }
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

// Pixels, pens and brushes.
int ropBits(int rop2, COLORREF pen, COLORREF dst);
void penPixel(Canvas& c, int dx, int dy, COLORREF color);
// The brush colour at a device pixel; false where the brush leaves it.
bool brushPixel(DeviceContext& dc, const Object* b, int dx, int dy, COLORREF& out);
void fillDevice(Canvas& c, RECT r, const Object* brush);
void fillRegion(Canvas& c, const Region& rgn, const Object* brush);
void lineDevice(Canvas& c, POINT a, POINT b, const Object* pen, bool last);
// ROP3 over pattern, source and destination, bit by bit.
COLORREF rop3(DWORD rop, COLORREF p, COLORREF s, COLORREF d);
bool usesSource(DWORD rop);

// Clipping: the kind of a DC's clip region, and the clip combined with a
// region in device coordinates.
int regionKind(DeviceContext& dc);
int combineClip(DeviceContext& dc, const Region& r, int mode);

// Text.
FontMetrics metricsOf(DeviceContext& dc);
int charWidth(DeviceContext& dc, unsigned char ch);
int textWidth(DeviceContext& dc, const char* text, int count);
void drawChars(Canvas& c, int dx, int dy, const char* text, int count);
// Width of a text with its tabs expanded from a start position.
int tabbedWidth(DeviceContext& dc, const char* text, int count, int tabs, const int* stops, int origin, int start,
                std::vector<std::pair<int, int>>* runs);

}  // namespace kivo::ui::gdi

#define GDI_LOCK std::lock_guard<std::recursive_mutex> gdiLock(gdiMutex)
#define WITH_DC(h, fail)       \
  GDI_LOCK;                    \
  DeviceContext* dc = dcOf(h); \
  if (!dc) return fail
