// What the X tests of the launcher read off the screen: parts of it as
// pixels, and where a text shows in them, drawn in the fonts the program
// draws with.
#pragma once
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "desktop/gdi/gdi.h"
#include "desktop/user.h"

namespace kivo::test {

// A part of the screen as 0x00RRGGBB pixels.
struct Shot {
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int cx, int cy) const { return px[size_t(cy) * w + cx]; }
};

inline uint32_t rgbOf(COLORREF c) { return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c); }

// Where a text shows in a picture, as the centre of its ink: the pixels of
// the ink colour match, one for one, the same text drawn here in the same
// font by the layer's FreeType path.
inline std::optional<POINT> findText(const Shot& shot, const std::string& text, HFONT font, COLORREF ink) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &size);
  HBITMAP bm = CreateBitmap(size.cx, size.cy, 1, 32, nullptr);
  HGDIOBJ oldBm = SelectObject(dc, bm);
  PatBlt(dc, 0, 0, size.cx, size.cy, WHITENESS);
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  TextOutA(dc, 0, 0, text.c_str(), int(text.size()));
  std::vector<std::pair<int, int>> inkAt, paperAt;
  int left = size.cx, right = -1, top = size.cy, bottom = -1;
  for (int y = 0; y < size.cy; ++y)
    for (int x = 0; x < size.cx; ++x)
      if ((GetPixel(dc, x, y) & 0xFFFFFF) == 0) {
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) ((GetPixel(dc, x, y) & 0xFFFFFF) == 0 ? inkAt : paperAt).emplace_back(x, y);
  SelectObject(dc, oldBm);
  SelectObject(dc, oldFont);
  DeleteObject(bm);
  DeleteDC(dc);
  if (inkAt.empty()) return std::nullopt;
  uint32_t want = rgbOf(ink);
  for (int oy = -top; oy + bottom < shot.h; ++oy)
    for (int ox = -left; ox + right < shot.w; ++ox) {
      bool same = true;
      for (auto [x, y] : inkAt)
        if (shot.at(ox + x, oy + y) != want) {
          same = false;
          break;
        }
      for (size_t i = 0; same && i < paperAt.size(); ++i)
        same = shot.at(ox + paperAt[i].first, oy + paperAt[i].second) != want;
      if (same) return POINT{shot.x + ox + (left + right) / 2, shot.y + oy + (top + bottom) / 2};
    }
  return std::nullopt;
}

// The fonts the program draws with: the stock one of menus and the one its
// dialog resources name.
inline HFONT menuFont() { return HFONT(GetStockObject(SYSTEM_FONT)); }
inline HFONT dialogFont() {
  static HFONT font = [] {
    LOGFONTA lf{};
    lf.lfHeight = -8 * 96 / 72;
    lf.lfWeight = 400;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    return CreateFontIndirectA(&lf);
  }();
  return font;
}

}  // namespace kivo::test
