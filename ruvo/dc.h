// Device contexts: each holds one HDC and releases it the way it was
// obtained, after putting back the objects it found selected.
#pragma once
#include "ruvo/gdiobj.h"
#include "ruvo/win.h"

// Owns one handle for querying a device. Creation reports failure only by leaving hDC null, so
// test it before relying on what a call returns.
class TInfoDC {
 public:
  HDC hDC;
  TInfoDC() : hDC(nullptr) {}
  TInfoDC(const char* driver, const char* device, const char* output, DEVMODEA* mode)
      : hDC(CreateICA(driver, device, output, mode)) {}
  TInfoDC(const char* device, const char* port);
  TInfoDC(const TInfoDC& o) = default;
  TInfoDC& operator=(const TInfoDC& o) = default;
  virtual ~TInfoDC();
  HDC GetHDC() const { return hDC; }
  HDC operator()() const { return hDC; }
  int GetCaps(int index) const { return GetDeviceCaps(hDC, index); }
};

class TCrtInfoDC : public TInfoDC {
 public:
  TCrtInfoDC() : TInfoDC("DISPLAY", nullptr, nullptr, nullptr) {}
};

// A length in pixels of a 96-dpi screen at the screen's resolution: what
// the library draws follows the display's.
int ScreenPixels(int pixels);

class TPrnInfoDC : public TInfoDC {
 public:
  explicit TPrnInfoDC(const char* device) : TInfoDC(device, nullptr) {}
};

class TDC : public TInfoDC {
 public:
  TPen* pPen;
  TBrush* pBrush;
  TFont* pFont;
  TPalette* pPalette;
  // One slot per kind, because a device context has one selected pen, brush, font and palette at a
  // time. GDI objects must not be deleted while selected, hence the need to put the old ones back
  // first.
  HGDIOBJ hOldPen, hOldBrush, hOldFont, hOldPalette;
  int* pTabs;
  int nTabs;
  int iTabOrg;
  int iError;

  explicit TDC(HDC dc) { Init(dc); }
  TDC(const char* driver, const char* device, const char* output, const char* deviceMode);
  TDC(const char* device, const char* port);
  TDC(const TDC& o) = default;
  TDC& operator=(const TDC& o) = default;
  ~TDC() override;

  void Select(TPen* pen);
  void Select(TBrush* brush);
  void Select(TFont* font);
  void Select(TPalette* palette, int forceBackground);
  void Select(TPen& pen) { Select(&pen); }
  void Select(TBrush& brush) { Select(&brush); }
  void Select(TFont& font) { Select(&font); }
  void Select(TPalette& palette, int forceBackground) { Select(&palette, forceBackground); }
  // GDI copies the region into the clipping, so the caller keeps its own and may delete it.
  // SelectObject returns a region kind here, not a handle, which leaves no old object to remember.
  // Null leaves the clipping as it is.
  void Select(TRegion* region) {
    if (region) SelectObject(hDC, region->hObject);
  }
  void Select(TRegion& region) { Select(&region); }
  // A bitmap can be selected only into a memory device context, so this does nothing and TMemDC
  // declares its own. The choice is made by static type, as Select is not virtual: through a TDC
  // reference this empty version runs even for a TMemDC.
  void Select(TBitMap*) {}
  void Select(TBitMap&) {}

  int Obtain(TPen* pen);
  int Obtain(TBrush* brush);
  int Obtain(TFont* font);
  int Obtain(TRegion* region);
  int Obtain(TPalette* palette);
  int Obtain(TBitMap*) { return 0; }
  int Obtain(TPen& o) { return Obtain(&o); }
  int Obtain(TBrush& o) { return Obtain(&o); }
  int Obtain(TFont& o) { return Obtain(&o); }
  int Obtain(TRegion& o) { return Obtain(&o); }
  int Obtain(TPalette& o) { return Obtain(&o); }
  int Obtain(TBitMap& o) { return Obtain(&o); }

  // Keeps the pointer, not a copy, so the array has to outlive the last tabbed output or
  // measurement. With a count of 1 the value is a repeating distance: a single stop of 40 gives
  // tabs at 40, 80, 120.
  void SetTabs(int* stops, int count) { pTabs = stops, nTabs = count; }
  void SetTabOrg(int origin) { iTabOrg = origin; }
  // Zero means the escape is not implemented and a negative value an error; the result is kept for
  // a later Error call.
  int Escape(int escape, int size, char* in, char* out) { return iError = ::Escape(hDC, escape, size, in, out); }
  int Error() const { return iError; }

