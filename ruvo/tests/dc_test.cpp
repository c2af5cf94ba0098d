/*
 * Draws through the DC and GDI object wrappers into small bitmaps and reads single pixels back, so
 * that a wrong selection, offset or raster code shows up as a wrong colour. Many tests start from
 * a Canvas, whose memory DC is white and uses a fixed-width font, which makes text positions plain
 * arithmetic. The selection tests compare raw handles instead and depend on the order in which
 * pens and DCs are destroyed. The bitmap file tests assemble files as byte strings, damage some of
 * them, and load them from a temporary directory.
 */
#include "ruvo/dc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop/gdi/gdi.h"
#include "ruvo/tests/testapp.h"
#include "tests/support/testsupport.h"

namespace {

using ruvotest::AppFixture;

const COLORREF kWhite = RGB(255, 255, 255), kBlack = 0, kRed = RGB(255, 0, 0);

// The pen a DC holds right now, found by swapping in another and back.
HGDIOBJ currentPen(HDC dc) {
  HGDIOBJ now = SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, now);
  return now;
}

// A memory DC with its own colour bitmap, white, writing in the test font.
struct Canvas {
  // The order of the members matters: mem is constructed from screen and area, so both must come
  // before it, and it is destroyed before them.
  TCrtDC screen;
  TRect area;
  TMemDC mem;
  Canvas(int w, int h) : area(0, 0, w, h), mem(&screen, area, 0) {
    // The pixel checks count on a white start, so the new bitmap is painted before anything else
    // is drawn.
    mem.WhiteOut(area);
    SelectObject(mem.hDC, kivo::ui::testFont());
  }
};

TEST_F(AppFixture, SelectionProtocol) {
  TCrtDC a, b;
  HGDIOBJ initial = currentPen(a.hDC);
  ASSERT_EQ(initial, GetStockObject(BLACK_PEN));

  {  // pen destroyed first
    auto* pen = new TPen(kRed, PS_SOLID, 1);
    // The handle is kept apart because the pen object is gone when the handle is checked.
    HGDIOBJ h = pen->hObject;
    a.Select(pen);
    EXPECT_EQ(currentPen(a.hDC), h);
    // GDI does not delete a pen that is still selected in a DC. The pen therefore has to put the
    // DC's old pen back first, which it can do because it keeps its DCs in pLinkedDCs.
    delete pen;
    EXPECT_EQ(currentPen(a.hDC), initial);
    EXPECT_EQ(GetObjectType(h), 0u);  // deleted
    EXPECT_EQ(a.pPen, nullptr);
    EXPECT_EQ(a.hOldPen, nullptr);
  }
  {  // A then B: the initial pen stays remembered; A is unlinked at once
    // Both pens outlive the inner DC, so this block covers the other order of destruction: the DC
    // goes first and must take itself out of penB's links, or penB would later reach for a dead
    // DC.
    TPen penA(kRed, PS_SOLID, 1), penB(kBlack, PS_SOLID, 2);
    {
      TCrtDC dc;
      HGDIOBJ first = currentPen(dc.hDC);
      dc.Select(penA);
      dc.Select(penB);
      // The second Select must not overwrite hOldPen with penA's handle. What has to come back in
      // the end is the pen the DC had before any wrapper was selected.
      EXPECT_EQ(dc.hOldPen, first);
      EXPECT_EQ(penA.pLinkedDCs[0], nullptr);
      EXPECT_EQ(penB.pLinkedDCs[0], &dc);
    }
    for (auto* l : penB.pLinkedDCs) EXPECT_EQ(l, nullptr);
  }
  {  // one pen in two DCs
    // One pen can hold several links, and deleting it has to restore every DC it is selected in.
    auto* pen = new TPen(kRed, PS_SOLID, 1);
    a.Select(pen);
    b.Select(pen);
    delete pen;
    EXPECT_EQ(currentPen(a.hDC), initial);
    EXPECT_EQ(currentPen(b.hDC), initial);
  }
  {  // a null font with nothing selected changes nothing
    // The cast is needed to pick the font overload, as a bare null pointer names no type.
    a.Select(static_cast<TFont*>(nullptr));
    EXPECT_EQ(a.pFont, nullptr);
    EXPECT_EQ(a.hOldFont, nullptr);
  }
  {  // stock pens stay, colour pens go
    HGDIOBJ stock, made;
    {
      TPen s(WHITE_PEN), c(kRed, PS_SOLID, 1);
      stock = s.hObject;
      made = c.hObject;
      EXPECT_EQ(s.bOwner, 0);
      EXPECT_EQ(c.bOwner, 1);
    }
    EXPECT_EQ(GetObjectType(stock), DWORD(OBJ_PEN));
    EXPECT_EQ(GetObjectType(made), 0u);
  }
}

