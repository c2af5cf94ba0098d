#include "ruvo/gdiobj.h"

#include <cstdio>
#include <cstring>
#include <memory>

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
TBitMap::TBitMap(int id) : TBitMap(MAKEINTRESOURCEA(id)) {}
TBitMap::TBitMap(TDC* dc, int cx, int cy) : TGdiObj(CreateCompatibleBitmap(dc ? dc->hDC : nullptr, cx, cy), 1) {}

void TBitMap::Done() {
  if (bOwner && hObject) DeleteObject(hObject);
  hObject = nullptr;
  bOwner = 0;
}

TPoint TBitMap::Extent() const {
  SIZE s{0, 0};
  GetBitmapDimensionEx(GetHandle(), &s);
  return TPoint(s.cx, s.cy);
}

TPoint TBitMap::Extent(TPoint size) {
  SIZE old{0, 0};
  SetBitmapDimensionEx(GetHandle(), size.x, size.y, &old);
  return TPoint(old.cx, old.cy);
}

namespace {
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
}  // namespace

TFileBitMap::TFileBitMap(const char* path, HDC dc) {
  if (!path || !*path) return;
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path, "rb"));
  if (!f) return;
  std::fseek(f.get(), 0, SEEK_END);
  long fileSize = std::ftell(f.get());
  std::rewind(f.get());
  BITMAPFILEHEADER fh;
  BITMAPINFOHEADER ih;
  if (std::fread(&fh, 1, sizeof fh, f.get()) != sizeof fh || fh.bfType != 19778) return;
  if (std::fread(&ih, 1, sizeof ih, f.get()) != sizeof ih || ih.biSize != 40) return;
  int bits = ih.biBitCount;
  if ((bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) || ih.biWidth <= 0 || ih.biHeight == 0 ||
      ih.biWidth > 32768 || ih.biHeight > 32768 || ih.biHeight < -32768)
    return;
  size_t table = bits <= 8 ? (size_t(1) << bits) * sizeof(RGBQUAD) : 0;
  auto* info = static_cast<BITMAPINFO*>(std::calloc(1, sizeof ih + table + sizeof(RGBQUAD)));
  std::memcpy(&info->bmiHeader, &ih, sizeof ih);
  if (table && std::fread(info->bmiColors, 1, table, f.get()) != table) {
    std::free(info);
    return;
  }
  // The declared sizes must agree with the file: the bits lie inside it
  // and hold every row the header announces.
  size_t stride = ((size_t(ih.biWidth) * bits + 31) / 32) * 4;
  size_t need = stride * size_t(ih.biHeight < 0 ? -ih.biHeight : ih.biHeight);
  if (fh.bfOffBits < sizeof fh + sizeof ih + table || fh.bfSize > DWORD(fileSize) || fh.bfOffBits >= fh.bfSize ||
      fh.bfSize - fh.bfOffBits < need || std::fseek(f.get(), long(fh.bfOffBits), SEEK_SET) != 0) {
    std::free(info);
    return;
  }
  size_t count = fh.bfSize - fh.bfOffBits;
  auto* data = static_cast<unsigned char*>(std::malloc(count));
  if (!data || std::fread(data, 1, count, f.get()) != count) {
    std::free(info);
    std::free(data);
    return;
  }
  pBitmapInfo = info;
  pBits = data;
  Init(CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, pBits, info, DIB_RGB_COLORS), 1);
}

TFileBitMap::~TFileBitMap() {
  std::free(pBitmapInfo);
  std::free(pBits);
}
