// Palettes: kept and handed back; with 32-bit surfaces they change no pixel.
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

// Stores palettes as plain lists of entries in the shared object table, where the calls find them
// by handle and check their kind. A DC merely remembers which palette is selected; realizing or
// animating one redraws nothing. The calls that change entries refuse stock palettes, and ranges
// that run past the end are cut to what exists.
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
  // Growing adds entries that are all zero, which is black; shrinking drops those at the end.
  o->palette.resize(n);
  return TRUE;
}

// Compares by the sum of the channel differences. In the default palette of black and white,
// RGB(128, 128, 128) is 384 from black and 381 from white, so the result is 1. On a tie the lower
// index wins.
UINT GetNearestPaletteIndex(HPALETTE h, COLORREF c) {
  GDI_LOCK;
  Object* o = object(h);
  if (!o || o->kind != Kind::Palette || o->palette.empty()) return CLR_INVALID;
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
  // The check that start lies inside the palette keeps this unsigned subtraction from wrapping.
  // With 2 entries, start 1 and count 5, n is 1. A null out still returns that number.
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
