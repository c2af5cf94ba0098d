// Text: the built-in and outline fonts, text output, DrawText and metrics.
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

namespace kivo::ui::gdi {

// The built-in font, for tests that ask for it by the name "System": a 7 by
// 16 cell; a character shows as a box with a mark that depends on its code,
// enough to find text on a surface.
bool glyphPixel(unsigned char ch, int x, int y) {
  if (ch == ' ') return false;  // control characters show as a box
  // The box fills columns 1 to 5 and rows 3 to 12 of the cell, so a blank border stays around it
  // and neighbouring characters don't touch.
  int gx = x - 1, gy = y - 3;
  if (gx < 0 || gx > 4 || gy < 0 || gy > 9) return false;
  if (gx == 0 || gx == 4 || gy == 0 || gy == 9) return true;
  // The middle column shows the code's bits, the lowest at the top. 'A' is 65, bits 0 and 6, so it
  // gets pixels at x 3 in rows 4 and 10.
  return gx == 2 && ((ch >> (gy - 1)) & 1);
}

// Opens the outline on first use and keeps it in the font object, which goes on owning it. Null
// means the caller has to fall back to the built-in cell.
OutlineFont* outlineOf(DeviceContext& dc) {
  Object* f = object(dc.st.font);
  if (!f || f->kind != Kind::Font) return nullptr;
  // The flag is set after a failed open too, so a font without an outline isn't looked up again
  // for each character measured or drawn.
  if (!f->outlineTried) {
    f->outline = openOutlineFont(f->font);
    f->outlineTried = true;
  }
  return f->outline.get();
}

// Without an outline the average and the maximum width are the same, since the built-in cell has
// one width.
FontMetrics metricsOf(DeviceContext& dc) {
  if (OutlineFont* o = outlineOf(dc)) return outlineMetrics(*o);
  return FontMetrics{kCharHeight, kAscent, kCharWidth, kCharWidth, 400};
}

int charWidth(DeviceContext& dc, unsigned char ch) {
  OutlineFont* o = outlineOf(dc);
  return o ? outlineAdvance(*o, ch) : kCharWidth;
}

// Sums the same advances that drawChars steps by; the two must stay in step, or alignment, tabs
// and underlines drift from the drawn text. With a count of 0 the text isn't read, so it may be
// null then.
int textWidth(DeviceContext& dc, const char* text, int count) {
  OutlineFont* o = outlineOf(dc);
  if (!o) return kCharWidth * count;
  int w = 0;
  for (int i = 0; i < count; ++i) w += outlineAdvance(*o, (unsigned char)text[i]);
  return w;
}

// Takes the top left corner of the first cell in device coordinates. Callers apply alignment and
// the mapping to the device beforehand.
void drawChars(Canvas& c, int dx, int dy, const char* text, int count) {
  OutlineFont* o = outlineOf(c.dc);
  FontMetrics m = metricsOf(c.dc);
  int x = dx;
  for (int i = 0; i < count; ++i) {
    unsigned char ch = (unsigned char)text[i];
    int adv = o ? outlineAdvance(*o, ch) : kCharWidth;
    // The cell's background goes down before its glyph, because it would paint over the glyph
    // afterwards.
    if (c.dc.st.bkMode == OPAQUE)
      for (int y = 0; y < m.height; ++y)
        for (int k = 0; k < adv; ++k) c.put(x + k, dy + y, c.dc.st.bk);
    if (o) {
      outlineGlyph(*o, ch, [&](int gx, int gy) { c.put(x + gx, dy + gy, c.dc.st.text); });
    } else {
      for (int y = 0; y < kCharHeight; ++y)
        for (int k = 0; k < kCharWidth; ++k)
          if (glyphPixel(ch, k, y)) c.put(x + k, dy + y, c.dc.st.text);
    }
    x += adv;
  }
}

// Width of a text with its tabs expanded from a start position.
int tabbedWidth(DeviceContext& dc, const char* text, int count, int tabs, const int* stops, int origin, int start,
                std::vector<std::pair<int, int>>* runs) {
  // The average width is the unit for the default tabs and the smallest step where no stop is
  // left.
  const int avg = metricsOf(dc).aveWidth;
  int x = start;
  int i = 0;
  while (i < count) {
    int j = i;
    while (j < count && text[j] != '\t') ++j;
    // A run is the x where a piece between tabs starts and its index in the text. Empty pieces, as
    // between two tabs, leave none.
    if (runs && j > i) runs->push_back({x, i});
    x += textWidth(dc, text + i, j - i);
    if (j < count) {
      int rel = x - origin, next;
      // Without stops a tab goes to the next multiple of 8 average widths from the origin. With an
      // average of 7, a position of 21 goes to 56, and one already at 56 goes on to 112.
      if (tabs <= 0 || !stops) next = (rel / (8 * avg) + 1) * 8 * avg;
      else if (tabs == 1) next = stops[0] > 0 ? (rel / stops[0] + 1) * stops[0] : rel + avg;
      else {
        // With several stops the first one beyond the position wins, which expects them in
        // ascending order. Past the last, the tab advances by one average width.
        next = -1;
        for (int k = 0; k < tabs; ++k)
          if (stops[k] > rel) {
            next = stops[k];
            break;
          }
        if (next < 0) next = rel + avg;
      }
      x = origin + next;
    }
    i = j + 1;
  }
  return x - start;
}

}  // namespace kivo::ui::gdi