  void PaintShadow(TRect& r, int sunken);
  void DrawBitMap(int x, int y, TBitMap* bitmap, DWORD rop, int cx, int cy);
  void DrawBitMap(TRect r, TBitMap* bitmap, DWORD rop) { DrawBitMap(r.left, r.top, bitmap, rop, r.Width(), r.Height()); }
  void DrawBitMap(TPoint at, TBitMap* bitmap, DWORD rop, TPoint extent) {
    DrawBitMap(at.x, at.y, bitmap, rop, extent.x, extent.y);
  }

  BOOL DP2LP(TPoint* p, int count) { return DPtoLP(hDC, p, count); }
  BOOL DP2LP(TPoint& p) { return DPtoLP(hDC, &p, 1); }
  // The rectangle is converted as two points, top left and bottom right, which relies on its four
  // fields lying in RECT order. In a mapping mode whose y axis points up, top comes out greater
  // than bottom.
  BOOL DP2LP(TRect& r) { return DPtoLP(hDC, reinterpret_cast<POINT*>(&r), 2); }
  BOOL LP2DP(TPoint* p, int count) { return LPtoDP(hDC, p, count); }
  BOOL LP2DP(TPoint& p) { return LPtoDP(hDC, &p, 1); }
  BOOL LP2DP(TRect& r) { return LPtoDP(hDC, reinterpret_cast<POINT*>(&r), 2); }
  BOOL Arc(TRect& r, TPoint a, TPoint b) { return ::Arc(hDC, r.left, r.top, r.right, r.bottom, a.x, a.y, b.x, b.y); }
  BOOL Chord(TRect& r, TPoint a, TPoint b) { return ::Chord(hDC, r.left, r.top, r.right, r.bottom, a.x, a.y, b.x, b.y); }
  BOOL Pie(TRect& r, TPoint a, TPoint b) { return ::Pie(hDC, r.left, r.top, r.right, r.bottom, a.x, a.y, b.x, b.y); }
  BOOL Ellipse(TRect& r) { return ::Ellipse(hDC, r.left, r.top, r.right, r.bottom); }
  BOOL Rectangle(TRect r) { return ::Rectangle(hDC, r.left, r.top, r.right, r.bottom); }
  BOOL RoundRect(TRect& r, int w, int h) { return ::RoundRect(hDC, r.left, r.top, r.right, r.bottom, w, h); }
  BOOL Polygon(TPoint* p, int count) { return ::Polygon(hDC, p, count); }
  BOOL Polyline(TPoint* p, int count) { return ::Polyline(hDC, p, count); }
  // The points of the polygons lie one after another in p: counts of 3 and 4 with n of 2 read
  // seven points.
  BOOL PolyPolygon(TPoint* p, int* counts, int n) { return ::PolyPolygon(hDC, p, counts, n); }
  TPoint MoveTo(int x, int y) {
    POINT old{0, 0};
    MoveToEx(hDC, x, y, &old);
    return old;
  }
  TPoint MoveTo(TPoint p) { return MoveTo(p.x, p.y); }
  BOOL LineTo(int x, int y) { return ::LineTo(hDC, x, y); }
  BOOL LineTo(TPoint p) { return ::LineTo(hDC, p.x, p.y); }
  // The current position ends at the second point, and GDI leaves that last pixel undrawn, so a
  // following LineTo joins on without painting it twice.
  BOOL Line(TPoint from, TPoint to) {
    MoveTo(from);
    return LineTo(to);
  }
  TPoint GetPos() {
    POINT p{0, 0};
    GetCurrentPositionEx(hDC, &p);
    return p;
  }
  BOOL BitBlt(TRect& d, TDC& src, TPoint s, DWORD rop) {
    return ::BitBlt(hDC, d.left, d.top, d.Width(), d.Height(), src.hDC, s.x, s.y, rop);
  }
  BOOL StretchBlt(TRect& d, TDC& src, TRect& s, DWORD rop) {
    return ::StretchBlt(hDC, d.left, d.top, d.Width(), d.Height(), src.hDC, s.left, s.top, s.Width(), s.Height(), rop);
  }
  BOOL PatBlt(TRect& r, DWORD rop) { return ::PatBlt(hDC, r.left, r.top, r.Width(), r.Height(), rop); }
  BOOL WhiteOut(TRect r) { return PatBlt(r, WHITENESS); }
  BOOL BlackOut(TRect r) { return PatBlt(r, BLACKNESS); }
  int Fill(TRect& r, TBrush& b) { return FillRect(hDC, &r, b.GetHandle()); }
  BOOL Fill(TPoint p, COLORREF border) { return FloodFill(hDC, p.x, p.y, border); }
  BOOL Fill(TPoint p, COLORREF c, WORD type) { return ExtFloodFill(hDC, p.x, p.y, c, type); }
  int Frame(TRect& r, TBrush& b) { return FrameRect(hDC, &r, b.GetHandle()); }
  BOOL Invert(TRect& r) { return InvertRect(hDC, &r); }
  // Drawn by XOR: a second call with the same rectangle removes it.
  BOOL DrawFocusRect(TRect& r) { return ::DrawFocusRect(hDC, &r); }
  BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(hDC, x, y, icon); }
  // Mind the order: format comes before count here. A count of -1 takes the text up to its
  // terminating zero, and DT_CALCRECT changes r instead of drawing.
  int DrawTextA(TRect& r, const char* text, UINT format, int count) { return ::DrawTextA(hDC, text, count, &r, format); }
  BOOL GrayStringA(TRect& r, const char* text, TBrush& b) {
    return ::GrayStringA(hDC, b.GetHandle(), nullptr, LPARAM(text), 0, r.left, r.top, r.Width(), r.Height());
  }
  // With a count, tabs are expanded at the stops of SetTabs; without, not.
  LONG TextOutA(int x, int y, const char* text, int count) {
    return TabbedTextOutA(hDC, x, y, text, count, nTabs, pTabs, iTabOrg);
  }
  BOOL TextOutA(int x, int y, const char* text);
  // The extent is stored as a point, x the width and y the height, which relies on TPoint being
  // laid out like SIZE. Tabs are not expanded.
  BOOL TextExtent(const char* text, int count, TPoint* size) {
    return GetTextExtentPoint32A(hDC, text, count, reinterpret_cast<SIZE*>(size));
  }
  // Uses the same stops as TextOutA with a count, so measuring and drawing agree. The height is in
  // the high word and the width in the low word.
  DWORD TabbedTextExtent(const char* text, int count) { return GetTabbedTextExtentA(hDC, text, count, nTabs, pTabs); }
  // widths needs last - first + 1 entries, 26 for 'A' to 'Z'.
  BOOL CharWidth(WORD first, WORD last, int* widths) { return GetCharWidthA(hDC, first, last, widths); }
  int TextFace(char* face, int size) { return GetTextFaceA(hDC, size, face); }
  BOOL TextMetrics(TEXTMETRICA& tm) { return GetTextMetricsA(hDC, &tm); }
  BOOL TextJustification(int extra, int count) { return SetTextJustification(hDC, extra, count); }
  DWORD MapperFlags(DWORD flags) { return SetMapperFlags(hDC, flags); }
  int ExcludeClipRect(TRect& r) { return ::ExcludeClipRect(hDC, r.left, r.top, r.right, r.bottom); }
  int IntersectClipRect(TRect r) { return ::IntersectClipRect(hDC, r.left, r.top, r.right, r.bottom); }
  int OffsetClipRegion(int x, int y) { return OffsetClipRgn(hDC, x, y); }
  int GetClipBox(TRect& r) { return ::GetClipBox(hDC, &r); }
  int ExcludeUpdateRegion(TWin* w) { return ExcludeUpdateRgn(hDC, w ? w->hWnd : nullptr); }
  BOOL PtVisible(int x, int y) { return ::PtVisible(hDC, x, y); }
  BOOL RectVisible(TRect r) { return ::RectVisible(hDC, &r); }
  // In these pairs the form without argument reads a setting, and the other sets it and returns
  // the previous value, so a caller can put it back.
  COLORREF BkColor() { return GetBkColor(hDC); }
  COLORREF BkColor(COLORREF c) { return SetBkColor(hDC, c); }
  int BkMode() { return GetBkMode(hDC); }
  int BkMode(int m) { return SetBkMode(hDC, m); }
  int FillMode() { return GetPolyFillMode(hDC); }
  int FillMode(int m) { return SetPolyFillMode(hDC, m); }
  int MapMode() { return GetMapMode(hDC); }
  int MapMode(int m) { return SetMapMode(hDC, m); }
  int ROP2() { return GetROP2(hDC); }
  int ROP2(int m) { return SetROP2(hDC, m); }
  int StretchBltMode() { return GetStretchBltMode(hDC); }
  int StretchBltMode(int m) { return SetStretchBltMode(hDC, m); }
  UINT TextAlign() { return GetTextAlign(hDC); }
  UINT TextAlign(WORD a) { return SetTextAlign(hDC, a); }
  COLORREF TextColor() { return GetTextColor(hDC); }
  COLORREF TextColor(COLORREF c) { return SetTextColor(hDC, c); }
  TPoint BrushOrg() {
    POINT p{0, 0};
    GetBrushOrgEx(hDC, &p);
    return p;
  }
  TPoint BrushOrg(int x, int y) {
    POINT p{0, 0};
    SetBrushOrgEx(hDC, x, y, &p);
    return p;
  }
  TPoint BrushOrg(TPoint p) { return BrushOrg(p.x, p.y); }
  TPoint ViewportOrg();
  TPoint ViewportOrg(int x, int y);
  TPoint ViewportOrg(TPoint p) { return ViewportOrg(p.x, p.y); }
  TPoint ViewportExt();
  TPoint ViewportExt(int x, int y);
  TPoint ViewportExt(TPoint p) { return ViewportExt(p.x, p.y); }
  TPoint WindowOrg();
  TPoint WindowOrg(int x, int y);
  TPoint WindowOrg(TPoint p) { return WindowOrg(p.x, p.y); }
  TPoint WindowExt();
  TPoint WindowExt(int x, int y);
  TPoint WindowExt(TPoint p) { return WindowExt(p.x, p.y); }
  TPoint AspectRatio() {
    SIZE s{0, 0};
    GetAspectRatioFilterEx(hDC, &s);
    return TPoint(s.cx, s.cy);
  }
  TPoint GetDCOrg() {
    POINT p{0, 0};
    GetDCOrgEx(hDC, &p);
    return p;
  }
  COLORREF Pixel(int x, int y) { return GetPixel(hDC, x, y); }
  // Unlike the setters above, this returns the colour actually painted, not the one replaced.
  COLORREF Pixel(int x, int y, COLORREF c) { return SetPixel(hDC, x, y, c); }
  COLORREF NearestColor(COLORREF c) { return GetNearestColor(hDC, c); }
  UINT RealizePalette() { return ::RealizePalette(hDC); }
  BOOL UpdateColors() { return ::UpdateColors(hDC); }
  // Save returns a level to hand to Restore; -1 there means the latest. Restoring a level drops
  // those saved after it. Both act on the GDI side only, leaving this object's fields unchanged.
  int Save() { return SaveDC(hDC); }
  BOOL Restore(int saved) { return RestoreDC(hDC, saved); }

 protected:
  // For derived classes that get their handle in the constructor body: Init runs with null here
  // and again with the real handle, as in TWinDC, so it must bear being called twice.
  TDC() { Init(nullptr); }
  void Init(HDC dc);
  void Done();
};

