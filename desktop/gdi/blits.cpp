// Pattern and bitmap transfers.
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

// With no source to read, a raster operation that needs one is refused.
BOOL PatBlt(HDC h, int x, int y, int w, int ht, DWORD rop) {
  WITH_DC(h, FALSE);
  Canvas c(*dc);
  if (!c.ok() || usesSource(rop)) return FALSE;
  // A negative extent yields swapped edges: x = 10 with w = -4 gives 10 to 6, put in order below
  // as 6 to 10.
  RECT d = toDevice(*dc, RECT{x, y, x + w, y + ht});
  if (d.right < d.left) std::swap(d.left, d.right);
  if (d.bottom < d.top) std::swap(d.top, d.bottom);
  Object* brush = object(dc->st.brush);
  c.each(d, [&](int px, int py) {
    // Stays 0 when brushPixel supplies no colour.
    COLORREF p = 0;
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
  // The source DC is not looked up on this path, so it may be null.
  if (!usesSource(rop)) return PatBlt(h, x, y, w, ht, rop);
  GDI_LOCK;
  DeviceContext* dc = dcOf(h);
  DeviceContext* sdc = dcOf(src);
  // A zero source extent would leave the buffer below empty while the drawing loop still indexes
  // it.
  if (!dc || !sdc || w == 0 || ht == 0 || sw == 0 || sh == 0) return FALSE;
  Canvas c(*dc), s(*sdc);
  if (!c.ok() || !s.ok()) return FALSE;
  // A copy first, so a DC may blit onto itself.
  std::vector<COLORREF> source(size_t(std::abs(sw)) * std::abs(sh), 0);
  // Marks the source pixels that could be read. The others leave the destination untouched instead
  // of drawing the buffer's initial 0.
  std::vector<bool> has(source.size(), false);
  for (int j = 0; j < std::abs(sh); ++j)
    for (int i = 0; i < std::abs(sw); ++i) {
      // A negative extent walks back from the start: sx = 10 with sw = -3 reads 9, 8, 7.
      POINT d = toDevice(*sdc, sx + (sw < 0 ? -i - 1 : i), sy + (sh < 0 ? -j - 1 : j));
      // A memory DC's pixels are read even where its clip hides them, as long as they lie on its
      // bitmap; other DCs give visible pixels only.
      if (s.visible(d.x, d.y) || (sdc->kind == DCKind::Memory && s.s->inside(d.x, d.y))) {
        source[size_t(j) * std::abs(sw) + i] = s.s->get(d.x + sdc->origin.x, d.y + sdc->origin.y);
        has[size_t(j) * std::abs(sw) + i] = true;
      }
    }
  bool monoToColor = s.s->mono && !c.s->mono, colorToMono = !s.s->mono && c.s->mono;
  Object* brush = object(dc->st.brush);
  for (int j = 0; j < std::abs(ht); ++j)
    for (int i = 0; i < std::abs(w); ++i) {
      // Two source pixels across four destination pixels are picked as 0, 0, 1, 1. The product is
      // 64 bits wide so that large extents cannot overflow it.
      int si = int(int64_t(i) * std::abs(sw) / std::abs(w)), sj = int(int64_t(j) * std::abs(sh) / std::abs(ht));
      if (sw * w < 0) si = std::abs(sw) - 1 - si;
      if (sh * ht < 0) sj = std::abs(sh) - 1 - sj;
      size_t k = size_t(sj) * std::abs(sw) + si;
      if (!has[k]) continue;
      COLORREF sv = source[k];
      if (monoToColor) sv = sv ? dc->st.bk : dc->st.text;
      else if (colorToMono) sv = sv == (sdc->st.bk & kWhite) ? kWhite : 0;
      POINT d = toDevice(*dc, x + (w < 0 ? -i - 1 : i), y + (ht < 0 ? -j - 1 : j));
      // Tested after mapping to device coordinates, the coordinates in which the clip is kept.
      if (!c.visible(d.x, d.y)) continue;
      COLORREF p = 0;
      brushPixel(*dc, brush, d.x, d.y, p);
      c.put(d.x, d.y, rop3(rop, p, sv, c.get(d.x, d.y)));
    }
  return TRUE;
}

// A stretch with equal extents, in which each destination pixel picks the source pixel of the same
// index.
BOOL BitBlt(HDC h, int x, int y, int w, int ht, HDC src, int sx, int sy, DWORD rop) {
  if (!usesSource(rop)) return PatBlt(h, x, y, w, ht, rop);
  return StretchBlt(h, x, y, w, ht, src, sx, sy, w, ht, rop);
}