// The result packs the expanded width into the low word and the line height into the high word,
// whether or not the canvas could be drawn on. A negative count stands for text that ends in a
// null byte.
LONG TabbedTextOutA(HDC h, int x, int y, const char* text, int count, int tabs, const int* stops, int origin) {
  if (!text) return 0;
  if (count < 0) count = int(std::strlen(text));
  WITH_DC(h, 0);
  std::vector<std::pair<int, int>> runs;
  // Measures from x rather than 0, because where a tab ends depends on the distance between the
  // text and the tab origin.
  int width = tabbedWidth(*dc, text, count, tabs, stops, origin, x, &runs);
  const int height = metricsOf(*dc).height;
  Canvas c(*dc);
  if (c.ok()) {
    for (auto& [rx, start] : runs) {
      int end = start;
      while (end < count && text[end] != '\t') ++end;
      POINT d = toDevice(*dc, rx, y);
      drawChars(c, d.x, d.y, text + start, end - start);
    }
    // Opaque text also fills the gaps the tabs leave.
    if (dc->st.bkMode == OPAQUE) {
      // pos is the end of the last run handled, so the space before the next run is the gap. Text
      // that begins with a tab gets its first gap from x.
      int pos = x;
      for (auto& [rx, start] : runs) {
        if (rx > pos) {
          RECT gap = toDevice(*dc, RECT{pos, y, rx, y + height});
          // A brush object on the stack in the background colour saves making and deleting a
          // handle for it.
          Object bk{Kind::Brush, false, BS_SOLID, 1, 0, dc->st.bk};
          fillDevice(c, gap, &bk);
        }
        int end = start;
        while (end < count && text[end] != '\t') ++end;
        pos = rx + textWidth(*dc, text + start, end - start);
      }
    }
  }
  return MAKELONG(width, height);
}

BOOL TextOutA(HDC h, int x, int y, const char* text, int count) {
  if (!text || count < 0) return FALSE;
  WITH_DC(h, FALSE);
  int width = textWidth(*dc, text, count);
  FontMetrics m = metricsOf(*dc);
  UINT align = dc->st.align;
  // The bits of TA_CENTER include that of TA_RIGHT, and those of TA_BASELINE include that of
  // TA_BOTTOM, so the wider value has to be tested first. A centred text 35 wide moves 17 to the
  // left.
  if ((align & TA_CENTER) == TA_CENTER) x -= width / 2;
  else if (align & TA_RIGHT) x -= width;
  if ((align & TA_BASELINE) == TA_BASELINE) y -= m.ascent;
  else if (align & TA_BOTTOM) y -= m.height;
  Canvas c(*dc);
  if (!c.ok()) return FALSE;
  POINT d = toDevice(*dc, x, y);
  drawChars(c, d.x, d.y, text, count);  // tabs are characters here
  return TRUE;
}