TEST_F(AppFixture, ObtainHandsOutCopiesThatNeverOwn) {
  TCrtDC dc;
  TPen pen;
  // The result is not a test for a usable handle: on a fresh DC the pen gives 0 with the stock pen
  // filled in, while the font gives 1 with the stock font.
  EXPECT_EQ(dc.Obtain(pen), 0);
  EXPECT_EQ(pen.hObject, GetStockObject(BLACK_PEN));
  TFont font;
  EXPECT_EQ(dc.Obtain(font), 1);
  EXPECT_EQ(font.hObject, GetStockObject(SYSTEM_FONT));
  HGDIOBJ red;
  {
    TPen owner(kRed, PS_SOLID, 1);
    red = owner.hObject;
    dc.Select(owner);
    TPen copy;
    EXPECT_EQ(dc.Obtain(copy), 1);
    EXPECT_EQ(copy.hObject, red);
    EXPECT_EQ(copy.bOwner, 0);
    // Copying the wrapper copies the handle but not the ownership. With two owners the handle
    // would be deleted twice.
    TPen assigned = owner;
    EXPECT_EQ(assigned.bOwner, 0);
  }  // the copies go first and leave the handle alone
  EXPECT_EQ(GetObjectType(red), 0u);
  TBitMap bm;
  EXPECT_EQ(dc.Obtain(bm), 0);
  TRegion rgn;
  // For a region the result is 1 even though the handle is null.
  EXPECT_EQ(dc.Obtain(rgn), 1);
  EXPECT_EQ(rgn.hObject, nullptr);
}

TEST_F(AppFixture, TextOutExpandsTabsOnlyWithACount) {
  Canvas c(200, 40);
  // The test font has cells 7 wide and 16 high. With the tab expanded, b starts at the stop, 40.
  // Drawn as a character, the tab fills 7 to 13 and b starts at 14.
  int stops[] = {40};
  c.mem.SetTabs(stops, 1);
  c.mem.TextOutA(0, 0, "a\tb", 3);
  c.mem.TextOutA(0, 20, "a\tb");
  // A glyph's left edge is its cell's second column, from row 3.
  EXPECT_EQ(c.mem.Pixel(41, 5), kBlack);  // 'b' at the stop
  EXPECT_EQ(c.mem.Pixel(8, 5), kWhite);   // the tab left blank
  EXPECT_EQ(c.mem.Pixel(8, 25), kBlack);  // the tab drawn as a character
  EXPECT_EQ(c.mem.Pixel(15, 25), kBlack);
  EXPECT_EQ(c.mem.Pixel(41, 25), kWhite);
  // The stop at 40 plus one cell of 7 gives 47; the low word holds the width.
  EXPECT_EQ(LOWORD(c.mem.TabbedTextExtent("a\tb", 3)), 47);
  TPoint size;
  c.mem.TextExtent("abc", 3, &size);
  EXPECT_TRUE(size == TPoint(21, 16));
}

