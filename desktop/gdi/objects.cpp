// The object table: stock objects, pens, brushes and fonts, selecting and
// deleting.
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
#include "desktop/gdi/screen.h"
#include "desktop/kernel/kernel.h"

using namespace kivo::ui;
using namespace kivo::ui::gdi;

namespace kivo::ui::gdi {

// Keeps pens, brushes, fonts, bitmaps, regions and palettes in one table keyed by handle. Stock
// objects sit at fixed handles and are built when the table is first used; created objects take
// their handles from a running counter. The create calls fill in an Object and pass it to
// addObject, and SelectObject then stores the handle in the DC's state and returns the one it
// replaced. An object that is a DC's current selection cannot be deleted. The helpers here take no
// lock themselves and rely on the caller holding gdiMutex; it is recursive, so the API calls can
// nest.
HGDIOBJ stockHandle(int i) { return HGDIOBJ(uintptr_t(0x100 + i)); }

namespace {
constexpr int kStockFonts[] = {ANSI_VAR_FONT, SYSTEM_FONT, DEFAULT_GUI_FONT};
}

// A table with anything in it counts as already built. Nothing may therefore be inserted before
// this has run, or the stock objects would stay missing; that is why object and addObject call it
// first.
void makeStock() {
  if (!objects.empty()) return;
  auto add = [](int i, Object o) {
    // Set here for every entry, whatever the constructor was given. The flag is what makes
    // DeleteObject and the palette setters leave these objects alone.
    o.stock = true;
    objects[uintptr_t(stockHandle(i))] = o;
  };
  const COLORREF grays[] = {kWhite, RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64), 0};
  // The stock index doubles as the index into grays: 0 is white, 4 is black.
  for (int i = 0; i <= BLACK_BRUSH; ++i) add(i, Object{Kind::Brush, false, BS_SOLID, 1, 0, grays[i]});
  add(NULL_BRUSH, Object{Kind::Brush, false, BS_NULL});
  add(WHITE_PEN, Object{Kind::Pen, false, PS_SOLID, 1, 0, kWhite});
  add(BLACK_PEN, Object{Kind::Pen, false, PS_SOLID, 1, 0, 0});
  add(NULL_PEN, Object{Kind::Pen, false, PS_NULL});
  // The stock fonts are the desktop's sans-serif face in the built-in
  // font's cell height, so that a layout made for one fits the other (at
  // the screen's resolution).
  for (int i : kStockFonts) {
    Object f{Kind::Font};
    f.font.lfHeight = atScreenDpi(kCharHeight);
    std::strcpy(f.font.lfFaceName, "DejaVu Sans");
    add(i, f);
  }
  Object pal{Kind::Palette};
  pal.palette = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  add(DEFAULT_PALETTE, pal);
  // The 1 by 1 monochrome bitmap every memory DC starts with.
  Object bm{Kind::Bitmap};
  bm.bitmap = std::make_shared<Surface>(1, 1, true);
  add(21, bm);
}

// Returns null for an unknown handle. The pointer leads into a map node, so later insertions leave
// it valid, but deleting the object does not.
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

}  // namespace kivo::ui::gdi

// An index that has no stock object gives null, since the computed handle is looked up before it
// is returned.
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
  // Reports success although nothing is freed, so callers may delete whatever handle they hold
  // without checking for stock objects.
  if (o->stock) return TRUE;
  for (auto& [id, dc] : dcs)
    if (dc.st.pen == h || dc.st.brush == h || dc.st.font == h || dc.st.bitmap == h || dc.st.palette == h) return FALSE;
  objects.erase(uintptr_t(h));
  return TRUE;
}

// Except for palettes and regions, the result is the size of the structure, even if out is null or
// too small. In those cases nothing is copied, so a caller can ask for the size first.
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
      // Row length in bytes, rounded up to whole 16-bit words. A monochrome row of 17 pixels gives
      // (17 + 15) / 16 = 2 words, or 4 bytes; a 32-bit row of 3 pixels gives 6 words, or 12 bytes.
      // The bits pointer stays null, so the pixels cannot be reached this way.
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
  // DCs live in a table of their own, so they have to be asked for separately from the objects.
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

// The kind of the object decides which slot of the DC changes. Null means that nothing was
// selected: an unknown DC or object, or a bitmap that was refused.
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
      // Selecting a bitmap again into the DC that already holds it is allowed, because that DC is
      // skipped in the search.
      for (auto& [id, other] : dcs)  // a bitmap lives in one memory DC at a time
        if (&other != dc && other.st.bitmap == obj) return nullptr;
      old = dc->st.bitmap;
      dc->st.bitmap = obj;
      break;
    // A region becomes the clip and has no slot in the state, so the result is the return code of
    // SelectClipRgn cast to a handle. It must not be selected back as an old object.
    case Kind::Region: return HGDIOBJ(uintptr_t(SelectClipRgn(h, HRGN(obj))));
  }
  return old;
}

// Changes nothing and just tells whether the handle exists.
BOOL UnrealizeObject(HGDIOBJ h) {
  GDI_LOCK;
  return object(h) != nullptr;
}

// A fixed colour scheme that reads no shared state and so needs no lock. An index not listed gives
// 0, black.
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

// A width of zero or less becomes one pixel, and the mask drops the top byte so that the stored
// colour is plain 0x00BBGGRR.
HPEN CreatePen(int style, int width, COLORREF color) {
  GDI_LOCK;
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
    // For a pattern brush lbHatch carries the bitmap handle, not a hatch style.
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

// Resizes the stock fonts alone; fonts made with CreateFontIndirectA keep the height they were
// given.
void setScreenResolution(int dpi) {
  GDI_LOCK;
  // Needed before the loop: operator[] on an empty table would add blank entries, and makeStock
  // would then take the table as built.
  makeStock();
  screen().dpi = dpi;
  for (int i : kStockFonts) {
    Object& f = objects[uintptr_t(stockHandle(i))];
    f.font.lfHeight = atScreenDpi(kCharHeight);
    f.outline.reset();  // opened again at the new size
    f.outlineTried = false;
  }
}

// Created on the first call and shared afterwards, so callers must not delete it. Its height is
// not scaled to the screen resolution, unlike that of the stock fonts.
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
