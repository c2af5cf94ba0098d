// The pixel work under every drawing call: raster operations, pens and
// brushes on a canvas.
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

namespace kivo::ui::gdi {

// Decides the colour of single pixels and walks the shapes that need them. Lines go through
// penPixel, which mixes the pen with what is already there by the DC's rop2 mode; fills ask
// brushPixel for a colour and store it without that mix. The Canvas does the clipping and, for the
// screen, the translation to and from the overlay. ROP3 codes are evaluated by rop3 as truth
// tables.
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
  if (!c.visible(dx, dy)) return;
  // The visibility test has to come first, because Canvas::get does not check bounds before it
  // reads the surface.
  c.put(dx, dy, COLORREF(ropBits(c.dc.st.rop2, color, c.get(dx, dy))));
}

// The brush colour at a device pixel; false where the brush leaves it.
bool brushPixel(DeviceContext& dc, const Object* b, int dx, int dy, COLORREF& out) {
  if (!b || b->style == BS_NULL) return false;
  if (b->style == BS_SOLID) {
    out = b->color;
    return true;
  }
  // The second modulo keeps the result in 0 to 7 left of or above the brush origin: -3 % 8 is -3
  // in C++, and (-3 + 8) % 8 is 5.
  int px = ((dx - dc.st.brushOrg.x) % 8 + 8) % 8, py = ((dy - dc.st.brushOrg.y) % 8 + 8) % 8;
  if (b->style == BS_PATTERN && b->pattern && b->pattern->w && b->pattern->h) {
    Surface& p = *b->pattern;
    COLORREF v = p.get(((dx - dc.st.brushOrg.x) % p.w + p.w) % p.w, ((dy - dc.st.brushOrg.y) % p.h + p.h) % p.h);
    // A monochrome pattern takes its colours from the DC when drawn: white pixels become the
    // background colour, black ones the text colour.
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

// Steps from a to b with an integer error term. From (0, 0) to (3, 1) without the last pixel it
// draws (0, 0), (1, 0) and (2, 1). If both points are equal and last is false, nothing is drawn.
void lineDevice(Canvas& c, POINT a, POINT b, const Object* pen, bool last) {
  if (!pen || pen->style == PS_NULL) return;
  int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y), sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int err = dx + dy, x = a.x, y = a.y, step = 0;
  // The pen is a square of side 2 * half + 1 around each point: width 3 gives half 1 and 3 by 3
  // pixels, while width 2 gives half 0 and a single pixel.
  int half = (std::max(pen->width, 1) - 1) / 2;
  for (;;) {
    bool end = x == b.x && y == b.y;
    if (end && !last) break;  // lines leave out their last pixel
    bool on = pen->style == PS_SOLID || (pen->style == PS_DASH ? (step / 6) % 2 == 0 : step % 2 == 0);
    if (on)
      for (int oy = -half; oy <= half; ++oy)
        for (int ox = -half; ox <= half; ++ox) penPixel(c, x + ox, y + oy, pen->color);
    if (end) break;
    ++step;
    // Taken once, so that both tests below see the error from before this step; a diagonal move
    // passes both.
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
    // Bit i of the code is the result for one combination of pattern (4), source (2) and
    // destination (1). SRCCOPY has code 0xCC, bits 2, 3, 6 and 7, the ones with the source bit
    // set, so the result is the source.
    out |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return out & kWhite;
}

bool usesSource(DWORD rop) {
  unsigned code = (rop >> 16) & 0xFF;
  // Compares the half of the table where the source is 1 with the half where it is 0. For PATCOPY,
  // 0xF0, both give 0x30, so no source is needed; for SRCCOPY, 0xCC, they are 0x33 and 0.
  return ((code >> 2) & 0x33) != (code & 0x33);
}

}  // namespace kivo::ui::gdi