namespace {

// One line of DrawText: its characters and which of them a prefix '&'
// marks for underlining.
struct TextLine {
  std::string text;
  // Byte positions in text, in ascending order. Whatever cuts or joins the text must shift them
  // with it.
  std::vector<size_t> marks;
};

// Measures with the font selected in h. The size starts at zero, so a failed call counts as no
// width.
int lineWidth(HDC h, const std::string& t) {
  SIZE sz{0, 0};
  GetTextExtentPoint32A(h, t.data(), int(t.size()), &sz);
  return int(sz.cx);
}

// Fits a line into width with "...": at the end (cut after a whole word
// with DT_WORD_ELLIPSIS), or for a path in place of the folders before the
// last component. Marks that fall into the cut go.
void fitEllipsis(HDC h, TextLine& line, int width, UINT format) {
  if (lineWidth(h, line.text) <= width) return;
  const std::string& t = line.text;
  if (format & DT_PATH_ELLIPSIS) {
    size_t slash = t.find_last_of("\\/");
    // A separator at position 0 has no folders before it that could be replaced.
    if (slash != std::string::npos && slash > 0) {
      std::string tail = t.substr(slash);
      // Tries the longest head first, so as much of the path as fits is kept, down to an empty
      // head.
      for (size_t keep = slash; keep-- > 0;) {
        std::string tryText = t.substr(0, keep) + "..." + tail;
        if (lineWidth(h, tryText) <= width) {
          std::vector<size_t> marks;
          // Marks in the tail move with it. In C:\docs\old\a.txt the last separator is at 11 and
          // the 'a' at 12; cut to C:\...\a.txt with keep 3, the mark becomes 12 - 11 + 3 + 3 = 7.
          for (size_t m : line.marks)
            if (m < keep) marks.push_back(m);
            else if (m >= slash) marks.push_back(m - slash + keep + 3);
          line = TextLine{tryText, marks};
          return;
        }
      }
      // Not even an empty head fits. The last component stays whole unless another ellipsis flag
      // allows its end to be cut as well.
      line = TextLine{"..." + tail, {}};
      if (lineWidth(h, line.text) <= width || !(format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS))) return;
    }
  }
  if (!(format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS))) return;
  std::string s = line.text;
  size_t keep = s.size();
  // The text is known to be too wide, so at least one character goes. If nothing fits, keep
  // reaches 0 and the dots alone remain, even when they are wider than the space.
  while (keep > 0) {
    --keep;
    if ((format & DT_WORD_ELLIPSIS) && !(format & DT_END_ELLIPSIS)) {
      // Falls back to the blank at or before the cut: "open the file" becomes "open the...", then
      // "open...". Once no blank is left it cuts by characters.
      size_t blank = s.rfind(' ', keep);
      keep = blank == std::string::npos ? keep : blank;
    }
    if (lineWidth(h, s.substr(0, keep) + "...") <= width) break;
  }
  std::vector<size_t> marks;
  for (size_t m : line.marks)
    if (m < keep) marks.push_back(m);
  line = TextLine{s.substr(0, keep) + "...", marks};
}

}  // namespace