class TWinDC : public TDC {
 public:
  // Kept because ReleaseDC needs the window as well as the handle.
  HWND hWnd;
  explicit TWinDC(HWND window) : hWnd(window) { Init(GetDC(window)); }
  // Without a window, GetDC(null) yields the context of the whole screen.
  explicit TWinDC(TWin* win) : TWinDC(win ? win->hWnd : HWND(nullptr)) {}
  ~TWinDC() override;

 protected:
  TWinDC() : hWnd(nullptr) {}
};

class TNCWinDC : public TWinDC {
 public:
  explicit TNCWinDC(TWin* win);
};

class TPaintDC : public TDC {
 public:
  PAINTSTRUCT ps;
  HWND hWnd;
  explicit TPaintDC(HWND window) { InitWnd(window); }
  explicit TPaintDC(TWin* win) { InitWnd(win ? win->hWnd : nullptr); }
  ~TPaintDC() override;
  void GetPaintRect(TRect& r) const { r = ps.rcPaint; }
  // Nonzero means the background still has to be erased by the painting code, not that it has
  // been.
  int BkRedrawn() const { return ps.fErase; }

 private:
  void InitWnd(HWND window);
};

class TMemDC : public TDC {
 public:
  TBitMap bitmap;
  HBITMAP hOldBitmap;
  TMemDC(TDC* like, TBitMap* bitmap);
  TMemDC(TDC* like, TRect& area, int monochrome);
  ~TMemDC() override;
  // Declaring Select here hides the base overloads, so the using line brings those for pens,
  // brushes and the rest back; for bitmaps these two win over the empty ones.
  void Select(TBitMap* bm);
  void Select(TBitMap& bm) { Select(&bm); }
  using TDC::Select;
  int Obtain(TBitMap* bm);
  int Obtain(TBitMap& bm) { return Obtain(&bm); }
  using TDC::Obtain;
};

class TCrtDC : public TDC {
 public:
  TCrtDC() : TDC(CreateDCA("DISPLAY", nullptr, nullptr, nullptr)) {}

 protected:
  explicit TCrtDC(HDC dc) : TDC(dc) {}
};