TEST_F(AppFixture, DrawBitMapWidths) {
  struct {
    // A cx of 0 means the bitmap's full width, 3 cuts it to three columns, and 20 is more than the
    // bitmap has, so 8 are drawn.
    int cx;
    int columns;
  } cases[] = {{0, 8}, {3, 3}, {20, 8}};
  for (const auto& k : cases) {
    Canvas c(20, 10);
    TBitMap red(&c.screen, 8, 4);
    {
      // The block ends the paint DC before the bitmap is drawn, because GDI lets a bitmap be
      // selected into only one memory DC at a time.
      TMemDC paint(&c.screen, &red);
      TBrush brush(kRed);
      TRect all(0, 0, 8, 4);
      paint.Fill(all, brush);
    }
    c.mem.DrawBitMap(0, 0, &red, SRCCOPY, k.cx, 0);
    int columns = 0;
    while (columns < 20 && c.mem.Pixel(columns, 0) == kRed) ++columns;
    EXPECT_EQ(columns, k.columns) << "cx " << k.cx;
    EXPECT_EQ(c.mem.Pixel(0, 3), kRed);
    EXPECT_EQ(c.mem.Pixel(0, 4), kWhite);
  }
  Canvas c(4, 4);
  c.mem.DrawBitMap(0, 0, nullptr, SRCCOPY, 0, 0);  // nothing, no crash
  EXPECT_EQ(c.mem.Pixel(0, 0), kWhite);
}

TEST_F(AppFixture, MemDCOnAnAreaDrawsInTheAreasCoordinates) {
  TCrtDC screen;
  TRect area(10, 20, 110, 70);
  // The bitmap is only as large as the area, 100 by 50, and the origin is shifted: (10, 20) is its
  // first pixel, and (9, 20) lies outside it and reads as CLR_INVALID.
  TMemDC mem(&screen, area, 0);
  BITMAP bm;
  ASSERT_TRUE(mem.bitmap.GetObjectA(bm));
  EXPECT_EQ(bm.bmWidth, 100);
  EXPECT_EQ(bm.bmHeight, 50);
  mem.WhiteOut(area);
  mem.Pixel(10, 20, kRed);
  // Four bytes a pixel in the order blue, green, red, unused. Index 2 is therefore the first
  // pixel's red and index 4 the second pixel's blue.
  std::vector<unsigned char> bits(100 * 50 * 4);
  ASSERT_EQ(mem.bitmap.GetBits(bits.data(), long(bits.size())), long(bits.size()));
  EXPECT_EQ(bits[2], 255);  // top-left pixel: red
  EXPECT_EQ(bits[0], 0);
  EXPECT_EQ(bits[4 + 0], 255);  // its neighbour: white
  EXPECT_EQ(mem.Pixel(9, 20), CLR_INVALID);

  TMemDC mono(&screen, area, 1);
  ASSERT_TRUE(mono.bitmap.GetObjectA(bm));
  EXPECT_EQ(bm.bmBitsPixel, 1);
}

TEST_F(AppFixture, RopCodesOnTwoByTwo) {
  // Destination rows white, black; source columns black, white (a 1-bit
  // bitmap: black becomes the text colour, white the background colour).
  struct {
    DWORD rop;
    // Worked for a red brush: SRCINVERT at (1,0) is white xor white, so black. PATINVERT ignores
    // the source: white xor red gives cyan in the top row, black xor red gives red below.
    COLORREF want[4];  // (0,0) (1,0) (0,1) (1,1)
  } cases[] = {
      {SRCCOPY, {kBlack, kWhite, kBlack, kWhite}},
      {SRCAND, {kBlack, kWhite, kBlack, kBlack}},
      {SRCINVERT, {kWhite, kBlack, kBlack, kWhite}},
      {PATINVERT, {RGB(0, 255, 255), RGB(0, 255, 255), kRed, kRed}},
      {WHITENESS, {kWhite, kWhite, kWhite, kWhite}},
      {BLACKNESS, {kBlack, kBlack, kBlack, kBlack}},
      {0x00B8074Au, {kRed, kWhite, kRed, kBlack}},  // brush where the source is black
  };
  TCrtDC screen;
  // 0x40 is binary 01000000, so the first pixel is 0 and the second 1. The zero bytes pad each row
  // to 16 bits, as CreateBitmap expects.
  unsigned char maskBits[] = {0x40, 0, 0x40, 0};  // rows of 2 pixels: black, white
  TBitMap mask(CreateBitmap(2, 2, 1, 1, maskBits), 1);
  TMemDC src(&screen, &mask);
  for (const auto& k : cases) {
    Canvas c(2, 2);
    TBrush black(kBlack);
    TRect bottom(0, 1, 2, 2);
    c.mem.Fill(bottom, black);
    TBrush red(kRed);
    c.mem.Select(red);
    c.mem.TextColor(kBlack);
    c.mem.BkColor(kWhite);
    TRect all(0, 0, 2, 2);
    c.mem.BitBlt(all, src, TPoint(0, 0), k.rop);
    COLORREF got[4] = {c.mem.Pixel(0, 0), c.mem.Pixel(1, 0), c.mem.Pixel(0, 1), c.mem.Pixel(1, 1)};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], k.want[i]) << std::hex << k.rop << " pixel " << i;
  }
  // Colour to monochrome: the source's background colour becomes white.
  Canvas colour(2, 1);
  colour.mem.Pixel(0, 0, kRed);
  // The background colour is set on the source DC, not on the target. The second pixel is still
  // white, does not match red, and so turns black.
  colour.mem.BkColor(kRed);
  TBitMap target(CreateBitmap(2, 1, 1, 1, nullptr), 1);
  TMemDC mono(&screen, &target);
  TRect row(0, 0, 2, 1);
  mono.BitBlt(row, colour.mem, TPoint(0, 0), SRCCOPY);
  EXPECT_EQ(mono.Pixel(0, 0), kWhite);
  EXPECT_EQ(mono.Pixel(1, 0), kBlack);
}

