/*
 * Wraps device contexts and keeps track of what is selected into them. Init takes a handle and
 * clears the record, Select notes the first object it replaces of its kind, and Done puts those
 * originals back. The window and paint contexts call Done while the handle is still valid, give
 * the handle back in their own way and then clear hDC, so that the base destructor finds nothing
 * left to do. The memory contexts add a bitmap, which is handled apart from the other kinds.
 */
#include "ruvo/dc.h"

#include <cstring>

// Printers come with printing: their forms make no device context yet.
TInfoDC::TInfoDC(const char*, const char*) : hDC(nullptr) {}

TInfoDC::~TInfoDC() {
  if (hDC) DeleteDC(hDC);
}

TDC::TDC(const char* driver, const char* device, const char* output, const char*) {
  Init(CreateDCA(driver, device, output, nullptr));
}

TDC::TDC(const char*, const char*) { Init(nullptr); }

TDC::~TDC() { Done(); }

void TDC::Init(HDC dc) {
  hDC = dc;
  pPen = nullptr, pBrush = nullptr, pFont = nullptr, pPalette = nullptr;
  hOldPen = hOldBrush = hOldFont = hOldPalette = nullptr;
  pTabs = nullptr;
  nTabs = 0;
  iTabOrg = 0;
  iError = 0;
}

// Each kind is tracked alone: the first selection remembers what it
// replaced; a null selection puts that back.
namespace {
// The value in initial survives later selections. If A was in the context and B and then C are
// selected, initial remains A, and a null selection brings A back and clears it for the next
// round.
template <class T, class SelectFn>
void selectTracked(TDC* dc, T* obj, T*& current, HGDIOBJ& initial, SelectFn select,
                   void (*link)(TGdiObj*, TDC*, bool)) {
  if (obj) {
    HGDIOBJ replaced = select(obj->hObject);
    link(obj, dc, true);
    if (!initial) initial = replaced;
  } else if (initial) {
    select(initial);
    initial = nullptr;
  }
  // Selecting the current object again must not unlink it.
  if (current && current != obj) link(current, dc, false);
  current = obj;
}
}  // namespace

struct TDCLinks {
  static void link(TGdiObj* o, TDC* dc, bool on) {
    if (on) o->Link(dc);
    else o->Unlink(dc);
  }
};

void TDC::Select(TPen* pen) {
  selectTracked(this, pen, pPen, hOldPen, [&](HGDIOBJ h) { return SelectObject(hDC, h); }, TDCLinks::link);
}
void TDC::Select(TBrush* brush) {
  selectTracked(this, brush, pBrush, hOldBrush, [&](HGDIOBJ h) { return SelectObject(hDC, h); }, TDCLinks::link);
}
void TDC::Select(TFont* font) {
  selectTracked(this, font, pFont, hOldFont, [&](HGDIOBJ h) { return SelectObject(hDC, h); }, TDCLinks::link);
}
// The force flag applies to a palette being selected; putting the original back passes 0.
void TDC::Select(TPalette* palette, int force) {
  selectTracked(this, palette, pPalette, hOldPalette,
                [&](HGDIOBJ h) { return HGDIOBJ(SelectPalette(hDC, HPALETTE(h), palette ? force : 0)); },
                TDCLinks::link);
}

void TDC::Done() {
  // Without a handle there is nothing to restore. A repeated call also does nothing, since the
  // null selections have cleared the pointers.
  if (!hDC) return;
  if (pPen) Select(static_cast<TPen*>(nullptr));
  if (pBrush) Select(static_cast<TBrush*>(nullptr));
  if (pFont) Select(static_cast<TFont*>(nullptr));
  if (pPalette) Select(static_cast<TPalette*>(nullptr), 0);
}

// What Obtain hands out is a copy: it never owns the handle.
int TDC::Obtain(TPen* pen) {
  if (!pen) return 0;
  // With no tracked pen, the caller gets the stock black pen, which is the default of a new
  // context, and a result of 0.
  if (pPen) {
    pen->Set(pPen->hObject, 0);
    return 1;
  }
  pen->Set(GetStockObject(BLACK_PEN), 0);
  return 0;
}

int TDC::Obtain(TBrush* brush) {
  if (!brush) return 0;
  brush->Set(pBrush ? pBrush->hObject : nullptr, 0);
  return pBrush ? 1 : 0;
}

int TDC::Obtain(TFont* font) {
  if (!font) return 0;
  if (pFont) {
    font->Set(pFont->hObject, 0);
    return 1;
  }
  // Selecting a stock font returns the one in use, which is put back at once; the context is
  // unchanged afterwards.
  HGDIOBJ now = SelectObject(hDC, GetStockObject(SYSTEM_FONT));
  SelectObject(hDC, now);
  font->Set(now, 0);
  return 1;
}

int TDC::Obtain(TRegion* region) {
  if (region) region->Set(nullptr, 0);
  return 1;
}

int TDC::Obtain(TPalette* palette) {
  if (palette) palette->Set(pPalette ? pPalette->hObject : nullptr, 0);
  return 1;
}

BOOL TDC::TextOutA(int x, int y, const char* text) {
  return text && ::TextOutA(hDC, x, y, text, int(std::strlen(text)));
}

// Draws left and top in one colour and right and bottom in the other; sunken swaps the two. LineTo
// continues from where the last line ended, so changing the pen in between needs no new MoveTo.
// The lines lie on r.right and r.bottom themselves.
void TDC::PaintShadow(TRect& r, int sunken) {
  TPen light(GetSysColor(COLOR_BTNHIGHLIGHT), PS_SOLID, 1);
  TPen shadow(GetSysColor(COLOR_BTNSHADOW), PS_SOLID, 1);
  Select(sunken ? &shadow : &light);
  MoveTo(r.left, r.bottom);
  LineTo(r.left, r.top);
  LineTo(r.right, r.top);
  Select(sunken ? &light : &shadow);
  LineTo(r.right, r.bottom);
  LineTo(r.left, r.bottom);
}

