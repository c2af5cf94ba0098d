// Bitmaps: created, loaded from module resources, read and written.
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

// Only one plane of 1 or 32 bits is accepted. The area is computed in 64 bits, so large sides
// cannot overflow the test; 8192 by 8192 is just within the limit. A side of zero passes.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits, const void* data) {
  if (width < 0 || height < 0 || planes != 1 || (bits != 1 && bits != 32) || width * int64_t(height) > (1 << 26))
    return nullptr;
  GDI_LOCK;
  Object o{Kind::Bitmap};
  o.bitmap = std::make_shared<Surface>(width, height, bits == 1);
  HBITMAP h = HBITMAP(addObject(o));
  // SetBitmapBits takes the lock again while it is held here, so the lock has to be recursive. The
  // count assumes rows padded to 16 bits: a monochrome row of 17 pixels takes 4 bytes.
  if (data) SetBitmapBits(h, DWORD(((width * bits + 15) / 16) * 2 * height), data);
  return h;
}

HBITMAP CreateBitmapIndirect(const BITMAP* b) {
  return b ? CreateBitmap(b->bmWidth, b->bmHeight, b->bmPlanes, b->bmBitsPixel, b->bmBits) : nullptr;
}

HBITMAP CreateCompatibleBitmap(HDC h, int width, int height) {
  bool mono = false;
  {
    WITH_DC(h, nullptr);
    Surface* s = target(*dc);
    // Monochrome only for a memory DC whose selected bitmap is monochrome; a DC without a surface
    // gets 32 bits.
    mono = dc->kind == DCKind::Memory && s && s->mono;
  }
  return CreateBitmap(width, height, 1, mono ? 1 : 32, nullptr);
}

// Device-independent rows bottom-up (a negative height: top-down), each
// padded to 4 bytes; 1, 4 and 8 bits index the colour table.
HBITMAP CreateDIBitmap(HDC, const BITMAPINFOHEADER* hdr, DWORD init, const void* bits, const BITMAPINFO* info, UINT) {
  if (!hdr || hdr->biSize < sizeof(BITMAPINFOHEADER) || hdr->biWidth <= 0 || hdr->biHeight == 0 ||
      hdr->biCompression != BI_RGB)
    return nullptr;
  int w = hdr->biWidth, h = std::abs(hdr->biHeight), bpp = hdr->biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return nullptr;
  // The bitmap has 32 bits a pixel whatever the depth of the input. Without CBM_INIT, pixel data
  // or a colour table that the depth needs, it is returned unfilled rather than refused.
  HBITMAP result = CreateBitmap(w, h, 1, 32, nullptr);
  if (!result || !(init & CBM_INIT) || !bits) return result;
  if (bpp <= 8 && !info) return result;
  GDI_LOCK;
  Surface& s = *object(result)->bitmap;
  // Five pixels at 24 bits are 120 bits, rounded up to four 32-bit words: 16 bytes a row.
  size_t stride = ((size_t(w) * bpp + 31) / 32) * 4;
  const auto* p = static_cast<const unsigned char*>(bits);
  for (int row = 0; row < h; ++row) {
    const unsigned char* line = p + stride * size_t(row);
    int y = hdr->biHeight > 0 ? h - 1 - row : row;
    for (int x = 0; x < w; ++x) {
      COLORREF c;
      if (bpp <= 8) {
        int perByte = 8 / bpp;
        // The leftmost pixel sits in the highest bits: at 4 bits a pixel, x = 0 shifts by 4 and x
        // = 1 by 0.
        int shift = (perByte - 1 - x % perByte) * bpp;
        int index = (line[x / perByte] >> shift) & ((1 << bpp) - 1);
        const RGBQUAD& q = info->bmiColors[index];
        c = RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
      } else {
        // Stored as blue, green, red; at 32 bits the fourth byte is skipped.
        const unsigned char* q = line + size_t(x) * (bpp / 8);
        c = RGB(q[2], q[1], q[0]);
      }
      s.put(x, y, c);
    }
  }
  return result;
}