TEST_F(AppFixture, FocusRectTwiceRestoresAndRectsDraw) {
  Canvas c(12, 8);
  TBrush red(kRed);
  TRect box(2, 2, 10, 6);
  c.mem.Fill(box, red);
  std::vector<COLORREF> before;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) before.push_back(c.mem.Pixel(x, y));
  // The rectangle is drawn by xor: red turns into cyan at every other pixel, and the same call
  // again cancels it out.
  c.mem.DrawFocusRect(box);
  EXPECT_EQ(c.mem.Pixel(2, 2), RGB(0, 255, 255));
  EXPECT_EQ(c.mem.Pixel(3, 2), kRed);  // dotted
  c.mem.DrawFocusRect(box);
  std::vector<COLORREF> after;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) after.push_back(c.mem.Pixel(x, y));
  EXPECT_EQ(before, after);

  TBrush black(kBlack);
  c.mem.Frame(box, black);
  EXPECT_EQ(c.mem.Pixel(2, 4), kBlack);
  EXPECT_EQ(c.mem.Pixel(4, 4), kRed);
  c.mem.Invert(box);
  EXPECT_EQ(c.mem.Pixel(4, 4), RGB(0, 255, 255));
  // The clip is a single pixel, so BlackOut reaches only (0, 0). It is lifted before the checks,
  // because a pixel outside the clip region reads as CLR_INVALID.
  int saved = c.mem.Save();
  c.mem.IntersectClipRect(TRect(0, 0, 1, 1));
  c.mem.BlackOut(TRect(0, 0, 12, 8));
  c.mem.Restore(saved);
  EXPECT_EQ(c.mem.Pixel(0, 0), kBlack);
  EXPECT_EQ(c.mem.Pixel(1, 0), kWhite);  // clipped away while it drew
  TRect shadow(0, 0, 11, 7);
  c.mem.PaintShadow(shadow, 1);
  EXPECT_EQ(c.mem.Pixel(0, 3), RGB(128, 128, 128));
  // The right edge is exclusive: column 11 lies just past the rectangle and stays white.
  EXPECT_EQ(c.mem.Pixel(11, 3), kWhite);
  EXPECT_EQ(currentPen(c.mem.hDC), GetStockObject(BLACK_PEN));
}