// Lines split at line feeds (a carriage return is dropped), prefixes
// resolved ("&&" is one '&', "&x" underlines x), tabs expanded, long lines
// broken at blanks when asked, then cut with an ellipsis when asked.
int DrawTextA(HDC h, const char* text, int count, RECT* rect, UINT format) {
  if (!text || !rect) return 0;
  if (count < 0) count = int(std::strlen(text));
  // There is one line from the start, so empty text still has the height of a line.
  std::vector<TextLine> lines(1);
  for (int i = 0; i < count; ++i) {
    char ch = text[i];
    if (ch == '\n' && !(format & DT_SINGLELINE)) {
      lines.emplace_back();
      continue;
    }
    if (ch == '\r' || ch == '\n') continue;
    if (ch == '&' && !(format & DT_NOPREFIX)) {
      if (i + 1 < count && text[i + 1] == '&') lines.back().text += '&', ++i;
      else if (i + 1 < count && text[i + 1] != '\n' && text[i + 1] != '\r') lines.back().marks.push_back(lines.back().text.size());
      continue;
    }
    if (ch == '\t' && (format & DT_EXPANDTABS)) {
      // Fills up to the next multiple of 8 characters and adds at least one blank: a line of 2
      // characters grows to 8, one of 8 to 16.
      do lines.back().text += ' '; while (lines.back().text.size() % 8);
      continue;
    }
    lines.back().text += ch;
  }
  int width = rect->right - rect->left;
  TEXTMETRICA tm;
  if (!GetTextMetricsA(h, &tm)) return 0;
  if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE) && width > 0) {
    std::vector<TextLine> broken;
    for (auto& l : lines) {
      TextLine rest = l;
      // A single character stays on its line even if it is too wide. Cuts are at least 1, so the
      // rest shrinks on each turn and the loop ends.
      while (lineWidth(h, rest.text) > width && rest.text.size() > 1) {
        size_t perLine = 1;
        while (perLine < rest.text.size() && lineWidth(h, rest.text.substr(0, perLine + 1)) <= width) ++perLine;
        // The search includes the character just after those that fit, so a word that fills the
        // line exactly stays whole. With room for 5 characters, "hello world" is cut at the blank
        // at 5 into "hello" and "world".
        size_t cut = rest.text.rfind(' ', perLine);
        if (cut == std::string::npos || cut == 0) cut = perLine;
        // One blank at the break is swallowed, together with a mark on it. Further blanks begin
        // the next line.
        size_t skip = cut < rest.text.size() && rest.text[cut] == ' ' ? 1 : 0;
        TextLine head{rest.text.substr(0, cut), {}}, tail{rest.text.substr(cut + skip), {}};
        for (size_t m : rest.marks)
          if (m < cut) head.marks.push_back(m);
          else if (m >= cut + skip) tail.marks.push_back(m - cut - skip);
        broken.push_back(head);
        rest = tail;
      }
      broken.push_back(rest);
    }
    lines = broken;
  }
  if ((format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) && width >= 0)
    for (auto& l : lines) fitEllipsis(h, l, width, format);
  int widest = 0;
  for (auto& l : lines) widest = std::max(widest, lineWidth(h, l.text));
  int lineHeight = int(tm.tmHeight);
  int height = int(lines.size()) * lineHeight;
  // Calculates without drawing: left and top stay, right and bottom follow the widest line and the
  // number of lines, after breaking and ellipsis.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + widest;
    rect->bottom = rect->top + height;
    return height;
  }
  int y = rect->top;
  if (format & DT_SINGLELINE) {
    // With top 10, bottom 50 and a line height of 16, y is (60 - 16) / 2 = 22.
    if (format & DT_VCENTER) y = (rect->top + rect->bottom - lineHeight) / 2;
    else if (format & DT_BOTTOM) y = rect->bottom - lineHeight;
  }
  // The clip rectangle set next can only shrink the region, so the saved state is what brings the
  // caller's clipping back.
  int saved = SaveDC(h);
  if (!(format & DT_NOCLIP)) IntersectClipRect(h, rect->left, rect->top, rect->right, rect->bottom);
  // x and y below are already the top left corner of the line. The caller's alignment would make
  // TextOutA shift them a second time.
  UINT oldAlign = SetTextAlign(h, TA_LEFT | TA_TOP);
  HPEN underline = CreatePen(PS_SOLID, 1, GetTextColor(h));
  for (auto& l : lines) {
    int lw = lineWidth(h, l.text);
    int x = rect->left;
    if (format & DT_CENTER) x = (rect->left + rect->right - lw) / 2;
    else if (format & DT_RIGHT) x = rect->right - lw;
    // DT_PREFIXONLY draws the underlines without the text, DT_HIDEPREFIX the text without the
    // underlines.
    if (!(format & DT_PREFIXONLY)) TextOutA(h, x, y, l.text.c_str(), int(l.text.size()));
    if (!(format & DT_HIDEPREFIX)) {
      HGDIOBJ oldPen = SelectObject(h, underline);
      // The underline has to come out in the text colour whatever raster operation the caller had
      // set.
      int oldRop = SetROP2(h, R2_COPYPEN);
      for (size_t m : l.marks) {
        if (m >= l.text.size()) continue;
        // The underline runs between the widths of the text before and through the marked
        // character: with characters 7 wide, mark 2 spans 14 to 21 from x.
        int from = x + lineWidth(h, l.text.substr(0, m)), to = x + lineWidth(h, l.text.substr(0, m + 1));
        MoveToEx(h, from, y + int(tm.tmAscent) + 1, nullptr);
        LineTo(h, to, y + int(tm.tmAscent) + 1);
      }
      SetROP2(h, oldRop);
      SelectObject(h, oldPen);
    }
    y += lineHeight;
  }
  // By now the old pen is selected again after each line, so the underline pen is free to be
  // deleted.
  DeleteObject(underline);
  SetTextAlign(h, oldAlign);
  RestoreDC(h, saved);
  return height;
}