// Module bitmaps are stored as bitmap files without their 14-byte header.
HBITMAP LoadBitmapA(HINSTANCE module, const char* name) {
  HRSRC r = FindResourceA(module, name, RT_BITMAP);
  if (!r) return nullptr;
  DWORD size = SizeofResource(module, r);
  const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, r)));
  if (size < sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPINFOHEADER hdr;
  std::memcpy(&hdr, data, sizeof hdr);
  // At 4 bits a pixel the table takes 16 entries of 4 bytes, so 64 bytes.
  size_t table = hdr.biBitCount <= 8 ? (size_t(1) << hdr.biBitCount) * 4 : 0;
  size_t stride = ((size_t(std::max<LONG>(hdr.biWidth, 0)) * hdr.biBitCount + 31) / 32) * 4;
  // A 16 by 16 picture at 4 bits needs 40 + 64 + 128 = 232 bytes; a shorter resource is refused
  // before any pixel is read.
  if (hdr.biSize != sizeof hdr || sizeof hdr + table + stride * size_t(std::abs(hdr.biHeight)) > size) return nullptr;
  return CreateDIBitmap(nullptr, &hdr, CBM_INIT, data + sizeof hdr + table,
                        reinterpret_cast<const BITMAPINFO*>(data), DIB_RGB_COLORS);
}

// Returns the number of bytes written. A monochrome copy may stop within a row, but a colour copy
// writes whole 4-byte pixels only, so a count of 10 gives 8.
LONG GetBitmapBits(HBITMAP h, LONG count, void* out) {
  GDI_LOCK;
  Object* o = object(h);
  if (!o || o->kind != Kind::Bitmap || !out) return 0;
  Surface& s = *o->bitmap;
  auto* p = static_cast<unsigned char*>(out);
  LONG n = 0;
  if (s.mono) {
    int stride = ((s.w + 15) / 16) * 2;
    for (int y = 0; y < s.h; ++y)
      for (int b = 0; b < stride && n < count; ++b, ++n) {
        // Bit 7 is the leftmost pixel. Bits past the bitmap's width are padding and stay 0.
        unsigned char v = 0;
        for (int k = 0; k < 8; ++k)
          if (b * 8 + k < s.w && s.get(b * 8 + k, y)) v |= 0x80 >> k;
        p[n] = v;
      }
    return n;
  }
  for (size_t i = 0; i < s.px.size() && n + 4 <= count; ++i, n += 4) {
    COLORREF c = s.px[i];
    p[n] = GetBValue(c), p[n + 1] = GetGValue(c), p[n + 2] = GetRValue(c), p[n + 3] = 0;
  }
  return n;
}

// Reads the layout that GetBitmapBits writes and returns the bytes consumed. Padding bits count as
// consumed but set nothing, and pixels beyond a short count keep their value.
LONG SetBitmapBits(HBITMAP h, DWORD count, const void* in) {
  GDI_LOCK;
  Object* o = object(h);
  if (!o || o->kind != Kind::Bitmap || !in) return 0;
  Surface& s = *o->bitmap;
  const auto* p = static_cast<const unsigned char*>(in);
  DWORD n = 0;
  if (s.mono) {
    int stride = ((s.w + 15) / 16) * 2;
    for (int y = 0; y < s.h; ++y)
      for (int b = 0; b < stride && n < count; ++b, ++n)
        for (int k = 0; k < 8; ++k)
          if (b * 8 + k < s.w) s.px[size_t(y) * s.w + b * 8 + k] = (p[n] & (0x80 >> k)) ? kWhite : 0;
    return LONG(n);
  }
  for (size_t i = 0; i < s.px.size() && n + 4 <= count; ++i, n += 4) s.px[i] = RGB(p[n + 2], p[n + 1], p[n]);
  return LONG(n);
}

BOOL GetBitmapDimensionEx(HBITMAP h, SIZE* size) {
  GDI_LOCK;
  Object* o = object(h);
  if (!o || o->kind != Kind::Bitmap || !size) return FALSE;
  *size = o->dimension;
  return TRUE;
}

BOOL SetBitmapDimensionEx(HBITMAP h, int cx, int cy, SIZE* old) {
  GDI_LOCK;
  Object* o = object(h);
  if (!o || o->kind != Kind::Bitmap) return FALSE;
  if (old) *old = o->dimension;
  // A stored note for GetBitmapDimensionEx alone: the surface keeps its size in pixels.
  o->dimension = SIZE{cx, cy};
  return TRUE;
}
