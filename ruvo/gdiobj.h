// Drawing objects: each holds one handle, whether it deletes it, and the
// device contexts it is selected in, so that neither side ever ends with a
// foreign object still selected.
#pragma once
#include "desktop/gdi/gdi.h"
#include "ruvo/geometry.h"

class TDC;

// The base of the handle wrappers. Construction and Done are protected, so a derived class decides
// when the handle goes: its own destructor must call Done, while its Unselect can still be
// reached.
class TGdiObj {
  // These need the private Link, Unlink and Linked to keep the record in step with what is
  // selected.
  friend class TDC;
  friend class TMemDC;
  friend struct TDCLinks;

 public:
  HGDIOBJ hObject;
  int bOwner;  // 1: deletes the handle; a copy never does
  // Null marks a free slot. Unlink leaves gaps and Link fills the first one, so the order means
  // nothing.
  TDC* pLinkedDCs[4];

  // Releases nothing: at this point a virtual call would reach only the empty Unselect below, and
  // the contexts would keep the object.
  virtual ~TGdiObj() {}
  virtual void Unselect(TDC*) {}
  HGDIOBJ GetHandle() const { return hObject; }
  HGDIOBJ operator()() const { return hObject; }

 protected:
  TGdiObj() { Init(nullptr, 0); }
  TGdiObj(HGDIOBJ h, int owner) { Init(h, owner); }
  // The copy starts with no linked contexts and without ownership, so it must not be used after
  // the owner has deleted the handle.
  TGdiObj(const TGdiObj& o) { *this = o; }
  TGdiObj& operator=(const TGdiObj& o);
  void Init(HGDIOBJ h, int owner);
  // Unlike Init, this leaves the linked contexts as they are. It does not delete the handle held
  // before.
  void Set(HGDIOBJ h, int owner) { hObject = h, bOwner = owner; }
  // Borrows the handle; a null source leaves this object empty.
  void Copy(TGdiObj* o) { Set(o ? o->hObject : nullptr, 0); }
  // Not virtual: the class whose destructor calls it picks the version, and TBitMap has its own.
  void Done();

 private:
  void Link(TDC* dc);
  void Unlink(TDC* dc);
  bool Linked(TDC* dc) const;
};

class TPen : public TGdiObj {
 public:
  TPen() {}
  TPen(HPEN h, int owner) : TGdiObj(h, owner) {}
  // Stock objects belong to the system, hence owner 0.
  explicit TPen(int stockId) : TGdiObj(GetStockObject(stockId), 0) {}
  // Colour comes first here but last in CreatePen; both numbers after it are plain ints, so
  // swapping them would compile.
  TPen(COLORREF color, int style, int width) : TGdiObj(CreatePen(style, width, color), 1) {}
  explicit TPen(LOGPEN* pen) : TGdiObj(CreatePenIndirect(pen), 1) {}
  TPen(const TPen& o) : TGdiObj(o) {}
  TPen& operator=(const TPen& o) { TGdiObj::operator=(o); return *this; }
  // Has to be repeated in each derived class, because the base destructor does not call Done.
  ~TPen() override { Done(); }
  void Unselect(TDC* dc) override;
  // Hides the base version to give the typed handle; through a TGdiObj reference the untyped one
  // is called.
  HPEN GetHandle() const { return HPEN(hObject); }
  HPEN operator()() const { return HPEN(hObject); }
  int GetObjectA(LOGPEN& out) const { return ::GetObjectA(hObject, sizeof out, &out); }
};

class TBrush : public TGdiObj {
 public:
  TBrush() {}
  TBrush(HBRUSH h, int owner) : TGdiObj(h, owner) {}
  // A bare handle is borrowed; the two-argument form can hand over ownership.
  explicit TBrush(HBRUSH h) : TGdiObj(h, 0) {}
  // The argument's type picks the meaning: TBrush(0) is stock object 0, the white brush, while
  // TBrush(COLORREF(0)) creates a solid black one.
  explicit TBrush(int stockId) : TGdiObj(GetStockObject(stockId), 0) {}
  explicit TBrush(COLORREF color) : TGdiObj(CreateSolidBrush(color), 1) {}
  TBrush(COLORREF color, int hatch) : TGdiObj(CreateHatchBrush(hatch, color), 1) {}
  TBrush(WORD style, COLORREF color, int hatch);
  explicit TBrush(LOGBRUSH* brush) : TGdiObj(CreateBrushIndirect(brush), 1) {}
  TBrush(const TBrush& o) : TGdiObj(o) {}
  TBrush& operator=(const TBrush& o) { TGdiObj::operator=(o); return *this; }
  ~TBrush() override { Done(); }
  void Unselect(TDC* dc) override;
  HBRUSH GetHandle() const { return HBRUSH(hObject); }
  HBRUSH operator()() const { return HBRUSH(hObject); }
  int GetObjectA(LOGBRUSH& out) const { return ::GetObjectA(hObject, sizeof out, &out); }
  BOOL Unrealize() { return UnrealizeObject(hObject); }
};