// Scales a size meant for 96 dots per inch to the screen, rounding halves away from zero. At 120
// dpi, 10 gives (1200 + 48) / 96 = 13 and -10 gives -13.
int ScreenPixels(int pixels) {
  TCrtInfoDC display;
  int dpi = display.GetCaps(LOGPIXELSY);
  if (dpi <= 0) dpi = 96;
  return (pixels * dpi + (pixels >= 0 ? 48 : -48)) / 96;
}

void TDC::DrawBitMap(int x, int y, TBitMap* bitmap, DWORD rop, int cx, int cy) {
  BITMAP bm;
  if (!bitmap || !bitmap->GetObjectA(bm)) return;
  TMemDC mem(this, bitmap);
  POINT extent{bm.bmWidth, bm.bmHeight}, origin{0, 0};
  // The bitmap's size is in pixels, while BitBlt expects logical units of the target context.
  DPtoLP(hDC, &extent, 1);
  DPtoLP(hDC, &origin, 1);
  // Zero stands for the full width, and a larger request is cut to the bitmap: for a width of 32,
  // both 0 and 50 give 32.
  int w = cx && cx <= extent.x ? cx : extent.x;
  int h = cy && cy <= extent.y ? cy : extent.y;
  ::BitBlt(hDC, x, y, w, h, mem.hDC, origin.x, origin.y, rop);
}

// Makes a reading and a setting function for each property; the setting one returns the previous
// value.
#define ORG_EXT(Name, GetFn, SetFn, T)            \
  TPoint TDC::Name() {                           \
    T v{0, 0};                                   \
    GetFn(hDC, &v);                              \
    return TPoint(v.x_, v.y_);                   \
  }                                              \
  TPoint TDC::Name(int x, int y) {               \
    T v{0, 0};                                   \
    SetFn(hDC, x, y, &v);                        \
    return TPoint(v.x_, v.y_);                   \
  }
// POINT has members x and y, SIZE has cx and cy. The names are replaced where ORG_EXT is used, so
// they must be defined anew before each group.
#define x_ x
#define y_ y
ORG_EXT(ViewportOrg, GetViewportOrgEx, SetViewportOrgEx, POINT)
ORG_EXT(WindowOrg, GetWindowOrgEx, SetWindowOrgEx, POINT)
#undef x_
#undef y_
#define x_ cx
#define y_ cy
ORG_EXT(ViewportExt, GetViewportExtEx, SetViewportExtEx, SIZE)
ORG_EXT(WindowExt, GetWindowExtEx, SetWindowExtEx, SIZE)
#undef x_
#undef y_

TWinDC::~TWinDC() {
  // The originals must go back while the handle is still valid.
  Done();
  if (hDC) ReleaseDC(hWnd, hDC);
  hDC = nullptr;
}

TNCWinDC::TNCWinDC(TWin* win) {
  // With a null window, GetWindowDC returns a context for the whole screen.
  hWnd = win ? win->hWnd : nullptr;
  Init(GetWindowDC(hWnd));
}

void TPaintDC::InitWnd(HWND window) {
  hWnd = window;
  std::memset(&ps, 0, sizeof ps);
  Init(BeginPaint(window, &ps));
}

TPaintDC::~TPaintDC() {
  Done();
  // Ends the painting begun in InitWnd, with the same ps.
  if (hDC) EndPaint(hWnd, &ps);
  hDC = nullptr;
}

TMemDC::TMemDC(TDC* like, TBitMap* bm) : hOldBitmap(nullptr) {
  Init(CreateCompatibleDC(like ? like->hDC : nullptr));
  if (bm) Select(bm);
  else if (like) SetMapMode(hDC, GetMapMode(like->hDC));
}

TMemDC::TMemDC(TDC* like, TRect& area, int monochrome) : hOldBitmap(nullptr) {
  Init(CreateCompatibleDC(like ? like->hDC : nullptr));
  // Both corners through the like DC's mapping, so its origins cancel out.
  POINT corners[2] = {{area.left, area.top}, {area.right, area.bottom}};
  if (like) {
    LPtoDP(like->hDC, corners, 2);
    SetMapMode(hDC, GetMapMode(like->hDC));
  }
  int w = corners[1].x - corners[0].x, h = corners[1].y - corners[0].y;
  // A new memory context holds a one-pixel monochrome bitmap, so a bitmap compatible with it is
  // monochrome as well. This works just as long as no other bitmap has been selected into it.
  HDC basis = monochrome || !like ? hDC : like->hDC;
  bitmap.Init(CreateCompatibleBitmap(basis, w, h), 1);
  Select(&bitmap);
  // Lets callers draw with the coordinates of the area: its top left corner falls on the first
  // pixel of the bitmap.
  SetWindowOrgEx(hDC, area.left, area.top, nullptr);
}

TMemDC::~TMemDC() {
  // GDI does not delete a bitmap that is still selected, so the old one goes back before
  // bitmap.Done.
  if (hOldBitmap) SelectObject(hDC, hOldBitmap);
  hOldBitmap = nullptr;
  bitmap.Done();
}

void TMemDC::Select(TBitMap* bm) {
  if (bm) hOldBitmap = HBITMAP(SelectObject(hDC, bm->hObject));
}

int TMemDC::Obtain(TBitMap* bm) {
  if (bm) bm->Set(nullptr, 0);
  return 0;
}

// Takes the update rectangle that BeginPaint stored in ps.
TRect& TRect::operator=(TPaintDC& dc) { return *this = dc.ps.rcPaint; }