TEST_F(AppFixture, WindowsPaintIntoTheScreen) {
  struct Painter : TWin {
    Painter() : TWin("RuvoPainter", nullptr, 0) {
      wca.dwStyle = WS_POPUP | WS_VISIBLE;
      wca.x = 50, wca.y = 60, wca.cx = 40, wca.cy = 30;
    }
    ~Painter() override {
      // A window that has gone already is left alone, and so is a handle that now belongs to
      // another object.
      if (IsWindow(hWnd) && GetWin(hWnd) == this) DestroyWindow(hWnd);
    }
    int Paint() override {
      TPaintDC dc(this);
      TRect r(dc);
      EXPECT_TRUE(r == TRect(0, 0, 40, 30));
      TBrush red(kRed);
      TRect spot(1, 1, 3, 3);
      dc.Fill(spot, red);
      return 1;
    }
  } w;
  ASSERT_TRUE(w.Create());
  kivo::ui::pumpUntilIdle();
  // The window stands at (50, 60), so its client pixel (1, 1) is (51, 61) on the screen.
  EXPECT_EQ(kivo::ui::screenPixel(51, 61), kRed);
  EXPECT_EQ(kivo::ui::screenPixel(50, 60), kWhite);  // the class brush erased it
  kivo::test::TempDir dir;
  TWinDC dc(&w);
  EXPECT_TRUE(kivo::ui::dumpPng(dc.hDC, dir.file("w.png")));
  std::string png = kivo::test::readFile(dir.file("w.png"));
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

// A bitmap file: 14-byte header, 40-byte header, table, rows bottom-up.
std::string bmpFile(int bits, int width, int height, DWORD clrUsed, const std::string& pixels, WORD type = 19778,
                    int cut = 0) {
  // Up to 8 bits there is one 4-byte entry for each possible index, 1024 bytes at 8 bits, whatever
  // clrUsed says. At 24 bits there is no table.
  size_t table = bits <= 8 ? (size_t(1) << bits) * 4 : 0;
  BITMAPFILEHEADER fh{type, 0, 0, 0, DWORD(14 + 40 + table)};
  BITMAPINFOHEADER ih{40, width, height, 1, WORD(bits), BI_RGB, 0, 0, 0, clrUsed, 0};
  std::string tableBytes(table, '\0');
  if (table) {
    // An entry is stored as blue, green, red, reserved, so byte 2 is the red part.
    tableBytes[4 * 1 + 2] = char(255);  // index 1: red
    tableBytes[4 * 2 + 1] = char(255);  // index 2: green
  }
  fh.bfSize = DWORD(fh.bfOffBits + pixels.size());
  std::string out(reinterpret_cast<char*>(&fh), sizeof fh);
  out.append(reinterpret_cast<char*>(&ih), sizeof ih);
  out += tableBytes + pixels;
  // The cut comes after the sizes are written, so the header still promises the full length.
  out.resize(out.size() - size_t(cut));
  return out;
}

// The file with a 32-bit little-endian field overwritten.
std::string withDword(std::string file, size_t at, uint32_t value) {
  // The low byte goes first. The file came in by value, so the caller's string is unchanged.
  for (int i = 0; i < 4; ++i) file[at + i] = char((value >> (8 * i)) & 0xFF);
  return file;
}

TEST_F(AppFixture, FileBitmaps) {
  kivo::test::TempDir dir;
  TCrtDC screen;
  // 2 by 1 at 24 bits: blue, red; rows padded to 4 bytes.
  std::string px24("\xff\x00\x00\x00\x00\xff\x00\x00", 8);
  // 4 by 1 at 8 bits: indexes 1, 2, 0, 1; the used-colours field says 3.
  std::string px8("\x01\x02\x00\x01", 4);
  // The damaged files each break one rule. Two rows at 24 bits need 16 bytes but only 8 are there.
  // Offset 10 holds the start of the pixels: 54 would lie inside the colour table, which ends at
  // 1078. Offset 2 holds the file size.
  struct {
    const char* name;
    std::string file;
    bool loads;
  } cases[] = {
      {"24 bits", bmpFile(24, 2, 1, 0, px24), true},
      {"8 bits", bmpFile(8, 4, 1, 3, px8), true},
      {"not BM", bmpFile(24, 2, 1, 0, px24, 0x5842), false},
      {"truncated", bmpFile(24, 2, 1, 0, px24, 19778, 3), false},
      {"rows missing", bmpFile(24, 2, 2, 0, px24), false},
      {"pixels before the table end", withDword(bmpFile(8, 4, 1, 0, px8), 10, 14 + 40), false},
      {"offset past the end", withDword(bmpFile(24, 2, 1, 0, px24), 10, 4096), false},
      {"size past the end", withDword(bmpFile(24, 2, 1, 0, px24), 2, 4096), false},
  };
  for (const auto& k : cases) {
    std::string path = dir.file(std::string(k.name) + ".bmp");
    // An ASSERT, since an unwritten file would make the cases that must fail pass for the wrong
    // reason.
    ASSERT_TRUE(kivo::test::writeFile(path, k.file));
    TFileBitMap bm(path.c_str(), screen.hDC);
    EXPECT_EQ(bm.hObject != nullptr, k.loads) << k.name;
    EXPECT_EQ(bm.pBits != nullptr, k.loads) << k.name;
  }
  TFileBitMap b24(dir.file("24 bits.bmp").c_str(), screen.hDC);
  TMemDC m24(&screen, &b24);
  EXPECT_EQ(m24.Pixel(0, 0), RGB(0, 0, 255));
  EXPECT_EQ(m24.Pixel(1, 0), kRed);
  TFileBitMap b8(dir.file("8 bits.bmp").c_str(), screen.hDC);
  ASSERT_TRUE(b8.pBitmapInfo);
  EXPECT_EQ(b8.pBitmapInfo->bmiHeader.biClrUsed, 3u);
  TMemDC m8(&screen, &b8);
  EXPECT_EQ(m8.Pixel(0, 0), kRed);
  EXPECT_EQ(m8.Pixel(1, 0), RGB(0, 255, 0));
  EXPECT_EQ(m8.Pixel(2, 0), kBlack);
  TFileBitMap none("", screen.hDC);
  EXPECT_EQ(none.hObject, nullptr);
}

TEST_F(AppFixture, DrawTextPlacesLines) {
  Canvas c(100, 40);
  TRect r(0, 0, 100, 40);
  TRect calc = r;
  // Two lines of 16 give the 32, and the longer one, cdef, sets the width: 4 times 7 is 28. The
  // rectangle is rewritten, so a copy is passed.
  EXPECT_EQ(c.mem.DrawTextA(calc, "ab\ncdef", DT_CALCRECT, -1), 32);
  EXPECT_TRUE(calc == TRect(0, 0, 28, 32));
  c.mem.DrawTextA(r, "&OK", DT_SINGLELINE | DT_CENTER | DT_VCENTER, -1);
  // "OK" is 14 pixels wide, centred: it starts at 43; 16 high from 12.
  EXPECT_EQ(c.mem.Pixel(44, 15), kBlack);
  EXPECT_EQ(c.mem.Pixel(42, 15), kWhite);
}

}  // namespace

