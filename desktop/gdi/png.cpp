// PNG dumps of device contexts and pixel buffers, for looking at a drawing.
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

namespace kivo::ui {

// Reads what a DC shows into a list of 0xRRGGBB pixels, row by row from the top, and writes it as
// a 24-bit PNG. The lock is held just while the pixels are copied, so compression and file output
// do not hold up drawing. A DC without a surface gives false.
bool dumpPng(HDC h, const std::string& path) {
  std::vector<uint32_t> px;
  int w, ht;
  {
    std::lock_guard<std::recursive_mutex> lock(gdiMutex);
    DeviceContext* dc = dcOf(h);
    if (!dc) return false;
    Canvas c(*dc);
    if (!c.ok()) return false;
    // A memory DC is dumped at the full size of its bitmap, other DCs over their bounds.
    RECT area = dc->kind == DCKind::Memory ? RECT{0, 0, c.s->w, c.s->h} : dc->bounds;
    w = area.right - area.left;
    ht = area.bottom - area.top;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x) {
        // The clip region is not applied; a point off the surface becomes black.
        COLORREF v = c.s->inside(x + dc->origin.x, y + dc->origin.y) ? c.get(x, y) : 0;
        px.push_back(uint32_t(GetRValue(v)) << 16 | uint32_t(GetGValue(v)) << 8 | GetBValue(v));
      }
  }
  return writePng(path, w, ht, px);
}

bool writePng(const std::string& path, int w, int ht, const std::vector<uint32_t>& px) {
  // Negative sizes are ruled out first, as the casts to size_t would turn them into huge values.
  if (w < 0 || ht < 0 || px.size() != size_t(w) * size_t(ht)) return false;
  std::vector<unsigned char> raw;
  for (int y = 0; y < ht; ++y) {
    // Each PNG row starts with a filter type; 0 means that the bytes are stored unfiltered.
    raw.push_back(0);
    for (int x = 0; x < w; ++x) {
      uint32_t v = px[size_t(y) * w + x];
      raw.push_back((unsigned char)(v >> 16));
      raw.push_back((unsigned char)(v >> 8));
      raw.push_back((unsigned char)v);
    }
  }
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<unsigned char> z(size);
  // On input size is the room in z, on return the length used. Compressing before the file is
  // opened means that a failure here leaves an existing file untouched.
  if (compress(z.data(), &size, raw.data(), uLong(raw.size())) != Z_OK) return false;
  z.resize(size);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  auto be = [](std::vector<unsigned char>& v, uint32_t n) {
    for (int s = 24; s >= 0; s -= 8) v.push_back((unsigned char)(n >> s));
  };
  auto chunk = [&](const char* type, const std::vector<unsigned char>& data) {
    std::vector<unsigned char> out;
    be(out, uint32_t(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The checksum covers the type and the data but not the length, hence the skipped 4 bytes.
    uint32_t crc = uint32_t(crc32(0, out.data() + 4, uInt(out.size() - 4)));
    be(out, crc);
    std::fwrite(out.data(), 1, out.size(), f);
  };
  static const unsigned char sig[] = {137, 80, 78, 71, 13, 10, 26, 10};
  std::fwrite(sig, 1, 8, f);
  std::vector<unsigned char> ihdr;
  be(ihdr, uint32_t(w));
  be(ihdr, uint32_t(ht));
  // Eight bits per channel, colour type 2 (RGB without alpha), then the standard compression and
  // filter methods and no interlacing.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", z);
  chunk("IEND", {});
  return std::fclose(f) == 0;
}

}  // namespace kivo::ui
