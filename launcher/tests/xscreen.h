// What the X tests of the launcher read off the screen: parts of it as
// pixels, and where a text shows in them, drawn in the fonts the program
// draws with.
#pragma once
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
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

// A text drawn here in a font by the layer's FreeType path: the places of
// its ink and of the paper between, within the ink's box.
struct Ink {
  std::vector<std::pair<int, int>> ink, paper;
  int width = 0, height = 0;
};

inline Ink inkOf(const std::string& text, HFONT font) {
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
  int left = size.cx, right = -1, top = size.cy, bottom = -1;
  for (int y = 0; y < size.cy; ++y)
    for (int x = 0; x < size.cx; ++x)
      if ((GetPixel(dc, x, y) & 0xFFFFFF) == 0)
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  Ink out;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x)
      ((GetPixel(dc, x, y) & 0xFFFFFF) == 0 ? out.ink : out.paper).emplace_back(x - left, y - top);
  out.width = right - left + 1, out.height = bottom - top + 1;
  SelectObject(dc, oldBm);
  SelectObject(dc, oldFont);
  DeleteObject(bm);
  DeleteDC(dc);
  return out;
}

// Where a text shows in a picture, as the centre of its ink: the pixels of
// the ink colour match its ink one for one, and none of its paper. Where a
// paper colour is given, most of the paper is of it too: a button's label
// on its face, not the same letters in a field's text (a folder's random
// name may hold "OK").
inline std::optional<POINT> findText(const Shot& shot, const Ink& text, COLORREF ink,
                                     std::optional<COLORREF> paper = std::nullopt) {
  if (text.ink.empty()) return std::nullopt;
  const uint32_t want = rgbOf(ink);
  const uint32_t face = paper ? rgbOf(*paper) : 0;
  for (int oy = 0; oy + text.height <= shot.h; ++oy)
    for (int ox = 0; ox + text.width <= shot.w; ++ox) {
      bool same = true;
      for (size_t i = 0; same && i < text.ink.size(); ++i)
        same = shot.at(ox + text.ink[i].first, oy + text.ink[i].second) == want;
      size_t onFace = 0;
      for (size_t i = 0; same && i < text.paper.size(); ++i) {
        const uint32_t px = shot.at(ox + text.paper[i].first, oy + text.paper[i].second);
        same = px != want;
        onFace += paper && px == face;
      }
      if (same && paper && onFace * 2 < text.paper.size()) same = false;
      if (same) return POINT{shot.x + ox + text.width / 2, shot.y + oy + text.height / 2};
    }
  return std::nullopt;
}

inline std::optional<POINT> findText(const Shot& shot, const std::string& text, HFONT font, COLORREF ink,
                                     std::optional<COLORREF> paper = std::nullopt) {
  return findText(shot, inkOf(text, font), ink, paper);
}

// The fonts the program draws with: the stock one of menus and the one its
// dialog resources name ("font 8"), at a resolution (the caller deletes
// it) or, kept, at 96 dots per inch.
inline HFONT menuFont() { return HFONT(GetStockObject(SYSTEM_FONT)); }
inline HFONT dialogFont(int dpi) {
  LOGFONTA lf{};
  lf.lfHeight = -8 * dpi / 72;
  lf.lfWeight = 400;
  std::strcpy(lf.lfFaceName, "DejaVu Sans");
  return CreateFontIndirectA(&lf);
}
inline HFONT dialogFont() {
  static HFONT font = dialogFont(96);
  return font;
}

// Where the thumb of the upright scroll bar of a picture sits: the middle
// of the rows that are not track in the column with the most track pixels
// (the upright bar's track is the longest run of the track colour there
// is); -1 without one.
inline std::pair<int, int> thumbOfUprightBar(const Shot& shot) {
  const uint32_t track = rgbOf(GetSysColor(COLOR_SCROLLBAR));
  int column = -1, most = 0;
  for (int x = 0; x < shot.w; ++x) {
    int n = 0;
    for (int y = 0; y < shot.h; ++y) n += shot.at(x, y) == track;
    if (n > most) most = n, column = x;
  }
  if (column < 0) return {-1, -1};
  int first = -1, last = -1;
  for (int y = 0; y < shot.h; ++y)
    if (shot.at(column, y) == track) last = y, first = first < 0 ? y : first;
  long sum = 0, n = 0;
  for (int y = first; y <= last; ++y)
    if (shot.at(column, y) != track) sum += y, ++n;
  if (!n) return {-1, -1};
  return {column, int(sum / n)};
}

}  // namespace kivo::test