// Gray text: the text drawn in the brush's colour.
BOOL GrayStringA(HDC h, HBRUSH brush, void*, LPARAM data, int count, int x, int y, int, int) {
  const char* text = reinterpret_cast<const char*>(data);
  if (!text) return FALSE;
  if (count <= 0) count = int(std::strlen(text));
  LOGBRUSH lb{};
  // The brush is read before the device context is changed, so a bad brush leaves nothing to
  // restore.
  if (!GetObjectA(brush, sizeof lb, &lb)) return FALSE;
  COLORREF old = SetTextColor(h, lb.lbColor);
  int mode = SetBkMode(h, TRANSPARENT);
  BOOL ok = TextOutA(h, x, y, text, count);
  SetBkMode(h, mode);
  SetTextColor(h, old);
  return ok;
}

// Null text is accepted with a count of 0 and gives width 0 with the full line height.
BOOL GetTextExtentPoint32A(HDC h, const char* text, int count, SIZE* size) {
  WITH_DC(h, FALSE);
  if (!size || count < 0 || (!text && count)) return FALSE;
  *size = SIZE{textWidth(*dc, text, count), metricsOf(*dc).height};
  return TRUE;
}

DWORD GetTabbedTextExtentA(HDC h, const char* text, int count, int tabs, const int* stops) {
  WITH_DC(h, 0);
  if (!text || count < 0) return 0;
  return DWORD(MAKELONG(tabbedWidth(*dc, text, count, tabs, stops, 0, 0, nullptr), metricsOf(*dc).height));
}

// widths must have room for last - first + 1 entries. Codes are reduced to a byte, so 256 is
// measured like 0.
BOOL GetCharWidthA(HDC h, UINT first, UINT last, int* widths) {
  WITH_DC(h, FALSE);
  if (!widths || last < first) return FALSE;
  for (UINT i = first; i <= last; ++i) widths[i - first] = charWidth(*dc, (unsigned char)i);
  return TRUE;
}

int GetTextFaceA(HDC h, int size, char* face) {
  WITH_DC(h, 0);
  Object* f = object(dc->st.font);
  // The font's own name is reported when its outline could be opened; otherwise the built-in font
  // is what gets drawn, and its name is given.
  const char* name = f && f->font.lfFaceName[0] && outlineOf(*dc) ? f->font.lfFaceName : "System";
  // Without a buffer the result counts the closing null byte; with one it is the length copied,
  // perhaps cut short, without it.
  if (!face || size <= 0) return int(std::strlen(name)) + 1;
  std::snprintf(face, size_t(size), "%s", name);
  return int(std::strlen(face));
}

BOOL GetTextMetricsA(HDC h, TEXTMETRICA* tm) {
  WITH_DC(h, FALSE);
  if (!tm) return FALSE;
  FontMetrics m = metricsOf(*dc);
  *tm = TEXTMETRICA{};
  tm->tmHeight = m.height;
  tm->tmAscent = m.ascent;
  // Ascent and descent must add up to the height, which is also the line spacing in DrawTextA.
  tm->tmDescent = m.height - m.ascent;
  tm->tmAveCharWidth = m.aveWidth;
  tm->tmMaxCharWidth = m.maxWidth;
  tm->tmWeight = m.weight;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 32;
  tm->tmLastChar = 255;
  tm->tmDefaultChar = '?';
  tm->tmBreakChar = ' ';
  tm->tmPitchAndFamily = 0;
  return TRUE;
}

// The extra space is ignored; text keeps the plain advances of its font.
BOOL SetTextJustification(HDC h, int, int) {
  WITH_DC(h, FALSE);
  return TRUE;
}

DWORD SetMapperFlags(HDC h, DWORD) {
  WITH_DC(h, DWORD(-1));
  return 0;
}