namespace {

using ruvotest::AppFixture;

TEST_F(AppFixture, OutlineFontsDrawAndMeasure) {
  Canvas c(120, 40);
  LOGFONTA lf{};
  // A negative height asks for the character height without internal leading, so the whole cell,
  // tmHeight, comes out above 20.
  lf.lfHeight = -20;
  lf.lfWeight = 400;
  std::strcpy(lf.lfFaceName, "DejaVu Sans");
  TFont font(&lf);
  c.mem.Select(font);
  TEXTMETRICA tm;
  ASSERT_TRUE(c.mem.TextMetrics(tm));
  EXPECT_GT(tm.tmHeight, 20);
  // 7 is the width of the test font, so another value shows that the new font is really in use.
  EXPECT_NE(tm.tmAveCharWidth, 7);
  char face[32];
  c.mem.TextFace(face, sizeof face);
  EXPECT_STREQ(face, "DejaVu Sans");
  TPoint narrow, wide;
  c.mem.TextExtent("iii", 3, &narrow);
  c.mem.TextExtent("WWW", 3, &wide);
  EXPECT_LT(narrow.x, wide.x);  // proportional
  EXPECT_EQ(narrow.y, tm.tmHeight);
  c.mem.BkMode(TRANSPARENT);
  c.mem.TextOutA(2, 2, "W");
  int dark = 0;
  // Only fully black pixels count, so smoothed edges are left out, and more than 20 still proves a
  // drawn glyph.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) dark += c.mem.Pixel(x, y) == 0;
  EXPECT_GT(dark, 20);
  EXPECT_EQ(c.mem.Pixel(60, 20), RGB(255, 255, 255));
  c.mem.Select(static_cast<TFont*>(nullptr));
}

}  // namespace