class TFont : public TGdiObj {
 public:
  TFont() {}
  TFont(HFONT h, int owner) : TGdiObj(h, owner) {}
  explicit TFont(int stockId) : TGdiObj(GetStockObject(stockId), 0) {}
  explicit TFont(LOGFONTA* font) : TGdiObj(CreateFontIndirectA(font), 1) {}
  TFont(const TFont& o) : TGdiObj(o) {}
  TFont& operator=(const TFont& o) { TGdiObj::operator=(o); return *this; }
  ~TFont() override { Done(); }
  void Unselect(TDC* dc) override;
  HFONT GetHandle() const { return HFONT(hObject); }
  HFONT operator()() const { return HFONT(hObject); }
  int GetObjectA(LOGFONTA& out) const { return ::GetObjectA(hObject, sizeof out, &out); }
};

class TPalette : public TGdiObj {
 public:
  // A cached count, not read from the handle on construction: a palette wrapped from an HPALETTE
  // starts at 0, one made from a LOGPALETTE at its palNumEntries.
  UINT nEntries = 0;
  TPalette() {}
  TPalette(HPALETTE h, int owner) : TGdiObj(h, owner) {}
  explicit TPalette(LOGPALETTE* p) : TGdiObj(CreatePalette(p), 1), nEntries(p ? p->palNumEntries : 0) {}
  TPalette(const TPalette& o) : TGdiObj(o), nEntries(o.nEntries) {}
  TPalette& operator=(const TPalette& o) {
    TGdiObj::operator=(o);
    nEntries = o.nEntries;
    return *this;
  }
  ~TPalette() override { Done(); }
  void Unselect(TDC* dc) override;
  HPALETTE GetHandle() const { return HPALETTE(hObject); }
  HPALETTE operator()() const { return HPALETTE(hObject); }
  UINT Entries() { return nEntries = UINT(::GetObjectA(hObject, 0, nullptr)); }
  BOOL Resize(UINT n) {
    BOOL ok = ResizePalette(GetHandle(), n);
    Entries();
    return ok;
  }
  UINT NearestPaletteIndex(COLORREF c) { return GetNearestPaletteIndex(GetHandle(), c); }
  UINT GetEntries(UINT start, UINT count, PALETTEENTRY* e) { return GetPaletteEntries(GetHandle(), start, count, e); }
  UINT SetEntries(UINT start, UINT count, PALETTEENTRY* e) { return SetPaletteEntries(GetHandle(), start, count, e); }
  BOOL Animate(UINT start, UINT count, PALETTEENTRY* e) { return AnimatePalette(GetHandle(), start, count, e); }
};

class TBitMap : public TGdiObj {
  friend class TMemDC;

 public:
  TBitMap() {}
  TBitMap(HBITMAP h, int owner) : TGdiObj(h, owner) {}
  explicit TBitMap(const char* name);
  explicit TBitMap(int id);
  TBitMap(HINSTANCE module, int id) : TGdiObj(LoadBitmapA(module, MAKEINTRESOURCEA(id)), 1) {}
  explicit TBitMap(BITMAP* bm) : TGdiObj(CreateBitmapIndirect(bm), 1) {}
  TBitMap(TDC* dc, int cx, int cy);
  TBitMap(const TBitMap& o) : TGdiObj(o) {}
  TBitMap& operator=(const TBitMap& o) { TGdiObj::operator=(o); return *this; }
  // Picks TBitMap's Done, which goes through no linked contexts.
  ~TBitMap() override { Done(); }
  HBITMAP GetHandle() const { return HBITMAP(hObject); }
  HBITMAP operator()() const { return HBITMAP(hObject); }
  int GetObjectA(BITMAP& out) const { return ::GetObjectA(hObject, sizeof out, &out); }
  LONG GetBits(void* bits, long count) { return GetBitmapBits(GetHandle(), LONG(count), bits); }
  LONG SetBits(void* bits, DWORD count) { return SetBitmapBits(GetHandle(), count, bits); }
  TPoint Extent() const;
  TPoint Extent(TPoint size);

 protected:
  // Bitmaps are never linked: they only delete an owned handle.
  void Done();
};

// A bitmap read from a bitmap file, every size and offset checked against
// the file.
class TFileBitMap : public TBitMap {
 public:
  // Both blocks are owned copies from malloc, and both stay null when the file is refused. They
  // can be set while the handle is null, if creating the bitmap failed, so test the handle before
  // drawing.
  BITMAPINFO* pBitmapInfo = nullptr;
  unsigned char* pBits = nullptr;
  TFileBitMap() {}
  TFileBitMap(const char* path, HDC dc);
  // A copy would free the same two blocks a second time.
  TFileBitMap(const TFileBitMap&) = delete;
  TFileBitMap& operator=(const TFileBitMap&) = delete;
  ~TFileBitMap() override;
};

// Unselect is not overridden, so Done selects nothing back for a region; it clears the slots and
// deletes an owned handle.
class TRegion : public TGdiObj {
 public:
  TRegion() {}
  TRegion(HRGN h, int owner) : TGdiObj(h, owner) {}
  explicit TRegion(RECT& r) : TGdiObj(CreateRectRgnIndirect(&r), 1) {}
  TRegion(POINT* points, int count, int fillMode) : TGdiObj(CreatePolygonRgn(points, count, fillMode), 1) {}
  TRegion(const TRegion& o) : TGdiObj(o) {}
  TRegion& operator=(const TRegion& o) { TGdiObj::operator=(o); return *this; }
  ~TRegion() override { Done(); }
  HRGN GetHandle() const { return HRGN(hObject); }
  HRGN operator()() const { return HRGN(hObject); }
};
