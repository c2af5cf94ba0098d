/*
 * Keeps handles and device contexts consistent with each other. Link and Unlink record where an
 * object is selected; Done goes through that record, has the derived class's Unselect put the
 * initial object back in each context, and only then deletes an owned handle. Bitmaps skip the
 * record and use their own Done.
 */
#include "ruvo/gdiobj.h"

#include <cstdlib>
#include <cstring>

#include "desktop/kernel/bmpfile.h"

#include "ruvo/app.h"
#include "ruvo/dc.h"

TGdiObj& TGdiObj::operator=(const TGdiObj& o) {
  // A copy shares the handle but never deletes it: only the object that
  // made the handle (or was given it as owner) does.
  hObject = o.hObject;
  bOwner = 0;
  for (int i = 0; i < 4; ++i) pLinkedDCs[i] = nullptr;
  return *this;
}

void TGdiObj::Init(HGDIOBJ h, int owner) {
  hObject = h;
  bOwner = owner;
  for (auto& dc : pLinkedDCs) dc = nullptr;
}

void TGdiObj::Link(TDC* dc) {
  // A context selected twice takes one slot, so one Unlink is enough to forget it.
  if (Linked(dc)) return;
  for (auto& slot : pLinkedDCs)
    if (!slot) {
      slot = dc;
      return;
    }
}

void TGdiObj::Unlink(TDC* dc) {
  for (auto& slot : pLinkedDCs)
    if (slot == dc) slot = nullptr;
}

bool TGdiObj::Linked(TDC* dc) const {
  for (auto* slot : pLinkedDCs)
    if (slot == dc) return true;
  return false;
}

// Every device context still holding the object gets its initial object
// back before the handle goes.
void TGdiObj::Done() {
  for (auto* dc : pLinkedDCs)
    if (dc) Unselect(dc);
  for (auto& slot : pLinkedDCs) slot = nullptr;
  if (bOwner && hObject) DeleteObject(hObject);
  // With handle and owner flag cleared, a second Done deletes nothing.
  hObject = nullptr;
  bOwner = 0;
}

void TPen::Unselect(TDC* dc) { dc->Select(static_cast<TPen*>(nullptr)); }
void TBrush::Unselect(TDC* dc) { dc->Select(static_cast<TBrush*>(nullptr)); }
void TFont::Unselect(TDC* dc) { dc->Select(static_cast<TFont*>(nullptr)); }
void TPalette::Unselect(TDC* dc) { dc->Select(static_cast<TPalette*>(nullptr), 0); }

TBrush::TBrush(WORD style, COLORREF color, int hatch) {
  LOGBRUSH lb{style, color, UINT_PTR(hatch)};
  Init(CreateBrushIndirect(&lb), 1);
}

TBitMap::TBitMap(const char* name)
    : TGdiObj(LoadBitmapA(TApp::TheApp ? TApp::TheApp->hInst : nullptr, name), 1) {}
// The id travels inside the pointer value, so the name constructor must hand it on without reading
// it as text.
TBitMap::TBitMap(int id) : TBitMap(MAKEINTRESOURCEA(id)) {}
TBitMap::TBitMap(TDC* dc, int cx, int cy) : TGdiObj(CreateCompatibleBitmap(dc ? dc->hDC : nullptr, cx, cy), 1) {}

void TBitMap::Done() {
  if (bOwner && hObject) DeleteObject(hObject);
  hObject = nullptr;
  bOwner = 0;
}

TPoint TBitMap::Extent() const {
  // These are the dimensions stored by the other Extent, not the pixel size; they stay 0, 0 until
  // someone sets them.
  SIZE s{0, 0};
  GetBitmapDimensionEx(GetHandle(), &s);
  return TPoint(s.cx, s.cy);
}

TPoint TBitMap::Extent(TPoint size) {
  SIZE old{0, 0};
  SetBitmapDimensionEx(GetHandle(), size.x, size.y, &old);
  return TPoint(old.cx, old.cy);
}

// Loads nothing unless the whole file agrees with its headers.
TFileBitMap::TFileBitMap(const char* path, HDC dc) {
  if (!path || !*path) return;
  kivo::ui::BitmapFile file;
  if (!kivo::ui::readBitmapFile(path, &file, nullptr)) return;
  auto* info = static_cast<BITMAPINFO*>(std::malloc(file.info.size()));
  auto* data = static_cast<unsigned char*>(std::malloc(file.bits.size()));
  if (!info || !data) {
    // Either allocation may be the one that failed; free accepts null.
    std::free(info);
    std::free(data);
    return;
  }
  std::memcpy(info, file.info.data(), file.info.size());
  std::memcpy(data, file.bits.data(), file.bits.size());
  pBitmapInfo = info;
  pBits = data;
  // CBM_INIT copies the pixels into the new bitmap, which is why the destructor may free pBits
  // before the base class deletes the handle.
  Init(CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, pBits, info, DIB_RGB_COLORS), 1);
}

TFileBitMap::~TFileBitMap() {
  std::free(pBitmapInfo);
  std::free(pBits);
}
